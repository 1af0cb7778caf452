/*
 * Turns the options of the test families into table rows whose handlers act on the family and on
 * the shared list of statistics. A test option creates a statistic from the pending settings,
 * appends it and makes it current; the sub-options then change that current statistic. The
 * handlers of "-thcc", "-thco" and "-cellmin" also store their value, so it reaches statistics
 * created later, while the switches act only once the family is named. When no test was named,
 * createDefaultTest adds a joint effects test through the same path.
 */
#include "main/TestFamily.h"

#include <utility>

#include "statistics/JointEffects.h"

namespace quiva {

void TestFamily::addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) {
  rows.push_back({std::string("-") + code, ValueKind::none, "", help, getTestOptionSection(),
                  [this, &statistics](const OptionValue&) { addStatistic(statistics); }});
}

void TestFamily::addStatistic(StatisticsList& statistics) {
  statistics.push_back(createStatistic());
  // The list owns the statistic through a unique_ptr, so this plain pointer stays valid when the
  // vector grows, but not once the statistic is removed from the list.
  current = statistics.back().get();
  named = true;
}

OptionRow TestFamily::makeSubOptionRow(std::string_view suffix, ValueKind kind, std::string valueNames,
                                       std::string help, UsageSection section,
                                       std::function<void(const OptionValue&)> target) const {
  return {std::string("-") + code + "-" + std::string(suffix), kind, std::move(valueNames), std::move(help), section,
          std::move(target)};
}

OptionRow TestFamily::makeSuppressRow() {
  return makeSubOptionRow("so", ValueKind::none, "", "suppress results of test", UsageSection::sharedSubOption,
                          [this](const OptionValue&) {
                            // Nothing is stored here: given before the test option, the switch has
                            // no effect, and it does not carry over to a later test of the family.
                            if (named) current->setSuppressResults(true);
                          });
}

void InteractionTestFamily::addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) {
  TestFamily::addOptionRows(rows, statistics);
  const UsageSection shared = UsageSection::sharedSubOption;
  rows.push_back(makeSubOptionRow("thcc", ValueKind::number, "t", "p-value threshold for case/control test", shared,
                                  [this](const OptionValue& value) {
                                    // Stored even when a test exists: with "-je-thcc 0.01 -je -je"
                                    // both tests start at 0.01, and a value given between the two
                                    // changes the first and is the starting value of the second.
                                    pendingThresholdCC = value.number;
                                    if (named) current->setThresholdCC(pendingThresholdCC);
                                  }));
  rows.push_back(makeSubOptionRow("thco", ValueKind::number, "t", "p-value threshold for case only test", shared,
                                  [this](const OptionValue& value) {
                                    pendingThresholdCO = value.number;
                                    if (named) current->setThresholdCO(pendingThresholdCO);
                                  }));
  rows.push_back(makeSubOptionRow("th", ValueKind::number, "t", "p-value threshold for either test", shared,
                                  [this](const OptionValue& value) {
                                    // The hook runs whether or not the family is named;
                                    // JointEffectsFamily keeps the value there for its default
                                    // test.
                                    onBothThreshold(value.number);
                                    if (named) {
                                      current->setThresholdCC(value.number);
                                      current->setThresholdCO(value.number);
                                    }
                                  }));
  rows.push_back(makeSubOptionRow("cc-only", ValueKind::none, "", "perform case/control test only", shared,
                                  [this](const OptionValue&) {
                                    if (named) {
                                      // Both switches are set each time, so the last of "-cc-only"
                                      // and "-co-only" wins instead of the two together turning
                                      // both tests off.
                                      current->setCaseControlTest(true);
                                      current->setCaseOnlyTest(false);
                                    }
                                  }));
  rows.push_back(makeSubOptionRow("co-only", ValueKind::none, "", "perform case only test only", shared,
                                  [this](const OptionValue&) {
                                    if (named) {
                                      current->setCaseControlTest(false);
                                      current->setCaseOnlyTest(true);
                                    }
                                  }));
  rows.push_back(makeSuppressRow());
}

std::unique_ptr<Statistic> JointEffectsFamily::createStatistic() {
  return std::make_unique<JointEffects>(pendingThresholdCC, pendingThresholdCO, pendingCellMinimum);
}

void JointEffectsFamily::addOptionRows(std::vector<OptionRow>& rows, StatisticsList& statistics) {
  InteractionTestFamily::addOptionRows(rows, statistics);
  rows.push_back(makeSubOptionRow("cellmin", ValueKind::count, "m", "indiv. cell count minimum to do test",
                                  UsageSection::subOption, [this](const OptionValue& value) {
                                    pendingCellMinimum = value.count;
                                    // The cast holds because current is set only by addStatistic,
                                    // from this family's createStatistic, which makes a
                                    // JointEffects.
                                    if (named) static_cast<JointEffects*>(current)->setCellMinimum(pendingCellMinimum);
                                  }));
}

void JointEffectsFamily::createDefaultTest(StatisticsList& statistics) {
  // A given "-je-th" replaces both pending thresholds here, whatever the order: "-je-th 0.01
  // -je-thcc 0.001" without "-je" gives 0.01 for both. The test for -1 is exact because the field
  // holds that very constant until the option sets it.
  if (pendingBothThreshold != -1) {
    pendingThresholdCC = pendingBothThreshold;
    pendingThresholdCO = pendingBothThreshold;
  }
  addStatistic(statistics);
}

std::vector<std::string> JointEffectsFamily::getDefaultTestOptions() const {
  const std::string testOption = std::string("-") + getCode();
  // The case/control threshold stands for both under "-th", which is right while the two pending
  // thresholds are equal, as they are before any option is read.
  return {testOption, testOption + "-th " + getTypedNumber(pendingThresholdCC),
          testOption + "-cellmin " + getTypedNumber(pendingCellMinimum)};
}

TestFamilies makeTestFamilies() {
  TestFamilies families;
  families.push_back(std::make_unique<JointEffectsFamily>());
  addInteractionTestFamilies(families);
  addRegressionFamilies(families);
  addLinkageFamilies(families);
  return families;
}

}  // namespace quiva
