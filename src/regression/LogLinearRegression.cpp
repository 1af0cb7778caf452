/*
 * Carries out the steps common to both regression tests: copying a test for a clone, counting
 * evaluated pairs, writing the column header and loading and reporting covariates, while the
 * fitting itself is left to the derived class's fitModels.
 */
#include "regression/LogLinearRegression.h"

#include "base/Output.h"

namespace quiva {

LogLinearRegression::LogLinearRegression(const LogLinearRegression& other)
    : Statistic(other),
      columns(other.columns),
      testStatistic(other.testStatistic),
      useCovariates(other.useCovariates),
      covariateFileName(other.covariateFileName),
      covariateNames(other.covariateNames),
      covariateMissingValue(other.covariateMissingValue),
      model(other.model->cloneModel()),
      covariateData(other.covariateData),
      m3FitStatus(other.m3FitStatus),
      m4FitStatus(other.m4FitStatus) {}

void LogLinearRegression::evaluateStatistic(const PairView& pair) {
  fitModels(pair);
  // Counts the pair whatever its fit statuses say, so unsupported pairs are included.
  ++totalCalculated;
}

void LogLinearRegression::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  const char* separator = "";
  for (const char* name : columns.names) {
    resultsFile << separator << columns.prefix << (useCovariates ? "_COVAR_" : "_") << name;
    separator = " ";
  }
}

void LogLinearRegression::setupCovariates(const Subjects& subjects) {
  // Assigning releases this object's hold on any earlier data, while clones sharing it keep
  // theirs; the model's raw pointer must therefore be renewed right afterwards.
  covariateData =
      std::make_shared<const CovariateData>(covariateFileName, covariateNames, subjects, covariateMissingValue);
  model->setCovariateData(covariateData.get());
  model->updateCaseControlCovarWithMissing(covariateData->getCovariateNotMissing());
}

void LogLinearRegression::outputCovariateSummary() const {
  // Tests the name, not useCovariates, which setCovariateFile switches on even for an empty name.
  if (covariateFileName.empty()) return;
  out("Covariate file: ");
  out(covariateFileName);
  if (!covariateNames.empty()) {
    out(" (using covariate(s) \"");
    out(covariateNames);
    out("\" with missing value ");
  } else {
    out(" (using all covariates, with missing value ");
  }
  // Completes the parenthesis that either branch left open.
  out(covariateMissingValue);
  out(")");
  out("\n");
}

}  // namespace quiva
