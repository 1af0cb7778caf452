// The joint effects test's costly part for many tables at once, one table
// per vector lane, at every processor level: adjusting the tables and their
// odds ratios (setAdjustedCounts and calculateInteractionOddsRatios), and the
// weights and variance of calculateVariables, each lane bit for bit what the
// scalar code gives. For its screen the variables kernel also gives each table's weighted
// sum S approximately, with a bound on its distance from the exact one.
#pragma once

#include <cstddef>

#include "analysis/PairBatch.h"
#include "data/ProcessorLevel.h"
#include "statistics/TableLanes.h"

namespace quiva {

struct JointEffectsLanes {
  /// Three tables per pair of a batch: the cases, the controls and the cases
  /// again for the case/control statistic.
  static constexpr std::size_t capacity = 3 * PairBatch::capacity;

  /// Input of the adjusting kernel: the counts, and 1 where the table gets
  /// 0.5 in every cell whatever its counts (the always-correct flag).
  CountLanes<capacity> tables;
  alignas(64) double alwaysCorrect[capacity];
  /// Its output: the adjusted cells (row by row) and the odds ratios psi22,
  /// psi21, psi12, psi11.
  alignas(64) double cells[9][capacity];
  alignas(64) double psi[4][capacity];

  /// Input of the variables kernel besides cells and psi: 1 for the
  /// alternative form.
  alignas(64) double alternative[capacity];
  /// Its output: the weights (V^-1 1, added to 0) and the variance
  /// 1 / (w1 + w2 + w3 + w4); approximateSum and sumErrorBound, such that
  /// |weightedSum - approximateSum| <= sumErrorBound for the weightedSum of
  /// these weights (NaN or infinite where no bound was found).
  alignas(64) double weights[4][capacity];
  alignas(64) double variance[capacity];
  alignas(64) double approximateSum[capacity];
  alignas(64) double sumErrorBound[capacity];
};

/// Works on the tables 0 to n - 1 (and up to the next whole vector; the lanes
/// past n compute whatever they hold).
using JointEffectsKernel = void (*)(JointEffectsLanes& lanes, std::size_t n);

/// The variants of each kernel for `level`; the run's are those for getProcessorLevel().
JointEffectsKernel getJointEffectsAdjustingKernel(ProcessorLevel level);
JointEffectsKernel getJointEffectsVariablesKernel(ProcessorLevel level);

}  // namespace quiva
