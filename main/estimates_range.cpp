// Whether a two-image run estimates its range.
#include "main/image_pair_run.h"

bool estimates_range(const image_pair_command& pair) {
  return !pair.range_given && (pair.range_auto || pair.calib.ndisp <= 0);
}
