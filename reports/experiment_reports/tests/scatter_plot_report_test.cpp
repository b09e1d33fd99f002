// The scatter plot report: a plot per member pair in the order (1,2),
// (1,3) ... (n-1,n) whose N, slope, intercept and r are SciPy's linregress
// of the log10 quantities positive in both members (computed by the
// test from the raw quantities); the cell unit on paper and on
// the screen, a page too narrow for a unit included; the grid of a printed
// report of 20 members against pdfinfo's page count and pdftotext's texts;
// the names cut beside a plot; the command's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/exceptions.h"
#include "reports/experiment_reports/scatter_plot_report.h"
#include "reports/experiment_reports/tests/experiment_report_fixture.h"
#include "testing/test_output.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"

namespace {

using Scatter = exptest::Spied<ScatterPlotReport>;

// The printer's pages as they are built: the page's size, the bands, the
// grid and the plots of each page.
class PrintedScatter : public Scatter {
 public:
  using Scatter::Scatter;
  // The test reads these after printing, when the page being built is gone. Each printed page
  // overwrites them, while pagePlots gains one entry per page. They stay 0 if no page was built
  // for the printer.
  int32_t pageWidth = 0, pageHeight = 0, bands = 0, pages = 0, unit = 0, perRow = 0, rows = 0;
  std::vector<std::vector<int32_t>> pagePlots;

  void mBuildCells(vgc* g) override {
    // The base class has to run first, since it fills the page that is read below.
    Scatter::mBuildCells(g);
    // Layouts for the window come through here too and must not be recorded as printed pages.
    if (mCurrentMode() != REPORT_MODE_PRINTER) return;
    pageWidth = m_page_width;
    pageHeight = m_page_height;
    // The height taken by the header and footer rows, which the test subtracts from the page
    // height to get the room for plots.
    bands = m_dimensions.mSumSizes(REPORT_HEADER_ROWS, -1, -1) + m_dimensions.mSumSizes(REPORT_FOOTER_ROWS, -1, -1);
    pages = mPageCount();
    unit = mPlotList()->m_unit;
    perRow = mPlotsPerRow();
    rows = mRowsOfPlots();
    std::vector<int32_t> plots;
    // Cells of other kinds give null in the cast and are passed over, so only plot numbers are
    // kept, in the order of the page's cells.
    for (const auto& cell : mCurrentPage()->m_cells)
      if (auto* p = dynamic_cast<const CReportScatterPlotCell*>(cell.get())) plots.push_back(p->m_plot);
    pagePlots.push_back(plots);
  }
};

class ScatterPlotReportTest : public exptest::ExperimentReportTest {
 protected:
  // Members whose quantities spread over three decades, member m's
  // following member 1's more loosely the further it is; a few spots of
  // each member without a positive quantity.
  MatchSet& quantities(int members, int spots, uint32_t seed = 11) {
    MatchSet& set = experiment(members, spots);
    // A fixed seed repeats the same quantities from run to run, so a failure can be reproduced.
    std::mt19937 rng(seed);
    std::normal_distribution<double> base(3.0, 0.6), noise(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 12);
    // One extra entry lets a member's number serve as its index. Entry 0 stays unused.
    quantity_.assign(std::size_t(members) + 1, std::vector<float>(std::size_t(spots)));
    for (int m = 1; m <= members; ++m) name_gel(m, "serum gel " + std::to_string(m));
    for (int i = 0; i < spots; ++i) {
      // The base is drawn once per spot and shared by the members, which is what correlates them.
      // The noise added to it has a spread of 0.05 times m: 0.05 for member 1, but 1.0 for member
      // 20.
      const double b = base(rng);
      for (int m = 1; m <= members; ++m) {
        double q = std::pow(10.0, b + 0.05 * m * noise(rng));
        // The range 0 to 12 includes both ends, so each of the two draws hits with a chance of 1
        // in 13. Zero and a negative value are both tried because neither has a logarithm, and the
        // report must leave out both.
        if (pick(rng) == 0) q = 0;
        if (pick(rng) == 0) q = -5;
        set_quantity(m, i, float(q));
      }
    }
    return set;
  }
  void name_gel(int m, const std::string& name) {
    // The copy is bounded by the size of the field and ends in a null, so a name that is too long
    // is cut.
    std::snprintf(spots(m)->name, sizeof spots(m)->name, "%s", name.c_str());
  }
  // The quantity goes both to the member's own spot, found through its match with the master spot,
  // and to the test's copy. Changing one without the other would make the reference disagree with
  // the report. quantities must have run before, since it sizes the copy.
  void set_quantity(int m, int masterSpot, float q) {
    spots(m)->bstdpm[spot_of(m, masterSpot)] = q;
    quantity_[std::size_t(m)][std::size_t(masterSpot)] = q;
  }

  // The report type is a parameter so that the printing test can open its recording subclass in
  // the same way.
  template <class Report = Scatter>
  Report* open_scatter(MatchSet& set) {
    auto* report = new Report(&set);
    when_panel_runs(report, [report] { queue(report->panel, SPREP_ID_DONE); });
    CReport* opened = CReport::mOpen(report);
    settle();
    return static_cast<Report*>(opened);
  }

  // SciPy's fit of each pair: N, the points whose quantities are positive
  // in both members at (log10 a, log10 b), then linregress's slope,
  // intercept and r of them (left 0 below two points). Empty (the reason in
  // why) without Python and SciPy.
  struct Fit {
    int n = 0;
    double slope = 0, intercept = 0, r = 0;
  };
  // The pairs go to the script in one call as a JSON list, and its answer is read as one line per
  // pair sent, in the same order.
  std::vector<Fit> reference(const std::vector<std::pair<int, int>>& pairs, std::string* why) const {
    std::vector<Fit> fits(pairs.size());
    std::vector<std::size_t> fitted;
    std::ostringstream json;
    // With 17 significant digits a double survives the way through text unchanged.
    json.precision(17);
    json << "[";
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const std::vector<float>& a = quantity_[std::size_t(pairs[k].first)];
      const std::vector<float>& b = quantity_[std::size_t(pairs[k].second)];
      std::ostringstream xs, ys;
      xs.precision(17);
      ys.precision(17);
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Written as a negated test so that a NaN is left out as well.
        if (!(a[i] > 0 && b[i] > 0)) continue;
        // The count doubles as the test for the first point, so it may be raised only after both
        // lists have been written.
        xs << (fits[k].n ? "," : "") << std::log10(double(a[i]));
        ys << (fits[k].n ? "," : "") << std::log10(double(b[i]));
        ++fits[k].n;
      }
      // A line cannot be fitted to fewer than two points, so such pairs are not sent. The indices
      // of the others are kept: when member 2 of 5 has no positive quantity, plots 0, 4, 5 and 6
      // drop out and the first line of the answer belongs to plot 1.
      if (fits[k].n < 2) continue;
      json << (fitted.empty() ? "" : ",") << "{\"x\":[" << xs.str() << "],\"y\":[" << ys.str() << "]}";
      fitted.push_back(k);
    }
    json << "]";
    std::string out;
    if (pyrun::run(pyrun::source_file("viewing/tools/tests/scatter_reference.py"), "fit", json.str(), &out, why) !=
        pyrun::kOk)
      return {};
    std::istringstream lines(out);
    for (std::size_t k : fitted) {
      std::string line;
      if (!std::getline(lines, line)) {
        *why = "the reference script gave too few lines";
        return {};
      }
      std::istringstream fields(line);
      std::string slope, intercept, r;
      fields >> slope >> intercept >> r;
      // strtod also reads "nan" and "inf", which extracting a double from a stream would refuse.
      // That is why the fields are taken as strings first.
      fits[k].slope = std::strtod(slope.c_str(), nullptr);
      fits[k].intercept = std::strtod(intercept.c_str(), nullptr);
      fits[k].r = std::strtod(r.c_str(), nullptr);
    }
    return fits;
  }

  std::string print_pdf(CReport* r, const std::string& name) {
    dialogs.pdf = gvtest::testOutputPath(name);
    // Removed so that a file from an earlier run cannot stand in for this one.
    std::remove(dialogs.pdf.c_str());
    EXPECT_TRUE(r->mPrintAllPages()) << r->m_printer.mError();
    return dialogs.pdf;
  }

  // The order in which the report must number its plots. Four members give (1,2), (1,3), (1,4),
  // (2,3), (2,4), (3,4), which is 4 * 3 / 2 = 6 pairs.
  static std::vector<std::pair<int, int>> pairs_of(int n) {
    std::vector<std::pair<int, int>> out;
    for (int i = 1; i <= n; ++i)
      for (int j = i + 1; j <= n; ++j) out.emplace_back(i, j);
    return out;
  }

  // Text taken from a PDF may be spaced differently from what was drawn, so "N = 12" is compared
  // as "N=12". Line breaks are kept.
  static std::string without_blanks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
  }

  // Indexed by member number, then by master spot.
  std::vector<std::vector<float>> quantity_;
};

TEST_F(ScatterPlotReportTest, EachPairsPlotIsSciPysFitOfTheLogQuantitiesPositiveInBoth) {
  // These give 1, 6 and 10 pairs, and the member count also serves as the seed.
  for (int members : {2, 4, 5}) {
    SCOPED_TRACE(testing::Message() << members << " members");
    MatchSet& set = quantities(members, 60, uint32_t(members));
    // One pair without a spot positive in both: member 2 has none.
    if (members == 5)
      for (int i = 0; i < 60; ++i) set_quantity(2, i, 0);
    // The report is opened only after the quantities have been changed, so it sees the zeros of
    // member 2.
    Scatter* r = open_scatter(set);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mGetTitle(), "Scatter Plot Report - liver");
    EXPECT_NE(r->m_flags & REPORT_HIDE_EXPORT, 0u) << "no Export To Spreadsheet";
    ScatterPlotList* list = r->mPlotList();
    ASSERT_NE(list, nullptr);
    const auto pairs = pairs_of(members);
    ASSERT_EQ(list->mCount(), int32_t(pairs.size()));
    std::string why;
    const std::vector<Fit> fits = reference(pairs, &why);
    // The list of pairs is never empty here, so an empty result can only mean that the reference
    // could not be computed.
    if (fits.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(fits.size(), pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "plot " << k << " (" << pairs[k].first << "," << pairs[k].second << ")");
      EXPECT_EQ(list->mMembers(int32_t(k)), pairs[k]);
      const ScatterPlotModel* model = list->mPlot(int32_t(k));
      ASSERT_NE(model, nullptr);
      EXPECT_TRUE(model->m_show45Line);
      EXPECT_FALSE(model->m_showAxes || model->m_showLegend || model->m_showReport);
      EXPECT_EQ(model->m_scaling, SCATTER_SCALE_SYMMETRIC);
      // Both axes must cover the same range, so that the 45 degree line is the line of equal
      // quantities across the plot.
      EXPECT_EQ(model->m_xMin, model->m_yMin);
      EXPECT_EQ(model->m_xMax, model->m_yMax);
      const Fit& f = fits[k];
      EXPECT_EQ(int(model->m_points.size()), f.n);
      const std::vector<std::string> texts = list->mPlotTexts(int32_t(k));
      ASSERT_EQ(texts.size(), 5u);
      EXPECT_EQ(texts[1], "vs.");
      EXPECT_EQ(texts[3], "N = " + std::to_string(f.n));
      if (f.n < 2) {
        EXPECT_FALSE(model->mHasFit());
        EXPECT_EQ(texts[4], "r = n/a") << "no line, no correlation";
        continue;
      }
      EXPECT_NEAR(model->m_slope, f.slope, 1e-5);
      EXPECT_NEAR(model->m_intercept, f.intercept, 1e-5);
      EXPECT_NEAR(model->m_correlation, f.r, 1e-5);
      // The text shows r to six places.
      ASSERT_EQ(texts[4].rfind("r = ", 0), 0u) << texts[4];
      // The expected text has 12 characters, and one more for the minus sign of a negative r.
      EXPECT_EQ(texts[4].size(), std::string("r = 0.000000").size() + (f.r < 0 ? 1 : 0)) << texts[4];
      // Skips the four characters of "r = ". The tolerance is that of the model plus 5e-7, half a
      // unit in the sixth decimal, for the rounding of the text.
      EXPECT_NEAR(std::strtod(texts[4].c_str() + 4, nullptr), f.r, 1e-5 + 5e-7) << texts[4];
      EXPECT_EQ(texts[0], "serum gel " + std::to_string(pairs[k].first));
      EXPECT_EQ(texts[2], "serum gel " + std::to_string(pairs[k].second));
    }
    if (members == 5) {
      // Pairs (1,2) to (1,5) take indices 0 to 3, so (2,3) is at 4. This makes sure that the case
      // without points was really tested.
      EXPECT_EQ(fits[4].n, 0) << "the pair (2,3)";
    }
    delete r;
  }
}

TEST_F(ScatterPlotReportTest, TheUnitFollowsThePrintedPageOrTheScreensFontAndIsNeverZero) {
  MatchSet& set = quantities(2, 10);
  ScatterPlotList list(&set);
  const struct {
    // The expected unit is (width - 10) / 64 in whole numbers, but at least 1. A width of 1300
    // gives 1290 / 64 = 20, 1354 gives 1344 / 64 = 21, and 74 gives exactly 1. 73 gives 63 / 64 =
    // 0, which is raised to 1.
    int32_t width, unit;
  } printed[] = {{1290, 20}, {1299, 20}, {1300, 20}, {1301, 20}, {1354, 21}, {74, 1}, {73, 1}, {11, 1}};
  for (const auto& c : printed) {
    // Without a graphics context the unit comes from the page width. Further down it comes from
    // the context's font, with a width of 0.
    list.mSetCellUnit(nullptr, c.width);
    EXPECT_EQ(list.m_unit, c.unit) << c.width;
    EXPECT_EQ(list.m_cellWidth, 32 * c.unit) << c.width;
    EXPECT_EQ(list.m_cellHeight, 16 * c.unit) << c.width;
  }
  Scatter* r = open_scatter(set);
  ASSERT_NE(r, nullptr);
  vgc* screen = r->m_drawing_window->gc;
  ASSERT_NE(screen, nullptr);
  // The font has to be selected before the height is measured, or the expected unit would come
  // from whatever font was set last.
  vgi_set_font(screen, TINY_SANS_FONT, 0, 0.0f);
  const int32_t expected = std::max(int32_t(0.9 * vgi_text_height(screen, "W")), int32_t(1));
  list.mSetCellUnit(screen, 0);
  EXPECT_EQ(list.m_unit, expected);
  EXPECT_EQ(list.m_cellWidth, 32 * expected);
  // The report's window lays out with the screen's unit.
  EXPECT_EQ(r->mPlotList()->m_unit, expected);
  delete r;
}

TEST_F(ScatterPlotReportTest, TwentyMembersPrintTheirPairsRowByRowOverThePagesTheGridNeeds) {
  constexpr int kMembers = 20;
  // Twelve spots are enough, since this test is about the layout and not the fits.
  MatchSet& set = quantities(kMembers, 12);
  name_gel(kMembers, "treated serum gel 20");
  auto* r = open_scatter<PrintedScatter>(set);
  ASSERT_NE(r, nullptr);
  // 20 * 19 / 2 = 190 plots.
  const int32_t plots = kMembers * (kMembers - 1) / 2;
  ASSERT_EQ(r->mPlotList()->mCount(), plots);
  const std::string pdf = print_pdf(r, "scatter_plot_report_20.pdf");
  // Still 0 if no page was built for the printer, in which case the values below would mean
  // nothing.
  ASSERT_GT(r->pageWidth, 0);
  // 64 units are two cells of 32, so a page of ordinary width holds two plots side by side. At a
  // width of 1290 the unit is 20, the cell is 640 wide and 1290 / 640 gives 2 per row.
  EXPECT_EQ(r->unit, std::max((r->pageWidth - 10) / 64, 1));
  const int32_t cellWidth = 32 * r->unit, cellHeight = 16 * r->unit;
  EXPECT_EQ(r->perRow, std::max(r->pageWidth / cellWidth, 1));
  // Rounded up so that a last row that is not full still counts. At 2 per row the 190 plots need
  // 95 rows.
  EXPECT_EQ(r->rows, (plots + r->perRow - 1) / r->perRow);
  // Rounded down, because a row that does not fit whole goes to the next page.
  const int32_t rowsPerPage = (r->pageHeight - r->bands) / cellHeight;
  ASSERT_GT(rowsPerPage, 0);
  const int32_t pages = (r->rows + rowsPerPage - 1) / rowsPerPage;
  EXPECT_EQ(r->pages, pages);
  ASSERT_GT(pages, 1) << "the test wants more than one page";
  // Each page the next rows of plots, in order; the last row short.
  ASSERT_EQ(r->pagePlots.size(), std::size_t(pages));
  // The counter runs on across the pages, so a plot that is missing, repeated or out of order
  // fails at once.
  int32_t next = 0;
  for (const auto& page : r->pagePlots)
    for (int32_t k : page) EXPECT_EQ(k, next++);
  EXPECT_EQ(next, plots);
  if (!exptest::have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
  EXPECT_EQ(exptest::pdf_pages(pdf), pages);
  // The first page's plots are of member 1 against the others; the last
  // plot is member 19 against 20, whose name is cut.
  const std::string first = exptest::pdf_text(pdf, 1);
  EXPECT_NE(first.find("Scatter Plot"), std::string::npos) << first;
  EXPECT_NE(first.find("serum gel 2"), std::string::npos) << first;
  EXPECT_NE(first.find("vs."), std::string::npos);
  EXPECT_NE(without_blanks(first).find("N="), std::string::npos);
  const std::string last = exptest::pdf_text(pdf, pages);
  EXPECT_NE(last.find("serum gel 19"), std::string::npos) << last;
  // The name has 20 characters, so it is cut to its first 12 and three dots. "serum gel 19" has
  // just 12 and stays whole.
  EXPECT_NE(last.find("treated seru..."), std::string::npos) << last;
  EXPECT_EQ(last.find("treated serum gel 20"), std::string::npos);
  delete r;
}

TEST_F(ScatterPlotReportTest, AnExperimentWithoutMatchedSpotsGivesNoPlots) {
  MatchSet& set = experiment(3, 4);
  GelSpots* master = set.mGetGelSpots(0);
  // Clearing the master's entries before the list is made leaves no matched spot to plot.
  for (int i = 0; i < master->totspots; ++i) master->set[i] = 0;
  try {
    // The constructor itself must throw, so the line below is reached only when it did not.
    ScatterPlotList list(&set);
    ADD_FAILURE() << "plots were made";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), kScatterNoMatchedSpots);
  }
}

TEST(ScatterPlotReportNames, NamesOfMoreThan15CharactersAreCutTo12AndAnEllipsis) {
  // 15 characters stay whole and 16 are cut, which pins the limit from both sides. "Control gel
  // number 4" also shows that blanks at the cut are dropped: its first 12 characters end in a
  // blank, and the result has none before the dots.
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"gel 1", "gel 1"},
      {"exactly 15 char", "exactly 15 char"},
      {"twenty characters ok", "twenty chara..."},
      {"sixteen characte", "sixteen char..."},
      {"Control gel  number 4", "Control gel..."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scatter_report_short_name(c.name), c.shown) << c.name;
}

TEST_F(ScatterPlotReportTest, TheCommandRefusesWithItsReasons) {
  CommandRecord record{};
  record.code = kCmdScatterPlotReport;
  EXPECT_EQ(cmd_scatter_plot_report(&record), -1) << "no experiment";
  struct Case {
    const char* name;
    int members;
    // The set is passed in because it does not exist yet when the table is written. The loop makes
    // it for each case.
    std::function<void(MatchSet&)> change;
    int result;
    const char* message;
    const char* detail;
  };
  // A member awaiting detection does not count: two members with one skipped leave 2 - 1 = 1, and
  // the refusal is the same as for a single member.
  const Case cases[] = {
      {"level two", 3, [](MatchSet& s) { s.m_treelevel = 2; }, -1, kScatterOnlyLevelOne, ""},
      {"one member", 1, [](MatchSet&) {}, -1, kScatterNotApplicable, kScatterNeedsTwoMembers},
      {"two members, one awaiting detection", 2, [](MatchSet& s) { s.m_skippedMembers = 1; }, -1,
       kScatterNotApplicable, kScatterNeedsTwoMembers},
      {"unmatched", 3, [this](MatchSet&) { for (int i = 0; i < 4; ++i) unmatch(3, i); }, -1, kUnableToPrintReport,
       kNotAllMembersMatched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new experiment for each case, so a changed tree level or skipped count does not carry over
    // and hide the next reason.
    MatchSet& set = experiment(c.members, 4);
    c.change(set);
    commands.alerts.clear();
    EXPECT_EQ(cmd_scatter_plot_report(&record), c.result);
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, c.message);
    EXPECT_EQ(commands.alerts[0].detail, c.detail);
    EXPECT_TRUE(CReport::mOpenReports().empty());
  }
}

}  // namespace
