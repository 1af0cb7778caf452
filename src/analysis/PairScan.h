// The walk over the SNP pairs of a run's two windows: which pairs are
// computed (in one fileset each unordered pair once, never a SNP with
// itself), the too-close flag of each, the count of its joint genotype
// tables from the windows' bit-planes, and the statistics' evaluation and
// row. Pair by pair in window order (scanPairs), or, from stored planes,
// tile by tile (scanPairsInTiles).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/AllStatistics.h"
#include "analysis/ProgressMeter.h"
#include "data/DescriptionOfSNPs.h"
#include "data/GenotypePlanes.h"
#include "data/JointGenotypeCounts.h"
#include "data/SNPWindow.h"

namespace quiva {

/// The two tables that a scan fills for each pair, each on a cache line of
/// its own: a table across two lines slows every pair's copy and reads.
struct ScanTables {
  alignas(64) JointGenotypeCounts cases;
  alignas(64) JointGenotypeCounts controls;
};

/// What one scan of first-window SNPs works with: its windows, its two
/// tables and its statistics (none owned).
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

/// How a scan ended: all its pairs done, or stopped at the results maximum,
/// by SIGINT or SIGTERM, by its mayContinue, or (tiled) by its rows' size.
enum class ScanEnd { finished, maximumReached, interrupted, cancelled, tooManyRows };

/// The pairs of a run: read only once made, so that the threads of a
/// parallel scan share one.
class PairScan {
 public:
  /// The windows' SNP numbers (ends resolved, not 0); `snpDescriptions`
  /// and `subjectGroups` are not owned. Statistics that read no joint
  /// genotype table (`calcJointGenotypes` false) get no counts; otherwise
  /// only `tablesRead` are counted.
  PairScan(std::uint32_t startSNP1, std::uint32_t endSNP1, std::uint32_t startSNP2, std::uint32_t endSNP2,
           bool twoFileSets, std::uint32_t caseOnlyGap, const DescriptionOfSNPs& snpDescriptions,
           const SubjectGroups& subjectGroups, bool calcJointGenotypes, GenotypeTables tablesRead);

  /// Walks the pairs whose first SNP is firstSNP to lastSNP; window1 stands on
  /// firstSNP. Stops early at the results maximum or on SIGINT or SIGTERM.
  ScanEnd scanPairs(std::uint32_t firstSNP, std::uint32_t lastSNP, const PairScanner& rowScanner) const;
  /// The same pairs from the stored planes of the first SNPs (firstPlanes[0]
  /// is firstSNP's) and of the second window, tile by tile: each tile of
  /// second-window SNPs small enough to stay in the core's cache is paired
  /// with every first SNP before the next. The rows leave the block's
  /// statistics for `rows` in the order of scanPairs. An interrupted scan's
  /// pairs are not a prefix of that order: its rows are to be dropped.
  ScanEnd scanPairsInTiles(std::uint32_t firstSNP, std::uint32_t lastSNP, const SNPPlanes* firstPlanes,
                           const SNPPlanes* secondPlanes, const PairScanner& tileScanner, std::string& rows) const;

  /// In one fileset each unordered pair is computed once, never a SNP with itself.
  bool isSkipped(std::uint32_t snp1, std::uint32_t snp2) const {
    return !twoFileSets && snp2 <= snp1 && snp2 >= startSNP1 && snp1 <= endSNP2;
  }
  /// Whether the pair of SNP numbers snp1 (first window) and snp2 is too
  /// close for the case-only tests: in one fileset, on one chromosome and
  /// within the case-only gap.
  bool getTooCloseForCaseOnly(std::uint32_t snp1, std::uint32_t snp2) const;

  std::uint32_t getStartSNP1() const { return startSNP1; }
  std::uint32_t getEndSNP1() const { return endSNP1; }
  std::uint32_t getStartSNP2() const { return startSNP2; }
  std::uint32_t getEndSNP2() const { return endSNP2; }
  bool getCalcJointGenotypes() const { return calcJointGenotypes; }
  const SubjectGroups& getSubjectGroups() const { return *subjectGroups; }

 private:
  /// Where the pairs of a row of stored second-window planes are counted in
  /// batches from: the first SNP's planes, the second window's planes (the
  /// first is startSNP2's) and the last second SNP a batch may reach.
  struct BatchSource {
    const SNPPlanes* planes1;
    const SNPPlanes* secondPlanes;
    std::uint32_t lastSNP2;
  };
  /// The view of a scan's pairs: its tables and windows (and, `batched`,
  /// its collection's batch); scanPair fills in each pair's own part.
  static PairView makePairView(const PairScanner& scanner, bool batched);
  /// One computed pair: counted, its two tables filled from the SNPs' planes
  /// (none when null) or from a batch (when `batchSource` is not null), its
  /// numbers and too-close flag put into `pair`, and its statistics
  /// evaluated and written. `finished` unless interrupted or the results
  /// maximum is reached.
  ScanEnd scanPair(std::uint32_t snp1, std::uint32_t snp2, const SNPPlanes* planes1, const SNPPlanes* planes2,
                   const PairScanner& scanner, ProgressCounter& progress, PairView& pair,
                   const BatchSource* batchSource = nullptr) const;
  /// Copies the pair's tables from the scanner's batch into its tables,
  /// counting the next batch from snp2 on first; returns the pair's place.
  std::size_t takeBatchPair(std::uint32_t snp1, std::uint32_t snp2, const BatchSource& source,
                            const PairScanner& scanner) const;

  std::uint32_t startSNP1, endSNP1, startSNP2, endSNP2;
  bool twoFileSets;
  std::uint32_t caseOnlyGap;
  const DescriptionOfSNPs* snpDescriptions;
  /// Where each case's and control's bit lies in the windows' bit-planes.
  const SubjectGroups* subjectGroups;
  bool calcJointGenotypes;
  /// The tables a pair's count fills: those the statistics read.
  GenotypeTables tablesRead;
};

}  // namespace quiva
