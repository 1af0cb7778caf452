// The Wellek-Ziegler test: interaction in a group as the correlation r of the
// two SNPs' genotype codes over its corrected table, with a delta-method
// variance over the nine cell proportions. The case-only test compares the
// cases' r with 0, the case/control test the cases' r with the controls'.
// Unlike the other tests it reports the variance, not a standard error.
#pragma once

#include "statistics/AdjustedJointGenotypeCounts.h"
#include "statistics/GenotypeCorrelationLanes.h"
#include "statistics/GroupEstimateTest.h"

namespace quiva {

struct WellekZieglerEstimator {
  static constexpr InteractionTestLabels labels{"Wellek Ziegler", "WZ", "R", "VAR"};
  static constexpr GroupColumns columns{.writesVariance = true};
  using Lanes = GenotypeCorrelationLanes;

  /// The correlation r of an adjusted table and its variance
  /// [sum g^2 p - (sum g p)^2] / H, g being the derivative of r in each cell
  /// proportion p (the nine treated as free) and H the sum of the cells. The
  /// table must have no zero cell.
  static GroupEstimate estimateFromTable(const AdjustedJointGenotypeCounts& table);

  /// estimateFromTable of the group's corrected table.
  static GroupEstimate estimateGroup(const JointGenotypeCounts& counts);
  static void estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls);
  static LaneEstimates getLaneEstimates(const Lanes& lanes) { return {lanes.correlation, lanes.variance}; }
};

using WellekZiegler = GroupEstimateTestOf<WellekZieglerEstimator>;
extern template class GroupEstimateTestOf<WellekZieglerEstimator>;

}  // namespace quiva
