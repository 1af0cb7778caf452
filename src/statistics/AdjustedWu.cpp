#include "statistics/AdjustedWu.h"

#include <cmath>

#include "data/ProcessorLevel.h"
#include "statistics/HaplotypeFrequencies.h"

namespace quiva {

void AdjustedWuEstimator::calculateLogORVar(double& logOddsRatio, double& variance,
                                            const std::array<double, 4>& frequencies, const double& total) {
  const double f[4] = {frequencies[0], frequencies[1], frequencies[2], frequencies[3]};
  double oddsRatio = 0;
  calculateHaplotypeOddsRatio(f, total, oddsRatio, variance);
  logOddsRatio = std::log(oddsRatio);
}

GroupEstimate AdjustedWuEstimator::estimateGroup(const JointGenotypeCounts& counts) {
  std::array<double, 4> frequencies{};
  estimateHaplotypeFreqsEM(&counts, frequencies[0], frequencies[1], frequencies[2], frequencies[3]);
  GroupEstimate group;
  calculateLogORVar(group.estimate, group.variance, frequencies, static_cast<double>(counts.total));
  return group;
}

void AdjustedWuEstimator::estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls) {
  static const HaplotypeKernel estimate = getHaplotypeKernel(getProcessorLevel());
  lanes.tables.setBatch(batch, controls);
  estimate(lanes, batch.size, controls, true);
}

}  // namespace quiva
