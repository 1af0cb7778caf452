#include "regression/LinearRegression.h"

#include <cmath>
#include <limits>

#include "data/SNPWindow.h"
#include "base/Output.h"
#include "numeric/Distributions.h"

namespace quiva {

namespace {

double clampPvalue(double p) {
  if (p >= 1) return 1;
  if (p < 0) return 0;
  return p;
}

}  // namespace

LinearRegression::LinearRegression(double pValue)
    : LogLinearRegression(std::make_unique<TwoSNPLinearRegModel>(-9), {"LIN", {"BETA", "BETA_SE", "FSTAT", "P"}}),
      pvalueThreshold(clampPvalue(pValue)) {}

std::unique_ptr<Statistic> LinearRegression::clone() const {
  return std::unique_ptr<LinearRegression>(new LinearRegression(*this));
}

void LinearRegression::setThreshold(double p) { pvalueThreshold = clampPvalue(p); }

void LinearRegression::setSubjects(const Subjects& subjects) {
  linearModel().setupQuantitiveTraits(subjects);
  if (useCovariates) setupCovariates(subjects);
  linearModel().prepareSubjects(subjects.getNoOfSubjects());
  screenLimits = std::make_shared<std::vector<std::atomic<double>>>(std::size_t{subjects.getNoOfSubjects()} + 1);
  for (auto& limit : *screenLimits) limit.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
}

double LinearRegression::getScreenLimit(unsigned int nu) {
  // Two workers may compute the same limit; both get the same value.
  if (screenLimits && nu < screenLimits->size()) {
    const double known = (*screenLimits)[nu].load(std::memory_order_relaxed);
    if (known == known) return known;
  }
  // p falls with F: bracket the F where p reaches the threshold, [low, high]
  // with p(low) above it, then narrow the bracket.
  const double threshold = pvalueThreshold;
  double low = 0;
  double high = 1;
  double limit = std::numeric_limits<double>::infinity();
  while (high < 1e300 && !(getPvalueFStat(high, 1, nu) <= threshold)) {
    low = high;
    high *= 2;
  }
  if (high < 1e300) {
    for (int step = 0; step < 200 && high - low > 1e-12 * high; ++step) {
      const double middle = low + (high - low) / 2;
      if (getPvalueFStat(middle, 1, nu) <= threshold) {
        high = middle;
      } else {
        low = middle;
      }
    }
    // The screen's F agrees with the exact one far closer than this margin.
    limit = low * (1 - 1e-6) - 1e-9;
  }
  if (screenLimits && nu < screenLimits->size()) (*screenLimits)[nu].store(limit, std::memory_order_relaxed);
  return limit;
}

bool LinearRegression::screenedOut() {
  double f = 0;
  unsigned int n = 0;
  if (!linearModel().screenInteraction(f, n)) return false;
  return f < getScreenLimit(n - 4);
}

// The covariate screen's F and the exact fits' F both come from sums of at
// most N terms (N subjects); summed in any order, each sum is within N u of
// the sum of its terms' sizes (u = 2^-53). Scaled to a unit diagonal, the
// cross-product matrix of the design and the trait (p = K + 5 columns) thus
// moves by at most delta = p (N + p) u in norm, the elimination's own
// rounding included. The residual sums of squares are trailing pivots of
// that matrix and move relatively by at most delta times the norm of its
// inverse, which its trace tau bounds; the F numerator RSS3 - RSS4 moves by
// at most delta tau (RSS3 + RSS4), so to first order F moves by at most
// 2 delta tau (F + nu). The exact fits sum their residuals directly: their
// F moves by at most delta (F + nu) from the sums, plus a second-order term
// from the error of their solution, at most m (N u)^2 (1 + sqrt(m tau'))^2
// tau' nu y'y / RSS4 (m = K + 4; tau' the trace of the uncentred design,
// which the centred one and the covariates' means bound; y'y the uncentred
// trait's). The screen's fError is 4 times the sum of these, so a pair is
// settled without its exact fits only when F + fError lies below the F at
// which the p-value reaches the threshold: no passing pair is dropped.
bool LinearRegression::screenedOutWithCovariates(const PairView& pair) {
  CovariateScreenResult result;
  const std::uint8_t* anchorPacked = pair.window1->getCurrentSNPPacked();
  const std::uint8_t* partnerPacked = pair.window2->getCurrentSNPPacked();
  // A stored window's blocks stay in place for the run: a block's place in
  // the window names the partner.
  std::size_t partnerIndex = LinearCovariateScreen::noPartnerIndex;
  if (partnerPacked != nullptr && pair.window2->getSNPsStayInPlace()) {
    partnerIndex = pair.snp2 - pair.window2->getStartSNP();
  }
  if (!linearModel().screenInteractionCovar(anchorPacked, partnerPacked, pair.snp1, partnerIndex, result)) {
    return false;
  }
  return result.fStatistic + result.fError < getScreenLimit(result.degreesOfFreedom);
}

void LinearRegression::fitModels(const PairView& pair) {
  fitsPending = false;
  const SNPWindow& window1 = *pair.window1;
  const SNPWindow& window2 = *pair.window2;
  if (useCovariates && pvalueThreshold < 1) {
    // Lists are decoded only where a window holds no packed block.
    const std::uint8_t* partnerPacked = window2.getCurrentSNPPacked();
    model->setSNPs(window1.getCurrentSNPPacked() != nullptr ? nullptr : window1.getCurrentSNP(),
                   partnerPacked != nullptr ? nullptr : window2.getCurrentSNP());
    if (screenedOutWithCovariates(pair)) {
      m3FitStatus = FitStatus::fitted;
      m4FitStatus = FitStatus::fitted;
      fitsPending = true;
      return;
    }
  } else if (!useCovariates && pvalueThreshold < 1) {
    // The screen reads the partner's packed block where the window has one;
    // its list is decoded only for the exact fits.
    const std::uint8_t* packed = window2.getCurrentSNPPacked();
    model->setSNPs(window1.getCurrentSNP(), packed != nullptr ? nullptr : window2.getCurrentSNP());
    linearModel().setAnchorNumber(pair.snp1);
    linearModel().setPartnerStays(window2.getSNPsStayInPlace());
    linearModel().setPartnerPacked(packed);
    // A pair that surely fails needs its exact fits only if its row is written.
    if (screenedOut()) {
      m3FitStatus = FitStatus::fitted;
      m4FitStatus = FitStatus::fitted;
      fitsPending = true;
      return;
    }
  }
  model->setSNPs(window1.getCurrentSNP(), window2.getCurrentSNP());
  fitExactly();
  if (pvalue <= pvalueThreshold || pvalueThreshold == 1) {
    thresholdPassed = true;
    ++totalPassed;
  }
}

void LinearRegression::completeFits(const PairView& pair) {
  if (!fitsPending) return;
  fitsPending = false;
  // The screen may have bound no partner list.
  model->setSNPs(pair.window1->getCurrentSNP(), pair.window2->getCurrentSNP());
  fitExactly();
}

void LinearRegression::fitExactly() {
  m3FitStatus = FitStatus::fitted;
  m4FitStatus = FitStatus::fitted;
  if (!model->fitModel(rssM3, true, true, false)) m3FitStatus = FitStatus::unsupportedByData;
  if (!model->fitModel(rssM4, true, true, true)) m4FitStatus = FitStatus::unsupportedByData;
  const unsigned int n = model->getNoNonMissingSubjects();

  const auto noOfTerms = static_cast<unsigned int>(4 + (useCovariates ? model->getNoOfCovariates() : 0));
  if (n > noOfTerms) {
    degreesOfFreedom = n - noOfTerms;
  } else {
    m4FitStatus = FitStatus::notFound;
  }

  pvalue = 1;
  if (bothModelsFitted()) {
    fStatistic = (rssM3 - rssM4) / (rssM4 / degreesOfFreedom);
    pvalue = getPvalueFStat(fStatistic, 1, degreesOfFreedom);
  }
}

double LinearRegression::calculateSE() {
  double g44 = 0;
  if (!model->calc_g44(g44, useCovariates)) return -1;
  return std::sqrt(g44 * (rssM4 / degreesOfFreedom));
}

void LinearRegression::outputResults(RowText& resultsFile, const PairView& pair) {
  if (suppressResults) return;
  completeFits(pair);
  if (!bothModelsFitted()) {
    resultsFile << "NA NA NA NA";
    return;
  }
  if (rssM4 == 0) {
    resultsFile << "NA NA NA " << printedPvalue(rssM3 > 0 ? 0.0 : 1.0);
    return;
  }
  resultsFile << Real{model->getParameter(4)} << ' ';
  const double se = calculateSE();
  if (se >= 0) {
    resultsFile << Real{se} << ' ';
  } else {
    resultsFile << "NA ";
  }
  resultsFile << Real{fStatistic} << ' ' << printedPvalue(pvalue);
}

void LinearRegression::outputSummaryResults() {
  out("Test Statistic: Linear Regression\n");
  outputCovariateSummary();
  out("P-value threshold for results: ");
  out(pvalueThreshold);
  out("\n");
  outputTotalCounts();
  out("\n");
}

}  // namespace quiva
