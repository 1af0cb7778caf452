/*
 * Checks the logistic model of two SNPs against results obtained another way: central differences,
 * sums worked out by hand and independent fits. The model takes its data either as joint genotype
 * tables of cases and controls or as statuses, codes and covariates per subject, and one test
 * requires both routes to give the same sums. In subject mode the statuses are set before the
 * covariate flags are applied, since the flags clear entries in them. The later tests use tables
 * alone, to check the data checks and the decisions on separation and singular designs.
 */
#include "regression/TwoSNPLogRegModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "reference/RegressionFiles.h"
#include "reference/RegressionRows.h"
#include "regression/FindFit.h"
#include "support/GenotypeTables.h"

namespace quiva {
namespace {

using test::makeTable;

/// The joint genotype tables of the subjects with known codes and status.
void countTables(const test::PairSubjects& d, JointGenotypeCounts& cases, JointGenotypeCounts& controls) {
  // The counts accumulate, so both tables are emptied first. A subject of status 0 enters neither
  // table.
  cases.resetCounts();
  controls.resetCounts();
  for (std::size_t s = 0; s < d.anchor.size(); ++s) {
    if (d.statuses[s] == 2) cases.addCount(d.anchor[s], d.partner[s]);
    if (d.statuses[s] == 1) controls.addCount(d.anchor[s], d.partner[s]);
  }
}

void setParameters(Model& model, const std::vector<double>& values) {
  // Parameters are numbered from 1, so values[0] becomes parameter 1 and values[4], if given,
  // parameter 5, the first covariate. Parameters past the end of the list keep what they had.
  for (unsigned k = 0; k < values.size(); ++k) model.setParameter(k + 1, values[k]);
}

// One evaluation at the model's current parameters. The Hessian is a full square matrix stored row
// by row, with as many rows as the gradient has entries.
struct Derivatives {
  double value;
  std::vector<double> gradient, hessian;
};

Derivatives evaluate(TwoSNPLogRegModel& model, bool interaction) {
  Derivatives d;
  // The size depends on the interaction: with two covariates it is 6 with it and 5 without, and
  // the Hessian buffer grows from 25 to 36 entries.
  const std::size_t n = model.getGradientSize(interaction);
  d.gradient.resize(n);
  d.hessian.resize(n * n);
  d.value = model.negLogLikelihood();
  model.getGradientVector(d.gradient.data(), interaction);
  model.getHessianMatrix(d.hessian.data(), interaction);
  return d;
}

/// Compares the gradient and Hessian with central differences of the
/// likelihood and of the gradient at `point` (parameters 1, 2, ...).
void expectDerivativesOfTheLikelihood(TwoSNPLogRegModel& model, const std::vector<double>& point, bool interaction) {
  // The fitted parameters in gradient order: the interaction is skipped when not fitted.
  std::vector<unsigned> numbers = {1, 2, 3};
  // A point lists parameter 4 even when it is not fitted, so positions in the gradient and
  // parameter numbers part ways there. Six values without the interaction give the numbers 1, 2,
  // 3, 5, 6, and gradient entry 3 then belongs to parameter 5.
  if (interaction) numbers.push_back(4);
  for (unsigned k = 5; k <= point.size(); ++k) numbers.push_back(k);
  setParameters(model, point);
  const Derivatives at = evaluate(model, interaction);
  ASSERT_EQ(at.gradient.size(), numbers.size());
  // The error of a central difference shrinks with h squared, about 1e-10 here, while rounding
  // grows as h gets smaller. This step keeps both well below the tolerance of 1e-6.
  const double h = 1e-5;
  for (std::size_t r = 0; r < numbers.size(); ++r) {
    std::vector<double> up = point, down = point;
    // Only one parameter moves at a time; the -1 turns its number into an index of the point.
    up[numbers[r] - 1] += h;
    down[numbers[r] - 1] -= h;
    setParameters(model, up);
    const Derivatives plus = evaluate(model, interaction);
    setParameters(model, down);
    const Derivatives minus = evaluate(model, interaction);
    const double slope = (plus.value - minus.value) / (2 * h);
    // The added 1 makes the tolerance absolute for slopes near 0 and relative for large ones.
    EXPECT_NEAR(at.gradient[r], slope, 1e-6 * (1 + std::fabs(slope))) << "gradient " << r;
    for (std::size_t c = 0; c < numbers.size(); ++c) {
      // Moving parameter r and watching gradient entry c gives row r, column c. The loops visit
      // every pair, so both triangles of the Hessian are checked, not just one.
      const double curvature = (plus.gradient[c] - minus.gradient[c]) / (2 * h);
      EXPECT_NEAR(at.hessian[r * numbers.size() + c], curvature, 1e-6 * (1 + std::fabs(curvature)))
          << "hessian " << r << "," << c;
    }
  }
  // The last step left the model at a shifted point, so the caller's point is put back.
  setParameters(model, point);
}

TEST(TwoSNPLogRegModelTest, AtZeroEveryCellContributesLn2) {
  const JointGenotypeCounts cases = makeTable({10, 4, 1, 7, 3, 0, 2, 1, 2});
  const JointGenotypeCounts controls = makeTable({15, 5, 2, 6, 1, 1, 0, 0, 3});
  TwoSNPLogRegModel model;
  model.setJointGenoTypeCounts(&cases, &controls);
  setParameters(model, {0, 0, 0, 0});
  const Derivatives d = evaluate(model, true);
  // There are 30 cases and 33 controls. As a double, 63 / 2 stays 31.5, which makes the first
  // gradient entry 1.5.
  const double n = cases.total + controls.total;
  EXPECT_NEAR(d.value, n * std::log(2.0), 1e-12 * n);
  // Entry 1 is N/2 - cases; entry 2 sums i (n_ij / 2 - a_ij), and so on:
  // anchor code 1 has 18 subjects, 10 of them cases; code 2 has 8 and 5.
  EXPECT_DOUBLE_EQ(d.gradient[0], n / 2 - cases.total);
  // This comes to -1 + 2 * -1 = -3.
  EXPECT_DOUBLE_EQ(d.gradient[1], (18.0 / 2 - 10) + 2 * (8.0 / 2 - 5));
  // Cells (1,1), (1,2), (2,1), (2,2): subjects 4, 1, 1, 5, of them cases 3, 0, 1, 2.
  EXPECT_DOUBLE_EQ(d.gradient[3], (4.0 / 2 - 3) + 2 * (1.0 / 2 - 0) + 2 * (1.0 / 2 - 1) + 4 * (5.0 / 2 - 2));
  // Each subject weighs 1/4 at eta = 0.
  EXPECT_DOUBLE_EQ(d.hessian[0], n / 4);
}

TEST(TwoSNPLogRegModelTest, GradientAndHessianAreTheDerivativesOfTheLikelihood) {
  test::Rng rng(11);
  test::Simulation sim;
  sim.noOfCovariates = 2;
  sim.covariateEffects = {0.3, -0.2};
  const test::PairSubjects d = test::simulatePair(rng, sim);
  JointGenotypeCounts cases, controls;
  countTables(d, cases, controls);

  TwoSNPLogRegModel tableModel;
  tableModel.setJointGenoTypeCounts(&cases, &controls);
  expectDerivativesOfTheLikelihood(tableModel, {-0.4, 0.3, 0.1, 0.2}, true);
  // Parameter 4 stays at 0.2 and is merely held fixed: the numbers are 1, 2, 3, so no difference
  // is taken along it.
  expectDerivativesOfTheLikelihood(tableModel, {-0.4, 0.3, 0.1, 0.2}, false);

  test::TempDir dir;
  const auto covariates = test::makeCovariateData(dir, d.covariates, 2);
  TwoSNPLogRegModel covariateModel;
  covariateModel.setCaseControls(d.statuses);
  covariateModel.setCovariateData(covariates.get());
  // Subjects without covariates get status 0 here, so this has to follow setCaseControls, whose
  // statuses it changes.
  covariateModel.updateCaseControlCovarWithMissing(covariates->getCovariateNotMissing());
  covariateModel.setSNPs(d.anchor.data(), d.partner.data());
  expectDerivativesOfTheLikelihood(covariateModel, {-0.4, 0.3, 0.1, 0.2, 0.25, -0.15}, true);
  // Without the interaction parameter 4 stays 0 in the predictor.
  expectDerivativesOfTheLikelihood(covariateModel, {-0.4, 0.3, 0.1, 0.0, 0.25, -0.15}, false);
}

/// The gradient is an operation of its own: asked for before any likelihood,
/// it gives what it gives after one, and leaves the likelihood's working space sound.
TEST(TwoSNPLogRegModelTest, TheGradientMayComeBeforeTheLikelihood) {
  test::Rng rng(13);
  test::Simulation sim;
  sim.noOfCovariates = 2;
  sim.covariateEffects = {0.3, -0.2};
  const test::PairSubjects d = test::simulatePair(rng, sim);
  test::TempDir dir;
  const auto covariates = test::makeCovariateData(dir, d.covariates, 2);
  TwoSNPLogRegModel gradientFirst, likelihoodFirst;
  // Both models get the same data and parameters, so the order of the calls below is the only
  // difference between them.
  for (TwoSNPLogRegModel* model : {&gradientFirst, &likelihoodFirst}) {
    model->setCaseControls(d.statuses);
    model->setCovariateData(covariates.get());
    model->updateCaseControlCovarWithMissing(covariates->getCovariateNotMissing());
    model->setSNPs(d.anchor.data(), d.partner.data());
    setParameters(*model, {-0.4, 0.3, 0.1, 0.2, 0.25, -0.15});
  }
  std::vector<double> early(6), late(6);
  // No likelihood may be asked of this model before this call, or the test would no longer show
  // that the gradient stands alone.
  gradientFirst.getGradientVector(early.data(), true);
  const double value = gradientFirst.negLogLikelihood();
  EXPECT_EQ(likelihoodFirst.negLogLikelihood(), value);
  likelihoodFirst.getGradientVector(late.data(), true);
  EXPECT_EQ(early, late);
}

TEST(TwoSNPLogRegModelTest, TablesAndSubjectsGiveTheSameSums) {
  test::Rng rng(12);
  const test::PairSubjects d = test::simulatePair(rng, test::Simulation{});
  JointGenotypeCounts cases, controls;
  countTables(d, cases, controls);
  TwoSNPLogRegModel tableModel;
  tableModel.setJointGenoTypeCounts(&cases, &controls);

  // Covariate mode with a selection that matches no column: subject sums, no covariates.
  test::TempDir dir;
  // Each subject has a covariate row, so none would lose its status and the flags need not be
  // applied.
  std::vector<std::optional<std::vector<double>>> rows(d.anchor.size(), std::vector<double>{1.0});
  const auto covariates = test::makeCovariateData(dir, rows, 1, "2");
  // A selected covariate would lengthen the subject model's gradient, and the two models could not
  // be compared entry by entry.
  ASSERT_EQ(covariates->getNoOfCovariates(), 0u);
  TwoSNPLogRegModel subjectModel;
  subjectModel.setCaseControls(d.statuses);
  subjectModel.setCovariateData(covariates.get());
  subjectModel.setSNPs(d.anchor.data(), d.partner.data());

  for (bool interaction : {false, true}) {
    // Without the interaction its coefficient is 0, so the predictors agree whether or not a model
    // still adds that term.
    const std::vector<double> point = {-0.3, 0.2, -0.1, interaction ? 0.15 : 0.0};
    setParameters(tableModel, point);
    setParameters(subjectModel, point);
    const Derivatives t = evaluate(tableModel, interaction);
    const Derivatives s = evaluate(subjectModel, interaction);
    // A table adds a cell once, weighted by its count, while the subject model adds person by
    // person. Rounding differs between the two, hence a tolerance instead of equality.
    EXPECT_NEAR(t.value, s.value, 1e-12 * t.value);
    ASSERT_EQ(t.gradient.size(), s.gradient.size());
    for (std::size_t k = 0; k < t.gradient.size(); ++k) EXPECT_NEAR(t.gradient[k], s.gradient[k], 1e-9);
    for (std::size_t k = 0; k < t.hessian.size(); ++k) EXPECT_NEAR(t.hessian[k], s.hessian[k], 1e-9);
  }
}

TEST(TwoSNPLogRegModelTest, SubjectsThatDoNotContributeChangeNoSum) {
  test::Rng rng(13);
  test::Simulation sim;
  sim.subjects = 60;
  sim.noOfCovariates = 2;
  // With these three rates at 0 the kept subjects all contribute, so those left out are exactly
  // the ones added below.
  sim.missingCodes = 0;
  sim.unknownStatus = 0;
  sim.missingCovariates = 0;
  test::PairSubjects kept = test::simulatePair(rng, sim);
  // Interleave subjects that must be left out: status 0, a missing code at
  // either SNP, a missing covariate (whose status becomes 0).
  test::PairSubjects all;
  for (std::size_t s = 0; s < kept.anchor.size(); ++s) {
    all.anchor.push_back(kept.anchor[s]);
    all.partner.push_back(kept.partner[s]);
    all.statuses.push_back(kept.statuses[s]);
    all.covariates.push_back(kept.covariates[s]);
    // The four kinds take turns, 15 of each among the 60 added subjects: 0 has status 0, 1 lacks
    // the anchor code, 2 the partner code and 3 the covariates. Each has just one reason to be
    // left out, so a missed check cannot hide behind another.
    const int kind = static_cast<int>(s % 4);
    all.anchor.push_back(kind == 1 ? 3 : 2);
    all.partner.push_back(kind == 2 ? 3 : 1);
    all.statuses.push_back(kind == 0 ? 0 : 2);
    // The covariates are large on purpose: with the coefficients 0.05 and -0.05 they would add 5
    // to the predictor, so a subject counted by mistake would show clearly.
    all.covariates.push_back(kind == 3 ? std::nullopt : std::optional(std::vector<double>{50.0, -50.0}));
  }
  test::TempDir keptDir, allDir;
  const auto keptCovariates = test::makeCovariateData(keptDir, kept.covariates, 2);
  const auto allCovariates = test::makeCovariateData(allDir, all.covariates, 2);
  TwoSNPLogRegModel keptModel, allModel;
  for (auto [model, data, covariates] :
       {std::tuple(&keptModel, &kept, keptCovariates.get()), std::tuple(&allModel, &all, allCovariates.get())}) {
    model->setCaseControls(data->statuses);
    model->setCovariateData(covariates);
    model->updateCaseControlCovarWithMissing(covariates->getCovariateNotMissing());
    model->setSNPs(data->anchor.data(), data->partner.data());
    setParameters(*model, {0.1, -0.2, 0.3, 0.4, 0.05, -0.05});
  }
  for (bool interaction : {false, true}) {
    const Derivatives k = evaluate(keptModel, interaction);
    const Derivatives a = evaluate(allModel, interaction);
    // Equality is exact because the kept subjects come in the same order in both models; a skipped
    // subject must not even disturb the rounding.
    EXPECT_EQ(k.value, a.value);
    EXPECT_EQ(k.gradient, a.gradient);
    EXPECT_EQ(k.hessian, a.hessian);
  }
}

TEST(TwoSNPLogRegModelTest, WithoutTheInteractionTheCovariateEntriesFollowThePartnerEntry) {
  test::Rng rng(14);
  test::Simulation sim;
  sim.subjects = 800;
  sim.noOfCovariates = 2;
  sim.covariateEffects = {0.5, -0.4};
  const test::PairSubjects d = test::simulatePair(rng, sim);
  test::TempDir dir;
  const auto covariates = test::makeCovariateData(dir, d.covariates, 2);
  TwoSNPLogRegModel model;
  model.setCaseControls(d.statuses);
  model.setCovariateData(covariates.get());
  model.updateCaseControlCovarWithMissing(covariates->getCovariateNotMissing());
  model.setSNPs(d.anchor.data(), d.partner.data());
  setParameters(model, {0, 0, 0, 0, 0, 0});

  EXPECT_EQ(model.getGradientSize(false), 5u);
  EXPECT_EQ(model.getGradientSize(true), 6u);
  FindFit fit(&model);
  double l3 = 0;
  // The five numbers match the five gradient entries in order. Parameter 4 is not listed, so the
  // fit must leave it at 0.
  ASSERT_TRUE(fit.newtonsMethod(l3, {1, 2, 3, 5, 6}, 1e-6, 50));
  EXPECT_EQ(model.getParameter(4), 0);

  // The independent maximum-likelihood fit of the same model.
  test::Design x;
  std::vector<int> y;
  for (std::size_t s = 0; s < d.anchor.size(); ++s) {
    // The reference fit has to drop the same subjects as the model: either code missing, status 0,
    // or no covariates.
    if (d.anchor[s] == 3 || d.partner[s] == 3 || d.statuses[s] == 0 || !d.covariates[s]) continue;
    x.push_back(test::designRow(d.anchor[s], d.partner[s], false, *d.covariates[s]));
    y.push_back(d.statuses[s] == 2);
  }
  const test::LogisticFit reference = test::fitLogistic(x, y);
  ASSERT_TRUE(reference.converged);
  const unsigned numbers[] = {1, 2, 3, 5, 6};
  for (int k = 0; k < 5; ++k) {
    const double expected = static_cast<double>(reference.beta[k]);
    EXPECT_NEAR(model.getParameter(numbers[k]), expected, 1e-6 * std::fabs(expected)) << numbers[k];
  }
  // The likelihood is flat at its minimum, so a small error in the coefficients enters it only
  // squared. That allows a much tighter tolerance than for the coefficients.
  EXPECT_NEAR(l3, static_cast<double>(reference.negLogLikelihood), 1e-10 * l3);
}

// The four flags are the expected answers of the anchor, partner, interaction and
// anchor-differs-from-partner checks, in that order.
struct ChecksCase {
  const char* name;
  std::array<std::uint32_t, 9> cases, controls;
  bool anchor, partner, interaction, different;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChecksCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ChecksCase& c, std::ostream* os) { *os << c.name; }

class DataChecksTest : public ::testing::TestWithParam<ChecksCase> {};

TEST_P(DataChecksTest, ReadOnlyTheOccupiedCells) {
  const ChecksCase& c = GetParam();
  const JointGenotypeCounts cases = makeTable(c.cases);
  const JointGenotypeCounts controls = makeTable(c.controls);
  TwoSNPLogRegModel model;
  model.setJointGenoTypeCounts(&cases, &controls);
  EXPECT_EQ(model.checkAnchorSNPData(), c.anchor);
  EXPECT_EQ(model.checkPartnerSNPData(), c.partner);
  EXPECT_EQ(model.checkInteractionSNPData(), c.interaction);
  EXPECT_EQ(model.checkAnchorDiffPartnerSNPData(), c.different);
}

// Cell k holds anchor code k / 3 and partner code k % 3. EqualCodes fills only cells 0, 4 and 8,
// where both codes agree. OneDoubleCarrierControl adds a single control in cell 8 to
// NoDoubleCarriers, and that alone turns the interaction check true. The names become test name
// suffixes, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Tables, DataChecksTest,
    ::testing::Values(
        ChecksCase{"AnchorMonomorphic", {5, 3, 1, 0, 0, 0, 0, 0, 0}, {4, 2, 2, 0, 0, 0, 0, 0, 0}, false, true, false,
                   true},
        ChecksCase{"PartnerMonomorphic", {5, 0, 0, 3, 0, 0, 1, 0, 0}, {4, 0, 0, 2, 0, 0, 0, 0, 0}, true, false, false,
                   true},
        ChecksCase{"EqualCodes", {5, 0, 0, 0, 3, 0, 0, 0, 1}, {4, 0, 0, 0, 2, 0, 0, 0, 2}, true, true, true, false},
        ChecksCase{"NoDoubleCarriers", {5, 3, 2, 4, 0, 0, 1, 0, 0}, {6, 1, 1, 2, 0, 0, 2, 0, 0}, true, true, false,
                   true},
        ChecksCase{"OneDoubleCarrierControl", {5, 3, 2, 4, 0, 0, 1, 0, 0}, {6, 1, 1, 2, 0, 0, 2, 0, 1}, true, true,
                   true, true},
        ChecksCase{"Empty", {}, {}, false, false, false, false},
        ChecksCase{"OnlyCases", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {}, true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TwoSNPLogRegModelTest, SeparationIsDecidedFromTheOccupiedCells) {
  // Cells n(0,0), n(0,1), .., n(2,2); every design is of full rank.
  struct Case {
    const char* name;
    std::array<std::uint32_t, 9> cases, controls;
    bool m3, m4;  // separated
  };
  // Whatever separates M3 also separates M4, with an interaction coefficient of 0, so m3 true with
  // m4 false cannot occur. In the first case -1.5 + i + j is at least 0.5 in the cells with cases
  // and at most -0.5 in those with controls.
  const Case table[] = {
      // Cases exactly where i + j >= 2: b = (-1.5, 1, 1) separates them.
      {"complete", {0, 0, 5, 0, 6, 4, 3, 2, 7}, {9, 6, 0, 5, 0, 0, 0, 0, 0}, true, true},
      // Three cells of both outcomes and (1, 1) of cases only: M4 fits the
      // four cells exactly with an infinite interaction, M3 cannot.
      {"quasi-complete interaction", {9, 6, 0, 5, 4, 0, 0, 0, 0}, {8, 7, 0, 6, 0, 0, 0, 0, 0}, false, true},
      // A rare anchor SNP whose two carriers are cases: its coefficient runs off.
      {"rare SNP, carriers all cases", {30, 20, 5, 1, 1, 0, 0, 0, 0}, {40, 25, 6, 0, 0, 0, 0, 0, 0}, true, true},
      // One carrier of each outcome: M3 has a finite estimate; M4 fits each
      // of the two carrier cells exactly.
      {"rare SNP, carriers of both outcomes", {30, 20, 5, 1, 0, 0, 0, 0, 0}, {40, 25, 6, 0, 1, 0, 0, 0, 0}, false,
       true},
      {"rare SNP, carriers in mixed cells", {30, 20, 5, 1, 1, 0, 0, 0, 0}, {40, 25, 6, 1, 1, 0, 0, 0, 0}, false, false},
      {"one empty cell", {10, 20, 5, 15, 30, 10, 5, 10, 0}, {12, 18, 6, 14, 25, 9, 4, 8, 0}, false, false},
      // Pure cells whose neighbours of both outcomes span the design.
      {"a lone case in a corner", {10, 20, 5, 15, 30, 10, 5, 10, 1}, {12, 18, 6, 14, 25, 9, 4, 8, 0}, false, false},
      {"a row of controls only", {10, 20, 5, 15, 30, 10, 0, 0, 0}, {12, 18, 6, 14, 25, 9, 3, 2, 1}, false, false},
      {"every cell mixed", {10, 20, 5, 15, 30, 10, 5, 10, 8}, {12, 18, 6, 14, 25, 9, 4, 8, 7}, false, false},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const JointGenotypeCounts cases = makeTable(c.cases);
    const JointGenotypeCounts controls = makeTable(c.controls);
    TwoSNPLogRegModel model;
    model.setJointGenoTypeCounts(&cases, &controls);
    // The columns of M3 are among those of M4, so full rank with the interaction covers both
    // questions below.
    ASSERT_FALSE(model.isDesignSingular(true));
    EXPECT_EQ(model.isSeparated(false), c.m3);
    EXPECT_EQ(model.isSeparated(true), c.m4);
  }
}

/// Small sparse tables, their subjects fitted by the independent long-double
/// fit: the likelihood has a finite maximum exactly where that fit
/// converges, and the design is singular exactly where its rank falls short.
TEST(TwoSNPLogRegModelTest, SeparationAndSingularityAgreeWithAnIndependentFit) {
  test::Rng rng(15);
  // Half of the entries are 0, so empty cells and cells of one outcome turn up often, and with
  // them singular and separated tables.
  const std::uint32_t counts[] = {0, 0, 0, 0, 1, 1, 2, 4};
  // Indexed by the interaction flag: 0 counts for M3, 1 for M4.
  int separated[2] = {}, singular[2] = {};
  for (int table = 0; table < 300; ++table) {
    std::array<std::uint32_t, 9> caseCells{}, controlCells{};
    for (int k = 0; k < 9; ++k) {
      caseCells[k] = counts[rng.next() % 8];
      controlCells[k] = counts[rng.next() % 8];
    }
    const JointGenotypeCounts cases = makeTable(caseCells);
    const JointGenotypeCounts controls = makeTable(controlCells);
    TwoSNPLogRegModel model;
    model.setJointGenoTypeCounts(&cases, &controls);
    for (const bool interaction : {false, true}) {
      test::Design x;
      std::vector<int> y;
      for (int k = 0; k < 9; ++k) {
        for (int outcome : {1, 0}) {
          // The reference fit knows no counts, so a cell is written out as one row per subject.
          // For k = 5 the codes are 1 and 2.
          for (std::uint32_t n = 0; n < (outcome ? caseCells[k] : controlCells[k]); ++n) {
            x.push_back(test::designRow(k / 3, k % 3, interaction, {}));
            y.push_back(outcome);
          }
        }
      }
      SCOPED_TRACE(::testing::PrintToString(caseCells) + " " + ::testing::PrintToString(controlCells) +
                   (interaction ? " M4" : " M3"));
      // Rank depends on the design alone, so a response of zeros will do.
      const bool fullRank = test::fitLeastSquares(x, std::vector<long double>(y.size(), 0)).fullRank;
      ASSERT_EQ(model.isDesignSingular(interaction), !fullRank);
      // A singular design has no unique maximum, so the question of separation is not put to it;
      // the table is only counted.
      if (!fullRank) {
        ++singular[interaction];
        continue;
      }
      const test::LogisticFit fit = test::fitLogistic(x, y);
      EXPECT_EQ(model.isSeparated(interaction), !fit.converged);
      separated[interaction] += !fit.converged;
    }
  }
  // Each kind is well represented.
  for (int m = 0; m < 2; ++m) {
    // Out of 300 tables more than 20 must be separated, and more than 20 must be neither separated
    // nor singular, so agreement is tested on both answers for M3 and for M4.
    EXPECT_GT(separated[m], 20);
    EXPECT_LT(separated[m] + singular[m], 280);
  }
}

}  // namespace
}  // namespace quiva
