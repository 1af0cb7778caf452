// The joint effects lane kernels at every level this machine runs, against
// the scalar setAdjustedCounts, calculateInteractionOddsRatios and
// calculateVariables bit for bit (NaN as NaN: no output tells NaNs apart), and
// the screen's bound on the weighted sum against weightedSum's logarithms.
#include "statistics/JointEffectsLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "statistics/JointEffects.h"
#include "support/GenotypeTables.h"
#include "support/LaneChecks.h"

namespace quiva {
namespace {

using test::expectSameBits;

using test::makeTable;

/// The shared lane test tables, with psi11 = n11 n00 / (n10 n01) about 0.5
/// in many (either form, and the pole of the standard form's derivative).
std::vector<JointGenotypeCounts> testTables() {
  std::vector<JointGenotypeCounts> tables = test::laneTestTables(300, 2024);
  tables.push_back(makeTable({10, 10, 10, 20, 10, 10, 10, 10, 10}));     // psi11 = 0.5
  tables.push_back(makeTable({100, 100, 10, 100, 51, 10, 10, 10, 10}));  // psi11 = 0.51
  std::mt19937_64 random(2025);
  std::uniform_int_distribution<std::uint32_t> cell(40, 60);
  std::uniform_int_distribution<std::uint32_t> offset(0, 2);
  while (tables.size() < 400) {
    std::array<std::uint32_t, 9> cells{};
    for (auto& c : cells) c = cell(random);
    cells[4] = static_cast<std::uint32_t>(std::lround(0.5 * cells[1] * cells[3] / cells[0])) + offset(random) - 1;
    tables.push_back(makeTable(cells));
  }
  return tables;
}

TEST(JointEffectsLanesTest, EveryLevelAdjustsAndWeighsAsTheScalarCode) {
  const std::vector<JointGenotypeCounts> tables = testTables();
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    SCOPED_TRACE(getProcessorLevelName(level));
    const JointEffectsKernel adjust = getJointEffectsAdjustingKernel(level);
    const JointEffectsKernel variables = getJointEffectsVariablesKernel(level);
    auto lanes = std::make_unique<JointEffectsLanes>();
    // Rounds of up to 24 tables, each with the correction forced or not and
    // either form; the last round is partly filled.
    for (std::size_t first = 0; first < 2 * tables.size(); first += JointEffectsLanes::capacity - 3) {
      const std::size_t n = std::min(JointEffectsLanes::capacity, 2 * tables.size() - first);
      for (std::size_t t = 0; t < n; ++t) {
        lanes->tables.set(t, tables[(first + t) % tables.size()]);
        lanes->alwaysCorrect[t] = (first + t) % 3 == 0 ? 1 : 0;
      }
      adjust(*lanes, n);
      for (std::size_t t = 0; t < n; ++t) {
        const JointGenotypeCounts& counts = tables[(first + t) % tables.size()];
        AdjustedJointGenotypeCounts adjusted;
        adjusted.setAdjustedCounts(lanes->alwaysCorrect[t] == 1, &counts, true);
        for (std::size_t k = 0; k < 9; ++k) expectSameBits(lanes->cells[k][t], adjusted.c[k / 3][k % 3], "cell", t);
        double psi[4];
        JointEffects::calculateInteractionOddsRatios(psi[0], psi[1], psi[2], psi[3], adjusted);
        for (std::size_t k = 0; k < 4; ++k) expectSameBits(lanes->psi[k][t], psi[k], "psi", t);
        lanes->alternative[t] = ((first + t) / tables.size() == 1) != (psi[3] <= 0.5) ? 1 : 0;
      }
      variables(*lanes, n);
      for (std::size_t t = 0; t < n; ++t) {
        AdjustedJointGenotypeCounts adjusted;
        adjusted.setAdjustedCounts(lanes->alwaysCorrect[t] == 1, &tables[(first + t) % tables.size()], true);
        const double* psi[4] = {&lanes->psi[0][t], &lanes->psi[1][t], &lanes->psi[2][t], &lanes->psi[3][t]};
        const bool alternative = lanes->alternative[t] == 1;
        double variance = 0;
        std::array<double, 4> weights{};
        JointEffects::calculateVariables(*psi[0], *psi[1], *psi[2], *psi[3], variance, weights, adjusted, alternative);
        for (std::size_t k = 0; k < 4; ++k) expectSameBits(lanes->weights[k][t], weights[k], "weight", t);
        expectSameBits(lanes->variance[t], variance, "variance", t);
        const double sum = JointEffects::weightedSum(*psi[0], *psi[1], *psi[2], *psi[3], weights, alternative);
        if (std::isfinite(lanes->sumErrorBound[t])) {
          EXPECT_LE(std::fabs(sum - lanes->approximateSum[t]), lanes->sumErrorBound[t]) << "table " << t;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quiva
