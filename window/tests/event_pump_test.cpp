// Window-system input followed from the headless backend through the window
// procedure, the ring and the router to the handlers of a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "foundation/small_memory.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "testing/window_fixture.h"
#include "window/commands/keysyms.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_types.h"

namespace {

// Log of the events that record has received, oldest first. It is shared by the tests, which clear
// it once their windows are set up.
std::vector<Seen> g_seen;

// Copies the fields a test looks at, as the event need not outlive the call, and stops further
// handling. A timer event also asks for a quit, which is how the timer test gets out of the main
// loop.
int record(PanelEvent* e, HandlerEntry*) {
  Seen s{e->type, e->x, e->y, e->state, e->keysym, e->button, e->wheel_delta,
         std::string(e->text, e->text_length)};
  // An open request carries its path in file_name; keeping it in the text field lets tests compare
  // it like typed text.
  if (e->type == PE_OPEN_FILE && e->file_name) s.text = e->file_name;
  g_seen.push_back(s);
  if (e->type == PE_TIMER) skel_quit();
  return HANDLER_STOP;
}

std::vector<Seen> of_type(int type) {
  std::vector<Seen> out;
  for (const Seen& s : g_seen)
    if (s.type == type) out.push_back(s);
  return out;
}

class EventPumpTest : public WindowTest {
 protected:
  // The log is cleared a second time at the end because creating the window and attaching the
  // handler may already have produced events that a test must not count.
  void SetUp() override {
    WindowTest::SetUp();
    g_seen.clear();
    w = window(100, 200, 299, 349);
    w->mPushEventHandler(record, nullptr, 0);
    gfx_set_main_window(w->win);
    g_seen.clear();
  }
  Gvrwin* w = nullptr;
};

TEST(EventRing, GrowsBy32AndKeepsOrderWhenWrapped) {
  // Starts from no storage at all, so the capacities checked below do not depend on earlier tests.
  gfx_free_event_queue();
  EXPECT_EQ(gfx_event_queue().capacity, 0);
  // One slot stays free to tell a full ring from an empty one, so a capacity of 32 holds 31
  // waiting events.
  for (uint32_t i = 0; i < 31; ++i) gfx_event_alloc()->timer_id = i;
  EXPECT_EQ(gfx_event_queue().capacity, 32);
  gfx_event_alloc()->timer_id = 31;  // the 32nd waiting event needs the free slot
  EXPECT_EQ(gfx_event_queue().capacity, 64);

  // Take some, then fill past the end so that the ring wraps (head > tail),
  // then grow it again while wrapped.
  WinEvent e{};
  uint32_t next = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(gfx_event_take(&e));
    EXPECT_EQ(e.timer_id, next++);
  }
  // Ids 0 to 31 have been handed out, so numbering goes on at 32. The loop adds events until the
  // tail has come round to a place before the head.
  uint32_t id = 32;
  while (gfx_event_queue().tail >= gfx_event_queue().head) gfx_event_alloc()->timer_id = id++;
  ASSERT_LT(gfx_event_queue().tail, gfx_event_queue().head);
  int before = gfx_event_queue().capacity;
  // Seventy more cannot fit into a ring of 64, so it has to grow while its content lies in two
  // pieces. Copying them in the wrong order would show as ids out of sequence.
  for (int i = 0; i < 70; ++i) gfx_event_alloc()->timer_id = id++;
  EXPECT_GT(gfx_event_queue().capacity, before);
  while (gfx_event_take(&e)) EXPECT_EQ(e.timer_id, next++);
  // The loop above proves the order; this proves that no event was lost at the end.
  EXPECT_EQ(next, id);
  // A slot is handed out zeroed.
  EXPECT_EQ(gfx_event_alloc()->timer_id, 0u);
  gfx_free_event_queue();
}

TEST_F(EventPumpTest, KeysArriveOnceWithKeysymAndState) {
  plat::headless::key('C', plat::mod::Control);
  plat::headless::key('A', plat::mod::Shift);
  plat::headless::key(plat::vk::Return);
  plat::headless::key('B');
  settle();
  auto keys = of_type(PE_KEY_PRESS);
  // Four strokes must give exactly four presses: a key and the character it produces count as one
  // event.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].keysym, 0x63u);  // Control+C: from the key, the character ignored
  EXPECT_EQ(keys[0].state, GFX_CONTROL);
  EXPECT_EQ(keys[1].keysym, uint32_t('A'));
  EXPECT_EQ(keys[1].state, GFX_SHIFT);
  EXPECT_EQ(keys[1].text, "A");
  EXPECT_EQ(keys[2].keysym, uint32_t(XK_Return));
  EXPECT_EQ(keys[2].text, "");
  // Keys are named by their capital letter; without Shift the keysym and the text are the small
  // one.
  EXPECT_EQ(keys[3].keysym, uint32_t('b'));
  EXPECT_EQ(keys[3].text, "b");
}

TEST_F(EventPumpTest, ClickDragAndDoubleClickReachTheHandlerInWindowPixels) {
  plat::headless::click(screen_point(w, 10, 20));
  // Lets the double-click time pass, so that the next press counts as a new single click. The same
  // pause separates the drag from the real double click.
  plat::headless::pause(1000);
  plat::headless::press(screen_point(w, 30, 40));
  plat::headless::move(screen_point(w, 50, 45));
  // The release lands outside the window and still arrives (capture).
  plat::headless::release(screen_point(w, 250, 45));
  plat::headless::pause(1000);
  plat::headless::doubleClick(screen_point(w, 5, 5));
  settle();
  auto presses = of_type(PE_BUTTON_PRESS);
  auto releases = of_type(PE_BUTTON_RELEASE);
  ASSERT_GE(presses.size(), 3u);
  ASSERT_GE(releases.size(), 2u);
  EXPECT_EQ(presses[0].x, 10);
  EXPECT_EQ(presses[0].y, 20);
  EXPECT_EQ(presses[0].button, 1);
  EXPECT_EQ(presses[0].state & GFX_BUTTON1, GFX_BUTTON1);
  EXPECT_EQ(presses[0].state & GFX_DOUBLE_CLICK, 0u);
  // The first release ended the click, so this one ends the drag. The window is 200 pixels wide,
  // and x = 250 shows that the position is passed on without being clipped to it.
  EXPECT_EQ(releases[1].x, 250);
  EXPECT_EQ(releases[1].y, 45);
  // Other motions may be reported too, so the test looks for one at the drag's end point with the
  // button still held.
  bool dragged = false;
  for (const Seen& s : of_type(PE_MOTION))
    if (s.x == 50 && s.y == 45 && (s.state & GFX_BUTTON1)) dragged = true;
  EXPECT_TRUE(dragged);
  // A double click brings more than one press; the last carries the mark.
  EXPECT_EQ(presses.back().state & GFX_DOUBLE_CLICK, GFX_DOUBLE_CLICK);
  EXPECT_EQ(presses.back().x, 5);
  EXPECT_FALSE(of_type(PE_ENTER).empty());
}

TEST_F(EventPumpTest, WheelCloseAndOpenRequest) {
  plat::headless::wheel(screen_point(w, 60, 70), -120);
  plat::headless::close(w->win->handle);
  // The command word is matched without regard to case, and the blank in the path is kept. The
  // next two requests, with an empty name and an unclosed quote, must produce no event, so one of
  // three arrives.
  plat::headless::openRequest("[fileopen(\"/data/gel one.tif\")]");
  plat::headless::openRequest("[FileOpen(\"\")]");
  plat::headless::openRequest("[FileOpen(\"/data/unclosed.tif");
  settle();
  auto wheels = of_type(PE_WHEEL);
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(wheels[0].delta, -120);
  EXPECT_EQ(wheels[0].x, 60);
  EXPECT_EQ(wheels[0].y, 70);
  EXPECT_EQ(of_type(PE_CLOSE).size(), 1u);
  auto opens = of_type(PE_OPEN_FILE);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].text, "/data/gel one.tif");
}

TEST_F(EventPumpTest, TimerFiresOnceThroughTheMainLoop) {
  plat::setTimer(w->win->handle, 77, 5000);
  PanelEvent pe;
  // With no window to return events for, the loop ends when record asks for a quit on the timer
  // event, and -2 reports that quit.
  EXPECT_EQ(skel_next_event(nullptr, &pe, 0), -2);
  auto timers = of_type(PE_TIMER);
  ASSERT_EQ(timers.size(), 1u);
  // The timer was killed after firing: nothing more is due.
  EXPECT_FALSE(plat::killTimer(w->win->handle, 77));
}

int g_draws = 0;
Imgbox g_drawn{};
// Counts exposures and keeps the region of the latest. It returns 0 rather than HANDLER_STOP, so
// it does not claim the event.
int draw_record(PanelEvent* e, HandlerEntry*) {
  if (e->type == PE_EXPOSE) {
    ++g_draws;
    g_drawn = e->region;
  }
  return 0;
}

TEST_F(EventPumpTest, ExposeCarriesTheDamagedBoxYUp) {
  w->mAddDrawHandler(draw_record, nullptr, 0);
  // Zeroed after the handler is attached, so that just the invalidation below is counted.
  g_draws = 0;
  plat::Rect damaged{10, 20, 30, 25};  // y down, right and bottom excluded
  plat::invalidate(w->win->handle, &damaged);
  settle();
  ASSERT_EQ(g_draws, 1);
  // Row y from the top is h - 1 - y from the bottom. The damaged rows 20 to 24 of a window 150
  // high thus become 129 down to 125, which is h - 21 and h - 25.
  int h = w->win->height;
  EXPECT_EQ(g_drawn.first.x, 10);
  EXPECT_EQ(g_drawn.last.x, 29);
  EXPECT_EQ(g_drawn.first.y, h - 25);
  EXPECT_EQ(g_drawn.last.y, h - 21);
}

TEST_F(EventPumpTest, EventsOfADestroyedWindowAreNeverReturned) {
  Gvrwin* other = window(400, 200, 499, 299);
  other->mPushEventHandler(record, nullptr, 0);
  g_seen.clear();
  // Puts a close event straight into the ring, aimed at a window that is deleted before the event
  // is taken. Deleting the window has to remove it, or the loop would hand out a dangling pointer.
  WinEvent* e = gfx_event_alloc();
  e->type = eWE_Close;
  e->window = e->target = other->win;
  // Kept for comparing addresses; it must not be dereferenced once the window is deleted.
  gfxwin* gone = other->win;
  forget(other);
  delete other;
  WinEvent out{};
  while (gfx_next_event(true, &out)) {
    EXPECT_NE(out.window, gone);
    EXPECT_NE(out.type, uint32_t(eWE_Close));
  }
}

TEST_F(EventPumpTest, ModalWindowComesToTheFrontWhenEventsAimElsewhere) {
  Gvrwin* dialog = window(500, 100, 699, 249);
  Gvrwin* other = window(100, 450, 299, 549);
  other->mPushEventHandler(record, nullptr, 0);
  // The newest window must be in front at first, otherwise finding the dialog there later would
  // prove nothing.
  ASSERT_EQ(plat::topLevelWindows().front(), other->win->handle);
  // Without native modality the other window stays enabled and receives the click. The press is
  // then held back from its handler, and the dialog is raised instead.
  skel_modal_window(dialog, true, false);
  g_seen.clear();
  plat::headless::click(screen_point(other, 10, 10));
  settle();
  EXPECT_TRUE(of_type(PE_BUTTON_PRESS).empty());
  EXPECT_EQ(plat::topLevelWindows().front(), dialog->win->handle);

  // Made modal natively, the dialog is the only enabled top-level window.
  skel_modal_window(dialog, false, false);
  skel_modal_window(dialog, true, true);
  EXPECT_FALSE(plat::isEnabled(other->win->handle));
  EXPECT_TRUE(plat::isEnabled(dialog->win->handle));
  skel_modal_window(dialog, false, false);
  EXPECT_TRUE(plat::isEnabled(other->win->handle));
  // Each start of modality above has its matching end, so the depth is back at zero; one left over
  // would affect later tests.
  EXPECT_EQ(gfx_modal_depth(), 0);
}

std::vector<WinEvent> g_plain_seen;
// Stores copies, so the events can still be examined after the window has been destroyed.
int plain_callback(int, gfxwin*, WinEvent* e) {
  g_plain_seen.push_back(*e);
  return 0;
}

TEST_F(EventPumpTest, WindowBuiltWithoutProgramWindowGetsItsInput) {
  Imgbox box{{400, 100}, {499, 199}};
  gfxwin* plain = gfx_build_window(nullptr, &box, 0, "plain", nullptr);
  ASSERT_NE(plain, nullptr);
  gfx_show_window(plain);
  gfx_set_window_callback(plain, plain_callback, nullptr);
  g_plain_seen.clear();
  int hs = plat::screenSize().height;
  // Window boxes count y upwards and the headless pointer counts it downwards. On a screen 800
  // high, a point 20 above a box that starts at 100 lies in row 800 - 120 - 1 = 679.
  plat::headless::click({plain->screen_box.first.x + 10, hs - (plain->screen_box.first.y + 20) - 1});
  settle();
  // Destroyed before the checks, so a failed assertion cannot leave the window behind for the next
  // test.
  gfx_destroy_window(plain);
  auto it = std::find_if(g_plain_seen.begin(), g_plain_seen.end(),
                         [](const WinEvent& e) { return e.type == eWE_ButtonPress; });
  ASSERT_NE(it, g_plain_seen.end());
  EXPECT_EQ(it->x, 10);
  EXPECT_EQ(it->y, 20);
}

TEST(DdeRequest, OnlyWellFormedFileOpenCommandsNameAFile) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"[FileOpen(\"/a/b.gel\")]", "/a/b.gel"},
      {"[fileopen(\"x\")]", "x"},
      {"[FileOpen(\"\")]", nullptr},
      {"[FileOpen(\"/no/quote", nullptr},
      {"[Open(\"/a\")]", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // Returns a string the caller must release with sm_free, or null if the text is not a complete
    // command with a name.
    char* got = gfx_dde_execute_open(c.text);
    if (c.name) {
      ASSERT_NE(got, nullptr) << c.text;
      EXPECT_STREQ(got, c.name);
    } else {
      EXPECT_EQ(got, nullptr) << c.text;
    }
    sm_free(got, "test");
  }
  // A name that is too long is refused as a whole, not cut to a path that might belong to another
  // file.
  std::string longname(1028, 'n');
  EXPECT_EQ(gfx_dde_execute_open(("[FileOpen(\"" + longname + "\")]").c_str()), nullptr);
  EXPECT_TRUE(gfx_dde_initiate("GELVARA", "system"));
  EXPECT_FALSE(gfx_dde_initiate("Other", "System"));
}

}  // namespace

namespace {

TEST_F(EventPumpTest, NestedLoopsReturnTheirWindowsEventsToTheCaller) {
  Gvrwin* dialog = window(400, 200, 499, 299);  // the newest window has the focus
  g_seen.clear();
  plat::headless::close(w->win->handle);  // another window's: to its handlers
  plat::headless::key('Q');               // the dialog's: back to the loop
  PanelEvent pe;
  // The last argument 0 waits for an event and 1 just polls. The close of the other window is
  // handled on the way, and the loop goes on until the dialog's own event ends it.
  int got = skel_next_event(dialog, &pe, 0);
  EXPECT_EQ(got, PE_KEY_PRESS);
  EXPECT_EQ(pe.window, dialog);
  EXPECT_EQ(pe.keysym, uint32_t('q'));
  EXPECT_EQ(skel_outer_loop_window(), nullptr);  // the loop has ended
  EXPECT_EQ(of_type(PE_CLOSE).size(), 1u);
  // An event returned to the caller is not also given to the handlers of the other window.
  EXPECT_TRUE(of_type(PE_KEY_PRESS).empty());
  // Polling with nothing left reports -1.
  settle();
  EXPECT_EQ(skel_next_event(dialog, &pe, 1), -1);
}

// The menu bar's accelerators and the key table bind the same keys. In an
// image window a key of the key table is the window's own, so its command
// runs there as a key (at the pointer, with its modifiers); elsewhere, and
// for keys the key table leaves free, the accelerator takes the key.
TEST_F(EventPumpTest, KeysOfTheKeyTableReachAnImageWindowBeforeTheAccelerators) {
  constexpr int kAccelerated = 4711;
  // Codes of the function keys are consecutive, so F1 + 1 is F2 and F1 + 12 is F13. The three
  // entries share one command, since the test asks whether the accelerator or the window took the
  // key, not which command ran.
  plat::setAccelerators({{0, plat::vk::F1, kAccelerated},
                         {plat::mod::Shift, plat::vk::F1 + 1, kAccelerated},
                         {0, plat::vk::F1 + 12, kAccelerated}});
  struct Case {
    const char* what;
    int type;
    int vkey;
    unsigned modifiers;
    uint32_t keysym;  // the key press the window sees; 0: the accelerator's command instead
    uint32_t state;
  };
  const Case cases[] = {
      {"F1 in an image window", WT_TILE, plat::vk::F1, 0, uint32_t(XK_F1), 0},
      {"Shift+F2 in an image window", WT_TILE, plat::vk::F1 + 1, plat::mod::Shift, uint32_t(XK_F1) + 1, GFX_SHIFT},
      {"F1 in the image of a panel", WT_PANEL_IMAGE, plat::vk::F1, 0, uint32_t(XK_F1), 0},
      {"F13, in no key table row, in an image window", WT_TILE, plat::vk::F1 + 12, 0, 0, 0},
      {"F1 in a panel's graphics", WT_PANEL_GRAPHICS, plat::vk::F1, 0, 0, 0},
      {"F1 in a document's frame", WT_DOCUMENT, plat::vk::F1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gvrwin* target = window(400, 200, 499, 299, 0x1, c.type);  // the newest window has the focus
    target->mPushEventHandler(record, nullptr, 0);
    g_seen.clear();
    plat::headless::key(c.vkey, c.modifiers);
    settle();
    const std::vector<Seen> keys = of_type(PE_KEY_PRESS), commands = of_type(PE_MENU_COMMAND);
    // Both lists are checked in each case, because a key that arrived as a press and as a command
    // would run its function twice.
    if (c.keysym) {
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].keysym, c.keysym);
      EXPECT_EQ(keys[0].state, c.state);
      EXPECT_TRUE(commands.empty());
    } else {
      EXPECT_TRUE(keys.empty());
      EXPECT_EQ(commands.size(), 1u);
    }
    // Without removing the window, the focus and the count of windows would carry over into the
    // next case.
    gfx_destroy_window(target->win);
    forget(target);
    delete target;
  }
  // The accelerators are set for the platform and not for a window, so they would catch keys in
  // later tests.
  plat::setAccelerators({});
}

}  // namespace
