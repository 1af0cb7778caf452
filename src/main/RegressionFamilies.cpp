#include "main/RegressionFamilies.h"

#include "regression/LinearRegression.h"
#include "regression/LogisticRegression.h"

namespace quiva {

void RegressionFamily::addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) {
  TestFamily::addOptionRows(rows, statistics);
  auto threshold = [this](const OptionValue& value) {
    pendingThreshold = value.number;
    if (named) applyThreshold(pendingThreshold);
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

void RegressionFamily::finishOptions(RunParameters& parameters, StatisticsList& /*statistics*/) {
  // Every test of the family, not only the current one, needs the `.bed`
  // name: the linear test reads its traits from the `.fam` file, and both
  // match covariates to its subjects.
  for (LogLinearRegression* regression : created) regression->setFilename(parameters.bedFileName1);
}

std::unique_ptr<Statistic> RegressionFamily::createStatistic() {
  std::unique_ptr<LogLinearRegression> statistic = createRegression();
  created.push_back(statistic.get());
  return statistic;
}

std::unique_ptr<LogLinearRegression> LogisticRegressionFamily::createRegression() {
  return std::make_unique<LogisticRegression>(pendingThreshold);
}

void LogisticRegressionFamily::applyThreshold(double p) { current->setThresholdCC(p); }

std::unique_ptr<LogLinearRegression> LinearRegressionFamily::createRegression() {
  return std::make_unique<LinearRegression>(pendingThreshold);
}

void LinearRegressionFamily::applyThreshold(double p) { static_cast<LinearRegression*>(current)->setThreshold(p); }

void addRegressionFamilies(TestFamilies& families) {
  families.push_back(std::make_unique<LogisticRegressionFamily>());
  families.push_back(std::make_unique<LinearRegressionFamily>());
}

}  // namespace quiva
