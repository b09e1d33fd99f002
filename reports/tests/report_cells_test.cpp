// Cells: where text goes in its cell, the modes a cell is shown in, the
// selection drawn and taken back, the export texts of the cell kinds, and
// the field rules of the exporter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "reports/tests/report_fixture.h"
#include "testing/window_test_util.h"
#include "window/graphics/text.h"
#include "window/images/image_display.h"
#include "window/services/image_render_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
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
// A window's draw handler that shows its image, as the image view's does.
int show_window_image(PanelEvent* e, HandlerEntry* /*entry*/) {
  if (e->type == PE_REDRAW) vgi_display_image(e->window, e->gc, &e->region, false, true);
  return 0;
}

// An image cell that shows the whole view of its window holds the window's
// picture: here a black image over the cell's grey ground, at zoom 2 with
// its corner a little inside the window.
TEST_F(ReportCells, AnImageCellShowsThePictureOfItsWindowsWholeView) {
  constexpr int kImageSide = 10, kWindowSide = 30;
  const std::vector<uint16_t> pixels(kImageSide * kImageSide, 0);
  MemoryImage image;
  image.width = image.height = kImageSide;
  image.bits = 16;
  image.pixels = pixels.data();
  image.state.mincon = 2000;
  image.state.maxcon = 28000;
  Wsitem* item = reinterpret_cast<Wsitem*>(uintptr_t(0x5150));
  image_render_attach(item, &image);
  Gvrwin* w = window(100, 100, 100 + kWindowSide - 1, 100 + kWindowSide - 1, 0x1, 0);
  w->current_slot = 0;
  w->slots[0].item = item;
  crd_system pixels_system;
  pixels_system.width = pixels_system.height = kImageSide;
  crd_system zoom_two;
  zoom_two.size_x = zoom_two.size_y = 0.5f;
  zoom_two.origin_x = zoom_two.origin_y = -2.25f;
  vgi_set_view(w->gc, &pixels_system, &zoom_two);
  ASSERT_EQ(crd_view_update(&w->gc->view), 0);
  w->mAddDrawHandler(&show_window_image, nullptr, 0);

  vgi_clear(canvas->g, TAG_FIXED_WHITE);
  CReportImageCell cell(59, 0, 99, 0, REPORT_SHOWN_EVERYWHERE | REPORT_MODE_SCREEN | REPORT_IMAGE_FIT_VIEW, w);
  EXPECT_TRUE(cell.mDraw(canvas->g));
  constexpr int kDark = 30;
  int dark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      const plat::Rgb c = canvas->at(x, y);
      dark += c.r < kDark && c.g < kDark && c.b < kDark;
    }
  // Two thirds of the window's side is image: the cell's 60 lines show
  // about 40 x 40 of it.
  EXPECT_GT(dark, 30 * 30) << "the cell shows no image";
  w->slots[0].item = nullptr;
  image_render_attach(item, nullptr);
}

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
