#pragma once

#include "data/JointGenotypeCounts.h"

namespace quiva {

/// The maximum-likelihood estimate of the four two-SNP haplotype frequencies
/// of one group (AB, Ab, aB, ab; a and b the minor alleles) from its raw joint
/// genotype counts. Only the double heterozygotes have an unknown phase; the
/// share t of them that carries AB/ab is solved for exactly, as the best root
/// in [0, 1] of the cubic whose roots are the fixed points of the EM update,
/// rather than iterated from the even split (a fixed point, often a minimum,
/// whenever the table is symmetric between the phases). Of equal maxima the
/// one with the larger t. An empty group gives NaN frequencies.
void estimateHaplotypeFreqsEM(const JointGenotypeCounts* counts, double& freqAB, double& freqAb,
                              double& freqaB, double& freqab);

}  // namespace quiva
