#include "statistics/JointEffects.h"

#include <algorithm>
#include <cmath>

#include "data/ProcessorLevel.h"
#include "base/Output.h"
#include "numeric/MatrixHelpers.h"

namespace quiva {

namespace {

constexpr InteractionTestLabels jointEffectsLabels{"Joint Effects", "JE", "LOG_OR", "SE", "ALT"};

}  // namespace

JointEffects::JointEffects(double pValueCC, double pValueCO, unsigned int cellMinimum)
    : InteractionTest(jointEffectsLabels, pValueCC, pValueCO), cellMinimum(cellMinimum) {}

std::unique_ptr<Statistic> JointEffects::clone() const { return std::make_unique<JointEffects>(*this); }

void JointEffects::calculateInteractionOddsRatios(double& psi22, double& psi21, double& psi12, double& psi11,
                                                  const AdjustedJointGenotypeCounts& table) {
  const auto& c = table.c;
  psi22 = c[2][2] * c[0][0] / (c[2][0] * c[0][2]);
  psi21 = c[2][1] * c[0][0] / (c[2][0] * c[0][1]);
  psi12 = c[1][2] * c[0][0] / (c[0][2] * c[1][0]);
  psi11 = c[1][1] * c[0][0] / (c[1][0] * c[0][1]);
}

void JointEffects::calculateVariables(double psi22, double psi21, double psi12, double psi11, double& variance,
                                      std::array<double, 4>& weights, const AdjustedJointGenotypeCounts& table,
                                      bool alternative) {
  const auto& c = table.c;
  const double r00 = 1 / c[0][0];
  const double r01 = 1 / c[0][1];
  const double r02 = 1 / c[0][2];
  const double r10 = 1 / c[1][0];
  const double r11 = 1 / c[1][1];
  const double r12 = 1 / c[1][2];
  const double r20 = 1 / c[2][0];
  const double r21 = 1 / c[2][1];
  const double r22 = 1 / c[2][2];

  // Covariance of (ln psi22, ln psi21, ln psi12, ln psi11): the reciprocals of
  // the cells each pair of odds ratios shares.
  const std::array<std::array<double, 4>, 4> sigma{{
      {r00 + r02 + r20 + r22, r00 + r20, r00 + r02, r00},
      {r00 + r20, r00 + r01 + r20 + r21, r00, r00 + r01},
      {r00 + r02, r00, r00 + r02 + r10 + r12, r00 + r10},
      {r00, r00 + r01, r00 + r10, r00 + r01 + r10 + r11},
  }};

  std::array<double, 4> delta{};
  if (alternative) {
    const double root22 = std::sqrt(psi22);
    delta = {root22 / (2 * root22 + 2), psi21 / (1 + psi21), psi12 / (1 + psi12), 1};
  } else {
    delta = {0.5, 1, 1, 2 * psi11 / (2 * psi11 - 1)};
  }

  std::array<std::array<double, 4>, 4> covariance{};
  std::array<std::array<double, 4>, 4> inverse{};
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t l = 0; l < 4; ++l) {
      covariance[k][l] = delta[k] * delta[l] * sigma[k][l];
      inverse[k][l] = k == l ? 1.0 : 0.0;
    }
  }
  getInverseMatrix(covariance, inverse);

  for (std::size_t k = 0; k < 4; ++k) {
    weights[k] += inverse[k][0] + inverse[k][1] + inverse[k][2] + inverse[k][3];
  }
  variance = 1 / (weights[0] + weights[1] + weights[2] + weights[3]);
}

double JointEffects::weightedSum(double psi22, double psi21, double psi12, double psi11,
                                 const std::array<double, 4>& weights, bool alternative) {
  if (alternative) {
    return weights[0] * std::log((std::sqrt(psi22) + 1) * 0.5) + weights[1] * std::log((psi21 + 1) * 0.5) +
           weights[2] * std::log((psi12 + 1) * 0.5) + weights[3] * std::log(psi11);
  }
  return weights[0] * (0.5 * std::log(psi22)) + weights[1] * std::log(psi21) +
         weights[2] * std::log(psi12) + weights[3] * std::log(2 * psi11 - 1);
}

void JointEffects::evaluateStatistic(const PairView& pair) {
  sumsPending = false;
  if (pair.batch != nullptr) {
    if (startsNewBatch(*pair.batch)) prepareBatch(*pair.batch);
    evaluateBatchPair(pair.batchPair, pair.tooClose);
    return;
  }
  const JointGenotypeCounts* casesCounts = pair.cases;
  const JointGenotypeCounts* controlsCounts = pair.controls;
  caseControlComputed = false;
  if (checkMinimumCellCounts(cellMinimum, casesCounts)) {
    casesBelowMinimum = true;
    caseOnlyAlternative = false;
    caseControlAlternative = false;
    return;
  }
  casesBelowMinimum = false;
  caseOnlyAlternative = false;
  caseControlAlternative = false;

  adjustedCases.setAdjustedCounts(false, casesCounts, true);
  double psi22 = 0, psi21 = 0, psi12 = 0, psi11 = 0;
  calculateInteractionOddsRatios(psi22, psi21, psi12, psi11, adjustedCases);
  caseOnlyAlternative = psi11 <= 0.5;

  std::array<double, 4> caseWeights{};
  calculateVariables(psi22, psi21, psi12, psi11, caseOnlyVariance, caseWeights, adjustedCases,
                     caseOnlyAlternative);
  caseOnlySum = weightedSum(psi22, psi21, psi12, psi11, caseWeights, caseOnlyAlternative);
  caseOnlyChiSq = caseOnlySum * caseOnlySum * caseOnlyVariance;

  if (caseControlTest) {
    if (checkMinimumCellCounts(cellMinimum, controlsCounts)) {
      controlsBelowMinimum = true;
      caseControlChiSq = 0;
    } else {
      controlsBelowMinimum = false;
      adjustedControls.setAdjustedCounts(adjustedCases.corrected, controlsCounts, true);

      // Both tables carry the 0.5 correction whenever either needs it.
      const bool casesReadjusted = adjustedControls.corrected && !adjustedCases.corrected;
      if (casesReadjusted) {
        adjustedCases.setAdjustedCounts(true, casesCounts, true);
        calculateInteractionOddsRatios(psi22, psi21, psi12, psi11, adjustedCases);
      }

      double phi22 = 0, phi21 = 0, phi12 = 0, phi11 = 0;
      calculateInteractionOddsRatios(phi22, phi21, phi12, phi11, adjustedControls);
      caseControlAlternative = phi11 <= 0.5 || psi11 <= 0.5;

      caseSum = caseOnlySum;
      caseVariance = caseOnlyVariance;
      if (casesReadjusted || caseControlAlternative != caseOnlyAlternative) {
        caseWeights = {};
        calculateVariables(psi22, psi21, psi12, psi11, caseVariance, caseWeights, adjustedCases,
                           caseControlAlternative);
        caseSum = weightedSum(psi22, psi21, psi12, psi11, caseWeights, caseControlAlternative);
      }

      std::array<double, 4> controlWeights{};
      calculateVariables(phi22, phi21, phi12, phi11, controlVariance, controlWeights, adjustedControls,
                         caseControlAlternative);
      controlSum = weightedSum(phi22, phi21, phi12, phi11, controlWeights, caseControlAlternative);

      const double difference = caseSum * caseVariance - controlSum * controlVariance;
      caseControlChiSq = difference * difference / (caseVariance + controlVariance);
      caseControlComputed = true;
    }
  }

  countPair(caseControlChiSq, caseOnlyChiSq, pair.tooClose);
}

namespace {

/// The smallest of the nine counts: below the cell minimum, or 0 (the table
/// gets 0.5 in every cell), in one pass without branches.
std::uint32_t smallestCell(const JointGenotypeCounts& table) {
  const auto& n = table.counts;
  return std::min({n[0][0], n[0][1], n[0][2], n[1][0], n[1][1], n[1][2], n[2][0], n[2][1], n[2][2]});
}

}  // namespace

void JointEffects::prepareBatch(const PairBatch& batch) {
  static const JointEffectsKernel adjustTables = getJointEffectsAdjustingKernel(getProcessorLevel());
  static const JointEffectsKernel calculateVariablesInLanes = getJointEffectsVariablesKernel(getProcessorLevel());
  // The steps of evaluateStatistic up to the variables, pair by pair: which
  // tables each pair adjusts (lanes in order of need), then which form each
  // table's variables take.
  std::uint8_t tables = 0;
  auto addTable = [&](const JointGenotypeCounts& counts, bool alwaysCorrect) {
    lanes.tables.set(tables, counts);
    lanes.alwaysCorrect[tables] = alwaysCorrect ? 1.0 : 0.0;
    return tables++;
  };
  for (std::size_t k = 0; k < batch.size; ++k) {
    BatchPlan& plan = plans[k];
    plan = BatchPlan{};
    // checkMinimumCellCounts is smallestCell < cellMinimum. A table is
    // corrected when it has a zero cell; the controls' table also when the
    // cases' is, and the cases' again when only the controls' is.
    const JointGenotypeCounts& cases = batch.cases[k];
    const std::uint32_t smallestCase = smallestCell(cases);
    plan.casesBelowMinimum = smallestCase < cellMinimum;
    if (plan.casesBelowMinimum) continue;
    const bool casesCorrected = smallestCase == 0;
    plan.cases = addTable(cases, false);
    if (!caseControlTest) continue;
    const JointGenotypeCounts& controls = batch.controls[k];
    const std::uint32_t smallestControl = smallestCell(controls);
    plan.controlsBelowMinimum = smallestControl < cellMinimum;
    if (plan.controlsBelowMinimum) continue;
    plan.controls = addTable(controls, casesCorrected);
    plan.casesRecomputed = !casesCorrected && smallestControl == 0;
    plan.caseControlCases = plan.casesRecomputed ? addTable(cases, true) : plan.cases;
  }
  adjustTables(lanes, tables);

  std::uint8_t variables = tables;
  for (std::size_t k = 0; k < batch.size; ++k) {
    BatchPlan& plan = plans[k];
    if (plan.casesBelowMinimum) continue;
    plan.caseOnlyAlternative = lanes.psi[3][plan.cases] <= 0.5;
    lanes.alternative[plan.cases] = plan.caseOnlyAlternative ? 1.0 : 0.0;
    if (!caseControlTest || plan.controlsBelowMinimum) continue;
    plan.caseControlAlternative = lanes.psi[3][plan.controls] <= 0.5 || lanes.psi[3][plan.caseControlCases] <= 0.5;
    lanes.alternative[plan.controls] = plan.caseControlAlternative ? 1.0 : 0.0;
    if (!plan.casesRecomputed && plan.caseControlAlternative != plan.caseOnlyAlternative) {
      // The same table in the other form: a copy in a lane of its own.
      plan.casesRecomputed = true;
      plan.caseControlCases = variables++;
      for (auto& cell : lanes.cells) cell[plan.caseControlCases] = cell[plan.cases];
      for (auto& psi : lanes.psi) psi[plan.caseControlCases] = psi[plan.cases];
    }
    if (plan.casesRecomputed) lanes.alternative[plan.caseControlCases] = plan.caseControlAlternative ? 1.0 : 0.0;
  }
  calculateVariablesInLanes(lanes, variables);
}

void JointEffects::evaluateBatchPair(std::size_t batchPair, bool tooClose) {
  const BatchPlan& plan = plans[batchPair];
  caseControlComputed = false;
  caseControlAlternative = false;
  if (plan.casesBelowMinimum) {
    casesBelowMinimum = true;
    caseOnlyAlternative = false;
    return;
  }
  casesBelowMinimum = false;
  caseOnlyAlternative = plan.caseOnlyAlternative;
  caseOnlyVariance = lanes.variance[plan.cases];
  if (caseControlTest) {
    if (plan.controlsBelowMinimum) {
      controlsBelowMinimum = true;
      caseControlChiSq = 0;
    } else {
      controlsBelowMinimum = false;
      caseControlAlternative = plan.caseControlAlternative;
      caseVariance = plan.casesRecomputed ? lanes.variance[plan.caseControlCases] : caseOnlyVariance;
      controlVariance = lanes.variance[plan.controls];
      caseControlComputed = true;
    }
  }
  if (failsForCertain(plan, tooClose)) {
    // Nothing is counted as passing; the logarithms wait for a row that
    // another statistic may still ask for.
    sumsPending = true;
    ++totalCalculated;
    return;
  }
  calculateBatchSums(batchPair);
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

// The screen, which saves the logarithms of almost every pair. The variables
// kernel gives each table's weighted sum as S~ within a proven bound E of the
// sum S that weightedSum computes from the same weights, and the variances v
// are the exact ones. Each chi-square as the exact code computes it is then
// at most the value compared here, which allows for every rounding of the
// exact formula with room to spare; so a pair that fails here fails exactly,
// and the screen never drops a pair that passes. A NaN or infinite bound
// fails every comparison and leaves the pair to the exact evaluation, as does
// a threshold of 0 (p-values of 1 or more).
bool JointEffects::failsForCertain(const BatchPlan& plan, bool tooClose) const {
  const double margin = 1 + 1e-12;
  if (caseOnlyTest && !tooClose) {
    const double sum = std::fabs(lanes.approximateSum[plan.cases]) + lanes.sumErrorBound[plan.cases];
    // caseOnlyChiSq = S^2 v <= (|S~| + E)^2 v; v <= 0 gives at most 0.
    if (!(thresholdCO > 0 && sum * sum * caseOnlyVariance * margin < thresholdCO)) return false;
  }
  if (caseControlTest) {
    if (!(thresholdCC > 0)) return false;
    if (!controlsBelowMinimum) {
      const std::uint8_t cases = plan.caseControlCases;
      const std::uint8_t controls = plan.controls;
      const double caseSum = lanes.approximateSum[cases], controlSum = lanes.approximateSum[controls];
      const double caseError = lanes.sumErrorBound[cases], controlError = lanes.sumErrorBound[controls];
      const double caseScale = std::fabs(caseVariance), controlScale = std::fabs(controlVariance);
      // caseControlChiSq = d^2 / (v_case + v_ctrl), d = S_case v_case - S_ctrl v_ctrl
      // as computed: at most `difference`, which adds E v for each sum and the
      // roundings of the products and the difference (2e-15 of their size).
      const double caseSize = (std::fabs(caseSum) + caseError) * caseScale;
      const double controlSize = (std::fabs(controlSum) + controlError) * controlScale;
      const double difference = (std::fabs(caseSum * caseVariance - controlSum * controlVariance) +
                                 caseError * caseScale + controlError * controlScale +
                                 2e-15 * (caseSize + controlSize)) *
                                margin;
      if (!(difference * difference * margin < thresholdCC * (caseVariance + controlVariance))) return false;
    }
  }
  return true;
}

void JointEffects::calculateBatchSums(std::size_t batchPair) {
  const BatchPlan& plan = plans[batchPair];
  auto sumOf = [this](std::uint8_t table, bool alternative) {
    const std::array<double, 4> weights{lanes.weights[0][table], lanes.weights[1][table], lanes.weights[2][table],
                                        lanes.weights[3][table]};
    return weightedSum(lanes.psi[0][table], lanes.psi[1][table], lanes.psi[2][table], lanes.psi[3][table], weights,
                       alternative);
  };
  caseOnlySum = sumOf(plan.cases, plan.caseOnlyAlternative);
  caseOnlyChiSq = caseOnlySum * caseOnlySum * caseOnlyVariance;
  if (caseControlComputed) {
    caseSum = plan.casesRecomputed ? sumOf(plan.caseControlCases, plan.caseControlAlternative) : caseOnlySum;
    controlSum = sumOf(plan.controls, plan.caseControlAlternative);
    const double difference = caseSum * caseVariance - controlSum * controlVariance;
    caseControlChiSq = difference * difference / (caseVariance + controlVariance);
  }
  sumsPending = false;
}

void JointEffects::outputResults(RowText& resultsFile, const PairView& pair) {
  if (suppressResults) return;
  if (sumsPending) calculateBatchSums(pair.batchPair);
  if (casesBelowMinimum) {
    resultsFile << "NA NA ";
  } else if (caseControlComputed) {
    resultsFile << Real{caseSum * caseVariance} << ' ' << Real{std::sqrt(caseVariance)} << ' ';
  } else {
    resultsFile << Real{caseOnlySum * caseOnlyVariance} << ' ' << Real{std::sqrt(caseOnlyVariance)} << ' ';
  }

  if (caseControlTest) {
    if (casesBelowMinimum || controlsBelowMinimum) {
      resultsFile << "NA NA NA NA";
    } else {
      resultsFile << Real{controlSum * controlVariance} << ' ' << Real{std::sqrt(controlVariance)} << ' ';
      writeChiSqAndPvalue(resultsFile, caseControlChiSq);
    }
    resultsFile << (caseControlAlternative ? " Y" : " N");
    if (caseOnlyTest) resultsFile << ' ';
  }

  if (caseOnlyTest) {
    if (casesBelowMinimum) {
      resultsFile << "NA NA";
    } else {
      writeChiSqAndPvalue(resultsFile, caseOnlyChiSq);
    }
    resultsFile << (caseOnlyAlternative ? " Y" : " N");
  }
}

void JointEffects::outputSummaryDetails() {
  out("Minimum cell count required for test: ");
  out(cellMinimum);
  out("\n");
}

}  // namespace quiva
