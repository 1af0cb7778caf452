/*
 * Guards the way into a packed genotype file and unpacks its blocks. The size check opens the file
 * through the header check, and both end the run through fail instead of returning a status.
 * Decoding touches no file: it looks each packed byte up in a table built at compile time.
 */
#include "data/BedFile.h"

#include <array>
#include <cstring>

#include "data/DescriptionOfSNPs.h"
#include "data/InputFile.h"
#include "base/Output.h"
#include "base/ShellWords.h"

namespace quiva {

namespace {

/// Genotype code of a 2-bit pair (high bit, low bit): 00 -> 2, 01 -> 3, 10 -> 1, 11 -> 0.
constexpr std::array<GenotypeCode, 4> codeOfPair = {2, missingGenotype, 1, 0};

/// The four codes of every byte value, lowest pair first.
constexpr std::array<std::array<GenotypeCode, 4>, 256> makeDecodeTable() {
  std::array<std::array<GenotypeCode, 4>, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    // Byte 0xE4 is 11 10 01 00 from the high bits down, so its pairs, lowest first, are 00, 01,
    // 10, 11 and give 2, missing, 1, 0.
    for (unsigned pair = 0; pair < 4; ++pair) table[byte][pair] = codeOfPair[(byte >> (2 * pair)) & 3];
  }
  return table;
}

constexpr std::array<std::array<GenotypeCode, 4>, 256> decodeTable = makeDecodeTable();

[[noreturn]] void reportOutdatedBedFile(const char* reason) {
  fail(std::string(reason) + "Please use PLINK to update the .bed file.\n");
}

[[noreturn]] void reportIndividualMajorBedFile(const std::string& bedFileName) {
  fail("The binary pedigree file must be in SNP-major mode!\n"
       "Please use PLINK to update the .bed file.\n"
       "To rewrite it SNP-major: plink --bfile " +
       quoteShellWord(replaceBedExtension(bedFileName, "")) + " --make-bed --out NEWPREFIX\n");
}

}  // namespace

void openBedFileChecked(std::ifstream& stream, const std::string& bedFileName) {
  // Windows and thread blocks open the file again and seek in it, and a pipe
  // would block the opening itself: only a regular file will do.
  if (!isDirectory(bedFileName) && existsAsNonRegularFile(bedFileName)) {
    fail("The binary pedigree file " + bedFileName + " is not a regular file!\n");
  }
  openInputChecked(stream, bedFileName, "binary pedigree file", std::ios::in | std::ios::binary);
  unsigned char header[3] = {0, 0, 0};
  stream.read(reinterpret_cast<char*>(header), 3);
  // A file of fewer than three bytes is caught here through gcount, so the mode byte tested below
  // was really read.
  if (stream.gcount() != 3 || header[0] != 0x6C || header[1] != 0x1B) {
    stream.close();
    reportOutdatedBedFile("Detected an old version .bed file!\n");
  }
  if (header[2] == 0) {
    stream.close();
    reportIndividualMajorBedFile(bedFileName);
  }
}

void checkBedFile(const std::string& bedFileName, std::uint32_t noOfSNPs, std::uint32_t noOfSubjects) {
  std::ifstream stream;
  openBedFileChecked(stream, bedFileName);
  stream.seekg(0, std::ios::end);
  const std::streamoff end = stream.tellg();
  // tellg gives -1 on failure, which the cast below would turn into a huge size.
  if (!stream || end < 0) {
    fail("Cannot read binary pedigree file: " + bedFileName + "!\n");
  }
  const auto size = static_cast<std::uint64_t>(end);
  // The product is taken in 64 bits: 1000000 SNPs of 20000 subjects need 3 + 1000000 * 5000 =
  // 5000000003 bytes, more than 32 bits hold.
  const std::uint64_t expected = 3 + static_cast<std::uint64_t>(noOfSNPs) * getBytesPerSNP(noOfSubjects);
  if (size != expected) {
    fail("The binary pedigree file " + bedFileName + " has " + std::to_string(size) +
         " bytes, but its .bim and .fam files need " + std::to_string(expected) + "!\n");
  }
}

void decodeGenotypes(const std::uint8_t* packed, std::uint32_t noOfSubjects, GenotypeCode* codes) {
  const std::uint64_t noOfBytes = getBytesPerSNP(noOfSubjects);
  // Copies whole groups of four without a test for the last subject: 5 subjects take two bytes and
  // give 8 codes, the last three padding. The length 4 fits four codes only while GenotypeCode is
  // one byte wide.
  for (std::uint64_t i = 0; i < noOfBytes; ++i) std::memcpy(codes + 4 * i, decodeTable[packed[i]].data(), 4);
}

}  // namespace quiva
