// Bit-planes of one SNP's genotypes, split into cases and controls, and the
// counting kernel that turns the planes of two SNPs into their two joint
// genotype tables with AND and popcount.
//
// Vocabulary: a plane is one bit per subject of a group, bit set when the
// subject has one particular genotype code (0, 1 or 2); a missing genotype
// sets no bit. Each group's planes are 64-bit words, subjects in `.fam` order
// within the group; padding bits past the group's last subject are 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/JointGenotypeCounts.h"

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

  /// Builds the six planes of one SNP (getWordsPerSNP() words) from its packed
  /// `.bed` block.
  void buildPlanes(const std::uint8_t* packed, std::uint64_t* planes) const;
  /// The same, subject by subject: what buildPlanes does where the processor
  /// has no parallel bit extraction.
  void buildPlanesBySubject(const std::uint8_t* packed, std::uint64_t* planes) const;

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
  /// Per 32 subjects (one 64-bit word of a packed block): which are cases and
  /// which are controls, bit k for subject 32c + k.
  std::vector<std::uint32_t> chunkCases;
  std::vector<std::uint32_t> chunkControls;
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
};

/// The planes of one SNP for both groups.
struct SNPPlanes {
  GroupPlanes cases;
  GroupPlanes controls;
};

/// The view of a SNP's plane block, with the code counts it needs.
SNPPlanes makeSNPPlanes(const SubjectGroups& groups, const std::uint64_t* planes);

/// Fills `cases` and `controls` from the planes of two SNPs. Cells whose row
/// or column has no missing genotype follow by subtraction from the code
/// counts, so a pair without missing genotypes costs four AND-popcounts per
/// word and group.
void countJointGenotypesFromPlanes(const SNPPlanes& first, const SNPPlanes& second, std::size_t caseWords,
                                   std::size_t controlWords, JointGenotypeCounts& cases,
                                   JointGenotypeCounts& controls);

}  // namespace quiva
