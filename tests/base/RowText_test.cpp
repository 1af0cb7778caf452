/*
 * Builds rows with RowText and the same text with std::string, and compares the two over 20000
 * rows.
 */
#include "base/RowText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quiva {
namespace {

std::string realText(double value) {
  char text[maxNumberTextSize];
  // The result of writeReal marks where the text ends, so no terminating zero is needed.
  return {text, writeReal(text, value)};
}

TEST(RowTextTest, AppendsEveryKindOfColumnAndGrows) {
  RowText row;
  std::string expected;
  for (std::uint32_t k = 0; k < 20000; ++k) {
    row << k << ' ' << std::string("rs") << ' ' << Real{k / 8.0} << ' ' << "NA" << ' '
        << std::uint64_t{k} * 1000000000 << '\n';
    // Widened before multiplying, since k = 5 already gives 5000000000, beyond 32 bits.
    expected += std::to_string(k) + " rs " + realText(k / 8.0) + " NA " +
                std::to_string(std::uint64_t{k} * 1000000000) + "\n";
  }
  EXPECT_EQ(row.view(), expected);
  EXPECT_EQ(row.size(), expected.size());
  EXPECT_EQ(row.take(), expected);
  // Taking the text must leave an empty row that can be filled again.
  EXPECT_TRUE(row.empty());
  row << "after " << Real{-0.0};
  EXPECT_EQ(row.view(), "after -0");
  row.clear();
  EXPECT_EQ(row.view(), "");
}

}  // namespace
}  // namespace quiva
