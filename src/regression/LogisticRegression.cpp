/*
 * Fits two nested logistic models to a SNP pair, without and with the interaction term, and turns
 * the drop in negative log-likelihood into a chi-square. fitModels binds the pair's data, sets
 * aside pairs that cannot be estimated, tries starting points in turn until Newton's method
 * succeeds, and leaves the statistic, the fit statuses and the model's parameters for
 * outputResults. Successful estimates stay in members and seed later pairs with the same first
 * SNP, so the order of pairs matters. setSubjects has to come before the fits, because it sizes
 * the covariate vectors.
 */
#include "regression/LogisticRegression.h"

#include <cmath>

#include "data/SNPWindow.h"
#include "base/Output.h"
#include "numeric/Distributions.h"

namespace quiva {

namespace {

// For an infinity or a NaN, x * 0 is NaN, which compares unequal to 0. This relies on IEEE
// arithmetic, so compiling with finite-math assumptions would break it.
bool isFinite(double x) { return x * 0 == 0; }

}  // namespace

LogisticRegression::LogisticRegression(double pValue)
    : LogLinearRegression(std::make_unique<TwoSNPLogRegModel>(), {"LR", {"LOG_OR", "SE", "CHISQ", "P"}}),
      logRegModel(static_cast<TwoSNPLogRegModel*>(model.get())),
      findFit(model.get()) {
  thresholdCC = getChiSqThreshold(pValue);
  thresholdCO = 0;
  // Newton's method ends at a change below the tolerance.
  logRegModel->setLikelihoodOnlyBelow(tolerance / 2);
  setUpInitialParameters();
}

// logRegModel and findFit are set from this object's own model member; copying the other's
// pointers would tie the clone to a model it does not own. tableFit starts afresh. A new member
// that has to survive cloning must be added to this list.
LogisticRegression::LogisticRegression(const LogisticRegression& other)
    : LogLinearRegression(other),
      logRegModel(static_cast<TwoSNPLogRegModel*>(model.get())),
      findFit(model.get()),
      generalFit(other.generalFit),
      l3(other.l3),
      l4(other.l4),
      anchorSNP(other.anchorSNP),
      anchorKnown(other.anchorKnown),
      m3Beta0(other.m3Beta0),
      m3Beta1(other.m3Beta1),
      m3Beta2(other.m3Beta2),
      m4Beta0(other.m4Beta0),
      m4Beta1(other.m4Beta1),
      m4Beta2(other.m4Beta2),
      m4Beta3(other.m4Beta3),
      prevCovarParametersM3(other.prevCovarParametersM3),
      prevCovarParametersM4(other.prevCovarParametersM4),
      initialParametersM3(other.initialParametersM3),
      initialParametersM4(other.initialParametersM4),
      covarInitialParametersM3(other.covarInitialParametersM3),
      covarInitialParametersM4(other.covarInitialParametersM4),
      parametersM3(other.parametersM3),
      parametersM4(other.parametersM4),
      allParameters(other.allParameters),
      zeros(other.zeros),
      noOfCovariates(other.noOfCovariates) {}

// The copy constructor is private, so std::make_unique could not call it.
std::unique_ptr<Statistic> LogisticRegression::clone() const {
  return std::unique_ptr<LogisticRegression>(new LogisticRegression(*this));
}

// The statuses go in first because setCaseControls replaces the whole list and would undo the
// status 0 given for a missing covariate. The set-up comes last because it reads the covariate
// count from the model.
void LogisticRegression::setSubjects(const Subjects& subjects) {
  model->setCaseControls(subjects.getCaseControls());
  if (useCovariates) setupCovariates(subjects);
  setUpInitialParameters();
}

// The assigns also size the vectors, so noOfCovariates must be current before the call.
void LogisticRegression::forgetEstimates() {
  m3Beta0 = m3Beta1 = m3Beta2 = 0;
  m4Beta0 = m4Beta1 = m4Beta2 = m4Beta3 = 0;
  prevCovarParametersM3.assign(noOfCovariates, 0.0);
  prevCovarParametersM4.assign(noOfCovariates, 0.0);
}

// Covariate k, counted from 1, is parameter 4 + k. With K = 2, M3 fits {1, 2, 3, 5, 6} and M4 {1,
// 2, 3, 4, 5, 6}. The last starting point of both models keeps the zeros set here, since the
// update methods write only the earlier ones.
void LogisticRegression::setUpInitialParameters() {
  noOfCovariates = model->getNoOfCovariates();
  const std::size_t K = noOfCovariates;
  forgetEstimates();
  initialParametersM3 = {};
  initialParametersM4 = {};
  for (auto& values : covarInitialParametersM3) values.assign(K, 0.0);
  for (auto& values : covarInitialParametersM4) values.assign(K, 0.0);

  parametersM3 = {1, 2, 3};
  parametersM4 = {1, 2, 3, 4};
  allParameters = {1, 2, 3, 4};
  for (unsigned int k = 1; k <= K; ++k) {
    parametersM3.push_back(4 + k);
    parametersM4.push_back(4 + k);
    allParameters.push_back(4 + k);
  }
  zeros.assign(allParameters.size(), 0.0);
  model->setNewParameters(allParameters.data(), zeros.data(), allParameters.size());
}

void LogisticRegression::updateCovarInitialParametersM3() { covarInitialParametersM3[0] = prevCovarParametersM3; }

void LogisticRegression::updateM3InitialParameters() {
  if (useCovariates) updateCovarInitialParametersM3();
  initialParametersM3[0] = {m3Beta0, m3Beta1, m3Beta2};
}

void LogisticRegression::updateCovarInitialParametersM4() {
  covarInitialParametersM4[0] = prevCovarParametersM3;
  covarInitialParametersM4[1] = prevCovarParametersM3;
  covarInitialParametersM4[2] = prevCovarParametersM4;
}

// Must run after this pair's M3 estimates are stored. The second point is the M3 solution seen as
// an M4 model with no interaction, so its likelihood equals l3 and Newton's method starts no worse
// than M3 ended.
void LogisticRegression::updateM4InitialParameters() {
  if (useCovariates) updateCovarInitialParametersM4();
  initialParametersM4[0] = {m3Beta0, m3Beta1, m3Beta2, m4Beta3};
  initialParametersM4[1] = {m3Beta0, m3Beta1, m3Beta2, 0};
  initialParametersM4[2] = {m4Beta0, m4Beta1, m4Beta2, m4Beta3};
}

void LogisticRegression::updatePrevCovarParametersM3() {
  for (std::size_t k = 0; k < noOfCovariates; ++k) {
    prevCovarParametersM3[k] = model->getParameter(static_cast<unsigned int>(5 + k));
  }
}

void LogisticRegression::updatePrevCovarParametersM4() {
  for (std::size_t k = 0; k < noOfCovariates; ++k) {
    prevCovarParametersM4[k] = model->getParameter(static_cast<unsigned int>(5 + k));
  }
}

void LogisticRegression::setCovariateParameters(const std::vector<double>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) model->setParameter(static_cast<unsigned int>(5 + k), values[k]);
}

void LogisticRegression::updateCovarParameters(unsigned int key, unsigned int modelNo) {
  // The zero starting points (the last of each model) hold K zeros.
  setCovariateParameters(modelNo == 3 ? covarInitialParametersM3[key] : covarInitialParametersM4[key]);
}

void LogisticRegression::setSNPParameters(const double* beta) {
  for (unsigned int k = 0; k < 4; ++k) model->setParameter(k + 1, beta[k]);
}

// Separation is looked up in advance only without covariates; with them, fitRunsAway judges it
// after the fit.
bool LogisticRegression::hasNoEstimate(bool interaction) {
  return logRegModel->isDesignSingular(interaction) || (!useCovariates && logRegModel->isSeparated(interaction));
}

// Both signs are required: a fitted probability near its outcome can also come from a strong but
// finite effect. It describes the latest fit, so call it before another one starts.
bool LogisticRegression::fitRunsAway() const {
  return useCovariates && findFit.isSizeStillGrowing() && logRegModel->fitsAnOutcomeWithin(separationTolerance);
}

void LogisticRegression::fitModels(const PairView& pair) {
  const bool newAnchor = !anchorKnown || pair.snp1 != anchorSNP;
  // Estimates from another anchor would make the result depend on which pairs this worker handled
  // before.
  if (newAnchor) {
    forgetEstimates();
    anchorSNP = pair.snp1;
    anchorKnown = true;
  }
  if (useCovariates) {
    if (newAnchor) {
      model->setSNPs(pair.window1->getCurrentSNP(), pair.window2->getCurrentSNP());
    } else {
      logRegModel->setPartnerSNP(pair.window1->getCurrentSNP(), pair.window2->getCurrentSNP());
    }
  } else {
    model->setJointGenoTypeCounts(pair.cases, pair.controls);
  }
  l3 = 0;
  l4 = 0;
  // The table fits keep parameters 1 to 4 here and give them to the model
  // at the end: nothing reads them there before.
  const bool tables = fitsTables();
  double snp[4] = {0, 0, 0, 0};
  // Clears the previous pair's values; parameter 4 in particular must be 0 while M3 is fitted, as
  // parametersM3 leaves it out.
  if (!tables) model->setNewParameters(allParameters.data(), zeros.data(), allParameters.size());
  auto parameter = [&](unsigned int number) { return tables ? snp[number - 1] : model->getParameter(number); };

  const bool dataOk = useCovariates || (model->checkAnchorSNPData() && model->checkPartnerSNPData() &&
                                        model->checkAnchorDiffPartnerSNPData());
  m3FitStatus = FitStatus::fitted;
  m4FitStatus = FitStatus::fitted;

  if (!dataOk) {
    m3FitStatus = FitStatus::unsupportedByData;
    m4FitStatus = FitStatus::unsupportedByData;
  } else if (hasNoEstimate(false)) {
    m3FitStatus = FitStatus::notFound;
    m4FitStatus = FitStatus::notFound;
  } else {
    updateM3InitialParameters();
    bool m3Fitted = false;
    // A start that fails to converge or ends at a non-finite likelihood is dropped, and the next
    // one sets the parameters again.
    for (unsigned int key = 0; key < initialParametersM3.size() && !m3Fitted; ++key) {
      const StartingPointM3& start = initialParametersM3[key];
      if (tables) {
        // Parameter 4 stays 0.
        snp[0] = start.beta0;
        snp[1] = start.beta1;
        snp[2] = start.beta2;
        m3Fitted = tableFit.newtonsMethod(l3, snp, false, logRegModel->getOccupiedCells(), tolerance,
                                          maxIterationsM3) &&
                   isFinite(l3);
        continue;
      }
      model->setParameter(1, start.beta0);
      model->setParameter(2, start.beta1);
      model->setParameter(3, start.beta2);
      if (useCovariates) updateCovarParameters(key, 3);
      m3Fitted = findFit.newtonsMethod(l3, parametersM3, tolerance, maxIterationsM3) && isFinite(l3);
    }

    if (!m3Fitted || fitRunsAway()) {
      m3FitStatus = FitStatus::notFound;
      m4FitStatus = FitStatus::notFound;
    } else {
      // Stored before M4 is tried, because its first two starting points are built from them.
      m3Beta0 = parameter(1);
      m3Beta1 = parameter(2);
      m3Beta2 = parameter(3);
      if (useCovariates) updatePrevCovarParametersM3();

      if (!useCovariates && !model->checkInteractionSNPData()) {
        // Equal likelihoods make the statistic 0 when M4 cannot be fitted.
        l4 = l3;
        m4FitStatus = FitStatus::unsupportedByData;
      } else if (hasNoEstimate(true)) {
        l4 = l3;
        m4FitStatus = FitStatus::notFound;
      } else {
        updateM4InitialParameters();
        bool m4Fitted = false;
        for (unsigned int key = 0; key < initialParametersM4.size() && !m4Fitted; ++key) {
          const StartingPointM4& start = initialParametersM4[key];
          if (tables) {
            snp[0] = start.beta0;
            snp[1] = start.beta1;
            snp[2] = start.beta2;
            snp[3] = start.beta3;
            // M4 contains M3, so its minimum cannot lie above l3 except by rounding, hence the
            // 1e-12. With l3 = 100, an l4 of 100.5 means Newton's method stopped elsewhere, and
            // the next start is tried.
            m4Fitted = tableFit.newtonsMethod(l4, snp, true, logRegModel->getOccupiedCells(), tolerance,
                                              maxIterationsM4) &&
                       isFinite(l4) && l4 <= l3 + 1e-12;
            continue;
          }
          model->setParameter(1, start.beta0);
          model->setParameter(2, start.beta1);
          model->setParameter(3, start.beta2);
          model->setParameter(4, start.beta3);
          if (useCovariates) updateCovarParameters(key, 4);
          m4Fitted = findFit.newtonsMethod(l4, parametersM4, tolerance, maxIterationsM4) && isFinite(l4) &&
                     l4 <= l3 + 1e-12;
        }
        if (m4Fitted && !fitRunsAway()) {
          m4Beta0 = parameter(1);
          m4Beta1 = parameter(2);
          m4Beta2 = parameter(3);
          m4Beta3 = parameter(4);
          if (useCovariates) updatePrevCovarParametersM4();
        } else {
          // The m4Beta values are left alone here, so the next pair can still start from the last
          // M4 fit that succeeded.
          m4FitStatus = FitStatus::notFound;
          l4 = l3;
        }
      }
    }
  }

  // outputResults reads the interaction from the model, so the table fits' values have to be
  // handed over.
  if (tables) setSNPParameters(snp);
  // Removes the rounding allowed above, which would otherwise give a slightly negative statistic.
  if (l4 > l3) l4 = l3;
  // For example, l3 = 693 and l4 = 690 give 6.
  testStatistic = bothModelsFitted() ? 2 * (l3 - l4) : 0;
  if (caseControlTest && testStatistic >= thresholdCC) {
    thresholdPassed = true;
    ++totalPassed;
  }
}

// Prints four columns in the order LOG_OR, SE, CHISQ, P, with as many NA when either fit is
// lacking.
void LogisticRegression::outputResults(RowText& resultsFile, const PairView& /*pair*/) {
  if (suppressResults) return;
  if (!bothModelsFitted()) {
    resultsFile << "NA NA NA NA";
    return;
  }
  const double b = model->getParameter(4);
  const double chiSq = testStatistic;
  resultsFile << Real{b} << ' ';
  if (chiSq > 0) {
    // The standard error is worked back from the statistic by taking chiSq as (b / SE) squared: b
    // = 0.5 and chiSq = 6.25 give 0.2. A chiSq of 0 would divide by zero, hence the NA below.
    resultsFile << Real{std::fabs(b) / std::sqrt(chiSq)} << ' ';
  } else {
    resultsFile << "NA ";
  }
  resultsFile << Real{chiSq} << ' ' << printedPvalue(getPvalueChiSq1DF(chiSq));
}

void LogisticRegression::outputSummaryResults() {
  out("Test Statistic: Logistic Regression\n");
  outputCovariateSummary();
  out("P-value threshold for case/control results: ");
  out(getPvalueChiSq1DF(thresholdCC));
  out("\n");
  outputTotalCounts();
  out("\n");
}

}  // namespace quiva
