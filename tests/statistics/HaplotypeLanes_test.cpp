// The haplotype lane kernel at every level this machine runs, against
// estimateHaplotypeFrequencies and the adjusted Wu test's
// estimateFromFrequencies bit for bit (NaN as NaN: no output tells NaNs
// apart), lanes of one vector converging after different numbers of updates;
// and the adjusted Wu test's screen against its exact chi-squares.
#include "statistics/HaplotypeLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "statistics/AdjustedWu.h"
#include "statistics/HaplotypeFrequencies.h"
#include "support/GenotypeTables.h"
#include "support/LaneChecks.h"

namespace quiva {
namespace {

using test::expectSameBits;

using test::makeTable;

TEST(HaplotypeLanesTest, EveryLevelEstimatesAsTheScalarCodeAndTheScreenNeverDropsAPass) {
  std::vector<JointGenotypeCounts> tables = test::laneTestTables(600, 99);
  // Complete linkage (four updates), no double heterozygotes (one), a
  // monomorphic SNP (0/0 shares), double heterozygotes only.
  tables.insert(tables.begin(), {makeTable({30, 0, 0, 0, 20, 0, 0, 0, 10}), makeTable({10, 5, 0, 5, 0, 5, 0, 5, 10}),
                                 makeTable({10, 20, 30, 0, 0, 0, 0, 0, 0}), makeTable({0, 0, 0, 0, 40, 0, 0, 0, 0})});
  std::mt19937_64 random(6);
  std::size_t screened = 0;
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    SCOPED_TRACE(getProcessorLevelName(level));
    const HaplotypeKernel estimate = getHaplotypeKernel(level);
    auto lanes = std::make_unique<HaplotypeLanes>();
    for (std::size_t first = 0; first + 1 < tables.size(); first += 2 * 6) {
      // Six pairs (the last round fewer), with and without the odds ratios.
      const std::size_t pairs = std::min<std::size_t>(6, (tables.size() - first) / 2);
      for (std::size_t k = 0; k < pairs; ++k) {
        lanes->tables.set(k, tables[first + 2 * k]);
        lanes->tables.set(HaplotypeLanes::controls + k, tables[first + 2 * k + 1]);
      }
      const bool oddsRatios = first % 24 != 0;
      estimate(*lanes, pairs, true, oddsRatios);
      for (std::size_t k = 0; k < pairs; ++k) {
        double logOdds[2], variance[2];
        for (std::size_t group = 0; group < 2; ++group) {
          const std::size_t lane = group * HaplotypeLanes::controls + k;
          const std::size_t table = first + 2 * k + group;
          std::array<double, 4> f{};
          estimateHaplotypeFrequencies(&tables[table], f[0], f[1], f[2], f[3]);
          for (std::size_t h = 0; h < 4; ++h) expectSameBits(lanes->frequencies[h][lane], f[h], "frequency", table);
          const GroupEstimate exact = AdjustedWuEstimator::estimateFromFrequencies(f, tables[table].total);
          logOdds[group] = exact.estimate;
          variance[group] = exact.variance;
          if (!oddsRatios) continue;
          expectSameBits(std::log(lanes->logOdds.oddsRatio[lane]), logOdds[group], "log odds ratio", table);
          expectSameBits(lanes->logOdds.variance[lane], variance[group], "variance", table);
        }
        if (oddsRatios) {
          screened += test::checkLogOddsScreen(logOdds[0], variance[0], logOdds[1], variance[1],
                                               lanes->logOdds.squaredLogBound[k],
                                               lanes->logOdds.squaredLogBound[HaplotypeLanes::controls + k],
                                               lanes->logOdds.squaredLogRatioBound[k], random);
        }
      }
    }
  }
  EXPECT_GT(screened, tables.size() * 10);
}

}  // namespace
}  // namespace quiva
