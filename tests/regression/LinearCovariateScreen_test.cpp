// The covariate screen's pass at every processor level against its plain
// subject-by-subject twin, bit for bit.
#include "regression/LinearCovariateScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "data/BedFile.h"

namespace quiva {
namespace {

// Builds random genotype and covariate data for a range of sizes and compares the covariate pass
// kernels on it. PassInputs generates the data and lends it out as a CovariatePassData view, and
// runPass gives a kernel fresh output buffers and collects what it wrote. The subject-by-subject
// kernel is first checked against sums computed directly from the codes, then serves as the exact
// reference for the kernel of each runnable processor level. A separate test pins down the bit
// layout that packGenotypes produces, on which the packed inputs rest.
struct PassCase {
  std::size_t subjects;
  std::size_t columns;
  double missingRate;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PassCase; without it a failing case would be printed as raw bytes.
void PrintTo(const PassCase& c, std::ostream* os) {
  *os << c.subjects << " subjects, " << c.columns << " columns, missing " << c.missingRate;
}

/// Random anchor and partner, usable subjects and columns (0 where not
/// usable), laid out as the screen lays them out.
struct PassInputs {
  // The seed comes from the case alone, so a failure repeats with the same data.
  explicit PassInputs(const PassCase& c) : rng(c.subjects * 131 + c.columns) {
    // Four codes fit a byte, and the bytes are rounded up to blocks of 16, two words each: 33
    // subjects take 9 bytes, hence one block, 2 words and 64 places.
    noOfWords = ((c.subjects + 3) / 4 + 15) / 16 * 2;
    const std::size_t length = 32 * noOfWords;
    std::uniform_real_distribution<double> unit(0, 1);
    auto randomCodes = [&] {
      std::vector<GenotypeCode> codes(c.subjects);
      const double maf = 0.1 + 0.4 * unit(rng);
      for (auto& code : codes) {
        // Two draws against the same frequency add up to a code of 0, 1 or 2.
        code = static_cast<GenotypeCode>((unit(rng) < maf) + (unit(rng) < maf));
        if (unit(rng) < c.missingRate) code = missingGenotype;
      }
      return codes;
    };
    anchorCodes = randomCodes();
    partnerCodes = randomCodes();
    anchor.assign(noOfWords, 0);
    partner.assign(noOfWords, 0);
    packGenotypes(anchorCodes.data(), c.subjects, anchor.data(), noOfWords);
    packGenotypes(partnerCodes.data(), c.subjects, partner.data(), noOfWords);
    one.assign(noOfWords, 0);
    two.assign(noOfWords, 0);
    known.assign(noOfWords, 0);
    usable.assign(noOfWords, 0);
    columns.assign(c.columns, std::vector<double>(length, 0.0));
    products = columns;
    rows.assign(c.columns * c.subjects, 0.0);
    for (std::size_t s = 0; s < c.subjects; ++s) {
      // An unusable subject keeps its codes in the packed words, but its mask bits, column values
      // and row stay 0.
      if (unit(rng) < 0.1) continue;
      // Masks use the lower bit of the subject's two-bit field, in step with the packed codes:
      // subject 33 has bit 2 of word 1.
      const std::uint64_t bit = std::uint64_t{1} << (2 * (s % 32));
      usable[s / 32] |= bit;
      const GenotypeCode a = anchorCodes[s];
      if (a != missingGenotype) known[s / 32] |= bit;
      if (a == 1) one[s / 32] |= bit;
      if (a == 2) two[s / 32] |= bit;
      for (std::size_t k = 0; k < c.columns; ++k) {
        const double g = 10 * unit(rng) - 3;
        columns[k][s] = g;
        // A missing anchor counts as 0 here, so the subject adds nothing to the product sums
        // whatever the partner's code.
        products[k][s] = (a == missingGenotype ? 0 : a) * g;
        rows[s * c.columns + k] = g;
      }
    }
    // Taken only once the columns are complete, since resizing one could move its buffer. A copy
    // of this struct would still point into the original's columns.
    for (const auto& column : columns) columnPointers.push_back(column.data());
    for (const auto& column : products) productPointers.push_back(column.data());
  }

  // The view owns nothing: it is valid only while this object lives unchanged.
  CovariatePassData data(bool sumPartner) const {
    CovariatePassData d;
    d.anchorWords = anchor.data();
    d.partnerWords = partner.data();
    d.noOfWords = noOfWords;
    d.anchorOne = one.data();
    d.anchorTwo = two.data();
    d.anchorKnown = known.data();
    d.usable = usable.data();
    d.columns = columnPointers.data();
    d.productColumns = productPointers.data();
    d.noOfColumns = columnPointers.size();
    d.sumPartner = sumPartner;
    d.rows = rows.data();
    return d;
  }

  std::mt19937_64 rng;
  std::size_t noOfWords;
  std::vector<GenotypeCode> anchorCodes, partnerCodes;
  std::vector<std::uint64_t> anchor, partner, one, two, known, usable;
  std::vector<std::vector<double>> columns, products;
  std::vector<const double*> columnPointers, productPointers;
  // Same values as `columns`, but subject by subject and without padding: subject s, column k is
  // at s * noOfColumns + k.
  std::vector<double> rows;
};

struct PassResult {
  CovariatePairPass pass;
  std::vector<std::uint32_t> missing;
  std::vector<double> partnerSums, productSums;
};

PassResult runPass(CovariatePassKernel kernel, const CovariatePassData& d) {
  PassResult r;
  // One entry for each place, padding included, and two beyond.
  std::vector<std::uint32_t> missing(32 * d.noOfWords + 2);
  r.partnerSums.assign(d.noOfColumns, 0.0);
  r.productSums.assign(d.noOfColumns, 0.0);
  kernel(d, r.pass, missing.data(), r.partnerSums.data(), r.productSums.data());
  // Only the first noOfMissing entries count as output; the rest of the buffer is not compared.
  r.missing.assign(missing.begin(), missing.begin() + r.pass.noOfMissing);
  return r;
}

class CovariatePassTest : public ::testing::TestWithParam<PassCase> {};

// Subject counts on both sides of whole words and of the vector blocks of
// 4 and 8 words; column counts on both sides of the sweeps of three.
TEST_P(CovariatePassTest, EveryLevelGivesThePlainSumsBitForBit) {
  const PassCase c = GetParam();
  const PassInputs inputs(c);
  for (bool sumPartner : {true, false}) {
    SCOPED_TRACE(sumPartner ? "with the partner's sums" : "without");
    const CovariatePassData d = inputs.data(sumPartner);
    const PassResult expected = runPass(covariatePassBySubject, d);
    // The twin against the definitions.
    std::uint32_t joint[2][2] = {}, partner[2] = {};
    std::vector<std::uint32_t> missing;
    for (std::size_t s = 0; s < c.subjects; ++s) {
      const bool usable = (inputs.usable[s / 32] >> (2 * (s % 32)) & 1) != 0;
      const GenotypeCode a = inputs.anchorCodes[s], b = inputs.partnerCodes[s];
      if (!usable) continue;
      if (b == missingGenotype) missing.push_back(static_cast<std::uint32_t>(s));
      if (b == 1 || b == 2) ++partner[b - 1];
      if ((a == 1 || a == 2) && (b == 1 || b == 2)) ++joint[a - 1][b - 1];
    }
    EXPECT_EQ(expected.pass.joint[0][0], joint[0][0]);
    EXPECT_EQ(expected.pass.joint[1][1], joint[1][1]);
    // The two mixed cells share the code product 2, and against the definitions only their total
    // is checked.
    EXPECT_EQ(expected.pass.joint[0][1] + expected.pass.joint[1][0], joint[0][1] + joint[1][0]);
    if (sumPartner) {
      EXPECT_EQ(expected.pass.partner[0], partner[0]);
      EXPECT_EQ(expected.pass.partner[1], partner[1]);
      EXPECT_EQ(expected.missing, missing);
    }
    // Unusable subjects need no test in these sums because their column values are 0.
    for (std::size_t k = 0; k < c.columns; ++k) {
      double bg = 0, abg = 0;
      for (std::size_t s = 0; s < c.subjects; ++s) {
        const GenotypeCode a = inputs.anchorCodes[s], b = inputs.partnerCodes[s];
        if (b == missingGenotype) continue;
        bg += b * inputs.columns[k][s];
        if (a != missingGenotype) abg += a * b * inputs.columns[k][s];
      }
      if (sumPartner) {
        // The order of additions may differ from the kernel's, so the tolerance grows with the
        // subjects and the size of the sum: about 1e-5 for 1031 subjects and a sum of 1000.
        EXPECT_NEAR(expected.partnerSums[k], bg, 1e-11 * (1 + std::fabs(bg)) * c.subjects);
      }
      EXPECT_NEAR(expected.productSums[k], abg, 1e-11 * (1 + std::fabs(abg)) * c.subjects);
    }

    for (ProcessorLevel level : getRunnableProcessorLevels()) {
      SCOPED_TRACE(getProcessorLevelName(level));
      const PassResult actual = runPass(getCovariatePassKernel(level), d);
      EXPECT_EQ(actual.pass.joint[0][0], expected.pass.joint[0][0]);
      EXPECT_EQ(actual.pass.joint[0][1], expected.pass.joint[0][1]);
      EXPECT_EQ(actual.pass.joint[1][0], expected.pass.joint[1][0]);
      EXPECT_EQ(actual.pass.joint[1][1], expected.pass.joint[1][1]);
      EXPECT_EQ(actual.pass.partner[0], expected.pass.partner[0]);
      EXPECT_EQ(actual.pass.partner[1], expected.pass.partner[1]);
      EXPECT_EQ(actual.missing, expected.missing);
      // No tolerance here: a level must round exactly as the twin does, so a change to the order
      // of additions in one has to be made in the other.
      EXPECT_EQ(actual.productSums, expected.productSums);
      if (sumPartner) {
        EXPECT_EQ(actual.partnerSums, expected.partnerSums);
      }
    }
  }
}

// 127 and 128 subjects both fill 4 words, 1031 take 34, or four blocks of 8 and 2 left over; 7
// columns make two sweeps of three and one left over.
INSTANTIATE_TEST_SUITE_P(Cases, CovariatePassTest,
                         ::testing::Values(PassCase{1, 1, 0.1}, PassCase{31, 2, 0.1}, PassCase{33, 3, 0.0},
                                           PassCase{127, 4, 0.05}, PassCase{128, 3, 0.3},
                                           PassCase{300, 7, 0.02}, PassCase{1031, 3, 0.01},
                                           PassCase{4000, 3, 0.01}));

TEST(PackGenotypesTest, GivesTheBedBlockThatDecodesToTheCodes) {
  const std::vector<GenotypeCode> codes = {0, 1, 2, 3, 2, 2, 0, 3, 1};
  // Starting from all ones shows that packing overwrites the words completely, including fields
  // past the last subject.
  std::vector<std::uint64_t> words(2, ~std::uint64_t{0});
  packGenotypes(codes.data(), codes.size(), words.data(), words.size());
  // Code 0 is 0b11, 1 is 0b10, 2 is 0b00 and missing 0b01, first subject lowest.
  EXPECT_EQ(words[0], 0b10'01'11'00'00'01'00'10'11ULL);
  // Padding fields are 0b00, which also encodes code 2, so padding can't be told from real
  // subjects by the packed words alone.
  EXPECT_EQ(words[1], 0u);
  // Nine subjects occupy three bytes, which hold 12 codes; only the first nine are compared.
  std::vector<GenotypeCode> decoded(12);
  // Reading the words as bytes puts the first four subjects in the first byte only on a
  // little-endian machine.
  decodeGenotypes(reinterpret_cast<const std::uint8_t*>(words.data()), static_cast<std::uint32_t>(codes.size()),
                  decoded.data());
  EXPECT_EQ(std::vector<GenotypeCode>(decoded.begin(), decoded.begin() + 9), codes);
}

}  // namespace
}  // namespace quiva
