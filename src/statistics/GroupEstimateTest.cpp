/*
 * Evaluates and writes a pair from one estimate and variance per group. For log odds ratios the
 * variances come first and a screen on bounds decides whether the logarithms are needed. A pair
 * that fails the screen is only counted and marked pending, and writeResults completes it if its
 * row is written. That needs the lanes to hold the same batch still.
 */
#include "statistics/GroupEstimateTest.h"

#include <cmath>

namespace quiva {

GroupEstimateTest::GroupEstimateTest(const InteractionTestLabels& labels, GroupColumns columns, double pValueCC,
                                     double pValueCO)
    : InteractionTest(labels, pValueCC, pValueCO), columns(columns) {}

void GroupEstimateTest::evaluateLogOddsPair(const LogOddsLanes& lanes, std::size_t batchPair, bool tooClose) {
  const std::size_t cases = batchPair;
  const std::size_t controls = PairBatch::capacity + batchPair;
  caseEstimate.variance = lanes.variance[cases];
  if (caseControlTest) controlEstimate.variance = lanes.variance[controls];
  // See LogOddsScreen.h: a pair that fails here fails exactly.
  const bool caseControlFails =
      !caseControlTest || logOddsCaseControlFails(lanes.squaredLogRatioBound[cases], lanes.squaredLogBound[cases],
                                                  lanes.squaredLogBound[controls],
                                                  caseEstimate.variance + controlEstimate.variance, thresholdCC);
  // A part that is not run counts as failed, so it cannot keep a pair open. tooClose rules out the
  // case-only part alone; the case/control part can still pass.
  const bool caseOnlyFails = !caseOnlyTest || tooClose ||
                             logOddsCaseOnlyFails(lanes.squaredLogBound[cases], caseEstimate.variance, thresholdCO);
  if (caseControlFails && caseOnlyFails) {
    logarithmsPending = true;
    // This return bypasses countPair, so the pair is counted here.
    ++totalCalculated;
    return;
  }
  calculateLogarithms(lanes, batchPair);
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

// The variances must be set before this, since the chi-squares divide by them. It counts nothing,
// so writeResults can call it for a pair already counted.
void GroupEstimateTest::calculateLogarithms(const LogOddsLanes& lanes, std::size_t batchPair) {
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
  // A variance of 0.04 is written as 0.2 unless the column holds variances.
  const double spread = columns.writesVariance ? group.variance : std::sqrt(group.variance);
  resultsFile << Real{group.estimate} << ' ' << Real{spread} << ' ';
  return true;
}

void GroupEstimateTest::writeResults(RowText& resultsFile, const LogOddsLanes* logOdds, std::size_t batchPair) {
  if (suppressResults) return;
  if (logarithmsPending) calculateLogarithms(*logOdds, batchPair);
  const bool caseWritten = writeGroup(resultsFile, caseEstimate);
  if (caseControlTest) {
    const bool controlWritten = writeGroup(resultsFile, controlEstimate);
    // A case estimate that is not finite needs no test of its own here: it makes the difference,
    // and so the chi-square, not finite either.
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
