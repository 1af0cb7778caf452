// The BOOST test of a pair: the likelihood ratio of the saturated log-linear
// model of the 3 x 3 x 2 table (first SNP, second SNP, status) against the
// homogeneous-association model, with (r - 1)(c - 1) degrees of freedom for
// the r and c genotypes of the two SNPs that occur among the pair's
// subjects. A pair with no degree of freedom has no test: "NA", never
// passing. The Kirkwood bound (BoostLikelihood.h) settles the pairs that
// cannot pass; the others, and every pair that gets a row, are fitted.
#pragma once

#include <array>
#include <memory>
#include <ostream>

#include "analysis/Statistic.h"
#include "statistics/BoostLikelihood.h"

namespace quiva {

class BoostTest final : public Statistic {
 public:
  explicit BoostTest(double pValue);

  std::unique_ptr<Statistic> clone() const override;
  void setThresholdCC(double p) override;
  void setSubjects(const Subjects& subjects) override;
  MissingSubjects getMissingSubjects(const SubjectCounts& counts) const override;
  void evaluateStatistic(const PairView& pair) override;
  void outputHeader(std::ostream& resultsFile) override;
  void outputResults(RowText& resultsFile, const PairView& pair) override;
  void outputSummaryResults() override;
  const char* getSNPSummaryPrefix() const override { return "BOOST"; }

  /// The degrees of freedom of the pair evaluated last (0 for a pair without a test).
  unsigned getDegreesOfFreedom() const { return degreesOfFreedom; }

 private:
  BoostTest(const BoostTest& other) = default;

  /// The statistic of `pair`, the pair evaluated last (NaN for a pair
  /// without a test), fitted if the screen left it out.
  double getStatistic(const PairView& pair);

  /// The p-value threshold, at most 1, and its chi-square for 1 to 4 degrees
  /// of freedom (index 0 unused).
  double pValueThreshold = 0;
  std::array<double, 5> chiSqThresholds{};
  /// n ln n up to the run's subjects, shared by the clones.
  std::shared_ptr<const CountEntropyTable> entropies;
  /// How far below the threshold a bound still gets the fit.
  double margin = 0;

  unsigned degreesOfFreedom = 0;
  double statistic = 0;
  bool statisticFitted = false;
};

}  // namespace quiva
