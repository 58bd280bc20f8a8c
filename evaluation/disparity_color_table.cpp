// The colour scale of disparity pictures: dark blue for far, through cyan, green and yellow, to
// dark red for near.
#include <cmath>

#include "evaluation/evaluation.h"

namespace {

// Anchor colours at positions 0..1 of the scale. Lightness rises to the green-yellow middle
// and falls towards both ends, and the hue turns steadily from blue to red, so that nearby
// disparities get nearby colours and far from near reads at a glance.
struct anchor {
  double at;
  double red, green, blue;
};
constexpr anchor kAnchors[] = {
    {0.00, 45, 25, 85},   {0.10, 65, 70, 190},  {0.22, 55, 140, 245}, {0.35, 30, 205, 215},
    {0.48, 80, 240, 135}, {0.60, 170, 245, 60}, {0.72, 240, 205, 45}, {0.84, 245, 125, 30},
    {0.93, 205, 55, 15},  {1.00, 140, 20, 10},
};
constexpr int kAnchorCount = sizeof kAnchors / sizeof kAnchors[0];

}  // namespace

void disparity_color_table(int* table_arr) {
  for (int entry = 0; entry < 256; ++entry) {
    const double at = static_cast<double>(entry) / 255.0;
    int k = 0;
    while (k + 2 < kAnchorCount && at > kAnchors[k + 1].at) ++k;
    const anchor& a = kAnchors[k];
    const anchor& b = kAnchors[k + 1];
    const double f = (at - a.at) / (b.at - a.at);
    const double rgb[3] = {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
                           a.blue + (b.blue - a.blue) * f};
    for (int c = 0; c < 3; ++c) table_arr[3 * entry + c] = static_cast<int>(std::lround(rgb[c]));
  }
}
