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

/// The room writeReal and writeUnsigned need: their texts are at most 20
/// characters, and they may write past the end of the text within the room.
inline constexpr std::size_t maxNumberTextSize = 24;

/// Writes `value` as printf's "%g" does (six significant digits, the shorter
/// of fixed and scientific notation, no trailing zeros; "inf", "-inf", "-0"),
/// and "nan" for every NaN. Needs maxNumberTextSize characters of room;
/// returns the end of the text.
char* writeReal(char* text, double value);

/// Writes `value` in plain decimal. Needs maxNumberTextSize characters of
/// room; returns the end of the text.
char* writeUnsigned(char* text, std::uint64_t value);

}  // namespace quiva
