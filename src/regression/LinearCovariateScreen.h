// The screen of the linear test with covariates: the interaction's F
// statistic of a pair from precomputed parts of the normal equations, with a
// bound on its error, so that the exact fits are needed only for pairs near
// or past the threshold and for those whose rows are written.
//
// Almost nothing in the normal equations changes from pair to pair. With
// the trait y and the covariates z centred over the usable subjects (trait
// and covariates present), which leaves every fit's residuals unchanged:
// - per run: the centred columns g = (z1..zK, y), zero where not usable;
// - per anchor (code a): the sums over its usable subjects with a known of
//   every product of 1, z and y, and of a times each g;
// - per pair: one pass over the partner's packed codes b gives the sums of
//   b g and a b g, the joint code counts, and the usable subjects whose
//   partner code is missing, whose part of the anchor's sums is taken back
//   out subject by subject.
// The design (1, a, b, z1..zK, ab) with y appended is then eliminated once:
// the residual sums of squares of M3 and M4 are the trailing pivots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/JointGenotypeCounts.h"
#include "data/ProcessorLevel.h"

namespace quiva {

/// What one pass over a pair's packed codes gives. Counts are over the
/// usable subjects whose anchor code is known.
struct CovariatePairPass {
  /// Subjects by anchor code 1, 2 (first index) and partner code 1, 2.
  std::uint32_t joint[2][2] = {};
  /// Subjects with partner code 1, 2.
  std::uint32_t partner[2] = {};
  /// Subjects with a missing partner code, listed in `missing` in order.
  std::uint32_t noOfMissing = 0;
};

/// The inputs of a pass; every array is read only.
struct CovariatePassData {
  /// The two packed `.bed` blocks as 64-bit words (32 subjects each, the
  /// first in the lowest bits), padded with zeros to noOfWords, an even number.
  const std::uint64_t* anchorWords = nullptr;
  const std::uint64_t* partnerWords = nullptr;
  std::size_t noOfWords = 0;
  /// The anchor's usable subjects with code 1, 2 and with a known code, as
  /// the low bit of each subject's 2-bit field, 32 subjects per word.
  const std::uint64_t* anchorOne = nullptr;
  const std::uint64_t* anchorTwo = nullptr;
  const std::uint64_t* anchorKnown = nullptr;
  /// noOfColumns centred columns, each 32 * noOfWords long (0 past the subjects).
  const double* const* columns = nullptr;
  std::size_t noOfColumns = 0;
  /// The same values subject by subject (noOfColumns each), of which those of
  /// the subjects listed as missing are fetched into the cache while the
  /// columns are summed: the caller's corrections read them next.
  const double* rows = nullptr;
};

/// One pass: fills `pass`, `missing` (room for every subject and two more), and for each
/// column g the sums of b g (`partnerSums`) and a b g (`productSums`) over
/// the subjects with a known partner code b, a missing anchor code a
/// counting as 0. The sums run in eight lanes (subject
/// s in lane s % 8), added up as ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 +
/// l7)), at every level.
using CovariatePassKernel = void (*)(const CovariatePassData& data, CovariatePairPass& pass,
                                     std::uint32_t* missing, double* partnerSums, double* productSums);

/// The pass at `level`; the levels give the same results bit for bit.
CovariatePassKernel getCovariatePassKernel(ProcessorLevel level);
/// The same sums, subject by subject in plain code, summed in the same lanes.
void covariatePassBySubject(const CovariatePassData& data, CovariatePairPass& pass, std::uint32_t* missing,
                            double* partnerSums, double* productSums);

/// The `.bed` block of `noOfSubjects` codes (0, 1, 2, 3 missing), as
/// words: the block's bytes in order, zero past its end up to `noOfWords`.
void packGenotypes(const GenotypeCode* codes, std::size_t noOfSubjects, std::uint64_t* words,
                   std::size_t noOfWords);

/// The screen's verdict on one pair.
struct CovariateScreenResult {
  /// The interaction's F statistic and a bound on its distance from the
  /// exact fits' F.
  double fStatistic = 0;
  double fError = 0;
  /// Subjects used and the F test's denominator degrees of freedom.
  unsigned int noOfUsed = 0;
  unsigned int degreesOfFreedom = 0;
};

class LinearCovariateScreen {
 public:
  /// Per run: `usable` (nonzero where the trait and all covariates are
  /// present), the traits and the covariates (noOfCovariates per subject).
  void prepare(std::size_t noOfSubjects, const std::uint8_t* usable, const double* traits,
               const double* covariates, std::size_t noOfCovariates);
  bool isPrepared() const { return prepared; }

  /// Makes this the anchor, from its packed block (or its list when it has
  /// none), preparing it unless it is the one prepared last: the same
  /// nonzero `visit` of the first window, or without one the same codes.
  void useAnchor(const std::uint8_t* packed, const GenotypeCode* codes, std::uint64_t visit);
  void forgetAnchor() { anchorPrepared = false; }

  /// The F of the prepared anchor with the partner of this packed block (or
  /// list); false when the screen cannot tell it closely (too few subjects,
  /// an almost singular design, almost no residual): the pair then needs the
  /// exact fits.
  bool screenPair(const std::uint8_t* packed, const GenotypeCode* codes, CovariateScreenResult& result);

 private:
  /// `packed`, or `codes` packed, as padded words in `words`.
  void copyWords(const std::uint8_t* packed, const GenotypeCode* codes, std::vector<std::uint64_t>& words) const;
  void prepareAnchor();

  bool prepared = false;
  std::size_t noOfSubjects = 0;
  std::size_t noOfCovariates = 0;
  /// Bytes of a packed block, and words of its padded copies (even).
  std::size_t noOfBytes = 0;
  std::size_t noOfWords = 0;
  /// The centred columns z1..zK, y (0 where not usable), each padded to
  /// columnStride >= 4 * noOfBytes, one after the other from columnOffset
  /// (a cache line boundary); and their starts, set per pair so that a copy
  /// points into its own. `rows` holds the same values subject by subject.
  std::vector<double> columns;
  std::size_t columnStride = 0, columnOffset = 0;
  std::vector<const double*> columnPointers;
  std::vector<double> rows;
  /// The means taken out, and the usable subjects as 2-bit fields.
  std::vector<double> means;
  double traitMean = 0;
  std::vector<std::uint64_t> usableMask;

  /// The prepared anchor: a copy of its block, its masks and its sums.
  bool anchorPrepared = false;
  std::uint64_t anchorVisit = 0;
  std::vector<std::uint64_t> anchorWords;
  std::vector<std::uint64_t> anchorOne, anchorTwo, anchorKnown;
  /// The usable subjects whose anchor code is missing.
  std::vector<std::uint32_t> anchorMissing;
  std::uint32_t anchorCount[3] = {};
  /// Sums over the anchor's usable subjects with a known code: of each
  /// product of (1, g) with (1, g), as the upper triangle of a square of
  /// side noOfColumns + 1 (entry 0 is the count), and of a g.
  std::vector<double> anchorProducts;
  std::vector<double> anchorTimesColumns;

  /// Per pair, kept to allocate nothing.
  std::vector<std::uint64_t> partnerWords, candidateWords;
  std::vector<std::uint32_t> missing;
  std::vector<double> partnerSums, productSums, products, timesColumns, gram, inverseRows;
};

}  // namespace quiva
