/*
 * Prints the option sections of the usage text from the rows of an option table, and words default
 * values as a user would type them. The rows are walked once per section layout, so each section
 * keeps table order whatever other rows stand between its own. Nothing is kept between calls.
 */
#include "main/OptionTable.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>

#include "base/Output.h"

namespace quiva {

namespace {

struct SectionLayout {
  UsageSection section;
  const char* heading;
  std::size_t width;
};

// The sections print in this order. UsageSection::none has no entry, so its rows match no layout
// and stay unlisted.
constexpr SectionLayout sectionLayouts[] = {
    {UsageSection::general, "Options:\n", 14},
    {UsageSection::test, "Test Statistic Options:\n", 14},
    {UsageSection::subOption, "Individual Test Statistic Options:\n", 21},
};

// Pads but never cuts: at width 14, "-i2 file2.bed" (13 characters) gets one space before "--",
// and a longer text simply pushes its help to the right.
void outputUsageLine(std::string left, std::size_t width, const std::string& help) {
  if (left.size() < width) left.resize(width, ' ');
  out("  " + left + "-- " + help + "\n");
}

/// "-je-thcc" as the shared line shows it: "-**-thcc" (family codes hold no dash).
std::string getSharedName(const std::string& name) { return "-**" + name.substr(name.find('-', 1)); }

}  // namespace

void outputUsageSections(const std::vector<OptionRow>& rows) {
  for (const SectionLayout& layout : sectionLayouts) {
    out(layout.heading);
    std::vector<std::string> sharedShown;
    for (const OptionRow& row : rows) {
      std::string name = row.name;
      if (row.section == UsageSection::sharedSubOption && layout.section == UsageSection::subOption) {
        name = getSharedName(row.name);
        if (std::find(sharedShown.begin(), sharedShown.end(), name) != sharedShown.end()) continue;
        sharedShown.push_back(name);
      } else if (row.section != layout.section) {
        continue;
      }
      outputUsageLine(row.valueNames.empty() ? name : name + " " + row.valueNames, layout.width, row.help);
    }
    out("\n");
  }
}

std::string getTypedNumber(double value) {
  // The shortest scientific form: "1e+06", "1e-04", "5e+00", "2.5e-01".
  char scientific[32];
  const char* end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
  const std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
  // std::from_chars takes a minus sign but no plus, so only the plus is skipped: "1e+06" leaves
  // "06" and gives "1e6", "1e-04" leaves "-04" and gives "1e-4". "1e+03" falls through to the
  // plain form.
  if (text.starts_with("1e")) {
    int exponent = 0;
    const std::string_view digits = text.substr(text[2] == '+' ? 3 : 2);
    std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (exponent >= 4 || exponent <= -4) return "1e" + std::to_string(exponent);
  }
  std::ostringstream plain;
  plain << Real{value};
  return plain.str();
}

}  // namespace quiva
