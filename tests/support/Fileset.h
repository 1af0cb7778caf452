// Test fixtures on disk: an RAII temporary directory, a writer of tiny PLINK
// filesets (.bed/.bim/.fam) with its own .bed encoder, and whole-file helpers.
//
// Typical use:
//
//   quiva::test::TempDir dir;
//   quiva::test::Fileset fs{dir, "data"};
//   fs.genotypes = {{0, 1, 2, 3}, {2, 2, 1, 0}};   // 2 SNPs x 4 subjects
//   fs.phenotypes = {"2", "1", "1", "0"};
//   fs.write();
//   run something on fs.bedFileName();
//
// Genotype codes are the program's: copies of the minor allele 0, 1, 2, and 3
// for missing. The encoder is written from the PLINK format alone and shares no
// code with the program's reader, so round trips test the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quiva::test {

/// A fresh, empty directory under the system's temporary directory, removed
/// with everything in it when the object is destroyed. Not copyable.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return directory; }
  /// The full name of `name` inside the directory.
  std::string file(const std::string& name) const { return (directory / name).string(); }

 private:
  std::filesystem::path directory;
};

/// One `.bim` line. Every field is text, so that malformed values can be written.
struct BimLine {
  std::string chromosome = "1";
  std::string id;
  std::string bpPosition;
  std::string geneticDistance = "0";
  std::string allele1 = "A";
  std::string allele2 = "C";
};

/// One `.fam` line; father, mother and sex are written as "0", "0", "1".
struct FamLine {
  std::string familyId;
  std::string individualId;
  std::string phenotype;
};

/// One genotype code per subject, in `.fam` order.
using GenotypeRow = std::vector<std::uint8_t>;

/// Packs SNP-major `.bed` bytes: 0x6C 0x1B `modeByte`, then one block of
/// ceil(n / 4) bytes per row (n = length of that row), padding bits 0.
std::vector<std::uint8_t> encodeBed(const std::vector<GenotypeRow>& genotypes, std::uint8_t modeByte = 0x01);

/// A fileset to be written as `prefix`.bed, `prefix`.bim and `prefix`.fam.
/// Fill the public members, then call write() (or a single writeBed/Bim/Fam).
struct Fileset {
  /// Files `directory`/`name`.bed etc.
  Fileset(const TempDir& directory, const std::string& name);
  /// Files `prefix`.bed etc.
  explicit Fileset(std::string prefix);

  /// genotypes[k][i]: the code of subject i at SNP k + 1. All rows must have
  /// the number of subjects as their length.
  std::vector<GenotypeRow> genotypes;

  /// `.bim` lines. Empty: one line per genotype row, SNP k (1-based) written
  /// "1 rs<k> 0 <1000 k> A C".
  std::vector<BimLine> snps;

  /// `.fam` lines; when given they win over `phenotypes`.
  std::vector<FamLine> subjects;
  /// Phenotype texts only: subject i (0-based) becomes "F<i> I<i> 0 0 1 <text>".
  /// With neither `subjects` nor `phenotypes`, each subject of the genotype
  /// rows is written so with phenotype "2" (even i) or "1" (odd i): cases and
  /// controls alternate.
  std::vector<std::string> phenotypes;

  /// Field separator and line end of the text files ("\r\n" for CRLF files).
  std::string separator = " ";
  std::string lineEnd = "\n";
  /// False: the last line of each text file has no line end.
  bool finalLineEnd = true;

  /// The mode byte of the `.bed` header (0 marks the rejected individual-major layout).
  std::uint8_t modeByte = 0x01;

  std::string bedFileName() const { return prefix + ".bed"; }
  std::string bimFileName() const { return prefix + ".bim"; }
  std::string famFileName() const { return prefix + ".fam"; }

  /// Number of subjects: the length of the genotype rows, else of `subjects`,
  /// else of `phenotypes`.
  std::size_t noOfSubjects() const;

  /// Writes all three files (overwriting). Rows of unequal length, or a
  /// `.fam` of another length than the rows, are reported as test failures.
  void write() const;
  void writeBed() const;
  void writeBim() const;
  void writeFam() const;

  std::string prefix;
};

/// Writes `content` to `fileName`, replacing the file.
void writeFile(const std::string& fileName, std::string_view content);
void writeFile(const std::string& fileName, const std::vector<std::uint8_t>& bytes);

/// The whole content of `fileName`; empty (and a test failure) when it cannot be read.
std::string readFile(const std::string& fileName);

/// `text` with every character that is special in a GoogleTest death-test
/// regular expression escaped, so that messages with file names, brackets or
/// dots can be matched literally: EXPECT_EXIT(..., regexLiteral(message)).
std::string regexLiteral(std::string_view text);

}  // namespace quiva::test
