// The option families of the two regression tests, "-lr" and "-lin": a
// p-value threshold ("-th", "-thcc"), a covariate file with its selection and
// missing value ("-covar", "-covar-name", "-covar-number", "-covar-miss")
// and "-so". Only the threshold counts when given before the test option.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "main/TestFamily.h"
#include "regression/LogLinearRegression.h"

namespace quiva {

class RegressionFamily : public TestFamily {
 public:
  /// Gives every test of the family the first `.bed` name.
  void finishOptions(RunParameters& parameters, StatisticsList& statistics) override;
  std::vector<std::string_view> getSubOptionSuffixes() const override {
    return {"th", "thcc", "covar", "covar-name", "covar-number", "covar-miss", "so"};
  }

 protected:
  std::unique_ptr<Statistic> createStatistic() override;
  bool processSubOption(std::string_view suffix, const std::string& option, OptionReader& reader) override;
  virtual std::unique_ptr<LogLinearRegression> createRegression() = 0;
  /// A threshold reached the current test.
  virtual void applyThreshold(double p) = 0;
  LogLinearRegression* currentRegression() const { return static_cast<LogLinearRegression*>(current); }

  double pendingThreshold = 0.0001;
  /// The family's tests, in creation order (owned by the statistics list).
  std::vector<LogLinearRegression*> created;
};

class LogisticRegressionFamily final : public RegressionFamily {
 public:
  const char* getCode() const override { return "lr"; }

 protected:
  std::unique_ptr<LogLinearRegression> createRegression() override;
  void applyThreshold(double p) override;
};

class LinearRegressionFamily final : public RegressionFamily {
 public:
  const char* getCode() const override { return "lin"; }

 protected:
  std::unique_ptr<LogLinearRegression> createRegression() override;
  void applyThreshold(double p) override;
};

}  // namespace quiva
