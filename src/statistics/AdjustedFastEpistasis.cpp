#include "statistics/AdjustedFastEpistasis.h"

#include <cmath>

#include "data/ProcessorLevel.h"

namespace quiva {

void AdjustedFastEpistasisEstimator::calculateLogOddsAdjustedVariance(double& logOddsRatio, double& variance,
                                                                      const AdjustedJointGenotypeCounts& table) {
  const auto& c = table.c;
  const double cells[9] = {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
  double oddsRatio = 0;
  calculateFastEpistasisOddsRatio(cells, oddsRatio, variance);
  logOddsRatio = std::log(oddsRatio);
}

GroupEstimate AdjustedFastEpistasisEstimator::estimateGroup(const JointGenotypeCounts& counts) {
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &counts, false);
  GroupEstimate group;
  calculateLogOddsAdjustedVariance(group.estimate, group.variance, adjusted);
  return group;
}

void AdjustedFastEpistasisEstimator::estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls) {
  static const AdjustedFastEpistasisKernel evaluateTables = getAdjustedFastEpistasisKernel(getProcessorLevel());
  lanes.tables.setBatch(batch, controls);
  evaluateTables(lanes, batch.size, controls);
}

}  // namespace quiva
