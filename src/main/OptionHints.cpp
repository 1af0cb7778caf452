/*
 * Turns an unrecognised option into a short text to append to an error message. An exact match in
 * a fixed table of PLINK options wins. Otherwise edit distances to the known option names pick the
 * nearest one, and a tie or too great a distance gives an empty string. Matching is
 * case-sensitive, and nothing is kept between calls.
 */
#include "main/OptionHints.h"

#include <algorithm>
#include <numeric>

namespace quiva {

namespace {

struct PlinkOption {
  std::string_view name;
  std::string_view advice;
};

constexpr PlinkOption plinkOptions[] = {
    {"--bfile", "give PREFIX.bed, or PREFIX, as the file name"},
    {"--out", "for --out use -o"},
    {"--threads", "for --threads use -threads"},
    {"--epistasis", "for --epistasis use -lr, or -lin for a quantitative trait"},
    {"--fast-epistasis", "for --fast-epistasis use -afe, -je for its joint-effects, -boost for its boost"},
    {"--covar", "for --covar use -lr-covar or -lin-covar"},
    {"--epi1", "for --epi1 use the test's threshold, such as -lr-th"},
    // PLINK's gap is in kilobases.
    {"--gap", "for --gap use -gap, in base pairs"},
    {"--chr", "for --chr give the SNP windows, -snp1 and -snp2, by SNP number"},
    // quiva takes what it tests from the fileset itself: PLINK rewrites it.
    {"--pheno", "the status or trait is the .fam's sixth column: plink --bfile PREFIX --pheno FILE --make-bed --out NEW"},
    {"--1", "statuses are 1 = control, 2 = case: plink --bfile PREFIX --1 --make-bed --out NEW recodes 0/1"},
    {"--allow-no-sex", "subjects of unknown sex are tested as the others; leave it out"},
    {"--maf", "every SNP is scanned; filter first: plink --bfile PREFIX --maf F --make-bed --out NEW"},
    {"--geno", "every SNP is scanned; filter first: plink --bfile PREFIX --geno F --make-bed --out NEW"},
    {"--mind", "every subject is scanned; filter first: plink --bfile PREFIX --mind F --make-bed --out NEW"},
};

// The search starts from one more than this, so a name three edits away can at most equal the
// start value and is never chosen.
constexpr std::size_t maxHintDistance = 2;

}  // namespace

std::size_t getEditDistance(std::string_view a, std::string_view b) {
  // One row of the dynamic programme: row[j] is the distance of the prefix
  // of `a` read so far and the first j characters of `b`.
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's entry at j - 1, which row[j - 1] no longer has once it is
    // overwritten. For "-bost" against "-boost" the final result is 1, one insertion.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min({substitution, row[j] + 1, row[j - 1] + 1});
    }
  }
  return row[b.size()];
}

std::string getOptionHint(std::string_view option, const std::vector<std::string>& optionNames) {
  for (const PlinkOption& plink : plinkOptions) {
    if (option == plink.name) return " (quiva options start with one dash; " + std::string(plink.advice) + ")";
  }
  const std::string* nearest = nullptr;
  std::size_t nearestDistance = maxHintDistance + 1;
  bool tied = false;
  for (const std::string& name : optionNames) {
    // The distance is at least the difference in length.
    const std::size_t lengthDifference =
        option.size() > name.size() ? option.size() - name.size() : name.size() - option.size();
    // Only a strictly larger difference may be skipped: a name whose length difference equals the
    // best distance can still tie with it, and a tie suppresses the hint.
    if (lengthDifference > nearestDistance) continue;
    const std::size_t distance = getEditDistance(option, name);
    // A closer name clears a tie among farther ones: distances 2, 2, 1 give the last name, while
    // 2, 1, 1 give no hint.
    if (distance < nearestDistance) {
      nearest = &name;
      nearestDistance = distance;
      tied = false;
    } else if (distance == nearestDistance && nearest != nullptr) {
      tied = true;
    }
  }
  if (nearest == nullptr || tied) return {};
  return " (did you mean " + *nearest + "?)";
}

}  // namespace quiva
