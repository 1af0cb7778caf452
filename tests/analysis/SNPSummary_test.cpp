/*
 * Checks the per-SNP summary of a scan, in which a pair counts for both of its SNPs and a row's
 * p-value may become the smallest of either. Hand-made pairs go in through addPairs, and entries
 * turns the resulting state into text, so that whole summaries compare as strings. The tests go
 * from single counts and ties between p-values to parts that are taken, filled, added and
 * returned, and end with the written table for one and for two filesets.
 */
#include "analysis/SNPSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "data/DescriptionOfSNPs.h"
#include "support/Fileset.h"
#include "support/LogCapture.h"

namespace quiva {
namespace {

constexpr PairOutcome none = PairOutcome::notCounted;
constexpr PairOutcome calculated = PairOutcome::calculated;
constexpr PairOutcome passed = PairOutcome::passed;
// Stands for a statistic without a p-value in a row; it never replaces a smallest p-value.
constexpr double noP = SNPSummary::noPvalue;

/// One computed pair: its SNPs, each statistic's outcome and, when it got a
/// row, each statistic's smallest p-value.
struct Pair {
  std::uint32_t snp1, snp2;
  std::vector<PairOutcome> outcomes;
  // Empty when the pair got no row. Otherwise it needs one value per statistic, as addRow receives
  // a bare pointer without a length.
  std::vector<double> pvalues = {};
};

// Counts each pair first and then adds its row, if it has one. A pair may thus be counted as
// passed and still leave the smallest p-value and the partner untouched.
void addPairs(SNPSummary& summary, const std::vector<Pair>& pairs) {
  for (const Pair& pair : pairs) {
    summary.countPair(pair.snp1, pair.snp2, pair.outcomes.data());
    if (!pair.pvalues.empty()) summary.addRow(pair.snp1, pair.snp2, pair.pvalues.data());
  }
}

/// Every entry of the summary, as text, for comparisons.
std::string entries(const SNPSummary& summary, const std::vector<std::pair<unsigned, std::uint32_t>>& snps,
                    std::size_t statistics) {
  std::ostringstream text;
  for (const auto& [set, snp] : snps) {
    text << set << ':' << snp;
    for (std::size_t k = 0; k < statistics; ++k) {
      const SNPSummary::SNPEntry entry = summary.getEntry(set, snp, k);
      // An entry reads tested/passed/smallest p-value/partner; "inf/0" at the end means that no
      // p-value has come in yet. The stream keeps six significant digits, so finer differences do
      // not show.
      text << ' ' << entry.tested << '/' << entry.passed << '/' << entry.smallestPvalue << '/' << entry.partner;
    }
    text << '\n';
  }
  return text.str();
}

TEST(SNPSummaryTest, CountsEachPairForBothSNPsAndKeepsTheSmallestPvalueWithItsPartner) {
  // One fileset, SNPs 1 to 4; statistic 1 is not counted where 0 failed.
  SNPSummary summary({1, 4, 1, 4, false}, 2);
  // SNP 1 is in three pairs. Statistic 0 passes in two of them and is smallest with SNP 4, hence
  // 3/2/0.001/4. Statistic 1 skips pair (1, 3) and has no p-value in (1, 4), hence 2/1/0.5/2.
  addPairs(summary, {{1, 2, {passed, passed}, {0.01, 0.5}},
                     {1, 3, {calculated, none}},
                     {1, 4, {passed, calculated}, {0.001, noP}},
                     {2, 3, {calculated, none}},
                     {3, 4, {passed, passed}, {0.02, 0.03}}});
  EXPECT_EQ(entries(summary, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}, 2),
            "1:1 3/2/0.001/4 2/1/0.5/2\n"
            "1:2 2/1/0.01/1 1/1/0.5/1\n"
            "1:3 3/1/0.02/4 1/1/0.03/4\n"
            "1:4 2/2/0.001/1 2/1/0.03/3\n");
}

TEST(SNPSummaryTest, EqualPrintedPvaluesGoToTheLowerPartnerInEitherOrder) {
  // 1.234561e-5 and 1.234564e-5 are both written 1.23456e-05: a tie, which
  // the lower partner wins although its own p-value is the larger.
  const double lower = 1.234564e-5;
  const double higher = 1.234561e-5;
  ASSERT_EQ(SNPSummary::printedValue(lower), SNPSummary::printedValue(higher));
  for (const bool lowerFirst : {true, false}) {
    SNPSummary summary({1, 1, 2, 9, false}, 1);
    // Rounded before they go in, so both p-values are the same double and only the partner's
    // number can decide.
    const Pair toLower{1, 3, {passed}, {SNPSummary::printedValue(lower)}};
    const Pair toHigher{1, 7, {passed}, {SNPSummary::printedValue(higher)}};
    addPairs(summary, lowerFirst ? std::vector{toLower, toHigher} : std::vector{toHigher, toLower});
    EXPECT_EQ(summary.getEntry(1, 1, 0).partner, 3u) << lowerFirst;
    EXPECT_EQ(summary.getEntry(1, 1, 0).smallestPvalue, 1.23456e-05);
  }
  // A smaller printed value wins over a lower partner.
  SNPSummary summary({1, 1, 2, 9, false}, 1);
  // Here the sixth digit differs, so the p-value decides before the partner's number is looked at.
  addPairs(summary, {{1, 3, {passed}, {1.23457e-05}}, {1, 7, {passed}, {1.23456e-05}}});
  EXPECT_EQ(summary.getEntry(1, 1, 0).partner, 7u);
}

TEST(SNPSummaryTest, PrintedValuesAreThoseOfTheResultsText) {
  // The value is rounded to six significant digits and is a double again, so that p-values compare
  // as a reader of the results would compare them.
  EXPECT_EQ(SNPSummary::printedValue(0.000123456789), 0.000123457);
  EXPECT_EQ(SNPSummary::printedValue(1.5239749e-23), 1.52397e-23);
  EXPECT_EQ(SNPSummary::printedValue(0), 0.0);
  EXPECT_EQ(SNPSummary::printedValue(1), 1.0);
  // NaN compares false with everything and could not be ranked; it becomes the value for no
  // p-value.
  EXPECT_EQ(SNPSummary::printedValue(std::nan("")), noP);
  EXPECT_EQ(SNPSummary::printedValue(noP), noP);
}

TEST(SNPSummaryTest, PartsAddUpToWhatOneSummaryCountsInAnyOrder) {
  // Two filesets: the first window 3 to 5, the second 1 to 4.
  const SNPSummaryLayout layout{3, 5, 1, 4, true};
  std::vector<Pair> pairs;
  for (std::uint32_t snp1 = 3; snp1 <= 5; ++snp1) {
    for (std::uint32_t snp2 = 1; snp2 <= 4; ++snp2) {
      // A fixed formula mixes the outcomes without random numbers: pair (3, 1) gives 24 % 5 = 4,
      // passed, and pair (3, 3) gives 30 % 5 = 0, not counted.
      const unsigned draw = (snp1 * 7 + snp2 * 3) % 5;
      const PairOutcome outcome = draw == 0 ? none : draw < 3 ? calculated : passed;
      Pair pair{snp1, snp2, {outcome, passed}};
      // Only draws 1 and 3 get a row: 1 with no p-value for statistic 0 and 0.125 for statistic 1,
      // 3 with 0.25 and 0.375.
      if (draw % 2 == 1) pair.pvalues = {draw == 3 ? 0.25 : noP, 0.125 * draw};
      pairs.push_back(pair);
    }
  }
  SNPSummary whole(layout, 2);
  addPairs(whole, pairs);
  const std::vector<std::pair<unsigned, std::uint32_t>> snps = {{1, 3}, {1, 4}, {1, 5}, {2, 1},
                                                                {2, 2}, {2, 3}, {2, 4}};
  const std::string expected = entries(whole, snps, 2);

  // Blocks of first SNPs in parts, added last block first; a part that was
  // counted into and dropped, as at the results maximum, leaves nothing.
  SNPSummary run(layout, 2);
  // The caller owns a part until returnPart takes it back. Returning alone adds nothing to the
  // run; only add does.
  std::unique_ptr<SNPSummary> dropped = run.takePart();
  addPairs(*dropped, pairs);
  run.returnPart(std::move(dropped));
  std::vector<std::unique_ptr<SNPSummary>> parts;
  for (std::uint32_t first = 3; first <= 5; ++first) {
    parts.push_back(run.takePart());
    for (const Pair& pair : pairs) {
      // Each part gets the pairs of one first SNP, while the second SNPs recur in all three parts
      // and must be summed across them.
      if (pair.snp1 == first) addPairs(*parts.back(), {pair});
    }
  }
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) run.add(**part);
  EXPECT_EQ(entries(run, snps, 2), expected);
  for (auto& part : parts) run.returnPart(std::move(part));
  // Parts come back empty.
  std::unique_ptr<SNPSummary> reused = run.takePart();
  // If a returned part kept its counts, adding it here would change the entries.
  run.add(*reused);
  EXPECT_EQ(entries(run, snps, 2), expected);
}

TEST(SNPSummaryTest, OverlappingRangesOfOneFilesetAreAddedOnce) {
  // A block of first SNPs 2 and 3 whose second SNPs (3 to 6) overlap them.
  SNPSummary run({1, 6, 1, 6, false}, 1);
  std::unique_ptr<SNPSummary> part = run.takePart();
  // SNP 3 is second in one pair and first in another, so its entry is 2/1. Adding the ranges 2 to
  // 3 and 3 to 6 separately would count it twice. No pair has p-values, so all entries end in
  // inf/0.
  addPairs(*part, {{2, 3, {passed}}, {2, 6, {calculated}}, {3, 4, {calculated}}});
  run.add(*part);
  EXPECT_EQ(entries(run, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}, 1),
            "1:1 0/0/inf/0\n1:2 2/1/inf/0\n1:3 2/1/inf/0\n1:4 1/0/inf/0\n1:5 0/0/inf/0\n1:6 1/0/inf/0\n");
}

class SNPSummaryFileTest : public ::testing::Test {
 protected:
  /// A fileset `name` of `snps` SNPs, SNP k "rs<k>" at 1000 k on chromosome 2.
  std::string writeBim(const std::string& name, std::uint32_t snps) {
    std::string text;
    // The columns are chromosome, ID, genetic distance, position and the two alleles. The ID is
    // `name` followed by k, such as a2.
    for (std::uint32_t k = 1; k <= snps; ++k) text += "2 " + name + std::to_string(k) + " 0 " + std::to_string(1000 * k) + " A C\n";
    test::writeFile(dir.file(name + ".bim"), text);
    // Only the .bim file exists; the .bed name is what the tests pass to readBimFile.
    return dir.file(name + ".bed");
  }

  // Declared before `dir`, so it is in place before the directory is made and is destroyed after
  // it.
  const test::LogCapture log;
  test::TempDir dir;
};

TEST_F(SNPSummaryFileTest, OneFilesetListsTheSNPsOfEitherWindowOnce) {
  DescriptionOfSNPs descriptions(true);
  descriptions.readBimFile(writeBim("a", 8), false);
  // Windows 2 to 3 and 6 to 7: SNPs 4 and 5 take no part.
  SNPSummary summary({2, 3, 6, 7, false}, 2);
  // Both SNPs of pair (2, 6) get the p-value, each with the other as partner. Pair (3, 7) has no
  // row, so its p-value and partner columns read NA.
  addPairs(summary, {{2, 6, {passed, calculated}, {0.0001234567, noP}}, {3, 7, {calculated, calculated}}});
  std::ostringstream file;
  summary.write(file, descriptions, {"JE", "LR"});
  EXPECT_EQ(file.str(),
            "SET SNP CHR ID BP JE_TESTED JE_PASSED JE_MIN_P JE_BEST_SNP JE_BEST_ID"
            " LR_TESTED LR_PASSED LR_MIN_P LR_BEST_SNP LR_BEST_ID\n"
            "1 2 2 a2 2000 1 1 0.000123457 6 a6 1 0 NA NA NA\n"
            "1 3 2 a3 3000 1 0 NA NA NA 1 0 NA NA NA\n"
            "1 6 2 a6 6000 1 1 0.000123457 2 a2 1 0 NA NA NA\n"
            "1 7 2 a7 7000 1 0 NA NA NA 1 0 NA NA NA\n");
}

TEST_F(SNPSummaryFileTest, TwoFilesetsListSetOneThenSetTwoWithPartnersFromTheOtherSet) {
  DescriptionOfSNPs descriptions(false);
  descriptions.readBimFile(writeBim("a", 3), false);
  descriptions.readBimFile(writeBim("b", 2), true);
  SNPSummary summary({2, 3, 1, 2, true}, 1);
  // Pair (3, 1) did not pass, yet its p-value counts: SNP 1 of set 2 shows one pass in two tests,
  // and its smallest p-value is 1e-30 with a3, not the 0.5 of the pair that passed.
  addPairs(summary, {{2, 1, {passed}, {0.5}}, {2, 2, {passed}, {0.25}}, {3, 1, {calculated}, {1e-30}}});
  std::ostringstream file;
  summary.write(file, descriptions, {"BOOST"});
  EXPECT_EQ(file.str(),
            "SET SNP CHR ID BP BOOST_TESTED BOOST_PASSED BOOST_MIN_P BOOST_BEST_SNP BOOST_BEST_ID\n"
            "1 2 2 a2 2000 2 2 0.25 2 b2\n"
            "1 3 2 a3 3000 1 0 1e-30 1 b1\n"
            "2 1 2 b1 1000 2 1 1e-30 3 a3\n"
            "2 2 2 b2 2000 1 1 0.25 2 a2\n");
}

}  // namespace
}  // namespace quiva
