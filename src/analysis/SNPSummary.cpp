/*
 * Keeps, for each SNP and statistic, how many pairs were tested and passed and the best p-value
 * with its partner, and writes them as a table. Both arrays are indexed by slot * noOfStatistics +
 * statistic. A scan can fill a part instead of the run's summary: takePart() hands one out, add()
 * merges its counts and replays its rows, and returnPart() empties it for reuse. Bests are kept in
 * the run's summary alone, so they are settled when the rows are replayed.
 */
#include "analysis/SNPSummary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

#include "base/NumberText.h"
#include "base/RowText.h"
#include "data/DescriptionOfSNPs.h"

namespace quiva {

SNPSummary::SNPSummary(const SNPSummaryLayout& layout, std::size_t noOfStatistics)
    : layout(layout), noOfStatistics(noOfStatistics) {
  // Two filesets get separate slots, the second set's following the first's: windows 1 to 10 and 5
  // to 8 give 10 + 4 = 14. In one fileset a SNP has a single slot whichever window it is in, so
  // the range spans both windows: 1 to 10 and 21 to 30 give 30 slots, and 11 to 20 stay unused.
  if (layout.twoFileSets) {
    firstSNPOfSet1 = layout.startSNP1;
    set2Slots = std::size_t{layout.endSNP1} - layout.startSNP1 + 1;
    noOfSlots = set2Slots + (std::size_t{layout.endSNP2} - layout.startSNP2 + 1);
  } else {
    firstSNPOfSet1 = std::min(layout.startSNP1, layout.startSNP2);
    set2Slots = std::size_t{std::max(layout.endSNP1, layout.endSNP2)} - firstSNPOfSet1 + 1;
    noOfSlots = set2Slots;
  }
  counts.resize(noOfSlots * noOfStatistics);
  bests.resize(noOfSlots * noOfStatistics);
}

// Starts with zero counts and leaves bests empty, so getEntry() and write(), which index bests,
// must not be called on a part.
SNPSummary::SNPSummary(const SNPSummary& run, PartOf)
    : layout(run.layout),
      noOfStatistics(run.noOfStatistics),
      firstSNPOfSet1(run.firstSNPOfSet1),
      set2Slots(run.set2Slots),
      noOfSlots(run.noOfSlots),
      counts(run.noOfSlots * run.noOfStatistics),
      isPart(true) {}

// Passes the value through its printed text, so that p-values that print alike also compare equal.
// Non-finite values become noPvalue.
double SNPSummary::printedValue(double pvalue) {
  if (!std::isfinite(pvalue)) return noPvalue;
  char text[maxNumberTextSize];
  const char* end = writeReal(text, pvalue);
  double value = noPvalue;
  std::from_chars(text, end, value);
  return value;
}

void SNPSummary::addRow(std::uint32_t snp1, std::uint32_t snp2, const double* pvalues) {
  // A part just stores the row: two SNP numbers and noOfStatistics p-values, the layout that add()
  // reads back.
  if (isPart) {
    rowSNPs.push_back(snp1);
    rowSNPs.push_back(snp2);
    rowPvalues.insert(rowPvalues.end(), pvalues, pvalues + noOfStatistics);
    return;
  }
  const std::size_t first = slotOfFirst(snp1);
  const std::size_t second = slotOfSecond(snp2);
  for (std::size_t k = 0; k < noOfStatistics; ++k) {
    if (pvalues[k] == noPvalue) continue;
    // The pair counts for both its SNPs, each being the other's partner.
    offer(first, k, pvalues[k], snp2);
    offer(second, k, pvalues[k], snp1);
  }
}

std::unique_ptr<SNPSummary> SNPSummary::takePart() {
  {
    std::lock_guard lock(partsMutex);
    if (!spareParts.empty()) {
      std::unique_ptr<SNPSummary> part = std::move(spareParts.back());
      spareParts.pop_back();
      return part;
    }
  }
  // Built after the lock is released, so that other threads need not wait while the counts are
  // allocated and zeroed.
  return std::unique_ptr<SNPSummary>(new SNPSummary(*this, PartOf{}));
}

void SNPSummary::returnPart(std::unique_ptr<SNPSummary> part) {
  part->clear();
  std::lock_guard lock(partsMutex);
  try {
    spareParts.push_back(std::move(part));
  } catch (const std::bad_alloc&) {
    // Called from destructors: a part that cannot be kept is freed.
  }
}

// Both slot bounds are inclusive: with 3 statistics, slots 2 to 4 cover the entries 6 to 14.
void SNPSummary::addCounts(const SNPSummary& part, std::size_t first, std::size_t last) {
  const std::size_t end = (last + 1) * noOfStatistics;
  for (std::size_t k = first * noOfStatistics; k < end; ++k) {
    counts[k].tested += part.counts[k].tested;
    counts[k].passed += part.counts[k].passed;
  }
}

void SNPSummary::add(const SNPSummary& part) {
  const TouchedSlots& a = part.firstTouched;
  const TouchedSlots& b = part.secondTouched;
  // In one fileset the two ranges may overlap: each slot is added once.
  if (!a.empty() && !b.empty() && a.lowest <= b.highest + 1 && b.lowest <= a.highest + 1) {
    addCounts(part, std::min(a.lowest, b.lowest), std::max(a.highest, b.highest));
  } else {
    if (!a.empty()) addCounts(part, a.lowest, a.highest);
    if (!b.empty()) addCounts(part, b.lowest, b.highest);
  }
  for (std::size_t row = 0; row < part.rowSNPs.size() / 2; ++row) {
    addRow(part.rowSNPs[2 * row], part.rowSNPs[2 * row + 1], &part.rowPvalues[row * noOfStatistics]);
  }
}

// Zeroes just the touched ranges, so the cost follows what the part scanned and not the whole
// layout. The ranges must be reset after the counts, since they say what to zero.
void SNPSummary::clear() {
  for (const TouchedSlots* touched : {&firstTouched, &secondTouched}) {
    if (touched->empty()) continue;
    std::fill(counts.begin() + static_cast<std::ptrdiff_t>(touched->lowest * noOfStatistics),
              counts.begin() + static_cast<std::ptrdiff_t>((touched->highest + 1) * noOfStatistics), PairCounts{});
  }
  firstTouched = {};
  secondTouched = {};
  rowSNPs.clear();
  rowPvalues.clear();
}

SNPSummary::SNPEntry SNPSummary::getEntry(unsigned set, std::uint32_t snp, std::size_t statistic) const {
  const std::size_t slot = set == 2 ? slotOfSecond(snp) : slotOfFirst(snp);
  const PairCounts& pairs = counts[slot * noOfStatistics + statistic];
  const Best& best = bests[slot * noOfStatistics + statistic];
  return {pairs.tested, pairs.passed, best.pvalue, best.partner};
}

// Needs one prefix per statistic, in the statistics' order, for the header to match the columns.
void SNPSummary::write(std::ostream& file, const DescriptionOfSNPs& descriptions,
                       const std::vector<const char*>& prefixes) const {
  RowText text;
  text << "SET SNP CHR ID BP";
  for (const char* prefix : prefixes) {
    for (const char* column : {"_TESTED", "_PASSED", "_MIN_P", "_BEST_SNP", "_BEST_ID"}) {
      text << ' ' << prefix << column;
    }
  }
  text << '\n';

  auto writeSNP = [&](unsigned set, std::uint32_t snp, std::size_t slot) {
    const SNPInfo& info = set == 2 ? descriptions.getSNP2Info(snp) : descriptions.getSNP1Info(snp);
    text << (set == 2 ? "2 " : "1 ") << snp << ' ' << info.chromosome << ' ' << info.name << ' ' << info.bpPosition;
    // A partner lies in the other fileset, or in the same one.
    const bool partnerInSet2 = layout.twoFileSets && set == 1;
    for (std::size_t k = 0; k < noOfStatistics; ++k) {
      const PairCounts& pairs = counts[slot * noOfStatistics + k];
      const Best& best = bests[slot * noOfStatistics + k];
      text << ' ' << pairs.tested << ' ' << pairs.passed;
      if (best.pvalue == noPvalue) {
        text << " NA NA NA";
        continue;
      }
      const SNPInfo& partner =
          partnerInSet2 ? descriptions.getSNP2Info(best.partner) : descriptions.getSNP1Info(best.partner);
      text << ' ' << Real{best.pvalue} << ' ' << best.partner << ' ' << partner.name;
    }
    text << '\n';
    // Hands the text on in pieces of about 64 KiB, so that memory does not grow with the number of
    // SNPs.
    if (text.size() >= 64 * 1024) {
      file << text.view();
      text.clear();
    }
  };
  auto inWindow = [](std::uint32_t snp, std::uint32_t start, std::uint32_t end) { return snp >= start && snp <= end; };
  if (layout.twoFileSets) {
    // The end is tested after the row is written, because snp <= endSNP1 would always hold if the
    // end were the largest 32-bit value. The start must therefore not lie beyond the end.
    for (std::uint32_t snp = layout.startSNP1;; ++snp) {
      writeSNP(1, snp, slotOfFirst(snp));
      if (snp == layout.endSNP1) break;
    }
    for (std::uint32_t snp = layout.startSNP2;; ++snp) {
      writeSNP(2, snp, slotOfSecond(snp));
      if (snp == layout.endSNP2) break;
    }
  } else {
    for (std::size_t slot = 0; slot < noOfSlots; ++slot) {
      const auto snp = static_cast<std::uint32_t>(firstSNPOfSet1 + slot);
      // Leaves out the slots between two separate windows; a SNP in both windows still gets one
      // row.
      if (inWindow(snp, layout.startSNP1, layout.endSNP1) || inWindow(snp, layout.startSNP2, layout.endSNP2)) {
        writeSNP(1, snp, slot);
      }
    }
  }
  file << text.view();
}

}  // namespace quiva
