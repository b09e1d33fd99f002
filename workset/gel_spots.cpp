/*
 * Supplies the default spot rendering, an all-zero image, and leaves a null buffer or an empty
 * size alone.
 */
#include "workset/gel_spots.h"

#include <algorithm>

void GelSpots::mRenderImage(uint16_t* buffer, int nx, int ny) {
  if (buffer && nx > 0 && ny > 0) std::fill(buffer, buffer + std::size_t(nx) * ny, uint16_t(0));
}
