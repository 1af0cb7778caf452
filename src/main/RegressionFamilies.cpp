#include "main/RegressionFamilies.h"

#include "regression/LinearRegression.h"
#include "regression/LogisticRegression.h"

namespace quiva {

bool RegressionFamily::processSubOption(std::string_view suffix, const std::string& option, OptionReader& reader) {
  if (suffix == "th" || suffix == "thcc") {
    pendingThreshold = reader.readDouble(option);
    if (named) applyThreshold(pendingThreshold);
  } else if (suffix == "covar") {
    const std::string name = reader.readInputName(option);
    if (named) currentRegression()->setCovariateFile(name);
  } else if (suffix == "covar-name" || suffix == "covar-number") {
    const std::string selection = reader.readString(option);
    if (named) currentRegression()->setCovariateNames(selection);
  } else if (suffix == "covar-miss") {
    const double missingValue = reader.readDouble(option);
    if (named) currentRegression()->setCovariateMissingValue(missingValue);
  } else if (suffix == "so") {
    if (named) current->setSuppressResults(true);
  } else {
    return false;
  }
  return true;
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
