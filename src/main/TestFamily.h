// Test families: the options of one kind of test. A family's test option
// ("-je") creates a new statistic from the family's pending settings; its
// sub-options ("-je-thcc p") store pending settings and act on the family's
// most recently created statistic once the family is named. Each family
// puts the rows of its options into the option table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Statistic.h"
#include "main/OptionTable.h"
#include "main/RunParameters.h"

namespace quiva {

using StatisticsList = std::vector<std::unique_ptr<Statistic>>;

class TestFamily {
 public:
  TestFamily(const char* code, const char* help) : code(code), help(help) {}
  virtual ~TestFamily() = default;
  TestFamily(const TestFamily&) = delete;
  TestFamily& operator=(const TestFamily&) = delete;

  /// The family's code: its test option is "-" + code, its sub-options
  /// "-" + code + "-" + suffix.
  const char* getCode() const { return code; }

  /// Appends the rows of the family's options to `rows`: the test option,
  /// which appends a statistic to `statistics`, then the sub-options. The
  /// rows act on this family and on `statistics`, which must outlive them.
  virtual void addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics);

  /// Whether the family's tests use the case-only base-pair gap.
  virtual bool usesCaseOnlyGap() const { return false; }

  /// Completes the family's statistics once every option is read and the
  /// input names are checked.
  virtual void finishOptions(RunParameters& /*parameters*/, StatisticsList& /*statistics*/) {}

  bool isNamed() const { return named; }

 protected:
  virtual std::unique_ptr<Statistic> createStatistic() = 0;
  /// Appends a new statistic from the pending settings and makes it current.
  void addStatistic(StatisticsList& statistics);
  /// Where the usage text lists the test option.
  virtual UsageSection getTestOptionSection() const { return UsageSection::test; }
  /// The row of the sub-option "-" + code + "-" + `suffix`.
  OptionRow makeSubOptionRow(std::string_view suffix, ValueKind kind, std::string valueNames, std::string help,
                             UsageSection section, std::function<void(const OptionValue&)> target) const;
  /// The row of "-**-so": the current statistic's columns are left out.
  OptionRow makeSuppressRow();

  /// The family's most recently created statistic (owned by the list), or
  /// nullptr while the family is not named.
  Statistic* current = nullptr;
  bool named = false;

 private:
  const char* code;
  /// The usage text's description of the test option.
  const char* help;
};

/// The p-value threshold of every test until an option sets another.
inline constexpr double defaultPvalueThreshold = 0.0001;

/// The option pattern shared by the four interaction tests: -**-thcc, -**-thco,
/// -**-th, -**-cc-only, -**-co-only and -**-so.
class InteractionTestFamily : public TestFamily {
 public:
  using TestFamily::TestFamily;
  void addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) override;
  bool usesCaseOnlyGap() const override { return true; }

 protected:
  /// "-**-th" reached the family.
  virtual void onBothThreshold(double /*p*/) {}

  double pendingThresholdCC = defaultPvalueThreshold;
  double pendingThresholdCO = defaultPvalueThreshold;
};

class JointEffectsFamily final : public InteractionTestFamily {
 public:
  JointEffectsFamily() : InteractionTestFamily("je", "do joint effects test") {}
  void addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) override;
  /// Creates the default test when no test was named.
  void createDefaultTest(StatisticsList& statistics);
  /// The default test as options, as the usage text shows it ("-je",
  /// "-je-th 1e-4", ...).
  std::vector<std::string> getDefaultTestOptions() const;

 protected:
  std::unique_ptr<Statistic> createStatistic() override;
  void onBothThreshold(double p) override { pendingBothThreshold = p; }

 private:
  /// -1 while "-je-th" was not given.
  double pendingBothThreshold = -1;
  unsigned int pendingCellMinimum = 5;
};

using TestFamilies = std::vector<std::unique_ptr<TestFamily>>;

/// Every family of the program, in the order of the usage text: je, awu, wz,
/// afe, lr, lin, rsq, dprime.
TestFamilies makeTestFamilies();

/// Append the families of the other interaction tests (awu, wz, afe), of the
/// regression tests (lr, lin) and of the linkage statistics (rsq, dprime).
void addInteractionTestFamilies(TestFamilies& families);
void addRegressionFamilies(TestFamilies& families);
void addLinkageFamilies(TestFamilies& families);

}  // namespace quiva
