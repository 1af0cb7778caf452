// quiva-split: the window bounds of K pieces, checked by running quiva on each
// piece and comparing with one whole scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <utility>

#include "e2e/E2e.h"

#ifdef QUIVA_SPLIT_BINARY

namespace quiva::test {
namespace {

// The path of the example fileset without its extension. The tests append .bed, .bim and .fam to
// copy it into their own directory, where it is 100 SNPs long.
const std::string exampleStem = std::string(QUIVA_SOURCE_DIR) + "/example/example";

// One line of the splitter's output: the piece's number from 1, then the first and last SNP of its
// first and second window, both ends included.
struct Piece {
  std::uint32_t number, start1, end1, start2, end2;
};

// A malformed line fails the test but is still added, so the callers' check on the number of
// pieces counts every line. The fields left unread stay 0.
std::vector<Piece> parsePieces(const std::string& text) {
  std::vector<Piece> pieces;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Piece piece{};
    std::string rest;
    fields >> piece.number >> piece.start1 >> piece.end1 >> piece.start2 >> piece.end2;
    // Five numbers must be read and a sixth word must not: "1 1 40 1 100 x" fails here, as does a
    // line of four numbers.
    EXPECT_TRUE(fields && !(fields >> rest)) << "not \"i a b c d\": " << line;
    pieces.push_back(piece);
  }
  return pieces;
}

/// The results file without its header row.
std::string rowsOf(const std::string& results) { return results.substr(results.find('\n') + 1); }

struct SplitCase {
  std::uint32_t pieces;
  bool twoFileSets;
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter with it instead of
// its raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.pieces << (c.twoFileSets ? " pieces of two filesets" : " pieces");
}

class SplitTest : public E2eTest, public testing::WithParamInterface<SplitCase> {
 protected:
  // Both names hold the same SNPs, so a run of two filesets has 100 x 100 pairs.
  void SetUp() override {
    for (const char* extension : {".bed", ".bim", ".fam"}) {
      std::filesystem::copy_file(exampleStem + extension, dir.file(std::string("data") + extension));
      std::filesystem::copy_file(exampleStem + extension, dir.file(std::string("second") + extension));
    }
  }
};

// The pieces' windows are passed to quiva unchanged, and the rows of the pieces, joined in order,
// must equal those of the whole scan byte for byte. A pair that is left out, repeated or moved
// changes that text.
TEST_P(SplitTest, PiecesComputeEveryPairOnceInTheOrderOfOneScan) {
  const auto [k, twoFileSets] = GetParam();
  std::vector<std::string> filesets = {"data.bed"};
  if (twoFileSets) filesets.push_back("second.bed");

  std::vector<std::string> arguments = {"data.bed", std::to_string(k)};
  if (twoFileSets) arguments.push_back("second.bed");
  const RunResult split = runProgram(arguments, dir.path().string(), QUIVA_SPLIT_BINARY);
  ASSERT_EQ(split.exitStatus, 0) << split.err;
  const std::vector<Piece> pieces = parsePieces(split.out);
  ASSERT_EQ(pieces.size(), k);

  // -dprime writes a row for every pair it computes.
  std::vector<std::string> whole = {"-dprime", "-so", "-o", "whole.out"};
  whole.insert(whole.end(), filesets.begin(), filesets.end());
  ASSERT_EQ(run(whole).exitStatus, 0);
  const std::string wholeRows = rowsOf(file("whole.out"));

  const std::uint64_t n = 100;
  // 10,000 pairs for two filesets; 4,950 for one, where a pair is counted once and no SNP is
  // paired with itself.
  const std::uint64_t total = twoFileSets ? n * n : n * (n - 1) / 2;
  // A first-window SNP brings at most n pairs, so a block's end can miss its
  // share by at most that many.
  const double share = static_cast<double>(total) / k;
  std::string concatenated;
  // Each piece must start right after the previous one ends. With the check for n + 1 after the
  // loop, this shows that the first windows cover SNPs 1 to 100 without gap or overlap.
  std::uint32_t expectedStart = 1;
  for (std::uint32_t i = 0; i < k; ++i) {
    const Piece& piece = pieces[i];
    EXPECT_EQ(piece.number, i + 1);
    EXPECT_EQ(piece.start1, expectedStart);
    EXPECT_LE(piece.start1, piece.end1);
    // Within one fileset the second window starts at the block itself, since pairs with earlier
    // SNPs belong to earlier pieces. With two filesets every first SNP meets the whole second set.
    EXPECT_EQ(piece.start2, twoFileSets ? 1u : piece.start1);
    EXPECT_EQ(piece.end2, n);
    expectedStart = piece.end1 + 1;

    std::vector<std::string> options = {"-dprime", "-so", "-o", "piece.out", "-snp1", std::to_string(piece.start1),
                                        std::to_string(piece.end1), "-snp2", std::to_string(piece.start2),
                                        std::to_string(piece.end2)};
    options.insert(options.end(), filesets.begin(), filesets.end());
    const RunResult result = run(options);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Read before the next round, which writes piece.out again.
    const std::string rows = rowsOf(file("piece.out"));
    const auto count = static_cast<double>(std::count(rows.begin(), rows.end(), '\n'));
    // With 100 pieces each block is a single SNP, so there is no balance left to choose: in one
    // fileset the counts fall from 99 to 0.
    if (k < n) {
      EXPECT_NEAR(count, share, static_cast<double>(n)) << "piece " << i + 1;
    }
    concatenated += rows;
  }
  EXPECT_EQ(expectedStart, n + 1);
  EXPECT_EQ(concatenated, wholeRows);
}

// From one piece, which is the whole scan, to 100, the most that 100 SNPs allow.
const SplitCase splitCases[] = {{1, false}, {2, false}, {4, false}, {7, false}, {33, false}, {100, false},
                                {1, true},  {3, true},  {8, true},  {100, true}};

// Test names must be unique within the suite. 1 and 100 pieces occur for both kinds of run, so the
// suffix keeps them apart.
INSTANTIATE_TEST_SUITE_P(Pieces, SplitTest, testing::ValuesIn(splitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           return std::to_string(info.param.pieces) + (info.param.twoFileSets ? "OfTwoFilesets" : "");
                         });

// Checks the bounds by arithmetic alone, without a scan. Blocks of equal SNP counts would fail:
// for 3 pieces, SNPs 1 to 3,333 bring 27,773,889 pairs, against a share of 16,665,000.
TEST(SplitBalanceTest, PiecesOfALargeFilesetHoldNearEqualPairCounts) {
  // Only the .bim is read: 10,000 SNPs give 49,995,000 pairs.
  TempDir dir;
  std::string bim;
  for (int snp = 1; snp <= 10000; ++snp) {
    bim += "1 rs" + std::to_string(snp) + " 0 " + std::to_string(snp * 10) + " A C\n";
  }
  writeFile(dir.file("large.bim"), bim);
  const std::uint64_t n = 10000, total = n * (n - 1) / 2;
  for (std::uint32_t k : {3u, 16u, 64u}) {
    const RunResult split = runProgram({"large.bed", std::to_string(k)}, dir.path().string(), QUIVA_SPLIT_BINARY);
    ASSERT_EQ(split.exitStatus, 0) << split.err;
    const std::vector<Piece> pieces = parsePieces(split.out);
    ASSERT_EQ(pieces.size(), k);
    for (const Piece& piece : pieces) {
      // The pairs (x, y) with x in the block and x < y <= n.
      std::uint64_t pairs = 0;
      // SNP 1 brings 9,999 pairs and SNP 10,000 none, so later blocks need more SNPs for the same
      // share.
      for (std::uint64_t x = piece.start1; x <= piece.end1; ++x) pairs += n - x;
      // The tolerance is one SNP's worth of pairs: for 64 pieces, 10,000 around a share of about
      // 781,172.
      EXPECT_NEAR(static_cast<double>(pairs), static_cast<double>(total) / k, static_cast<double>(n))
          << k << " pieces, piece " << piece.number;
    }
  }
}

TEST(SplitPrefixTest, AFilesetMayBeNamedByItsPrefix) {
  TempDir dir;
  for (const char* name : {"data", "second"}) {
    for (const char* extension : {".bed", ".bim", ".fam"}) {
      std::filesystem::copy_file(exampleStem + extension, dir.file(std::string(name) + extension));
    }
  }
  using Arguments = std::vector<std::string>;
  // The second run also gives the optional second fileset by its prefix.
  const std::pair<Arguments, Arguments> runs[] = {{{"data.bed", "5"}, {"data", "5"}},
                                                  {{"data.bed", "3", "second.bed"}, {"data", "3", "second"}}};
  for (const auto& [byName, byPrefix] : runs) {
    const RunResult named = runProgram(byName, dir.path().string(), QUIVA_SPLIT_BINARY);
    const RunResult prefixed = runProgram(byPrefix, dir.path().string(), QUIVA_SPLIT_BINARY);
    ASSERT_EQ(prefixed.exitStatus, 0) << prefixed.err;
    EXPECT_EQ(prefixed.out, named.out);
  }
}

// `name` becomes the test's name, and `message` is a part of the expected error text, not
// necessarily all of it.
struct SplitErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

void PrintTo(const SplitErrorCase& c, std::ostream* os) { *os << c.name; }

class SplitErrorTest : public testing::TestWithParam<SplitErrorCase> {};

TEST_P(SplitErrorTest, EndsWithStatusOneAndAMessage) {
  TempDir dir;
  for (const char* extension : {".bed", ".bim", ".fam"}) {
    std::filesystem::copy_file(exampleStem + extension, dir.file(std::string("data") + extension));
  }
  // A .bim that can be read but lists no SNPs, unlike none.bim, which does not exist.
  writeFile(dir.file("empty.bim"), "");
  const RunResult result = runProgram(GetParam().arguments, dir.path().string(), QUIVA_SPLIT_BINARY);
  EXPECT_EQ(result.exitStatus, 1);
  // A failed split prints no pieces, so a script reading them gets nothing rather than a partial
  // list.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

// "4x" shows that digits followed by other characters are not read as 4, and 101 is the first
// count too large for the example's 100 SNPs.
const SplitErrorCase splitErrorCases[] = {
    {"NoArguments", {}, "Usage: quiva-split FILESET.bed K [FILESET2.bed]"},
    {"NoPieces", {"data.bed"}, "Usage: quiva-split"},
    {"ZeroPieces", {"data.bed", "0"}, "The number of pieces must be a whole number from 1: 0"},
    {"PiecesNotANumber", {"data.bed", "4x"}, "The number of pieces must be a whole number from 1: 4x"},
    {"MorePiecesThanSNPs", {"data.bed", "101"}, "Cannot split 100 SNPs into 101 pieces"},
    {"MissingFileset", {"none.bed", "2"}, "Cannot read bim file: none.bim!"},
    {"NoSNPs", {"empty.bed", "2"}, "The bim file empty.bim has no SNPs!"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, SplitErrorTest, testing::ValuesIn(splitErrorCases),
                         [](const testing::TestParamInfo<SplitErrorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quiva::test

#endif  // QUIVA_SPLIT_BINARY
