// quiva-split: prints the window bounds that share one scan out over K runs of
// quiva with near-equal numbers of SNP pairs, for cluster jobs or job arrays.
//
//   quiva-split FILESET.bed K [FILESET2.bed]   (or a fileset's prefix)
//
// One line per piece, "i a b c d": piece i (1 to K) runs quiva with
// "-snp1 a b -snp2 c d". With one fileset of N SNPs piece i takes the first
// window [a, b] and the second window [a, N]; quiva skips the pairs (x, y)
// with y <= x there, so the piece computes exactly the pairs (x, y) with
// a <= x <= b and x < y <= N, in the order of a whole scan, and the pieces'
// results concatenated in piece order are the whole scan's. SNP x of the
// first window brings N - x pairs, so later blocks hold more SNPs. With a
// second fileset of M SNPs every first-window SNP brings M pairs; the blocks
// split the first fileset into near-equal parts and each takes [1, M].
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "data/DescriptionOfSNPs.h"
#include "data/InputFile.h"
#include "base/Output.h"

namespace quiva::split {
namespace {

struct Piece {
  std::uint32_t first, last;
};

/// Pairs of first-window SNPs 1 to x: one fileset sum of N - y over y <= x,
/// two filesets x * M.
std::uint64_t pairsUpTo(std::uint64_t x, std::uint64_t n, std::uint64_t m, bool twoFileSets) {
  return twoFileSets ? x * m : x * n - x * (x + 1) / 2;
}

/// Blocks whose ends lie where the running pair count comes nearest to i/k of
/// the total, each holding at least one SNP.
std::vector<Piece> splitFirstWindow(std::uint32_t n, std::uint32_t m, std::uint32_t k, bool twoFileSets) {
  const std::uint64_t total = pairsUpTo(n, n, m, twoFileSets);
  std::vector<Piece> pieces;
  std::uint32_t first = 1;
  for (std::uint32_t i = 1; i <= k; ++i) {
    std::uint32_t last = n;
    if (i < k) {
      // i * total / k without overflow: k is at most n, so (total % k) * i fits.
      const std::uint64_t target = total / k * i + total % k * i / k;
      const std::uint32_t latest = n - (k - i);
      last = first;
      while (last < latest && pairsUpTo(last, n, m, twoFileSets) < target) ++last;
      if (last > first && target - pairsUpTo(last - 1, n, m, twoFileSets) <
                              pairsUpTo(last, n, m, twoFileSets) - target) {
        --last;
      }
    }
    pieces.push_back({first, last});
    first = last + 1;
  }
  return pieces;
}

constexpr const char* usageText =
    "Usage: quiva-split FILESET.bed K [FILESET2.bed]\n"
    "A fileset may be named by its .bed file or its prefix.\n"
    "Prints one line \"i a b c d\" per piece i = 1..K: run quiva with -snp1 a b -snp2 c d.\n"
    "The pieces hold near-equal numbers of SNP pairs; their results, concatenated in\n"
    "piece order, are those of one whole scan.\n";

bool parsePieces(std::string_view text, std::uint32_t& k) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), k);
  return error == std::errc() && end == text.data() + text.size() && k > 0;
}

int run(int argc, char** argv) {
  if (argc >= 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    std::cout << usageText;
    return 0;
  }
  if (argc != 3 && argc != 4) fail(usageText);
  std::uint32_t k = 0;
  if (!parsePieces(argv[2], k)) {
    fail("The number of pieces must be a whole number from 1: " + std::string(argv[2]) + "\n");
  }
  // A fileset may be named by its prefix, as for quiva.
  const std::string bed1 = resolveFilesetName(argv[1]);
  const std::string bed2 = argc == 4 ? resolveFilesetName(argv[3]) : "";
  const bool twoFileSets = !bed2.empty() && bed2 != bed1;

  // The program's own reader, so that a .bim file quiva refuses is refused here too.
  setOutputToScreen(false);
  DescriptionOfSNPs descriptions(!twoFileSets);
  descriptions.readBimFile(bed1, false);
  if (twoFileSets) descriptions.readBimFile(bed2, true);
  const std::uint32_t n = descriptions.getNoOfSNPs(false);
  const std::uint32_t m = twoFileSets ? descriptions.getNoOfSNPs(true) : n;
  if (k > n) {
    fail("Cannot split " + std::to_string(n) + " SNPs into " + std::to_string(k) + " pieces\n");
  }

  std::uint32_t i = 1;
  for (const Piece& piece : splitFirstWindow(n, m, k, twoFileSets)) {
    const std::uint32_t secondStart = twoFileSets ? 1 : piece.first;
    std::cout << i++ << ' ' << piece.first << ' ' << piece.last << ' ' << secondStart << ' ' << m << '\n';
  }
  std::cout.flush();
  if (!std::cout) fail({});
  return 0;
}

}  // namespace
}  // namespace quiva::split

int main(int argc, char** argv) { return quiva::split::run(argc, argv); }
