// What the three tests on one estimate per group (adjusted Wu, adjusted fast
// epistasis, Wellek-Ziegler) share through their frame: columns, pass rule,
// counting, summary, clones, and a batch's pairs evaluated from the lanes
// exactly as pair by pair. Each test's own values are in its own file.
#include "statistics/GroupEstimateTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "support/LogCapture.h"
#include "statistics/AdjustedFastEpistasis.h"
#include "statistics/AdjustedWu.h"
#include "statistics/WellekZiegler.h"
#include "support/GenotypeTables.h"
#include "support/InteractionTestFixture.h"

namespace quiva {
namespace {

using test::makeTable;

/// Each test's name, and the columns of its case group, of its case/control
/// part and of its case-only part.
struct Names {
  const char* name;
  const char* caseColumns;
  const char* caseControlColumns;
  const char* caseOnlyColumns;
};

// The name is chosen at compile time from the test's type. A type added to the list below without
// a branch of its own stops the build at the static_assert instead of running under another test's
// columns.
template <typename Test>
Names namesOf() {
  if constexpr (std::is_same_v<Test, AdjustedWu>) {
    return {"Adjusted Wu", "AWU_CASE_LOG_OR AWU_CASE_SE", "AWU_CTRL_LOG_OR AWU_CTRL_SE AWU_CC_CHISQ AWU_CC_P",
            "AWU_CO_CHISQ AWU_CO_P"};
  } else if constexpr (std::is_same_v<Test, AdjustedFastEpistasis>) {
    return {"Adjusted Fast Epistasis", "AFE_CASE_LOG_OR AFE_CASE_SE",
            "AFE_CTRL_LOG_OR AFE_CTRL_SE AFE_CC_CHISQ AFE_CC_P", "AFE_CO_CHISQ AFE_CO_P"};
  } else {
    static_assert(std::is_same_v<Test, WellekZiegler>);
    return {"Wellek Ziegler", "WZ_CASE_R WZ_CASE_VAR", "WZ_CTRL_R WZ_CTRL_VAR WZ_CC_CHISQ WZ_CC_P",
            "WZ_CO_CHISQ WZ_CO_P"};
  }
}

// Supplies the type's part of each typed test's name. Spaces are erased because googletest names
// may not hold them, so "Wellek Ziegler" becomes "WellekZiegler".
struct TestNames {
  template <typename Test>
  static std::string GetName(int /*index*/) {
    std::string name = namesOf<Test>().name;
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
  }
};

template <typename Test>
class OneEstimatePerGroupTest : public test::InteractionTestFixture<Test> {
 protected:
  void SetUp() override {
    this->cases = makeTable(caseCells);
    // The products of their margins: no interaction among the controls.
    this->controls = makeTable({20, 20, 10, 20, 20, 10, 10, 10, 5});
  }
  // Reads the row up to the first field that is not a number. An NA ends the loop, so the size
  // checks in the tests also show that the fields up to there are numeric.
  std::vector<double> values(Test& test) const {
    std::istringstream text(this->row(test));
    std::vector<double> parts;
    for (double value; text >> value;) parts.push_back(value);
    return parts;
  }

  // Row by row: entry 3 * i + j is the count for code i of the first SNP and code j of the second.
  static constexpr std::array<std::uint32_t, 9> caseCells{10, 20, 5, 15, 30, 10, 5, 10, 8};
};

using TestsOnOneEstimatePerGroup = testing::Types<AdjustedWu, AdjustedFastEpistasis, WellekZiegler>;
TYPED_TEST_SUITE(OneEstimatePerGroupTest, TestsOnOneEstimatePerGroup, TestNames);

TYPED_TEST(OneEstimatePerGroupTest, HeadersAndRowsFollowTheEnabledParts) {
  const Names names = namesOf<TypeParam>();
  const std::string caseColumns = std::string(names.caseColumns) + ' ';
  auto test = this->make(1.0);
  EXPECT_EQ(this->header(*test), caseColumns + names.caseControlColumns + ' ' + names.caseOnlyColumns);
  this->evaluate(*test);
  // Two case columns, four of the case/control part and two of the case-only part.
  EXPECT_EQ(this->values(*test).size(), 8u);
  // No evaluation follows the switches below: header and row must both obey the settings in force
  // when they are written, from the results already held.
  test->setCaseOnlyTest(false);
  EXPECT_EQ(this->header(*test), caseColumns + names.caseControlColumns);
  EXPECT_EQ(this->values(*test).size(), 6u);
  test->setCaseControlTest(false);
  test->setCaseOnlyTest(true);
  EXPECT_EQ(this->header(*test), caseColumns + names.caseOnlyColumns);
  EXPECT_EQ(this->values(*test).size(), 4u);
  test->setSuppressResults(true);
  EXPECT_EQ(this->header(*test), "");
  EXPECT_EQ(this->row(*test), "");
}

TYPED_TEST(OneEstimatePerGroupTest, TheCaseOnlyTestNeverReadsTheControls) {
  auto test = std::make_unique<TypeParam>(1.0, 1.0);
  test->setCaseControlTest(false);
  PairView casesOnly = this->pair();
  // With a null pointer here, reading the control table in the evaluation or in the row would
  // dereference null. The thresholds of 1 let a finite case-only result pass.
  casesOnly.controls = nullptr;
  test->evaluateStatistic(casesOnly);
  EXPECT_TRUE(test->getThresholdPassed());
  // Parsed here rather than with values(), which writes the row for the fixture's own pair and so
  // would bring the controls back.
  std::istringstream text(this->row(*test, casesOnly));
  std::vector<double> parts;
  for (double value; text >> value;) parts.push_back(value);
  EXPECT_EQ(parts.size(), 4u);
}

TYPED_TEST(OneEstimatePerGroupTest, APairPassesOnceByEitherPartAndByTheCaseOnlyPartOnlyWhenNotTooClose) {
  auto probe = this->make(1.0);
  this->evaluate(*probe);
  const std::vector<double> v = this->values(*probe);
  ASSERT_EQ(v.size(), 8u);
  // Fields 0 and 1 belong to the cases, 2 to 5 to the case/control part and 6 to 7 to the
  // case-only part, so each part's p-value is its last field.
  const double caseControlP = v[5], caseOnlyP = v[7];
  ASSERT_GT(caseControlP, 1e-6);
  // Below 0.9, a p-value times 1.01 stays under 1 and remains an ordinary threshold. The 1 percent
  // margin is also far wider than the rounding of the printed p-value.
  ASSERT_LT(caseControlP, 0.9);
  ASSERT_GT(caseOnlyP, 1e-6);
  ASSERT_LT(caseOnlyP, 0.9);
  struct Case {
    bool caseControlPasses, caseOnlyPasses, tooClose, passes;
  };
  const Case table[] = {
      {false, true, false, true},  {false, true, true, false},  // a too-close pair cannot pass the case-only test
      {true, false, true, true},   {true, true, false, true},   // the case/control test passes whatever the distance
      {true, true, true, true},    {false, false, false, false},
  };
  for (const Case& c : table) {
    // Thresholds just above or just below the pair's p-values.
    auto test = this->make(caseControlP * (c.caseControlPasses ? 1.01 : 0.99),
                           caseOnlyP * (c.caseOnlyPasses ? 1.01 : 0.99));
    this->evaluate(*test, c.tooClose);
    SCOPED_TRACE(testing::Message() << c.caseControlPasses << c.caseOnlyPasses << c.tooClose);
    EXPECT_EQ(test->getThresholdPassed(), c.passes);
    // A pair that passes both parts adds one to the total, not two. The test object is new in each
    // round, so its totals start at zero.
    EXPECT_EQ(test->getTotalPassed(), c.passes ? 1u : 0u);
    EXPECT_EQ(test->getTotalCalculated(), 1u);
  }
}

TYPED_TEST(OneEstimatePerGroupTest, SwappingTheAllelesOfOneSnpNegatesTheEstimate) {
  // Recoding the second SNP (code j becomes 2 - j) exchanges B and b.
  std::array<std::uint32_t, 9> swapped{};
  // Mirrors each row of three: k = 3 takes entry 3 + 2 - 0 = 5, and the whole table becomes 5 20
  // 10, 10 30 15, 8 10 5.
  for (int k = 0; k < 9; ++k) swapped[k] = this->caseCells[(k / 3) * 3 + 2 - k % 3];
  // The recoded table stands in as the controls, so a single row holds both estimates for
  // comparison.
  this->controls = makeTable(swapped);
  auto test = this->make();
  this->evaluate(*test);
  const std::vector<double> v = this->values(*test);
  // Keeps the check from holding trivially with both estimates at 0, and makes the relative
  // tolerance below positive.
  EXPECT_GT(v[0], 0.1);
  // Equal up to the last of the six digits written.
  EXPECT_NEAR(v[2], -v[0], 1e-5 * v[0]);
  EXPECT_NEAR(v[3], v[1], 1e-5 * v[1]);
}

TYPED_TEST(OneEstimatePerGroupTest, SummaryPrintsNameThresholdsAndTotals) {
  // A p-value threshold of 1 or more stores the chi-square threshold 0, which prints as 1.
  auto test = this->make(2.0, 1e-6);
  EXPECT_EQ(test->getThresholdCC(), 0.0);
  this->evaluate(*test);
  this->evaluate(*test);
  const std::string name = namesOf<TypeParam>().name;
  const std::string totals =
      "Total SNP pairs calculated: 2\n"
      "Total SNP pair statistics passing threshold: 2\n\n";
  // The local variable named test does not get in the way here, because lookup of a name before ::
  // ignores variables.
  const test::LogCapture log;
  test->outputSummaryResults();
  // Turning the part off drops only its threshold line; the totals already counted must print
  // unchanged.
  test->setCaseControlTest(false);
  test->outputSummaryResults();
  EXPECT_EQ(log.text(), "Test Statistic: " + name +
                                     "\n"
                                     "P-value threshold for case/control results: 1\n"
                                     "P-value threshold for case only results: 1e-06\n" +
                                     totals + "Test Statistic: " + name +
                                     "\n"
                                     "P-value threshold for case only results: 1e-06\n" +
                                     totals);
}

TYPED_TEST(OneEstimatePerGroupTest, CloneKeepsSettingsWithZeroTotals) {
  this->cases = makeTable({30, 5, 1, 5, 20, 5, 1, 5, 15});
  this->controls = makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10});
  auto test = this->make(0.01);
  // Differs from the setting the test started with, so the clone can only show it by having copied
  // it.
  test->setCaseOnlyTest(false);
  this->evaluate(*test);
  ASSERT_EQ(test->getTotalPassed(), 1u);
  const std::unique_ptr<Statistic> copy = test->clone();
  ASSERT_NE(copy, nullptr);
  // The cast to a reference throws if clone() returned another type, which fails the test.
  auto& clone = dynamic_cast<TypeParam&>(*copy);
  EXPECT_EQ(clone.getTotalCalculated(), 0u);
  EXPECT_EQ(clone.getTotalPassed(), 0u);
  EXPECT_EQ(clone.getThresholdCC(), test->getThresholdCC());
  EXPECT_FALSE(clone.getCaseOnlyTest());
  // Cleared first, so that the flag checked below comes from the clone's own evaluation and not
  // from the pass of the original.
  clone.setThresholdPassedFalse();
  this->evaluate(clone);
  EXPECT_TRUE(clone.getThresholdPassed());
  EXPECT_EQ(this->row(clone), this->row(*test));
  // Merges the clone's one pair into the original's one, as when separate copies have each counted
  // a share of the pairs.
  test->addTotals(clone);
  EXPECT_EQ(test->getTotalCalculated(), 2u);
}

TYPED_TEST(OneEstimatePerGroupTest, ABatchGivesWhatItsPairsGiveOneByOne) {
  // Thresholds from those the screen settles for almost every pair (whose
  // logarithms then wait for a row) to 1, which every finite pair passes;
  // rows for every other pair only, so that some waiting pairs get none.
  const std::vector<JointGenotypeCounts> tables = test::laneTestTables(200, 11);
  struct Parts {
    bool caseControl, caseOnly;
  };
  // Each threshold runs with both parts and with either one alone, always on two fresh tests, so
  // totals never carry over between settings.
  for (const double pValue : {1e-4, 0.05, 0.6, 1.0}) {
    for (const Parts parts : {Parts{true, true}, Parts{true, false}, Parts{false, true}}) {
      SCOPED_TRACE(testing::Message() << pValue << ' ' << parts.caseControl << parts.caseOnly);
      auto single = this->make(pValue);
      auto batched = this->make(pValue);
      PairBatch batch;
      for (auto* test : {single.get(), batched.get()}) {
        test->setCaseControlTest(parts.caseControl);
        test->setCaseOnlyTest(parts.caseOnly);
      }
      for (std::size_t first = 0; first + 1 < tables.size(); first += 2 * PairBatch::capacity) {
        // Tables are used two by two, cases then controls. The last batch holds whatever pairs
        // remain.
        batch.size = std::min(PairBatch::capacity, (tables.size() - first) / 2);
        // The same batch object is refilled in place, so its address does not change; the
        // generation number marks the contents as new.
        ++batch.generation;
        for (std::size_t k = 0; k < batch.size; ++k) {
          batch.cases[k] = tables[first + 2 * k];
          batch.controls[k] = tables[first + 2 * k + 1];
        }
        for (std::size_t k = 0; k < batch.size; ++k) {
          // The fixture's tables have to be set before pair() is called, since the view is made
          // from them.
          this->cases = batch.cases[k];
          this->controls = batch.controls[k];
          const bool tooClose = k % 3 == 0;
          const PairView alone = this->pair(tooClose);
          // A copy of the lone view that differs only in naming its batch and its place there, so
          // any difference in the results comes from the batch path.
          PairView inBatch = alone;
          inBatch.batch = &batch;
          inBatch.batchPair = k;
          single->setThresholdPassedFalse();
          single->evaluateStatistic(alone);
          batched->setThresholdPassedFalse();
          batched->evaluateStatistic(inBatch);
          EXPECT_EQ(batched->getThresholdPassed(), single->getThresholdPassed()) << "pair " << first / 2 + k;
          if (k % 2 == 0) {
            // Comparing the text lets undefined values match, where comparing NaN with NaN as
            // numbers would fail.
            EXPECT_EQ(this->row(*batched, inBatch), this->row(*single, alone)) << "pair " << first / 2 + k;
          }
        }
      }
      EXPECT_EQ(batched->getTotalCalculated(), single->getTotalCalculated());
      EXPECT_EQ(batched->getTotalPassed(), single->getTotalPassed());
    }
  }
}

}  // namespace
}  // namespace quiva
