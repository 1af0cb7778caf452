// The trait-sum kernel against the plain subject-by-subject sums.
#include "data/TraitGenotypeSums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace quiva {
namespace {

struct SumsCase {
  std::size_t subjects;
  double missingRate;
  double unusableRate;
};

void PrintTo(const SumsCase& c, std::ostream* os) {
  *os << c.subjects << " subjects, missing " << c.missingRate << ", unusable " << c.unusableRate;
}

class TraitGenotypeSumsTest : public ::testing::TestWithParam<SumsCase> {};

/// A case's traits (uniform on [-1, 2]) and usable flags, then as many
/// random SNPs as asked for, all from one seed.
struct RandomInputs {
  RandomInputs(const SumsCase& c, std::uint64_t seed) : sumsCase(c), rng(seed), traits(c.subjects), usable(c.subjects) {
    for (std::size_t s = 0; s < c.subjects; ++s) {
      traits[s] = 3 * unit(rng) - 1;
      usable[s] = unit(rng) < c.unusableRate ? 0 : 1;
    }
  }
  std::vector<GenotypeCode> randomSNP() {
    std::vector<GenotypeCode> codes(sumsCase.subjects);
    const double maf = 0.05 + 0.45 * unit(rng);
    for (auto& code : codes) {
      code = static_cast<GenotypeCode>((unit(rng) < maf) + (unit(rng) < maf));
      if (unit(rng) < sumsCase.missingRate) code = missingGenotype;
    }
    return codes;
  }

  SumsCase sumsCase;
  std::mt19937_64 rng;
  std::uniform_real_distribution<double> unit{0, 1};
  std::vector<double> traits;
  std::vector<std::uint8_t> usable;
};

void expectClose(double actual, double expected, double scale) {
  EXPECT_NEAR(actual, expected, 1e-12 * scale);
}

/// The `.bed` block of `codes` (pairs: code 0 -> 11, 1 -> 10, 2 -> 00,
/// missing -> 01), with the padding pairs of the last byte set to `padding`.
std::vector<std::uint8_t> packCodes(const std::vector<GenotypeCode>& codes, std::uint8_t padding) {
  static constexpr std::uint8_t pairOfCode[4] = {3, 2, 0, 1};
  std::vector<std::uint8_t> packed((codes.size() + 3) / 4, 0);
  for (std::size_t s = 0; s < 4 * packed.size(); ++s) {
    const std::uint8_t pair = s < codes.size() ? pairOfCode[codes[s]] : padding;
    packed[s / 4] = static_cast<std::uint8_t>(packed[s / 4] | pair << (2 * (s % 4)));
  }
  return packed;
}

void expectSameBits(const TraitGenotypeSums& actual, const TraitGenotypeSums& expected, const std::string& variant) {
  EXPECT_EQ(actual.cells, expected.cells) << variant;
  EXPECT_EQ(actual.sumY, expected.sumY) << variant;
  EXPECT_EQ(actual.sumAY, expected.sumAY) << variant;
  EXPECT_EQ(actual.sumBY, expected.sumBY) << variant;
  EXPECT_EQ(actual.sumABY, expected.sumABY) << variant;
  EXPECT_EQ(actual.sumYY, expected.sumYY) << variant;
}

/// Every variant this machine runs: the list and packed passes at each
/// level, at avx2 both with and without PEXT.
struct Variant {
  std::string name;
  ProcessorLevel level;
  bool packed;
  bool bitExtraction;
};

std::vector<Variant> getRunnableVariants() {
  std::vector<Variant> variants;
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    const std::string name = getProcessorLevelName(level);
    for (const bool packed : {false, true}) {
      const std::string kind = packed ? " packed" : " list";
      variants.push_back({name + kind, level, packed, level == ProcessorLevel::avx512});
      if (level == ProcessorLevel::avx2 && __builtin_cpu_supports("bmi2")) {
        variants.push_back({name + kind + " with PEXT", level, packed, true});
      }
    }
  }
  return variants;
}

// Subject counts on both sides of whole words of 64 and of the 4-subject
// groups, with and without missing genotypes and unusable traits: every
// variant gives the plain sums to rounding, and all of them the same bits,
// whatever the padding bits of the packed block hold and whether the
// partner's own sums are kept or not.
TEST_P(TraitGenotypeSumsTest, EveryVariantMatchesThePlainSumsAndTheOthersBitForBit) {
  const SumsCase c = GetParam();
  RandomInputs inputs(c, c.subjects * 31 + 7);
  const std::vector<double>& traits = inputs.traits;
  const std::vector<std::uint8_t>& usable = inputs.usable;
  double scale = 1;
  for (const double y : traits) scale += 4 * std::fabs(y) * (1 + std::fabs(y));
  const std::vector<Variant> variants = getRunnableVariants();
  AnchorTraitWeights weights(c.subjects);
  weights.setTraits(traits.data(), usable.data());
  // Partners that stay put, met again with each anchor, and one that does not.
  std::vector<std::vector<GenotypeCode>> partners;
  std::vector<std::vector<std::uint8_t>> packedPartners;
  for (std::uint8_t padding = 0; padding < 4; ++padding) {
    partners.push_back(inputs.randomSNP());
    packedPartners.push_back(packCodes(partners.back(), padding));
  }
  for (int anchorNo = 0; anchorNo < 3; ++anchorNo) {
    const std::vector<GenotypeCode> anchor = inputs.randomSNP();
    weights.prepare(anchor.data());
    for (std::size_t partnerNo = 0; partnerNo <= partners.size(); ++partnerNo) {
      const bool stays = partnerNo < partners.size();
      const std::vector<GenotypeCode> passing = stays ? std::vector<GenotypeCode>{} : inputs.randomSNP();
      const std::vector<std::uint8_t> passingPacked = stays ? std::vector<std::uint8_t>{} : packCodes(passing, 3);
      const std::vector<GenotypeCode>& partner = stays ? partners[partnerNo] : passing;
      const std::vector<std::uint8_t>& packed = stays ? packedPartners[partnerNo] : passingPacked;
      TraitGenotypeSums plain, first, run;
      weights.sumPairBySubject(partner.data(), plain);
      weights.sumPair(partner.data(), stays, run);
      for (const Variant& variant : variants) {
        TraitGenotypeSums sums;
        if (variant.packed) {
          weights.sumPairPackedAtLevel(variant.level, variant.bitExtraction, packed.data(), stays, sums);
        } else {
          weights.sumPairAtLevel(variant.level, variant.bitExtraction, partner.data(), stays, sums);
        }
        EXPECT_EQ(sums.cells, plain.cells) << variant.name;
        expectClose(sums.sumY, plain.sumY, scale);
        expectClose(sums.sumAY, plain.sumAY, scale);
        expectClose(sums.sumBY, plain.sumBY, scale);
        expectClose(sums.sumABY, plain.sumABY, scale);
        expectClose(sums.sumYY, plain.sumYY, scale);
        if (&variant == &variants.front()) {
          first = sums;
        } else {
          expectSameBits(sums, first, variant.name);
        }
      }
      expectSameBits(run, first, "the run's level");
      TraitGenotypeSums runPacked, passingBy;
      weights.sumPairPacked(packed.data(), stays, runPacked);
      expectSameBits(runPacked, first, "the run's level, packed");
      weights.sumPairPacked(packed.data(), false, passingBy);
      expectSameBits(passingBy, first, "a partner not kept");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SubjectCounts, TraitGenotypeSumsTest,
                         ::testing::Values(SumsCase{1, 0.0, 0.0}, SumsCase{7, 0.2, 0.2}, SumsCase{63, 0.05, 0.1},
                                           SumsCase{64, 0.0, 0.0}, SumsCase{65, 0.3, 0.0},
                                           SumsCase{130, 0.01, 0.05}, SumsCase{4001, 0.01, 0.01},
                                           SumsCase{500, 1.0, 0.0}, SumsCase{200, 0.0, 1.0},
                                           SumsCase{33001, 0.01, 0.01}));

// More partners than the kept sums first have room for, met with several
// anchors: whatever pushes out or grows the table, a kept partner's sums are
// those of the partner taken afresh.
TEST(TraitGenotypeSumsKept, ManyPartnersKeepTheirOwnSums) {
  RandomInputs inputs(SumsCase{70, 0.02, 0.05}, 5);
  std::vector<std::vector<std::uint8_t>> packed;
  for (int p = 0; p < 3000; ++p) packed.push_back(packCodes(inputs.randomSNP(), 0));
  AnchorTraitWeights weights(70);
  weights.setTraits(inputs.traits.data(), inputs.usable.data());
  for (int anchorNo = 0; anchorNo < 4; ++anchorNo) {
    const std::vector<GenotypeCode> anchor = inputs.randomSNP();
    weights.prepare(anchor.data());
    for (const auto& partner : packed) {
      TraitGenotypeSums kept, afresh;
      weights.sumPairPacked(partner.data(), true, kept);
      weights.sumPairPacked(partner.data(), false, afresh);
      expectSameBits(kept, afresh, "kept");
    }
  }
}

// Four subjects with codes (a, b) = (0, 0), (1, 2), (2, 1), (3, 0) and traits
// 1, 2, 4, 8: the last has a missing anchor code, so the cells (0, 0),
// (1, 2), (2, 1) hold one subject each; sum of a b y = 2*2 + 2*4 = 12.
TEST(TraitGenotypeSumsExample, HandWorkedPair) {
  const std::vector<GenotypeCode> anchor{0, 1, 2, 3}, partner{0, 2, 1, 0};
  const std::vector<double> traits{1, 2, 4, 8};
  const std::vector<std::uint8_t> usable{1, 1, 1, 1};
  AnchorTraitWeights weights(4);
  weights.setTraits(traits.data(), usable.data());
  weights.prepare(anchor.data());
  TraitGenotypeSums sums;
  weights.sumPair(partner.data(), false, sums);
  EXPECT_EQ(sums.cells[0][0], 1u);
  EXPECT_EQ(sums.cells[1][2], 1u);
  EXPECT_EQ(sums.cells[2][1], 1u);
  EXPECT_EQ(sums.cells[0][1] + sums.cells[0][2] + sums.cells[1][0] + sums.cells[1][1] + sums.cells[2][0] +
                sums.cells[2][2],
            0u);
  EXPECT_EQ(sums.sumY, 7);
  EXPECT_EQ(sums.sumAY, 2 + 8);
  EXPECT_EQ(sums.sumBY, 4 + 4);
  EXPECT_EQ(sums.sumABY, 12);
  EXPECT_EQ(sums.sumYY, 1 + 4 + 16);
}

}  // namespace
}  // namespace quiva
