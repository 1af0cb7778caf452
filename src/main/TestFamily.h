// Test families: the options of one kind of test. A family's test option
// ("-je") creates a new statistic from the family's pending settings; its
// sub-options ("-je-thcc p") store pending settings and act on the family's
// most recently created statistic once the family is named.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Statistic.h"
#include "main/OptionReader.h"
#include "main/RunParameters.h"

namespace quiva {

using StatisticsList = std::vector<std::unique_ptr<Statistic>>;

class TestFamily {
 public:
  virtual ~TestFamily() = default;

  /// The family's code: its test option is "-" + code, its sub-options
  /// "-" + code + "-" + suffix.
  virtual const char* getCode() const = 0;

  /// Handles the test option (`suffix` empty) or a sub-option; returns false
  /// when the suffix is not one of the family's, leaving the option
  /// unrecognised. Values are read from `reader`.
  bool processOption(std::string_view suffix, const std::string& option, OptionReader& reader,
                     StatisticsList& statistics);

  /// The suffixes of the family's sub-options ("thcc" for "-je-thcc"),
  /// which unrecognised options are compared with for a hint.
  virtual std::vector<std::string_view> getSubOptionSuffixes() const = 0;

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
  /// Handles a sub-option; false when `suffix` is not the family's.
  virtual bool processSubOption(std::string_view suffix, const std::string& option, OptionReader& reader) = 0;

  /// The family's most recently created statistic (owned by the list), or
  /// nullptr while the family is not named.
  Statistic* current = nullptr;
  bool named = false;
};

/// The option pattern shared by the four interaction tests: -**-thcc, -**-thco,
/// -**-th, -**-cc-only, -**-co-only and -**-so.
class InteractionTestFamily : public TestFamily {
 public:
  bool usesCaseOnlyGap() const override { return true; }
  std::vector<std::string_view> getSubOptionSuffixes() const override {
    return {"thcc", "thco", "th", "cc-only", "co-only", "so"};
  }

 protected:
  bool processSubOption(std::string_view suffix, const std::string& option, OptionReader& reader) override;
  /// Sub-options of one family beyond the shared pattern.
  virtual bool processExtraSubOption(std::string_view /*suffix*/, const std::string& /*option*/,
                                     OptionReader& /*reader*/) {
    return false;
  }
  /// "-**-th" reached the family.
  virtual void onBothThreshold(double /*p*/) {}

  double pendingThresholdCC = 0.0001;
  double pendingThresholdCO = 0.0001;
};

class JointEffectsFamily final : public InteractionTestFamily {
 public:
  const char* getCode() const override { return "je"; }
  std::vector<std::string_view> getSubOptionSuffixes() const override {
    std::vector<std::string_view> suffixes = InteractionTestFamily::getSubOptionSuffixes();
    suffixes.push_back("cellmin");
    return suffixes;
  }
  /// Creates the default test when no test was named.
  void createDefaultTest(StatisticsList& statistics);

 protected:
  std::unique_ptr<Statistic> createStatistic() override;
  bool processExtraSubOption(std::string_view suffix, const std::string& option, OptionReader& reader) override;
  void onBothThreshold(double p) override { pendingBothThreshold = p; }

 private:
  /// -1 while "-je-th" was not given.
  double pendingBothThreshold = -1;
  unsigned int pendingCellMinimum = 5;
};

using TestFamilies = std::vector<std::unique_ptr<TestFamily>>;

/// Every family of the program, in a fixed order: je, awu, afe, wz, dprime,
/// rsq, lr, lin.
TestFamilies makeTestFamilies();

/// Append the families of the other genotype-table tests (awu, afe, wz,
/// dprime, rsq) and of the regression tests (lr, lin).
void addGenotypeTableFamilies(TestFamilies& families);
void addRegressionFamilies(TestFamilies& families);

}  // namespace quiva
