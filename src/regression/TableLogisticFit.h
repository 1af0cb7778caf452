// Newton's method for the logistic model without covariates, on the
// occupied cells of a pair's two joint genotype tables.
//
// It takes the steps that FindFit takes on TwoSNPLogRegModel in table mode,
// operation for operation and in the same order, so its fits end on the same
// bits; it only leaves out what the general fitter pays for: virtual calls
// per value, solves of a size known only at run time, and exp and ln of
// values it has computed before. Its exp and ln are ExpLogKernels', which
// give the C library's bits.
#pragma once

#include <cstddef>
#include <limits>

#include "data/JointGenotypeCounts.h"

namespace quiva {

/// The cells (i, j) of a pair's tables that hold a case or a control, in
/// (anchor, partner) order: the codes, their product, the cases and all the
/// subjects of each. Empty cells add nothing to any sum of the model.
struct OccupiedCells {
  /// Reads the two tables (cases, controls); null tables leave no cell.
  void setTables(const JointGenotypeCounts* cases, const JointGenotypeCounts* controls);

  unsigned count = 0;
  /// Bit 3 i + j of each occupied cell, and each cell's 3 i + j.
  unsigned occupied = 0;
  unsigned position[9] = {};
  double i[9] = {}, j[9] = {}, ij[9] = {}, cases[9] = {}, subjects[9] = {};
};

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

 private:
  template <std::size_t N>
  bool fit(double& result, double* beta, const OccupiedCells& cells, double tolerance, unsigned maxIterations);
  /// The negative log-likelihood at `beta`; keeps eta and exp(eta) of each
  /// cell for the step from there. M3 fits (`remember`) also keep exp(eta)
  /// and ln(exp(eta) + 1) of each cell position for the next likelihoods:
  /// the next pair's M3 starts at this pair's last M3 point, and the M4
  /// after it starts with the same eta in every cell without the product.
  double likelihood(const OccupiedCells& cells, const double* beta, bool remember);
  /// One Newton step from the point of the last likelihood.
  template <std::size_t N>
  void step(const OccupiedCells& cells, double* beta);

  double eta[9] = {}, exps[9] = {};
  /// Per cell position 3 i + j: an eta and its exp(eta) and ln(exp(eta) +
  /// 1); a NaN eta matches nothing.
  double knownEta[9] = {nan, nan, nan, nan, nan, nan, nan, nan, nan};
  double knownExp[9] = {}, knownLog[9] = {};
  static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace quiva
