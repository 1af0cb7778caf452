/*
 * Holds three steps on nine-cell genotype tables to hand-worked numbers: adding 0.5 and rescaling,
 * the minimum cell count check, and the EM estimate of haplotype frequencies. Tables are listed
 * row by row, the row being the copies of a and the column the copies of b. Two tests reuse one
 * adjusted table for several calls, so each call must overwrite what the last one left.
 */
#include "statistics/AdjustedJointGenotypeCounts.h"

#include <gtest/gtest.h>

#include "support/GenotypeTables.h"

#include <cmath>

#include "statistics/HaplotypeFrequencies.h"

namespace quiva {
namespace {

using test::makeTable;

TEST(SetAdjustedCountsTest, CorrectsOnlyWhenACellIsZeroOrAlways) {
  const JointGenotypeCounts full = makeTable({1, 2, 3, 4, 5, 6, 7, 8, 9});
  AdjustedJointGenotypeCounts table;
  table.setAdjustedCounts(false, &full, false);
  EXPECT_FALSE(table.corrected);
  EXPECT_EQ(table.c[2][2], 9.0);
  table.setAdjustedCounts(true, &full, false);
  EXPECT_TRUE(table.corrected);
  EXPECT_EQ(table.c[0][0], 1.5);

  // One zero cell is enough to add 0.5 to its neighbours too, even with the first argument false:
  // the centre goes from 0 to 0.5, and the 2 above it to 2.5.
  const JointGenotypeCounts withZero = makeTable({1, 2, 3, 4, 0, 6, 7, 8, 9});
  table.setAdjustedCounts(false, &withZero, false);
  EXPECT_TRUE(table.corrected);
  EXPECT_EQ(table.c[1][1], 0.5);
  EXPECT_EQ(table.c[0][1], 2.5);
}

TEST(SetAdjustedCountsTest, RaisesASmallReferenceCell) {
  // n00 = 0 and eight cells of 10 (N = 80): c00 = 0.5, S = 84, X = 80 / 84.8.
  const JointGenotypeCounts table = makeTable({0, 10, 10, 10, 10, 10, 10, 10, 10});
  AdjustedJointGenotypeCounts adjusted;
  // With the third argument true, c00 is held to at least 1% of N: 0.5 is below 0.8 and becomes
  // 0.8, then the factor X brings the sum from 84.8 back to 80.
  adjusted.setAdjustedCounts(false, &table, true);
  const double factor = 80 / 84.8;
  EXPECT_DOUBLE_EQ(adjusted.c[0][0], 0.8 * factor);
  EXPECT_NEAR(adjusted.c[0][0], 0.7547, 1e-4);
  EXPECT_NEAR(adjusted.c[1][2], 9.9057, 1e-4);
  double sum = 0;
  for (const auto& row : adjusted.c) {
    for (double cell : row) sum += cell;
  }
  EXPECT_NEAR(sum, 80, 1e-12);

  // Exactly 1%: not rescaled.
  const JointGenotypeCounts onePercent = makeTable({1, 11, 11, 11, 11, 11, 11, 11, 22});
  adjusted.setAdjustedCounts(false, &onePercent, true);
  EXPECT_EQ(adjusted.c[0][0], 1.0);
  EXPECT_EQ(adjusted.c[2][2], 22.0);
}

TEST(CheckMinimumCellCountsTest, FailsBelowTheMinimum) {
  const JointGenotypeCounts table = makeTable({5, 5, 5, 5, 4, 5, 5, 5, 5});
  // True means failure: the smallest cell, 4, is below 5 but not below 4.
  EXPECT_TRUE(checkMinimumCellCounts(5, &table));
  EXPECT_FALSE(checkMinimumCellCounts(4, &table));
  const JointGenotypeCounts empty;
  EXPECT_FALSE(checkMinimumCellCounts(0, &empty));
  EXPECT_TRUE(checkMinimumCellCounts(1, &empty));
}

TEST(EstimateHaplotypeFreqsEMTest, NoDoubleHeterozygotesGiveTheFixedCounts) {
  // Also with a SNP monomorphic in the group: no phase to share, no NaN.
  const JointGenotypeCounts table = makeTable({30, 20, 10, 0, 0, 0, 0, 0, 0});
  double ab = 0, aB = 0, Ab = 0, AB = 0;
  // 30 AB/AB and 20 AB/Ab subjects give 2 * 30 + 20 = 80 copies of AB among 120 haplotypes.
  estimateHaplotypeFrequencies(&table, AB, Ab, aB, ab);
  EXPECT_DOUBLE_EQ(AB, 80.0 / 120);
  EXPECT_DOUBLE_EQ(Ab, 40.0 / 120);
  EXPECT_EQ(aB, 0.0);
  EXPECT_EQ(ab, 0.0);
}

TEST(EstimateHaplotypeFreqsEMTest, EmptyGroupGivesNaN) {
  const JointGenotypeCounts table;
  double AB = 0, Ab = 0, aB = 0, ab = 0;
  estimateHaplotypeFrequencies(&table, AB, Ab, aB, ab);
  EXPECT_TRUE(std::isnan(AB) && std::isnan(Ab) && std::isnan(aB) && std::isnan(ab));
}

TEST(EstimateHaplotypeFreqsEMTest, ConvergesToTheMaximumLikelihoodPhase) {
  // Haplotype frequencies 0.4 AB, 0.1 Ab, 0.1 aB, 0.4 ab under Hardy-Weinberg
  // give expected genotype counts; EM must recover them.
  const double f[4] = {0.4, 0.1, 0.1, 0.4};  // AB Ab aB ab
  const int alleleA[4] = {0, 0, 1, 1};         // minor allele a at SNP 1
  const int alleleB[4] = {0, 1, 0, 1};         // minor allele b at SNP 2
  std::array<double, 9> expected{};
  for (int h1 = 0; h1 < 4; ++h1) {
    for (int h2 = 0; h2 < 4; ++h2) {
      // Ordered pairs count each mixed pair twice, as Hardy-Weinberg requires. The centre gets
      // 32000 from AB/ab and 2000 from Ab/aB, a 16:1 split that EM has to find from the sum.
      expected[(alleleA[h1] + alleleA[h2]) * 3 + alleleB[h1] + alleleB[h2]] += 100000 * f[h1] * f[h2];
    }
  }
  std::array<std::uint32_t, 9> cells{};
  for (int k = 0; k < 9; ++k) cells[k] = static_cast<std::uint32_t>(std::lround(expected[k]));
  const JointGenotypeCounts table = makeTable(cells);
  double AB = 0, Ab = 0, aB = 0, ab = 0;
  estimateHaplotypeFrequencies(&table, AB, Ab, aB, ab);
  EXPECT_NEAR(AB, 0.4, 1e-4);
  EXPECT_NEAR(Ab, 0.1, 1e-4);
  EXPECT_NEAR(aB, 0.1, 1e-4);
  EXPECT_NEAR(ab, 0.4, 1e-4);
  EXPECT_NEAR(AB + Ab + aB + ab, 1.0, 1e-12);
}

}  // namespace
}  // namespace quiva
