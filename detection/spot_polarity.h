// Which way a gel's spots lie against its background, told from the image:
// spots stand out of the background on one side only. In the image binned
// 2 x 2, a pixel far above its surroundings (six noise units of the binned
// image) counts for spots lighter than the background, one as far below
// them for darker spots. The surroundings are the medians of two rings of
// 16 pixels, 16 and 32 pixels away, combined so that a background's
// gradient and curvature cancel: the flanks of a broad background hump
// count for neither side. A wide spot still rises far above its rings; a
// pixel beside a spot has the spot on a few of its rings' pixels only. Each
// far pixel weighs by how far beyond the six units it lies: the gaps
// between crowded light spots lie below their rings too, but by far less
// than the spots rise above theirs. One side must weigh three times the
// other to decide; otherwise (background and noise alone) the region
// statistics test of the image's cells (imaging/) decides. A sparse grid
// of pixels is looked at first, every pixel when it finds too few.
#pragma once
#include <cstdint>

enum class SpotPolarity : int { automatic = 0, light = 1, dark = 2 };

struct SpotPolarityDecision {
  bool dark = false;
  bool from_tails = false;      // the far pixels decided, not the tie-break
  long light_pixels = 0;        // binned pixels on the grid looked at, far above their rings
  long dark_pixels = 0;         // far below them
  double light_excess = 0, dark_excess = 0;  // their sums beyond the threshold
};

// `noise_sd` is the image's noise (NoiseMap::mTypical).
SpotPolarityDecision decide_spot_polarity(const uint16_t* pixels, int width, int height, double noise_sd);
