/*
 * Tests the block size arithmetic, the genotype decoding, and the header and size checks made on
 * .bed files. Each file test writes its own file into a temporary directory, from literal bytes or
 * through the Fileset encoder. Faults must end the process with status 1, so they are provoked in
 * the child process of EXPECT_EXIT and recognised by their message. Accepted files are checked in
 * the test process itself, where a wrong refusal would end the whole test program.
 */
#include "data/BedFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Fileset.h"

namespace quiva {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::ExitedWithCode;
using test::regexLiteral;

// ------------------------------------------------------------------ block geometry

TEST(BedFileTest, BytesPerSNPIsSubjectsOverFourRoundedUp) {
  EXPECT_EQ(getBytesPerSNP(0), 0u);
  EXPECT_EQ(getBytesPerSNP(1), 1u);
  EXPECT_EQ(getBytesPerSNP(4), 1u);
  EXPECT_EQ(getBytesPerSNP(5), 2u);
  EXPECT_EQ(getBytesPerSNP(8), 2u);
  EXPECT_EQ(getBytesPerSNP(4294967295u), 1073741824u);  // no 32-bit overflow in n + 3
}

// ------------------------------------------------------------------------ decoding

struct DecodeCase {
  std::uint8_t byte;
  std::array<GenotypeCode, 4> codes;  // lowest bit pair first
};

// Converted to int because a std::uint8_t would be printed as a character.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << "byte " << static_cast<int>(c.byte); }

class DecodeGenotypesTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeGenotypesTest, DecodesPairsLowestFirst) {
  std::array<GenotypeCode, 4> codes{};
  decodeGenotypes(&GetParam().byte, 4, codes.data());
  EXPECT_EQ(codes, GetParam().codes);
}

// Pairs (high, low): 00 -> 2, 01 -> 3, 10 -> 1, 11 -> 0. 0xE4 = 11 10 01 00 from
// the top, so its lowest pair is 00; 0x1B = 00 01 10 11; 0x6C = 01 10 11 00.
INSTANTIATE_TEST_SUITE_P(Table, DecodeGenotypesTest,
                         ::testing::Values(DecodeCase{0x00, {2, 2, 2, 2}}, DecodeCase{0x55, {3, 3, 3, 3}},
                                           DecodeCase{0xAA, {1, 1, 1, 1}}, DecodeCase{0xFF, {0, 0, 0, 0}},
                                           DecodeCase{0xE4, {2, 3, 1, 0}}, DecodeCase{0x1B, {0, 1, 3, 2}},
                                           DecodeCase{0x6C, {2, 0, 1, 3}}));

TEST(BedFileTest, EveryByteDecodesToWhatTheFixtureEncoderWrote) {
  for (unsigned value = 0; value < 256; ++value) {
    // These are the codes to encode, not the bits of the .bed byte. The two-bit digits of value
    // run through all 4 x 4 x 4 x 4 = 256 rows: value 0x1B gives the codes 3, 2, 1, 0. Different
    // rows can only be decoded correctly from different bytes, so a full pass has covered every
    // byte value.
    const test::GenotypeRow codes = {static_cast<std::uint8_t>(value & 3), static_cast<std::uint8_t>(value >> 2 & 3),
                                     static_cast<std::uint8_t>(value >> 4 & 3), static_cast<std::uint8_t>(value >> 6)};
    const std::vector<std::uint8_t> bed = test::encodeBed({codes});
    // Three header bytes and one block byte. This must hold before bed[3] is read below.
    ASSERT_EQ(bed.size(), 4u);
    std::array<GenotypeCode, 4> decoded{};
    decodeGenotypes(&bed[3], 4, decoded.data());
    EXPECT_THAT(decoded, ElementsAreArray(codes)) << "byte " << int{bed[3]};
  }
}

TEST(BedFileTest, DecodesTheWholeLastByteOfAPaddedBlockAndNoMore) {
  // n = 5: subject 5 is the lowest pair of byte 2 (01 -> 3); its upper six bits
  // 111111 are padding and come out as three codes 0.
  const std::uint8_t block[] = {0xE4, 0xFD};
  // Decoding writes four codes for each block byte, so the output needs room for the subject count
  // rounded up to a multiple of four, here 8 for 5 subjects. The value 99 is no genotype code and
  // shows which slots were left alone.
  std::vector<GenotypeCode> codes(12, 99);
  decodeGenotypes(block, 5, codes.data());
  EXPECT_THAT(codes, ElementsAre(2, 3, 1, 0, 3, 0, 0, 0, 99, 99, 99, 99));
}

// ------------------------------------------------------------------ header checks

struct HeaderCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* message;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// A file too short for its header gets the same message as one with a wrong first or second byte.
// Only a zero third byte has a message of its own.
const HeaderCase badHeaders[] = {
    {"Empty", {}, "Detected an old version .bed file!\nPlease use PLINK to update the .bed file.\n"},
    {"TwoBytes", {0x6C, 0x1B}, "Detected an old version .bed file!\nPlease use PLINK to update the .bed file.\n"},
    {"BadFirstByte", {0x6D, 0x1B, 0x01, 0x00},
     "Detected an old version .bed file!\nPlease use PLINK to update the .bed file.\n"},
    {"BadSecondByte", {0x6C, 0x1C, 0x01, 0x00},
     "Detected an old version .bed file!\nPlease use PLINK to update the .bed file.\n"},
    {"IndividualMajor", {0x6C, 0x1B, 0x00, 0x00},
     "The binary pedigree file must be in SNP-major mode!\nPlease use PLINK to update the .bed file.\n"},
};

class BedHeaderDeathTest : public ::testing::TestWithParam<HeaderCase> {
 protected:
  test::TempDir dir;
  // Declared after dir, because members are initialised in the order of declaration and this one
  // uses the directory.
  std::string bedFileName = dir.file("data.bed");
};

TEST_P(BedHeaderDeathTest, OpeningReportsTheHeaderFault) {
  test::writeFile(bedFileName, GetParam().bytes);
  std::ifstream stream;
  EXPECT_EXIT(openBedFileChecked(stream, bedFileName), ExitedWithCode(1), regexLiteral(GetParam().message));
}

TEST_P(BedHeaderDeathTest, SizeCheckReportsTheHeaderFaultFirst) {
  // One SNP of four subjects needs 4 bytes, which the four-byte cases have.
  test::writeFile(bedFileName, GetParam().bytes);
  // The empty and the two-byte file have the wrong size as well, so the header message shows which
  // check comes first.
  EXPECT_EXIT(checkBedFile(bedFileName, 1, 4), ExitedWithCode(1), regexLiteral(GetParam().message));
}

// GoogleTest appends these names to the test name, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, BedHeaderDeathTest, ::testing::ValuesIn(badHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BedFileDeathTest, ReportsAFileThatCannotBeOpened) {
  test::TempDir dir;
  const std::string name = dir.file("absent.bed");
  std::ifstream stream;
  EXPECT_EXIT(openBedFileChecked(stream, name), ExitedWithCode(1),
              regexLiteral("Cannot read binary pedigree file: " + name + "!\n"));
  EXPECT_EXIT(checkBedFile(name, 1, 4), ExitedWithCode(1),
              regexLiteral("Cannot read binary pedigree file: " + name + "!\n"));
}

class BedModeByteTest : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(BedModeByteTest, AnyNonzeroModeIsSNPMajorAndLeavesTheStreamOnSNP1) {
  test::TempDir dir;
  const std::string name = dir.file("data.bed");
  // The byte after the header differs from every header byte used here, so reading it next shows
  // that exactly three bytes were consumed.
  test::writeFile(name, std::vector<std::uint8_t>{0x6C, 0x1B, GetParam(), 0xA5});
  std::ifstream stream;
  openBedFileChecked(stream, name);
  EXPECT_EQ(stream.get(), 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Table, BedModeByteTest, ::testing::Values(0x01, 0x02, 0xFF));

// ---------------------------------------------------------------------- size check

struct SizeCase {
  std::uint32_t noOfSNPs;
  std::uint32_t noOfSubjects;
  std::uint64_t expectedSize;  // 3 + SNPs x ceil(n / 4)
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.noOfSNPs << " SNPs, " << c.noOfSubjects << " subjects, " << c.expectedSize << " bytes";
}

// The file on disk: 3 SNPs of 5 subjects, 3 + 3 x 2 = 9 bytes.
class BedSizeTest : public ::testing::TestWithParam<SizeCase> {
 protected:
  void SetUp() override {
    // Each inner list is one SNP with a code for each subject.
    fileset.genotypes = {{0, 1, 2, 3, 0}, {1, 1, 1, 1, 1}, {3, 2, 1, 0, 2}};
    fileset.writeBed();
  }
  test::TempDir dir;
  test::Fileset fileset{dir, "data"};
};

TEST_P(BedSizeTest, AcceptsOnlyTheExactSize) {
  const SizeCase& c = GetParam();
  // The size on disk is fixed and the counts vary, so 9 marks the cases that must pass. The check
  // sees only block sizes: 5 and 8 subjects both take 2 bytes per SNP and cannot be told apart.
  if (c.expectedSize == 9) {
    checkBedFile(fileset.bedFileName(), c.noOfSNPs, c.noOfSubjects);
  } else {
    EXPECT_EXIT(checkBedFile(fileset.bedFileName(), c.noOfSNPs, c.noOfSubjects), ExitedWithCode(1),
                regexLiteral("The binary pedigree file " + fileset.bedFileName() +
                             " has 9 bytes, but its .bim and .fam files need " + std::to_string(c.expectedSize) +
                             "!\n"));
  }
}

// Nine subjects need a third byte, giving 3 + 3 x 3 = 12. With no SNPs the header alone remains, 3
// bytes.
INSTANTIATE_TEST_SUITE_P(Table, BedSizeTest,
                         ::testing::Values(SizeCase{3, 5, 9}, SizeCase{3, 8, 9},  // same block size
                                           SizeCase{3, 4, 6}, SizeCase{3, 9, 12}, SizeCase{2, 5, 7},
                                           SizeCase{4, 5, 11}, SizeCase{0, 5, 3}));

TEST(BedFileTest, SizeCheckCountsBeyondFourGibibytes) {
  // A sparse file of 65537 SNPs x 65536 bytes (262144 subjects):
  // 3 + 65537 x 65536 = 4295032835 bytes, beyond 2^32.
  test::TempDir dir;
  const std::string name = dir.file("large.bed");
  test::writeFile(name, std::vector<std::uint8_t>{0x6C, 0x1B, 0x01});
  std::error_code error;
  // Extends the three-byte file with zeros. The overload with an error code lets a file system
  // that refuses the size skip the test instead of throwing.
  std::filesystem::resize_file(name, 4295032835u, error);
  if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();

  // 262144 subjects take 65536 bytes per SNP. In 32 bits the product 65537 x 65536 would wrap to
  // 65536, and the 65536 x 65536 of the next check would wrap to 0.
  checkBedFile(name, 65537, 262144);
  // 3 + 65536 x 65536 = 4294967299.
  EXPECT_EXIT(checkBedFile(name, 65536, 262144), ExitedWithCode(1),
              regexLiteral(" has 4295032835 bytes, but its .bim and .fam files need 4294967299!\n"));
}

}  // namespace
}  // namespace quiva
