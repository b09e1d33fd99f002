// The developer's icon panel: every icon with its name and size, paged,
// run modally and closed by its button.
#include "window/panels/icon_display.h"

#include <gtest/gtest.h>

#include "platform/headless.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_lifecycle.h"

namespace {

class IconDisplay : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  static plat::Point centre_of(pnl* p, int ident) {
    pel* e = pnl_find(p, ident);
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
};

TEST(IconDisplayLabel, NameAndSize) {
  struct Case {
    int number;
    const char* text;
  } cases[] = {
      {0, " eNullIcon (0x0)"},
      {174, " ZoomInIcon (16x16)"},
      {183, " MakerLogoIcon (98x26)"},
      {67, " StandardsIcon32 (32x32)"},
      {493, " WBSaveIcon (16x16)"},
  };
  for (const Case& c : cases) EXPECT_EQ(icon_display_label(c.number), c.text);
}

TEST_F(IconDisplay, FourIconsARowPagedAndClosedByItsButton) {
  IconDisplayPanel panel;
  panel.mBuildControls();
  pnl* p = panel.panel();
  ASSERT_NE(p, nullptr);
  pel* frame = pnl_find(p, IconDisplayPanel::FRAME);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->child_count, IconDisplayPanel::PER_ROW * IconDisplayPanel::VISIBLE_ROWS);
  for (int n : {0, 1, 3, 4, 250, 493}) {
    pel* l = panel.mLabel(n);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->ident, IconDisplayPanel::FIRST_ICON + n);
    EXPECT_EQ(l->image[0], n);
    EXPECT_EQ(l->width, IconDisplayPanel::LABEL_WIDTH);
    EXPECT_EQ(l->text, icon_display_label(n));
  }
  // Icons of one row share it; the fifth starts the next.
  EXPECT_EQ(panel.mLabel(0)->row, panel.mLabel(3)->row);
  EXPECT_NE(panel.mLabel(3)->row, panel.mLabel(4)->row);

  ASSERT_EQ(panel.mOpen(), 0);
  settle();
  // The first page is laid out side by side, four to a row.
  pel* a = panel.mLabel(0);
  pel* b = panel.mLabel(1);
  EXPECT_EQ(a->rect.last.y, b->rect.last.y);
  EXPECT_GT(b->rect.first.x, a->rect.last.x);
  EXPECT_GT(panel.mLabel(0)->rect.first.y, panel.mLabel(4)->rect.last.y);
  // Its icons are drawn: the tile of icon 2 is not the background.
  plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
  pel* l = panel.mLabel(2);
  int y = (l->rect.first.y + l->rect.last.y) / 2;
  int inked = 0;
  for (int x = l->rect.first.x; x < l->rect.first.x + 24; ++x)
    inked += s.pixel(x, s.height() - 1 - y, plat::defaultPalette()) != wtest::tagColor(234);
  EXPECT_GT(inked, 4);
  Imgbox first_slot = panel.mLabel(0)->rect;

  for (int i = 0; i < 9; ++i) plat::headless::click(centre_of(p, IconDisplayPanel::NEXT_PAGE));
  plat::headless::click(centre_of(p, IconDisplayPanel::CLOSE));
  EXPECT_EQ(panel.mRunModal(), 0);
  // Paged to the end: the last page holds the last icon, and its first
  // icon sits where the first page's did.
  int last_page = (ICON_COUNT + 3) / 4 - IconDisplayPanel::VISIBLE_ROWS;
  EXPECT_EQ(panel.mFirstRow(), last_page);
  EXPECT_EQ(panel.mLabel(493)->parent, pnl_find(p, IconDisplayPanel::FRAME));
  EXPECT_EQ(panel.mLabel(0)->parent, nullptr);
  pel* first_shown = panel.mLabel(last_page * 4);
  EXPECT_EQ(first_shown->rect.first.x, first_slot.first.x);
  EXPECT_EQ(first_shown->rect.first.y, first_slot.first.y);
  panel.mShowRows(0);
  EXPECT_EQ(panel.mLabel(0)->parent, pnl_find(p, IconDisplayPanel::FRAME));
}

}  // namespace
