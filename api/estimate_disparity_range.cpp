// stereo::estimate_disparity_range: the left image's disparity range from the pair alone.
#include <cstdint>
#include <string>

#include "algorithms/disparity_range.h"
#include "api/api.h"
#include "pipeline/pipeline.h"
#include "stereo_toolkit/stereo.h"
#include "util/thread_pool.h"

namespace stereo {

disparity_range estimate_disparity_range(const rgb_image& left, const rgb_image& right,
                                         int threads) {
  // A negative thread count is refused first, before either image is looked at.
  const int workers = stereo_api::threads_of(threads);
  stereo_api::check_image("left", left);
  stereo_api::check_image("right", right);
  // Equal sizes matter below, where the left image's width and height describe both packed arrays.
  stereo_api::refuse_fault(
      stereo_pair_size_fault("left", left.width, left.height, "right", right.width, right.height));
  const page_array<std::uint32_t> rgb1 = stereo_api::packed_colors(left);
  const page_array<std::uint32_t> rgb2 = stereo_api::packed_colors(right);
  disparity_range range;
  thread_pool pool(workers);
  // The leading :: picks the global function, which fills range through the two pointers and
  // returns its refusal as text; a non-empty text throws, so range is returned only after a
  // successful estimate.
  stereo_api::refuse_fault(::estimate_disparity_range(left.width, left.height, rgb1.data(),
                                                      rgb2.data(), pool, &range.min_disparity,
                                                      &range.max_disparity));
  return range;
}

}  // namespace stereo
