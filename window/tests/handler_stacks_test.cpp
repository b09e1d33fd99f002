// The handler vectors of a program window: the walk through the event stack
// with its results, removal notices, the draw pass and its selector, and the
// router's bookkeeping.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/exceptions.h"
#include "platform/headless.h"
#include "testing/window_fixture.h"
#include "window/commands/keysyms.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// Handlers are plain function pointers, so the log and the answers they share live at file level,
// and the fixture resets both for each test.
std::vector<std::string> g_calls;
int g_result[8];

// Entry i answers g_result[i] and logs its name.
template <int I>
int numbered(PanelEvent* e, HandlerEntry*) {
  // A removal notice is logged with a minus, an ordinary call without: "4" means entry 4 was
  // called, "-4" that it was told of its removal.
  g_calls.push_back((e->type == PE_REMOVED ? "-" : "") + std::to_string(I));
  // The notice does not use g_result. An entry set to answer a pop would otherwise give that
  // answer again while it is being removed.
  return e->type == PE_REMOVED ? 0 : g_result[I];
}

// Each test starts with one open window, an empty log and every numbered handler answering
// HANDLER_GO_ON; a test changes only the answers it is about.
class HandlerStacks : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    w = window(100, 100, 299, 249);
    // Emptied after the window is opened, so only calls made by the test itself are counted.
    g_calls.clear();
    for (int& r : g_result) r = HANDLER_GO_ON;
  }
  // Five entries, 0 at the bottom, 4 on top.
  void push_five() {
    // The stack is not emptied first. A caller that needs exactly these five on a window already
    // used must clear it beforehand.
    w->mPushEventHandler(numbered<0>, nullptr, 0);
    w->mPushEventHandler(numbered<1>, nullptr, 0);
    w->mPushEventHandler(numbered<2>, nullptr, 0);
    w->mPushEventHandler(numbered<3>, nullptr, 0);
    w->mPushEventHandler(numbered<4>, nullptr, 0);
    g_calls.clear();
  }
  PanelEvent key() {
    PanelEvent e;
    // All fields are zeroed, then only the type, window and context are filled in, so no handler
    // can see leftover stack memory.
    std::memset(&e, 0, sizeof e);
    e.type = PE_KEY_PRESS;
    e.window = w;
    e.gc = w->gc;
    return e;
  }
  Gvrwin* w = nullptr;
};

TEST_F(HandlerStacks, ResultsOfTheTopEntryPopAndStopAsTheyShould) {
  // depth_after counts the entries left of five. The calls are listed from the top down, with a
  // removal notice directly after the call whose answer caused it.
  struct Case {
    int result;
    int depth_after;
    std::vector<std::string> calls;
    int returned;
  } cases[] = {
      {HANDLER_STOP, 5, {"4"}, 0},
      {HANDLER_POP_STOP, 4, {"4", "-4"}, 0},
      {HANDLER_GO_ON, 5, {"4", "3", "2", "1", "0"}, 0},
      {HANDLER_POP_GO_ON, 4, {"4", "-4", "3", "2", "1", "0"}, 0},
      {HANDLER_RETURN, 5, {"4"}, HANDLER_RETURN},
      {17, 5, {"4"}, 0},  // unknown: logged, the walk ends
  };
  for (const Case& c : cases) {
    // With false the whole stack goes, kept entries or not. The removal notices this causes do not
    // reach the expected log, because push_five empties it at the end.
    w->mClearEventHandlers(false);
    push_five();
    // Only the top entry's answer varies; the four below keep HANDLER_GO_ON, so how far the log
    // runs shows whether the walk went on.
    g_result[4] = c.result;
    PanelEvent e = key();
    EXPECT_EQ(skel_dispatch_event(w, &e), c.returned) << c.result;
    EXPECT_EQ(g_calls, c.calls) << c.result;
    EXPECT_EQ(int(w->mEventHandlers().size()), c.depth_after) << c.result;
  }
}

TEST_F(HandlerStacks, RouterWalksTheStackForInput) {
  push_five();
  g_result[2] = HANDLER_POP_GO_ON;  // pops the top entry (4), the walk goes on below
  g_result[1] = HANDLER_STOP;
  PanelEvent e = key();
  EXPECT_EQ(skel_handle_event(&e, nullptr, 7), 0);
  // Entry 2 asks for the pop, yet the notice goes to 4, the top of the stack. The walk then
  // carries on at 1 without calling 2 again, and the stop there keeps 0 out of the log.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"4", "3", "2", "-4", "1"}));
  EXPECT_EQ(w->mEventHandlers().size(), 4u);
}

TEST_F(HandlerStacks, PopOnAnEmptyStackAndMissingCallbacks) {
  w->mClearEventHandlers(false);
  // An empty stack and a missing window both answer false instead of failing.
  EXPECT_FALSE(w->mPopEventHandler());
  EXPECT_FALSE(gvrwin_pop_event_handler(nullptr));
  EXPECT_THROW(w->mPushEventHandler(nullptr, nullptr, 0), CTLException);
  EXPECT_EQ(w->mFindEventHandler(nullptr, nullptr), nullptr);
  // Only the address matters: it is the owner under which the entry is filed.
  int owner = 0;
  w->mPushEventHandler(numbered<0>, &owner, 5);
  // A null owner in a search matches an entry of any owner, so the entry filed under &owner is
  // found.
  EXPECT_EQ(w->mFindEventHandler(numbered<0>, nullptr)->user, 5);
  EXPECT_EQ(w->mFindEventHandler(numbered<0>, w), nullptr);  // another owner
  EXPECT_TRUE(w->mRemoveEventHandler(numbered<0>, &owner));
  EXPECT_TRUE(g_calls.empty());  // removal by key does not tell the entry
}

TEST_F(HandlerStacks, ClearingStopsAtAKeptEntryAndTellsEveryRemovedOne) {
  push_five();
  w->mKeepEventHandler(numbered<1>, nullptr, 1);
  w->mClearEventHandlers(true);
  // Notices go from the top down to the kept entry. Entry 0 was never marked, but it survives
  // because it lies below the kept one, which leaves two.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"-4", "-3", "-2"}));
  EXPECT_EQ(w->mEventHandlers().size(), 2u);
}

TEST_F(HandlerStacks, SetDrawHandlerKeepsExistingEntriesAndRespectsKeptOnes) {
  // Empties the draw list, so that the sizes checked below count only the entries added here.
  w->mClearDrawHandlers(0);
  w->mAddDrawHandler(numbered<0>, nullptr, 0);
  w->mAddDrawHandler(numbered<1>, nullptr, 0);
  w->mAddDrawHandler(numbered<2>, nullptr, 0);
  g_calls.clear();
  // Already present: only the entries above it go, nothing is added.
  EXPECT_EQ(w->mSetDrawHandler(numbered<1>, nullptr, 0, 0, true), 1);
  ASSERT_EQ(w->mDrawHandlers().size(), 2u);
  EXPECT_EQ(w->mDrawHandlers().back()->callback, &numbered<1>);
  EXPECT_EQ(g_calls.front(), "-2");

  // A kept top entry stops the replacement.
  w->mKeepDrawHandler(numbered<1>, nullptr, 1);
  // The answer 0 means refused: the list keeps both entries and numbered<3> is not in it.
  EXPECT_EQ(w->mSetDrawHandler(numbered<3>, nullptr, 0, 0, true), 0);
  EXPECT_EQ(w->mDrawHandlers().size(), 2u);
  EXPECT_EQ(w->mFindDrawHandler(numbered<3>, nullptr), nullptr);

  // Keeping one below: the rest is replaced by the new entry.
  w->mKeepDrawHandler(numbered<1>, nullptr, 0);
  // The fourth argument is how many entries to spare, counted from the bottom: from {0, 1} one is
  // spared, 1 goes, and the new entry makes it {0, 3}.
  EXPECT_EQ(w->mSetDrawHandler(numbered<3>, nullptr, 0, 1, true), 1);
  ASSERT_EQ(w->mDrawHandlers().size(), 2u);
  EXPECT_EQ(w->mDrawHandlers()[0]->callback, &numbered<0>);
  EXPECT_EQ(w->mDrawHandlers()[1]->callback, &numbered<3>);
}

// Unlike the event walk, the draw pass goes from the bottom up, so later entries draw over earlier
// ones; the post-draw entries follow at the end.
TEST_F(HandlerStacks, DrawPassSelectorBitsAndImageLayerMark) {
  w->mClearDrawHandlers(0);
  w->mAddDrawHandler(numbered<0>, nullptr, 0);
  w->mAddDrawHandler(numbered<1>, nullptr, 0);
  w->mAddDrawHandler(numbered<2>, nullptr, 0);
  w->mAddPostDrawHandler(numbered<5>, nullptr, 0);
  struct Case {
    // With the middle entry as selector, the bits 1, 2 and 4 bring in entries 0, 1 and 2. So 6 = 2
    // + 4 calls 1 and 2, and 7 calls all three. The post-draw entry 5 runs whatever the mask.
    int mask;
    std::vector<std::string> calls;
  } cases[] = {
      {1, {"0", "5"}}, {2, {"1", "5"}}, {4, {"2", "5"}}, {6, {"1", "2", "5"}}, {7, {"0", "1", "2", "5"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    PanelEvent e;
    skel_make_event(&e, w, nullptr, nullptr, PE_EXPOSE);
    EXPECT_EQ(w->mDispatchDraw(&e, numbered<1>, c.mask), 0);
    EXPECT_EQ(g_calls, c.calls) << c.mask;
  }
  g_result[1] = HANDLER_POP_GO_ON;
  // Starts from -1, so the 1 checked after the expose must have been written during that pass.
  g_image_layer_mark = -1;
  skel_expose_all(w);
  EXPECT_EQ(g_image_layer_mark, 1);
  g_result[1] = HANDLER_RETURN;
  g_calls.clear();
  PanelEvent e;
  skel_make_event(&e, w, nullptr, nullptr, PE_REDRAW);
  // HANDLER_RETURN is handed back to the caller and ends the pass on the spot: the log has neither
  // entry 2 nor the post-draw entry 5.
  EXPECT_EQ(w->mDispatchDraw(&e, nullptr, 7), HANDLER_RETURN);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"0", "1"}));
}

TEST_F(HandlerStacks, RemoveDrawHandlersFromAnEntry) {
  w->mClearDrawHandlers(0);
  // The first round leaves the matching entry in place, so 0 and 1 remain; the second removes it
  // too and only 0 remains. Entry 2, above the match, goes both times.
  for (int i = 0; i < 2; ++i) {
    w->mAddDrawHandler(numbered<0>, nullptr, 0);
    w->mAddDrawHandler(numbered<1>, nullptr, 0);
    w->mAddDrawHandler(numbered<2>, nullptr, 0);
    g_calls.clear();
    w->mRemoveDrawHandlersFrom(numbered<1>, i == 1);
    EXPECT_EQ(int(w->mDrawHandlers().size()), i == 1 ? 1 : 2);
    w->mRemoveDrawHandlersFrom(numbered<4>, true);  // no match: nothing happens
    EXPECT_EQ(int(w->mDrawHandlers().size()), i == 1 ? 1 : 2);
    // The next round needs its three entries on an empty list, or its counts would be off.
    w->mClearDrawHandlers(0);
  }
}

TEST_F(HandlerStacks, CloseDuringAModalCommandOnlyBeeps) {
  push_five();
  g_skel_mode_flags |= SKEL_MODAL_COMMAND;
  // The headless count is a running total, so the test compares it with the value from before the
  // close.
  int beeps = plat::headless::beepCount();
  PanelEvent e = key();
  e.type = PE_CLOSE;
  skel_handle_event(&e, nullptr, 7);
  EXPECT_EQ(plat::headless::beepCount(), beeps + 1);
  EXPECT_TRUE(g_calls.empty());
  // The mode flags are global. Clearing them lets the same close event through to the handlers,
  // which shows that the modal command alone held it back.
  g_skel_mode_flags = 0;
  skel_handle_event(&e, nullptr, 7);
  EXPECT_FALSE(g_calls.empty());
}

TEST_F(HandlerStacks, FocusMakesTheActiveWindow) {
  PanelEvent e = key();
  e.type = PE_FOCUS_IN;
  skel_handle_event(&e, nullptr, 7);
  EXPECT_EQ(skel_active_window(), w);
  e.type = PE_FOCUS_OUT;
  skel_handle_event(&e, nullptr, 7);
  EXPECT_EQ(skel_active_window(), nullptr);
  // After the focus left, w is no longer the active window, so there is nothing to clear and the
  // answer is false.
  EXPECT_FALSE(skel_clear_active_window(w));
}

TEST_F(HandlerStacks, MenuCommandsGoToTheActiveDocumentWindow) {
  Gvrwin* doc = gvrwin_new_document("Gel", nullptr);
  settle();
  // Before any of its image windows is used, the document in front counts
  // through its current tile (a document opened from the command line is
  // never clicked before its first menu command).
  Gvrwin* tile = doc->mGroupMember(0);
  ASSERT_NE(tile, nullptr);
  // Nothing has been clicked yet, so this is the answer from the document's current tile; after
  // the click the same tile must come out by way of its use.
  EXPECT_EQ(gfx_active_document_window(), tile);
  plat::headless::click(screen_point(tile, 20, 20));
  settle();
  EXPECT_EQ(gfx_active_document_window(), tile);
  WinEvent we{};
  we.type = eWE_Command;
  // The command is addressed to w, which is not a document, so a document found in the translated
  // event shows that the translation redirected it.
  we.window = we.target = w->win;
  we.command_id = 5001;
  PanelEvent e;
  ASSERT_EQ(skel_translate_event(&we, &e, w), PE_MENU_COMMAND);
  EXPECT_EQ(e.function_code, 5001u);
  // The document's tile is the front-most image window.
  Gvrwin* doc_window = gvrwin_document_window(e.window);
  EXPECT_EQ(doc_window, doc);
  // A notify code and a control turn the same message into a control command. That one stays with
  // the window it was sent to, so the active document does not matter here.
  we.notify_code = 3;
  we.control = 1;
  ASSERT_EQ(skel_translate_event(&we, &e, w), PE_CONTROL_COMMAND);
  EXPECT_EQ(e.window, w);
  EXPECT_EQ(e.notify_code, 3u);
}

// A control inside the document (its tool strip, say) that took the focus
// leaves the document's tile the window menu commands go to: the answer
// for the same document in front must not depend on what was clicked in it.
TEST_F(HandlerStacks, AFocusedControlInsideTheDocumentKeepsItsTileForMenuCommands) {
  Gvrwin* doc = gvrwin_new_document("Gel", nullptr);
  settle();
  Gvrwin* tile = doc->mGroupMember(0);
  ASSERT_NE(tile, nullptr);
  // A local object, so the strip is destroyed when the test ends, ahead of the fixture's own
  // teardown.
  Gvrwin strip(doc, {{0, 0}, {79, 19}}, GFX_OPEN_CHILD, WT_PANEL_GRAPHICS);
  settle();
  plat::headless::click(screen_point(&strip, 5, 5));
  settle();
  // Confirms that the click really made the strip the remembered window. Otherwise the checks
  // below would pass without testing anything.
  ASSERT_EQ(gfx_first_entry()->remembered, strip.win);
  EXPECT_EQ(gfx_active_document_window(), tile);
  EXPECT_EQ(gfx_current_image_group(), doc->mGetGroup());
}

TEST(PanelEventKeys, CutCopyPasteAndDeleteOnlyAsKeyPresses) {
  // The state is a bit mask: 5 contains the bit 4, so 'c' with an extra modifier still copies,
  // while 'x' with only 1 does not cut. Delete and BackSpace both count as delete with no
  // modifier.
  struct Case {
    int type;
    uint32_t keysym, state;
    bool cut, copy, paste, del;
  } cases[] = {
      {PE_KEY_PRESS, 'x', 4, true, false, false, false},
      {PE_KEY_RELEASE, 'x', 4, false, false, false, false},
      {PE_KEY_PRESS, 'x', 1, false, false, false, false},
      {PE_KEY_PRESS, 'c', 5, false, true, false, false},
      {PE_KEY_PRESS, 'v', 4, false, false, true, false},
      {PE_KEY_PRESS, uint32_t(XK_Delete), 0, false, false, false, true},
      {PE_KEY_PRESS, uint32_t(XK_BackSpace), 0, false, false, false, true},
  };
  for (const Case& c : cases) {
    PanelEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = c.type;
    e.keysym = c.keysym;
    e.state = c.state;
    EXPECT_EQ(e.mIsCutKey(), c.cut) << c.keysym;
    EXPECT_EQ(e.mIsCopyKey(), c.copy) << c.keysym;
    EXPECT_EQ(e.mIsPasteKey(), c.paste) << c.keysym;
    EXPECT_EQ(e.mIsDeleteKey(), c.del) << c.keysym;
    // Holds for the release case as well: a release is still a key event, though it triggers no
    // command.
    EXPECT_TRUE(e.mIsKey());
  }
  PanelEvent e;
  std::memset(&e, 0, sizeof e);
  e.type = PE_BUTTON_PRESS;
  e.button = 3;
  e.state = GFX_DOUBLE_CLICK;
  EXPECT_TRUE(e.mIsRightButton());
  EXPECT_TRUE(e.mIsDoubleClick());
  // The state still has the double-click bit, so the false below comes from the event type alone:
  // only a press can be a double click.
  e.type = PE_BUTTON_RELEASE;
  EXPECT_FALSE(e.mIsDoubleClick());
}

TEST_F(HandlerStacks, ScrollCodesBecomeScrollKinds) {
  gfxwin* g = w->win;
  // A range of 0 to 100, a page of 10 and the position 40. The cases take their numbers from here:
  // 40 is where a scroll starts, and the far end is 100 - 10 = 90.
  plat::setScrollInfo(g->handle, plat::ScrollBar::Vertical, {0, 100, 10, 40});
  struct Case {
    // Line and page codes leave before and after at 40, as only the kind tells the handler what to
    // do. Code 5 takes its target, 70, from the message, while 6 and 7 report the two ends, 0 and
    // 90, in both fields.
    uint16_t code, pos;
    int kind, bar, before, after;
  } cases[] = {
      {0, 0, SCROLL_LINE_BACK, SCROLL_BAR_VERTICAL, 40, 40},
      {1, 0, SCROLL_LINE_ON, SCROLL_BAR_VERTICAL, 40, 40},
      {2, 0, SCROLL_PAGE_BACK, SCROLL_BAR_VERTICAL, 40, 40},
      {3, 0, SCROLL_PAGE_ON, SCROLL_BAR_VERTICAL, 40, 40},
      {5, 70, SCROLL_SET, SCROLL_BAR_VERTICAL, 40, 70},
      {6, 0, SCROLL_SET, SCROLL_BAR_VERTICAL, 0, 0},
      {7, 0, SCROLL_SET, SCROLL_BAR_VERTICAL, 90, 90},
      {8, 0, SCROLL_LINE_BACK, SCROLL_BAR_ENDED, 0, 0},
  };
  for (const Case& c : cases) {
    WinEvent we{};
    we.type = eWE_VScroll;
    we.window = we.target = g;
    we.scroll_code = c.code;
    we.scroll_position = c.pos;
    PanelEvent e;
    ASSERT_EQ(skel_translate_event(&we, &e, w), PE_SCROLL);
    EXPECT_EQ(e.scroll_kind, c.kind) << c.code;
    EXPECT_EQ(e.scroll_bar, c.bar) << c.code;
    EXPECT_EQ(e.scroll_before, c.before) << c.code;
    EXPECT_EQ(e.scroll_after, c.after) << c.code;
  }
}

}  // namespace
