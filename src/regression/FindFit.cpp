/*
 * Minimises a model's negative log-likelihood by repeated Newton steps. Each round solves for the
 * change at the model's current parameters, subtracts it from the point, writes the point back
 * into the model and evaluates again, so the model must hold the new values before the next step.
 * The squared sizes of the latest three points are recorded along the way, for the growth check
 * made after a fit.
 */
#include "regression/FindFit.h"

#include <algorithm>
#include <cmath>

#include "numeric/MatrixHelpers.h"

namespace quiva {

namespace {

/// The gradient, Hessian and elimination of a step with the size known at
/// compile time, on local arrays, so the loops unroll and nothing aliases.
template <std::size_t N>
void fixedSizeChange(Model& model, bool interaction, double* change) {
  double matrix[N * N];
  double solution[N];
  model.getGradientVector(solution, interaction);
  model.getHessianMatrix(matrix, interaction);
  // `solution` enters as the gradient and leaves as the step.
  gaussJordanRows(RowMajorRows{matrix, N}, RowMajorRows{solution, 1}, N, 1);
  std::copy(solution, solution + N, change);
}

}  // namespace

const std::vector<double>& FindFit::getPointChange(bool interaction) {
  const std::size_t n = model->getGradientSize(interaction);
  change.resize(n);
  if (n == 3) {
    fixedSizeChange<3>(*model, interaction, change.data());
  } else if (n == 4) {
    fixedSizeChange<4>(*model, interaction, change.data());
  } else {
    hessian.resize(n * n);
    model->getGradientVector(change.data(), interaction);
    model->getHessianMatrix(hessian.data(), interaction);
    gaussJordanInPlace(hessian.data(), n, change.data(), 1);
  }
  return change;
}

void FindFit::getNextPoint(std::vector<double>& point, bool interaction) {
  // `d` refers to the member `change`, which the next step overwrites.
  const std::vector<double>& d = getPointChange(interaction);
  // Paired by position: with covariates and no interaction the step's
  // covariate entries follow the partner entry directly.
  const std::size_t n = std::min(point.size(), d.size());
  for (std::size_t k = 0; k < n; ++k) point[k] = point[k] - d[k];
}

void FindFit::recordPointSize() {
  double squares = 0;
  for (double value : fitPoint) squares += value * value;
  // Oldest first, or a size would be overwritten before it is shifted.
  squaredPointSizes[0] = squaredPointSizes[1];
  squaredPointSizes[1] = squaredPointSizes[2];
  squaredPointSizes[2] = squares;
  ++noOfPoints;
}

bool FindFit::isSizeStillGrowing() const {
  if (noOfPoints < 3) return false;
  const double sizes[3] = {std::sqrt(squaredPointSizes[0]), std::sqrt(squaredPointSizes[1]),
                           std::sqrt(squaredPointSizes[2])};
  const double growthBefore = sizes[1] - sizes[0];
  // Sizes 1, 3, 4 grow by 2, then 1, and pass. Without the first test, shrinking sizes 4, 3, 2.6
  // would pass too, as -0.4 >= -0.5.
  return growthBefore > 0 && sizes[2] - sizes[1] >= 0.5 * growthBefore;
}

bool FindFit::newtonsMethod(double& result, const std::vector<unsigned int>& parametersToFit,
                            double tolerance, unsigned int maxIterations) {
  double previous = model->negLogLikelihood();
  if (previous == 0) return false;
  const bool interaction = std::find(parametersToFit.begin(), parametersToFit.end(), 4u) != parametersToFit.end();

  fitPoint.resize(parametersToFit.size());
  for (std::size_t k = 0; k < parametersToFit.size(); ++k) fitPoint[k] = model->getParameter(parametersToFit[k]);
  // Sizes left by an earlier fit are shifted out by the time three points are counted.
  noOfPoints = 0;
  recordPointSize();

  unsigned int iteration = 1;
  while (true) {
    getNextPoint(fitPoint, interaction);
    recordPointSize();
    model->setNewParameters(parametersToFit.data(), fitPoint.data(), parametersToFit.size());
    const double current = model->negLogLikelihood();
    result = current;
    const double difference = std::fabs(previous - current);
    // Infinity or NaN times 0 is NaN, which differs from 0; `result` and the model already hold
    // the failed point.
    if (difference * 0 != 0) return false;
    if (difference < tolerance) return true;
    ++iteration;
    // A limit of 5 allows five steps; a limit of 0 still takes one.
    if (iteration > maxIterations) return true;
    previous = current;
  }
}

}  // namespace quiva
