// Logistic regression of case/control status on the genotype codes i (anchor)
// and j (partner), their product and optionally covariates z1..zK:
// logit P(case) = eta = b0 + i b1 + j b2 + i j b3 + sum_k zk t_k.
//
// Without covariates the data of a pair are its two joint genotype tables,
// and every sum runs over the nine cells weighted by their counts, so a
// Newton step costs the same whatever the number of subjects. With covariates
// every sum runs over the subjects whose codes are known and whose status is
// not 0 (a subject with a missing covariate has status 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "regression/Model.h"

namespace quiva {

class TwoSNPLogRegModel final : public Model2SNPs {
 public:
  TwoSNPLogRegModel() = default;
  /// Shares the covariates; the working space is the copy's own.
  TwoSNPLogRegModel(const TwoSNPLogRegModel& other) = default;
  std::unique_ptr<Model2SNPs> cloneModel() const override { return std::make_unique<TwoSNPLogRegModel>(*this); }

  void setParameter(const unsigned int& number, const double& value) override {
    Model2SNPs::setParameter(number, value);
    expLinearPredictorsCurrent = false;
  }
  void setSNPs(const GenotypeCode* anchor, const GenotypeCode* partner) override {
    Model2SNPs::setSNPs(anchor, partner);
    expLinearPredictorsCurrent = false;
  }

  /// The occupied cells are read here: bind the tables once they are filled.
  void setJointGenoTypeCounts(const JointGenotypeCounts* cases, const JointGenotypeCounts* controls) override;

  /// In table mode also keeps eta and exp(eta) of every occupied cell, which
  /// the gradient and Hessian at the same parameters reuse.
  double negLogLikelihood() override;
  /// Also keeps exp(eta) of every contributing subject, which the gradient
  /// at the same parameters then reuses.
  double negLogLikelihoodCovar();

  /// 3 or 4 SNP terms, then the covariates in covariate mode.
  std::size_t getGradientSize(const bool& interaction) const override {
    return (interaction ? 4u : 3u) + (useCovariates ? getNoOfCovariates() : 0u);
  }
  void getGradientVector(double* gradient, const bool& interaction) override;
  /// Also keeps exp(eta) of every contributing subject for the Hessian.
  void getGradientVectorCovar(double* gradient, const bool& interaction);
  void getHessianMatrix(double* hessian, const bool& interaction) override;
  /// Uses the exp(eta) values of the last gradient: call right after it.
  void getHessianMatrixCovar(double* hessian, const bool& interaction);

  /// Tests on the bound tables: some case or control has anchor code 1 or 2;
  /// partner code 1 or 2; anchor code 1 or 2 and partner code 1 or 2; anchor
  /// code different from partner code.
  bool checkAnchorSNPData() const override;
  bool checkPartnerSNPData() const override;
  bool checkInteractionSNPData() const override;
  bool checkAnchorDiffPartnerSNPData() const override;

 private:
  /// Subjects walked in covariate mode.
  std::size_t getNoOfSubjects() const;
  /// Sizes the parameters and every per-subject buffer of covariate mode.
  void sizeCovariateWorkingSpace(std::size_t noOfSubjects, std::size_t noOfCovariates);
  /// Whether cell (i, j) holds any subject.
  bool cellOccupied(unsigned i, unsigned j) const {
    return caseCounts->counts[i][j] != 0 || controlCounts->counts[i][j] != 0;
  }

  template <std::size_t M>
  void getHessianMatrixTables(double* hessian);

  const JointGenotypeCounts* caseCounts = nullptr;
  const JointGenotypeCounts* controlCounts = nullptr;
  /// The occupied cells of the bound tables in (anchor, partner) order: the
  /// codes, their product, the cases and all subjects of each cell.
  unsigned noOfCells = 0;
  double cellI[9] = {}, cellJ[9] = {}, cellIJ[9] = {}, cellCases[9] = {}, cellSubjects[9] = {};
  double cellLinearPredictor(unsigned c) const {
    return beta0 + cellI[c] * beta1 + cellJ[c] * beta2 + cellIJ[c] * beta3;
  }
  /// Whether cellEta and cellExp hold the values at the current parameters.
  bool cellsCurrent() const {
    return cellExpCurrent && cellExpBeta[0] == beta0 && cellExpBeta[1] == beta1 && cellExpBeta[2] == beta2 &&
           cellExpBeta[3] == beta3;
  }
  /// eta and exp(eta) of each occupied cell at cellExpBeta, when
  /// cellExpCurrent is set.
  double cellEta[9] = {};
  double cellExp[9] = {};
  double cellExpBeta[4] = {};
  bool cellExpCurrent = false;
  /// exp(eta) of every contributing subject, in subject order, at the
  /// current parameters when expLinearPredictorsCurrent is set.
  std::vector<double> expLinearPredictors;
  bool expLinearPredictorsCurrent = false;
  /// Working space of the likelihood: eta, ln(exp(eta) + 1) and whether the
  /// subject is a case, for every contributing subject.
  std::vector<double> linearPredictors;
  std::vector<double> logTerms;
  std::vector<std::uint8_t> contributingIsCase;
  /// Working space: one subject's design row and the Hessian's upper triangle.
  std::vector<double> designRow;
};

}  // namespace quiva
