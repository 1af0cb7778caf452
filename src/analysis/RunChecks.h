// What a run checks of its inputs and outputs before it scans, so that a run
// that cannot finish fails before it creates its results file. Each check
// ends the run with its message when it fails.
#pragma once

#include <string>

#include "analysis/AllStatistics.h"
#include "analysis/AnalysisSettings.h"
#include "data/DescriptionOfSNPs.h"
#include "data/Subjects.h"

namespace quiva {

/// Ends the run when an output would overwrite an input or another output,
/// or the log or the per-SNP summary cannot be written.
void checkOutputFiles(const AnalysisSettings& settings);

/// Ends the run unless each window satisfies 1 <= start <= end <= the SNPs
/// of its fileset (an end of 0 standing for the last SNP).
void checkWindowBounds(const AnalysisSettings& settings, const DescriptionOfSNPs& snpDescriptions);

/// Ends the run unless the `.fam` file of `secondBedFileName` (if not empty)
/// lists the first fileset's subjects in their order with their statuses.
void checkSecondSubjects(const Subjects& subjects, const std::string& secondBedFileName,
                         const std::string& firstBedFileName);

/// Ends the run when no statistic has the subjects it needs, with the
/// message of the first statistic's lack.
void checkSubjectsSuffice(const Subjects& subjects, const AllStatistics& statistics);

}  // namespace quiva
