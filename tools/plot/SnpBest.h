// Each SNP's strongest pair: what the per-SNP panel draws. The records come
// from the rows of a results file, for the one p-value column drawn; quiva's
// per-SNP summary (-snp-summary) takes them from the same rows, over every
// p-value column of a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Results.h"

namespace quiva::plot {

struct SnpBest {
  /// 1 or 2: the fileset the SNP belongs to.
  unsigned set = 1;
  std::uint32_t snp = 0;
  std::uint32_t chromosome = 0;
  std::uint64_t bp = 0;
  std::string id;
  /// -log10 of its smallest p-value, infinity for 0.
  double score = 0;
  std::string pText;
  std::uint32_t partnerSnp = 0;
  std::string partnerId;
};

/// For each SNP of the rows with a p-value, its smallest p-value and the
/// partner of that p-value (of equal ones the partner with the lower SNP
/// number), in fileset and SNP order. The second SNP of a row belongs to the
/// second fileset when the scan had two.
std::vector<SnpBest> bestPerSnp(const Results& results, bool twoFilesets);

}  // namespace quiva::plot
