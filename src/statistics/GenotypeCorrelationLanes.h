// The genotype-code correlation of a batch's corrected tables in vector
// lanes at every processor level, with the Wellek-Ziegler variance, bit for
// bit what calculateGenotypeCodeMoments and calculateCorrelationVariance give
// for one table: the costly part of the Wellek-Ziegler test and of r squared.
#pragma once

#include <cstddef>

#include "analysis/PairBatch.h"
#include "data/ProcessorLevel.h"
#include "statistics/TableLanes.h"

namespace quiva {

struct GenotypeCorrelationLanes {
  /// The cases' tables of a batch's pairs, then from `controls` on their
  /// controls' tables, pair k's at k and controls + k.
  static constexpr std::size_t controls = PairBatch::capacity;
  static constexpr std::size_t capacity = 2 * controls;

  CountLanes<capacity> tables;
  alignas(64) double correlation[capacity];
  /// Only where asked for.
  alignas(64) double variance[capacity];
};

/// Works on the cases' tables 0 to pairs - 1 and, with `controls`, the
/// controls' tables, each corrected as setAdjustedCounts(false, counts,
/// false) does, with the variances where `variances` (and up to the next
/// whole vector: the lanes past them compute whatever they hold).
using GenotypeCorrelationKernel = void (*)(GenotypeCorrelationLanes& lanes, std::size_t pairs, bool controls,
                                           bool variances);

/// The variant for `level`; the run's is the one for getProcessorLevel().
GenotypeCorrelationKernel getGenotypeCorrelationKernel(ProcessorLevel level);

}  // namespace quiva
