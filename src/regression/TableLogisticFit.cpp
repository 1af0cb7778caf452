#include "regression/TableLogisticFit.h"

#include <cmath>

#include "data/ProcessorLevel.h"
#include "numeric/ExpLogKernels.h"
#include "numeric/MatrixHelpers.h"

namespace quiva {

namespace {

const ExpLogKernels& expLog() {
  static const ExpLogKernels& kernels = getExpLogKernels(getProcessorLevel());
  return kernels;
}

}  // namespace

void OccupiedCells::setTables(const JointGenotypeCounts* caseTable, const JointGenotypeCounts* controlTable) {
  count = 0;
  occupied = 0;
  if (caseTable == nullptr || controlTable == nullptr) return;
  for (unsigned a = 0; a < 3; ++a) {
    for (unsigned b = 0; b < 3; ++b) {
      if (caseTable->counts[a][b] == 0 && controlTable->counts[a][b] == 0) continue;
      const double caseCount = caseTable->counts[a][b];
      position[count] = 3 * a + b;
      i[count] = a;
      j[count] = b;
      ij[count] = static_cast<double>(a) * static_cast<double>(b);
      cases[count] = caseCount;
      subjects[count] = caseCount + controlTable->counts[a][b];
      ++count;
      occupied |= 1u << (3 * a + b);
    }
  }
}

double TableLogisticFit::likelihood(const OccupiedCells& cells, const double* beta, bool remember) {
  const unsigned n = cells.count;
  for (unsigned c = 0; c < n; ++c) eta[c] = beta[0] + cells.i[c] * beta[1] + cells.j[c] * beta[2] + cells.ij[c] * beta[3];
  // Equal etas have equal exps, -0 and +0 included (both give 1).
  double logs[9];
  double newEta[9] = {}, newExp[9], newLog[9];
  unsigned newCell[9];
  unsigned m = 0;
  for (unsigned c = 0; c < n; ++c) {
    const unsigned p = cells.position[c];
    if (eta[c] == knownEta[p]) {
      exps[c] = knownExp[p];
      logs[c] = knownLog[p];
    } else {
      newCell[m] = c;
      newEta[m++] = eta[c];
    }
  }
  if (m != 0) {
    expLog().exps(newEta, newExp, m);
    double arguments[9] = {};
    for (unsigned t = 0; t < m; ++t) arguments[t] = newExp[t] + 1;
    expLog().logs(arguments, newLog, m);
    for (unsigned t = 0; t < m; ++t) {
      const unsigned c = newCell[t];
      exps[c] = newExp[t];
      logs[c] = newLog[t];
      if (remember) {
        const unsigned p = cells.position[c];
        knownEta[p] = newEta[t];
        knownExp[p] = newExp[t];
        knownLog[p] = newLog[t];
      }
    }
  }
  double sum = 0;
  for (unsigned c = 0; c < n; ++c) sum += cells.subjects[c] * logs[c] - eta[c] * cells.cases[c];
  return sum;
}

template <std::size_t N>
void TableLogisticFit::step(const OccupiedCells& cells, double* beta) {
  const unsigned n = cells.count;
  double negEta[9] = {}, expNegEta[9];
  for (unsigned c = 0; c < n; ++c) negEta[c] = -eta[c];
  expLog().exps(negEta, expNegEta, n);
  double g0 = 0, g1 = 0, g2 = 0, g3 = 0;
  for (unsigned c = 0; c < n; ++c) {
    const double t = cells.subjects[c] / (expNegEta[c] + 1) - cells.cases[c];
    g0 += t;
    g1 += cells.i[c] * t;
    g2 += cells.j[c] * t;
    if constexpr (N == 4) g3 += cells.ij[c] * t;
  }
  // Entry (r, s) sums (w x_r) x_s over the cells, x = (1, i, j, i j).
  double h00 = 0, h01 = 0, h02 = 0, h03 = 0, h11 = 0, h12 = 0, h13 = 0, h22 = 0, h23 = 0, h33 = 0;
  for (unsigned c = 0; c < n; ++c) {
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
    const double hessian[16] = {h00, h01, h02, h03, h01, h11, h12, h13, h02, h12, h22, h23, h03, h13, h23, h33};
    double change[4] = {g0, g1, g2, g3};
    gaussJordanSolve<4>(hessian, change);
    for (std::size_t k = 0; k < 4; ++k) beta[k] = beta[k] - change[k];
  } else {
    const double hessian[9] = {h00, h01, h02, h01, h11, h12, h02, h12, h22};
    double change[3] = {g0, g1, g2};
    gaussJordanSolve<3>(hessian, change);
    for (std::size_t k = 0; k < 3; ++k) beta[k] = beta[k] - change[k];
  }
}

template <std::size_t N>
bool TableLogisticFit::fit(double& result, double* beta, const OccupiedCells& cells, double tolerance,
                           unsigned maxIterations) {
  const bool remember = N == 3;
  double previous = likelihood(cells, beta, remember);
  if (previous == 0) return false;
  unsigned iteration = 1;
  while (true) {
    step<N>(cells, beta);
    const double current = likelihood(cells, beta, remember);
    result = current;
    const double difference = std::fabs(previous - current);
    if (difference * 0 != 0) return false;
    if (difference < tolerance) return true;
    ++iteration;
    if (iteration > maxIterations) return true;
    previous = current;
  }
}

bool TableLogisticFit::newtonsMethod(double& result, double* beta, bool interaction, const OccupiedCells& cells,
                                     double tolerance, unsigned maxIterations) {
  return interaction ? fit<4>(result, beta, cells, tolerance, maxIterations)
                     : fit<3>(result, beta, cells, tolerance, maxIterations);
}

}  // namespace quiva
