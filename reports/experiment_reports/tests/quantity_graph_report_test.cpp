// The quantity graph report: the grid of plots against the page, every
// listed spot printed once over as many pages as the grid needs (read back
// with pdfinfo and pdftotext), the four sort keys with their ties, the
// panel's choices and refusals, and the command's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "quantities/quan_graph_page.h"
#include "reports/experiment_reports/quantity_graph_report.h"
#include "reports/experiment_reports/spot_report_lists.h"
#include "reports/experiment_reports/tests/spot_reports_fixture.h"
#include "reports/printer_settings.h"
#include "window/services/app_services.h"

namespace {

using Graphs = exptest::Spied<QuantityGraphReport>;

// The master spots of the current page's plot cells, row by row.
std::vector<int> qgr_cell_spots(const CReport* r) {
  std::vector<int> out;
  for (const auto& cell : r->mCurrentPage()->m_cells)
    if (dynamic_cast<const CReportGraphCell*>(cell.get())) out.push_back(int(cell->m_index >> 16));
  return out;
}

// The printer's pages as they are built: the page's size, the header and
// footer bands, the grid and each page's plots.
class PrintedGraphs : public Graphs {
 public:
  using Graphs::Graphs;
  int32_t pageWidth = 0, pageHeight = 0, bands = 0, pages = 0;
  QuantityGraphGrid grid;
  std::vector<std::vector<int>> pageSpots;

  void mBuildCells(vgc* g) override {
    Graphs::mBuildCells(g);
    if (mCurrentMode() != REPORT_MODE_PRINTER) return;
    pageWidth = m_page_width;
    pageHeight = m_page_height;
    bands = m_dimensions.mSumSizes(REPORT_HEADER_ROWS, -1, -1) + m_dimensions.mSumSizes(REPORT_FOOTER_ROWS, -1, -1);
    pages = mPageCount();
    grid = mGrid();
    pageSpots.push_back(qgr_cell_spots(this));
  }
};

class QuantityGraphs : public sptest::SpotReportTest {
 protected:
  void TearDown() override {
    printer_selection().settings = PrinterSettings{};
    printer_selection().settings.resolution = kTestResolution;
    SpotReportTest::TearDown();
  }
  // The report opened with the radio buttons set in turn, then Done.
  template <class Report = Graphs>
  Report* open_graphs(MatchSet& set, std::vector<int32_t> radios = {}) {
    return open_report<Report>(set, [radios](Report* r) {
      for (int32_t ident : radios) toggle(r->panel, ident);
      queue(r->panel, QGR_ID_DONE);
    });
  }
  // The master spots of the plots, in their order.
  static std::vector<int> plot_order(const Graphs* r) {
    std::vector<int> out;
    for (int i = 0; i < r->mSpotCount(); ++i) out.push_back(r->mGraphPage()->mGetSelectedSpot(i));
    return out;
  }
};

// ---- the grid ----

TEST(QuantityGraphGrid, PlotsPerRowFillTheWidthAndRowsCountTheSpots) {
  const struct {
    int32_t page, plotWidth, plotHeight, spacing, spots;
    int32_t perRow, rows;
  } cases[] = {
      {1000, 200, 150, 10, 10, 4, 3},  // the third row holds 2 plots and 2 empty cells
      {840, 200, 150, 10, 8, 4, 2},    // four columns fit exactly
      {839, 200, 150, 10, 8, 3, 3},    // one pixel short of the fourth
      {150, 200, 150, 10, 10, 1, 10},  // narrower than one plot: one a row
      {2000, 200, 150, 1, 5, 9, 1},
      {1000, 200, 150, 10, 0, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << ", " << c.spots << " spots");
    const QuantityGraphGrid g = quantity_graph_grid(c.page, c.plotWidth, c.plotHeight, c.spacing, c.spots);
    EXPECT_EQ(g.plotsPerRow, c.perRow);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.columnWidth, c.plotWidth + c.spacing);
    EXPECT_EQ(g.rowHeight, c.plotHeight + c.spacing);
  }
}

// ---- printing ----

// Every paper: the plots per row are as many as the page's width holds, the
// rows as many as the spots need, the pages as many as the rows need, each
// page the next rows of plots; the PDF has those pages, each with the
// heading, the sort line and the plots of its rows, and every spot's plot
// (its SSP label) stands in it once, on its page.
TEST_F(QuantityGraphs, EveryListedSpotIsPrintedOnceOverThePagesTheGridNeeds) {
  constexpr int kSpots = 61;
  MatchSet& set = numbered(2, kSpots);
  for (int i = 0; i < kSpots; ++i) spots(2)->bstdpm[spot_of(2, i)] = float(100 + 3 * i);
  const struct {
    const char* name;
    int paper;
    bool landscape;
  } papers[] = {{"letter", PAPER_LETTER, false}, {"letter-landscape", PAPER_LETTER, true}, {"a5", 4, false}};
  std::vector<int32_t> perRow;
  for (const auto& p : papers) {
    SCOPED_TRACE(p.name);
    printer_selection().settings.paper = p.paper;
    printer_selection().settings.landscape = p.landscape;
    auto* r = open_graphs<PrintedGraphs>(set);
    ASSERT_NE(r, nullptr);
    const std::vector<int> order = plot_order(r);
    ASSERT_EQ(order.size(), std::size_t(kSpots));
    const std::string pdf = print_pdf(r, std::string("quantity_graphs_") + p.name + ".pdf");
    const QuantityGraphGrid grid = r->grid;
    perRow.push_back(grid.plotsPerRow);
    ASSERT_GT(grid.rowHeight, 0);
    const int32_t rowsPerPage = (r->pageHeight - r->bands) / grid.rowHeight;
    const int32_t perPage = rowsPerPage * grid.plotsPerRow;
    ASSERT_GT(rowsPerPage, 0);
    EXPECT_LE(grid.plotsPerRow * grid.columnWidth, r->pageWidth);
    EXPECT_GT((grid.plotsPerRow + 1) * grid.columnWidth, r->pageWidth) << "another plot would fit";
    EXPECT_EQ(grid.rows, (kSpots + grid.plotsPerRow - 1) / grid.plotsPerRow);
    EXPECT_EQ(r->pages, (grid.rows + rowsPerPage - 1) / rowsPerPage);
    ASSERT_GT(r->pages, 1) << "the test wants more than one page";
    ASSERT_EQ(r->pageSpots.size(), std::size_t(r->pages));
    for (int page = 0; page < r->pages; ++page) {
      const auto from = order.begin() + std::min(kSpots, page * perPage);
      const auto to = order.begin() + std::min(kSpots, (page + 1) * perPage);
      EXPECT_EQ(r->pageSpots[std::size_t(page)], std::vector<int>(from, to)) << "page " << page + 1;
    }
    if (!exptest::have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    EXPECT_EQ(exptest::pdf_pages(pdf), r->pages);
    std::vector<int> seen(kSpots, 0);
    for (int page = 1; page <= r->pages; ++page) {
      const std::string text = exptest::pdf_text(pdf, page);
      EXPECT_NE(text.find(kQgrHeading), std::string::npos) << page;
      EXPECT_NE(text.find("sorted by:SSP"), std::string::npos) << page;
      for (int i = 0; i < kSpots; ++i) {
        const int n = sptest::count_number(text, ssp_format(ssp(i)));
        seen[std::size_t(i)] += n;
        const auto& onPage = r->pageSpots[std::size_t(page) - 1];
        if (n > 0) {
          EXPECT_NE(std::find(onPage.begin(), onPage.end(), i), onPage.end())
              << "spot " << i << " printed on page " << page;
        }
      }
    }
    for (int i = 0; i < kSpots; ++i) EXPECT_EQ(seen[std::size_t(i)], 1) << "spot " << i << " SSP " << ssp(i);
    delete r;
  }
  ASSERT_EQ(perRow.size(), 3u);
  EXPECT_GT(perRow[1], perRow[0]) << "a landscape page holds more plots a row";
  EXPECT_LT(perRow[2], perRow[0]) << "an A5 page fewer";
}

// ---- sorting ----

// The quantities of the eight spots over three gels, each key's order, and
// ties in the list's order of master spots.
TEST_F(QuantityGraphs, TheSortKeysOrderThePlotsAndTiesKeepTheSpotOrder) {
  MatchSet& set = numbered(3, 8);
  const float q[8][3] = {{100, 200, 300}, {300, 200, 100}, {50, 50, 50}, {400, 400, 400},
                         {10, 20, 300},   {300, 300, 300}, {10, 10, 20}, {50, 60, 70}};
  const int32_t dsn[8] = {5, 3, 5, 1, 3, 9, 1, 5};
  GelSpots* master = set.mGetGelSpots(0);
  for (int i = 0; i < 8; ++i) {
    master->dsn[i] = dsn[i];
    for (int m = 1; m <= 3; ++m) spots(m)->bstdpm[spot_of(m, i)] = q[i][m - 1];
  }
  std::vector<int> bySsp(8);
  for (int i = 0; i < 8; ++i) bySsp[std::size_t(i)] = i;
  std::stable_sort(bySsp.begin(), bySsp.end(), [&](int a, int b) { return ssp(a) < ssp(b); });
  const struct {
    int32_t radio;
    const char* line;
    std::vector<int> order;
  } cases[] = {
      {QGR_ID_SORT_SSP, "sorted by:SSP", bySsp},
      {QGR_ID_SORT_DSN, "sorted by:DSN", {3, 6, 1, 4, 0, 2, 7, 5}},
      // Trend: the slope of each gel's share of the largest value.
      {QGR_ID_SORT_TREND, "sorted by:Trend", {1, 2, 3, 5, 7, 6, 0, 4}},
      // Quantity: the largest first.
      {QGR_ID_SORT_QUANTITY, "sorted by:Quantity", {3, 0, 1, 4, 5, 7, 2, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Graphs* r = open_graphs(set, {c.radio});
    ASSERT_NE(r, nullptr) ;
    EXPECT_EQ(r->mSortedByLine(), c.line);
    EXPECT_EQ(plot_order(r), c.order);
    // The window's cells go row by row in that order, each indexed by its
    // spot.
    EXPECT_EQ(qgr_cell_spots(r), c.order);
    delete r;
  }
  EXPECT_EQ(quantity_graph_sorted_by(4), "sorted by:") << "a key of no name names nothing";
}

// Many plots of few distinct keys: a sort that does not keep the order of
// equal keys shows once there are more than a handful.
TEST_F(QuantityGraphs, ManyEqualKeysKeepTheSpotOrder) {
  constexpr int kSpots = 120;
  MatchSet& set = numbered(3, kSpots);
  GelSpots* master = set.mGetGelSpots(0);
  // Spot i: flat, rising or falling (trend 0, above, below), at one of
  // four levels (the largest bar), DSN 1 to 5.
  std::vector<int> trend(kSpots), largest(kSpots), dsn(kSpots);
  for (int i = 0; i < kSpots; ++i) {
    const int kind = i % 3, level = 100 * (1 + (i / 3) % 4);
    const float q[3][3] = {{float(level), float(level), float(level)},
                           {float(level), float(2 * level), float(3 * level)},
                           {float(3 * level), float(2 * level), float(level)}};
    for (int m = 1; m <= 3; ++m) spots(m)->bstdpm[spot_of(m, i)] = q[kind][m - 1];
    trend[std::size_t(i)] = kind == 0 ? 0 : kind == 1 ? 1 : -1;
    largest[std::size_t(i)] = kind == 0 ? level : 3 * level;
    dsn[std::size_t(i)] = master->dsn[i] = 1 + i % 5;
  }
  auto stable_by = [](const std::vector<int>& key, bool descending) {
    std::vector<int> order(key.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return descending ? key[std::size_t(a)] > key[std::size_t(b)] : key[std::size_t(a)] < key[std::size_t(b)];
    });
    return order;
  };
  const struct {
    int32_t radio;
    std::vector<int> order;
  } cases[] = {
      {QGR_ID_SORT_DSN, stable_by(dsn, false)},
      {QGR_ID_SORT_TREND, stable_by(trend, false)},
      {QGR_ID_SORT_QUANTITY, stable_by(largest, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radio);
    Graphs* r = open_graphs(set, {c.radio});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(plot_order(r), c.order);
    delete r;
  }
}

// ---- the panel ----

TEST_F(QuantityGraphs, ThePanelOffersWhatTheExperimentHasAndAsksForASetName) {
  MatchSet& set = numbered(2, 6);
  // No DSN numbers and no sets: DSN and the set's controls are disabled.
  bool dsn = true, inSet = true, field = true, pick = true;
  Graphs* r = open_report<Graphs>(set, [&](Graphs* report) {
    dsn = report->panel->mIsEnabled(QGR_ID_SORT_DSN);
    inSet = report->panel->mIsEnabled(QGR_ID_IN_SET);
    field = report->panel->mIsEnabled(QGR_ID_SET_NAME);
    pick = report->panel->mIsEnabled(QGR_ID_CHOOSE_SET);
    queue(report->panel, QGR_ID_DONE);
  });
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(dsn);
  EXPECT_FALSE(inSet);
  EXPECT_FALSE(field);
  EXPECT_FALSE(pick);
  EXPECT_EQ(r->mSpotCount(), 6);
  delete r;

  // With a set and a DSN number: the set is a choice; chosen without a
  // name, Done says so and the panel stays open.
  analysis_set(set, "Rising", {1, 3});
  set.mGetGelSpots(0)->dsn[4] = 12;
  set.m_report_title = "Week 1";
  int dialogsBefore = 0;
  bool stayed = false;
  auto* report = new Graphs(&set);
  when_panel_runs(report, [&, report] {
    dsn = report->panel->mIsEnabled(QGR_ID_SORT_DSN);
    inSet = report->panel->mIsEnabled(QGR_ID_IN_SET);
    toggle(report->panel, QGR_ID_IN_SET);
    type(report->panel, EXPREP_ID_TITLE, "Week 2");
    queue(report->panel, QGR_ID_DONE);
    atest::when([&] { return !commands.alerts.empty(); },
                [&, report] {
                  stayed = report->panel->mRunningModally();
                  dialogsBefore = report->dialogs;
                  // Typed and not entered, then another choice: the
                  // name stays.
                  type_only(report->panel, QGR_ID_SET_NAME, "rising");
                  toggle(report->panel, QGR_ID_SORT_DSN);
                  queue(report->panel, QGR_ID_DONE);
                });
  });
  r = static_cast<Graphs*>(CReport::mOpen(report));
  settle();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(dsn);
  EXPECT_TRUE(inSet);
  ASSERT_GE(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, kSpotReportSpecifySet);
  EXPECT_EQ(commands.alerts[0].detail, "");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(dialogsBefore, 1);
  // The texts were stored with the first Done already.
  EXPECT_EQ(set.m_report_title, "Week 2");
  // The typed name finds the set whatever its case; its two spots have no
  // DSN number and keep the list's order.
  EXPECT_EQ(r->mOptions().setName, "rising");
  EXPECT_EQ(r->mOptions().sortKey, QGR_SORT_DSN);
  EXPECT_EQ(plot_order(r), (std::vector<int>{1, 3}));
  EXPECT_EQ(r->mOptions().spotChoice, QGR_SPOTS_IN_SET);
  delete r;
}

// ---- refusals ----

// A named set that gives no plot: its spots matched nowhere, or a name no
// set has (the marks an earlier report left on the master do not count).
// The command says so under "Unable to print report".
TEST_F(QuantityGraphs, TheCommandSaysWhenTheNamedSetGivesNoSpots) {
  const struct {
    const char* name;
    const char* typed;
  } cases[] = {{"a set matched nowhere", "Lost"}, {"no set of the name", "Gone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MatchSet& set = numbered(2, 5);
    analysis_set(set, "Lost", {1, 2});
    for (int m = 1; m <= 2; ++m)
      for (int s : {1, 2}) unmatch(m, s);
    GelSpots* master = set.mGetGelSpots(0);
    for (int s : {3, 4}) master->set[s] |= kMsetAnalysisSetBit;
    commands.alerts.clear();
    const std::string typed = c.typed;
    atest::when(
        [] {
          pnl* p = atest::top_panel();
          return p && pnl_find(p, QGR_ID_DONE) && gfx_cursor_depth() > 0;
        },
        [typed] {
          front_toggle(QGR_ID_IN_SET);
          front_type(QGR_ID_SET_NAME, typed.c_str());
          front_queue(QGR_ID_DONE);
        });
    CommandRecord record{};
    record.code = kCmdQuantityGraphReport;
    EXPECT_EQ(cmd_quantity_graph_report(&record), 0);
    settle();
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, kUnableToPrintReport);
    EXPECT_EQ(commands.alerts[0].detail, kQgrNoSetSpots);
    EXPECT_TRUE(CReport::mOpenReports().empty());
  }
}

// Reformat with options that give no plot: the report says why and keeps
// the plots, the sort and the texts it had.
TEST_F(QuantityGraphs, AReformatThatGivesNoSpotsLeavesTheReportAsItWas) {
  MatchSet& set = numbered(2, 6);
  analysis_set(set, "Rising", {1, 3});
  Graphs* r = open_graphs(set, {QGR_ID_SORT_QUANTITY});
  ASSERT_NE(r, nullptr);
  const std::vector<int> before = plot_order(r);
  ASSERT_EQ(before.size(), 6u);
  commands.alerts.clear();
  when_panel_runs(r, [r] {
    type(r->panel, EXPREP_ID_TITLE, "Second look");
    toggle(r->panel, QGR_ID_IN_SET);
    type(r->panel, QGR_ID_SET_NAME, "Gone");
    toggle(r->panel, QGR_ID_SORT_SSP);
    queue(r->panel, QGR_ID_DONE);
  });
  r->mReformat();
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, kUnableToPrintReport);
  EXPECT_EQ(commands.alerts[0].detail, kQgrNoSetSpots);
  EXPECT_EQ(plot_order(r), before);
  EXPECT_EQ(r->mOptions().sortKey, QGR_SORT_QUANTITY);
  EXPECT_EQ(r->mOptions().spotChoice, QGR_SPOTS_MATCHED);
  EXPECT_EQ(r->mSortedByLine(), "sorted by:Quantity");
  EXPECT_NE(r->mTitleLine(), "Second look");
  EXPECT_EQ(qgr_cell_spots(r), before);
  delete r;
}

}  // namespace
