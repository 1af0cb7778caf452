// Maximum-likelihood fitting by Newton's method over a chosen set of a
// model's parameters; the other parameters keep their values.
//
// Every step is a full Newton step (no halving, no line search). The fit
// stops when the change in the negative log-likelihood falls strictly below
// the tolerance (converged), when the iteration limit is reached (also a
// normal end, keeping the last point), or when the change is not finite
// (failure). A starting negative log-likelihood of exactly 0 means that no
// subject contributes, and fails at once.
#pragma once

#include <cstddef>
#include <vector>

#include "regression/Model.h"

namespace quiva {

class FindFit {
 public:
  /// `model` is not owned. Working buffers grow on the first fits only.
  explicit FindFit(Model* model) : model(model) {}

  /// Fits the parameters `parametersToFit` (ascending numbers) from the
  /// values the model holds. Writes the final negative log-likelihood into
  /// `result` unless the start is 0; returns false on failure.
  bool newtonsMethod(double& result, const std::vector<unsigned int>& parametersToFit, double tolerance,
                     unsigned int maxIterations);

  /// Moves `point` (the fitted parameters' values, in ascending number) by
  /// one Newton step taken at the model's current parameters.
  void getNextPoint(std::vector<double>& point, bool interaction);

  /// The Newton step d with H d = g at the model's current parameters
  /// (gradient, then Hessian at the same point).
  const std::vector<double>& getPointChange(bool interaction);

  /// After a fit of at least two steps: whether the Euclidean size of the
  /// fitted parameters grew over its last two steps, the last growth at
  /// least half the one before. Coefficients running off to infinity grow
  /// by about as much at every step; a fit settling on a finite maximum
  /// makes ever smaller steps.
  bool isSizeStillGrowing() const;

 private:
  /// Records the size of `fitPoint` as the latest of the last three.
  void recordPointSize();

  Model* model;
  /// Squared sizes of the last three points of the last fit (the start
  /// included), the latest last, and how many points the fit has had.
  double squaredPointSizes[3] = {};
  unsigned int noOfPoints = 0;
  std::vector<double> fitPoint;
  std::vector<double> change;
  std::vector<double> hessian;
};

}  // namespace quiva
