// Spot lists read from CSV by column name, and the pairs written back.
#include <gtest/gtest.h>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/spot_csv.h"

namespace {

// Fields are found through the header, so the row 7,120.5,10,20,0.9 yields height 120.5, y 10 and
// x 20. A quoted column name, CRLF line ends, an empty line between rows and columns the engine
// has no use for must all pass.
TEST(EngineSpotCsv, ColumnsByNameInAnyOrder) {
  std::vector<VessaSpotPoint> spots;
  std::string error;
  ASSERT_TRUE(vessa_parse_spot_csv("number,height,\"y\",x,quality\r\n7,120.5,10,20,0.9\r\n\r\n8,3,-1,-2.5e1,1\n",
                                   "a.csv", spots, error))
      << error;
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_FLOAT_EQ(spots[0].x, 20);
  EXPECT_FLOAT_EQ(spots[0].y, 10);
  EXPECT_FLOAT_EQ(spots[0].height, 120.5);
  // The id is the position among the spots read, counted from 0, and not the value of the number
  // column: 7 and 8 become ids 0 and 1. The empty line in between takes up no id.
  EXPECT_EQ(spots[0].id, 0);
  EXPECT_FLOAT_EQ(spots[1].x, -25);
  EXPECT_EQ(spots[1].id, 1);
}

TEST(EngineSpotCsv, ErrorsNameTheFileAndTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "m.csv: no header line"},
      {"x,y,h\n1,2,3\n", "m.csv: the header has no column \"height\""},
      {"x,y,height\n1,2,3\n1,two,3\n", "m.csv, line 3: column \"y\" holds no number"},
      {"x,y,height\n1,2\n", "m.csv, line 2: column \"height\" holds no number"},
      {"x,y,height\n1,2,nan\n", "m.csv, line 2: column \"height\" holds no number"},
      {"x,y,height\n1e999,2,3\n", "m.csv, line 2: column \"x\" holds no number"},
  };
  for (const Case& c : cases) {
    std::vector<VessaSpotPoint> spots;
    std::string error;
    EXPECT_FALSE(vessa_parse_spot_csv(c.text, "m.csv", spots, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  std::vector<VessaSpotPoint> spots;
  std::string error;
  EXPECT_FALSE(vessa_read_spot_csv("/nonexistent/gv/spots.csv", spots, error));
  // rfind from position 0 gives 0 only when the message starts with the path; the rest is left
  // open, as the wording for a failed open may differ between systems.
  EXPECT_EQ(error.rfind("/nonexistent/gv/spots.csv: ", 0), 0u) << error;
}

TEST(EngineSpotCsv, PairsAsRowsOfTheInputs) {
  vessa_reset_tuning();
  std::vector<VessaSpotPoint> a, b;
  std::string error;
  ASSERT_TRUE(vessa_parse_spot_csv("x,y,height\n0,0,5\n100,0,5\n0,100,5\n100,100,5\n50,50,9\n", "a", a, error));
  ASSERT_TRUE(vessa_parse_spot_csv("x,y,height\n100,100,5\n50,50,9\n0,0,5\n", "b", b, error));
  VessaMatcher m;
  m.mSetMasterSpots(a);
  m.mSetMemberSpots(b);
  // The pairs are added by hand without a run, so the list is reset after both sides are loaded
  // and before the first pair.
  m.mResetMatches();
  // Ids equal row numbers here: master row 4 and member row 1 are both (50,50), master row 0 and
  // member row 2 both (0,0). The rows come out in the order they were added, not sorted by master.
  m.mAddMatchPair(4, 1);
  m.mAddMatchPair(0, 2);
  EXPECT_EQ(vessa_pairs_csv(m), "master,member\n4,1\n0,2\n");
}

// A run without pairs says why: a list too short for any pattern (and the
// shortest lists that can match do), or no pattern found.
TEST(EngineSpotCsv, RunsWithoutPairsSayWhy) {
  const VessaSpotPoint spread[] = {{120, 80, 900}, {610, 150, 700}, {330, 420, 800}, {900, 520, 600},
                                   {480, 760, 750}, {150, 640, 650}, {760, 880, 550}};
  auto master = [&](size_t n) {
    std::vector<VessaSpotPoint> out(spread, spread + n);
    // The table gives no ids, so each spot gets its index, as a parsed list would.
    for (size_t i = 0; i < n; ++i) out[i].id = static_cast<int32_t>(i);
    return out;
  };
  auto member = [&](size_t n) {
    std::vector<VessaSpotPoint> out = master(n);
    // A slight stretch and shift that a match should tolerate: (120,80) becomes about
    // (141.2,69.2). Heights and ids stay those of the master.
    for (VessaSpotPoint& p : out) p.x = p.x * 1.01f + 20, p.y = p.y * 0.99f - 10;
    return out;
  };
  // Seven spots on one side, scattered unlike any of the other side.
  const std::vector<VessaSpotPoint> unrelated = {{10, 10, 5}, {11, 900, 5}, {12, 20, 5}, {950, 12, 5},
                                                 {960, 940, 5}, {13, 30, 5}, {14, 40, 5}};
  struct Case {
    std::vector<VessaSpotPoint> master, member;
    bool pairs;
    const char* reason;
  };
  // The limits are 5 master and 4 member spots, and the 5 against 4 case shows that exactly these
  // suffice. When both sides are short, both reasons appear, master first, and a count of 1 takes
  // the singular "spot". A run that finds pairs gives an empty reason.
  const Case cases[] = {
      {master(1), member(7), false, "no pairs: m.csv has 1 spot; matching needs at least 5 master spots"},
      {master(3), member(7), false, "no pairs: m.csv has 3 spots; matching needs at least 5 master spots"},
      {master(4), member(4), false, "no pairs: m.csv has 4 spots; matching needs at least 5 master spots"},
      {master(7), member(3), false, "no pairs: n.csv has 3 spots; matching needs at least 4 member spots"},
      {master(2), member(0), false,
       "no pairs: m.csv has 2 spots; matching needs at least 5 master spots; n.csv has 0 spots; matching needs at "
       "least 4 member spots"},
      {master(7), unrelated, false, "no pairs: no pattern of the spots of m.csv was found among those of n.csv"},
      {master(5), member(4), true, ""},
      {master(7), member(7), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // The tuning is shared by the whole process, so it is reset for each case to keep one run from
    // influencing the next.
    vessa_reset_tuning();
    VessaMatcher m;
    m.mSetMasterSpots(c.master);
    m.mSetMemberSpots(c.member);
    m.mRun(nullptr);
    EXPECT_EQ(m.mGetMatchCount() > 0, c.pairs) << m.mGetMatchCount();
    EXPECT_EQ(vessa_no_pairs_reason(m, "m.csv", "n.csv"), c.reason);
  }
}

}  // namespace
