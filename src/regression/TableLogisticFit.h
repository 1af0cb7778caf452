// Newton's method for the logistic model without covariates, on the
// occupied cells of a pair's two joint genotype tables.
//
// It takes the steps that FindFit takes on TwoSNPLogRegModel in table mode,
// operation for operation and in the same order, so its fits end on the same
// bits; it only leaves out what the general fitter pays for: virtual calls
// per value, solves of a size known only at run time, and exp and ln of
// values it has computed before. The cells' terms go four at a time, each
// lane doing what the model does for its cell, and are summed cell by cell
// in order as the model sums them. exp and ln are the C library's or, at
// the AVX2 level where it gives their bits, ExpLogLanes' (ExpLogKernels).
#pragma once

#include <cstddef>
#include <limits>

#include "data/JointGenotypeCounts.h"
#include "data/ProcessorLevel.h"

namespace quiva {

/// The cells (i, j) of a pair's tables that hold a case or a control, in
/// (anchor, partner) order: the codes, their product, the cases and all the
/// subjects of each. Empty cells add nothing to any sum of the model. The
/// arrays have room for three groups of four; past `count`, up to the end of
/// its group of four, they hold 0 and position -1.
struct OccupiedCells {
  static constexpr std::size_t capacity = 12;

  /// Reads the two tables (cases, controls); null tables leave no cell.
  void setTables(const JointGenotypeCounts* cases, const JointGenotypeCounts* controls);

  unsigned count = 0;
  /// Bit 3 i + j of each occupied cell, of each cell with cases and of each
  /// with controls.
  unsigned occupied = 0, withCases = 0, withControls = 0;
  /// 3 i + j of each cell, as an index and as a number.
  unsigned index[capacity] = {};
  alignas(32) double position[capacity] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  alignas(32) double i[capacity] = {}, j[capacity] = {}, ij[capacity] = {}, cases[capacity] = {},
                     subjects[capacity] = {};
};

/// The gradient of the model's negative log-likelihood over the cells, from
/// exp(-eta) of each cell: entries 1, i, j (and i j for N = 4).
template <std::size_t N>
inline void getCellGradient(const OccupiedCells& cells, const double* expNegEta, double* gradient) {
  double g0 = 0, g1 = 0, g2 = 0, g3 = 0;
  for (unsigned c = 0; c < cells.count; ++c) {
    const double t = cells.subjects[c] / (expNegEta[c] + 1) - cells.cases[c];
    g0 += t;
    g1 += cells.i[c] * t;
    g2 += cells.j[c] * t;
    if constexpr (N == 4) g3 += cells.ij[c] * t;
  }
  gradient[0] = g0;
  gradient[1] = g1;
  gradient[2] = g2;
  if constexpr (N == 4) gradient[3] = g3;
}

/// Its Hessian, row-major N x N, from exp(eta) of each cell.
template <std::size_t N>
inline void getCellHessian(const OccupiedCells& cells, const double* exps, double* hessian) {
  // Entry (r, s) sums (w x_r) x_s over the cells, x = (1, i, j, i j), in
  // registers (a small array on the stack stalls on store forwarding).
  double h00 = 0, h01 = 0, h02 = 0, h03 = 0, h11 = 0, h12 = 0, h13 = 0, h22 = 0, h23 = 0, h33 = 0;
  for (unsigned c = 0; c < cells.count; ++c) {
    const double e = exps[c];
    const double w = cells.subjects[c] * e / ((1 + e) * (1 + e));
    const double x1 = cells.i[c], x2 = cells.j[c], x3 = cells.ij[c];
    const double wx1 = w * x1, wx2 = w * x2;
    h00 += w;
    h01 += w * x1;
    h02 += w * x2;
    h11 += wx1 * x1;
    h12 += wx1 * x2;
    h22 += wx2 * x2;
    if constexpr (N == 4) {
      const double wx3 = w * x3;
      h03 += w * x3;
      h13 += wx1 * x3;
      h23 += wx2 * x3;
      h33 += wx3 * x3;
    }
  }
  if constexpr (N == 4) {
    const double full[16] = {h00, h01, h02, h03, h01, h11, h12, h13, h02, h12, h22, h23, h03, h13, h23, h33};
    for (std::size_t k = 0; k < 16; ++k) hessian[k] = full[k];
  } else {
    const double full[9] = {h00, h01, h02, h01, h11, h12, h02, h12, h22};
    for (std::size_t k = 0; k < 9; ++k) hessian[k] = full[k];
  }
}

class TableLogisticFit {
 public:
  /// FindFit::newtonsMethod for the model bound to `cells` with parameters
  /// 1 to 4 in `beta`, fitting 1 to 3 (M3, `interaction` false: beta[3] is
  /// kept) or 1 to 4 (M4): returns false at once when the likelihood at the
  /// start is 0, leaving `result` and `beta`, and false when a change is not
  /// finite; otherwise true once a change falls below `tolerance` or after
  /// `maxIterations` steps. `beta` ends on the last point reached and
  /// `result` on the likelihood there.
  bool newtonsMethod(double& result, double* beta, bool interaction, const OccupiedCells& cells, double tolerance,
                     unsigned maxIterations);
  /// The same with the variant of `level` (one this machine runs), for tests.
  bool newtonsMethodAt(ProcessorLevel level, double& result, double* beta, bool interaction, const OccupiedCells& cells,
                       double tolerance, unsigned maxIterations);

  /// exp(eta) and ln(exp(eta) + 1) of the cells at the last points of M3
  /// fits: the next pair's M3 starts at this pair's last M3 point, and the
  /// M4 after it starts with the same eta in every cell without the product.
  /// Kept by cell and position; a NaN eta matches nothing.
  struct KnownTerms {
    alignas(32) double position[OccupiedCells::capacity] = {};
    alignas(32) double eta[OccupiedCells::capacity] = {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    alignas(32) double exps[OccupiedCells::capacity] = {};
    alignas(32) double logs[OccupiedCells::capacity] = {};
  };

  using Kernel = bool (*)(KnownTerms& known, double& result, double* beta, bool interaction, const OccupiedCells& cells,
                          double tolerance, unsigned maxIterations);

 private:
  static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  KnownTerms known;
};

}  // namespace quiva
