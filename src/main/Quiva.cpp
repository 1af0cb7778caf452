#include "main/Quiva.h"

#include <ctime>
#include <string>
#include <vector>

#include "analysis/Analysis.h"
#include "base/Interruption.h"
#include "base/Output.h"
#include "data/ProcessorLevel.h"
#include "main/Options.h"
#include "main/RunTexts.h"

namespace quiva {

namespace {

bool hasBedSuffixOrIsShort(const std::string& name) {
  return name.size() < 4 || name.compare(name.size() - 4, 4, ".bed") == 0;
}

AnalysisSettings makeAnalysisSettings(const RunParameters& p) {
  AnalysisSettings settings;
  settings.bedFileName1 = p.bedFileName1;
  settings.bedFileName2 = p.bedFileName2;
  settings.outputFileName = p.outputFileName;
  settings.logFileName = p.logFileName;
  settings.startSNP1 = p.startSNP1;
  settings.endSNP1 = p.endSNP1;
  settings.startSNP2 = p.startSNP2;
  settings.endSNP2 = p.endSNP2;
  settings.filterType = p.filterType;
  settings.memoryMode = p.memoryMode;
  settings.caseOnlyGap = p.caseOnlyGap;
  settings.maxResults = p.maxResults;
  settings.threads = p.threads;
  settings.otherInputFiles = p.otherInputFiles;
  if (p.parameterFileMode) settings.otherInputFiles.push_back(p.parameterFileName);
  return settings;
}

}  // namespace

int runQuiva(int argc, char** argv) {
  const std::time_t startTime = std::time(nullptr);
  // The log tells how to rerun its results, as PLINK's logs do.
  startLog(std::vector<std::string>(argv, argv + argc), startTime);
  setOutputToScreen(true);
  checkProcessorLevel();
  // Before any file is written: SIGINT and SIGTERM from here on end the run
  // in order, at the next point where it can stop.
  catchInterruptions();

  ProgramOptions options;
  guardAllocation("reading the options", [&] { readOptions(argc, argv, options); });
  RunParameters& parameters = options.parameters;

  if (parameters.logFileName.empty()) parameters.logFileName = getDefaultLogFileName(parameters.outputFileName);
  if (options.statistics.empty()) createDefaultTest(options);
  if (argc <= 1) {
    usage();
    return 0;
  }
  if (parameters.bedFileName1.empty()) {
    // The usage text comes after the message, as the screen shows them.
    outErr("\nInput file not set!\n\n");
    usage();
    fail({});
  }
  if (!hasBedSuffixOrIsShort(parameters.bedFileName1) || !hasBedSuffixOrIsShort(parameters.bedFileName2)) {
    header();
    fail("A binary pedigree file (.bed) is required for QUIVA!\n\n"
         "Try using PLINK with\n"
         "plink --noweb --file mydata --make-bed\n\n");
  }
  for (auto& family : options.families) family->finishOptions(parameters, options.statistics);

  header();
  if (parameters.bedFileName1 == parameters.bedFileName2) {
    out("WARNING: input file 1 is the same as input file 2, switching to one input file mode.\n\n");
    parameters.bedFileName2.clear();
  }
  outputParameters(options);

  auto analysis = guardAllocation("reading the input files", [&] {
    return std::make_unique<Analysis>(makeAnalysisSettings(parameters), std::move(options.statistics));
  });
  guardAllocation("scanning the SNP pairs", [&] { analysis->runAnalysis(); });

  const double runTime = std::difftime(std::time(nullptr), startTime);
  out("\nRun time: ");
  out(getTime(runTime));
  out("\n\n");
  writeLogFile(parameters.logFileName);
  analysis.reset();
  return 0;
}

}  // namespace quiva
