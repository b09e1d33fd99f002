// Spot lists as CSV text, so that the engine can be run and judged from
// outside the program: a header line, then one spot per line, read by the
// column names x, y and height (other columns are ignored).
#pragma once
#include <string>
#include <vector>

#include "matching/engine/vessa_matcher.h"

// The spots of the text, ids counted from 0 after the header. False with a
// message naming the source and the line or column when the text cannot be read.
bool vessa_parse_spot_csv(const std::string& text, const std::string& source, std::vector<VessaSpotPoint>& spots,
                          std::string& error);
// The same from a file.
bool vessa_read_spot_csv(const std::string& path, std::vector<VessaSpotPoint>& spots, std::string& error);
// "master,member" and one line per pair of the matcher's result.
std::string vessa_pairs_csv(const VessaMatcher& matcher);
// Why the matcher's run found no pair, naming the two lists (empty when it
// found pairs): a list too short for any pattern, or no pattern found.
std::string vessa_no_pairs_reason(const VessaMatcher& matcher, const std::string& masterName,
                                  const std::string& memberName);
