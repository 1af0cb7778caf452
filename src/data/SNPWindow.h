// SNP windows: cursors over a contiguous range of SNPs of a `.bed` file that
// deliver one SNP's genotype list at a time.
//
// Calling order: construct; call startWindowAtStart() before the first
// getCurrentSNP() unless the window is an SNPWindowReadFromFile built with
// readFirstSNP true (its first SNP is then current already); then any sequence
// of getCurrentSNP(), moveToNextSNP() (never past the window's last SNP) and
// startWindowAtStart(). The caller counts SNP numbers itself.
//
// A genotype list is noOfSubjects codes in `.fam` order (0, 1, 2 copies of the
// minor allele, 3 missing), contiguous in memory; the window keeps ownership.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "data/JointGenotypeCounts.h"

namespace quiva {

class SNPWindow {
 public:
  SNPWindow(std::uint32_t noOfSubjects, std::uint32_t startSNP, std::string bedFileName);
  virtual ~SNPWindow() = default;
  SNPWindow(const SNPWindow&) = delete;
  SNPWindow& operator=(const SNPWindow&) = delete;

  /// Makes the next SNP of the window current.
  virtual void moveToNextSNP() = 0;
  /// Makes the window's first SNP current again.
  virtual void startWindowAtStart() = 0;
  /// The current SNP's genotype list (noOfSubjects codes).
  virtual const GenotypeCode* getCurrentSNP() const = 0;

  std::uint32_t getNoOfSubjects() const { return noOfSubjects; }

 protected:
  std::uint32_t noOfSubjects;
  std::uint32_t startSNP;
  std::string bedFileName;
  /// ceil(noOfSubjects / 4).
  std::uint64_t bytesPerSNP;
};

/// "-mem0": keeps only the current SNP and reads each SNP from the file as it
/// is reached; a rewind seeks back to the window start.
class SNPWindowReadFromFile final : public SNPWindow {
 public:
  SNPWindowReadFromFile(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                        const std::string& bedFileName, bool readFirstSNP);
  void moveToNextSNP() override;
  void startWindowAtStart() override;
  const GenotypeCode* getCurrentSNP() const override { return currentSNPData.data(); }

 private:
  void readAndDecodeNextBlock();

  std::ifstream bedStream;
  std::vector<std::uint8_t> blockBuffer;
  std::vector<GenotypeCode> currentSNPData;
};

/// "-mem1": holds the packed bytes of every SNP of the window and decodes the
/// current one at each visit.
class SNPWindowStoreAllDataBinary final : public SNPWindow {
 public:
  SNPWindowStoreAllDataBinary(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                              const std::string& bedFileName, std::uint32_t endSNP);
  void moveToNextSNP() override;
  void startWindowAtStart() override;
  const GenotypeCode* getCurrentSNP() const override { return currentSNPData.data(); }

 private:
  void updateCurrentSNPData();

  std::vector<std::uint8_t> allSNPDataBinary;
  /// Offset in allSNPDataBinary of the next block to decode.
  std::uint64_t nextBlockOffset = 0;
  std::vector<GenotypeCode> currentSNPData;
};

/// "-mem2": holds the decoded genotype list of every SNP of the window.
class SNPWindowStoreAllData final : public SNPWindow {
 public:
  SNPWindowStoreAllData(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                        const std::string& bedFileName, std::uint32_t endSNP);
  void moveToNextSNP() override;
  void startWindowAtStart() override;
  const GenotypeCode* getCurrentSNP() const override;

 private:
  /// Decoded lists of all SNPs, each padded to a multiple of 4 codes.
  std::vector<GenotypeCode> allSNPData;
  std::uint64_t stride;
  std::uint64_t noOfStoredSNPs = 0;
  std::uint64_t currentSNPIndex = 0;
};

}  // namespace quiva
