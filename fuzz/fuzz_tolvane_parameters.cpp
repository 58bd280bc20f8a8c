// Fuzz target: reading, echoing and checking tolvane_input.txt (read_tolvane_parameters).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "fuzz/fuzz_parameters.h"
#include "main/parameters.h"

namespace {

// What a file that is taken must guarantee to the run.
void check_taken(const tolvane_parameters& p) {
  // Aborting is how a broken promise becomes a crash that the fuzzer reports.
  for (const std::string* name : {&p.filename1, &p.filename2, &p.filename_disp1, &p.filename_disp2,
                                  &p.filename_occ1, &p.filename_occ2}) {
    if (!plain_word(*name)) std::abort();
  }
  // Three comparisons bound both ends: with min_d1 <= max_d1, the lower limit on min_d1 also holds
  // for max_d1, and the upper limit on max_d1 for min_d1. Equal bounds pass, as a range of one
  // disparity.
  if (p.min_d1 > p.max_d1 || p.min_d1 < -max_abs_disparity || p.max_d1 > max_abs_disparity) {
    std::abort();
  }
  if (!radius_ok(p.radius) || !radius_ok(p.radius_smooth)) std::abort();
  if (!std::isfinite(p.alpha) || !std::isfinite(p.max_cost_color) ||
      !std::isfinite(p.max_cost_gradient)) {
    std::abort();
  }
  if (!sigma_ok(p.sigma_space) || !sigma_ok(p.sigma_color)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  discard_standard_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tolvane_parameters p;
  // A refused file is a normal outcome; the guarantees apply only when the reader returns true.
  if (read_from_bytes(data, size, "tolvane_input.txt", read_tolvane_parameters, &p)) check_taken(p);
  return 0;
}
