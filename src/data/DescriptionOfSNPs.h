// The SNP descriptions (`.bim` files) of one or two filesets, by SNP number.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "data/SNPInfo.h"

namespace quiva {

/// The most SNPs a `.bim` file may hold: SNP numbers are 32-bit.
inline constexpr std::uint64_t maxNoOfSNPs = std::numeric_limits<std::uint32_t>::max();

/// `name` with its last four characters replaced by `extension` (".bim", ".fam").
std::string replaceBedExtension(const std::string& bedFileName, const char* extension);

/// Parses a PLINK chromosome code: a number, X, Y, XY, MT or M, with or without
/// a "chr" prefix, in any letter case. Returns false for any other code.
bool parseChromosomeCode(const std::string& code, std::uint32_t& chromosome);

class DescriptionOfSNPs {
 public:
  /// `oneFileSet`: the run has no second fileset; the second cursor then runs
  /// over the first fileset's descriptions.
  explicit DescriptionOfSNPs(bool oneFileSet);

  /// Reads the `.bim` file that belongs to `bedFileName` into the first
  /// (`secondFileSet` false) or second description list, and prints its SNP
  /// count. Ends the run with a message when the file cannot be read, a line
  /// is malformed, or it holds more than `maxSNPs` SNPs (lowered only by tests).
  void readBimFile(const std::string& bedFileName, bool secondFileSet, std::uint64_t maxSNPs = maxNoOfSNPs);

  /// Number of SNPs read for the first or the second fileset.
  std::uint32_t getNoOfSNPs(bool secondFileSet) const;

  /// Descriptions by SNP number (1-based, within the count): of the first
  /// fileset, and of the second window's fileset.
  const SNPInfo& getSNP1Info(std::uint32_t snpNo) const { return snpDescriptions1[snpNo - 1]; }
  const SNPInfo& getSNP2Info(std::uint32_t snpNo) const { return secondList()[snpNo - 1]; }

 private:
  const std::vector<SNPInfo>& secondList() const {
    return oneFileSet ? snpDescriptions1 : snpDescriptions2;
  }

  std::vector<SNPInfo> snpDescriptions1;
  std::vector<SNPInfo> snpDescriptions2;
  bool oneFileSet;
};

}  // namespace quiva
