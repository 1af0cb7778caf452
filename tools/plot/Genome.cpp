/*
 * Reads the SNPs of a .bim file and lays chromosomes end to end on one axis. `cover` gathers the
 * lengths, `layOut` turns them into offsets and a total, and `locate` works from what `layOut`
 * made, so a later `cover` counts only after another `layOut`.
 */
#include "Genome.h"

#include <algorithm>

#include "PlotText.h"
#include "data/DescriptionOfSNPs.h"

namespace quiva::plot {

std::vector<BimSnp> readBim(const std::string& fileName) {
  TextLines file(fileName);
  std::vector<BimSnp> snps;
  std::string line;
  while (file.next(line)) {
    const std::vector<std::string_view> fields = splitFields(line);
    // A line without fields is skipped and takes no SNP number.
    if (fields.empty()) continue;
    if (fields.size() < 4) fail("a line of fewer than 4 fields" + file.where());
    BimSnp snp;
    if (!parseChromosomeCode(std::string(fields[0]), snp.chromosome)) {
      fail("an unknown chromosome code " + std::string(fields[0]) + file.where());
    }
    if (!parseInteger(fields[3], snp.bp)) fail("a position that is not a whole number" + file.where());
    snp.id = fields[1];
    snps.push_back(std::move(snp));
  }
  return snps;
}

void Genome::cover(std::uint32_t code, std::uint64_t bp) {
  // A chromosome seen only at position 0 still gets a width.
  std::uint64_t& length = lengths[code];
  length = std::max<std::uint64_t>({length, bp, 1});
}

void Genome::layOut() {
  chromosomes.clear();
  index.clear();
  total = 0;
  for (const auto& [code, length] : lengths) {
    index[code] = chromosomes.size();
    chromosomes.push_back({code, length, total});
    total += length;
  }
}

// With lengths 100 and 50, position 25 on the second chromosome lies at (100 + 25) / 150 = 0.83. A
// code that was not laid out makes `indexOf` throw.
double Genome::locate(std::uint32_t code, std::uint64_t bp) const {
  const Chromosome& c = chromosomes[indexOf(code)];
  return static_cast<double>(c.offset + bp) / static_cast<double>(total);
}

std::string chromosomeName(std::uint32_t code) {
  switch (code) {
    case 23: return "X";
    case 24: return "Y";
    case 25: return "XY";
    case 26: return "MT";
    default: return std::to_string(code);
  }
}

}  // namespace quiva::plot
