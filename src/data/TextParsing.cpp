/*
 * Checks numbers against one decimal grammar before converting them, and cuts text lines into
 * fields. Both parsers first let `splitDecimal` take the text apart: the floating-point one then
 * leaves the value to strtod, the unsigned one works it out from the digits in integers. The
 * record reader passes each line through `splitFields` and keeps views into its own line buffer,
 * so a record's fields last only until the next read.
 */
#include "data/TextParsing.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/Output.h"

namespace quiva {

namespace {

/// The parts of a decimal number as written: [sign] digits [. digits] [e [sign] digits].
struct DecimalText {
  bool negative = false;
  std::string_view integerDigits;
  std::string_view fractionDigits;
  /// The exponent, saturated far beyond any exponent that could matter.
  std::int64_t exponent = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view takeDigits(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// Expects freshly constructed `parts`, since absent pieces are not reset; on false they may be
// partly filled.
bool splitDecimal(std::string_view text, DecimalText& parts) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    parts.negative = text[pos] == '-';
    ++pos;
  }
  parts.integerDigits = takeDigits(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    parts.fractionDigits = takeDigits(text, pos);
  }
  // One side of the point is enough: ".5" and "5." pass, "." and "+" do not.
  if (parts.integerDigits.empty() && parts.fractionDigits.empty()) return false;

  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negativeExponent = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negativeExponent = text[pos] == '-';
      ++pos;
    }
    const std::string_view exponentDigits = takeDigits(text, pos);
    if (exponentDigits.empty()) return false;
    constexpr std::int64_t saturation = 1'000'000'000;
    std::int64_t exponent = 0;
    for (char c : exponentDigits) {
      // Stops growing at the first value of at least 10^9, which keeps it below 10^10 however many
      // digits follow, so it cannot overflow.
      if (exponent < saturation) exponent = exponent * 10 + (c - '0');
    }
    parts.exponent = negativeExponent ? -exponent : exponent;
  }
  return pos == text.size();
}

}  // namespace

bool isFieldSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && isFieldSeparator(line[pos])) ++pos;
    if (pos == line.size()) return;
    const std::size_t start = pos;
    while (pos < line.size() && !isFieldSeparator(line[pos])) ++pos;
    fields.push_back(line.substr(start, pos - start));
  }
}

bool parseFiniteDecimal(std::string_view text, double& value) {
  DecimalText parts;
  if (!splitDecimal(text, parts)) return false;
  // The grammar is a subset of what strtod reads, so it consumes the whole text.
  const std::string terminated(text);
  char* end = nullptr;
  const double parsed = std::strtod(terminated.c_str(), &end);
  // A text such as "1e999" fits the grammar but overflows to infinity, and is refused here.
  if (end != terminated.c_str() + terminated.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool parseUnsigned32(std::string_view text, std::uint32_t& value) {
  DecimalText parts;
  // A minus sign is refused even before zero, so "-0" fails.
  if (!splitDecimal(text, parts) || parts.negative) return false;

  // Decide from the digits themselves: the value is digits x 10^exponent, and
  // a double could round a fraction such as 4294967295.0000000001 away.
  const std::size_t noOfIntegerDigits = parts.integerDigits.size();
  const std::size_t noOfDigits = noOfIntegerDigits + parts.fractionDigits.size();
  auto digitAt = [&](std::size_t i) {
    return i < noOfIntegerDigits ? parts.integerDigits[i] : parts.fractionDigits[i - noOfIntegerDigits];
  };
  std::size_t first = 0;
  while (first < noOfDigits && digitAt(first) == '0') ++first;
  // With no digit but zeros the exponent does not matter: "0e99" is 0.
  if (first == noOfDigits) {
    value = 0;
    return true;
  }
  // Stops at `first` at the latest, whose digit is not zero.
  std::size_t last = noOfDigits - 1;
  while (digitAt(last) == '0') --last;

  // Significant digits first..last times 10^scale.
  const std::int64_t scale = parts.exponent - static_cast<std::int64_t>(parts.fractionDigits.size()) +
                             static_cast<std::int64_t>(noOfDigits - 1 - last);
  const auto noOfSignificant = static_cast<std::int64_t>(last - first + 1);
  // The last significant digit is not zero, so a negative scale leaves a fraction: "1.5" has scale
  // -1, while "1.5e1" has scale 0 and gives 15. More than 10 digits exceed the range, and the
  // limit of 10 keeps the loops below short and `whole` within 64 bits.
  if (scale < 0 || noOfSignificant + scale > 10) return false;

  std::uint64_t whole = 0;
  for (std::size_t i = first; i <= last; ++i) whole = whole * 10 + static_cast<std::uint64_t>(digitAt(i) - '0');
  for (std::int64_t i = 0; i < scale; ++i) whole *= 10;
  if (whole > std::numeric_limits<std::uint32_t>::max()) return false;
  value = static_cast<std::uint32_t>(whole);
  return true;
}

RecordLineReader::RecordLineReader(std::istream& stream, std::string fileName, std::size_t noOfFields,
                                   bool extraFieldsAllowed)
    : stream(stream), fileName(std::move(fileName)), noOfFields(noOfFields), extraFieldsAllowed(extraFieldsAllowed) {}

bool RecordLineReader::readRecord() {
  while (std::getline(stream, line)) {
    ++lineNumber;
    splitFields(line, fields);
    if (fields.empty()) continue;
    if (fields.size() < noOfFields || (fields.size() > noOfFields && !extraFieldsAllowed)) {
      fail("Line " + std::to_string(lineNumber) + " of " + fileName + " has " + std::to_string(fields.size()) +
           " fields, expected " + std::to_string(noOfFields) + "!\n");
    }
    return true;
  }
  // The views would otherwise point into a line that the failed read may have changed.
  fields.clear();
  return false;
}

}  // namespace quiva
