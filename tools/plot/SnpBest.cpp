/*
 * Offers each scored row to both of its SNPs and keeps the strongest offer per SNP in a map whose
 * key, fileset then SNP number, also gives the output order.
 */
#include "SnpBest.h"

#include <cmath>
#include <map>
#include <utility>

namespace quiva::plot {

std::vector<SnpBest> bestPerSnp(const Results& results, bool twoFilesets) {
  std::map<std::pair<unsigned, std::uint32_t>, SnpBest> best;
  auto offer = [&](unsigned set, std::uint32_t snp, std::uint32_t chromosome, std::uint64_t bp, const std::string& id,
                   const Pair& pair, std::uint32_t partnerSnp, const std::string& partnerId) {
    auto [it, added] = best.try_emplace({set, snp});
    SnpBest& record = it->second;
    // On equal scores the lower partner number wins whatever the row order: partners 9 and 7 leave
    // 7.
    if (!added && (pair.score < record.score || (pair.score == record.score && partnerSnp >= record.partnerSnp))) {
      return;
    }
    record = {set, snp, chromosome, bp, id, pair.score, pair.pText, partnerSnp, partnerId};
  };
  for (const Pair& pair : results.pairs) {
    // NaN compares false with everything, so it would get past the check in offer and replace a
    // real score.
    if (std::isnan(pair.score)) continue;
    offer(1, pair.snp1, pair.chromosome1, pair.bp1, pair.id1, pair, pair.snp2, pair.id2);
    offer(twoFilesets ? 2 : 1, pair.snp2, pair.chromosome2, pair.bp2, pair.id2, pair, pair.snp1, pair.id1);
  }
  std::vector<SnpBest> records;
  records.reserve(best.size());
  for (auto& [key, record] : best) records.push_back(std::move(record));
  return records;
}

}  // namespace quiva::plot
