/*
 * Pins down the behaviour of the base regression models and of the pivot test for singular
 * matrices. Parameters go in one at a time or as parallel lists of numbers and values, and are
 * read back by number and through the beta getters, which must agree. The other tests cover how
 * missing covariates clear statuses, what a two-SNP model without data answers, and where a matrix
 * starts to count as singular.
 */
#include "regression/Model.h"

#include <gtest/gtest.h>

#include <vector>

namespace quiva {
namespace {

TEST(ModelTest, SetParameterKeepsTheFourSNPCoefficientsInStep) {
  Model2SNPs model;
  const std::vector<unsigned> numbers = {1, 2, 3, 4};
  const std::vector<double> values = {0.5, 1.5, 2.5, 3.5};
  model.setNewParameters(numbers.data(), values.data(), numbers.size());
  EXPECT_EQ(model.getBeta0(), 0.5);
  EXPECT_EQ(model.getBeta3(), 3.5);

  model.setParameter(5, 9.0);
  EXPECT_EQ(model.getParameter(5), 9.0);
  EXPECT_EQ(model.getBeta0(), 0.5);
  EXPECT_EQ(model.getBeta1(), 1.5);
  EXPECT_EQ(model.getBeta2(), 2.5);
  EXPECT_EQ(model.getBeta3(), 3.5);

  // A count of 0 changes nothing, although both lists hold four entries.
  model.setNewParameters(numbers.data(), values.data(), 0);
  EXPECT_EQ(model.getParameter(1), 0.5);

  // Values pair with numbers by position: -1 goes to parameter 1 and -3 to parameter 3, which
  // getBeta2 reads.
  const std::vector<unsigned> some = {1, 3};
  const std::vector<double> newValues = {-1, -3};
  model.setNewParameters(some.data(), newValues.data(), some.size());
  EXPECT_EQ(model.getBeta0(), -1);
  EXPECT_EQ(model.getBeta1(), 1.5);
  EXPECT_EQ(model.getBeta2(), -3);
  EXPECT_EQ(model.getBeta3(), 3.5);
  EXPECT_EQ(model.getParameter(2), 1.5);
  EXPECT_EQ(model.getParameter(3), -3);
  EXPECT_EQ(model.getParameter(5), 9.0);
}

TEST(ModelTest, SubjectsWithMissingCovariatesLoseTheirStatus) {
  struct Case {
    std::vector<std::uint8_t> statuses, flags, expected;
  };
  // Flag 0 turns a status into 0 and flag 1 keeps it, so a status already 0 stays 0.
  const Case cases[] = {
      {{2, 1, 2}, {1, 0, 1}, {2, 0, 2}},
      {{}, {1, 0, 1}, {}},
      {{2, 1, 2, 1}, {0, 1}, {0, 1, 2, 1}},  // the walk ends with the shorter list
      {{1, 0, 2}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Model model;
    model.setCaseControls(c.statuses);
    model.updateCaseControlCovarWithMissing(c.flags);
    EXPECT_EQ(model.getCaseControls(), c.expected);
  }
}

TEST(ModelTest, TheTwoSNPDefaultsPassEveryCheckAndFitNothing) {
  Model2SNPs model;
  EXPECT_TRUE(model.checkAnchorSNPData());
  EXPECT_TRUE(model.checkPartnerSNPData());
  EXPECT_TRUE(model.checkInteractionSNPData());
  EXPECT_TRUE(model.checkAnchorDiffPartnerSNPData());
  EXPECT_EQ(model.getNoNonMissingSubjects(), 0u);
  double rss = 7;
  EXPECT_FALSE(model.fitModel(rss, true, true, true));
  // The 7 is a marker: calc_g44 returns true without writing its output.
  double g44 = 7;
  EXPECT_TRUE(model.calc_g44(g44, false));
  EXPECT_EQ(g44, 7);
  EXPECT_EQ(model.negLogLikelihood(), 0);
  EXPECT_EQ(model.getGradientSize(true), 0u);
  EXPECT_FALSE(model.getUseCovariates());
  EXPECT_EQ(model.getNoOfCovariates(), 0u);
}

TEST(SingularPivotTest, APivotNotAbove1e10OfItsDiagonalIsSingular) {
  struct Case {
    double epsilon;
    bool singular;
  };
  // The 2 x 2 matrix [[1, 1], [1, 1 + e]]: the second pivot is e and its
  // diagonal 1 + e. Scaling the columns by 1e6 and 1e-6 decides alike.
  const Case table[] = {{1e-9, false}, {2e-10, false}, {5e-11, true}, {0, true}, {-1e-3, true}};
  for (const Case& c : table) {
    for (const double scale : {1.0, 1e6}) {
      // The second pivot is e / scale^2 against a diagonal of (1 + e) / scale^2, so the ratio does
      // not depend on scale; a fixed threshold would fail at 1e6.
      const double matrix[4] = {scale * scale, 1, 1, (1 + c.epsilon) / (scale * scale)};
      double work[4];
      EXPECT_EQ(hasSingularPivot(matrix, 2, work), c.singular) << c.epsilon << ' ' << scale;
    }
  }
  // A zero column, and a third column that is the sum of the first two.
  const double zeroColumn[4] = {4, 0, 0, 0};
  const double sum[9] = {3, 1, 4, 1, 2, 3, 4, 3, 7};
  double work[9];
  EXPECT_TRUE(hasSingularPivot(zeroColumn, 2, work));
  EXPECT_TRUE(hasSingularPivot(sum, 3, work));
  // Raising the corner from 7 to 8 lifts the last pivot from 0 to 1, an eighth of its diagonal.
  const double regular[9] = {3, 1, 4, 1, 2, 3, 4, 3, 8};
  EXPECT_FALSE(hasSingularPivot(regular, 3, work));
}

}  // namespace
}  // namespace quiva
