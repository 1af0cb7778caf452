// One SNP pair as the pair loop hands it to the statistics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/PairBatch.h"
#include "data/JointGenotypeCounts.h"

namespace quiva {

class SNPWindow;

/// What a statistic is given of one pair, for evaluateStatistic and then,
/// when the pair gets a row, outputResults. Built by the pair loop for each
/// pair; nothing in it outlives the pair.
struct PairView {
  /// The SNP numbers: of the first window (first fileset) and of the second.
  /// In a run a first SNP's number names its genotypes, so a statistic may
  /// keep what it prepared for a first SNP while snp1 stays the same.
  std::uint32_t snp1 = 0;
  std::uint32_t snp2 = 0;
  /// The joint genotype tables of the pair's cases and controls, counted
  /// where a statistic of the run reads them (Statistic::getTablesRead).
  const JointGenotypeCounts* cases = nullptr;
  const JointGenotypeCounts* controls = nullptr;
  /// The two windows, standing on snp1 and snp2: the SNPs' genotype lists
  /// and packed blocks. Null where the pairs come from stored bit-planes
  /// alone (a tiled scan), which runs only statistics whose results depend
  /// on nothing but the tables.
  const SNPWindow* window1 = nullptr;
  const SNPWindow* window2 = nullptr;
  /// In one fileset, the two SNPs lie within the case-only gap: no case-only test may pass.
  bool tooClose = false;
  /// The batch the pair was counted in, and its place there; null and
  /// noBatchPair for a pair counted on its own.
  const PairBatch* batch = nullptr;
  std::size_t batchPair = noBatchPair;
};

}  // namespace quiva
