// Where the sample database turns sample and class ids into the gel spots
// of their images, for the operands' member lists.
#pragma once
#include <cstdint>
#include <vector>

class GelSpots;
class MatchSet;

// Append (once each, in the database's order) the gel spots of the images
// bound to the sample, or to the samples of the class. Nothing is appended
// when the experiment has no sample database or the id is of another kind.
void spot_quan_collect_sample_gels(MatchSet* experiment, int64_t sampleId, std::vector<GelSpots*>& list);
void spot_quan_collect_class_gels(MatchSet* experiment, int64_t classId, std::vector<GelSpots*>& list);
