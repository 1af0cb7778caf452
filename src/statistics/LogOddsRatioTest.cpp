/*
 * Evaluates a batch pair in two stages: a cheap screen on bounds, then logarithms and chi-squares
 * only if a test might still pass. A screened-out pair leaves its logarithms pending, and
 * completeLogarithms must fill them in before the row is written, while batchPair and the lanes
 * still belong to that pair.
 */
#include "statistics/LogOddsRatioTest.h"

#include <cmath>

namespace quiva {

void LogOddsRatioTest::evaluateBatchPair(const LogOddsLanes& lanes, bool tooClose) {
  const std::size_t cases = batchPair;
  const std::size_t controls = LogOddsLanes::controls + batchPair;
  caseVariance = lanes.variance[cases];
  if (caseControlTest) controlVariance = lanes.variance[controls];
  // See LogOddsScreen.h: a pair that fails here fails exactly.
  const bool caseControlFails =
      !caseControlTest ||
      logOddsCaseControlFails(lanes.squaredLogRatioBound[cases], lanes.squaredLogBound[cases],
                              lanes.squaredLogBound[controls], caseVariance + controlVariance, thresholdCC);
  // With odds ratio 2, variance 0.1 and threshold 10, the bound 0.5 is below 10 * 0.1 = 1, so the
  // chi-square (about 4.8) fails without a logarithm.
  const bool caseOnlyFails =
      !caseOnlyTest || tooClose || logOddsCaseOnlyFails(lanes.squaredLogBound[cases], caseVariance, thresholdCO);
  if (caseControlFails && caseOnlyFails) {
    // Until completed, the log odds ratios and chi-squares still hold earlier values.
    logarithmsPending = true;
    ++totalCalculated;
    return;
  }
  calculateLogarithms(lanes);
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void LogOddsRatioTest::completeLogarithms(const LogOddsLanes& lanes) {
  if (logarithmsPending) calculateLogarithms(lanes);
}

// The logarithms and chi-squares as the statistics' own evaluation computes them.
void LogOddsRatioTest::calculateLogarithms(const LogOddsLanes& lanes) {
  caseLogOddsRatio = std::log(lanes.oddsRatio[batchPair]);
  caseOnlyChiSq = caseLogOddsRatio * caseLogOddsRatio / caseVariance;
  if (caseControlTest) {
    controlLogOddsRatio = std::log(lanes.oddsRatio[LogOddsLanes::controls + batchPair]);
    const double difference = caseLogOddsRatio - controlLogOddsRatio;
    caseControlChiSq = difference * difference / (caseVariance + controlVariance);
  }
  logarithmsPending = false;
}

}  // namespace quiva
