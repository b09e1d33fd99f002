// Master spot lists placed by the program's own synthetic gel generator:
// the spots of a seeded gel painted on a canvas the size of the pair frame
// (testing/synthetic_spot_pairs.h), read back from the generator's truth
// document and taken to pixels of its frame, the painted height being the
// spot's height. Matchers are then judged on gels like the ones users make
// with "Synthetic Gel Generator...": spots spread evenly over the frame less
// its margin, with no least distance between them and heights uniform over
// the generator's range.
#pragma once
#include <cstdint>
#include <vector>

#include "detection/synthetic_gel.h"
#include "testing/synthetic_spot_pairs.h"

namespace synth {

// The generator's settings for n spots on the pair frame (its other values
// as the panel starts).
inline SynthGelSettings gel_master_settings(int n) {
  SynthGelSettings s;
  s.width = static_cast<int>(kFrameWidth);
  s.height = static_cast<int>(kFrameHeight);
  s.spot_count = n;
  return s;
}

// False when the generator painted fewer than the settings' spots or its
// document could not be read back.
inline bool gel_master_spots(const SynthGelSettings& s, uint32_t seed, std::vector<Spot>& out) {
  out.clear();
  const SynthGelFrame frame = synth_gel_frame(s.width, s.height);
  std::vector<uint16_t> pixels(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 0);
  SynthGelPainter painter(frame, SynthGelPixels{pixels.data(), static_cast<size_t>(s.width)}, seed);
  painter.mBeginDocument(s);
  if (!painter.mPaintSpots(s, nullptr, nullptr)) return false;
  SynthGelTruth truth;
  if (!synth_gel_read_truth(*painter.mDocument(), &truth) || static_cast<int>(truth.spots.size()) != s.spot_count)
    return false;
  for (const SynthGelObject& o : truth.spots)
    out.push_back({(o.x - frame.left) / frame.dx, (o.y - frame.bottom) / frame.dy, o.h});
  return true;
}

}  // namespace synth
