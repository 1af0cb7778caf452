#include <algorithm>
#include <memory>

#include "main/TestFamily.h"
#include "statistics/AdjustedFastEpistasis.h"
#include "statistics/AdjustedWu.h"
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
  explicit PlainInteractionTestFamily(const char* code) : code(code) {}
  const char* getCode() const override { return code; }

 protected:
  std::unique_ptr<Statistic> createStatistic() override {
    return std::make_unique<Test>(pendingThresholdCC, pendingThresholdCO);
  }

 private:
  const char* code;
};

/// D' or r squared: no sub-options, and a pass flag fixed once the whole list
/// of statistics and the filter are known.
template <typename Linkage>
class LinkageFamily final : public TestFamily {
 public:
  explicit LinkageFamily(const char* code) : code(code) {}
  const char* getCode() const override { return code; }
  std::vector<std::string_view> getSubOptionSuffixes() const override { return {}; }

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
  bool processSubOption(std::string_view /*suffix*/, const std::string& /*option*/,
                        OptionReader& /*reader*/) override {
    return false;
  }

 private:
  const char* code;
};

}  // namespace

void addGenotypeTableFamilies(TestFamilies& families) {
  families.push_back(std::make_unique<PlainInteractionTestFamily<AdjustedWu>>("awu"));
  families.push_back(std::make_unique<PlainInteractionTestFamily<AdjustedFastEpistasis>>("afe"));
  families.push_back(std::make_unique<PlainInteractionTestFamily<WellekZiegler>>("wz"));
  families.push_back(std::make_unique<LinkageFamily<DPrime>>("dprime"));
  families.push_back(std::make_unique<LinkageFamily<RSquared>>("rsq"));
}

}  // namespace quiva
