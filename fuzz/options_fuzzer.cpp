// The command line and the parameter file: a whole run of the program on
// fuzzed options, over two small filesets d and e (d.bed, e.bed, with their
// .bim and .fam files) and a covariate file c.cov that every input finds in
// the scratch directory.
//
// Input: one mode byte, then
//   mode 0: the arguments, separated by line feeds;
//   mode 1: the parameter file's bytes, then NUL and the arguments after its
//           name (line feeds between them); the file is the first argument;
//   mode 2: the same, named by "-pf".
// Inputs holding "/" are refused, so that every file a run writes stays in
// the scratch directory, and so are inputs naming "-threads", whose fuzzed
// thread counts would only measure the machine.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "main/Quiva.h"

namespace {

/// Writes the filesets d and e (12 subjects, 6 SNPs on two chromosomes, some
/// genotypes and statuses missing) and the covariate file c.cov.
void writeFilesets() {
  const char* phenotypes[] = {"2", "1", "2", "1", "2", "1", "2", "1", "0", "2", "1", "-9"};
  std::string fam;
  std::string covariates = "FID IID age bmi\n";
  for (int i = 0; i < 12; ++i) {
    const std::string id = "F" + std::to_string(i) + " I" + std::to_string(i);
    fam += id + " 0 0 1 " + phenotypes[i] + "\n";
    covariates += id + " " + std::to_string(20 + 3 * i) + " " + (i == 4 ? "-9" : std::to_string(18 + i % 5)) + "\n";
  }
  std::string bim;
  for (int k = 1; k <= 6; ++k) {
    bim += std::string(k <= 4 ? "1" : "2") + " rs" + std::to_string(k) + " 0 " + std::to_string(500 * k) + " A C\n";
  }
  for (const char* name : {"d", "e"}) {
    std::string bed = "\x6C\x1B\x01";
    std::uint32_t state = name[0];
    for (int byte = 0; byte < 6 * 3; ++byte) {
      state = state * 1103515245u + 12345u;
      bed += static_cast<char>(state >> 16);
    }
    quiva::fuzz::writeFile(std::string(name) + ".bed", bed);
    quiva::fuzz::writeFile(std::string(name) + ".bim", bim);
    quiva::fuzz::writeFile(std::string(name) + ".fam", fam);
  }
  quiva::fuzz::writeFile("c.cov", covariates);
}

void appendLines(std::string_view text, std::vector<std::string>& arguments) {
  while (true) {
    const std::size_t end = text.find('\n');
    arguments.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiva::fuzz::initialise(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quiva::fuzz::asText(data, size);
  if (size == 0 || text.find('/') != std::string_view::npos || text.find("-threads") != std::string_view::npos) {
    return -1;
  }
  quiva::fuzz::clearScratch();
  writeFilesets();

  std::vector<std::string> arguments{"quiva"};
  std::string_view rest = quiva::fuzz::asText(data + 1, size - 1);
  const int mode = data[0] % 3;
  if (mode != 0) {
    const std::size_t nul = rest.find('\0');
    quiva::fuzz::writeFile("fuzz.pf", rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    if (mode == 2) arguments.emplace_back("-pf");
    arguments.emplace_back("fuzz.pf");
  }
  if (!rest.empty()) appendLines(rest, arguments);
  if (arguments.size() > 200) return -1;

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  quiva::fuzz::runGuarded([&] { quiva::runQuiva(static_cast<int>(arguments.size()), argv.data()); });
  return 0;
}
