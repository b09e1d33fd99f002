// The matching commands on two open gels (a master and a member gel spots
// item in the two windows of a group) that stand in for an experiment: the
// landmark and manual-match cycle step by step, "Auto Match Gel" with its
// counts, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"
#include "matching/matching_command_services.h"
#include "matching/matching_commands.h"
#include "matching/matching_experiment.h"
#include "matching/neighbour_matcher.h"
#include "matching/spot_match_list.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "testing/panel_fixture.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "platform/png_writer.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"

namespace {

MatchSet* const kMctExperiment = reinterpret_cast<MatchSet*>(uintptr_t(0x3001));

class MctGelItem : public WsFileItem {
 public:
  MctGelItem(int16_t subtype, const char* name) : WsFileItem(WS_KIND_GAUSSIAN, subtype, name, 1, 1, 1, 0) {}
  GelSpots* mGetGelSpots() const override { return spots; }
  GelSpots* spots = nullptr;
};

struct MctAudit {
  int32_t code;
  int category;
  WsAuditDetails details;
};

class MctExperimentItem : public WsFileItem {
 public:
  MctExperimentItem() : WsFileItem(WS_KIND_EXPERIMENT, 1, "pair", 1, 1, 1, 0) {}
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    audits.push_back({code, category, details});
  }
  std::vector<MctAudit> audits;
};

// The two gels as an experiment: gel 0 the master, gel 1 the member, their
// list in a manager of the world's; matching a gel runs three neighbour
// passes from the landmarks.
class MctWorld : public ContextWorksetServices,
                 public ExperimentContextServices,
                 public SpotContextServices,
                 public MatchingExperimentServices,
                 public MatchCommandServices {
 public:
  bool loaded = true;
  MctGelItem* items[2] = {nullptr, nullptr};
  Gvrwin* windows[2] = {nullptr, nullptr};
  MctExperimentItem experiment_item;
  std::unique_ptr<SpotMatchListManager> manager;
  int method = MATCH_METHOD_NONE;
  int changed = 0, match_all = 0, crossed_removed = 0;
  int crossing = -1;

  GelSpots* gel(int n) const { return items[n] ? items[n]->spots : nullptr; }
  SpotMatchList* list(bool create) {
    return manager->mGetList(0, 1, create ? SPOT_MATCH_LIST_CREATE : SPOT_MATCH_LIST_LOOKUP);
  }
  int of_item(const Wsitem* item) const { return item == items[0] ? 0 : item == items[1] ? 1 : -1; }

  // The check.
  int mCountItems(int32_t type, int16_t subtype) override {
    return loaded && type == CTX_KIND_EXPERIMENT && subtype == CTX_SUB_GEL_EXPERIMENT;
  }
  Wsitem* mExperimentItemAbove(const Wsitem* item, bool) override {
    return of_item(item) >= 0 ? &experiment_item : nullptr;
  }
  int32_t mItemType(const Wsitem* item) override { return item ? item->mType() : 0; }
  int16_t mItemSubtype(const Wsitem* item) override { return item ? item->mSubtype() : 0; }
  Wsitem* mSlotItem(Gvrwin* w) override { return w ? w->slots[w->current_slot].item : nullptr; }
  SlotObjects mSlotObjects(Gvrwin* w) override {
    SlotObjects o;
    const int n = of_item(mSlotItem(w));
    if (n >= 0) o.gel_spots = gel(n);
    return o;
  }
  std::vector<Gvrwin*> mAllWindows() override { return {windows[0], windows[1]}; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return loaded ? kMctExperiment : nullptr; }
  Wsitem* mMsetItem(MatchSet*) override { return &experiment_item; }
  bool mHasMaster(MatchSet*) override { return true; }
  GelSpots* mMasterSpots(MatchSet*) override { return gel(0); }
  int mFindMemberByItem(MatchSet*, const Wsitem* item) override { return of_item(item); }
  SpotMatchList* mMasterMatchList(MatchSet*, int member) override { return member == 1 ? list(false) : nullptr; }
  MatchSet* mItemMatchSet(const Wsitem* item) override { return of_item(item) >= 0 ? kMctExperiment : nullptr; }
  GelSpots* mItemGelSpots(const Wsitem* item) override {
    const int n = of_item(item);
    return n >= 0 ? gel(n) : nullptr;
  }
  // The matchers.
  int mMemberCount(MatchSet*) override { return 1; }
  GelSpots* mGelSpots(MatchSet*, int n) override { return n == 0 || n == 1 ? gel(n) : nullptr; }
  SpotMatchList* mGetMatchList(MatchSet*, GelSpots* a, GelSpots* b) override {
    return a == gel(0) && b == gel(1) ? list(false) : nullptr;
  }
  // The commands.
  GelSpots* mGetMemberGelSpots(MatchSet*, int member) override { return member == 0 || member == 1 ? gel(member) : nullptr; }
  SpotMatchList* mFindOrCreateMasterMatchList(MatchSet*, GelSpots* member, bool create) override {
    return member == gel(1) ? list(create) : nullptr;
  }
  bool mMatchGel(MatchSet*, GelSpots* member, bool, bool) override {
    if (member != gel(1) || method == MATCH_METHOD_NONE) return false;
    NeighbourMatcher matcher;
    matcher.mMatchGelPair(gel(0), gel(1), list(true), -1, -1, GSP_VALID, kSpotMatchScoreNeighbour);
    matcher.mReleaseScratch();
    return true;
  }
  void mSetMatchingMethod(MatchSet*, GelSpots*, int m) override { method = m; }
  void mDefaultMatchingMethod(MatchSet*, int m) override {
    if (method == MATCH_METHOD_NONE) method = m;
  }
  int mMatchAllGels(MatchSet*, bool, int, bool) override { return ++match_all; }
  void mSetChanged(MatchSet*, bool, bool) override { ++changed; }
  Wsitem* mExperimentItem(MatchSet*) override { return &experiment_item; }
  int mCrossLandmarks(MatchSet*, int) override { return crossing; }
  void mRemoveCrossedLandmarkLists(MatchSet*) override { ++crossed_removed; }
  std::string mSspText(GelSpots* spots, int spot) override {
    return spots == gel(0) ? std::to_string(1000 + spot) : std::string();
  }
  void mAddMemberLine(WsAuditDetails& details, MatchSet*, GelSpots* spots) override {
    details.push_back(spots == gel(1) ? "Member: member" : "Member: ?");
  }
  void mAddSspLine(WsAuditDetails& details, GelSpots*, int spot) override {
    details.push_back("SSP: " + std::to_string(spot));
  }
  CRealPoint mMapOffset(Gvrwin* from, Gvrwin* to, const CRealPoint&) override {
    return from == to ? CRealPoint(0, 0) : CRealPoint(10, 5);
  }
};

int g_mct_ran[10000];
int mct_record(CommandRecord* record) {
  ++g_mct_ran[record->code];
  return 0;
}

// The image view's drawing, which every gel window has below its marks.
int mct_image(PanelEvent*, HandlerEntry*) { return HANDLER_GO_ON; }

void mct_message(void* user, const char* text, int) {
  if (text && *text) static_cast<std::vector<std::string>*>(user)->push_back(text);
}

// Commands whose message line is shown.
struct MctCommands : wtest::FakeCommands {
  bool mMessageLineWindow() override { return true; }
};

class MatchingCommands : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(104857600, scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    app_set_commands(&commands);
    world.manager = std::make_unique<SpotMatchListManager>(10);
    ctx_set_workset_services(&world);
    ctx_set_experiment_services(&world);
    ctx_set_spot_services(&world);
    matching_set_experiment_services(&world);
    match_set_command_services(&world);
    user_preferences().gel.no_auto_match = false;
    std::fill(std::begin(g_mct_ran), std::end(g_mct_ran), 0);
    table = {
        {MCMD_AUTO_MATCH_GEL, &cmd_match, 0, 0, 0},
        {MCMD_NEIGHBOR_MATCH_GEL, &cmd_match, 0, 0, 0},
        {MCMD_PROPAGATE_MATCH_GEL, &cmd_match, 0, 0, 0},
        {MCMD_COLONY_MATCH, &cmd_match, 0, 0, 0},
        {MCMD_MATCH_ALL_QUIET, &cmd_match_all, 0, 0, 0},
        {MCMD_CROSSMATCH_ALL, &cmd_match_all, 0, 0, 0},
        {MCMD_FULL_MATCH_ALL, &cmd_match_all, 0, 0, 0},
        {MCMD_SHOW_MATCH, &cmd_show_match, 0, kMcmdShowMatchFlags, 0},
        {MCMD_MANUAL_MATCH, &cmd_manual_match, 0, kMcmdClickToolFlags, 0},
        {MCMD_LANDMARK, &cmd_manual_match, 0, kMcmdClickToolFlags, 0},
        {MCMD_LANDMARK_PROPAGATE, &cmd_manual_match, 0, kMcmdClickToolFlags, 0},
        {MCMD_SHOW_SYMBOLS, &mct_record, 0, 0, 0},
        {MCMD_MARK_LANDMARKS, &mct_record, 0, 0, 0},
        {kOtherCommand, &mct_record, 0, 0, 0},
        {kMarkKeepingCommand, &mct_record, 0, 0x1, 0},
    };
    fun_table_register(table.data(), int(table.size()));
    skel_msg_set_available(true);
    skel_msg_set_callback(&mct_message, &messages, true);

    Gvrwin* owner = window(0, 0, 801, 401, 0x1, WT_DOCUMENT);
    WindowGroup* group = owner->mTileGroup({{0, 0}, {801, 401}}, 1, 2, false, 0, WT_TILE);
    ASSERT_NE(group, nullptr);
    settle();
    ASSERT_EQ(group->mCount(), 2);
    // Master spots at 100, 300, 500 on the diagonal; the member's the same
    // shifted by (10, 5).
    for (int n = 0; n < 2; ++n) {
      gels[n].reset(gsp_create());
      GelSpots* gs = gels[n].get();
      ASSERT_GE(gs->mAllocSpotArrays(500, 0), 3);
      gs->totspots = 3;
      gs->fstx = gs->fsty = 0;
      gs->lasx = gs->lasy = 1000;
      gs->xinc = gs->yinc = 1;
      for (int i = 0; i < 3; ++i) {
        gs->xcrd[i] = gs->orig_xcrd[i] = 100.0f + 200.0f * float(i) + 10.0f * float(n);
        gs->ycrd[i] = gs->orig_ycrd[i] = 100.0f + 200.0f * float(i) + 5.0f * float(n);
        gs->xsig[i] = gs->ysig[i] = 2;
        gs->hgt[i] = 10;
        gs->set[i] = GSP_VALID;
      }
      gsp_build_xindex(gs);
      item_store[n] = std::make_unique<MctGelItem>(n == 0 ? CTX_SUB_MASTER_GAUSSIAN : CTX_SUB_MEMBER_GAUSSIAN,
                                                   n == 0 ? "master" : "member");
      item_store[n]->spots = gs;
      world.items[n] = item_store[n].get();
      Gvrwin* w = group->mMember(n);
      w->slots[0].item = world.items[n];
      w->current_slot = 0;
      gvrwin_add_draw_handler(w, &mct_image, nullptr, 0);
      world.windows[n] = w;
    }
  }
  void TearDown() override {
    match_commands_reset();
    // Closing the windows sends their marks the removal that frees them.
    for (Gvrwin* w : world.windows)
      if (w) w->slots[0].item = nullptr;
    gfx_close_all_windows();
    gfx_close_all_groups();
    skel_msg_set_callback(nullptr, nullptr, true);
    skel_msg_set_available(false);
    fun_table_register(nullptr, 0);
    match_set_command_services(nullptr);
    matching_set_experiment_services(nullptr);
    ctx_reset();
    app_set_commands(nullptr);
    world.manager.reset();
    for (auto& g : gels) g.reset();
    qvm_shutdown();
    PanelTest::TearDown();
  }

  // A click of the code at a gel position of window n.
  int click(int32_t code, int n, float x, float y) {
    CommandRecord c{};
    c.code = code;
    c.window = world.windows[n];
    c.group = c.window->mGetGroup();
    c.real = {x, y};
    c.has_point = true;
    c.origin = FUN_ORIGIN_MOUSE;
    if (const FunctionTableEntry* row = fun_table_find(code)) {
      c.flags = row->flags;
      c.handler = row->handler;
    }
    const int result = fun_execute(&c);
    // What the click queued runs from the event loop before the next one.
    run_queue();
    return result;
  }
  std::string last_alert() const { return commands.alerts.empty() ? "" : commands.alerts.back().message; }
  bool marked(int n) const { return match_marker_of(world.windows[n]) != nullptr; }
  void run_queue() {
    while (fun_queue_count() > 0) fun_run_queue();
  }

  static constexpr int32_t kOtherCommand = 9001;
  static constexpr int32_t kMarkKeepingCommand = 9002;
  TempDir scratch{"match_commands"};
  MctCommands commands;
  MctWorld world;
  std::vector<FunctionTableEntry> table;
  std::vector<std::string> messages;
  struct GelDeleter {
    void operator()(GelSpots* gs) const { gsp_delete(gs); }
  };
  std::unique_ptr<GelSpots, GelDeleter> gels[2];
  std::unique_ptr<MctGelItem> item_store[2];
};

TEST_F(MatchingCommands, LandmarkCycleAsAStateMachine) {
  // Each step: a click, what it answers, the alert it shows (or none),
  // whether a cycle is pending after it, and the member partner of each
  // master spot afterwards.
  struct Step {
    int32_t code;
    int window;
    int spot;  // clicked at this spot of the window's gel
    int result;
    const char* alert;
    bool pending;
    int partner[3];
  };
  const Step steps[] = {
      // A member click with nothing marked.
      {MCMD_LANDMARK, 1, 0, -1, "Mark Experiment Master first.", false, {-1, -1, -1}},
      // Master spot 0 marked with "Landmark"; "Manual Match" in the member
      // stores nothing.
      {MCMD_LANDMARK, 0, 0, 0, nullptr, true, {-1, -1, -1}},
      {MCMD_MANUAL_MATCH, 1, 0, -1, "Manual match expected, no match made", true, {-1, -1, -1}},
      // The landmark is stored; the cursor cycle is back at the master.
      {MCMD_LANDMARK, 1, 0, 0, nullptr, false, {0, -1, -1}},
      // Master spot 1 taken to member spot 0 replaces the first pair.
      {MCMD_MANUAL_MATCH, 0, 1, 0, nullptr, true, {0, -1, -1}},
      {MCMD_LANDMARK, 1, 0, -1, "Landmark expected, no match made", true, {0, -1, -1}},
      {MCMD_MANUAL_MATCH, 1, 0, 0, nullptr, false, {-1, 0, -1}},
      // The marked master spot clicked twice ends the cycle.
      {MCMD_LANDMARK, 0, 2, 0, nullptr, true, {-1, 0, -1}},
      {MCMD_LANDMARK, 0, 2, 0, nullptr, false, {-1, 0, -1}},
  };
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    const Step& s = steps[k];
    SCOPED_TRACE(k);
    const std::size_t alerts = commands.alerts.size();
    GelSpots* gs = world.gel(s.window);
    EXPECT_EQ(click(s.code, s.window, gs->xcrd[s.spot] + 3, gs->ycrd[s.spot] - 2), s.result);
    if (s.alert) {
      EXPECT_EQ(last_alert(), s.alert);
    } else {
      EXPECT_EQ(commands.alerts.size(), alerts) << last_alert();
    }
    EXPECT_EQ(match_marker_cycle_pending(), s.pending);
    EXPECT_EQ(marked(0), s.pending);
    EXPECT_EQ(marked(1), s.pending);
    SpotMatchList* list = world.list(false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list ? list->mGetMatch(i) : -1, s.partner[i]) << "master spot " << i;
  }
  SpotMatchList* list = world.list(false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->mGetKind(1), SPOT_MATCH_MANUAL);
  EXPECT_EQ(list->mGetReverseMatch(0), 1);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Previous match replaced"), messages.end());
  // Two pairs stored, each audited on the experiment with the spot's SSP
  // line and the member's line.
  ASSERT_EQ(world.experiment_item.audits.size(), 2u);
  EXPECT_EQ(world.experiment_item.audits[0].code, MCMD_LANDMARK);
  EXPECT_EQ(world.experiment_item.audits[1].code, MCMD_MANUAL_MATCH);
  EXPECT_EQ(world.experiment_item.audits[1].category, kMatchAuditExperiment);
  EXPECT_EQ(world.experiment_item.audits[1].details, (WsAuditDetails{"SSP: 1", "Member: member"}));
  // The landmark cycles (not the manual one) ended in the quiet match of
  // all gels, after giving the member the classic method.
  EXPECT_EQ(world.match_all, 2);
  EXPECT_EQ(world.method, MATCH_METHOD_CLASSIC);
}

TEST_F(MatchingCommands, NoAutoMatchLeavesTheCycleEndAlone) {
  // With no_auto_match the end of a landmark cycle neither matches all gels
  // nor shows the symbols; without it both run.
  for (bool no_auto : {true, false}) {
    SCOPED_TRACE(no_auto);
    user_preferences().gel.no_auto_match = no_auto;
    world.match_all = 0;
    g_mct_ran[MCMD_SHOW_SYMBOLS] = 0;
    ASSERT_EQ(click(MCMD_LANDMARK, 0, 100, 100), 0);
    ASSERT_EQ(click(MCMD_LANDMARK, 1, 110, 105), 0);
    EXPECT_FALSE(match_marker_cycle_pending());
    EXPECT_EQ(world.match_all, no_auto ? 0 : 1);
    EXPECT_EQ(g_mct_ran[MCMD_SHOW_SYMBOLS] > 0, !no_auto);
    EXPECT_EQ(world.list(false)->mGetMatch(0), 0);
  }
}

TEST_F(MatchingCommands, LandmarkWithPropagationReportsItsNeighbours) {
  // A spot beside the master's spot 0 and the member's, within the reach
  // of propagation from the new pair.
  for (int n = 0; n < 2; ++n) {
    GelSpots* gs = world.gel(n);
    gs->totspots = 4;
    gs->xcrd[3] = gs->orig_xcrd[3] = 130.0f + 10.0f * float(n);
    gs->ycrd[3] = gs->orig_ycrd[3] = 120.0f + 5.0f * float(n);
    gs->xsig[3] = gs->ysig[3] = 2;
    gs->hgt[3] = 10;
    gs->set[3] = GSP_VALID;
    gsp_build_xindex(gs);
  }
  ASSERT_EQ(click(MCMD_LANDMARK_PROPAGATE, 0, 100, 100), 0);
  EXPECT_EQ(match_marker_of(world.windows[0])->symbol, kSpotMatchLandmarkSymbol);
  messages.clear();
  ASSERT_EQ(click(MCMD_LANDMARK_PROPAGATE, 1, 110, 105), 0);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "1 neighbor matches made"), messages.end());
  SpotMatchList* list = world.list(false);
  EXPECT_EQ(list->mGetKind(0), SPOT_MATCH_LANDMARK);
  EXPECT_EQ(list->mGetMatch(3), 3);
}

TEST_F(MatchingCommands, AnyOtherCommandEndsAPendingCycle) {
  ASSERT_EQ(click(MCMD_LANDMARK, 0, 100, 100), 0);
  ASSERT_TRUE(match_marker_cycle_pending());
  // The member's mark sits at the master position carried into its gel.
  MatchMarker* m = match_marker_of(world.windows[1]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->partner, -1);
  EXPECT_FLOAT_EQ(m->master_x + m->dx, 110);
  EXPECT_FLOAT_EQ(m->master_y + m->dy, 105);
  EXPECT_FLOAT_EQ(m->radius, 20);
  // A command of flag 0x1 keeps the marks, another ends the cycle.
  EXPECT_EQ(click(kMarkKeepingCommand, 0, 0, 0), 0);
  EXPECT_TRUE(match_marker_cycle_pending());
  // A menu command without a window ends it too, and no mark is left.
  CommandRecord menu{};
  menu.code = kOtherCommand;
  menu.handler = &mct_record;
  menu.origin = FUN_ORIGIN_MENU;
  EXPECT_EQ(fun_execute(&menu), 0);
  EXPECT_FALSE(match_marker_cycle_pending());
  EXPECT_FALSE(marked(0));
  EXPECT_FALSE(marked(1));
  EXPECT_EQ(g_mct_ran[kOtherCommand], 1) << "the hook never refuses";
  // Nothing was stored.
  EXPECT_EQ(world.list(false), nullptr);
}

TEST_F(MatchingCommands, AutoMatchGelReportsItsCounts) {
  // A warped pair of 500 spots, 8 % of the master's spots dropped from the
  // member and as many added; every tenth true pair a landmark.
  gvmatch::SyntheticPair pair(500, 11, 0.08, 0.08);
  gvmatch::TestGel master(pair.a, 2200, 2200), member(pair.b, 2200, 2200);
  item_store[0]->spots = master.get();
  item_store[1]->spots = member.get();
  SpotMatchList* list = world.list(true);
  int landmarks = 0;
  for (std::size_t i = 0; i < pair.truth.size(); i += 10)
    if (pair.truth[i] >= 0) {
      list->mSetMatch(int(i), pair.truth[i], SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
      ++landmarks;
    }
  world.method = MATCH_METHOD_CLASSIC;
  EXPECT_EQ(click(MCMD_AUTO_MATCH_GEL, 1, 0, 0), 0);
  // The counts of the alert: the member's valid spots, and those whose
  // master partner is a valid master spot.
  const int valid = int(pair.b.size());
  int matched = 0, right = 0;
  for (int j = 0; j < valid; ++j) {
    const int i = list->mGetReverseMatch(j);
    if (i < 0) continue;
    ++matched;
    right += pair.truth[std::size_t(i)] == j;
  }
  char expected[128];
  std::snprintf(expected, sizeof expected, "Match complete.\nvalid spots = %d; matched spots = %d", valid, matched);
  EXPECT_EQ(last_alert(), expected);
  EXPECT_EQ(commands.alerts.back().kind, ALERT_INFO);
  EXPECT_GT(matched, landmarks * 4);
  EXPECT_GE(right, matched * 95 / 100);
  EXPECT_GE(world.changed, 1);
  // "Show Symbols" was queued for the window and ran from the queue.
  EXPECT_EQ(g_mct_ran[MCMD_SHOW_SYMBOLS], 1);
  // Cancelled member spots are neither valid nor matched spots, and the
  // quiet form shows no alert.
  for (int j = 0; j < 50; ++j) member.get()->set[std::size_t(j)] &= ~GSP_VALID;
  const std::size_t alerts = commands.alerts.size();
  CommandRecord quiet{};
  quiet.code = MCMD_AUTO_MATCH_GEL;
  quiet.argument = kMcmdQuiet;
  quiet.window = world.windows[1];
  EXPECT_EQ(cmd_match(&quiet), 0);
  EXPECT_EQ(commands.alerts.size(), alerts);
  EXPECT_EQ(click(MCMD_AUTO_MATCH_GEL, 1, 0, 0), 0);
  int now_matched = 0;
  for (int j = 50; j < valid; ++j) {
    const int i = list->mGetReverseMatch(j);
    now_matched += i >= 0 && master.get()->mIsValidSpot(i);
  }
  std::snprintf(expected, sizeof expected, "Match complete.\nvalid spots = %d; matched spots = %d", valid - 50,
                now_matched);
  EXPECT_EQ(last_alert(), expected);
  item_store[0]->spots = gels[0].get();
  item_store[1]->spots = gels[1].get();
}

TEST_F(MatchingCommands, Refusals) {
  // Without a method the experiment's match does not run: -1, no alert.
  const std::size_t before = commands.alerts.size();
  EXPECT_EQ(click(MCMD_AUTO_MATCH_GEL, 1, 0, 0), -1);
  EXPECT_EQ(commands.alerts.size(), before);
  // The neighbour match needs two landmarks present in the member.
  SpotMatchList* list = world.list(true);
  list->mSetMatch(0, 0, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
  EXPECT_EQ(click(MCMD_NEIGHBOR_MATCH_GEL, 1, 0, 0), -1);
  EXPECT_EQ(last_alert(), "Unable to match gels.");
  EXPECT_EQ(commands.alerts.back().detail,
            "You must landmark at least two spots\nwhich are present in all members.");
  // ... quietly with argument 1.
  const std::size_t shown = commands.alerts.size();
  CommandRecord quiet{};
  quiet.code = MCMD_NEIGHBOR_MATCH_GEL;
  quiet.argument = kMcmdQuiet;
  quiet.window = world.windows[1];
  EXPECT_EQ(cmd_match(&quiet), -1);
  EXPECT_EQ(commands.alerts.size(), shown);
  // Matching one member from the master's window is refused by the check.
  EXPECT_EQ(click(MCMD_AUTO_MATCH_GEL, 0, 0, 0), -1);
  EXPECT_NE(last_alert().find("only applies"), std::string::npos) << last_alert();
  // A click far from any spot.
  EXPECT_EQ(click(MCMD_LANDMARK, 0, 900, 100), -1);
  EXPECT_EQ(last_alert(), "The cursor is too far from a spot.");
  // Without two open gels of an experiment, the check's own message.
  world.loaded = false;
  EXPECT_EQ(click(MCMD_LANDMARK, 0, 100, 100), -1);
  EXPECT_NE(last_alert().find("applies only to Experiments"), std::string::npos) << last_alert();
  EXPECT_EQ(click(MCMD_AUTO_MATCH_GEL, 1, 0, 0), -1);
  EXPECT_NE(last_alert().find("applies only to Experiments"), std::string::npos) << last_alert();
}

TEST_F(MatchingCommands, LandmarkMatchersOfOneMember) {
  // Eight true landmarks on a warped pair: "Propagate Match Gel" and
  // "Colony (two-point) Match" each add right matches; the colony match is
  // audited with the member's line.
  gvmatch::SyntheticPair pair(400, 5, 0.05, 0.05);
  gvmatch::TestGel master(pair.a, 2200, 2200), member(pair.b, 2200, 2200);
  item_store[0]->spots = master.indexed();
  item_store[1]->spots = member.indexed();
  SpotMatchList* list = world.list(true);
  // Propagation alone reaches only as far as spots stay within a few units
  // of their neighbours' offsets; the colony match covers the gel.
  struct Case {
    int32_t code;
    int audits;
    int least_matched;
  };
  for (const Case& k : {Case{MCMD_PROPAGATE_MATCH_GEL, 0, 20}, Case{MCMD_COLONY_MATCH, 1, 300}}) {
    SCOPED_TRACE(k.code);
    for (int i = 0; i < master.get()->totspots; ++i) list->mClearMatch(i);
    for (int i : gvmatch::spread_landmarks(pair, 8))
      list->mSetMatch(i, pair.truth[std::size_t(i)], SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    world.experiment_item.audits.clear();
    EXPECT_EQ(click(k.code, 1, 0, 0), 0);
    int matched = 0, right = 0;
    for (int i = 0; i < master.get()->totspots; ++i) {
      const int j = list->mGetMatch(i);
      if (j < 0) continue;
      ++matched;
      right += pair.truth[std::size_t(i)] == j;
    }
    EXPECT_GT(matched, k.least_matched);
    EXPECT_GE(right, matched * 9 / 10);
    EXPECT_EQ(last_alert().rfind("Match complete.", 0), 0u) << last_alert();
    ASSERT_EQ(int(world.experiment_item.audits.size()), k.audits);
    if (k.audits) {
      EXPECT_EQ(world.experiment_item.audits[0].details, (WsAuditDetails{"Member: member"}));
    }
  }
  item_store[0]->spots = gels[0].get();
  item_store[1]->spots = gels[1].get();
}

TEST_F(MatchingCommands, MatchAllFromTheMaster) {
  // "Crossmatch All" changes no match and still reports completion.
  SpotMatchList* list = world.list(true);
  list->mSetMatch(0, 0, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
  messages.clear();
  EXPECT_EQ(click(MCMD_CROSSMATCH_ALL, 0, 0, 0), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"Match is complete."}));
  EXPECT_EQ(g_mct_ran[MCMD_SHOW_SYMBOLS], 1);
  EXPECT_EQ(list->mGetMatch(0), 0);
  EXPECT_EQ(list->mGetMatch(1), -1);
  // "Full Match All" whose landmarks do not cross: the alert, the crossed
  // lists removed, no completion.
  messages.clear();
  world.crossing = -1;
  EXPECT_EQ(click(MCMD_FULL_MATCH_ALL, 0, 0, 0), 0);
  EXPECT_EQ(last_alert(), "Unable to match gels.");
  EXPECT_EQ(world.crossed_removed, 1);
  EXPECT_TRUE(std::find(messages.begin(), messages.end(), "Match is complete.") == messages.end());
  EXPECT_EQ(g_mct_ran[MCMD_SHOW_SYMBOLS], 1);
  // Matching all members is a command of the master's window.
  EXPECT_EQ(click(MCMD_CROSSMATCH_ALL, 1, 0, 0), -1);
  EXPECT_NE(last_alert().find("the Experiment Master"), std::string::npos) << last_alert();
}

TEST_F(MatchingCommands, ShowMatchMarksTheMasterSpotInEveryGel) {
  SpotMatchList* list = world.list(true);
  list->mSetMatch(1, 1, SPOT_MATCH_MANUAL, kSpotMatchScoreFixed);
  // From the member's spot 1: its master partner is marked in both gels,
  // with the SSP number in the master's window.
  EXPECT_EQ(click(MCMD_SHOW_MATCH, 1, 310, 305), 0);
  MatchMarker* in_master = match_marker_of(world.windows[0]);
  MatchMarker* in_member = match_marker_of(world.windows[1]);
  ASSERT_NE(in_master, nullptr);
  ASSERT_NE(in_member, nullptr);
  EXPECT_EQ(in_master->master_spot, 1);
  EXPECT_EQ(in_member->partner, 1);
  EXPECT_STREQ(in_master->ssp, "1001");
  EXPECT_STREQ(in_member->ssp, "");
  EXPECT_FALSE(match_marker_cycle_pending()) << "no hook for Show Match";
  // Master spot 0 is unmatched: the member's mark is a circle of radius 20
  // at the mapped master position.
  EXPECT_EQ(click(MCMD_SHOW_MATCH, 0, 101, 99), 0);
  in_member = match_marker_of(world.windows[1]);
  ASSERT_NE(in_member, nullptr);
  EXPECT_EQ(in_member->partner, -1);
  EXPECT_FLOAT_EQ(in_member->radius, 20);
  EXPECT_FLOAT_EQ(in_member->x + in_member->dx, 110);
  EXPECT_FLOAT_EQ(in_member->y + in_member->dy, 105);
  // A member spot without a master partner.
  const std::size_t alerts = commands.alerts.size();
  EXPECT_EQ(click(MCMD_SHOW_MATCH, 1, 510, 505), 0);
  EXPECT_EQ(commands.alerts.size(), alerts + 1);
  EXPECT_EQ(last_alert(), "Spot is not matched.");
  EXPECT_EQ(match_marker_of(world.windows[1])->master_spot, 0) << "the marks stay";
  // A landmark cycle takes the Show Match marks away.
  EXPECT_EQ(click(MCMD_LANDMARK, 0, 500, 500), 0);
  EXPECT_EQ(match_marker_of(world.windows[0])->command, MCMD_LANDMARK);
}

TEST_F(MatchingCommands, ClickToolOnAndOffAMouseButton) {
  // Assigned to a mouse button the tool shows the match symbols; released
  // from it, nothing. Neither needs an experiment.
  world.loaded = false;
  CommandRecord c{};
  c.code = MCMD_LANDMARK;
  c.window = world.windows[1];
  c.origin = MOUSE_ORIGIN_ASSIGNED;
  EXPECT_EQ(cmd_manual_match(&c), 0);
  c.origin = MOUSE_ORIGIN_UNASSIGNED;
  EXPECT_EQ(cmd_manual_match(&c), 0);
  run_queue();
  EXPECT_EQ(g_mct_ran[MCMD_SHOW_SYMBOLS], 1);
  EXPECT_TRUE(commands.alerts.empty());
}

// The window pixels of a colour tag, as a box (first x -1: none).
Imgbox mct_tag_box(Gvrwin* w, int tag) {
  const plat::Surface s = plat::headless::windowPixels(w->win->handle);
  const plat::Rgb colour = wtest::tagColor(tag);
  Imgbox b{{-1, -1}, {-1, -1}};
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      if (!(s.pixel(x, s.height() - 1 - y, *gfx_palette()) == colour)) continue;
      if (b.first.x < 0) b = {{x, y}, {x, y}};
      b.first.x = std::min(b.first.x, x), b.last.x = std::max(b.last.x, x);
      b.first.y = std::min(b.first.y, y), b.last.y = std::max(b.last.y, y);
    }
  return b;
}

TEST_F(MatchingCommands, MarksAreDrawnWhereThePartnerIsOrShouldBe) {
  // Both windows show their gel from (0, 0), one unit a pixel.
  for (Gvrwin* w : world.windows) {
    crd_system units;
    units.origin_x = units.origin_y = 0;
    units.size_x = units.size_y = units.inverse_x = units.inverse_y = 1;
    vgi_set_view(w->gc, nullptr, &units);
  }
  auto draw = [&](int n) {
    Gvrwin* w = world.windows[n];
    vgi_clear(w->gc, TAG_FIXED_BLACK);
    MatchMarker* m = match_marker_of(w);
    ASSERT_NE(m, nullptr);
    m->mDraw(w, w->gc);
  };
  // Master spot 1 marked: no partner in the member, so a circle of radius
  // 20 around where the master position lands there (310, 305).
  ASSERT_EQ(click(MCMD_LANDMARK, 0, 300, 300), 0);
  draw(1);
  Imgbox circle = mct_tag_box(world.windows[1], 220);
  EXPECT_NEAR(circle.first.x, 290, 1);
  EXPECT_NEAR(circle.last.x, 330, 1);
  EXPECT_NEAR(circle.first.y, 285, 1);
  EXPECT_NEAR(circle.last.y, 325, 1);
  plat::writePng(gvtest::testOutputPath("matching_marks_unmatched.png"),
                 plat::headless::windowPixels(world.windows[1]->win->handle), *gfx_palette());
  // The landmark stored: the mark sits on the partner as a square around it.
  ASSERT_EQ(click(MCMD_LANDMARK, 1, 311, 304), 0);
  ASSERT_EQ(click(MCMD_LANDMARK, 0, 300, 300), 0);
  draw(1);
  MatchMarker* m = match_marker_of(world.windows[1]);
  ASSERT_EQ(m->partner, 1);
  const Imgbox square = mct_tag_box(world.windows[1], 220);
  ASSERT_GE(square.first.x, 0);
  EXPECT_NEAR((square.first.x + square.last.x) / 2.0, 310, 1.5);
  EXPECT_NEAR((square.first.y + square.last.y) / 2.0, 305, 1.5);
  EXPECT_LT(square.last.x - square.first.x, circle.last.x - circle.first.x);
  // The master's mark carries its SSP number on a white box below.
  draw(0);
  const Imgbox label = mct_tag_box(world.windows[0], 202);
  ASSERT_GE(label.first.x, 0);
  EXPECT_LT(label.last.y, 300);
  EXPECT_LT(label.first.x, 300);
  EXPECT_GT(label.last.x, 300);
  plat::writePng(gvtest::testOutputPath("matching_marks_master.png"),
                 plat::headless::windowPixels(world.windows[0]->win->handle), *gfx_palette());
  plat::writePng(gvtest::testOutputPath("matching_marks_partner.png"),
                 plat::headless::windowPixels(world.windows[1]->win->handle), *gfx_palette());
}

}  // namespace
