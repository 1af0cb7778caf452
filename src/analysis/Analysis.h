// The driver of one run: reads the filesets' descriptions and subjects, then
// walks the SNP pairs of the two windows, counting the joint genotypes of
// cases and controls and letting the statistics evaluate each pair.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AllStatistics.h"
#include "analysis/ProgressMeter.h"
#include "analysis/Statistic.h"
#include "data/DescriptionOfSNPs.h"
#include "data/GenotypePlanes.h"
#include "data/JointGenotypeCounts.h"
#include "data/SNPWindow.h"

namespace quiva {

/// Everything the driver needs from the options besides the statistics,
/// with the defaults of the options.
struct AnalysisSettings {
  std::string bedFileName1;
  /// Empty in one-fileset mode.
  std::string bedFileName2;
  std::string outputFileName = "quiva.out";
  std::uint32_t startSNP1 = 1;
  /// 0 stands for the last SNP.
  std::uint32_t endSNP1 = 0;
  std::uint32_t startSNP2 = 1;
  std::uint32_t endSNP2 = 0;
  FilterType filterType = FilterType::all;
  MemoryMode memoryMode = MemoryMode::storedPacked;
  std::uint32_t caseOnlyGap = 1000;
  /// 0 means no maximum.
  std::uint32_t maxResults = 1000000;
  /// Worker threads of the pair loop; 1 runs it on the calling thread.
  std::uint32_t threads = 1;
  /// Every other file the options name as an input, used or not (the
  /// parameter file, filesets named and replaced, covariate files): no
  /// output file may overwrite them.
  std::vector<std::string> otherInputFiles;
  std::string logFileName;
};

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

  /// Whether the pair of SNP numbers snp1 (first window) and snp2 is too
  /// close for the case-only tests.
  bool getTooCloseForCaseOnly(std::uint32_t snp1, std::uint32_t snp2) const;

  /// Read the subjects from the first fileset's `.fam` file, printing their
  /// summary, and check the second fileset's against them.
  void setupCaseControls(const std::string& bedFileName1);
  void checkCaseControls(const std::string& bedFileName2, const std::string& bedFileName1);

 private:
  /// What one scan of first-window SNPs works with: its windows, its two
  /// tables and its statistics.
  struct PairScanner {
    SNPWindow* window1;
    SNPWindow* window2;
    JointGenotypeCounts* casesCounts;
    JointGenotypeCounts* controlsCounts;
    AllStatistics* statistics;
    /// Pairs computed (not skipped) so far; the scan adds to it.
    std::uint64_t* computedPairs;
    /// The run's progress meter, which the scan counts its pairs into.
    ProgressMeter* progress;
    /// Asked after each first SNP (may be null): false ends the scan as cancelled.
    const std::function<bool()>* mayContinue = nullptr;
    /// A tiled scan that holds more bytes of rows than this ends as tooManyRows.
    std::uint64_t maxTiledRowBytes = UINT64_MAX;
    /// The current first SNP as prepared for counting; the scan sets it.
    PairAnchor* anchor = nullptr;
  };
  enum class ScanEnd { finished, maximumReached, interrupted, cancelled, tooManyRows };
  /// In one fileset each unordered pair is computed once, never a SNP with itself.
  bool isSkipped(std::uint32_t snp1, std::uint32_t snp2) const {
    return !twoFileSets && snp2 <= snp1 && snp2 >= startSNP1 && snp1 <= endSNP2;
  }
  /// Where the pairs of a row of stored second-window planes are counted in
  /// batches from: the first SNP's planes, the second window's planes (the
  /// first is startSNP2's) and the last second SNP a batch may reach.
  struct BatchSource {
    const SNPPlanes* planes1;
    const SNPPlanes* secondPlanes;
    std::uint32_t lastSNP2;
  };
  /// One computed pair: counted, its two tables filled from the SNPs' planes
  /// (none when null) or from a batch (when `batchSource` is not null) and
  /// its statistics evaluated and written. `finished` unless interrupted or
  /// the results maximum is reached.
  ScanEnd scanPair(std::uint32_t snp1, std::uint32_t snp2, const SNPPlanes* planes1, const SNPPlanes* planes2,
                   const PairScanner& scanner, ProgressCounter& progress,
                   const BatchSource* batchSource = nullptr) const;
  /// Copies the pair's tables from the scanner's batch into its tables,
  /// counting the next batch from snp2 on first; returns the pair's place.
  std::size_t takeBatchPair(std::uint32_t snp1, std::uint32_t snp2, const BatchSource& source,
                            const PairScanner& scanner) const;
  /// Walks the pairs whose first SNP is firstSNP to lastSNP; window1 stands on
  /// firstSNP. Stops early at the results maximum or on SIGINT or SIGTERM.
  ScanEnd scanPairs(std::uint32_t firstSNP, std::uint32_t lastSNP, const PairScanner& scanner) const;
  /// The same pairs from the stored planes of the first SNPs (firstPlanes[0]
  /// is firstSNP's) and of the second window, tile by tile: each tile of
  /// second-window SNPs small enough to stay in the core's cache is paired
  /// with every first SNP before the next. The rows leave the block's
  /// statistics for `rows` in the order of scanPairs. An interrupted scan's
  /// pairs are not a prefix of that order: its rows are to be dropped.
  ScanEnd scanPairsInTiles(std::uint32_t firstSNP, std::uint32_t lastSNP, const SNPPlanes* firstPlanes,
                           const SNPPlanes* secondPlanes, const PairScanner& scanner, std::string& rows) const;
  /// Returns false when interrupted; the pairs computed go to `computedPairs`.
  bool scanPairsInParallel(std::uint32_t threads, std::uint64_t& computedPairs, ProgressMeter& progress);
  /// Ends an interrupted run: the results file flushed, if open, the
  /// message, the log file, and the shell's exit status for the signal.
  [[noreturn]] void endInterruptedRun(std::uint64_t computedPairs);
  /// Ends the run as interrupted when SIGINT or SIGTERM came before any pair.
  void stopIfInterrupted();
  // scanPairsInParallel: the pair loop shared out in blocks of first-window
  // SNPs over `threads` workers; rows and totals are merged in block order.
  std::unique_ptr<SNPWindow> makeFirstWindow(std::uint32_t firstSNP) const;

  void checkWindowBounds() const;
  /// Ends the run when an output would overwrite an input, the log the
  /// results, or the log cannot be written.
  void checkOutputFiles(const AnalysisSettings& settings) const;
  /// Ends the run when no statistic has the subjects it needs, with the
  /// message of the first statistic's lack.
  void checkSubjectsSuffice() const;

  std::uint32_t startSNP1, endSNP1, startSNP2, endSNP2;
  std::uint32_t caseOnlyGap;
  std::unique_ptr<SNPWindow> window1;
  std::unique_ptr<SNPWindow> window2;
  std::unique_ptr<DescriptionOfSNPs> snpDescriptions;
  JointGenotypeCounts casesCounts;
  JointGenotypeCounts controlsCounts;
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
  FilterType filterType;
  std::uint32_t maxResults;
  std::uint32_t threads;
  std::string logFileName;
  std::string resultsFileName;
  std::string bedFileName1, bedFileName2;
  std::unique_ptr<AllStatistics> allStatistics;
};

}  // namespace quiva
