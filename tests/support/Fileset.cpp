/*
 * Writes small PLINK filesets for tests and offers helpers for temporary directories, whole-file
 * reading and writing, and regex escaping. A Fileset holds genotypes, SNP lines, subjects and
 * phenotypes in memory, and write() turns them into the .bed, .bim and .fam files under one
 * prefix. SNP or subject details that were not supplied are filled in with generated defaults.
 * Problems are reported as non-fatal GoogleTest failures, so the calling test keeps running.
 */
#include "support/Fileset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <system_error>
#include <utility>

namespace quiva::test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing X characters in place, so the pattern must be a writable string.
  // The member is assigned only on success and otherwise stays empty.
  std::string pattern = (std::filesystem::temp_directory_path() / "quiva-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory from " << pattern;
    return;
  }
  directory = pattern;
}

TempDir::~TempDir() {
  // An empty path means creation failed and there is nothing to remove. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  if (directory.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

// Starts with PLINK's two magic bytes and the mode byte, then writes one block per row. The layout
// is the same whatever modeByte says.
std::vector<std::uint8_t> encodeBed(const std::vector<GenotypeRow>& genotypes, std::uint8_t modeByte) {
  std::vector<std::uint8_t> bytes = {0x6C, 0x1B, modeByte};
  for (const GenotypeRow& row : genotypes) {
    // Each row starts on a new byte, with unused high bits left zero: 5 subjects take (5 + 3) / 4
    // = 2 bytes.
    std::vector<std::uint8_t> block((row.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      // PLINK pairs (high bit, low bit): 00 homozygous for allele 1, 01 missing,
      // 10 heterozygous, 11 homozygous for allele 2; codes count allele 1.
      unsigned pair = 0;
      switch (row[i]) {
        case 0: pair = 0b11; break;
        case 1: pair = 0b10; break;
        case 2: pair = 0b00; break;
        case 3: pair = 0b01; break;
        default: ADD_FAILURE() << "genotype code " << int{row[i]} << " is not 0..3";
      }
      // The first subject takes the lowest two bits. Codes 0, 1, 2, 3 give pairs 11, 10, 00, 01
      // and so the byte 01001011, or 0x4B.
      block[i / 4] = static_cast<std::uint8_t>(block[i / 4] | (pair << (2 * (i % 4))));
    }
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  return bytes;
}

Fileset::Fileset(const TempDir& directory, const std::string& name) : prefix(directory.file(name)) {}

Fileset::Fileset(std::string prefix) : prefix(std::move(prefix)) {}

// The first non-empty source decides: genotypes, then subjects, then phenotypes.
std::size_t Fileset::noOfSubjects() const {
  if (!genotypes.empty()) return genotypes.front().size();
  if (!subjects.empty()) return subjects.size();
  return phenotypes.size();
}

void Fileset::write() const {
  writeBed();
  writeBim();
  writeFam();
}

void Fileset::writeBed() const {
  for (std::size_t k = 0; k < genotypes.size(); ++k) {
    // A row of another length is reported but still written, padded to its own size.
    EXPECT_EQ(genotypes[k].size(), noOfSubjects()) << "genotype row " << k << " of " << prefix;
  }
  writeFile(bedFileName(), encodeBed(genotypes, modeByte));
}

namespace {

/// Joins lines with `lineEnd`, leaving it off the last line when asked.
std::string joinLines(const std::vector<std::string>& lines, const std::string& lineEnd, bool finalLineEnd) {
  std::string text;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    text += lines[k];
    if (finalLineEnd || k + 1 < lines.size()) text += lineEnd;
  }
  return text;
}

std::string joinFields(std::initializer_list<std::string> fields, const std::string& separator) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += separator;
    line += field;
  }
  return line;
}

}  // namespace

void Fileset::writeBim() const {
  std::vector<std::string> lines;
  // Default SNPs are numbered from 1 and spaced 1000 apart: the second row becomes rs2 at position
  // 2000.
  if (snps.empty()) {
    for (std::size_t k = 1; k <= genotypes.size(); ++k) {
      lines.push_back(
          joinFields({"1", "rs" + std::to_string(k), "0", std::to_string(1000 * k), "A", "C"}, separator));
    }
  } else {
    for (const BimLine& snp : snps) {
      lines.push_back(joinFields(
          {snp.chromosome, snp.id, snp.geneticDistance, snp.bpPosition, snp.allele1, snp.allele2}, separator));
    }
  }
  writeFile(bimFileName(), joinLines(lines, lineEnd, finalLineEnd));
}

void Fileset::writeFam() const {
  std::vector<std::string> lines;
  auto addSubject = [&](const std::string& familyId, const std::string& individualId,
                        const std::string& phenotype) {
    lines.push_back(joinFields({familyId, individualId, "0", "0", "1", phenotype}, separator));
  };
  // Explicit subjects take precedence, and the phenotypes list is then ignored.
  if (!subjects.empty()) {
    for (const FamLine& subject : subjects) addSubject(subject.familyId, subject.individualId, subject.phenotype);
  } else {
    const std::size_t n = phenotypes.empty() ? noOfSubjects() : phenotypes.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Without phenotypes, subjects alternate between 2 (case) and 1 (control), starting with a
      // case.
      const std::string phenotype = !phenotypes.empty() ? phenotypes[i] : (i % 2 == 0 ? "2" : "1");
      addSubject("F" + std::to_string(i), "I" + std::to_string(i), phenotype);
    }
  }
  // Checked only when there are genotypes, so a .fam file can be written without them.
  if (!genotypes.empty()) {
    EXPECT_EQ(lines.size(), noOfSubjects()) << ".fam lines of " << prefix;
  }
  writeFile(famFileName(), joinLines(lines, lineEnd, finalLineEnd));
}

void writeFile(const std::string& fileName, std::string_view content) {
  // Binary mode keeps the chosen line ends and the .bed bytes from being translated on any
  // platform.
  std::ofstream file(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing first flushes the buffer, so the check below also catches errors that appear only at
  // that point.
  file.close();
  EXPECT_TRUE(file) << "cannot write " << fileName;
}

void writeFile(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
  // The explicit size keeps zero bytes from ending the content early.
  writeFile(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string readFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::in | std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << fileName;
    return {};
  }
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Puts a backslash before each regex metacharacter so that the text matches itself: a.b becomes
// a\.b.
std::string regexLiteral(std::string_view text) {
  static constexpr std::string_view special = ".[]{}()\\*+?^$|";
  std::string escaped;
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace quiva::test
