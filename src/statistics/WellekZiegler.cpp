/*
 * Estimates a group's genotype correlation and its variance, either from one table's nine
 * corrected cells or for a batch in lanes, and instantiates the group test template that the
 * header declares extern for this estimator.
 */
#include "statistics/WellekZiegler.h"

#include "data/ProcessorLevel.h"
#include "statistics/GenotypeCorrelation.h"

namespace quiva {

GroupEstimate WellekZieglerEstimator::estimateFromTable(const AdjustedJointGenotypeCounts& table) {
  double cells[9];
  table.getCells(cells);
  const GenotypeCodeMoments m = calculateGenotypeCodeMoments(cells);
  return {m.correlation, calculateCorrelationVariance(cells, m)};
}

GroupEstimate WellekZieglerEstimator::estimateGroup(const JointGenotypeCounts& counts) {
  return estimateFromTable(getCorrectedCounts(counts));
}

void WellekZieglerEstimator::estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls) {
  // Chosen by processor level at the first call; later calls reuse the pointer.
  static const GenotypeCorrelationKernel correlate = getGenotypeCorrelationKernel(getProcessorLevel());
  lanes.tables.setBatch(batch, controls);
  correlate(lanes, batch.size, controls, true);
}

template class GroupEstimateTestOf<WellekZieglerEstimator>;

}  // namespace quiva
