/*
 * Computes r squared for cases and controls by squaring their genotype correlations, taken either
 * from lanes filled for a whole batch or from one pair's corrected tables. Both paths set
 * caseValue and controlValue and count the pair once.
 */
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

std::unique_ptr<Statistic> RSquared::clone() const { return std::make_unique<RSquared>(*this); }

void RSquared::evaluateStatistic(const PairView& pair) {
  static const GenotypeCorrelationKernel correlate = getGenotypeCorrelationKernel(getProcessorLevel());
  if (pair.batch != nullptr) {
    // The first pair evaluated from a batch computes the correlations of all its pairs; the later
    // ones only read their lanes.
    if (startsNewBatch(*pair.batch)) {
      lanes.tables.setBatch(*pair.batch, true);
      correlate(lanes, pair.batch->size, true, false);
    }
    // calculateRSquared's r * r.
    const double caseR = lanes.correlation[pair.batchPair];
    const double controlR = lanes.correlation[GenotypeCorrelationLanes::controls + pair.batchPair];
    caseValue = caseR * caseR;
    controlValue = controlR * controlR;
    ++totalCalculated;
    return;
  }
  caseValue = calculateRSquared(getCorrectedCounts(*pair.cases));
  controlValue = calculateRSquared(getCorrectedCounts(*pair.controls));
  ++totalCalculated;
}

}  // namespace quiva
