#include "regression/TwoSNPLogRegModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quiva {

namespace {

/// Whether two doubles are the same bits (so -0 is not 0, and a NaN is itself).
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const LogisticCovariateKernels& covariateKernels() {
  static const LogisticCovariateKernels& kernels = getLogisticCovariateKernels(getProcessorLevel());
  return kernels;
}

// The counts and places of the four partner codes run in the 16-bit fields
// of one word, chunk by chunk, rather than in memory from one subject to the
// next.
constexpr std::size_t codeChunk = 0xffff;

std::size_t codeField(std::uint64_t fields, std::size_t code) {
  return static_cast<std::size_t>(fields >> (16 * code) & 0xffff);
}

/// The partner codes (0 to 3) of the subjects `group` into `codes`, and
/// their counts added to `counts`.
void getPartnerCodes(const std::uint32_t* group, std::size_t size, const GenotypeCode* partner, std::uint8_t* codes,
                     std::size_t* counts) {
  static constexpr std::uint64_t one[4] = {1, 1 << 16, std::uint64_t{1} << 32, std::uint64_t{1} << 48};
  for (std::size_t first = 0; first < size; first += codeChunk) {
    std::uint64_t fields = 0;
    for (std::size_t t = first; t < std::min(size, first + codeChunk); ++t) {
      const std::uint8_t code = partner[group[t]] & 3;
      codes[t] = code;
      fields += one[code];
    }
    for (std::size_t j = 0; j < 4; ++j) counts[j] += codeField(fields, j);
  }
}

/// Copies the covariate row (K values; K < 0: `noOfCovariates`) of each of
/// `size` subjects into the covariate columns `columns` (`length` apart),
/// in order, the subjects of code j (0 to 2) from place `starts`[j] on;
/// subjects of code 3 all go to place starts[3]. Places are absolute up to
/// 2^16: then the code's next place is a field of one word, the loop's
/// only running state.
template <int K>
void placeByCode(const std::uint8_t* codes, const double* __restrict rows, std::size_t size,
                 std::size_t noOfCovariates, double* __restrict columns, std::size_t length,
                 const std::size_t* starts) {
  static constexpr std::uint64_t one[4] = {1, 1 << 16, std::uint64_t{1} << 32, 0};
  const std::size_t width = K >= 0 ? static_cast<std::size_t>(K) : noOfCovariates;
  if (starts[3] - starts[0] < codeChunk) {
    double* base = columns + starts[0];
    std::uint64_t fields = 0;
    for (std::size_t j = 0; j < 4; ++j) fields |= static_cast<std::uint64_t>(starts[j] - starts[0]) << (16 * j);
    for (std::size_t t = 0; t < size; ++t) {
      const std::uint8_t code = codes[t];
      const std::size_t at = codeField(fields, code);
      fields += one[code];
      for (std::size_t k = 0; k < width; ++k) base[k * length + at] = rows[t * width + k];
    }
    return;
  }
  // Chunk by chunk, the places are the starts plus the ranks.
  std::size_t next[4] = {starts[0], starts[1], starts[2], starts[3]};
  for (std::size_t first = 0; first < size; first += codeChunk) {
    std::uint64_t fields = 0;
    for (std::size_t t = first; t < std::min(size, first + codeChunk); ++t) {
      const std::uint8_t code = codes[t];
      const std::size_t at = next[code] + codeField(fields, code);
      fields += one[code];
      for (std::size_t k = 0; k < width; ++k) columns[k * length + at] = rows[t * width + k];
    }
    for (std::size_t j = 0; j < 4; ++j) next[j] += codeField(fields, j);
  }
}

/// Mirrors the upper triangle of the row-major n x n `matrix` below the diagonal.
void mirrorUpperTriangle(double* matrix, std::size_t n) {
  for (std::size_t r = 1; r < n; ++r) {
    for (std::size_t s = 0; s < r; ++s) matrix[r * n + s] = matrix[s * n + r];
  }
}

}  // namespace

std::size_t TwoSNPLogRegModel::getNoOfSubjects() const {
  return std::min(caseControls.size(), covariateData ? covariateData->getNoOfSubjects() : 0);
}

// Table mode. A cell without subjects contributes nothing to any sum; it is
// skipped, so that a large linear predictor in an empty cell cannot turn the
// sums into 0 times infinity.

void TwoSNPLogRegModel::setJointGenoTypeCounts(const JointGenotypeCounts* cases,
                                               const JointGenotypeCounts* controls) {
  caseCounts = cases;
  controlCounts = controls;
  cellExpCurrent = false;
  cells.setTables(cases, controls);
}

double TwoSNPLogRegModel::negLogLikelihood() {
  if (useCovariates) return negLogLikelihoodCovar();
  // One loop per library call: a running sum kept across a call would be
  // saved and restored around it, cell by cell.
  for (unsigned c = 0; c < cells.count; ++c) cellEta[c] = cellLinearPredictor(c);
  for (unsigned c = 0; c < cells.count; ++c) cellExp[c] = std::exp(cellEta[c]);
  double logTerms[9];
  for (unsigned c = 0; c < cells.count; ++c) logTerms[c] = std::log(cellExp[c] + 1);
  double sum = 0;
  for (unsigned c = 0; c < cells.count; ++c) sum += cells.subjects[c] * logTerms[c] - cellEta[c] * cells.cases[c];
  cellExpBeta[0] = beta0;
  cellExpBeta[1] = beta1;
  cellExpBeta[2] = beta2;
  cellExpBeta[3] = beta3;
  cellExpCurrent = true;
  return sum;
}

void TwoSNPLogRegModel::getGradientVector(double* gradient, bool interaction) {
  if (useCovariates) {
    getGradientVectorCovar(gradient, interaction);
    return;
  }
  // Computed on demand: Newton's method needs no gradient at its last point.
  double freshEta[9];
  const double* eta = cellEta;
  if (!cellsCurrent()) {
    for (unsigned c = 0; c < cells.count; ++c) freshEta[c] = cellLinearPredictor(c);
    eta = freshEta;
  }
  double expNegEta[9];
  for (unsigned c = 0; c < cells.count; ++c) expNegEta[c] = std::exp(-eta[c]);
  if (interaction) {
    getCellGradient<4>(cells, expNegEta, gradient);
  } else {
    getCellGradient<3>(cells, expNegEta, gradient);
  }
}

template <std::size_t M>
void TwoSNPLogRegModel::getHessianMatrixTables(double* hessian) {
  // The likelihood at the same point has computed exp(eta) of every cell.
  const bool reuse = cellsCurrent();
  double exps[9];
  for (unsigned c = 0; c < cells.count; ++c) exps[c] = reuse ? cellExp[c] : std::exp(cellLinearPredictor(c));
  getCellHessian<M>(cells, exps, hessian);
}

void TwoSNPLogRegModel::getHessianMatrix(double* hessian, bool interaction) {
  if (useCovariates) {
    getHessianMatrixCovar(hessian, interaction);
  } else if (interaction) {
    getHessianMatrixTables<4>(hessian);
  } else {
    getHessianMatrixTables<3>(hessian);
  }
}

// Covariate mode: sums over the contributing subjects.

void TwoSNPLogRegModel::sizeCovariateWorkingSpace(std::size_t noOfSubjects, std::size_t noOfCovariates) {
  if (parameters.size() < 5 + noOfCovariates) parameters.resize(5 + noOfCovariates, 0.0);
  // All together, whichever operation comes first: they are read side by side.
  if (expLinearPredictors.size() < noOfSubjects) {
    expLinearPredictors.resize(noOfSubjects);
    linearPredictors.resize(noOfSubjects);
    logTerms.resize(noOfSubjects);
    contributingIsCase.resize(noOfSubjects);
  }
}

void TwoSNPLogRegModel::layOutRun() {
  const std::size_t noOfSubjects = getNoOfSubjects();
  const std::size_t K = getNoOfCovariates();
  sizeCovariateWorkingSpace(noOfSubjects, K);
  // Each subject's covariate row, copied into each anchor SNP's groups.
  subjectRows.assign(covariateData->getCovariateValues().begin(),
                     covariateData->getCovariateValues().begin() + static_cast<std::ptrdiff_t>(K * noOfSubjects));
  anchorGroups.assign(noOfSubjects, 0);
  subjectCodes.assign(noOfSubjects, 0);
  anchorRows.assign(subjectRows.size(), 0.0);
  // Each of the 18 segments padded to a multiple of 4, and one place after
  // the last for the subjects without a partner code.
  capacity = noOfSubjects + 18 * 3 + 1;
  cellColumns.assign(K * capacity, 0.0);
  cellColumnStarts.assign(K, nullptr);
  const std::size_t stride = getCellSumsStride(K);
  pairSums.assign(9 * stride, 0.0);
  cellSums.assign(9 * stride, 0.0);
  caseCovariateSums.assign(K, 0.0);
  memoCoefficients.assign(K, 0.0);
  derivativesHessian.assign((4 + K) * (4 + K), 0.0);
  runLaidOut = true;
}

void TwoSNPLogRegModel::splitAnchor() {
  // The usable subjects with a known anchor code by code i and outcome y,
  // group 2 i + y, in subject order, with their rows.
  const std::size_t noOfSubjects = getNoOfSubjects();
  const std::size_t K = getNoOfCovariates();
  auto groupOf = [this](std::size_t s) {
    return static_cast<std::size_t>(2 * anchorSNP[s] + (caseControls[s] == 2 ? 1 : 0));
  };
  auto usable = [this](std::size_t s) { return anchorSNP[s] != missingGenotype && caseControls[s] != 0; };
  std::size_t sizes[6] = {};
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    if (usable(s)) ++sizes[groupOf(s)];
  }
  std::size_t next[6];
  anchorGroupStarts[0] = 0;
  for (std::size_t g = 0; g < 6; ++g) {
    next[g] = anchorGroupStarts[g];
    anchorGroupStarts[g + 1] = anchorGroupStarts[g] + sizes[g];
  }
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    if (!usable(s)) continue;
    const std::size_t g = groupOf(s);
    std::copy_n(subjectRows.begin() + static_cast<std::ptrdiff_t>(s * K), K,
                anchorRows.begin() + static_cast<std::ptrdiff_t>(next[g] * K));
    anchorGroups[next[g]++] = static_cast<std::uint32_t>(s);
  }
  anchorSplit = true;
}

void TwoSNPLogRegModel::preparePair() {
  if (pairPrepared) return;
  if (!runLaidOut) layOutRun();
  if (!anchorSplit) splitAnchor();
  const std::size_t K = getNoOfCovariates();
  // Each anchor group by partner code: counted, then placed in order, its
  // three segments one after the other.
  std::size_t start = 0;
  noOfContributing = 0;
  for (std::size_t g = 0; g < 6; ++g) {
    const std::size_t i = g / 2, y = g % 2;
    const std::uint32_t* group = anchorGroups.data() + anchorGroupStarts[g];
    const std::size_t size = anchorGroupStarts[g + 1] - anchorGroupStarts[g];
    std::size_t counts[4] = {};
    std::uint8_t* codes = subjectCodes.data();
    getPartnerCodes(group, size, partnerSNP, codes, counts);
    std::size_t starts[4];
    for (std::size_t j = 0; j < 3; ++j) {
      starts[j] = cellLayout.start[3 * i + j][y] = start;
      cellLayout.count[3 * i + j][y] = counts[j];
      noOfContributing += counts[j];
      start += (counts[j] + 3) / 4 * 4;
    }
    // Subjects without a partner code all go to the place after the group's
    // segments, to be overwritten by the next group's.
    starts[3] = start;
    const double* rows = anchorRows.data() + anchorGroupStarts[g] * K;
    double* columns = cellColumns.data();
    switch (K) {
      case 0: break;
      case 1: placeByCode<1>(codes, rows, size, K, columns, capacity, starts); break;
      case 2: placeByCode<2>(codes, rows, size, K, columns, capacity, starts); break;
      case 3: placeByCode<3>(codes, rows, size, K, columns, capacity, starts); break;
      default: placeByCode<-1>(codes, rows, size, K, columns, capacity, starts); break;
    }
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t at = starts[j] + counts[j]; at % 4 != 0; ++at) {
        for (std::size_t k = 0; k < K; ++k) cellColumns[k * capacity + at] = 0;
      }
    }
  }
  cellLayout.noOfCovariates = K;
  // The covariates' case sums, for every likelihood, and the design's cross
  // products.
  covariateKernels().pairSums(cellView(), pairSums.data());
  const std::size_t stride = getCellSumsStride(K);
  for (std::size_t k = 0; k < K; ++k) {
    double sum = 0;
    for (std::size_t c = 0; c < 9; ++c) sum += pairSums[c * stride + 1 + k];
    caseCovariateSums[k] = sum;
  }
  pairPrepared = true;
}

LogisticCellData TwoSNPLogRegModel::cellView() {
  // A copy of the model has buffers of its own.
  LogisticCellData data = cellLayout;
  for (std::size_t k = 0; k < cellColumnStarts.size(); ++k) cellColumnStarts[k] = cellColumns.data() + k * capacity;
  data.covariates = cellColumnStarts.data();
  data.caseCovariateSums = caseCovariateSums.data();
  return data;
}

bool TwoSNPLogRegModel::isStepLikelyLast() const {
  if (!stepKnown || likelihoodOnlyBelow <= 0) return false;
  // Half the Newton decrement, g'(x_old - x_new) / 2: the change in the
  // likelihood that the step's quadratic model predicts, which near the
  // maximum is the change to a few digits.
  const std::size_t first = stepInteraction ? 4 : 3;
  double predicted = 0;
  for (std::size_t t = 0; t < stepGradient.size(); ++t) {
    const std::size_t number = t < first ? t + 1 : 5 + (t - first);
    predicted += stepGradient[t] * (stepPoint[number] - parameters[number]);
  }
  predicted *= 0.5;
  return predicted >= 0 && predicted < likelihoodOnlyBelow;
}

double TwoSNPLogRegModel::negLogLikelihoodCovar() {
  if (!usesKernels()) return negLogLikelihoodBySubject();
  preparePair();
  // Newton's method takes no step from its last point: where this is most
  // likely it, the pass leaves out the derivatives' sums. Should they be
  // asked for, a pass at the same point gives them, and the same likelihood.
  // The last point of M3 keeps them: M4 starts from it with another
  // interaction, which changes only the cells of carriers of both SNPs.
  const bool derivatives = !(isStepLikelyLast() && stepInteraction);
  stepKnown = false;
  // The cells whose genotype part of eta and covariates' coefficients are
  // those of their last pass (with its sums where they are needed) are not
  // computed again: their values would be the same.
  double genotypeParts[9];
  getCellLinearPredictors(parameters.data() + 1, genotypeParts);
  const std::size_t K = getNoOfCovariates();
  const bool sameCoefficients = memoCells != 0 && std::equal(memoCoefficients.begin(), memoCoefficients.end(),
                                                             parameters.begin() + 5, sameBits);
  unsigned cells = 0;
  for (unsigned c = 0; c < 9; ++c) {
    const bool known = sameCoefficients && (memoCells >> c & 1) != 0 && sameBits(memoGenotypeParts[c], genotypeParts[c]) &&
                       (!derivatives || (memoSums >> c & 1) != 0);
    if (!known) cells |= 1u << c;
  }
  const double sum = covariateKernels().pass(cellView(), parameters.data() + 1,
                                             derivatives ? cellSums.data() : nullptr, cellLogs, cells);
  if (!sameCoefficients) {
    std::copy_n(parameters.begin() + 5, K, memoCoefficients.begin());
    memoSums = 0;
  }
  memoCells |= cells;
  memoSums = derivatives ? memoSums | cells : memoSums & ~cells;
  std::copy_n(genotypeParts, 9, memoGenotypeParts);
  cellSumsCurrent = derivatives;
  derivativesCurrent = false;
  return sum;
}

double TwoSNPLogRegModel::negLogLikelihoodBySubject() {
  const std::size_t noOfSubjects = getNoOfSubjects();
  const std::size_t K = getNoOfCovariates();
  sizeCovariateWorkingSpace(noOfSubjects, K);
  const double* theta = parameters.data() + 5;
  const double* z = covariateData->getCovariateValues().data();
  std::size_t contributing = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s, z += K) {
    const GenotypeCode i = anchorSNP[s], j = partnerSNP[s];
    const std::uint8_t status = caseControls[s];
    if (i == missingGenotype || j == missingGenotype || status == 0) continue;
    const double di = i, dj = j;
    double eta = beta0 + di * beta1 + dj * beta2 + di * dj * beta3;
    for (std::size_t k = 0; k < K; ++k) eta += z[k] * theta[k];
    linearPredictors[contributing] = eta;
    contributingIsCase[contributing] = status == 2;
    ++contributing;
  }
  // One loop per library call, as in table mode.
  for (std::size_t c = 0; c < contributing; ++c) expLinearPredictors[c] = std::exp(linearPredictors[c]);
  for (std::size_t c = 0; c < contributing; ++c) logTerms[c] = std::log(expLinearPredictors[c] + 1);
  double sum = 0;
  for (std::size_t c = 0; c < contributing; ++c) {
    sum += logTerms[c] - (contributingIsCase[c] ? linearPredictors[c] : 0.0);
  }
  expLinearPredictorsCurrent = true;
  noOfContributing = contributing;
  return sum;
}

void TwoSNPLogRegModel::getGradientVectorCovar(double* gradient, bool interaction) {
  if (!usesKernels()) {
    getGradientVectorBySubject(gradient, interaction);
    return;
  }
  // Newton's method evaluates the likelihood at the point of every gradient.
  if (!cellSumsCurrent) negLogLikelihoodCovar();
  combineCellSums(cellSums.data(), getNoOfCovariates(), interaction, gradient, derivativesHessian.data());
  derivativesCurrent = true;
  derivativesFor = interaction;
  // For the likelihood at the step's end.
  stepGradient.assign(gradient, gradient + getGradientSize(interaction));
  stepPoint.assign(parameters.begin(), parameters.end());
  stepInteraction = interaction;
  stepKnown = true;
}

void TwoSNPLogRegModel::getGradientVectorBySubject(double* gradient, bool interaction) {
  const std::size_t noOfSubjects = getNoOfSubjects();
  const std::size_t K = getNoOfCovariates();
  sizeCovariateWorkingSpace(noOfSubjects, K);
  const std::size_t first = interaction ? 4 : 3;
  double* covariateEntries = gradient + first;
  std::fill(covariateEntries, covariateEntries + K, 0.0);

  const double* theta = parameters.data() + 5;
  const double* z = covariateData->getCovariateValues().data();
  // Newton's method evaluates the likelihood at the point of every gradient.
  const bool reuse = expLinearPredictorsCurrent;
  double g1 = 0, g2 = 0, g3 = 0, g4 = 0;
  std::size_t contributing = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s, z += K) {
    const GenotypeCode i = anchorSNP[s], j = partnerSNP[s];
    const std::uint8_t status = caseControls[s];
    if (i == missingGenotype || j == missingGenotype || status == 0) continue;
    const double di = i, dj = j;
    double e = 0;
    if (reuse) {
      e = expLinearPredictors[contributing++];
    } else {
      double eta = beta0 + di * beta1 + dj * beta2 + di * dj * beta3;
      for (std::size_t k = 0; k < K; ++k) eta += z[k] * theta[k];
      e = std::exp(eta);
      expLinearPredictors[contributing++] = e;
    }
    const double r = status == 2 ? e / (1 + e) - 1 : e / (1 + e);
    for (std::size_t k = 0; k < K; ++k) covariateEntries[k] += z[k] * r;
    g1 += r;
    g2 += di * r;
    g3 += dj * r;
    g4 += di * dj * r;
  }
  expLinearPredictorsCurrent = true;
  gradient[0] = g1;
  gradient[1] = g2;
  gradient[2] = g3;
  if (interaction) gradient[3] = g4;
}

template <typename Weight>
void TwoSNPLogRegModel::addSubjectCrossProducts(double* matrix, bool interaction, Weight weightOf) {
  const std::size_t noOfSubjects = getNoOfSubjects();
  const std::size_t K = getNoOfCovariates();
  const std::size_t first = interaction ? 4 : 3;
  const std::size_t m = first + K;
  if (designRow.size() < m) designRow.resize(m);

  double* x = designRow.data();
  x[0] = 1;
  const double* z = covariateData->getCovariateValues().data();
  std::size_t contributing = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s, z += K) {
    const GenotypeCode i = anchorSNP[s], j = partnerSNP[s];
    if (i == missingGenotype || j == missingGenotype || caseControls[s] == 0) continue;
    const double w = weightOf(contributing++);
    x[1] = i;
    x[2] = j;
    if (interaction) x[3] = x[1] * x[2];
    for (std::size_t k = 0; k < K; ++k) x[first + k] = z[k];
    for (std::size_t r = 0; r < m; ++r) {
      const double wx = w * x[r];
      double* row = matrix + r * m;
      for (std::size_t c = r; c < m; ++c) row[c] += wx * x[c];
    }
  }
}

void TwoSNPLogRegModel::getHessianMatrixCovar(double* hessian, bool interaction) {
  if (!usesKernels()) {
    getHessianMatrixBySubject(hessian, interaction);
    return;
  }
  const std::size_t m = getGradientSize(interaction);
  if (derivativesCurrent && derivativesFor == interaction) {
    std::copy_n(derivativesHessian.begin(), m * m, hessian);
    return;
  }
  if (!cellSumsCurrent) negLogLikelihoodCovar();
  combineCellSums(cellSums.data(), getNoOfCovariates(), interaction, nullptr, hessian);
}

void TwoSNPLogRegModel::getHessianMatrixBySubject(double* hessian, bool interaction) {
  const std::size_t m = getGradientSize(interaction);
  std::fill(hessian, hessian + m * m, 0.0);
  addSubjectCrossProducts(hessian, interaction, [this](std::size_t n) {
    const double e = expLinearPredictors[n];
    return e / ((1 + e) * (1 + e));
  });
  mirrorUpperTriangle(hessian, m);
}

bool TwoSNPLogRegModel::fitsAnOutcomeWithin(double tolerance) {
  if (usesKernels()) {
    preparePair();
    return getClosestFitDistance(cellView(), parameters.data() + 1) < tolerance;
  }
  for (std::size_t c = 0; c < noOfContributing; ++c) {
    const double e = expLinearPredictors[c];
    const double distance = contributingIsCase[c] ? 1 / (1 + e) : e / (1 + e);
    if (distance < tolerance) return true;
  }
  return false;
}

// Data checks on the bound tables' occupied cells.

namespace {

// Cells by bit 3 i + j.
constexpr unsigned anchorCarrierCells = 0b111111000, partnerCarrierCells = 0b110110110,
                   bothCarrierCells = 0b110110000, unequalCodeCells = 0b011101110;

}  // namespace

bool TwoSNPLogRegModel::checkAnchorSNPData() const { return (cells.occupied & anchorCarrierCells) != 0; }

bool TwoSNPLogRegModel::checkPartnerSNPData() const { return (cells.occupied & partnerCarrierCells) != 0; }

bool TwoSNPLogRegModel::checkInteractionSNPData() const { return (cells.occupied & bothCarrierCells) != 0; }

bool TwoSNPLogRegModel::checkAnchorDiffPartnerSNPData() const { return (cells.occupied & unequalCodeCells) != 0; }

// Designs that no fit can estimate.

namespace {

/// The determinant of the n x n (n = 2 or 3) matrix of `rows`, taking the
/// columns `columns`.
long long minorDeterminant(const long long (*rows)[4], const int* columns, int n) {
  auto at = [&](int r, int c) { return rows[r][columns[c]]; };
  if (n == 2) return at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0);
  return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
         at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
         at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

/// The rank of the first `d` columns of `n` rows, by elimination with
/// partial pivoting; the entries are small integers, so rounding cannot
/// hide or fake a pivot.
int rankOf(const long long (*rows)[4], unsigned n, int d) {
  double a[9][4];
  for (unsigned r = 0; r < n; ++r) {
    for (int k = 0; k < d; ++k) a[r][k] = static_cast<double>(rows[r][k]);
  }
  int rank = 0;
  for (int k = 0; k < d && rank < static_cast<int>(n); ++k) {
    unsigned best = static_cast<unsigned>(rank);
    for (unsigned r = best + 1; r < n; ++r) {
      if (std::fabs(a[r][k]) > std::fabs(a[best][k])) best = r;
    }
    if (std::fabs(a[best][k]) < 1e-9) continue;
    std::swap(a[best], a[rank]);
    for (unsigned r = static_cast<unsigned>(rank) + 1; r < n; ++r) {
      const double f = a[r][k] / a[rank][k];
      for (int l = k; l < d; ++l) a[r][l] -= f * a[rank][l];
    }
    ++rank;
  }
  return rank;
}

/// The ranks of the rows (1, i, j) and (1, i, j, i j) of every set of cells
/// (bit 3 i + j for cell (i, j)): M3's in the low four bits, M4's above.
std::uint8_t cellSetRanks(unsigned cells) {
  static const std::array<std::uint8_t, 512> ranks = [] {
    std::array<std::uint8_t, 512> table{};
    for (unsigned set = 0; set < 512; ++set) {
      long long rows[9][4];
      unsigned n = 0;
      for (unsigned cell = 0; cell < 9; ++cell) {
        if ((set >> cell & 1) == 0) continue;
        const long long i = cell / 3, j = cell % 3;
        const long long row[4] = {1, i, j, i * j};
        std::copy(row, row + 4, rows[n++]);
      }
      table[set] = static_cast<std::uint8_t>(rankOf(rows, n, 3) | rankOf(rows, n, 4) << 4);
    }
    return table;
  }();
  return ranks[cells];
}

bool hasFullRank(unsigned cells, int d) {
  const unsigned ranks = cellSetRanks(cells);
  return static_cast<int>(d == 3 ? ranks & 15 : ranks >> 4) == d;
}

}  // namespace

void TwoSNPLogRegModel::getCellRows(long long (*rows)[4]) const {
  for (unsigned c = 0; c < cells.count; ++c) {
    const auto i = static_cast<long long>(cells.i[c]), j = static_cast<long long>(cells.j[c]);
    rows[c][0] = 1;
    rows[c][1] = i;
    rows[c][2] = j;
    rows[c][3] = i * j;
  }
}

bool TwoSNPLogRegModel::isDesignSingular(bool interaction) {
  if (!useCovariates) {
    // X'X is the sum of the occupied cells' rows weighted by their counts:
    // it is singular exactly when those rows are, which their small integer
    // entries decide without rounding.
    return !hasFullRank(cells.occupied, interaction ? 4 : 3);
  }
  const std::size_t full = 4 + getNoOfCovariates();
  if (!designSumsCurrent) {
    // Once per pair for both models.
    designSums.assign(full * full, 0.0);
    designWork.resize(full * full);
    pivotWork.resize(full * full);
    if (usesKernels()) {
      preparePair();
      // The pair sums with w = 1 are the design's.
      combineCellSums(pairSums.data(), getNoOfCovariates(), true, nullptr, designSums.data());
    } else {
      addSubjectCrossProducts(designSums.data(), true, [](std::size_t) { return 1.0; });
      mirrorUpperTriangle(designSums.data(), full);
    }
    designSumsCurrent = true;
  }
  // M3 leaves out the interaction's row and column (position 3).
  std::size_t m = 0;
  for (std::size_t r = 0; r < full; ++r) {
    if (r == 3 && !interaction) continue;
    for (std::size_t k = 0; k < full; ++k) {
      if (k != 3 || interaction) designWork[m++] = designSums[r * full + k];
    }
  }
  return hasSingularPivot(designWork.data(), interaction ? full : full - 1, pivotWork.data());
}

bool TwoSNPLogRegModel::isSeparated(bool interaction) const {
  const int d = interaction ? 4 : 3;
  // Cells with cases and controls alike whose rows span the design leave only b = 0.
  const unsigned mixedCells = cells.withCases & cells.withControls;
  if (mixedCells == cells.occupied || hasFullRank(mixedCells, d)) return false;
  // Each occupied cell's design row and outcome sign: +1 cases only, -1
  // controls only, 0 both (its x.b must then be 0).
  long long x[9][4];
  getCellRows(x);
  int sign[9];
  for (unsigned c = 0; c < cells.count; ++c) {
    const bool hasCases = cells.cases[c] != 0, hasControls = cells.subjects[c] != cells.cases[c];
    sign[c] = hasCases && hasControls ? 0 : (hasCases ? 1 : -1);
  }

  // The b form the cone {b : sign x.b >= 0, and x.b = 0 where mixed}, which
  // is pointed for a design of full rank: it holds a nonzero b exactly when
  // it has an extreme ray, and that is orthogonal to d - 1 independent cell
  // rows. Try every d - 1 cells; b is their rows' generalised cross product.
  auto separates = [&](const long long* b) {
    bool strict = false;
    for (unsigned c = 0; c < cells.count; ++c) {
      long long dot = 0;
      for (int k = 0; k < d; ++k) dot += x[c][k] * b[k];
      if (sign[c] == 0 ? dot != 0 : sign[c] * dot < 0) return false;
      strict = strict || dot != 0;
    }
    return strict;
  };
  const unsigned k = static_cast<unsigned>(d - 1);
  unsigned chosen[3] = {0, 1, 2};
  while (true) {
    long long rows[3][4];
    for (unsigned r = 0; r < k; ++r) std::copy(x[chosen[r]], x[chosen[r]] + 4, rows[r]);
    long long b[4] = {};
    for (int omitted = 0; omitted < d; ++omitted) {
      int columns[3];
      int n = 0;
      for (int column = 0; column < d; ++column) {
        if (column != omitted) columns[n++] = column;
      }
      b[omitted] = (omitted % 2 == 0 ? 1 : -1) * minorDeterminant(rows, columns, d - 1);
    }
    const long long negated[4] = {-b[0], -b[1], -b[2], -b[3]};
    if (separates(b) || separates(negated)) return true;
    // The next k cells in lexicographic order.
    int r = static_cast<int>(k) - 1;
    while (r >= 0 && chosen[r] == cells.count - k + static_cast<unsigned>(r)) --r;
    if (r < 0) return false;
    ++chosen[r];
    for (unsigned t = static_cast<unsigned>(r) + 1; t < k; ++t) chosen[t] = chosen[t - 1] + 1;
  }
}

}  // namespace quiva
