// The ordered statistics of a run, the filter that decides which pairs get a
// results row, and the rows themselves with the results maximum.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/PairBatch.h"
#include "analysis/SNPSummary.h"
#include "analysis/Statistic.h"
#include "base/OutputFile.h"
#include "base/RowText.h"

namespace quiva {

class DescriptionOfSNPs;

/// With several statistics: whether a pair must pass all of them, evaluated
/// in order up to the first that fails ("-filter-all", the default), or any
/// ("-filter-any").
enum class FilterType { all, any };

class AllStatistics {
 public:
  /// The run's collection; openResultsFile gives it its file. `snpDescriptions`
  /// is not owned.
  AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics, const DescriptionOfSNPs* snpDescriptions,
                FilterType filterType, std::uint32_t maxResults);
  /// Marks the collection of one block of a multi-threaded scan.
  struct ScanBlock {};
  /// A collection that keeps its rows (getRows) and, reaching `maxResults`,
  /// stops without a message: one block of a multi-threaded scan.
  AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics, const DescriptionOfSNPs* snpDescriptions,
                FilterType filterType, std::uint32_t maxResults, ScanBlock);
  AllStatistics(const AllStatistics&) = delete;
  AllStatistics& operator=(const AllStatistics&) = delete;
  /// A block's collection gives its part of the per-SNP summary back.
  ~AllStatistics();

  /// The collection of one block of a multi-threaded scan: clones of the
  /// statistics and, when the run keeps a per-SNP summary, a part of it,
  /// which addTotals adds to the run's.
  std::unique_ptr<AllStatistics> makeScanBlock() const;

  /// Creates (or locks and empties) the results file and writes its header
  /// row; a name ending in ".gz" is written gzip-compressed. `failed` when
  /// it cannot be created, `inUse` when another run holds it; the file is
  /// then untouched.
  OutputFile::OpenStatus tryOpenResultsFile(const std::string& resultsFileName);
  /// tryOpenResultsFile, ending the run with "Cannot write results file: ..."
  /// or "Results file ... is in use by another run!" when it fails.
  void openResultsFile(const std::string& resultsFileName);
  /// Ends the run with the message of a failed tryOpenResultsFile.
  [[noreturn]] void reportResultsFileNotOpened(OutputFile::OpenStatus status) const;

  bool getCalcJointGenotypes() const;
  /// The tables that any statistic reads.
  GenotypeTables getTablesRead() const;
  /// Whether every statistic may evaluate the pairs in any order.
  bool getResultsIndependentOfOrder() const;
  /// Whether a statistic computes the pairs of a batch together.
  bool getUsesPairBatches() const;
  /// The batch that the pair loop fills for the statistics, one per
  /// collection, so that a statistic meets no other.
  PairBatch& getPairBatch() { return pairBatch; }
  /// Evaluates the statistics for `pair` under the filter; true when the
  /// pair gets a results row.
  bool evaluateStatistics(const PairView& pair);
  void outputHeader();
  /// Writes the row of `pair`, the pair evaluated last, or returns false
  /// without writing when the maximum is exceeded.
  bool outputResults(const PairView& pair);
  /// Notes that a row was refused at the maximum, with the message of the
  /// run's own collection.
  void reportMaximumExceeded();
  /// A new maximum (not 0) for the rows of a block's collection.
  void setMaxResults(std::uint64_t maximum) { maxResults = maximum; }
  void outputSummaries();

  /// Flushes and closes the results file, if open; a write that failed on
  /// the way (a full disk) ends the run with "Cannot write results file: ...".
  void closeResultsFile();
  /// Ends the run with that message when a write to the results file has failed.
  void checkResultsFile();

  /// Appends rows made elsewhere (a block of a multi-threaded scan); false
  /// when the write failed, which ends no run: the caller stops its workers
  /// first, then calls checkResultsFile.
  [[nodiscard]] bool appendRows(std::string_view rows, std::uint64_t noOfRows);
  /// A block's rows so far; the run's collection holds only those not yet written.
  std::string_view getRows() const { return rows.view(); }
  void clearRows() { rows.clear(); }
  /// A block's rows so far, leaving it none.
  std::string takeRows() { return rows.take(); }
  /// Adds the totals of another collection's statistics, list position by
  /// position, and its part of the per-SNP summary.
  void addTotals(const AllStatistics& other);

  /// Keeps a per-SNP summary of the pairs computed and the rows written
  /// from here on, for the statistics with a p-value.
  void keepSNPSummary(const SNPSummaryLayout& layout);
  bool keepsSNPSummary() const { return snpSummary != nullptr; }
  /// Counts the pair just evaluated into the per-SNP summary, if any.
  void addToSNPSummary(std::uint32_t snp1, std::uint32_t snp2) {
    if (snpSummary != nullptr) countSummaryPair(snp1, snp2);
  }
  /// Writes the per-SNP summary to `name` (gzip-compressed for a name that
  /// ends in ".gz"); ends the run when it cannot.
  void writeSNPSummary(const std::string& name) const;
  /// Clones of every statistic, in list order.
  std::vector<std::unique_ptr<Statistic>> cloneStatistics() const;

  const std::vector<std::unique_ptr<Statistic>>& getStatistics() const { return statistics; }
  std::uint64_t getNoResults() const { return noResults; }
  /// The most rows; 0 for no maximum.
  std::uint64_t getMaxResults() const { return maxResults; }
  /// Whether outputResults refused a row because of the maximum.
  bool reachedMaximum() const { return maximumReached; }

 private:
  /// Moves the rows held to the results file.
  void writeRows();
  void countSummaryPair(std::uint32_t snp1, std::uint32_t snp2);
  /// Notes the statistics with a p-value, and their pairs calculated.
  void findSummarizedStatistics();
  /// Notes the summarized statistics' pairs calculated, from which
  /// countSummaryPair takes what each pair adds.
  void noteSummaryTotals();
  /// The current row's smallest p-values into the per-SNP summary.
  void addSummaryRow(std::uint32_t snp1, std::uint32_t snp2);

  OutputFile resultsFile;
  std::string resultsFileName;
  /// Rows not yet written: the run's collection writes them out in pieces
  /// of about resultsWriteSize, large enough to make the write calls cheap
  /// and small enough to stay in the core's cache.
  RowText rows;
  static constexpr std::size_t resultsWriteSize = 256 * 1024;
  /// The first four columns of the rows of SNP describedSNP1 (0: none yet),
  /// which many rows in a row share.
  std::uint32_t describedSNP1 = 0;
  std::string snp1Columns;
  std::vector<std::unique_ptr<Statistic>> statistics;
  FilterType filterType;
  std::uint64_t maxResults;
  std::uint64_t noResults = 0;
  /// A block's collection keeps its rows and reaches the maximum silently.
  bool ofScanBlock = false;
  bool maximumReached = false;
  const DescriptionOfSNPs* snpDescriptions;
  PairBatch pairBatch;

  /// The run's per-SNP summary, or a block's part of it (null without one).
  std::unique_ptr<SNPSummary> snpSummary;
  /// The run's summary that a block's part goes back to.
  SNPSummary* snpSummaryOfRun = nullptr;
  /// The statistics with a p-value (of `statistics`), their pairs
  /// calculated before the current pair, and the current row's smallest
  /// p-values.
  std::vector<Statistic*> summarizedStatistics;
  std::vector<std::uint64_t> calculatedSeen;
  std::vector<double> rowPvalues;
};

}  // namespace quiva
