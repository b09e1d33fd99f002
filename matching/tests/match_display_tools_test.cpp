// The match symbols, the highlight that follows the pointer and the offset
// lines, drawn over two small gels of an experiment of two open gels.
#include "matching/match_display_tools.h"

#include <gtest/gtest.h>

#include "detection/gel_spots.h"
#include "foundation/exceptions.h"
#include "matching/match_comparison.h"
#include "matching/match_overlays.h"
#include "matching/match_symbols_panel.h"
#include "matching/tests/match_display_fixture.h"
#include "viewing/match_symbols.h"
#include "window/panels/panel_lifecycle.h"
#include "shell/context_check.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"
#include "window/commands/command_table.h"
#include "window/windows/event_handler.h"
#include "window/windows/gvrwin.h"

using gvmatch::TestSpot;
using mdtest::MatchDisplayTest;

namespace {

class MatchSymbolsTest : public MatchDisplayTest {
 protected:
  // Master spots 0..5 at x = 40, 100, ... and the member moved by (5, 3).
  // Pairs: 0 landmark, 1 manual, 2 neighbour (rank 3), 3 extension (rank
  // 10); member 4 unmatched and manually unmatched; member 5's partner,
  // master 5, is no longer valid.
  void SetUp() override {
    MatchDisplayTest::SetUp();
    std::vector<TestSpot> m, s;
    for (int i = 0; i < 6; ++i) {
      m.push_back({40.f + 60 * i, 150});
      s.push_back({45.f + 60 * i, 153});
    }
    m[5].set = GSP_CANCELLED;
    s[4].set = GSP_VALID | GSP_MANUALLY_UNMATCHED;
    master = gel(m, "master");
    member = gel(s, "member");
    exp = pair(master, member, "pair");
    list = exp->mMasterList();
    ASSERT_NE(list, nullptr);
    list->mSetMatch(0, 0, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    list->mSetMatch(1, 1, SPOT_MATCH_MANUAL, kSpotMatchScoreFixed);
    list->mSetMatch(2, 2, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
    list->mSetMatch(3, 3, SPOT_MATCH_ENGINE, kSpotMatchScoreExtension);
    list->mSetMatch(5, 5, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
    master_window = window(10, 10, 10 + kWidth - 1, 10 + kHeight - 1);
    member_window = window(420, 10, 420 + kWidth - 1, 10 + kHeight - 1);
    exp->mSetWindow(0, master_window);
    exp->mSetWindow(1, member_window);
  }
  GelSpots* master = nullptr;
  GelSpots* member = nullptr;
  GelPairExperiment* exp = nullptr;
  SpotMatchList* list = nullptr;
  Gvrwin* master_window = nullptr;
  Gvrwin* member_window = nullptr;
};

TEST_F(MatchSymbolsTest, MemberSymbolsByKindAndRankWithTheirCountsInTheTitle) {
  CMatchSymbolsEventHandler h(exp->mToken(), 1);
  EXPECT_EQ(h.mMatchedCount(), -1);
  h.draw(member_window, canvas->g, all(), 1);
  EXPECT_EQ(h.mMatchedCount(), 4);
  EXPECT_EQ(h.mUnmatchedCount(), 2);
  EXPECT_EQ(h.mTitle(), "Match symbols (matched:4 unmatched:2)");
  // Landmark, manual, the neighbour letter and the extension letter, each
  // in its colour at its member spot.
  EXPECT_GT(ink(MSYM_TAG_LANDMARK, 45, 153), 0);
  EXPECT_GT(ink(MATCH_TAG_MANUAL, 105, 153), 0);
  EXPECT_GT(ink(MATCH_TAG_LETTER, 165, 153), 0);
  EXPECT_EQ(ink(MATCH_TAG_ADDED, 165, 153), 0);
  EXPECT_GT(ink(MATCH_TAG_ADDED, 225, 153), 0);
  // The unmatched ones: ellipses, and the thick cross of the manually
  // unmatched one.
  EXPECT_GT(ink(MATCH_TAG_UNMATCHED, 285, 153), ink(MATCH_TAG_UNMATCHED, 345, 153));
  EXPECT_GT(ink(MATCH_TAG_UNMATCHED, 345, 153), 0);
  EXPECT_EQ(ink(MATCH_TAG_UNMATCHED, 165, 153), 0);
}

TEST_F(MatchSymbolsTest, ExposesKeepTheCountsAndRedrawsCountTheAreaAgain) {
  CMatchSymbolsEventHandler h(exp->mToken(), 1);
  h.draw(member_window, canvas->g, all(), 1);
  // An expose of the left part keeps the counts of the whole.
  Imgbox left{{0, 0}, {95, kHeight - 1}};
  h.draw(member_window, canvas->g, left, 0);
  EXPECT_EQ(h.mMatchedCount(), 4);
  EXPECT_EQ(h.mUnmatchedCount(), 2);
  // A redraw of it counts what it holds (spots 0 and 1, widened by 14).
  h.draw(member_window, canvas->g, left, 1);
  EXPECT_EQ(h.mMatchedCount(), 2);
  EXPECT_EQ(h.mUnmatchedCount(), 0);
  EXPECT_EQ(h.mTitle(), "Match symbols (matched:2 unmatched:0)");
  // Matching changed the list since: the next expose's title says so (the
  // matching operations redraw the windows by exposing them).
  h.draw(member_window, canvas->g, all(), 1);
  list->mClearMatch(2);
  h.draw(member_window, canvas->g, left, 0);
  EXPECT_EQ(h.mMatchedCount(), 3);
  EXPECT_EQ(h.mUnmatchedCount(), 3);
}

TEST_F(MatchSymbolsTest, MasterSymbolsAgainstAnyMemberOrTheSelectedOne) {
  CMatchSymbolsEventHandler h(exp->mToken(), 0);
  h.draw(master_window, canvas->g, all(), 1);
  // Master 4 has no partner; master 5 is not valid and not drawn.
  EXPECT_EQ(h.mTitle(), "Match symbols (matched:4 unmatched:1)");
  EXPECT_GT(ink(MATCH_TAG_UNMATCHED, 280, 150), 0);
  EXPECT_GT(ink(MSYM_TAG_LANDMARK, 40, 150), 0);
  EXPECT_GT(ink(MATCH_TAG_MANUAL, 100, 150), 0);
  EXPECT_GT(ink(MATCH_TAG_LETTER, 220, 150), 0) << "master letters are all in 223";
  int asked = -1;
  char symbol = 0;
  EXPECT_TRUE(match_symbols_any_member(exp->mToken(), &asked, &symbol, 0));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(symbol, kSpotMatchLandmarkSymbol);
  EXPECT_FALSE(match_symbols_any_member(exp->mToken(), &asked, &symbol, 4));
  EXPECT_EQ(symbol, spot_match_letter(4));
  // Selecting the member changes the selection once.
  EXPECT_TRUE(h.match_symbols_select_member(1));
  EXPECT_FALSE(h.match_symbols_select_member(1));
  EXPECT_EQ(h.mMatchedCount(), -1) << "a selection asks for a recount";
  clear();
  h.draw(master_window, canvas->g, all(), 0);
  EXPECT_EQ(h.mTitle(), "Match symbols (matched:4 unmatched:1)");
  EXPECT_FALSE(h.match_symbols_select_member(0));
  EXPECT_EQ(h.mSelectedMember(), 1) << "clearing keeps the number";
}

TEST_F(MatchSymbolsTest, WithoutListsEveryMasterSpotCountsAsMatched) {
  GelSpots* m2 = gel({{50, 50}, {120, 50}}, "m2"); 
  GelSpots* s2 = gel({{52, 52}}, "s2"); 
  GelPairExperiment* bare = pair(m2, s2, "bare");
  CMatchSymbolsEventHandler h(bare->mToken(), 0);
  h.draw(master_window, canvas->g, all(), 1);
  EXPECT_EQ(h.mTitle(), "Match symbols (matched:2 unmatched:0)");
  EXPECT_EQ(mdtest::ink_count(*canvas, MATCH_TAG_UNMATCHED), 0);
  // The member window draws nothing, not even its title, without a list.
  CMatchSymbolsEventHandler hm(bare->mToken(), 1);
  clear();
  hm.draw(member_window, canvas->g, all(), 1);
  EXPECT_EQ(hm.mTitle(), "");
  EXPECT_EQ(mdtest::ink_count(*canvas, MATCH_TAG_LETTER), 0);
}

TEST_F(MatchSymbolsTest, AToolNeedsMasterSpots) {
  GelPairExperiment none(nullptr, member, "none");
  none.mInstall();
  EXPECT_THROW(CMatchSymbolsEventHandler(none.mToken(), 1), CTLException);
  EXPECT_THROW(CMatchOffsetsEventHandler(nullptr, 1), CTLException);
}

TEST_F(MatchSymbolsTest, EnteringAMemberSelectsItOnTheMasterAndTheMasterClearsIt) {
  auto* hm = new CMatchSymbolsEventHandler(exp->mToken(), 0);
  auto* hs = new CMatchSymbolsEventHandler(exp->mToken(), 1);
  master_window->mInstallEventHandler(hm, false, nullptr, nullptr);
  member_window->mInstallEventHandler(hs, false, nullptr, nullptr);
  // A second install on the same window keeps the first.
  member_window->mInstallEventHandler(new CMatchSymbolsEventHandler(exp->mToken(), 1), false, nullptr, nullptr);
  EXPECT_EQ(member_window->mFindEventHandlerObject(nullptr, CMD_SHOW_SYMBOLS), hs);
  hs->crossing(member_window, member_window->gc, true);
  EXPECT_EQ(hm->mSelectedMember(), 1);
  hm->crossing(master_window, master_window->gc, true);
  EXPECT_EQ(hm->mSelectedMember(), 1);
  hm->draw(master_window, canvas->g, all(), 1);
  EXPECT_EQ(hm->mTitle(), "Match symbols (matched:4 unmatched:1)");
}

TEST_F(MatchSymbolsTest, TheHighlightFollowsThePointerIntoEveryWindow) {
  auto* hm = new CShowMatchEventHandler("Match symbols", CMD_SHOW_SYMBOLS, exp->mToken(), 0);
  auto* hs = new CShowMatchEventHandler("Match symbols", CMD_SHOW_SYMBOLS, exp->mToken(), 1);
  master_window->mInstallEventHandler(hm, false, nullptr, nullptr);
  member_window->mInstallEventHandler(hs, false, nullptr, nullptr);
  // Over member spot 2: both frames on the pair.
  hs->motion(member_window, member_window->gc, {167, 152});
  EXPECT_EQ(hs->mHighlightedSpot(), 2);
  EXPECT_EQ(hm->mHighlightedSpot(), 2);
  ASSERT_TRUE(hm->mFrameShown());
  EXPECT_FALSE(hm->mFrameUnmatched());
  EXPECT_FLOAT_EQ(hm->mFrameBox().m_left, 160 - kShowMatchFrameHalf);
  EXPECT_FLOAT_EQ(hs->mFrameBox().m_left, 165 - kShowMatchFrameHalf);
  // Over master spot 4, which has no partner: the member's frame waits at
  // the predicted place (the mean offset of the pairs) and is unmatched.
  hm->motion(master_window, master_window->gc, {281, 150});
  EXPECT_EQ(hs->mHighlightedSpot(), 4);
  ASSERT_TRUE(hs->mFrameShown());
  EXPECT_TRUE(hs->mFrameUnmatched());
  EXPECT_FLOAT_EQ(hs->mFrameBox().m_left, 280 + 5 - kShowMatchFrameHalf);
  EXPECT_FLOAT_EQ(hs->mFrameBox().m_bottom, 150 + 3 - kShowMatchFrameHalf);
  hs->mDrawFrame(member_window, canvas->g);
  EXPECT_GT(mdtest::ink_count(*canvas, MATCH_TAG_FRAME_UNMATCHED), 0);
  EXPECT_EQ(mdtest::ink_count(*canvas, MATCH_TAG_FRAME_MATCHED), 0);
  // Off every spot: the frames go in both windows.
  hs->motion(member_window, member_window->gc, {20, 20});
  EXPECT_FALSE(hs->mFrameShown());
  EXPECT_FALSE(hm->mFrameShown());
  // With the preference clear the pointer moves nothing and nothing is drawn.
  user_preferences().gel.highlight_matches = false;
  hs->motion(member_window, member_window->gc, {167, 152});
  EXPECT_FALSE(hm->mFrameShown());
  hm->mSetHighlight(master_window, 2);
  clear();
  hm->draw(master_window, canvas->g, all(), 1);
  EXPECT_EQ(mdtest::ink_count(*canvas, MATCH_TAG_FRAME_MATCHED), 0);
}

// ---- offsets ----

class MatchOffsetsTest : public MatchDisplayTest {
 protected:
  // n pairs in the first grid cell (the frame is 400 x 300, cells 57 x 43):
  // all offset by (2, 1) but the last, offset by (2 + extra, 1).
  GelPairExperiment* cell_of_pairs(int n, float extra) {
    std::vector<TestSpot> m, s;
    for (int i = 0; i < n; ++i) {
      m.push_back({5.f + 5 * i, 10});
      s.push_back({7.f + 5 * i + (i == n - 1 ? extra : 0), 11});
    }
    // And a pair far away in another cell, offset (2, 1).
    m.push_back({300, 250});
    s.push_back({302, 251});
    GelPairExperiment* e = pair(gel(m, "om"), gel(s, "os"), "offsets");
    SpotMatchList* l = e->mMasterList();
    for (int i = 0; i <= n; ++i) l->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
    return e;
  }
};

TEST_F(MatchOffsetsTest, OutliersAgainstThreeDeviationsOfTheirCell) {
  // With one of n offsets apart, it lies n / 2 deviations off its cell.
  struct Case {
    int n;
    bool outlier;
  } cases[] = {{4, false}, {6, false}, {8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    GelPairExperiment* e = cell_of_pairs(c.n, 6);
    CRealPoint mean;
    std::vector<MatchOffsetPair> pairs = match_offset_pairs(e->mToken(), 1, &mean);
    ASSERT_EQ(int(pairs.size()), c.n + 1);
    for (const MatchOffsetPair& p : pairs)
      EXPECT_EQ(p.outlier, p.member_spot == c.n - 1 && c.outlier) << p.member_spot;
    EXPECT_FLOAT_EQ(mean.m_x, 2 + 6.f / float(c.n + 1));
    EXPECT_FLOAT_EQ(mean.m_y, 1);
  }
}

TEST_F(MatchOffsetsTest, LinesRunToThePartnerMovedByTheMeanOnlyInMemberWindows) {
  GelPairExperiment* e = cell_of_pairs(8, 6);
  Gvrwin* w = window(10, 10, 10 + kWidth - 1, 10 + kHeight - 1);
  CMatchOffsetsEventHandler on_master(e->mToken(), 0);
  on_master.draw(w, canvas->g, all(), 1);
  EXPECT_EQ(on_master.mLinesDrawn(), 0);
  CMatchOffsetsEventHandler h(e->mToken(), 1);
  h.draw(w, canvas->g, all(), 1);
  EXPECT_EQ(h.mLinesDrawn(), 9);
  EXPECT_EQ(h.mOutliersDrawn(), 1);
  EXPECT_GT(ink(MATCH_TAG_UNMATCHED, 42, 10, 3), 0);
  EXPECT_GT(ink(MATCH_TAG_LETTER, 301, 251, 3), 0);
  // A redraw far from the spots (beyond the widening of 50) draws none.
  clear();
  h.draw(w, canvas->g, Imgbox{{150, 100}, {200, 150}}, 1);
  EXPECT_EQ(h.mLinesDrawn(), 0);
}

// ---- the commands ----

TEST_F(MatchSymbolsTest, CommandsRefuseWithoutAnExperimentInTheContext) {
  for (int code : {int(CMD_SHOW_SYMBOLS), int(CMD_SHOW_OFFSETS)}) {
    CommandRecord c{};
    c.code = code;
    c.window = member_window;
    EXPECT_EQ(code == CMD_SHOW_SYMBOLS ? cmd_show_symbols(&c) : cmd_show_offsets(&c), -1);
  }
  ASSERT_FALSE(alerts.texts.empty());
  EXPECT_EQ(member_window->mFindEventHandlerObject(nullptr, CMD_SHOW_SYMBOLS), nullptr);
  // The overlays' and the comparisons' commands refuse alike.
  for (auto* handler : {&cmd_mark_landmarks, &cmd_mark_unmatched, &cmd_remove_unmatched_spots, &cmd_match_comparison,
                        &cmd_ab_compare}) {
    CommandRecord c{};
    c.window = member_window;
    EXPECT_EQ(handler(&c), -1);
  }
}

}  // namespace

// ---- the properties panel ----

namespace {

class MdtClickingProperties : public CMatchSymbolsPropertiesPanel {
 public:
  MdtClickingProperties(MatchSet* e, std::vector<int32_t> c) : CMatchSymbolsPropertiesPanel(e, centred()), clicks(std::move(c)) {}
  static PlacementDesc centred() {
    PlacementDesc p{};
    p.mClear();
    p.mCentreOnScreen();
    return p;
  }
  void mAfterOpen() override {
    opened_highlight = mIsChecked(kHighlight);
    opened_symbols = mIsChecked(kSymbols);
    for (int32_t id : clicks) panel_push_event(mGetRecord(), CE_ACTION, nullptr, 0, id, 0);
  }
  std::vector<int32_t> clicks;
  bool opened_highlight = false, opened_symbols = true;
};

TEST_F(MatchSymbolsTest, PropertiesStartFromThePreferencesAndCancelKeepsThem) {
  user_preferences().gel.show_landmark_symbol = false;
  MdtClickingProperties cancel(exp->mToken(), {CMatchSymbolsPropertiesPanel::kCancel});
  EXPECT_EQ(cancel.mRunModal(0), PANEL_RESULT_CLOSED);
  EXPECT_TRUE(cancel.opened_highlight);
  EXPECT_FALSE(cancel.opened_symbols);
  // Apply with nothing changed writes no preference file and answers 0.
  MdtClickingProperties apply(exp->mToken(), {CMatchSymbolsPropertiesPanel::kApply});
  EXPECT_EQ(apply.mRunModal(0), 0);
  EXPECT_TRUE(user_preferences().gel.highlight_matches);
  EXPECT_FALSE(user_preferences().gel.show_landmark_symbol);
}

}  // namespace

// ---- the commands with an experiment in the context ----

namespace {

struct MdtContextWorkset : ContextWorksetServices {
  int mCountItems(int32_t type, int16_t) override { return type == CTX_KIND_EXPERIMENT ? 1 : 0; }
};
struct MdtContextExperiment : ExperimentContextServices {
  MatchSet* token = nullptr;
  GelSpots* master = nullptr;
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return token; }
  bool mHasMaster(MatchSet* e) override { return e == token; }
  GelSpots* mMasterSpots(MatchSet* e) override { return e == token ? master : nullptr; }
};

TEST_F(MatchSymbolsTest, TheCommandsPutTheirToolsOnEveryGelWindowOfTheGroupOnce) {
  MdtContextWorkset workset;
  MdtContextExperiment experiment;
  experiment.token = exp->mToken();
  experiment.master = master;
  ctx_set_workset_services(&workset);
  ctx_set_experiment_services(&experiment);
  Gvrwin* owner = window(10, 350, 500, 650, 0x1, WT_DOCUMENT);
  WindowGroup* g = owner->mTileGroup({{0, 0}, {401, 201}}, 1, 2, false, 0, WT_TILE);
  ASSERT_NE(g, nullptr);
  settle();
  exp->mSetWindow(0, g->mMember(0));
  exp->mSetWindow(1, g->mMember(1));
  CommandRecord c{};
  c.code = CMD_SHOW_SYMBOLS;
  c.window = g->mMember(1);
  EXPECT_EQ(cmd_show_symbols(&c), 0);
  auto* on_master = dynamic_cast<CMatchSymbolsEventHandler*>(g->mMember(0)->mFindEventHandlerObject(nullptr, CMD_SHOW_SYMBOLS));
  auto* on_member = dynamic_cast<CMatchSymbolsEventHandler*>(g->mMember(1)->mFindEventHandlerObject(nullptr, CMD_SHOW_SYMBOLS));
  ASSERT_NE(on_master, nullptr);
  ASSERT_NE(on_member, nullptr);
  EXPECT_EQ(on_master->mMember(), 0);
  EXPECT_EQ(on_member->mMember(), 1);
  EXPECT_EQ(cmd_show_symbols(&c), 0);
  EXPECT_EQ(g->mMember(1)->mFindEventHandlerObject(nullptr, CMD_SHOW_SYMBOLS), on_member) << "the first stays";
  c.code = CMD_SHOW_OFFSETS;
  EXPECT_EQ(cmd_show_offsets(&c), 0);
  EXPECT_NE(g->mMember(1)->mFindEventHandlerObject(nullptr, CMD_SHOW_OFFSETS), nullptr);
  // A window outside any group gets nothing.
  c.window = member_window;
  c.code = CMD_SHOW_SYMBOLS;
  EXPECT_EQ(cmd_show_symbols(&c), 0);
  EXPECT_EQ(member_window->mFindEventHandlerObject(nullptr, CMD_SHOW_SYMBOLS), nullptr);
  EXPECT_TRUE(alerts.texts.empty());
  ctx_reset();
}

}  // namespace
