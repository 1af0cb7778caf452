#include "regression/TableLogisticFit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "regression/FindFit.h"
#include "regression/TwoSNPLogRegModel.h"
#include "support/GenotypeTables.h"
#include "support/LaneChecks.h"

namespace quiva {
namespace {

const std::vector<unsigned> m3 = {1, 2, 3};
const std::vector<unsigned> m4 = {1, 2, 3, 4};

/// One fit by FindFit on the model and by the table fit at `level` from
/// `start`: the same return, the same likelihood (or none), the same point.
/// Returns the point reached.
std::array<double, 4> expectSameFit(TableLogisticFit& fit, ProcessorLevel level, TwoSNPLogRegModel& model,
                                    const std::array<double, 4>& start, bool interaction, unsigned maxIterations,
                                    const std::string& what) {
  for (unsigned k = 0; k < 4; ++k) model.setParameter(k + 1, start[k]);
  FindFit findFit(&model);
  double expected = -1, result = -1;
  const bool expectedEnd = findFit.newtonsMethod(expected, interaction ? m4 : m3, 1e-6, maxIterations);
  std::array<double, 4> beta = start;
  const bool end =
      fit.newtonsMethodAt(level, result, beta.data(), interaction, model.getOccupiedCells(), 1e-6, maxIterations);
  EXPECT_EQ(end, expectedEnd) << what;
  test::expectSameBits(result, expected, what.c_str(), 0);
  for (unsigned k = 0; k < 4; ++k) test::expectSameBits(beta[k], model.getParameter(k + 1), what.c_str(), k + 1);
  return beta;
}

// The table fit at every level against FindFit on the model, pair after
// pair as the logistic test fits them: M3 from the last M3 point, then M4
// from this M3 point with the last interaction (so that the kept terms are
// used), and from other starts: zeros, far points whose etas leave the main
// paths of exp and ln or overflow, and one to a hundred steps.
TEST(TableLogisticFitTest, EveryLevelTakesFindFitsStepsBitForBit) {
  const std::vector<JointGenotypeCounts> tables = test::laneTestTables(300, 21);
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    SCOPED_TRACE(getProcessorLevelName(level));
    std::mt19937_64 random(6);
    std::uniform_real_distribution<double> unit(-1, 1);
    TableLogisticFit fit;
    TwoSNPLogRegModel model;
    std::array<double, 4> lastM3{}, lastM4{};
    for (std::size_t t = 0; t + 1 < tables.size(); ++t) {
      const JointGenotypeCounts& cases = tables[t];
      const JointGenotypeCounts& controls = random() % 8 == 0 ? tables[t] : tables[t + 1];
      model.setJointGenoTypeCounts(&cases, &controls);
      const std::string what = "tables " + std::to_string(t);
      lastM3 = expectSameFit(fit, level, model, {lastM3[0], lastM3[1], lastM3[2], 0}, false, 50, what + " M3");
      lastM4 = expectSameFit(fit, level, model, {lastM3[0], lastM3[1], lastM3[2], lastM4[3]}, true, 100, what + " M4");
      for (unsigned k = 0; k < 4; ++k) {
        if (!std::isfinite(lastM3[k])) lastM3[k] = 0;
        if (!std::isfinite(lastM4[k])) lastM4[k] = 0;
      }
      const double scale = std::pow(10.0, 3 * unit(random));
      const std::array<double, 4> far = {scale * unit(random), scale * unit(random), scale * unit(random),
                                         scale * unit(random)};
      const unsigned steps = 1 + static_cast<unsigned>(random() % 100);
      expectSameFit(fit, level, model, far, t % 2 == 0, steps, what + " far");
      expectSameFit(fit, level, model, {0, 0, 0, 0}, t % 3 == 0, steps, what + " zeros");
    }
  }
}

TEST(TableLogisticFitTest, TheCellsAreTheOccupiedOnesInOrder) {
  const JointGenotypeCounts full = test::makeTable({1, 2, 3, 4, 5, 6, 7, 8, 9});
  const JointGenotypeCounts cases = test::makeTable({0, 3, 0, 0, 0, 0, 0, 0, 2});
  const JointGenotypeCounts controls = test::makeTable({0, 1, 0, 4, 0, 0, 0, 0, 0});
  OccupiedCells cells;
  cells.setTables(&full, &full);
  ASSERT_EQ(cells.count, 9u);
  cells.setTables(&cases, &controls);
  ASSERT_EQ(cells.count, 3u);
  EXPECT_EQ(cells.occupied, (1u << 1) | (1u << 3) | (1u << 8));
  EXPECT_EQ(cells.withCases, (1u << 1) | (1u << 8));
  EXPECT_EQ(cells.withControls, (1u << 1) | (1u << 3));
  const double expected[3][6] = {{1, 0, 1, 0, 3, 4}, {3, 1, 0, 0, 0, 4}, {8, 2, 2, 4, 2, 2}};
  for (unsigned c = 0; c < 3; ++c) {
    const double actual[6] = {cells.position[c], cells.i[c],     cells.j[c],
                              cells.ij[c],       cells.cases[c], cells.subjects[c]};
    for (unsigned k = 0; k < 6; ++k) EXPECT_EQ(actual[k], expected[c][k]) << c << ", " << k;
    EXPECT_EQ(cells.index[c], static_cast<unsigned>(expected[c][0]));
  }
  // Past the count in its group of four: nothing, and no position a cell
  // could have.
  EXPECT_EQ(cells.position[3], -1);
  EXPECT_EQ(cells.subjects[3], 0);
  EXPECT_EQ(cells.cases[3], 0);
  cells.setTables(nullptr, &controls);
  EXPECT_EQ(cells.count, 0u);
}

}  // namespace
}  // namespace quiva
