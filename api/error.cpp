// The library's exceptions, whose type information lives here, and its version.
#include "stereo_toolkit/stereo.h"

namespace stereo {

error::~error() = default;
file_error::~file_error() = default;

const char* version() { return STEREO_VERSION; }

}  // namespace stereo
