// The group consensus review: the quantity graph's marks, the table's
// counts against a union-find over the pair matches the consensus used
// (Python, from the lists alone) on groups of 3, 4 and 5 warped gels with
// planted mismatches, its N/A and disabled cells, the automatic edits of
// one spot group and of a whole cell with their progress, audit entries
// and refusals, and what the buttons and the menu row say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "detection/spot_edit_commands.h"
#include "experiment/match_set.h"
#include "foundation/coordinate_systems.h"
#include "experiment/match_set_quantities.h"
#include "matching/spot_match_list.h"
#include "matching/tools/group_consensus.h"
#include "matching/tools/tests/adder_fixture.h"
#include "panels/panel_table.h"
#include "testing/alert_answers.h"
#include "testing/consensus_reference.h"
#include "viewing/tools/group_review_tool.h"
#include "viewing/tools/tests/alert_sink.h"
#include "viewing/tools/viewing_tools_install.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_list.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"

namespace {

using addtest::SyntheticPair;
using addtest::TestSpot;

// ---------------------------------------------------------------------------
// The graph

TEST(GroupReviewGraph, QuantitiesWithoutValueDrawAsMissingAndBarsScaleByThePositiveMaximum) {
  using K = ReviewGraphSlot;
  const std::vector<ReviewGraphValue> slots = {
      {K::Quantity, 2}, {K::Quantity, kMsetNoQuantity}, {K::Quantity, 4}, {K::Missing, -1}, {K::Saturated, 0}};
  const std::vector<ReviewGraphMark> marks = group_review_graph_marks(slots, false);
  ASSERT_EQ(marks.size(), 5u);
  // The "no value" quantity draws exactly as a missing spot: a line below
  // the bars, never a bar below the frame.
  const auto same_shape = [](const ReviewGraphMark& a, const ReviewGraphMark& b) {
    return a.y0 == b.y0 && a.y1 == b.y1 && a.x1 - a.x0 == b.x1 - b.x0;
  };
  EXPECT_TRUE(same_shape(marks[1], marks[3]));
  EXPECT_EQ(marks[1].x0, marks[1].x1);
  EXPECT_LT(marks[1].y1, marks[0].y0);
  // The largest bar reaches the top; half of it half the span.
  const int span = marks[2].y1 - marks[2].y0;
  EXPECT_GT(span, 0);
  EXPECT_NEAR(marks[0].y1 - marks[0].y0, span / 2.0, 1.0);
  EXPECT_TRUE(marks[4].hatched);
  EXPECT_EQ(marks[4].y1, marks[2].y1) << "a saturated spot stands as high as the largest";

  // Every quantity without value: no bar at all (a negative maximum once
  // turned every bar upside down).
  const std::vector<ReviewGraphMark> none =
      group_review_graph_marks({{K::Quantity, -1}, {K::Quantity, -1}, {K::Quantity, -2}}, false);
  ASSERT_EQ(none.size(), 3u);
  for (const ReviewGraphMark& m : none) {
    EXPECT_EQ(m.x0, m.x1);
    EXPECT_LE(m.y0, m.y1);
    EXPECT_TRUE(same_shape(m, marks[3]));
  }
  // An ambiguous group's separators: all but the last drawn.
  const std::vector<ReviewGraphMark> amb =
      group_review_graph_marks({{K::Quantity, 1}, {K::Separator, 0}, {K::Quantity, 1}, {K::Separator, 0}}, true);
  EXPECT_EQ(amb.size(), 3u);
  EXPECT_TRUE(group_review_graph_marks({}, false).empty());
}

// ---------------------------------------------------------------------------
// The tool on synthetic groups

// A group's name by its size.
std::string group_name(std::size_t gels) {
  static const char* const kNames[] = {"None", "One", "Two", "Three", "Four", "Five"};
  return gels < std::size(kNames) ? kNames[gels] : std::to_string(gels);
}

// The one-gel experiment: the generator's spots left of this x are every
// gel's; the first member has this many of its own right of it, and the
// third lacks every so many shared ones.
constexpr float kSharedBelowX = 600;
constexpr int kOwnSpots = 45;
constexpr int kDroppedEvery = 7;
// A painted gel image: its flat ground, and how many widths a spot's light
// reaches.
constexpr double kGround = 300;
constexpr double kPaintReach = 5;
// The gel images' pixels are one unit of the gel spots: 0.1 mm.
constexpr float kMmPerPixel = 0.1f;

class GroupReviewTest : public addtest::AdderTest {
 protected:
  void SetUp() override {
    AdderTest::SetUp();
    viewing_tools_install_services();
    // The spot edits the automatic ones run, as the program installs them.
    gsp_install_edit_commands();
    skel_register_function_table();
    app_set_commands(&programCommands_);
  }
  void TearDown() override {
    delete tool_;
    tool_ = nullptr;
    sink_.mStop();
    AdderTest::TearDown();
  }
  // The master under warps of its own as members, all matched and shown,
  // in groups of consecutive members of those sizes with a mismatch
  // planted in the first gel of each.
  void experiment(const std::vector<int>& sizes = {3, 4}, int spots = 160) {
    int members = 0;
    for (int n : sizes) members += n;
    warped(members, spots, 29);
    groups_ = mismatched_groups(sizes);
    show(4);
  }
  // Three members that are one gel, as the master is: the generator's
  // spots left of x 600; the first member with 45 spots of its own right of
  // it that no other gel has; the third without every seventh shared spot.
  // Each member has its gel image, painted from all the spots, so that a
  // spot added where one was dropped fits on its light.
  void one_gel() {
    make_experiment();
    const SyntheticPair pair(200, 29, 0, 0, 1000, 1000, 20, 0);
    for (const TestSpot& s : pair.a)
      if (s.x < kSharedBelowX) shared_.push_back(s);
    std::vector<TestSpot> first = shared_, third;
    for (int k = 0; k < kOwnSpots; ++k)
      first.push_back({700 + 30.0f * float(k % 9), 300 + 30.0f * float(k / 9), 200, 2.5f, 2.5f});
    for (std::size_t i = 0; i < shared_.size(); ++i) (i % kDroppedEvery == 3 ? dropped_ : third).push_back(shared_[i]);
    master(addtest::with_quantities(shared_));
    member(addtest::with_quantities(first));
    member(addtest::with_quantities(shared_));
    member(addtest::with_quantities(third));
    paint(1, first);
    paint(2, shared_);
    paint(3, shared_);
    match_all();
    groups_ = {{1, 2, 3}};
    show(4);
  }
  // Member m's gel image beside its gel spots, as a detection leaves one:
  // a pixel a unit, a flat ground and the spots' Gaussians.
  void paint(int m, const std::vector<TestSpot>& spots) {
    GelSpots* gel = set_->mGetGelSpots(m);
    const int w = int(gel->lasx), h = int(gel->lasy);
    std::vector<double> light(std::size_t(w) * std::size_t(h), kGround);
    for (const TestSpot& s : spots) {
      const int reach = int(std::ceil(kPaintReach * std::max(s.xsig, s.ysig)));
      for (int y = std::max(0, int(s.y) - reach); y <= std::min(h - 1, int(s.y) + reach); ++y)
        for (int x = std::max(0, int(s.x) - reach); x <= std::min(w - 1, int(s.x) + reach); ++x) {
          const double dx = (x + 0.5 - s.x) / s.xsig, dy = (y + 0.5 - s.y) / s.ysig;
          light[std::size_t(y) * std::size_t(w) + std::size_t(x)] += s.hgt * std::exp(-dx * dx - dy * dy);
        }
    }
    auto* image = new GelImage(w, h, float(w) * kMmPerPixel, float(h) * kMmPerPixel);
    ASSERT_EQ(image->mAllocPixels(), 0);
    image->mClaimPixels(false);
    for (std::size_t i = 0; i < light.size(); ++i) image->pixels[i] = uint16_t(std::lround(light[i]));
    image->mReleasePixels(true, false);
    const Wsitem* spotsItem = set_->mGetMemberGspItem(m);
    auto* item = new WsGimFileItem(image, GIM_SUB_OF_SCAN, spotsItem->mName(), spotsItem->mChannel(),
                                   spotsItem->mVersion(), spotsItem->mExposure(), 0);
    item->mAttachTo(item_, false);
  }
  GroupReviewTool* open_tool() {
    sink_.mStart();
    tool_ = new GroupReviewTool(set_.get(), kGroupConsensusCmd);
    for (const std::vector<int>& g : groups_) tool_->mAddGroup(g, group_name(g.size()));
    tool_->mBuildConsensus();
    tool_->mShowDefault();
    settle();
    return tool_;
  }
  // The row's counts (found in 1..n gels, then ambiguous) as the table
  // shows them.
  std::string tool_counts(int row) {
    std::string out;
    const int gels = tool_->mRow(row).gels;
    for (int k = 0; k <= gels; ++k) {
      const int column = k == gels ? tool_->mTableColumns() - 1 : k;
      out += (k ? " " : "") + tool_->mCellText(row, column);
    }
    return out;
  }
  bool cell_enabled(int row, int column) { return tool_->mIsEnabled(tool_->mTable()->mBodyIdent(row, column)); }
  // The first spot group of the row's column k (presence k + 1) whose
  // missing gel has an expected position.
  int addable_index(int row, int k, int* missing) {
    GroupConsensus* c = tool_->mConsensus(row);
    for (int n = 0; n < c->mCountWithPresence(k); ++n) {
      ConsensusSpot* s = c->mGetConsensusSpotByCount(n, k);
      for (int i = 0; s && i < c->mGelCount(); ++i)
        if (s->mGetSpot(i) == -1 && s->mEstimatePosition(i).mIsSet()) {
          *missing = i;
          return n;
        }
    }
    return -1;
  }
  // The spots the group's gels hold, and how many of them are valid.
  std::vector<int> spot_counts(int row) {
    std::vector<int> out;
    GroupConsensus* c = tool_->mConsensus(row);
    for (int i = 0; i < c->mGelCount(); ++i) out.push_back(c->mGel(i)->totspots), out.push_back(c->mGel(i)->mCountValidSpots());
    return out;
  }
  // The pair matches of the spot of gel i with the group's other spots, and
  // its master match: each the partner it should have, and automatic.
  void expect_matched_automatically(GroupConsensus* c, ConsensusSpot* s, int i, int masterSpot) {
    GelSpots* gel = c->mGel(i);
    const int spot = s->mGetSpot(i);
    if (masterSpot >= 0) {
      EXPECT_EQ(set_->mMasterSpotOfMemberSpot(c->mMember(i), spot), masterSpot);
      EXPECT_EQ(set_->mGetMasterMatchList(c->mMember(i))->mGetKind(masterSpot), SPOT_MATCH_AUTOMATIC);
    }
    for (int j = 0; j < c->mGelCount(); ++j) {
      if (j == i || s->mGetSpot(j) == -1) continue;
      const bool first = i < j;
      SpotMatchList* list = first ? set_->mGetMatchList(gel, c->mGel(j)) : set_->mGetMatchList(c->mGel(j), gel);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(first ? list->mGetMatch(spot) : list->mGetReverseMatch(spot), s->mGetSpot(j)) << j;
      EXPECT_EQ(list->mGetKind(first ? spot : s->mGetSpot(j)), SPOT_MATCH_AUTOMATIC) << j;
    }
  }

  // The commands a tool runs in a window take their point from the
  // window's pixels, as the program's command services give it.
  struct ProgramCommands : Commands {
    vgc* mWindowGc(Gvrwin* w) override { return CommandServices::mWindowGc(w); }
    WindowGroup* mWindowGroup(Gvrwin* w) override { return CommandServices::mWindowGroup(w); }
    bool mWindowReal(Gvrwin* w, int x, int y, Crdloc* out) override {
      if (!w || !w->gc || !out) return false;
      *out = crd_pixel_to_real({x, y}, w->gc->view.window);
      return true;
    }
  } programCommands_;
  std::vector<std::vector<int>> groups_;
  std::vector<TestSpot> shared_, dropped_;
  GroupReviewTool* tool_ = nullptr;
  alert_sink::Sink sink_;
};

// What a global action's progress shows for a cell of that many groups:
// every one, or every 20th.
std::vector<int> progress_of(int count, bool everyOne) {
  std::vector<int> out;
  for (int k = 0; k < count; k += everyOne ? 1 : 20) out.push_back(k);
  return out;
}

TEST_F(GroupReviewTest, TheTableCountsAreTheUnionFindOfThePairMatchesWithNAAndDisabledCells) {
  experiment({3, 4, 5});
  open_tool();
  ASSERT_EQ(tool_->mGroupCount(), 3);
  ASSERT_EQ(tool_->mTableColumns(), 6);
  const int ambiguous = 5;
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(tool_->mGroupName(row));
    const std::string reference =
        gvtest::consensus_reference_counts(gvtest::consensus_reference_input(set_.get(), *tool_->mConsensus(row)));
    if (reference == gvtest::kConsensusReferenceUnavailable) GTEST_SKIP() << "no /usr/bin/python3";
    EXPECT_EQ(tool_counts(row), reference);
    EXPECT_NE(tool_->mCellText(row, ambiguous), "0") << "the planted mismatch";
  }
  // The columns past a smaller group's gels.
  struct Cell {
    int row, column;
  };
  for (const Cell& na : {Cell{0, 3}, Cell{0, 4}, Cell{1, 4}}) {
    EXPECT_EQ(tool_->mCellText(na.row, na.column), "N/A") << na.row << "/" << na.column;
    EXPECT_FALSE(cell_enabled(na.row, na.column)) << na.row << "/" << na.column;
  }
  // Every other cell is enabled exactly when it holds a spot group.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 6; ++column) {
      const std::string text = tool_->mCellText(row, column);
      if (text == "N/A") continue;
      EXPECT_EQ(cell_enabled(row, column), text != "0") << row << "/" << column;
    }
}

TEST_F(GroupReviewTest, AutoAddTakesAnUnmatchedSpotWithinThreeOfTheExpectedPlace) {
  experiment();
  open_tool();
  // The four-gel group's spot groups found in three gels.
  int missing = -1;
  const int index = addable_index(1, 2, &missing);
  ASSERT_GE(index, 0);
  tool_->mSelectCell(1, 2);
  for (int n = 0; n < index; ++n) tool_->mNext();
  ConsensusSpot* s = tool_->mActiveSpot();
  ASSERT_NE(s, nullptr);
  GroupConsensus* c = tool_->mConsensus(1);
  const ConsensusPosition expected = s->mEstimatePosition(missing);
  GelSpots* gel = c->mGel(missing);
  const int before = gel->totspots;
  // A spot of that gel that no other gel of the group matched, moved 2
  // units from the expected place.
  int free = -1;
  for (int n = 0; n < c->mCountWithPresence(0) && free < 0; ++n) {
    ConsensusSpot* single = c->mGetConsensusSpotByCount(n, 0);
    if (single && single->mGetSpot(missing) >= 0) free = single->mGetSpot(missing);
  }
  ASSERT_GE(free, 0);
  gel->xcrd[free] = expected.x + 1.2f;
  gel->ycrd[free] = expected.y - 1.6f;
  gel->mRebuildIndexes(false);
  const int master = s->mFindMasterSpot(nullptr);
  tool_->mAutoAdd(s, false);
  EXPECT_EQ(gel->totspots, before) << "no spot was made";
  EXPECT_EQ(s->mGetSpot(missing), free);
  expect_matched_automatically(c, s, missing, master);
}

TEST_F(GroupReviewTest, AutoAddFitsANewSpotAtTheExpectedPlaceAndMatchesItAutomatically) {
  one_gel();
  open_tool();
  GroupConsensus* c = tool_->mConsensus(0);
  ASSERT_EQ(c->mCountWithPresence(1), int(dropped_.size()));
  int missing = -1;
  const int index = addable_index(0, 1, &missing);
  ASSERT_EQ(index, 0);
  ASSERT_EQ(missing, 2);
  tool_->mSelectCell(0, 1);
  ConsensusSpot* s = tool_->mActiveSpot();
  ASSERT_NE(s, nullptr);
  const ConsensusPosition expected = s->mEstimatePosition(missing);
  const int master = s->mFindMasterSpot(nullptr);
  ASSERT_GE(master, 0);
  GelSpots* gel = c->mGel(missing);
  const int before = gel->totspots;
  tool_->mAutoAdd(s, false);
  ASSERT_EQ(gel->totspots, before + 1);
  ASSERT_EQ(s->mGetSpot(missing), before);
  EXPECT_TRUE(gel->mTestSpotFlags(before, kConsensusValidBit));
  EXPECT_LE(std::hypot(gel->xcrd[before] - expected.x, gel->ycrd[before] - expected.y), 0.5);
  expect_matched_automatically(c, s, missing, master);
}

TEST_F(GroupReviewTest, GlobalActionsMoveTheCellWithProgressAndOneAuditEntryAndNoChangesNothing) {
  one_gel();
  open_tool();
  GroupConsensus* c = tool_->mConsensus(0);
  const int missing = int(dropped_.size());
  ASSERT_EQ(c->mCountWithPresence(0), kOwnSpots);
  ASSERT_EQ(c->mCountWithPresence(1), missing);
  const int full = c->mCountWithPresence(2);
  using Action = void (GroupReviewTool::*)(const PlacementDesc*);
  struct Global {
    Action action;
    int column;
  };
  const Global add{&GroupReviewTool::mAutoAddAll, 1}, cancel{&GroupReviewTool::mAutoCancelAll, 0},
      remove{&GroupReviewTool::mAutoRemoveAll, 2};
  const auto run = [&](const Global& g) {
    tool_->mSelectCell(0, g.column);
    sink_.mStart();
    (tool_->*g.action)(nullptr);
  };

  // No: no spot changes and nothing is audited.
  const std::vector<int> spots = spot_counts(0);
  const std::size_t audits = item_->audits.size();
  sink_.mAnswer([](const std::string&) { return alert_answers::NO; });
  for (const Global& g : {add, cancel, remove}) {
    run(g);
    EXPECT_EQ(spot_counts(0), spots) << g.column;
    EXPECT_EQ(item_->audits.size(), audits) << g.column;
    EXPECT_TRUE(tool_->mProgressShown().empty()) << g.column;
  }

  // Yes. Cancel the 45 one-gel groups: progress at 0, 20 and 40.
  sink_.mAnswer([](const std::string&) { return alert_answers::YES; });
  run(cancel);
  EXPECT_EQ(tool_->mProgressShown(), (std::vector<int>{0, 20, 40}));
  ASSERT_EQ(item_->audits.size(), audits + 1);
  EXPECT_EQ(item_->audits.back(), "6041/401 | Auto cancel all spots | Replicate group: Three | Spot matched across: 1 Gel");
  EXPECT_EQ(tool_counts(0), "0 " + std::to_string(missing) + " " + std::to_string(full) + " 0");
  EXPECT_FALSE(cell_enabled(0, 0));

  // Add the spots missing in the third gel: progress at every group, and
  // after the update every group is found in all three.
  run(add);
  EXPECT_EQ(tool_->mProgressShown(), progress_of(missing, true));
  EXPECT_EQ(c->mGel(2)->totspots, spots[4] + missing);
  EXPECT_EQ(item_->audits.back(), "6041/401 | Auto add all spots | Replicate group: Three | Spot matched across: 2 Gels");
  EXPECT_EQ(tool_counts(0), "0 0 " + std::to_string(full + missing) + " 0");

  // Remove them all: every 20th, and nothing is left.
  run(remove);
  EXPECT_EQ(tool_->mProgressShown(), progress_of(full + missing, false));
  EXPECT_EQ(item_->audits.back(), "6041/401 | Auto remove all spots | Replicate group: Three | Spot matched across: 3 Gels");
  EXPECT_EQ(tool_counts(0), "0 0 0 0");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c->mGel(i)->mCountValidSpots(), 0) << i;
  EXPECT_EQ(item_->audits.size(), audits + 3);
}

// How often a window was drawn again: its draw handler's owner counts.
int count_redraws(PanelEvent* e, HandlerEntry* h) {
  if (e->type == PE_REDRAW) ++*static_cast<int*>(h->owner);
  return 0;
}

// Adding every missing spot of a cell, all on one gel: the gel image is
// measured once for all of them, and the windows are drawn again after
// them rather than after each.
TEST_F(GroupReviewTest, AutoAddAllMeasuresTheGelImageOnceAndRedrawsAfterTheLastSpot) {
  one_gel();
  open_tool();
  GroupConsensus* c = tool_->mConsensus(0);
  const int missing = int(dropped_.size());
  ASSERT_EQ(c->mCountWithPresence(1), missing);
  ASSERT_GT(missing, 2);
  GelSpots* gel = c->mGel(2);
  const int before = gel->totspots;
  int redraws = 0;
  const std::vector<Gvrwin*> windows = gvrwin_every_window();
  for (Gvrwin* w : windows) w->mAddDrawHandler(&count_redraws, &redraws, 0);
  tool_->mSelectCell(0, 1);
  sink_.mStart();
  sink_.mAnswer([](const std::string&) { return alert_answers::YES; });
  const int64_t measured = det_images_measured();
  tool_->mAutoAddAll(nullptr);
  for (Gvrwin* w : windows) w->mRemoveDrawHandler(&count_redraws, &redraws);
  ASSERT_EQ(gel->totspots, before + missing);
  EXPECT_EQ(det_images_measured() - measured, 1);
  // Drawn again after each spot, the windows were drawn more often than
  // there are spots; the refresh after the last draws them a fixed number.
  EXPECT_LT(redraws, missing) << windows.size() << " windows";
}

TEST_F(GroupReviewTest, TheButtonsAndTheMenuRowSayWhatTheyDo) {
  one_gel();
  open_tool();
  struct Tooltip {
    int32_t ident;
    const char* text;
  };
  const Tooltip tooltips[] = {
      {GRT_UPDATE, "Refresh matching spot count in above table to reflect spot edits"},
      {GRT_AUTO_ADD, "Add this missing spot to the expected spot group position in all gels"},
      {GRT_AUTO_REMOVE, "Remove the spots of this spot group in all gels"},
      {GRT_AUTO_CANCEL, "Cancel the spots of this spot group in all gels"},
      {GRT_AUTO_ADD_ALL, "Add all missing spots in the selected cell to the expected spot group position in all gels"},
      {GRT_AUTO_CANCEL_ALL, "Cancel the spots in the selected cell in all gels"},
      {GRT_AUTO_REMOVE_ALL, "Remove the spots in the selected cell in all gels"},
  };
  for (const Tooltip& t : tooltips) {
    const pel* e = pnl_find(tool_->mGetRecord(), t.ident);
    ASSERT_NE(e, nullptr) << t.ident;
    EXPECT_STREQ(e->message, t.text) << t.ident;
  }
  const MenuItemDesc* row = skmenu_find_item(skmenu_main_menu(), kGroupConsensusCmd);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->guide_text, "Review Consensus in Replicate Groups.");
}

}  // namespace
