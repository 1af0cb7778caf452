// The linear regression interaction test ("-lin"): for every pair the
// quantitative trait of the `.fam` file is regressed by least squares on the
// two genotype codes without (M3) and with (M4) their product, and the
// interaction is tested with the partial F statistic on 1 and nu degrees of
// freedom, nu = used subjects - 4 - number of covariates.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "regression/LogLinearRegression.h"
#include "regression/TwoSNPLinearRegModel.h"

namespace quiva {

class LinearRegression final : public LogLinearRegression {
 public:
  /// `pValue`: the p-value threshold, clamped to [0, 1]; 1 passes every pair.
  explicit LinearRegression(double pValue);

  /// A pair's result depends on that pair alone, so workers of a
  /// multi-threaded scan may each evaluate a copy.
  std::unique_ptr<Statistic> clone() const override;

  /// Takes the trait values from the subjects, reads the covariates when a
  /// file is named and decides which subjects are used; the statuses play
  /// no part.
  void setSubjects(const Subjects& subjects) override;
  MissingSubjects getMissingSubjects(const SubjectCounts& counts) const override {
    return counts.traitValues > 0 ? MissingSubjects::none : MissingSubjects::traitValues;
  }
  /// The test reads the genotype lists, never the joint genotype tables.
  bool getCalcJointGenotypes() const override { return false; }
  /// The screens keep what they prepared for a first SNP while snp1 stays
  /// the same, and per partner where the second window's SNPs stay in place.
  void fitModels(const PairView& pair) override;
  void outputResults(RowText& resultsFile, const PairView& pair) override;
  void outputSummaryResults() override;
  const char* getSNPSummaryPrefix() const override { return "LIN"; }

  void setThreshold(double p);
  /// The standard error of the interaction coefficient, or -1 when g44 is
  /// not finite (NaN for a negative g44 without covariates).
  double calculateSE();

  double getPvalueThreshold() const { return pvalueThreshold; }
  /// The results of the pair evaluated last: of a pair that the screen
  /// settled, only once its row is written.
  double getFStatistic() const { return fStatistic; }
  double getPvalue() const { return pvalue; }
  unsigned int getDegreesOfFreedom() const { return degreesOfFreedom; }

 private:
  /// Copies the settings and the results; the model is the copy's own.
  LinearRegression(const LinearRegression& other) = default;

  TwoSNPLinearRegModel& linearModel() { return static_cast<TwoSNPLinearRegModel&>(*model); }

  /// Fits M3 and M4 subject by subject and sets the statuses, F and p.
  void fitExactly();
  /// Makes the exact fits of `pair`, if the screen settled it.
  void completeFits(const PairView& pair);
  /// Without covariates: true when the screen shows that the pair's p-value
  /// lies above the threshold, so that it fails without the exact fits.
  bool screenedOut();
  /// With covariates: the same from the covariate screen.
  bool screenedOutWithCovariates(const PairView& pair);
  /// The F below which a pair with nu degrees of freedom surely fails.
  double getScreenLimit(unsigned int nu);

  double pvalueThreshold = 0;
  double fStatistic = 0;
  double pvalue = 1;
  double rssM3 = 0;
  double rssM4 = 0;
  unsigned int degreesOfFreedom = 0;
  /// The current pair was settled by the screen; its exact fits are not made yet.
  bool fitsPending = false;
  /// getScreenLimit by degrees of freedom; NaN where not yet computed.
  /// Shared with clones: the workers of a multi-threaded scan meet the same
  /// degrees of freedom, and each limit costs a few hundred p-values.
  std::shared_ptr<std::vector<std::atomic<double>>> screenLimits;
};

}  // namespace quiva
