// quiva-plot: draws a quiva results file (plain or gzip-compressed) as one
// self-contained SVG picture.
//
//   quiva-plot results.out [--column NAME] [--bim FILE] [--bim2 FILE] [--log FILE]
//              [--labels N] [--top N] [-o out.svg]
//
// The genome axes come from the scanned fileset's .bim (named by --bim, or
// by the run's log beside the results), every chromosome as long as its last
// SNP; without a .bim they span the positions in the results. The log also
// gives the run's p-value threshold and the pairs tested, for a threshold
// line and a Bonferroni line.
//
// The SVG names its parts for scripts that read it: every dot of the map has
// class "pair", every chromosome one element of class "boundary" (with its
// length in data-length), every link class "link", every point of the
// per-SNP panel class "snp", every named pair class "label" (data-rank 1 for
// the strongest), the lines classes "threshold" and "bonferroni" (their p in
// data-p), and the colour scale carries the values' range in data-min and
// data-max and its own in data-scale-min and data-scale-max.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Genome.h"
#include "Picture.h"
#include "PlotText.h"
#include "Results.h"
#include "RunLog.h"
#include "SnpBest.h"
#include "Svg.h"

namespace quiva::plot {
namespace {

constexpr const char* usageText =
    "Usage: quiva-plot results.out [--column NAME] [--bim FILE] [--bim2 FILE] [--log FILE]\n"
    "                  [--labels N] [--top N] [-o out.svg]\n"
    "Writes an SVG picture of a quiva results file, plain or gzip-compressed: a\n"
    "genome-by-genome map with a dot per pair, over it each SNP's smallest p-value\n"
    "along the genome, and a circle linking the strongest pairs. Smaller p-values\n"
    "are darker and larger; a browser shows a mark's SNPs, positions and p-value\n"
    "when the pointer rests on it.\n"
    "  --column NAME  the p-value column (default: the first whose name ends in _P)\n"
    "  --bim FILE     the .bim of the scanned fileset, for the genome axes (default:\n"
    "                 that of the fileset named in the run's log); a .bed name will do\n"
    "  --bim2 FILE    the .bim of the second fileset of a scan of two (default: the log's)\n"
    "  --log FILE     the run's log, for the column's p-value threshold and the pairs\n"
    "                 tested (default: the results name with .log, else .summary.txt,\n"
    "                 as the workflow writes it; for NAME.gz also NAME's); the\n"
    "                 Bonferroni line is 0.05 / pairs tested\n"
    "  --labels N     name the N strongest pairs on the map (default 10)\n"
    "  --top N        link the N strongest pairs in the circle (default 50)\n"
    "  -o out.svg     the picture (default: the results name, without .gz, with .svg)\n";

struct Options {
  std::string resultsFileName;
  std::string column;
  std::string bim1, bim2;
  std::string logFileName;
  std::string outputFileName;
  std::size_t labels = 10;
  std::size_t top = 50;
};

Options readOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(std::string("missing value after ") + argv[i]);
      return argv[++i];
    };
    auto count = [&](std::size_t& target) {
      const std::string name(argument);
      const std::string text = value();
      if (!parseInteger(text, target)) fail(name + " needs a whole number: " + text);
    };
    if (argument == "-h" || argument == "--help") {
      std::cout << usageText;
      std::exit(0);
    } else if (argument == "--column") {
      options.column = value();
    } else if (argument == "--bim") {
      options.bim1 = value();
    } else if (argument == "--bim2") {
      options.bim2 = value();
    } else if (argument == "--log") {
      options.logFileName = value();
    } else if (argument == "-o") {
      options.outputFileName = value();
    } else if (argument == "--top") {
      count(options.top);
    } else if (argument == "--labels") {
      count(options.labels);
    } else if (argument.size() > 1 && argument[0] == '-') {
      std::cerr << usageText;
      fail("unknown option " + std::string(argument));
    } else if (options.resultsFileName.empty()) {
      options.resultsFileName = argument;
    } else {
      fail("more than one results file: " + std::string(argument));
    }
  }
  if (options.resultsFileName.empty()) {
    std::cerr << usageText;
    std::exit(1);
  }
  if (options.outputFileName.empty()) {
    options.outputFileName = replaceExtension(withoutGzipSuffix(options.resultsFileName), ".svg");
  }
  return options;
}

/// The .bim of a fileset named by its .bed (as quiva and its log name it).
std::string bimOf(const std::string& name) {
  const std::string_view text = name;
  if (text.size() >= 4 && text.substr(text.size() - 4) == ".bed") return name.substr(0, name.size() - 4) + ".bim";
  return name;
}

/// A fileset named in a log: as written (relative to the directory the run
/// was started in, often this one), else relative to the log's directory.
std::optional<std::string> bimNamedInLog(const std::string& fileset, const RunLog& log) {
  const std::string bim = bimOf(fileset);
  if (isReadableFile(bim)) return bim;
  const std::filesystem::path beside = std::filesystem::path(log.fileName).parent_path() / bim;
  if (std::filesystem::path(bim).is_relative() && isReadableFile(beside.string())) return beside.string();
  return std::nullopt;
}

struct Axes {
  std::string bim1, bim2;
  std::vector<BimSnp> snps1, snps2;
  bool twoFilesets = false;
};

Axes findAxes(const Options& options, const std::optional<RunLog>& log) {
  Axes axes;
  axes.twoFilesets = !options.bim2.empty() || (log && !log->fileset2.empty());
  const auto fromLog = [&](const std::string& fileset, const char* option) -> std::string {
    if (!log || fileset.empty()) return "";
    if (std::optional<std::string> bim = bimNamedInLog(fileset, *log)) return *bim;
    note(log->fileName + " names the fileset " + fileset + ", whose .bim is not here (give it with " + option + ")");
    return "";
  };
  axes.bim1 = options.bim1.empty() ? fromLog(log ? log->fileset1 : "", "--bim") : bimOf(options.bim1);
  if (axes.twoFilesets) {
    axes.bim2 = options.bim2.empty() ? fromLog(log ? log->fileset2 : "", "--bim2") : bimOf(options.bim2);
  }
  if (axes.bim1.empty()) {
    note(std::string(log ? "no --bim and no fileset in " + log->fileName : "no --bim and no log of the run") +
         ": the axes span only the positions in the results");
  } else {
    axes.snps1 = readBim(axes.bim1);
  }
  if (!axes.bim2.empty()) axes.snps2 = readBim(axes.bim2);
  return axes;
}

/// Every row's SNPs must be those of the .bim: another fileset's would put
/// them in the wrong places.
void checkAgainstBim(const Results& results, const Axes& axes) {
  auto check = [&](const Pair& pair, std::uint32_t snp, const std::string& id, std::uint32_t chromosome,
                   std::uint64_t bp, const std::vector<BimSnp>& snps, const std::string& bim, const char* option) {
    if (snps.empty()) return;
    const bool same = snp >= 1 && snp <= snps.size() && snps[snp - 1].id == id &&
                      snps[snp - 1].chromosome == chromosome && snps[snp - 1].bp == bp;
    if (same) return;
    const std::string there =
        snp >= 1 && snp <= snps.size() ? "SNP " + std::to_string(snp) + " of " + bim + " is " + snps[snp - 1].id
                                       : bim + " has " + std::to_string(snps.size()) + " SNPs";
    fail("SNP " + std::to_string(snp) + " " + id + " in " + results.fileName + ", line " + std::to_string(pair.line) +
         ", but " + there + " (chromosome, position or name differ): give the scanned fileset's .bim with " + option);
  };
  for (const Pair& pair : results.pairs) {
    check(pair, pair.snp1, pair.id1, pair.chromosome1, pair.bp1, axes.snps1, axes.bim1, "--bim");
    if (axes.twoFilesets) {
      check(pair, pair.snp2, pair.id2, pair.chromosome2, pair.bp2, axes.snps2, axes.bim2, "--bim2");
    } else {
      check(pair, pair.snp2, pair.id2, pair.chromosome2, pair.bp2, axes.snps1, axes.bim1, "--bim");
    }
  }
}

std::string axesNote(const Axes& axes, const Genome& genome) {
  if (axes.bim1.empty()) return "axes from the results' positions";
  const auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
  std::string note = name(axes.bim1);
  std::size_t snps = axes.snps1.size();
  if (!axes.bim2.empty()) {
    note += " and " + name(axes.bim2);
    snps += axes.snps2.size();
  }
  const std::size_t chromosomes = genome.getChromosomes().size();
  return note + ": " + groupedNumber(snps) + " SNPs on " + std::to_string(chromosomes) +
         (chromosomes == 1 ? " chromosome" : " chromosomes");
}

int run(int argc, char** argv) {
  const Options options = readOptions(argc, argv);
  const Results results = readResults(options.resultsFileName, options.column);
  std::optional<RunLog> log;
  if (!options.logFileName.empty()) {
    log = readRunLog(options.logFileName);
  } else if (const std::optional<std::string> found = findRunLog(options.resultsFileName)) {
    log = readRunLog(*found);
  }
  const Axes axes = findAxes(options, log);
  checkAgainstBim(results, axes);

  Genome genome;
  for (const auto* snps : {&axes.snps1, &axes.snps2}) {
    for (const BimSnp& snp : *snps) genome.cover(snp.chromosome, snp.bp);
  }
  for (const Pair& pair : results.pairs) {
    genome.cover(pair.chromosome1, pair.bp1);
    genome.cover(pair.chromosome2, pair.bp2);
  }
  genome.layOut();

  const std::vector<SnpBest> snps = bestPerSnp(results, axes.twoFilesets);
  Picture picture{results, genome, snps, axesNote(axes, genome), std::nullopt, std::nullopt, options.labels,
                  options.top};
  if (log) {
    picture.thresholdP = log->thresholdOf(results.column);
    picture.pairsTested = log->pairsTested();
  }
  const std::string svg = makeSvg(picture);
  std::ofstream file(options.outputFileName, std::ios::binary | std::ios::trunc);
  file << svg;
  file.close();
  if (!file) fail("cannot write " + options.outputFileName);
  return 0;
}

}  // namespace
}  // namespace quiva::plot

int main(int argc, char** argv) { return quiva::plot::run(argc, argv); }
