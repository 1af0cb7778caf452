// Bit-planes of one SNP's genotypes, split into cases and controls, and the
// counting kernel that turns the planes of two SNPs into their two joint
// genotype tables with AND and popcount.
//
// Plane building, the code counts and the counting kernel each have a variant
// per processor level, chosen once for the run's level; the overloads taking
// a level run that level's variant, for tests and benchmarks.
//
// Vocabulary: a plane is one bit per subject of a group, bit set when the
// subject has one particular genotype code (0, 1 or 2); a missing genotype
// sets no bit. Each group's planes are 64-bit words, subjects in `.fam` order
// within the group; padding bits past the group's last subject are 0. A
// missing list holds a group's subjects with a missing genotype by their
// bit; the anchor is the first SNP of a row of pairs, prepared once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/JointGenotypeCounts.h"
#include "data/ProcessorLevel.h"

namespace quiva {

/// Which subjects are cases (status 2) and controls (status 1), and where each
/// one's bit lies in the planes. Built once per run from the status list.
class SubjectGroups {
 public:
  explicit SubjectGroups(const std::vector<std::uint8_t>& caseControls);

  std::uint32_t getNoOfSubjects() const { return noOfSubjects; }
  std::uint32_t getNoOfCases() const { return noOfCases; }
  std::uint32_t getNoOfControls() const { return noOfControls; }
  /// Words per plane of the cases and of the controls.
  std::size_t getCaseWords() const { return caseWords; }
  std::size_t getControlWords() const { return controlWords; }
  /// Words of all six planes of one SNP: three of the cases, then three of the controls.
  std::size_t getWordsPerSNP() const { return 3 * (caseWords + controlWords); }
  /// The most missing genotypes of a group at one SNP that its planes' view
  /// lists (two per plane word), and the entries of both groups' lists.
  static std::uint32_t getMissingListLimit(std::size_t words);
  std::size_t getMissingListCapacity() const {
    return getMissingListLimit(caseWords) + getMissingListLimit(controlWords);
  }

  /// Builds the six planes of one SNP (getWordsPerSNP() words) from its packed
  /// `.bed` block.
  void buildPlanes(const std::uint8_t* packed, std::uint64_t* planes) const;
  void buildPlanes(const std::uint8_t* packed, std::uint64_t* planes, ProcessorLevel level) const;
  /// The same, subject by subject: the twin the fast variants are tested against.
  void buildPlanesBySubject(const std::uint8_t* packed, std::uint64_t* planes) const;

  /// One group's subjects among the 32 of one 64-bit word of a packed block.
  struct ChunkSelection {
    /// Bit k set when subject 32c + k belongs to the group.
    std::uint32_t subjects;
    /// The group's subjects in the chunk.
    std::uint32_t count;
    /// The low bit of each of those subjects' 2-bit pairs, for PEXT.
    std::uint64_t pairLowBits;
    /// The five move masks that compress `subjects` without PEXT, each in
    /// both halves of the word (the low and the high bits of the pairs).
    std::array<std::uint64_t, 5> moves;
  };

 private:
  std::uint32_t noOfSubjects = 0;
  std::uint32_t noOfCases = 0;
  std::uint32_t noOfControls = 0;
  std::size_t caseWords = 0;
  std::size_t controlWords = 0;
  /// Per subject: the bit of its code-0 plane within a SNP's plane block;
  /// noBit for a subject of neither group.
  std::vector<std::uint64_t> zeroPlaneBit;
  /// Per subject: bits from one of its group's planes to the next.
  std::vector<std::uint64_t> planeStride;
  /// Per 32 subjects (one 64-bit word of a packed block): the cases' and the
  /// controls' selection.
  std::vector<ChunkSelection> chunkCases;
  std::vector<ChunkSelection> chunkControls;
  static constexpr std::uint64_t noBit = ~std::uint64_t{0};
};

/// One group's planes of one SNP, with the group's counts of each code.
struct GroupPlanes {
  const std::uint64_t* zero;
  const std::uint64_t* one;
  const std::uint64_t* two;
  /// Subjects with code 0, 1, 2, and whether any subject of the group is missing.
  std::array<std::uint32_t, 3> codeCounts;
  bool hasMissing;
  /// The group's subjects with a missing genotype, by their bit in the
  /// planes, in order; null where the view lists none or there are more
  /// than getMissingListLimit.
  const std::uint32_t* missingSubjects;
  std::uint32_t noOfMissing;
};

/// The planes of one SNP for both groups.
struct SNPPlanes {
  GroupPlanes cases;
  GroupPlanes controls;
};

/// The view of a SNP's plane block, with the code counts it needs. With
/// `missingLists` (room for getMissingListCapacity() entries) it lists
/// each group's missing subjects there, the cases' first, where they are
/// few enough; countListedMissing tells the entries written.
SNPPlanes makeSNPPlanes(const SubjectGroups& groups, const std::uint64_t* planes,
                        std::uint32_t* missingLists = nullptr);
SNPPlanes makeSNPPlanes(const SubjectGroups& groups, const std::uint64_t* planes, std::uint32_t* missingLists,
                        ProcessorLevel level);
std::size_t countListedMissing(const SNPPlanes& planes);

/// The first SNP of a row of pairs, prepared once for being counted against
/// each second SNP: its missing genotypes as a plane, its codes one byte
/// per subject, and its rows of codes 0 and 1 and missing cut into the low
/// and high half of each byte for the nibble lookups of AVX2.
class PairAnchor {
 public:
  explicit PairAnchor(const SubjectGroups& groups);

  /// Makes `planes` (which must stay in place while used) the anchor.
  void prepare(const SNPPlanes& planes);
  /// The anchor, prepared from `planes` unless it is already.
  const PairAnchor& prepareOnce(const SNPPlanes& planes) {
    if (!prepared) prepare(planes);
    return *this;
  }
  /// Until prepared again, prepareOnce prepares.
  void forget() { prepared = false; }

  struct Group {
    GroupPlanes planes;
    std::size_t words;
    /// Per bit of the planes, 21 times the code: the field a listed
    /// subject's code is added to; 63 for missing and padding.
    const std::uint8_t* codeShifts;
    const std::uint64_t* missing;
    /// The subjects of the missing plane, by their bit, where there are no
    /// more than getMissingListLimit; null otherwise.
    const std::uint32_t* missingSubjects;
    std::uint32_t noOfMissing;
    /// Rows of codes 0, 1 and missing: bits 0-3 of every byte, and bits 4-7 moved to 0-3.
    const std::uint64_t* lowNibbles[3];
    const std::uint64_t* highNibbles[3];
  };
  const Group& getCases() const { return cases; }
  const Group& getControls() const { return controls; }

 private:
  void prepareGroup(Group& group, const GroupPlanes& planes, std::uint32_t groupSize);

  std::uint32_t noOfCases;
  std::uint32_t noOfControls;
  std::vector<std::uint64_t> words;
  std::vector<std::uint8_t> codes;
  std::vector<std::uint32_t> missingLists;
  Group cases{};
  Group controls{};
  bool prepared = false;
};

/// Fills the tables that `tables` names, of `cases` and `controls`, from the
/// planes of two SNPs; the other table is left as it is. Cells whose row or
/// column has no missing genotype follow by subtraction from the code counts,
/// so a pair without missing genotypes costs four AND-popcounts per word and
/// group.
void countJointGenotypesFromPlanes(const SNPPlanes& first, const SNPPlanes& second, std::size_t caseWords,
                                   std::size_t controlWords, JointGenotypeCounts& cases,
                                   JointGenotypeCounts& controls, GenotypeTables tables = GenotypeTables::both);

/// The counting kernel of one level, with the arguments of countJointGenotypesFromPlanes.
using JointGenotypeCounter = void (*)(const SNPPlanes& first, const SNPPlanes& second, std::size_t caseWords,
                                      std::size_t controlWords, JointGenotypeCounts& cases,
                                      JointGenotypeCounts& controls, GenotypeTables tables);
JointGenotypeCounter getJointGenotypeCounter(ProcessorLevel level);

/// The same tables for the prepared anchor as the first SNP. A group whose
/// second SNP lists its missing genotypes costs four AND-popcounts per word:
/// the other cells follow from the code counts less the subjects missing at
/// the other SNP, the listed subjects' anchor codes and the second SNP's
/// codes of the anchor's missing subjects (two AND-popcounts more with a
/// vector popcount or lookups, else walked subject by subject).
void countJointGenotypesFromPlanes(const PairAnchor& first, const SNPPlanes& second, JointGenotypeCounts& cases,
                                   JointGenotypeCounts& controls, GenotypeTables tables = GenotypeTables::both);
using AnchoredGenotypeCounter = void (*)(const PairAnchor& first, const SNPPlanes& second, JointGenotypeCounts& cases,
                                         JointGenotypeCounts& controls, GenotypeTables tables);
AnchoredGenotypeCounter getAnchoredGenotypeCounter(ProcessorLevel level);

/// The set bits of `first` AND `second`, `words` words each, by the
/// carry-save adders of the portable kernel: the bare loop it is measured by.
std::uint64_t countAndBitsByCarrySave(const std::uint64_t* first, const std::uint64_t* second, std::size_t words);

/// Set bits of one word without a POPCNT instruction, which baseline x86-64
/// lacks (std::popcount is then a call into libgcc).
constexpr std::uint64_t countBitsPortably(std::uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555ULL;
  word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (word * 0x0101010101010101ULL) >> 56;
}

}  // namespace quiva
