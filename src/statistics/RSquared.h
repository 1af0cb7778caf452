// r squared of the two SNPs, for cases and controls: the squared correlation
// of their genotype codes over each group's corrected table (the r of the
// Wellek-Ziegler test).
#pragma once

#include <memory>

#include "statistics/AdjustedJointGenotypeCounts.h"
#include "statistics/GenotypeCorrelationLanes.h"
#include "statistics/LinkageStatistic.h"

namespace quiva {

class RSquared final : public LinkageStatistic {
 public:
  RSquared();

  /// r^2 of an adjusted table, which must have no zero cell.
  static double calculateRSquared(const AdjustedJointGenotypeCounts& table);

  std::unique_ptr<Statistic> clone() const override;
  void evaluateStatistic(const PairView& pair) override;

 private:

  GenotypeCorrelationLanes lanes{};
};

}  // namespace quiva
