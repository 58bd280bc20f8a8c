// The weight of a window pixel in the colour-guided weighted median.
#include <cmath>

#include "algorithms/algorithms.h"

double bilateral_weight(int dc, int ds, double sigma_space, double sigma_color) {
  return std::exp(-(static_cast<double>(dc) / (sigma_color * sigma_color) +
                    static_cast<double>(ds) / (sigma_space * sigma_space)));
}
