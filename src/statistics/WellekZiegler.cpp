#include "statistics/WellekZiegler.h"

#include "data/ProcessorLevel.h"
#include "statistics/GenotypeCorrelation.h"

namespace quiva {

void WellekZieglerEstimator::calculateRVariance(double& r, double& variance, const AdjustedJointGenotypeCounts& table) {
  const auto& c = table.c;
  const double cells[9] = {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
  const GenotypeCodeMoments m = calculateGenotypeCodeMoments(cells);
  r = m.correlation;
  variance = calculateCorrelationVariance(cells, m);
}

GroupEstimate WellekZieglerEstimator::estimateGroup(const JointGenotypeCounts& counts) {
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &counts, false);
  GroupEstimate group;
  calculateRVariance(group.estimate, group.variance, adjusted);
  return group;
}

void WellekZieglerEstimator::estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls) {
  static const GenotypeCorrelationKernel correlate = getGenotypeCorrelationKernel(getProcessorLevel());
  lanes.tables.setBatch(batch, controls);
  correlate(lanes, batch.size, controls, true);
}

}  // namespace quiva
