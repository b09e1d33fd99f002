// The tool help of panel elements on the headless screen, with the shell's
// hooks in the window layer: the dwell and persist times come from the
// preferences, the tip is a window of its own above its element, and the
// help text goes onto the message line.
#include <gtest/gtest.h>

#include <string>

#include "shell/main_header.h"
#include "shell/preferences.h"
#include "testing/window_fixture.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/services/detection_services.h"

namespace {

int tool_help_ignore(pnl*, void*) { return 0; }

// A program with a message line.
struct ToolHelpCommands : CommandServices {
  bool mMessageLineWindow() override { return true; }
};

class ToolHelpOnScreen : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gfx_cursor_table_init();
    user_preferences().mSetDefaults();
    user_preferences().guide.tool_help_dwell = 1.0f;    // 1500 ms with the extra half second
    user_preferences().guide.tool_help_persist = 2.0f;  // 2500 ms
    tip_install_hooks(true);
    app_set_commands(&commands_);
    skel_msg_set_available(true);
    p = pnl_new();
    one = add(61, "One", "Opens the first thing");
    two = add(62, "Two", "Opens the second thing");
    bare = add(63, "Bare", nullptr);
    ASSERT_EQ(panel_open_modeless(p, tool_help_ignore, nullptr), 0);
    plat::headless::pause(1);
    settle();
  }
  void TearDown() override {
    if (p) panel_close(p);
    tip_install_hooks(false);
    skel_msg_reset();
    app_set_commands(nullptr);
    while (gfx_pop_cursor()) {
    }
    user_preferences().mSetDefaults();
    WindowTest::TearDown();
  }
  pel* add(int32_t ident, const char* text, const char* help) {
    pel* e = pel::mNew(PEL_BUTTON, "BTN", ident);
    e->row = 1;
    e->mSetText(text);
    if (help) e->mSetMessage(help);
    pel::mAddChild(p->root, e);
    return e;
  }
  plat::Point at(const pel* e) const {
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2, (e->rect.first.y + e->rect.last.y) / 2);
  }
  void move_to(const pel* e) {
    plat::headless::move(at(e));
    settle();
  }
  void wait(uint32_t ms) {
    plat::headless::pause(ms);
    settle();
  }
  int state() const {
    const ToolHelpState* s = tip_state(p);
    return s ? s->state : TIP_IDLE;
  }

  ToolHelpCommands commands_;
  pnl* p = nullptr;
  pel *one = nullptr, *two = nullptr, *bare = nullptr;
};

TEST_F(ToolHelpOnScreen, ATipComesAfterTheDwellTimeAboveItsElement) {
  move_to(one);
  EXPECT_EQ(state(), TIP_WAITING);
  EXPECT_STREQ(skel_msg_text(), "Opens the first thing") << "the help text is on the line at once";
  wait(1400);
  EXPECT_EQ(tip_window(p), nullptr) << "not before the dwell time";
  wait(200);
  ASSERT_EQ(state(), TIP_SHOWN);
  Gvrwin* tip = tip_window(p);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->mType(), TIP_WINDOW_TYPE);
  const Imgbox& e = one->rect;
  const Imgbox& w = p->window->win->screen_box;
  EXPECT_EQ(tip->win->screen_box.first.x, w.first.x + e.first.x);
  EXPECT_EQ(tip->win->screen_box.first.y, w.first.y + e.last.y + TIP_ABOVE_GAP);
  // The persist time over, the tip goes; the line is cleared.
  wait(2600);
  EXPECT_EQ(tip_window(p), nullptr);
  EXPECT_EQ(state(), TIP_RECENTLY_HIDDEN);
  EXPECT_EQ(skel_msg_text(), nullptr);
}

TEST_F(ToolHelpOnScreen, LeavingBeforeTheDwellTimeShowsNothing) {
  move_to(one);
  wait(500);
  move_to(bare);
  wait(2000);
  EXPECT_EQ(tip_window(p), nullptr);
  EXPECT_EQ(state(), TIP_IDLE);
}

// A click takes the tip away; another element right after gets its tip
// without the dwell.
TEST_F(ToolHelpOnScreen, AfterAClickTheNextElementsTipComesAtOnce) {
  move_to(one);
  wait(1600);
  ASSERT_NE(tip_window(p), nullptr);
  plat::headless::press(at(one));
  settle();
  EXPECT_EQ(tip_window(p), nullptr);
  EXPECT_EQ(state(), TIP_RECENTLY_HIDDEN);
  plat::headless::release(at(one));
  move_to(two);
  EXPECT_EQ(state(), TIP_SHOWN);
  ASSERT_NE(tip_window(p), nullptr);
  EXPECT_EQ(tip_window(p)->win->screen_box.first.x, p->window->win->screen_box.first.x + two->rect.first.x);
  // Closing the panel takes its tip window and state with it.
  panel_close_window(p);
  EXPECT_EQ(tip_state(p), nullptr);
}

}  // namespace
