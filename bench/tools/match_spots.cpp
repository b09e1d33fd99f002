// gv_match_spots MASTER.csv MEMBER.csv: matches the spots of two gels with
// the point-pattern engine at its default settings and prints the pairs as
// CSV (master row, member row, both counted from 0 after the header). When
// there are none, standard error says why (also when the member matches
// only turned or mirrored) and the tool ends with 3.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/tools/tool_output.h"
#include "matching/engine/member_orientation.h"
#include "matching/engine/spot_csv.h"
#include "matching/engine/vessa_matcher.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kInputError = 1;
constexpr int kNoPairs = 3;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gv_match_spots MASTER.csv MEMBER.csv\n");
    return kUsageError;
  }
  std::vector<VessaSpotPoint> master, member;
  std::string error;
  if (!vessa_read_spot_csv(argv[1], master, error) || !vessa_read_spot_csv(argv[2], member, error)) {
    std::fprintf(stderr, "gv_match_spots: %s\n", error.c_str());
    return kInputError;
  }
  VessaMatcher matcher;
  matcher.mSetMasterSpots(master);
  matcher.mSetMemberSpots(member);
  matcher.mRun(nullptr);
  matcher.mRunWarpRepair();
  std::fputs(vessa_pairs_csv(matcher).c_str(), stdout);
  const std::string why = vessa_unmatched_reason(matcher, master, member, argv[1], argv[2]);
  if (!why.empty()) std::fprintf(stderr, "gv_match_spots: %s\n", why.c_str());
  if (!tool_stdout_written()) {
    std::fprintf(stderr, "gv_match_spots: the pairs could not be written to standard output\n");
    return kInputError;
  }
  return why.empty() ? 0 : kNoPairs;
}
