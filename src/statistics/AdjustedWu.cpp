#include "statistics/AdjustedWu.h"

#include <cmath>

#include "main/Output.h"
#include "statistics/HaplotypeFrequencies.h"

namespace quiva {

AdjustedWu::AdjustedWu(const double& pValueCC, const double& pValueCO) : InteractionTest(pValueCC, pValueCO) {}

void AdjustedWu::calculateLogORVar(double& logOddsRatio, double& variance, const std::array<double, 4>& frequencies,
                                   const double& total) {
  std::array<double, 4> h = frequencies;
  for (double& f : h) {
    if (f < 1e-8) f = 1e-8;
  }
  const double sum = h[0] + h[1] + h[2] + h[3];
  for (double& f : h) f /= sum;
  const double h1 = h[0], h2 = h[1], h3 = h[2], h4 = h[3];

  logOddsRatio = std::log(h1 * h4 / (h3 * h2));

  const double pA = h1 + h2, qA = 1 - pA;
  const double pB = h1 + h3, qB = 1 - pB;
  const double D = h1 - pA * pB;
  const double dA = qA - pA, dB = qB - pB;

  // Gradient of the log odds ratio in (pA, pB, D).
  const double u = pB / h1 - qB / h2 + pB / h3 - qB / h4;
  const double w = pA / h1 + pA / h2 - qA / h3 - qA / h4;
  const double P = 1 / h1 + 1 / h2 + 1 / h3 + 1 / h4;

  // Scaled variance of D, including the phase uncertainty of the double heterozygotes.
  const double K = ((h1 * h4 + h2 * h3) * h1 * h2 * h3 * h4 / ((h1 + h4) * h1 * h4 + (h2 + h3) * h2 * h3) +
                    (pA * qA * dB * dB + pB * qB * dA * dA) * D * D - 2 * D * D * D * dA * dB) /
                   (pA * qA * pB * qB - D * D);

  variance = (u * (pA * qA * u + D * w + D * dA * P) + w * (D * u + pB * qB * w + D * dB * P) +
              P * (D * dA * u + D * dB * w + K * P)) /
             (2 * total);
}

void AdjustedWu::estimateGroup(const JointGenotypeCounts* counts, double& logOddsRatio, double& variance) {
  std::array<double, 4> frequencies{};
  estimateHaplotypeFreqsEM(counts, frequencies[0], frequencies[1], frequencies[2], frequencies[3]);
  calculateLogORVar(logOddsRatio, variance, frequencies, static_cast<double>(counts->total));
}

std::unique_ptr<Statistic> AdjustedWu::clone() const {
  auto copy = std::make_unique<AdjustedWu>(*this);
  copy->resetTotals();
  return copy;
}

void AdjustedWu::evaluateStatistic(const bool& tooClose) {
  estimateGroup(casesCounts, caseLogOddsRatio, caseVariance);
  caseOnlyChiSq = caseLogOddsRatio * caseLogOddsRatio / caseVariance;
  if (caseControlTest) {
    estimateGroup(controlsCounts, controlLogOddsRatio, controlVariance);
    const double difference = caseLogOddsRatio - controlLogOddsRatio;
    caseControlChiSq = difference * difference / (caseVariance + controlVariance);
  }
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void AdjustedWu::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  resultsFile << "AWU_CASE_LOG_OR AWU_CASE_SE ";
  if (caseControlTest) {
    resultsFile << "AWU_CTRL_LOG_OR AWU_CTRL_SE AWU_CC_CHISQ AWU_CC_P";
    if (caseOnlyTest) resultsFile << ' ';
  }
  if (caseOnlyTest) resultsFile << "AWU_CO_CHISQ AWU_CO_P";
}

void AdjustedWu::outputResults(RowText& resultsFile) {
  if (suppressResults) return;
  const bool caseFinite = std::isfinite(caseLogOddsRatio);
  if (caseFinite) {
    resultsFile << Real{caseLogOddsRatio} << ' ' << Real{std::sqrt(caseVariance)} << ' ';
  } else {
    resultsFile << "NA NA ";
  }

  if (caseControlTest) {
    if (std::isfinite(controlLogOddsRatio)) {
      resultsFile << Real{controlLogOddsRatio} << ' ' << Real{std::sqrt(controlVariance)} << ' ';
      if (std::isfinite(caseControlChiSq)) {
        writeChiSqAndPvalue(resultsFile, caseControlChiSq);
      } else {
        resultsFile << "NA NA";
      }
    } else {
      resultsFile << "NA NA NA NA";
    }
    if (caseOnlyTest) resultsFile << ' ';
  }

  if (caseOnlyTest) {
    if (caseFinite) {
      writeChiSqAndPvalue(resultsFile, caseOnlyChiSq);
    } else {
      resultsFile << "NA NA";
    }
  }
}

void AdjustedWu::outputSummaryResults() {
  outputSummaryStart("Adjusted Wu");
  outputSummaryEnd();
}

}  // namespace quiva
