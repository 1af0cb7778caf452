#include "statistics/DPrime.h"

#include <cmath>

#include "main/Output.h"
#include "statistics/HaplotypeFrequencies.h"

namespace quiva {

void DPrime::calculateDPrime(double& dPrime, const double& freqAB, const double& freqAb, const double& freqaB,
                             const double& freqab) {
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
  const double dMax = bound1 > bound2 ? bound2 : bound1;
  dPrime = std::fabs(d / dMax);
}

double DPrime::getGroupDPrime(const JointGenotypeCounts* counts) {
  double freqAB = 0, freqAb = 0, freqaB = 0, freqab = 0;
  estimateHaplotypeFreqsEM(counts, freqAB, freqAb, freqaB, freqab);
  double dPrime = 0;
  calculateDPrime(dPrime, freqAB, freqAb, freqaB, freqab);
  return dPrime;
}

std::unique_ptr<Statistic> DPrime::clone() const {
  auto copy = std::make_unique<DPrime>(*this);
  copy->resetTotals();
  return copy;
}

void DPrime::evaluateStatistic(const bool& /*tooClose*/) {
  caseDPrime = getGroupDPrime(casesCounts);
  controlDPrime = getGroupDPrime(controlsCounts);
  ++totalCalculated;
}

void DPrime::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  resultsFile << "CASE_DPRIME CTRL_DPRIME";
}

void DPrime::outputResults(RowText& resultsFile) {
  if (suppressResults) return;
  if (std::isfinite(caseDPrime)) {
    resultsFile << Real{caseDPrime} << ' ';
  } else {
    resultsFile << "NA ";
  }
  if (std::isfinite(controlDPrime)) {
    resultsFile << Real{controlDPrime};
  } else {
    resultsFile << "NA";
  }
}

void DPrime::outputSummaryResults() {
  out("Statistic: D'\n");
  outputTotalCounts();
  out("\n");
}

}  // namespace quiva
