// A multi-select list on a real X server under a window manager: columns
// under their titles, icons, a disabled row, two selected rows and the
// scroll bar of a list that shows five of its eight rows.
#include <gtest/gtest.h>

#include <memory>

#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "window/panels/icon_table.h"
#include "testing/panel_x11_fixture.h"

namespace {

class MslScreenPanel : public CPanel {
 public:
  std::unique_ptr<CMultiSelectList> list;
  void mBuildControls() override {
    PanelBuilder root(this);
    list->mBuildControls(root, ROW_NEW);
  }
};

}  // namespace

TEST_F(X11Test, AMultiSelectListWithColumnsAndASelection) {
  GV_SKIP_WITHOUT_X11();
  scrollbar_install_hooks();
  auto panel = std::make_unique<MslScreenPanel>();
  panel->list = std::make_unique<CMultiSelectList>(panel.get(), 100, 5, 0, true, 0);
  CMultiSelectList& list = *panel->list;
  list.mAddColumn(14, "Spot");
  list.mAddColumn(10, "Volume");
  list.mAddColumn(10, "Area");
  const char* rows[] = {"Spot 12\t1520.5\t88", "Spot 3\t98.25\t12",   "Spot 44\t310.0\t40", "Spot 7\t2044.75\t131",
                        "Spot 9\t12.5\t3",     "Spot 101\t640.0\t52", "Spot 15\t77.0\t9",   "Spot 2\t5.25\t1"};
  for (int i = 0; i < 8; ++i) list.mAddRow(rows[i], i % 3 == 0 ? ICON_DONE : 0);
  list.mSetRowEnabled(4, false);
  list.mSetSelected(2, true);
  list.mSetSelected(3, true);
  panel->mSetTitle("Spots");
  panel->mShow(PNL_OPEN_MODELESS);
  serve(800);
  plat::Surface shot = screenshot("multi_select_list");
  ASSERT_GT(shot.width(), 0);
  // A selected row and an unselected one show different faces.
  pnl* p = panel->mGetRecord();
  auto face = [&](int row) {
    const pel* e = pnl_find(p, list.mRow(row)->ident);
    // The row's right end: past its texts, on its background.
    plat::Point at = screen_point(p->window, e->rect.last.x - 3, (e->rect.first.y + e->rect.last.y) / 2);
    return shot.pixel(at.x, at.y, plat::defaultPalette());
  };
  plat::Rgb selected = face(2), plain = face(1);
  EXPECT_FALSE(selected.r == plain.r && selected.g == plain.g && selected.b == plain.b);
  panel.reset();
}
