// The group consensus review: the quantity graph's marks, the table's
// counts against a union-find over the pair matches the consensus used
// (Python, from the lists alone), its N/A and disabled cells, the
// automatic edits of one spot group and of a whole cell with their
// progress, audit entries and refusals, on seeded synthetic gels, and
// what the buttons and the menu row say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/match_set_quantities.h"
#include "matching/spot_match_list.h"
#include "matching/tools/group_consensus.h"
#include "matching/tools/tests/adder_fixture.h"
#include "panels/alert_panel.h"
#include "panels/panel_table.h"
#include "platform/headless.h"
#include "testing/alert_steps.h"
#include "testing/alert_answers.h"
#include "testing/python_runner.h"
#include "viewing/tools/group_review_tool.h"
#include "viewing/tools/tests/alert_sink.h"
#include "viewing/tools/viewing_tools_install.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/skmenu/skmenu.h"

namespace {

using addtest::SyntheticPair;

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

class GroupReviewTest : public addtest::AdderTest {
 protected:
  void SetUp() override {
    AdderTest::SetUp();
    viewing_tools_install_services();
    skel_register_function_table();
  }
  void TearDown() override {
    delete tool_;
    tool_ = nullptr;
    sink_.mStop();
    AdderTest::TearDown();
  }
  // A master and seven members (the master under warps of their own, a
  // tenth of its spots dropped and a tenth added), all matched; groups of
  // members 1-3 and 4-7.
  void experiment(int spots = 160) {
    make_experiment();
    for (int v = 0; v < 7; ++v) pairs_.emplace_back(spots, 29, 0.1, 0.1, 1000, 1000, 14, uint32_t(v));
    master(addtest::with_quantities(pairs_[0].a));
    for (int v = 0; v < 7; ++v) member(addtest::with_quantities(pairs_[std::size_t(v)].b));
    match_all();
    show(4);
  }
  GroupReviewTool* open_tool() {
    sink_.mStart();
    tool_ = new GroupReviewTool(set_.get(), kGroupConsensusCmd);
    tool_->mAddGroup({1, 2, 3}, "Three");
    tool_->mAddGroup({4, 5, 6, 7}, "Four");
    tool_->mBuildConsensus();
    tool_->mShowDefault();
    settle();
    return tool_;
  }
  // The union-find's counts (presence 1..n, then ambiguous) of a group
  // over the pair lists as they now stand.
  std::string reference_counts(GroupConsensus* c) {
    std::ostringstream json;
    json << "{\"gels\":[";
    for (int i = 0; i < c->mGelCount(); ++i) {
      GelSpots* g = c->mGel(i);
      json << (i ? "," : "") << "[";
      bool first = true;
      for (int s = 0; s < g->totspots; ++s)
        if (g->mTestSpotFlags(s, kConsensusValidBit)) json << (first ? "" : ",") << s, first = false;
      json << "]";
    }
    json << "],\"pairs\":[";
    bool first = true;
    for (int i = 0; i < c->mGelCount(); ++i)
      for (int j = i + 1; j < c->mGelCount(); ++j) {
        SpotMatchList* list = set_->mGetMatchList(c->mGel(i), c->mGel(j));
        for (int a = 0; list && a < c->mGel(i)->totspots; ++a)
          if (const int b = list->mGetMatch(a); b >= 0) json << (first ? "" : ",") << "[" << i << "," << a << "," << j << "," << b << "]", first = false;
      }
    json << "],\"master\":[";
    first = true;
    GelSpots* ms = set_->mGetGelSpots(0);
    for (int i = 0; i < c->mGelCount(); ++i)
      for (int s = 0; s < c->mGel(i)->totspots; ++s) {
        const int m = set_->mMasterSpotOfMemberSpot(c->mMember(i), s);
        if (m >= 0 && ms->mTestSpotFlags(m, kConsensusValidBit)) json << (first ? "" : ",") << "[" << i << "," << s << "," << m << "]", first = false;
      }
    json << "]}";
    std::string out, why;
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("viewing/tools/tests/consensus_reference.py"), "consensus", json.str(), &out, &why);
    if (status == pyrun::kUnavailable) return "unavailable";
    EXPECT_EQ(status, pyrun::kOk) << why;
    while (!out.empty() && (out.back() == '\n')) out.pop_back();
    return out;
  }
  std::string tool_counts(int row) {
    std::string out;
    GroupConsensus* c = tool_->mConsensus(row);
    for (int k = 0; k <= c->mGelCount(); ++k) {
      const int column = k == c->mGelCount() ? tool_->mTableColumns() - 1 : k;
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

  std::vector<SyntheticPair> pairs_;
  GroupReviewTool* tool_ = nullptr;
  alert_sink::Sink sink_;
};

TEST_F(GroupReviewTest, TheTableCountsAreTheUnionFindOfThePairMatchesWithNAAndDisabledCells) {
  experiment();
  open_tool();
  ASSERT_EQ(tool_->mGroupCount(), 2);
  EXPECT_EQ(tool_->mTableColumns(), 5);
  for (int row = 0; row < 2; ++row) {
    const std::string ref = reference_counts(tool_->mConsensus(row));
    if (ref == "unavailable") GTEST_SKIP() << "no /usr/bin/python3";
    EXPECT_EQ(tool_counts(row), ref) << tool_->mGroupName(row);
  }
  // The three-gel row has no "4 Gels" cell.
  EXPECT_EQ(tool_->mCellText(0, 3), "N/A");
  EXPECT_FALSE(cell_enabled(0, 3));
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 5; ++column) {
      const std::string text = tool_->mCellText(row, column);
      if (text == "N/A") continue;
      EXPECT_EQ(cell_enabled(row, column), text != "0") << row << "/" << column;
    }
}

TEST_F(GroupReviewTest, AutoAddPutsTheMissingSpotAtItsExpectedPlaceAndMatchesItEverywhere) {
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
  // Without a gel image no spot can be detected there: a spot of that gel
  // that no other gel of the group matched stands 2 pixels away instead.
  int free = -1;
  for (int n = 0; n < c->mCountWithPresence(0) && free < 0; ++n) {
    ConsensusSpot* single = c->mGetConsensusSpotByCount(n, 0);
    if (single && single->mGetSpot(missing) >= 0) free = single->mGetSpot(missing);
  }
  ASSERT_GE(free, 0);
  gel->xcrd[free] = expected.x + 1.2f;
  gel->ycrd[free] = expected.y - 1.6f;
  gel->mRebuildIndexes(false);
  tool_->mAutoAdd(s, false);
  EXPECT_EQ(gel->totspots, before) << "no spot was made";
  EXPECT_EQ(s->mGetSpot(missing), free);
  const int added = s->mGetSpot(missing);
  ASSERT_GE(added, 0);
  const double off = std::hypot(gel->xcrd[added] - expected.x, gel->ycrd[added] - expected.y);
  if (gel->totspots == before + 1) EXPECT_LE(off, 0.5) << "a new spot";
  else EXPECT_LE(off, 3.0) << "a free spot taken";
  // The master match and the pair matches, automatic.
  const int master = s->mFindMasterSpot(nullptr);
  if (master >= 0) {
    SpotMatchList* list = set_->mGetMasterMatchListForSpots(gel);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(set_->mMasterSpotOfMemberSpot(c->mMember(missing), added), master);
  }
  for (int j = 0; j < c->mGelCount(); ++j) {
    if (j == missing || s->mGetSpot(j) == -1) continue;
    const bool first = missing < j;
    SpotMatchList* list = first ? set_->mGetMatchList(gel, c->mGel(j)) : set_->mGetMatchList(c->mGel(j), gel);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(first ? list->mGetMatch(added) : list->mGetReverseMatch(added), s->mGetSpot(j));
    EXPECT_EQ(list->mGetKind(first ? added : s->mGetSpot(j)), SPOT_MATCH_AUTOMATIC);
  }
}

TEST_F(GroupReviewTest, GlobalActionsEmptyTheCellWithProgressAndOneAuditEntryAndNoChangesNothing) {
  experiment();
  open_tool();
  GroupConsensus* c = tool_->mConsensus(1);
  // No: nothing changes and nothing is audited.
  tool_->mSelectCell(1, 0);
  const int singles = c->mCountWithPresence(0);
  ASSERT_GT(singles, 0);
  const std::size_t audits = item_->audits.size();
  sink_.mAnswer([](const std::string&) { return alert_answers::NO; });
  sink_.mStart();
  tool_->mAutoCancelAll(nullptr);
  EXPECT_EQ(c->mCountWithPresence(0), singles);
  EXPECT_EQ(item_->audits.size(), audits);

  // Cancel all of the one-gel groups: progress every 20th, one audit entry
  // of three lines, the cell empty after the update.
  sink_.mAnswer([](const std::string&) { return alert_answers::YES; });
  sink_.mStart();
  tool_->mAutoCancelAll(nullptr);
  std::vector<int> every20;
  for (int k = 0; k < singles; k += 20) every20.push_back(k);
  EXPECT_EQ(tool_->mProgressShown(), every20);
  ASSERT_EQ(item_->audits.size(), audits + 1);
  EXPECT_EQ(item_->audits.back(),
            "6041/401 | Auto cancel all spots | Replicate group: Four | Spot matched across: 1 Gel");
  EXPECT_EQ(c->mCountWithPresence(0), 0);
  EXPECT_EQ(tool_->mCellText(1, 0), "0");
  EXPECT_FALSE(cell_enabled(1, 0));

  // Remove all of the two-gel groups: their spots go from every gel, the
  // cell is empty after the update, with its own audit entry.
  const int twos = c->mCountWithPresence(1);
  ASSERT_GT(twos, 0);
  tool_->mSelectCell(1, 1);
  sink_.mStart();
  tool_->mAutoRemoveAll(nullptr);
  every20.clear();
  for (int k = 0; k < twos; k += 20) every20.push_back(k);
  EXPECT_EQ(tool_->mProgressShown(), every20);
  EXPECT_EQ(c->mCountWithPresence(1), 0);
  EXPECT_EQ(c->mCountWithPresence(0), 0) << "no spot of those groups stays behind alone";
  EXPECT_EQ(item_->audits.back(),
            "6041/401 | Auto remove all spots | Replicate group: Four | Spot matched across: 2 Gels");
}

TEST_F(GroupReviewTest, TheButtonsAndTheMenuRowSayWhatTheyDo) {
  experiment();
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
