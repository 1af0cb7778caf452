/*
 * Fits a quantitative trait by least squares on two SNP codes a and b, their product and optional
 * covariates, from the normal equations X'X beta = X'y. prepareSubjects settles which subjects
 * count and sizes the buffers, accumulateSums forms the full X'X and X'y for the bound pair, and
 * fitColumns solves for the chosen columns and then walks the subjects again for the residual sum.
 * The screens take a shorter path that needs none of these sums. The flags subjectsPrepared and
 * sumsValid make the work lazy, so whatever changes the inputs has to clear them.
 */
#include "regression/TwoSNPLinearRegModel.h"

#include <algorithm>
#include <array>
#include <limits>

#include "numeric/MatrixHelpers.h"

namespace quiva {

namespace {

/// Gauss-Jordan elimination without pivoting of an N x N symmetric positive
/// definite system with R right-hand sides (N x R, row by row), its size
/// fixed at compile time so that the screen's tiny solve unrolls. False when
/// a pivot falls below 1e-9 of its diagonal element: a column (almost) in
/// the span of the others, which the exact fits had better judge.
template <int N, int R>
bool solveFixedSize(double* a, double* rhs) {
  // Elimination overwrites the diagonal, so the original values are kept as the scale for the
  // pivot test.
  double diagonal[N];
  for (int k = 0; k < N; ++k) diagonal[k] = a[k * N + k];
  for (int k = 0; k < N; ++k) {
    // Written as a negation so that a NaN pivot fails too, as does a zero column (0 > 0 is false).
    // On failure `a` and `rhs` are left partly reduced.
    if (!(a[k * N + k] > 1e-9 * diagonal[k])) return false;
    const double p = 1.0 / a[k * N + k];
    // Column k itself is not updated here or below, because no later step reads it; `a` therefore
    // does not end as the identity.
    for (int j = k + 1; j < N; ++j) a[k * N + j] *= p;
    for (int j = 0; j < R; ++j) rhs[k * R + j] *= p;
    // Rows above the pivot are cleared as well as those below, so `rhs` holds the solution without
    // back substitution.
    for (int i = 0; i < N; ++i) {
      if (i == k) continue;
      const double f = a[i * N + k];
      for (int j = k + 1; j < N; ++j) a[i * N + j] -= f * a[k * N + j];
      for (int j = 0; j < R; ++j) rhs[i * R + j] -= f * rhs[k * R + j];
    }
  }
  return true;
}

}  // namespace

TwoSNPLinearRegModel::TwoSNPLinearRegModel(double missingTraitValue)
    : quantitiveTraits(std::make_shared<QuantitiveTraits>()), missingTraitValue(missingTraitValue) {}

void TwoSNPLinearRegModel::setupQuantitiveTraits(const Subjects& subjects) {
  quantitiveTraits->setupQuantitiveTraits(subjects);
  // The usable subjects and the centred traits depend on the values just read.
  subjectsPrepared = false;
}

void TwoSNPLinearRegModel::prepareSubjects(std::size_t subjects) {
  const std::vector<double>& traits = quantitiveTraits->getTraitValues();
  // The shortest source sets the count, so no later loop runs past the traits or the covariates.
  noOfSubjects = std::min(subjects, traits.size());
  if (useCovariates) noOfSubjects = std::min(noOfSubjects, covariateData->getNoOfSubjects());
  traitUsable.assign(noOfSubjects, 0);
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const double y = traits[s];
    // A phenotype that did not read as a number (NaN) is missing too.
    const bool traitPresent = y == y && y != missingTraitValue;
    // A missing covariate excludes the subject from every fit, including those whose columns are
    // all genotypes.
    const bool covariatesPresent = !useCovariates || covariateData->getCovariateNotMissing()[s] != 0;
    traitUsable[s] = traitPresent && covariatesPresent ? 1 : 0;
  }

  double traitSum = 0;
  std::size_t traitCount = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    if (traitUsable[s] == 0) continue;
    traitSum += traits[s];
    ++traitCount;
  }
  // Centring keeps the screen's residual sums free of cancellation.
  const double mean = traitCount == 0 ? 0.0 : traitSum / static_cast<double>(traitCount);
  // Unusable subjects keep 0 here; traitUsable is what tells them from a trait equal to the mean.
  centredTraits.assign(noOfSubjects, 0.0);
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    if (traitUsable[s] != 0) centredTraits[s] = traits[s] - mean;
  }
  anchorWeights = AnchorTraitWeights(noOfSubjects);
  anchorWeights.setTraits(centredTraits.data(), traitUsable.data());
  screenedAnchor.assign(noOfSubjects, 0);
  // The weights object is new, so the next screen must prepare it even if the anchor SNP is the
  // same.
  anchorPrepared = false;

  // The design columns are 1, a, b, a b and then the covariates: two covariates give p = 6 and a 6
  // x 6 X'X.
  designSize = 4 + getNoOfCovariates();
  const std::size_t p = designSize;
  crossProducts.assign(p * p, 0.0);
  crossProductsY.assign(p, 0.0);
  columns.assign(p, 0);
  matrix.assign(p * p, 0.0);
  solution.assign(p, 0.0);
  inverse.assign(p * p, 0.0);
  pivotWork.assign(p * p, 0.0);
  designRow.assign(p, 0.0);
  // Parameters are numbered from 1, hence p + 1 entries. The vector only grows, so values already
  // set stay.
  if (parameters.size() < p + 1) parameters.resize(p + 1, 0.0);
  if (useCovariates) {
    covariateScreen.prepare(noOfSubjects, traitUsable.data(), traits.data(),
                            covariateData->getCovariateValues().data(), getNoOfCovariates());
  }
  subjectsPrepared = true;
  sumsValid = false;
}

void TwoSNPLinearRegModel::accumulateSums() {
  if (!subjectsPrepared) prepareSubjects(quantitiveTraits->getTraitValues().size());
  const std::vector<double>& traits = quantitiveTraits->getTraitValues();
  const std::size_t p = designSize;
  double* xx = crossProducts.data();
  double* xy = crossProductsY.data();
  std::fill(crossProducts.begin(), crossProducts.end(), 0.0);
  std::fill(crossProductsY.begin(), crossProductsY.end(), 0.0);
  unsigned int n = 0;

  if (!useCovariates) {
    // The sums of products of codes are whole numbers: count the joint codes
    // and form them exactly afterwards.
    std::uint64_t cells[3][3] = {};
    double sy = 0, say = 0, sby = 0, saby = 0;
    for (std::size_t s = 0; s < noOfSubjects; ++s) {
      const GenotypeCode a = anchorSNP[s], b = partnerSNP[s];
      // This test must come before the indexing of `cells`, which has room for codes 0 to 2 only.
      if (a == missingGenotype || b == missingGenotype || !traitUsable[s]) continue;
      ++n;
      ++cells[a][b];
      const double y = traits[s];
      const double da = a, db = b;
      sy += y;
      say += da * y;
      sby += db * y;
      saby += da * db * y;
    }
    std::uint64_t sums[4][4] = {};
    for (unsigned a = 0; a < 3; ++a) {
      for (unsigned b = 0; b < 3; ++b) {
        // For example, 5 subjects with a = 2 and b = 1 have x = (1, 2, 1, 2) and add 5 * 2 * 2 =
        // 20 to the entries (1, 1) and (1, 3).
        const std::uint64_t x[4] = {1, a, b, a * b};
        for (int r = 0; r < 4; ++r) {
          for (int c = r; c < 4; ++c) sums[r][c] += cells[a][b] * x[r] * x[c];
        }
      }
    }
    for (int r = 0; r < 4; ++r) {
      // The stride of 4 relies on designSize being 4 in this branch.
      for (int c = r; c < 4; ++c) xx[r * 4 + c] = xx[c * 4 + r] = static_cast<double>(sums[r][c]);
    }
    xy[0] = sy;
    xy[1] = say;
    xy[2] = sby;
    xy[3] = saby;
  } else {
    const std::size_t K = p - 4;
    const double* z = covariateData->getCovariateValues().data();
    double* x = designRow.data();
    x[0] = 1;
    // `z` moves on in the loop header, so that skipped subjects do not shift the covariate rows.
    for (std::size_t s = 0; s < noOfSubjects; ++s, z += K) {
      const GenotypeCode a = anchorSNP[s], b = partnerSNP[s];
      if (a == missingGenotype || b == missingGenotype || !traitUsable[s]) continue;
      ++n;
      x[1] = a;
      x[2] = b;
      x[3] = x[1] * x[2];
      std::copy_n(z, K, x + 4);
      const double y = traits[s];
      // Only the upper triangle is summed; the loop after the subjects mirrors it, as the solvers
      // read full matrices.
      for (std::size_t r = 0; r < p; ++r) {
        double* row = xx + r * p;
        for (std::size_t c = r; c < p; ++c) row[c] += x[r] * x[c];
        xy[r] += x[r] * y;
      }
    }
    for (std::size_t r = 1; r < p; ++r) {
      for (std::size_t c = 0; c < r; ++c) xx[r * p + c] = xx[c * p + r];
    }
  }
  noUsed = n;
  sumsValid = true;
}

// Packs the rows and columns listed in `columns` into an m x m system at the front of the p x p
// buffers. With columns (0, 1, 3), matrix[1 * 3 + 2] is the X'X entry (1, 3).
bool TwoSNPLinearRegModel::solveForColumns(std::size_t m) {
  const std::size_t p = designSize;
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < m; ++c) matrix[r * m + c] = crossProducts[columns[r] * p + columns[c]];
    solution[r] = crossProductsY[columns[r]];
  }
  // Tested before anything is stored, so a singular system leaves the parameters of the previous
  // fit in place.
  if (hasSingularPivot(matrix.data(), m, pivotWork.data())) return false;
  gaussJordanInPlace(matrix.data(), m, solution.data(), 1);
  beta0 = 0;
  beta1 = 0;
  beta2 = 0;
  // Design column c holds parameter c + 1 (covariate k at column 3 + k is parameter 4 + k).
  for (std::size_t r = 0; r < m; ++r) setParameter(static_cast<unsigned int>(columns[r] + 1), solution[r]);
  return true;
}

// Sums the squared residuals subject by subject, because y'y less the explained sum would lose
// digits when the fit is close. The subjects skipped must be those that accumulateSums skipped.
double TwoSNPLinearRegModel::residualSumOfSquares(bool anchor, bool partner,
                                                  bool interaction) {
  const std::vector<double>& traits = quantitiveTraits->getTraitValues();
  const std::size_t K = useCovariates ? designSize - 4 : 0;
  // The first covariate is design column 4 and so parameter 5.
  const double* theta = parameters.data() + 5;
  const double* z = useCovariates ? covariateData->getCovariateValues().data() : nullptr;
  double rss = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const GenotypeCode a = anchorSNP[s], b = partnerSNP[s];
    if (a == missingGenotype || b == missingGenotype || !traitUsable[s]) continue;
    const double da = a, db = b;
    double fitted = beta0;
    // The flags choose the terms, not the parameter values: solveForColumns does not reset beta3
    // when the interaction is left out.
    if (anchor) fitted += da * beta1;
    if (partner) fitted += db * beta2;
    if (interaction) fitted += da * beta3 * db;
    if (K != 0) {
      const double* zs = z + s * K;
      for (std::size_t k = 0; k < K; ++k) fitted += zs[k] * theta[k];
    }
    const double residual = traits[s] - fitted;
    rss += residual * residual;
  }
  return rss;
}

bool TwoSNPLinearRegModel::fitModel(double& rss, bool anchor, bool partner,
                                    bool interaction) {
  if (useCovariates) return fitModelCovar(rss, anchor, partner, interaction);
  return fitColumns(rss, anchor, partner, interaction, false);
}

bool TwoSNPLinearRegModel::fitModelCovar(double& rss, bool anchor, bool partner,
                                         bool interaction) {
  return fitColumns(rss, anchor, partner, interaction, true);
}

// The column order set here is the order of the solution, which solveForColumns maps back to
// parameters. Anchor and interaction without partner give columns (0, 1, 3) and m = 3.
bool TwoSNPLinearRegModel::fitColumns(double& rss, bool anchor, bool partner, bool interaction,
                                      bool withCovariates) {
  if (!sumsValid) accumulateSums();
  std::size_t m = 0;
  columns[m++] = 0;
  if (anchor) columns[m++] = 1;
  if (partner) columns[m++] = 2;
  if (interaction) columns[m++] = 3;
  if (withCovariates) {
    for (std::size_t c = 4; c < designSize; ++c) columns[m++] = c;
  }
  // Set before the solve, so the count is available for a failed fit as well.
  noNonMissingSubjects = noUsed;
  if (!solveForColumns(m)) {
    rss = std::numeric_limits<double>::quiet_NaN();
    return false;
  }
  rss = residualSumOfSquares(anchor, partner, interaction);
  // Multiplying by 0 gives NaN for an infinite or NaN sum, so only a finite one passes.
  return rss * 0 == 0;
}

// Computes the F statistic of M4 against M3, with 1 and n - 4 degrees of freedom, from the pair's
// nine cell counts and the trait sums. On false both outputs are untouched and the pair has no
// screen result.
bool TwoSNPLinearRegModel::screenInteraction(double& fStatistic, unsigned int& noUsedSubjects) {
  if (!subjectsPrepared) prepareSubjects(quantitiveTraits->getTraitValues().size());
  // The anchor stays for a whole row of pairs; the first window may reuse
  // one buffer for every SNP, so its contents tell when it changed, unless
  // its number is known.
  bool changed = !anchorPrepared;
  // Number 0 stands for an unknown anchor, which costs a comparison of all codes.
  if (anchorNumber != 0) {
    changed = changed || anchorNumber != preparedNumber;
  } else {
    changed = changed || !std::equal(screenedAnchor.begin(), screenedAnchor.end(), anchorSNP);
  }
  if (changed) {
    std::copy_n(anchorSNP, noOfSubjects, screenedAnchor.begin());
    anchorWeights.prepare(anchorSNP);
    anchorPrepared = true;
    // After an unnumbered anchor this holds 0, so the next numbered one counts as changed.
    preparedNumber = anchorNumber;
  }
  TraitGenotypeSums sums;
  if (partnerPacked != nullptr) {
    anchorWeights.sumPairPacked(partnerPacked, partnerStays, sums);
  } else {
    anchorWeights.sumPair(partnerSNP, partnerStays, sums);
  }

  std::uint64_t products[4][4] = {};
  for (unsigned a = 0; a < 3; ++a) {
    for (unsigned b = 0; b < 3; ++b) {
      const std::uint64_t x[4] = {1, a, b, a * b};
      for (int r = 0; r < 4; ++r) {
        for (int c = r; c < 4; ++c) products[r][c] += sums.cells[a][b] * x[r] * x[c];
      }
    }
  }
  // x[0] is 1, so the first entry is the number of subjects counted.
  const std::uint64_t n = products[0][0];
  // M4 has four parameters; with n = 4 the division by n - 4 below would be by zero.
  if (n <= 4) return false;
  const double xy[4] = {sums.sumY, sums.sumAY, sums.sumBY, sums.sumABY};
  // M3 is the (1, a, b) block of X'X. One solve with it for X'y and for the
  // interaction column gives M3's fit, and the interaction's share of M4's
  // explained sum as t^2 / s (s: the Schur complement of M3, t: the
  // interaction's X'y less its part explained by M3), not as the difference
  // of the two nearly equal explained sums.
  double m3[9];
  double solutions[3][2];
  for (int r = 0; r < 3; ++r) {
    // Only the upper triangle of `products` was filled, so lower entries are read from their
    // mirror.
    for (int c = 0; c < 3; ++c) m3[r * 3 + c] = static_cast<double>(r <= c ? products[r][c] : products[c][r]);
    solutions[r][0] = xy[r];
    solutions[r][1] = static_cast<double>(products[r][3]);
  }
  // `solutions` now holds M3's coefficients in column 0 and, in column 1, those of the interaction
  // column regressed on M3's columns.
  if (!solveFixedSize<3, 2>(m3, solutions[0])) return false;
  double explained3 = 0, s = static_cast<double>(products[3][3]), t = xy[3];
  for (int r = 0; r < 3; ++r) {
    explained3 += solutions[r][0] * xy[r];
    s -= solutions[r][1] * static_cast<double>(products[r][3]);
    t -= solutions[r][1] * xy[r];
  }
  // Relative to the column's own sum of squares, this rejects a product column that M3's columns
  // nearly span, and also one that is zero throughout, where both sides are 0.
  if (!(s > 1e-9 * static_cast<double>(products[3][3]))) return false;
  const double difference = t * t / s;
  // A residual sum this far below sumYY keeps few of its digits; the exact
  // fits sum the residuals themselves.
  const double rss4 = sums.sumYY - explained3 - difference;
  if (!(rss4 * 0 == 0 && difference * 0 == 0 && rss4 > 1e-6 * sums.sumYY)) return false;
  // For example, a difference of 6 and a residual sum of 200 with n = 104 give 6 / (200 / 100) =
  // 3.
  fStatistic = difference / (rss4 / static_cast<double>(n - 4));
  noUsedSubjects = static_cast<unsigned int>(n);
  return true;
}

// The parameters partnerPacked and anchorNumber hide the members of the same names that
// screenInteraction reads.
bool TwoSNPLinearRegModel::screenInteractionCovar(const std::uint8_t* anchorPacked,
                                                  const std::uint8_t* partnerPacked, std::uint32_t anchorNumber,
                                                  std::size_t partnerIndex, CovariateScreenResult& result) {
  if (!subjectsPrepared) prepareSubjects(quantitiveTraits->getTraitValues().size());
  // The anchor has to be in place before screenPair, which is handed only the partner.
  covariateScreen.useAnchor(anchorPacked, anchorSNP, anchorNumber);
  return covariateScreen.screenPair(partnerPacked, partnerSNP, partnerIndex, result);
}

// Gets the interaction's diagonal entry of the inverse of M4's X'X, the factor that multiplies the
// residual variance in the variance of the interaction coefficient.
bool TwoSNPLinearRegModel::calc_g44(double& g44, bool covariates) {
  if (covariates) return calc_g44Covar(g44);
  if (!sumsValid) accumulateSums();
  const std::size_t p = designSize;
  std::array<std::array<double, 4>, 4> a{};
  std::array<std::array<double, 4>, 4> identity{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) a[r][c] = crossProducts[r * p + c];
    identity[r][r] = 1.0;
  }
  if (hasSingularPivot(crossProducts.data(), p, pivotWork.data())) {
    g44 = std::numeric_limits<double>::quiet_NaN();
    return false;
  }
  // The identity passed in is replaced by the inverse, which is read from it next.
  getInverseMatrix(a, identity);
  g44 = identity[3][3];
  return g44 * 0 == 0;
}

bool TwoSNPLinearRegModel::calc_g44Covar(double& g44) {
  if (!sumsValid) accumulateSums();
  const std::size_t p = designSize;
  if (hasSingularPivot(crossProducts.data(), p, pivotWork.data())) {
    g44 = std::numeric_limits<double>::quiet_NaN();
    return false;
  }
  // The elimination works in place, so it runs on a copy; crossProducts must stay intact for
  // further fits of the pair.
  std::copy(crossProducts.begin(), crossProducts.end(), matrix.begin());
  std::fill(inverse.begin(), inverse.end(), 0.0);
  for (std::size_t r = 0; r < p; ++r) inverse[r * p + r] = 1.0;
  gaussJordanInPlace(matrix.data(), p, inverse.data(), p);
  g44 = inverse[3 * p + 3];
  // A negative value is reported as 0 and counts as success. NaN fails this comparison and is
  // caught by the finite test below.
  if (g44 < 0) {
    g44 = 0;
    return true;
  }
  return g44 * 0 == 0;
}

}  // namespace quiva
