// Writing SVG text: escaped strings and short numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quiva::plot {

std::string escapeXml(std::string_view text);

/// A coordinate: two decimals are finer than a pixel.
std::string num(double value);

/// A value that reads back exactly (17 digits).
std::string fullPrecision(double value);

/// A value for people: 3 significant digits.
std::string shortNumber(double value);

/// A whole number with thousands separated by commas: 12,345,678.
std::string groupedNumber(std::uint64_t value);

}  // namespace quiva::plot
