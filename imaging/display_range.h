// The display range of an image's display state: its clip fractions of the
// image's range top, set from two pixel values or from a histogram.
#pragma once
#include "foundation/image_state.h"

// Sets the range to the pixel values low..high of an image whose values run
// from 0 to maximum: the clip fractions become low / maximum and
// high / maximum (flag 4 set), mincon and maxcon the values themselves, so
// that transform_limits gives the values back. The values are first limited
// to 0..maximum, and change places when high lies below low. 0, or -1 with
// the state unchanged for a null state, a value that is not a number, or a
// maximum that is not a positive number.
int imgstate_set_range(ImgState* state, double low, double high, double maximum);

// Sets the range from a histogram of the image: its low and high clip
// values at the histogram's own clip fractions. The histogram answers
// mLowClipValue(fraction) and mHighClipValue(fraction), a fraction of 0
// meaning its own (as the image histograms do).
template <class Histogram>
int imgstate_auto_range(ImgState* state, Histogram& histogram, double range_top) {
  return imgstate_set_range(state, double(histogram.mLowClipValue(0)),
                            double(histogram.mHighClipValue(0)), range_top);
}
