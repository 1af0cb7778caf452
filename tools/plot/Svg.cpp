/*
 * Formats text and numbers as the strings that go into the SVG.
 */
#include "Svg.h"

#include <cstdio>

namespace quiva::plot {

std::string escapeXml(std::string_view text) {
  std::string escaped;
  // Each character is replaced once, so the ampersands added here are not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  // Trimming zeros stops at the point, so 100.00 becomes 100 and 12.50 becomes 12.5.
  if (s.back() == '.') s.pop_back();
  // -0.004 rounds to -0.00, which is trimmed to -0.
  if (s == "-0") s = "0";
  return s;
}

std::string fullPrecision(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

std::string groupedNumber(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the number of digits left is a multiple of three: 1234567 gets one before
    // the 2 and one before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace quiva::plot
