// The common part of the two interaction tests on one log odds ratio per
// group, adjusted fast epistasis and adjusted Wu: the current pair's
// estimates, and the evaluation of a batch pair from the lanes of its odds
// ratios, whose screen (LogOddsScreen.h) spares the logarithms of the pairs
// that cannot pass.
#pragma once

#include "statistics/InteractionTest.h"
#include "statistics/LogOddsScreen.h"

namespace quiva {

class LogOddsRatioTest : public InteractionTest {
 protected:
  using InteractionTest::InteractionTest;

  /// evaluateStatistic for the pair batchPair of the batch in `lanes`.
  void evaluateBatchPair(const LogOddsLanes& lanes, bool tooClose);
  /// Before a row is written: the logarithms that a screened pair of the
  /// batch in `lanes` left out.
  void completeLogarithms(const LogOddsLanes& lanes);

  double caseControlChiSq = 0;
  double caseOnlyChiSq = 0;
  double caseVariance = 0;
  double controlVariance = 0;
  double caseLogOddsRatio = 0;
  double controlLogOddsRatio = 0;
  /// The current batch pair failed on its screen; its logarithms wait until
  /// its row is written.
  bool logarithmsPending = false;

 private:
  void calculateLogarithms(const LogOddsLanes& lanes);
};

}  // namespace quiva
