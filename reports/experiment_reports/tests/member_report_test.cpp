// The member report: an annotation's first line and its cut to the legend's
// column, the legend's rows of the annotated spots read back from the
// spreadsheet export by Python's csv as the window shows them, a legend
// longer than a page printed over pages that each show the image (read
// back with pdfinfo and pdftotext), the spots the options narrow the list
// to, and the panel's offers and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "reports/experiment_reports/member_report.h"
#include "reports/experiment_reports/spot_report_lists.h"
#include "reports/experiment_reports/tests/spot_reports_fixture.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {

using Members = exptest::Spied<MemberReport>;

// The printer's pages as they are built: the legend texts of each page and
// whether it holds the image.
class PrintedMembers : public Members {
 public:
  using Members::Members;
  std::vector<std::vector<std::string>> pageLegends;
  std::vector<bool> pageImages;
  int pages = 0;

  void mBuildCells(vgc* g) override {
    Members::mBuildCells(g);
    if (mCurrentMode() != REPORT_MODE_PRINTER) return;
    pages = mPageCount();
    std::vector<std::string> legend;
    bool image = false;
    const CWindowRect body = mBandRect(REPORT_BODY_ROWS);
    for (const auto& cell : mCurrentPage()->m_cells) {
      image = image || dynamic_cast<const ImageReportCell*>(cell.get()) != nullptr;
      // The legend's cells are the text cells of the body rows.
      auto* text = dynamic_cast<const CReportTextCell*>(cell.get());
      if (text && cell->m_rect.m_top <= body.m_top && cell->m_rect.m_bottom >= body.m_bottom)
        legend.push_back(text->m_text);
    }
    pageLegends.push_back(legend);
    pageImages.push_back(image);
  }
};

int32_t mrep_chooser_row(int row) { return POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + row; }

class MemberReports : public sptest::SpotReportTest {
 protected:
  // Opens the report; the steps set the panel's controls, then Done.
  template <class Report = Members>
  Report* open_members(MatchSet& set, std::type_identity_t<std::function<void(Report*, std::function<void()>)>> steps) {
    return open_report<Report>(set, [steps](Report* r) {
      steps(r, [r] { queue(r->panel, MREP_ID_DONE); });
    });
  }
  // The legend of the category picked in the chooser's row, then Done.
  template <class Report = Members>
  Report* open_legend(MatchSet& set, int categoryRow = 0) {
    return open_members<Report>(set, [categoryRow](Report* r, std::function<void()> done) {
      pick(r->panel, MREP_ID_CHOOSE_CATEGORY, categoryRow, [r, done] {
        toggle(r->panel, MREP_ID_LABEL_LEGEND);
        done();
      });
    });
  }
  // The pick button's chooser answered with the row; the step runs once the
  // panel runs again.
  static void pick(CPanel* panel, int32_t button, int row, std::function<void()> then) {
    queue(panel, button);
    atest::when(
        [row] {
          pnl* p = atest::top_panel();
          return p && pnl_find(p, mrep_chooser_row(row)) && gfx_cursor_depth() > 0;
        },
        [row, panel, then] {
          front_queue(mrep_chooser_row(row));
          atest::when([panel] { return atest::top_panel() == panel->mGetRecord() && panel->mRunningModally(); },
                      then);
        });
  }
  // The annotations of "Identity" for the spots (by index) and of "Origin"
  // for spot 1.
  sptest::AnnotationStore& identities(MatchSet& set, const std::map<int, std::string>& texts) {
    sptest::AnnotationStore& store = annotations(set);
    std::map<int64_t, std::string> byKey;
    for (const auto& [spot, text] : texts) byKey[ssp(spot)] = text;
    store.add("Identity", byKey);
    store.add("Origin", {{ssp(1), "plasma"}});
    return store;
  }
  // The spots in ascending SSP order.
  std::vector<int> by_ssp(std::vector<int> spots) const {
    std::stable_sort(spots.begin(), spots.end(), [](int a, int b) { return ssp(a) < ssp(b); });
    return spots;
  }
};

// ---- the legend's texts ----

TEST_F(MemberReports, AnEntrysFirstLineIsItsLegendCutToTheColumnWithTwoDots) {
  const struct {
    const char* text;
    const char* line;
  } lines[] = {
      {"Albumin\r\nserum", "Albumin"},  // CR LF ends the line
      {"Albumin\rserum", "Albumin"},    // else CR
      {"Albumin\nserum", "Albumin\nserum"},  // a line feed alone does not
      {"\r\nserum", ""},
      {"Albumin", "Albumin"},
  };
  for (const auto& c : lines) EXPECT_EQ(member_report_first_line(c.text), c.line) << c.text;

  MatchSet& set = numbered(2, 3);
  Members* r = open_members(set, [](Members*, std::function<void()> done) { done(); });
  ASSERT_NE(r, nullptr);
  vgc* g = r->m_drawing_window->gc;
  vgi_set_font(g, TINY_SANS_BOLD_FONT, 0, 0.0f);
  auto width = [g](const char* text) { return int32_t(vgi_text_width(g, text)); };
  const struct {
    const char* line;
    int32_t width;
    const char* legend;
  } cuts[] = {
      {"abcdefghijkl", width("abcdefgh"), "abcde.."},  // 8 fit: 5 and the dots
      {"abc", width("abcdefgh"), "abc"},               // all fit
      {"abcdefgh", width("abcdefgh"), "abcdefgh"},     // just fit
      {"abcd", width("ab"), ".."},                     // fewer than 3 fit: the dots alone
      {"abc", width("a"), ""},                         // 3 characters that do not fit: nothing
      {"", width("a"), ""},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(member_report_legend_text(g, c.line, c.width), c.legend);
  }
  delete r;
}

// ---- the legend's rows, shown and exported ----

// "SSP + Legend" of a category: the image row holds the image and the heads
// "SSP" and "Annotation"; a row per annotated spot in SSP order holds its
// SSP number and its entry's first line, a line wider than a third of the
// page cut with "..". The spreadsheet export, read back by Python's csv,
// holds those texts, row for row as the window shows them.
TEST_F(MemberReports, TheLegendListsTheAnnotatedSpotsAndItsExportReadsBackAsShown) {
  MatchSet& set = numbered(2, 8);
  const std::string longName(400, 'x');
  identities(set, {{0, "Albumin"},
                   {2, "Transferrin\r\nbeta-1 globulin"},
                   {3, "Haptoglobin, \"alpha\" chain " + longName},
                   {5, "Actin"},
                   {6, "Keratin; type II"}});
  Members* r = open_legend(set);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mOptions().labelKind, MREP_LABEL_LEGEND);
  EXPECT_TRUE(r->mOptions().useCategory);
  EXPECT_EQ(r->mOptions().categoryName, "Identity");
  // Only the annotated spots, in SSP order.
  const std::vector<int> annotated = by_ssp({0, 2, 3, 5, 6});
  EXPECT_EQ(std::vector<int>(r->mSpotList().begin(), r->mSpotList().end()), annotated);
  EXPECT_EQ(std::vector<int>(r->mLegendSpots().begin(), r->mLegendSpots().end()), annotated);

  std::vector<std::string> window = exptest::shown_texts(r);
  ASSERT_GE(window.size(), 2u);
  std::vector<std::string> expected = {kMrepLegendSsp, kMrepLegendAnnotation};
  std::map<int, std::string> firstLines = {{0, "Albumin"}, {2, "Transferrin"}, {5, "Actin"}, {6, "Keratin; type II"}};
  std::string cut;
  ASSERT_EQ(r->mLegendTexts().size(), annotated.size());
  for (std::size_t i = 0; i < annotated.size(); ++i) {
    const int s = annotated[i];
    expected.push_back(ssp_format(ssp(s)));
    const std::string legend = r->mLegendTexts()[i];
    if (s == 3) {
      cut = legend;
      ASSERT_GT(cut.size(), 2u);
      EXPECT_EQ(cut.substr(cut.size() - 2), "..");
      EXPECT_EQ(("Haptoglobin, \"alpha\" chain " + longName).rfind(cut.substr(0, cut.size() - 2), 0), 0u);
      vgi_set_font(r->m_drawing_window->gc, r->mStyle().headingFont, 0, 0.0f);
      EXPECT_LE(vgi_text_width(r->m_drawing_window->gc, cut.c_str()), r->m_page_width / 3 + 1);
    } else {
      EXPECT_EQ(legend, firstLines[s]);
    }
    expected.push_back(legend);
  }
  EXPECT_EQ(window, expected) << "the window shows the heads and the legend, not the title or the footer";

  std::string why;
  const auto rows = exported_rows(r, dir.path("legend.csv"), &why);
  if (rows.empty()) GTEST_SKIP() << why;
  // The heading, the image row with the heads, a row per legend entry (the
  // image's column holds nothing there), the footer.
  std::vector<std::vector<std::string>> want = {{kMrepHeading}, {"IMAGE UNAVAILABLE", kMrepLegendSsp, kMrepLegendAnnotation}};
  for (std::size_t i = 2; i + 1 < expected.size(); i += 2) want.push_back({expected[i], expected[i + 1]});
  ASSERT_EQ(rows.size(), want.size() + 1) << testing::PrintToString(rows);
  EXPECT_EQ(std::vector<std::vector<std::string>>(rows.begin(), rows.end() - 1), want);
  EXPECT_EQ(rows.back().size(), 3u);
  delete r;
}

// A category of no entries for the listed spots: the legend's columns and
// heads, no rows.
TEST_F(MemberReports, ALegendOfNoEntriesShowsItsHeadsAlone) {
  MatchSet& set = numbered(2, 6);
  identities(set, {{0, "Albumin"}}).add("Unused", {});
  Members* r = open_legend(set, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mOptions().categoryName, "Unused");
  EXPECT_TRUE(r->mLegendSpots().empty());
  EXPECT_TRUE(r->mSpotList().empty());
  EXPECT_EQ(exptest::shown_texts(r), (std::vector<std::string>{kMrepLegendSsp, kMrepLegendAnnotation}));
  EXPECT_EQ(r->m_dimensions.mCount(REPORT_BODY_COLUMNS), 3);
  EXPECT_EQ(r->m_dimensions.mCount(REPORT_BODY_ROWS), 0);
  delete r;
}

// ---- printing ----

// A legend of more rows than a page holds goes on over further pages, each
// showing the image again and the next rows; the PDF has those pages and
// every SSP number once in the legend.
TEST_F(MemberReports, ALegendLongerThanAPageGoesOnOverPagesEachWithTheImage) {
  constexpr int kSpots = 150;
  MatchSet& set = numbered(2, kSpots);
  std::map<int, std::string> texts;
  for (int i = 0; i < kSpots; ++i) texts[i] = "protein " + std::to_string(i);
  identities(set, texts);
  auto* r = open_legend<PrintedMembers>(set);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->mLegendSpots().size(), std::size_t(kSpots));
  const std::string pdf = print_pdf(r, "member_report_legend.pdf");
  ASSERT_GT(r->pages, 1) << "the test wants more than one page";
  ASSERT_EQ(r->pageLegends.size(), std::size_t(r->pages));
  std::vector<std::string> printed;
  for (int p = 0; p < r->pages; ++p) {
    EXPECT_TRUE(r->pageImages[std::size_t(p)]) << "page " << p + 1;
    EXPECT_FALSE(r->pageLegends[std::size_t(p)].empty()) << "page " << p + 1;
    printed.insert(printed.end(), r->pageLegends[std::size_t(p)].begin(), r->pageLegends[std::size_t(p)].end());
  }
  // The pages' rows, in turn, are the legend in SSP order.
  std::vector<std::string> legend;
  for (std::size_t i = 0; i < r->mLegendSpots().size(); ++i) {
    legend.push_back(ssp_format(ssp(r->mLegendSpots()[i])));
    legend.push_back(r->mLegendTexts()[i]);
  }
  EXPECT_EQ(printed, legend);
  if (!exptest::have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
  EXPECT_EQ(exptest::pdf_pages(pdf), r->pages);
  std::vector<int> seen(kSpots, 0);
  for (int page = 1; page <= r->pages; ++page) {
    const std::string text = exptest::pdf_text(pdf, page);
    EXPECT_NE(text.find(kMrepHeading), std::string::npos) << page;
    EXPECT_NE(text.find(kMrepLegendAnnotation), std::string::npos) << page;
    const auto& rows = r->pageLegends[std::size_t(page) - 1];
    for (std::size_t i = 0; i + 1 < rows.size(); i += 2)
      EXPECT_NE(text.find(rows[i + 1]), std::string::npos) << "page " << page << ": " << rows[i + 1];
    for (int i = 0; i < kSpots; ++i) seen[std::size_t(i)] += sptest::count_number(text, ssp_format(ssp(i)));
  }
  for (int i = 0; i < kSpots; ++i) EXPECT_EQ(seen[std::size_t(i)], 1) << "spot " << i;
  delete r;
}

// ---- the spots ----

// All matched spots, those of an analysis set, and either narrowed to the
// spots the category annotates; a spot matched in no member and a spot no
// longer valid are never listed; the list goes in SSP order.
TEST_F(MemberReports, TheSpotsAreTheMatchedOrTheSetsNarrowedToTheAnnotatedInSspOrder) {
  const struct {
    const char* name;
    bool inSet, category;
    std::vector<int> spots;
  } cases[] = {
      {"all matched", false, false, {0, 1, 2, 4, 5, 6, 8, 9}},
      {"the set's", true, false, {1, 2, 4}},
      {"the annotated", false, true, {0, 2, 4, 9}},
      {"the set's annotated", true, true, {2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MatchSet& set = numbered(2, 10);
    // Spot 3 is matched in no member, spot 7 no longer valid.
    for (int m = 1; m <= 2; ++m) unmatch(m, 3);
    set.mGetGelSpots(0)->set[7] &= ~uint32_t(GSP_VALID);
    analysis_set(set, "Acute phase", {1, 2, 3, 4});
    identities(set, {{0, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {9, "e"}});
    const bool inSet = c.inSet, category = c.category;
    Members* r = open_members(set, [inSet, category](Members* report, std::function<void()> done) {
      std::function<void()> next = done;
      if (category)
        next = [report, done] { pick(report->panel, MREP_ID_CHOOSE_CATEGORY, 0, done); };
      if (inSet) {
        const std::function<void()> after = next;
        next = [report, after] { pick(report->panel, MREP_ID_CHOOSE_SET, 0, after); };
      }
      next();
    });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mOptions().spotChoice, c.inSet ? MREP_SPOTS_IN_SET : MREP_SPOTS_MATCHED);
    EXPECT_EQ(std::vector<int>(r->mSpotList().begin(), r->mSpotList().end()), by_ssp(c.spots));
    delete r;
  }
}

// ---- the panel ----

// Without annotations the category and the annotation labels are not
// offered; with a store of no categories the pick says so; with them, the
// checks of Done: a set chosen without a name, a category switched on
// without one, then a category picked.
TEST_F(MemberReports, ThePanelOffersTheAnnotationsOnlyWithCategoriesAndChecksDone) {
  MatchSet& set = numbered(2, 5);
  std::map<int32_t, bool> enabled;
  Members* r = open_members(set, [&enabled](Members* report, std::function<void()> done) {
    for (int32_t id : {MREP_ID_USE_CATEGORY, MREP_ID_CATEGORY_NAME, MREP_ID_CHOOSE_CATEGORY, MREP_ID_LABEL_ANNOTATION,
                       MREP_ID_ANNOTATION_FORMAT, MREP_ID_LABEL_LEGEND, MREP_ID_IN_SET, MREP_ID_LABEL_SSP})
      enabled[id] = report->panel->mIsEnabled(id);
    // A kind not offered is not taken.
    toggle(report->panel, MREP_ID_LABEL_LEGEND);
    done();
  });
  ASSERT_NE(r, nullptr);
  for (auto [id, on] : enabled) EXPECT_EQ(on, id == MREP_ID_LABEL_SSP) << id;
  EXPECT_EQ(r->mOptions().labelKind, MREP_LABEL_SSP);
  delete r;

  // A store without categories: the pick button says there are none.
  annotations(set);
  r = open_members(set, [](Members* report, std::function<void()> done) {
    queue(report->panel, MREP_ID_CHOOSE_CATEGORY);
    done();
  });
  ASSERT_NE(r, nullptr);
  delete r;
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, kMrepNoAnnotations);

  // Categories and a set: Done refuses a set without a name, then a
  // category switched on without one; the panel stays open each time.
  commands.alerts.clear();
  identities(set, {{0, "a"}});
  analysis_set(set, "Acute phase", {1, 2});
  int stayed = 0;
  auto* report = new Members(&set);
  when_panel_runs(report, [&, report] {
    // The check box first: each event's update shows the options again, and
    // a radio's event is taken by its control, not by its state.
    toggle(report->panel, MREP_ID_USE_CATEGORY);
    toggle(report->panel, MREP_ID_IN_SET);
    queue(report->panel, MREP_ID_DONE);
    atest::when([&] { return commands.alerts.size() == 1; },
                [&, report] {
                  stayed += report->panel->mRunningModally();
                  toggle(report->panel, MREP_ID_ALL_MATCHED);
                  queue(report->panel, MREP_ID_DONE);
                  atest::when([&] { return commands.alerts.size() == 2; },
                              [&, report] {
                                stayed += report->panel->mRunningModally();
                                // The category picked: Done takes it.
                                pick(report->panel, MREP_ID_CHOOSE_CATEGORY, 0,
                                     [report] { queue(report->panel, MREP_ID_DONE); });
                              });
                });
  });
  r = static_cast<Members*>(CReport::mOpen(report));
  settle();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(commands.alerts.size(), 2u);
  EXPECT_EQ(commands.alerts[0].message, kSpotReportSpecifySet);
  EXPECT_EQ(commands.alerts[1].message, kMrepSpecifyCategory);
  EXPECT_EQ(stayed, 2);
  EXPECT_EQ(r->mOptions().spotChoice, MREP_SPOTS_MATCHED);
  EXPECT_TRUE(r->mOptions().useCategory);
  EXPECT_EQ(r->mOptions().categoryName, "Identity");
  EXPECT_EQ(std::vector<int>(r->mSpotList().begin(), r->mSpotList().end()), std::vector<int>{0});
  delete r;
}

}  // namespace
