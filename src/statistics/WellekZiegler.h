// The Wellek-Ziegler test: interaction in a group as the correlation r of the
// two SNPs' genotype codes over its corrected table, with a delta-method
// variance over the nine cell proportions. The case-only test compares the
// cases' r with 0, the case/control test the cases' r with the controls'.
// Unlike the other tests it reports the variance, not a standard error.
#pragma once

#include <memory>
#include <ostream>

#include "statistics/AdjustedJointGenotypeCounts.h"
#include "statistics/GenotypeCorrelationLanes.h"
#include "statistics/InteractionTest.h"

namespace quiva {

class WellekZiegler final : public InteractionTest {
 public:
  /// Thresholds as p-values; 1 or more gives the chi-square threshold 0.
  WellekZiegler(const double& pValueCC, const double& pValueCO);

  /// The correlation r of an adjusted table and its variance
  /// [sum g^2 p - (sum g p)^2] / H, g being the derivative of r in each cell
  /// proportion p (the nine treated as free) and H the sum of the cells. The
  /// table must have no zero cell.
  static void calculateRVariance(double& r, double& variance, const AdjustedJointGenotypeCounts& table);

  std::unique_ptr<Statistic> clone() const override;
  bool getUsesPairBatches() const override { return true; }
  void evaluateStatistic(const bool& tooClose) override;
  void outputResults(RowText& resultsFile) override;

 private:
  AdjustedJointGenotypeCounts adjustedCases;
  AdjustedJointGenotypeCounts adjustedControls;

  double caseControlChiSq = 0;
  double caseOnlyChiSq = 0;
  double caseVariance = 0;
  double controlVariance = 0;
  double caseR = 0;
  double controlR = 0;

  GenotypeCorrelationLanes lanes{};
};

}  // namespace quiva
