/*
 * Checks how a requested level name and the level the processor supports combine into one choice,
 * and that the runnable levels run from portable to the supported one. A request that cannot be
 * met still yields the supported level, together with a message that quotes the request.
 */
#include "data/ProcessorLevel.h"

#include <gtest/gtest.h>

namespace quiva {
namespace {

TEST(ProcessorLevelTest, QuivaCpuCapsTheLevel) {
  using L = ProcessorLevel;
  struct Case {
    const char* requested;
    L supported;
    L level;
    const char* error;
  };
  // A null or empty request takes the supported level without an error. Names must match exactly:
  // "avx2 " is refused for its trailing space, which the message repeats.
  const Case cases[] = {
      {nullptr, L::avx512, L::avx512, ""},
      {"", L::avx2, L::avx2, ""},
      {"portable", L::avx512, L::portable, ""},
      {"avx2", L::avx512, L::avx2, ""},
      {"avx2", L::avx2, L::avx2, ""},
      {"avx512", L::avx512, L::avx512, ""},
      {"avx512", L::avx2, L::avx2, "QUIVA_CPU=avx512: this processor supports at most avx2!\n"},
      {"avx2", L::portable, L::portable, "QUIVA_CPU=avx2: this processor supports at most portable!\n"},
      {"avx", L::avx2, L::avx2, "QUIVA_CPU=avx: expected portable, avx2 or avx512!\n"},
      {"avx2 ", L::avx2, L::avx2, "QUIVA_CPU=avx2 : expected portable, avx2 or avx512!\n"},
  };
  for (const Case& c : cases) {
    const ProcessorLevelChoice choice = chooseProcessorLevel(c.requested, c.supported);
    EXPECT_EQ(choice.level, c.level) << (c.requested ? c.requested : "(unset)");
    EXPECT_EQ(choice.error, c.error);
  }
}

TEST(ProcessorLevelTest, RunnableLevelsEndAtTheSupportedOne) {
  const auto levels = getRunnableProcessorLevels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), ProcessorLevel::portable);
  EXPECT_EQ(levels.back(), getSupportedProcessorLevel());
}

}  // namespace
}  // namespace quiva
