// Estimates a pair's disparity range from reduced copies of its images.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/both_disparity_maps_search.h"
#include "algorithms/disparity_range.h"
#include "algorithms/fast.h"
#include "util/c_array.h"
#include "util/page_memory.h"

namespace {

// The search of the reduced copies: the matcher's default cost, a 5 x 5 window.
constexpr int kRadius = 2;
constexpr double kAlpha = 0.9, kMaxCostColor = 7, kMaxCostGradient = 2;
// The finest copy is reduced kFineFactor times where the image is large enough to keep
// kMinimumColumns columns and kMinimumRows rows, the coarse copy as much more as still keeps
// kCoarseColumns columns.
constexpr int kFineFactor = 4, kMinimumColumns = 64, kMinimumRows = 16, kCoarseColumns = 40;
// Between the coarse and the fine copy lie copies reduced at most kLevelRatio times more than the
// next finer one.
constexpr int kLevelRatio = 4;
// A pixel is textured where a colour sample differs from its right neighbour's by more than
// this; a pair whose images have fewer textured pixels than one in kTexturedShare is refused.
constexpr int kTextureStep = 4;
constexpr std::size_t kTexturedShare = 1000;
// A consistent pixel counts when its segment (see consistent_counts) holds at least kLeastSegment
// pixels and one in kSegmentShare of the copy's.
constexpr std::size_t kLeastSegment = 8, kSegmentShare = 256;
// The share of the counted disparities of the finest copy that may lie beyond each of its robust
// extremes, and of the coarser copies'.
constexpr double kOutlierShare = 0.005, kCoarseOutlierShare = 0.002;
// A finer copy is searched over the extremes of the coarser one widened by 2 of its pixels and
// a quarter of the range they span, either way.
constexpr int kSearchMarginPixels = 2, kSearchMarginShare = 4;
// The range is widened by the finest copy's pixel, 2 and an eighth of the range found, either way.
constexpr int kMarginPixels = 2, kMarginShare = 8;

// One reduced copy of the pair.
struct level {
  int factor = 1, width = 0, height = 0;
  std::vector<std::uint32_t> rgb1, rgb2;
};

// A copy of the pixels reduced `factor` times more.
level level_of(int width, int height, const std::uint32_t* rgb1_arr, const std::uint32_t* rgb2_arr,
               int factor, int base_factor) {
  level l;
  l.factor = factor * base_factor;
  l.width = width / factor;
  l.height = height / factor;
  if (factor == 1) {
    l.rgb1.assign(rgb1_arr, rgb1_arr + elems(width, height));
    l.rgb2.assign(rgb2_arr, rgb2_arr + elems(width, height));
    return l;
  }
  l.rgb1.resize(elems(l.width, l.height));
  l.rgb2.resize(elems(l.width, l.height));
  shrink_packed_colors(width, height, rgb1_arr, factor, l.rgb1.data());
  shrink_packed_colors(width, height, rgb2_arr, factor, l.rgb2.data());
  return l;
}

// The number of pixels whose colour differs from their right neighbour's.
std::size_t textured_pixels(int width, int height, const std::uint32_t* rgb_arr) {
  std::size_t count = 0;
  for (int i = 0; i < height; ++i) {
    const std::uint32_t* row = rgb_arr + elems(i, width);
    for (int j = 0; j + 1 < width; ++j) {
      for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((row[j] >> shift) & 0xff);
        const int b = static_cast<int>((row[j + 1] >> shift) & 0xff);
        if (std::abs(a - b) > kTextureStep) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

// How many pixels of image 1 take each disparity min_d .. max_d of the level's search and pass
// the left-right check.
std::vector<std::size_t> consistent_counts(const level& l, int min_d, int max_d,
                                           thread_pool& pool) {
  const std::size_t n = elems(l.width, l.height);
  std::vector<int> disp1(n), disp2(n), occ(n);
  {
    both_disparity_maps_search search(pool, l.width, l.height, l.rgb1.data(), l.rgb2.data(), min_d,
                                      max_d, kRadius, kAlpha, kMaxCostColor, kMaxCostGradient,
                                      disp1.data(), disp2.data(), false);
    search.run([](int) {});
  }
  detect_occlusion_fast(l.width, l.height, disp1.data(), disp2.data(), min_d, max_d, 0, occ.data(),
                        pool);
  // A consistent pixel counts when it belongs to a large enough segment of consistent pixels
  // whose 4-neighbours' disparities differ by at most 1: the consistent matches of untextured,
  // repeated or half-occluded patterns mostly form small segments.
  const std::size_t least_segment = std::max<std::size_t>(kLeastSegment, n / kSegmentShare);
  std::vector<std::size_t> counts(static_cast<std::size_t>(max_d - min_d) + 1);
  std::vector<unsigned char> visited(n, 0);
  std::vector<std::size_t> segment;
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (occ[seed] != 255 || visited[seed]) continue;
    segment.assign(1, seed);
    visited[seed] = 1;
    for (std::size_t k = 0; k < segment.size(); ++k) {
      const std::size_t p = segment[k];
      const int i = static_cast<int>(p / l.width), j = static_cast<int>(p % l.width);
      const std::size_t neighbours[4] = {j > 0 ? p - 1 : p, j + 1 < l.width ? p + 1 : p,
                                         i > 0 ? p - l.width : p,
                                         i + 1 < l.height ? p + l.width : p};
      for (std::size_t q : neighbours) {
        if (q != p && !visited[q] && occ[q] == 255 && std::abs(disp1[q] - disp1[p]) <= 1) {
          visited[q] = 1;
          segment.push_back(q);
        }
      }
    }
    if (segment.size() < least_segment) continue;
    for (std::size_t p : segment) ++counts[static_cast<std::size_t>(disp1[p] - min_d)];
  }
  return counts;
}

// The robust extremes of counted disparities: the smallest and the largest disparity beyond
// which lie at most outlier_share of them.
void robust_extremes(const std::vector<std::size_t>& counts, std::size_t total, int min_d,
                     double outlier_share, int* lo, int* hi) {
  const auto allowed = static_cast<std::size_t>(outlier_share * static_cast<double>(total));
  std::size_t below = 0;
  std::size_t k = 0;
  while (below + counts[k] <= allowed) below += counts[k++];
  std::size_t above = 0;
  std::size_t m = counts.size() - 1;
  while (above + counts[m] <= allowed) above += counts[m--];
  *lo = min_d + static_cast<int>(k);
  *hi = min_d + static_cast<int>(m);
}

std::size_t sum_of(const std::vector<std::size_t>& counts) {
  std::size_t total = 0;
  for (std::size_t c : counts) total += c;
  return total;
}

}  // namespace

std::string estimate_disparity_range(int width, int height, const std::uint32_t* rgb1_arr,
                                     const std::uint32_t* rgb2_arr, thread_pool& pool,
                                     int* pmin_d, int* pmax_d) {
  int fine_factor = kFineFactor;
  while (fine_factor > 1 &&
         (width / fine_factor < kMinimumColumns || height / fine_factor < kMinimumRows)) {
    fine_factor /= 2;
  }
  int coarse_factor = fine_factor;
  while (width / (2 * coarse_factor) >= kCoarseColumns && height / (2 * coarse_factor) >= 2) {
    coarse_factor *= 2;
  }

  // The copies, finest first, each reduced at most kLevelRatio times more than the one before.
  // Texture is looked for in the finest, which keeps all but the finest detail.
  std::vector<level> levels;
  levels.push_back(level_of(width, height, rgb1_arr, rgb2_arr, fine_factor, 1));
  {
    const level& finest = levels.front();
    const std::size_t least_textured = elems(finest.width, finest.height) / kTexturedShare + 1;
    if (textured_pixels(finest.width, finest.height, finest.rgb1.data()) < least_textured ||
        textured_pixels(finest.width, finest.height, finest.rgb2.data()) < least_textured) {
      return kNoTextureRefusal;
    }
  }
  while (levels.back().factor < coarse_factor) {
    const level& last = levels.back();
    const int step = std::min(kLevelRatio, coarse_factor / last.factor);
    level next =
        level_of(last.width, last.height, last.rgb1.data(), last.rgb2.data(), step, last.factor);
    levels.push_back(std::move(next));
  }

  // The coarsest copy is searched over half its width either way, each finer one over the
  // extremes found in the one before, widened. A finer copy sees the detail that a coarser one
  // blurs, a coarser one the untextured surfaces that a finer one's window cannot match: a copy
  // keeps the extremes of the one before it, except those of the coarsest, which is searched
  // widest and finds the most false matches.
  int lo = 0, hi = 0;
  for (std::size_t k = levels.size(); k-- > 0;) {
    const level& l = levels[k];
    const bool coarsest = k + 1 == levels.size();
    const int ratio = coarsest ? 1 : levels[k + 1].factor / l.factor;
    int min_d, max_d;
    if (coarsest) {
      max_d = std::max(1, l.width / 2);
      min_d = -max_d;
    } else {
      const int reach = l.width - 1;
      const int widening = kSearchMarginPixels + (hi - lo) / kSearchMarginShare;
      min_d = std::clamp((lo - widening) * ratio, -reach, reach);
      max_d = std::clamp((hi + widening) * ratio, -reach, reach);
    }
    const std::vector<std::size_t> counts = consistent_counts(l, min_d, max_d, pool);
    const std::size_t total = sum_of(counts);
    if (total < elems(l.width, l.height) / kTexturedShare + 1) return kNoTextureRefusal;
    int level_lo, level_hi;
    robust_extremes(counts, total, min_d, k == 0 ? kOutlierShare : kCoarseOutlierShare, &level_lo,
                    &level_hi);
    if (coarsest || k + 2 == levels.size()) {
      lo = level_lo;
      hi = level_hi;
    } else {
      lo = std::min(level_lo, lo * ratio + ratio / 2);
      hi = std::max(level_hi, hi * ratio - ratio / 2);
    }
  }
  const int factor = levels.front().factor;

  // Scaled back and widened.
  const long long margin =
      factor + kMarginPixels + (static_cast<long long>(hi - lo) * factor) / kMarginShare;
  *pmin_d = static_cast<int>(static_cast<long long>(lo) * factor - margin);
  *pmax_d = static_cast<int>(static_cast<long long>(hi) * factor + margin);
  return "";
}
