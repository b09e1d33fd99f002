// The clustering by response as a user drives it on a headless screen:
// the fit of all spots is there when the panel opens, its scores, loadings and
// spot order, the background a spot missing from a member takes, the group
// controls that cannot be used, and the plots as drawn.
#include "analysis/cluster_by_response_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "analysis/tests/cluster_experiment.h"
#include "testing/panel_run.h"
#include "testing/test_output.h"
#include "testing/window_service_fakes.h"
#include "testing/window_test_util.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

using cbrtest::kMembers;
using cbrtest::kSpots;

class ClusterByResponse : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    cluster_by_response_reset();
    app_set_commands(&commands_);
  }
  void TearDown() override {
    if (ClusterByResponsePanel* p = ClusterByResponsePanel::mOpenPanel()) delete p;
    cluster_by_response_reset();
    app_set_commands(nullptr);
    // The members refer to the items; the experiment goes first.
    set_.reset();
    items_ = cbrtest::ClusterItems();
    qtest::QuantityExperimentTest::TearDown();
  }

  MatchSet& experiment() { return cbrtest::cluster_experiment(*this, items_); }
  ClusterByResponsePanel* open(MatchSet& set) {
    auto* p = new ClusterByResponsePanel(&set);
    p->mShow(PNL_OPEN_MODELESS);
    return p;
  }
  static bool click(ClusterByResponsePanel* p, int32_t ident) {
    ptest::deliver(p->mGetRecord(), CE_ACTION, ident);
    return ClusterByResponsePanel::mOpenPanel() == p;
  }
  static bool enabled(ClusterByResponsePanel* p, int32_t ident) {
    pel* e = pnl_find(p->mGetRecord(), ident);
    return e && !(e->state & PEL_DISABLED);
  }

  cbrtest::ClusterItems items_;
  wtest::FakeCommands commands_;
};

// The panel opens with the fit of all spots drawn: no choice is needed
// before the plots show something.
TEST_F(ClusterByResponse, AllSpotsAreFittedWhenThePanelOpens) {
  MatchSet& set = experiment();
  ClusterByResponsePanel* p = open(set);
  EXPECT_EQ(p->mMemberCount(), kMembers);
  EXPECT_EQ(p->mSpotPlotCount(), kSpots);
  ASSERT_NE(p->mModel(), nullptr);
  ASSERT_EQ(p->mMemberScores().size(), size_t(kMembers));
  ASSERT_EQ(p->mSpotOrder().size(), size_t(kSpots));
  // Four members leave three components after centring, the last all 0.
  const std::vector<double>& x = p->mExplainedVariance();
  EXPECT_NEAR(std::accumulate(x.begin(), x.end(), 0.0), 100.0, 1e-9);
  EXPECT_GT(x[0], 90.0) << "one response pattern, up or down, dominates";
  for (double v : p->mMemberScores()[kMembers - 1]) EXPECT_EQ(v, 0.0);
  // The first component is the rising-against-falling pattern: the member
  // scores are monotone over the members.
  const std::vector<double> first = p->mTypicalValues(0);
  ASSERT_EQ(first.size(), size_t(kMembers));
  for (int k = 1; k < kMembers; ++k) EXPECT_GT(std::fabs(first[k] - first[k - 1]), 0.1);
  EXPECT_EQ(first[0] < first[1], first[2] < first[3]);
  for (size_t i = 1; i < p->mSpotOrder().size(); ++i)
    EXPECT_GE(p->mSpotOrder()[i - 1].first, p->mSpotOrder()[i].first);
  EXPECT_EQ(p->mSpotValues(0).size(), size_t(kMembers));
  EXPECT_TRUE(p->mSpotValues(kSpots).empty());

  // The graph choices change the drawing, not the fit.
  const CPrincipalComponentAnalysis* model = p->mModel();
  ASSERT_TRUE(click(p, CBR_LINE_GRAPH));
  EXPECT_TRUE(p->mLineGraph());
  EXPECT_EQ(p->mModel(), model);
  ASSERT_TRUE(click(p, CBR_CONFIDENCE_99));
  EXPECT_NE(p->mModel(), model);

  plat::writePng(gvtest::testOutputPath("cluster_by_response_panel.png"),
                 plat::headless::windowPixels(p->mGetRecord()->window->win->handle), *gfx_palette());
  EXPECT_FALSE(click(p, CBR_DONE));
  EXPECT_EQ(ClusterByResponsePanel::mOpenPanel(), nullptr);
}

// A spot missing from a member enters the fit with the member's
// background, as the quantity source estimates it, not with 0.
TEST_F(ClusterByResponse, AnUnmatchedSpotTakesTheMembersBackground) {
  constexpr int kSpot = 5, kMember = 2;
  MatchSet& set = experiment();
  unmatch(kMember, kSpot);
  ClusterByResponsePanel* p = open(set);
  ASSERT_TRUE(click(p, CBR_ALL_SPOTS));
  const CPrincipalComponentAnalysis* model = p->mModel();
  ASSERT_EQ(const_cast<CPrincipalComponentAnalysis*>(model)->mGetVariableCount(), kSpots);
  std::vector<double> raw;
  for (int m = 1; m <= kMembers; ++m)
    raw.push_back(m == kMember ? double(spots(m)->gel->min_detect_spot) : double(spots(m)->bstdpm[spot_of(m, kSpot)]));
  const double mean = std::accumulate(raw.begin(), raw.end(), 0.0) / kMembers;
  double squares = 0.0;
  for (double v : raw) squares += (v - mean) * (v - mean);
  auto* m = const_cast<CPrincipalComponentAnalysis*>(model);
  ASSERT_EQ(m->mGetVariableId(kSpot), kSpot);
  for (int k = 0; k < kMembers; ++k)
    EXPECT_NEAR(m->mGetValue(kSpot, unsigned(k)), (raw[size_t(k)] - mean) / std::sqrt(squares), 1e-6) << k;
}

// A quantity that is no number, or spots that all stay at their mean, fit
// no model: the user is told which, and no plot of an earlier fit stays.
TEST_F(ClusterByResponse, AMissingQuantityOrNoSpotKeptIsSaid) {
  struct Case {
    const char* name;
    bool missing;
    const char* detail;
  };
  const Case cases[] = {{"a missing quantity", true, "is missing."},
                        {"every spot flat", false, kCbrNoSpotKept}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchSet& set = experiment();
    for (int m = 1; m <= kMembers; ++m)
      for (int i = 0; i < kSpots; ++i)
        if (c.missing ? (m == 3 && i == 4) : true)
          spots(m)->bstdpm[spot_of(m, i)] = c.missing ? std::nanf("") : float(100 + i);
    ClusterByResponsePanel* p = open(set);
    commands_.alerts.clear();
    ASSERT_TRUE(click(p, CBR_ALL_SPOTS));
    EXPECT_EQ(p->mModel(), nullptr);
    EXPECT_TRUE(p->mTypicalValues(0).empty());
    EXPECT_TRUE(p->mSpotValues(0).empty());
    ASSERT_EQ(commands_.alerts.size(), 1u);
    EXPECT_EQ(commands_.alerts[0].message, kCbrComputeFailed);
    EXPECT_NE(commands_.alerts[0].detail.find(c.detail), std::string::npos) << commands_.alerts[0].detail;
    if (c.missing) {
      EXPECT_NE(commands_.alerts[0].detail.find("gel 'gel 3'"), std::string::npos);
    }
    EXPECT_FALSE(click(p, CBR_DONE));
    set_.reset();
    items_ = cbrtest::ClusterItems();
  }
}

// No grouping is worked out, so its controls cannot be used, and the
// button that would make sets does not close the panel as if it had.
TEST_F(ClusterByResponse, TheGroupControlsAreShownDisabled) {
  MatchSet& set = experiment();
  ClusterByResponsePanel* p = open(set);
  ASSERT_TRUE(click(p, CBR_ALL_SPOTS));
  for (int32_t ident : {CBR_GROUP_COUNT, CBR_SELECTED_GROUPS, CBR_CREATE_SETS}) EXPECT_FALSE(enabled(p, ident)) << ident;
  EXPECT_TRUE(enabled(p, CBR_ALL_SPOTS));
  EXPECT_FALSE(enabled(p, CBR_SET_NAME));
  ASSERT_TRUE(click(p, CBR_ANALYSIS_SET));
  EXPECT_TRUE(enabled(p, CBR_SET_NAME));
  EXPECT_TRUE(click(p, CBR_CREATE_SETS));
}

TEST_F(ClusterByResponse, TypedGroupCounts) {
  const struct {
    const char* text;
    bool accepted;
    int value;
  } cases[] = {{"3", true, 3},     {"12 ", true, 12}, {"0", false, 0},   {"-2", false, 0},  {"inf", false, 0},
               {"nan", false, 0},  {"1e400", false, 0}, {"2.5", false, 0}, {"abc", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(ClusterByResponsePanel::mParseGroupCount(c.text, &value), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// A plot of 4 values in a 110 x 80 area: the outline 5 pixels in, the bar
// of the k-th value at round((k + 1) x step) + 5 rising from 5 to its
// value, the largest at the top of the room.
TEST_F(ClusterByResponse, APlotDrawsOutlineBarsAndLine) {
  wtest::Canvas canvas(kCbrPlotWidth, kCbrPlotHeight);
  const std::vector<double> values = {0.0, 2.0, 1.0, 3.0};
  ClusterByResponsePanel::mDrawPlot(canvas.g, values, 4, true, true);
  plat::writePng(gvtest::testOutputPath("cluster_by_response_plot.png"), canvas.surface(), *gfx_palette());
  const plat::Rgb paper = wtest::tagColor(202), outline = wtest::tagColor(245), bar = wtest::tagColor(201);
  EXPECT_TRUE(canvas.is(1, 1, paper));
  EXPECT_TRUE(canvas.is(5, 40, outline));
  EXPECT_TRUE(canvas.is(104, 40, outline));
  const int step = (kCbrPlotWidth - 9) / 5;
  const double scale = (kCbrPlotHeight - 9) / 3.0;
  for (int k = 0; k < 4; ++k) {
    const int x = (k + 1) * step + 5;
    const int top = int(std::lround(values[size_t(k)] * scale)) + 5;
    if (top > 6) {
      EXPECT_TRUE(canvas.is(x, top - 1, bar)) << k;
    }
    EXPECT_FALSE(canvas.is(x, top + 2, bar)) << k;
  }
  // Without values only the paper is there.
  wtest::Canvas empty(kCbrPlotWidth, kCbrPlotHeight);
  ClusterByResponsePanel::mDrawPlot(empty.g, {}, 4, true, true);
  EXPECT_EQ(empty.count(paper), kCbrPlotWidth * kCbrPlotHeight);
}

TEST_F(ClusterByResponse, ThePanelNeedsTheExperimentsItemAndMasterSpots) {
  MatchSet& set = experiment();
  set.m_item = nullptr;
  EXPECT_THROW(ClusterByResponsePanel panel(&set), CTLException);
  EXPECT_EQ(ClusterByResponsePanel::mOpenPanel(), nullptr);
  CommandRecord record{};
  record.code = kClusterByResponseCommand;
  EXPECT_EQ(cmd_cluster_by_response(&record), -1);  // no experiment in the context
}

}  // namespace
