/*
 * Checks the joint effects test from its estimate for each group to the row, header and summary it
 * writes. Most results are read back from the text of a row after an evaluation, and are compared
 * either with fixed text or with a separate least squares fit in long double, within tolerances
 * that allow for the printed digits. Hand-picked tables settle which form of the model is used,
 * what the cell minimum and the zero-cell correction do, and which part lets a pair pass. The end
 * covers the width of the pair counters and the conversion of p-value thresholds.
 */
#include "statistics/JointEffects.h"

#include <gtest/gtest.h>

#include "support/GenotypeTables.h"
#include "support/InteractionTestFixture.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "support/LogCapture.h"
#include "numeric/Distributions.h"
#include "statistics/AdjustedJointGenotypeCounts.h"

namespace quiva {
namespace {

using test::makeTable;

/// The joint effects estimate of one group, computed independently of the
/// class: theta = 1'V^-1 y / 1'V^-1 1 and var = 1 / 1'V^-1 1, solving with
/// partially pivoted elimination in long double.
struct Reference {
  double theta;
  // The square of the standard error that the row prints.
  double variance;
};

// The caller picks the form and must pass cells without zeros, since they are divisors here. With
// alternative false, psi11 has to be above 0.5, or the logarithm of 2 * psi11 - 1 does not exist.
Reference referenceEstimate(const std::array<std::array<double, 3>, 3>& c, bool alternative) {
  const long double psi22 = (long double)c[2][2] * c[0][0] / ((long double)c[2][0] * c[0][2]);
  const long double psi21 = (long double)c[2][1] * c[0][0] / ((long double)c[2][0] * c[0][1]);
  const long double psi12 = (long double)c[1][2] * c[0][0] / ((long double)c[0][2] * c[1][0]);
  const long double psi11 = (long double)c[1][1] * c[0][0] / ((long double)c[1][0] * c[0][1]);
  long double y[4], d[4];
  if (!alternative) {
    // Each y estimates the same theta: in this form psi22 = e^(2 theta), psi21 = psi12 = e^theta
    // and psi11 = (1 + e^theta) / 2.
    y[0] = 0.5L * std::log(psi22), y[1] = std::log(psi21), y[2] = std::log(psi12),
    y[3] = std::log(2 * psi11 - 1);
    // d holds the derivative of each y by the logarithm of its odds ratio, which carries the
    // variances over to y (the delta method). For psi11 = 0.75 the last one is 1.5 / 0.5 = 3, and
    // it grows without bound towards psi11 = 0.5.
    d[0] = 0.5L, d[1] = 1, d[2] = 1, d[3] = 2 * psi11 / (2 * psi11 - 1);
  } else {
    // Here psi11 = e^theta, while psi21, psi12 and the square root of psi22 equal 2 e^theta - 1,
    // so every logarithm exists for positive cells. With all odds ratios 1 the derivatives are
    // 1/4, 1/2, 1/2 and 1.
    const long double r = std::sqrt(psi22);
    y[0] = std::log((r + 1) / 2), y[1] = std::log((psi21 + 1) / 2), y[2] = std::log((psi12 + 1) / 2),
    y[3] = std::log(psi11);
    d[0] = r / (2 * r + 2), d[1] = psi21 / (1 + psi21), d[2] = psi12 / (1 + psi12), d[3] = 1;
  }
  // Cells of each odds ratio: psi22 {00,02,20,22}, psi21 {00,01,20,21}, psi12 {00,02,10,12}, psi11 {00,01,10,11}.
  const int cells[4][4] = {{0, 2, 6, 8}, {0, 1, 6, 7}, {0, 2, 3, 5}, {0, 1, 3, 4}};
  // Columns 0 to 3 are V, column 4 the vector of ones and column 5 y, so one elimination solves
  // both systems.
  long double m[4][6];
  for (int k = 0; k < 4; ++k) {
    for (int l = 0; l < 4; ++l) {
      long double shared = 0;
      for (int a : cells[k]) {
        for (int b : cells[l]) {
          if (a == b) shared += 1 / (long double)c[a / 3][a % 3];
        }
      }
      // The covariance of two log odds ratios is the sum of 1/n over the cells they share. A
      // shared cell stands on the same side of both fractions, so every term is positive. With
      // cells of 10, psi22 and psi21 share 00 and 20, giving 0.2.
      m[k][l] = d[k] * d[l] * shared;
    }
    m[k][4] = 1;
    m[k][5] = y[k];
  }
  // Clears each column above the pivot as well as below it. V ends up diagonal, and no back
  // substitution is needed.
  for (int k = 0; k < 4; ++k) {
    int pivot = k;
    for (int i = k + 1; i < 4; ++i) {
      if (std::fabs(m[i][k]) > std::fabs(m[pivot][k])) pivot = i;
    }
    for (int j = 0; j < 6; ++j) std::swap(m[k][j], m[pivot][j]);
    for (int i = 0; i < 4; ++i) {
      if (i == k) continue;
      // The factor is taken before the row changes, because the loop below overwrites m[i][k] at j
      // = k.
      const long double f = m[i][k] / m[k][k];
      for (int j = 0; j < 6; ++j) m[i][j] -= f * m[k][j];
    }
  }
  long double oneVone = 0, oneVy = 0;
  // Dividing by the diagonal gives the entries of V^-1 1 and V^-1 y; their sums are the two
  // products with 1'.
  for (int k = 0; k < 4; ++k) oneVone += m[k][4] / m[k][k], oneVy += m[k][5] / m[k][k];
  return {static_cast<double>(oneVy / oneVone), static_cast<double>(1 / oneVone)};
}

// Uses the program's own setAdjustedCounts, so the reference fit is independent only from the
// adjusted cells onward.
std::array<std::array<double, 3>, 3> adjusted(const JointGenotypeCounts& table, bool alwaysCorrect) {
  AdjustedJointGenotypeCounts adjustedTable;
  adjustedTable.setAdjustedCounts(alwaysCorrect, &table, true);
  return adjustedTable.c;
}

class JointEffectsTest : public test::InteractionTestFixture<JointEffects> {
 protected:
  // Gives both parts the same p-value threshold.
  static std::unique_ptr<JointEffects> make(double pValue = 0.0001, unsigned int cellMinimum = 5) {
    return std::make_unique<JointEffects>(pValue, pValue, cellMinimum);
  }
  /// Splits a results row into its fields.
  std::vector<std::string> fields(JointEffects& test) const {
    // Fields stay strings because a row mixes numbers with NA and the Y or N of the form used.
    std::istringstream text(row(test));
    std::vector<std::string> parts;
    for (std::string part; text >> part;) parts.push_back(part);
    return parts;
  }
};

TEST_F(JointEffectsTest, EqualCellsGiveNoInteraction) {
  cases = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10});
  controls = cases;
  auto test = make();
  test->evaluateStatistic(pair());
  EXPECT_FALSE(test->getThresholdPassed());
  EXPECT_EQ(test->getTotalCalculated(), 1u);
  // With cells of 10, V applied to (10, 0, 0, 0) gives all ones, so 1'V^-1 1 = 10, the variance is
  // 0.1 and the standard error 0.316228.
  EXPECT_EQ(row(*test), "0 0.316228 0 0.316228 0 1 N 0 1 N");
  // The variance 1 / (1' V^-1 1) of equal cells of 10 is 0.1 by the independent fit too.
  EXPECT_NEAR(referenceEstimate(adjusted(cases, false), false).variance, 0.1, 1e-15);
}

TEST_F(JointEffectsTest, EstimatesMatchAnIndependentGeneralisedLeastSquaresFit) {
  struct Case {
    std::array<std::uint32_t, 9> cases, controls;
  };
  const Case tables[] = {
      {{40, 30, 8, 35, 50, 12, 9, 14, 20}, {60, 30, 6, 28, 20, 7, 7, 8, 9}},
      {{30, 25, 6, 22, 12, 9, 7, 8, 6}, {50, 40, 12, 35, 30, 9, 10, 11, 6}},  // psi11 < 0.5 in cases
      {{8, 30, 25, 28, 40, 35, 22, 33, 60}, {9, 30, 25, 28, 40, 35, 22, 33, 50}},
  };
  for (const Case& t : tables) {
    cases = makeTable(t.cases);
    controls = makeTable(t.controls);
    auto test = make(1.0);
    test->evaluateStatistic(pair());
    const auto caseCells = adjusted(cases, false);
    const auto controlCells = adjusted(controls, false);
    auto psi11 = [](const std::array<std::array<double, 3>, 3>& c) {
      return c[1][1] * c[0][0] / (c[1][0] * c[0][1]);
    };
    // One group at or below 0.5 moves both to the alternative form, as their estimates are
    // comparable only on the same form. The last table has psi11 = 40 * 8 / (28 * 30) = 0.38 in
    // the cases and 0.43 in the controls.
    const bool alternative = psi11(caseCells) <= 0.5 || psi11(controlCells) <= 0.5;
    const Reference caseRef = referenceEstimate(caseCells, alternative);
    const Reference controlRef = referenceEstimate(controlCells, alternative);
    // The case-only part chooses its form from the cases alone, so its estimate can differ from
    // the one in field 0.
    const Reference caseOnlyRef = referenceEstimate(caseCells, psi11(caseCells) <= 0.5);
    const std::vector<std::string> parts = fields(*test);
    ASSERT_EQ(parts.size(), 10u);
    // The relative part allows for the six printed digits; the small absolute part keeps the
    // tolerance above zero if theta is 0.
    EXPECT_NEAR(std::stod(parts[0]), caseRef.theta, 1e-5 * std::fabs(caseRef.theta) + 1e-12);
    EXPECT_NEAR(std::stod(parts[1]), std::sqrt(caseRef.variance), 1e-5 * std::sqrt(caseRef.variance));
    EXPECT_NEAR(std::stod(parts[2]), controlRef.theta, 1e-5 * std::fabs(controlRef.theta) + 1e-12);
    const double chiSq = std::pow(caseRef.theta - controlRef.theta, 2) / (caseRef.variance + controlRef.variance);
    EXPECT_NEAR(std::stod(parts[4]), chiSq, 1e-5 * chiSq);
    EXPECT_EQ(parts[6], alternative ? "Y" : "N");
    const double caseOnlyChiSq = caseOnlyRef.theta * caseOnlyRef.theta / caseOnlyRef.variance;
    EXPECT_NEAR(std::stod(parts[7]), caseOnlyChiSq, 1e-5 * caseOnlyChiSq);
    EXPECT_EQ(parts[9], psi11(caseCells) <= 0.5 ? "Y" : "N");
  }
}

TEST_F(JointEffectsTest, Psi11OfOneHalfSelectsTheAlternativeForm) {
  // psi11 = n11 n00 / (n10 n01) = 10 * 10 / (20 * 10) = 0.5.
  cases = makeTable({10, 10, 10, 20, 10, 10, 10, 10, 10});
  controls = cases;
  auto test = make();
  test->evaluateStatistic(pair());
  const std::vector<std::string> parts = fields(*test);
  // At exactly 0.5 the standard form would need log(2 * 0.5 - 1) = log 0, so the boundary belongs
  // to the alternative form.
  EXPECT_EQ(parts[6], "Y");
  EXPECT_EQ(parts[9], "Y");
}

TEST_F(JointEffectsTest, CasesBelowTheCellMinimumAreNotCalculated) {
  cases = makeTable({10, 10, 10, 10, 4, 10, 10, 10, 10});
  controls = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10});
  // Thresholds of 1 would let a calculated pair pass, so failing to pass here comes from the cell
  // of 4 below the minimum of 5.
  auto test = make(1.0);
  test->evaluateStatistic(pair());
  EXPECT_FALSE(test->getThresholdPassed());
  EXPECT_EQ(test->getTotalCalculated(), 0u);
  EXPECT_EQ(row(*test), "NA NA NA NA NA NA N NA NA N");
}

TEST_F(JointEffectsTest, ControlsBelowTheCellMinimumKeepTheCaseOnlyTest) {
  cases = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10});
  controls = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 3});
  auto test = make();
  test->evaluateStatistic(pair());
  // The pair still counts as calculated, since the minimum is applied to each group and the cases
  // meet it.
  EXPECT_EQ(test->getTotalCalculated(), 1u);
  EXPECT_EQ(row(*test), "0 0.316228 NA NA NA NA N 0 1 N");
}

TEST_F(JointEffectsTest, ACorrectedControlTableCorrectsTheCasesForTheCaseControlTestOnly) {
  cases = makeTable({40, 30, 8, 35, 50, 12, 9, 14, 20});
  controls = makeTable({60, 30, 6, 28, 20, 7, 7, 8, 0});
  // A minimum of 0 admits the empty control cell, which would otherwise take the controls out of
  // the test.
  auto test = make(1.0, 0);
  test->evaluateStatistic(pair());
  const std::vector<std::string> parts = fields(*test);
  // The cases have no empty cell, so their correction has to be forced. Both groups have psi11
  // above 0.5 (about 1.9 and 1.4), hence the standard form.
  const Reference corrected = referenceEstimate(adjusted(cases, true), false);
  const Reference uncorrected = referenceEstimate(adjusted(cases, false), false);
  EXPECT_NEAR(std::stod(parts[0]), corrected.theta, 1e-5 * std::fabs(corrected.theta));
  const double caseOnlyChiSq = uncorrected.theta * uncorrected.theta / uncorrected.variance;
  EXPECT_NEAR(std::stod(parts[7]), caseOnlyChiSq, 1e-5 * caseOnlyChiSq);
  const Reference control = referenceEstimate(adjusted(controls, false), false);
  EXPECT_NEAR(std::stod(parts[2]), control.theta, 1e-5 * std::fabs(control.theta));
}

TEST_F(JointEffectsTest, PassRulesAndTooClosePairs) {
  // A strong case-only interaction, identical controls: the case/control
  // chi-square is 0 and only the case-only part can pass.
  cases = makeTable({80, 40, 5, 40, 20, 20, 5, 20, 80});
  controls = cases;
  {
    auto test = make(0.01);
    test->evaluateStatistic(pair());
    EXPECT_TRUE(test->getThresholdPassed());
    EXPECT_EQ(test->getTotalPassed(), 1u);
  }
  {
    auto test = make(0.01);
    test->evaluateStatistic(pair(true));
    EXPECT_FALSE(test->getThresholdPassed());
    // A too-close pair is still calculated and counted; only its case-only pass is withheld.
    EXPECT_EQ(test->getTotalCalculated(), 1u);
    EXPECT_EQ(test->getTotalPassed(), 0u);
  }
  {
    auto test = make(0.01);
    test->setCaseControlTest(true);
    test->setCaseOnlyTest(false);
    test->evaluateStatistic(pair());
    EXPECT_FALSE(test->getThresholdPassed());
    EXPECT_EQ(header(*test), "JE_CASE_LOG_OR JE_CASE_SE JE_CTRL_LOG_OR JE_CTRL_SE JE_CC_CHISQ JE_CC_P JE_CC_ALT");
    EXPECT_EQ(fields(*test).size(), 7u);
  }
}

TEST_F(JointEffectsTest, HeadersFollowTheEnabledParts) {
  auto test = make();
  EXPECT_EQ(header(*test),
            "JE_CASE_LOG_OR JE_CASE_SE JE_CTRL_LOG_OR JE_CTRL_SE JE_CC_CHISQ JE_CC_P JE_CC_ALT "
            "JE_CO_CHISQ JE_CO_P JE_CO_ALT");
  test->setCaseControlTest(false);
  EXPECT_EQ(header(*test), "JE_CASE_LOG_OR JE_CASE_SE JE_CO_CHISQ JE_CO_P JE_CO_ALT");
  test->setSuppressResults(true);
  EXPECT_EQ(header(*test), "");
  EXPECT_EQ(row(*test), "");
}

TEST_F(JointEffectsTest, SummaryPrintsThresholdsCellMinimumAndTotals) {
  // 7 rather than the default 5, so the summary line shows the value that was passed in.
  auto test = make(0.0001, 7);
  const test::LogCapture log;
  test->outputSummaryResults();
  EXPECT_EQ(log.text(),
            "Test Statistic: Joint Effects\n"
            "P-value threshold for case/control results: 0.0001\n"
            "P-value threshold for case only results: 0.0001\n"
            "Minimum cell count required for test: 7\n"
            "Total SNP pairs calculated: 0\n"
            "Total SNP pair statistics passing threshold: 0\n\n");
}

// Scans of 10^5 SNPs are 5 x 10^9 pairs: the pair counters must not wrap at 2^32.
static_assert(sizeof(std::declval<Statistic>().getTotalCalculated()) == 8);
static_assert(sizeof(std::declval<Statistic>().getTotalPassed()) == 8);

TEST(ThresholdTest, AOneOrMorePvalueGivesChiSquareZeroInConstructorAndSetters) {
  JointEffects test(1.5, 1.0, 5);
  EXPECT_EQ(test.getThresholdCC(), 0.0);
  EXPECT_EQ(test.getThresholdCO(), 0.0);
  test.setThresholdCC(0.05);
  // The 95 percent point of chi-square with one degree of freedom, about 1.96 squared. It also
  // leaves a nonzero threshold for the next call to replace.
  EXPECT_NEAR(test.getThresholdCC(), 3.8414588206941245, 1e-12);
  test.setThresholdCC(2.0);
  EXPECT_EQ(test.getThresholdCC(), 0.0);
}

}  // namespace
}  // namespace quiva
