#include "statistics/AdjustedWu.h"

#include <cmath>

#include "data/ProcessorLevel.h"
#include "main/Output.h"
#include "statistics/HaplotypeFrequencies.h"

namespace quiva {

namespace {

constexpr InteractionTestLabels adjustedWuLabels{"Adjusted Wu", "AWU", "LOG_OR", "SE"};

}  // namespace

AdjustedWu::AdjustedWu(const double& pValueCC, const double& pValueCO)
    : LogOddsRatioTest(adjustedWuLabels, pValueCC, pValueCO) {}

void AdjustedWu::calculateLogORVar(double& logOddsRatio, double& variance, const std::array<double, 4>& frequencies,
                                   const double& total) {
  const double f[4] = {frequencies[0], frequencies[1], frequencies[2], frequencies[3]};
  double oddsRatio = 0;
  calculateHaplotypeOddsRatio(f, total, oddsRatio, variance);
  logOddsRatio = std::log(oddsRatio);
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
  logarithmsPending = false;
  if (batchPair != noBatchPair) {
    static const HaplotypeKernel estimate = getHaplotypeKernel(getProcessorLevel());
    if (startsNewBatch()) {
      for (std::size_t k = 0; k < pairBatch->size; ++k) {
        lanes.tables.set(k, pairBatch->cases[k]);
        if (caseControlTest) lanes.tables.set(HaplotypeLanes::controls + k, pairBatch->controls[k]);
      }
      estimate(lanes, pairBatch->size, caseControlTest, true);
    }
    evaluateBatchPair(lanes.logOdds, tooClose);
    return;
  }
  estimateGroup(casesCounts, caseLogOddsRatio, caseVariance);
  caseOnlyChiSq = caseLogOddsRatio * caseLogOddsRatio / caseVariance;
  if (caseControlTest) {
    estimateGroup(controlsCounts, controlLogOddsRatio, controlVariance);
    const double difference = caseLogOddsRatio - controlLogOddsRatio;
    caseControlChiSq = difference * difference / (caseVariance + controlVariance);
  }
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void AdjustedWu::outputResults(RowText& resultsFile) {
  if (suppressResults) return;
  completeLogarithms(lanes.logOdds);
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

}  // namespace quiva
