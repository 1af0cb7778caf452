#include "statistics/RSquared.h"

#include "data/ProcessorLevel.h"
#include "statistics/GenotypeCorrelation.h"

namespace quiva {

namespace {

constexpr LinkageLabels rSquaredLabels{"R^2", "RSQ"};

}  // namespace

RSquared::RSquared() : LinkageStatistic(rSquaredLabels) {}

double RSquared::calculateRSquared(const AdjustedJointGenotypeCounts& table) {
  const double r = getGenotypeCodeMoments(table).correlation;
  return r * r;
}

std::unique_ptr<Statistic> RSquared::clone() const {
  auto copy = std::make_unique<RSquared>(*this);
  copy->resetTotals();
  return copy;
}

void RSquared::evaluateStatistic(bool /*tooClose*/) {
  static const GenotypeCorrelationKernel correlate = getGenotypeCorrelationKernel(getProcessorLevel());
  if (batchPair != noBatchPair) {
    if (startsNewBatch()) {
      lanes.tables.setBatch(*pairBatch, true);
      correlate(lanes, pairBatch->size, true, false);
    }
    // calculateRSquared's r * r.
    const double caseR = lanes.correlation[batchPair];
    const double controlR = lanes.correlation[GenotypeCorrelationLanes::controls + batchPair];
    caseValue = caseR * caseR;
    controlValue = controlR * controlR;
    ++totalCalculated;
    return;
  }
  caseValue = calculateRSquared(getCorrectedCounts(*casesCounts));
  controlValue = calculateRSquared(getCorrectedCounts(*controlsCounts));
  ++totalCalculated;
}

}  // namespace quiva
