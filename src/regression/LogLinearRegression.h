// The part shared by the two regression tests: the covariate settings, the
// model and the fit statuses of the current pair.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "analysis/Statistic.h"
#include "data/CovariateData.h"
#include "regression/Model.h"

namespace quiva {

/// How the fit of one model to the current pair ended.
enum class FitStatus {
  fitted,
  /// The data cannot support the model (a SNP without two genotypes, too
  /// few subjects, a singular design).
  unsupportedByData,
  /// No fit was found: no finite estimate exists, or Newton's method failed.
  notFound,
};

class LogLinearRegression : public Statistic {
 public:
  /// Joint genotype tables are needed only without covariates.
  bool getCalcJointGenotypes() const override { return !useCovariates; }
  /// Logistic fits start from the estimates of the anchor's earlier pairs,
  /// and the fits read the windows.
  bool getResultsIndependentOfOrder() const override { return false; }
  /// Fits the models of the pair and counts it; the too-close flag plays no part.
  void evaluateStatistic(const PairView& pair) override;
  /// The four columns, the prefix and "_COVAR" with covariates before each
  /// name: LR_LOG_OR, LR_COVAR_LOG_OR.
  void outputHeader(std::ostream& resultsFile) override;

  /// Fits M3 and M4 to the pair and decides whether it passes.
  virtual void fitModels(const PairView& pair) = 0;
  /// Cases against controls (the logistic test).
  MissingSubjects getMissingSubjects(const SubjectCounts& counts) const override {
    if (counts.cases > 0 && counts.controls > 0) return MissingSubjects::none;
    if (counts.cases == 0 && counts.controls == 0) return MissingSubjects::casesAndControls;
    return counts.cases == 0 ? MissingSubjects::cases : MissingSubjects::controls;
  }
  /// "-lr-covar" / "-lin-covar": the covariate file; switches covariates on.
  void setCovariateFile(const std::string& name) {
    covariateFileName = name;
    useCovariates = true;
  }
  /// "-..-covar-name" / "-..-covar-number": the covariate selection.
  void setCovariateNames(const std::string& names) { covariateNames = names; }
  void setCovariateMissingValue(double value) { covariateMissingValue = value; }

  bool getUseCovariates() const { return useCovariates; }
  FitStatus getM3FitStatus() const { return m3FitStatus; }
  FitStatus getM4FitStatus() const { return m4FitStatus; }
  const Model2SNPs& getModel() const { return *model; }
  const CovariateData* getCovariateData() const { return covariateData.get(); }

 protected:
  /// The names of a test's four columns after its prefix.
  struct ResultColumns {
    const char* prefix;
    std::array<const char*, 4> names;
  };
  LogLinearRegression(std::unique_ptr<Model2SNPs> model, const ResultColumns& columns)
      : columns(columns), model(std::move(model)) {}
  /// Copies the settings, shares the covariate data and clones the model
  /// (null when the model cannot be cloned); only clone() uses it.
  LogLinearRegression(const LogLinearRegression& other);

  /// Reads the covariate file, matched to `subjects`, and hands it to the model.
  void setupCovariates(const Subjects& subjects);
  /// The summary line of the covariate file, when one is used.
  void outputCovariateSummary() const;

  ResultColumns columns;
  double testStatistic = 0;
  bool useCovariates = false;
  std::string covariateFileName;
  std::string covariateNames;
  double covariateMissingValue = -9;
  std::unique_ptr<Model2SNPs> model;
  /// Read only once built; shared with clones, and the model holds a pointer.
  std::shared_ptr<const CovariateData> covariateData;
  FitStatus m3FitStatus = FitStatus::fitted;
  FitStatus m4FitStatus = FitStatus::fitted;
  bool bothModelsFitted() const { return m3FitStatus == FitStatus::fitted && m4FitStatus == FitStatus::fitted; }
};

}  // namespace quiva
