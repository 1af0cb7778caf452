// The windows of a run: the first window, always read from the file, and
// the second in the memory mode of the options (MemoryMode, SNPWindow.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/GenotypePlanes.h"
#include "data/SNPWindow.h"

namespace quiva {

class SNPWindowFactory {
 public:
  /// Windows over `noOfSubjects` subjects: the first over `bedFileName1`,
  /// the second over `bedFileName2` (the same name in one-fileset mode).
  /// With `groups` (not owned, may be null) they build bit-planes.
  SNPWindowFactory(std::uint32_t noOfSubjects, std::string bedFileName1, std::string bedFileName2,
                   MemoryMode memoryMode, const SubjectGroups* groups);

  /// A first window from `firstSNP`, standing on it.
  std::unique_ptr<SNPWindow> makeFirstWindow(std::uint32_t firstSNP) const;
  /// The first window's SNPs `firstSNP` to `lastSNP` stored packed, with
  /// their planes, for a scan of stored planes.
  std::unique_ptr<SNPWindow> makeStoredFirstWindow(std::uint32_t firstSNP, std::uint32_t lastSNP) const;
  /// The second window from `startSNP` to `endSNP` in the memory mode.
  std::unique_ptr<SNPWindow> makeSecondWindow(std::uint32_t startSNP, std::uint32_t endSNP) const;

 private:
  std::uint32_t noOfSubjects;
  std::string bedFileName1;
  std::string bedFileName2;
  MemoryMode memoryMode;
  const SubjectGroups* groups;
};

}  // namespace quiva
