// Pointer and key handling of panel elements, driven through the headless
// backend: auto-repeat on its clock, focus moves in row order with their
// commits, drags, splitters, hover groups, tooltips, non-modal runs,
// command buttons that follow the menus, and windows linked to a panel.
#include "window/panels/panel_input.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/menu.h"
#include "platform/message_queue.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/keysyms.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/detection_services.h"
#include "window/services/panel_services.h"
#include "window/skmenu/skmenu.h"

namespace {

// A snapshot taken inside the owner's callback, so a test can check the focus and panel flags as
// the owner found them; by the time settle() returns both may have changed. The time is read from
// the headless clock, in milliseconds.
struct Seen {
  ControlEvent entry;
  uint64_t at;
  pel* focus;
  uint32_t panel_state;
};
// Indexes count from the last clear: SetUp(), open_modeless() and PanelFocus::focus() empty the
// list, and so do tests between their steps.
std::vector<Seen> g_seen;
// Called with each entry; a test uses it to script the next input.
std::function<void(pnl*)> g_on_entry;

// The owner callback handed to panel_open_modeless(). It stores the snapshot before it runs the
// hook, so a hook that looks at g_seen.size() counts the entry it was called for.
int record(pnl* p, void*) {
  g_seen.push_back({p->frames[0], plat::headless::now(), p->focus, p->state});
  if (g_on_entry) g_on_entry(p);
  return 0;
}

// Leaves out activation and resize entries, which come from the window and not from the input
// under test. An index into the result fits g_seen only while no such entry was recorded before
// it.
std::vector<int> kinds(const std::vector<Seen>& seen) {
  std::vector<int> out;
  for (const Seen& s : seen)
    if (s.entry.kind != CE_ACTIVE && s.entry.kind != CE_INACTIVE && s.entry.kind != CE_RESIZE) out.push_back(s.entry.kind);
  return out;
}

// Gives each test one panel that is created but not yet opened, so elements, options and hooks can
// be set before the first layout. Input is queued through plat::headless and carried out by
// settle() or by panel_run_modal().
class PanelInput : public WindowTest {
 protected:
  // Its command fake counts the beeps. The counter is compared with a value read just before the
  // step, not with zero.
  wtest::CommandFixture fx;
  // TearDown() closes whatever this points to. A test that closes the panel itself must set it to
  // null or to a new panel, or it would be closed twice.
  pnl* p = nullptr;

  void SetUp() override {
    WindowTest::SetUp();
    gfx_cursor_table_init();
    // The list and the hook are globals and outlive a test, so both are reset before the new panel
    // can report anything.
    g_seen.clear();
    g_on_entry = nullptr;
    p = pnl_new();
  }
  void TearDown() override {
    // Dropped before the close, so that an entry reported while the panel closes can't run a
    // script written for the test body.
    g_on_entry = nullptr;
    if (p) panel_close(p);
    // Pops cursors a test left behind; the cursor stack is shared, and the splitter test compares
    // its depth with fixed numbers.
    while (gfx_pop_cursor()) {
    }
    WindowTest::TearDown();
  }

  // Appends the element to the given parent, or to the panel's root. Elements added before the
  // opening are laid out by it; one added later needs panel_layout() or a rectangle set by hand
  // before it can be pointed at.
  pel* add(int32_t kind, int32_t ident, int16_t row, const char* text, pel* parent = nullptr) {
    pel* e = pel::mNew(kind, kind == PEL_TEXT_INPUT ? "PTI" : "BTN", ident);
    e->row = row;
    e->mSetText(text);
    if (kind == PEL_TEXT_INPUT) e->visible = 8;
    pel::mAddChild(parent ? parent : p->root, e);
    return e;
  }
  // Opens the panel with record() as its owner and throws away the entries the opening itself
  // caused, so a test starts from an empty list. A failed ASSERT leaves only this helper; the
  // calling test runs on.
  void open_modeless() {
    ASSERT_EQ(panel_open_modeless(p, record, nullptr), 0);
    // The entry of the first size comes once the clock moves.
    plat::headless::pause(1);
    settle();
    g_seen.clear();
  }
  // The centre of the element in screen coordinates. It reads the laid-out rectangle, so it is of
  // use only after the panel is open. A small dx gives a second point on the same element, for a
  // real pointer move.
  plat::Point at(const pel* e, int dx = 0) const {
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2 + dx,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
  // Here x is a position in the window, like those in rect, and not an offset from the centre;
  // only the height is taken from the element.
  plat::Point at_x(const pel* e, int x) const {
    return screen_point(p->window, x, (e->rect.first.y + e->rect.last.y) / 2);
  }
};

// A button that acts at once repeats its action while held: the first
// after 350 ms, then every 60 ms, and nothing after the release.
TEST_F(PanelInput, HeldRepeatButtonActsAtOnceThenEvery60MsUntilReleased) {
  pel* b = add(PEL_BUTTON, 10, 1, "More");
  b->extra_flags |= PEL_EXTRA_REPEAT;
  open_modeless();
  // The release is queued from within the fifth entry, so a single settle() runs the press, the
  // repeats and the end of the repeat.
  g_on_entry = [this, b](pnl*) {
    if (g_seen.size() == 5) plat::headless::release(at(b));
  };
  uint64_t t0 = plat::headless::now();
  plat::headless::press(at(b));
  settle();
  ASSERT_EQ(g_seen.size(), 5u);
  uint64_t first = g_seen[0].at;
  // The first action belongs to the press itself, not to the repeat timer, hence at most one
  // millisecond.
  EXPECT_LE(first - t0, 1u);
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < g_seen.size(); ++i) gaps.push_back(g_seen[i].at - g_seen[i - 1].at);
  // Five entries have four gaps: counted from the first action, the others come at 350, 410, 470
  // and 530 ms.
  EXPECT_EQ(gaps, (std::vector<uint64_t>{350, 60, 60, 60}));
  for (const Seen& s : g_seen) {
    EXPECT_EQ(s.entry.kind, CE_ACTION);
    EXPECT_EQ(s.entry.ident, 10);
    // Checked in the snapshot, because the flag is gone again once the button is released.
    EXPECT_TRUE(s.panel_state & PNL_AUTO_REPEAT);
  }
  EXPECT_FALSE(p->state & PNL_AUTO_REPEAT);
  EXPECT_FALSE(b->state & PEL_PRESSED);
  // Released: time passes and nothing more comes.
  plat::headless::pause(1000);
  // One pixel aside, still on the button: a pointer event after the long pause would bring out a
  // repeat that was still armed.
  plat::headless::move(at(b, 1));
  settle();
  EXPECT_EQ(g_seen.size(), 5u);
}

// The modal loop keeps the repeat of a scroll arrow across its calls.
TEST_F(PanelInput, ModalRunRepeatsAHeldScrollArrowAcrossCalls) {
  pel* bar = add(PEL_SCROLL_BAR, 20, 1, "");
  bar->width = 120, bar->height = 16;
  bar->visible = 100;
  pel* arrow = add(PEL_SCROLL_FORWARD, 21, 1, "");
  // The arrow takes the press, but the value and the entries belong to the bar it is linked to;
  // that is why the runs below report ident 20 and not 21.
  arrow->linked = bar;
  // Opened without an owner callback: each panel_run_modal() returns with its entry in frames[0],
  // where the test reads it.
  ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20), 0);
  settle();
  // Makes sure that the arrow and not the bar lies under the point, since the press below would
  // otherwise test something else.
  ASSERT_EQ(panel_hit(p, (arrow->rect.first.x + arrow->rect.last.x) / 2,
                      (arrow->rect.first.y + arrow->rect.last.y) / 2), arrow);
  plat::headless::press(at(arrow));
  std::vector<uint64_t> times;
  for (int i = 0; i < 4; ++i) {
    // The button stays down between the calls. Each run returns after one scroll step, so the
    // timer state has to live in the panel and not in the loop.
    ASSERT_EQ(panel_run_modal(p), 0);
    EXPECT_EQ(p->frames[0].kind, CE_SCROLL);
    EXPECT_EQ(p->frames[0].ident, 20);
    times.push_back(plat::headless::now());
  }
  EXPECT_EQ(bar->value, 4);
  EXPECT_EQ(times[1] - times[0], 350u);
  EXPECT_EQ(times[2] - times[1], 60u);
  EXPECT_EQ(times[3] - times[2], 60u);
  // Release and Escape are queued together. The next run must return for the Escape with no fifth
  // scroll before it, so the value stays at 4.
  plat::headless::release(at(arrow));
  plat::headless::key(plat::vk::Escape);
  ASSERT_EQ(panel_run_modal(p), 0);
  EXPECT_EQ(p->frames[0].kind, CE_ESCAPE);
  EXPECT_EQ(bar->value, 4);
  EXPECT_FALSE(arrow->state & PEL_PRESSED);
}

// Three inputs: a and b side by side in the first row, c below a.
class PanelFocus : public PanelInput {
 public:
  // Public because the case table below forms pointers such as &PanelFocus::a; a test class
  // derived from this one may not name a protected member that way.
  pel *a = nullptr, *b = nullptr, *c = nullptr;

 protected:
  void SetUp() override {
    PanelInput::SetUp();
    a = add(PEL_TEXT_INPUT, 1, 1, "a");
    b = add(PEL_TEXT_INPUT, 2, 1, "b");
    c = add(PEL_TEXT_INPUT, 3, 2, "c");
  }
  // Moves the focus by a click and clears the list afterwards, so a commit of the input that was
  // left doesn't count as part of the next step.
  void focus(pel* e) {
    plat::headless::click(at(e));
    settle();
    ASSERT_EQ(p->focus, e);
    g_seen.clear();
  }
};

// Without a changed text a move is silent: the focus changes and no entry reaches the owner.
TEST_F(PanelFocus, KeysMoveTheFocusInRowOrder) {
  open_modeless();
  struct Case {
    const char* name;
    pel* PanelFocus::*from;
    int vkey;
    unsigned modifiers;
    pel* PanelFocus::*to;
  };
  // Tab follows a, b, c and starts over. Down from a skips b, which shares its row, and reaches c;
  // Up from c picks a, the nearer of the two above.
  const Case cases[] = {
      {"Tab to the right", &PanelFocus::a, plat::vk::Tab, 0, &PanelFocus::b},
      {"Tab to the next row", &PanelFocus::b, plat::vk::Tab, 0, &PanelFocus::c},
      {"Tab wraps", &PanelFocus::c, plat::vk::Tab, 0, &PanelFocus::a},
      {"Shift+Tab wraps back", &PanelFocus::a, plat::vk::Tab, plat::mod::Shift, &PanelFocus::c},
      {"Shift+Tab", &PanelFocus::c, plat::vk::Tab, plat::mod::Shift, &PanelFocus::b},
      {"Down", &PanelFocus::a, plat::vk::Down, 0, &PanelFocus::c},
      {"Up to the nearest above", &PanelFocus::c, plat::vk::Up, 0, &PanelFocus::a},
      {"Up from the top row stays", &PanelFocus::b, plat::vk::Up, 0, &PanelFocus::b},
      {"Return moves on", &PanelFocus::a, plat::vk::Return, 0, &PanelFocus::b},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case sets its own starting point, so none depends on where the one before it ended.
    focus(this->*k.from);
    plat::headless::key(k.vkey, k.modifiers);
    settle();
    EXPECT_EQ(p->focus, this->*k.to);
    // Unchanged texts are not committed.
    EXPECT_EQ(kinds(g_seen), std::vector<int>{});
  }
}

// Order matters to the owner: the commit entry is delivered while the focus is still on the input
// it names, and the focus moves afterwards.
TEST_F(PanelFocus, TabCommitsTheChangedInputBeforeTheFocusMoves) {
  open_modeless();
  focus(a);
  // Typed behind the text already there, so "a" becomes "a1" and the input counts as changed.
  plat::headless::text("1");
  plat::headless::key(plat::vk::Tab);
  settle();
  ASSERT_EQ(kinds(g_seen), std::vector<int>{CE_TEXT_COMMIT});
  EXPECT_EQ(g_seen[0].entry.ident, 1);
  EXPECT_EQ(g_seen[0].focus, a);  // the owner reads the old input
  EXPECT_EQ(p->focus, b);
  // Cleared by the commit, so leaving the input again without typing would not report it twice.
  EXPECT_FALSE(a->text_changed);
  EXPECT_STREQ(a->text, "a1");
  // Clicking another input commits the one left.
  g_seen.clear();
  // The Tab above put the focus on b, so this goes into b, and the click on c has to commit ident
  // 2.
  plat::headless::text("2");
  plat::headless::click(at(c));
  settle();
  ASSERT_EQ(kinds(g_seen), std::vector<int>{CE_TEXT_COMMIT});
  EXPECT_EQ(g_seen[0].entry.ident, 2);
  EXPECT_EQ(p->focus, c);
}

TEST_F(PanelFocus, ReturnCommitsWith18WithoutDefaultAnd20BeforeTheDefault) {
  // Nothing is typed in this test; the option makes Return commit an unchanged text.
  p->options |= PNL_OPTION_ALWAYS_COMMIT;
  open_modeless();
  focus(c);
  plat::headless::key(plat::vk::Return);
  settle();
  ASSERT_EQ(kinds(g_seen), std::vector<int>{CE_TEXT_RETURN});
  EXPECT_EQ(g_seen[0].entry.ident, 3);
  // A default button: the commit is 20 and the button acts after it.
  pel* ok = add(PEL_BUTTON, 9, 3, "OK");
  // The default button is found by its ident, so this must match the 9 given to the button above.
  p->default_ident = 9;
  // The button was added after the opening, so the panel has to be laid out again.
  panel_layout(p);
  g_seen.clear();
  plat::headless::key(plat::vk::Return);
  settle();
  // The commit comes first, so the owner already has the text when the button's action arrives.
  ASSERT_EQ(kinds(g_seen), (std::vector<int>{CE_TEXT_COMMIT, CE_ACTION}));
  EXPECT_EQ(g_seen[1].entry.ident, 9);
  // A disabled default beeps.
  ok->state |= PEL_DISABLED_BITS;
  g_seen.clear();
  int beeps = fx.commands.beeps;
  plat::headless::key(plat::vk::Return);
  settle();
  // The input is committed all the same; only the button's action is replaced by the beep.
  EXPECT_EQ(kinds(g_seen), std::vector<int>{CE_TEXT_COMMIT});
  EXPECT_EQ(fx.commands.beeps, beeps + 1);
}

TEST_F(PanelFocus, FocusMoveHookTakesTheMoveOver) {
  // The hook captures nothing, so what it records lives in a static; that keeps its contents when
  // the test is repeated, hence the clear.
  static std::vector<uint32_t> moves;
  moves.clear();
  p->focus_move_hook = [](pnl*, uint32_t move) {
    moves.push_back(move);
    // A nonzero result tells the panel that the move is dealt with, and the focus stays on a
    // through all three keys.
    return 1;
  };
  open_modeless();
  focus(a);
  plat::headless::key(plat::vk::Tab);
  plat::headless::key(plat::vk::Down);
  plat::headless::key(plat::vk::Tab, plat::mod::Shift);
  settle();
  EXPECT_EQ(p->focus, a);
  EXPECT_EQ(moves, (std::vector<uint32_t>{PNL_FOCUS_NEXT, PNL_FOCUS_DOWN, PNL_FOCUS_PREVIOUS}));
}

// A pending move waits for the modal loop's next run.
TEST_F(PanelFocus, ModalRunCarriesOutThePendingMoveOnItsNextRun) {
  ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20), 0);
  settle();
  plat::headless::click(at(b));
  plat::headless::text("x");
  // Click, text and Tab are all queued before the first run, which still returns at the first
  // entry, the commit of b.
  plat::headless::key(plat::vk::Tab);
  ASSERT_EQ(panel_run_modal(p), 0);
  EXPECT_EQ(p->frames[0].kind, CE_TEXT_COMMIT);
  EXPECT_EQ(p->frames[0].ident, 2);
  EXPECT_EQ(p->focus, b);
  // The caller gets control between the commit and the move, so the direction is kept in the panel
  // until the next run.
  EXPECT_EQ(p->pending_focus_move, PNL_FOCUS_NEXT);
  plat::headless::key(plat::vk::Escape);
  ASSERT_EQ(panel_run_modal(p), 0);
  // The second run moves the focus from b to c before it takes the Escape from the queue, so the
  // entry names c.
  EXPECT_EQ(p->frames[0].kind, CE_TEXT_ESCAPE);
  EXPECT_EQ(p->frames[0].ident, 3);  // the focus had moved on to c
  EXPECT_EQ(p->pending_focus_move, 0u);
}

// Either the panel or the element can ask for drags. Then the press, the move and the release are
// each reported, and the button's usual action is left out.
TEST_F(PanelInput, DragElementsGivePressMoveAndReleaseEntriesInsteadOfActions) {
  struct Case {
    const char* name;
    uint32_t panel_options, element_extra;
    bool drags;
  };
  const Case cases[] = {
      {"panel asks", PNL_OPTION_DRAG, 0, true},
      {"element asks", 0, PEL_EXTRA_DRAG, true},
      {"nobody asks", 0, 0, false},
  };
  pel* b = add(PEL_BUTTON, 30, 1, "Handle");
  open_modeless();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Assigned and not or-ed, so a flag from the case before doesn't carry over.
    p->options = k.panel_options;
    b->extra_flags = k.element_extra;
    g_seen.clear();
    plat::headless::press(at(b));
    // Three pixels stay within the button, so without a drag the release still counts as a click.
    plat::headless::move(at(b, 3));
    plat::headless::release(at(b, 3));
    settle();
    if (k.drags) {
      ASSERT_EQ(kinds(g_seen), (std::vector<int>{CE_DRAG, CE_DRAG, CE_DRAG}));
      // extra tells the phase of the drag, while value holds the kind of the element.
      EXPECT_EQ(g_seen[0].entry.extra, CE_DRAG_PRESS);
      EXPECT_EQ(g_seen[1].entry.extra, CE_DRAG_MOVE);
      EXPECT_EQ(g_seen[2].entry.extra, CE_DRAG_RELEASE);
      EXPECT_EQ(g_seen[2].entry.ident, 30);
      EXPECT_EQ(g_seen[2].entry.value, PEL_BUTTON);
    } else {
      EXPECT_EQ(kinds(g_seen), std::vector<int>{CE_ACTION});
    }
    EXPECT_EQ(p->drag_pressed, nullptr);
  }
}

// Three buttons in a row, the middle one marked as splitter. Which edge the pointer is near
// decides the pair: left and middle at its left edge, middle and far at its right.
TEST_F(PanelInput, SplitterEdgeShowsItsCursorAndNamesTheNeighbours) {
  pel* left = add(PEL_BUTTON, 40, 1, "Left pane");
  pel* right = add(PEL_BUTTON, 41, 1, "Right pane");
  pel* far = add(PEL_BUTTON, 42, 1, "Far");
  right->state |= PEL_SPLITTER;
  right->extra_flags |= PEL_EXTRA_DRAG;
  open_modeless();
  const std::string arrow = gfx_current_cursor_name();
  const std::string splitter = gfx_cursor_name(8);
  // If both names were the same, the cursor checks below would pass without proving anything.
  ASSERT_NE(arrow, splitter);

  plat::headless::move(at(left));
  settle();
  EXPECT_EQ(gfx_current_cursor_name(), arrow);
  // Three pixels inside the left edge lie within the splitter's edge zone; the centre of the left
  // pane, tried before, does not.
  plat::headless::move(at_x(right, right->rect.first.x + 3));
  settle();
  EXPECT_EQ(gfx_current_cursor_name(), splitter);
  EXPECT_TRUE(p->state & PNL_SPLITTER_CURSOR);
  EXPECT_EQ(p->splitter, right);
  EXPECT_EQ(p->splitter_pair[0], left);
  EXPECT_EQ(p->splitter_pair[1], right);
  // Near the right edge the pair is the splitter and its right neighbour.
  plat::headless::move(at_x(right, right->rect.last.x - 2));
  settle();
  EXPECT_EQ(p->splitter_pair[0], right);
  EXPECT_EQ(p->splitter_pair[1], far);
  // Going from one edge to the other must not push the cursor a second time, or the single pop on
  // leaving would not bring the arrow back.
  EXPECT_EQ(gfx_cursor_depth(), 1);
  // Dragging the edge: the splitter is the target and the cursor stays.
  plat::headless::press(at_x(right, right->rect.last.x - 2));
  // The pointer goes well away from the edge during the drag, yet the entries go on naming the
  // splitter that was pressed.
  plat::headless::move(at_x(right, right->rect.last.x - 40));
  plat::headless::release(at_x(right, right->rect.last.x - 40));
  settle();
  ASSERT_EQ(kinds(g_seen), (std::vector<int>{CE_DRAG, CE_DRAG, CE_DRAG}));
  EXPECT_EQ(g_seen[0].entry.ident, 41);
  EXPECT_EQ(g_seen[1].entry.extra, CE_DRAG_MOVE);
  EXPECT_EQ(g_seen[2].entry.extra, CE_DRAG_RELEASE);
  // Leaving the zone pops the cursor.
  plat::headless::move(at(far));
  settle();
  EXPECT_EQ(gfx_current_cursor_name(), arrow);
  EXPECT_FALSE(p->state & PNL_SPLITTER_CURSOR);
  EXPECT_EQ(gfx_cursor_depth(), 0);
}

// Hovering works on a whole group at once. A tooltip takes two steps: the element is noted as soon
// as the pointer reaches it, and the tooltip is shown when the timer runs out.
TEST_F(PanelInput, HoverGroupsLightUpTogetherAndTooltipsFollowTheirDelay) {
  pel* one = add(PEL_BUTTON, 50, 1, "One");
  pel* two = add(PEL_BUTTON, 51, 1, "Two");
  pel* other = add(PEL_BUTTON, 52, 2, "Other");
  for (pel* e : {one, two, other}) e->state |= 0x1000;
  // Both share group 7 and light up together; the third button is in no group with them and lights
  // up alone.
  one->hover_group = two->hover_group = 7;
  other->mSetMessage("Runs the other thing");
  open_modeless();
  plat::headless::move(at(one));
  settle();
  EXPECT_TRUE(one->state & PEL_HOVER);
  EXPECT_TRUE(two->state & PEL_HOVER);
  EXPECT_FALSE(other->state & PEL_HOVER);
  EXPECT_EQ(p->tooltip_pel, nullptr);  // no message, no tooltip

  uint64_t t0 = plat::headless::now();
  plat::headless::move(at(other));
  settle();
  EXPECT_FALSE(one->state & PEL_HOVER);
  EXPECT_FALSE(two->state & PEL_HOVER);
  EXPECT_TRUE(other->state & PEL_HOVER);
  EXPECT_EQ(p->tooltip_pel, other);
  EXPECT_FALSE(p->tooltip_shown);
  // The tooltip comes when its timer does.
  plat::headless::pause(PANEL_TOOLTIP_DELAY_MS + 10);
  settle();
  EXPECT_GE(plat::headless::now() - t0, PANEL_TOOLTIP_DELAY_MS);
  EXPECT_TRUE(p->tooltip_shown);
  // Looks for the tooltip in the window's own pixels by its light yellow background. The low limit
  // of 50 pixels keeps the test independent of the tooltip's exact size.
  plat::Surface s = plat::headless::windowPixels(p->window->win->handle);
  int light = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) light += s.pixel(x, y, plat::defaultPalette()) == plat::Rgb{255, 255, 225};
  EXPECT_GT(light, 50);
  // A press takes it away.
  plat::headless::press(at(other));
  settle();
  EXPECT_EQ(p->tooltip_pel, nullptr);
  EXPECT_FALSE(p->tooltip_shown);
  plat::headless::release(at(other));
  settle();
}

// Both kinds of run end here with CE_QUIT, so the number of beeps is what tells a refused click
// from one that ended the run.
TEST_F(PanelInput, NonModalRunEndsOnAClickElsewhereOrFocusLossAModalOneBeeps) {
  pel* b = add(PEL_BUTTON, 60, 1, "Stay");
  (void)b;
  Gvrwin* other = window(20, 20, 200, 120);
  plat::Point elsewhere = screen_point(other, 50, 50);
  {
    SCOPED_TRACE("modal");
    ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20 | PNL_OPEN_NO_EVENTS), 0);
    settle();
    wtest::DebugCapture debug;
    int beeps = fx.commands.beeps;
    plat::headless::click(elsewhere);
    // The modal run has to swallow the click first; this close, queued behind it, is what ends the
    // run.
    plat::headless::close(p->window->win->handle);
    ASSERT_EQ(panel_run_modal(p), 0);
    EXPECT_EQ(p->frames[0].kind, CE_QUIT);
    EXPECT_EQ(p->frames[0].extra, 0);
    EXPECT_EQ(fx.commands.beeps, beeps + 1);
    EXPECT_NE(debug.text().find("HA(): event from another window.\n"), std::string::npos);
    panel_close(p);
  }
  {
    SCOPED_TRACE("non-modal");
    // The panel before this was closed, so p gets a new one; the last of them is left to
    // TearDown().
    p = pnl_new();
    add(PEL_BUTTON, 60, 1, "Go");
    p->options |= PNL_OPTION_NON_MODAL;
    ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20 | PNL_OPEN_NO_EVENTS), 0);
    settle();
    int beeps = fx.commands.beeps;
    // No close is queued this time: the click in the other window has to end the run by itself,
    // and without a beep.
    plat::headless::click(elsewhere);
    ASSERT_EQ(panel_run_modal(p), 0);
    EXPECT_EQ(p->frames[0].kind, CE_QUIT);
    EXPECT_EQ(p->frames[0].extra, 0);
    EXPECT_EQ(fx.commands.beeps, beeps);
    panel_close(p);
  }
  {
    SCOPED_TRACE("non-modal, focus taken away");
    p = pnl_new();
    add(PEL_BUTTON, 60, 1, "Go");
    p->options |= PNL_OPTION_NON_MODAL;
    ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20 | PNL_OPEN_NO_EVENTS), 0);
    settle();
    // Only the focus moves here, with no click, so losing it must be enough to end the run.
    plat::headless::call([other] { plat::setFocus(other->win->handle); });
    ASSERT_EQ(panel_run_modal(p), 0);
    EXPECT_EQ(p->frames[0].kind, CE_QUIT);
    EXPECT_EQ(p->frames[0].extra, 0);
  }
}

// One panel holds an element of each press kind, and each block below clears the list and tries
// one of them.
TEST_F(PanelInput, PressKindsToggleLinkSelectAndDoubleClick) {
  pel* list = pel::mNew(PEL_LIST_FRAME, "LST", 70);
  list->row = 1;
  // With single selection the click on the second row also turns the first one off.
  list->selection_mode = PEL_LIST_SINGLE;
  pel::mAddChild(p->root, list);
  pel* r1 = add(PEL_LIST_ITEM, 71, 1, "First row", list);
  pel* r2 = add(PEL_LIST_ITEM, 72, 2, "Second row", list);
  pel* both = add(PEL_BUTTON, 73, 2, "Both ways");
  both->extra_flags |= PEL_EXTRA_PRESS_AND_RELEASE;
  pel* lamp = add(PEL_BUTTON, 74, 2, "Lamp");
  pel* switcher = add(PEL_BUTTON, 75, 2, "Switch");
  // A click on the switch turns the lamp on and leaves the switch's own state alone.
  switcher->linked = lamp;
  pel* twice = add(PEL_BUTTON, 76, 3, "Twice");
  twice->extra_flags |= PEL_EXTRA_DOUBLE_CLICKS;
  open_modeless();

  plat::headless::click(at(r1));
  plat::headless::click(at(r2));
  settle();
  EXPECT_FALSE(r1->state & PEL_ON);
  EXPECT_TRUE(r2->state & PEL_ON);
  ASSERT_EQ(kinds(g_seen), (std::vector<int>{CE_ACTION, CE_ACTION}));
  EXPECT_EQ(g_seen[1].entry.ident, 72);
  // The hit test names the row under the point; elsewhere there is none.
  EXPECT_EQ(panel_hit(p, r2->rect.first.x + 1, r2->rect.first.y + 1), r2);
  // Rows are counted from zero, so the second row gives 1; a hit outside the list sets -1 again
  // instead of leaving the old row.
  EXPECT_EQ(p->hit_row, 1);
  EXPECT_EQ(p->hit_row_ident, 72);
  EXPECT_EQ(panel_hit(p, both->rect.first.x + 1, both->rect.first.y + 1), both);
  EXPECT_EQ(p->hit_row, -1);

  g_seen.clear();
  plat::headless::press(at(both));
  // Settling between press and release proves that the first action comes with the press and not
  // with the release.
  settle();
  EXPECT_EQ(kinds(g_seen), std::vector<int>{CE_ACTION});  // at the press
  plat::headless::release(at(both));
  settle();
  EXPECT_EQ(kinds(g_seen), (std::vector<int>{CE_ACTION, CE_ACTION}));
  EXPECT_TRUE(both->state & PEL_ON);

  g_seen.clear();
  plat::headless::click(at(switcher));
  settle();
  EXPECT_TRUE(lamp->state & PEL_ON);
  EXPECT_FALSE(switcher->state & PEL_ON);
  EXPECT_EQ(kinds(g_seen), std::vector<int>{CE_ACTION});

  g_seen.clear();
  plat::headless::doubleClick(at(twice));
  settle();
  ASSERT_FALSE(g_seen.empty());
  // Only the last entry is checked, as the first click of the pair may report entries of its own.
  EXPECT_EQ(g_seen.back().entry.kind, CE_DOUBLE_CLICK);
  EXPECT_EQ(g_seen.back().entry.ident, 76);
}

TEST_F(PanelInput, EscapeAndCharactersAndIgnoredKeys) {
  pel* in = add(PEL_TEXT_INPUT, 80, 1, "");
  // Makes the input report typed characters as entries, in addition to taking them into its text.
  in->extra_flags |= PEL_EXTRA_CHARACTERS;
  static int hooked = 0;
  hooked = 0;
  p->key_hook = [](pnl*, PanelEvent*) {
    ++hooked;
    return 0;
  };
  ASSERT_TRUE(panel_ignore_key(p, 'q'));
  open_modeless();
  plat::headless::key(plat::vk::Escape);  // no focus, no cancel element
  plat::headless::click(at(in));
  plat::headless::text("aq");
  plat::headless::key(plat::vk::F1);
  plat::headless::key('H', plat::mod::Alt);
  plat::headless::key(plat::vk::Escape);
  settle();
  // The first Escape finds no focus and gives CE_ESCAPE; "a" gives CE_CHARACTER; "q" is ignored;
  // F1 and Alt+H go to the key hook; the last Escape comes from the focused input and gives
  // CE_TEXT_ESCAPE.
  EXPECT_EQ(kinds(g_seen), (std::vector<int>{CE_ESCAPE, CE_CHARACTER, CE_TEXT_ESCAPE}));
  EXPECT_EQ(g_seen[1].entry.extra, 'a');
  EXPECT_STREQ(in->text, "a");  // q passed the panel by
  EXPECT_EQ(hooked, 2);
}

// The menu bar's accelerators leave a panel the keys it takes itself: its
// help keys, Escape, Tab, Return and the caret keys, but not the keys it
// passes by; shortcuts with Control and the other function keys stay the
// menus'.
std::vector<int> g_window_events;
// Notes in which form a key reaches the window, as a key press or as a menu command. It lets the
// event go on, since the panel must still handle it for the help count at the end to be right.
int window_event(PanelEvent* e, HandlerEntry*) {
  if (e->type == PE_KEY_PRESS || e->type == PE_MENU_COMMAND) g_window_events.push_back(e->type);
  return HANDLER_GO_ON;
}

TEST_F(PanelInput, AcceleratorsLeaveThePanelItsOwnKeys) {
  add(PEL_TEXT_INPUT, 82, 1, "");
  static int hooked = 0;
  hooked = 0;
  p->key_hook = [](pnl*, PanelEvent*) {
    ++hooked;
    return 0;
  };
  ASSERT_TRUE(panel_ignore_key(p, XK_Home));
  open_modeless();
  p->window->mPushEventHandler(window_event, nullptr, 0);
  struct Case {
    const char* what;
    int vkey;
    unsigned modifiers;
    int seen;  // what the panel's window gets
  };
  using namespace plat::vk;
  const Case cases[] = {
      {"F1", F1, 0, PE_KEY_PRESS},
      {"Alt+H", 'H', plat::mod::Alt, PE_KEY_PRESS},
      {"Escape", Escape, 0, PE_KEY_PRESS},
      {"Tab", Tab, 0, PE_KEY_PRESS},
      {"Left", Left, 0, PE_KEY_PRESS},
      {"Page Down", Next, 0, PE_KEY_PRESS},
      {"Control+Left", Left, plat::mod::Control, PE_MENU_COMMAND},
      {"Control+S", 'S', plat::mod::Control, PE_MENU_COMMAND},
      {"F2", F1 + 1, 0, PE_MENU_COMMAND},
      {"Home, which the panel passes by", Home, 0, PE_MENU_COMMAND},
  };
  constexpr int kAccelerated = 4712;
  std::vector<plat::Accelerator> table;
  // Each key tried is in the table, also those the panel keeps. A plain key press below therefore
  // means that the accelerator was held back, not that there was none.
  for (const Case& c : cases) table.push_back({c.modifiers, c.vkey, kAccelerated});
  plat::setAccelerators(table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_window_events.clear();
    plat::headless::key(c.vkey, c.modifiers);
    settle();
    // Exactly one event for each key, so a key can't arrive both as a press and as a command.
    EXPECT_EQ(g_window_events, std::vector<int>{c.seen});
  }
  // The table belongs to the platform and not to the panel, so it is emptied before other tests
  // send keys.
  plat::setAccelerators({});
  EXPECT_EQ(hooked, 2);  // F1 and Alt+H asked for help
  p->window->mRemoveEventHandler(window_event, nullptr);
}

TEST_F(PanelInput, RunningOutOfMemoryQueues12AndThePanelGoesOn) {
  pel* in = add(PEL_TEXT_INPUT, 81, 1, "");
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  p->key_hook = [](pnl*, PanelEvent*) -> int { throw std::bad_alloc(); };
  open_modeless();
  plat::headless::click(at(in));
  plat::headless::key(plat::vk::F1);
  plat::headless::text("z");
  settle();
  // The exception thrown in the hook ends up as an entry for the owner and not in the caller. The
  // character after it still reaches the input, which reports none because it lacks
  // PEL_EXTRA_CHARACTERS.
  EXPECT_EQ(kinds(g_seen), (std::vector<int>{CE_NO_MEMORY}));
  EXPECT_STREQ(in->text, "z");
}

// Command buttons follow the states of their codes' menu items.
uint32_t g_state_of_9101 = MENU_STATE_ENABLED;
// The menu asks this for the item's state at each refresh, so a test changes the global and then
// refreshes.
uint32_t state_9101(uint32_t) { return g_state_of_9101; }

// The codes 9101 and 9102 tie these items to the buttons below. The first takes its state from the
// callback; the second has none.
MenuItemDesc g_items[] = {
    {"Do it", nullptr, MENU_IMMEDIATE, state_9101, 9101, nullptr, nullptr, 0, nullptr, 0, 0, 0},
    {"Tool", nullptr, MENU_ASSIGNABLE, nullptr, 9102, nullptr, nullptr, 0, nullptr, 0, 0, 0},
};
MenuDesc g_menu = {"Tests", 2, g_items, 0, 0, 0, nullptr, nullptr, nullptr};
MenuItemDesc g_bar_items[] = {
    {"Tests", nullptr, MENU_POP_MENU, nullptr, 0, &g_menu, nullptr, 0, nullptr, 0, 0, 0},
};
MenuDesc g_bar = {"bar", 1, g_bar_items, 0, 0, 0, nullptr, nullptr, nullptr};

// Commands whose first mouse button carries a code the test can set; for the other buttons it
// reports nothing and leaves the output row untouched.
struct ButtonOne : wtest::FakeCommands {
  int32_t code = 0;
  bool mMouseButton(int button, MouseButtonRow* out) override {
    if (button != 1) return false;
    *out = {code, nullptr, nullptr, 0};
    return true;
  }
};

TEST_F(PanelInput, CommandButtonsFollowMenuStatesAndTheFirstMouseButton) {
  ButtonOne commands;
  // Makes a local object the program's commands, so the fixture's own must be put back before this
  // function returns.
  app_set_commands(&commands);
  ASSERT_EQ(skmenu_init(&g_bar), 0);
  pel* run = add(PEL_BUTTON, 90, 1, "Do it");
  run->code[0] = 9101;
  pel* tool = add(PEL_BUTTON, 91, 1, "Tool");
  tool->code[0] = 9102;
  tool->state |= PEL_TOGGLE_LOOK;
  add(PEL_BUTTON, 92, 1, "Plain");
  commands.code = 9102;
  open_modeless();
  // The third button has no code and isn't followed.
  EXPECT_EQ(p->command_pels.size(), 2u);
  EXPECT_FALSE(run->state & PEL_DISABLED);
  // Its code is the one on the first mouse button, and it is shown as on because it has the toggle
  // look.
  EXPECT_TRUE(tool->state & PEL_ON);

  g_state_of_9101 = MENU_STATE_DISABLED;
  commands.code = 9101;
  // Neither change shows until the refresh. Then the first button is disabled by its item, and the
  // tool goes off because the mouse button now carries 9101.
  skel_update_panel_menus();
  EXPECT_TRUE(run->state & PEL_DISABLED);
  EXPECT_FALSE(tool->state & PEL_ON);

  g_state_of_9101 = MENU_STATE_ENABLED;
  fun_modal_state(1, false);  // commands locked
  skel_update_panel_menus();
  EXPECT_TRUE(run->state & PEL_DISABLED);
  // The lock also disables the tool, whose menu item has no state callback.
  EXPECT_TRUE(tool->state & PEL_DISABLED);
  fun_modal_state(0, false);
  skel_update_menus();  // the program's menu refresh reaches the panels too
  EXPECT_FALSE(run->state & PEL_DISABLED);
  // Closed while the commands it was opened with still exist; p is set to null so TearDown()
  // doesn't close it again.
  panel_close(p);
  p = nullptr;
  app_set_commands(&fx.commands);
}

// Linking puts a handler in front of the inner window's own: keys the panel wants and events
// outside the window stop there, the rest go on to the window.
TEST_F(PanelInput, LinkedWindowHandsTabAndOutsideEventsToThePanel) {
  pel* a = add(PEL_TEXT_INPUT, 100, 1, "a");
  pel* b = add(PEL_TEXT_INPUT, 101, 2, "b");
  open_modeless();
  Imgbox box{{0, 0}, {30, 20}};
  auto* inner = new Gvrwin(p->window, box, 0x1, 13);
  owned_.push_back(inner);
  static int inner_saw = 0;
  inner_saw = 0;
  // Counts what gets past the link and stops it there, so the counter tells which side took an
  // event.
  inner->mPushEventHandler([](PanelEvent*, HandlerEntry*) { ++inner_saw; return int(HANDLER_STOP); }, nullptr, 0);
  gvrwin_link_panel(p, inner);
  gvrwin_link_panel(p, inner);  // once only
  // The test's own handler and one from the link; linking a second time must not add another.
  EXPECT_EQ(inner->mEventHandlers().size(), 2u);
  plat::headless::click(at(a));
  settle();
  ASSERT_EQ(p->focus, a);

  PanelEvent tab{};
  // The events are built by hand and addressed to the inner window, though the focus they move is
  // the panel's.
  tab.type = PE_KEY_PRESS;
  tab.window = inner;
  tab.keysym = XK_Tab;
  skel_handle_event(&tab, nullptr, 7);
  EXPECT_EQ(p->focus, b);
  EXPECT_EQ(inner_saw, 0);

  PanelEvent f5 = tab;
  // A function key the panel doesn't want, so the inner window gets it, and the motion inside it
  // is the second event counted.
  f5.keysym = XK_F1 + 4;
  skel_handle_event(&f5, nullptr, 7);
  PanelEvent inside{};
  inside.type = PE_MOTION;
  inside.window = inner;
  inside.x = 5, inside.y = 5;
  skel_handle_event(&inside, nullptr, 7);
  EXPECT_EQ(inner_saw, 2);
  PanelEvent outside = inside;
  // The inner window spans x 0 to 30, so 200 lies outside and the count stays at 2.
  outside.x = 200;
  skel_handle_event(&outside, nullptr, 7);
  EXPECT_EQ(inner_saw, 2);
}

TEST_F(PanelInput, SettleWaitsForTheDrawingAndReturnsWhileQuitting) {
  add(PEL_BUTTON, 110, 1, "Draw me");
  // Opened directly, since open_modeless() would settle and do the drawing this test wants to see
  // pending.
  ASSERT_EQ(panel_open_modeless(p, record, nullptr), 0);
  EXPECT_TRUE(p->window->flags & GVR_NEEDS_DRAW);
  panel_settle(p);
  EXPECT_FALSE(p->window->flags & GVR_NEEDS_DRAW);

  pnl* q = pnl_new();
  add(PEL_BUTTON, 111, 1, "Not yet", q->root);
  ASSERT_EQ(panel_open_modeless(q, record, nullptr), 0);
  // With the program about to quit, settling returns at once: the clock stands still and the
  // window is left undrawn.
  app_flags_set(APP_QUIT_AFTER_COMMAND);
  uint64_t t0 = plat::headless::now();
  panel_settle(q);
  EXPECT_EQ(plat::headless::now(), t0);
  EXPECT_TRUE(q->window->flags & GVR_NEEDS_DRAW);
  // The flag applies to the whole program, so it is taken back before the panel is closed and
  // other tests run.
  app_flags_clear(APP_QUIT_AFTER_COMMAND);
  // TearDown() knows only p, so the second panel is closed here.
  panel_close(q);
}

// Events go straight into panel_handle_event(), which returns 1 for those it takes. Their entries
// wait in the panel until panel_sync_dispatch() hands them to the owner.
TEST_F(PanelInput, WindowEventsBecomeTheirEntries) {
  open_modeless();
  p->options |= PNL_OPTION_CROSSING;
  for (int type : {int(PE_FRAME_BUTTON), 37, int(PE_ENTER), int(PE_LEAVE)}) {
    PanelEvent e{};
    e.type = type;
    e.window = p->window;
    e.x = e.y = 1;
    EXPECT_EQ(panel_handle_event(p, &e), 1) << type;
  }
  panel_sync_dispatch(p);
  EXPECT_EQ(kinds(g_seen), (std::vector<int>{CE_WINDOW_35, CE_WINDOW_37, CE_ENTER, CE_LEAVE}));
  g_seen.clear();
  // Entering near a graphics frame that tracks edits commits every such
  // frame's edit; entering far from them commits nothing.
  pel* one = add(PEL_GRAPHICS_FRAME, 150, 5, "");
  pel* two = add(PEL_GRAPHICS_FRAME, 151, 6, "");
  one->extra_flags = two->extra_flags = PEL_EXTRA_TRACKS_EDITS;
  // The frames come after the layout, so their rectangles are set by hand.
  one->rect = {{100, 100}, {150, 150}};
  two->rect = {{300, 100}, {350, 150}};
  // Turns the crossing option off again, so entering the window adds no CE_ENTER between the
  // commits.
  p->options = 0;
  // 95 is 5 pixels from the first frame's edge at 100 and counts as near; 200 is 50 pixels from
  // the first and 100 from the second, which is too far.
  for (int x : {95, 200}) {
    PanelEvent e{};
    e.type = PE_ENTER;
    e.window = p->window;
    e.x = x, e.y = 120;
    panel_handle_event(p, &e);
  }
  panel_sync_dispatch(p);
  ASSERT_EQ(kinds(g_seen), (std::vector<int>{CE_TEXT_COMMIT, CE_TEXT_COMMIT}));
  EXPECT_EQ(g_seen[0].entry.ident, 150);
  EXPECT_EQ(g_seen[1].entry.ident, 151);
  EXPECT_EQ(g_seen[1].entry.value, PEL_GRAPHICS_FRAME);
  EXPECT_EQ(g_seen[1].entry.extra, 8);
  wtest::DebugCapture debug;
  PanelEvent odd{};
  odd.type = 99;
  // An unknown type is refused with 0 and leaves one line in the debug log.
  EXPECT_EQ(panel_handle_event(p, &odd), 0);
  EXPECT_EQ(debug.text(), "HA(): Unknown event 99 (1).\n");
}

}  // namespace

namespace {

// The thumb is pressed, but the entries and the value belong to the slider it is linked to:
// CE_PART for the press, then a CE_ACTION each for the move and the release.
TEST_F(PanelInput, SliderPartsTrackThePointerWithPartAndActionEntries) {
  pel* thumb = add(PEL_SLIDER_KNOB, 121, 1, "");
  pel* slider = add(PEL_SLIDER, 120, 1, "");
  slider->width = 200, slider->height = 16;
  thumb->linked = slider;
  open_modeless();
  // The thumb lies over the slider's left half.
  thumb->rect = {slider->rect.first, {(slider->rect.first.x + slider->rect.last.x) / 2, slider->rect.last.y}};
  // Turns a percentage of the slider's length into a window position: on a slider from 10 to 210,
  // 25 gives 60.
  auto x_at = [&](int percent) { return slider->rect.first.x + (slider->rect.last.x - slider->rect.first.x) * percent / 100; };
  plat::headless::press(at_x(slider, x_at(25)));
  plat::headless::move(at_x(slider, x_at(40)));
  plat::headless::release(at_x(slider, x_at(40)));
  settle();
  ASSERT_EQ(kinds(g_seen), (std::vector<int>{CE_PART, CE_ACTION, CE_ACTION}));
  EXPECT_EQ(g_seen[0].entry.ident, 120);
  EXPECT_EQ(g_seen[0].entry.value, PEL_SLIDER);
  // Positions are whole pixels, so the value may be off by one.
  EXPECT_NEAR(slider->value, 40, 1);
  EXPECT_EQ(p->pressed, nullptr);
  EXPECT_FALSE(thumb->state & PEL_PRESSED);
}

int g_resizes = 0;
// Records the entry before it throws, so the test can still read the size it carried. Other
// entries pass as with record().
int throw_on_resize(pnl* p, void* data) {
  record(p, data);
  if (p->frames[0].kind == CE_RESIZE) {
    ++g_resizes;
    throw std::runtime_error("no room");
  }
  return 0;
}

TEST_F(PanelInput, ResizeEntryCarriesTheSizeAndSurvivesAThrowingOwner) {
  add(PEL_BUTTON, 130, 1, "Grow");
  ASSERT_EQ(panel_open_modeless(p, throw_on_resize, nullptr), 0);
  // The first size is reported once the clock moves, and this owner throws on that one too; the
  // list and the counter are therefore reset only afterwards.
  plat::headless::pause(1);
  settle();
  g_seen.clear();
  g_resizes = 0;
  plat::Rect outer = plat::windowRect(p->window->win->handle);
  outer.right += 40;
  outer.bottom += 30;
  plat::headless::userMoveResize(p->window->win->handle, outer);
  plat::headless::pause(1);
  settle();
  // Exactly one: the throw neither loses the entry nor makes the panel deliver it again.
  ASSERT_EQ(g_resizes, 1);
  const ControlEvent& c = g_seen.back().entry;
  EXPECT_EQ(c.kind, CE_RESIZE);
  EXPECT_EQ(c.width, p->window->win->width);
  EXPECT_EQ(c.height, p->window->win->height);
  // The entry carries the window's new size, which is now wider than the panel.
  EXPECT_GT(c.width, p->panel_width);
}

// The menu command reports only CE_QUIT and leaves the typed text uncommitted. Closing the window
// commits the focused input first, so the owner has the text before it is told to quit.
TEST_F(PanelInput, CloseCommandsQuitAndClosingCommitsTheFocus) {
  pel* in = add(PEL_TEXT_INPUT, 140, 1, "");
  open_modeless();
  plat::headless::click(at(in));
  plat::headless::text("z");
  plat::headless::menuCommand(p->window->win->handle, 7540);
  settle();
  EXPECT_EQ(kinds(g_seen), std::vector<int>{CE_QUIT});
  // CE_QUIT is only a message to the owner; the panel stays open here, so the second way can be
  // tried on the same one.
  g_seen.clear();
  plat::headless::close(p->window->win->handle);
  settle();
  ASSERT_EQ(kinds(g_seen), (std::vector<int>{CE_TEXT_COMMIT, CE_QUIT}));
  EXPECT_EQ(g_seen[0].entry.ident, 140);
}

}  // namespace

namespace {

TEST_F(PanelInput, PlacementPutsTheWindowAndCanMatchTheAnchorsWidth) {
  add(PEL_BUTTON, 160, 1, "Here");
  p->placement.mClear();
  p->placement.kind = PLACE_POINT;
  p->placement.x = 100, p->placement.y = 500;
  p->placement.alignment = ALIGN_LEFT | ALIGN_TOP;
  ASSERT_EQ(panel_open_modeless(p, record, nullptr), 0);
  // Left and top alignment make the point fix first.x and last.y of the screen box.
  EXPECT_EQ(p->window->win->screen_box.first.x, 100);
  EXPECT_EQ(p->window->win->screen_box.last.y, 500);
  panel_close(p);

  // Hanging from an element 300 pixels wide of another panel.
  Gvrwin* other_window = window(50, 50, 600, 400);
  PlacementPanel other{};
  other.window = other_window;
  // Stands in for another panel's layout: it knows a single element, ident 7, and reports failure
  // for others.
  other.element_box = [](const PlacementPanel*, int ident, Imgbox* out) {
    if (ident != 7) return false;
    *out = {{20, 100}, {319, 130}};
    return true;
  };
  p = pnl_new();
  add(PEL_BUTTON, 161, 1, "Narrow");
  p->placement.mClear();
  p->placement.kind = PLACE_BESIDE_ELEMENT;
  p->placement.panel = &other;
  p->placement.ident = 7;
  p->placement.alignment = 0x10000 | 0x2011;
  ASSERT_EQ(panel_open_modeless(p, record, nullptr), 0);
  EXPECT_EQ(p->root->width, 300);
  // Both ends of a box belong to it, hence the 1: the anchor from 20 to 319 is 319 - 20 + 1 = 300
  // wide, and the window has to match it.
  EXPECT_EQ(p->window->win->screen_box.last.x - p->window->win->screen_box.first.x + 1, 300);
}

}  // namespace
