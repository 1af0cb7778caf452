#include "analysis/Statistic.h"

#include "main/Output.h"
#include "numeric/Distributions.h"

namespace quiva {

void Statistic::outputTotalCounts() {
  out("Total SNP pairs calculated: ");
  out(totalCalculated);
  out("\n");
  out("Total SNP pair statistics passing threshold: ");
  out(totalPassed);
  out("\n");
}

void Statistic::setCaseControls(const std::vector<std::uint8_t>& /*caseControls*/) {}

void Statistic::setThresholdCC(const double& p) { thresholdCC = getChiSqThreshold(p); }

void Statistic::setThresholdCO(const double& p) { thresholdCO = getChiSqThreshold(p); }

}  // namespace quiva
