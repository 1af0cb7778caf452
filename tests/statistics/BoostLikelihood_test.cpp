#include "statistics/BoostLikelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/GenotypeTables.h"

namespace quiva {
namespace {

using Table = std::array<std::array<std::uint32_t, 3>, 3>;

struct PlinkCase {
  Table cases;
  Table controls;
  double statistic;  // as PLINK 1.9's --fast-epistasis boost printed it
  unsigned degreesOfFreedom;
};

// Pairs of a simulated fileset with rare variants and missing genotypes,
// with the statistic and degrees of freedom PLINK 1.9 printed for them.
// The last is a hand-made table.
const PlinkCase plinkCases[] = {
    {{{{1, 5, 17}, {5, 23, 31}, {4, 21, 36}}}, {{{1, 7, 17}, {2, 19, 39}, {0, 14, 46}}}, 4.35155, 4},
    {{{{0, 17, 5}, {5, 28, 27}, {4, 33, 25}}}, {{{3, 6, 15}, {5, 34, 21}, {7, 25, 27}}}, 15.016, 4},
    {{{{0, 2, 21}, {0, 9, 51}, {0, 4, 57}}}, {{{0, 3, 21}, {0, 8, 52}, {0, 12, 48}}}, 3.23051, 2},
    {{{{0, 0, 0}, {0, 1, 14}, {0, 11, 119}}}, {{{0, 0, 0}, {0, 1, 22}, {0, 17, 105}}}, 0.436484, 1},
    // Sampling zeros put the homogeneous fit on the boundary: the fit creeps
    // towards it, and the statistic is the one where the stopping rule ends.
    {{{{35, 0, 0}, {55, 0, 0}, {23, 0, 0}}}, {{{50, 0, 0}, {0, 55, 0}, {0, 0, 25}}}, 0.209563, 4},
};

TEST(BoostLikelihood, MatchesPlinkOnItsPrintedDigitsAndDegreesOfFreedom) {
  const CountEntropyTable entropies(1000);
  for (const PlinkCase& c : plinkCases) {
    const JointGenotypeCounts cases = test::makeTableOfRows(c.cases);
    const JointGenotypeCounts controls = test::makeTableOfRows(c.controls);
    const double exact = homogeneousLikelihoodRatio(cases, controls);
    EXPECT_NEAR(exact, c.statistic, 6e-6 * c.statistic);
    EXPECT_EQ(boostDegreesOfFreedom(cases, controls), c.degreesOfFreedom);
    EXPECT_GE(kirkwoodLikelihoodRatio(cases, controls, entropies), exact - 1e-9);
  }
}

TEST(BoostLikelihood, TablesWithoutThreeWayInteractionGiveZero) {
  // Cases and controls in the same proportions in every cell: the
  // homogeneous model fits exactly, and so does Kirkwood's.
  const JointGenotypeCounts cases = test::makeTableOfRows({{{3, 6, 9}, {12, 4, 8}, {5, 10, 20}}});
  const JointGenotypeCounts controls = test::makeTableOfRows({{{6, 12, 18}, {24, 8, 16}, {10, 20, 40}}});
  const CountEntropyTable entropies(1000);
  EXPECT_NEAR(homogeneousLikelihoodRatio(cases, controls), 0.0, 1e-9);
  EXPECT_NEAR(kirkwoodLikelihoodRatio(cases, controls, entropies), 0.0, 1e-9);
  EXPECT_EQ(homogeneousLikelihoodRatio(JointGenotypeCounts{}, JointGenotypeCounts{}), 0.0);
  EXPECT_EQ(kirkwoodLikelihoodRatio(JointGenotypeCounts{}, JointGenotypeCounts{}, entropies), 0.0);
}

TEST(BoostLikelihood, DegreesOfFreedomCountOccurringGenotypes) {
  struct Case {
    Table cases;
    Table controls;
    unsigned expected;
  };
  const Case cases[] = {
      {{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}, {}, 4},
      {{{{0, 0, 0}, {0, 2, 3}, {0, 4, 5}}}, {}, 1},
      // a genotype seen only among the controls still counts
      {{{{0, 0, 0}, {0, 2, 3}, {0, 4, 5}}}, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, 4},
      {{{{0, 0, 0}, {0, 0, 0}, {0, 4, 5}}}, {}, 0},
      {{}, {}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(boostDegreesOfFreedom(test::makeTableOfRows(c.cases), test::makeTableOfRows(c.controls)), c.expected);
}

TEST(BoostLikelihood, KirkwoodBoundsTheExactRatioOnRandomSparseTables) {
  std::mt19937 random(7);
  const std::uint32_t choices[] = {0, 0, 0, 1, 2, 3, 7, 40, 300};
  std::uniform_int_distribution<int> pick(0, 8);
  const CountEntropyTable entropies(9 * 2 * 300);
  for (int trial = 0; trial < 5000; ++trial) {
    Table a{};
    Table b{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        a[i][j] = choices[pick(random)];
        b[i][j] = choices[pick(random)];
      }
    }
    const JointGenotypeCounts cases = test::makeTableOfRows(a);
    const JointGenotypeCounts controls = test::makeTableOfRows(b);
    const double exact = homogeneousLikelihoodRatio(cases, controls);
    const KirkwoodBound parts = kirkwoodBound(cases, controls, entropies);
    const double bound = parts.value();
    ASSERT_GE(exact, -1e-9);
    ASSERT_GE(bound, exact - 1e-9 * std::max(1.0, exact)) << "trial " << trial;
    // The screen's first test, which takes no logarithm, may only be larger.
    ASSERT_GE(parts.valueWithoutLogarithm(), bound) << "trial " << trial;
  }
}

}  // namespace
}  // namespace quiva
