#include "preview/DisplayScale.h"

#include <algorithm>
#include <cmath>

namespace {
// Ratios come from settings such as 1.25 or 1.5 that a double holds almost
// exactly; this absorbs the last bits of a product or quotient.
constexpr double kSlack = 1e-9;
}  // namespace

int DeviceLength(int logical, double ratio) {
  if (logical <= 0) return 0;
  return int(std::floor(logical * ratio + kSlack));
}

int LogicalCover(int devicePixels, double ratio) {
  if (devicePixels <= 0) return 0;
  return int(std::ceil(devicePixels / ratio - kSlack));
}

int ScrollMaximum(int content, int visible) { return std::max(0, content - std::max(0, visible)); }

int ScrollArrowStep(double ratio) { return std::max(1, DeviceLength(8, ratio)); }
