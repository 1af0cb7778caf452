// Numbers as the text of the results files, written into a caller's buffer
// without a stream: the same characters as a default-formatted text stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quiva {

/// A real number written as a default-formatted text stream writes it, except
/// that every NaN is written "nan" whatever its sign bit.
struct Real {
  double value;
};

/// Room that writeReal and writeUnsigned may need ("-2.22507e-308" is 13).
inline constexpr std::size_t maxNumberTextSize = 24;

/// Writes `value` as printf's "%g" does (six significant digits, the shorter
/// of fixed and scientific notation, no trailing zeros; "inf", "-inf", "-0"),
/// and "nan" for every NaN. Needs maxNumberTextSize characters of room;
/// returns the end of the text.
char* writeReal(char* text, double value);

/// Writes `value` in plain decimal; returns the end of the text.
char* writeUnsigned(char* text, std::uint64_t value);

}  // namespace quiva
