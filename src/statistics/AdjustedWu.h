// The adjusted Wu test: linkage disequilibrium between the two SNPs within a
// group, as the log odds ratio of the group's haplotype frequencies, with a
// delta-method variance that allows for the unknown phase of the double
// heterozygotes. The case-only test compares the cases' log odds ratio with 0,
// the case/control test the cases' with the controls'. Works on the raw
// tables, without continuity correction or cell minimum.
#pragma once

#include <array>

#include "statistics/GroupEstimateTest.h"
#include "statistics/HaplotypeLanes.h"

namespace quiva {

struct AdjustedWuEstimator {
  static constexpr InteractionTestLabels labels{"Adjusted Wu", "AWU", "LOG_OR", "SE"};
  /// An empty group has no frequencies and no log odds ratio: "NA".
  static constexpr GroupColumns columns{.nonFiniteAsNA = true};
  using Lanes = HaplotypeLanes;

  /// The log odds ratio ln(h_AB h_ab / (h_aB h_Ab)) of one group and its
  /// variance. `frequencies` are the estimates of AB, Ab, aB, ab; each one
  /// below 1e-8 is raised to 1e-8 and the four are renormalised first, so a
  /// haplotype estimated at 0 gives a large but finite log odds ratio.
  /// `total` is the group's number of subjects N; the variance is
  /// g' M g / (2N), with g the gradient of the log odds ratio in (pA, pB, D)
  /// and M the covariance of those three. NaN frequencies (an empty group)
  /// give NaN.
  static GroupEstimate estimateFromFrequencies(const std::array<double, 4>& frequencies, double total);

  /// estimateFromFrequencies of the group's haplotype frequencies.
  static GroupEstimate estimateGroup(const JointGenotypeCounts& counts);
  static void estimateBatch(Lanes& lanes, const PairBatch& batch, bool controls);
  static LaneEstimates getLaneEstimates(const Lanes& lanes) { return {.logOdds = &lanes.logOdds}; }
};

using AdjustedWu = GroupEstimateTestOf<AdjustedWuEstimator>;
extern template class GroupEstimateTestOf<AdjustedWuEstimator>;

}  // namespace quiva
