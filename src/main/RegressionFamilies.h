// The option families of the two regression tests, "-lr" and "-lin": a
// p-value threshold ("-th", "-thcc"), a covariate file with its selection and
// missing value ("-covar", "-covar-name", "-covar-number", "-covar-miss")
// and "-so". Only the threshold counts when given before the test option.
#pragma once

#include <memory>
#include <vector>

#include "main/TestFamily.h"
#include "regression/LogLinearRegression.h"

namespace quiva {

class RegressionFamily : public TestFamily {
 public:
  using TestFamily::TestFamily;
  void addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) override;

 protected:
  /// A threshold reached the current test.
  virtual void applyThreshold(double p) = 0;
  LogLinearRegression* currentRegression() const { return static_cast<LogLinearRegression*>(current); }

  double pendingThreshold = defaultPvalueThreshold;
};

class LogisticRegressionFamily final : public RegressionFamily {
 public:
  LogisticRegressionFamily() : RegressionFamily("lr", "do logistic regression test") {}

 protected:
  std::unique_ptr<Statistic> createStatistic() override;
  void applyThreshold(double p) override;
};

class LinearRegressionFamily final : public RegressionFamily {
 public:
  LinearRegressionFamily() : RegressionFamily("lin", "do linear regression test") {}

 protected:
  std::unique_ptr<Statistic> createStatistic() override;
  void applyThreshold(double p) override;
};

}  // namespace quiva
