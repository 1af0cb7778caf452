// The genome axis: the chromosomes laid end to end, each as long as its
// largest position in the .bim (or, without one, in the results).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quiva::plot {

/// One line of a .bim file, as far as the picture needs it.
struct BimSnp {
  std::uint32_t chromosome = 0;
  std::string id;
  std::uint64_t bp = 0;
};

/// The SNPs of a .bim file in file order (SNP number k is element k - 1).
/// Chromosome codes as quiva reads them (1-22, X = 23, Y = 24, XY = 25, MT = 26).
std::vector<BimSnp> readBim(const std::string& fileName);

struct Chromosome {
  std::uint32_t code = 0;
  std::uint64_t length = 0;
  /// Start on the genome axis: the lengths of the chromosomes before it.
  std::uint64_t offset = 0;
};

class Genome {
 public:
  /// Adds the chromosome, or lengthens it, so that it reaches `bp`.
  void cover(std::uint32_t code, std::uint64_t bp);
  /// Lays the chromosomes out in the order of their codes; after the last
  /// `cover`, before the rest.
  void layOut();

  /// Position on the genome axis, from 0 to 1, of a covered chromosome.
  double locate(std::uint32_t code, std::uint64_t bp) const;
  /// The chromosome's place in `getChromosomes()`.
  std::size_t indexOf(std::uint32_t code) const { return index.at(code); }
  const std::vector<Chromosome>& getChromosomes() const { return chromosomes; }
  std::uint64_t getTotal() const { return total; }

 private:
  std::map<std::uint32_t, std::uint64_t> lengths;
  std::map<std::uint32_t, std::size_t> index;
  std::vector<Chromosome> chromosomes;
  std::uint64_t total = 0;
};

/// "1" to "22", "X", "Y", "XY", "MT".
std::string chromosomeName(std::uint32_t code);

}  // namespace quiva::plot
