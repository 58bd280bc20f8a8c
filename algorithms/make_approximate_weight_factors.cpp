// The factors of the approximate bilateral weights of a weighted-median pass.
#include <cmath>
#include <cstddef>

#include "algorithms/weighted_median_kernel.h"

void make_approximate_weight_factors(double sigma_space, double sigma_color, int dc_max, int max_u,
                                     int max_v, approximate_weight_factors* out) {
  // Each entry is exp of one quotient, as weighted_histo forms its argument from two, rounded to
  // a float.
  out->color_high.resize(static_cast<std::size_t>(dc_max >> 6) + 1);
  for (std::size_t h = 0; h < out->color_high.size(); ++h) {
    out->color_high[h] =
        static_cast<float>(std::exp(-(static_cast<double>(64 * h) / (sigma_color * sigma_color))));
  }
  for (int l = 0; l < 64; ++l) {
    out->color_low[l] =
        static_cast<float>(std::exp(-(static_cast<double>(l) / (sigma_color * sigma_color))));
    out->color_mid[l] =
        static_cast<float>(std::exp(-(static_cast<double>(64 * l) / (sigma_color * sigma_color))));
    out->color_top[l] = static_cast<float>(
        std::exp(-(static_cast<double>(4096 * l) / (sigma_color * sigma_color))));
  }
  out->column.resize(2 * static_cast<std::size_t>(max_v) + 1);
  for (int v = -max_v; v <= max_v; ++v) {
    out->column[v + max_v] =
        static_cast<float>(std::exp(-(static_cast<double>(v * v) / (sigma_space * sigma_space))));
  }
  out->row.resize(static_cast<std::size_t>(max_u) + 1);
  for (int u = 0; u <= max_u; ++u) {
    out->row[u] =
        static_cast<float>(std::exp(-(static_cast<double>(u * u) / (sigma_space * sigma_space))));
  }
}
