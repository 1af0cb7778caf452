// The adjusted fast epistasis test: a quick stand-in for the haplotype log
// odds ratio of the adjusted Wu test. The double heterozygotes are split
// evenly between the two phases, the four haplotypes are counted straight from
// a group's corrected table, and the variance of their log odds ratio comes
// from the delta method over the nine cells. Each group is corrected on its
// own account (0.5 in every cell only when one of its cells is 0).
#pragma once

#include <memory>
#include <ostream>

#include "statistics/AdjustedFastEpistasisLanes.h"
#include "statistics/AdjustedJointGenotypeCounts.h"
#include "statistics/LogOddsRatioTest.h"

namespace quiva {

class AdjustedFastEpistasis final : public LogOddsRatioTest {
 public:
  /// Thresholds as p-values; 1 or more gives the chi-square threshold 0.
  AdjustedFastEpistasis(const double& pValueCC, const double& pValueCO);

  /// The log odds ratio ln(H_ab H_AB / (H_aB H_Ab)) of the doubled haplotype
  /// counts of an adjusted table, and its variance sum (dL/dc)^2 c over the
  /// nine cells. The table must have no zero cell.
  static void calculateLogOddsAdjustedVariance(double& logOddsRatio, double& variance,
                                               const AdjustedJointGenotypeCounts& table);

  std::unique_ptr<Statistic> clone() const override;
  bool getUsesPairBatches() const override { return true; }
  void evaluateStatistic(const bool& tooClose) override;
  void outputResults(RowText& resultsFile) override;

 private:
  AdjustedJointGenotypeCounts adjustedCases;
  AdjustedJointGenotypeCounts adjustedControls;


  AdjustedFastEpistasisLanes lanes{};
};

}  // namespace quiva
