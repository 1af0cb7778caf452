#include "statistics/HaplotypeFrequencies.h"

#include <cmath>
#include <utility>

namespace quiva {

namespace {

/// The haplotypes that the genotypes fix, and the double heterozygotes.
struct HaplotypeCounts {
  double AB, Ab, aB, ab, doubleHets;
};

/// g(t) = c[0] + c[1] t + c[2] t^2 + c[3] t^3.
double cubicAt(const double* c, double t) { return ((c[3] * t + c[2]) * t + c[1]) * t + c[0]; }
double cubicSlopeAt(const double* c, double t) { return (3 * c[3] * t + 2 * c[2]) * t + c[1]; }

/// The root of the cubic in [low, high], where its values at the two ends
/// differ in sign: Newton's method kept inside a shrinking bracket.
double rootInBracket(const double* c, double low, double high) {
  const bool negativeAtLow = cubicAt(c, low) < 0;
  double t = 0.5 * (low + high);
  for (int step = 0; step < 200; ++step) {
    const double g = cubicAt(c, t);
    if (g == 0) return t;
    if ((g < 0) == negativeAtLow) {
      low = t;
    } else {
      high = t;
    }
    double next = t - g / cubicSlopeAt(c, t);
    if (!(next > low && next < high)) next = 0.5 * (low + high);
    if (next == t) return t;
    t = next;
  }
  return t;
}

/// The log-likelihood of the genotypes, up to a constant, when a share t of
/// the double heterozygotes carries AB/ab.
double logLikelihood(const HaplotypeCounts& k, double t) {
  const double fAB = k.AB + k.doubleHets * t, fab = k.ab + k.doubleHets * t;
  const double fAb = k.Ab + k.doubleHets * (1 - t), faB = k.aB + k.doubleHets * (1 - t);
  auto term = [](double count, double frequency) { return count > 0 ? count * std::log(frequency) : 0.0; };
  return term(k.AB, fAB) + term(k.ab, fab) + term(k.Ab, fAb) + term(k.aB, faB) +
         k.doubleHets * std::log(fAB * fab + fAb * faB);
}

/// The share of the double heterozygotes that carries AB/ab at the maximum
/// of the likelihood (doubleHets > 0).
double phaseShareAtTheMaximum(const HaplotypeCounts& k) {
  // Every maximum is a fixed point of the EM update t = f_AB f_ab /
  // (f_AB f_ab + f_Ab f_aB), with f the frequencies that t gives: a root in
  // [0, 1] of (1 - t)(K_AB + d t)(K_ab + d t) - t (K_Ab + d (1 - t))(K_aB + d (1 - t)).
  const double d = k.doubleHets;
  const double c[4] = {k.AB * k.ab, d * (k.AB + k.ab) - k.AB * k.ab - (k.Ab + d) * (k.aB + d),
                       3 * d * d + d * (k.Ab + k.aB - k.AB - k.ab), -2 * d * d};
  // Where the cubic turns, [0, 1] splits into pieces on which it is monotone.
  double ends[4] = {0, 0, 0, 0};
  int noOfEnds = 1;
  const double a = 3 * c[3], b = 2 * c[2];
  const double discriminant = b * b - 4 * a * c[1];
  if (discriminant > 0) {
    // The quadratic formula in the form that does not cancel.
    const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
    double first = q / a, second = q != 0 ? c[1] / q : first;
    if (second < first) std::swap(first, second);
    for (const double turn : {first, second}) {
      if (turn > ends[noOfEnds - 1] && turn < 1) ends[noOfEnds++] = turn;
    }
  }
  ends[noOfEnds++] = 1;

  double candidates[5];
  int noOfCandidates = 0;
  const double scale = std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]);
  for (int e = 0; e < noOfEnds; ++e) {
    const double g = cubicAt(c, ends[e]);
    // A root at an end, or where the cubic only touches 0.
    const bool turn = e != 0 && e != noOfEnds - 1;
    if (g == 0 || (turn && std::fabs(g) <= 1e-12 * scale)) candidates[noOfCandidates++] = ends[e];
    if (e + 1 < noOfEnds && g != 0) {
      const double next = cubicAt(c, ends[e + 1]);
      if (next != 0 && (g < 0) != (next < 0)) candidates[noOfCandidates++] = rootInBracket(c, ends[e], ends[e + 1]);
    }
  }
  if (noOfCandidates == 0) return 0.5;  // not reached: the cubic is >= 0 at 0 and <= 0 at 1
  // Of equal maxima (a table symmetric between the two phases) the one with
  // more AB/ab, the candidates being in ascending order.
  double best = candidates[0];
  double bestValue = logLikelihood(k, best);
  for (int i = 1; i < noOfCandidates; ++i) {
    const double value = logLikelihood(k, candidates[i]);
    if (value >= bestValue - 1e-12 * (1 + std::fabs(bestValue))) {
      best = candidates[i];
      bestValue = std::fmax(value, bestValue);
    }
  }
  return best;
}

}  // namespace

void estimateHaplotypeFrequencies(const JointGenotypeCounts* counts, double& freqAB, double& freqAb, double& freqaB,
                                  double& freqab) {
  const auto& n = counts->counts;
  const HaplotypeCounts k{2.0 * n[0][0] + n[0][1] + n[1][0], 2.0 * n[0][2] + n[0][1] + n[1][2],
                          2.0 * n[2][0] + n[1][0] + n[2][1], 2.0 * n[2][2] + n[1][2] + n[2][1],
                          static_cast<double>(n[1][1])};
  const double total = 2.0 * counts->total;
  // Without double heterozygotes there is no phase to choose.
  const double t = k.doubleHets != 0 ? phaseShareAtTheMaximum(k) : 0;
  freqAB = (k.AB + k.doubleHets * t) / total;
  freqab = (k.ab + k.doubleHets * t) / total;
  freqAb = (k.Ab + k.doubleHets * (1 - t)) / total;
  freqaB = (k.aB + k.doubleHets * (1 - t)) / total;
}

}  // namespace quiva
