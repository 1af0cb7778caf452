// The interaction tests on one estimate per group: adjusted Wu, adjusted
// fast epistasis and Wellek-Ziegler. Each compares the cases' estimate with 0
// (case-only, e^2 / v) and with the controls' (case/control, (e_case -
// e_ctrl)^2 / (v_case + v_ctrl)), and writes for each group its estimate and
// spread. What is a test's own, an Estimator, is how one group's table gives
// its estimate and variance, alone and for a batch in vector lanes, and its
// labels: GroupEstimateTestOf<Estimator> is the test. A new test of this kind
// is its Estimator's header and source, its row in addGenotypeTableFamilies
// and its line in the usage text.
#pragma once

#include <cstddef>
#include <memory>

#include "statistics/InteractionTest.h"
#include "statistics/LogOddsScreen.h"

namespace quiva {

/// One group's estimate (a log odds ratio or a correlation) and its variance.
struct GroupEstimate {
  double estimate = 0;
  double variance = 0;
};

/// Where an estimator's lanes hold a batch's estimates: pair k's cases' at k
/// and its controls' at PairBatch::capacity + k.
struct LaneEstimates {
  /// The estimates and their variances;
  const double* estimates = nullptr;
  const double* variances = nullptr;
  /// or, for estimates that are log odds ratios, the odds ratios with the
  /// variances of their logarithms and the bounds of the screen
  /// (LogOddsScreen.h), which spares the logarithms of the pairs that cannot
  /// pass until their row is written.
  const LogOddsLanes* logOdds = nullptr;
};

/// How a test writes a group's estimate and variance.
struct GroupColumns {
  /// The spread column holds the variance itself, not the standard error.
  bool writesVariance = false;
  /// A group whose estimate is not finite is written "NA NA", as are the
  /// chi-square and p-value of each part that it enters and a case/control
  /// chi-square that is not finite.
  bool nonFiniteAsNA = false;
};

class GroupEstimateTest : public InteractionTest {
 public:
  bool getUsesPairBatches() const override { return true; }

 protected:
  GroupEstimateTest(const InteractionTestLabels& labels, GroupColumns columns, double pValueCC, double pValueCO);

  /// The chi-squares and the pass rule of the pair, from caseEstimate and,
  /// with the case/control part, controlEstimate.
  void evaluateEstimates(bool tooClose) {
    logarithmsPending = false;
    calculateChiSquares();
    countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
  }
  /// The same for the pair `batchPair` of a batch whose estimates are log
  /// odds ratios: their variances and the screen, the logarithms only where
  /// the screen leaves the pair open.
  void evaluateLogOddsPair(const LogOddsLanes& lanes, std::size_t batchPair, bool tooClose);
  /// outputResults: the case group's estimate and spread, then with the
  /// case/control part the control group's and the case/control chi-square
  /// and p-value, then with the case-only part its chi-square and p-value.
  /// `logOdds` holds the logarithms that a screened pair left out.
  void writeResults(RowText& resultsFile, const LogOddsLanes* logOdds, std::size_t batchPair);

  GroupEstimate caseEstimate;
  GroupEstimate controlEstimate;

 private:
  void calculateChiSquares() {
    caseOnlyChiSq = caseEstimate.estimate * caseEstimate.estimate / caseEstimate.variance;
    if (caseControlTest) {
      const double difference = caseEstimate.estimate - controlEstimate.estimate;
      caseControlChiSq = difference * difference / (caseEstimate.variance + controlEstimate.variance);
    }
  }
  /// The estimates of the pair `batchPair` from its odds ratios, and their chi-squares.
  void calculateLogarithms(const LogOddsLanes& lanes, std::size_t batchPair);
  /// Writes the estimate and spread of a group and one space; false when it
  /// was written "NA NA ".
  bool writeGroup(RowText& resultsFile, const GroupEstimate& group) const;

  GroupColumns columns;
  double caseControlChiSq = 0;
  double caseOnlyChiSq = 0;
  /// The current batch pair failed on the screen; its logarithms wait until
  /// its row is written.
  bool logarithmsPending = false;
};

/// The test of an Estimator, a type with
/// - `labels` (InteractionTestLabels) and `columns` (GroupColumns);
/// - `GroupEstimate estimateGroup(const JointGenotypeCounts&)`, a group's
///   estimate from its table;
/// - a type `Lanes` and `void estimateBatch(Lanes&, const PairBatch&, bool
///   controls)`, which estimates a batch's cases' tables and, with
///   `controls`, its controls' tables bit for bit as estimateGroup does;
/// - `LaneEstimates getLaneEstimates(const Lanes&)`, where they are.
/// The Estimator's source instantiates it (`template class`), and its header
/// says so (`extern template class`), so that the evaluation is compiled
/// with the statistics' floating-point options.
template <typename Estimator>
class GroupEstimateTestOf final : public GroupEstimateTest {
 public:
  /// Thresholds as p-values; 1 or more gives the chi-square threshold 0.
  GroupEstimateTestOf(double pValueCC, double pValueCO)
      : GroupEstimateTest(Estimator::labels, Estimator::columns, pValueCC, pValueCO) {}

  std::unique_ptr<Statistic> clone() const override { return std::make_unique<GroupEstimateTestOf>(*this); }
  void evaluateStatistic(const PairView& pair) override;
  void outputResults(RowText& resultsFile, const PairView& pair) override {
    writeResults(resultsFile, Estimator::getLaneEstimates(lanes).logOdds, pair.batchPair);
  }

 private:
  typename Estimator::Lanes lanes{};
};

template <typename Estimator>
void GroupEstimateTestOf<Estimator>::evaluateStatistic(const PairView& pair) {
  if (pair.batch == nullptr) {
    caseEstimate = Estimator::estimateGroup(*pair.cases);
    if (caseControlTest) controlEstimate = Estimator::estimateGroup(*pair.controls);
    evaluateEstimates(pair.tooClose);
    return;
  }
  if (startsNewBatch(*pair.batch)) Estimator::estimateBatch(lanes, *pair.batch, caseControlTest);
  const LaneEstimates estimates = Estimator::getLaneEstimates(lanes);
  if (estimates.logOdds != nullptr) {
    evaluateLogOddsPair(*estimates.logOdds, pair.batchPair, pair.tooClose);
    return;
  }
  caseEstimate = {estimates.estimates[pair.batchPair], estimates.variances[pair.batchPair]};
  if (caseControlTest) {
    const std::size_t controls = PairBatch::capacity + pair.batchPair;
    controlEstimate = {estimates.estimates[controls], estimates.variances[controls]};
  }
  evaluateEstimates(pair.tooClose);
}

}  // namespace quiva
