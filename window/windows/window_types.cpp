/*
 * Holds the table of window types and the helpers that place, size, show and query native windows.
 * Program boxes have inclusive corners and y growing upwards, while the platform wants exclusive
 * right and bottom edges and y growing downwards, so the placing code converts between the two.
 * Size changes go through gfx_set_window_size into gfx_set_window_rect, which adds the frame,
 * moves the native window and makes sure a configure follows. placeWindowOnScreen picks a spot for
 * a window that the topmost layers do not hide too much.
 */
#include "window/windows/window_types.h"

#include <algorithm>

#include "foundation/debug_log.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_events.h"

namespace {

struct TypeRow {
  const char* name;
  uint32_t flags;
};

// Rows are found by type number, so their order must follow the WT_ constants; a row out of place
// would give its neighbours' names and flags to the wrong types.
constexpr TypeRow kTypes[WT_COUNT] = {
    {"Unknown", 0},          {"PC Desktop", 0},          {"ProgramWindow", 0},
    {"HeaderWindow", 0},     {"Floating", 0x1},          {"Alert", 0x1},
    {"Child", 0},            {"Document", 0x125},        {"Doc Tool Base", 0},
    {"Matrix Base", 0},      {"Tile", 0x21a},            {"Modeless Dialog", 0x101},
    {"Modal Dialog", 0x1},   {"Panel Graphics", 0},      {"Panel Image", 0x12},
    {"Bkgsub Image", 0x42},  {"Bkgsub", 0x81},           {"Transform Image", 0x42},
    {"Transform", 0x81},     {"CameraPnl Image", 0x12},  {"CameraPnl", 0x21},
    {"View Sample", 0x2},    {"Scanner Panel Image", 0x2},
};

int screen_height() { return plat::screenSize().height; }

bool same_box(const Imgbox& a, const Imgbox& b) {
  return a.first.x == b.first.x && a.first.y == b.first.y && a.last.x == b.last.x &&
         a.last.y == b.last.y;
}

long long area(const Imgbox& b) {
  // Corners are inclusive, so {0,0} to {9,4} is 10 by 5, or 50; an inverted box counts as 0
  // instead of giving a false product.
  if (b.last.x < b.first.x || b.last.y < b.first.y) return 0;
  return (long long)(b.last.x - b.first.x + 1) * (b.last.y - b.first.y + 1);
}

// The area of a box not covered by any of the given boxes: the box is cut
// into pieces, each covering box taken out of every piece.
long long uncovered_area(const Imgbox& box, const std::vector<Imgbox>& covers) {
  std::vector<Imgbox> pieces{box};
  for (const Imgbox& c : covers) {
    std::vector<Imgbox> next;
    for (const Imgbox& p : pieces) {
      Imgbox i{{std::max(p.first.x, c.first.x), std::max(p.first.y, c.first.y)},
               {std::min(p.last.x, c.last.x), std::min(p.last.y, c.last.y)}};
      if (i.first.x > i.last.x || i.first.y > i.last.y) {
        next.push_back(p);
        continue;
      }
      // What is left around the overlap becomes up to four strips: full-width ones below and
      // above, then left and right ones only as high as the overlap. They never overlap each
      // other, so their areas can be summed. A 10 by 10 box with its cells 2 to 5 covered both
      // ways leaves 20 + 40 + 8 + 16 = 84.
      if (p.first.y < i.first.y) next.push_back({{p.first.x, p.first.y}, {p.last.x, i.first.y - 1}});
      if (i.last.y < p.last.y) next.push_back({{p.first.x, i.last.y + 1}, {p.last.x, p.last.y}});
      if (p.first.x < i.first.x) next.push_back({{p.first.x, i.first.y}, {i.first.x - 1, i.last.y}});
      if (i.last.x < p.last.x) next.push_back({{i.last.x + 1, i.first.y}, {p.last.x, i.last.y}});
    }
    pieces.swap(next);
  }
  long long sum = 0;
  for (const Imgbox& p : pieces) sum += area(p);
  return sum;
}

}  // namespace

const char* gvr_window_type_name(int type) {
  return type >= 0 && type < WT_COUNT ? kTypes[type].name : "Unknown";
}

uint32_t gvr_window_type_flags(int type) {
  return type >= 0 && type < WT_COUNT ? kTypes[type].flags : 0;
}

int gfx_frame_kind(uint32_t flags, int fallback) {
  // The tests run in order, so if several level bits are set the lowest level wins.
  if (flags & GFX_OPEN_LEVEL2) return 2;
  if (flags & GFX_OPEN_LEVEL3) return 3;
  if (flags & GFX_OPEN_LEVEL4) return 4;
  return fallback;
}

Imgbox gfx_box_from_screen_rect(int left, int top, int right, int bottom) {
  int hs = screen_height();
  // On a screen 1080 high, left 100, top 50, right 300, bottom 250 becomes {100,830} to
  // {299,1029}; gfx_screen_rect_from_box turns that back into the same four edges.
  return {{left, hs - bottom}, {right - 1, hs - top - 1}};
}

void gfx_screen_rect_from_box(const Imgbox& b, int* left, int* top, int* right, int* bottom) {
  int hs = screen_height();
  *left = b.first.x;
  *top = hs - b.last.y - 1;
  *right = b.last.x + 1;
  *bottom = hs - b.first.y;
}

int gfx_show_window(gfxwin* w) {
  if (!w || !w->handle) return -1;
  plat::showWindow(w->handle, (w->open_flags & GFX_OPEN_MAXIMISED) ? plat::ShowCmd::Maximize
                                                                    : plat::ShowCmd::Show);
  return 0;
}

void gfx_show_children(gfxwin* w) {
  if (!w) return;
  for (int i = 0; i < w->child_count; ++i) gfx_show_window(w->children[i]);
}

void gfx_show_hide(gfxwin* w, bool show) {
  if (!w || !w->handle) return;
  plat::showWindow(w->handle, show ? plat::ShowCmd::Show : plat::ShowCmd::Hide);
}

int gfx_set_window_rect(gfxwin* w, const Imgbox& box) {
  if (!w || !w->parent || w == gfx_root_window() || !w->handle) return -1;
  bool pending = (w->state & (GFX_STATE_CONFIGURE1 | GFX_STATE_CONFIGURE2)) != 0;
  // An unchanged box is refused with -1, unless a configure is still pending, in which case the
  // call must go through to complete it.
  if (same_box(box, w->screen_box) && !pending) return -1;
  Imgbox in{};
  gfx_frame_insets(&in, w->open_flags);
  gfxwin* p = w->parent;
  int px = p == gfx_root_window() ? 0 : p->screen_box.first.x;
  int py = p == gfx_root_window() ? 0 : p->screen_box.first.y;
  // The box given is the client area in screen coordinates; the native call needs the outer frame
  // relative to the parent, hence the parent's origin subtracted and the insets added.
  Imgbox outer{{box.first.x - px - in.first.x, box.first.y - py - in.first.y},
               {box.last.x - px + in.last.x, box.last.y - py + in.last.y}};
  w->state |= GFX_STATE_CONFIGURE1;
  // Flips y within the parent: with a parent 500 high, rows 100 to 299 become top 200 and bottom
  // 400.
  plat::Rect r{outer.first.x, p->height - outer.last.y - 1, outer.last.x + 1,
               p->height - outer.first.y};
  plat::setWindowPos(w->handle, plat::ZPlace::Top, nullptr, r.left, r.top, r.width(), r.height(),
                     plat::swp::NoZOrder | plat::swp::NoActivate);
  // The native window sent its Move and Size; a window already in place
  // still owes its configure.
  if (w->state & GFX_STATE_CONFIGURE1) gfx_move_size(w->handle, w);
  plat::invalidate(w->handle);
  return 0;
}

int gfx_set_window_size(gfxwin* w, int width, int height, bool keep_bottom_left) {
  if (!w) return -1;
  Imgbox b = w->screen_box;
  // Without keep_bottom_left the top right corner stays put. Narrowing columns 0 to 99 to a width
  // of 60 gives 0 to 59 when the left is kept and 40 to 99 otherwise.
  if (keep_bottom_left)
    b = {{b.first.x, b.first.y}, {b.first.x + width - 1, b.first.y + height - 1}};
  else
    b = {{b.last.x - width + 1, b.last.y - height + 1}, {b.last.x, b.last.y}};
  return gfx_set_window_rect(w, b);
}

void gfx_set_title(gfxwin* w, const char* text) {
  if (w && w->handle) plat::setTitle(w->handle, text ? text : "");
}

// Yes is 0 and no is -1, so callers compare with 0 instead of using the result as a truth value.
int gfx_has_scrollbars(const gfxwin* w) { return w && (w->open_flags & GFX_OPEN_SCROLLBARS) ? 0 : -1; }

int gfx_set_scrollbar(gfxwin* w, int bar, int minimum, int position, int maximum, int page) {
  if (gfx_has_scrollbars(w) != 0 || !w->handle) return -1;
  // The platform structure takes the page before the position, unlike the parameters of this
  // function.
  plat::ScrollInfo info{minimum, maximum, page, position};
  plat::setScrollInfo(w->handle, bar == 1 ? plat::ScrollBar::Vertical : plat::ScrollBar::Horizontal,
                      info);
  return 0;
}

void gfx_show_scrollbars(gfxwin* w, bool show) {
  if (!w || !w->handle) return;
  uint32_t s = plat::windowStyle(w->handle);
  uint32_t bars = plat::style::HScroll | plat::style::VScroll;
  s = show ? (s | bars) : (s & ~bars);
  // The stored style must follow the native one, because gfx_scrollbars_shown reads only this
  // copy.
  w->style.style = s;
  plat::setWindowStyle(w->handle, s, plat::windowExStyle(w->handle));
}

bool gfx_scrollbars_shown(const gfxwin* w) {
  uint32_t bars = plat::style::HScroll | plat::style::VScroll;
  return w && (w->style.style & bars) == bars;
}

int gfx_is_descendant(const gfxwin* a, const gfxwin* w) {
  if (!a) a = gfx_root_window();
  for (const gfxwin* p = w; p; p = p->parent) {
    if (p == a) return 1;
    // A window that is its own parent would otherwise keep the walk going forever.
    if (p->parent == p) break;
  }
  return 0;
}

int gfx_count_descendants(const gfxwin* w) {
  if (!w) return 0;
  int n = 0;
  for (int i = 0; i < w->child_count; ++i)
    if (w->children[i]) n += 1 + gfx_count_descendants(w->children[i]);
  return n;
}

uint32_t gfx_modifier_state() {
  // The bits add up, so Control with Alt (Menu) gives 12; the keys are read as they are at the
  // moment of the call.
  uint32_t s = 0;
  if (plat::asyncKeyDown(plat::vk::Shift)) s |= 1;
  if (plat::asyncKeyDown(plat::vk::Control)) s |= 4;
  if (plat::asyncKeyDown(plat::vk::Menu)) s |= 8;
  return s;
}

Imgbox placeWindowOnScreen(const Imgbox& box) {
  std::vector<Imgbox> covers;
  gfxwin* root = gfx_root_window();
  for (int i = 0; root && i < root->child_count; ++i) {
    gfxwin* c = root->children[i];
    if (c && c->handle && plat::isVisible(c->handle) && c->style.layer > 2)
      covers.push_back(c->outer_screen_box);
  }
  auto acceptable = [&](const Imgbox& b) {
    long long a = area(b);
    // At least a third must stay uncovered: a box of 60000 pixels needs 20000 free. Multiplying by
    // three avoids the rounding of a division.
    return a > 0 && uncovered_area(b, covers) * 3 >= a;
  };
  plat::Size s = plat::screenSize();
  // These are one less than the real size, as the corners are inclusive. On a screen 1920 wide, a
  // box 800 wide gives 799, and the right-hand place starts at 1120 and ends at 1919.
  int w = box.last.x - box.first.x, h = box.last.y - box.first.y;
  auto at = [&](int x, int y) { return Imgbox{{x, y}, {x + w, y + h}}; };
  const Imgbox candidates[] = {
      box,
      at((s.width - w - 1) / 2, (s.height - h - 1) / 2),
      at(0, 0),
      at(s.width - w - 1, 0),
      at(s.width - w - 1, s.height - h - 1),
      at(0, s.height - h - 1),
  };
  // The requested place is tried first, then the centre, bottom left, bottom right, top right and
  // top left; the top left is also the answer when all are too covered.
  for (const Imgbox& c : candidates)
    if (acceptable(c)) return c;
  return candidates[5];
}
