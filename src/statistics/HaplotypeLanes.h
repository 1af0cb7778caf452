// The haplotype statistics' costly part for a batch's tables at every
// processor level: the haplotype frequencies (one table at a time) and, in
// vector lanes for the adjusted Wu test, the odds ratio of the frequencies
// (whose logarithm is the log odds ratio) and its variance, bit for bit what
// estimateHaplotypeFrequencies and AdjustedWuEstimator::estimateFromFrequencies
// give for one table; and for the adjusted Wu test's screen the bounds
// q = (x - 1)^2 / x of LogOddsScreen.h.
#pragma once

#include <cstddef>

#include "data/ProcessorLevel.h"
#include "statistics/LogOddsScreen.h"
#include "statistics/TableLanes.h"

namespace quiva {

struct HaplotypeLanes {
  /// The cases' tables of a batch's pairs, then from `controls` on their
  /// controls' tables, pair k's at k and controls + k.
  static constexpr std::size_t controls = LogOddsLanes::controls;
  static constexpr std::size_t capacity = LogOddsLanes::capacity;

  CountLanes<capacity> tables;
  /// The frequencies of AB, Ab, aB and ab.
  alignas(64) double frequencies[4][capacity];
  /// Only where asked for: the adjusted Wu test's odds ratios h_AB h_ab /
  /// (h_aB h_Ab).
  LogOddsLanes logOdds;
};

/// Works on the cases' tables 0 to pairs - 1 and, with `controls`, the
/// controls' tables (and the ratios), with the odds ratios where `oddsRatios`
/// (and up to the next whole vector: the lanes past them compute whatever
/// they hold).
using HaplotypeKernel = void (*)(HaplotypeLanes& lanes, std::size_t pairs, bool controls, bool oddsRatios);

/// The variant for `level`; the run's is the one for getProcessorLevel().
HaplotypeKernel getHaplotypeKernel(ProcessorLevel level);

}  // namespace quiva
