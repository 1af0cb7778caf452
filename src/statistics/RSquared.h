// r squared of the two SNPs, for cases and controls: the squared correlation
// of their genotype codes over each group's corrected table (the r of the
// Wellek-Ziegler test).
#pragma once

#include <memory>
#include <ostream>

#include "statistics/AdjustedJointGenotypeCounts.h"
#include "statistics/GenotypeCorrelationLanes.h"
#include "statistics/LinkageStatistic.h"

namespace quiva {

class RSquared final : public LinkageStatistic {
 public:
  RSquared() = default;

  /// r^2 of an adjusted table, which must have no zero cell.
  static void calculateRSquared(double& rSquared, const AdjustedJointGenotypeCounts& table);

  std::unique_ptr<Statistic> clone() const override;
  bool getUsesPairBatches() const override { return true; }
  void evaluateStatistic(const bool& tooClose) override;
  void outputHeader(std::ostream& resultsFile) override;
  void outputResults(RowText& resultsFile) override;
  void outputSummaryResults() override;

 private:
  AdjustedJointGenotypeCounts adjustedCases;
  AdjustedJointGenotypeCounts adjustedControls;
  double caseRSquared = 0;
  double controlRSquared = 0;

  GenotypeCorrelationLanes lanes{};
};

}  // namespace quiva
