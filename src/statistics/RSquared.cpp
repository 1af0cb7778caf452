#include "statistics/RSquared.h"

#include "data/ProcessorLevel.h"
#include "base/Output.h"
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
  static const GenotypeCorrelationKernel correlate = getGenotypeCorrelationKernel(getProcessorLevel());
  if (batchPair != noBatchPair) {
    if (startsNewBatch()) {
      for (std::size_t k = 0; k < pairBatch->size; ++k) {
        lanes.tables.set(k, pairBatch->cases[k]);
        lanes.tables.set(GenotypeCorrelationLanes::controls + k, pairBatch->controls[k]);
      }
      correlate(lanes, pairBatch->size, true, false);
    }
    // calculateRSquared's r * r.
    const double caseR = lanes.correlation[batchPair];
    const double controlR = lanes.correlation[GenotypeCorrelationLanes::controls + batchPair];
    caseRSquared = caseR * caseR;
    controlRSquared = controlR * controlR;
    ++totalCalculated;
    return;
  }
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
