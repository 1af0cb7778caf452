#include "statistics/GroupEstimateTest.h"

#include <cmath>

namespace quiva {

GroupEstimateTest::GroupEstimateTest(const InteractionTestLabels& labels, GroupColumns columns, double pValueCC,
                                     double pValueCO)
    : InteractionTest(labels, pValueCC, pValueCO), columns(columns) {}

void GroupEstimateTest::evaluateEstimates(bool tooClose) {
  logarithmsPending = false;
  calculateChiSquares();
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void GroupEstimateTest::evaluateBatchPair(const LaneEstimates& lanes, bool tooClose) {
  const std::size_t cases = batchPair;
  const std::size_t controls = PairBatch::capacity + batchPair;
  if (lanes.logOdds == nullptr) {
    caseEstimate = {lanes.estimates[cases], lanes.variances[cases]};
    if (caseControlTest) controlEstimate = {lanes.estimates[controls], lanes.variances[controls]};
    evaluateEstimates(tooClose);
    return;
  }
  const LogOddsLanes& logOdds = *lanes.logOdds;
  caseEstimate.variance = logOdds.variance[cases];
  if (caseControlTest) controlEstimate.variance = logOdds.variance[controls];
  // See LogOddsScreen.h: a pair that fails here fails exactly.
  const bool caseControlFails =
      !caseControlTest || logOddsCaseControlFails(logOdds.squaredLogRatioBound[cases], logOdds.squaredLogBound[cases],
                                                  logOdds.squaredLogBound[controls],
                                                  caseEstimate.variance + controlEstimate.variance, thresholdCC);
  const bool caseOnlyFails = !caseOnlyTest || tooClose ||
                             logOddsCaseOnlyFails(logOdds.squaredLogBound[cases], caseEstimate.variance, thresholdCO);
  if (caseControlFails && caseOnlyFails) {
    logarithmsPending = true;
    ++totalCalculated;
    return;
  }
  calculateLogarithms(logOdds);
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void GroupEstimateTest::calculateChiSquares() {
  caseOnlyChiSq = caseEstimate.estimate * caseEstimate.estimate / caseEstimate.variance;
  if (caseControlTest) {
    const double difference = caseEstimate.estimate - controlEstimate.estimate;
    caseControlChiSq = difference * difference / (caseEstimate.variance + controlEstimate.variance);
  }
}

void GroupEstimateTest::calculateLogarithms(const LogOddsLanes& lanes) {
  caseEstimate.estimate = std::log(lanes.oddsRatio[batchPair]);
  if (caseControlTest) controlEstimate.estimate = std::log(lanes.oddsRatio[PairBatch::capacity + batchPair]);
  calculateChiSquares();
  logarithmsPending = false;
}

bool GroupEstimateTest::writeGroup(RowText& resultsFile, const GroupEstimate& group) const {
  if (columns.nonFiniteAsNA && !std::isfinite(group.estimate)) {
    resultsFile << "NA NA ";
    return false;
  }
  const double spread = columns.writesVariance ? group.variance : std::sqrt(group.variance);
  resultsFile << Real{group.estimate} << ' ' << Real{spread} << ' ';
  return true;
}

void GroupEstimateTest::writeResults(RowText& resultsFile, const LaneEstimates& lanes) {
  if (suppressResults) return;
  if (logarithmsPending) calculateLogarithms(*lanes.logOdds);
  const bool caseWritten = writeGroup(resultsFile, caseEstimate);
  if (caseControlTest) {
    const bool controlWritten = writeGroup(resultsFile, controlEstimate);
    if (controlWritten && !(columns.nonFiniteAsNA && !std::isfinite(caseControlChiSq))) {
      writeChiSqAndPvalue(resultsFile, caseControlChiSq);
    } else {
      resultsFile << "NA NA";
    }
    if (caseOnlyTest) resultsFile << ' ';
  }
  if (caseOnlyTest) {
    if (caseWritten) {
      writeChiSqAndPvalue(resultsFile, caseOnlyChiSq);
    } else {
      resultsFile << "NA NA";
    }
  }
}

}  // namespace quiva
