// The engine's view of a gel: one point per valid spot, in spot order, with
// the spot's index as the point's id and its quality as its number.
#pragma once
#include <vector>

#include "matching/engine/vessa_matcher.h"

class GelSpots;

std::vector<VessaSpotPoint> vessa_valid_spot_points(const GelSpots* spots);
