// The pieces of the calibration's image analysis that stand on their own:
// the candidates of the crossing search and their duplicate removal. The
// measurements themselves are methods of CSpotCutterCalibration.
#pragma once
#include <cstdint>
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
