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
  if (argc <= 1) {
    usage();
    return 0;
  }
  checkOptions(options);
  RunParameters& parameters = options.parameters;

  header();
  if (parameters.bedFileName1 == parameters.bedFileName2) {
    out("WARNING: input file 1 is the same as input file 2, switching to one input file mode.\n\n");
    parameters.bedFileName2.clear();
  }
  outputParameters(options);

  auto analysis = guardAllocation("reading the input files", [&] {
    return std::make_unique<Analysis>(parameters, std::move(options.statistics));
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
