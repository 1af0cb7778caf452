// Per-pair cost of the regression tests: the logistic test without
// covariates (Newton's method on the two joint genotype tables), the linear
// test without covariates (its screen and, for the pairs near the threshold,
// the exact fits), both tests with covariates, and the trait-sum kernel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "data/ProcessorLevel.h"
#include "data/SNPWindow.h"
#include "data/ProcessorLevel.h"
#include "data/TraitGenotypeSums.h"
#include "regression/LinearCovariateScreen.h"
#include "regression/LogisticCovariateKernel.h"
#include "regression/LinearRegression.h"
#include "regression/LogisticRegression.h"
#include "regression/TableLogisticFit.h"

namespace quiva {
namespace {

constexpr std::uint32_t noOfSubjects = 4000;
constexpr std::size_t noOfSNPs = 64;

/// The `.bed` block of a genotype list (pairs: code 0 -> 11, 1 -> 10, 2 -> 00, missing -> 01).
std::vector<std::uint8_t> packList(const std::vector<GenotypeCode>& codes) {
  static constexpr std::uint8_t pairOfCode[4] = {3, 2, 0, 1};
  std::vector<std::uint8_t> packed((codes.size() + 3) / 4, 0);
  for (std::size_t s = 0; s < codes.size(); ++s) {
    packed[s / 4] = static_cast<std::uint8_t>(packed[s / 4] | pairOfCode[codes[s]] << (2 * (s % 4)));
  }
  return packed;
}

/// A window over genotype lists held in memory, which also offers their
/// packed blocks and counts its visits, as the -mem1 window does.
class ListWindow final : public SNPWindow {
 public:
  explicit ListWindow(const std::vector<std::vector<GenotypeCode>>& lists)
      : SNPWindow(static_cast<std::uint32_t>(lists.front().size()), 1, "", nullptr), lists(lists) {
    for (const auto& list : lists) packedLists.push_back(packList(list));
  }
  void moveToNextSNP() override { current = (current + 1) % lists.size(); }
  void startWindowAtStart() override { current = 0; }
  const GenotypeCode* getCurrentSNP() const override { return lists[current].data(); }
  const std::uint8_t* getCurrentSNPPacked() const override { return packedLists[current].data(); }
  bool getSNPsStayInPlace() const override { return true; }
  const SNPPlanes& getCurrentPlanes() const override { return planes; }
  std::unique_ptr<SNPWindow> makeCursor() const override { return std::make_unique<ListWindow>(lists); }
  void select(std::size_t snp) { current = snp; }

 private:
  const std::vector<std::vector<GenotypeCode>>& lists;
  std::vector<std::vector<std::uint8_t>> packedLists;
  std::size_t current = 0;
  SNPPlanes planes{};
};

/// Random SNPs (minor allele frequency 0.05 to 0.5, 1% missing), statuses
/// half cases, a trait and two covariates, written as a fileset's `.fam`
/// and a covariate file in a temporary folder.
struct BenchData {
  std::vector<std::vector<GenotypeCode>> snps;
  std::vector<std::uint8_t> statuses;
  std::vector<double> traits;
  std::string caseControlFam;
  std::string traitFam;
  std::string covariateFile;

  BenchData() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> normal(0, 1);
    snps.assign(noOfSNPs, std::vector<GenotypeCode>(noOfSubjects));
    for (auto& snp : snps) {
      const double maf = 0.05 + 0.45 * unit(rng);
      for (auto& code : snp) {
        code = static_cast<GenotypeCode>((unit(rng) < maf) + (unit(rng) < maf));
        if (unit(rng) < 0.01) code = missingGenotype;
      }
    }
    statuses.resize(noOfSubjects);
    traits.resize(noOfSubjects);
    for (std::uint32_t s = 0; s < noOfSubjects; ++s) {
      statuses[s] = s % 2 == 0 ? 2 : 1;
      traits[s] = 10 + normal(rng);
    }
    const auto dir = std::filesystem::temp_directory_path() / std::string("quiva-bench-").append(std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    caseControlFam = (dir / "cc.fam").string();
    traitFam = (dir / "qt.fam").string();
    covariateFile = (dir / "cov.txt").string();
    std::ofstream cc(dir / "cc.fam"), qt(dir / "qt.fam"), cov(covariateFile);
    cov << "FID IID age pc1\n";
    for (std::uint32_t s = 0; s < noOfSubjects; ++s) {
      cc << 'F' << s << " I" << s << " 0 0 1 " << int{statuses[s]} << '\n';
      qt << 'F' << s << " I" << s << " 0 0 1 " << traits[s] << '\n';
      cov << 'F' << s << " I" << s << ' ' << 20 + static_cast<int>(60 * unit(rng)) << ' ' << normal(rng) << '\n';
    }
  }
  ~BenchData() { std::filesystem::remove_all(std::filesystem::path(caseControlFam).parent_path()); }
};

const BenchData& data() {
  static const BenchData instance;
  return instance;
}

/// Evaluates `statistic`, prepared with the subjects of `famFileName`, on
/// consecutive pairs of one anchor row, as a scan does.
void runPairs(benchmark::State& state, LogLinearRegression& statistic, const std::string& famFileName, bool tables) {
  const BenchData& d = data();
  ListWindow window1(d.snps), window2(d.snps);
  JointGenotypeCounts cases, controls;
  statistic.setSubjects(Subjects::read(famFileName));
  std::size_t anchor = 0, partner = 1;
  for (auto _ : state) {
    window1.select(anchor);
    window2.select(partner);
    if (tables) {
      state.PauseTiming();
      cases.resetCounts();
      controls.resetCounts();
      const GenotypeCode* a = d.snps[anchor].data();
      const GenotypeCode* b = d.snps[partner].data();
      for (std::uint32_t s = 0; s < noOfSubjects; ++s) (d.statuses[s] == 2 ? cases : controls).addCount(a[s], b[s]);
      state.ResumeTiming();
    }
    statistic.setThresholdPassedFalse();
    const auto snp1 = static_cast<std::uint32_t>(anchor + 1), snp2 = static_cast<std::uint32_t>(partner + 1);
    statistic.evaluateStatistic(PairView{snp1, snp2, &cases, &controls, &window1, &window2});
    benchmark::DoNotOptimize(statistic.getThresholdPassed());
    if (++partner == noOfSNPs) {
      anchor = (anchor + 1) % (noOfSNPs - 1);
      partner = anchor + 1;
    }
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LogisticPair(benchmark::State& state) {
  LogisticRegression statistic(1e-4);
  runPairs(state, statistic, data().caseControlFam, true);
}
BENCHMARK(BM_LogisticPair);

void BM_LogisticCovariatePair(benchmark::State& state) {
  LogisticRegression statistic(1e-4);
  statistic.setCovariateFile(data().covariateFile);
  runPairs(state, statistic, data().caseControlFam, false);
}
BENCHMARK(BM_LogisticCovariatePair);

/// Argument: the p-value threshold as a power of ten (0 means 1: every pair
/// passes and is fitted exactly).
void BM_LinearPair(benchmark::State& state) {
  double threshold = 1;
  for (long k = 0; k < state.range(0); ++k) threshold /= 10;
  LinearRegression statistic(threshold);
  runPairs(state, statistic, data().traitFam, false);
}
BENCHMARK(BM_LinearPair)->Arg(4)->Arg(0);

void BM_LinearCovariatePair(benchmark::State& state) {
  LinearRegression statistic(1e-4);
  statistic.setCovariateFile(data().covariateFile);
  runPairs(state, statistic, data().traitFam, false);
}
BENCHMARK(BM_LinearCovariatePair);

/// The trait sums of one pair: the fast pass on genotype lists (first
/// argument 1) or on packed blocks (2) at a processor level (second argument:
/// 0 portable, 1 avx2, 2 avx512), or the plain one (0).
void BM_TraitGenotypeSums(benchmark::State& state) {
  const BenchData& d = data();
  const auto level = static_cast<ProcessorLevel>(state.range(1));
  if (level > getSupportedProcessorLevel()) {
    state.SkipWithError("level not supported here");
    return;
  }
  AnchorTraitWeights weights(noOfSubjects);
  const std::vector<std::uint8_t> usable(noOfSubjects, 1);
  weights.setTraits(d.traits.data(), usable.data());
  weights.prepare(d.snps[0].data());
  std::vector<std::vector<std::uint8_t>> packed;
  for (const auto& list : d.snps) packed.push_back(packList(list));
  const bool bitExtraction = level == ProcessorLevel::avx512 || hasFastBitExtraction();
  TraitGenotypeSums sums;
  std::size_t partner = 1;
  for (auto _ : state) {
    if (state.range(0) == 2) {
      weights.sumPairPackedAtLevel(level, bitExtraction, packed[partner].data(), true, sums);
    } else if (state.range(0) == 1) {
      weights.sumPairAtLevel(level, bitExtraction, d.snps[partner].data(), true, sums);
    } else {
      weights.sumPairBySubject(d.snps[partner].data(), sums);
    }
    benchmark::DoNotOptimize(sums);
    partner = partner % (noOfSNPs - 1) + 1;
  }
  state.counters["subjects/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * noOfSubjects,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TraitGenotypeSums)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 2})
    ->Args({2, 2});

/// The covariate screen's pass over one pair at processor level range(0)
/// (0 portable, 1 AVX2, 2 AVX-512; skipped where the processor lacks it),
/// with the partner's own sums (range(1) 1) or without (0), two covariates.
void BM_CovariateScreenPass(benchmark::State& state) {
  const auto level = static_cast<ProcessorLevel>(state.range(0));
  if (level > getSupportedProcessorLevel()) {
    state.SkipWithError("not supported here");
    return;
  }
  const BenchData& d = data();
  const std::size_t words = ((noOfSubjects + 3) / 4 + 15) / 16 * 2, length = 32 * words, C = 3;
  std::vector<std::vector<std::uint64_t>> packed(noOfSNPs, std::vector<std::uint64_t>(words));
  for (std::size_t k = 0; k < noOfSNPs; ++k) packGenotypes(d.snps[k].data(), noOfSubjects, packed[k].data(), words);
  std::vector<std::uint64_t> one(words), two(words), known(words), usable(words);
  std::vector<std::vector<double>> columns(C, std::vector<double>(length)), products = columns;
  std::vector<double> rows(C * noOfSubjects);
  std::mt19937_64 rng(3);
  std::normal_distribution<double> normal(0, 1);
  for (std::uint32_t s = 0; s < noOfSubjects; ++s) {
    const std::uint64_t bit = std::uint64_t{1} << (2 * (s % 32));
    const GenotypeCode a = d.snps[0][s];
    usable[s / 32] |= bit;
    if (a != missingGenotype) known[s / 32] |= bit;
    if (a == 1) one[s / 32] |= bit;
    if (a == 2) two[s / 32] |= bit;
    for (std::size_t c = 0; c < C; ++c) {
      columns[c][s] = normal(rng);
      products[c][s] = (a == missingGenotype ? 0 : a) * columns[c][s];
      rows[s * C + c] = columns[c][s];
    }
  }
  std::vector<const double*> columnPointers, productPointers;
  for (std::size_t c = 0; c < C; ++c) {
    columnPointers.push_back(columns[c].data());
    productPointers.push_back(products[c].data());
  }
  CovariatePassData pass;
  pass.anchorWords = packed[0].data();
  pass.noOfWords = words;
  pass.anchorOne = one.data();
  pass.anchorTwo = two.data();
  pass.anchorKnown = known.data();
  pass.usable = usable.data();
  pass.columns = columnPointers.data();
  pass.productColumns = productPointers.data();
  pass.noOfColumns = C;
  pass.sumPartner = state.range(1) != 0;
  pass.rows = rows.data();
  const CovariatePassKernel kernel = getCovariatePassKernel(level);
  std::vector<std::uint32_t> missing(length + 1);
  std::vector<double> partnerSums(C), productSums(C);
  CovariatePairPass result;
  std::size_t partner = 1;
  for (auto _ : state) {
    pass.partnerWords = packed[partner].data();
    kernel(pass, result, missing.data(), partnerSums.data(), productSums.data());
    benchmark::DoNotOptimize(productSums.data());
    partner = partner % (noOfSNPs - 1) + 1;
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CovariateScreenPass)->ArgsProduct({{0, 1, 2}, {0, 1}});

/// The logistic kernels with two covariates over one pair's subjects by
/// cell at processor level range(0): the pass at a parameter point
/// (range(1) 0), the same without the derivatives' sums (2), or the pair
/// sums (1).
void BM_LogisticCovariateKernels(benchmark::State& state) {
  const auto level = static_cast<ProcessorLevel>(state.range(0));
  if (level > getSupportedProcessorLevel()) {
    state.SkipWithError("not supported here");
    return;
  }
  const BenchData& d = data();
  // The subjects of pair (0, 1) with both codes known, segment after
  // segment: each cell's controls, then its cases.
  constexpr std::size_t K = 2;
  std::vector<double> z[K];
  LogisticCellData pair;
  std::mt19937_64 rng(4);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> age(noOfSubjects), pc(noOfSubjects);
  for (std::uint32_t s = 0; s < noOfSubjects; ++s) {
    age[s] = 20 + 60 * std::fabs(normal(rng));
    pc[s] = normal(rng);
  }
  for (std::size_t c = 0; c < 9; ++c) {
    for (std::size_t outcome = 0; outcome < 2; ++outcome) {
      pair.start[c][outcome] = z[0].size();
      for (std::uint32_t s = 0; s < noOfSubjects; ++s) {
        const GenotypeCode i = d.snps[0][s], j = d.snps[1][s];
        if (i == missingGenotype || j == missingGenotype || i * 3u + j != c) continue;
        if ((d.statuses[s] == 2) != (outcome == 1)) continue;
        z[0].push_back(age[s]);
        z[1].push_back(pc[s]);
        ++pair.count[c][outcome];
      }
      while (z[0].size() % 4 != 0) {
        for (auto& column : z) column.push_back(0);
      }
    }
  }
  const double* columns[K] = {z[0].data(), z[1].data()};
  double caseSums[K] = {};
  pair.covariates = columns;
  pair.noOfCovariates = K;
  pair.caseCovariateSums = caseSums;
  const LogisticCovariateKernels& kernels = getLogisticCovariateKernels(level);
  const double parameters[4 + K] = {-0.5, 0.1, 0.05, 0.02, 0.01, 0.2};
  std::vector<double> sums(9 * getCellSumsStride(K));
  double logs[9];
  for (auto _ : state) {
    if (state.range(1) != 1) {
      benchmark::DoNotOptimize(kernels.pass(pair, parameters, state.range(1) == 0 ? sums.data() : nullptr, logs, 0x1ff));
    } else {
      kernels.pairSums(pair, sums.data());
    }
    benchmark::DoNotOptimize(sums.data());
  }
  state.counters["subjects/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * noOfSubjects,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogisticCovariateKernels)->ArgsProduct({{0, 1, 2}, {0, 2, 1}});

/// The logistic fits without covariates at processor level range(0): for
/// each pair of one anchor in turn, M3 from the last M3 point and M4 from
/// it with the last interaction, as the test fits them.
void BM_TableLogisticFits(benchmark::State& state) {
  const auto level = static_cast<ProcessorLevel>(state.range(0));
  if (level > getSupportedProcessorLevel()) {
    state.SkipWithError("not supported here");
    return;
  }
  const BenchData& d = data();
  std::vector<OccupiedCells> pairs(noOfSNPs - 1);
  for (std::size_t partner = 1; partner < noOfSNPs; ++partner) {
    JointGenotypeCounts cases, controls;
    for (std::uint32_t s = 0; s < noOfSubjects; ++s) {
      (d.statuses[s] == 2 ? cases : controls).addCount(d.snps[0][s], d.snps[partner][s]);
    }
    pairs[partner - 1].setTables(&cases, &controls);
  }
  TableLogisticFit fit;
  double m3[4] = {}, m4[4] = {};
  std::size_t next = 0;
  for (auto _ : state) {
    const OccupiedCells& cells = pairs[next];
    next = (next + 1) % pairs.size();
    double l3 = 0, l4 = 0;
    m3[3] = 0;
    fit.newtonsMethodAt(level, l3, m3, false, cells, LogisticRegression::tolerance, LogisticRegression::maxIterationsM3);
    double start[4] = {m3[0], m3[1], m3[2], m4[3]};
    fit.newtonsMethodAt(level, l4, start, true, cells, LogisticRegression::tolerance, LogisticRegression::maxIterationsM4);
    std::copy(start, start + 4, m4);
    benchmark::DoNotOptimize(l4);
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableLogisticFits)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace quiva
