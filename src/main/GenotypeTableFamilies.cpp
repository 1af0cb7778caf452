#include <algorithm>
#include <memory>

#include "main/TestFamily.h"
#include "statistics/AdjustedFastEpistasis.h"
#include "statistics/AdjustedWu.h"
#include "statistics/BoostTest.h"
#include "statistics/DPrime.h"
#include "statistics/LinkageStatistic.h"
#include "statistics/RSquared.h"
#include "statistics/WellekZiegler.h"

namespace quiva {

namespace {

/// An interaction test with only the shared sub-options, created from the
/// pending case/control and case-only thresholds.
template <typename Test>
class PlainInteractionTestFamily final : public InteractionTestFamily {
 public:
  using InteractionTestFamily::InteractionTestFamily;

 protected:
  std::unique_ptr<Statistic> createStatistic() override {
    return std::make_unique<Test>(pendingThresholdCC, pendingThresholdCO);
  }
};

/// D' or r squared: no sub-options, and a pass flag fixed once the whole list
/// of statistics and the filter are known.
template <typename Linkage>
class LinkageFamily final : public TestFamily {
 public:
  using TestFamily::TestFamily;

  /// A run of linkage statistics only writes every pair, under either filter.
  /// Beside a test the flag is true under "-filter-all" (never blocks) and
  /// false under "-filter-any" (never admits).
  void finishOptions(RunParameters& parameters, StatisticsList& statistics) override {
    const bool onlyLinkage = std::all_of(statistics.begin(), statistics.end(), [](const auto& statistic) {
      return dynamic_cast<const LinkageStatistic*>(statistic.get()) != nullptr;
    });
    const bool passed = onlyLinkage || parameters.filterType == FilterType::all;
    for (auto& statistic : statistics) {
      if (dynamic_cast<const Linkage*>(statistic.get()) != nullptr) statistic->setThresholdPassed(passed);
    }
  }

 protected:
  std::unique_ptr<Statistic> createStatistic() override { return std::make_unique<Linkage>(); }
  /// Reported, not tested: the usage text lists them among the general options.
  UsageSection getTestOptionSection() const override { return UsageSection::general; }
};

/// BOOST: a case/control test only, with -boost-th (or -boost-thcc) and -boost-so.
class BoostFamily final : public TestFamily {
 public:
  BoostFamily() : TestFamily("boost", "do BOOST test") {}

  void addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) override {
    TestFamily::addOptionRows(rows, statistics);
    auto threshold = [this](const OptionValue& value) {
      pendingThreshold = value.number;
      if (named) current->setThresholdCC(pendingThreshold);
    };
    rows.push_back(makeSubOptionRow("th", ValueKind::number, "t", "p-value threshold for either test",
                                    UsageSection::sharedSubOption, threshold));
    rows.push_back(makeSubOptionRow("thcc", ValueKind::number, "t", "p-value threshold for case/control test",
                                    UsageSection::sharedSubOption, threshold));
    rows.push_back(makeSuppressRow());
  }

 protected:
  std::unique_ptr<Statistic> createStatistic() override { return std::make_unique<BoostTest>(pendingThreshold); }

 private:
  double pendingThreshold = defaultPvalueThreshold;
};

}  // namespace

void addInteractionTestFamilies(TestFamilies& families) {
  families.push_back(std::make_unique<PlainInteractionTestFamily<AdjustedWu>>("awu", "do adjusted Wu test"));
  families.push_back(std::make_unique<PlainInteractionTestFamily<WellekZiegler>>("wz", "do Wellek Ziegler test"));
  families.push_back(
      std::make_unique<PlainInteractionTestFamily<AdjustedFastEpistasis>>("afe", "do adjusted fast epistasis test"));
  families.push_back(std::make_unique<BoostFamily>());
}

void addLinkageFamilies(TestFamilies& families) {
  families.push_back(std::make_unique<LinkageFamily<RSquared>>(
      "rsq", "report R squared statistic between SNP pairs for cases and controls"));
  families.push_back(
      std::make_unique<LinkageFamily<DPrime>>("dprime", "report D' statistic between SNP pairs for cases and controls"));
}

}  // namespace quiva
