// Regression models of one SNP pair.
//
// Parameters are numbered: 1 intercept, 2 anchor SNP (first window), 3
// partner SNP (second window), 4 interaction (product of the two codes),
// 5, 6, ... the covariates in the order the covariate data holds them. The
// model without the interaction term is M3, the one with it M4.
//
// Genotype codes enter as the numbers 0, 1, 2; a subject with code 3 at
// either SNP is left out. Every per-subject list is walked in `.fam` order.
//
// Gradients and Hessians are dense: the gradient has one entry per fitted
// term in design order (1, anchor, partner, [interaction], covariates), and
// the Hessian is the row-major square matrix in the same order. Newton's
// method pairs them with the fitted parameters by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/CovariateData.h"
#include "data/JointGenotypeCounts.h"

namespace quiva {

/// A design is singular when eliminating its cross-product matrix (X'X, or
/// the weighted X'WX) without row exchanges meets a pivot not above this
/// share of the pivot column's own diagonal element. The pivot over the
/// diagonal is 1 - R^2 of that column on the columns before it. Exactly
/// collinear columns leave rounding, 1e-16 to 1e-13; below 1e-10 the normal
/// equations would lose more than the ten digits that the printed six of
/// double's sixteen allow, so the estimates would be arbitrary.
constexpr double singularPivotTolerance = 1e-10;

/// Whether the symmetric n x n row-major `crossProducts` have such a pivot
/// (a zero column is singular too); `work` holds n x n scratch doubles.
bool hasSingularPivot(const double* crossProducts, std::size_t n, double* work);

class Model {
 public:
  Model() = default;
  virtual ~Model() = default;
  Model& operator=(const Model&) = delete;

  /// Sets parameter `number`; numbers not set before are added (with 0 for
  /// any lower number not set yet).
  virtual void setParameter(unsigned int number, double value);
  /// The negative log-likelihood at the current parameters; 0 here.
  virtual double negLogLikelihood() { return 0; }
  /// The number of gradient entries (fitted terms); 0 here.
  virtual std::size_t getGradientSize(bool /*interaction*/) const { return 0; }
  /// Writes the gradient of the negative log-likelihood (getGradientSize entries).
  virtual void getGradientVector(double* /*gradient*/, bool /*interaction*/) {}
  /// Writes the Hessian of the negative log-likelihood, row-major, taken at
  /// the parameters of the last gradient.
  virtual void getHessianMatrix(double* /*hessian*/, bool /*interaction*/) {}

  /// Calls setParameter(numbers[k], values[k]) for k = 0..count-1.
  void setNewParameters(const unsigned int* numbers, const double* values, std::size_t count);
  /// Parameter `number`; 0 when it was never set.
  double getParameter(unsigned int number) const {
    return number < parameters.size() ? parameters[number] : 0.0;
  }

  /// Binds the covariate data (not owned) and switches the model to covariate mode.
  void setCovariateData(const CovariateData* data) {
    covariateData = data;
    useCovariates = data != nullptr;
  }
  bool getUseCovariates() const { return useCovariates; }
  /// The number of covariates, 0 without covariate data.
  std::size_t getNoOfCovariates() const { return covariateData ? covariateData->getNoOfCovariates() : 0; }

  /// Binds the genotype lists of the current pair (not owned).
  virtual void setSNPs(const GenotypeCode* anchor, const GenotypeCode* partner) {
    anchorSNP = anchor;
    partnerSNP = partner;
  }

  /// The case/control statuses (2 case, 1 control, 0 missing), copied.
  void setCaseControls(const std::vector<std::uint8_t>& statuses) { caseControls = statuses; }
  const std::vector<std::uint8_t>& getCaseControls() const { return caseControls; }
  /// Sets the status of every subject whose flag is 0 to 0 (missing); the
  /// walk ends at the end of either list.
  void updateCaseControlCovarWithMissing(const std::vector<std::uint8_t>& covariateNotMissing);

 protected:
  /// Copies parameters, bindings and statuses; only model clones use it.
  Model(const Model& other) = default;

  /// parameters[number]; entry 0 is unused.
  std::vector<double> parameters;
  bool useCovariates = false;
  const CovariateData* covariateData = nullptr;
  const GenotypeCode* anchorSNP = nullptr;
  const GenotypeCode* partnerSNP = nullptr;
  std::vector<std::uint8_t> caseControls;
};

class Model2SNPs : public Model {
 public:
  Model2SNPs() = default;

  /// A copy for another worker of a multi-threaded scan, sharing the
  /// read-only data; null for a model whose fits depend on earlier pairs.
  virtual std::unique_ptr<Model2SNPs> cloneModel() const { return nullptr; }

  /// Also keeps parameters 1 to 4 in beta0 to beta3.
  void setParameter(unsigned int number, double value) override;

  /// Binds the two joint genotype tables (cases, controls) of the pair.
  virtual void setJointGenoTypeCounts(const JointGenotypeCounts* /*cases*/,
                                      const JointGenotypeCounts* /*controls*/) {}
  /// Subjects used by the last least-squares fit.
  virtual unsigned int getNoNonMissingSubjects() const { return 0; }
  /// Whether the pair's data can identify the anchor, partner and interaction
  /// coefficients, and the anchor and partner ones apart.
  virtual bool checkAnchorSNPData() const { return true; }
  virtual bool checkPartnerSNPData() const { return true; }
  virtual bool checkInteractionSNPData() const { return true; }
  virtual bool checkAnchorDiffPartnerSNPData() const { return true; }
  /// Least-squares fit of the intercept, the selected terms and the
  /// covariates; writes the residual sum of squares. False here.
  virtual bool fitModel(double& /*rss*/, bool /*anchor*/, bool /*partner*/,
                        bool /*interaction*/) {
    return false;
  }
  /// The interaction's diagonal element of the inverse cross-product matrix.
  virtual bool calc_g44(double& /*g44*/, bool /*covariates*/) { return true; }

  double getBeta0() const { return beta0; }
  double getBeta1() const { return beta1; }
  double getBeta2() const { return beta2; }
  double getBeta3() const { return beta3; }

 protected:
  Model2SNPs(const Model2SNPs& other) = default;

  double beta0 = 0, beta1 = 0, beta2 = 0, beta3 = 0;
};

}  // namespace quiva
