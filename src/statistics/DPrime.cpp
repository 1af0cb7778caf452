/*
 * Gives a pair one |D / Dmax| for its cases and one for its controls, by two routes that both end
 * in calculateDPrime. A pair without a batch has its haplotype frequencies estimated one table at
 * a time. For a batch, the kernel runs over the tables when the batch starts, and its pairs then
 * only read their lanes, so the lanes must keep their contents until the next batch.
 */
#include "statistics/DPrime.h"

#include <cmath>

#include "data/ProcessorLevel.h"
#include "statistics/HaplotypeFrequencies.h"

namespace quiva {

namespace {

/// A monomorphic SNP or an empty group has no D': "NA".
constexpr LinkageLabels dPrimeLabels{"D'", "DPRIME", true};

}  // namespace

DPrime::DPrime() : LinkageStatistic(dPrimeLabels) {}

double DPrime::calculateDPrime(double freqAB, double freqAb, double freqaB, double freqab) {
  const double d = freqAB * freqab - freqAb * freqaB;
  double bound1 = 0;
  double bound2 = 0;
  if (d < 0) {
    bound1 = (freqAB + freqAb) * (freqAB + freqaB);
    bound2 = (freqaB + freqab) * (freqab + freqAb);
  } else {
    bound1 = (freqAB + freqAb) * (freqAb + freqab);
    bound2 = (freqAB + freqaB) * (freqaB + freqab);
  }
  // Frequencies 0.4, 0.2, 0, 0.4 give d = 0.16 and bounds 0.36 and 0.16, so D' is 1, as for a pair
  // that lacks one haplotype.
  const double dMax = bound1 > bound2 ? bound2 : bound1;
  return std::fabs(d / dMax);
}

double DPrime::getGroupDPrime(const JointGenotypeCounts* counts) {
  double freqAB = 0, freqAb = 0, freqaB = 0, freqab = 0;
  estimateHaplotypeFrequencies(counts, freqAB, freqAb, freqaB, freqab);
  return calculateDPrime(freqAB, freqAb, freqaB, freqab);
}

std::unique_ptr<Statistic> DPrime::clone() const { return std::make_unique<DPrime>(*this); }

void DPrime::evaluateStatistic(const PairView& pair) {
  // Chosen on the first call and then shared by every clone.
  static const HaplotypeKernel estimate = getHaplotypeKernel(getProcessorLevel());
  if (pair.batch == nullptr) {
    caseValue = getGroupDPrime(pair.cases);
    controlValue = getGroupDPrime(pair.controls);
  } else {
    if (startsNewBatch(*pair.batch)) {
      lanes.tables.setBatch(*pair.batch, true);
      estimate(lanes, pair.batch->size, true, false);
    }
    auto groupDPrime = [this](std::size_t t) {
      return calculateDPrime(lanes.frequencies[0][t], lanes.frequencies[1][t], lanes.frequencies[2][t],
                             lanes.frequencies[3][t]);
    };
    caseValue = groupDPrime(pair.batchPair);
    controlValue = groupDPrime(HaplotypeLanes::controls + pair.batchPair);
  }
  ++totalCalculated;
}

}  // namespace quiva
