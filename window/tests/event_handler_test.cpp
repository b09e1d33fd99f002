// Event-handler objects installed on a window: one draw entry and one event
// entry, no duplicates, removal that deletes the object, redraw modes, and
// the item watch.
#include <gtest/gtest.h>

#include "testing/window_fixture.h"
#include "window/services/workset_services.h"
#include "window/windows/event_handler.h"

namespace {

// Installs small logging handlers on a window and checks who is called, in what order, and when
// the objects are deleted. Callbacks append a line to a shared log, and a shared counter follows
// construction and destruction, so both ownership and dispatch can be read from outside. Handlers
// are named by owner and ident together. Tests clear the log after installing, so that only the
// action under test is compared. The last test swaps in a fake item service and fires its callback
// by hand.
std::vector<std::string> g_log;
int g_live = 0;

// The window takes ownership on installation, so tests create these with new and never delete
// them. The answer given at construction decides whether a button event goes on to the next
// object.
class Tool : public CSkelEventHandler {
 public:
  Tool(CDocumentWindowToolManager* owner, int ident, int answer = HANDLER_GO_ON)
      : CSkelEventHandler(owner, ident), answer_(answer) {
    ++g_live;
  }
  ~Tool() override {
    --g_live;
    g_log.push_back("delete " + std::to_string(ident));
  }
  int draw(Gvrwin*, vgc*, const Imgbox&, int mode) override {
    g_log.push_back("draw " + std::to_string(ident) + " " + std::to_string(mode));
    return 0;
  }
  int resize(Gvrwin*, vgc*, int w, int h) override {
    g_log.push_back("resize " + std::to_string(ident) + " " + std::to_string(w) + "x" + std::to_string(h));
    return 0;
  }
  int button(Gvrwin*, vgc*, const Imgloc& p, int b, bool pressed) override {
    g_log.push_back("button " + std::to_string(ident) + " " + std::to_string(b) + (pressed ? " down " : " up ") +
                    std::to_string(p.x) + "," + std::to_string(p.y));
    return answer_;
  }
  void detach(int) override { g_log.push_back("detach " + std::to_string(ident)); }

 private:
  int answer_;
};

// Only an identity to compare: no object lives at this address, so nothing may read through it.
auto* kManager = reinterpret_cast<CDocumentWindowToolManager*>(uintptr_t(0x5000));

class HandlerObjects : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    w = window(100, 100, 299, 249);
    g_log.clear();
    g_live = 0;
  }
  void TearDown() override {
    WindowTest::TearDown();
    // Checked after the base teardown, so handlers still installed when the test ended must have
    // been deleted by then.
    EXPECT_EQ(g_live, 0);
  }
  Gvrwin* w = nullptr;
};

TEST_F(HandlerObjects, InstallingTwiceKeepsTheFirstAndReenablesIt) {
  auto* first = new Tool(kManager, 1);
  w->mInstallEventHandler(first, false, nullptr, nullptr);
  first->enabled = 0;
  void* owner = nullptr;
  int ident = 0;
  // The second object has the same owner and ident, so it is deleted at once and the live count
  // stays 1. The owner and ident handed back still name the pair, and the disabled first object is
  // switched on again.
  w->mInstallEventHandler(new Tool(kManager, 1), false, &owner, &ident);
  EXPECT_EQ(g_live, 1);
  EXPECT_EQ(first->enabled, 1);
  EXPECT_EQ(owner, kManager);
  EXPECT_EQ(ident, 1);
  EXPECT_EQ(w->mDrawHandlers().size(), 1u);
  EXPECT_EQ(w->mEventHandlers().size(), 1u);
  EXPECT_EQ(w->mFindEventHandlerObject(kManager, 1), first);
  EXPECT_EQ(w->mFindEventHandlerObject(kManager, 2), nullptr);
}

// The object installed last is asked first. Object 3 has no event entry, so 2 gets the press, and
// its stop answer keeps it from 1: the very next log line is the release, again at 2.
TEST_F(HandlerObjects, PointerEventsReachTheTopObjectFirst) {
  w->mInstallEventHandler(new Tool(kManager, 1), false, nullptr, nullptr);
  w->mInstallEventHandler(new Tool(kManager, 2, HANDLER_STOP), false, nullptr, nullptr);
  w->mInstallEventHandler(new Tool(kManager, 3), true, nullptr, nullptr);  // draws only
  g_log.clear();
  plat::headless::click(screen_point(w, 12, 34));
  settle();
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(g_log[0], "button 2 1 down 12,34");
  EXPECT_EQ(g_log[1], "button 2 1 up 12,34");
}

TEST_F(HandlerObjects, DisabledObjectsResizeButDoNotDraw) {
  auto* t = new Tool(kManager, 1);
  w->mInstallEventHandler(t, true, nullptr, nullptr);
  t->enabled = 0;
  g_log.clear();
  skel_redraw_all(w);
  skel_redraw_overlay(w, nullptr, nullptr);
  EXPECT_TRUE(g_log.empty());
  PanelEvent e;
  skel_make_event(&e, w, nullptr, nullptr, PE_RESIZE);
  // The resize reaches the disabled object, with the size in pixels: 100 to 299 is 200 wide and
  // 100 to 249 is 150 high. It logs no draw, whatever mode is passed.
  w->mDispatchDraw(&e, nullptr, 7);
  EXPECT_EQ(g_log, (std::vector<std::string>{"resize 1 200x150"}));
  t->enabled = 1;
  g_log.clear();
  skel_redraw_overlay(w, nullptr, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"draw 1 2"}));
}

TEST_F(HandlerObjects, ClearingTheDrawVectorDeletesEveryObject) {
  w->mInstallEventHandler(new Tool(kManager, 1), false, nullptr, nullptr);
  w->mInstallEventHandler(new Tool(kManager, 2), false, nullptr, nullptr);
  EXPECT_EQ(w->mEventHandlers().size(), 2u);
  g_log.clear();
  // Clearing the draw entries empties the event entries as well. Objects go in reverse order of
  // installation, each detached before it is deleted.
  w->mClearDrawHandlers(0);
  EXPECT_EQ(g_live, 0);
  EXPECT_TRUE(w->mEventHandlers().empty());
  EXPECT_EQ(g_log, (std::vector<std::string>{"detach 2", "delete 2", "detach 1", "delete 1"}));
}

TEST_F(HandlerObjects, RemovingByNameTakesBothEntries) {
  w->mInstallEventHandler(new Tool(kManager, 1), false, nullptr, nullptr);
  w->mInstallEventHandler(new Tool(kManager, 2), false, nullptr, nullptr);
  w->mRemoveHandlerObject(kManager, 1);
  EXPECT_EQ(g_live, 1);
  EXPECT_EQ(w->mDrawHandlers().size(), 1u);
  EXPECT_EQ(w->mEventHandlers().size(), 1u);
  w->mRemoveHandlerObject(kManager, 9);  // unknown: nothing
  EXPECT_EQ(g_live, 1);
}

// With object 2 named among 1 to 4, modes 0 and 1 draw what lies before it, 2 draws it and those
// after, 3 only those after, 4 all but it, 5 it alone, 6 all, and the unknown mode 9 none.
TEST_F(HandlerObjects, RedrawModesChooseEntriesAroundTheNamedObject) {
  for (int i = 1; i <= 4; ++i) w->mInstallEventHandler(new Tool(kManager, i), true, nullptr, nullptr);
  struct Case {
    int mode;
    std::string drawn;
  } cases[] = {{0, "1"}, {1, "1"}, {2, "234"}, {3, "34"}, {4, "134"}, {5, "2"}, {6, "1234"}, {9, ""}};
  for (const Case& c : cases) {
    g_log.clear();
    w->mRedrawHandlerObjects(c.mode, kManager, 2, nullptr);
    std::string drawn;
    // Takes the ident from a line such as "draw 3 5", where it is the character at index 5; this
    // works only for idents of one digit.
    for (const std::string& l : g_log) drawn += l.substr(5, 1);
    EXPECT_EQ(drawn, c.drawn) << c.mode;
  }
  g_log.clear();
  w->mRedrawHandlerObjects(5, w, 2, nullptr);  // an unknown owner names nothing
  EXPECT_TRUE(g_log.empty());
}

// Remembers a single watch so the test can play the item's part. Giving up the watch clears just
// the callback, so a null callback means nobody is watching.
class WatchingWorkset : public WorksetServices {
 public:
  void mWatch(Wsitem* item, ws_watch_callback cb, void* user) override {
    this->item = item;
    this->cb = cb;
    this->user = user;
  }
  void mUnwatch(Wsitem*, ws_watch_callback, void*) override { cb = nullptr; }
  Wsitem* item = nullptr;
  ws_watch_callback cb = nullptr;
  void* user = nullptr;
};

TEST_F(HandlerObjects, AnObjectWatchingAnItemLeavesWithIt) {
  WatchingWorkset ws;
  workset_set_services(&ws);
  // Like the manager, an address used only as an identity.
  auto* item = reinterpret_cast<Wsitem*>(uintptr_t(0x7000));
  auto* cross = new CCrosshairsEventHandler(kManager, 5);
  cross->mWatchItem(item);
  w->mInstallEventHandler(cross, false, nullptr, nullptr);
  ASSERT_NE(ws.cb, nullptr);
  EXPECT_EQ(cross->watched_in, w);
  ws.cb(2, item, ws.user);  // a change: nothing
  EXPECT_EQ(w->mDrawHandlers().size(), 1u);
  // Reason 1 removes the watching object from both lists, while reason 2 above left it in place.
  ws.cb(1, item, ws.user);  // the item goes away
  EXPECT_TRUE(w->mDrawHandlers().empty());
  EXPECT_TRUE(w->mEventHandlers().empty());
  EXPECT_EQ(ws.cb, nullptr);  // the watch was given up with the object
  // The fake lives on this function's stack, so it is unregistered before it goes out of scope.
  workset_set_services(nullptr);
}

}  // namespace
