#include "data/GenotypePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "data/JointGenotypeCounting.h"
#include "data/ProcessorLevel.h"
#include "data/SNPWindow.h"
#include "support/Fileset.h"

namespace quiva {
namespace {

/// Packs codes as a `.bed` block: 0 -> 11, 1 -> 10, 2 -> 00, missing -> 01.
std::vector<std::uint8_t> pack(const std::vector<GenotypeCode>& codes) {
  constexpr std::uint8_t pairOfCode[4] = {3, 2, 0, 1};
  std::vector<std::uint8_t> block((codes.size() + 3) / 4, 0);
  for (std::size_t i = 0; i < codes.size(); ++i) block[i / 4] |= pairOfCode[codes[i]] << (2 * (i % 4));
  return block;
}

/// The tables of one pair at one level, by the kernel without an anchor
/// and by the anchored one (the second SNP's missing genotypes listed).
struct LevelTables {
  JointGenotypeCounts cases, controls;
  JointGenotypeCounts anchoredCases, anchoredControls;
};

/// Builds both SNPs' planes at `level`, checks them against the planes built
/// subject by subject and the second SNP's lists against its codes, and
/// counts the pair's tables with that level's kernels.
LevelTables countAtLevel(ProcessorLevel level, const std::vector<std::uint8_t>& statuses,
                         const std::vector<GenotypeCode>& first, const std::vector<GenotypeCode>& second,
                         GenotypeTables tables = GenotypeTables::both) {
  const SubjectGroups groups(statuses);
  std::vector<SNPPlanes> views;
  std::vector<std::vector<std::uint64_t>> planes;
  // Filled with a marker, so that an entry written past the lists shows.
  std::vector<std::uint32_t> missingLists(groups.getMissingListCapacity() + 1, 0xDEADBEEF);
  for (const std::vector<GenotypeCode>* codes : {&first, &second}) {
    // Filled with ones, so a word the planes never write shows.
    planes.emplace_back(groups.getWordsPerSNP(), ~std::uint64_t{0});
    groups.buildPlanes(pack(*codes).data(), planes.back().data(), level);
    std::vector<std::uint64_t> bySubject(groups.getWordsPerSNP(), ~std::uint64_t{0});
    groups.buildPlanesBySubject(pack(*codes).data(), bySubject.data());
    EXPECT_EQ(bySubject, planes.back()) << statuses.size();
    views.push_back(makeSNPPlanes(groups, planes.back().data(), codes == &second ? missingLists.data() : nullptr,
                                  level));
  }
  // The listed subjects are, group by group, those missing at the second SNP.
  std::vector<std::uint32_t> expectedLists[2];
  std::uint32_t bitInGroup[2] = {0, 0};
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    if (statuses[i] != 1 && statuses[i] != 2) continue;
    const int group = statuses[i] == 2 ? 0 : 1;
    if (second[i] == missingGenotype) expectedLists[group].push_back(bitInGroup[group]);
    ++bitInGroup[group];
  }
  const GroupPlanes* secondGroups[2] = {&views[1].cases, &views[1].controls};
  const std::size_t words[2] = {groups.getCaseWords(), groups.getControlWords()};
  for (int group = 0; group < 2; ++group) {
    const GroupPlanes& view = *secondGroups[group];
    EXPECT_EQ(view.noOfMissing, expectedLists[group].size());
    const bool listed = expectedLists[group].size() <= SubjectGroups::getMissingListLimit(words[group]);
    EXPECT_EQ(view.missingSubjects != nullptr, listed) << group;
    if (listed) {
      EXPECT_EQ(std::vector<std::uint32_t>(view.missingSubjects, view.missingSubjects + view.noOfMissing),
                expectedLists[group]);
    }
  }
  EXPECT_EQ(missingLists.back(), 0xDEADBEEF);

  LevelTables result;
  getJointGenotypeCounter(level)(views[0], views[1], groups.getCaseWords(), groups.getControlWords(), result.cases,
                                 result.controls, tables);
  PairAnchor anchor(groups);
  anchor.prepare(views[0]);
  getAnchoredGenotypeCounter(level)(anchor, views[1], result.anchoredCases, result.anchoredControls, tables);
  return result;
}

void expectSameTables(const JointGenotypeCounts& actual, const JointGenotypeCounts& expected) {
  EXPECT_EQ(actual.counts, expected.counts);
  EXPECT_EQ(actual.total, expected.total);
}

/// Both kernels of every runnable level against the subject-by-subject count.
void expectEveryLevelCounts(const std::vector<std::uint8_t>& statuses, const std::vector<GenotypeCode>& first,
                            const std::vector<GenotypeCode>& second) {
  JointGenotypeCounts expectedCases, expectedControls;
  countJointGenotypes(first.data(), second.data(), statuses.data(), static_cast<std::uint32_t>(statuses.size()),
                      expectedCases, expectedControls);
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    SCOPED_TRACE(getProcessorLevelName(level));
    const LevelTables tables = countAtLevel(level, statuses, first, second);
    expectSameTables(tables.cases, expectedCases);
    expectSameTables(tables.controls, expectedControls);
    expectSameTables(tables.anchoredCases, expectedCases);
    expectSameTables(tables.anchoredControls, expectedControls);
  }
}

/// Every level's planes and kernel must agree with the subject-by-subject
/// count, whatever the group sizes (multiples of 64 or not), statuses and
/// missing genotypes.
TEST(GenotypePlanesTest, EveryLevelAgreesWithTheScalarKernel) {
  std::mt19937 random(77);
  struct Shape {
    std::uint32_t subjects;
    double missing;  // share of missing genotypes; 0 exercises the subtraction paths
  };
  const Shape shapes[] = {{1, 0}, {5, 0}, {63, 0}, {64, 0.1}, {65, 0}, {130, 0.05}, {1001, 0}, {4099, 0.02}};
  for (const Shape& shape : shapes) {
    for (int repeat = 0; repeat < 6; ++repeat) {
      std::uniform_int_distribution<int> statusOf(0, 2);
      std::uniform_int_distribution<int> codeOf(0, 2);
      std::bernoulli_distribution isMissing(shape.missing);
      std::vector<std::uint8_t> statuses(shape.subjects);
      for (auto& s : statuses) s = static_cast<std::uint8_t>(statusOf(random));
      auto snp = [&](bool allowMissing) {
        std::vector<GenotypeCode> codes(shape.subjects);
        for (auto& c : codes) c = allowMissing && isMissing(random) ? 3 : static_cast<GenotypeCode>(codeOf(random));
        return codes;
      };
      // One SNP with missing genotypes only some of the time, so all four
      // kernel variants run.
      const std::vector<GenotypeCode> first = snp(repeat % 2 == 0);
      const std::vector<GenotypeCode> second = snp(repeat / 2 % 2 == 0);
      SCOPED_TRACE(std::to_string(shape.subjects) + " subjects, repeat " + std::to_string(repeat));
      expectEveryLevelCounts(statuses, first, second);
    }
  }
}

/// Cells that hold a whole large group: the vector kernels add bit counts up
/// in bytes, which must be summed before they pass 255.
TEST(GenotypePlanesTest, LargeGroupsInOneCellCountExactly) {
  const std::uint32_t noOfSubjects = 20000;
  std::vector<std::uint8_t> statuses(noOfSubjects, 2);
  for (std::uint32_t i = 0; i < noOfSubjects; i += 7) statuses[i] = 1;
  for (bool withMissing : {false, true}) {
    std::vector<GenotypeCode> first(noOfSubjects, 0);
    std::vector<GenotypeCode> second(noOfSubjects, 1);
    if (withMissing) first[5] = second[noOfSubjects - 2] = missingGenotype;
    SCOPED_TRACE(withMissing ? "missing" : "none missing");
    expectEveryLevelCounts(statuses, first, second);
  }
}

/// Where the missing genotypes lie decides which cells the anchored kernel
/// counts and which it derives; each placement against the twin.
TEST(GenotypePlanesTest, MissingGenotypesAnywhereCountExactly) {
  // 70 cases and 70 controls, alternating: each group's subjects 63 and 64
  // lie on either side of a word boundary, and subject 69 is its last.
  constexpr std::size_t subjects = 140;
  std::vector<std::uint8_t> statuses(subjects);
  for (std::size_t i = 0; i < subjects; ++i) statuses[i] = i % 2 == 0 ? 2 : 1;
  auto codes = [](std::uint32_t seed) {
    std::vector<GenotypeCode> snp(subjects);
    for (std::size_t i = 0; i < subjects; ++i) snp[i] = static_cast<GenotypeCode>((i * seed + i / 3) % 3);
    return snp;
  };
  // Subjects by their place in the cases (even) and in the controls (odd).
  auto caseNo = [](std::size_t k) { return 2 * k; };
  auto controlNo = [](std::size_t k) { return 2 * k + 1; };
  struct Case {
    const char* name;
    std::vector<std::size_t> missingAtFirst;
    std::vector<std::size_t> missingAtSecond;
  };
  const std::vector<Case> cases = {
      {"neither", {}, {}},
      {"first only", {caseNo(0), controlNo(63), caseNo(64)}, {}},
      {"second only", {}, {caseNo(63), caseNo(64), controlNo(69)}},
      {"both, different subjects", {caseNo(5), controlNo(7)}, {caseNo(6), controlNo(8), controlNo(64)}},
      {"a subject missing at both", {caseNo(63), controlNo(0)}, {caseNo(63), caseNo(2), controlNo(0)}},
      {"last subjects", {caseNo(69), controlNo(69)}, {caseNo(69), controlNo(68)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GenotypeCode> first = codes(5), second = codes(7);
    for (std::size_t i : c.missingAtFirst) first[i] = missingGenotype;
    for (std::size_t i : c.missingAtSecond) second[i] = missingGenotype;
    expectEveryLevelCounts(statuses, first, second);
  }
  // Every genotype missing at one SNP or both: more than a list holds, so
  // those pairs are counted without the lists.
  const std::vector<GenotypeCode> allMissing(subjects, missingGenotype);
  expectEveryLevelCounts(statuses, allMissing, codes(7));
  expectEveryLevelCounts(statuses, codes(5), allMissing);
  expectEveryLevelCounts(statuses, allMissing, allMissing);
  // Just at the limit, which is listed, and one above it, which is not, at
  // either SNP (the anchor lists its own).
  const std::uint32_t limit = SubjectGroups::getMissingListLimit(2);
  for (std::uint32_t extra : {0u, 1u}) {
    std::vector<GenotypeCode> first = codes(5), second = codes(7);
    for (std::uint32_t k = 0; k < limit + extra; ++k) second[caseNo(k)] = missingGenotype;
    first[caseNo(1)] = first[caseNo(40)] = missingGenotype;
    expectEveryLevelCounts(statuses, first, second);
    first = codes(5);
    second = codes(7);
    for (std::uint32_t k = 0; k < limit + extra; ++k) first[controlNo(69 - k)] = missingGenotype;
    second[controlNo(3)] = second[controlNo(69)] = missingGenotype;
    expectEveryLevelCounts(statuses, first, second);
  }
}

/// A scan whose statistics read one table counts that one alone.
TEST(GenotypePlanesTest, CountsOnlyTheTablesAskedFor) {
  const std::vector<std::uint8_t> statuses = {2, 1, 2, 1, 2, 1};
  const SubjectGroups groups(statuses);
  std::vector<std::uint64_t> planes1(groups.getWordsPerSNP()), planes2(groups.getWordsPerSNP());
  groups.buildPlanes(pack({0, 1, 2, 0, 1, 3}).data(), planes1.data());
  groups.buildPlanes(pack({1, 1, 0, 2, 3, 0}).data(), planes2.data());
  const SNPPlanes first = makeSNPPlanes(groups, planes1.data());
  const SNPPlanes second = makeSNPPlanes(groups, planes2.data());
  std::vector<std::uint32_t> missingLists(groups.getMissingListCapacity());
  const SNPPlanes listedSecond = makeSNPPlanes(groups, planes2.data(), missingLists.data());
  PairAnchor anchor(groups);
  anchor.prepare(first);
  JointGenotypeCounts expectedCases, expectedControls;
  countJointGenotypesFromPlanes(first, second, groups.getCaseWords(), groups.getControlWords(), expectedCases,
                                expectedControls);
  JointGenotypeCounts stale;
  stale.total = 99;
  stale.counts[1][2] = 99;
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    const JointGenotypeCounter count = getJointGenotypeCounter(level);
    struct Case {
      GenotypeTables tables;
      const JointGenotypeCounts& cases;
      const JointGenotypeCounts& controls;
    };
    for (const Case& c : {Case{GenotypeTables::cases, expectedCases, stale},
                          Case{GenotypeTables::controls, stale, expectedControls},
                          Case{GenotypeTables::none, stale, stale}}) {
      SCOPED_TRACE(getProcessorLevelName(level) + std::string(" ") + std::to_string(static_cast<int>(c.tables)));
      JointGenotypeCounts cases = stale, controls = stale;
      count(first, second, groups.getCaseWords(), groups.getControlWords(), cases, controls, c.tables);
      expectSameTables(cases, c.cases);
      expectSameTables(controls, c.controls);
      cases = stale;
      controls = stale;
      getAnchoredGenotypeCounter(level)(anchor, listedSecond, cases, controls, c.tables);
      expectSameTables(cases, c.cases);
      expectSameTables(controls, c.controls);
    }
  }
}

TEST(GenotypePlanesTest, GroupsWithoutSubjectsGiveEmptyTables) {
  const std::vector<std::uint8_t> statuses = {0, 2, 0};  // no controls
  const SubjectGroups groups(statuses);
  EXPECT_EQ(groups.getControlWords(), 0u);
  std::vector<std::uint64_t> planes(groups.getWordsPerSNP());
  groups.buildPlanes(pack({1, 1, 2}).data(), planes.data());
  JointGenotypeCounts cases, controls;
  const SNPPlanes view = makeSNPPlanes(groups, planes.data());
  countJointGenotypesFromPlanes(view, view, groups.getCaseWords(), groups.getControlWords(), cases, controls);
  EXPECT_EQ(cases.total, 1u);
  EXPECT_EQ(cases.counts[1][1], 1u);
  EXPECT_EQ(controls.total, 0u);
  std::vector<std::uint32_t> missingLists(groups.getMissingListCapacity());
  PairAnchor anchor(groups);
  anchor.prepare(view);
  JointGenotypeCounts anchoredCases, anchoredControls;
  countJointGenotypesFromPlanes(anchor, makeSNPPlanes(groups, planes.data(), missingLists.data()), anchoredCases,
                                anchoredControls);
  expectSameTables(anchoredCases, cases);
  expectSameTables(anchoredControls, controls);
}

/// Every window kind, and every cursor made from it, delivers the same planes.
TEST(GenotypePlanesTest, WindowsAndTheirCursorsDeliverTheSamePlanes) {
  test::TempDir dir;
  test::Fileset fileset{dir, "planes"};
  std::mt19937 random(3);
  // One genotype in 20 missing: some SNPs list their missing genotypes, some have too many.
  std::discrete_distribution<int> codeOf({19, 19, 19, 3});
  fileset.genotypes.assign(6, test::GenotypeRow(70));
  for (auto& row : fileset.genotypes) {
    for (auto& c : row) c = static_cast<std::uint8_t>(codeOf(random));
  }
  fileset.write();
  std::vector<std::uint8_t> statuses(70);
  for (std::size_t i = 0; i < statuses.size(); ++i) statuses[i] = static_cast<std::uint8_t>(i % 3);
  const SubjectGroups groups(statuses);

  std::vector<std::unique_ptr<SNPWindow>> windows;
  windows.push_back(std::make_unique<SNPWindowReadFromFile>(70, 2, fileset.bedFileName(), true, &groups));
  windows.push_back(std::make_unique<SNPWindowStoreAllDataBinary>(70, 2, fileset.bedFileName(), 6, &groups));
  windows.push_back(std::make_unique<SNPWindowStoreAllData>(70, 2, fileset.bedFileName(), 6, &groups));
  for (std::size_t k = 1; k < 3; ++k) windows[k]->startWindowAtStart();
  for (std::size_t k = 0; k < 3; ++k) windows.push_back(windows[k]->makeCursor());

  for (int snp = 2; snp <= 6; ++snp) {
    JointGenotypeCounts referenceCases, referenceControls;
    countJointGenotypes(windows[0]->getCurrentSNP(), windows[0]->getCurrentSNP(), statuses.data(), 70,
                        referenceCases, referenceControls);
    for (const auto& window : windows) {
      JointGenotypeCounts cases, controls;
      countJointGenotypesFromPlanes(window->getCurrentPlanes(), window->getCurrentPlanes(), groups.getCaseWords(),
                                    groups.getControlWords(), cases, controls);
      EXPECT_EQ(cases.counts, referenceCases.counts) << snp;
      EXPECT_EQ(controls.counts, referenceControls.counts) << snp;
      // The windows list their missing genotypes for the anchored kernel.
      PairAnchor anchor(groups);
      anchor.prepare(window->getCurrentPlanes());
      countJointGenotypesFromPlanes(anchor, window->getCurrentPlanes(), cases, controls);
      EXPECT_EQ(cases.counts, referenceCases.counts) << snp;
      EXPECT_EQ(controls.counts, referenceControls.counts) << snp;
      for (auto group : {&SNPPlanes::cases, &SNPPlanes::controls}) {
        const GroupPlanes& listed = window->getCurrentPlanes().*group;
        const GroupPlanes& first = windows[0]->getCurrentPlanes().*group;
        ASSERT_EQ(listed.missingSubjects != nullptr, first.missingSubjects != nullptr) << snp;
        if (listed.missingSubjects == nullptr) continue;
        EXPECT_TRUE(std::equal(listed.missingSubjects, listed.missingSubjects + listed.noOfMissing,
                               first.missingSubjects, first.missingSubjects + first.noOfMissing))
            << snp;
      }
      const GenotypeCode* codes = window->getCurrentSNP();
      EXPECT_EQ(std::vector<GenotypeCode>(codes, codes + 70), fileset.genotypes[snp - 1]) << snp;
    }
    if (snp < 6) {
      for (const auto& window : windows) window->moveToNextSNP();
    }
  }
}

}  // namespace
}  // namespace quiva
