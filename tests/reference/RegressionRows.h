// Expected results columns of the regression tests from the independent
// reference fits, and simulated subjects to fit.
//
// Which subjects a test uses is decided here from the raw data, by the rules
// the program documents: both genotype codes known; for the logistic test a
// known status (2 case, 1 control); for the linear test a trait that is a
// number other than -9; with covariates, all selected values present.
#pragma once

#include <boost/math/distributions/fisher_f.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "reference/RegressionReference.h"

namespace quiva::test {

/// One test's four results values, or nothing for a row of "NA"s.
struct ReferenceColumns {
  bool fitted = false;
  double beta = 0;
  /// NaN prints as "NA".
  double se = 0;
  double statistic = 0;
  double p = 1;
};

/// Subjects of one pair: codes, statuses or traits, and covariates (empty
/// rows without covariates; a subject with an absent optional is missing).
struct PairSubjects {
  std::vector<std::uint8_t> anchor, partner;
  std::vector<std::uint8_t> statuses;
  std::vector<double> traits;
  std::vector<std::optional<std::vector<double>>> covariates;
};

inline bool covariatesPresent(const PairSubjects& d, std::size_t s, bool withCovariates) {
  return !withCovariates || d.covariates[s].has_value();
}

inline const std::vector<double>& covariatesOf(const PairSubjects& d, std::size_t s, bool withCovariates) {
  static const std::vector<double> none;
  return withCovariates ? *d.covariates[s] : none;
}

/// The logistic test's columns: M3 and M4 fitted by maximum likelihood over
/// the used subjects, the likelihood-ratio chi-square, |b| / sqrt(chi-square)
/// and its p-value. A design without full column rank gives "NA"s.
inline ReferenceColumns referenceLogistic(const PairSubjects& d, bool withCovariates) {
  Design m3, m4;
  std::vector<int> y;
  for (std::size_t s = 0; s < d.anchor.size(); ++s) {
    if (d.anchor[s] == 3 || d.partner[s] == 3 || (d.statuses[s] != 1 && d.statuses[s] != 2)) continue;
    if (!covariatesPresent(d, s, withCovariates)) continue;
    const std::vector<double>& z = covariatesOf(d, s, withCovariates);
    m3.push_back(designRow(d.anchor[s], d.partner[s], false, z));
    m4.push_back(designRow(d.anchor[s], d.partner[s], true, z));
    y.push_back(d.statuses[s] == 2 ? 1 : 0);
  }
  ReferenceColumns columns;
  const std::vector<long double> zeros(y.size(), 0);
  if (!fitLeastSquares(m4, zeros).fullRank) return columns;
  const LogisticFit fit3 = fitLogistic(m3, y);
  const LogisticFit fit4 = fitLogistic(m4, y);
  if (!fit3.converged || !fit4.converged) return columns;
  columns.fitted = true;
  columns.beta = static_cast<double>(fit4.beta[3]);
  columns.statistic = static_cast<double>(2 * (fit3.negLogLikelihood - fit4.negLogLikelihood));
  columns.se = columns.statistic > 0 ? std::fabs(columns.beta) / std::sqrt(columns.statistic)
                                     : std::numeric_limits<double>::quiet_NaN();
  columns.p = chiSquarePvalue(columns.statistic);
  return columns;
}

/// The linear test's columns: M3 and M4 fitted by least squares over the
/// used subjects, the M4 interaction coefficient with its standard error,
/// the partial F statistic on 1 and n - 4 - K degrees of freedom and its
/// p-value. Too few subjects or a design without full rank gives "NA"s.
inline ReferenceColumns referenceLinear(const PairSubjects& d, bool withCovariates, double missingTrait = -9) {
  Design m3, m4;
  std::vector<long double> y;
  std::size_t k = 0;
  for (std::size_t s = 0; s < d.anchor.size(); ++s) {
    if (d.anchor[s] == 3 || d.partner[s] == 3 || std::isnan(d.traits[s]) || d.traits[s] == missingTrait) continue;
    if (!covariatesPresent(d, s, withCovariates)) continue;
    const std::vector<double>& z = covariatesOf(d, s, withCovariates);
    k = z.size();
    m3.push_back(designRow(d.anchor[s], d.partner[s], false, z));
    m4.push_back(designRow(d.anchor[s], d.partner[s], true, z));
    y.push_back(d.traits[s]);
  }
  ReferenceColumns columns;
  if (y.size() <= 4 + k) return columns;
  const LeastSquaresFit fit3 = fitLeastSquares(m3, y);
  const LeastSquaresFit fit4 = fitLeastSquares(m4, y);
  if (!fit3.fullRank || !fit4.fullRank) return columns;
  const auto nu = static_cast<unsigned>(y.size() - 4 - k);
  columns.fitted = true;
  columns.beta = static_cast<double>(fit4.beta[3]);
  columns.se = static_cast<double>(std::sqrt(fit4.inverseDiagonal[3] * fit4.rss / nu));
  columns.statistic = static_cast<double>((fit3.rss - fit4.rss) / (fit4.rss / nu));
  columns.p = columns.statistic > 0
                  ? boost::math::cdf(boost::math::complement(boost::math::fisher_f(1, nu), columns.statistic))
                  : 1.0;
  return columns;
}

/// How simulatePair draws one pair's subjects.
struct Simulation {
  std::size_t subjects = 500;
  double maf1 = 0.3, maf2 = 0.25;
  /// Share of missing genotype codes at each SNP.
  double missingCodes = 0.03;
  /// Shares of subjects with an unknown status, a missing trait and missing covariates.
  double unknownStatus = 0.05, missingTrait = 0.05, missingCovariates = 0.05;
  /// Standard normal covariates, then shifted by their number (covariate k has mean k).
  std::size_t noOfCovariates = 0;
  /// Linear predictor b0 + b1 a + b2 b + b3 a b + sum theta_k z_k for the
  /// status (logit) and the trait (plus standard normal noise times `noise`).
  std::vector<double> effects = {-0.5, 0.3, 0.2, 0.4};
  std::vector<double> covariateEffects;
  double noise = 1;
};

inline PairSubjects simulatePair(Rng& rng, const Simulation& sim) {
  PairSubjects d;
  for (std::size_t s = 0; s < sim.subjects; ++s) {
    const std::uint8_t a = rng.genotype(sim.maf1, sim.missingCodes);
    const std::uint8_t b = rng.genotype(sim.maf2, sim.missingCodes);
    std::vector<double> z;
    for (std::size_t k = 0; k < sim.noOfCovariates; ++k) z.push_back(rng.normal() + static_cast<double>(k));
    // Missing codes take the value 0 in the model that draws the outcome.
    const double da = a == 3 ? 0 : a, db = b == 3 ? 0 : b;
    double eta = sim.effects[0] + sim.effects[1] * da + sim.effects[2] * db + sim.effects[3] * da * db;
    for (std::size_t k = 0; k < z.size() && k < sim.covariateEffects.size(); ++k) eta += sim.covariateEffects[k] * z[k];
    const bool isCase = rng.uniform() < 1 / (1 + std::exp(-eta));
    d.anchor.push_back(a);
    d.partner.push_back(b);
    d.statuses.push_back(rng.uniform() < sim.unknownStatus ? 0 : (isCase ? 2 : 1));
    const double trait = eta + sim.noise * rng.normal();
    d.traits.push_back(rng.uniform() < sim.missingTrait ? -9 : trait);
    if (rng.uniform() < sim.missingCovariates) {
      d.covariates.emplace_back();
    } else {
      d.covariates.emplace_back(z);
    }
  }
  return d;
}

/// Several SNPs of the same subjects, with one status, trait and covariate
/// row per subject; the outcome depends on SNPs 1 and 2 and their product.
struct Dataset {
  std::vector<std::vector<std::uint8_t>> snps;
  std::vector<std::uint8_t> statuses;
  std::vector<double> traits;
  std::vector<std::optional<std::vector<double>>> covariates;

  PairSubjects pair(std::size_t snp1, std::size_t snp2) const {
    return PairSubjects{snps[snp1 - 1], snps[snp2 - 1], statuses, traits, covariates};
  }
};

/// `mafs` gives the SNPs; a SNP of frequency 0 is monomorphic. The planted
/// effects of `sim` act on SNPs 1 and 2.
inline Dataset simulateDataset(Rng& rng, const Simulation& sim, const std::vector<double>& mafs) {
  Dataset data;
  for (double maf : mafs) {
    std::vector<std::uint8_t> codes;
    for (std::size_t s = 0; s < sim.subjects; ++s) codes.push_back(rng.genotype(maf, maf == 0 ? 0 : sim.missingCodes));
    data.snps.push_back(codes);
  }
  Simulation outcome = sim;
  outcome.missingCodes = 0;
  const PairSubjects drawn = simulatePair(rng, outcome);
  data.statuses = drawn.statuses;
  data.traits = drawn.traits;
  data.covariates = drawn.covariates;
  // Redraw the outcome from the dataset's own SNPs 1 and 2.
  for (std::size_t s = 0; s < sim.subjects; ++s) {
    const double a = data.snps[0][s] == 3 ? 0 : data.snps[0][s];
    const double b = data.snps[1][s] == 3 ? 0 : data.snps[1][s];
    double eta = sim.effects[0] + sim.effects[1] * a + sim.effects[2] * b + sim.effects[3] * a * b;
    if (data.covariates[s]) {
      const std::vector<double>& z = *data.covariates[s];
      for (std::size_t k = 0; k < z.size() && k < sim.covariateEffects.size(); ++k) eta += sim.covariateEffects[k] * z[k];
    }
    if (data.statuses[s] != 0) data.statuses[s] = rng.uniform() < 1 / (1 + std::exp(-eta)) ? 2 : 1;
    if (data.traits[s] != -9) data.traits[s] = eta + sim.noise * rng.normal();
  }
  return data;
}

/// The four columns as the results file writes them.
inline std::string formatColumns(const ReferenceColumns& c) {
  if (!c.fitted) return "NA NA NA NA";
  std::ostringstream text;
  text << c.beta << ' ';
  if (std::isnan(c.se)) {
    text << "NA ";
  } else {
    text << c.se << ' ';
  }
  text << c.statistic << ' ' << c.p;
  return text.str();
}

/// Splits text into whitespace-separated tokens.
inline std::vector<std::string> tokens(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> parts;
  for (std::string part; stream >> part;) parts.push_back(part);
  return parts;
}

/// Compares two results files line by line and field by field: fields that
/// both read as numbers must agree to `relative` (the files print 6
/// significant digits), all others exactly. Returns a description of the
/// first difference, or an empty string.
inline std::string compareResults(const std::string& actual, const std::string& expected, double relative = 1e-5) {
  std::istringstream actualLines(actual), expectedLines(expected);
  std::string a, e;
  for (int line = 1;; ++line) {
    const bool moreActual = static_cast<bool>(std::getline(actualLines, a));
    const bool moreExpected = static_cast<bool>(std::getline(expectedLines, e));
    if (!moreActual && !moreExpected) return "";
    if (moreActual != moreExpected) {
      return "line " + std::to_string(line) + ": only one file has \"" + (moreActual ? a : e) + "\"";
    }
    const std::vector<std::string> at = tokens(a), et = tokens(e);
    // Separators count too: a suppressed test leaves an extra space.
    bool same = at.size() == et.size() && std::count(a.begin(), a.end(), ' ') == std::count(e.begin(), e.end(), ' ');
    for (std::size_t i = 0; same && i < at.size(); ++i) {
      if (at[i] == et[i]) continue;
      char* endA = nullptr;
      char* endE = nullptr;
      const double x = std::strtod(at[i].c_str(), &endA);
      const double y = std::strtod(et[i].c_str(), &endE);
      same = *endA == 0 && *endE == 0 && std::fabs(x - y) <= relative * std::fabs(y) + 1e-300;
    }
    if (!same) return "line " + std::to_string(line) + ":\n  actual   \"" + a + "\"\n  expected \"" + e + "\"";
  }
}

}  // namespace quiva::test
