/*
 * Shows modal message boxes and passes beeps and clipboard text to the backend. A box is a window
 * whose state lives on the stack of messageBox, which runs its own message loop until the window
 * is gone. The window procedure paints from that state, turns clicks and keys into an answer,
 * stores it there and destroys the window, which ends the loop. A headless backend can answer
 * without any window.
 */
#include <algorithm>
#include <cctype>

#include "platform/desktop.h"
#include "platform/font.h"
#include "platform/frame_text.h"
#include "platform/headless_backend.h"
#include "platform/message_queue.h"
#include "platform/system.h"
#include "platform/text_encoding.h"

namespace plat {

void beep() { backend().beep(); }

namespace {

constexpr int kButtonW = 75, kButtonH = 23, kGap = 6, kMargin = 12, kIcon = 32, kLineH = 16;

// Shared by messageBox and boxProc through the window's user data. An answer of 0 means none was
// chosen, and pressed is -1 while no button is held down.
struct BoxState {
  std::vector<std::string> lines;
  std::vector<std::pair<int, std::string>> buttons;  // answer, label
  int defaultButton = 0;
  uint32_t flags = 0;
  int answer = 0;
  int pressed = -1;
};

// An unknown button set falls back to a lone OK, so the list is never empty; the default-button
// indexing and the modulo in boxProc rely on that.
std::vector<std::pair<int, std::string>> buttonsFor(uint32_t flags) {
  switch (flags & mb::ButtonsMask) {
    case mb::OkCancel: return {{answer::Ok, "OK"}, {answer::Cancel, "Cancel"}};
    case mb::AbortRetryIgnore:
      return {{answer::Abort, "&Abort"}, {answer::Retry, "&Retry"}, {answer::Ignore, "&Ignore"}};
    case mb::YesNoCancel: return {{answer::Yes, "&Yes"}, {answer::No, "&No"}, {answer::Cancel, "Cancel"}};
    case mb::YesNo: return {{answer::Yes, "&Yes"}, {answer::No, "&No"}};
    case mb::RetryCancel: return {{answer::Retry, "&Retry"}, {answer::Cancel, "Cancel"}};
    default: return {{answer::Ok, "OK"}};
  }
}

// Clamped to the last button: asking for the third button of a Yes/No box gives min(2, 1) = 1,
// which is No.
int defaultIndex(uint32_t flags, size_t count) {
  int i = (flags & mb::DefaultButton3) ? 2 : (flags & mb::DefaultButton2) ? 1 : 0;
  return std::min(i, int(count) - 1);
}

// The answer Escape and the close box give, or 0 when the box has none.
int cancelAnswer(const BoxState& s) {
  // A lone button also serves as the cancel answer. A Yes/No box yields 0, which finish ignores,
  // so Escape and the close box leave it open.
  for (auto& b : s.buttons)
    if (b.first == answer::Cancel) return answer::Cancel;
  return s.buttons.size() == 1 ? s.buttons[0].first : 0;
}

bool hasIcon(uint32_t flags) { return (flags & mb::IconMask) != 0; }

// Painting and hit testing both use this, so they agree on the layout. Two buttons take 2 * 75 + 6
// = 156 pixels; in a client area 300 wide they start at x = 72 and x = 153.
Rect buttonRect(const Window* w, const BoxState& s, size_t i) {
  Rect c = clientRect(w);
  int total = int(s.buttons.size()) * kButtonW + int(s.buttons.size() - 1) * kGap;
  int x = (c.width() - total) / 2 + int(i) * (kButtonW + kGap);
  int y = c.bottom - kMargin - kButtonH;
  return {x, y, x + kButtonW, y + kButtonH};
}

void drawIcon(DeviceContext& dc, uint32_t flags, int x, int y) {
  uint32_t kind = flags & mb::IconMask;
  Color fill = kind == mb::IconError     ? Color::rgb(200, 0, 0)
               : kind == mb::IconWarning ? Color::rgb(240, 200, 0)
                                         : Color::rgb(0, 60, 200);
  const char* mark = kind == mb::IconError ? "X" : kind == mb::IconWarning ? "!" : kind == mb::IconQuestion ? "?" : "i";
  Pen op = dc.selectPen({PenStyle::Solid, 1, Color::rgb(0, 0, 0)});
  Brush ob = dc.selectBrush(Brush::solid(fill));
  if (kind == mb::IconWarning) {
    Point tri[] = {{x + kIcon / 2, y}, {x + kIcon, y + kIcon}, {x, y + kIcon}};
    dc.polygon(tri, 3);
  } else {
    dc.ellipse(x, y, x + kIcon, y + kIcon);
  }
  dc.selectPen(op);
  dc.selectBrush(ob);
  // Only the left edge is moved to centre the mark; the rectangle still runs to the icon's right
  // edge.
  int tw = frameTextWidth(mark, false);
  drawFrameText(dc, {x + (kIcon - tw) / 2, y, x + kIcon, y + kIcon}, mark,
                kind == mb::IconWarning ? Color::rgb(0, 0, 0) : Color::rgb(255, 255, 255), false);
}

// The answer is stored before the window goes, because messageBox reads it as soon as its loop
// sees that the box no longer exists.
void finish(Window* w, BoxState& s, int a) {
  if (a == 0) return;
  s.answer = a;
  destroyWindow(w);
}

int buttonAt(const Window* w, const BoxState& s, Point p) {
  for (size_t i = 0; i < s.buttons.size(); ++i)
    if (buttonRect(w, s, i).contains(p)) return int(i);
  return -1;
}

long boxProc(Window* w, Msg& m) {
  auto* s = static_cast<BoxState*>(userData(w));
  // Without a BoxState there is nothing to paint or answer, so the message gets the default
  // handling.
  if (!s) return defaultProc(w, m);
  switch (m.id) {
    case MsgId::Paint: {
      DeviceContext& dc = beginPaint(w, m);
      Rect c = clientRect(w);
      dc.fillRect(c, Brush::solid(Color::rgb(212, 208, 200)));
      int x = kMargin;
      if (hasIcon(s->flags)) {
        drawIcon(dc, s->flags, x, kMargin);
        x += kIcon + kMargin;
      }
      int y = kMargin;
      for (const std::string& line : s->lines) {
        drawFrameText(dc, {x, y, c.right - kMargin, y + kLineH}, line, Color::rgb(0, 0, 0), false);
        y += kLineH;
      }
      for (size_t i = 0; i < s->buttons.size(); ++i) {
        Rect r = buttonRect(w, *s, i);
        bool down = s->pressed == int(i);
        dc.fillRect(r, Brush::solid(down ? Color::rgb(180, 176, 168) : Color::rgb(212, 208, 200)));
        Pen op = dc.selectPen({PenStyle::Solid, int(i) == s->defaultButton ? 2 : 1, Color::rgb(0, 0, 0)});
        Brush ob = dc.selectBrush(Brush::null());
        dc.rectangle(r.left, r.top, r.right, r.bottom);
        dc.selectPen(op);
        dc.selectBrush(ob);
        int tw = frameTextWidth(s->buttons[i].second, true);
        drawFrameText(dc, {r.left + (r.width() - tw) / 2, r.top, r.right, r.bottom}, s->buttons[i].second,
                      Color::rgb(0, 0, 0), true);
      }
      endPaint(w);
      return 0;
    }
    case MsgId::LButtonDown:
      // Remembers where the press began; the answer waits for the release.
      s->pressed = buttonAt(w, *s, m.pt);
      if (s->pressed >= 0) {
        setCapture(w);
        invalidate(w);
      }
      return 0;
    case MsgId::LButtonUp: {
      int b = buttonAt(w, *s, m.pt);
      // The press is cleared and the capture released before finish may destroy the window.
      // Releasing over another button, or over none, cancels the click.
      int was = s->pressed;
      s->pressed = -1;
      releaseCapture();
      invalidate(w);
      if (b >= 0 && b == was) finish(w, *s, s->buttons[size_t(b)].first);
      return 0;
    }
    case MsgId::KeyDown:
      if (m.vkey == vk::Return || m.vkey == vk::Space) {
        finish(w, *s, s->buttons[size_t(s->defaultButton)].first);
      } else if (m.vkey == vk::Escape) {
        finish(w, *s, cancelAnswer(*s));
      } else if (m.vkey == vk::Tab || m.vkey == vk::Right || m.vkey == vk::Left) {
        int n = int(s->buttons.size());
        // Left adds n - 1 instead of subtracting 1, so the index stays non-negative: with three
        // buttons, Left from 0 gives (0 + 2) % 3 = 2.
        s->defaultButton = (s->defaultButton + (m.vkey == vk::Left ? n - 1 : 1)) % n;
        invalidate(w);
      } else {
        // Matches the key against the letter after '&' in each label, so 'r' picks "&Retry". OK
        // and Cancel carry no '&' and cannot be chosen this way.
        uint8_t ch = keyCharacter(m.vkey, false, false);
        for (auto& b : s->buttons) {
          size_t amp = b.second.find('&');
          if (amp != std::string::npos && amp + 1 < b.second.size() &&
              std::tolower(static_cast<unsigned char>(b.second[amp + 1])) == ch) {
            finish(w, *s, b.first);
            break;
          }
        }
      }
      return 0;
    case MsgId::Close:
      finish(w, *s, cancelAnswer(*s));
      return 0;
    default:
      return defaultProc(w, m);
  }
}

// Returns at least one line, even for empty text. "a\r\nb" gives "a" and "b", and a final line end
// adds an empty last line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

int messageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t flags) {
  BoxState s;
  s.flags = flags;
  s.lines = splitLines(text);
  s.buttons = buttonsFor(flags);
  s.defaultButton = defaultIndex(flags, s.buttons.size());
  // With interactive boxes off, no window is made: the next queued answer is used up, or the
  // default button's answer is taken if the queue is empty, and the box is recorded.
  if (auto* hb = dynamic_cast<HeadlessBackend*>(&backend()); hb && !hb->interactiveBoxes) {
    int a = s.buttons[size_t(s.defaultButton)].first;
    if (!hb->boxAnswers.empty()) {
      a = hb->boxAnswers.front();
      hb->boxAnswers.pop_front();
    }
    hb->boxes.push_back({caption, text, flags, a});
    return a;
  }
  int textW = 0;
  for (const std::string& l : s.lines) textW = std::max(textW, frameTextWidth(l, false));
  int contentW = textW + (hasIcon(flags) ? kIcon + kMargin : 0);
  int buttonsW = int(s.buttons.size()) * kButtonW + int(s.buttons.size() - 1) * kGap;
  int clientW = std::max(contentW, buttonsW) + 2 * kMargin;
  int textH = std::max(int(s.lines.size()) * kLineH, hasIcon(flags) ? kIcon : 0);
  int clientH = kMargin + textH + kMargin + kButtonH + kMargin;
  uint32_t st = style::Caption | style::SysMenu | style::Border;
  Insets in = frameInsets(st, 0, false);
  int w = clientW + in.left + in.right, h = clientH + in.top + in.bottom;
  Rect area = alive(owner) ? windowRect(topLevelWindow(owner)) : Rect{{}, {}, screenSize().width, screenSize().height};
  int x = area.left + (area.width() - w) / 2, y = area.top + (area.height() - h) / 2;
  Size scr = screenSize();
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow; a
  // box larger than the screen is placed at 0.
  x = std::clamp(x, 0, std::max(0, scr.width - w));
  y = std::clamp(y, 0, std::max(0, scr.height - h));
  WindowSpec ws;
  ws.className = "Transient";
  ws.title = caption;
  ws.style = st;
  ws.exStyle = (flags & mb::SystemModal) ? exstyle::Topmost : 0;
  ws.outer = {x, y, x + w, y + h};
  ws.owner = alive(owner) ? topLevelWindow(owner) : nullptr;
  ws.proc = boxProc;
  // Points into this stack frame, so the box must be gone before the function returns; the check
  // after the loop sees to that.
  ws.userData = &s;
  Window* box = createWindow(ws);
  if (!box) return 0;
  Window* top = ws.owner;
  // The owner is disabled while the box is up, and the call's result decides whether it is enabled
  // again afterwards.
  bool reenable = top && enableWindow(top, false);
  showWindow(box, ShowCmd::Show);
  setFocus(box);
  Msg m;
  bool quit = false;
  while (isWindow(box)) {
    if (!getMessage(m)) {
      quit = true;
      break;
    }
    translate(m);
    dispatch(m);
  }
  if (isWindow(box)) destroyWindow(box);
  // The loop dispatches messages for other windows too, so the owner may have been destroyed in
  // the meantime.
  if (reenable && alive(top)) {
    enableWindow(top, true);
    activateWindow(top);
  }
  // This inner loop consumed the quit message, so it is posted again with the same exit code for
  // the loop outside; the box then returns 0.
  if (quit) postQuit(int(m.param));
  if (auto* hb = dynamic_cast<HeadlessBackend*>(&backend())) hb->boxes.push_back({caption, text, flags, s.answer});
  return s.answer;
}

// Texts leave the program for the window system (titles, the clipboard)
// through the one conversion that keeps every file name as it is.
std::string cp1252ToUtf8(const std::string& in) { return text_to_utf8(in); }
std::string utf8ToCp1252(const std::string& in) { return utf8_to_text(in); }

// Text is converted on the way out and back on the way in, so callers deal only in the program's
// own encoding.
void setClipboardText(const std::string& cp1252) { backend().setClipboard(cp1252ToUtf8(cp1252)); }
std::string clipboardText() { return utf8ToCp1252(backend().clipboard()); }

}  // namespace plat
