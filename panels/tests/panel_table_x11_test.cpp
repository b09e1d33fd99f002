// A panel table as a user sees it under a window manager: header row with
// the sort mark, row headers, labels, check boxes and check toggles, and
// the vertical scroll bar of a window of five rows.
#include <gtest/gtest.h>

#include <memory>

#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/panel_table.h"
#include "panels/scroll_bars.h"
#include "testing/panel_x11_fixture.h"

namespace {

class TableScreenshotPanel : public CPanel {
 public:
  std::unique_ptr<CPanelTable> table;
  TableScreenshotPanel() {
    table = std::make_unique<CPanelTable>(this, 100, 9, 4, 5, nullptr);
    CPanelTable& t = *table;
    const char* titles[] = {"Spot", "Volume", "Matched", "Flag"};
    const int kinds[] = {TABLE_CELL_LABEL, TABLE_CELL_LABEL, TABLE_CELL_CHECK_BOX, TABLE_CELL_CHECK_TOGGLE};
    const int sorts[] = {TABLE_SORT_INTEGER, TABLE_SORT_REAL, TABLE_SORT_ON_STATE, TABLE_SORT_NONE};
    for (int c = 0; c < 4; ++c) {
      t.mSetColumnKind(c, kinds[c]);
      t.mSetColumnType(c, sorts[c]);
      t.mSetCellText(TABLE_HEADER_ROW, c, titles[c]);
    }
    t.mSetColumnWidth(1, 10);
    t.mSetCellText(TABLE_HEADER_ROW, TABLE_ROW_HEADERS, "#");
    const double volumes[] = {1520.5, 88.25, 403.0, 2210.75, 12.5, 640.0, 975.25, 301.5, 47.0};
    for (int r = 0; r < 9; ++r) {
      t.mFormatCell(r, TABLE_ROW_HEADERS, "%d", r + 1);
      t.mFormatCell(r, 0, "%d", 1200 + 37 * r);
      t.mFormatCell(r, 1, "%.2f", volumes[r]);
      t.mSetCellText(r, 2, r % 3 ? "yes" : "no");
      t.mSetCellText(r, 3, "mark");
    }
  }
  ~TableScreenshotPanel() override { table.reset(); }
  void mBuildControls() override {
    PanelBuilder b(this);
    table->mBuildControls(b, ROW_NEW);
  }
};

TEST_F(X11Test, PanelTableSortedByVolumeWithAWindowOfFiveRows) {
  GV_SKIP_WITHOUT_X11();
  scrollbar_install_hooks();
  auto panel = std::make_unique<TableScreenshotPanel>();
  panel->mSetTitle("Spot table");
  panel->mShow(PNL_OPEN_MODELESS);
  serve(300);
  CPanelTable& t = *panel->table;
  for (int r = 0; r < 9; ++r) t.mSetCellChecked(r, 2, r % 3 != 0);
  t.mSetCellChecked(1, 3, true);
  t.mSortByColumn(1);  // volumes ascending, the sort mark on their header
  t.mScrollRowToTop(3);
  serve(500);
  EXPECT_EQ(t.mGetFirstVisibleRow(), 3);
  EXPECT_STREQ(t.mGetCellText(0, 1), "12.50");
  plat::Surface shot = screenshot("panel_table");
  EXPECT_GT(shot.width(), 0);
  panel.reset();
}

}  // namespace
