// The cases' and controls' joint genotype tables of one SNP pair, counted
// subject by subject from the genotype lists: the plain definition that the
// pair loop's count from bit-planes (GenotypePlanes.h) is tested against.
#pragma once

#include <cstdint>

#include "data/JointGenotypeCounts.h"

namespace quiva {

/// Resets and fills `cases` (status 2) and `controls` (status 1) from two
/// genotype lists and the status list, all `noOfSubjects` long. Subjects with
/// any other status, or a missing genotype at either SNP, are not counted.
void countJointGenotypes(const GenotypeCode* snp1, const GenotypeCode* snp2,
                         const std::uint8_t* caseControls, std::uint32_t noOfSubjects,
                         JointGenotypeCounts& cases, JointGenotypeCounts& controls);

}  // namespace quiva
