// How strong a pair is drawn: the colour and size scale over -log10 p.
#pragma once

#include <string>
#include <vector>

namespace quiva::plot {

/// The colour at t from 0 (weakest, a light orange that white does not
/// swallow) to 1 (strongest, nearly black), through red and purple: the
/// upper three quarters of the inferno colour map, reversed.
std::string colourAt(double t);

/// The colour of a missing value.
inline constexpr const char* missingColour = "#b0b0b0";

class ColourScale {
 public:
  /// Spans the finite scores; infinite (p = 0) and NaN (NA) ones do not
  /// stretch it. When all scores are equal, or there is one, the scale spans
  /// one unit around it, so that its bar still reads as a scale.
  explicit ColourScale(const std::vector<double>& scores);

  bool hasValues() const { return any; }
  /// The smallest and largest finite score.
  double getDataLow() const { return dataLow; }
  double getDataHigh() const { return dataHigh; }
  bool allEqual() const { return any && dataLow == dataHigh; }
  /// The range the colours span.
  double getLow() const { return low; }
  double getHigh() const { return high; }

  /// Where a score lies on the scale, from 0 to 1; infinity at 1.
  double position(double score) const;
  std::string colour(double score) const;
  /// A mark's radius from `smallest` to `largest` along the scale.
  double size(double score, double smallest, double largest) const;

 private:
  bool any = false;
  double dataLow = 0, dataHigh = 0;
  double low = 0, high = 1;
};

/// Round numbers from `low` to `high` for an axis, about `wanted` of them.
std::vector<double> niceTicks(double low, double high, int wanted);

}  // namespace quiva::plot
