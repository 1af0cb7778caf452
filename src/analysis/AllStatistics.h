// The ordered statistics of a run, the filter that decides which pairs get a
// results row, and the rows themselves with the results maximum.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/PairBatch.h"
#include "analysis/Statistic.h"

namespace quiva {

class DescriptionOfSNPs;
class SNPWindow;

enum FilterType : std::uint32_t { filterAll = 1, filterAny = 2 };

class AllStatistics {
 public:
  /// The run's collection; openResultsFile gives it its file. `snpDescriptions`
  /// is not owned.
  AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics, const DescriptionOfSNPs* snpDescriptions,
                std::uint32_t filterType, std::uint32_t maxResults);
  /// A collection that writes its rows to `rows` (not owned) and, reaching
  /// `maxResults`, stops without a message: one block of a multi-threaded scan.
  AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics, const DescriptionOfSNPs* snpDescriptions,
                std::uint32_t filterType, std::uint32_t maxResults, std::ostream& rows);
  AllStatistics(const AllStatistics&) = delete;
  AllStatistics& operator=(const AllStatistics&) = delete;

  /// Creates the results file and writes its header row. Ends the run with
  /// "Cannot write results file: ..." when the file cannot be created.
  void openResultsFile(const std::string& resultsFileName);

  void addSNPWindows(const SNPWindow* window1, const SNPWindow* window2);
  void setJointGenoTypeCounts(const JointGenotypeCounts* cases, const JointGenotypeCounts* controls);
  bool getCalcJointGenotypes() const;
  /// Whether every statistic may evaluate the pairs in any order.
  bool getResultsIndependentOfOrder() const;
  /// Whether a statistic computes the pairs of a batch together.
  bool getUsesPairBatches() const;
  /// The batch that the pair loop fills for the statistics.
  PairBatch& getPairBatch() { return pairBatch; }
  /// Evaluates the statistics for the current pair under the filter; true when
  /// the pair gets a results row. `batchPair` is the pair's place in the
  /// batch, or noBatchPair.
  bool evaluateStatistics(const bool& tooClose, std::size_t batchPair = noBatchPair);
  void outputHeader();
  /// Writes one row, or returns false without writing when the maximum is exceeded.
  bool outputResults(const std::uint32_t& snp1, const std::uint32_t& snp2);
  void outputSummaries();

  /// Flushes and closes the results file; a write that failed on the way (a
  /// full disk) ends the run with "Cannot write results file: ...".
  void closeResultsFile();

  /// Appends rows made elsewhere (a block of a multi-threaded scan).
  void appendRows(const std::string& rows, std::uint64_t noOfRows);
  /// Adds the totals of another collection's statistics, list position by position.
  void addTotals(const AllStatistics& other);
  /// Clones of every statistic, in list order.
  std::vector<std::unique_ptr<Statistic>> cloneStatistics() const;

  const std::vector<std::unique_ptr<Statistic>>& getStatistics() const { return statistics; }
  std::uint64_t getNoResults() const { return noResults; }
  /// Whether outputResults refused a row because of the maximum.
  bool reachedMaximum() const { return maximumReached; }

 private:
  /// Ends the run when a write to the results file has failed.
  void checkResultsFile();

  std::ofstream resultsFile;
  std::string resultsFileName;
  /// Where rows go: resultsFile, or a block's buffer.
  std::ostream* rows;
  std::vector<std::unique_ptr<Statistic>> statistics;
  std::uint32_t filterType;
  std::uint32_t maxResults;
  std::uint64_t noResults = 0;
  bool reportMaximum = true;
  bool maximumReached = false;
  const DescriptionOfSNPs* snpDescriptions;
  PairBatch pairBatch;
};

}  // namespace quiva
