#pragma once

#include "data/JointGenotypeCounts.h"

namespace quiva {

/// Expectation-maximisation estimate of the four two-SNP haplotype frequencies
/// of one group (AB, Ab, aB, ab; a and b the minor alleles) from its raw joint
/// genotype counts. Only the double heterozygotes have an unknown phase; they
/// start split evenly between AB/ab and Ab/aB. Stops when the summed absolute
/// change is at most 1e-8 (or NaN), or after 1000 updates. An empty group
/// gives NaN frequencies.
void estimateHaplotypeFreqsEM(const JointGenotypeCounts* counts, double& freqAB, double& freqAb,
                              double& freqaB, double& freqab);

}  // namespace quiva
