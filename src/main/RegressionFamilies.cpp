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

std::unique_ptr<Statistic> LogisticRegressionFamily::createStatistic() {
  return std::make_unique<LogisticRegression>(pendingThreshold);
}

void LogisticRegressionFamily::applyThreshold(double p) { current->setThresholdCC(p); }

std::unique_ptr<Statistic> LinearRegressionFamily::createStatistic() {
  return std::make_unique<LinearRegression>(pendingThreshold);
}

void LinearRegressionFamily::applyThreshold(double p) { static_cast<LinearRegression*>(current)->setThreshold(p); }

void addRegressionFamilies(TestFamilies& families) {
  families.push_back(std::make_unique<LogisticRegressionFamily>());
  families.push_back(std::make_unique<LinearRegressionFamily>());
}

}  // namespace quiva
