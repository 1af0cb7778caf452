#include "regression/FindFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "regression/Model.h"

namespace quiva {
namespace {

/// L = offset + 1/2 sum_k h_k (x_k - c_k)^2 over the fitted SNP terms 1, 2,
/// 3 (and 4 when the interaction is fitted): one Newton step reaches the
/// minimum exactly. Counts the gradient evaluations, i.e. the steps.
class QuadraticModel : public Model2SNPs {
 public:
  QuadraticModel(double offset, std::vector<double> curvature, std::vector<double> centre)
      : offset(offset), curvature(std::move(curvature)), centre(std::move(centre)) {}

  double negLogLikelihood() override {
    double sum = offset;
    for (unsigned k = 0; k < curvature.size(); ++k) {
      const double d = getParameter(k + 1) - centre[k];
      sum += 0.5 * curvature[k] * d * d;
    }
    return sum;
  }
  std::size_t getGradientSize(bool interaction) const override { return interaction ? 4 : 3; }
  void getGradientVector(double* gradient, bool interaction) override {
    ++steps;
    for (unsigned k = 0; k < getGradientSize(interaction); ++k) {
      gradient[k] = curvature[k] * (getParameter(k + 1) - centre[k]);
    }
  }
  void getHessianMatrix(double* hessian, bool interaction) override {
    const std::size_t n = getGradientSize(interaction);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) hessian[r * n + c] = r == c ? curvature[r] : 0.0;
    }
  }

  int steps = 0;

 private:
  double offset;
  std::vector<double> curvature;
  std::vector<double> centre;
};

void setAll(Model& model, const std::vector<double>& values) {
  for (unsigned k = 0; k < values.size(); ++k) model.setParameter(k + 1, values[k]);
}

const std::vector<unsigned> m3 = {1, 2, 3};
const std::vector<unsigned> m4 = {1, 2, 3, 4};

TEST(FindFitTest, ZeroStartingLikelihoodFailsWithoutTouchingAnything) {
  Model2SNPs model;  // its negative log-likelihood is always 0
  setAll(model, {1, 2, 3, 4});
  FindFit fit(&model);
  double result = 42;
  EXPECT_FALSE(fit.newtonsMethod(result, m4, 1e-6, 50));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(model.getBeta0(), 1);
  EXPECT_EQ(model.getBeta3(), 4);
}

TEST(FindFitTest, StopsWhenTheChangeFallsStrictlyBelowTheTolerance) {
  struct Case {
    double tolerance;
    unsigned maxIterations;
    int steps;
  };
  // From x1 = 1 to the centre 0 with h = 1 the first change is exactly
  // 2.5 - 2 = 0.5; the second step changes nothing.
  const Case cases[] = {
      {0.5, 50, 2},        // equal to the tolerance: not converged
      {0.5000001, 50, 1},  // below it: converged
      {0.5, 1, 1},         // the limit ends the fit normally after one step
      {1e-6, 2, 2},
  };
  for (const Case& c : cases) {
    QuadraticModel model(2, {1, 1, 1}, {0, 5, -3});
    setAll(model, {1, 5, -3});
    FindFit fit(&model);
    double result = 0;
    EXPECT_TRUE(fit.newtonsMethod(result, m3, c.tolerance, c.maxIterations));
    EXPECT_EQ(model.steps, c.steps) << c.tolerance << " " << c.maxIterations;
    EXPECT_EQ(result, 2);
    EXPECT_EQ(model.getBeta0(), 0);
  }
}

TEST(FindFitTest, ParametersOutsideTheFittedSetKeepTheirValues) {
  QuadraticModel model(1, {2, 3, 4, 5}, {1, -1, 2, -2});
  setAll(model, {0, 0, 0, 7});
  FindFit fit(&model);
  double result = 0;
  ASSERT_TRUE(fit.newtonsMethod(result, m3, 1e-6, 50));
  EXPECT_EQ(model.getBeta0(), 1);
  EXPECT_EQ(model.getBeta1(), -1);
  EXPECT_EQ(model.getBeta2(), 2);
  EXPECT_EQ(model.getBeta3(), 7);
  EXPECT_EQ(model.getParameter(4), 7);
  // 1 + 1/2 * 5 * (7 + 2)^2
  EXPECT_EQ(result, 203.5);

  ASSERT_TRUE(fit.newtonsMethod(result, m4, 1e-6, 100));
  EXPECT_EQ(model.getBeta3(), -2);
  EXPECT_EQ(result, 1);
}

TEST(FindFitTest, AZeroLeadingHessianElementFailsAfterOneStep) {
  QuadraticModel model(1, {0, 1, 1}, {0, 0, 0});
  setAll(model, {1, 1, 1});
  FindFit fit(&model);
  double result = 0;
  EXPECT_FALSE(fit.newtonsMethod(result, m3, 1e-6, 50));
  EXPECT_EQ(model.steps, 1);
  EXPECT_TRUE(std::isnan(result) || std::isinf(result)) << result;
}

TEST(FindFitTest, TheStepSolvesTheHessianSystem) {
  QuadraticModel model(0.25, {2, 4, 8}, {0, 0, 0});
  setAll(model, {1, 1, 1});
  FindFit fit(&model);
  // g = (2, 4, 8) and H = diag(2, 4, 8): d = (1, 1, 1).
  EXPECT_EQ(fit.getPointChange(false), (std::vector<double>{1, 1, 1}));
  std::vector<double> point = {10, 20, 30};
  fit.getNextPoint(point, false);
  EXPECT_EQ(point, (std::vector<double>{9, 19, 29}));
}

}  // namespace
}  // namespace quiva
