#include "base/NumberText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quiva {
namespace {

static_assert(std::endian::native == std::endian::little);

// 10^-16 to 10^22, correctly rounded; exact from 10^0 up.
constexpr double powersOfTen[] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7,
                                  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,  1e2,  1e3,
                                  1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11, 1e12, 1e13,
                                  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22};
double powerOfTen(int exponent) { return powersOfTen[exponent + 16]; }

/// For 0 to 999: the three digit characters, first in the lowest byte, and in
/// the highest byte how many of them are left without the trailing zeros.
struct ThreeDigits {
  std::uint32_t entries[1000];
  constexpr ThreeDigits() : entries() {
    for (std::uint32_t n = 0; n < 1000; ++n) {
      const std::uint32_t kept = n == 0 ? 0 : n % 100 == 0 ? 1 : n % 10 == 0 ? 2 : 3;
      entries[n] = ('0' + n / 100) | ('0' + n / 10 % 10) << 8 | ('0' + n % 10) << 16 | kept << 24;
    }
  }
};
constexpr ThreeDigits threeDigits;

void storeWord(char* text, std::uint64_t word) { std::memcpy(text, &word, 8); }

/// Six significant digits (100000 to 999999) whose first has the decimal
/// exponent `exponent` (-16 to 21), in "%g" layout. The digits are the
/// characters of one 64-bit word, first in the lowest byte; its stores may
/// write past the end, within the room.
char* writeSixDigits(char* text, std::uint32_t digits, int exponent) {
  const std::uint32_t high = threeDigits.entries[digits / 1000];
  const std::uint32_t low = threeDigits.entries[digits % 1000];
  const std::uint64_t word = (high & 0xffffff) | std::uint64_t{low & 0xffffff} << 24;
  const int kept = static_cast<int>(low >> 24 != 0 ? 3 + (low >> 24) : high >> 24);
  if (exponent < -4 || exponent >= 6) {
    text[0] = static_cast<char>(word);
    text[1] = '.';
    storeWord(text + 2, word >> 8);
    text += kept > 1 ? kept + 1 : 1;
    text[0] = 'e';
    text[1] = exponent < 0 ? '-' : '+';
    // The last two of the three digits of |exponent|.
    const std::uint32_t exponentDigits = threeDigits.entries[exponent < 0 ? -exponent : exponent] >> 8;
    text[2] = static_cast<char>(exponentDigits);
    text[3] = static_cast<char>(exponentDigits >> 8);
    return text + 4;
  }
  if (exponent >= 0) {
    const int integerDigits = exponent + 1;
    storeWord(text, word);
    text += integerDigits;
    if (kept <= integerDigits) return text;
    text[0] = '.';
    storeWord(text + 1, word >> (8 * integerDigits));
    return text + 1 + kept - integerDigits;
  }
  std::memcpy(text, "0.000000", 8);
  text += 1 - exponent;
  storeWord(text, word);
  return text + kept;
}

}  // namespace

char* writeReal(char* text, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto negative = static_cast<unsigned>(bits >> 63);
  const double magnitude = std::fabs(value);
  *text = '-';
  text += negative;
  // The fast path: magnitudes from 2^-53 to 2^70, inside the table.
  const int binaryExponent = static_cast<int>(bits >> 52 & 0x7ff) - 1023;
  if (static_cast<unsigned>(binaryExponent + 53) < 123u) {
    // floor(binaryExponent * log10(2)) is the decimal exponent or one below it.
    int exponent = (binaryExponent * 78913) >> 18;
    exponent += magnitude >= powerOfTen(exponent + 1);
    // Two correctly rounded steps (the power and the product) put y within
    // 2.3e-10 of magnitude * 10^(5 - exponent). So y rounds to the digits of
    // the exact value unless it lies near a half. A y just outside
    // [10^5, 10^6), where a power of ten is not exact, rounds to 100000 at
    // this exponent or to 1000000 at the one below: the same digits.
    const double y = magnitude * powerOfTen(5 - exponent);
    if (y >= 1e5 - 1e-6 && y < 1e6 + 1e-6) {
      // Adding 2^52 rounds to a whole number (to nearest, the default rounding),
      // which the low bits then hold.
      const double rounded = y + 0x1p52;
      auto digits = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(rounded) -
                                               std::bit_cast<std::uint64_t>(0x1p52));
      if (std::fabs(y - (rounded - 0x1p52)) < 0.5 - 1e-6) {
        if (digits == 1000000) {
          digits = 100000;
          ++exponent;
        }
        return writeSixDigits(text, digits, exponent);
      }
    }
  }
  if (std::isnan(value)) {
    text -= negative;
    std::memcpy(text, "nan", 3);
    return text + 3;
  }
  if (magnitude == 0) {
    *text = '0';
    return text + 1;
  }
  if (std::isinf(magnitude)) {
    std::memcpy(text, "inf", 3);
    return text + 3;
  }
  // Subnormal, far from 1, or near a half: exact, and slower.
  return std::to_chars(text, text + maxNumberTextSize - 1, magnitude, std::chars_format::general, 6).ptr;
}

char* writeUnsigned(char* text, std::uint64_t value) {
  if (value >= 1000000000) return std::to_chars(text, text + 20, value).ptr;
  // Groups of three digits; the first without its leading zeros.
  const auto number = static_cast<std::uint32_t>(value);
  const std::uint32_t groups = number >= 1000000 ? 3 : number >= 1000 ? 2 : 1;
  const std::uint32_t first = groups == 3 ? number / 1000000 : groups == 2 ? number / 1000 : number;
  const std::uint32_t firstDigits = first >= 100 ? 3 : first >= 10 ? 2 : 1;
  const std::uint32_t firstCharacters = threeDigits.entries[first] >> 8 * (3 - firstDigits);
  std::memcpy(text, &firstCharacters, 4);
  text += firstDigits;
  if (groups == 3) {
    std::memcpy(text, &threeDigits.entries[number / 1000 % 1000], 4);
    text += 3;
  }
  if (groups >= 2) {
    std::memcpy(text, &threeDigits.entries[number % 1000], 4);
    text += 3;
  }
  return text;
}

}  // namespace quiva
