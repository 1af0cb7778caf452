// The pair loop's regression fits allocate nothing once the first pair has
// sized their working space. Counts every allocation of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "reference/FixedSNPWindow.h"
#include "reference/RegressionFiles.h"
#include "reference/RegressionRows.h"
#include "regression/LinearRegression.h"
#include "regression/LogisticRegression.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// GCC 12 takes the malloc inside the replaced operator new for a mismatch
// with the free in the replaced operator delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quiva {
namespace {

TEST(AllocationTest, EvaluatingAPairAllocatesNothing) {
  test::Rng rng(91);
  test::Simulation sim;
  sim.subjects = 300;
  sim.noOfCovariates = 2;
  sim.covariateEffects = {0.4, -0.3};
  const test::Dataset data = test::simulateDataset(rng, sim, {0.3, 0.35, 0.2, 0.25, 0.0});

  test::TempDir dir;
  test::Fileset fam{dir, "data"};
  for (std::size_t s = 0; s < data.traits.size(); ++s) fam.phenotypes.push_back(std::to_string(data.traits[s]));
  fam.writeFam();
  test::writeFile(dir.file("covariates.txt"), test::covariateFileText(data.covariates, 2));

  JointGenotypeCounts cases, controls;
  test::FixedSNPWindow window1{data.snps[0]}, window2{data.snps[1]};
  std::vector<std::unique_ptr<LogLinearRegression>> statistics;
  for (bool covariates : {false, true}) {
    statistics.push_back(std::make_unique<LogisticRegression>(1.0));
    statistics.push_back(std::make_unique<LinearRegression>(1.0));
    // Below 1 the linear test screens pairs before fitting them exactly.
    statistics.push_back(std::make_unique<LinearRegression>(0.05));
    for (std::size_t k = statistics.size() - 3; k < statistics.size(); ++k) {
      if (covariates) statistics[k]->setCovariateFile(dir.file("covariates.txt"));
    }
  }
  // The `.fam` file holds the traits; the logistic test gets the statuses.
  const Subjects withTraits = Subjects::read(fam.famFileName());
  std::vector<FamRecord> records = withTraits.getRecords();
  for (std::size_t s = 0; s < records.size(); ++s) records[s].phenotype = data.statuses[s];
  const Subjects withStatuses(fam.famFileName(), records);
  for (auto& statistic : statistics) {
    const bool logistic = dynamic_cast<LogisticRegression*>(statistic.get()) != nullptr;
    statistic->setSubjects(logistic ? withStatuses : withTraits);
  }

  auto evaluatePair = [&](std::size_t i, std::size_t j) {
    window1.setCodes(data.snps[i]);
    window2.setCodes(data.snps[j]);
    cases.resetCounts();
    controls.resetCounts();
    for (std::size_t s = 0; s < data.statuses.size(); ++s) {
      if (data.statuses[s] == 2) cases.addCount(data.snps[i][s], data.snps[j][s]);
      if (data.statuses[s] == 1) controls.addCount(data.snps[i][s], data.snps[j][s]);
    }
    const PairView pair{window1.getSNPNumber(), window2.getSNPNumber(), &cases, &controls, &window1, &window2};
    for (auto& statistic : statistics) {
      statistic->setThresholdPassedFalse();
      statistic->evaluateStatistic(pair);
    }
  };
  evaluatePair(0, 1);
  long before = 0, after = 0;
  for (std::size_t i = 0; i < data.snps.size(); ++i) {
    for (std::size_t j = i + 1; j < data.snps.size(); ++j) {
      before = allocations.load();
      evaluatePair(i, j);
      after = allocations.load();
      EXPECT_EQ(after - before, 0) << i + 1 << "," << j + 1;
    }
  }
}

}  // namespace
}  // namespace quiva
