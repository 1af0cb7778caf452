#include "regression/TwoSNPLinearRegModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "reference/RegressionFiles.h"
#include "reference/RegressionRows.h"
#include "support/Fileset.h"

namespace quiva {
namespace {

/// Traits as `.fam` phenotypes that read back exactly.
std::vector<std::string> phenotypeTexts(const std::vector<double>& traits) {
  std::vector<std::string> texts;
  for (const double y : traits) {
    std::ostringstream text;
    text.precision(17);
    text << y;
    texts.push_back(text.str());
  }
  return texts;
}

/// A linear model over the given codes and `.fam` phenotype texts, with
/// covariate rows when `covariates` is not empty.
class LinearModelTest : public ::testing::Test {
 protected:
  void bind(std::vector<GenotypeCode> anchorCodes, std::vector<GenotypeCode> partnerCodes,
            const std::vector<std::string>& phenotypes,
            const std::vector<std::optional<std::vector<double>>>& covariates = {}, std::size_t noOfCovariates = 0) {
    anchor = std::move(anchorCodes);
    partner = std::move(partnerCodes);
    if (!covariates.empty()) {
      covariateData = test::makeCovariateData(dir, covariates, noOfCovariates);
      model.setCovariateData(covariateData.get());
    }
    test::Fileset fam{dir, "data"};
    fam.phenotypes = phenotypes;
    fam.writeFam();
    model.setupQuantitiveTraits(Subjects::read(fam.famFileName()));
    model.prepareSubjects(anchor.size());
    model.setSNPs(anchor.data(), partner.data());
  }

  test::TempDir dir;
  std::vector<GenotypeCode> anchor, partner;
  std::unique_ptr<CovariateData> covariateData;
  TwoSNPLinearRegModel model;
};

TEST_F(LinearModelTest, FourSubjectsFitTheInteractionModelExactly) {
  // y = 1 + 2a + 3b + 4ab at (a, b) = (0, 0), (1, 0), (0, 1), (1, 1).
  bind({0, 1, 0, 1}, {0, 0, 1, 1}, {"1", "3", "4", "10"});
  double rss = -1;
  ASSERT_TRUE(model.fitModel(rss, true, true, true));
  EXPECT_EQ(rss, 0);
  EXPECT_EQ(model.getParameter(1), 1);
  EXPECT_EQ(model.getParameter(2), 2);
  EXPECT_EQ(model.getParameter(3), 3);
  EXPECT_EQ(model.getParameter(4), 4);
  EXPECT_EQ(model.getNoNonMissingSubjects(), 4u);
  // X'X has the rows (4, 2, 2, 1), (2, 2, 1, 1), (2, 1, 2, 1), (1, 1, 1, 1);
  // its inverse has 4 in the corner.
  double g44 = 0;
  ASSERT_TRUE(model.calc_g44(g44, false));
  EXPECT_DOUBLE_EQ(g44, 4);

  // Without the interaction the same data leave a residual: the least-squares
  // fit of 1, 3, 4, 10 on (1, a, b) has residuals (1, -1, -1, 1) and RSS 4.
  ASSERT_TRUE(model.fitModel(rss, true, true, false));
  EXPECT_NEAR(rss, 4, 1e-12);
  // The interaction coefficient is left as the last fit set it.
  EXPECT_EQ(model.getParameter(4), 4);
  EXPECT_NEAR(model.getParameter(1), 0, 1e-12);
  EXPECT_NEAR(model.getParameter(2), 4, 1e-12);
  EXPECT_NEAR(model.getParameter(3), 5, 1e-12);
}

TEST_F(LinearModelTest, UnusableSubjectsChangeNoSum) {
  // The first four subjects are the exact fit above; the others have a
  // missing trait (-9, or a phenotype that is not a number) or a missing code.
  bind({0, 1, 0, 1, 2, 2, 3, 1, 2}, {0, 0, 1, 1, 2, 1, 1, 3, 2}, {"1", "3", "4", "10", "-9", "NA", "5", "5", "x"});
  double rss = -1;
  ASSERT_TRUE(model.fitModel(rss, true, true, true));
  EXPECT_EQ(rss, 0);
  EXPECT_EQ(model.getNoNonMissingSubjects(), 4u);
  EXPECT_EQ(model.getParameter(4), 4);
  double g44 = 0;
  ASSERT_TRUE(model.calc_g44(g44, false));
  EXPECT_DOUBLE_EQ(g44, 4);
}

TEST_F(LinearModelTest, AConstantZeroColumnFailsTheFit) {
  bind({0, 0, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2}, {"1", "2", "3", "1.5", "2.5", "3.5"});
  double rss = 0;
  EXPECT_FALSE(model.fitModel(rss, true, true, false));
  EXPECT_FALSE(model.fitModel(rss, true, true, true));
  EXPECT_EQ(model.getNoNonMissingSubjects(), 6u);
  double g44 = 0;
  EXPECT_FALSE(model.calc_g44(g44, false));
}

TEST_F(LinearModelTest, WithCovariatesTheModelWithoutInteractionSolvesForParameters1To3And5On) {
  test::Rng rng(21);
  test::Simulation sim;
  sim.subjects = 300;
  sim.noOfCovariates = 2;
  sim.covariateEffects = {0.7, -0.3};
  const test::PairSubjects d = test::simulatePair(rng, sim);
  bind(d.anchor, d.partner, phenotypeTexts(d.traits), d.covariates, 2);
  model.setParameter(4, 7.5);

  test::Design x3, x4;
  std::vector<long double> y;
  for (std::size_t s = 0; s < d.anchor.size(); ++s) {
    if (d.anchor[s] == 3 || d.partner[s] == 3 || d.traits[s] == -9 || !d.covariates[s]) continue;
    x3.push_back(test::designRow(d.anchor[s], d.partner[s], false, *d.covariates[s]));
    x4.push_back(test::designRow(d.anchor[s], d.partner[s], true, *d.covariates[s]));
    y.push_back(d.traits[s]);
  }
  const test::LeastSquaresFit fit3 = test::fitLeastSquares(x3, y);
  const test::LeastSquaresFit fit4 = test::fitLeastSquares(x4, y);
  ASSERT_TRUE(fit3.fullRank && fit4.fullRank);

  double rss = 0;
  ASSERT_TRUE(model.fitModel(rss, true, true, false));
  EXPECT_EQ(model.getNoNonMissingSubjects(), y.size());
  EXPECT_EQ(model.getParameter(4), 7.5);
  const unsigned m3Numbers[] = {1, 2, 3, 5, 6};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(model.getParameter(m3Numbers[k]), static_cast<double>(fit3.beta[k]), 1e-9) << m3Numbers[k];
  }
  EXPECT_NEAR(rss, static_cast<double>(fit3.rss), 1e-9 * rss);

  ASSERT_TRUE(model.fitModel(rss, true, true, true));
  for (unsigned k = 0; k < 6; ++k) {
    EXPECT_NEAR(model.getParameter(k + 1), static_cast<double>(fit4.beta[k]), 1e-9) << k + 1;
  }
  EXPECT_NEAR(rss, static_cast<double>(fit4.rss), 1e-9 * rss);
  double g44 = 0;
  ASSERT_TRUE(model.calc_g44(g44, true));
  EXPECT_NEAR(g44, static_cast<double>(fit4.inverseDiagonal[3]), 1e-9 * g44);
}

// The screen's F decides pairs within a relative margin of 1e-6, so it must
// agree with the exact fits' F far closer than that, over common and rare
// genotypes, strong and absent interactions; and leave designs whose
// interaction or code columns are (almost) dependent to the exact fits.
TEST_F(LinearModelTest, TheScreensFAgreesWithTheExactFits) {
  struct Case {
    double maf1, maf2, interaction, noise;
  };
  const Case cases[] = {{0.3, 0.25, 0.4, 1}, {0.05, 0.4, 0, 1}, {0.02, 0.03, 0.5, 0.1}, {0.45, 0.5, 2, 1e-2}};
  test::Rng rng(33);
  for (const Case& c : cases) {
    test::Simulation sim;
    sim.subjects = 2000;
    sim.maf1 = c.maf1;
    sim.maf2 = c.maf2;
    sim.effects[3] = c.interaction;
    sim.noise = c.noise;
    const test::PairSubjects d = test::simulatePair(rng, sim);
    bind(d.anchor, d.partner, phenotypeTexts(d.traits));
    double screenF = 0;
    unsigned int used = 0;
    ASSERT_TRUE(model.screenInteraction(screenF, used)) << c.maf1;
    double rss3 = 0, rss4 = 0;
    ASSERT_TRUE(model.fitModel(rss3, true, true, false));
    ASSERT_TRUE(model.fitModel(rss4, true, true, true));
    EXPECT_EQ(used, model.getNoNonMissingSubjects());
    const double exactF = (rss3 - rss4) / (rss4 / (used - 4));
    EXPECT_NEAR(screenF, exactF, 1e-9 * exactF + 1e-12) << c.maf1 << ' ' << c.interaction;
  }

  // No subject with both codes above 0: the product column is all 0.
  bind({0, 1, 0, 1, 2, 0, 0, 2}, {0, 0, 1, 0, 0, 2, 1, 0}, {"1", "2", "3", "4", "5", "6", "7", "8.5"});
  double f = 0;
  unsigned int used = 0;
  EXPECT_FALSE(model.screenInteraction(f, used));
  // A partner with one code only: its column equals the intercept's.
  bind({0, 1, 2, 1, 0, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {"1", "2", "3", "4", "5", "6", "7", "8.5"});
  EXPECT_FALSE(model.screenInteraction(f, used));
}

TEST(QuantitiveTraitsTest, KeepsEveryPhenotypeAsRead) {
  test::TempDir dir;
  test::Fileset fam{dir, "data"};
  fam.subjects = {{"A", "1", "1.75"}, {"A", "1", "-9"}, {"B", "2", "0"}, {"C", "3", "NA"}, {"D", "4", "2e0"}};
  for (bool finalLineEnd : {true, false}) {
    fam.finalLineEnd = finalLineEnd;
    fam.writeFam();
    QuantitiveTraits traits;
    traits.setupQuantitiveTraits(Subjects::read(fam.famFileName()));
    const std::vector<double>& values = traits.getTraitValues();
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], 1.75);
    EXPECT_EQ(values[1], -9);
    EXPECT_EQ(values[2], 0);
    EXPECT_TRUE(std::isnan(values[3]));
    EXPECT_EQ(values[4], 2);
  }
}

}  // namespace
}  // namespace quiva
