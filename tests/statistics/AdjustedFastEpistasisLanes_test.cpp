// The adjusted fast epistasis lane kernel at every level this machine runs,
// against the scalar setAdjustedCounts and estimateFromTable
// bit for bit, and the screen of LogOddsScreen.h against the exact
// chi-squares at thresholds from just below them up.
#include "statistics/AdjustedFastEpistasisLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "statistics/AdjustedFastEpistasis.h"
#include "support/GenotypeTables.h"
#include "support/LaneChecks.h"

namespace quiva {
namespace {

using test::expectSameBits;

GroupEstimate exactGroup(const JointGenotypeCounts& counts) {
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &counts, false);
  return AdjustedFastEpistasisEstimator::estimateFromTable(adjusted);
}

TEST(AdjustedFastEpistasisLanesTest, EveryLevelMatchesTheScalarCodeAndTheScreenNeverDropsAPass) {
  const std::vector<JointGenotypeCounts> tables = test::laneTestTables(600, 77);
  std::mt19937_64 random(5);
  std::size_t screened = 0;
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    SCOPED_TRACE(getProcessorLevelName(level));
    const AdjustedFastEpistasisKernel evaluate = getAdjustedFastEpistasisKernel(level);
    auto lanes = std::make_unique<AdjustedFastEpistasisLanes>();
    for (std::size_t first = 0; first + 1 < tables.size(); first += 2 * 7) {
      // Seven pairs (the last round fewer), cases and controls from the list.
      const std::size_t pairs = std::min<std::size_t>(7, (tables.size() - first) / 2);
      for (std::size_t k = 0; k < pairs; ++k) {
        lanes->tables.set(k, tables[first + 2 * k]);
        lanes->tables.set(LogOddsLanes::controls + k, tables[first + 2 * k + 1]);
      }
      evaluate(*lanes, pairs, true);
      for (std::size_t k = 0; k < pairs; ++k) {
        const std::size_t cases = k, controls = LogOddsLanes::controls + k;
        const GroupEstimate caseGroup = exactGroup(tables[first + 2 * k]);
        const GroupEstimate controlGroup = exactGroup(tables[first + 2 * k + 1]);
        const std::size_t caseTable = first + 2 * k, controlTable = first + 2 * k + 1;
        expectSameBits(std::log(lanes->logOdds.oddsRatio[cases]), caseGroup.estimate, "log odds ratio", caseTable);
        expectSameBits(lanes->logOdds.variance[cases], caseGroup.variance, "variance", caseTable);
        expectSameBits(std::log(lanes->logOdds.oddsRatio[controls]), controlGroup.estimate, "log odds ratio",
                       controlTable);
        expectSameBits(lanes->logOdds.variance[controls], controlGroup.variance, "variance", controlTable);
        screened += test::checkLogOddsScreen(caseGroup.estimate, caseGroup.variance, controlGroup.estimate,
                                             controlGroup.variance, lanes->logOdds.squaredLogBound[cases],
                                             lanes->logOdds.squaredLogBound[controls],
                                             lanes->logOdds.squaredLogRatioBound[k], random);
      }
    }
  }
  // The screen decides a good part of the comparisons even this close to the threshold.
  EXPECT_GT(screened, tables.size() * 10);
}

}  // namespace
}  // namespace quiva
