// A SNP window that stands on one genotype list given by the test, for
// evaluating a regression statistic on a pair without a `.bed` file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "data/SNPWindow.h"

namespace quiva::test {

class FixedSNPWindow final : public SNPWindow {
 public:
  explicit FixedSNPWindow(std::vector<GenotypeCode> codes)
      : SNPWindow(static_cast<std::uint32_t>(codes.size()), 1, "", nullptr), codes(std::move(codes)) {}

  /// Copies into the window's own list (no allocation when it is large enough).
  /// Other codes than before count as another SNP, with another number.
  void setCodes(const std::vector<GenotypeCode>& newCodes) {
    if (!std::equal(codes.begin(), codes.end(), newCodes.begin(), newCodes.end())) ++snpNumber;
    codes.assign(newCodes.begin(), newCodes.end());
  }
  /// The number of the SNP the window stands on, for a PairView: from 1,
  /// changing with the codes.
  std::uint32_t getSNPNumber() const { return snpNumber; }

  void moveToNextSNP() override {}
  void startWindowAtStart() override {}
  const GenotypeCode* getCurrentSNP() const override { return codes.data(); }
  const SNPPlanes& getCurrentPlanes() const override { throw std::logic_error("no planes"); }
  std::unique_ptr<SNPWindow> makeCursor() const override { return std::make_unique<FixedSNPWindow>(codes); }

 private:
  std::vector<GenotypeCode> codes;
  std::uint32_t snpNumber = 1;
};

}  // namespace quiva::test
