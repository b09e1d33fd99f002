/*
 * Runs the platform layer without a display: input is a queue of closures and time is a counter.
 * The scripting functions only push closures; feed() runs them later, one at a time, and they call
 * the input layer, which leaves messages for the program's loop to dispatch. wait() and poll() try
 * outside events first, then the script, and starve() throws with a window dump when neither these
 * nor a timer can supply anything. The read-back functions compose window surfaces into an image.
 * install() has to come first, since hb() throws while another backend is active.
 */
#include "platform/headless_backend.h"

#include <cstdio>

#include "platform/desktop.h"
#include "platform/frame.h"
#include "platform/headless.h"
#include "platform/menu.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"

namespace plat {

namespace {
// A loop that polls this often in a row, with nothing to feed and no time
// passing, can never see anything again.
constexpr uint64_t kMaxEmptyPolls = 1000000;
}  // namespace

bool HeadlessBackend::feed() {
  if (script_.empty()) return false;
  // The item leaves the queue before it runs, so one that pushes more script, or gets back here
  // through a nested message loop, finds itself gone and cannot run twice.
  std::function<void()> item = std::move(script_.front());
  script_.pop_front();
  // Taken before the item runs, so a pause counts towards the starvation limit: fed at clock 0, a
  // pause of 300000 ms leaves this at 0 until another item is fed.
  lastInput_ = clock_;
  emptyPolls_ = 0;
  item();
  return true;
}

void HeadlessBackend::wait(std::optional<uint64_t> deadline) {
  // Scripted input goes ahead of timers that are not due yet: the clock jumps only when nothing
  // else could be served.
  if (serveOutsideEvents() || feed()) return;
  if (deadline) {
    // The deadline is tested, not the clock, so the jump below cannot pass the limit. With the
    // limit at 600000 and the last input at 1000, a timer due at 601000 is still served and one
    // due at 601001 throws.
    if (*deadline > lastInput_ + limit_)
      starve("the program waits only for timers; the clock has run " +
             std::to_string(clock_ - lastInput_) + " ms past the last input");
    // A deadline already in the past must not turn the clock back.
    clock_ = std::max(clock_, *deadline);
    emptyPolls_ = 0;
    return;
  }
  starve("the program waits for a message and nothing is left to come");
}

bool HeadlessBackend::poll() {
  if (serveOutsideEvents() || feed()) return true;
  // Feeding an item, jumping to a timer and sleep() each reset the count, so a program that lets
  // time pass between its polls does not reach the limit.
  if (++emptyPolls_ > kMaxEmptyPolls)
    starve("the program polls for messages and nothing is left to come");
  return false;
}

void HeadlessBackend::starve(const std::string& why) {
  // Cleared before the throw, so that a test which catches the error and polls on starts a new
  // count.
  emptyPolls_ = 0;
  throw headless::StarvationError("starvation: " + why + " (clock " + std::to_string(clock_) +
                                  " ms)\n" + headless::windowTree());
}

namespace headless {

namespace {

HeadlessBackend& hb() {
  // The cast gives null for a backend of another type, which becomes a clear error here instead of
  // a null dereference in the callers.
  auto* b = dynamic_cast<HeadlessBackend*>(&backend());
  if (!b) throw std::logic_error("the headless backend is not installed");
  return *b;
}

void item(std::function<void()> f) { hb().push(std::move(f)); }

std::string rectText(const Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%d,%d)-(%d,%d)", r.left, r.top, r.right, r.bottom);
  return buf;
}

void dumpMenu(const Menu* m, int depth, std::string& out) {
  for (int i = 0; i < m->count(); ++i) {
    const Menu::Item& it = m->item(i);
    out.append(size_t(depth) * 2, ' ');
    if (it.separator) {
      out += "menu ----\n";
      continue;
    }
    out += "menu \"" + it.text + "\"";
    if (!it.popup) out += " id=" + std::to_string(it.id);
    if (!it.enabled) out += " disabled";
    if (it.checked) out += " checked";
    out += '\n';
    if (it.popup) dumpMenu(it.popup, depth + 1, out);
  }
}

void dumpWindow(const Window* w, int depth, std::string& out) {
  Desktop& d = desktop();
  char buf[160];
  out.append(size_t(depth) * 2, ' ');
  out += w->cls + " \"" + w->title + "\"";
  std::snprintf(buf, sizeof buf, " style=%04x ex=%02x", w->style, w->exStyle);
  out += buf;
  out += " outer=" + rectText(windowRect(w)) + " client=" + rectText(clientScreenRect(w));
  out += w->shown ? " shown" : " hidden";
  if (!w->enabled) out += " disabled";
  if (w->minimized) out += " minimized";
  if (w->maximized) out += " maximized";
  if (d.active == w) out += " active";
  if (d.focus == w) out += " focus";
  if (d.capture == w) out += " capture";
  if (!w->invalid.empty()) out += " invalid=" + rectText(w->invalid);
  if (!(w->cursor == Cursor::system(SystemCursor::Arrow))) out += " cursor=" + w->cursor.name();
  for (ScrollBar bar : {ScrollBar::Horizontal, ScrollBar::Vertical}) {
    // The style bits decide which bars are listed. A vertical bar with range 0 to 99, page 10 and
    // position 20 reads vscroll=0..99/10@20.
    if (!(w->style & (bar == ScrollBar::Horizontal ? style::HScroll : style::VScroll))) continue;
    ScrollInfo s = scrollInfo(w, bar);
    std::snprintf(buf, sizeof buf, " %s=%d..%d/%d@%d%s", bar == ScrollBar::Horizontal ? "hscroll" : "vscroll",
                  s.min, s.max, s.page, s.pos, scrollBarEnabled(w, bar) ? "" : "(disabled)");
    out += buf;
  }
  out += '\n';
  if (w->menu) dumpMenu(w->menu, depth + 1, out);
  for (const Window* c : w->children) dumpWindow(c, depth + 1, out);
}

}  // namespace

void install(Size screen) {
  installBackend(std::make_unique<HeadlessBackend>(screen));
  resetDesktop();
}

bool installed() { return dynamic_cast<HeadlessBackend*>(&backend()) != nullptr; }
void setScreenSize(Size s) { hb().setScreen(s); }
uint64_t now() { return hb().now(); }
void advance(uint32_t ms) { hb().advance(ms); }
void setStarvationLimit(uint32_t ms) { hb().setLimit(ms); }

void keyDown(int v) {
  item([v] { input::key(v, true); });
}
void keyUp(int v) {
  item([v] { input::key(v, false); });
}

// Modifiers are released in the reverse order of their presses. Each press and release is an item
// of its own, so the program may handle messages between them. With Alt held, the press of the key
// itself tells input::key that Alt was not used alone.
void key(int v, unsigned mods) {
  if (mods & mod::Shift) keyDown(vk::Shift);
  if (mods & mod::Control) keyDown(vk::Control);
  if (mods & mod::Alt) keyDown(vk::Menu);
  keyDown(v);
  keyUp(v);
  if (mods & mod::Alt) keyUp(vk::Menu);
  if (mods & mod::Control) keyUp(vk::Control);
  if (mods & mod::Shift) keyUp(vk::Shift);
}

void text(std::string_view s) {
  for (char c : s) {
    // Where char is signed, codes above 127 would be negative without this cast.
    auto ch = uint8_t(c);
    KeyStroke k = keyForCharacter(ch);
    if (k.vkey)
      key(k.vkey, k.shift ? mod::Shift : 0);
    else
      item([ch] { input::character(ch); });
  }
}

void move(Point p) {
  item([p] { input::pointerMove(p); });
}
void press(Point p, input::Button b) {
  item([p, b] { input::button(b, true, p); });
}
void release(Point p, input::Button b) {
  item([p, b] { input::button(b, false, p); });
}
void click(Point p, input::Button b) {
  press(p, b);
  release(p, b);
}
// The script puts no time between the clicks, so input::button takes the second press as a double
// click unless the program itself moves the clock or the window changes in between.
void doubleClick(Point p, input::Button b) {
  click(p, b);
  click(p, b);
}
void wheel(Point p, int delta) {
  item([p, delta] { input::wheel(p, delta); });
}
void close(Window* w) {
  item([w] { input::closeRequest(w); });
}
void userMoveResize(Window* w, const Rect& r) {
  item([w, r] { input::userMoveResize(w, r); });
}
void menuCommand(Window* w, int id) {
  item([w, id] {
    Msg m;
    m.id = MsgId::Command;
    m.commandId = id;
    post(w, m);
  });
}
void openRequest(std::string t) {
  // The closure holds its own string, because the caller's may be gone when the item's turn comes.
  item([t] { input::openRequest(t.c_str()); });
}
void endSession() {
  item([] { input::endSession(); });
}
void pause(uint32_t ms) {
  item([ms] { hb().advance(ms); });
}
void call(std::function<void()> step) { item(std::move(step)); }
size_t pendingInput() { return hb().pending(); }

int runUntilIdle() {
  int n = 0;
  Msg m;
  for (;;) {
    bool got = peekMessage(m, true);
    if (!got) {
      // The script is touched only when the queue gave nothing, and then by one item, after which
      // the queue is looked at again. The loop ends when both are empty.
      if (!hb().feed()) break;
      continue;
    }
    if (m.id == MsgId::Quit) {
      // Quit was taken out by the peek, so it is posted again for the program's own loop to see.
      // It is not counted as dispatched.
      postQuit(int(m.param));
      break;
    }
    translate(m);
    dispatch(m);
    ++n;
  }
  return n;
}

Surface screenPixels() {
  Size s = screenSize();
  Surface out(PixelFormat::Rgb32, s.width, s.height);
  DeviceContext dc(&out);
  dc.fillRect(out.bounds(), Brush::solid(Color::rgb(58, 110, 165)));
  const auto& tops = desktop().root.children;
  // Walked from the back, so that the first window in the list is drawn last and ends up on top.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    const Window* w = *it;
    if (!w->shown || w->minimized) continue;
    Rect o = windowRect(w);
    composeWindow(w, dc, {o.left, o.top}, out.bounds());
  }
  return out;
}

Surface windowPixels(const Window* w, bool withFrame) {
  // Checked before w is read, so a window already destroyed gives an empty surface.
  if (!alive(w)) return {};
  if (withFrame) {
    Rect o = windowRect(w);
    Surface out(PixelFormat::Rgb32, o.width(), o.height());
    DeviceContext dc(&out);
    composeWindow(w, dc, {0, 0}, out.bounds());
    return out;
  }
  Surface out = w->surface;
  DeviceContext dc(&out);
  // Children are drawn over the client pixels, last one first, at their positions in the parent.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    if (!(*it)->shown) continue;
    Rect o = windowRectInParent(*it);
    composeWindow(*it, dc, {o.left, o.top}, out.bounds());
  }
  return out;
}

std::string windowTree() {
  std::string out;
  Desktop& d = desktop();
  out += "screen " + std::to_string(screenSize().width) + "x" + std::to_string(screenSize().height) +
         ", cursor " + d.cursor.name() + ", " + std::to_string(d.queue.size()) +
         " queued, " + std::to_string(d.timers.size()) + " timers\n";
  for (const Window* t : d.root.children) dumpWindow(t, 0, out);
  return out;
}

int beepCount() { return hb().beeps(); }

void setMessageBoxesInteractive(bool on) { hb().interactiveBoxes = on; }
void answerNextMessageBox(int answer) { hb().boxAnswers.push_back(answer); }
const std::vector<MessageBoxRecord>& messageBoxes() { return hb().boxes; }
void clearMessageBoxes() { hb().boxes.clear(); }

}  // namespace headless
}  // namespace plat
