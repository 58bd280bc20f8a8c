// Turns a check's refusal into the library's exception.
#include <string>

#include "api/api.h"

namespace stereo_api {

void refuse_fault(const std::string& fault) {
  if (!fault.empty()) throw stereo::error(fault);
}

}  // namespace stereo_api
