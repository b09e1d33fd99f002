// Standard spot numbers: their written and typed forms, the grid from the
// spot distribution of crowded, sparse and empty gels, the numbering with
// its overflow into the next cell number, the repair of numbers read from
// a file, and the numbering of a new master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_file.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/match_set.h"
#include "experiment/numbering/match_set_numbering.h"
#include "experiment/numbering/numbering_commands.h"
#include "experiment/numbering/ssp_manager.h"
#include "experiment/numbering/spot_sort_list.h"
#include "experiment/tests/numbering_fixture.h"
#include "foundation/stable_file.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"

namespace {

using numtest::Spot;

TEST(SspTexts, WrittenAndTypedForms) {
  struct Written {
    int32_t number;
    const char* text;
  };
  const Written written[] = {
      {23005, "2305"}, {23105, "23105"}, {5, "0005"},     {0, "0000"},  {99999, "99999"},
      {99001, "9901"}, {10001, "1001"},  {1101, "01101"}, {24001, "2401"},
  };
  for (const Written& w : written) EXPECT_EQ(ssp_format(w.number), w.text) << w.number;

  struct Typed {
    const char* text;
    int32_t number;
  };
  const Typed typed[] = {
      {"2305", 23005},      {"23105", 23105}, {"SSP 23105", 23105}, {"23005", kSspUnreadable},
      {"0005", 5},          {"ssp:9901.", 99001}, {"#2401R", 24001}, {"123", kSspUnreadable},
      {"123456", kSspUnreadable}, {"", kSspUnreadable}, {"SSP", kSspUnreadable},
      // Only the first run of digits counts.
      {"12 3456", kSspUnreadable}, {"00000", kSspUnreadable},
  };
  for (const Typed& t : typed) EXPECT_EQ(ssp_parse(t.text), t.number) << '"' << t.text << '"';
  EXPECT_EQ(ssp_parse(nullptr), kSspUnreadable);

  // Older files kept four-digit numbers.
  const int32_t expanded[][2] = {{2305, 23005}, {1234, 12034}, {99, 99}, {9999, 99099}, {0, 0}};
  for (const auto& e : expanded) EXPECT_EQ(ssp_expand(e[0]), e[1]) << e[0];
}

TEST(SspTexts, EveryNumberReadsBackFromItsWrittenForm) {
  int checked = 0;
  for (int32_t cell = 0; cell < kSspCellCount; ++cell)
    for (int32_t serial = 1; serial <= kSspMaxSerial; ++serial) {
      const int32_t n = cell * kSspCellFactor + serial;
      const std::string text = ssp_format(n);
      ASSERT_EQ(text.size(), serial < 100 ? 4u : 5u) << n;
      ASSERT_EQ(ssp_parse(text.c_str()), n) << text;
      // The leading digits name the cell, as x cell and y cell.
      ASSERT_EQ(text.substr(0, 2), std::string(1, char('0' + cell / 10)) + char('0' + cell % 10)) << n;
      ++checked;
    }
  EXPECT_EQ(checked, kSspCellCount * kSspMaxSerial);
}

class SspNumbering : public numtest::NumberingTest {
 protected:
  void TearDown() override {
    skel_msg_set_callback(nullptr, nullptr, true);
    skel_msg_set_available(false);
    numbering_set_dialogs(nullptr);
    numtest::NumberingTest::TearDown();
  }
  // A gel on a 1000 x 1000 frame whose grid is set to 100, 200, ... 900
  // on both axes, with its numbering made.
  GelSpots* gridded(const std::vector<Spot>& spots) {
    GelSpots* gs = gel(spots, 1000, 1000);
    for (int k = 0; k < kGspSspGridCount; ++k) gs->ssp_xgrid[k] = gs->ssp_ygrid[k] = 100.0f * float(k + 1);
    EXPECT_NE(gs->mCreateSspManager(), nullptr);
    gs->mInitSspManager();
    return gs;
  }
  static std::vector<float> xgrid(const GelSpots* gs) { return {gs->ssp_xgrid, gs->ssp_xgrid + kGspSspGridCount}; }
  static std::vector<float> ygrid(const GelSpots* gs) { return {gs->ssp_ygrid, gs->ssp_ygrid + kGspSspGridCount}; }
};

// The cell of a position by counting the boundaries at or below it.
int cell_by_count(const GelSpots* gs, float x, float y) {
  int cx = 0, cy = 0;
  for (int k = 0; k < kGspSspGridCount; ++k) {
    cx += gs->ssp_xgrid[k] <= x;
    cy += gs->ssp_ygrid[k] <= y;
  }
  return 10 * cx + cy;
}

TEST_F(SspNumbering, ACrowdedGelIsCutIntoTenthsAndEverySpotNumberedInItsCell) {
  for (uint32_t seed : {3u, 17u}) {
    SCOPED_TRACE(seed);
    const int n = 3000;
    GelSpots* gs = gel(numtest::crowded_spots(n, 1800, 2200, seed), 1800, 2200);
    ASSERT_NE(gs->mCreateSspManager(), nullptr);
    gs->mComputeSspGrid();
    const std::vector<float> xs = xgrid(gs), ys = ygrid(gs);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_TRUE(std::is_sorted(ys.begin(), ys.end()));
    // Each strip holds about a tenth: off the target by less than the
    // crowding of one 1% bin (the bin that reaches the target opens the
    // next strip).
    for (int axis = 0; axis < 2; ++axis) {
      const std::vector<float>& b = axis ? ys : xs;
      const float width = axis ? 2200 : 1800;
      std::vector<int> strips(10, 0), bins(100, 0);
      for (int i = 0; i < n; ++i) {
        const float v = axis ? gs->ycrd[i] : gs->xcrd[i];
        ++strips[size_t(std::upper_bound(b.begin(), b.end(), v) - b.begin())];
        ++bins[size_t(std::min(99, int(v / (width * 0.01f))))];
      }
      const int crowding = *std::max_element(bins.begin(), bins.end());
      for (int s = 0; s < 9; ++s) {
        EXPECT_LT(strips[size_t(s)], n / 10 + crowding) << "axis " << axis << " strip " << s;
        EXPECT_GE(strips[size_t(s)], n / 10 - crowding) << "axis " << axis << " strip " << s;
      }
    }
    std::set<int32_t> seen;
    for (int i = 0; i < n; ++i) {
      const int32_t number = gs->mAssignSsp(i);
      ASSERT_GT(number, 0) << i;
      ASSERT_TRUE(seen.insert(number).second) << "number " << number << " twice";
      // A full cell (more than 999 spots) would overflow; a tenth of a
      // tenth of 3000 spots never fills one.
      ASSERT_EQ(number / kSspCellFactor, cell_by_count(gs, gs->xcrd[i], gs->ycrd[i])) << i;
    }
    const std::unique_ptr<SspIndex> index = gs->mMakeSspIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->mSize(), size_t(n));
    for (int i = 0; i < n; i += 97) {
      EXPECT_EQ(index->mFind(gs->sspnum[i]), i);
      EXPECT_EQ(gs->mFindSpotBySsp(gs->sspnum[i]), i);
    }
    EXPECT_EQ(index->mFind(100000), -1);
  }
}

TEST_F(SspNumbering, GridsOfBunchedFewEmptyAndFramelessGels) {
  // Stale boundaries of an earlier grid, out of order on purpose: none may
  // survive into the new grid.
  const float stale[kGspSspGridCount] = {900, 10, 800, 20, 700, 30, 600, 40, 500};
  struct Case {
    const char* name;
    std::vector<Spot> spots;
    float width, height;
    std::vector<float> x, y;
  };
  std::vector<Spot> strip, few = {{15, 15}, {500, 520}, {990, 10}};
  // Every spot in the x strip 412-419 (bin 41 of a 1000 frame), spread in y.
  for (int i = 0; i < 200; ++i) strip.push_back({412.0f + float(i % 8), 5.0f * float(i) + 2});
  const float w = 10;
  const std::vector<float> nine_bins = {0, w, 2 * w, 3 * w, 4 * w, 5 * w, 6 * w, 7 * w, 8 * w};
  // Two spots in each y bin: a tenth is reached in the tenth bin of each
  // strip, whose lower edge is the boundary.
  std::vector<float> strip_y;
  for (int k = 1; k <= 9; ++k) strip_y.push_back(float(100 * k - 10));
  const Case cases[] = {
      // One boundary where the strip's spots reach a tenth; the rest at the
      // frame's far edge.
      {"bunched in one strip",
       strip,
       1000,
       1000,
       {410, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
       strip_y},
      // Fewer than ten spots: a target of 0 takes the first nine bins.
      {"three spots", few, 1000, 1000, nine_bins, nine_bins},
      {"no spots", {}, 1000, 1000, nine_bins, nine_bins},
      // A frame of no width: no division by zero, every boundary at its
      // (zero) far edge, so every spot lies in the last cell.
      {"no frame", few, 0, 0, std::vector<float>(9, 0.0f), std::vector<float>(9, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GelSpots* gs = gel(c.spots, c.width, c.height);
    std::copy(std::begin(stale), std::end(stale), gs->ssp_xgrid);
    std::copy(std::begin(stale), std::end(stale), gs->ssp_ygrid);
    ASSERT_NE(gs->mCreateSspManager(), nullptr);
    gs->mComputeSspGrid();
    EXPECT_EQ(xgrid(gs), c.x);
    EXPECT_EQ(ygrid(gs), c.y);
    for (int i = 0; i < gs->totspots; ++i) {
      const int32_t number = gs->mAssignSsp(i);
      ASSERT_GT(number, 0);
      if (c.width == 0) {
        EXPECT_EQ(number / kSspCellFactor, 99);
      }
    }
  }
  // Positions that are no numbers count in the first bin.
  GelSpots* odd = gel({{NAN, 50}, {-40, NAN}, {1e30f, 2e30f}}, 1000, 1000);
  ASSERT_NE(odd->mCreateSspManager(), nullptr);
  odd->mComputeSspGrid();
  EXPECT_EQ(xgrid(odd), nine_bins);
  EXPECT_EQ(odd->mAssignSsp(2), 99001) << "beyond the frame: the last cell";
}

TEST_F(SspNumbering, NumbersFillTheirCellThenOverflowIntoTheNextCellNumber) {
  // 1001 spots at one place of cell 23 (x cell 2, y cell 3), then one in
  // the last cell.
  std::vector<Spot> spots(1001, Spot{250, 350});
  spots.push_back({950, 950});
  spots.push_back({950, 951});
  GelSpots* gs = gridded(spots);
  ASSERT_EQ(gs->ssp_manager->mCellOf(250, 350), 23);
  struct Step {
    int spot;
    int32_t answer;
    const char* why;
  };
  const Step steps[] = {
      {0, 23001, "the first serial of the cell"},
      {1, 23002, "the next one"},
      {1, 0, "a numbered spot keeps its number"},
  };
  for (const Step& s : steps) EXPECT_EQ(gs->mAssignSsp(s.spot), s.answer) << s.why;
  for (int i = 2; i < 999; ++i) ASSERT_EQ(gs->mAssignSsp(i), 23000 + i + 1);
  EXPECT_EQ(gs->sspnum[998], 23999) << "serial 999 is the last of a cell";
  // The 1000th spot of cell 23 takes the lowest free serial of cell 24
  // (x cell 2, y cell 4), not a serial 1000 and not a neighbour on the gel.
  EXPECT_EQ(gs->mAssignSsp(999), 24001);
  EXPECT_EQ(ssp_format(gs->sspnum[999]), "2401");
  // A released number is handed out again before higher ones.
  gs->mReleaseSsp(23005);
  gs->sspnum[4] = 0;
  EXPECT_EQ(gs->mAssignSsp(1000), 23005);
  EXPECT_EQ(gs->mGetSspText(1000), "2305");
  // Releasing what names no serial changes nothing.
  for (int32_t nothing : {0, -5, 23000, 100000, 123456}) gs->mReleaseSsp(nothing);
  EXPECT_EQ(gs->mAssignSsp(4), 24002);
  // The last cell has nowhere to overflow to.
  for (int k = 0; k < 999; ++k) {
    gs->sspnum[1001] = 0;
    ASSERT_EQ(gs->mAssignSsp(1001), 99001 + k);
  }
  EXPECT_EQ(gs->mAssignSsp(1002), kSspNotAssigned);
  EXPECT_EQ(gs->sspnum[1002], 0) << "a spot that found no serial stays without a number";
  EXPECT_EQ(gs->mAssignSsp(-1), kSspNotAssigned);
  EXPECT_EQ(gs->mAssignSsp(gs->totspots), kSspNotAssigned);
}

TEST_F(SspNumbering, NumbersReadAgainAreRepairedDuplicatesRenumbered) {
  struct Case {
    const char* name;
    std::vector<int32_t> before;
    int renumbered;
    std::vector<int32_t> after;  // 0: any fresh number of the spot's cell
  };
  const Case cases[] = {
      {"two spots with one number: the first keeps it", {23005, 23005, 23006}, 1, {23005, 0, 23006}},
      {"spots without numbers get one", {0, 23001, 0}, 2, {0, 23001, 0}},
      {"values that are no numbers", {-3, 100000, 123456789}, 3, {0, 0, 0}},
      {"numbers of other cells are kept", {71002, 5, 99999}, 0, {71002, 5, 99999}},
      {"a duplicate later in the list", {23002, 23001, 23002, 23001}, 2, {23002, 23001, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GelSpots* gs = gridded(std::vector<Spot>(c.before.size(), Spot{250, 350}));
    std::copy(c.before.begin(), c.before.end(), gs->sspnum);
    gs->mInitSspManager();
    EXPECT_EQ(gs->mCheckSspAssignments(), c.renumbered);
    std::set<int32_t> seen;
    for (size_t i = 0; i < c.after.size(); ++i) {
      const int32_t got = gs->sspnum[i];
      EXPECT_TRUE(seen.insert(got).second) << "spot " << i << " shares " << got;
      if (c.after[i]) {
        EXPECT_EQ(got, c.after[i]) << "spot " << i;
      } else {
        EXPECT_EQ(got / kSspCellFactor, 23) << "spot " << i << " got " << got;
      }
    }
    EXPECT_EQ(gs->mCheckSspAssignments(), 0) << "a second repair finds nothing";
  }
}

TEST_F(SspNumbering, AMasterReadFromItsFileSaysHowManyNumbersItCorrected) {
  TempDir dir("sspfile");
  GelSpots* gs = gel({{250, 350}, {260, 350}, {270, 350}, {700, 800}}, 1000, 1000);
  for (int k = 0; k < kGspSspGridCount; ++k) gs->ssp_xgrid[k] = gs->ssp_ygrid[k] = 100.0f * float(k + 1);
  const int32_t numbers[] = {23001, 23001, 0, 78001};
  std::copy(std::begin(numbers), std::end(numbers), gs->sspnum);
  const std::string path = dir.path("master.gsp");
  {
    SFB_HandlePtr h(sfb_create(path.c_str(), 0, "new", false, false));
    ASSERT_NE(h, nullptr);
    gsp_write_file(gs, h.get());
    h->mClose();
  }
  std::vector<std::string> messages;
  struct ShownLine : CommandServices {
    bool mMessageLineWindow() override { return true; }
  } line;
  app_set_commands(&line);
  skel_msg_set_available(true);
  skel_msg_set_callback(
      [](void* user, const char* text, int) {
        if (text && *text) static_cast<std::vector<std::string>*>(user)->push_back(text);
      },
      &messages, true);
  GelSpotsPtr read(gsp_create());
  SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
  gsp_read_file(read.get(), h.get(), 0);
  read->mRepairHeader();
  ASSERT_NE(read->ssp_manager, nullptr) << "a master's gel spots get their numbering";
  EXPECT_EQ(read->sspnum[0], 23001);
  EXPECT_EQ(read->sspnum[1], 23002);
  EXPECT_EQ(read->sspnum[2], 23003);
  EXPECT_EQ(read->sspnum[3], 78001);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "2 SSP numbers corrected");
  app_set_commands(nullptr);
  // A member's gel spots (tree level 0) are not numbered.
  read->treelevel = 0;
  read->ssp_manager.reset();
  read->mRepairHeader();
  EXPECT_EQ(read->ssp_manager, nullptr);
}

TEST_F(SspNumbering, ACopiedHeaderNumbersTheCopyNotTheOriginal) {
  GelSpots* master = gridded({{250, 350}, {260, 350}});
  ASSERT_EQ(master->mAssignSsp(0), 23001);
  GelSpots* copy = gel({{250, 350}, {260, 350}}, 1000, 1000);
  copy->mCopyHeader(*master);
  ASSERT_NE(copy->ssp_manager, nullptr);
  EXPECT_EQ(copy->ssp_manager->mOwner(), copy);
  EXPECT_EQ(copy->mAssignSsp(1), 23002) << "the copy knows 23001 is taken";
  EXPECT_EQ(master->sspnum[1], 0) << "the original's spot is left alone";
  const std::unique_ptr<SSPManager> twin = master->mCloneSspManager();
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->mOwner(), master);
  EXPECT_TRUE(static_cast<SspGridManager*>(twin.get())->mIsTaken(23001));
}

TEST_F(SspNumbering, InitKeepsACompleteGridAndComputesAMissingOne) {
  GelSpots* gs = gridded({{250, 350}, {50, 50}});
  gs->sspnum[0] = 23001;
  gs->mInitSspManager();
  EXPECT_EQ(xgrid(gs)[0], 100) << "a complete grid stays";
  EXPECT_EQ(gs->mAssignSsp(1), 1);
  EXPECT_EQ(gs->sspnum[0], 23001);
  gs->ssp_ygrid[4] = 0;
  gs->mInitSspManager();
  EXPECT_NE(xgrid(gs)[0], 100) << "one missing value computes the whole grid";
  gs->mRebuildSspManager();
  EXPECT_TRUE(static_cast<SspGridManager*>(gs->ssp_manager.get())->mIsTaken(23001));
  EXPECT_TRUE(static_cast<SspGridManager*>(gs->ssp_manager.get())->mIsTaken(1));
}

TEST_F(SspNumbering, SpotTextsAndTheAuditLine) {
  GelSpots* gs = gridded({{250, 350}, {250, 350}, {250, 350}});
  gs->sspnum[0] = 23005;
  gs->sspnum[1] = 23105;
  gs->set[1] |= GSP_REFERENCE_SSP;
  const std::pair<int, const char*> texts[] = {{0, "2305"}, {1, "23105R"}, {2, "0000"}, {3, "0"}, {-1, "0"}};
  for (const auto& [spot, text] : texts) EXPECT_EQ(gs->mGetSspText(spot), text) << spot;
  WsAuditDetails lines;
  mset_lines_add_ssp(lines, gs, 0);
  mset_lines_add_ssp(lines, gs, 1);
  EXPECT_EQ(lines, (WsAuditDetails{"SSP 2305", "SSP 23105R"}));
  // Without the column, and without a numbering object.
  GelSpots bare;
  EXPECT_EQ(bare.mGetSspText(0), "0");
  EXPECT_EQ(bare.mAssignSsp(0), kSspNotAssigned);
  EXPECT_EQ(bare.mCheckSspAssignments(), 0);
  EXPECT_EQ(bare.mMakeSspIndex(), nullptr);
  EXPECT_EQ(bare.mFindSpotBySsp(0), -1);
}

// Alerts of the numbering, recorded.
struct RecordedNumberingAlerts : NumberingDialogs {
  std::vector<std::string> alerts;
  void mAlert(int, const char* message, const char* detail, const PlacementDesc*) override {
    alerts.push_back(std::string(message) + (detail ? std::string("|") + detail : ""));
  }
};

TEST_F(SspNumbering, ANewMasterIsNumberedAfreshOrKeepsItsNumbersInAHigherLevel) {
  RecordedNumberingAlerts dialogs;
  numbering_set_dialogs(&dialogs);
  MatchSet set(false);
  // Gel level: old numbers go, spots that find no serial are counted. 1001
  // spots at the far corner all fall in the last cell, which has 999.
  GelSpots* source = gel({{10, 10}}, 1000, 1000);
  std::vector<Spot> corner(1001, Spot{1000, 1000});
  GelSpots* target = gel(corner, 1000, 1000);
  target->sspnum[0] = 12345;
  EXPECT_EQ(set.mAssignSsps(target, source), 2);
  ASSERT_NE(target->ssp_manager, nullptr);
  EXPECT_EQ(target->sspnum[0], 99001);
  EXPECT_EQ(target->sspnum[998], 99999);
  EXPECT_EQ(target->sspnum[999], 0);
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"Unable to assign 2 SSP numbers."}));
  // A master spread over the gel numbers every spot, without an alert.
  GelSpots* spread = gel(numtest::crowded_spots(500, 1000, 1000, 5), 1000, 1000);
  EXPECT_EQ(set.mAssignSsps(spread, source), 0);
  EXPECT_EQ(dialogs.alerts.size(), 1u);
  for (int i = 0; i < spread->totspots; ++i) ASSERT_TRUE(ssp_is_number(spread->sspnum[i]));

  // Higher level: the source's grid and the numbers that came along.
  set.m_treelevel = 2;
  for (int k = 0; k < kGspSspGridCount; ++k) source->ssp_xgrid[k] = source->ssp_ygrid[k] = 50.0f * float(k + 1);
  GelSpots* upper = gel({{10, 10}, {20, 20}, {30, 30}}, 1000, 1000);
  upper->sspnum[0] = 1;
  upper->sspnum[1] = 2;
  EXPECT_EQ(set.mAssignSsps(upper, source), 0);
  EXPECT_EQ(xgrid(upper), xgrid(source));
  EXPECT_EQ(ygrid(upper), ygrid(source));
  EXPECT_EQ(upper->sspnum[0], 1);
  EXPECT_EQ(upper->sspnum[1], 2);
  EXPECT_EQ(upper->sspnum[2], 0);
  EXPECT_EQ(upper->mAssignSsp(2), 3) << "the kept numbers are taken";
}

TEST_F(SspNumbering, SpotListsSortByNumberCalibrationAndPosition) {
  GelSpots* gs = gel({{40, 1}, {10, 2}, {30, 3}, {20, 4}, {NAN, 5}}, 1000, 1000);
  const int32_t ssp[] = {23005, 1001, 99001, 23005, 5};
  const int32_t dsn[] = {7, 3, 5, 1, 9};
  const float mr[] = {45.5f, 12, NAN, 12, 100};
  const float pi[] = {6.2f, 4.1f, 9.8f, 5.5f, 6.2f};
  for (int i = 0; i < 5; ++i) gs->sspnum[i] = ssp[i], gs->dsn[i] = dsn[i], gs->Mr[i] = mr[i], gs->pI[i] = pi[i];
  struct Case {
    void (SpotSortList::*sort)(bool);
    bool ascending;
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {&SpotSortList::mSortBySsp, true, {4, 1, 0, 3, 2}},  // equal numbers keep their order
      {&SpotSortList::mSortBySsp, false, {2, 0, 3, 1, 4}},
      {&SpotSortList::mSortByDsn, true, {3, 1, 2, 0, 4}},
      {&SpotSortList::mSortByMr, true, {1, 3, 0, 4, 2}},   // unknown Mr last
      {&SpotSortList::mSortByPi, false, {2, 0, 4, 3, 1}},
  };
  for (const Case& c : cases) {
    SpotSortList list(gs, {0, 1, 2, 3, 4});
    (list.*c.sort)(c.ascending);
    EXPECT_EQ(list.mIndices(), c.order);
  }
  // Indices outside the gel sort as 0 instead of reading past the columns.
  SpotSortList odd(gs, {0, 77, -1, 1});
  odd.mSortBySsp(true);
  EXPECT_EQ(odd.mIndices(), (std::vector<int32_t>{77, -1, 1, 0}));
  const int32_t source[] = {0, 1, 2, 3, 4};
  int32_t by_x[5] = {};
  gsp_sort_spots_by_x(gs, source, 5, by_x);
  EXPECT_EQ(std::vector<int32_t>(by_x, by_x + 5), (std::vector<int32_t>{1, 3, 2, 0, 4}));
  int32_t same[] = {0, 1, 2};
  gsp_sort_spots_by_x(gs, same, 3, same);
  EXPECT_EQ(std::vector<int32_t>(same, same + 3), (std::vector<int32_t>{1, 2, 0}));
}

}  // namespace
