// The PLINK `.bed` genotype file: header checks, block geometry and decoding.
//
// Layout: bytes 0x6C 0x1B, a mode byte (0 = individual-major, rejected), then
// one block of ceil(n / 4) bytes per SNP. Subject i of a block lies in byte
// i / 4, bits 2(i mod 4) (low) and 2(i mod 4) + 1 (high).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "data/JointGenotypeCounts.h"

namespace quiva {

/// Bytes per SNP block: ceil(noOfSubjects / 4).
inline std::uint64_t getBytesPerSNP(std::uint32_t noOfSubjects) {
  return (static_cast<std::uint64_t>(noOfSubjects) + 3) / 4;
}

/// Opens `bedFileName` into `stream` and checks its three header bytes; on
/// success the stream stands on the block of SNP 1. Ends the run with the
/// reader's messages when the file cannot be opened, is a directory or
/// another file that is not a regular one, or its header is wrong.
void openBedFileChecked(std::ifstream& stream, const std::string& bedFileName);

/// Checks the header of `bedFileName` and that its size is exactly
/// 3 + noOfSNPs * ceil(noOfSubjects / 4) bytes; ends the run otherwise.
void checkBedFile(const std::string& bedFileName, std::uint32_t noOfSNPs,
                  std::uint32_t noOfSubjects);

/// Decodes one packed SNP block into genotype codes. `codes` must have room
/// for 4 * ceil(noOfSubjects / 4) values: the padding codes of the last byte
/// are written too, past the first noOfSubjects.
void decodeGenotypes(const std::uint8_t* packed, std::uint32_t noOfSubjects, GenotypeCode* codes);

}  // namespace quiva
