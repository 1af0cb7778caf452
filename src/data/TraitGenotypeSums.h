// Per-pair sufficient statistics of a quantitative trait over the joint
// genotypes of two SNPs: the subjects of each of the nine code cells, and the
// trait sums that a least-squares fit on (1, a, b, ab) needs.
//
// The first SNP (the anchor) stays the same over many pairs, so its part is
// prepared once: per-subject weights (the trait times the anchor code, 0
// where the anchor code or the trait is missing) and bit masks of its codes.
// A pair then reads the partner's genotypes 4 subjects (one packed byte; a
// genotype list is packed first) at a time: a table turns the byte into the
// 4 codes as numbers, which multiply the weights in vector lanes; bit masks
// of the partner's codes give the cells by AND-popcounts, and its few missing
// genotypes are taken back one by one.
//
// The sum of b y hardly depends on the anchor: it is the partner's own sum
// over every subject with a usable trait, kept per partner where its
// genotypes stay in place, less the few subjects whose anchor code is
// missing. (An anchor with many missing codes takes it pair by pair.)
//
// The sums are taken in another order than a subject-by-subject loop, so
// they agree with one to rounding only. Every processor level takes them in
// the same order, so the levels agree bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/JointGenotypeCounts.h"
#include "data/ProcessorLevel.h"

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

  /// The trait, one value per subject, and `usable`, nonzero where it may be
  /// used; the same for every anchor until set again. Forgets the partners'
  /// kept sums.
  void setTraits(const double* traits, const std::uint8_t* usable);
  /// Prepares the anchor's part from its genotype list.
  void prepare(const GenotypeCode* anchor);
  /// Forgets the partners' kept sums, for genotypes that may since have
  /// moved.
  void forgetPartners();

  /// The sums of the pair of the prepared anchor and `partner`
  /// (noOfSubjects codes), at the run's processor level. `partnerStays`:
  /// these genotypes stay at this address, whatever the anchor, as a stored
  /// window's do, so that the partner's own sum is kept from pair to pair.
  void sumPair(const GenotypeCode* partner, bool partnerStays, TraitGenotypeSums& sums) const;
  /// The same from the partner's packed `.bed` block (ceil(noOfSubjects / 4)
  /// bytes), with the same results bit for bit.
  void sumPairPacked(const std::uint8_t* packed, bool partnerStays, TraitGenotypeSums& sums) const;
  /// sumPair and sumPairPacked at `level`, which this processor must support;
  /// `bitExtraction` takes the packed genotypes apart with BMI2's PEXT (avx2
  /// only: the avx512 level always does, the portable one never). For tests
  /// and benchmarks: every level gives the same results bit for bit.
  void sumPairAtLevel(ProcessorLevel level, bool bitExtraction, const GenotypeCode* partner, bool partnerStays,
                      TraitGenotypeSums& sums) const;
  void sumPairPackedAtLevel(ProcessorLevel level, bool bitExtraction, const std::uint8_t* packed,
                            bool partnerStays, TraitGenotypeSums& sums) const;
  /// The same, subject by subject: the plain version the fast ones are tested against.
  void sumPairBySubject(const GenotypeCode* partner, TraitGenotypeSums& sums) const;

 private:
  friend struct TraitSumKernels;

  std::size_t noOfSubjects;
  std::size_t noOfWords;
  /// Per subject (padded with 0 to whole words of 64): the trait where it is
  /// usable, else 0; and y, a y and y squared where also the anchor code is
  /// known, else 0.
  std::vector<double> traitWeights;
  std::vector<double> weightY;
  std::vector<double> weightAY;
  std::vector<double> weightYY;
  std::vector<std::uint8_t> traitUsable;
  /// Per 64 subjects, three words: the used subjects with anchor code 0, 1,
  /// 2; in subject order, and interleaved as a packed block's word pair
  /// gives them without taking its pairs apart (bit 2k subject k, bit 2k + 1
  /// subject 32 + k).
  std::vector<std::uint64_t> anchorMasks;
  std::vector<std::uint64_t> interleavedAnchorMasks;
  /// The interleaved order's bits of the subjects in the last word.
  std::uint64_t lastWordUsed = ~std::uint64_t{0};
  /// The anchor's codes (3 where the trait is not usable) and its totals.
  std::vector<GenotypeCode> anchorCodes;
  std::array<std::uint32_t, 3> anchorCounts{};
  double totalY = 0, totalAY = 0, totalYY = 0;
  /// The subjects with a usable trait and a missing anchor code, and whether
  /// they are few enough to take the sum of b y from the partner's own.
  std::vector<std::uint32_t> missingAnchorSubjects;
  bool partnerSumsServe = false;
  /// The partners' own sums of b y over the usable traits, by address.
  struct PartnerSum {
    const void* partner = nullptr;
    double sumBY = 0;
  };
  /// The slot of `partner`'s sum: its own, or the one it would take.
  PartnerSum& findPartnerSum(const void* partner) const;
  static constexpr std::size_t minPartnerSums = 1024, maxPartnerSums = std::size_t{1} << 20;
  mutable std::vector<PartnerSum> partnerSums;
  mutable std::size_t partnerSumConflicts = 0;
  /// Filled by each pair: the partner's missing genotypes (noOfWords words,
  /// then a bit per word that holds any), and a genotype list's codes packed
  /// 4 to a byte (16 bytes per word).
  mutable std::vector<std::uint64_t> partnerMissing;
  mutable std::vector<std::uint8_t> partnerCodes;
};

}  // namespace quiva
