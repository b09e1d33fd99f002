// Cells: where text goes in its cell, the modes a cell is shown in, the
// selection drawn and taken back, the export texts of the cell kinds, and
// the field rules of the exporter.
#include <gtest/gtest.h>

#include <memory>

#include "reports/tests/report_fixture.h"
#include "testing/window_test_util.h"
#include "window/graphics/text.h"
#include "platform/system.h"

namespace {

class ReportCells : public rtest::ReportTest {
 protected:
  // Made after the colours of the test: the canvas keeps their palette.
  void SetUp() override {
    rtest::ReportTest::SetUp();
    canvas_ = std::make_unique<wtest::Canvas>(200, 60);
    canvas = canvas_.get();
  }
  void TearDown() override {
    canvas_.reset();
    rtest::ReportTest::TearDown();
  }
  std::unique_ptr<wtest::Canvas> canvas_;
  wtest::Canvas* canvas = nullptr;
};

TEST_F(ReportCells, TextIsPlacedByItsAlignmentAndCentredUpAndDown) {
  CReportCellDesc d;
  d.top = 29, d.left = 0, d.right = 99, d.bottom = 10;
  d.text = "12.5";
  vgi_set_font(canvas->g, d.font, 0, 0.0f);
  const int tw = vgi_text_width(canvas->g, d.text.c_str()), th = vgi_text_height(canvas->g, d.text.c_str());
  const struct {
    uint32_t align;
    int x;
  } cases[] = {{REPORT_CELL_RIGHT, 100 - 3 - tw}, {REPORT_CELL_CENTRED, (100 - tw) / 2}, {1, 3}, {0, 3}};
  for (const auto& c : cases) {
    d.flags = c.align;
    CReportTextCell cell(d);
    cell.m_margin = 3;
    ASSERT_TRUE(cell.mPlaceText(canvas->g));
    EXPECT_EQ(cell.m_text_x, c.x) << c.align;
    EXPECT_EQ(cell.m_text_y, 10 + (19 - th + 1) / 2);
  }
  CReportTextCell cell(d);
  EXPECT_FALSE(cell.mPlaceText(nullptr));
}

TEST_F(ReportCells, ACellIsDrawnOnlyInTheModesItIsShownIn) {
  CReportCell screen(20, 0, 20, 0, TAG_FIXED_RED, REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_FILL | REPORT_MODE_SCREEN);
  EXPECT_FALSE(screen.mIsShown());
  EXPECT_FALSE(screen.mDraw(canvas->g));
  CReportCell printer(20, 0, 20, 0, TAG_FIXED_RED, REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_FILL | REPORT_MODE_PRINTER);
  EXPECT_TRUE(printer.mIsShown());
  EXPECT_TRUE(printer.mDraw(canvas->g));
  EXPECT_EQ(canvas->at(10, 10), wtest::tagColor(TAG_FIXED_RED));
  EXPECT_FALSE(printer.mDraw(nullptr));
}

TEST_F(ReportCells, ASelectionIsDrawnAndTakenBackOnce) {
  vgi_clear(canvas->g, TAG_FIXED_WHITE);
  // No fill of its own: only the highlight paints it.
  CReportCell cell(20, 0, 20, 0, TAG_FIXED_WHITE, REPORT_SHOWN_SCREEN | REPORT_MODE_SCREEN);
  cell.m_selected = true;
  EXPECT_TRUE(cell.mDraw(canvas->g));
  EXPECT_EQ(canvas->at(10, 10), wtest::tagColor(REPORT_TAG_SELECTED_FILL));
  cell.m_selected = false;
  cell.m_selection_changed = true;
  EXPECT_TRUE(cell.mDraw(canvas->g));
  EXPECT_EQ(canvas->at(10, 10), wtest::tagColor(TAG_FIXED_WHITE));
  EXPECT_FALSE(cell.m_selection_changed);
  // Cells made for paper show no selection.
  CReportCell paper(20, 0, 20, 0, TAG_FIXED_WHITE, REPORT_SHOWN_PRINTER | REPORT_MODE_PRINTER);
  paper.m_selected = true;
  EXPECT_FALSE(paper.mDrawSelection(canvas->g));
}

// Text cells write their text, plain cells an empty field, pixmaps and
// images a word in their place; a comma field is quoted where it must be.
TEST_F(ReportCells, EachKindOfCellWritesItsField) {
  auto* band = new rtest::BandReport;
  band->rows = {30};
  band->columns = {80};
  ASSERT_NE(open(band), nullptr);
  CReportExporter& e = band->m_exporter;
  e.m_requested = true;
  e.m_destination_kind = STREAM_CLIPBOARD;
  e.mSetSeparator(kExportComma);
  ASSERT_TRUE(e.mOpen());
  const uint32_t exported = REPORT_SHOWN_EXPORT | REPORT_MODE_EXPORT;
  CReportCellDesc d;
  d.flags = exported;
  d.text = "a,\"b\"";
  EXPECT_TRUE(CReportTextCell(d).mExport(&e));
  EXPECT_TRUE(CReportCell(1, 0, 1, 0, 0, exported).mExport(&e)) << "a plain cell is an empty field";
  EXPECT_TRUE(CReportPixMapCell(1, 0, 1, 0, exported, nullptr).mExport(&e));
  EXPECT_TRUE(CReportImageCell(1, 0, 1, 0, exported, nullptr).mExport(&e));
  d.flags = REPORT_SHOWN_PRINTER | REPORT_MODE_EXPORT;
  EXPECT_FALSE(CReportTextCell(d).mExport(&e)) << "not for the export";
  e.m_selection_only = true;
  d.flags = exported;
  EXPECT_FALSE(CReportTextCell(d).mExport(&e)) << "not selected";
  e.m_new_row_pending = true;
  CReportTextCell selected(d);
  selected.m_selected = true;
  EXPECT_TRUE(selected.mExport(&e));
  ASSERT_TRUE(e.mClose(nullptr, ""));
  EXPECT_EQ(plat::clipboardText(), "\"a,\"\"b\"\"\",,PIXMAP UNAVAILABLE,IMAGE UNAVAILABLE\r\n\"a,\"\"b\"\"\"");
  EXPECT_FALSE(e.mWriteField("late"));
}

// Cells whose centres lie 5 pixels apart share a line; 6 start a new one.
TEST_F(ReportCells, ALineEndsWhereTheCentresDrawApart) {
  rtest::BandReport r;
  r.m_last_exported = CWindowRect(20, 0, 10, 10);  // centre 15
  for (int32_t d : {0, 5, -5}) {
    r.m_exporter.m_new_row_pending = false;
    EXPECT_FALSE(r.mCheckNewExportRow(CReportCell(20 + d, 20, 30, 10 + d, 0, 0))) << d;
    EXPECT_FALSE(r.m_exporter.m_new_row_pending);
  }
  for (int32_t d : {6, -6, 400}) EXPECT_TRUE(r.mCheckNewExportRow(CReportCell(20 + d, 20, 30, 10 + d, 0, 0))) << d;
  EXPECT_TRUE(r.m_exporter.m_new_row_pending);
}

}  // namespace
