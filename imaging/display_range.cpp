/*
 * Turns two pixel values into clip fractions and matching contrast limits. All checks come before
 * the first write, so a refused call changes nothing.
 */
#include "imaging/display_range.h"

#include <algorithm>
#include <cmath>

int imgstate_set_range(ImgState* state, double low, double high, double maximum) {
  if (!state || !std::isfinite(low) || !std::isfinite(high) || !std::isfinite(maximum) ||
      !(maximum > 0))
    return -1;
  low = std::clamp(low, 0.0, maximum);
  high = std::clamp(high, 0.0, maximum);
  if (high < low) std::swap(low, high);
  state->mSetLowFrac(low / maximum);
  state->mSetHighFrac(high / maximum);
  state->mincon = float(low);
  state->maxcon = float(high);
  return 0;
}
