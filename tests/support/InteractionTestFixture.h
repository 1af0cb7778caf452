// A fixture for the unit tests of one interaction test on the genotype
// tables: the two tables it reads, and its header and row as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "data/JointGenotypeCounts.h"

namespace quiva::test {

template <typename TestClass>
class InteractionTestFixture : public testing::Test {
 protected:
  /// A test bound to `cases` and `controls`, with the given p-value thresholds.
  std::unique_ptr<TestClass> make(double pValueCC = 0.0001, double pValueCO = -1) {
    auto test = std::make_unique<TestClass>(pValueCC, pValueCO < 0 ? pValueCC : pValueCO);
    test->setJointGenoTypeCounts(&cases, &controls);
    return test;
  }
  static std::string row(TestClass& test) {
    RowText text;
    test.outputResults(text);
    return std::string(text.view());
  }
  static std::string header(TestClass& test) {
    std::ostringstream text;
    test.outputHeader(text);
    return text.str();
  }
  static void evaluate(TestClass& test, bool tooClose = false) { test.evaluateStatistic(tooClose); }

  JointGenotypeCounts cases;
  JointGenotypeCounts controls;
};

}  // namespace quiva::test
