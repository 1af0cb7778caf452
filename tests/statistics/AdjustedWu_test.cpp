#include "statistics/AdjustedWu.h"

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

/// The asymptotic variance of the haplotype log odds ratio, computed
/// independently of the delta-method formula of the class: the inverse Fisher
/// information of the nine genotype-cell probabilities under Hardy-Weinberg
/// equilibrium (free parameters h_AB, h_Ab, h_aB; h_ab = 1 - the others),
/// projected on the gradient of ln(h_AB h_ab / (h_Ab h_aB)), divided by N.
long double fisherVariance(const std::array<double, 4>& frequencies, long double total) {
  const long double h[4] = {frequencies[0], frequencies[1], frequencies[2], frequencies[3]};
  const int minorA[4] = {0, 0, 1, 1};  // copies of a in AB, Ab, aB, ab
  const int minorB[4] = {0, 1, 0, 1};  // copies of b
  long double p[9] = {};
  long double dp[4][9] = {};  // d p(cell) / d h_x, the four frequencies taken as free
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      const int cell = (minorA[x] + minorA[y]) * 3 + minorB[x] + minorB[y];
      p[cell] += h[x] * h[y];
      dp[x][cell] += 2 * h[y];
    }
  }
  long double info[3][3] = {};
  for (int k = 0; k < 3; ++k) {
    for (int l = 0; l < 3; ++l) {
      for (int cell = 0; cell < 9; ++cell) {
        if (p[cell] == 0) continue;
        info[k][l] += (dp[k][cell] - dp[3][cell]) * (dp[l][cell] - dp[3][cell]) / p[cell];
      }
    }
  }
  const long double det = info[0][0] * (info[1][1] * info[2][2] - info[1][2] * info[2][1]) -
                           info[0][1] * (info[1][0] * info[2][2] - info[1][2] * info[2][0]) +
                           info[0][2] * (info[1][0] * info[2][1] - info[1][1] * info[2][0]);
  long double inverse[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int l = 0; l < 3; ++l) {
      const int r0 = (l + 1) % 3, r1 = (l + 2) % 3, c0 = (k + 1) % 3, c1 = (k + 2) % 3;
      inverse[k][l] = (info[r0][c0] * info[r1][c1] - info[r0][c1] * info[r1][c0]) / det;
    }
  }
  const long double gradient[3] = {1 / h[0] - 1 / h[3], -1 / h[1] - 1 / h[3], -1 / h[2] - 1 / h[3]};
  long double variance = 0;
  for (int k = 0; k < 3; ++k) {
    for (int l = 0; l < 3; ++l) variance += gradient[k] * inverse[k][l] * gradient[l];
  }
  return variance / total;
}

struct FrequencyCase {
  std::array<double, 4> frequencies;  // AB, Ab, aB, ab
  double total;
};

void PrintTo(const FrequencyCase& c, std::ostream* os) {
  *os << "AB " << c.frequencies[0] << ", Ab " << c.frequencies[1] << ", aB " << c.frequencies[2] << ", ab "
      << c.frequencies[3] << ", n " << c.total;
}

class AdjustedWuVarianceTest : public testing::TestWithParam<FrequencyCase> {};

TEST_P(AdjustedWuVarianceTest, EqualsTheInverseFisherInformationOfTheGenotypeModel) {
  const FrequencyCase& c = GetParam();
  const auto [logOddsRatio, variance] = AdjustedWuEstimator::estimateFromFrequencies(c.frequencies, c.total);
  const auto& h = c.frequencies;
  EXPECT_NEAR(logOddsRatio, std::log(h[0] * h[3] / (h[1] * h[2])), 1e-13);
  const double expected = static_cast<double>(fisherVariance(h, c.total));
  EXPECT_NEAR(variance, expected, 1e-10 * expected);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, AdjustedWuVarianceTest,
                         testing::Values(FrequencyCase{{0.25, 0.25, 0.25, 0.25}, 90},
                                         FrequencyCase{{0.4, 0.1, 0.2, 0.3}, 100},
                                         FrequencyCase{{0.05, 0.3, 0.25, 0.4}, 57},
                                         FrequencyCase{{0.7, 0.1, 0.15, 0.05}, 1000},
                                         FrequencyCase{{0.02, 0.48, 0.03, 0.47}, 250}));

TEST(AdjustedWuFrequenciesTest, AreFlooredAt1e8AndNormalisedFirst) {
  struct Case {
    std::array<double, 4> given, used;
  };
  const double s = 1 + 1e-8;
  const Case table[] = {
      {{0.6, 0.0, 0.1, 0.3}, {0.6 / s, 1e-8 / s, 0.1 / s, 0.3 / s}},
      {{0.6, 1e-9, 0.1, 0.3}, {0.6 / s, 1e-8 / s, 0.1 / s, 0.3 / s}},
      {{2, 1, 3, 4}, {0.2, 0.1, 0.3, 0.4}},
  };
  for (const Case& c : table) {
    const auto [logOR, variance] = AdjustedWuEstimator::estimateFromFrequencies(c.given, 50);
    const auto& h = c.used;
    EXPECT_NEAR(logOR, std::log(h[0] * h[3] / (h[1] * h[2])), 1e-12);
    const double expected = static_cast<double>(fisherVariance(h, 50));
    // A haplotype at 1e-8 costs the double arithmetic a few digits.
    EXPECT_NEAR(variance, expected, 1e-8 * expected);
    EXPECT_TRUE(std::isfinite(logOR) && std::isfinite(variance));
  }
  const auto [logOR, variance] = AdjustedWuEstimator::estimateFromFrequencies({NAN, NAN, NAN, NAN}, 0);
  EXPECT_TRUE(std::isnan(logOR));
}

class AdjustedWuTest : public test::InteractionTestFixture<AdjustedWu> {};

TEST_F(AdjustedWuTest, EqualTablesGiveNoInteraction) {
  // Nine cells of 10: EM starts and stays at 0.25 each (t = 1/2). By hand,
  // u = w = 0, P = 16, K = 1/8, so the variance is 16^2 / 8 / (2 * 90) = 16/90
  // and the standard error 4 / sqrt(90) = 0.421637.
  cases = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10});
  controls = cases;
  auto test = make();
  evaluate(*test);
  EXPECT_EQ(row(*test), "0 0.421637 0 0.421637 0 1 0 1");
  EXPECT_FALSE(test->getThresholdPassed());
  EXPECT_EQ(test->getTotalCalculated(), 1u);
}

TEST_F(AdjustedWuTest, AHaplotypeDrivenToZeroIsHeldAt1e8) {
  // The 30/20/10 diagonal table: EM reaches f_AB = 2/3, f_ab = 1/3 and
  // f_Ab = f_aB = 0; floored and renormalised the log odds ratio is
  // ln((2/3)(1/3) / 1e-16) = ln(2/9) + 16 ln 10 = 35.3373.
  cases = makeTable({30, 0, 0, 0, 20, 0, 0, 0, 10});
  controls = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10});
  auto test = make();
  evaluate(*test);
  std::istringstream fields(row(*test));
  std::string logOddsRatio;
  fields >> logOddsRatio;
  EXPECT_EQ(logOddsRatio, "35.3373");
}

TEST_F(AdjustedWuTest, ASnpWithoutMinorAllelesAmongTheCasesStillGetsNumbers) {
  // Every case has code 0 at the first SNP, and there are no double
  // heterozygotes: f_AB = 40/70 and f_Ab = 30/70 directly, f_aB = f_ab = 0
  // (held at 1e-8), so the log odds ratio is ln(40/30) = 0.287682 and not NA.
  cases = makeTable({10, 20, 5, 0, 0, 0, 0, 0, 0});
  controls = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10});
  auto test = make(1.0);
  evaluate(*test);
  const std::string text = row(*test);
  EXPECT_EQ(text.find("NA"), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 9), "0.287682 ");
  EXPECT_TRUE(test->getThresholdPassed());
}

TEST_F(AdjustedWuTest, EmptyGroupsAreWrittenNA) {
  struct Case {
    std::array<std::uint32_t, 9> cases, controls;
    std::string row;
  };
  const std::array<std::uint32_t, 9> empty{};
  const std::array<std::uint32_t, 9> equal{10, 10, 10, 10, 10, 10, 10, 10, 10};
  const Case table[] = {
      {empty, equal, "NA NA 0 0.421637 NA NA NA NA"},
      {equal, empty, "0 0.421637 NA NA NA NA 0 1"},
      {empty, empty, "NA NA NA NA NA NA NA NA"},
  };
  for (const Case& c : table) {
    cases = makeTable(c.cases);
    controls = makeTable(c.controls);
    auto test = make(1.0);
    evaluate(*test);
    EXPECT_EQ(row(*test), c.row);
    // A NaN chi-square never passes, not even a threshold of 0.
    EXPECT_EQ(test->getThresholdPassed(), c.cases != empty);
    EXPECT_EQ(test->getTotalCalculated(), 1u);
  }
}

}  // namespace
}  // namespace quiva
