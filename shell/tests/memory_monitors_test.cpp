// The memory monitors: one window each, sized in characters of their font
// and centred, drawn again around commands, forgotten with their command
// hook when closed.
#include "shell/memory_monitors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/small_memory.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "platform/window.h"
#include "shell/memory_setup.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/graphics/fonts.h"

namespace {

class MemoryMonitors : public WindowTest {
 protected:
  // The monitors keep their own windows, outside the fixture's hands. They are closed while the
  // window layer is still up, before the base class takes it down; a monitor left open would also
  // be found by the next test.
  void TearDown() override {
    for (Gvrwin* w : {memmon_qvm_monitor(), memmon_small_monitor()}) close(w);
    WindowTest::TearDown();
  }
  // Closes a monitor the way a user does, by sending PE_CLOSE through the window's handlers, so
  // the monitor's own clean-up runs. A null window, meaning a monitor that is not open, is
  // ignored.
  static void close(Gvrwin* w) {
    if (!w) return;
    PanelEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = PE_CLOSE;
    e.window = w;
    w->mDispatchToHandlers(&e);
  }
  // Pixels of the text colour in the window.
  static int text_pixels(Gvrwin* w) {
    settle();
    plat::Surface s = plat::headless::windowPixels(w->win->handle);
    plat::Rgb background = s.pixel(s.width() - 1, s.height() - 1, plat::defaultPalette());
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x)
        if (!(s.pixel(x, y, plat::defaultPalette()) == background)) ++n;
    return n;
  }
};

TEST_F(MemoryMonitors, OpenOnceSizedInCharactersAndCentred) {
  struct Case {
    int (*open)(CommandRecord*);
    Gvrwin* (*window)();
    const char* title;
    int columns, lines;
  };
  const Case cases[] = {
      {&memmon_open_qvm_monitor, &memmon_qvm_monitor, "QVM Monitor", MEMMON_QVM_COLUMNS, MEMMON_QVM_LINES},
      {&memmon_open_small_monitor, &memmon_small_monitor, "Smallmem Monitor", MEMMON_SMALL_COLUMNS,
       MEMMON_SMALL_LINES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.open(nullptr), 0);
    Gvrwin* w = c.window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(plat::title(w->win->handle), c.title);
    // The character size is that of the font selected in the context, so the monitor's font has to
    // be chosen before measuring.
    vgi_select_font(w->gc, MEMMON_FONT, 0);
    int line_h = 0, char_w = 0;
    vgi_char_size(w->gc, &line_h, &char_w);
    EXPECT_EQ(w->win->width, char_w * c.columns);
    EXPECT_EQ(w->win->height, line_h * c.lines);
    gfxwin* root = gfx_root_window();
    // Both margins are counted in pixels outside the box, whose last column is inclusive. On a
    // root 1000 wide, a box from 300 to 699 leaves 300 on the left and 1000 - 1 - 699 = 300 on the
    // right. An odd remainder makes them differ by one.
    int left = w->win->screen_box.first.x, right = root->width - 1 - w->win->screen_box.last.x;
    EXPECT_LE(std::abs(left - right), 1) << "centred";
    EXPECT_GT(text_pixels(w), 0) << "the statistics are drawn";
    c.open(nullptr);
    EXPECT_EQ(c.window(), w) << "a second command raises the open monitor";
  }
}

TEST_F(MemoryMonitors, TheSmallMonitorShowsTheSixCounts) {
  std::vector<std::string> lines = memmon_small_lines();
  ASSERT_EQ(lines.size(), 6u);
  uint32_t v[6] = {};
  // Read after the lines were made, so the comparison holds only while nothing in between takes or
  // frees a small block.
  sm_stats(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  const char* labels[6] = {"total free", "total in use", "free count", "in use count", "max free", "max in use"};
  for (int i = 0; i < 6; ++i) {
    char expected[64];
    // The label is padded to 16 characters and followed by a space, so the numbers line up from
    // the 18th character on.
    std::snprintf(expected, sizeof expected, "%-16s %d", labels[i], static_cast<int>(v[i]));
    EXPECT_EQ(lines[i], expected);
  }
}

TEST_F(MemoryMonitors, ClosingForgetsTheWindowAndItsHookAndOpeningAgainMakesANewOne) {
  memmon_open_small_monitor(nullptr);
  Gvrwin* first = memmon_small_monitor();
  ASSERT_NE(first, nullptr);
  // The hook draws around commands.
  EXPECT_EQ(fun_run_hooks(nullptr, FUN_HOOK_BEFORE), 0);
  EXPECT_EQ(fun_run_hooks(nullptr, FUN_HOOK_AFTER), 0);
  close(first);
  EXPECT_EQ(memmon_small_monitor(), nullptr);
  // With the window gone a command's hooks reach nothing of it.
  EXPECT_EQ(fun_run_hooks(nullptr, FUN_HOOK_AFTER), 0);
  memmon_open_small_monitor(nullptr);
  ASSERT_NE(memmon_small_monitor(), nullptr);
  // A window deleted by anyone else is forgotten too.
  delete memmon_small_monitor();
  EXPECT_EQ(memmon_small_monitor(), nullptr);
  EXPECT_EQ(fun_run_hooks(nullptr, FUN_HOOK_AFTER), 0);
}

// A program window that shows the message line.
struct LineCommands : CommandServices {
  bool mMessageLineWindow() override { return true; }
};

// The prompt's keys come once its window is up: while it opens, the layer
// lets the next few waiting inputs through, which no input takes yet.
constexpr int kOpeningInputs = 12;
// Queues itself again with one less to go, so each round uses up one waiting input, and types only
// when the count reaches 0. The lambda holds a copy of the text, as the caller's string may be
// gone by then.
void type_after_open(const std::string& text, int key, int inputs_first = kOpeningInputs) {
  if (inputs_first > 0) {
    plat::headless::call([=] { type_after_open(text, key, inputs_first - 1); });
    return;
  }
  plat::headless::text(text);
  plat::headless::key(key);
}

TEST_F(MemoryMonitors, TheBreakpointIsAskedForAndCancellingKeepsTheOldOne) {
  LineCommands line;
  app_set_commands(&line);
  skel_msg_set_available(true);
  // The typing is queued before the command is called, because the command returns only once its
  // prompt has been answered.
  type_after_open("leak tag", plat::vk::Return);
  plat::headless::key(plat::vk::Return);
  EXPECT_EQ(memmon_set_breakpoint(nullptr), 0);
  EXPECT_EQ(memmon_breakpoint(), "leak tag");
  EXPECT_STREQ(skel_msg_text(), "Breakpoint set for leak tag.");

  // Escape must drop the typed "other" and leave the earlier breakpoint in force.
  type_after_open("other", plat::vk::Escape);
  memmon_set_breakpoint(nullptr);
  EXPECT_EQ(memmon_breakpoint(), "leak tag");
  EXPECT_STREQ(skel_msg_text(), "Breakpoint cancelled.");
  EXPECT_EQ(skel_msg_kind(), MSG_ERROR);

  // The prompt takes 30 characters at most.
  type_after_open(std::string(40, 'x'), plat::vk::Return);
  memmon_set_breakpoint(nullptr);
  EXPECT_EQ(memmon_breakpoint(), std::string(30, 'x'));
  // The message names the breakpoint that was cleared, so its text has to be taken before it is
  // emptied.
  memmon_clear_breakpoint(nullptr);
  EXPECT_EQ(memmon_breakpoint(), "");
  EXPECT_EQ(std::string(skel_msg_text()), "Breakpoint [" + std::string(30, 'x') + "] cleared.");
  skel_msg_reset();
  // The services object is a local of this test, so it is taken out again before it goes out of
  // scope.
  app_set_commands(nullptr);
}

}  // namespace
