// Fuzz target: reading, echoing and checking quirel_input.txt (read_quirel_parameters).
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
void check_taken(const quirel_parameters& p) {
  for (const std::string* name : {&p.filename_image, &p.filename_disp, &p.filename_disp_smooth}) {
    if (!plain_word(*name)) std::abort();
  }
  if (!radius_ok(p.radius) || !sigma_ok(p.sigma_space) || !sigma_ok(p.sigma_color)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  discard_standard_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quirel_parameters p;
  if (read_from_bytes(data, size, "quirel_input.txt", read_quirel_parameters, &p)) check_taken(p);
  return 0;
}
