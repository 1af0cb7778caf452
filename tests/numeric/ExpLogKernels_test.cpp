#include "numeric/ExpLogKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace quiva {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// The same bits as the library, or NaN where it gives NaN.
void expectLibraryBits(const ExpLogKernels& kernels, const std::vector<double>& x, bool isExp, const char* what) {
  // Every length up to 13, so that each position of a last group of four is hit.
  for (std::size_t length = 0; length <= 13 && length <= x.size(); ++length) {
    for (std::size_t start = 0; start + length <= x.size(); start += length == 0 ? x.size() + 1 : length) {
      std::vector<double> out(length, -1.0);
      (isExp ? kernels.exps : kernels.logs)(x.data() + start, out.data(), length);
      for (std::size_t k = 0; k < length; ++k) {
        const double in = x[start + k], expected = isExp ? std::exp(in) : std::log(in);
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(out[k])) << what << " of " << in;
        } else {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(out[k]), std::bit_cast<std::uint64_t>(expected))
              << what << " of " << std::hexfloat << in << ": " << out[k] << " against " << expected;
        }
      }
    }
  }
}

/// Arguments of exp across its main path and past both ends of it (2^-54
/// and 512), the overflow and underflow ranges, and the special values; of
/// ln, the same for its main path, the polynomial near 1 and the values it
/// refuses.
std::vector<double> expArguments() {
  std::vector<double> x = {0.0,       -0.0,       0x1p-54,  -0x1p-54, 0x1.fffffffffffffp-55,
                           0x1p-1074, -0x1p-1022, 511.9999, 512.0,    -512.0,
                           709.78,    709.79,     -745.13,  -745.14,  -1000,
                           1000,      inf,        -inf,     nan};
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (double scale : {1e-10, 1e-3, 0.5, 3.0, 30.0, 600.0}) {
    for (int k = 0; k < 3000; ++k) x.push_back(scale * unit(random));
  }
  return x;
}

std::vector<double> logArguments() {
  std::vector<double> x = {1.0,           std::nextafter(1.0, 2.0),
                           1 - 0x1p-4,    std::nextafter(1 - 0x1p-4, 0.0),
                           1 + 0x1.09p-4, std::nextafter(1 + 0x1.09p-4, 0.0),
                           0.0,           -0.0,
                           -1.0,          0x1p-1074,
                           0x1p-1022,     0x1.fffffffffffffp+1023,
                           inf,           -inf,
                           nan,           2.0};
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int k = 0; k < 6000; ++k) x.push_back(1 + unit(random) * 0.2 - 0.1);
  for (int k = 0; k < 6000; ++k) x.push_back(std::ldexp(1 + unit(random), static_cast<int>(unit(random) * 80) - 40));
  return x;
}

TEST(ExpLogKernels, EveryLevelGivesTheLibrarysBits) {
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    SCOPED_TRACE(getProcessorLevelName(level));
    expectLibraryBits(getExpLogKernels(level), expArguments(), true, "exp");
    expectLibraryBits(getExpLogKernels(level), logArguments(), false, "log");
  }
}

// Where the processor has AVX2 and FMA and the C library gives the bits of
// glibc's FMA builds, the lanes are used, and must give its bits on far more
// values than the check at start-up tries.
TEST(ExpLogKernels, TheLanesGiveTheLibrarysBitsWhereTheyAreUsed) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") || !cLibraryGivesFmaBuildBits()) {
    EXPECT_FALSE(expLogKernelsAvx2MatchLibrary());
    GTEST_SKIP() << "the lanes are not used with this processor or C library";
  }
  ASSERT_TRUE(expLogKernelsAvx2MatchLibrary());
  expectLibraryBits(getExpLogKernelsAvx2(), expArguments(), true, "exp");
  expectLibraryBits(getExpLogKernelsAvx2(), logArguments(), false, "log");
  std::mt19937_64 random(5);
  std::vector<double> exps(1 << 20), logs(1 << 20), out(1 << 20);
  for (double& x : exps)
    x = std::bit_cast<double>(0x3c90000000000000 + random() % 0x0770000000000000) * (random() % 2 ? 1 : -1);
  for (double& x : logs) x = std::bit_cast<double>(0x0010000000000000 + random() % 0x7fe0000000000000);
  getExpLogKernelsAvx2().exps(exps.data(), out.data(), exps.size());
  std::size_t mismatches = 0;
  for (std::size_t k = 0; k < exps.size(); ++k) {
    mismatches += std::bit_cast<std::uint64_t>(out[k]) != std::bit_cast<std::uint64_t>(std::exp(exps[k]));
  }
  getExpLogKernelsAvx2().logs(logs.data(), out.data(), logs.size());
  for (std::size_t k = 0; k < logs.size(); ++k) {
    mismatches += std::bit_cast<std::uint64_t>(out[k]) != std::bit_cast<std::uint64_t>(std::log(logs[k]));
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace quiva
