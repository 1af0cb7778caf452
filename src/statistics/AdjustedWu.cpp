/*
 * Estimates a group's haplotype frequencies from its raw table and turns them into a log odds
 * ratio with its variance, singly or by batch in vector lanes.
 */
#include "statistics/AdjustedWu.h"

#include <cmath>

#include "data/ProcessorLevel.h"
#include "statistics/HaplotypeFrequencies.h"

namespace quiva {

GroupEstimate AdjustedWuEstimator::estimateFromFrequencies(const std::array<double, 4>& frequencies, double total) {
  const double f[4] = {frequencies[0], frequencies[1], frequencies[2], frequencies[3]};
  double oddsRatio = 0;
  GroupEstimate group;
  calculateHaplotypeOddsRatio(f, total, oddsRatio, group.variance);
  group.estimate = std::log(oddsRatio);
  return group;
}

GroupEstimate AdjustedWuEstimator::estimateGroup(const JointGenotypeCounts& counts) {
  std::array<double, 4> frequencies{};
  estimateHaplotypeFrequencies(&counts, frequencies[0], frequencies[1], frequencies[2], frequencies[3]);
  return estimateFromFrequencies(frequencies, static_cast<double>(counts.total));
}

void AdjustedWuEstimator::estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls) {
  static const HaplotypeKernel estimate = getHaplotypeKernel(getProcessorLevel());
  // The kernel takes its tables from `lanes`, so the batch must be set before it runs.
  lanes.tables.setBatch(batch, controls);
  estimate(lanes, batch.size, controls, true);
}

// The header's extern template suppresses implicit instantiation elsewhere, so this definition
// must stay for users to link.
template class GroupEstimateTestOf<AdjustedWuEstimator>;

}  // namespace quiva
