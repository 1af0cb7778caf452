// Linear regression of a quantitative trait y on the genotype codes a
// (anchor) and b (partner), their product and optionally covariates, fitted
// by ordinary least squares through the normal equations X'X beta = X'y.
//
// A subject is used when both codes are known, its trait is neither the
// missing-trait code nor a value that did not read as a number, and, with
// covariates, all its covariate values are present. The cross products of
// the full design (1, a, b, ab, z1..zK) over the used subjects are summed
// once per pair and shared by the fits of M3 and M4 and by g44; each fit
// takes the rows and columns of its own terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/QuantitiveTraits.h"
#include "data/TraitGenotypeSums.h"
#include "regression/LinearCovariateScreen.h"
#include "regression/Model.h"

namespace quiva {

class TwoSNPLinearRegModel final : public Model2SNPs {
 public:
  explicit TwoSNPLinearRegModel(double missingTraitValue = -9);
  /// Shares the trait values; the working space is the copy's own.
  TwoSNPLinearRegModel(const TwoSNPLinearRegModel& other) = default;

  std::unique_ptr<Model2SNPs> cloneModel() const override {
    return std::make_unique<TwoSNPLinearRegModel>(*this);
  }

  void setSNPs(const GenotypeCode* anchor, const GenotypeCode* partner) override {
    Model::setSNPs(anchor, partner);
    sumsValid = false;
  }

  unsigned int getNoNonMissingSubjects() const override { return noNonMissingSubjects; }
  /// Takes the trait values of the subjects.
  void setupQuantitiveTraits(const Subjects& subjects);
  /// Decides once which subjects may be used (trait and covariates present),
  /// for genotype lists of `noOfSubjects` codes; call after the traits and the
  /// covariate data are set and before the first fit.
  void prepareSubjects(std::size_t noOfSubjects);

  /// Least-squares fit of the intercept and the selected terms (and the
  /// covariates in covariate mode). Writes the residual sum of squares;
  /// false when it is not finite or the design is singular (see
  /// singularPivotTolerance).
  bool fitModel(double& rss, bool anchor, bool partner, bool interaction) override;
  bool fitModelCovar(double& rss, bool anchor, bool partner, bool interaction);

  /// The (4, 4) element of the inverse of the full X'X: false when not
  /// finite or the design is singular. With covariates a negative value
  /// becomes 0.
  bool calc_g44(double& g44, bool covariates) override;
  bool calc_g44Covar(double& g44);

  /// Without covariates: the interaction's F statistic of the bound pair and
  /// its used subjects, from per-cell sums of the centred trait. It agrees
  /// with the one of fitModel to rounding only (the sums are taken in another
  /// order, and M4's fit follows from M3's), which is enough to tell pairs far
  /// from a threshold. False when a code or interaction column is (almost)
  /// dependent on the others, when either fit is not finite or when M4
  /// leaves almost no residual; the pair then needs the exact fits.
  bool screenInteraction(double& fStatistic, unsigned int& noUsedSubjects);
  /// Names the bound anchor by its SNP number, so that the screen need not
  /// compare genotype lists; 0 names nothing.
  void setAnchorNumber(std::uint32_t snpNumber) { anchorNumber = snpNumber; }
  /// With covariates: the screen's F of the pair of these packed blocks (the
  /// bound lists where a block is null) and a bound on its distance from the
  /// exact fits' F; false when the pair needs the exact fits. The anchor is
  /// named by its SNP number, as for setAnchorNumber.
  /// `partnerIndex` as for LinearCovariateScreen::screenPair.
  bool screenInteractionCovar(const std::uint8_t* anchorPacked, const std::uint8_t* partnerPacked,
                              std::uint32_t anchorNumber, std::size_t partnerIndex, CovariateScreenResult& result);
  /// Whether each partner's genotypes stay at their address for the whole
  /// scan (a stored window), so that the screen may keep sums per partner.
  void setPartnerStays(bool stays) { partnerStays = stays; }
  /// The partner's packed block for the screen, which then reads it instead
  /// of the partner's list; null to read the list.
  void setPartnerPacked(const std::uint8_t* packed) { partnerPacked = packed; }

 private:
  /// Sums the cross products of the full design over the used subjects.
  void accumulateSums();
  /// Solves the normal equations of the design columns `columns` (0-based
  /// positions in the full design) and sets their parameters; false, with
  /// the parameters untouched, when the design is singular.
  bool solveForColumns(std::size_t noOfColumns);
  /// The fit of fitModel and fitModelCovar: the intercept, the selected terms
  /// and, `withCovariates`, every covariate column.
  bool fitColumns(double& rss, bool anchor, bool partner, bool interaction, bool withCovariates);
  double residualSumOfSquares(bool anchor, bool partner, bool interaction);

  /// Filled once before the pair loop, then read only (shared by clones).
  std::shared_ptr<QuantitiveTraits> quantitiveTraits;
  double missingTraitValue;
  unsigned int noNonMissingSubjects = 0;

  /// Per subject: trait (and covariates) present.
  std::vector<std::uint8_t> traitUsable;
  std::size_t noOfSubjects = 0;
  bool subjectsPrepared = false;

  /// The sums of the current pair: full X'X (row-major, p x p with p = 4 + K)
  /// and X'y, and the number of used subjects.
  bool sumsValid = false;
  std::size_t designSize = 4;
  std::vector<double> crossProducts;
  std::vector<double> crossProductsY;
  unsigned int noUsed = 0;

  /// The screen: the traits less their mean (0 where not usable), the
  /// prepared anchor and a copy of its genotype list, to see when it changes.
  std::vector<double> centredTraits;
  AnchorTraitWeights anchorWeights;
  std::vector<GenotypeCode> screenedAnchor;
  bool anchorPrepared = false;
  std::uint32_t anchorNumber = 0;
  std::uint32_t preparedNumber = 0;
  const std::uint8_t* partnerPacked = nullptr;
  bool partnerStays = false;
  /// The screen with covariates.
  LinearCovariateScreen covariateScreen;

  /// Working space of the solves.
  std::vector<std::size_t> columns;
  std::vector<double> matrix;
  std::vector<double> solution;
  std::vector<double> inverse;
  std::vector<double> designRow;
  std::vector<double> pivotWork;
};

}  // namespace quiva
