#include "analysis/Analysis.h"

#include <fstream>
#include <utility>

#include "analysis/PairScan.h"
#include "analysis/ParallelScan.h"
#include "analysis/ProgressMeter.h"
#include "analysis/RunChecks.h"
#include "base/Interruption.h"
#include "base/Output.h"
#include "data/BedFile.h"
#include "data/SNPWindowFactory.h"

namespace quiva {

Analysis::Analysis(const AnalysisSettings& settings, std::vector<std::unique_ptr<Statistic>> statistics)
    : startSNP1(settings.startSNP1),
      endSNP1(settings.endSNP1),
      startSNP2(settings.startSNP2),
      endSNP2(settings.endSNP2),
      caseOnlyGap(settings.caseOnlyGap),
      memoryMode(settings.memoryMode),
      threads(settings.threads),
      logFileName(settings.logFileName),
      resultsFileName(settings.outputFileName),
      snpSummaryFileName(settings.snpSummaryFileName),
      bedFileName1(settings.bedFileName1),
      bedFileName2(settings.bedFileName2) {
  // Names first: from here on an interruption may write the log.
  checkOutputFiles(settings);
  // The .bed first, so that a fileset that is not there is named by it.
  for (const std::string& bedFileName : {bedFileName1, bedFileName2}) {
    if (bedFileName.empty()) continue;
    std::ifstream bedFile;
    openBedFileChecked(bedFile, bedFileName);
  }
  stopIfInterrupted();
  snpDescriptions = std::make_unique<DescriptionOfSNPs>(bedFileName2.empty());
  guardAllocation("reading the SNP descriptions", [&] {
    snpDescriptions->readBimFile(bedFileName1, false);
    if (!bedFileName2.empty()) snpDescriptions->readBimFile(bedFileName2, true);
  });
  stopIfInterrupted();

  guardAllocation("reading the subjects", [&] {
    subjects = std::make_unique<const Subjects>(Subjects::read(replaceBedExtension(bedFileName1, ".fam")));
    subjects->outputSummary();
    checkSecondSubjects(*subjects, bedFileName2, bedFileName1);
  });
  noOfSubjects = subjects->getNoOfSubjects();
  subjectGroups = std::make_unique<SubjectGroups>(subjects->getCaseControls());
  stopIfInterrupted();

  // Everything that can make the run fail is checked before the results file
  // is created, so a failed run leaves an earlier results file untouched.
  checkWindowBounds(settings, *snpDescriptions);
  checkBedFile(bedFileName1, snpDescriptions->getNoOfSNPs(false), noOfSubjects);
  if (!bedFileName2.empty()) {
    checkBedFile(bedFileName2, snpDescriptions->getNoOfSNPs(true), noOfSubjects);
  }

  allStatistics = std::make_unique<AllStatistics>(std::move(statistics), snpDescriptions.get(),
                                                  settings.filterType, settings.maxResults);
  guardAllocation("setting up the tests", [&] {
    for (const auto& statistic : allStatistics->getStatistics()) statistic->setSubjects(*subjects);
  });
  checkSubjectsSuffice(*subjects, *allStatistics);
  stopIfInterrupted();

  if (memoryMode != MemoryMode::readFromFile) {
    // Refused before the results file exists; the window checks again when it is built.
    const std::uint32_t lastSNP2 = endSNP2 != 0 ? endSNP2 : snpDescriptions->getNoOfSNPs(!bedFileName2.empty());
    checkStoredWindowFits(memoryMode, noOfSubjects, startSNP2, lastSNP2,
                          allStatistics->getCalcJointGenotypes() ? subjectGroups.get() : nullptr);
  }
  calcJointGenotypes = allStatistics->getCalcJointGenotypes();
  tablesRead = allStatistics->getTablesRead();
}

void Analysis::endInterruptedRun(std::uint64_t computedPairs) {
  if (allStatistics != nullptr) {
    allStatistics->closeResultsFile();
    if (allStatistics->keepsSNPSummary()) allStatistics->writeSNPSummary(snpSummaryFileName);
  }
  // An interrupted run keeps its log, as it keeps the rows found so far.
  fail("Interrupted after " + std::to_string(computedPairs) + " SNP pairs computed\n", logFileName);
}

void Analysis::stopIfInterrupted() {
  if (getInterruption() != 0) endInterruptedRun(0);
}

void Analysis::runAnalysis() {
  if (endSNP1 == 0) endSNP1 = snpDescriptions->getNoOfSNPs(false);
  if (endSNP2 == 0) endSNP2 = snpDescriptions->getNoOfSNPs(!bedFileName2.empty());
  twoFileSets = true;
  if (bedFileName2.empty()) {
    bedFileName2 = bedFileName1;
    twoFileSets = false;
  }

  // Windows build bit-planes only when a statistic counts joint genotypes.
  const SubjectGroups* groups = calcJointGenotypes ? subjectGroups.get() : nullptr;
  const SNPWindowFactory windows(noOfSubjects, bedFileName1, bedFileName2, memoryMode, groups);
  window1 = guardAllocation("reading the first SNP window", [&] { return windows.makeFirstWindow(startSNP1); });
  window2 = guardAllocation("storing the second SNP window",
                            [&] { return windows.makeSecondWindow(startSNP2, endSNP2); });
  // The results file is opened last, so that a run that fails or is
  // interrupted before its first pair leaves an earlier one untouched.
  stopIfInterrupted();
  if (!snpSummaryFileName.empty()) {
    guardAllocation("keeping the per-SNP summary", [&] {
      allStatistics->keepSNPSummary({startSNP1, endSNP1, startSNP2, endSNP2, twoFileSets});
    });
  }

  const PairScan scan(startSNP1, endSNP1, startSNP2, endSNP2, twoFileSets, caseOnlyGap, *snpDescriptions,
                      *subjectGroups, calcJointGenotypes, tablesRead);
  ProgressMeter progress(countComputedPairs(startSNP1, endSNP1, startSNP2, endSNP2, twoFileSets));
  std::uint64_t computedPairs = 0;
  bool interrupted = false;
  if (threads > 1 && endSNP1 > startSNP1) {
    interrupted = !scanPairsInParallel({scan, windows, *window2, *allStatistics, resultsFileName}, threads,
                                       computedPairs, progress);
  } else {
    allStatistics->openResultsFile(resultsFileName);
    interrupted = guardAllocation("scanning the SNP pairs", [&] {
      return scan.scanPairs(startSNP1, endSNP1,
                            {window1.get(), window2.get(), &tables.cases, &tables.controls, allStatistics.get(),
                             &computedPairs, &progress}) == ScanEnd::interrupted;
    });
  }
  progress.finish();
  if (interrupted) endInterruptedRun(computedPairs);
  allStatistics->closeResultsFile();
  if (allStatistics->keepsSNPSummary()) allStatistics->writeSNPSummary(snpSummaryFileName);

  allStatistics->outputSummaries();
}

}  // namespace quiva
