// Microbenchmarks of the results columns' number text: writeReal beside the
// default-formatted stream it matches, on values like those of a results row.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "base/NumberText.h"

namespace quiva {
namespace {

/// Estimates, standard errors, chi-squares and p-values: magnitudes from
/// 10^-5 to 10^2, evenly in log scale, either sign.
std::vector<double> columnValues() {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> decimalExponent(-5, 2);
  std::vector<double> values(4096);
  for (double& value : values) {
    value = std::pow(10.0, decimalExponent(random));
    if (random() & 1) value = -value;
  }
  return values;
}

void writeRealNumbers(benchmark::State& state) {
  const std::vector<double> values = columnValues();
  std::vector<char> text(values.size() * maxNumberTextSize);
  for (auto _ : state) {
    char* end = text.data();
    for (const double value : values) end = writeReal(end, value);
    benchmark::DoNotOptimize(end);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(writeRealNumbers);

void streamNumbers(benchmark::State& state) {
  const std::vector<double> values = columnValues();
  std::ostringstream text;
  for (auto _ : state) {
    text.str({});
    for (const double value : values) text << value;
    benchmark::DoNotOptimize(text.tellp());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(streamNumbers);

}  // namespace
}  // namespace quiva
