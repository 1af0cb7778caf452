/*
 * Turns scores into colours and sizes and picks round axis ticks. A ColourScale fixes its range
 * once, in the constructor, from the finite scores; `position` maps a score into that range as a
 * number from 0 to 1, and `colour` and `size` both go through it, so a mark's colour and radius
 * agree. `colourAt` and `niceTicks` hold no state and work alone.
 */
#include "ColourScale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace quiva::plot {

std::string colourAt(double t) {
  // inferno at 0.75, 0.7, ..., 0.1: every step darker.
  static constexpr std::array<std::array<double, 3>, 8> anchors{{{248, 142, 18},
                                                                {243, 120, 25},
                                                                {221, 81, 58},
                                                                {188, 55, 84},
                                                                {147, 38, 103},
                                                                {106, 23, 110},
                                                                {66, 10, 104},
                                                                {22, 11, 57}}};
  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0) * (anchors.size() - 1);
  // At t = 1 the scaled value is 7, so the index stops at 6 and f becomes 1, which gives the last
  // anchor without reading past the array. At t = 0.5 it is 3.5, halfway between anchors 3 and 4:
  // #a82f5e.
  const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(t), anchors.size() - 2);
  const double f = t - static_cast<double>(i);
  const auto channel = [&](int k) {
    return static_cast<int>(std::lround(anchors[i][k] + (anchors[i + 1][k] - anchors[i][k]) * f));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(0), channel(1), channel(2));
  return text;
}

ColourScale::ColourScale(const std::vector<double>& scores) {
  for (double score : scores) {
    if (!std::isfinite(score)) continue;
    dataLow = any ? std::min(dataLow, score) : score;
    dataHigh = any ? std::max(dataHigh, score) : score;
    any = true;
  }
  if (!any) return;
  low = dataLow;
  high = dataHigh;
  // Keeps high above low, since `position` divides by their difference: scores all at 5 span 4.5
  // to 5.5, scores all at 0.2 span 0 to 1.
  if (high - low < 1e-9 * std::max(1.0, high)) {
    low = std::max(0.0, dataLow - 0.5);
    high = low + 1;
  }
}

double ColourScale::position(double score) const {
  if (std::isnan(score)) return 0;
  if (std::isinf(score)) return 1;
  return std::clamp((score - low) / (high - low), 0.0, 1.0);
}

std::string ColourScale::colour(double score) const {
  if (std::isnan(score)) return missingColour;
  return colourAt(position(score));
}

double ColourScale::size(double score, double smallest, double largest) const {
  if (std::isnan(score)) return smallest;
  return smallest + (largest - smallest) * position(score);
}

std::vector<double> niceTicks(double low, double high, int wanted) {
  std::vector<double> ticks;
  if (!(high > low) || wanted < 1) return ticks;
  const double rough = (high - low) / wanted;
  // For 0 to 5.4 with 4 wanted, rough is 1.35 and magnitude 1, so the step becomes 2 and the ticks
  // 0, 2, 4.
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  double step = magnitude;
  for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = factor * magnitude;
    if (step >= rough) break;
  }
  // The 1e-9 slack keeps end ticks that rounding would push out; adding 0.0 turns a negative zero
  // into 0.
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) ticks.push_back(k * step + 0.0);
  return ticks;
}

}  // namespace quiva::plot
