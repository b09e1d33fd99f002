// Quantity graphs and their pages on an experiment of member gels: bar
// widths and tops (a row maximum of 0 leaves every bar at its base), the
// plot's layout, the three page modes with their slots, paging and sorts,
// the size over every master spot measured once, spots and operands that
// went away skipped at the next drawing, clicks, and a page drawn headless
// with its pixels checked against the layout (kept as quan_graph_*.png in
// the test output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detection/spot_match_view.h"
#include "platform/png_writer.h"
#include "quantities/quan_graph_commands.h"
#include "quantities/quan_graph.h"
#include "quantities/quan_graph_page.h"
#include "quantities/tests/quantity_experiment.h"
#include "testing/alert_answers.h"
#include "testing/test_output.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/vgc.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {

class QuanGraphTest : public qtest::QuantityExperimentTest {
 protected:
  static constexpr int kGroup = 1;
  // Member m's spot i holds 10 m (i + 1); master spot i sits at (10 i, 20 i).
  MatchSet& experiment(int members, int spots) {
    MatchSet& set = make(members, spots, false);
    GelSpots* master = set.mGetGelSpots(0);
    for (int i = 0; i < spots; ++i) {
      master->xcrd[i] = float(10 * i);
      master->ycrd[i] = float(20 * i);
      if (master->sspnum) master->sspnum[i] = 1000 + i;
    }
    for (int m = 1; m <= members; ++m)
      for (int i = 0; i < spots; ++i) this->spots(m)->bstdpm[i] = float(10 * m * (i + 1));
    return set;
  }
  std::unique_ptr<QuanGraphPage> page(MatchSet& set, int mode, int average = SQ_AVERAGE_NONE) {
    SpotQuanSource source(&set);
    source.m_avgMode = average;
    std::vector<SpotQuanOperand> operands;
    if (average == SQ_AVERAGE_OPERANDS) {
      // Every member in one replicate group.
      for (int m = 1; m <= set.mUsedMemberCount(); ++m) set.mFindMember(m)->m_replGroup = kGroup;
      operands.emplace_back(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(kGroup));
    } else {
      for (int m = 1; m <= set.mUsedMemberCount(); ++m) operands.emplace_back(spots(m));
    }
    source.mSetOperands(operands);
    return std::make_unique<QuanGraphPage>(source, nullptr, mode);
  }
};

TEST(QuanGraphBars, WidthsAndTops) {
  struct Width {
    int setting;
    bool averaged;
    int want;
  } widths[] = {{0, false, 1}, {0, true, 3}, {1, false, 3}, {1, true, 5}, {2, false, 5},
                {2, true, 7},  {3, false, 3}, {-1, true, 5}};
  for (const Width& w : widths) EXPECT_EQ(quan_graph_bar_width(w.setting, w.averaged), w.want) << w.setting;

  auto cell = [](float value, float cv) {
    SpotQuanCell c;
    c.m_value = value;
    c.m_cv = cv;
    return c;
  };
  constexpr int F = 48, base = 7;
  struct Top {
    const char* name;
    SpotQuanCell bar, max;
    bool averaged;
    int want;
  } tops[] = {
      {"the maximum reaches full scale", cell(80, 0), cell(80, 0), false, base + F},
      {"half the maximum", cell(40, 0), cell(80, 0), false, base + F / 2},
      {"a per-gel bar ignores CVs", cell(40, 50), cell(80, 0), false, base + F / 2},
      // (50 * 1.2) / (100 * 1.2) of 48.
      {"averaged bars reach their variation", cell(50, 20), cell(100, 20), true, base + 24},
      {"maximum 0", cell(0, 0), cell(0, 0), false, base},
      {"maximum 0, value above", cell(5, 0), cell(0, 0), false, base},
      {"maximum below 0", cell(5, 0), cell(-2, 0), true, base},
      {"maximum not a number", cell(5, 0), cell(std::nanf(""), 0), false, base},
  };
  for (const Top& t : tops) EXPECT_EQ(quan_graph_bar_top(t.bar, t.max, t.averaged, F, base), t.want) << t.name;
}

TEST_F(QuanGraphTest, PlotLayoutFollowsTheTextHeight) {
  MatchSet& set = experiment(3, 4);
  unmatch(2, 1);
  auto p = page(set, QGP_MODE_GRID);
  wtest::Canvas canvas(400, 300);
  p->mCalculatePlotsPerPage(canvas.g);
  p->mSetSpotList({0, 1, 2, 3});
  const int H = canvas.g->font.height;
  ASSERT_GT(H, 5);
  const int m = int(0.2 * H);
  struct Case {
    int setting;
    int pitch;
  } cases[] = {{0, 1}, {1, 3}, {2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    p->m_barWidth = c.setting;
    QuanSpotGraph graph(p.get(), p->mSelected().mAt(1), canvas.g);
    ASSERT_EQ(graph.m_plots.size(), 1u);
    const QuanGraphPlot& plot = graph.m_plots[0];
    ASSERT_EQ(plot.m_bars.size(), 3u);
    EXPECT_EQ(plot.m_margin, m);
    EXPECT_EQ(plot.m_barAreaHeight, 5 * H);
    EXPECT_EQ(plot.m_fullScale, 5 * H - 2);
    EXPECT_EQ(plot.m_barAreaWidth, std::max(5 * H, 3 * c.pitch + 1));
    EXPECT_EQ(plot.m_height, 5 * H + 3 * m + H);
    const int L = std::max({plot.m_textWidth[2], plot.m_textWidth[3], plot.m_textWidth[4]});
    EXPECT_EQ(plot.m_width, std::max(plot.m_textWidth[0], plot.m_barAreaWidth + L + 3 * m));
    EXPECT_EQ(plot.m_maxText, "60");  // member 3, spot 1: 10 x 3 x 2
    const float s = float(plot.m_barAreaWidth - 2) / 4;
    for (int i = 0; i < 3; ++i) {
      const QuanGraphBar& bar = plot.m_bars[std::size_t(i)];
      EXPECT_EQ(bar.m_x, int(float(i + 1) * s + float(m))) << i;
      EXPECT_EQ(bar.m_base, 2 * m + H + 1);
      EXPECT_EQ(bar.m_width, c.pitch);
    }
    // Member 3 holds the maximum; member 1 a third of it.
    EXPECT_EQ(plot.m_bars[2].m_top, plot.m_bars[2].m_base + plot.m_fullScale);
    EXPECT_EQ(plot.m_bars[0].m_top, int(20.0f / 60.0f * float(plot.m_fullScale) + float(plot.m_bars[0].m_base)));
    EXPECT_EQ(graph.m_width, plot.m_width);
    EXPECT_EQ(graph.m_height, plot.m_height);
  }
  // Wide enough a row of bars widens the bar area past five lines.
  MatchSet& many = experiment(40, 2);
  auto wide = page(many, QGP_MODE_GRID);
  wide->m_barWidth = 2;
  wide->mCalculatePlotsPerPage(canvas.g);
  wide->mSetSpotList({0});
  QuanSpotGraph graph(wide.get(), wide->mSelected().mAt(0), canvas.g);
  EXPECT_EQ(graph.m_plots[0].m_barAreaWidth, std::max(5 * H, 40 * 5 + 1));
  // No operands: no bars, the bar area five lines wide, the texts there.
  SpotQuanSource bare(&many);
  QuanGraphPage empty(bare, nullptr, QGP_MODE_GRID);
  SpotQuanTable table;
  table.mAllocate(1, 0);
  table.mAddRow(&many, 0);
  table.mSetSpot(&many, 0);
  QuanSpotGraph none(&empty, &table, canvas.g);
  ASSERT_EQ(none.m_plots.size(), 1u);
  EXPECT_TRUE(none.m_plots[0].m_bars.empty());
  EXPECT_EQ(none.m_plots[0].m_barAreaWidth, 5 * H);
  EXPECT_GT(none.m_plots[0].m_textWidth[1], 0);
}

TEST_F(QuanGraphTest, PageModesSlotsAndPaging) {
  MatchSet& set = experiment(2, 41);
  auto probe = page(set, QGP_MODE_COLUMNS);
  wtest::Canvas small(100, 100);
  probe->mCalculatePlotsPerPage(small.g);
  const int w = probe->m_slotWidth, S = probe->m_slotHeight;
  ASSERT_GT(w, 0);
  ASSERT_EQ(S, probe->m_maxHeight + 2);
  std::vector<int> all(41);
  for (int i = 0; i < 41; ++i) all[std::size_t(i)] = i;
  struct Case {
    const char* name;
    int mode, columns, rows, perPage, pages;
  } cases[] = {
      // Ten slots high: twenty graphs a page, 41 spots on three pages.
      {"two columns", QGP_MODE_COLUMNS, 3, 10, 20, 3},
      {"beside the spot", QGP_MODE_BESIDE, 3, 10, 1, 41},
      {"grid", QGP_MODE_GRID, 3, 10, 30, 2},
      {"grid of one column", QGP_MODE_GRID, 1, 10, 10, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = page(set, c.mode);
    p->mSetSpotList(all);
    wtest::Canvas canvas(c.columns * w + w / 2, 10 * S + S / 2);
    p->mCalculatePlotsPerPage(canvas.g);
    EXPECT_EQ(p->m_columns, c.columns);
    EXPECT_EQ(p->m_rows, c.rows);
    EXPECT_EQ(p->mPlotsPerPage(), c.perPage);
    EXPECT_EQ(p->mPageCount(), c.pages);
    // Paging stays within 1 .. the page count; each page has its graphs.
    for (int k = 1; k < c.pages + 2; ++k) p->mNextPage();
    EXPECT_EQ(p->mCurrentPage(), c.pages);
    p->mDraw(canvas.g);
    const int last = 41 - (c.pages - 1) * c.perPage;
    EXPECT_EQ(int(p->mGraphs().size()), last);
    for (int k = 0; k < c.pages + 2; ++k) p->mPreviousPage();
    EXPECT_EQ(p->mCurrentPage(), 1);
    p->mDraw(canvas.g);
    ASSERT_EQ(int(p->mGraphs().size()), std::min(c.perPage, 41));
    const auto& graphs = p->mGraphs();
    if (c.mode == QGP_MODE_GRID) {
      for (std::size_t j = 0; j < graphs.size(); ++j) {
        const int row = int(j) / c.columns;
        EXPECT_EQ(graphs[j]->m_y, p->m_top - S * (row + 1)) << j;
        if (c.columns == 1) EXPECT_EQ(graphs[j]->m_x, 0) << j;
        else EXPECT_EQ(graphs[j]->m_x, int(std::lround(double(p->m_right - p->m_left - w) / (c.columns - 1) * double(j % unsigned(c.columns))))) << j;
      }
    } else if (c.mode == QGP_MODE_COLUMNS) {
      // The left column holds the ten leftmost spots, the highest first;
      // its graphs point from their right edge.
      for (std::size_t j = 0; j < graphs.size(); ++j) {
        const bool left = j < 10;
        EXPECT_EQ(graphs[j]->m_x, left ? p->m_left : p->m_right - w) << j;
        EXPECT_EQ(graphs[j]->m_y, p->m_top - S * (int(left ? j : j - 10) + 1)) << j;
        EXPECT_EQ(graphs[j]->m_table->m_masterSpot, left ? 9 - int(j) : 19 - int(j - 10)) << j;
        EXPECT_EQ(graphs[j]->m_anchor.x, left ? graphs[j]->m_right : graphs[j]->m_left) << j;
      }
    } else {
      // The spare height is shared above and below.
      const int spare = (10 * S + S / 2 - 10 * S) / 2;
      EXPECT_EQ(p->m_bottom, spare);
      EXPECT_EQ(p->m_top, 10 * S + S / 2 - 1 - spare);
    }
  }
}

TEST_F(QuanGraphTest, SortsAndSelection) {
  MatchSet& set = experiment(2, 5);
  auto p = page(set, QGP_MODE_GRID);
  p->mSetSpotList({2, 0, 4, 1, 3});
  auto order = [&p] {
    std::vector<int> out;
    for (int i = 0; i < p->mSelectedCount(); ++i) out.push_back(p->mGetSelectedSpot(i));
    return out;
  };
  p->mSortBySsp(true);
  EXPECT_EQ(order(), (std::vector<int>{4, 3, 2, 1, 0}));
  p->mSortByMaximum(false);
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(p->mGetSelectedSpot(5), -1);
  // A spot already there is not added twice.
  p->mAddSpot(3, true, nullptr);
  EXPECT_EQ(p->mSelectedCount(), 5);
  alert_answers::answer_next(0);
  p->mAddSpot(3, false, nullptr);
  EXPECT_EQ(p->mSelectedCount(), 5);
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{"This spot is already selected"}));
}

TEST_F(QuanGraphTest, SizeOverEveryMasterSpotIsMeasuredOnce) {
  MatchSet& set = experiment(3, 30);
  auto p = page(set, QGP_MODE_GRID);
  wtest::Canvas a(300, 300), b(500, 400);
  p->mCalculatePlotsPerPage(a.g);
  const int width = p->m_maxWidth, height = p->m_maxHeight;
  EXPECT_GT(width, 0);
  p->mCalculatePlotsPerPage(b.g);
  p->mCalculatePlotsPerPage(a.g);
  EXPECT_EQ(p->mAllSpotMeasures(), 1);
  EXPECT_EQ(p->m_maxWidth, width);
  EXPECT_EQ(p->m_maxHeight, height);
  // Other operands are measured afresh.
  p->m_source->mSetOperands({SpotQuanOperand(spots(1))});
  p->mCalculatePlotsPerPage(b.g);
  EXPECT_EQ(p->mAllSpotMeasures(), 2);
}

TEST_F(QuanGraphTest, VanishedSpotsAndOperandsAreSkippedAtTheNextDrawing) {
  MatchSet& set = experiment(3, 6);
  auto p = page(set, QGP_MODE_GRID);
  wtest::Canvas canvas(600, 400);
  p->mSetSpotList({0, 5});
  p->mCalculatePlotsPerPage(canvas.g);
  p->mDraw(canvas.g);
  ASSERT_EQ(p->mGraphs().size(), 2u);
  EXPECT_EQ(p->mGraphs()[0]->m_plots[0].m_bars.size(), 3u);
  // Member 2 leaves the experiment's gels and master spot 5 goes.
  spots(2)->m_gspId = 0x77;
  set.mGetGelSpots(0)->totspots = 5;
  p->mDraw(canvas.g);
  ASSERT_EQ(p->mGraphs().size(), 1u);
  const QuanGraphPlot& plot = p->mGraphs()[0]->m_plots[0];
  ASSERT_EQ(plot.m_bars.size(), 2u);
  EXPECT_EQ(plot.m_bars[0].m_column, 0);
  EXPECT_EQ(plot.m_bars[1].m_column, 2);
  p->mToggleMark(5);  // nothing to mark
  EXPECT_EQ(p->m_markedCount, 0);
}

TEST_F(QuanGraphTest, ClicksMarkSpotsAndShiftLeavesTheMark) {
  MatchSet& set = experiment(2, 3);
  auto p = page(set, QGP_MODE_GRID);
  wtest::Canvas canvas(600, 400);
  p->mSetSpotList({0, 1, 2});
  p->mCalculatePlotsPerPage(canvas.g);
  p->mDraw(canvas.g);
  const QuanSpotGraph& graph = *p->mGraphs()[1];
  HandlerEntry entry(&QuanGraphPage::mEventHandler, p.get(), 0);
  PanelEvent e{};
  e.type = PE_BUTTON_PRESS;
  e.x = (graph.m_left + graph.m_right) / 2;
  e.y = (graph.m_bottom + graph.m_top) / 2;
  e.state = 0x1;  // Shift
  EXPECT_EQ(QuanGraphPage::mEventHandler(&e, &entry), HANDLER_STOP);
  EXPECT_FALSE(p->mIsMarked(1));
  e.state = 0;
  EXPECT_EQ(QuanGraphPage::mEventHandler(&e, &entry), HANDLER_STOP);
  EXPECT_TRUE(p->mIsMarked(1));
  EXPECT_EQ(p->m_markedCount, 1);
  e.x = canvas.width + 50;  // outside every graph: passed on
  EXPECT_EQ(QuanGraphPage::mEventHandler(&e, &entry), HANDLER_GO_ON);
  p->mSetHighlightMarks(true);
  EXPECT_FALSE(p->mIsMarked(1));
}

// The pixels of a drawn graph where its layout puts them.
TEST_F(QuanGraphTest, DrawnGraphsShowBarsTicksAndErrorRanges) {
  MatchSet& set = experiment(3, 4);
  unmatch(2, 1);
  for (int average : {SQ_AVERAGE_NONE, SQ_AVERAGE_OPERANDS}) {
    SCOPED_TRACE(average);
    auto p = page(set, QGP_MODE_GRID, average);
    wtest::Canvas canvas(300, 200);
    p->mSetSpotList({1});
    p->mCalculatePlotsPerPage(canvas.g);
    p->mDraw(canvas.g);
    plat::writePng(gvtest::testOutputPath(average ? "quan_graph_averaged.png" : "quan_graph.png"), canvas.surface(),
                   *gfx_palette());
    ASSERT_EQ(p->mGraphs().size(), 1u);
    const QuanSpotGraph& graph = *p->mGraphs()[0];
    const QuanGraphPlot& plot = graph.m_plots[0];
    const int ox = graph.m_x + plot.m_xOffset, oy = graph.m_y + plot.m_yOffset;
    const plat::Rgb paper = wtest::tagColor(QG_TAG_PAPER), back = wtest::tagColor(QG_TAG_BACKGROUND);
    // The plot's background, and the bar area inside it.
    EXPECT_TRUE(canvas.is(ox + 1, oy + plot.m_height - 2, back));
    const int by0 = 2 * plot.m_margin + canvas.g->font.height + oy;
    EXPECT_TRUE(canvas.is(ox + plot.m_margin + 2, by0 + plot.m_barAreaHeight - 2, paper));
    if (average == SQ_AVERAGE_NONE) {
      ASSERT_EQ(plot.m_bars.size(), 3u);
      // Member 3 fills its bar from the base up to full scale; member 2's
      // unmatched spot is a tick from five to one units below the base.
      const QuanGraphBar& top = plot.m_bars[2];
      const plat::Rgb ink = canvas.at(ox + top.m_x, oy + top.m_base);
      EXPECT_NE(ink, paper);
      for (int y = top.m_base; y <= top.m_top; ++y) EXPECT_TRUE(canvas.is(ox + top.m_x, oy + y, ink)) << y;
      EXPECT_TRUE(canvas.is(ox + top.m_x, oy + top.m_top + 1, wtest::tagColor(QG_TAG_BAR_AREA_EDGE)));
      const QuanGraphBar& tick = plot.m_bars[1];
      for (int y = tick.m_base - 5; y <= tick.m_base - 1; ++y) EXPECT_FALSE(canvas.is(ox + tick.m_x, oy + y, back)) << y;
      EXPECT_TRUE(canvas.is(ox + tick.m_x, oy + tick.m_base + 2, paper));
    } else {
      // One averaged bar: its filled part reaches the top of its error
      // range in the paper colour; the mean's tick in ink lies on the line.
      ASSERT_EQ(plot.m_bars.size(), 1u);
      const QuanGraphBar& bar = plot.m_bars[0];
      const SpotQuanCell cell = graph.m_table->mGetCell(0, 0, 0);
      ASSERT_GT(cell.m_cv, 0);
      EXPECT_EQ(bar.m_top, bar.m_base + plot.m_fullScale);
      const double h = bar.m_top - bar.m_base + 1, v = h / (1 + cell.m_cv * 0.01);
      const int y1 = int(bar.m_base + v * (1 - cell.m_cv * 0.01)), y2 = int(bar.m_base + v);
      EXPECT_TRUE(canvas.is(ox + bar.m_x, oy + (y1 + y2) / 2, paper));
      EXPECT_TRUE(canvas.is(ox + bar.m_x + 1, oy + bar.m_top, paper));
      EXPECT_TRUE(canvas.is(ox + bar.m_x - 1, oy + y2, wtest::tagColor(QG_TAG_INK)));
      EXPECT_FALSE(canvas.is(ox + bar.m_x + 2, oy + y2, paper));
    }
  }
}

}  // namespace

namespace {

// The spot tools' "graph these spots" opens a page of two columns on the
// window, replaces the page there before, and the page goes with the
// window's handlers.
TEST_F(QuanGraphTest, SpotToolsGraphMasterSpotsOnTheirWindow) {
  MatchSet& set = experiment(2, 6);
  quan_graph_pages_install();
  struct Uninstall {
    ~Uninstall() { quan_graph_pages_uninstall(); }
  } uninstall;
  Gvrwin* w = window(0, 0, 599, 399);
  ASSERT_NE(w->gc, nullptr);
  EXPECT_FALSE(gsp_match_view().mGraphMasterSpots(&set, w, {}));
  EXPECT_EQ(QuanGraphPage::mFindInWindow(w), nullptr);
  ASSERT_TRUE(gsp_match_view().mGraphMasterSpots(&set, w, {4, 1, 2}));
  QuanGraphPage* first = QuanGraphPage::mFindInWindow(w);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_mode, QGP_MODE_COLUMNS);
  EXPECT_EQ(first->mSelectedCount(), 3);
  EXPECT_EQ(first->mSource().mGetOperands().size(), 2u);
  ASSERT_TRUE(gsp_match_view().mGraphMasterSpots(&set, w, {0}));
  QuanGraphPage* second = QuanGraphPage::mFindInWindow(w);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->mSelectedCount(), 1);
  int pages = 0;
  for (HandlerEntry* e : w->mDrawHandlers()) pages += e->callback == &QuanGraphPage::mDrawHandler;
  EXPECT_EQ(pages, 1);
  // Drawn with the window: the graph sits at the left edge.
  skel_expose_all(w);
  ASSERT_EQ(second->mGraphs().size(), 1u);
  EXPECT_EQ(second->mGraphs()[0]->m_x, second->m_left);
  // The window's handlers delete the page.
  w->mClearDrawHandlers(0);
  EXPECT_EQ(QuanGraphPage::mFindInWindow(w), nullptr);
}

}  // namespace
