// The adjusted fast epistasis lane kernel at every level this machine runs,
// against the scalar setAdjustedCounts and calculateLogOddsAdjustedVariance
// bit for bit, and the screen of LogOddsScreen.h against the exact
// chi-squares at thresholds just around them.
#include "statistics/AdjustedFastEpistasisLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>

#include "statistics/AdjustedFastEpistasis.h"
#include "statistics/LogOddsScreen.h"
#include "support/GenotypeTables.h"

namespace quiva {
namespace {

struct Exact {
  double logOddsRatio;
  double variance;
};

Exact exactGroup(const JointGenotypeCounts& counts) {
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &counts, false);
  Exact exact{};
  AdjustedFastEpistasis::calculateLogOddsAdjustedVariance(exact.logOddsRatio, exact.variance, adjusted);
  return exact;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(AdjustedFastEpistasisLanesTest, EveryLevelMatchesTheScalarCodeAndTheScreenNeverDropsAPass) {
  const std::vector<JointGenotypeCounts> tables = test::laneTestTables(600, 77);
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> nearOne(0.999, 1.5);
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
        lanes->tables.set(AdjustedFastEpistasisLanes::controls + k, tables[first + 2 * k + 1]);
      }
      evaluate(*lanes, pairs, true);
      for (std::size_t k = 0; k < pairs; ++k) {
        const std::size_t cases = k, controls = AdjustedFastEpistasisLanes::controls + k;
        const Exact caseGroup = exactGroup(tables[first + 2 * k]);
        const Exact controlGroup = exactGroup(tables[first + 2 * k + 1]);
        EXPECT_EQ(bits(std::log(lanes->oddsRatio[cases])), bits(caseGroup.logOddsRatio)) << first + 2 * k;
        EXPECT_EQ(bits(lanes->variance[cases]), bits(caseGroup.variance)) << first + 2 * k;
        EXPECT_EQ(bits(std::log(lanes->oddsRatio[controls])), bits(controlGroup.logOddsRatio)) << first + 2 * k + 1;
        EXPECT_EQ(bits(lanes->variance[controls]), bits(controlGroup.variance)) << first + 2 * k + 1;

        // The exact chi-squares as AdjustedFastEpistasis computes them, and
        // thresholds from just below them up: a screen that fails a pair must be right.
        const double caseOnly = caseGroup.logOddsRatio * caseGroup.logOddsRatio / caseGroup.variance;
        const double difference = caseGroup.logOddsRatio - controlGroup.logOddsRatio;
        const double caseControl = difference * difference / (caseGroup.variance + controlGroup.variance);
        for (int trial = 0; trial < 20; ++trial) {
          const double threshold = caseOnly * nearOne(random);
          if (logOddsCaseOnlyFails(lanes->squaredLogBound[cases], lanes->variance[cases], threshold)) {
            EXPECT_LT(caseOnly, threshold);
            ++screened;
          }
          const double ccThreshold = caseControl * nearOne(random);
          if (logOddsCaseControlFails(lanes->squaredLogRatioBound[k], lanes->squaredLogBound[cases],
                                      lanes->squaredLogBound[controls],
                                      lanes->variance[cases] + lanes->variance[controls], ccThreshold)) {
            EXPECT_LT(caseControl, ccThreshold);
            ++screened;
          }
        }
      }
    }
  }
  // The screen decides a good part of the comparisons even this close to the threshold.
  EXPECT_GT(screened, tables.size() * 10);
}

}  // namespace
}  // namespace quiva
