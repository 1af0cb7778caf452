/*
 * Turns a genotype table into a log odds ratio and its variance, singly or by batch in vector
 * lanes.
 */
#include "statistics/AdjustedFastEpistasis.h"

#include <cmath>

#include "data/ProcessorLevel.h"

namespace quiva {

GroupEstimate AdjustedFastEpistasisEstimator::estimateFromTable(const AdjustedJointGenotypeCounts& table) {
  double cells[9];
  table.getCells(cells);
  double oddsRatio = 0;
  GroupEstimate group;
  // With 1 in every cell all four doubled haplotype counts are 9, so the ratio is 1, its log 0 and
  // the variance 64/81.
  calculateFastEpistasisOddsRatio(cells, oddsRatio, group.variance);
  group.estimate = std::log(oddsRatio);
  return group;
}

GroupEstimate AdjustedFastEpistasisEstimator::estimateGroup(const JointGenotypeCounts& counts) {
  return estimateFromTable(getCorrectedCounts(counts));
}

void AdjustedFastEpistasisEstimator::estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls) {
  // Chosen on the first call and kept for the run.
  static const AdjustedFastEpistasisKernel evaluateTables = getAdjustedFastEpistasisKernel(getProcessorLevel());
  lanes.tables.setBatch(batch, controls);
  evaluateTables(lanes, batch.size, controls);
}

template class GroupEstimateTestOf<AdjustedFastEpistasisEstimator>;

}  // namespace quiva
