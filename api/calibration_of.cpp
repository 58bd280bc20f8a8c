// A caller's calibration as depth/ takes it, checked.
#include "api/api.h"
#include "depth/depth.h"

namespace stereo_api {

::calibration calibration_of(const stereo::calibration& calib) {
  ::calibration c;
  c.focal = calib.focal;
  c.cx = calib.cx;
  c.cy = calib.cy;
  c.baseline = calib.baseline;
  c.doffs = calib.doffs;
  c.ndisp = calib.ndisp;
  c.width = calib.width;
  c.height = calib.height;
  refuse_fault(calibration_fault(c));
  return c;
}

}  // namespace stereo_api
