// A small program of windows driven only through scripted input under the
// virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/cursor.h"
#include "platform/headless.h"
#include "platform/message_queue.h"
#include "platform/window.h"

using namespace plat;

namespace {

// What proc saw, one line per message in the form "main LButtonDown 10,10". The tests compare
// these strings exactly, so a change of format in proc must be made in the expected lists too.
std::vector<std::string> g_log;
// Filled by make once createWindow has returned, so a message that arrives while a window is being
// created is logged under "?".
std::map<Window*, std::string> g_names;
// What the test program does on some messages.
bool g_captureOnPress = true;
// The timer message at which proc posts the quit; 0 means no quit. The count in g_timersSeen runs
// on from one runLoop to the next, so a second target in the same test has to be the total.
int g_quitAfterTimers = 0;
int g_timersSeen = 0;
// Paints are kept out of g_log so that they do not disturb the exact message lists. An entry holds
// the two corners of the paint box, as in "main 10,5 60,30".
std::vector<std::string> g_paints;

std::string nameOf(Window* w) {
  auto it = g_names.find(w);
  return it == g_names.end() ? "?" : it->second;
}

std::string pt(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// Declared ahead because the two need each other: proc runs the modal loop for command 1, and
// runModal makes a window that uses proc.
long runModal(Window* owner);

// The window procedure of the windows that make creates. Cases that return end the message here;
// those that break only log it and pass it on to defaultProc, so that the layer's own behaviour,
// such as closing on Alt+F4, still takes place.
long proc(Window* w, Msg& m) {
  std::string n = nameOf(w);
  switch (m.id) {
    case MsgId::LButtonDown:
    case MsgId::LButtonUp:
    case MsgId::LButtonDblClk:
    case MsgId::MouseMove:
    case MsgId::RButtonDown:
      g_log.push_back(n + " " + msgName(m.id) + " " + pt(m.pt));
      // With the capture taken on the press, moves and the release keep coming to this window
      // after the pointer has left it. The release gives the capture back only if this window
      // still holds it.
      if (m.id == MsgId::LButtonDown && g_captureOnPress) setCapture(w);
      if (m.id == MsgId::LButtonUp && captureWindow() == w) releaseCapture();
      return 0;
    case MsgId::SetCursor:
    case MsgId::MouseLeave:
    case MsgId::SetFocus:
    case MsgId::KillFocus:
    case MsgId::Destroy:
      g_log.push_back(n + " " + msgName(m.id));
      break;
    case MsgId::Activate:
    case MsgId::NcActivate:
      g_log.push_back(n + " " + msgName(m.id) + (m.active ? " on" : " off"));
      break;
    case MsgId::KeyDown:
    case MsgId::KeyUp:
      g_log.push_back(n + " " + msgName(m.id) + " " + std::to_string(m.vkey));
      return 0;
    case MsgId::SysKeyDown:
      g_log.push_back(n + " " + msgName(m.id) + " " + std::to_string(m.vkey));
      break;
    case MsgId::Char:
      g_log.push_back(n + " Char " + std::to_string(m.ch));
      return 0;
    case MsgId::Timer:
      g_log.push_back(n + " Timer " + std::to_string(m.timerId) + " @" + std::to_string(tickCount()));
      // While the target is 0 the && skips the count. With a target of 6, the sixth timer message
      // posts the quit, and runLoop returns 0.
      if (g_quitAfterTimers && ++g_timersSeen == g_quitAfterTimers) postQuit(0);
      return 0;
    case MsgId::Paint: {
      DeviceContext& dc = beginPaint(w, m);
      dc.fillRect(m.paintBox, Brush::solid(Color::rgb(255, 255, 0)));
      endPaint(w);
      g_paints.push_back(n + " " + pt({m.paintBox.left, m.paintBox.top}) + " " +
                         pt({m.paintBox.right, m.paintBox.bottom}));
      return 0;
    }
    case MsgId::VScroll:
    case MsgId::HScroll:
      g_log.push_back(n + " " + msgName(m.id) + " " + std::to_string(int(m.scrollCode)) + " " +
                      std::to_string(m.scrollPos));
      return 0;
    case MsgId::Command:
      g_log.push_back(n + " Command " + std::to_string(m.commandId));
      // The dialog's loop runs inside this dispatch, so the outer loop takes no message until
      // runModal returns.
      if (m.commandId == 1) return runModal(w);
      return 0;
    case MsgId::Close:
      g_log.push_back(n + " Close");
      // Closing main quits with 3, which tells a test that the loop ended this way and not through
      // the timer count. The message still goes on to defaultProc.
      if (n == "main") postQuit(3);
      break;
    default:
      break;
  }
  return defaultProc(w, m);
}

// Makes a hidden window and records its name. With a parent, st is ignored in favour of the child
// style, and outer is measured from the parent's client area. An owner without a parent gives a
// top-level window of the "Transient" class.
Window* make(const std::string& name, Rect outer, Window* parent = nullptr, uint32_t st = style::Overlapped,
             Window* owner = nullptr) {
  WindowSpec s;
  s.title = name;
  s.style = parent ? style::Child : st;
  s.outer = outer;
  s.parent = parent;
  s.owner = owner;
  s.proc = proc;
  s.className = parent || !owner ? "Normal" : "Transient";
  Window* w = createWindow(s);
  g_names[w] = name;
  return w;
}

// A dialog run in a nested loop: the owner stays disabled until it closes.
long runModal(Window* owner) {
  Window* dlg = make("dialog", {300, 300, 500, 450}, nullptr, style::Caption | style::SysMenu, owner);
  // From here on input to the owner is dropped, while the dialog, a top-level window of its own,
  // still gets its input.
  enableWindow(owner, false);
  showWindow(dlg, ShowCmd::Show);
  Msg m;
  // The order of the two tests matters: once the dialog is gone, another getMessage would take a
  // message that belongs to the outer loop, or starve if none is left.
  while (isWindow(dlg) && getMessage(m)) {
    translate(m);
    dispatch(m);
  }
  enableWindow(owner, true);
  // Logged after the owner is enabled again, so that a test can tell input delivered during the
  // dialog from input delivered after it.
  g_log.push_back("modal loop ended");
  return 0;
}

// Runs until the quit message, whose param is the code given to postQuit. When nothing more can
// come, getMessage throws StarvationError instead of waiting, so a test that forgets to end its
// loop fails and does not hang.
int runLoop() {
  Msg m;
  while (getMessage(m)) {
    translate(m);
    dispatch(m);
  }
  return int(m.param);
}

// A fresh 1024 by 768 headless screen with two windows side by side, main on the left and second
// on the right. Second is shown last and so starts active, with the focus and in front. A test
// scripts its input first and then runs the loop, which delivers it.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::install({1024, 768});
    g_log.clear();
    g_names.clear();
    g_paints.clear();
    g_captureOnPress = true;
    g_quitAfterTimers = 0;
    g_timersSeen = 0;
    main = make("main", {100, 100, 400, 300});
    second = make("second", {500, 100, 800, 300});
    showWindow(main, ShowCmd::Show);
    showWindow(second, ShowCmd::Show);
    // The messages and paints caused by showing the windows must be handled before the logs are
    // cleared; left in the queue, they would turn up in the lists of the test itself.
    headless::runUntilIdle();
    g_log.clear();
    g_paints.clear();
  }
  void TearDown() override { headless::install(); }

  // A screen point inside the client area of w.
  Point in(Window* w, int x = 10, int y = 10) { return clientToScreen(w, {x, y}); }

  // Picks the log lines that begin with prefix, in order; rfind with position 0 tries only the
  // start of the line. "main L" thus gives main's left button messages without its moves.
  std::vector<std::string> only(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& l : g_log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  Window* main = nullptr;
  Window* second = nullptr;
};

TEST_F(Program, ShowingActivatesAndTheClickActivatesAndFocuses) {
  EXPECT_EQ(activeWindow(), second);
  EXPECT_EQ(focusWindow(), second);
  EXPECT_EQ(topLevelWindows().front(), second);
  headless::click(in(main));
  headless::runUntilIdle();
  EXPECT_EQ(activeWindow(), main);
  EXPECT_EQ(focusWindow(), main);
  EXPECT_EQ(topLevelWindows().front(), main);
  // The order is part of the check: the old window is deactivated before the new one is activated,
  // the focus moves after that, and the press comes last, so main already has the focus when it
  // handles the click.
  EXPECT_EQ(g_log, (std::vector<std::string>{
                       "second NcActivate off", "second Activate off", "main NcActivate on",
                       "main Activate on", "second KillFocus", "main SetFocus", "main SetCursor",
                       "main LButtonDown 10,10", "main LButtonUp 10,10"}));
}

TEST_F(Program, CaptureFollowsThePressOutsideTheWindow) {
  headless::press(in(main, 5, 5));
  headless::move(in(second, 20, 20));
  headless::release(in(second, 20, 20));
  headless::move(in(second, 30, 30));
  headless::runUntilIdle();
  // Captured messages carry the client coordinates of the capturing window, even for points
  // outside it. The two windows have the same frame and lie 400 apart, so 20,20 in second is
  // 420,20 in main.
  Point off = screenToClient(main, in(second, 20, 20));
  EXPECT_EQ(only("main L"), (std::vector<std::string>{"main LButtonDown 5,5", "main LButtonUp " + pt(off)}));
  EXPECT_EQ(only("main MouseMove"), std::vector<std::string>{"main MouseMove " + pt(off)});
  // After the release the pointer belongs to the window under it again.
  EXPECT_EQ(only("second MouseMove"), std::vector<std::string>{"second MouseMove 30,30"});
  EXPECT_EQ(captureWindow(), nullptr);
}

TEST_F(Program, SetCursorComesBeforeEveryMoveAndSetsTheWindowCursor) {
  setWindowCursor(main, Cursor::system(SystemCursor::IBeam));
  // Both moves are scripted before the loop runs, yet they are not merged: each gives its own pair
  // of messages.
  headless::move(in(main, 1, 2));
  headless::move(in(main, 3, 4));
  headless::runUntilIdle();
  EXPECT_EQ(g_log, (std::vector<std::string>{"main SetCursor", "main MouseMove 1,2", "main SetCursor",
                                             "main MouseMove 3,4"}));
  EXPECT_EQ(currentCursor().name(), "ibeam");
  headless::move({windowRect(main).left + 1, windowRect(main).top + 1});
  headless::runUntilIdle();
  EXPECT_EQ(currentCursor().name(), "arrow");  // over the frame
}

TEST_F(Program, ModalLoopBlocksInputToOtherWindows) {
  // The command opens the dialog inside its own dispatch, so the steps that follow are delivered
  // by the dialog's loop until closeRequest ends it. Only then does the outer loop get the second
  // click and the close.
  headless::menuCommand(main, 1);
  headless::click(in(main, 7, 7));  // dropped: main is disabled
  headless::key('X');
  // The function runs at its turn in the script, when the dialog is open and active; called
  // directly here, it would find no dialog yet.
  headless::call([&] {
    Window* dlg = activeWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(nameOf(dlg), "dialog");
    EXPECT_FALSE(isEnabled(main));
    input::closeRequest(dlg);
  });
  headless::click(in(main, 8, 8));  // after the loop: delivered
  headless::close(main);
  EXPECT_EQ(runLoop(), 3);
  auto mainInput = only("main L");
  EXPECT_EQ(mainInput, (std::vector<std::string>{"main LButtonDown 8,8", "main LButtonUp 8,8"}));
  // The key typed while main is disabled goes to the dialog: 88 is the key code of X, and 120 is
  // the character x, in lower case because Shift is up.
  EXPECT_EQ(only("dialog KeyDown"), std::vector<std::string>{"dialog KeyDown 88"});
  EXPECT_EQ(only("dialog Char"), std::vector<std::string>{"dialog Char 120"});
  auto it = std::find(g_log.begin(), g_log.end(), "modal loop ended");
  ASSERT_NE(it, g_log.end());
  // Compares places in the log: the end of the modal loop must come before the click that main
  // receives.
  EXPECT_LT(it - g_log.begin(), std::find(g_log.begin(), g_log.end(), "main LButtonDown 8,8") - g_log.begin());
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "dialog Destroy"), g_log.end());
}

TEST_F(Program, TimersFireInOrderWithoutRealWaiting) {
  setTimer(main, 1, 100);
  setTimer(second, 2, 30);
  setTimer(main, 3, 10000);  // a long one: the clock jumps
  g_quitAfterTimers = 6;
  auto start = std::chrono::steady_clock::now();
  runLoop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(only("main Timer").size() + only("second Timer").size(), 6u);
  std::vector<std::string> timers;
  for (auto& l : g_log)
    if (l.find(" Timer ") != std::string::npos) timers.push_back(l);
  // The timer of 30 fires at 30, 60 and 90, the one of 100 at 100, then the first again at 120 and
  // 150. That makes six messages, so the loop ends with timer 3 still to come.
  EXPECT_EQ(timers, (std::vector<std::string>{"second Timer 2 @30", "second Timer 2 @60",
                                              "second Timer 2 @90", "main Timer 1 @100",
                                              "second Timer 2 @120", "second Timer 2 @150"}));
  killTimer(second, 2);
  killTimer(main, 1);
  // The count already stands at 6, so the next timer message ends the loop. With both short timers
  // killed, that is timer 3, and the clock jumps from 150 to 10000.
  g_quitAfterTimers = 7;
  runLoop();
  EXPECT_EQ(g_log.back(), "main Timer 3 @10000");
}

TEST_F(Program, PaintArrivesOncePerInvalidationWithItsBox) {
  Rect a{10, 10, 20, 20}, b{50, 5, 60, 30};
  invalidate(main, &a);
  invalidate(main, &b);
  Rect off{1000, 1000, 1100, 1100};
  invalidate(second, &off);  // outside the client area: nothing to paint
  // One message for two invalidations: its box is the smallest that holds both, with left 10 and
  // top 5, right 60 and bottom 30. The space between them is painted as well.
  EXPECT_EQ(headless::runUntilIdle(), 1);
  EXPECT_EQ(g_paints, std::vector<std::string>{"main 10,5 60,30"});
  EXPECT_EQ(headless::runUntilIdle(), 0);
  // Showing a hidden window paints its whole client area once.
  Window* third = make("third", {0, 0, 50, 40}, nullptr, style::Border);
  EXPECT_EQ(headless::runUntilIdle(), 0);
  showWindow(third, ShowCmd::ShowNoActivate);
  headless::runUntilIdle();
  // The border takes one pixel on each side, so an outer size of 50 by 40 leaves a client area of
  // 48 by 38.
  EXPECT_EQ(g_paints.back(), "third 0,0 48,38");
  // A size change paints the new client area; nothing was erased.
  headless::userMoveResize(third, {0, 0, 60, 40});
  headless::runUntilIdle();
  EXPECT_EQ(g_paints.back(), "third 0,0 58,38");
  // One paint of main and two of third. The invalid box outside second's client area added none.
  EXPECT_EQ(g_paints.size(), 3u);
}

TEST_F(Program, StarvingLoopFailsWithADump) {
  try {
    runLoop();
    FAIL() << "the loop returned";
  } catch (const headless::StarvationError& e) {
    // The message of the error must name the windows that exist, by class and title, so that a
    // failed test shows what the program was waiting in.
    std::string what = e.what();
    EXPECT_NE(what.find("nothing is left to come"), std::string::npos) << what;
    EXPECT_NE(what.find("Normal \"main\""), std::string::npos) << what;
    EXPECT_NE(what.find("Normal \"second\""), std::string::npos) << what;
  }
  // A loop that only has a repeating timer starves once the limit is passed.
  headless::setStarvationLimit(5000);
  // The timer comes back every 1000, but g_quitAfterTimers is 0 and nothing posts a quit. Virtual
  // time runs on until the limit of 5000 stops the loop.
  setTimer(main, 9, 1000);
  EXPECT_THROW(runLoop(), headless::StarvationError);
  EXPECT_LE(headless::now(), 5000u);
  // So does a loop that only polls.
  killTimer(main, 9);
  // peekMessage returns at once when the queue is empty, so this loop never waits in getMessage;
  // the limit has to catch it as well.
  Msg m;
  EXPECT_THROW(
      while (true) peekMessage(m, true), headless::StarvationError);
}

TEST_F(Program, DoubleClicksFromTimeAndDistance) {
  // Without capture the presses and releases go to main by position alone.
  g_captureOnPress = false;
  headless::doubleClick(in(main, 20, 20));
  headless::click(in(main, 20, 20));  // a third press starts over
  headless::runUntilIdle();
  // The second press becomes LButtonDblClk in place of LButtonDown, not in addition to it. It also
  // uses up the pair, so the third press is a plain one again.
  EXPECT_EQ(only("main L"), (std::vector<std::string>{
                                "main LButtonDown 20,20", "main LButtonUp 20,20", "main LButtonDblClk 20,20",
                                "main LButtonUp 20,20", "main LButtonDown 20,20", "main LButtonUp 20,20"}));
  g_log.clear();
  // The first pause parts the next click from the three above. The second parts the two clicks at
  // 20,20 from each other, and the last click follows without a pause but 10 pixels away.
  headless::pause(600);
  headless::click(in(main, 20, 20));
  headless::pause(600);
  headless::click(in(main, 20, 20));  // too late
  headless::click(in(main, 30, 20));  // too far
  headless::runUntilIdle();
  EXPECT_EQ(only("main LButtonDblClk").size(), 0u);
}

TEST_F(Program, InputToDisabledWindowsIsDropped) {
  Window* child = make("child", {10, 10, 60, 60}, main);
  showWindow(child, ShowCmd::Show);
  enableWindow(main, false);
  // The child itself was not disabled: it counts as disabled because its parent is. For the same
  // reason enabling main further down is enough for the child to take clicks again.
  EXPECT_FALSE(isEnabled(child));
  headless::click(in(child, 1, 1));
  headless::click(in(main, 100, 100));
  headless::wheel(in(main), 120);
  headless::runUntilIdle();
  EXPECT_TRUE(only("main L").empty());
  EXPECT_TRUE(only("child L").empty());
  // A click on a disabled window does not activate it either, so second stays active.
  EXPECT_EQ(activeWindow(), second);
  enableWindow(main, true);
  headless::click(in(child, 1, 1));
  headless::runUntilIdle();
  EXPECT_EQ(only("child LButtonDown"), std::vector<std::string>{"child LButtonDown 1,1"});
}

TEST_F(Program, MouseLeaveOnceAfterTracking) {
  headless::move(in(main));
  // Scripted with call so that it runs once the pointer is over main; called directly, it would
  // run before the first move.
  headless::call([&] { trackMouseLeave(main); });
  headless::move(in(main, 20, 20));
  headless::move(in(second));
  headless::move(in(main));
  headless::move(in(second));
  headless::runUntilIdle();
  // One request gives one message: the first move to second uses it up, and the second departure
  // from main goes unreported.
  EXPECT_EQ(only("main MouseLeave").size(), 1u);
}

TEST_F(Program, KeysBecomeCharactersThroughTranslate) {
  headless::text("aB");
  headless::key('C', mod::Control);
  // F1 + 3 is F4, key code 115. Alt itself arrives first as key 18, which is why two SysKeyDown
  // lines are expected below.
  headless::key(vk::F1 + 3, mod::Alt);  // Alt+F4 closes the active window
  headless::runUntilIdle();
  // Plain a is 97 and capital B is 66, while C with Control gives the control character 3, the
  // third letter. Alt+F4 adds no character.
  EXPECT_EQ(only("second Char"),
            (std::vector<std::string>{"second Char 97", "second Char 66", "second Char 3"}));
  EXPECT_EQ(only("second SysKeyDown"), (std::vector<std::string>{"second SysKeyDown 18", "second SysKeyDown 115"}));
  EXPECT_FALSE(isWindow(second));
  EXPECT_EQ(activeWindow(), main);
}

TEST_F(Program, DestructionTakesChildrenFirstAndPurgesTheirMessages) {
  Window* child = make("child", {0, 0, 30, 30}, main);
  Window* grandchild = make("grandchild", {0, 0, 10, 10}, child);
  Window* owned = make("owned", {0, 0, 10, 10}, nullptr, style::Border, main);
  Msg m;
  m.id = MsgId::App;
  // A message and a timer are left pending on windows about to go. Neither may be delivered
  // afterwards, which the final runUntilIdle shows by handling nothing.
  post(grandchild, m);
  setTimer(child, 1, 10);
  destroyWindow(main);
  EXPECT_EQ(only("grandchild Destroy").size() + only("child Destroy").size() + only("owned Destroy").size(), 3u);
  std::vector<std::string> destroys;
  for (auto& l : g_log)
    if (l.find("Destroy") != std::string::npos) destroys.push_back(l);
  // The innermost child goes first, then its parent, then the window that main owns, and main
  // itself last.
  EXPECT_EQ(destroys, (std::vector<std::string>{"grandchild Destroy", "child Destroy", "owned Destroy",
                                                "main Destroy"}));
  EXPECT_FALSE(isWindow(child));
  EXPECT_FALSE(isWindow(owned));
  // Posting to a destroyed window is refused with false, and the message is not queued.
  EXPECT_FALSE(post(child, m));
  EXPECT_EQ(headless::runUntilIdle(), 0);
}

TEST_F(Program, ZOrderWithInsertAfterAndTopmost) {
  Window* third = make("third", {0, 0, 50, 50});
  showWindow(third, ShowCmd::ShowNoActivate);
  // The list runs from front to back. ShowNoActivate puts third in front although second stays
  // active.
  EXPECT_EQ(topLevelWindows(), (std::vector<Window*>{third, second, main}));
  // The zeros for place and size are ignored because of NoMove and NoSize, so the call changes
  // only the order. Placed after main, which was last, third goes to the back.
  setWindowPos(third, ZPlace::After, main, 0, 0, 0, 0, swp::NoMove | swp::NoSize | swp::NoActivate);
  EXPECT_EQ(topLevelWindows(), (std::vector<Window*>{second, main, third}));
  setWindowPos(main, ZPlace::Topmost, nullptr, 0, 0, 0, 0, swp::NoMove | swp::NoSize | swp::NoActivate);
  activateWindow(third);
  // A topmost window stays in front of windows activated later.
  EXPECT_EQ(topLevelWindows(), (std::vector<Window*>{main, third, second}));
}

TEST_F(Program, WindowPosChangingMayKeepTheOrder) {
  // Static so that the lambda below, which captures nothing, can read it.
  static bool keep = true;
  setWindowProc(main, [](Window* w, Msg& m) -> long {
    // The flags may be changed while this message is being handled, and the layer uses them as
    // they come back: main asked for the top but stays behind second.
    if (m.id == MsgId::WindowPosChanging && keep) m.pos->flags |= swp::NoZOrder;
    return proc(w, m);
  });
  setWindowPos(main, ZPlace::Top, nullptr, 0, 0, 0, 0, swp::NoMove | swp::NoSize | swp::NoActivate);
  EXPECT_EQ(topLevelWindows().front(), second);
}

TEST_F(Program, GeometryMessagesAndRectangles) {
  EXPECT_EQ(windowRect(main), (Rect{100, 100, 400, 300}));
  Insets in = frameInsets(style::Overlapped, 0, false);
  // The client area is the outer rectangle less the frame on each side; the insets are asked of
  // the layer so that the test does not depend on their widths.
  EXPECT_EQ(clientScreenRect(main), (Rect{100 + in.left, 100 + in.top, 400 - in.right, 300 - in.bottom}));
  Window* child = make("child", {5, 6, 25, 36}, main);
  // The child's 5,6 counts from main's client corner, not from its outer corner, so the frame
  // insets are added. After the move to 0,0 the child follows without a call of its own.
  EXPECT_EQ(clientToScreen(child, {0, 0}), (Point{100 + in.left + 5, 100 + in.top + 6}));
  moveWindow(main, {0, 0, 200, 200});
  EXPECT_EQ(clientToScreen(child, {0, 0}), (Point{in.left + 5, in.top + 6}));
  showWindow(main, ShowCmd::Maximize);
  EXPECT_EQ(windowRect(main), workArea());
  EXPECT_TRUE(isMaximized(main));
  showWindow(main, ShowCmd::Restore);
  EXPECT_EQ(windowRect(main), (Rect{0, 0, 200, 200}));
  showWindow(main, ShowCmd::Minimize);
  EXPECT_TRUE(isMinimized(main));
  // Main covered this point before it was minimized, and second begins at x 500, so nothing is
  // left there to hit.
  EXPECT_EQ(windowFromPoint({50, 50}), nullptr);
  WindowSpec bad;
  bad.className = "Unknown";
  // A class name the layer does not know gives a null window, not an exception.
  EXPECT_EQ(createWindow(bad), nullptr);
}

TEST_F(Program, ScrollBarsAreDrawnInTheFrameAndScroll) {
  Window* doc = make("doc", {0, 400, 300, 700}, nullptr, style::Overlapped | style::VScroll | style::HScroll);
  showWindow(doc, ShowCmd::Show);
  // Range 0 to 99, page 10, position 0. The last position is 99 - 10 + 1 = 90, where the page just
  // reaches the end; the drag below stops there.
  setScrollInfo(doc, ScrollBar::Vertical, {0, 99, 10, 0});
  // The client rectangle leaves out the scroll bars, so 8 pixels beyond its right edge is on the
  // vertical bar and 8 below its bottom edge on the horizontal one.
  Rect bar = clientScreenRect(doc);
  // The lower arrow, the track below the thumb, then a drag of the thumb.
  headless::click({bar.right + 8, bar.bottom - 8});
  headless::click({bar.right + 8, bar.bottom - 30});
  headless::press({bar.right + 8, bar.top + 20});
  headless::move({bar.right + 8, bar.bottom - 17 - 5});
  headless::release({bar.right + 8, bar.bottom - 17 - 5});
  // A bar with nothing to scroll is disabled.
  headless::click({bar.left + 30, bar.bottom + 8});
  headless::runUntilIdle();
  // The first number is the scroll code, the second the position. The arrow gives 1, the track 3,
  // the drag 5 and then 4 on release; 8 closes each of the three actions.
  EXPECT_EQ(only("doc VScroll"), (std::vector<std::string>{"doc VScroll 1 0", "doc VScroll 8 0", "doc VScroll 3 0",
                                                             "doc VScroll 8 0", "doc VScroll 5 90",
                                                             "doc VScroll 4 90", "doc VScroll 8 0"}));
  EXPECT_TRUE(only("doc HScroll").empty());
  EXPECT_FALSE(scrollBarEnabled(doc, ScrollBar::Horizontal));
  // The position is still 0 after the drag to 90, because the layer only reports scrolling: the
  // program has to set the new position itself, and proc does not.
  EXPECT_NE(headless::windowTree().find("vscroll=0..99/10@0"), std::string::npos);
}

TEST_F(Program, CloseRequestAndEndSession) {
  headless::close(second);
  headless::runUntilIdle();
  EXPECT_FALSE(isWindow(second));
  // The proc has no case for the end of the session or for the open request, so the program runs
  // on. The 3 shows that it was the close of main that ended the loop.
  headless::endSession();
  headless::runUntilIdle();
  headless::openRequest("[FileOpen(\"x.gel\")]");
  headless::close(main);
  EXPECT_EQ(runLoop(), 3);
}

}  // namespace

namespace {

TEST_F(Program, WheelGoesToTheFocusWindowWithScreenPoints) {
  headless::wheel(in(main, 3, 4), -120);
  headless::runUntilIdle();
  // second has the focus; the wheel is not where the pointer is.
  static Msg seen;
  // Wraps proc so that second behaves as before while the wheel message is copied; seen is static
  // because the lambda captures nothing.
  setWindowProc(second, [](Window* w, Msg& m) -> long {
    if (m.id == MsgId::MouseWheel) seen = m;
    return proc(w, m);
  });
  headless::wheel(in(main, 3, 4), -120);
  headless::runUntilIdle();
  EXPECT_EQ(seen.window, second);
  EXPECT_EQ(seen.wheelDelta, -120);
  // Unlike the button messages, the wheel carries a screen point, so it equals the scripted point
  // and is not turned into second's client coordinates.
  EXPECT_EQ(seen.pt, in(main, 3, 4));
}

TEST_F(Program, KeyStateFollowsTheQueueAndAsyncStateDoesNot) {
  static std::vector<std::string> states;
  states.clear();
  setWindowProc(second, [](Window* w, Msg& m) -> long {
    if (m.id == MsgId::KeyDown && m.vkey == 'A')
      states.push_back(std::string(keyDown(vk::Shift) ? "shift" : "-") + (asyncKeyDown(vk::Shift) ? "/async" : "/-"));
    return proc(w, m);
  });
  // Scripted one by one, these steps are handled in turn: Shift is still down by both measures
  // when A is seen, which gives "shift/async".
  headless::keyDown(vk::Shift);
  headless::keyDown('A');
  headless::keyUp(vk::Shift);
  // Both key-downs are queued before the program looks: the synchronous state
  // says Shift was down with A, the asynchronous one that it is up now.
  headless::call([] {
    input::key(vk::Shift, true);
    input::key('A', true);
    input::key(vk::Shift, false);
  });
  headless::runUntilIdle();
  EXPECT_EQ(states, (std::vector<std::string>{"shift/async", "shift/-"}));
  // These answers follow the US layout, where Shift with 1 is an exclamation mark and the question
  // mark is on the slash key.
  EXPECT_EQ(keyCharacter('A', true, false), 'A');
  EXPECT_EQ(keyCharacter('1', true, false), '!');
  EXPECT_EQ(keyCharacter(vk::OemQuote, true, false), '"');
  EXPECT_EQ(keyForCharacter('?').vkey, vk::OemSlash);
  EXPECT_TRUE(keyForCharacter('?').shift);
  EXPECT_EQ(keyForCharacter('0').vkey, '0');
  // No key of this layout gives this character, and key code 0 says so.
  EXPECT_EQ(keyForCharacter(0xE9).vkey, 0);
}

TEST_F(Program, ProgramCursorsFromBitPlanes) {
  // One bit per pixel: a row of 16 takes 2 bytes, and 16 rows take 32. Ones in the AND plane with
  // zeros in the XOR plane leave the screen as it is, so this cursor is wholly transparent.
  std::vector<uint8_t> andPlane(2 * 16, 0xFF), xorPlane(2 * 16, 0);
  Cursor c = Cursor::fromPlanes({7, 7}, {16, 16}, andPlane, xorPlane, "cross-hair");
  ASSERT_TRUE(c.valid());
  EXPECT_EQ(c.name(), "cross-hair");
  EXPECT_EQ(c.image()->hotspot, (Point{7, 7}));
  // With 31 bytes the plane is one short of the 32 the size needs, and the result is an invalid
  // cursor.
  EXPECT_FALSE(Cursor::fromPlanes({0, 0}, {16, 16}, std::vector<uint8_t>(31), xorPlane).valid());
  setWindowCursor(main, c);
  headless::move(in(main));
  headless::runUntilIdle();
  EXPECT_EQ(currentCursor(), c);
  EXPECT_NE(headless::windowTree().find("cursor=cross-hair"), std::string::npos);
}

TEST(Backend, ChoiceFollowsTheSettingAndStopsClearlyWithoutADisplay) {
  // The values are copied because a pointer from getenv may not outlive a change to the
  // environment. The two flags are kept as well, since a variable set to nothing is not the same
  // as one that is unset.
  std::string keepBackend = std::getenv("GELVARA_BACKEND") ? std::getenv("GELVARA_BACKEND") : "";
  std::string keepDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  bool hadBackend = std::getenv("GELVARA_BACKEND"), hadDisplay = std::getenv("DISPLAY");
  unsetenv("GELVARA_BACKEND");
  unsetenv("DISPLAY");
  // Drops the installed backend, so that the next call of backend() has to choose one from the
  // environment.
  installBackend(nullptr);
  try {
    backend();
    ADD_FAILURE() << "a backend without a display";
  } catch (const std::runtime_error& e) {
    // What works for a user; the headless screen is the tests' alone.
    EXPECT_NE(std::string(e.what()).find("on a display, or under Xvfb"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("headless"), std::string::npos) << e.what();
  }
  EXPECT_EQ(backendIfAvailable(), nullptr);
  setenv("GELVARA_BACKEND", "wayland", 1);
  try {
    backend();
    ADD_FAILURE() << "an unknown backend";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"wayland\""), std::string::npos) << e.what();
  }
  // The two failed choices above are not remembered: the next call reads the setting again and
  // succeeds.
  setenv("GELVARA_BACKEND", "headless", 1);
  EXPECT_STREQ(backend().name(), "headless");
  if (hadBackend) setenv("GELVARA_BACKEND", keepBackend.c_str(), 1); else unsetenv("GELVARA_BACKEND");
  if (hadDisplay) setenv("DISPLAY", keepDisplay.c_str(), 1);
  // Leaves a headless screen installed, so that tests run after this one do not depend on the
  // restored environment.
  headless::install();
}

TEST(Palette, RealisingChangesNothingOnTheTrueColourScreen) {
  Palette p;
  p[3] = {1, 2, 3};
  // A true colour screen has no system palette to change, so even a palette with an entry set
  // reports 0 changed entries.
  EXPECT_EQ(realizePalette(p), 0);
  EXPECT_EQ(systemPaletteEntryCount(), 0);
}

}  // namespace
