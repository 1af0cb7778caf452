// A fixture for the unit tests of one interaction test on the genotype
// tables: the two tables it reads, the pair of them, and the test's header
// and row as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "analysis/PairView.h"
#include "data/JointGenotypeCounts.h"

namespace quiva::test {

template <typename TestClass>
class InteractionTestFixture : public testing::Test {
 protected:
  /// A test with the given p-value thresholds.
  static std::unique_ptr<TestClass> make(double pValueCC = 0.0001, double pValueCO = -1) {
    return std::make_unique<TestClass>(pValueCC, pValueCO < 0 ? pValueCC : pValueCO);
  }
  /// The pair of `cases` and `controls`, counted on its own.
  PairView pair(bool tooClose = false) const {
    PairView view;
    view.cases = &cases;
    view.controls = &controls;
    view.tooClose = tooClose;
    return view;
  }
  void evaluate(TestClass& test, bool tooClose = false) const { test.evaluateStatistic(pair(tooClose)); }
  /// The row of `evaluated`, the pair the test evaluated last.
  static std::string row(TestClass& test, const PairView& evaluated) {
    RowText text;
    test.outputResults(text, evaluated);
    return std::string(text.view());
  }
  std::string row(TestClass& test) const { return row(test, pair()); }
  static std::string header(TestClass& test) {
    std::ostringstream text;
    test.outputHeader(text);
    return text.str();
  }

  JointGenotypeCounts cases;
  JointGenotypeCounts controls;
};

}  // namespace quiva::test
