#include "regression/TwoSNPLogRegModel.h"

#include <algorithm>
#include <cmath>

namespace quiva {

namespace {

/// Mirrors the upper triangle of the row-major n x n `matrix` below the diagonal.
void mirrorUpperTriangle(double* matrix, std::size_t n) {
  for (std::size_t r = 1; r < n; ++r) {
    for (std::size_t s = 0; s < r; ++s) matrix[r * n + s] = matrix[s * n + r];
  }
}

}  // namespace

std::size_t TwoSNPLogRegModel::getNoOfSubjects() const {
  return std::min(caseControls.size(), covariateData ? covariateData->getNoOfSubjects() : 0);
}

// Table mode. A cell without subjects contributes nothing to any sum; it is
// skipped, so that a large linear predictor in an empty cell cannot turn the
// sums into 0 times infinity.

double TwoSNPLogRegModel::negLogLikelihood() {
  if (useCovariates) return negLogLikelihoodCovar();
  double sum = 0;
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      if (!cellOccupied(i, j)) continue;
      const double a = caseCounts->counts[i][j];
      const double n = a + controlCounts->counts[i][j];
      const double di = i, dj = j;
      const double eta = beta0 + di * beta1 + dj * beta2 + di * dj * beta3;
      sum += n * std::log(std::exp(eta) + 1) - eta * a;
    }
  }
  return sum;
}

void TwoSNPLogRegModel::getGradientVector(double* gradient, const bool& interaction) {
  if (useCovariates) {
    getGradientVectorCovar(gradient, interaction);
    return;
  }
  double g1 = 0, g2 = 0, g3 = 0, g4 = 0;
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      if (!cellOccupied(i, j)) continue;
      const double a = caseCounts->counts[i][j];
      const double n = a + controlCounts->counts[i][j];
      const double di = i, dj = j;
      const double eta = beta0 + di * beta1 + dj * beta2 + di * dj * beta3;
      const double t = n / (std::exp(-eta) + 1) - a;
      g1 += t;
      g2 += di * t;
      g3 += dj * t;
      g4 += di * dj * t;
    }
  }
  gradient[0] = g1;
  gradient[1] = g2;
  gradient[2] = g3;
  if (interaction) gradient[3] = g4;
}

void TwoSNPLogRegModel::getHessianMatrix(double* hessian, const bool& interaction) {
  if (useCovariates) {
    getHessianMatrixCovar(hessian, interaction);
    return;
  }
  const std::size_t m = interaction ? 4 : 3;
  std::fill(hessian, hessian + m * m, 0.0);
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      if (!cellOccupied(i, j)) continue;
      const double n = static_cast<double>(caseCounts->counts[i][j]) + controlCounts->counts[i][j];
      const double di = i, dj = j;
      const double eta = beta0 + di * beta1 + dj * beta2 + di * dj * beta3;
      const double e = std::exp(eta);
      const double w = n * e / ((1 + e) * (1 + e));
      const double x[4] = {1, di, dj, di * dj};
      for (std::size_t r = 0; r < m; ++r) {
        const double wx = w * x[r];
        for (std::size_t s = r; s < m; ++s) hessian[r * m + s] += wx * x[s];
      }
    }
  }
  mirrorUpperTriangle(hessian, m);
}

// Covariate mode: sums over the contributing subjects.

double TwoSNPLogRegModel::negLogLikelihoodCovar() {
  const std::size_t noOfSubjects = getNoOfSubjects();
  const std::size_t K = getNoOfCovariates();
  if (parameters.size() < 5 + K) parameters.resize(5 + K, 0.0);
  if (expLinearPredictors.size() < noOfSubjects) expLinearPredictors.resize(noOfSubjects);
  const double* theta = parameters.data() + 5;
  const double* z = covariateData->getCovariateValues().data();
  double sum = 0;
  std::size_t contributing = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s, z += K) {
    const GenotypeCode i = anchorSNP[s], j = partnerSNP[s];
    const std::uint8_t status = caseControls[s];
    if (i == missingGenotype || j == missingGenotype || status == 0) continue;
    const double di = i, dj = j;
    double eta = beta0 + di * beta1 + dj * beta2 + di * dj * beta3;
    for (std::size_t k = 0; k < K; ++k) eta += z[k] * theta[k];
    const double e = std::exp(eta);
    expLinearPredictors[contributing++] = e;
    sum += std::log(e + 1) - (status == 2 ? eta : 0.0);
  }
  expLinearPredictorsCurrent = true;
  return sum;
}

void TwoSNPLogRegModel::getGradientVectorCovar(double* gradient, const bool& interaction) {
  const std::size_t noOfSubjects = getNoOfSubjects();
  const std::size_t K = getNoOfCovariates();
  if (parameters.size() < 5 + K) parameters.resize(5 + K, 0.0);
  if (expLinearPredictors.size() < noOfSubjects) expLinearPredictors.resize(noOfSubjects);
  const std::size_t first = interaction ? 4 : 3;
  double* covariateEntries = gradient + first;
  std::fill(covariateEntries, covariateEntries + K, 0.0);

  const double* theta = parameters.data() + 5;
  const double* z = covariateData->getCovariateValues().data();
  // Newton's method evaluates the likelihood at the point of every gradient.
  const bool reuse = expLinearPredictorsCurrent;
  double g1 = 0, g2 = 0, g3 = 0, g4 = 0;
  std::size_t contributing = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s, z += K) {
    const GenotypeCode i = anchorSNP[s], j = partnerSNP[s];
    const std::uint8_t status = caseControls[s];
    if (i == missingGenotype || j == missingGenotype || status == 0) continue;
    const double di = i, dj = j;
    double e = 0;
    if (reuse) {
      e = expLinearPredictors[contributing++];
    } else {
      double eta = beta0 + di * beta1 + dj * beta2 + di * dj * beta3;
      for (std::size_t k = 0; k < K; ++k) eta += z[k] * theta[k];
      e = std::exp(eta);
      expLinearPredictors[contributing++] = e;
    }
    const double r = status == 2 ? e / (1 + e) - 1 : e / (1 + e);
    for (std::size_t k = 0; k < K; ++k) covariateEntries[k] += z[k] * r;
    g1 += r;
    g2 += di * r;
    g3 += dj * r;
    g4 += di * dj * r;
  }
  expLinearPredictorsCurrent = true;
  gradient[0] = g1;
  gradient[1] = g2;
  gradient[2] = g3;
  if (interaction) gradient[3] = g4;
}

void TwoSNPLogRegModel::getHessianMatrixCovar(double* hessian, const bool& interaction) {
  const std::size_t noOfSubjects = getNoOfSubjects();
  const std::size_t K = getNoOfCovariates();
  const std::size_t first = interaction ? 4 : 3;
  const std::size_t m = first + K;
  if (designRow.size() < m) designRow.resize(m);
  std::fill(hessian, hessian + m * m, 0.0);

  double* x = designRow.data();
  x[0] = 1;
  const double* z = covariateData->getCovariateValues().data();
  std::size_t contributing = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s, z += K) {
    const GenotypeCode i = anchorSNP[s], j = partnerSNP[s];
    if (i == missingGenotype || j == missingGenotype || caseControls[s] == 0) continue;
    const double e = expLinearPredictors[contributing++];
    const double w = e / ((1 + e) * (1 + e));
    x[1] = i;
    x[2] = j;
    if (interaction) x[3] = x[1] * x[2];
    for (std::size_t k = 0; k < K; ++k) x[first + k] = z[k];
    for (std::size_t r = 0; r < m; ++r) {
      const double wx = w * x[r];
      double* row = hessian + r * m;
      for (std::size_t c = r; c < m; ++c) row[c] += wx * x[c];
    }
  }
  mirrorUpperTriangle(hessian, m);
}

// Data checks on the bound tables.

bool TwoSNPLogRegModel::checkAnchorSNPData() const {
  for (unsigned i = 1; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      if (cellOccupied(i, j)) return true;
    }
  }
  return false;
}

bool TwoSNPLogRegModel::checkPartnerSNPData() const {
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 1; j < 3; ++j) {
      if (cellOccupied(i, j)) return true;
    }
  }
  return false;
}

bool TwoSNPLogRegModel::checkInteractionSNPData() const {
  for (unsigned i = 1; i < 3; ++i) {
    for (unsigned j = 1; j < 3; ++j) {
      if (cellOccupied(i, j)) return true;
    }
  }
  return false;
}

bool TwoSNPLogRegModel::checkAnchorDiffPartnerSNPData() const {
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      if (i != j && cellOccupied(i, j)) return true;
    }
  }
  return false;
}

}  // namespace quiva
