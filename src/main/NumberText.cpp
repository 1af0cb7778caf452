#include "main/NumberText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quiva {
namespace {

// 10^-16 to 10^22, correctly rounded; exact from 10^0 up.
constexpr double powersOfTen[] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7,
                                  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,  1e2,  1e3,
                                  1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11, 1e12, 1e13,
                                  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22};
double powerOfTen(int exponent) { return powersOfTen[exponent + 16]; }

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* writeTwoDigits(char* text, std::uint32_t n) {
  std::memcpy(text, digitPairs + 2 * n, 2);
  return text + 2;
}

/// `magnitude` (positive) rounded to six significant digits: `digits` from
/// 100000 to 999999 and the decimal exponent of the first. False where double
/// arithmetic cannot settle the rounding (near a tie) and outside the table.
bool roundToSixDigits(double magnitude, std::uint32_t& digits, int& exponent) {
  if (!(magnitude >= 1e-16 && magnitude < 1e21)) return false;
  const int binaryExponent = static_cast<int>(std::bit_cast<std::uint64_t>(magnitude) >> 52) - 1023;
  // floor(binaryExponent * log10(2)) is the decimal exponent or one below it.
  exponent = (binaryExponent * 78913) >> 18;
  exponent += magnitude >= powerOfTen(exponent + 1);
  // Two correctly rounded steps (the power and the product): y is within
  // 2.3e-10 of magnitude * 10^(5 - exponent). So a fraction clear of one half
  // rounds as the exact value does, and y just outside [10^5, 10^6), where a
  // power of ten is not exact, stands for a value that rounds to 100000 at
  // the one exponent or to 1000000 at the one below: the same digits.
  const double y = magnitude * powerOfTen(5 - exponent);
  if (!(y >= 1e5 - 1e-6 && y < 1e6 + 1e-6)) return false;
  auto whole = static_cast<std::uint32_t>(y);
  const double fraction = y - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  whole += fraction > 0.5;
  if (whole >= 1000000) {
    whole /= 10;
    ++exponent;
  }
  digits = whole;
  return true;
}

std::uint64_t loadTwoDigits(std::uint32_t n) {
  std::uint16_t pair = 0;
  std::memcpy(&pair, digitPairs + 2 * n, 2);
  return pair;
}

void storeWord(char* text, std::uint64_t word) { std::memcpy(text, &word, 8); }

/// The six digits of roundToSixDigits in "%g" layout. The digits are kept as
/// the characters of one 64-bit word (the first in the lowest byte), and the
/// stores of whole words may write past the end, within the room.
char* writeSixDigits(char* text, std::uint32_t digits, int exponent) {
  static_assert(std::endian::native == std::endian::little);
  const std::uint64_t word =
      loadTwoDigits(digits / 10000) | loadTwoDigits(digits / 100 % 100) << 16 | loadTwoDigits(digits % 100) << 32;
  // The first digit is never 0, so some byte differs from '0'.
  const int kept = (63 - std::countl_zero(word ^ 0x303030303030u)) / 8 + 1;
  if (exponent < -4 || exponent >= 6) {
    text[0] = static_cast<char>(word);
    text[1] = '.';
    storeWord(text + 2, word >> 8);
    text += kept > 1 ? kept + 1 : 1;
    text[0] = 'e';
    text[1] = exponent < 0 ? '-' : '+';
    // Exponents of the fast path have two digits.
    return writeTwoDigits(text + 2, static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent));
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
  if (std::isnan(value)) {
    std::memcpy(text, "nan", 3);
    return text + 3;
  }
  *text = '-';
  text += std::signbit(value);
  const double magnitude = std::fabs(value);
  if (magnitude == 0) {
    *text = '0';
    return text + 1;
  }
  if (std::isinf(magnitude)) {
    std::memcpy(text, "inf", 3);
    return text + 3;
  }
  std::uint32_t digits = 0;
  int exponent = 0;
  if (roundToSixDigits(magnitude, digits, exponent)) return writeSixDigits(text, digits, exponent);
  // Exact, and slower: the same text as "%g".
  return std::to_chars(text, text + maxNumberTextSize - 1, magnitude, std::chars_format::general, 6).ptr;
}

char* writeUnsigned(char* text, std::uint64_t value) { return std::to_chars(text, text + 20, value).ptr; }

}  // namespace quiva
