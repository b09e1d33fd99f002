// Seeded two-channel fluorescence gels as a DIGE run gives them: on one
// physical gel the pooled internal standard (Cy2) and two samples (Cy3,
// Cy5), each labelled with its own dye, so that every channel holds the
// same spots, with heights by the channel's own ratio to the standard, on
// a faint dark background (spots light, 16 bits) with noise of its own. A
// channel may lie shifted vertically against the standard, as a dye's
// mobility shifts it. Spots are crowded: many have a neighbour a few
// widths away, above or below. Positions are in pixels, row 0 at the top,
// the centre of pixel i at i.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/synthetic_gels.h"

namespace gvtest {

// Channels of a gel.
enum : int { kDigeStandard = 0, kDigeCy3 = 1, kDigeCy5 = 2, kDigeChannels = 3 };
inline const char* digeChannelName(int channel) {
  static const char* names[] = {"Cy2", "Cy3", "Cy5"};
  return names[channel];
}

struct DigeGelOptions {
  int width = 200, height = 240;
  int spots = 50;
  double min_sigma = 2.0, max_sigma = 3.2;   // Gaussian standard deviations, pixels
  double min_height = 200, max_height = 4000;
  double min_distance = 8;                     // between spot centres, pixels
  double background = 90;                      // faint, rising slightly to the right
  double read_noise = 4, shot_noise = 0.02;
  // Log10 spread of the sample channels' ratios to the standard.
  double ratio_spread = 0.25;
  // Rows each channel lies shifted against the standard (positive: towards
  // higher row numbers).
  double shift_y[kDigeChannels] = {0, 0, 0};
  uint64_t seed = 1;
};

struct DigeSpot {
  double x = 0, y = 0, sigma = 0, height = 0;
};

struct DigeGel {
  int width = 0, height = 0;
  std::vector<DigeSpot> spots;                  // the standard's
  std::vector<double> ratio[kDigeChannels];     // channel height / standard height, per spot
  SyntheticGel channel[kDigeChannels];
};

// Spots apart by at least min_distance, the first ones a third of the way
// in from the edges.
inline std::vector<DigeSpot> makeDigeSpots(const DigeGelOptions& o) {
  SyntheticRandom rnd(o.seed * 7919 + 17);
  std::vector<DigeSpot> spots;
  const double margin = 4 * o.max_sigma + 2;
  for (int attempt = 0; attempt < 200 * o.spots && int(spots.size()) < o.spots; ++attempt) {
    DigeSpot s;
    s.x = rnd.uniform(margin, o.width - margin);
    s.y = rnd.uniform(margin, o.height - margin);
    bool apart = true;
    for (const DigeSpot& t : spots) apart = apart && std::hypot(s.x - t.x, s.y - t.y) >= o.min_distance;
    if (!apart) continue;
    s.sigma = rnd.uniform(o.min_sigma, o.max_sigma);
    s.height = o.min_height * std::pow(o.max_height / o.min_height, rnd.uniform());
    spots.push_back(s);
  }
  return spots;
}

// The channels of one gel of the spots given (the standard's positions and
// heights); each channel's ratios and noise from the seed.
inline DigeGel makeDigeGel(const DigeGelOptions& o, const std::vector<DigeSpot>& spots) {
  DigeGel gel;
  gel.width = o.width;
  gel.height = o.height;
  gel.spots = spots;
  SyntheticRandom rnd(o.seed);
  for (int c = 0; c < kDigeChannels; ++c) {
    gel.ratio[c].resize(spots.size(), 1.0);
    if (c != kDigeStandard)
      for (double& r : gel.ratio[c]) r = std::pow(10.0, o.ratio_spread * rnd.normal());
    std::vector<double> image(size_t(o.width) * size_t(o.height), 0.0);
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x)
        image[size_t(y) * size_t(o.width) + size_t(x)] = o.background * (1.0 + 0.2 * x / o.width + 0.1 * y / o.height);
    for (size_t k = 0; k < spots.size(); ++k) {
      const DigeSpot& s = spots[k];
      const double cy = s.y + o.shift_y[c], h = s.height * gel.ratio[c][k];
      const int x0 = std::max(0, int(s.x - 5 * s.sigma)), x1 = std::min(o.width - 1, int(s.x + 5 * s.sigma) + 1);
      const int y0 = std::max(0, int(cy - 5 * s.sigma)), y1 = std::min(o.height - 1, int(cy + 5 * s.sigma) + 1);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const double dx = x - s.x, dy = y - cy;
          image[size_t(y) * size_t(o.width) + size_t(x)] += h * std::exp(-(dx * dx + dy * dy) / (2 * s.sigma * s.sigma));
        }
    }
    SyntheticGel& out = gel.channel[c];
    out.width = o.width;
    out.height = o.height;
    out.pixels.resize(image.size());
    for (size_t i = 0; i < image.size(); ++i) {
      const double sd = std::sqrt(o.shot_noise * image[i] + o.read_noise * o.read_noise);
      out.pixels[i] = uint16_t(std::clamp(std::lround(image[i] + sd * rnd.normal()), 0L, 65535L));
    }
  }
  return gel;
}

}  // namespace gvtest
