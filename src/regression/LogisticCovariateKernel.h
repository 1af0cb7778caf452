// The per-subject sums of the logistic model with covariates: the negative
// log-likelihood, and the gradient and Hessian in one pass, over contiguous
// arrays of the pair's subjects, four at a time.
//
// The likelihood's terms are what the subject-by-subject evaluation
// computes, operation by operation, with exp and ln of their own (fdlibm's
// algorithms, within one ulp), and are summed subject by subject in order,
// as it sums them. The gradient and Hessian take p = e / (1 + e) and w = p /
// (1 + e) from one reciprocal (an ulp or two from its terms) and sum in four
// lanes (subject s in lane s % 4), added up as (l0 + l1) + (l2 + l3). No
// fused multiply-add at any level: every level gives the same results bit
// for bit, whatever the processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/ProcessorLevel.h"

namespace quiva {

/// The pair's subjects, `noOfSubjects` of them, a multiple of 4; every array
/// holds one value per subject. A subject that does not contribute has mask
/// 0 and finite values.
struct LogisticCovariateData {
  std::size_t noOfSubjects = 0;
  /// Anchor and partner codes as numbers.
  const double* anchor = nullptr;
  const double* partner = nullptr;
  /// noOfCovariates columns of values.
  const double* const* covariates = nullptr;
  std::size_t noOfCovariates = 0;
  /// 1 for a case, 0 for a control.
  const double* outcome = nullptr;
  /// All bits set where the subject contributes, else 0.
  const std::uint64_t* mask = nullptr;
};

/// The parameters: b0..b3 (intercept, anchor, partner, interaction), then
/// one per covariate.
struct LogisticCovariateKernels {
  /// The most covariates the kernels take.
  static constexpr std::size_t maxCovariates = 32;

  /// Writes exp(eta) of every subject into `exps` and returns the negative
  /// log-likelihood, the sum over the contributing subjects in order of
  /// ln(exp(eta) + 1) - y eta.
  double (*likelihood)(const LogisticCovariateData& data, const double* parameters, double* exps);
  /// From `exps`: the gradient of the negative log-likelihood (design order
  /// 1, a, b, [a b], z1..zK) and its Hessian, row-major, (3 or 4) + K square.
  void (*derivatives)(const LogisticCovariateData& data, const double* exps, bool interaction, double* gradient,
                      double* hessian);
  /// The cross products of the full design (1, a, b, a b, z1..zK) over the
  /// contributing subjects, row-major, 4 + K square.
  void (*crossProducts)(const LogisticCovariateData& data, double* products);
};

/// The kernels at `level`; the levels give the same results bit for bit.
const LogisticCovariateKernels& getLogisticCovariateKernels(ProcessorLevel level);

/// The exp and ln of the kernels, one value at a time (for tests).
double logisticExp(double x);
double logisticLog(double x);

}  // namespace quiva
