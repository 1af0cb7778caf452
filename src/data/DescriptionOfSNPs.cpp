/*
 * Reads SNP descriptions line by line into one of two lists and turns chromosome labels into
 * numbers. A record is appended only after the count limit, the chromosome and the position have
 * been checked, in that order. Its place in the list is its SNP number less one, so the order of
 * the lines in the file must be kept. The heading of the summary is printed along with the first
 * fileset's count.
 */
#include "data/DescriptionOfSNPs.h"

#include <fstream>
#include <limits>
#include <string_view>
#include <utility>

#include "data/InputFile.h"
#include "data/TextParsing.h"
#include "base/Output.h"

namespace quiva {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the first text is folded to lower case; the second must already be in it, or its capitals
// match nothing.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (toLowerAscii(text[i]) != lowerCase[i]) return false;
  }
  return true;
}

[[noreturn]] void reportBadField(const char* what, std::string_view text, const RecordLineReader& reader) {
  fail(std::string(what) + std::string(text) + " in " + reader.getFileName() + ", line " +
       std::to_string(reader.getLineNumber()) + "!\n");
}

}  // namespace

std::string replaceBedExtension(const std::string& bedFileName, const char* extension) {
  // Cuts four characters whatever they are: "study.bed" with ".bim" gives "study.bim", and a name
  // shorter than four characters gives the extension alone.
  const std::size_t keep = bedFileName.size() >= 4 ? bedFileName.size() - 4 : 0;
  return bedFileName.substr(0, keep) + extension;
}

bool parseChromosomeCode(const std::string& code, std::uint32_t& chromosome) {
  std::string_view text = code;
  // "chrX" becomes "X", but a bare "chr" is not longer than the prefix, keeps its letters and is
  // refused below as an unknown name.
  if (text.size() > 3 && equalsIgnoringCase(text.substr(0, 3), "chr")) text.remove_prefix(3);
  if (text.empty()) return false;

  if (isDigit(text.front())) {
    std::uint64_t number = 0;
    for (char c : text) {
      if (!isDigit(c)) return false;
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
      // Testing after each digit stops a long run of digits before the 64-bit number can wrap:
      // 4294967295 passes, 4294967296 is refused.
      if (number > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    chromosome = static_cast<std::uint32_t>(number);
    return true;
  }

  struct NamedCode {
    std::string_view name;
    std::uint32_t number;
  };
  static constexpr NamedCode namedCodes[] = {{"x", 23}, {"y", 24}, {"xy", 25}, {"mt", 26}, {"m", 26}};
  for (const NamedCode& named : namedCodes) {
    if (equalsIgnoringCase(text, named.name)) {
      chromosome = named.number;
      return true;
    }
  }
  return false;
}

DescriptionOfSNPs::DescriptionOfSNPs(bool oneFileSet) : oneFileSet(oneFileSet) {}

void DescriptionOfSNPs::readBimFile(const std::string& bedFileName, bool secondFileSet, std::uint64_t maxSNPs) {
  const std::string bimFileName = replaceBedExtension(bedFileName, ".bim");
  std::ifstream bimFile;
  openInputChecked(bimFile, bimFileName, "bim file");

  std::vector<SNPInfo>& descriptions = secondFileSet ? snpDescriptions2 : snpDescriptions1;
  RecordLineReader reader(bimFile, bimFileName, 6);
  while (reader.readRecord()) {
    // Tested before the append, so a file with exactly maxSNPs records is accepted and the next
    // record ends the run.
    if (descriptions.size() >= maxSNPs) {
      fail("Too many SNPs in bim file: " + bimFileName + " (at most " + std::to_string(maxSNPs) + ")!\n");
    }
    const std::vector<std::string_view>& fields = reader.getFields();
    SNPInfo info;
    const std::string chromosomeCode(fields[0]);
    if (!parseChromosomeCode(chromosomeCode, info.chromosome)) {
      reportBadField("Unknown chromosome code ", chromosomeCode, reader);
    }
    info.name = fields[1];
    if (!parseUnsigned32(fields[3], info.bpPosition)) {
      reportBadField("Invalid base-pair position ", fields[3], reader);
    }
    descriptions.push_back(std::move(info));
  }
  bimFile.close();
  if (descriptions.empty()) {
    fail("The bim file " + bimFileName + " has no SNPs!\n");
  }

  // The default of maxSNPs is the largest 32-bit number, so under it this cast loses nothing.
  const auto noOfSNPs = static_cast<std::uint32_t>(descriptions.size());
  if (!secondFileSet) out("Data Summary Statistics:\n");
  if (!secondFileSet && oneFileSet) {
    out("Number of SNPs: ");
  } else {
    out("Number of SNPs in ");
    out(bedFileName);
    out(": ");
  }
  out(noOfSNPs);
  out("\n");
}

std::uint32_t DescriptionOfSNPs::getNoOfSNPs(bool secondFileSet) const {
  return static_cast<std::uint32_t>(secondFileSet ? snpDescriptions2.size() : snpDescriptions1.size());
}

}  // namespace quiva
