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

#include "regression/LogisticCovariateKernel.h"
#include "regression/Model.h"
#include "regression/TableLogisticFit.h"

namespace quiva {

class TwoSNPLogRegModel final : public Model2SNPs {
 public:
  TwoSNPLogRegModel() = default;
  /// Shares the covariates; the working space is the copy's own.
  TwoSNPLogRegModel(const TwoSNPLogRegModel& other) = default;
  std::unique_ptr<Model2SNPs> cloneModel() const override { return std::make_unique<TwoSNPLogRegModel>(*this); }

  void setParameter(unsigned int number, double value) override {
    Model2SNPs::setParameter(number, value);
    expLinearPredictorsCurrent = false;
    cellSumsCurrent = false;
    derivativesCurrent = false;
  }
  void setSNPs(const GenotypeCode* anchor, const GenotypeCode* partner) override {
    anchorSplit = false;
    setPartnerSNP(anchor, partner);
  }
  /// Binds the next pair of the anchor SNP of the last pair, which
  /// `anchor` still holds: its subjects' split by anchor code is kept.
  void setPartnerSNP(const GenotypeCode* anchor, const GenotypeCode* partner) {
    Model2SNPs::setSNPs(anchor, partner);
    expLinearPredictorsCurrent = false;
    cellSumsCurrent = false;
    derivativesCurrent = false;
    designSumsCurrent = false;
    pairPrepared = false;
    memoCells = memoSums = 0;
  }

  /// Covariate mode: a likelihood whose point is the end of a Newton step
  /// from the last gradient that its quadratic model predicts to change the
  /// likelihood by less than `change` is most likely Newton's method's last,
  /// and is computed without the derivatives' sums. 0 (the default): never.
  void setLikelihoodOnlyBelow(double change) { likelihoodOnlyBelow = change; }

  /// Covariate mode: evaluate subject by subject in plain code (true) rather
  /// than with the vector kernels of LogisticCovariateKernel (the default);
  /// the two agree to rounding, and the plain one is what the kernels are
  /// tested against.
  void setSubjectBySubject(bool on) {
    subjectBySubject = on;
    memoCells = memoSums = 0;
    expLinearPredictorsCurrent = false;
    cellSumsCurrent = false;
    derivativesCurrent = false;
    designSumsCurrent = false;
  }

  /// The occupied cells are read here: bind the tables once they are filled.
  void setJointGenoTypeCounts(const JointGenotypeCounts* cases, const JointGenotypeCounts* controls) override;
  /// The occupied cells of the bound tables.
  const OccupiedCells& getOccupiedCells() const { return cells; }

  /// In table mode also keeps eta and exp(eta) of every occupied cell, which
  /// the gradient and Hessian at the same parameters reuse.
  double negLogLikelihood() override;
  /// Also keeps the sums of the gradient and Hessian at the same parameters
  /// (or, subject by subject, exp(eta) of every contributing subject).
  double negLogLikelihoodCovar();

  /// 3 or 4 SNP terms, then the covariates in covariate mode.
  std::size_t getGradientSize(bool interaction) const override {
    return (interaction ? 4u : 3u) + (useCovariates ? getNoOfCovariates() : 0u);
  }
  void getGradientVector(double* gradient, bool interaction) override;
  void getGradientVectorCovar(double* gradient, bool interaction);
  void getHessianMatrix(double* hessian, bool interaction) override;
  /// Subject by subject it uses the exp(eta) values of the last gradient:
  /// call right after it.
  void getHessianMatrixCovar(double* hessian, bool interaction);

  /// Covariate mode, subject by subject: the plain evaluations.
  double negLogLikelihoodBySubject();
  void getGradientVectorBySubject(double* gradient, bool interaction);
  void getHessianMatrixBySubject(double* hessian, bool interaction);

  /// Tests on the bound tables: some case or control has anchor code 1 or 2;
  /// partner code 1 or 2; anchor code 1 or 2 and partner code 1 or 2; anchor
  /// code different from partner code.
  bool checkAnchorSNPData() const override;
  bool checkPartnerSNPData() const override;
  bool checkInteractionSNPData() const override;
  bool checkAnchorDiffPartnerSNPData() const override;

  /// Whether the design of M3 (`interaction` false) or M4 over the pair's
  /// cells or contributing subjects is singular (see singularPivotTolerance):
  /// no fit can identify its coefficients.
  bool isDesignSingular(bool interaction);
  /// Table mode, for a design that is not singular: whether some nonzero
  /// coefficient vector b gives x.b >= 0 on every occupied cell that holds
  /// cases and x.b <= 0 on every one that holds controls, strictly on some
  /// cell (complete or quasi-complete separation): the likelihood then has
  /// no finite maximum. Decided exactly on the cells' integer design rows.
  bool isSeparated(bool interaction) const;
  /// Covariate mode, right after a likelihood at the current parameters:
  /// whether some contributing subject's fitted probability lies within
  /// `tolerance` of its outcome.
  bool fitsAnOutcomeWithin(double tolerance);

 private:
  /// Subjects walked in covariate mode.
  std::size_t getNoOfSubjects() const;
  /// Sizes the parameters and every per-subject buffer of covariate mode.
  void sizeCovariateWorkingSpace(std::size_t noOfSubjects, std::size_t noOfCovariates);
  /// Whether the vector kernels evaluate covariate mode.
  bool usesKernels() const {
    return !subjectBySubject && getNoOfCovariates() <= LogisticCovariateKernels::maxCovariates;
  }
  /// Once per run: the covariate rows and the buffers.
  void layOutRun();
  /// Once per anchor SNP: its usable subjects by anchor code and outcome.
  void splitAnchor();
  /// The kernels' cells of the bound pair and its pair sums.
  void preparePair();
  /// The kernels' view of the prepared cells.
  LogisticCellData cellView();
  /// Whether the current point ends a Newton step from the last gradient
  /// that is most likely the fit's last (see setLikelihoodOnlyBelow).
  bool isStepLikelyLast() const;
  /// The design rows (1, i, j, i j) of the occupied cells, in cell order.
  void getCellRows(long long (*rows)[4]) const;

  template <std::size_t M>
  void getHessianMatrixTables(double* hessian);
  /// Adds w x x' over the contributing subjects to the upper triangle of
  /// the square `matrix` of the design x = (1, i, j, [i j], z1..zK), with w
  /// = weightOf(n) for the n-th contributing subject.
  template <typename Weight>
  void addSubjectCrossProducts(double* matrix, bool interaction, Weight weightOf);

  const JointGenotypeCounts* caseCounts = nullptr;
  const JointGenotypeCounts* controlCounts = nullptr;
  /// The occupied cells of the bound tables.
  OccupiedCells cells;
  double cellLinearPredictor(unsigned c) const {
    return beta0 + cells.i[c] * beta1 + cells.j[c] * beta2 + cells.ij[c] * beta3;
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
  std::size_t noOfContributing = 0;
  /// Working space: one subject's design row and the Hessian's upper triangle.
  std::vector<double> designRow;
  /// Covariate mode: X'X of the full design over the bound pair's
  /// contributing subjects, when designSumsCurrent is set; and scratch space
  /// for the singularity checks.
  std::vector<double> designSums;
  bool designSumsCurrent = false;
  std::vector<double> designWork;
  std::vector<double> pivotWork;

  bool subjectBySubject = false;
  /// The kernels' data, laid out once per run: each subject's covariates.
  bool runLaidOut = false;
  std::vector<double> subjectRows;
  /// The anchor SNP's usable subjects, with their rows, those with code i
  /// and outcome y (1 case, 0 control) from anchorGroupStarts[2 i + y] to
  /// anchorGroupStarts[2 i + y + 1], when anchorSplit is set.
  bool anchorSplit = false;
  std::vector<std::uint32_t> anchorGroups;
  std::vector<double> anchorRows;
  std::size_t anchorGroupStarts[7] = {};
  /// Scratch: the partner codes of an anchor group's subjects.
  std::vector<std::uint8_t> subjectCodes;
  /// The bound pair's cells (see LogisticCellData): the covariates in
  /// columns of `capacity` doubles, with their pair sums and the
  /// covariates' case sums, when pairPrepared is set.
  bool pairPrepared = false;
  std::size_t capacity = 0;
  std::vector<double> cellColumns;
  std::vector<const double*> cellColumnStarts;
  /// The segments' places and sizes (the view's pointers are cellView's).
  LogisticCellData cellLayout;
  std::vector<double> pairSums, caseCovariateSums;
  /// The cells' sums of the last pass, at the current parameters when
  /// cellSumsCurrent is set, and the Hessian combined from them for
  /// `derivativesFor` with the last gradient.
  std::vector<double> cellSums;
  bool cellSumsCurrent = false;
  std::vector<double> derivativesHessian;
  bool derivativesCurrent = false;
  bool derivativesFor = false;
  /// Each cell's sum of the logs at memoGenotypeParts[c] and
  /// memoCoefficients (the covariates'), where bit c of memoCells is set;
  /// with its sums in cellSums where bit c of memoSums is set.
  double cellLogs[9] = {};
  double memoGenotypeParts[9] = {};
  std::vector<double> memoCoefficients;
  unsigned memoCells = 0, memoSums = 0;
  /// The last gradient and its point, until the next likelihood.
  double likelihoodOnlyBelow = 0;
  std::vector<double> stepGradient, stepPoint;
  bool stepInteraction = false;
  bool stepKnown = false;
};

}  // namespace quiva
