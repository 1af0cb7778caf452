#include "statistics/RSquared.h"

#include "main/Output.h"
#include "statistics/GenotypeCorrelation.h"

namespace quiva {

void RSquared::calculateRSquared(double& rSquared, const AdjustedJointGenotypeCounts& table) {
  const double r = getGenotypeCodeMoments(table).correlation;
  rSquared = r * r;
}

std::unique_ptr<Statistic> RSquared::clone() const {
  auto copy = std::make_unique<RSquared>(*this);
  copy->resetTotals();
  return copy;
}

void RSquared::evaluateStatistic(const bool& /*tooClose*/) {
  adjustedCases.setAdjustedCounts(false, casesCounts, false);
  calculateRSquared(caseRSquared, adjustedCases);
  adjustedControls.setAdjustedCounts(false, controlsCounts, false);
  calculateRSquared(controlRSquared, adjustedControls);
  ++totalCalculated;
}

void RSquared::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  resultsFile << "CASE_RSQ CTRL_RSQ";
}

void RSquared::outputResults(RowText& resultsFile) {
  if (suppressResults) return;
  resultsFile << Real{caseRSquared} << ' ' << Real{controlRSquared};
}

void RSquared::outputSummaryResults() {
  out("Statistic: R^2\n");
  outputTotalCounts();
  out("\n");
}

}  // namespace quiva
