// The colony (two-point) landmark match: matches every spot of gel A to
// gel B from the landmarks alone. Each landmark gets a rigid transform
// (rotation and translation, unit scale) from the pairs it forms with the
// other landmarks; a spot's gel-B position is predicted from the landmarks'
// transforms weighted by the inverse square of its distance to each; the
// spot is matched to the nearest valid gel-B spot near the prediction, and
// matches much farther from their prediction than the average are dropped
// at the end. All arithmetic is in double precision.
#pragma once
#include <cstdint>

class GelSpots;
class SpotMatchList;

// One landmark: its positions and its transform from gel B to gel A, which
// maps a gel-B point P to (tx + a P.x - b P.y, ty + b P.x + a P.y).
struct ColonyLandmark {
  float ax = 0, ay = 0;  // in gel A
  float bx = 0, by = 0;  // in gel B
  double tx = 0, ty = 0, a = 0, b = 0;
  int16_t set = 0;  // whether the transform is set
};

// The transform landmark i gets with the help of landmark j, and its weight
// (the gel-A distance; 0 when the pair gives no direction).
struct ColonyTransform {
  double tx = 0, ty = 0, a = 1, b = 0;
  double weight = 0;
};

// The search box around a prediction (units on either side), the weight
// of a landmark at unit distance, and the drop limit: matches whose squared
// distance exceeds kDropFactor x (mean + kDropMargin) go.
constexpr float kColonySearchBox = 40;
constexpr double kColonyWeightScale = 1000000;
constexpr double kColonyDropFactor = 2;
constexpr double kColonyDropMargin = 0.5;

ColonyTransform colony_pair_transform(const ColonyLandmark& i, const ColonyLandmark& j);
// Every landmark's transform: the weighted mean of its pair transforms;
// a landmark without a usable partner stays without one.
void colony_landmark_transforms(ColonyLandmark* landmarks, int count);
// The gel-B position of the gel-A point (x, y); false when no landmark has
// a transform or their rotations cancel out.
bool colony_predict(double x, double y, const ColonyLandmark* landmarks, int count, double* X, double* Y);
// Rebuilds the list from gel A's landmarks: every other match of gel A is
// cleared, then each valid spot is matched (kind automatic, rank 1). -1 and
// the list untouched when an argument is missing or gel A has fewer than
// two landmarks (with a valid gel-B partner); else the number of spots
// matched besides the landmarks.
int colony_match(GelSpots* a, GelSpots* b, SpotMatchList* list);
