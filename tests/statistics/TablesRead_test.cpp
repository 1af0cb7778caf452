// The tables each genotype-table statistic reads, by its parts: the pair
// loop counts no other.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AllStatistics.h"
#include "statistics/AdjustedFastEpistasis.h"
#include "statistics/AdjustedWu.h"
#include "statistics/DPrime.h"
#include "statistics/JointEffects.h"
#include "statistics/RSquared.h"
#include "statistics/WellekZiegler.h"

namespace quiva {
namespace {

using Factory = std::function<std::unique_ptr<Statistic>()>;

// Each row sets both part flags on a fresh statistic, so no state carries over between rows. The
// expected result is the cases alone only when the case-control part is off and the case-only part
// is on. The combination with both parts off is not covered.
TEST(TablesReadTest, TheCaseOnlyPartReadsTheCasesAlone) {
  const std::vector<std::pair<std::string, Factory>> interactionTests = {
      {"JE", [] { return std::make_unique<JointEffects>(0.01, 0.01, 5); }},
      {"AWU", [] { return std::make_unique<AdjustedWu>(0.01, 0.01); }},
      {"AFE", [] { return std::make_unique<AdjustedFastEpistasis>(0.01, 0.01); }},
      {"WZ", [] { return std::make_unique<WellekZiegler>(0.01, 0.01); }},
  };
  struct Parts {
    bool caseControl;
    bool caseOnly;
    GenotypeTables read;
  };
  const Parts parts[] = {{true, true, GenotypeTables::both},
                         {true, false, GenotypeTables::both},
                         {false, true, GenotypeTables::cases}};
  for (const auto& [name, make] : interactionTests) {
    for (const Parts& p : parts) {
      auto statistic = make();
      statistic->setCaseControlTest(p.caseControl);
      statistic->setCaseOnlyTest(p.caseOnly);
      EXPECT_EQ(statistic->getTablesRead(), p.read) << name << " " << p.caseControl << p.caseOnly;
      // The clone is taken after the flags are set, so it must carry them over for its answer to
      // match.
      EXPECT_EQ(statistic->clone()->getTablesRead(), p.read) << name;
    }
  }
  EXPECT_EQ(DPrime().getTablesRead(), GenotypeTables::both);
  EXPECT_EQ(RSquared().getTablesRead(), GenotypeTables::both);
}

TEST(TablesReadTest, AScanReadsWhatAnyOfItsStatisticsReads) {
  // Switches off only the case-control part; the case-only flag stays as the constructor left it.
  auto caseOnly = [] {
    auto test = std::make_unique<AdjustedFastEpistasis>(0.01, 0.01);
    test->setCaseControlTest(false);
    return test;
  };
  // The vector holds move-only pointers and is given up to AllStatistics, so each scan builds its
  // own.
  std::vector<std::unique_ptr<Statistic>> alone;
  alone.push_back(caseOnly());
  alone.push_back(caseOnly());
  EXPECT_EQ(AllStatistics(std::move(alone), nullptr, FilterType::all, 0).getTablesRead(), GenotypeTables::cases);
  // One DPrime, which reads both tables, is enough to widen the result from cases to both.
  std::vector<std::unique_ptr<Statistic>> mixed;
  mixed.push_back(caseOnly());
  mixed.push_back(std::make_unique<DPrime>());
  EXPECT_EQ(AllStatistics(std::move(mixed), nullptr, FilterType::all, 0).getTablesRead(), GenotypeTables::both);
}

}  // namespace
}  // namespace quiva
