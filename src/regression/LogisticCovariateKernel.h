// The per-subject sums of the logistic model with covariates, over a pair's
// contributing subjects grouped by genotype cell (anchor code i, partner
// code j) and outcome, four at a time.
//
// Within a cell the genotype part of the linear predictor is one number, so
// eta = c + z.theta, and the gradient and Hessian follow from per-cell sums
// of r = p - y, r z, w, w z and w z z' (p the fitted probability, w = p (1 -
// p)) combined by the cells' design rows (1, i, j, i j) afterwards. One pass
// at a parameter point gives the negative log-likelihood and those sums:
// Newton's method takes its next step at the point whose likelihood it has
// just computed. Per subject one exp (fdlibm's reduction, exp(r) as a
// quotient N / D, whose D also gives q = 1 - p) and one division; a cell's
// sum of ln(1 + exp(eta)) = -ln q is the log of the product of its q, kept
// in range by taking out its exponent after every 16 vectors (more accurate
// than a sum of thousands of logs), and sum y eta comes from per-pair sums
// of the cases. The sums are in four lanes (a cell's controls, then its
// cases, subject s of each in lane s % 4), added up as (l0 + l1) + (l2 +
// l3), and the cells' in cell order. No fused multiply-add at any level:
// every level gives the same results bit for bit, whatever the processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/ProcessorLevel.h"

namespace quiva {

/// The pair's contributing subjects by cell 3 i + j and outcome y (0 for a
/// control, 1 for a case), each segment's in subject order: `count`[c][y]
/// of them from `start`[c][y], a multiple of 4, and every covariate column
/// holds zeros after them up to the next multiple of 4.
struct LogisticCellData {
  std::size_t start[9][2] = {};
  std::size_t count[9][2] = {};
  /// noOfCovariates columns of values.
  const double* const* covariates = nullptr;
  std::size_t noOfCovariates = 0;
  /// For the likelihood: the sum over all cases of each covariate (from the
  /// pair sums).
  const double* caseCovariateSums = nullptr;
};

/// Doubles per cell of the sums: r, r z_1..r z_K, w, w z_1..w z_K, then w z_k
/// z_l for k <= l (row by row).
constexpr std::size_t getCellSumsStride(std::size_t noOfCovariates) {
  return 2 + 2 * noOfCovariates + noOfCovariates * (noOfCovariates + 1) / 2;
}

/// The parameters: b0..b3 (intercept, anchor, partner, interaction), then
/// one per covariate.
struct LogisticCovariateKernels {
  /// The most covariates the kernels take.
  static constexpr std::size_t maxCovariates = 32;

  /// For each cell c of the bits `cells` (bit c): its sum of ln(exp(eta) +
  /// 1) into cellLogs[c] and its sums into `cellSums` (getCellSumsStride
  /// from c times it) unless that is null; a cell's values depend only on
  /// its genotype part of eta (getCellLinearPredictors), the covariates'
  /// coefficients and its subjects. Returns the negative log-likelihood,
  /// from all nine cellLogs: their sum less sum y eta.
  double (*pass)(const LogisticCellData& data, const double* parameters, double* cellSums, double* cellLogs,
                 unsigned cells);
  /// The sums of the pass with p = y and w = 1, in the same layout: each
  /// cell's cases and case sums of the covariates, and its subjects and
  /// their sums and cross products (caseCovariateSums is not read).
  void (*pairSums)(const LogisticCellData& data, double* cellSums);
};

/// The kernels at `level`; the levels give the same results bit for bit.
const LogisticCovariateKernels& getLogisticCovariateKernels(ProcessorLevel level);

/// From cell sums: the gradient of the negative log-likelihood in design
/// order 1, i, j, [i j], z_1..z_K (skipped when `gradient` is null) and the
/// Hessian, row-major, (3 or 4) + K square.
void combineCellSums(const double* cellSums, std::size_t noOfCovariates, bool interaction, double* gradient,
                     double* hessian);

/// The genotype part of eta, b0 + i b1 + j b2 + i j b3, of each cell 3 i + j.
void getCellLinearPredictors(const double* parameters, double* genotypeParts);

/// The smallest distance of a contributing subject's fitted probability at
/// `parameters` from its outcome.
double getClosestFitDistance(const LogisticCellData& data, const double* parameters);

/// The exp and ln of the kernels, one value at a time (for tests).
double logisticExp(double x);
double logisticLog(double x);

}  // namespace quiva
