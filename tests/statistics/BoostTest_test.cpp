/*
 * Runs single pairs of case and control tables through a BoostTest and compares its pass flag,
 * counters and output row with the directly computed likelihood ratio and its p-value. A test
 * fills the fixture's two tables, clears the pass flag, evaluates the pair and only then reads the
 * results.
 */
#include "statistics/BoostTest.h"

#include <gtest/gtest.h>

#include <utility>

#include "numeric/Distributions.h"

#include "support/GenotypeTables.h"

namespace quiva {
namespace {

using Table = std::array<std::array<std::uint32_t, 3>, 3>;

class BoostTestTest : public ::testing::Test {
 protected:
  std::unique_ptr<BoostTest> make(double p) {
    auto test = std::make_unique<BoostTest>(p);
    test->setSubjects(Subjects("", std::vector<FamRecord>(2000, FamRecord{"F", "I", 2.0})));
    return test;
  }
  PairView pair() const {
    PairView view;
    // The view points at the fixture's own tables, so they must be filled before evaluation and
    // stay unchanged until the row is written.
    view.cases = &cases;
    view.controls = &controls;
    return view;
  }
  std::string row(BoostTest& test) const {
    RowText text;
    test.outputResults(text, pair());
    return std::string(text.view());
  }
  JointGenotypeCounts cases;
  JointGenotypeCounts controls;
};

TEST_F(BoostTestTest, APairWithoutDegreesOfFreedomIsNAAndNeverPasses) {
  cases = test::makeTableOfRows({{{0, 0, 0}, {0, 0, 0}, {4, 9, 2}}});
  controls = test::makeTableOfRows({{{0, 0, 0}, {0, 0, 0}, {7, 1, 3}}});
  // A threshold of 1 admits every p-value, so the failure can only come from the missing degrees
  // of freedom: one genotype occurs at the first SNP, giving (1 - 1) * (3 - 1) = 0.
  auto test = make(1.0);
  test->setThresholdPassedFalse();
  test->evaluateStatistic(pair());
  EXPECT_FALSE(test->getThresholdPassed());
  EXPECT_EQ(test->getDegreesOfFreedom(), 0u);
  EXPECT_EQ(row(*test), "NA 0 NA");
  EXPECT_EQ(test->getTotalCalculated(), 1u);
  EXPECT_EQ(test->getTotalPassed(), 0u);
}

TEST_F(BoostTestTest, TheScreenPassesWhatTheFitPassesAndRowsShowTheFit) {
  // A strong three-way term and a weak one at thresholds around their p-values.
  const Table strongCases = {{{40, 5, 1}, {5, 30, 5}, {1, 5, 40}}};
  const Table strongControls = {{{10, 10, 10}, {10, 10, 10}, {10, 10, 10}}};
  const Table weakCases = {{{10, 20, 5}, {15, 30, 10}, {5, 10, 8}}};
  const Table weakControls = {{{20, 20, 10}, {20, 25, 10}, {10, 10, 5}}};
  for (const auto& [a, b] : {std::pair{strongCases, strongControls}, std::pair{weakCases, weakControls}}) {
    cases = test::makeTableOfRows(a);
    controls = test::makeTableOfRows(b);
    const double exact = homogeneousLikelihoodRatio(cases, controls);
    const double p = getPvalueChiSq(exact, 4);
    // The factors one millionth either side of p catch a screen that decides on an approximate
    // value; p / 2 must fail and 2 * p must pass.
    for (double threshold : {p / 2, p * 0.999999, p * 1.000001, 2 * p}) {
      auto test = make(threshold);
      test->setThresholdPassedFalse();
      test->evaluateStatistic(pair());
      EXPECT_EQ(test->getThresholdPassed(), p <= threshold) << threshold;
      RowText expected;
      // The row is expected to show the exact fit at the failing thresholds too, with 4 degrees of
      // freedom because all three genotypes occur at both SNPs.
      expected << Real{exact} << " 4 " << Real{p};
      EXPECT_EQ(row(*test), expected.view());
    }
  }
}

}  // namespace
}  // namespace quiva
