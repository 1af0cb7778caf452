/*
 * Checks the correlation r of two SNPs' genotype codes and its variance, first from the estimator
 * alone and then as printed by the whole test. Counts pass through makeTable and setAdjustedCounts
 * into estimateFromTable. The parameterized test compares the result with a separate long double
 * calculation that differentiates the correlation numerically. The fixture tests evaluate cases
 * against controls, parse the printed row back into numbers and compare them with worked values or
 * with the estimator's own output.
 */
#include "statistics/WellekZiegler.h"

#include <gtest/gtest.h>

#include "support/InteractionTestFixture.h"

#include "support/GenotypeTables.h"

#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "base/Output.h"
#include "numeric/Distributions.h"

namespace quiva {
namespace {

using test::makeTable;
using Proportions = std::array<std::array<long double, 3>, 3>;

/// Pearson's correlation of the codes written in centred form over
/// proportions that sum to 1.
long double centredCorrelation(const Proportions& p) {
  // The means need a complete pass of their own before any deviation can be formed. For margins
  // (50, 50, 25) / 125 the mean is 0 * 0.4 + 1 * 0.4 + 2 * 0.2 = 0.8.
  long double mx = 0, my = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) mx += i * p[i][j], my += j * p[i][j];
  }
  long double sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      sxy += (i - mx) * (j - my) * p[i][j];
      sxx += (i - mx) * (i - mx) * p[i][j];
      syy += (j - my) * (j - my) * p[i][j];
    }
  }
  return sxy / std::sqrt(sxx * syy);
}

/// The correlation as a function of nine free proportions (raw moments).
long double freeCorrelation(const Proportions& p) {
  // Nothing here rescales the proportions, so referenceVariance can move one cell while the other
  // eight stay put.
  long double mx = 0, my = 0, xx = 0, yy = 0, xy = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      mx += i * p[i][j], my += j * p[i][j], xx += i * i * p[i][j], yy += j * j * p[i][j], xy += i * j * p[i][j];
    }
  }
  return (xy - mx * my) / std::sqrt((xx - mx * mx) * (yy - my * my));
}

/// The delta-method variance [sum g^2 p - (sum g p)^2] / H with the gradient
/// g of freeCorrelation taken by central differences.
long double referenceVariance(const Proportions& p, long double total) {
  // These are the first and second moments of g under p. Their combination is the variance of g,
  // so a constant added to every g would not change the result.
  long double sumSquares = 0, sum = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      Proportions up = p, down = p;
      const long double step = 1e-5L;
      up[i][j] += step;
      down[i][j] -= step;
      // The error of a central difference shrinks with the square of the step, and long double
      // keeps the subtraction of two nearly equal values accurate.
      const long double g = (freeCorrelation(up) - freeCorrelation(down)) / (2 * step);
      sumSquares += g * g * p[i][j];
      sum += g * p[i][j];
    }
  }
  return (sumSquares - sum * sum) / total;
}

class WellekZieglerReferenceTest : public testing::TestWithParam<std::array<std::uint32_t, 9>> {};

TEST_P(WellekZieglerReferenceTest, MatchesAnIndependentDeltaMethod) {
  const JointGenotypeCounts table = makeTable(GetParam());
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &table, false);
  // The total comes from the adjusted cells, not the raw counts: the diagonal table has 60
  // subjects but sums to 64.5 once each cell gains 0.5.
  long double total = 0;
  for (const auto& row : adjusted.c) total += row[0] + row[1] + row[2];
  Proportions p{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) p[i][j] = adjusted.c[i][j] / total;
  }
  const auto [r, variance] = WellekZieglerEstimator::estimateFromTable(adjusted);
  EXPECT_NEAR(r, static_cast<double>(centredCorrelation(p)), 1e-13);
  const double expected = static_cast<double>(referenceVariance(p, total));
  // The tolerance is relative and looser than the one for r because the reference gradient is
  // numerical, while both forms of r are closed formulas.
  EXPECT_NEAR(variance, expected, 1e-7 * expected);
}

// The diagonal table is the one entry with zero cells, so it alone exercises the correction.
INSTANTIATE_TEST_SUITE_P(Tables, WellekZieglerReferenceTest,
                         testing::Values(std::array<std::uint32_t, 9>{10, 20, 5, 15, 30, 10, 5, 10, 8},
                                         std::array<std::uint32_t, 9>{40, 30, 8, 35, 50, 12, 9, 14, 20},
                                         std::array<std::uint32_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                         std::array<std::uint32_t, 9>{30, 0, 0, 0, 20, 0, 0, 0, 10},
                                         std::array<std::uint32_t, 9>{200, 3, 1, 2, 7, 40, 1, 60, 90}));

class WellekZieglerTest : public test::InteractionTestFixture<WellekZiegler> {
 protected:
  void SetUp() override {
    cases = makeTable({10, 20, 5, 15, 30, 10, 5, 10, 8});
    // The products of their margins: (50, 50, 25) x (50, 50, 25) / 125.
    controls = makeTable({20, 20, 10, 20, 20, 10, 10, 10, 5});
  }
  // Reading stops at the first token that is not a number, so an NA shortens the vector; callers
  // that index it depend on the row being fully numeric.
  std::vector<double> values(WellekZiegler& test) const {
    std::istringstream text(row(test));
    std::vector<double> parts;
    for (double value; text >> value;) parts.push_back(value);
    return parts;
  }
};

TEST_F(WellekZieglerTest, ReproducesTheWorkedExample) {
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &cases, false);
  const auto [r, variance] = WellekZieglerEstimator::estimateFromTable(adjusted);
  EXPECT_NEAR(r, 0.13289, 5e-6);
  EXPECT_NEAR(variance, 0.0090363, 5e-8);
  EXPECT_NEAR(r * r / variance, 1.9543, 5e-5);

  // The product table: r = 0 up to rounding, variance 1/125.
  adjusted.setAdjustedCounts(false, &controls, false);
  const auto [controlR, controlVariance] = WellekZieglerEstimator::estimateFromTable(adjusted);
  EXPECT_NEAR(controlR, 0.0, 1e-14);
  EXPECT_NEAR(controlVariance, 0.008, 1e-15);

  auto test = make();
  evaluate(*test);
  const std::vector<double> v = values(*test);
  // Must be an ASSERT, since the lines below index into the vector.
  ASSERT_EQ(v.size(), 8u);
  EXPECT_NEAR(v[0], 0.13289, 5e-6);
  EXPECT_NEAR(v[1], 0.0090363, 5e-8);
  EXPECT_NEAR(v[3], 0.008, 1e-15);
  // The squared difference of the two correlations over the sum of their variances: 0.13289^2 /
  // (0.0090363 + 0.008) = 1.0366. The value at index 6 uses the cases alone, 0.13289^2 / 0.0090363
  // = 1.9543.
  EXPECT_NEAR(v[4], 1.0366, 5e-5);
  EXPECT_NEAR(v[5], getPvalueChiSq1DF(v[4]), 1e-5);
  EXPECT_NEAR(v[6], 1.9543, 5e-5);
  EXPECT_EQ(row(*test).substr(0, 19), "0.13289 0.00903635 ");
}

TEST_F(WellekZieglerTest, OnlyATableWithAZeroCellIsCorrected) {
  cases = makeTable({10, 20, 5, 15, 0, 10, 5, 10, 8});
  auto test = make();
  evaluate(*test);
  AdjustedJointGenotypeCounts corrected, unchanged;
  corrected.setAdjustedCounts(true, &cases, false);
  unchanged.setAdjustedCounts(true, &controls, false);
  // Passing true adds 0.5 to every cell even without a zero, so taking it off again restores the
  // plain control counts.
  for (auto& row : unchanged.c) {
    for (double& cell : row) cell -= 0.5;
  }
  const auto [r, variance] = WellekZieglerEstimator::estimateFromTable(corrected);
  const auto [controlR, controlVariance] = WellekZieglerEstimator::estimateFromTable(unchanged);
  const std::vector<double> v = values(*test);
  // Relative tolerances allow for the six significant digits of the printed row.
  EXPECT_NEAR(v[0], r, 1e-5 * std::fabs(r));
  EXPECT_NEAR(v[1], variance, 1e-5 * variance);
  EXPECT_NEAR(v[3], controlVariance, 1e-5 * controlVariance);
  EXPECT_NEAR(v[3], 0.008, 1e-15);
}

}  // namespace
}  // namespace quiva
