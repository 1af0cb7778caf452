#include "main/TestFamily.h"

#include "statistics/JointEffects.h"

namespace quiva {

bool TestFamily::processOption(std::string_view suffix, const std::string& option, OptionReader& reader,
                               StatisticsList& statistics) {
  if (suffix.empty()) {
    addStatistic(statistics);
    return true;
  }
  return processSubOption(suffix, option, reader);
}

void TestFamily::addStatistic(StatisticsList& statistics) {
  statistics.push_back(createStatistic());
  current = statistics.back().get();
  named = true;
}

bool InteractionTestFamily::processSubOption(std::string_view suffix, const std::string& option,
                                             OptionReader& reader) {
  if (suffix == "thcc") {
    pendingThresholdCC = reader.readDouble(option);
    if (named) current->setThresholdCC(pendingThresholdCC);
  } else if (suffix == "thco") {
    pendingThresholdCO = reader.readDouble(option);
    if (named) current->setThresholdCO(pendingThresholdCO);
  } else if (suffix == "th") {
    const double p = reader.readDouble(option);
    onBothThreshold(p);
    if (named) {
      current->setThresholdCC(p);
      current->setThresholdCO(p);
    }
  } else if (suffix == "cc-only") {
    if (named) {
      current->setCaseControlTest(true);
      current->setCaseOnlyTest(false);
    }
  } else if (suffix == "co-only") {
    if (named) {
      current->setCaseControlTest(false);
      current->setCaseOnlyTest(true);
    }
  } else if (suffix == "so") {
    if (named) current->setSuppressResults(true);
  } else {
    return processExtraSubOption(suffix, option, reader);
  }
  return true;
}

std::unique_ptr<Statistic> JointEffectsFamily::createStatistic() {
  return std::make_unique<JointEffects>(pendingThresholdCC, pendingThresholdCO, pendingCellMinimum);
}

bool JointEffectsFamily::processExtraSubOption(std::string_view suffix, const std::string& option,
                                               OptionReader& reader) {
  if (suffix != "cellmin") return false;
  pendingCellMinimum = reader.readUnsigned(option);
  if (named) static_cast<JointEffects*>(current)->setCellMinimum(pendingCellMinimum);
  return true;
}

void JointEffectsFamily::createDefaultTest(StatisticsList& statistics) {
  if (pendingBothThreshold != -1) {
    pendingThresholdCC = pendingBothThreshold;
    pendingThresholdCO = pendingBothThreshold;
  }
  addStatistic(statistics);
}

TestFamilies makeTestFamilies() {
  TestFamilies families;
  families.push_back(std::make_unique<JointEffectsFamily>());
  addGenotypeTableFamilies(families);
  addRegressionFamilies(families);
  return families;
}

}  // namespace quiva
