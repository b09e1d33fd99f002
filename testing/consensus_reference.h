// The counts of a group consensus worked out from the data alone: the
// valid spots of the group's gels, the pair matches between them and their
// valid master partners go as JSON to a union-find in Python
// (testing/consensus_reference.py), which joins them by the consensus's
// rules. Counts read "c1 c2 ... cn a": the spot groups found in 1 .. n
// gels, then the ambiguous ones.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "matching/tools/group_consensus.h"
#include "testing/python_runner.h"

namespace gvtest {

// What the reference gives when Debian's python3 is missing.
inline constexpr const char* kConsensusReferenceUnavailable = "unavailable";

// The group's data as the reference reads it, from the experiment's lists
// as they now stand.
inline std::string consensus_reference_input(MatchSet* experiment, const GroupConsensus& group) {
  std::ostringstream json;
  const char* comma = "";
  json << "{\"gels\":[";
  for (int i = 0; i < group.mGelCount(); ++i) {
    const GelSpots* g = group.mGel(i);
    json << (i ? "," : "") << "[";
    comma = "";
    for (int s = 0; s < g->totspots; ++s)
      if (g->mTestSpotFlags(s, kConsensusValidBit)) json << comma << s, comma = ",";
    json << "]";
  }
  json << "],\"pairs\":[";
  comma = "";
  for (int i = 0; i < group.mGelCount(); ++i)
    for (int j = i + 1; j < group.mGelCount(); ++j) {
      const SpotMatchList* list = experiment->mGetMatchList(group.mGel(i), group.mGel(j));
      for (int a = 0; list && a < group.mGel(i)->totspots; ++a)
        if (const int b = list->mGetMatch(a); b >= 0)
          json << comma << "[" << i << "," << a << "," << j << "," << b << "]", comma = ",";
    }
  json << "],\"master\":[";
  comma = "";
  const GelSpots* master = experiment->mGetGelSpots(0);
  for (int i = 0; i < group.mGelCount(); ++i)
    for (int s = 0; s < group.mGel(i)->totspots; ++s) {
      const int m = experiment->mMasterSpotOfMemberSpot(group.mMember(i), s);
      if (m >= 0 && master->mTestSpotFlags(m, kConsensusValidBit))
        json << comma << "[" << i << "," << s << "," << m << "]", comma = ",";
    }
  json << "]}";
  return json.str();
}

// The reference's counts of that input, or kConsensusReferenceUnavailable.
inline std::string consensus_reference_counts(const std::string& input) {
  std::string out, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("testing/consensus_reference.py"), "consensus", input, &out, &why);
  if (status == pyrun::kUnavailable) return kConsensusReferenceUnavailable;
  EXPECT_EQ(status, pyrun::kOk) << why;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The same counts as the consensus keeps them.
inline std::string consensus_counts(const GroupConsensus& group) {
  std::string out;
  for (int k = 0; k <= group.mGelCount(); ++k) out += (k ? " " : "") + std::to_string(group.mCountWithPresence(k));
  return out;
}

}  // namespace gvtest
