// The logistic regression interaction test ("-lr"): for every pair the models
// without (M3) and with (M4) the interaction term are fitted by maximum
// likelihood, and the interaction is tested with the likelihood-ratio
// chi-square 2 (L3 - L4) on 1 degree of freedom, L3 and L4 being the
// minimised negative log-likelihoods.
//
// The estimates of the last successful fits of the current anchor SNP are
// remembered and tried as starting points before zeros, so that Newton's
// method starts near the solution. They are forgotten whenever the anchor
// changes: a pair's result depends only on its anchor and the partners before
// it, which every thread count and every piece of a split scan computes in
// the same order.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "regression/FindFit.h"
#include "regression/LogLinearRegression.h"
#include "regression/TableLogisticFit.h"
#include "regression/TwoSNPLogRegModel.h"

namespace quiva {

/// Where Newton's method starts the fit of M3 (intercept and the two SNP terms)
/// and of M4 (and the interaction).
struct StartingPointM3 {
  double beta0 = 0, beta1 = 0, beta2 = 0;
};

struct StartingPointM4 {
  double beta0 = 0, beta1 = 0, beta2 = 0, beta3 = 0;
};

class LogisticRegression final : public LogLinearRegression {
 public:
  /// `pValue`: the case/control p-value threshold; 1 or more passes every pair.
  explicit LogisticRegression(double pValue);

  /// A copy for a worker of a multi-threaded scan.
  std::unique_ptr<Statistic> clone() const override;

  /// Copies the statuses into the model, reads the covariates when a file
  /// is named (a subject with a missing covariate gets status 0) and sets the
  /// remembered estimates to 0.
  void setSubjects(const Subjects& subjects) override;
  /// With covariates the fits read the pair's genotype lists, without them
  /// its tables; a new first SNP (snp1) starts a new anchor.
  void fitModels(const PairView& pair) override;
  void outputResults(RowText& resultsFile, const PairView& pair) override;
  void outputSummaryResults() override;
  const char* getSNPSummaryPrefix() const override { return "LR"; }

  /// With covariates: fit with the plain subject-by-subject sums rather than
  /// the vector kernels, the evaluation the kernels are compared with.
  void setSubjectBySubject(bool on) { logRegModel->setSubjectBySubject(on); }
  /// Without covariates: fit through FindFit and the model's own
  /// evaluations rather than TableLogisticFit, the fits it is compared with.
  void setGeneralFit(bool on) { generalFit = on; }

  double getTestStatistic() const { return testStatistic; }

  static constexpr double tolerance = 1e-6;
  static constexpr unsigned int maxIterationsM3 = 50;
  static constexpr unsigned int maxIterationsM4 = 100;
  /// With covariates, an accepted fit that leaves a fitted probability this
  /// close to its outcome while its coefficients still grow is separated.
  static constexpr double separationTolerance = 1e-6;

 private:
  LogisticRegression(const LogisticRegression& other);

  void setUpInitialParameters();
  /// Sets the remembered estimates to 0, as before the first pair.
  void forgetEstimates();
  void updateM3InitialParameters();
  void updateM4InitialParameters();
  void updateCovarInitialParametersM3();
  void updateCovarInitialParametersM4();
  void updatePrevCovarParametersM3();
  void updatePrevCovarParametersM4();
  /// Sets parameters 5, 6, ... from the covariate starting values of
  /// starting point `key` (0-based) of model 3 or 4.
  void updateCovarParameters(unsigned int key, unsigned int modelNo);
  void setCovariateParameters(const std::vector<double>& values);
  /// Whether M3 (`interaction` false) or M4 has no finite estimate that a
  /// fit could find: a singular design, or, without covariates, separated
  /// cells. Decided from the data before fitting.
  bool hasNoEstimate(bool interaction);
  /// With covariates, for the fit just accepted: whether it is separated,
  /// its coefficients running off while it fits some outcome all but exactly.
  bool fitRunsAway() const;
  /// Whether the fits run on the tables' cells through tableFit.
  bool fitsTables() const { return !useCovariates && !generalFit; }
  /// Sets parameters 1 to 4 of the model.
  void setSNPParameters(const double* beta);

  TwoSNPLogRegModel* logRegModel;
  FindFit findFit;
  TableLogisticFit tableFit;
  bool generalFit = false;
  double l3 = 0, l4 = 0;

  /// The first SNP whose fits the remembered estimates come from.
  std::uint32_t anchorSNP = 0;
  bool anchorKnown = false;
  double m3Beta0 = 0, m3Beta1 = 0, m3Beta2 = 0;
  double m4Beta0 = 0, m4Beta1 = 0, m4Beta2 = 0, m4Beta3 = 0;
  std::vector<double> prevCovarParametersM3;
  std::vector<double> prevCovarParametersM4;
  /// Starting points in the order tried: M3 last fit, zeros; M4 this pair's
  /// M3 with the last interaction, this pair's M3 with 0, last M4, zeros.
  std::array<StartingPointM3, 2> initialParametersM3{};
  std::array<StartingPointM4, 4> initialParametersM4{};
  /// The covariate starting values of the same starting points.
  std::array<std::vector<double>, 2> covarInitialParametersM3;
  std::array<std::vector<double>, 4> covarInitialParametersM4;

  /// Fitted parameter numbers of M3 ({1, 2, 3, 5, ..}) and M4 ({1, .., 4 + K}).
  std::vector<unsigned int> parametersM3;
  std::vector<unsigned int> parametersM4;
  /// All parameter numbers and as many zeros, to reset the model per pair.
  std::vector<unsigned int> allParameters;
  std::vector<double> zeros;
  std::size_t noOfCovariates = 0;
};

}  // namespace quiva
