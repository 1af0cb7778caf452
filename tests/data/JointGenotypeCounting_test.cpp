/*
 * Checks countJointGenotypes in three ways: against tables worked out by hand, with no subjects at
 * all, and against tables built one subject at a time with addCount on random data. The output
 * tables start out stale in each test, so a kernel that added to them instead of overwriting them
 * would fail.
 */
#include "data/JointGenotypeCounting.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quiva {
namespace {

/// Fills a table with values that counting must overwrite.
JointGenotypeCounts staleTable() {
  JointGenotypeCounts table;
  table.total = 1000;
  for (auto& row : table.counts) row = {7, 8, 9};
  return table;
}

void expectSameTable(const JointGenotypeCounts& actual, const JointGenotypeCounts& expected) {
  EXPECT_EQ(actual.total, expected.total);
  EXPECT_EQ(actual.counts, expected.counts);
}

TEST(CountJointGenotypesTest, CountsASmallCaseByHand) {
  // Subject:   1  2  3  4  5  6  7  8
  // status:    2  2  2  1  1  0  2  1
  // snp1:      0  1  1  2  3  0  2  0
  // snp2:      2  0  0  1  0  2  3  0
  // Cases count subjects 1, 2, 3 (7 is missing at snp2); controls 4 and 8
  // (5 is missing at snp1); subject 6 has no status.
  const std::vector<std::uint8_t> status = {2, 2, 2, 1, 1, 0, 2, 1};
  const std::vector<GenotypeCode> snp1 = {0, 1, 1, 2, 3, 0, 2, 0};
  const std::vector<GenotypeCode> snp2 = {2, 0, 0, 1, 0, 2, 3, 0};
  JointGenotypeCounts cases = staleTable();
  JointGenotypeCounts controls = staleTable();
  countJointGenotypes(snp1.data(), snp2.data(), status.data(), 8, cases, controls);

  EXPECT_EQ(cases.total, 3u);
  // Rows are the code at snp1, columns the code at snp2. Subject 1 has codes 0 and 2 and gives
  // counts[0][2] = 1; subjects 2 and 3 both have 1 and 0 and give counts[1][0] = 2.
  EXPECT_EQ(cases.counts, (std::array<std::array<std::uint32_t, 3>, 3>{{{0, 0, 1}, {2, 0, 0}, {0, 0, 0}}}));
  EXPECT_EQ(controls.total, 2u);
  EXPECT_EQ(controls.counts, (std::array<std::array<std::uint32_t, 3>, 3>{{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}}));
}

TEST(CountJointGenotypesTest, NoSubjectsGiveEmptyTables) {
  JointGenotypeCounts cases = staleTable();
  JointGenotypeCounts controls = staleTable();
  // With a count of 0 the null pointers must not be read, but both tables must still be cleared.
  countJointGenotypes(nullptr, nullptr, nullptr, 0, cases, controls);
  expectSameTable(cases, JointGenotypeCounts{});
  expectSameTable(controls, JointGenotypeCounts{});
}

TEST(CountJointGenotypesTest, AgreesWithAddCountOnRandomData) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 random(20240611);
  std::discrete_distribution<int> genotype({30, 40, 20, 10});  // codes 0, 1, 2 and 10% missing
  std::uniform_int_distribution<int> status(0, 2);
  for (std::uint32_t n : {1u, 2u, 3u, 7u, 64u, 1000u, 4099u}) {
    for (int repeat = 0; repeat < 5; ++repeat) {
      std::vector<GenotypeCode> snp1(n);
      std::vector<GenotypeCode> snp2(n);
      std::vector<std::uint8_t> statuses(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        snp1[i] = static_cast<GenotypeCode>(genotype(random));
        snp2[i] = static_cast<GenotypeCode>(genotype(random));
        statuses[i] = static_cast<std::uint8_t>(status(random));
      }

      JointGenotypeCounts expectedCases;
      JointGenotypeCounts expectedControls;
      for (std::uint32_t i = 0; i < n; ++i) {
        // Status 0 enters neither table. Missing codes are handed to addCount as well, so the
        // reference relies on addCount to leave them out.
        if (statuses[i] == 2) expectedCases.addCount(snp1[i], snp2[i]);
        if (statuses[i] == 1) expectedControls.addCount(snp1[i], snp2[i]);
      }

      JointGenotypeCounts cases = staleTable();
      JointGenotypeCounts controls = staleTable();
      countJointGenotypes(snp1.data(), snp2.data(), statuses.data(), n, cases, controls);
      SCOPED_TRACE("n " + std::to_string(n) + ", repeat " + std::to_string(repeat));
      expectSameTable(cases, expectedCases);
      expectSameTable(controls, expectedControls);
    }
  }
}

}  // namespace
}  // namespace quiva
