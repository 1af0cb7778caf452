// The option families of the two regression tests, "-lr" and "-lin": a
// p-value threshold ("-th", "-thcc"), a covariate file with its selection and
// missing value ("-covar", "-covar-name", "-covar-number", "-covar-miss")
// and "-so". Only the threshold counts when given before the test option.
#include <memory>
#include <vector>

#include "main/TestFamily.h"
#include "regression/LinearRegression.h"
#include "regression/LogisticRegression.h"

namespace quiva {

namespace {

/// The family of a regression test `Test`, created with the pending p-value
/// threshold, which `setThreshold` gives the current test.
template <typename Test, auto setThreshold>
class RegressionFamily final : public TestFamily {
 public:
  using TestFamily::TestFamily;
  void addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) override;

 protected:
  std::unique_ptr<Statistic> createStatistic() override { return std::make_unique<Test>(pendingThreshold); }

 private:
  Test* currentRegression() const { return static_cast<Test*>(current); }

  double pendingThreshold = defaultPvalueThreshold;
};

template <typename Test, auto setThreshold>
void RegressionFamily<Test, setThreshold>::addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) {
  TestFamily::addOptionRows(rows, statistics);
  auto threshold = [this](const OptionValue& value) {
    pendingThreshold = value.number;
    if (named) (currentRegression()->*setThreshold)(pendingThreshold);
  };
  rows.push_back(makeSubOptionRow("th", ValueKind::number, "t", "p-value threshold for either test",
                                  UsageSection::sharedSubOption, threshold));
  rows.push_back(makeSubOptionRow("thcc", ValueKind::number, "t", "p-value threshold for case/control test",
                                  UsageSection::sharedSubOption, threshold));
  rows.push_back(makeSubOptionRow("covar", ValueKind::inputFile, "covars.dat", "set covariates",
                                  UsageSection::subOption, [this](const OptionValue& value) {
                                    if (named) currentRegression()->setCovariateFile(value.text);
                                  }));
  auto selection = [this](const OptionValue& value) {
    if (named) currentRegression()->setCovariateNames(value.text);
  };
  rows.push_back(makeSubOptionRow("covar-number", ValueKind::text, "no", "covariate numbers, no",
                                  UsageSection::subOption, selection));
  rows.push_back(makeSubOptionRow("covar-name", ValueKind::text, "na", "covariate names, na", UsageSection::subOption,
                                  selection));
  rows.push_back(makeSubOptionRow("covar-miss", ValueKind::number, "x", "missing covariate value, x",
                                  UsageSection::subOption, [this](const OptionValue& value) {
                                    if (named) currentRegression()->setCovariateMissingValue(value.number);
                                  }));
  rows.push_back(makeSuppressRow());
}

}  // namespace

void addRegressionFamilies(TestFamilies& families) {
  families.push_back(std::make_unique<RegressionFamily<LogisticRegression, &LogisticRegression::setThresholdCC>>(
      "lr", "do logistic regression test"));
  families.push_back(std::make_unique<RegressionFamily<LinearRegression, &LinearRegression::setThreshold>>(
      "lin", "do linear regression test"));
}

}  // namespace quiva
