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
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "data/JointGenotypeCounts.h"
#include "data/ProcessorLevel.h"

namespace quiva {

/// Allocates on cache line boundaries, so that vector loads of every copy of
/// a container split no line.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};
  CacheLineAllocator() = default;
  template <typename U>
  explicit CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, alignment); }
  bool operator==(const CacheLineAllocator&) const = default;
};
using AlignedValues = std::vector<double, CacheLineAllocator<double>>;

/// What one pass over a pair's packed codes gives. Counts are over the
/// usable subjects whose anchor code is known, except `partner`.
struct CovariatePairPass {
  /// Subjects by anchor code 1, 2 (first index) and partner code 1, 2.
  std::uint32_t joint[2][2] = {};
  /// Usable subjects with partner code 1, 2, whatever the anchor code (when
  /// the partner's sums are asked for).
  std::uint32_t partner[2] = {};
  /// Usable subjects with a missing partner code (when the partner's sums
  /// are asked for), listed in `missing` in order.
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
  /// The usable subjects, alike.
  const std::uint64_t* usable = nullptr;
  /// noOfColumns centred columns g, each 32 * noOfWords long (0 past the
  /// subjects), and the same times the anchor code a (0 where missing).
  const double* const* columns = nullptr;
  const double* const* productColumns = nullptr;
  std::size_t noOfColumns = 0;
  /// Whether the sums of b g and the partner's counts are wanted too; they
  /// depend on the partner alone.
  bool sumPartner = true;
  /// The same values subject by subject (noOfColumns each), of which those of
  /// the subjects listed as missing are fetched into the cache while the
  /// columns are summed: the caller's corrections read them next.
  const double* rows = nullptr;
};

/// One pass: fills `pass`, `missing` (room for every subject and one more),
/// and for each column g the sums of a b g (`productSums`) and, when asked
/// for, b g (`partnerSums`) over the subjects with a known partner code b.
/// The sums run in eight lanes (subject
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

/// The own parts of the partners a screen has met (see screenPair), shared
/// by the copies of the screen, the workers of a multi-threaded scan: each
/// partner's is made by the copy that meets it first and kept for the run.
class PartnerParts {
 public:
  /// Entries of `entrySize` values, for partners numbered below
  /// pagesAtMost * entriesPerPage (others are not kept).
  explicit PartnerParts(std::size_t entrySize) : entrySize(entrySize) {}

  /// Partner `index`'s values and list of subjects when they are complete,
  /// else null.
  const double* find(std::size_t index, const std::uint32_t*& list, std::size_t& listSize) const;
  /// Keeps a copy's freshly made part of partner `index` unless another copy
  /// is keeping its own already.
  void keep(std::size_t index, const double* values, const std::uint32_t* list, std::size_t listSize);

 private:
  struct Entry {
    /// 0 empty, 1 being written, 2 complete.
    std::atomic<std::uint8_t> state{0};
    std::vector<double> values;
    std::vector<std::uint32_t> list;
  };
  static constexpr std::size_t entriesPerPage = 1024, pagesAtMost = 4096;

  std::size_t entrySize;
  std::array<std::atomic<Entry*>, pagesAtMost> pages{};
  std::mutex pagesMutex;
  std::vector<std::unique_ptr<Entry[]>> ownedPages;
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
  /// nonzero SNP number, or without one the same codes.
  void useAnchor(const std::uint8_t* packed, const GenotypeCode* codes, std::uint32_t snpNumber);

  /// Names no partner.
  static constexpr std::size_t noPartnerIndex = static_cast<std::size_t>(-1);

  /// The F of the prepared anchor with the partner of this packed block (or
  /// list); false when the screen cannot tell it closely (too few subjects,
  /// an almost singular design, almost no residual): the pair then needs the
  /// exact fits. A `partnerIndex` other than noPartnerIndex names the
  /// partner for good (its place in a window that stores every SNP), so
  /// that its own sums are taken once.
  bool screenPair(const std::uint8_t* packed, const GenotypeCode* codes, std::size_t partnerIndex,
                  CovariateScreenResult& result);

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
  /// columnStride (whole cache lines) >= 4 * noOfBytes, one after the other;
  /// and their starts, set per pair so that a copy points into its own.
  /// `rows` holds the same values subject by subject.
  AlignedValues columns;
  std::size_t columnStride = 0;
  std::vector<const double*> columnPointers;
  std::vector<double> rows;
  /// The columns times the prepared anchor's codes, laid out alike.
  AlignedValues productColumns;
  std::vector<const double*> productColumnPointers;
  /// The own parts of the named partners, shared with copies, and the
  /// entry of the current partner when it is not named or not kept yet.
  std::shared_ptr<PartnerParts> partnerParts;
  std::vector<double> scratchEntry;
  /// The means taken out, and the usable subjects as 2-bit fields.
  std::vector<double> means;
  double traitMean = 0;
  std::vector<std::uint64_t> usableMask;

  /// The prepared anchor: a copy of its block, its masks and its sums.
  bool anchorPrepared = false;
  std::uint32_t anchorNumber = 0;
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
