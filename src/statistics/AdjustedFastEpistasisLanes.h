// The adjusted fast epistasis test's tables in vector lanes at every
// processor level: each table's corrected cells, its odds ratio (whose
// logarithm is the log odds ratio) and variance, bit for bit what
// calculateLogOddsAdjustedVariance computes, and for the screen the bounds
// q = (x - 1)^2 / x of LogOddsScreen.h.
#pragma once

#include <cstddef>

#include "data/ProcessorLevel.h"
#include "statistics/TableLanes.h"

namespace quiva {

struct AdjustedFastEpistasisLanes {
  /// The cases' tables of a batch's pairs, then from `controls` on their
  /// controls' tables, pair k's at k and controls + k.
  static constexpr std::size_t controls = 8;
  static constexpr std::size_t capacity = 16;

  CountLanes<capacity> tables;
  /// H_ab H_AB / (H_aB H_Ab) of the corrected table, and the variance of its logarithm.
  alignas(64) double oddsRatio[capacity];
  alignas(64) double variance[capacity];
  /// q(oddsRatio); and for pair k at k, q(case odds ratio / control odds ratio).
  alignas(64) double squaredLogBound[capacity];
  alignas(64) double squaredLogRatioBound[controls];
};

/// Works on the cases' tables 0 to pairs - 1 and, with `controls`, the
/// controls' tables and the ratios (and up to the next whole vector: the
/// lanes past them compute whatever they hold).
using AdjustedFastEpistasisKernel = void (*)(AdjustedFastEpistasisLanes& lanes, std::size_t pairs, bool controls);

/// The variant for `level`; the run's is the one for getProcessorLevel().
AdjustedFastEpistasisKernel getAdjustedFastEpistasisKernel(ProcessorLevel level);

}  // namespace quiva
