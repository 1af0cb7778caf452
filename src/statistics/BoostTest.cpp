#include "statistics/BoostTest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/Output.h"
#include "numeric/Distributions.h"

namespace quiva {

namespace {

// The bound and the fit round differently: a bound this close below the
// threshold still gets the fit. Both sum terms of at most N ln N (N the
// pair's subjects, at most the run's) with a few dozen roundings each, far
// inside this margin.
double screenMargin(std::uint32_t subjects) {
  const double n = std::max<double>(subjects, 2.0);
  return 1e-9 * (1.0 + n * std::log(n));
}

}  // namespace

BoostTest::BoostTest(double pValue) { BoostTest::setThresholdCC(pValue); }

std::unique_ptr<Statistic> BoostTest::clone() const { return std::unique_ptr<BoostTest>(new BoostTest(*this)); }

void BoostTest::setThresholdCC(double p) {
  Statistic::setThresholdCC(p);
  pValueThreshold = std::min(p, 1.0);
  for (unsigned df = 1; df < chiSqThresholds.size(); ++df) chiSqThresholds[df] = getChiSqThreshold(p, df);
}

void BoostTest::setSubjects(const Subjects& subjects) {
  entropies = std::make_shared<const CountEntropyTable>(subjects.getNoOfSubjects());
  // The run's subjects bound every pair's: one margin for all pairs spares a
  // log per pair.
  margin = screenMargin(subjects.getNoOfSubjects());
}

MissingSubjects BoostTest::getMissingSubjects(const SubjectCounts& counts) const {
  if (counts.cases == 0 || counts.controls == 0) return MissingSubjects::casesAndControls;
  return MissingSubjects::none;
}

void BoostTest::evaluateStatistic(const PairView& pair) {
  ++totalCalculated;
  statisticFitted = false;
  const JointGenotypeCounts& casesCounts = *pair.cases;
  const JointGenotypeCounts& controlsCounts = *pair.controls;
  degreesOfFreedom = boostDegreesOfFreedom(casesCounts, controlsCounts);
  if (degreesOfFreedom == 0) {
    statistic = std::numeric_limits<double>::quiet_NaN();
    statisticFitted = true;
    return;
  }
  // The bound is at least the statistic of the two-way model's maximum, which
  // the fit reaches from above: on tables where that takes long (sampling
  // zeros) Kirkwood's approximation keeps every cell of positive margins
  // positive and lies far from the fit. Over 400,000 random sparse tables the
  // bound never fell below the stopped fit by more than rounding, far inside
  // the margin; so the screen drops no pair the fit would pass.
  const double threshold = chiSqThresholds[degreesOfFreedom];
  const KirkwoodBound bound = kirkwoodBound(casesCounts, controlsCounts, *entropies);
  // Most pairs fall short of the threshold by far: without the logarithm.
  if (bound.valueWithoutLogarithm() < threshold - margin || bound.value() < threshold - margin) return;
  if (getStatistic(pair) >= threshold) {
    thresholdPassed = true;
    ++totalPassed;
  }
}

double BoostTest::getStatistic(const PairView& pair) {
  if (!statisticFitted) {
    statistic = homogeneousLikelihoodRatio(*pair.cases, *pair.controls);
    statisticFitted = true;
  }
  return statistic;
}

void BoostTest::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  resultsFile << "BOOST_CHISQ BOOST_DF BOOST_P";
}

void BoostTest::outputResults(RowText& resultsFile, const PairView& pair) {
  if (suppressResults) return;
  const double chiSq = getStatistic(pair);
  if (degreesOfFreedom == 0) {
    resultsFile << "NA 0 NA";
    return;
  }
  resultsFile << Real{chiSq} << ' ' << degreesOfFreedom << ' ' << printedPvalue(getPvalueChiSq(chiSq, degreesOfFreedom));
}

void BoostTest::outputSummaryResults() {
  out("Test Statistic: BOOST\n");
  out("P-value threshold for case/control results: ");
  out(pValueThreshold);
  out("\n");
  outputTotalCounts();
  out("\n");
}

}  // namespace quiva
