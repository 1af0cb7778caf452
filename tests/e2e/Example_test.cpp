// The default scan of the bundled example fileset finds its planted pair.
#include <gtest/gtest.h>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

class ExampleTest : public E2eTest {};

TEST_F(ExampleTest, DefaultScanReportsThePlantedPairOnly) {
  const std::string example = std::string(QUIVA_SOURCE_DIR) + "/example/example.bed";
  const RunResult result = run({"-so", example});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The values were confirmed by an independent computation of the joint
  // effects test over all 4,950 pairs (example/README.md).
  EXPECT_EQ(file("quiva.out"),
            "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 JE_CASE_LOG_OR JE_CASE_SE JE_CTRL_LOG_OR JE_CTRL_SE "
            "JE_CC_CHISQ JE_CC_P JE_CC_ALT JE_CO_CHISQ JE_CO_P JE_CO_ALT\n"
            "17 1 rs632950 888550 68 4 rs1207939 411631 1.08182 0.173891 -0.213693 0.188265 25.5529 "
            "4.30424e-07 N 38.7042 4.93154e-10 N\n");
  const std::string log = file("quiva.log");
  EXPECT_NE(log.find("Total SNP pairs calculated: 1206\nTotal SNP pair statistics passing threshold: 1\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quiva::test
