// The genotype correlation lane kernel at every level this machine runs,
// against the Wellek-Ziegler test's and r squared's scalar code bit for bit
// (NaN as NaN: no output tells NaNs apart).
#include "statistics/GenotypeCorrelationLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "statistics/RSquared.h"
#include "statistics/WellekZiegler.h"
#include "support/GenotypeTables.h"
#include "support/LaneChecks.h"

namespace quiva {
namespace {

using test::expectSameBits;

TEST(GenotypeCorrelationLanesTest, EveryLevelCorrelatesAsTheScalarCode) {
  const std::vector<JointGenotypeCounts> tables = test::laneTestTables(500, 31);
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    SCOPED_TRACE(getProcessorLevelName(level));
    const GenotypeCorrelationKernel correlate = getGenotypeCorrelationKernel(level);
    auto lanes = std::make_unique<GenotypeCorrelationLanes>();
    for (std::size_t first = 0; first < tables.size(); first += 2 * 5) {
      // Five pairs (the last round fewer), with and without the variances.
      const std::size_t pairs = std::min<std::size_t>(5, (tables.size() - first) / 2);
      for (std::size_t k = 0; k < pairs; ++k) {
        lanes->tables.set(k, tables[first + 2 * k]);
        lanes->tables.set(GenotypeCorrelationLanes::controls + k, tables[first + 2 * k + 1]);
      }
      const bool variances = first % 20 == 0;
      correlate(*lanes, pairs, true, variances);
      for (std::size_t k = 0; k < pairs; ++k) {
        for (std::size_t group = 0; group < 2; ++group) {
          const std::size_t lane = group * GenotypeCorrelationLanes::controls + k;
          const std::size_t table = first + 2 * k + group;
          AdjustedJointGenotypeCounts adjusted;
          adjusted.setAdjustedCounts(false, &tables[table], false);
          const GroupEstimate r = WellekZieglerEstimator::estimateFromTable(adjusted);
          const double rSquared = RSquared::calculateRSquared(adjusted);
          expectSameBits(lanes->correlation[lane], r.estimate, "r", table);
          expectSameBits(lanes->correlation[lane] * lanes->correlation[lane], rSquared, "r squared", table);
          if (variances) expectSameBits(lanes->variance[lane], r.variance, "variance", table);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quiva
