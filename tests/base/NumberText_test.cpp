#include "base/NumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quiva {
namespace {

std::string realText(double value) {
  char text[maxNumberTextSize];
  return {text, writeReal(text, value)};
}

/// What a default-formatted text stream writes, but "nan" for every NaN.
std::string streamText(double value) {
  if (std::isnan(value)) return "nan";
  std::ostringstream text;
  text << value;
  return text.str();
}

void expectStreamText(double value) {
  EXPECT_EQ(realText(value), streamText(value)) << std::hexfloat << value;
}

TEST(WriteRealTest, WritesWhatAStreamWritesForHardValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double max = std::numeric_limits<double>::max();
  const double denormMin = std::numeric_limits<double>::denorm_min();
  const double normalMin = std::numeric_limits<double>::min();
  // Ties of the sixth digit that doubles hold exactly go to the even digit.
  const std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.5, 2.5, 10, 100000, 999999, 1e6, -1e6, 1234567, 123456789, 4294967296.0,
      0.0001, 0.00010000000000000002, 0.00009999999999999999, 0.000099999949, 0.00009999995, 0.0000999999,
      0.00001, 0.000123456, 0.00123456, 0.9999994999999, 0.9999995, 0.99999950000001, 9.999995, 99999.95,
      999999.4999999999, 999999.5, 999999.5000000001, 9999995, 99999.25, 12345.25, 123456.5, 123457.5, 1234565,
      1234575, 0.15625, 1.0000005, 1.0000015, std::nextafter(1.0000005, 0.0), std::nextafter(1.0000005, 2.0),
      1e-16, std::nextafter(1e-16, 0.0), 1e-17, 9.999995e-17, 1e21, std::nextafter(1e21, 0.0), 9.999995e20,
      9.9999949e20, 1e22, 1.5239706e-23, 1e-100, 1e100, 3.8414588, 6.6348966, 1e-300, 1e300, 1.7e308, max,
      -max, normalMin, std::nextafter(normalMin, 0.0), denormMin, -denormMin, 1e-310, 4.9406564584124654e-320,
      inf, -inf};
  for (double value : values) {
    expectStreamText(value);
    expectStreamText(-value);
  }
  EXPECT_EQ(realText(nan), "nan");
  EXPECT_EQ(realText(-nan), "nan");
  EXPECT_EQ(realText(std::copysign(std::numeric_limits<double>::signaling_NaN(), -1.0)), "nan");
  EXPECT_EQ(realText(-0.0), "-0");
  EXPECT_EQ(realText(-inf), "-inf");
  EXPECT_EQ(realText(999999.5), "1e+06");
  EXPECT_EQ(realText(123456.5), "123456");
  EXPECT_EQ(realText(0.0001), "0.0001");
  EXPECT_EQ(realText(0.00001), "1e-05");
}

TEST(WriteRealTest, WritesWhatAStreamWritesForRandomDoubles) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> decimalExponent(-20, 23);
  std::uniform_int_distribution<std::int64_t> sixDigits(100000, 999999);
  std::uniform_int_distribution<int> tieExponent(-22, 22);
  for (int k = 0; k < 100000; ++k) {
    // Any bit pattern: subnormals, huge and tiny exponents, NaNs of either sign.
    expectStreamText(std::bit_cast<double>(random()));
    // The range of the results columns, evenly in log scale.
    const double value = std::pow(10.0, decimalExponent(random));
    expectStreamText((random() & 1) ? value : -value);
    // Beside and on decimal ties of the sixth digit.
    const double tie = (10 * static_cast<double>(sixDigits(random)) + 5) * std::pow(10.0, tieExponent(random));
    expectStreamText(tie);
    expectStreamText(std::nextafter(tie, 0.0));
    expectStreamText(std::nextafter(tie, 1e308));
    // Small dyadic fractions, which hold exact ties.
    expectStreamText(static_cast<double>(random() % 4000000) / static_cast<double>(1u << (random() % 16)));
  }
}

TEST(WriteUnsignedTest, PlainDecimal) {
  std::vector<std::uint64_t> values = {4294967295u, std::numeric_limits<std::uint64_t>::max()};
  // Each count of digits and each group of three with its zeros.
  for (std::uint64_t power = 1; power <= 10000000000; power *= 10) {
    for (const std::uint64_t value : {power - 1, power, power + 1, 2 * power + 3, 7 * power}) values.push_back(value);
  }
  for (std::uint64_t value = 0; value < 2000; ++value) values.push_back(value * 1000 + value % 1000);
  for (const std::uint64_t value : values) {
    char text[maxNumberTextSize];
    EXPECT_EQ(std::string(text, writeUnsigned(text, value)), std::to_string(value));
  }
}

}  // namespace
}  // namespace quiva
