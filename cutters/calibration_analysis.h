// The pieces of the calibration's image analysis that stand on their own:
// the candidates of the crossing search and their duplicate removal. The
// measurements themselves are methods of CSpotCutterCalibration.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// One crossing found by the 9 x 9 crossing test: its sub-pixel centre
// (pixel i covering [i, i + 1)) and its score.
struct CrossCandidate {
  float x = 0, y = 0;
  uint16_t score = 0;
  bool duplicate = false;
};

// Sorts the candidates by x, then y, and of every two within 4 pixels in x
// and in y keeps the higher score (the later one on a tie).
void sc_remove_duplicate_crossings(std::vector<CrossCandidate>& candidates);

// The crossings of a 16-bit plane (rows `stride` bytes apart): every pixel
// at least 4 from the edges whose centre block reaches the threshold and
// whose cross stands out from its corners by more than a third of the
// range, at its sub-pixel centre.
// Progress, when given, is called with each row done and the height.
std::vector<CrossCandidate> sc_find_crossings(const uint16_t* pixels, std::ptrdiff_t stride, int width,
                                              int height, uint16_t threshold, uint16_t range,
                                              const std::function<void(int row, int height)>& progress = {});
