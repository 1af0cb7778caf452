// Lewontin's D' of the two SNPs, for cases and controls, from each group's
// maximum-likelihood haplotype frequencies on its raw table.
#pragma once

#include <memory>

#include "statistics/HaplotypeLanes.h"
#include "statistics/LinkageStatistic.h"

namespace quiva {

class DPrime final : public LinkageStatistic {
 public:
  DPrime();

  /// |D / Dmax| with D = f_AB f_ab - f_Ab f_aB and Dmax the smaller of the two
  /// bounds of D's sign (D >= 0 or NaN: (f_AB + f_Ab)(f_Ab + f_ab) and
  /// (f_AB + f_aB)(f_aB + f_ab); D < 0: (f_AB + f_Ab)(f_AB + f_aB) and
  /// (f_aB + f_ab)(f_ab + f_Ab)). A monomorphic SNP gives 0/0, NaN.
  static double calculateDPrime(double freqAB, double freqAb, double freqaB, double freqab);
  /// D' of the group in `counts`: estimateHaplotypeFrequencies, then calculateDPrime.
  static double getGroupDPrime(const JointGenotypeCounts* counts);

  std::unique_ptr<Statistic> clone() const override;
  void evaluateStatistic(const PairView& pair) override;

 private:
  HaplotypeLanes lanes{};
};

}  // namespace quiva
