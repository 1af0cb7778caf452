// The haplotype frequencies shared by D' and the adjusted Wu test lie at the
// maximum of the likelihood: checked against a brute-force search over a grid
// of all frequencies, and against the EM iteration from the even split that
// stops on a change of 1e-8.
#include "statistics/HaplotypeFrequencies.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "reference/RegressionReference.h"
#include "statistics/DPrime.h"
#include "support/GenotypeTables.h"

namespace quiva {
namespace {

using test::makeTable;
using Cells = std::array<std::uint32_t, 9>;
using Frequencies = std::array<double, 4>;  // AB, Ab, aB, ab

/// The log-likelihood of the table's genotypes at `f`, up to a constant: the
/// haplotypes that the genotypes fix times the log of their frequencies,
/// and the double heterozygotes times the log of f_AB f_ab + f_Ab f_aB.
double logLikelihood(const Cells& n, const Frequencies& f) {
  const double fixed[4] = {2.0 * n[0] + n[1] + n[3], 2.0 * n[2] + n[1] + n[5], 2.0 * n[6] + n[3] + n[7],
                           2.0 * n[8] + n[5] + n[7]};
  double value = n[4] * std::log(f[0] * f[3] + f[1] * f[2]);
  for (int x = 0; x < 4; ++x) {
    if (fixed[x] > 0) value += fixed[x] * std::log(f[x]);
  }
  return value;
}

/// The best value over the simplex: every point of a grid of step 1/48, then
/// pattern searches that shrink their step 3-fold 20 times, from the best
/// grid point and the best ones with D > 0 and D < 0 (where the two phases'
/// maxima lie when there are two).
double gridMaximum(const Cells& n) {
  const int steps = 48;
  double best[3] = {-INFINITY, -INFINITY, -INFINITY};
  Frequencies at[3] = {};
  for (int i = 0; i <= steps; ++i) {
    for (int j = 0; i + j <= steps; ++j) {
      for (int k = 0; i + j + k <= steps; ++k) {
        const Frequencies f = {double(i) / steps, double(j) / steps, double(k) / steps,
                               double(steps - i - j - k) / steps};
        const double value = logLikelihood(n, f);
        const double d = f[0] * f[3] - f[1] * f[2];
        for (int which = 0; which < 3; ++which) {
          const bool inSet = which == 0 || (which == 1 ? d > 0 : d < 0);
          if (inSet && value > best[which]) best[which] = value, at[which] = f;
        }
      }
    }
  }
  double overall = best[0];
  for (int which = 0; which < 3; ++which) {
    if (!(best[which] > -INFINITY)) continue;
    Frequencies f = at[which];
    double value = best[which];
    for (double step = 1.0 / steps; step > 1e-13; step /= 3) {
      const Frequencies centre = f;
      for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
          for (int k = -2; k <= 2; ++k) {
            const Frequencies g = {centre[0] + i * step, centre[1] + j * step, centre[2] + k * step,
                                   centre[3] - (i + j + k) * step};
            if (g[0] < 0 || g[1] < 0 || g[2] < 0 || g[3] < 0) continue;
            const double v = logLikelihood(n, g);
            if (v > value) value = v, f = g;
          }
        }
      }
    }
    overall = std::fmax(overall, value);
  }
  return overall;
}

Frequencies estimate(const Cells& n) {
  const JointGenotypeCounts table = makeTable(n);
  Frequencies f;
  estimateHaplotypeFrequencies(&table, f[0], f[1], f[2], f[3]);
  return f;
}

/// The EM iteration from the even split, stopping when the summed change is
/// at most 1e-8 or after 1000 updates.
Frequencies evenSplitEM(const Cells& n) {
  const double total = 2.0 * (n[0] + n[1] + n[2] + n[3] + n[4] + n[5] + n[6] + n[7] + n[8]);
  const double fixed[4] = {2.0 * n[0] + n[1] + n[3], 2.0 * n[2] + n[1] + n[5], 2.0 * n[6] + n[3] + n[7],
                           2.0 * n[8] + n[5] + n[7]};
  const double d = n[4];
  Frequencies f;
  for (int x = 0; x < 4; ++x) f[x] = (fixed[x] + 0.5 * d) / total;
  for (int update = 0; update < 1000; ++update) {
    const double t = d != 0 ? f[0] * f[3] / (f[1] * f[2] + f[0] * f[3]) : 0;
    const Frequencies next = {(fixed[0] + d * t) / total, (fixed[1] + d * (1 - t)) / total,
                              (fixed[2] + d * (1 - t)) / total, (fixed[3] + d * t) / total};
    double change = 0;
    for (int x = 0; x < 4; ++x) change += std::fabs(next[x] - f[x]);
    f = next;
    if (!(change > 1e-8)) break;
  }
  return f;
}

double dPrimeOf(const Frequencies& f) {
  return DPrime::calculateDPrime(f[0], f[1], f[2], f[3]);
}

TEST(HaplotypeFrequenciesTest, TablesSymmetricBetweenThePhasesReachCompleteLinkage) {
  // The even split is a fixed point of the EM on these tables; on the first,
  // cases of a real panel, it has log-likelihood -297.050 against -297.039
  // at the maximum, and gives D' = 0 where the maximum gives 1.
  const Cells tables[] = {
      {56, 0, 0, 88, 3, 0, 56, 0, 0},
      {0, 0, 0, 0, 10, 0, 0, 0, 0},
      {30, 0, 0, 40, 2, 0, 30, 0, 0},
      {25, 0, 0, 10, 2, 0, 25, 0, 0},
  };
  for (const Cells& n : tables) {
    SCOPED_TRACE(::testing::PrintToString(n));
    const Frequencies f = estimate(n);
    EXPECT_NEAR(dPrimeOf(f), 1.0, 1e-12);
    EXPECT_NEAR(dPrimeOf(evenSplitEM(n)), 0.0, 1e-12);
    const double value = logLikelihood(n, f);
    EXPECT_GT(value, logLikelihood(n, evenSplitEM(n)) + 1e-3);
    EXPECT_NEAR(value, gridMaximum(n), 1e-9 * std::fabs(value));
    // Of the two equal maxima, the one with AB/ab: D > 0.
    EXPECT_GT(f[0] * f[3] - f[1] * f[2], 0);
  }
  const Frequencies mhc = estimate(tables[0]);
  EXPECT_NEAR(logLikelihood(tables[0], mhc), -297.039, 5e-4);
  EXPECT_NEAR(logLikelihood(tables[0], evenSplitEM(tables[0])), -297.050, 5e-4);
}

TEST(HaplotypeFrequenciesTest, AreTheMaximumOfTheLikelihoodOverAllFrequencies) {
  test::Rng rng(17);
  for (int table = 0; table < 100; ++table) {
    Cells n{};
    // Sparse tables with strong linkage as well as dense ones.
    const std::uint32_t most = table % 3 == 0 ? 4 : 40;
    for (std::uint32_t& cell : n) cell = rng.next() % 4 == 0 ? 0 : static_cast<std::uint32_t>(rng.next() % most);
    if (n[4] == 0) n[4] = 1 + table % 5;
    SCOPED_TRACE(::testing::PrintToString(n));
    const Frequencies f = estimate(n);
    EXPECT_NEAR(f[0] + f[1] + f[2] + f[3], 1.0, 1e-12);
    const double value = logLikelihood(n, f);
    const double grid = gridMaximum(n);
    // At least as high as the best the search finds, which finds about as much.
    EXPECT_GE(value, grid - 1e-12 * std::fabs(grid));
    EXPECT_LE(value, grid + 1e-8 * std::fabs(grid));
    // Never below the EM from the even split.
    EXPECT_GE(value, logLikelihood(n, evenSplitEM(n)) - 1e-12 * std::fabs(value));
  }
}

TEST(HaplotypeFrequenciesTest, WithoutDoubleHeterozygotesTheGenotypesFixTheFrequencies) {
  const Frequencies f = estimate({10, 20, 5, 0, 0, 0, 3, 0, 7});
  const double total = 2.0 * 45;
  EXPECT_EQ(f[0], 40 / total);
  EXPECT_EQ(f[1], 30 / total);
  EXPECT_EQ(f[2], 6 / total);
  EXPECT_EQ(f[3], 14 / total);
  for (double x : estimate({})) EXPECT_TRUE(std::isnan(x));
}

}  // namespace
}  // namespace quiva
