// The adjusted Wu test: linkage disequilibrium between the two SNPs within a
// group, as the log odds ratio of the group's haplotype frequencies, with a
// delta-method variance that allows for the unknown phase of the double
// heterozygotes. The case-only test compares the cases' log odds ratio with 0,
// the case/control test the cases' with the controls'. Works on the raw
// tables, without continuity correction or cell minimum.
#pragma once

#include <array>
#include <memory>
#include <ostream>

#include "statistics/HaplotypeLanes.h"
#include "statistics/LogOddsRatioTest.h"

namespace quiva {

class AdjustedWu final : public LogOddsRatioTest {
 public:
  /// Thresholds as p-values; 1 or more gives the chi-square threshold 0.
  AdjustedWu(const double& pValueCC, const double& pValueCO);

  /// The log odds ratio ln(h_AB h_ab / (h_aB h_Ab)) of one group and its
  /// variance. `frequencies` are the estimates of AB, Ab, aB, ab; each one
  /// below 1e-8 is raised to 1e-8 and the four are renormalised first, so a
  /// haplotype estimated at 0 gives a large but finite log odds ratio.
  /// `total` is the group's number of subjects N; the variance is
  /// g' M g / (2N), with g the gradient of the log odds ratio in (pA, pB, D)
  /// and M the covariance of those three. NaN frequencies (an empty group)
  /// give NaN.
  static void calculateLogORVar(double& logOddsRatio, double& variance, const std::array<double, 4>& frequencies,
                                const double& total);

  std::unique_ptr<Statistic> clone() const override;
  bool getUsesPairBatches() const override { return true; }
  void evaluateStatistic(const bool& tooClose) override;
  /// Non-finite log odds ratios and a non-finite case/control chi-square are
  /// written "NA".
  void outputResults(RowText& resultsFile) override;

 private:
  /// The log odds ratio and variance of the group in `counts`.
  static void estimateGroup(const JointGenotypeCounts* counts, double& logOddsRatio, double& variance);


  HaplotypeLanes lanes{};
};

}  // namespace quiva
