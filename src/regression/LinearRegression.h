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

  /// Takes the trait values from the subjects.
  void setSubjects(const std::shared_ptr<const FamilyFile>& subjects) override;
  /// Reads the covariates when a file is named and decides which subjects
  /// are used (reading the trait values from the `.fam` file of the `.bed`
  /// name when no subjects were given); the statuses play no part.
  void setCaseControls(const std::vector<std::uint8_t>& caseControls) override;
  MissingSubjects getMissingSubjects(const SubjectCounts& counts) const override {
    return counts.traitValues > 0 ? MissingSubjects::none : MissingSubjects::traitValues;
  }
  /// A new first window may reuse an earlier one's address and visit counts,
  /// so the screen forgets its prepared anchor, and its partners' sums.
  void setSNPWindows(const SNPWindow* first, const SNPWindow* second) override;
  /// The test reads the genotype lists, never the joint genotype tables.
  bool getCalcJointGenotypes() const override { return false; }
  void fitModels() override;
  void outputResults(RowText& resultsFile) override;
  void outputSummaryResults() override;

  void setThreshold(double p);
  /// The standard error of the interaction coefficient, or -1 when g44 is
  /// not finite (NaN for a negative g44 without covariates).
  double calculateSE();

  double getPvalueThreshold() const { return pvalueThreshold; }
  /// The results of the current pair (the exact fits are made first when
  /// the screen had settled the pair without them).
  double getFStatistic() {
    completeFits();
    return fStatistic;
  }
  double getPvalue() {
    completeFits();
    return pvalue;
  }
  unsigned int getDegreesOfFreedom() {
    completeFits();
    return degreesOfFreedom;
  }

 private:
  LinearRegression(const LinearRegression& other);

  /// Fits M3 and M4 subject by subject and sets the statuses, F and p.
  void fitExactly();
  /// Makes the exact fits of a pair that the screen settled.
  void completeFits();
  /// Without covariates: true when the screen shows that the pair's p-value
  /// lies above the threshold, so that it fails without the exact fits.
  bool screenedOut();
  /// With covariates: the same from the covariate screen.
  bool screenedOutWithCovariates();
  /// The F below which a pair with nu degrees of freedom surely fails.
  double getScreenLimit(unsigned int nu);

  TwoSNPLinearRegModel* linearModel;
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
  /// With covariates, where the second window stores every SNP's packed
  /// block for the run: its first block, from which a block's place names
  /// the partner; null otherwise.
  const std::uint8_t* firstPartnerBlock = nullptr;
};

}  // namespace quiva
