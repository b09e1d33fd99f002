// The layer's own window frames: borders, caption with its buttons, menu
// bar and scroll bars, and the composition of windows onto one surface.
#include <algorithm>
#include <string>

#include "platform/frame.h"
#include "platform/frame_text.h"

namespace plat {

namespace {

const Color kFace = Color::rgb(212, 208, 200);
const Color kShadow = Color::rgb(128, 128, 128);
const Color kDark = Color::rgb(64, 64, 64);
const Color kTrack = Color::rgb(234, 232, 228);
const Color kActiveCaption = Color::rgb(10, 36, 106);
const Color kInactiveCaption = Color::rgb(128, 128, 128);
const Color kWhite = Color::rgb(255, 255, 255);
const Color kDisabled = Color::rgb(160, 160, 160);

// The interior is filled first and outlined with a null brush, so the outline leaves the fill
// alone; the caller gets its own pen and brush back.
void box(DeviceContext& dc, const Rect& r, Color fill, Color edge) {
  dc.fillRect(r, Brush::solid(fill));
  Pen old = dc.selectPen({PenStyle::Solid, 1, edge});
  Brush ob = dc.selectBrush(Brush::null());
  dc.rectangle(r.left, r.top, r.right, r.bottom);
  dc.selectPen(old);
  dc.selectBrush(ob);
}

// A small triangle pointing up, down, left or right in the middle of r.
void arrow(DeviceContext& dc, const Rect& r, int dir, Color c) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  Pen old = dc.selectPen({PenStyle::Solid, 1, c});
  // Each step moves one pixel from the tip and widens the stroke by a pixel on both sides. Up runs
  // from row cy - 2 down to cy + 1, and down covers the same rows from cy + 1 upwards.
  for (int i = 0; i < 4; ++i) {
    switch (dir) {
      case 0: dc.line(cx - i, cy - 2 + i, cx + i + 1, cy - 2 + i); break;
      case 1: dc.line(cx - i, cy + 1 - i, cx + i + 1, cy + 1 - i); break;
      case 2: dc.line(cx - 2 + i, cy - i, cx - 2 + i, cy + i + 1); break;
      default: dc.line(cx + 1 - i, cy - i, cx + 1 - i, cy + i + 1); break;
    }
  }
  dc.selectPen(old);
}

}  // namespace

ScrollGeometry scrollGeometry(const Window* w, ScrollBar bar) {
  ScrollGeometry g;
  g.vertical = bar == ScrollBar::Vertical;
  g.bar = scrollBarRect(w, bar);
  if (g.bar.empty()) return g;
  int s = metric::ScrollBarSize;
  if (g.vertical) {
    // A bar too short for two full arrow boxes halves itself between them: at 20 pixels each box
    // gets at most 10, which can leave the track with no length.
    int a = std::min(s, g.bar.height() / 2);
    g.lineUp = {g.bar.left, g.bar.top, g.bar.right, g.bar.top + a};
    g.lineDown = {g.bar.left, g.bar.bottom - a, g.bar.right, g.bar.bottom};
    g.track = {g.bar.left, g.bar.top + a, g.bar.right, g.bar.bottom - a};
  } else {
    int a = std::min(s, g.bar.width() / 2);
    g.lineUp = {g.bar.left, g.bar.top, g.bar.left + a, g.bar.bottom};
    g.lineDown = {g.bar.right - a, g.bar.top, g.bar.right, g.bar.bottom};
    g.track = {g.bar.left + a, g.bar.top, g.bar.right - a, g.bar.bottom};
  }
  g.enabled = scrollBarEnabled(w, bar);
  if (!g.enabled) return g;
  ScrollInfo si = scrollInfo(w, bar);
  int trackLen = g.vertical ? g.track.height() : g.track.width();
  int range = si.max - si.min + 1;
  // The thumb takes the page's share of the track, but at least 8 pixels: a track of 200 with
  // range 0 to 99 and page 10 gives 200 * 10 / 100 = 20. The product is 64-bit so that large
  // ranges don't overflow. Without a page the thumb is as long as an arrow box.
  int thumbLen = si.page > 0 ? std::max(8, int(int64_t(trackLen) * si.page / range)) : s;
  thumbLen = std::min(thumbLen, trackLen);
  // The last position that still shows a full page, 90 in that example, so the thumb touches the
  // track's end exactly there. The span is kept at 1 or more because the next line divides by it.
  int top = si.max - std::max(si.page - 1, 0);
  int span = std::max(1, top - si.min);
  // Position 45 gives 45 * 180 / 90 = 90 pixels into the track.
  int off = int(int64_t(si.pos - si.min) * (trackLen - thumbLen) / span);
  if (g.vertical)
    g.thumb = {g.track.left, g.track.top + off, g.track.right, g.track.top + off + thumbLen};
  else
    g.thumb = {g.track.left + off, g.track.top, g.track.left + off + thumbLen, g.track.bottom};
  return g;
}

int scrollPosForThumb(const Window* w, ScrollBar bar, int offset) {
  ScrollGeometry g = scrollGeometry(w, bar);
  ScrollInfo si = scrollInfo(w, bar);
  int trackLen = g.vertical ? g.track.height() : g.track.width();
  int thumbLen = g.vertical ? g.thumb.height() : g.thumb.width();
  int top = si.max - std::max(si.page - 1, 0);
  int free = trackLen - thumbLen;
  // A thumb that fills the track has nowhere to move; returning here also avoids dividing by zero
  // below.
  if (free <= 0) return si.min;
  offset = std::clamp(offset, 0, free);
  // The inverse of the offset in scrollGeometry, rounded to the nearest position by adding half
  // the divisor: with 180 free pixels and 90 steps, offset 91 gives (8190 + 90) / 180 = 46.
  return si.min + int((int64_t(offset) * (top - si.min) + free / 2) / free);
}

void drawFrame(const Window* w, DeviceContext& dc, Point origin) {
  Rect screenOuter = windowRect(w);
  // Window, menu bar and scroll bar rectangles come in screen coordinates; this shift takes each
  // of them to the context's.
  int dx = origin.x - screenOuter.left, dy = origin.y - screenOuter.top;
  Rect outer = screenOuter.offset(dx, dy);
  Insets in = w->insets();
  int b = in.left;
  if (b > 0) box(dc, outer, kFace, kDark);
  if (w->style & style::Caption) {
    // The caption height is what the top inset leaves after the border and the menu bar. It is
    // also the side of the square slot each button gets.
    int c = in.top - b - (w->menu ? metric::MenuBarHeight : 0);
    Rect cap{outer.left + b, outer.top + b, outer.right - b, outer.top + b + c};
    bool active = activeWindow() == w && isEnabled(w);
    dc.fillRect(cap, Brush::solid(active ? kActiveCaption : kInactiveCaption));
    // x is the left edge of the next free slot; button() moves it one slot left after drawing.
    int x = cap.right - c;
    auto button = [&](int kind) {
      Rect r{x + 2, cap.top + 2, x + c - 2, cap.bottom - 2};
      box(dc, r, kFace, kDark);
      Pen old = dc.selectPen({PenStyle::Solid, 1, Color::rgb(0, 0, 0)});
      int m = std::max(3, r.width() / 4);
      if (kind == 0) {
        dc.line(r.left + m, r.top + m, r.right - m, r.bottom - m);
        dc.line(r.right - m - 1, r.top + m, r.left + m - 1, r.bottom - m);
      } else if (kind == 1) {
        Brush ob = dc.selectBrush(Brush::null());
        dc.rectangle(r.left + m, r.top + m, r.right - m, r.bottom - m);
        dc.selectBrush(ob);
      } else {
        dc.line(r.left + m, r.bottom - m - 1, r.right - m, r.bottom - m - 1);
      }
      dc.selectPen(old);
      x -= c;
    };
    // The order of these calls places the buttons from right to left, and a style that is absent
    // leaves no gap.
    if (w->style & style::SysMenu) button(0);
    if (w->style & style::MaximizeBox) button(1);
    if (w->style & style::MinimizeBox) button(2);
    // x already stands one slot beyond the last button, so x + c is where the buttons begin, or
    // the caption's right edge when there are none.
    Rect text{cap.left + 4, cap.top, x + c - 2, cap.bottom};
    drawFrameText(dc, text, w->title, active ? kWhite : Color::rgb(212, 208, 200), false);
  }
  if (w->menu) {
    Rect mb = menuBarRect(w).offset(dx, dy);
    dc.fillRect(mb, Brush::solid(kFace));
    drawMenuBar(w, dc, mb);
  }
  for (ScrollBar bar : {ScrollBar::Vertical, ScrollBar::Horizontal}) {
    ScrollGeometry g = scrollGeometry(w, bar);
    if (g.bar.empty()) continue;
    dc.fillRect(g.bar.offset(dx, dy), Brush::solid(kTrack));
    Color ink = g.enabled ? Color::rgb(0, 0, 0) : kDisabled;
    box(dc, g.lineUp.offset(dx, dy), kFace, kShadow);
    box(dc, g.lineDown.offset(dx, dy), kFace, kShadow);
    arrow(dc, g.lineUp.offset(dx, dy), g.vertical ? 0 : 2, ink);
    arrow(dc, g.lineDown.offset(dx, dy), g.vertical ? 1 : 3, ink);
    if (g.enabled) box(dc, g.thumb.offset(dx, dy), kFace, kShadow);
  }
  if ((w->style & (style::HScroll | style::VScroll)) == (style::HScroll | style::VScroll)) {
    Rect c = clientScreenRect(w).offset(dx, dy);
    dc.fillRect({c.right, c.bottom, c.right + metric::ScrollBarSize, c.bottom + metric::ScrollBarSize},
                Brush::solid(kFace));
  }
}

void composeWindow(const Window* w, DeviceContext& dc, Point origin, const Rect& clip) {
  std::optional<Rect> saved = dc.clip();
  Rect outer = windowRect(w);
  int dx = origin.x - outer.left, dy = origin.y - outer.top;
  // A window wholly outside the clip is skipped together with its children.
  Rect here = outer.offset(dx, dy).intersect(clip);
  if (!here.empty()) {
    dc.setClip(here);
    drawFrame(w, dc, origin);
    Rect client = clientScreenRect(w).offset(dx, dy);
    Rect inner = client.intersect(clip);
    if (!inner.empty()) {
      // The surface and the children may touch only the client area, so neither can paint over the
      // frame just drawn.
      dc.setClip(inner);
      dc.blit(client.left, client.top, client.width(), client.height(), w->surface, 0, 0);
      // Walked backwards, so the first child in the list is painted last and ends up on top of its
      // siblings.
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        const Window* c = *it;
        if (!c->shown) continue;
        Rect co = windowRect(c);
        composeWindow(c, dc, {co.left + dx, co.top + dy}, inner);
      }
    }
  }
  dc.setClip(saved);
}

void appendComposeState(const Window* w, std::string& out) {
  // Copies the value's bytes as they lie in memory, which suits comparing states for equality
  // within the process.
  auto add = [&out](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  add(w->serial);
  add(windowRect(w));
  add(w->style);
  add(w->exStyle);
  // The same condition picks the caption colours in drawFrame; the two must change together.
  add(activeWindow() == w && isEnabled(w));
  add(w->enabled);
  for (const ScrollInfo& si : {w->hscroll, w->vscroll}) {
    add(si.min);
    add(si.max);
    add(si.page);
    add(si.pos);
  }
  add(w->surface.size());
  add(w->surface.changes());
  // The length goes before the text so that the title's end can't be confused with the data after
  // it.
  add(w->title.size());
  out += w->title;
  add(w->menu != nullptr);
  if (w->menu) appendMenuBarState(w, out);
  size_t shown = size_t(std::count_if(w->children.begin(), w->children.end(),
                                      [](const Window* c) { return c->shown; }));
  // The count keeps different trees apart: a child holding a grandchild would otherwise append the
  // same sequence of windows as two siblings.
  add(shown);
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
    if ((*it)->shown) appendComposeState(*it, out);
}

}  // namespace plat
