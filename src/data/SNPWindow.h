// SNP windows: cursors over a contiguous range of SNPs of a `.bed` file that
// deliver one SNP's genotypes at a time, as a genotype list and, when the
// window knows the run's subject groups, as bit-planes.
//
// Calling order: construct; call startWindowAtStart() before the first
// getCurrentSNP() unless the window is an SNPWindowReadFromFile built with
// readFirstSNP true (its first SNP is then current already); then any sequence
// of getCurrentSNP(), getCurrentPlanes(), moveToNextSNP() (never past the
// window's last SNP) and startWindowAtStart(). The caller counts SNP numbers.
//
// A genotype list is noOfSubjects codes in `.fam` order (0, 1, 2 copies of the
// minor allele, 3 missing), contiguous in memory; the window keeps ownership.
// Lists are decoded when first asked for, so a scan that only counts joint
// genotypes never decodes the second window.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/GenotypePlanes.h"
#include "data/JointGenotypeCounts.h"

namespace quiva {

/// How the second window keeps its SNPs: read from the file as each is
/// reached ("-mem0"), stored as the packed bytes of the file ("-mem1", the
/// default), or stored as decoded genotype lists ("-mem2").
enum class MemoryMode { readFromFile, storedPacked, storedDecoded };

class SNPWindow {
 public:
  /// `groups` (not owned, may be null) enables getCurrentPlanes().
  SNPWindow(std::uint32_t noOfSubjects, std::uint32_t startSNP, std::string bedFileName,
            const SubjectGroups* groups);
  virtual ~SNPWindow() = default;
  SNPWindow(const SNPWindow&) = delete;
  SNPWindow& operator=(const SNPWindow&) = delete;

  /// Makes the next SNP of the window current.
  virtual void moveToNextSNP() = 0;
  /// Makes the window's first SNP current again.
  virtual void startWindowAtStart() = 0;
  /// The current SNP's genotype list (noOfSubjects codes).
  virtual const GenotypeCode* getCurrentSNP() const = 0;
  /// The current SNP's bit-planes; only for a window built with groups.
  virtual const SNPPlanes& getCurrentPlanes() const = 0;
  /// A second cursor over the same window, standing on its first SNP (as
  /// after startWindowAtStart). Stored genotypes are shared read-only, so
  /// cursors may be used from different threads.
  virtual std::unique_ptr<SNPWindow> makeCursor() const = 0;

  /// The current SNP's packed `.bed` block, where the window holds one
  /// (-mem0, -mem1); null otherwise.
  virtual const std::uint8_t* getCurrentSNPPacked() const { return nullptr; }
  /// The planes of every SNP of a stored window built with groups, in window
  /// order; null for a window that keeps only its current SNP.
  virtual const SNPPlanes* getStoredPlanes() const { return nullptr; }
  /// Whether the current SNP's packed block (or, where the window holds
  /// none, its genotype list) stays at its address, unchanged, for the
  /// window's life, whatever SNP is current later: a stored window's do.
  virtual bool getSNPsStayInPlace() const { return false; }

  std::uint32_t getNoOfSubjects() const { return noOfSubjects; }
  std::uint32_t getStartSNP() const { return startSNP; }

 protected:
  std::uint32_t noOfSubjects;
  std::uint32_t startSNP;
  std::string bedFileName;
  /// ceil(noOfSubjects / 4).
  std::uint64_t bytesPerSNP;
  const SubjectGroups* groups;
};

/// "-mem0": keeps only the current SNP and reads each SNP from the file as it
/// is reached; a rewind seeks back to the window start.
class SNPWindowReadFromFile final : public SNPWindow {
 public:
  SNPWindowReadFromFile(std::uint32_t noOfSubjects, std::uint32_t startSNP, const std::string& bedFileName,
                        bool readFirstSNP, const SubjectGroups* groups = nullptr);
  void moveToNextSNP() override;
  void startWindowAtStart() override;
  const GenotypeCode* getCurrentSNP() const override;
  const SNPPlanes& getCurrentPlanes() const override;
  std::unique_ptr<SNPWindow> makeCursor() const override;
  const std::uint8_t* getCurrentSNPPacked() const override { return blockBuffer.data(); }

 private:
  void readNextBlock();

  std::ifstream bedStream;
  std::vector<std::uint8_t> blockBuffer;
  mutable std::vector<std::uint64_t> planeBuffer;
  mutable std::vector<std::uint32_t> missingBuffer;
  mutable SNPPlanes currentPlanes{};
  mutable bool planesBuilt = false;
  mutable std::vector<GenotypeCode> currentSNPData;
  mutable bool decoded = false;
};

/// The SNPs of a stored window, shared by its cursors.
struct StoredSNPs {
  std::uint64_t noOfSNPs = 0;
  /// "-mem1": the packed blocks; "-mem2": the decoded lists, each padded to a
  /// multiple of 4 codes.
  std::vector<std::uint8_t> genotypes;
  /// The planes of every SNP, their missing lists one after another, and
  /// their views (empty without groups).
  std::vector<std::uint64_t> planes;
  std::vector<std::uint32_t> missingLists;
  std::vector<SNPPlanes> planeViews;
};

/// Bytes that a stored window of `noOfSNPs` SNPs keeps at most: its
/// genotypes (packed blocks or decoded lists, by `memoryMode`) and, with
/// `groups`, its bit-planes and their lists of missing genotypes. Saturates
/// at the largest 64-bit number.
std::uint64_t getStoredWindowBytes(MemoryMode memoryMode, std::uint32_t noOfSubjects, std::uint64_t noOfSNPs,
                                   const SubjectGroups* groups);

/// Ends the run, before anything is allocated, when the stored (second)
/// window from `startSNP` to `endSNP` in a stored `memoryMode` would need more
/// than the machine's physical memory or the process's memory limit
/// (getMemoryBound); the message names the size and the options that need less.
void checkStoredWindowFits(MemoryMode memoryMode, std::uint32_t noOfSubjects, std::uint32_t startSNP,
                           std::uint32_t endSNP, const SubjectGroups* groups);

/// A window that holds every SNP of its range (and, with groups, their
/// planes), shared read-only by its cursors.
class StoredSNPWindow : public SNPWindow {
 public:
  void moveToNextSNP() override;
  void startWindowAtStart() override;
  const SNPPlanes& getCurrentPlanes() const override { return stored->planeViews[currentIndex]; }
  const SNPPlanes* getStoredPlanes() const override {
    return stored->planeViews.empty() ? nullptr : stored->planeViews.data();
  }
  bool getSNPsStayInPlace() const override { return true; }

 protected:
  using SNPWindow::SNPWindow;
  /// A cursor over the SNPs of `other`, standing on the first.
  explicit StoredSNPWindow(const StoredSNPWindow& other);

  std::shared_ptr<const StoredSNPs> stored;
  std::uint64_t currentIndex = 0;
};

/// "-mem1": holds the packed bytes (and planes) of every SNP of the window and
/// decodes the current one when its list is asked for.
class SNPWindowStoreAllDataBinary final : public StoredSNPWindow {
 public:
  SNPWindowStoreAllDataBinary(std::uint32_t noOfSubjects, std::uint32_t startSNP, const std::string& bedFileName,
                              std::uint32_t endSNP, const SubjectGroups* groups = nullptr);
  const GenotypeCode* getCurrentSNP() const override;
  std::unique_ptr<SNPWindow> makeCursor() const override;
  const std::uint8_t* getCurrentSNPPacked() const override {
    return stored->genotypes.data() + currentIndex * bytesPerSNP;
  }

 private:
  SNPWindowStoreAllDataBinary(const SNPWindowStoreAllDataBinary& other) = default;

  mutable std::vector<GenotypeCode> currentSNPData;
  /// The SNP whose list currentSNPData holds.
  mutable std::uint64_t decodedIndex = UINT64_MAX;
};

/// "-mem2": holds the decoded genotype list (and planes) of every SNP of the window.
class SNPWindowStoreAllData final : public StoredSNPWindow {
 public:
  SNPWindowStoreAllData(std::uint32_t noOfSubjects, std::uint32_t startSNP, const std::string& bedFileName,
                        std::uint32_t endSNP, const SubjectGroups* groups = nullptr);
  const GenotypeCode* getCurrentSNP() const override;
  std::unique_ptr<SNPWindow> makeCursor() const override;

 private:
  SNPWindowStoreAllData(const SNPWindowStoreAllData& other) = default;

  /// Codes per stored list: 4 * ceil(noOfSubjects / 4).
  std::uint64_t stride;
};

}  // namespace quiva
