// The adjusted fast epistasis test: a quick stand-in for the haplotype log
// odds ratio of the adjusted Wu test. The double heterozygotes are split
// evenly between the two phases, the four haplotypes are counted straight from
// a group's corrected table, and the variance of their log odds ratio comes
// from the delta method over the nine cells. Each group is corrected on its
// own account (0.5 in every cell only when one of its cells is 0).
#pragma once

#include "statistics/AdjustedFastEpistasisLanes.h"
#include "statistics/AdjustedJointGenotypeCounts.h"
#include "statistics/GroupEstimateTest.h"

namespace quiva {

struct AdjustedFastEpistasisEstimator {
  static constexpr InteractionTestLabels labels{"Adjusted Fast Epistasis", "AFE", "LOG_OR", "SE"};
  static constexpr GroupColumns columns{};
  using Lanes = AdjustedFastEpistasisLanes;

  /// The log odds ratio ln(H_ab H_AB / (H_aB H_Ab)) of the doubled haplotype
  /// counts of an adjusted table, and its variance sum (dL/dc)^2 c over the
  /// nine cells. The table must have no zero cell.
  static GroupEstimate estimateFromTable(const AdjustedJointGenotypeCounts& table);

  /// estimateFromTable of the group's corrected table.
  static GroupEstimate estimateGroup(const JointGenotypeCounts& counts);
  static void estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls);
  static LaneEstimates getLaneEstimates(const Lanes& lanes) { return {.logOdds = &lanes.logOdds}; }
};

using AdjustedFastEpistasis = GroupEstimateTestOf<AdjustedFastEpistasisEstimator>;
extern template class GroupEstimateTestOf<AdjustedFastEpistasisEstimator>;

}  // namespace quiva
