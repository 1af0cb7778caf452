// Each SNP's share of a scan, for the per-SNP summary file (-snp-summary):
// per statistic with a p-value, the pairs it computed with the SNP, the pairs
// of those that passed, and the smallest p-value the results file shows for
// the SNP, with the partner of that p-value. Users look for hub SNPs there.
//
// A threaded scan counts each block of first SNPs into a part of its own,
// which the run's summary adds when the block is committed, so that blocks
// dropped at the results maximum or at an interruption leave no trace.
// Parts keep only the counts densely; the p-values of the few rows written
// wait in a list until the part is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace quiva {

class DescriptionOfSNPs;

/// The SNPs that take part in a scan: those of the two windows, of one
/// fileset (set 1) or of two (the first window set 1, the second set 2).
/// Bounds are SNP numbers, the ends not 0.
struct SNPSummaryLayout {
  std::uint32_t startSNP1 = 1;
  std::uint32_t endSNP1 = 1;
  std::uint32_t startSNP2 = 1;
  std::uint32_t endSNP2 = 1;
  bool twoFileSets = false;
};

/// What one statistic counted of a computed pair, for countPair: bit 0 the
/// pair as calculated, bit 1 as passing.
enum class PairOutcome : std::uint8_t { notCounted = 0, calculated = 1, passed = 3 };

class SNPSummary {
 public:
  /// No p-value written: the smallest p-value of a SNP that has none.
  static constexpr double noPvalue = std::numeric_limits<double>::infinity();

  /// A run's summary of `noOfStatistics` statistics (those with a p-value).
  SNPSummary(const SNPSummaryLayout& layout, std::size_t noOfStatistics);
  SNPSummary(const SNPSummary&) = delete;
  SNPSummary& operator=(const SNPSummary&) = delete;

  /// The pair (snp1 of the first window, snp2 of the second) was computed;
  /// `outcomeOf`(k) gives statistic k's PairOutcome as its bits.
  template <typename OutcomeOf>
  void countPair(std::uint32_t snp1, std::uint32_t snp2, OutcomeOf&& outcomeOf) {
    const std::size_t firstSlot = slotOfFirst(snp1);
    const std::size_t secondSlot = slotOfSecond(snp2);
    PairCounts* first = &counts[firstSlot * noOfStatistics];
    PairCounts* second = &counts[secondSlot * noOfStatistics];
    for (std::size_t k = 0; k < noOfStatistics; ++k) {
      const std::uint32_t outcome = outcomeOf(k);
      const std::uint32_t calculated = outcome & 1;
      const std::uint32_t passed = outcome >> 1;
      first[k].tested += calculated;
      first[k].passed += passed;
      second[k].tested += calculated;
      second[k].passed += passed;
    }
    if (isPart) {
      firstTouched.include(firstSlot);
      secondTouched.include(secondSlot);
    }
  }
  void countPair(std::uint32_t snp1, std::uint32_t snp2, const PairOutcome* outcomes) {
    countPair(snp1, snp2, [outcomes](std::size_t k) { return static_cast<std::uint32_t>(outcomes[k]); });
  }

  /// The pair got a results row in which statistic k's smallest p-value,
  /// as written (printedValue), is `pvalues`[k], noPvalue where it wrote none.
  void addRow(std::uint32_t snp1, std::uint32_t snp2, const double* pvalues);

  /// A part for one block of a threaded scan: empty, from those returned
  /// before or new. Any thread.
  std::unique_ptr<SNPSummary> takePart();
  /// Takes back a part, added or not, emptied for the next block. Any thread.
  void returnPart(std::unique_ptr<SNPSummary> part);
  /// Adds a part's pairs and rows (the part is left as it is).
  void add(const SNPSummary& part);

  /// Writes the header row "SET SNP CHR ID BP" with five columns
  /// `prefix`_TESTED _PASSED _MIN_P _BEST_SNP _BEST_ID per statistic, then
  /// one row per SNP that takes part, set 1's in SNP order, then set 2's.
  void write(std::ostream& file, const DescriptionOfSNPs& descriptions, const std::vector<const char*>& prefixes) const;

  /// The value that a p-value's text in the results file stands for (six
  /// significant digits): what the summary compares and keeps. noPvalue
  /// for NaN and infinity, which are written as no p-value.
  static double printedValue(double pvalue);

  /// SNP k's numbers for statistic `statistic` (set 2 for the second
  /// fileset's SNPs), for tests.
  struct SNPEntry {
    std::uint32_t tested = 0;
    std::uint32_t passed = 0;
    double smallestPvalue = noPvalue;
    /// The partner SNP of the smallest p-value (0 with none).
    std::uint32_t partner = 0;
  };
  SNPEntry getEntry(unsigned set, std::uint32_t snp, std::size_t statistic) const;

 private:
  struct PartOf {};
  /// An empty part of the run's summary `run`.
  SNPSummary(const SNPSummary& run, PartOf);

  struct PairCounts {
    std::uint32_t tested = 0;
    std::uint32_t passed = 0;
  };
  struct Best {
    double pvalue = noPvalue;
    std::uint32_t partner = 0;
  };
  /// The slots a part has counted into, from `lowest` to `highest`.
  struct TouchedSlots {
    std::size_t lowest = SIZE_MAX;
    std::size_t highest = 0;
    void include(std::size_t slot) {
      if (slot < lowest) lowest = slot;
      if (slot > highest) highest = slot;
    }
    bool empty() const { return lowest > highest; }
  };

  /// Slots: set 1's SNPs from firstSNPOfSet1 on, then set 2's.
  std::size_t slotOfFirst(std::uint32_t snp1) const { return snp1 - firstSNPOfSet1; }
  std::size_t slotOfSecond(std::uint32_t snp2) const {
    return layout.twoFileSets ? set2Slots + (snp2 - layout.startSNP2) : snp2 - firstSNPOfSet1;
  }
  /// Offers the p-value `pvalue` with `partner` to statistic k of `slot`:
  /// kept when smaller, or equal with a lower partner.
  void offer(std::size_t slot, std::size_t k, double pvalue, std::uint32_t partner) {
    Best& best = bests[slot * noOfStatistics + k];
    if (pvalue < best.pvalue || (pvalue == best.pvalue && partner < best.partner)) best = {pvalue, partner};
  }
  /// Adds the counts of the part's slots first to last.
  void addCounts(const SNPSummary& part, std::size_t first, std::size_t last);
  /// Empties a part.
  void clear();

  SNPSummaryLayout layout;
  std::size_t noOfStatistics;
  /// The lowest SNP number of set 1, and where set 2's slots begin.
  std::uint32_t firstSNPOfSet1;
  std::size_t set2Slots;
  std::size_t noOfSlots;
  /// Per slot, per statistic.
  std::vector<PairCounts> counts;
  /// The run's: per slot, per statistic.
  std::vector<Best> bests;

  /// A part's: the slots counted, and its rows (two SNP numbers each) with
  /// their p-values (noOfStatistics each).
  bool isPart = false;
  TouchedSlots firstTouched;
  TouchedSlots secondTouched;
  std::vector<std::uint32_t> rowSNPs;
  std::vector<double> rowPvalues;

  /// The run's parts not in use.
  std::mutex partsMutex;
  std::vector<std::unique_ptr<SNPSummary>> spareParts;
};

}  // namespace quiva
