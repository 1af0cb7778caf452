// Per-pair sufficient statistics of a quantitative trait over the joint
// genotypes of two SNPs: the subjects of each of the nine code cells, and the
// trait sums that a least-squares fit on (1, a, b, ab) needs.
//
// The first SNP (the anchor) stays the same over many pairs, so its part is
// prepared once: per-subject weights (the trait, and the trait times the
// anchor code, 0 where the anchor code or the trait is missing) and bit masks
// of its codes. A pair then costs one pass over the partner's genotype list:
// masked sums of the weights over the partner's code-1 and code-2 subjects,
// popcounts for the cells, and a correction for its few missing genotypes.
//
// The sums are taken in another order than a subject-by-subject loop, so
// they agree with one to rounding only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/JointGenotypeCounts.h"

namespace quiva {

/// The sums over the subjects used in a pair (both codes known, trait usable),
/// with y the trait, a the anchor code and b the partner code.
struct TraitGenotypeSums {
  /// cells[a][b]: used subjects with these codes.
  std::array<std::array<std::uint32_t, 3>, 3> cells{};
  double sumY = 0;    ///< sum of y
  double sumAY = 0;   ///< sum of a y
  double sumBY = 0;   ///< sum of b y
  double sumABY = 0;  ///< sum of a b y
  double sumYY = 0;   ///< sum of y squared
};

class AnchorTraitWeights {
 public:
  /// Buffers for `noOfSubjects` subjects; allocates here only.
  explicit AnchorTraitWeights(std::size_t noOfSubjects = 0);

  std::size_t getNoOfSubjects() const { return noOfSubjects; }

  /// Prepares the anchor's part from its genotype list. `traits` holds one
  /// value per subject; `usable` is nonzero where the trait may be used.
  void prepare(const GenotypeCode* anchor, const double* traits, const std::uint8_t* usable);

  /// The sums of the pair of the prepared anchor and `partner`
  /// (noOfSubjects codes). Uses AVX-512 where the processor has it.
  void sumPair(const GenotypeCode* partner, TraitGenotypeSums& sums) const;
  /// The same from the partner's packed `.bed` block (ceil(noOfSubjects / 4)
  /// bytes), with the same results bit for bit.
  void sumPairPacked(const std::uint8_t* packed, TraitGenotypeSums& sums) const;
  /// The same, subject by subject: the plain version the fast one is tested against.
  void sumPairBySubject(const GenotypeCode* partner, TraitGenotypeSums& sums) const;
  /// The same without SIMD, in the fast pass's formulation (what sumPair
  /// does on processors without AVX-512).
  void sumPairPortable(const GenotypeCode* partner, TraitGenotypeSums& sums) const;

 private:
  void sumPairAvx512(const GenotypeCode* partner, TraitGenotypeSums& sums) const;
  void sumPairPackedAvx512(const std::uint8_t* packed, TraitGenotypeSums& sums) const;

  /// y, a y and y squared summed over the subjects with a missing partner code.
  struct MissingWeights {
    double y = 0, ay = 0, yy = 0;
  };
  /// Adds the subjects of `mask` (bit k: subject first + k) to `missing`.
  void addMissingWeights(std::uint64_t mask, std::size_t first, MissingWeights& missing) const;
  /// The end both AVX-512 passes share: the kept missing masks (when
  /// `keepMissing`), the cells, the anchor's totals less the missing
  /// subjects, and the lane sums of b y and a b y (`lanes`) less 3 per
  /// missing subject, each in one fixed order.
  void finishWidePass(const std::uint64_t (&counts)[3][4], const std::uint64_t* missingMasks, bool keepMissing,
                      MissingWeights missing, const double (&lanes)[2][8], TraitGenotypeSums& sums) const;

  /// Words whose missing-code masks the fast pass keeps on the stack.
  static constexpr std::size_t maxWordsOnStack = 512;

  std::size_t noOfSubjects;
  std::size_t noOfWords;
  /// Per subject (padded with 0 to whole words of 64): y, a y and y squared
  /// where the anchor code and the trait are known, else 0.
  std::vector<double> weightY;
  std::vector<double> weightAY;
  std::vector<double> weightYY;
  /// Per 64 subjects: the used subjects with anchor code 0, 1, 2.
  std::array<std::vector<std::uint64_t>, 3> anchorMasks;
  /// The anchor's codes (3 where the trait is not usable) and its totals.
  std::vector<GenotypeCode> anchorCodes;
  std::array<std::uint32_t, 3> anchorCounts{};
  double totalY = 0, totalAY = 0, totalYY = 0;
  /// Decoded partner codes, where the packed block cannot be read directly.
  mutable std::vector<GenotypeCode> partnerCodes;
};

}  // namespace quiva
