// The joint effects test: the four interaction odds ratios of a group's 3x3
// table combined, by inverse-variance weighting, into one interaction estimate.
// The case-only test compares the cases' estimate with 0, the case/control
// test the cases' with the controls'. Where the usual (standard) form is
// undefined (psi11 <= 0.5) an alternative form is used and flagged.
#pragma once

#include <array>
#include <ostream>

#include "statistics/AdjustedJointGenotypeCounts.h"
#include "statistics/InteractionTest.h"
#include "statistics/JointEffectsLanes.h"

namespace quiva {

class JointEffects final : public InteractionTest {
 public:
  JointEffects(double pValueCC, double pValueCO, unsigned int cellMinimum);

  /// The interaction odds ratios psi22, psi21, psi12, psi11 of an adjusted table.
  static void calculateInteractionOddsRatios(double& psi22, double& psi21, double& psi12, double& psi11,
                                             const AdjustedJointGenotypeCounts& table);
  /// Adds V^-1 * 1 to `weights` and sets `variance` = 1 / sum of the weights,
  /// V being the covariance of the four transformed log odds ratios of the
  /// selected form.
  static void calculateVariables(double psi22, double psi21, double psi12, double psi11, double& variance,
                                 std::array<double, 4>& weights, const AdjustedJointGenotypeCounts& table,
                                 bool alternative);
  /// The weighted sum S of the four transformed values of the selected form.
  static double weightedSum(double psi22, double psi21, double psi12, double psi11,
                            const std::array<double, 4>& weights, bool alternative);

  std::unique_ptr<Statistic> clone() const override;
  bool getUsesPairBatches() const override { return true; }
  void evaluateStatistic(const PairView& pair) override;
  void outputResults(RowText& resultsFile, const PairView& pair) override;

  void setCellMinimum(unsigned int minimum) { cellMinimum = minimum; }

 private:
  /// "Minimum cell count required for test: ".
  void outputSummaryDetails() override;

  AdjustedJointGenotypeCounts adjustedCases;
  AdjustedJointGenotypeCounts adjustedControls;

  // Estimates of the current pair: the cases' case-only sum and variance, and
  // the sums and variances that entered the case/control statistic.
  double caseOnlySum = 0;
  double caseOnlyVariance = 0;
  double caseSum = 0;
  double caseVariance = 0;
  double controlSum = 0;
  double controlVariance = 0;
  double caseControlChiSq = 0;
  double caseOnlyChiSq = 0;
  bool caseOnlyAlternative = false;
  bool caseControlAlternative = false;
  /// The case/control statistic was computed for the current pair.
  bool caseControlComputed = false;

  unsigned int cellMinimum;
  bool casesBelowMinimum = false;
  bool controlsBelowMinimum = false;

  /// What a pair of a batch needs, decided from its counts and odds ratios,
  /// and where its tables lie in the lanes.
  struct BatchPlan {
    bool casesBelowMinimum = false;
    bool controlsBelowMinimum = false;
    bool caseOnlyAlternative = false;
    bool caseControlAlternative = false;
    /// The cases' case/control estimate is not the case-only one (the table
    /// was corrected again or the form differs); it is in caseControlCases.
    bool casesRecomputed = false;
    std::uint8_t cases = 0;
    std::uint8_t controls = 0;
    std::uint8_t caseControlCases = 0;
  };
  /// Counts the batch's tables through the lane kernels.
  void prepareBatch(const PairBatch& batch);
  /// evaluateStatistic for the pair `batchPair` of the prepared batch.
  void evaluateBatchPair(std::size_t batchPair, bool tooClose);
  /// Whether the pair's screen shows that it fails every test it could pass.
  bool failsForCertain(const BatchPlan& plan, bool tooClose) const;
  /// The weighted sums and chi-squares of the batch pair from its lanes.
  void calculateBatchSums(std::size_t batchPair);

  JointEffectsLanes lanes{};
  std::array<BatchPlan, PairBatch::capacity> plans{};
  /// The current batch pair failed on its screen; its sums wait until its
  /// row is written.
  bool sumsPending = false;
};

}  // namespace quiva
