// The Warp Member tool on a member warped by a known thin-plate warp:
// "Calculate TPS", "Warp Image", "Warp GSP" and "Match Warped" in turn; the
// warped centres against SciPy's spline of the tool's control points, the
// recall of the warped match against the member's own, the counters, the
// question before a member's fixed matches lose the others, the mesh size,
// and the command's refusals.
#include "matching/tools/warp_members_tool.h"

#include "experiment/experiment_services.h"
#include "matching/matching_tools_services.h"
#include "matching/tools/matching_tools_install.h"
#include "matching/tools/tests/warp_fixture.h"
#include "testing/panel_run.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "matching/tools/vessa_match_panel.h"
#include "matching/tools/warped_member_items.h"
#include "window/startup/startup.h"
#include "window/windows/window_types.h"

namespace {

using namespace warptest;

struct AskingDialogs : VessaMatchPanelDialogs {
  bool mAskYesNo(const char* message, const char*, CPanel*) override {
    asked.push_back(message);
    return yes;
  }
  std::vector<std::string> asked;
  bool yes = false;
};

class WarpMemberTool : public MemberWarping {
 protected:
  void SetUp() override {
    MemberWarping::SetUp();
    vessa_match_panel_set_dialogs(&dialogs_);
  }
  void afterWindowsClose() override {
    panel_.reset();
    MemberWarping::afterWindowsClose();
    ws_root_item()->mDeleteChildren();
  }
  void TearDown() override {
    MemberWarping::TearDown();
    vessa_match_panel_set_dialogs(nullptr);
  }

  // A master of 900 spots and a member through SciPy's thin-plate spline
  // of a 3 x 3 grid of moved control points, a tenth dropped and added.
  bool scipy_member(std::string* why) {
    synth::WarpSettings s;
    s.scaleX = 1.02, s.scaleY = 0.98, s.rotationDegrees = 0.7, s.shiftX = 25, s.shiftY = -18;
    s.controlsPerSide = 3;
    s.bend = 0.006 * synth::kFrameWidth;
    s.dropShare = 0.1, s.addShare = 0.1;
    synth::Pair p;
    if (!synth::make_pair(synth::master_spots(900, 31), s, 32, synth::scipy_tps_warp(synth::warp_controls(s, 33), why),
                          p))
      return false;
    pair_ = from_synth(p);
    return true;
  }

  // How many master spots the list pairs with their true partners.
  int true_pairs(const SpotMatchList* list) const {
    int right = 0;
    for (std::size_t i = 0; i < pair_.partner.size(); ++i)
      right += pair_.partner[i] >= 0 && list->mGetMatch(int(i)) == pair_.partner[i];
    return right;
  }

  AskingDialogs dialogs_;
  std::unique_ptr<WarpMembersPanel> panel_;
  GelPair pair_;
};

// The whole road on the SciPy-warped member: the spline's warped centres
// follow SciPy's spline of the same control points within half a pixel
// inside their hull, and the warped match finds at least the true pairs the
// member's own match finds. With the default settings (extension disabled)
// "Default Matches" is the primary pair count.
TEST_F(WarpMemberTool, WarpedMatchKeepsTheRecallAndCentresFollowScipy) {
  std::string why;
  if (!scipy_member(&why)) GTEST_SKIP() << why;
  experiment(pair_, true);
  panel_ = std::make_unique<WarpMembersPanel>(set_.get(), 1);
  panel_->mSelectControlPoints();
  ASSERT_GE(panel_->mControlPoints().size(), 30u);
  EXPECT_EQ(panel_->mSpline(), nullptr);
  panel_->mWarpImage();  // nothing without a spline
  EXPECT_EQ(panel_->mMeshWarp(), nullptr);
  panel_->mCalculateSpline();
  ASSERT_NE(panel_->mSpline(), nullptr);
  ASSERT_NE(panel_->mSplineSourceMesh(), nullptr);
  EXPECT_EQ(panel_->mSplineSourceMesh()->mRows(), kWmpMeshDefault);
  panel_->mWarpGelSpots();  // nothing without a mesh warp
  EXPECT_EQ(panel_->mWarpedSpotsItem(), nullptr);
  panel_->mWarpImage();
  ASSERT_NE(panel_->mMeshWarp(), nullptr);
  panel_->mWarpGelSpots();
  Wsitem* warpedItem = panel_->mWarpedSpotsItem();
  ASSERT_NE(warpedItem, nullptr);
  EXPECT_EQ(warpedItem->mSubtype(), kWarpedSpotsSubtype);
  EXPECT_TRUE(warpedItem->mIsInWorkset());
  const GelSpots* warped = warpedItem->mGetGelSpots();
  const GelSpots* member = member_->mGetGelSpots();
  ASSERT_EQ(warped->totspots, member->totspots);

  // Against SciPy's spline of the tool's control points.
  std::vector<std::pair<synth::Point, synth::Point>> pairs;
  const GelSpots* master = master_->mGetGelSpots();
  for (int i : panel_->mControlPoints()) {
    const int j = list_->mGetReverseMatch(i);
    pairs.push_back({{member->xcrd[i], member->ycrd[i]}, {master->xcrd[j], master->ycrd[j]}});
  }
  std::vector<synth::Point> corners;
  for (const auto& c : pairs) corners.push_back(c.first);
  const std::vector<synth::Point> hull = synth::convex_hull(corners);
  std::vector<synth::Point> inside;
  std::vector<int> index;
  for (int i = 0; i < member->totspots; ++i)
    if (synth::inside_hull(hull, {member->xcrd[i], member->ycrd[i]})) {
      inside.push_back({member->xcrd[i], member->ycrd[i]});
      index.push_back(i);
    }
  ASSERT_GT(inside.size(), std::size_t(member->totspots) / 2);
  std::vector<synth::Point> oracle;
  const pyrun::RunStatus status = synth::scipy_tps_map(pairs, inside, oracle, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  double worst = 0;
  for (std::size_t k = 0; k < inside.size(); ++k)
    worst = std::max(worst, std::hypot(warped->xcrd[index[k]] - oracle[k].x, warped->ycrd[index[k]] - oracle[k].y));
  std::printf("%zu control points, %zu spots inside their hull: max %.3f pixels from SciPy\n", pairs.size(),
              inside.size(), worst);
  EXPECT_LE(worst, 0.5);

  // Match Warped: the member's own match and the warped one.
  panel_->mMatchWarped();
  EXPECT_TRUE(dialogs_.asked.empty()) << "no fixed matches, no question";
  SpotMatchList* own = set_->mGetMasterMatchList(1);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(panel_->mPrivateLists(), nullptr);
  SpotMatchList* mine = panel_->mPrivateLists()->mGetList(master->m_gspId, warped->m_gspId, 0);
  ASSERT_NE(mine, nullptr);
  int partnered = 0;
  for (int j : pair_.partner) partnered += j >= 0;
  const int plain = true_pairs(own), after = true_pairs(mine);
  std::printf("true pairs %d: the member's match finds %d, the warped match %d; default %d, warped %d matches\n",
              partnered, plain, after, panel_->mDefaultMatches(), panel_->mWarpedMatches());
  EXPECT_GE(after, plain);
  EXPECT_GE(double(after) / partnered, 0.9);
  int ownPairs = 0, minePairs = 0;
  for (int i = 0; i < master->totspots; ++i) ownPairs += own->mHasMatch(i), minePairs += mine->mHasMatch(i);
  EXPECT_EQ(panel_->mDefaultMatches(), ownPairs);
  EXPECT_EQ(panel_->mWarpedMatches(), minePairs);
  const WarpMatchComparison c = panel_->mCompare();
  int onlyOwn = 0, onlyMine = 0, differ = 0;
  for (int i = 0; i < master->totspots; ++i) {
    const int t = own->mGetMatch(i), u = mine->mGetMatch(i);
    onlyOwn += t != -1 && u == -1, onlyMine += t == -1 && u != -1, differ += t != -1 && u != -1 && t != u;
  }
  EXPECT_EQ(c.onlyDefault, onlyOwn);
  EXPECT_EQ(c.onlyWarped, onlyMine);
  EXPECT_EQ(c.different, differ);

  // A click at a member spot marks it and its partners in both matches.
  int clicked = 0;
  while (own->mGetReverseMatch(clicked) < 0 || mine->mGetReverseMatch(clicked) < 0) ++clicked;
  panel_->mClickAt(CRealPoint(member->xcrd[clicked] + 0.5f, member->ycrd[clicked] - 0.5f));
  EXPECT_EQ(panel_->mClickedSpot(), clicked);
  EXPECT_EQ(panel_->mClickedMasterSpot(), own->mGetReverseMatch(clicked));
  EXPECT_EQ(panel_->mClickedWarpedSpot(), mine->mGetReverseMatch(clicked));

  // The user closes the warped items: the tool forgets them.
  ASSERT_FALSE(panel_->mWarpedImages().empty() && set_->mGetMemberScanItem(1));
  ws_delete_item(warpedItem);
  EXPECT_EQ(panel_->mWarpedSpotsItem(), nullptr);
  EXPECT_EQ(panel_->mPrivateLists(), nullptr);
  EXPECT_EQ(panel_->mCompare().onlyDefault, 0);
}

// A member whose list holds a manual match or a landmark is asked about
// before its other matches go; No leaves the list untouched, Yes matches
// and keeps the fixed ones.
TEST_F(WarpMemberTool, MatchWarpedAsksBeforeReplacingFixedMatches) {
  const GelPair pair = from_synthetic(gvmatch::SyntheticPair(260, 91, 0.1, 0.1, 520, 440), 520, 440);
  pair_ = pair;
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"a manual match", SPOT_MATCH_MANUAL}, {"a landmark", SPOT_MATCH_LANDMARK}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    afterWindowsClose();
    experiment(pair, true);
    int fixed = 0;
    while (pair.partner[std::size_t(fixed)] < 0) ++fixed;
    list_->mSetMatch(fixed, pair.partner[std::size_t(fixed)], k.kind, 1);
    // A wrong automatic pair that the match would change.
    list_->mClearMatch(fixed + 1);
    panel_ = std::make_unique<WarpMembersPanel>(set_.get(), 1);
    dialogs_.asked.clear();
    dialogs_.yes = false;
    panel_->mMatchWarped();
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0], "Replace the matches of member '" + set_->mGetMemberName(1) + "'?");
    EXPECT_EQ(set_->mGetMasterMatchList(1)->mGetMatch(fixed + 1), -1) << "No keeps the list";
    EXPECT_EQ(panel_->mDefaultMatches(), 0);
    dialogs_.yes = true;
    panel_->mMatchWarped();
    EXPECT_EQ(dialogs_.asked.size(), 2u);
    const SpotMatchList* list = set_->mGetMasterMatchList(1);
    EXPECT_EQ(list->mGetMatch(fixed), pair.partner[std::size_t(fixed)]);
    EXPECT_EQ(list->mGetKind(fixed), k.kind);
    EXPECT_GT(panel_->mDefaultMatches(), 100);
  }
}

// A new mesh size rebuilds the spline's meshes only; the match mesh keeps
// its size until "Distortion Mesh" runs again.
TEST_F(WarpMemberTool, MeshSizeRebuildsOnlyTheSplineMeshes) {
  const GelPair pair = from_synthetic(gvmatch::SyntheticPair(260, 93, 0.1, 0.1, 520, 440), 520, 440);
  experiment(pair, true);
  panel_ = std::make_unique<WarpMembersPanel>(set_.get(), 1);
  panel_->mSelectControlPoints();
  panel_->mMakeMatchMesh();
  panel_->mCalculateSpline();
  ASSERT_NE(panel_->mMatchSourceMesh(), nullptr);
  ASSERT_NE(panel_->mSplineTargetMesh(), nullptr);
  // The match mesh carries master nodes onto the member through its matches.
  const CRealPoint s = panel_->mMatchSourceMesh()->mGetNode(4, 4), t = panel_->mMatchTargetMesh()->mGetNode(4, 4);
  const gvmatch::TestSpot w = gvmatch::SyntheticPair::warp({s.m_x, s.m_y, 1, 1, 1});
  EXPECT_NEAR(t.m_x, w.x, 1.5);
  EXPECT_NEAR(t.m_y, w.y, 1.5);
  panel_->mSetMeshSize(6, 8);
  EXPECT_EQ(panel_->mSplineSourceMesh()->mColumns(), 6);
  EXPECT_EQ(panel_->mSplineTargetMesh()->mRows(), 8);
  EXPECT_EQ(panel_->mMatchSourceMesh()->mColumns(), kWmpMeshDefault);
  EXPECT_EQ(panel_->mMatchSourceMesh()->mRows(), kWmpMeshDefault);
  panel_->mMakeMatchMesh();
  EXPECT_EQ(panel_->mMatchSourceMesh()->mColumns(), 6);
  EXPECT_EQ(panel_->mMatchTargetMesh()->mRows(), 8);
}

// The command's experiment and its master's gel spots.
struct ToolContext : ContextWorksetServices, ExperimentContextServices, SpotContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
  bool mHasMaster(MatchSet* s) override { return s && s->m_master; }
  GelSpots* mMasterSpots(MatchSet* s) override { return s ? s->mGetMemberGelSpots(0) : nullptr; }
  Wsitem* mSpotsItem(GelSpots* spots) override { return spots ? spots->item : nullptr; }
  // The command's window shows the member's gel spots.
  Wsitem* mSlotItem(Gvrwin*) override { return set ? set->mGetMemberGspItem(1) : nullptr; }
  SlotObjects mSlotObjects(Gvrwin*) override {
    SlotObjects o;
    o.gel_spots = set ? set->mGetMemberGelSpots(1) : nullptr;
    return o;
  }
};

pnl* warp_tool_panel() {
  for (pnl* p : panel_live_panels())
    if (p->title && *p->title == "Warp Member Tool") return p;
  return nullptr;
}

// The command is the program's (the tools' start-up list enters it); it
// needs an experiment, refuses a higher-level one with its alert, and opens
// the tool on the member of the context's gel spots.
TEST_F(WarpMemberTool, TheCommandOpensTheToolOnGelLevelExperimentsOnly) {
  matching_tools_install_services();
  skel_register_function_table();
  ASSERT_NE(fun_table_find(kCmdWarpMember), nullptr);
  EXPECT_EQ(fun_table_find(kCmdWarpMember)->handler, &cmd_warp_member);
  ToolContext context;
  ctx_set_workset_services(&context);
  ctx_set_experiment_services(&context);
  ctx_set_spot_services(&context);
  CommandRecord record{};
  record.code = kCmdWarpMember;
  EXPECT_EQ(cmd_warp_member(&record), -1);
  EXPECT_EQ(warp_tool_panel(), nullptr);

  record.window = window(0, 0, 300, 300, 0x1, WT_TILE);
  experiment(from_synthetic(gvmatch::SyntheticPair(120, 95, 0.1, 0.1, 400, 360), 400, 360), true);
  context.set = set_.get();
  set_->m_treelevel = CTX_HIGHER_TREE_LEVEL;
  answer_alert();
  EXPECT_EQ(cmd_warp_member(&record), -1);
  settle();
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Warp Member Tool is not valid\nin higher level Experiments."});
  EXPECT_EQ(warp_tool_panel(), nullptr);

  set_->m_treelevel = 1;
  EXPECT_EQ(cmd_warp_member(&record), 0);
  settle();
  pnl* p = warp_tool_panel();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(pnl_find(p, WMP_MEMBER_NAME)->text), set_->mGetMemberName(1));
  ptest::deliver(p, CE_ACTION, WMP_CLOSE);
  EXPECT_EQ(warp_tool_panel(), nullptr);
  fun_commands_reset();
  experiment_set_matching_tools_services(nullptr);
  matching_set_tools_services(nullptr);
}

}  // namespace
