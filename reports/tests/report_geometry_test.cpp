// Bands and pages: sums through the mode filter, pages across then down,
// columns and fixed columns wider than the page, the export's one page,
// 32-bit counts and page numbers, typed page numbers, cell indexes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "reports/tests/report_fixture.h"

namespace {

using rtest::BandReport;
using Bounds = std::array<int32_t, 4>;  // first row, last row, first column, last column

std::vector<Bounds> page_bounds(const CReport& r) {
  std::vector<Bounds> out;
  for (int32_t n = 1; n <= r.mPageCount(); ++n) {
    const CReportPage* p = r.mPage(n);
    EXPECT_EQ(p->m_number, n);
    out.push_back({p->m_first_row, p->m_last_row, p->m_first_column, p->m_last_column});
  }
  return out;
}

TEST(ReportDimensions, SumsFollowTheModeAndTheRange) {
  CReportDimensions d;
  const struct {
    uint32_t mode;
    int32_t sum;
  } cases[] = {{REPORT_MODE_SCREEN, 10}, {REPORT_MODE_PRINTER, 30}, {REPORT_MODE_PREVIEW, 30}, {REPORT_MODE_EXPORT, 30}};
  for (const auto& c : cases) {
    d.mReset(2, c.mode);
    d.mAddSizes(REPORT_BODY_ROWS, 6, 1, REPORT_SHOWN_EVERYWHERE);  // 10 with its margins
    d.mAddSizes(REPORT_BODY_ROWS, 16, 1, REPORT_SHOWN_OFF_SCREEN);
    EXPECT_EQ(d.mSumSizes(REPORT_BODY_ROWS, -1, -1), c.sum) << std::hex << c.mode;
    EXPECT_EQ(d.mSize(REPORT_BODY_ROWS, 1), c.sum - 10) << std::hex << c.mode;
    EXPECT_EQ(d.mCount(REPORT_BODY_ROWS), 2);
  }
  EXPECT_EQ(d.mSumSizes(REPORT_BODY_ROWS, 0, -1), 0);
  EXPECT_EQ(d.mSumSizes(REPORT_BODY_ROWS, 1, 7), 20);  // past the end adds nothing
  EXPECT_EQ(d.mSumSizes(6, -1, -1), 0);
  d.mAddSizes(REPORT_HEADER_ROWS, 5, 0, REPORT_SHOWN_EVERYWHERE);
  d.mAddSizes(9, 5, 3, REPORT_SHOWN_EVERYWHERE);
  EXPECT_EQ(d.mCount(REPORT_HEADER_ROWS), 0);
  // Counts are 32-bit: a band of 40,000 entries is 40,000 entries.
  d.mAddSizes(REPORT_BODY_COLUMNS, 1, 40000, REPORT_SHOWN_EVERYWHERE);
  EXPECT_EQ(d.mCount(REPORT_BODY_COLUMNS), 40000);
  EXPECT_EQ(d.mSumSizes(REPORT_BODY_COLUMNS, -1, -1), 40000 * 5);
  d.mScale(0.5f, 2.0f);
  EXPECT_EQ(d.mSumSizes(REPORT_BODY_ROWS, -1, -1), 60);
  EXPECT_EQ(d.mSumSizes(REPORT_BODY_COLUMNS, 0, 0), 2);
  EXPECT_EQ(d.mMargin(), 1);
}

class Pagination : public rtest::ReportTest {
 protected:
  // The report laid out on the screen of a window of 400 x 300 pixels.
  void format(BandReport* r) {
    if (!r->m_drawing_window) page_window(r, 400, 300);
    ASSERT_EQ(r->mFormat(), 0);
  }
};

TEST_F(Pagination, PagesRunAcrossThenDown) {
  // The page is the window's drawable box: 399 x 299 pixels to its last corner.
  const int W = 399, H = 299;
  struct Case {
    const char* name;
    std::vector<int32_t> fixed, columns, header, rows, footer;
    std::vector<Bounds> pages;
  };
  const Case cases[] = {
      {"a column wider than the page has a page of its own",
       {}, {100, W + 50, 100, 100}, {}, {10}, {},
       {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, 3}}},
      {"fixed columns wider than the page leave one body column a page",
       {W + 10}, {10, 10, 10}, {}, {10}, {},
       {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, 2}}},
      {"two column ranges by three row ranges: six pages, rows first",
       {}, {250, 250}, {20}, {150, 150, 150}, {20},
       {{0, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 0, 0}, {1, 1, 1, 1}, {2, 2, 0, 0}, {2, 2, 1, 1}}},
      {"rows that all fit make one row range",
       {}, {300, 300, 300}, {}, {10, 10, 10}, {},
       {{0, 2, 0, 0}, {0, 2, 1, 1}, {0, 2, 2, 2}}},
      {"the fixed columns and the bands take their room on every page",
       {100}, {140, 140, 140}, {50}, {90, 90, 90}, {50},
       {{0, 1, 0, 1}, {0, 1, 2, 2}, {2, 2, 0, 1}, {2, 2, 2, 2}}},
      {"no body rows: pages of the columns alone", {}, {300, 300}, {20}, {}, {}, {{-1, -1, 0, 0}, {-1, -1, 1, 1}}},
      {"neither rows nor columns: one page", {}, {}, {20}, {}, {}, {{-1, -1, -1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandReport r;
    r.fixed = c.fixed, r.columns = c.columns, r.header = c.header, r.rows = c.rows, r.footer = c.footer;
    format(&r);
    ASSERT_EQ(r.m_page_width, W);
    ASSERT_EQ(r.m_page_height, H);
    EXPECT_EQ(page_bounds(r), c.pages);
  }
}

TEST_F(Pagination, ARowShownOffTheScreenTakesNoRoomThereAndTheExportIsOnePage) {
  BandReport r;
  r.rows = {120, 120, 120, 120};
  r.columns = {500, 500};
  r.row_mask = REPORT_SHOWN_OFF_SCREEN;
  format(&r);
  // On the screen the rows measure nothing: all of them fit one page.
  EXPECT_EQ(page_bounds(r), (std::vector<Bounds>{{0, 3, 0, 0}, {0, 3, 1, 1}}));
  EXPECT_EQ(r.mRowExtent(REPORT_BODY_ROWS, 2).m_top, r.mRowExtent(REPORT_BODY_ROWS, 2).m_bottom);
  r.mPushMode(REPORT_MODE_EXPORT);
  ASSERT_EQ(r.mFormat(), 0);
  EXPECT_EQ(r.m_page_height, 480);
  EXPECT_EQ(r.m_page_width, 1000);
  EXPECT_EQ(page_bounds(r), (std::vector<Bounds>{{0, 3, 0, 1}}));
  EXPECT_EQ(r.mCellRect(REPORT_BODY_ROWS, 3, REPORT_BODY_COLUMNS, 1), CWindowRect(120, 500, 1000, 0));
  r.mPopMode();
}

TEST_F(Pagination, ReformattingStaysOnThePageOfTheSameRowAndColumn) {
  BandReport r;
  r.rows = std::vector<int32_t>(10, 100);
  r.columns = {300, 300};
  format(&r);  // two rows a page: 5 row ranges by 2 column ranges
  ASSERT_EQ(r.mPageCount(), 10);
  r.mSetCurrentPage(r.mPage(8));  // rows 6-7, column 1
  // A taller window: three rows a page.
  Gvrwin* taller = window(0, 0, 399, 349);
  r.m_drawing_window = taller;
  ASSERT_EQ(r.mFormat(), 0);
  ASSERT_EQ(r.mPageCount(), 8);
  EXPECT_EQ(r.mCurrentPage()->m_first_row, 6);
  EXPECT_EQ(r.mCurrentPage()->m_first_column, 1);
}

TEST_F(Pagination, TypedPageNumbersAreClampedToThePages) {
  BandReport r;
  r.rows = std::vector<int32_t>(5, 250);
  r.columns = {100};
  format(&r);
  ASSERT_EQ(r.mPageCount(), 5);
  const struct {
    const char* typed;
    int32_t page;
  } cases[] = {{"0", 1}, {"-3", 1}, {"x", 1}, {"", 1}, {"99", 5}, {"4", 4}, {"99999999999999999999", 5}};
  for (const auto& c : cases) {
    std::snprintf(r.m_page_number_text, sizeof r.m_page_number_text, "%s", c.typed);
    r.mGoToTypedPage();
    ASSERT_NE(r.mCurrentPage(), nullptr);
    EXPECT_EQ(r.mCurrentPage()->m_number, c.page) << "typed " << c.typed;
  }
  // The tool buttons stop at the ends.
  EXPECT_TRUE(r.mGoToPage(REPORT_ID_NEXT_PAGE));
  EXPECT_EQ(r.mCurrentPage()->m_number, 5);
  EXPECT_TRUE(r.mGoToPage(REPORT_ID_FIRST_PAGE));
  EXPECT_TRUE(r.mGoToPage(REPORT_ID_PREVIOUS_PAGE));
  EXPECT_EQ(r.mCurrentPage()->m_number, 1);
  EXPECT_FALSE(r.mGoToPage(REPORT_ID_EXPORT));
}

// A report of 12,345 pages numbers, counts and shows all of them.
TEST_F(Pagination, PageNumbersAndTextsHoldCountsPastTenThousand) {
  BandReport r;
  r.rows = std::vector<int32_t>(12345, 250);
  r.columns = {100};
  format(&r);
  ASSERT_EQ(r.mPageCount(), 12345);
  EXPECT_EQ(r.mPage(12345)->m_first_row, 12344);
  r.mUpdatePageCountText();
  EXPECT_STREQ(r.m_page_count_text, "of 12345");
  std::snprintf(r.m_page_number_text, sizeof r.m_page_number_text, "12001");
  r.mGoToTypedPage();
  EXPECT_EQ(r.mCurrentPage()->m_number, 12001);
  r.mUpdatePageNumberText();
  EXPECT_STREQ(r.m_page_number_text, "12001");
  std::string page;
  r.mGetPageText(&page);
  EXPECT_EQ(page, "page 12001 of 12345");
}

TEST_F(Pagination, CellIndexesAre64BitAndAutomaticOnesCountDown) {
  const struct {
    int32_t row, column;
  } cases[] = {{0, 0}, {1, 2}, {40000, 3}, {70000, 65535}, {2147483647, 11}};
  for (const auto& c : cases) {
    ReportCellIndex index = CReport::mMakeCellIndex(c.row, c.column);
    EXPECT_EQ(index, int64_t(c.row) * 65536 + c.column);
    int32_t row = -1, column = -1;
    CReport::mSplitCellIndex(index, &row, &column);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
  }
  BandReport r;
  r.rows = {10};
  r.columns = {10};
  format(&r);
  // Without a current page nothing is added.
  CReportPage* page = r.mCurrentPage();
  r.mSetCurrentPage(nullptr);
  EXPECT_EQ(r.mAddCell(std::make_unique<CReportCell>(1, 0, 1, 0, 0, 0), REPORT_AUTO_INDEX), 0);
  r.mSetCurrentPage(page);
  EXPECT_EQ(r.mAddCell(std::make_unique<CReportCell>(1, 0, 1, 0, 0, 0), REPORT_AUTO_INDEX), -2);
  EXPECT_EQ(r.mAddCell(std::make_unique<CReportCell>(1, 0, 1, 0, 0, 0), REPORT_AUTO_INDEX), -3);
  // Formatting again does not start them over.
  ASSERT_EQ(r.mFormat(), 0);
  EXPECT_EQ(r.mAddCell(std::make_unique<CReportCell>(1, 0, 1, 0, 0, 0), REPORT_AUTO_INDEX), -4);
  EXPECT_EQ(r.mCurrentPage()->m_cells.back()->m_flags & REPORT_MODE_BITS, REPORT_MODE_SCREEN);
}

}  // namespace
