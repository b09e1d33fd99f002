// Background subtraction of 8-bit and 16-bit pixel blocks in place, and the
// removal of streaks, which is a background taken along one direction.
//
// The pixel values are heights; a ball or disk of the given radius in
// pixels, one grey value high per pixel, comes up from the background's side
// (below when the spots are the higher values, from above otherwise) until
// it touches the image, and what it reaches is the background. The image
// keeps what stands out of it: background subtraction leaves the spots on a
// background of 0 (or of the top, for spots that are the lower values).
//
// Methods (imaging/filter_commands.h):
// - the floater (BKGD_METHOD_FLOATER): the background at a pixel is the
//   highest the ball centred under it floats up to (the top of the ball
//   held at that pixel), min over the ball of v(p + k) + r - sqrt(r^2 - |k|^2)
//   taken down to a whole value; only pixels of the image touch the ball;
// - the roller (BKGD_METHOD_ROLLER): the surface the same balls sweep out as
//   they roll under the image (the opening), which follows the background
//   into its hollows more closely than the floater;
// - the bi-disk (BKGD_METHOD_BI_DISK): a disk rolled along every row and
//   along every column (each line first smoothed 1-2-1, the background
//   joining the points where the disk touches), the lower of the two.
// Every operation works on a copy and writes the block only at the end, so
// one stopped or failed leaves the block as it was.
#pragma once
#include <cstdint>

#include "imaging/image_filters.h"

// Subtracts the background of a method (radius BKGD_RADIUS_MIN to
// BKGD_RADIUS_MAX pixels). A PIXOP_ result.
int subtract_background(const PixelBlock& block, int method, int radius, bool spots_high,
                        const PixelProgress& progress);

// Removes vertical streaks (a disk rolled along every column, which takes
// out whatever runs the length of a column under the spots) or horizontal
// streaks (along every row).
int remove_streaks(const PixelBlock& block, bool vertical, int radius, bool spots_high,
                   const PixelProgress& progress);

// The backgrounds themselves, of a 16-bit image whose spots are the higher
// values, into `background` (width x height values): the floater's and the
// roller's.
int floater_background_s(const uint16_t* pixels, uint16_t* background, int width, int height,
                         int radius, const PixelProgress& progress);
int roller_background_s(const uint16_t* pixels, uint16_t* background, int width, int height,
                        int radius, const PixelProgress& progress);
