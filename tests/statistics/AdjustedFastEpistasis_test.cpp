#include "statistics/AdjustedFastEpistasis.h"

#include <gtest/gtest.h>

#include "support/InteractionTestFixture.h"

#include "support/GenotypeTables.h"

#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "base/Output.h"

namespace quiva {
namespace {

using test::makeTable;
using Cells = std::array<std::array<double, 3>, 3>;

/// The log odds ratio of the doubled haplotype counts, written from the
/// haplotype content of each genotype: cell (i, j) holds i copies of a and j
/// of b, and each double heterozygote counts half as AB/ab and half as Ab/aB.
long double referenceLogOR(const Cells& c) {
  long double hap[2][2] = {};  // [copy of a][copy of b], doubled counts
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Two haplotypes per subject, times 2 so that halves stay whole.
      const long double n = 2.0L * c[i][j];
      if (i == 1 && j == 1) {
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) hap[a][b] += n / 4;
        }
      } else {
        // The alleles of the two haplotypes are determined.
        const int a1 = i >= 1, a2 = i == 2, b1 = j >= 1, b2 = j == 2;
        if (i == 1) {
          hap[1][b1] += n / 2, hap[0][b2] += n / 2;
        } else if (j == 1) {
          hap[a1][1] += n / 2, hap[a2][0] += n / 2;
        } else {
          hap[a1][b1] += n / 2, hap[a2][b2] += n / 2;
        }
      }
    }
  }
  return std::log(hap[1][1] * hap[0][0] / (hap[1][0] * hap[0][1]));
}

/// The delta-method variance sum (dL/dc)^2 c with the derivatives taken by
/// central differences instead of the closed form.
long double referenceVariance(const Cells& cells) {
  long double variance = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      Cells up = cells, down = cells;
      const double step = 1e-4 * cells[i][j];
      up[i][j] += step;
      down[i][j] -= step;
      const long double derivative = (referenceLogOR(up) - referenceLogOR(down)) / (up[i][j] - down[i][j]);
      variance += derivative * derivative * cells[i][j];
    }
  }
  return variance;
}

class AdjustedFastEpistasisReferenceTest : public testing::TestWithParam<std::array<std::uint32_t, 9>> {};

TEST_P(AdjustedFastEpistasisReferenceTest, MatchesAnIndependentDeltaMethod) {
  const JointGenotypeCounts table = makeTable(GetParam());
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &table, false);
  const auto [logOR, variance] = AdjustedFastEpistasisEstimator::estimateFromTable(adjusted);
  EXPECT_NEAR(logOR, static_cast<double>(referenceLogOR(adjusted.c)), 1e-12);
  const double expected = static_cast<double>(referenceVariance(adjusted.c));
  EXPECT_NEAR(variance, expected, 1e-7 * expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, AdjustedFastEpistasisReferenceTest,
                         testing::Values(std::array<std::uint32_t, 9>{10, 20, 5, 15, 30, 10, 5, 10, 8},
                                         std::array<std::uint32_t, 9>{40, 30, 8, 35, 50, 12, 9, 14, 20},
                                         std::array<std::uint32_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                         std::array<std::uint32_t, 9>{30, 0, 0, 0, 20, 0, 0, 0, 10},
                                         std::array<std::uint32_t, 9>{200, 3, 1, 2, 7, 40, 1, 60, 90}));

class AdjustedFastEpistasisTest : public test::InteractionTestFixture<AdjustedFastEpistasis> {};

TEST_F(AdjustedFastEpistasisTest, EqualCellsGiveNoInteraction) {
  // Nine cells of k: four haplotype counts of 9k, log odds ratio 0. Only the
  // corner cells have a nonzero derivative, +-4 / (9k), so the variance is
  // 4 * 16 k / (81 k^2) = 64 / (81 k): k = 10 gives a standard error of
  // sqrt(0.0790123) = 0.281091; an empty group becomes nine cells of 0.5,
  // variance 128 / 81 and standard error 1.25708.
  cases = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10});
  controls = makeTable({});
  auto test = make();
  evaluate(*test);
  EXPECT_EQ(row(*test), "0 0.281091 0 1.25708 0 1 0 1");
  EXPECT_FALSE(test->getThresholdPassed());
  EXPECT_EQ(test->getTotalCalculated(), 1u);
}

TEST_F(AdjustedFastEpistasisTest, EachGroupIsCorrectedOnItsOwnAccount) {
  const std::array<std::uint32_t, 9> withZero{10, 20, 5, 15, 0, 10, 5, 10, 8};
  const std::array<std::uint32_t, 9> full{40, 30, 8, 35, 50, 12, 9, 14, 20};
  cases = makeTable(withZero);
  controls = makeTable(full);
  auto test = make(1.0);
  evaluate(*test);
  AdjustedJointGenotypeCounts corrected, unchanged;
  corrected.setAdjustedCounts(true, &cases, false);  // 0.5 in every cell
  for (int k = 0; k < 9; ++k) unchanged.c[k / 3][k % 3] = full[k];
  const auto [caseLogOR, caseVariance] = AdjustedFastEpistasisEstimator::estimateFromTable(corrected);
  const auto [controlLogOR, controlVariance] = AdjustedFastEpistasisEstimator::estimateFromTable(unchanged);
  std::istringstream fields(row(*test));
  double values[8];
  for (double& value : values) fields >> value;
  EXPECT_NEAR(values[0], caseLogOR, 1e-5 * std::fabs(caseLogOR));
  EXPECT_NEAR(values[1], std::sqrt(caseVariance), 1e-5 * std::sqrt(caseVariance));
  EXPECT_NEAR(values[2], controlLogOR, 1e-5 * std::fabs(controlLogOR));
  EXPECT_NEAR(values[3], std::sqrt(controlVariance), 1e-5 * std::sqrt(controlVariance));
  const double chiSq = std::pow(caseLogOR - controlLogOR, 2) / (caseVariance + controlVariance);
  EXPECT_NEAR(values[4], chiSq, 1e-5 * chiSq);
  EXPECT_NEAR(values[6], caseLogOR * caseLogOR / caseVariance, 1e-5 * caseLogOR * caseLogOR / caseVariance);
  // The controls' table is used unchanged: its zero-free cells give another log odds ratio than with 0.5 added.
  AdjustedJointGenotypeCounts controlsCorrected;
  controlsCorrected.setAdjustedCounts(true, &controls, false);
  const double other = AdjustedFastEpistasisEstimator::estimateFromTable(controlsCorrected).estimate;
  EXPECT_GT(std::fabs(other - controlLogOR), 1e-4);
}

TEST_F(AdjustedFastEpistasisTest, CaseControlOnlyStillComputesTheCaseOnlyChiSquareButDoesNotWriteIt) {
  cases = makeTable({30, 5, 1, 5, 20, 5, 1, 5, 15});
  controls = cases;
  auto test = make(0.01);
  test->setCaseOnlyTest(false);
  EXPECT_EQ(header(*test), "AFE_CASE_LOG_OR AFE_CASE_SE AFE_CTRL_LOG_OR AFE_CTRL_SE AFE_CC_CHISQ AFE_CC_P");
  evaluate(*test);
  // Equal tables: the case/control chi-square is 0 and the strong case-only one is not consulted.
  EXPECT_FALSE(test->getThresholdPassed());
  const std::string text = row(*test);
  EXPECT_EQ(text.substr(text.size() - 4), " 0 1");
  test->setCaseOnlyTest(true);
  std::istringstream fields(row(*test));
  double values[8];
  for (double& value : values) fields >> value;
  EXPECT_GT(values[6], 20.0);
}

}  // namespace
}  // namespace quiva
