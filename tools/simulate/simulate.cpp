// quiva-simulate: writes a PLINK binary fileset (.bed, .bim, .fam) of simulated
// subjects with planted SNP-SNP interactions, for the bundled example and for
// benchmarks.
//
// The output depends on the arguments alone. Random bits come from
// std::mt19937_64, whose sequence the language fixes; every draw is made from
// those bits here, because the library's distributions differ between standard
// libraries. The phenotype model multiplies odds ratios instead of calling exp
// and log (sqrt, which IEEE arithmetic rounds exactly, is the one maths
// function used), so no rounding difference of a maths library changes a draw.
//
// Vocabulary:
//   genotype code  copies of the minor allele (the .bim file's first allele):
//                  0, 1 or 2, and 3 for a missing genotype;
//   causal SNP     a SNP named by a --main or --interact effect; its genotypes
//                  are drawn with the subject, before the phenotype;
//   SNP number     1-based position in .bim order, as on the command line.
//
// Case status follows a logistic model: the odds of being a case are baseline
// odds, set so that about --prevalence of the population are cases, times an
// odds ratio per unit of each effect's exposure (copies of a minor allele, the
// product of two genotype codes, or carrying minor alleles at both SNPs).
// Subjects are drawn one at a time from that population and accepted into the
// case or the control pool until both are full (retrospective sampling), so the
// case/control split is exact. Only the causal SNPs are needed for that; every
// other SNP is independent of the phenotype and is drawn afterwards, one SNP at
// a time, from its own random stream while the .bed file is written.

#if defined(__clang__)
// Fused multiply-adds would round differently from separate operations.
#pragma clang fp contract(off)
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quiva::simulate {
namespace {

constexpr std::uint8_t missingCode = 3;

// ---------------------------------------------------------------------------
// Random numbers

/// Mixes a 64-bit value (the splitmix64 finaliser); used to derive the seeds of
/// independent streams from the user's seed.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

/// The independent random streams of one run.
enum class Stream : std::uint64_t { layout = 1, subjects = 2, genotypes = 3, calibration = 4, covariates = 5 };

/// Seed of stream `stream`, instance `index` (the SNP for genotype streams).
std::uint64_t streamSeed(std::uint64_t seed, Stream stream, std::uint64_t index) {
  return mix(mix(mix(seed) ^ static_cast<std::uint64_t>(stream)) ^ index);
}

/// Draws built on the raw bits of std::mt19937_64 only.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  /// Uniform on [0, 1), from the top 53 bits of one draw.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  /// True with probability p.
  bool bernoulli(double p) { return uniform() < p; }

  /// Uniform on 0 .. n - 1 for n > 0, without modulo bias: draws below
  /// 2^64 mod n are rejected so that every residue is equally likely.
  std::uint64_t below(std::uint64_t n) {
    const std::uint64_t rejectBelow = (0 - n) % n;
    for (;;) {
      const std::uint64_t r = engine_();
      if (r >= rejectBelow) return r % n;
    }
  }

  /// Uniform on lo .. hi inclusive, lo <= hi.
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }

  /// Close to a standard normal draw: the sum of twelve uniforms less 6
  /// (Irwin-Hall), which needs no maths function and so rounds alike everywhere.
  double normal() {
    double sum = -6;
    for (int k = 0; k < 12; ++k) sum += uniform();
    return sum;
  }

 private:
  std::mt19937_64 engine_;
};

// ---------------------------------------------------------------------------
// Settings and their command line

enum class InteractionKind {
  product,       // exposure g_a * g_b, 0 .. 4
  doubleCarrier  // exposure 1 when both SNPs carry a minor allele, else 0
};

/// A main effect: odds ratio per copy of the minor allele of `snp`.
struct MainEffect {
  std::uint32_t snp;  // SNP number, 1 .. number of SNPs
  double oddsRatio;   // > 0
};

/// A planted interaction: odds ratio per unit of its exposure.
struct Interaction {
  std::uint32_t snpA;  // SNP numbers, 1 .. number of SNPs, snpA != snpB
  std::uint32_t snpB;
  double oddsRatio;  // > 0
  InteractionKind kind;
};

struct Settings {
  std::string outPrefix;
  std::uint32_t noOfSubjects = 0;          // required, > 0
  std::uint32_t noOfSNPs = 0;              // required, > 0
  std::optional<std::uint32_t> noOfCases;  // default: half the subjects, rounded down
  double missingRate = 0.02;               // 0 <= rate < 1
  double prevalence = 0.1;                 // population share of cases, 0 < share < 1
  std::uint64_t seed = 1;
  std::uint32_t noOfChromosomes = 1;  // 1 .. number of SNPs
  double closeFraction = 0.05;        // share of neighbours less than 1,000 bp apart
  double mafMin = 0.05;               // minor allele frequencies of the other SNPs
  double mafMax = 0.5;
  double plantedMafMin = 0.35;  // minor allele frequencies of the causal SNPs
  double plantedMafMax = 0.5;
  std::vector<MainEffect> mainEffects;
  std::vector<Interaction> interactions;
  /// A quantitative trait instead of case/control status: the effects' values
  /// are then additive effects on the trait, whose noise has variance 1.
  bool trait = false;
  double traitMissing = 0;  // share of subjects whose trait is written -9
  /// Covariates written to PREFIX.cov: "age" (whole years 20 to 79, which
  /// affects the phenotype) and noise columns pc1, pc2, ...
  std::uint32_t noOfCovariates = 0;
  double covariateMissing = 0.02;  // share of covariate values written -9
  /// Effect of age per decade over 20: an odds ratio for case/control status,
  /// an additive effect for a trait.
  double ageEffect = 1.5;
  bool reportPairs = false;
  bool help = false;
};

std::vector<std::string_view> splitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    fields.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

template <typename Unsigned>
bool parseUnsigned(std::string_view text, Unsigned& value) {
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  return error == std::errc() && end == last && !text.empty();
}

bool parseDouble(std::string_view text, double& value) {
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  return error == std::errc() && end == last && !text.empty() && std::isfinite(value);
}

bool parseMainEffect(std::string_view text, std::vector<MainEffect>& effects) {
  const std::vector<std::string_view> fields = splitFields(text, ':');
  MainEffect effect{};
  if (fields.size() != 2 || !parseUnsigned(fields[0], effect.snp) ||
      !parseDouble(fields[1], effect.oddsRatio))
    return false;
  effects.push_back(effect);
  return true;
}

bool parseInteraction(std::string_view text, std::vector<Interaction>& interactions) {
  const std::vector<std::string_view> fields = splitFields(text, ':');
  Interaction interaction{};
  if (fields.size() < 3 || fields.size() > 4 || !parseUnsigned(fields[0], interaction.snpA) ||
      !parseUnsigned(fields[1], interaction.snpB) || !parseDouble(fields[2], interaction.oddsRatio))
    return false;
  interaction.kind = InteractionKind::product;
  if (fields.size() == 4) {
    if (fields[3] == "carrier")
      interaction.kind = InteractionKind::doubleCarrier;
    else if (fields[3] != "product")
      return false;
  }
  interactions.push_back(interaction);
  return true;
}

/// One command-line option: a row of the option table.
struct OptionRow {
  const char* name;
  const char* valueName;  // nullptr for a switch
  const char* help;
  std::function<bool(Settings&, std::string_view)> apply;  // false: bad value
};

const std::vector<OptionRow>& optionTable() {
  static const std::vector<OptionRow> table = {
      {"--out", "PREFIX", "write PREFIX.bed, PREFIX.bim and PREFIX.fam (required)",
       [](Settings& s, std::string_view v) {
         s.outPrefix = v;
         return !v.empty();
       }},
      {"--subjects", "N", "number of subjects (required)",
       [](Settings& s, std::string_view v) { return parseUnsigned(v, s.noOfSubjects); }},
      {"--snps", "M", "number of SNPs (required)",
       [](Settings& s, std::string_view v) { return parseUnsigned(v, s.noOfSNPs); }},
      {"--cases", "K", "number of cases; the other subjects are controls (default N/2)",
       [](Settings& s, std::string_view v) {
         std::uint32_t cases = 0;
         if (!parseUnsigned(v, cases)) return false;
         s.noOfCases = cases;
         return true;
       }},
      {"--missing", "RATE", "share of genotypes set missing (default 0.02)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.missingRate); }},
      {"--prevalence", "P",
       "share of cases in the simulated population, before case/control sampling (default 0.1)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.prevalence); }},
      {"--seed", "S", "seed of the random streams, an unsigned 64-bit number (default 1)",
       [](Settings& s, std::string_view v) { return parseUnsigned(v, s.seed); }},
      {"--chromosomes", "C", "spread the SNPs over chromosomes 1..C (default 1)",
       [](Settings& s, std::string_view v) { return parseUnsigned(v, s.noOfChromosomes); }},
      {"--close-fraction", "F",
       "share of neighbouring SNPs placed less than 1,000 bp apart (default 0.05)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.closeFraction); }},
      {"--maf-min", "A", "lowest minor allele frequency of the other SNPs (default 0.05)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.mafMin); }},
      {"--maf-max", "B", "highest minor allele frequency of the other SNPs (default 0.5)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.mafMax); }},
      {"--planted-maf-min", "A",
       "lowest minor allele frequency of the SNPs named by effects (default 0.35)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.plantedMafMin); }},
      {"--planted-maf-max", "B",
       "highest minor allele frequency of the SNPs named by effects (default 0.5)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.plantedMafMax); }},
      {"--main", "I:OR",
       "main effect of SNP I: odds ratio OR per copy of its minor allele (repeatable)",
       [](Settings& s, std::string_view v) { return parseMainEffect(v, s.mainEffects); }},
      {"--interact", "I:J:OR[:KIND]",
       "interaction of SNPs I and J (repeatable): odds ratio OR per unit of the product\n"
       "      of their genotype codes (KIND product, the default) or for carrying a minor\n"
       "      allele at both SNPs (KIND carrier)",
       [](Settings& s, std::string_view v) { return parseInteraction(v, s.interactions); }},
      {"--trait", nullptr,
       "write a quantitative trait as the phenotype; effect sizes are then additive effects on it",
       [](Settings& s, std::string_view) {
         s.trait = true;
         return true;
       }},
      {"--trait-missing", "RATE", "share of subjects whose trait is missing, written -9 (default 0)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.traitMissing); }},
      {"--covariates", "K",
       "write PREFIX.cov with a header and K covariates: age, which affects the phenotype, and noise (default 0)",
       [](Settings& s, std::string_view v) { return parseUnsigned(v, s.noOfCovariates); }},
      {"--covariate-missing", "RATE", "share of covariate values written -9 (default 0.02)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.covariateMissing); }},
      {"--age-effect", "X",
       "effect of age per decade over 20: odds ratio for case status, additive for a trait (default 1.5)",
       [](Settings& s, std::string_view v) { return parseDouble(v, s.ageEffect); }},
      {"--report-pairs", nullptr,
       "print the cases' and controls' 3x3 joint genotype tables of each planted pair",
       [](Settings& s, std::string_view) {
         s.reportPairs = true;
         return true;
       }},
      {"--help", nullptr, "print this text",
       [](Settings& s, std::string_view) {
         s.help = true;
         return true;
       }},
  };
  return table;
}

void printUsage(std::ostream& stream) {
  stream << "Usage: quiva-simulate --out PREFIX --subjects N --snps M [options]\n"
            "Writes a simulated PLINK binary fileset with planted SNP-SNP interactions.\n"
            "SNPs are numbered from 1 in .bim order. Phenotype 2 is a case, 1 a control.\n\n";
  for (const OptionRow& row : optionTable()) {
    std::string left = std::string("  ") + row.name;
    if (row.valueName) left += std::string(" ") + row.valueName;
    stream << left << "\n      " << row.help << "\n";
  }
}

[[noreturn]] void failUsage(const std::string& message) {
  std::cerr << "quiva-simulate: " << message << "\n\n";
  printUsage(std::cerr);
  std::exit(1);
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "quiva-simulate: " << message << "\n";
  std::exit(1);
}

Settings parseCommandLine(int argc, char** argv) {
  Settings settings;
  for (int a = 1; a < argc; ++a) {
    const std::string_view name = argv[a];
    const OptionRow* found = nullptr;
    for (const OptionRow& row : optionTable())
      if (name == row.name) found = &row;
    if (!found) failUsage("unknown option " + std::string(name));
    std::string_view value;
    if (found->valueName) {
      if (a + 1 >= argc) failUsage("option " + std::string(name) + " needs a value");
      value = argv[++a];
    }
    if (!found->apply(settings, value))
      failUsage("bad value '" + std::string(value) + "' for " + std::string(name));
  }
  return settings;
}

bool isFrequencyRange(double lo, double hi) { return 0 < lo && lo <= hi && hi <= 0.5; }

bool isSNPNumber(const Settings& s, std::uint32_t snp) { return snp >= 1 && snp <= s.noOfSNPs; }

/// Checks the settings as a whole and fills in the defaults that depend on others.
void checkSettings(Settings& s) {
  if (s.outPrefix.empty()) failUsage("--out is required");
  if (s.noOfSubjects == 0) failUsage("--subjects must be given and at least 1");
  if (s.noOfSNPs == 0) failUsage("--snps must be given and at least 1");
  if (!s.noOfCases) s.noOfCases = s.noOfSubjects / 2;
  if (*s.noOfCases > s.noOfSubjects) failUsage("--cases cannot exceed --subjects");
  if (s.missingRate < 0 || s.missingRate >= 1) failUsage("--missing must lie in [0, 1)");
  if (s.prevalence <= 0 || s.prevalence >= 1) failUsage("--prevalence must lie in (0, 1)");
  if (s.noOfChromosomes == 0 || s.noOfChromosomes > s.noOfSNPs)
    failUsage("--chromosomes must lie between 1 and the number of SNPs");
  if (s.closeFraction < 0 || s.closeFraction > 1) failUsage("--close-fraction must lie in [0, 1]");
  if (!isFrequencyRange(s.mafMin, s.mafMax)) failUsage("need 0 < --maf-min <= --maf-max <= 0.5");
  if (!isFrequencyRange(s.plantedMafMin, s.plantedMafMax))
    failUsage("need 0 < --planted-maf-min <= --planted-maf-max <= 0.5");
  for (const MainEffect& effect : s.mainEffects) {
    if (!isSNPNumber(s, effect.snp)) failUsage("--main names a SNP outside 1..M");
    if (!s.trait && effect.oddsRatio <= 0) failUsage("--main needs a positive odds ratio");
  }
  for (const Interaction& interaction : s.interactions) {
    if (!isSNPNumber(s, interaction.snpA) || !isSNPNumber(s, interaction.snpB))
      failUsage("--interact names a SNP outside 1..M");
    if (interaction.snpA == interaction.snpB) failUsage("--interact needs two different SNPs");
    if (!s.trait && interaction.oddsRatio <= 0) failUsage("--interact needs a positive odds ratio");
  }
  if (s.traitMissing < 0 || s.traitMissing >= 1) failUsage("--trait-missing must lie in [0, 1)");
  if (s.covariateMissing < 0 || s.covariateMissing >= 1) failUsage("--covariate-missing must lie in [0, 1)");
  if (!s.trait && s.ageEffect <= 0) failUsage("--age-effect must be a positive odds ratio");
}

// ---------------------------------------------------------------------------
// SNP layout: positions, identifiers, alleles and allele frequencies

constexpr int notCausal = -1;

struct SNPSpec {
  std::uint32_t chromosome = 0;
  std::uint32_t position = 0;  // increasing within a chromosome
  std::uint64_t rsNumber = 0;  // increasing over the file, so identifiers are unique
  char minorAllele = 'A';      // the .bim file's first allele
  char majorAllele = 'G';
  double maf = 0;               // minor allele frequency of the population
  int causalIndex = notCausal;  // index into a subject's causal genotypes, or notCausal
};

/// Positions must stay below 2^31 so that differences fit a signed 32-bit number.
constexpr std::uint64_t positionLimit = 2000000000;

std::vector<SNPSpec> layOutSNPs(const Settings& s, const std::vector<std::uint32_t>& causalSNPs) {
  static constexpr std::array<std::array<char, 2>, 8> allelePairs = {{{'A', 'G'},
                                                                      {'G', 'A'},
                                                                      {'C', 'T'},
                                                                      {'T', 'C'},
                                                                      {'A', 'C'},
                                                                      {'G', 'T'},
                                                                      {'C', 'A'},
                                                                      {'T', 'G'}}};
  Random random(streamSeed(s.seed, Stream::layout, 0));
  std::vector<SNPSpec> snps(s.noOfSNPs);
  for (std::size_t k = 0; k < causalSNPs.size(); ++k)
    snps[causalSNPs[k] - 1].causalIndex = static_cast<int>(k);

  std::uint64_t rsNumber = random.between(100000, 999999);
  std::uint32_t index = 0;
  for (std::uint32_t chromosome = 1; chromosome <= s.noOfChromosomes; ++chromosome) {
    const std::uint32_t count =
        s.noOfSNPs / s.noOfChromosomes + (chromosome <= s.noOfSNPs % s.noOfChromosomes ? 1 : 0);
    // Wide gaps shrink on crowded chromosomes so the last position stays in range.
    const std::uint64_t farGapMax =
        std::max<std::uint64_t>(3000, std::min<std::uint64_t>(100000, positionLimit / count));
    std::uint64_t position = random.between(10000, 99999);
    for (std::uint32_t k = 0; k < count; ++k, ++index) {
      if (k > 0) {
        const bool close = random.bernoulli(s.closeFraction);
        position += close ? random.between(1, 999) : random.between(1001, farGapMax);
      }
      if (position >= positionLimit)
        fail("too many SNPs on one chromosome for realistic positions; use more chromosomes");
      SNPSpec& snp = snps[index];
      if (index > 0) rsNumber += random.between(1, 20000);
      const auto& alleles = allelePairs[random.below(allelePairs.size())];
      const bool causal = snp.causalIndex != notCausal;
      const double lo = causal ? s.plantedMafMin : s.mafMin;
      const double hi = causal ? s.plantedMafMax : s.mafMax;
      snp.chromosome = chromosome;
      snp.position = static_cast<std::uint32_t>(position);
      snp.rsNumber = rsNumber;
      snp.minorAllele = alleles[0];
      snp.majorAllele = alleles[1];
      snp.maf = lo + (hi - lo) * random.uniform();
    }
  }
  return snps;
}

/// Hardy-Weinberg genotype frequencies, indexed by genotype code 0, 1, 2.
std::array<double, 3> genotypeFrequencies(double maf) {
  const double major = 1 - maf;
  return {major * major, 2 * maf * major, maf * maf};
}

/// Genotype code for a uniform draw u in [0, 1) under Hardy-Weinberg frequencies.
std::uint8_t drawGenotype(const std::array<double, 3>& frequencies, double u) {
  if (u < frequencies[2]) return 2;
  if (u < frequencies[2] + frequencies[1]) return 1;
  return 0;
}

/// Age in whole years, uniform on 20 .. 79.
std::uint32_t drawAge(Random& random) { return static_cast<std::uint32_t>(random.between(20, 79)); }

// ---------------------------------------------------------------------------
// Phenotype model

/// One term of the population model. Its exposure is a whole number 0..4, so
/// its odds factor OR^exposure is a lookup in a table of exact powers.
struct EffectTerm {
  enum class Kind { mainEffect, product, doubleCarrier };
  Kind kind;
  int causalA;  // indices into a subject's causal genotypes; causalB unused for main effects
  int causalB;
  std::array<double, 5> oddsPowers;  // OR^0 .. OR^4

  static int exposureOf(Kind kind, int a, int b) {
    switch (kind) {
      case Kind::mainEffect:
        return a;
      case Kind::product:
        return a * b;
      case Kind::doubleCarrier:
        return (a > 0 && b > 0) ? 1 : 0;
    }
    return 0;
  }

  double oddsFactor(const std::uint8_t* causalGenotypes) const {
    const int b = kind == Kind::mainEffect ? 0 : causalGenotypes[causalB];
    return oddsPowers[std::size_t(exposureOf(kind, causalGenotypes[causalA], b))];
  }
};

std::array<double, 5> powersOf(double oddsRatio) {
  std::array<double, 5> powers{};
  powers[0] = 1;
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * oddsRatio;
  return powers;
}

/// Logistic model of case status on the causal genotypes: the odds of being a
/// case are the baseline odds times each term's odds factor.
class CaseControlModel {
 public:
  /// `frequencies` holds the genotype frequencies of each causal SNP.
  CaseControlModel(const Settings& s, const std::vector<SNPSpec>& snps,
                   const std::vector<std::array<double, 3>>& frequencies) {
    for (const MainEffect& effect : s.mainEffects)
      terms_.push_back({EffectTerm::Kind::mainEffect, snps[effect.snp - 1].causalIndex, 0,
                        powersOf(effect.oddsRatio)});
    for (const Interaction& interaction : s.interactions)
      terms_.push_back({interaction.kind == InteractionKind::product
                            ? EffectTerm::Kind::product
                            : EffectTerm::Kind::doubleCarrier,
                        snps[interaction.snpA - 1].causalIndex,
                        snps[interaction.snpB - 1].causalIndex, powersOf(interaction.oddsRatio)});
    if (s.noOfCovariates > 0) {
      agePowers_[0] = 1;
      for (std::size_t k = 1; k < agePowers_.size(); ++k) agePowers_[k] = agePowers_[k - 1] * s.ageEffect;
    }
    Random random(streamSeed(s.seed, Stream::calibration, 0));
    calibrate(s.prevalence, frequencies, s.noOfCovariates > 0, random);
  }

  /// `ageDecade` is 0 .. 5, or 0 for every subject when there are no covariates.
  double probabilityOfCase(const std::uint8_t* causalGenotypes, int ageDecade) const {
    return probabilityOfOdds(baselineOdds_ * oddsFactor(causalGenotypes) * agePowers_[std::size_t(ageDecade)]);
  }

 private:
  static double probabilityOfOdds(double odds) { return std::isinf(odds) ? 1 : odds / (1 + odds); }

  double oddsFactor(const std::uint8_t* causalGenotypes) const {
    double factor = 1;
    for (const EffectTerm& term : terms_) factor *= term.oddsFactor(causalGenotypes);
    return factor;
  }

  /// Sets the baseline odds so that about `prevalence` of the population are
  /// cases: bisection, on the log scale, over a fixed sample of genotypes.
  void calibrate(double prevalence, const std::vector<std::array<double, 3>>& frequencies, bool withAge,
                 Random& random) {
    constexpr std::size_t sampleSize = 10000;
    std::vector<double> factors(sampleSize);
    std::vector<std::uint8_t> genotypes(frequencies.size());
    for (double& factor : factors) {
      for (std::size_t k = 0; k < genotypes.size(); ++k)
        genotypes[k] = drawGenotype(frequencies[k], random.uniform());
      factor = oddsFactor(genotypes.data());
      if (withAge) factor *= agePowers_[std::size_t(drawAge(random) - 20) / 10];
    }
    double lo = 1e-12;
    double hi = 1e12;
    for (int step = 0; step < 100; ++step) {
      const double mid = std::sqrt(lo * hi);
      double share = 0;
      for (const double factor : factors) share += probabilityOfOdds(mid * factor);
      (share < prevalence * sampleSize ? lo : hi) = mid;
    }
    baselineOdds_ = std::sqrt(lo * hi);
  }

  double baselineOdds_ = 1;
  std::vector<EffectTerm> terms_;
  /// ageEffect^decade; all 1 without covariates.
  std::array<double, 6> agePowers_{1, 1, 1, 1, 1, 1};
};

// ---------------------------------------------------------------------------
// Subjects

/// The accepted subjects in .fam order.
struct Subjects {
  std::size_t noOfCausal = 0;
  /// Subject-major, noOfCausal codes per subject: the drawn genotypes, which
  /// the .bed writer overwrites with 3 where it sets a genotype missing.
  std::vector<std::uint8_t> causalGenotypes;
  /// The .fam phenotype: 2 case, 1 control. Kept as a number so that a
  /// quantitative trait can use the same column.
  std::vector<double> phenotypes;
  std::vector<std::uint8_t> sexes;  // 1 male, 2 female
  std::vector<std::uint32_t> ages;  // only with covariates
};

Subjects sampleCaseControlSubjects(const Settings& s, const std::vector<SNPSpec>& snps,
                                   std::size_t noOfCausal) {
  std::vector<std::array<double, 3>> frequencies(noOfCausal);
  for (const SNPSpec& snp : snps)
    if (snp.causalIndex != notCausal)
      frequencies[std::size_t(snp.causalIndex)] = genotypeFrequencies(snp.maf);
  const CaseControlModel model(s, snps, frequencies);
  Random random(streamSeed(s.seed, Stream::subjects, 0));

  const std::uint32_t casesWanted = *s.noOfCases;
  const std::uint32_t controlsWanted = s.noOfSubjects - casesWanted;
  Subjects drawn;
  drawn.noOfCausal = noOfCausal;
  drawn.causalGenotypes.reserve(std::size_t(s.noOfSubjects) * noOfCausal);
  std::vector<std::uint8_t> candidate(noOfCausal);
  std::uint32_t cases = 0;
  std::uint32_t controls = 0;
  const std::uint64_t maxCandidates = 1000 * std::uint64_t(s.noOfSubjects) + 1000000;
  for (std::uint64_t tried = 0; cases < casesWanted || controls < controlsWanted; ++tried) {
    if (tried == maxCandidates)
      fail("could not fill the case and control pools; raise --prevalence or weaken the effects");
    const std::uint32_t age = s.noOfCovariates > 0 ? drawAge(random) : 20;
    for (std::size_t k = 0; k < noOfCausal; ++k)
      candidate[k] = drawGenotype(frequencies[k], random.uniform());
    const bool isCase = random.bernoulli(model.probabilityOfCase(candidate.data(), int(age - 20) / 10));
    if (isCase ? cases == casesWanted : controls == controlsWanted) continue;
    (isCase ? cases : controls) += 1;
    drawn.causalGenotypes.insert(drawn.causalGenotypes.end(), candidate.begin(), candidate.end());
    drawn.phenotypes.push_back(isCase ? 2 : 1);
    drawn.sexes.push_back(static_cast<std::uint8_t>(1 + random.below(2)));
    if (s.noOfCovariates > 0) drawn.ages.push_back(age);
  }

  // Acceptance order ends with a run of whichever group filled last; shuffle it away.
  std::vector<std::uint32_t> order(s.noOfSubjects);
  for (std::uint32_t i = 0; i < s.noOfSubjects; ++i) order[i] = i;
  for (std::uint32_t i = s.noOfSubjects; i > 1; --i)
    std::swap(order[i - 1], order[random.below(i)]);
  Subjects shuffled;
  shuffled.noOfCausal = noOfCausal;
  shuffled.causalGenotypes.reserve(drawn.causalGenotypes.size());
  for (const std::uint32_t i : order) {
    const auto first = drawn.causalGenotypes.begin() + std::ptrdiff_t(i * noOfCausal);
    shuffled.causalGenotypes.insert(shuffled.causalGenotypes.end(), first,
                                    first + std::ptrdiff_t(noOfCausal));
    shuffled.phenotypes.push_back(drawn.phenotypes[i]);
    shuffled.sexes.push_back(drawn.sexes[i]);
    if (s.noOfCovariates > 0) shuffled.ages.push_back(drawn.ages[i]);
  }
  return shuffled;
}

/// Subjects with a quantitative trait: the sum of the effects (per copy of a
/// minor allele, per unit of the genotype product or for carrying both minor
/// alleles), the age effect per decade, and noise of variance 1.
Subjects sampleTraitSubjects(const Settings& s, const std::vector<SNPSpec>& snps, std::size_t noOfCausal) {
  std::vector<std::array<double, 3>> frequencies(noOfCausal);
  for (const SNPSpec& snp : snps)
    if (snp.causalIndex != notCausal)
      frequencies[std::size_t(snp.causalIndex)] = genotypeFrequencies(snp.maf);
  Random random(streamSeed(s.seed, Stream::subjects, 0));
  Subjects subjects;
  subjects.noOfCausal = noOfCausal;
  std::vector<std::uint8_t> genotypes(noOfCausal);
  for (std::uint32_t i = 0; i < s.noOfSubjects; ++i) {
    const std::uint32_t age = s.noOfCovariates > 0 ? drawAge(random) : 20;
    for (std::size_t k = 0; k < noOfCausal; ++k) genotypes[k] = drawGenotype(frequencies[k], random.uniform());
    double value = random.normal() + s.ageEffect * double((age - 20) / 10) * (s.noOfCovariates > 0 ? 1 : 0);
    for (const MainEffect& effect : s.mainEffects)
      value += effect.oddsRatio * genotypes[std::size_t(snps[effect.snp - 1].causalIndex)];
    for (const Interaction& pair : s.interactions) {
      const int a = genotypes[std::size_t(snps[pair.snpA - 1].causalIndex)];
      const int b = genotypes[std::size_t(snps[pair.snpB - 1].causalIndex)];
      value += pair.oddsRatio * EffectTerm::exposureOf(pair.kind == InteractionKind::product
                                                           ? EffectTerm::Kind::product
                                                           : EffectTerm::Kind::doubleCarrier,
                                                       a, b);
    }
    if (random.bernoulli(s.traitMissing)) value = -9;
    subjects.causalGenotypes.insert(subjects.causalGenotypes.end(), genotypes.begin(), genotypes.end());
    subjects.phenotypes.push_back(value);
    subjects.sexes.push_back(static_cast<std::uint8_t>(1 + random.below(2)));
    if (s.noOfCovariates > 0) subjects.ages.push_back(age);
  }
  return subjects;
}

/// Writes PREFIX.cov: a header "FID IID age pc1 ...", then one row per subject
/// in .fam order; a missing value is written -9.
void writeCovariates(const Settings& s, const Subjects& subjects) {
  const std::string name = s.outPrefix + ".cov";
  std::ofstream cov(name, std::ios::out | std::ios::trunc);
  if (!cov) fail("cannot write " + name);
  cov << "FID IID age";
  for (std::uint32_t k = 1; k < s.noOfCovariates; ++k) cov << " pc" << k;
  cov << '\n';
  Random random(streamSeed(s.seed, Stream::covariates, 0));
  for (std::size_t i = 0; i < subjects.phenotypes.size(); ++i) {
    cov << "FAM" << i + 1 << " IND" << i + 1;
    for (std::uint32_t k = 0; k < s.noOfCovariates; ++k) {
      const double noise = random.normal();
      cov << ' ';
      if (random.bernoulli(s.covariateMissing)) {
        cov << -9;
      } else if (k == 0) {
        cov << subjects.ages[i];
      } else {
        cov << noise;
      }
    }
    cov << '\n';
  }
  cov.close();
  if (!cov) fail("cannot write " + name);
}

// ---------------------------------------------------------------------------
// Writing the fileset

/// The 2-bit .bed value of each genotype code: 0 -> 11, 1 -> 10, 2 -> 00, missing -> 01.
constexpr std::array<std::uint8_t, 4> bedBits = {0b11, 0b10, 0b00, 0b01};

std::ofstream openOutput(const std::string& name, std::ios::openmode mode) {
  std::ofstream stream(name, mode);
  if (!stream) fail("cannot write " + name);
  return stream;
}

void closeOutput(std::ofstream& stream, const std::string& name) {
  stream.close();
  if (!stream) fail("cannot write " + name);
}

void writeFam(const std::string& name, const Subjects& subjects) {
  std::ofstream fam = openOutput(name, std::ios::out | std::ios::trunc);
  for (std::size_t i = 0; i < subjects.phenotypes.size(); ++i)
    fam << "FAM" << i + 1 << " IND" << i + 1 << " 0 0 " << int(subjects.sexes[i]) << ' '
        << subjects.phenotypes[i] << '\n';
  closeOutput(fam, name);
}

/// Writes the .bim and .bed files one SNP at a time. Each SNP's genotypes come
/// from its own random stream, so a SNP does not depend on how many draws the
/// others used. Missing genotypes of causal SNPs are recorded in `subjects`.
void writeBimAndBed(const Settings& s, const std::vector<SNPSpec>& snps, Subjects& subjects) {
  const std::string bimName = s.outPrefix + ".bim";
  const std::string bedName = s.outPrefix + ".bed";
  std::ofstream bim = openOutput(bimName, std::ios::out | std::ios::trunc);
  std::ofstream bed = openOutput(bedName, std::ios::out | std::ios::binary | std::ios::trunc);
  const char magic[3] = {0x6C, 0x1B, 0x01};  // SNP-major
  bed.write(magic, sizeof magic);

  const std::uint32_t n = s.noOfSubjects;
  std::vector<char> block((n + 3) / 4);
  for (std::uint32_t m = 0; m < s.noOfSNPs; ++m) {
    const SNPSpec& snp = snps[m];
    bim << snp.chromosome << "\trs" << snp.rsNumber << "\t0\t" << snp.position << '\t'
        << snp.minorAllele << '\t' << snp.majorAllele << '\n';

    // One draw per genotype: below the missing rate it is missing; above, the
    // remaining interval is split by the genotype frequencies.
    std::array<double, 3> scaled = genotypeFrequencies(snp.maf);
    for (double& f : scaled) f *= 1 - s.missingRate;
    const double twoBelow = s.missingRate + scaled[2];
    const double oneBelow = twoBelow + scaled[1];
    Random random(streamSeed(s.seed, Stream::genotypes, m));
    std::fill(block.begin(), block.end(), 0);
    const auto pack = [&block](std::uint32_t i, unsigned code) {
      block[i / 4] = static_cast<char>(block[i / 4] | (bedBits[code] << (2 * (i % 4))));
    };
    if (snp.causalIndex == notCausal) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const double u = random.uniform();
        // Free of branches, since the draws are unpredictable.
        pack(i, u < s.missingRate ? missingCode : 2u - (u >= twoBelow) - (u >= oneBelow));
      }
    } else {
      std::uint8_t* causal = subjects.causalGenotypes.data() + snp.causalIndex;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t& code = causal[std::size_t(i) * subjects.noOfCausal];
        if (random.uniform() < s.missingRate) code = missingCode;
        pack(i, code);
      }
    }
    bed.write(block.data(), std::streamsize(block.size()));
  }
  closeOutput(bim, bimName);
  closeOutput(bed, bedName);
}

// ---------------------------------------------------------------------------
// Report of the planted pairs

void describeSNP(std::ostream& stream, const SNPSpec& snp, std::uint32_t number) {
  stream << "SNP " << number << " (rs" << snp.rsNumber << ", chromosome " << snp.chromosome
         << ", bp " << snp.position << ", alleles " << snp.minorAllele << '/' << snp.majorAllele
         << ", MAF " << snp.maf << ")";
}

void reportPairs(const Settings& s, const std::vector<SNPSpec>& snps, const Subjects& subjects) {
  for (std::size_t p = 0; p < s.interactions.size(); ++p) {
    const Interaction& pair = s.interactions[p];
    const SNPSpec& a = snps[pair.snpA - 1];
    const SNPSpec& b = snps[pair.snpB - 1];
    std::cout << "Planted pair " << p + 1 << ": ";
    describeSNP(std::cout, a, pair.snpA);
    std::cout << " x ";
    describeSNP(std::cout, b, pair.snpB);
    std::cout << "\n  odds ratio " << pair.oddsRatio
              << (pair.kind == InteractionKind::product ? " per unit of the genotype product"
                                                        : " for carrying both minor alleles")
              << "; bp distance "
              << (a.position > b.position ? a.position - b.position : b.position - a.position)
              << "\n";
    for (const double group : {2.0, 1.0}) {
      std::array<std::array<std::uint32_t, 3>, 3> counts{};
      std::uint32_t total = 0;
      for (std::size_t i = 0; i < subjects.phenotypes.size(); ++i) {
        if (subjects.phenotypes[i] != group) continue;
        const std::uint8_t ga =
            subjects.causalGenotypes[i * subjects.noOfCausal + std::size_t(a.causalIndex)];
        const std::uint8_t gb =
            subjects.causalGenotypes[i * subjects.noOfCausal + std::size_t(b.causalIndex)];
        if (ga == missingCode || gb == missingCode) continue;
        ++counts[ga][gb];
        ++total;
      }
      std::cout << "  " << (group == 2 ? "Cases" : "Controls") << " (" << total
                << " with both genotypes; row = SNP " << pair.snpA << " code 0 1 2, column = SNP "
                << pair.snpB << " code 0 1 2):\n";
      for (const auto& row : counts)
        std::cout << "    " << row[0] << ' ' << row[1] << ' ' << row[2] << '\n';
    }
  }
}

/// SNP numbers named by any effect, each once, in order of first mention.
std::vector<std::uint32_t> collectCausalSNPs(const Settings& s) {
  std::vector<std::uint32_t> causal;
  const auto add = [&causal](std::uint32_t snp) {
    for (const std::uint32_t known : causal)
      if (known == snp) return;
    causal.push_back(snp);
  };
  for (const MainEffect& effect : s.mainEffects) add(effect.snp);
  for (const Interaction& interaction : s.interactions) {
    add(interaction.snpA);
    add(interaction.snpB);
  }
  return causal;
}

int run(int argc, char** argv) {
  Settings settings = parseCommandLine(argc, argv);
  if (settings.help) {
    printUsage(std::cout);
    return 0;
  }
  checkSettings(settings);
  const std::vector<std::uint32_t> causalSNPs = collectCausalSNPs(settings);
  const std::vector<SNPSpec> snps = layOutSNPs(settings, causalSNPs);
  Subjects subjects = settings.trait ? sampleTraitSubjects(settings, snps, causalSNPs.size())
                                     : sampleCaseControlSubjects(settings, snps, causalSNPs.size());
  writeFam(settings.outPrefix + ".fam", subjects);
  if (settings.noOfCovariates > 0) writeCovariates(settings, subjects);
  writeBimAndBed(settings, snps, subjects);
  std::cout << "Wrote " << settings.outPrefix << ".bed, .bim and .fam: " << settings.noOfSubjects;
  if (settings.trait) {
    std::cout << " subjects with a quantitative trait";
  } else {
    std::cout << " subjects (" << *settings.noOfCases << " cases, " << settings.noOfSubjects - *settings.noOfCases
              << " controls)";
  }
  std::cout << " by " << settings.noOfSNPs << " SNPs\n";
  if (settings.reportPairs && !settings.trait) reportPairs(settings, snps, subjects);
  return 0;
}

}  // namespace
}  // namespace quiva::simulate

int main(int argc, char** argv) { return quiva::simulate::run(argc, argv); }
