// The matching test tool on a gel pair of the program's synthetic gel
// generator warped by SciPy's thin-plate spline, driven as a user does it:
// "First Matching" and "Extend Matching" step by step against the
// generator's true pairs, the patterns and local maps drawn, a clicked
// spot's triangle, the typed tolerances and their refusals, another member,
// and every way out putting the experiment window back as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "matching/tools/tests/vessa_test_fixture.h"
#include "experiment/experiment_services.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/matching_tools_services.h"
#include "shell/context_check.h"
#include "testing/test_output.h"
#include "window/commands/command_table.h"
#include "window/windows/gvrwin.h"

namespace {

using namespace vttest;

bool has_tool_handler(const Gvrwin* w) {
  for (const HandlerEntry* e : w->mDrawHandlers())
    if (e && e->callback == &GelToolWindows::sDrawHandler) return true;
  return false;
}

std::string pel_text(pnl* p, int32_t ident) {
  const pel* e = pnl_find(p, ident);
  return e && e->text ? e->text : "";
}

TEST_F(VessaTestTool, StepByStepOnAWarpedPairAndCancelPutsTheLayoutBack) {
  std::string why;
  if (!make_pair(&why)) GTEST_SKIP() << why;
  make_shown_experiment();
  const std::vector<int> before = layout();
  ASSERT_EQ(before, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(set_->mGetMasterMatchList(1), nullptr);

  VessaTestPanel* tool = open_tool(1);
  pnl* p = tool_panel();
  ASSERT_NE(p, nullptr);
  // One row: the master's gel spots beside the member.
  EXPECT_EQ(layout(), (std::vector<int>{0, 1}));
  EXPECT_EQ(tool->mHandledWindows().size(), 2u);
  EXPECT_EQ(pel_text(p, VTP_MASTER_NAME), "master");
  EXPECT_EQ(pel_text(p, VTP_MEMBER_NAME), "member 1");
  // The pair's list is made, named by no set: the default set's values.
  const SpotMatchList* list = set_->mGetMasterMatchList(1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(pel_text(p, VTP_SETTINGS_NAME), "Default Match Settings");
  EXPECT_EQ(pel_text(p, VTP_LENGTH_INPUT), "1.25");
  EXPECT_EQ(pel_text(p, VTP_SLOPE_INPUT), "0.20");
  EXPECT_EQ(pel_text(p, VTP_CANDIDATES_INPUT), "23");
  EXPECT_FALSE(tool->mIsEnabled(VTP_EXTEND_MATCHING)) << "nothing to extend before a first matching";
  EXPECT_EQ(vessa_tuning().vessa_debug_level, 3) << "the engine traces while the tool is open";

  ptest::deliver(p, CE_ACTION, VTP_FIRST_MATCHING);
  const VessaMatcher& engine = *tool->mEngine();
  const int first = tool->mMatchCount();
  const int cells = engine.mGetCellPatternCount();
  ASSERT_GT(cells, 0);
  EXPECT_EQ(tool->mGridSize(), int(std::sqrt(double(cells))));
  EXPECT_EQ(first, engine.mGetMatchCount());
  EXPECT_GT(first, 200);
  EXPECT_GE(true_pairs(engine, 0, first), first * 95 / 100) << "first matching: " << first << " pairs";
  EXPECT_EQ(tool->mExtendCount(), -1);
  EXPECT_EQ(tool->mPattern(), 0);
  EXPECT_EQ(tool->mLocalMap(), engine.mGetCellMatchingCount(0) > 0 ? 0 : -1);
  EXPECT_EQ(pel_text(p, VTP_MATCH_COUNT), std::to_string(first));
  EXPECT_TRUE(tool->mIsEnabled(VTP_EXTEND_MATCHING));
  // The trace of the run, in the engine's debug folder.
  const std::string trace = dir_.path("vessa.txt");
  ASSERT_TRUE(std::filesystem::exists(trace));
  EXPECT_GT(std::filesystem::file_size(trace), 0u);

  redraw();
  const auto& master_drawn = tool->mDrawnOnMaster();
  const auto& member_drawn = tool->mDrawnOnMember();
  EXPECT_EQ(master_drawn.primaryPairs, first);
  EXPECT_EQ(member_drawn.primaryPairs, first);
  EXPECT_EQ(master_drawn.patternSpots, int(engine.mGetCellPatternMasterIds(0).size()));
  EXPECT_GT(master_drawn.patternSpots, 4);
  EXPECT_TRUE(master_drawn.cellBox);
  EXPECT_EQ(member_drawn.localMapSpots, int(engine.mGetCellMatchingMemberIds(0, tool->mLocalMap()).size()));

  // Extension passes: each counts what it added, and adds true pairs.
  std::ofstream steps(gvtest::testOutputPath("vessa_test_tool_steps.txt"));
  steps << "cells " << cells << ", first matching " << first << " pairs, " << true_pairs(engine, 0, first)
        << " true\n";
  int pairs = first;
  for (int pass = 0; pass < 3; ++pass) {
    ptest::deliver(p, CE_ACTION, VTP_EXTEND_MATCHING);
    EXPECT_EQ(tool->mMatchCount(), pairs) << "pass " << pass;
    EXPECT_EQ(tool->mExtendCount(), engine.mGetMatchCount() - pairs) << "pass " << pass;
    EXPECT_GE(tool->mExtendCount(), 0);
    const int added = tool->mExtendCount();
    EXPECT_GE(true_pairs(engine, pairs, pairs + added), added * 90 / 100) << "pass " << pass;
    steps << "extension pass " << pass << ": " << added << " pairs, " << true_pairs(engine, pairs, pairs + added)
          << " true\n";
    pairs = engine.mGetMatchCount();
  }
  EXPECT_GT(pairs, first) << "the extension found more pairs";
  redraw();
  EXPECT_EQ(master_drawn.primaryPairs + master_drawn.extensionPairs, pairs);
  EXPECT_EQ(master_drawn.extensionPairs, pairs - tool->mMatchCount());

  // The patterns in turn; the first has no previous one.
  EXPECT_FALSE(tool->mIsEnabled(VTP_PATTERN_PREVIOUS));
  if (cells > 1) {
    ptest::deliver(p, CE_ACTION, VTP_PATTERN_NEXT);
    EXPECT_EQ(tool->mPattern(), 1);
    EXPECT_EQ(pel_text(p, VTP_PATTERN_INDEX), "1");
    EXPECT_TRUE(tool->mIsEnabled(VTP_PATTERN_PREVIOUS));
    ptest::deliver(p, CE_ACTION, VTP_PATTERN_PREVIOUS);
    EXPECT_EQ(tool->mPattern(), 0);
  }

  // A clicked master spot that the extender knows shows its triangle and
  // the predicted place in the member.
  int known = -1;
  int triangle[3];
  for (int row = 0; row < engine.mGetSkeletonCount() && known < 0; ++row) {
    const int id = engine.mGetSkeletonMasterId(row);
    if (engine.mGetSkeletonMasterTriangle(id, triangle)) known = id;
  }
  ASSERT_GE(known, 0);
  tool->mClickAt(CRealPoint(master_->xcrd[known] + 0.4f, master_->ycrd[known] - 0.3f));
  EXPECT_EQ(tool->mSelectedSpot(), known);
  redraw();
  EXPECT_EQ(master_drawn.triangleLines, 3);
  EXPECT_EQ(member_drawn.triangleLines, 3);
  EXPECT_EQ(member_drawn.crosses, 1);
  tool->mClickAt(CRealPoint(-500, -500));
  EXPECT_EQ(tool->mSelectedSpot(), -1) << "a click far from every spot clears the choice";

  // The experiment's own list was made and left empty.
  for (int i = 0; i < master_->totspots; ++i) ASSERT_EQ(list->mGetMatch(i), -1) << i;

  // Escape is the user's cancel: the layout comes back, the handlers go.
  std::vector<Gvrwin*> handled = tool->mHandledWindows();
  ptest::deliver(p, CE_ESCAPE, 0);
  settle();
  EXPECT_EQ(tool_panel(), nullptr);
  EXPECT_EQ(layout(), before);
  WindowGroup* group = document_->mGetGroup();
  for (int i = 0; i < group->mCount(); ++i) EXPECT_FALSE(has_tool_handler(group->mMember(i))) << i;
  EXPECT_EQ(vessa_tuning().vessa_debug_level, 0) << "the other engines trace nothing afterwards";
}

// The typed tolerances: a value in its range is taken, one outside or no
// number is refused with its alert and the previous value stays; the
// first matching runs with the values taken.
TEST_F(VessaTestTool, TypedTolerancesAreTakenOnlyInsideTheirRanges) {
  std::string why;
  if (!make_pair(&why)) GTEST_SKIP() << why;
  make_shown_experiment();
  const VessaTuning engines_before = vessa_tuning();
  VessaTestPanel* tool = open_tool(1);
  pnl* p = tool_panel();
  ASSERT_NE(p, nullptr);
  struct Case {
    int32_t ident;
    const char* typed;
    bool taken;
  };
  const Case cases[] = {
      {VTP_LENGTH_INPUT, "1.4", true},    {VTP_LENGTH_INPUT, "1.41", false}, {VTP_LENGTH_INPUT, "1.09", false},
      {VTP_LENGTH_INPUT, "abc", false},   {VTP_LENGTH_INPUT, "1.15", true},  {VTP_SLOPE_INPUT, "0.301", true},
      {VTP_SLOPE_INPUT, "0.31", false},   {VTP_SLOPE_INPUT, "0.09", false},  {VTP_SLOPE_INPUT, "0.25", true},
      {VTP_CANDIDATES_INPUT, "35", true}, {VTP_CANDIDATES_INPUT, "36", false}, {VTP_CANDIDATES_INPUT, "9", false},
      {VTP_CANDIDATES_INPUT, "12.5", false}, {VTP_CANDIDATES_INPUT, "10", true},
  };
  const char* ranges[] = {"Valid range: 1.1 ... 1.4", "Valid range: 0.1 ... 0.3", "Valid range: 10 ... 35"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const double length = tool->mLengthTolerance(), slope = tool->mSlopeTolerance();
    const int candidates = tool->mCandidates();
    pnl_find(p, c.ident)->mSetText(c.typed);
    alert_answers::shown().clear();
    if (!c.taken) alert_answers::answer_next(0);
    ptest::deliver(p, CE_TEXT_COMMIT, c.ident);
    settle();
    const int which = c.ident == VTP_LENGTH_INPUT ? 0 : c.ident == VTP_SLOPE_INPUT ? 1 : 2;
    if (c.taken) {
      EXPECT_TRUE(alert_answers::shown().empty());
      const double value = std::atof(c.typed);
      const double now[] = {tool->mLengthTolerance(), tool->mSlopeTolerance(), double(tool->mCandidates())};
      EXPECT_DOUBLE_EQ(now[which], which == 2 ? double(int(value)) : value);
    } else {
      EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string("Invalid input\n") + ranges[which]});
      EXPECT_DOUBLE_EQ(tool->mLengthTolerance(), length);
      EXPECT_DOUBLE_EQ(tool->mSlopeTolerance(), slope);
      EXPECT_EQ(tool->mCandidates(), candidates);
    }
  }
  // A character typed on the way to a value is not judged.
  pnl_find(p, VTP_LENGTH_INPUT)->mSetText("1");
  alert_answers::shown().clear();
  ptest::deliver(p, CE_CHARACTER, VTP_LENGTH_INPUT);
  EXPECT_TRUE(alert_answers::shown().empty());

  ptest::deliver(p, CE_ACTION, VTP_FIRST_MATCHING);
  EXPECT_DOUBLE_EQ(vessa_tuning().vessa_length_tolerance, 1.15);
  EXPECT_DOUBLE_EQ(vessa_tuning().vessa_slope_tolerance, 0.25);
  EXPECT_EQ(vessa_tuning().vessa_similarity_stiffness, 10);
  EXPECT_GT(tool->mMatchCount(), 0);
  ptest::deliver(p, CE_ACTION, VTP_CLOSE);
  EXPECT_EQ(tool_panel(), nullptr);
  EXPECT_EQ(layout(), (std::vector<int>{0, 1, 2}));
  // The other engines of the program match with their own settings again.
  EXPECT_DOUBLE_EQ(vessa_tuning().vessa_length_tolerance, engines_before.vessa_length_tolerance);
  EXPECT_DOUBLE_EQ(vessa_tuning().vessa_slope_tolerance, engines_before.vessa_slope_tolerance);
  EXPECT_EQ(vessa_tuning().vessa_similarity_stiffness, engines_before.vessa_similarity_stiffness);
  EXPECT_EQ(vessa_tuning().vessa_window_mode, engines_before.vessa_window_mode);
}

// Another member: the counts, the pattern and the local map start again,
// the windows show the new member and nothing of the old patterns is
// drawn. Without member spots "First Matching" does nothing.
TEST_F(VessaTestTool, AnotherMemberStartsAgainAndEmptySpotsMatchNothing) {
  std::string why;
  if (!make_pair(&why)) GTEST_SKIP() << why;
  make_shown_experiment();
  VessaTestPanel* tool = open_tool(1);
  pnl* p = tool_panel();
  ASSERT_NE(p, nullptr);
  ptest::deliver(p, CE_ACTION, VTP_FIRST_MATCHING);
  ASSERT_EQ(tool->mPattern(), 0);
  dialogs_.member = 2;
  ptest::deliver(p, CE_ACTION, VTP_MEMBER_PICK);
  EXPECT_EQ(tool->mMember(), 2);
  EXPECT_EQ(tool->mMatchCount(), 0);
  EXPECT_EQ(tool->mPattern(), -1);
  EXPECT_EQ(tool->mLocalMap(), -1);
  EXPECT_EQ(pel_text(p, VTP_PATTERN_INDEX), "-1");
  EXPECT_EQ(pel_text(p, VTP_MEMBER_NAME), "member 2");
  EXPECT_FALSE(tool->mIsEnabled(VTP_EXTEND_MATCHING));
  EXPECT_EQ(layout(), (std::vector<int>{0, 2}));
  redraw();
  EXPECT_EQ(tool->mDrawnOnMaster().patternSpots, 0);
  EXPECT_FALSE(tool->mDrawnOnMaster().cellBox);
  EXPECT_EQ(tool->mDrawnOnMaster().primaryPairs, 0);
  // The same spots again: the pairs are the identity.
  ptest::deliver(p, CE_ACTION, VTP_FIRST_MATCHING);
  const VessaMatcher& engine = *tool->mEngine();
  ASSERT_GT(tool->mMatchCount(), 200);
  for (int i = 0; i < tool->mMatchCount(); ++i) EXPECT_EQ(engine.mGetMatchMasterId(i), engine.mGetMatchMemberId(i));

  // A member whose spots are all out of use.
  for (int i = 0; i < second_->totspots; ++i) second_->set[i] = 0;
  dialogs_.member = 2;
  ptest::deliver(p, CE_ACTION, VTP_MEMBER_PICK);
  ptest::deliver(p, CE_ACTION, VTP_FIRST_MATCHING);
  EXPECT_EQ(tool->mMatchCount(), 0);
  EXPECT_EQ(tool->mPattern(), -1);
  EXPECT_FALSE(tool->mIsEnabled(VTP_EXTEND_MATCHING));
  // The panel's close box is a way out too.
  ptest::deliver(p, CE_QUIT, 0);
  EXPECT_EQ(tool_panel(), nullptr);
  EXPECT_EQ(layout(), (std::vector<int>{0, 1, 2}));

  // And so is an exception that unwinds the tool (the command deletes a
  // tool whose opening failed): the layout and the handlers go back.
  tool = open_tool(2);
  ASSERT_EQ(layout(), (std::vector<int>{0, 2}));
  delete tool;
  settle();
  EXPECT_EQ(tool_panel(), nullptr);
  EXPECT_EQ(layout(), (std::vector<int>{0, 1, 2}));
  WindowGroup* group = document_->mGetGroup();
  for (int i = 0; i < group->mCount(); ++i) EXPECT_FALSE(has_tool_handler(group->mMember(i))) << i;
}

// The command is the program's: the tools' start-up entry enters it; it
// opens the tool on the member of the window's gel spots and refuses a
// higher-level experiment with its alert.
TEST_F(VessaTestTool, TheCommandOpensTheToolOnGelLevelExperimentsOnly) {
  std::string why;
  if (!make_pair(&why)) GTEST_SKIP() << why;
  matching_tools_install_services();
  skel_register_function_table();
  ASSERT_NE(fun_table_find(kCmdVessaTest), nullptr);
  EXPECT_EQ(fun_table_find(kCmdVessaTest)->handler, &cmd_vessa_test);
  MenuItemInfo info{};
  ASSERT_TRUE(skmenu_menu_item_info(kCmdVessaTest, &info));
  make_shown_experiment();

  set_->m_treelevel = CTX_HIGHER_TREE_LEVEL;
  alert_answers::answer_next(0);
  EXPECT_EQ(run(kCmdVessaTest, 2), -1);
  settle();
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Vessa Test Tool is not valid\nin higher level Experiments."});
  EXPECT_EQ(tool_panel(), nullptr);
  EXPECT_EQ(layout(), (std::vector<int>{0, 1, 2}));

  set_->m_treelevel = kMsetGelTreeLevel;
  EXPECT_EQ(run(kCmdVessaTest, 2), 0);
  settle();
  pnl* p = tool_panel();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pel_text(p, VTP_MEMBER_NAME), "member 2");
  EXPECT_EQ(layout(), (std::vector<int>{0, 2}));
  ptest::deliver(p, CE_ACTION, VTP_CLOSE);
  EXPECT_EQ(layout(), (std::vector<int>{0, 1, 2}));
  experiment_set_matching_tools_services(nullptr);
  matching_set_tools_services(nullptr);
}

}  // namespace
