// Synthetic spots as the point-pattern engine's input, each with its index
// as the caller's id.
#pragma once
#include <cstdint>
#include <vector>

#include "matching/engine/vessa_matcher.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/synthetic_spot_pairs.h"

namespace synth {

inline std::vector<VessaSpotPoint> vessa_points(const std::vector<Spot>& spots) {
  std::vector<VessaSpotPoint> out;
  out.reserve(spots.size());
  for (size_t i = 0; i < spots.size(); ++i) {
    VessaSpotPoint p;
    p.x = static_cast<float>(spots[i].x);
    p.y = static_cast<float>(spots[i].y);
    p.height = static_cast<float>(spots[i].height);
    p.id = static_cast<int32_t>(i);
    out.push_back(p);
  }
  return out;
}

// The spots of a test gel, the same way.
inline std::vector<VessaSpotPoint> vessa_points(const std::vector<gvmatch::TestSpot>& spots) {
  std::vector<VessaSpotPoint> out;
  out.reserve(spots.size());
  for (size_t i = 0; i < spots.size(); ++i) {
    VessaSpotPoint p;
    p.x = spots[i].x;
    p.y = spots[i].y;
    p.height = spots[i].hgt;
    p.id = static_cast<int32_t>(i);
    out.push_back(p);
  }
  return out;
}

}  // namespace synth
