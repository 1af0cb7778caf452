// The driver of one run: reads the filesets' descriptions and subjects and
// checks what the run needs (RunChecks.h), then builds the two windows
// (SNPWindowFactory.h) and walks the SNP pairs (PairScan.h) on one thread or
// on several (ParallelScan.h), and prints the summaries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AllStatistics.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/PairScan.h"
#include "analysis/Statistic.h"
#include "data/DescriptionOfSNPs.h"
#include "data/GenotypePlanes.h"
#include "data/JointGenotypeCounts.h"
#include "data/SNPWindow.h"
#include "data/Subjects.h"

namespace quiva {

class Analysis {
 public:
  /// Checks the output names, reads the `.bim` and `.fam` files (printing
  /// the data summary), checks the window bounds, the `.bed` files and that
  /// some statistic has the subjects it needs, and prepares the statistics
  /// for the subjects.
  Analysis(const AnalysisSettings& settings, std::vector<std::unique_ptr<Statistic>> statistics);

  /// Builds the windows, creates the results file with its header row and
  /// walks the pairs; prints the summaries at the end. Called once.
  void runAnalysis();

 private:
  /// Ends an interrupted run: the results file flushed, if open, the
  /// per-SNP summary of the pairs counted, once the scan has begun, the
  /// message, the log file, and the shell's exit status for the signal.
  [[noreturn]] void endInterruptedRun(std::uint64_t computedPairs);
  /// Ends the run as interrupted when SIGINT or SIGTERM came before any pair.
  void stopIfInterrupted();

  std::uint32_t startSNP1, endSNP1, startSNP2, endSNP2;
  std::uint32_t caseOnlyGap;
  std::unique_ptr<SNPWindow> window1;
  std::unique_ptr<SNPWindow> window2;
  std::unique_ptr<DescriptionOfSNPs> snpDescriptions;
  /// The tables of the single-threaded scan.
  ScanTables tables;
  bool calcJointGenotypes = true;
  /// The tables a pair's count fills: those the statistics read.
  GenotypeTables tablesRead = GenotypeTables::both;
  bool twoFileSets = false;
  /// The first fileset's subjects, read once.
  std::unique_ptr<const Subjects> subjects;
  /// Where each case's and control's bit lies in the windows' bit-planes.
  std::unique_ptr<SubjectGroups> subjectGroups;
  std::uint32_t noOfSubjects = 0;
  MemoryMode memoryMode;
  std::uint32_t threads;
  std::string logFileName;
  std::string resultsFileName;
  std::string snpSummaryFileName;
  std::string bedFileName1, bedFileName2;
  std::unique_ptr<AllStatistics> allStatistics;
};

}  // namespace quiva
