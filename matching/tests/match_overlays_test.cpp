// The landmark and unmatched marking layers, and the panel that removes,
// cancels and restores the unmatched spots of members.
#include "matching/match_overlays.h"

#include <gtest/gtest.h>

#include "detection/gel_spots.h"
#include "matching/tests/match_display_fixture.h"
#include "panels/multi_select_list.h"
#include "testing/alert_answers.h"
#include "viewing/match_symbols.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "workset/items/spot_marks.h"

using gvmatch::TestSpot;
using mdtest::MatchDisplayTest;

namespace {

// Checks which spots the landmark and unmatched layers mark, and how the unmatched spots panel
// removes, cancels and restores them. The fixture builds one master and member pair whose spots
// cover the different cases, and most tests share it. Layer tests install a layer on a window,
// draw it on the canvas, then read its totals and look for ink at known spot positions. Panel
// tests follow the flags in the member's set array, where the panel keeps both its marks and its
// changes. The image handler here draws nothing, so windows can count as image windows without a
// real image.
int overlays_image_display(PanelEvent*, HandlerEntry*) { return 0; }

// The gels, experiment and windows are plain pointers obtained through the base fixture. TearDown
// here only puts the image handler back and leaves the rest to the base.
class MatchOverlaysTest : public MatchDisplayTest {
 protected:
  // Master 0..5 and member 0..7 on a row. Pairs: 0 landmark, 1 automatic,
  // 2 with a master spot that lost its valid bit. Member 3 is unmatched,
  // 4 unmatched and manually unmatched, 5 unmatched but annotated, 6
  // unmatched but combined, 7 unmatched outside the canvas.
  void SetUp() override {
    MatchDisplayTest::SetUp();
    // The handler is global, so the old one is kept for TearDown. It is swapped before
    // image_window() makes the windows.
    saved_ = g_image_draw_handler;
    g_image_draw_handler = overlays_image_display;
    std::vector<TestSpot> m, s;
    // Master spots lie at x 40, 100, 160 and on to 340, member spots at 42, 87, 132 and on, 45
    // apart. The ink checks repeat these positions, so a change here must be made there too.
    for (int i = 0; i < 6; ++i) m.push_back({40.f + 60 * i, 100});
    for (int i = 0; i < 8; ++i) s.push_back({42.f + 45 * i, 102});
    // This replaces the whole flag word, so the spot has no GSP_VALID, while its pair is still
    // stored in the list below.
    m[2].set = GSP_CANCELLED;
    s[4].set = GSP_VALID | GSP_MANUALLY_UNMATCHED;
    s[5].set = GSP_VALID | GSP_ANNOTATED;
    s[6].set = GSP_VALID | GSP_COMBINED;
    s[7].x = 1000;
    master = gel(m, "master");
    member = gel(s, "member");
    exp = pair(master, member, "overlays");
    list = exp->mMasterList();
    list->mSetMatch(0, 0, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    list->mSetMatch(1, 1, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
    list->mSetMatch(2, 2, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
    master_window = image_window(10);
    member_window = image_window(420);
    // Index 0 is the master and 1 the member, the same numbers the tests pass to
    // match_install_layer and to the panel.
    exp->mSetWindow(0, master_window);
    exp->mSetWindow(1, member_window);
  }
  void TearDown() override {
    g_image_draw_handler = saved_;
    MatchDisplayTest::TearDown();
  }
  // Using the image draw handler is what separates this window from a plain one, on which
  // match_install_layer returns null.
  Gvrwin* image_window(int x) {
    Gvrwin* w = window(x, 10, x + kWidth - 1, 10 + kHeight - 1);
    w->mUseImageDrawHandler();
    return w;
  }
  GelSpots* master = nullptr;
  GelSpots* member = nullptr;
  GelPairExperiment* exp = nullptr;
  SpotMatchList* list = nullptr;
  Gvrwin* master_window = nullptr;
  Gvrwin* member_window = nullptr;

 private:
  handler_callback saved_ = nullptr;
};

TEST_F(MatchOverlaysTest, LandmarksShowTheMasterLetterInBothWindows) {
  SymbolFlags* rm = match_install_layer(master_window, exp->mToken(), kMatchLayerLandmarks, 0, -1);
  ASSERT_NE(rm, nullptr);
  draw_master_landmarks(master_window, canvas->g, rm, all());
  EXPECT_EQ(rm->rest[MLAYER_TOTAL], 1);
  EXPECT_GT(ink(MSYM_TAG_LANDMARK, 40, 100), 0);
  // Master spot 1, at x 100, is matched automatically and so gets no landmark letter.
  EXPECT_EQ(ink(MSYM_TAG_LANDMARK, 100, 100), 0);
  SymbolFlags* rs = match_install_layer(member_window, exp->mToken(), kMatchLayerLandmarks, 1, 1);
  // Wipes the master's drawing, so that ink found next comes from the member's layer.
  clear();
  draw_member_landmarks(member_window, canvas->g, rs, all());
  EXPECT_EQ(rs->rest[MLAYER_TOTAL], 1);
  EXPECT_GT(ink(MSYM_TAG_LANDMARK, 42, 102), 0);
  // A landmark whose member spot is no longer valid is not one.
  member->set[0] = GSP_CANCELLED;
  // The same layer is drawn a second time: its total has to be counted afresh, from 1 to 0, and
  // not added up.
  draw_master_landmarks(master_window, canvas->g, rm, all());
  EXPECT_EQ(rm->rest[MLAYER_TOTAL], 0);
}

TEST_F(MatchOverlaysTest, UnmatchedMemberSpotsWithTotalsAndTheirCountInView) {
  SymbolFlags* r = match_install_layer(member_window, exp->mToken(), kMatchLayerUnmatched, 1, 1);
  ASSERT_NE(r, nullptr);
  draw_member_unmatched(member_window, canvas->g, r, all());
  // 2 (its master partner is not valid), 3, 4, 5, 6 and 7: the layer marks
  // every valid spot without a valid partner; 7 lies outside the view.
  EXPECT_EQ(r->rest[MLAYER_TOTAL], 6);
  EXPECT_EQ(r->rest[MLAYER_IN_WINDOW], 5);
  EXPECT_GT(ink(MATCH_TAG_UNMATCHED, 42 + 45 * 2, 102), 0);
  EXPECT_EQ(ink(MATCH_TAG_UNMATCHED, 42 + 45 * 1, 102, 4), 0);
  EXPECT_GT(ink(MATCH_TAG_UNMATCHED, 42 + 45 * 4, 102), ink(MATCH_TAG_UNMATCHED, 42 + 45 * 3, 102))
      << "the manually unmatched one has its cross";
  // On the master, spots no member matches: 3, 4, 5 (2 is not valid).
  SymbolFlags* rm = match_install_layer(master_window, exp->mToken(), kMatchLayerUnmatched, 0, -1);
  clear();
  draw_master_unmatched(master_window, canvas->g, rm, all());
  EXPECT_EQ(rm->rest[MLAYER_TOTAL], 3);
  char symbol = 0;
  int asked = 0;
  // Spot 0 is a landmark in the only member, so the landmark symbol comes back and the counter
  // goes from 0 to 1.
  EXPECT_TRUE(master_spot_member_symbol(&asked, &symbol, exp->mToken(), master, 0));
  EXPECT_EQ(symbol, kSpotMatchLandmarkSymbol);
  EXPECT_EQ(asked, 1);
}

TEST_F(MatchOverlaysTest, TheTwoLayersReplaceEachOther) {
  SymbolFlags* a = match_install_layer(member_window, exp->mToken(), kMatchLayerLandmarks, 1, 1);
  ASSERT_NE(a, nullptr);
  SymbolFlags* b = match_install_layer(member_window, exp->mToken(), kMatchLayerUnmatched, 1, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->active, kMatchLayerUnmatched);
  // This window has no image draw handler, so the layer is refused with an alert and a null
  // result.
  Gvrwin* plain = window(10, 400, 100, 500);
  EXPECT_EQ(match_install_layer(plain, exp->mToken(), kMatchLayerUnmatched, 1, 1), nullptr);
  EXPECT_EQ(alerts.texts, (std::vector<std::string>{"An image must be displayed."}));
}

// ---- the panel ----

TEST(UnmatchedSpotsTexts, NounsTakeTheirPluralUnlessOne) {
  // The number in the question counts members, and "spots" stays plural. In the report below,
  // spots and members each follow their own number, and 0 takes the plural.
  EXPECT_EQ(unmatched_confirm_text(UNMATCHED_ACTION_REMOVE, 1), "Confirm remove spots in 1 member");
  EXPECT_EQ(unmatched_confirm_text(UNMATCHED_ACTION_RESTORE, 3), "Confirm restore spots in 3 members");
  EXPECT_EQ(unmatched_done_text(UNMATCHED_ACTION_REMOVE, 1, 1), "1 spot removed in 1 member");
  EXPECT_EQ(unmatched_done_text(UNMATCHED_ACTION_CANCEL, 0, 2), "0 spots canceled in 2 members");
  EXPECT_EQ(unmatched_done_text(UNMATCHED_ACTION_RESTORE, 5, 1), "5 spots restored in 1 member");
}

TEST_F(MatchOverlaysTest, ThePanelCountsAndMarksOnlyUnprotectedUnmatchedSpots) {
  // Constructing the panel is enough to count and mark the spots; it need not be shown. It finds
  // four where the unmatched layer counts six, because annotated and combined spots are protected.
  UnmatchedSpotsPanel panel(exp->mToken(), CMD_REMOVE_UNMATCHED_SPOTS);
  EXPECT_EQ(UnmatchedSpotsPanel::mOpen(), &panel);
  // 2, 3, 4 and 7; not the annotated 5 nor the combined 6.
  EXPECT_EQ(panel.mUnmatchedCount(1), 4);
  EXPECT_EQ(panel.mCancelledCount(1), 0);
  for (int j = 0; j < member->totspots; ++j)
    EXPECT_EQ(member->mTestSpotFlags(j, GSP_EDIT_SET), j == 2 || j == 3 || j == 4 || j == 7) << j;
  // The marks are a draw handler on both windows.
  EXPECT_NE(member_window->mFindDrawHandler(unmatched_marks_draw_handler, &panel), nullptr);
  EXPECT_NE(master_window->mFindDrawHandler(unmatched_marks_draw_handler, &panel), nullptr);
}

TEST_F(MatchOverlaysTest, CancelThenRestoreGivesBackExactlyTheCancelledSpots) {
  // Spot 6 now has the plain cancelled flag without the panel's doing. It must not be counted as
  // the panel's: the restore below reports 4, not 5.
  member->set[6] = GSP_CANCELLED;  // cancelled by another tool: stays so
  UnmatchedSpotsPanel panel(exp->mToken(), CMD_REMOVE_UNMATCHED_SPOTS);
  // Taken after the panel has set its edit marks, which change with the action. The comparison at
  // the end therefore masks GSP_EDIT_SET out on both sides.
  std::vector<uint32_t> before(member->set, member->set + member->totspots);
  panel.mSetAction(UNMATCHED_ACTION_CANCEL);
  EXPECT_EQ(panel.mUnmatchedCount(1), 4) << "remove to cancel keeps the counts";
  EXPECT_EQ(panel.mCancelMember(1), 4);
  EXPECT_FALSE(member->mIsValidSpot(3));
  EXPECT_TRUE(unmatched_spot_is_cancelled(member, 3));
  panel.mSetAction(UNMATCHED_ACTION_RESTORE);
  EXPECT_EQ(panel.mCancelledCount(1), 4) << "to restore recounts";
  EXPECT_TRUE(member->mTestSpotFlags(3, GSP_EDIT_SET));
  EXPECT_EQ(panel.mRestoreMember(1), 4);
  for (int j = 0; j < member->totspots; ++j)
    EXPECT_EQ(member->set[j] & ~GSP_EDIT_SET, before[size_t(j)] & ~GSP_EDIT_SET) << j;
  // Everything the panel cancelled is back, so a second restore finds nothing, although spot 6 is
  // still cancelled.
  EXPECT_EQ(panel.mRestoreMember(1), 0);
}

TEST_F(MatchOverlaysTest, ApplyAsksAndReportsWhatItDidInOneMember) {
  // Annotated spots are protected, which takes three of the four candidates away and makes the
  // expected texts singular.
  for (int j : {2, 4, 7}) member->set[j] = GSP_VALID | GSP_ANNOTATED;  // only 3 is left
  // Made with new so that the test can delete it midway and look at what it leaves behind.
  auto* panel = new UnmatchedSpotsPanel(exp->mToken(), CMD_REMOVE_UNMATCHED_SPOTS);
  panel->mShowDefault();
  settle();
  ASSERT_NE(panel->mList(), nullptr);
  EXPECT_EQ(panel->mList()->mRowCount(), 1);
  EXPECT_EQ(panel->mList()->mCountSelected(), 1) << "every row starts selected";
  // A row holds the member's name and its number of unmatched spots, separated by a tab.
  EXPECT_EQ(panel->mList()->mGetRowText(0), "member\t1");
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO);
  // Answering no makes mApply() return false and leaves the spot valid.
  EXPECT_FALSE(panel->mApply());
  EXPECT_TRUE(member->mIsValidSpot(3));
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_TRUE(panel->mApply());
  // The question was asked on both calls, so it is listed twice, the refused one included.
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{"Confirm remove spots in 1 member", "Confirm remove spots in 1 member"}));
  EXPECT_EQ(panel->mLastMessage(), "1 spot removed in 1 member");
  EXPECT_FALSE(member->mIsValidSpot(3));
  // Removing a spot clears its valid bit and also sets GSP_UNFIT.
  EXPECT_TRUE(member->mTestSpotFlags(3, GSP_UNFIT));
  EXPECT_EQ(panel->mUnmatchedCount(1), 0) << "recounted after the change";
  // Deleting the panel must undo its traces: the open panel pointer, the draw handler in the
  // window and the edit marks on the spots.
  delete panel;
  EXPECT_EQ(UnmatchedSpotsPanel::mOpen(), nullptr);
  EXPECT_EQ(member_window->mFindDrawHandler(unmatched_marks_draw_handler, nullptr), nullptr);
  for (int j = 0; j < member->totspots; ++j) EXPECT_FALSE(member->mTestSpotFlags(j, GSP_EDIT_SET));
}

TEST_F(MatchOverlaysTest, MembersWithoutASubWindowAreNotListedAndTheUserIsTold) {
  // Takes away the window that SetUp assigned; the member's gel and its matches stay as they were.
  exp->mSetWindow(1, nullptr);
  auto* panel = new UnmatchedSpotsPanel(exp->mToken(), CMD_REMOVE_UNMATCHED_SPOTS);
  panel->mShowDefault();
  settle();
  EXPECT_EQ(panel->mList()->mRowCount(), 0);
  EXPECT_FALSE(panel->mIsEnabled(UnmatchedSpotsPanel::kApply));
  EXPECT_EQ(alerts.texts,
            (std::vector<std::string>{"Not all members are currently displayed. / Only the displayed members can be "
                                      "modified.\nUse the 'Configure Sub-Windows' to display all members."}));
  // Even when called directly, past the disabled Apply button, the removal changes nothing for a
  // member without a window, though spots 2, 3, 4 and 7 would otherwise qualify.
  EXPECT_EQ(panel->mRemoveMember(1), 0);
  delete panel;
}

}  // namespace
