/*
 * Runs mouse drags in an event loop of its own and draws the rubber band over the window.
 * vgi_drag_ex draws the item once and hands dragMotion to vgi_drag_loop; each motion then erases
 * at the old point before drawing at the new one. For the band, bandCallback saves the strips
 * under it, draws, and later puts them back. The strips live in one pair of bitmaps shared by all
 * windows, so only one band can be up at a time, and vgi_make_band_buffers has to come before the
 * first save.
 */
#include "window/interactive_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/coordinate_systems.h"
#include "platform/input.h"
#include "platform/window.h"
#include "window/device_record.h"
#include "window/event_routing.h"
#include "window/fonts.h"
#include "window/gfxwin.h"
#include "window/gvrwin.h"
#include "window/keysyms.h"
#include "window/message_line.h"
#include "window/native_windows.h"
#include "window/text.h"

namespace {

// Buttons 1 to 3 in pointer_state; the drag loop derives the same bits as 0x100 << (button - 1).
constexpr uint32_t kButtons = 0x100 | 0x200 | 0x400;
constexpr int kBandTag = 202, kBandEdgeTag = 201;
// A box of at most this many pixels both ways counts as a click, not a band.
constexpr int kClickSize = 6;

// The native window of a screen vgc: its own field, else its device's.
gfxwin* nativeOf(const vgc* g) {
  if (!g || (g->kind != VGC_WINDOW && g->kind != VGC_WINDOW_RGB)) return nullptr;
  if (g->window) return g->window;
  return g->device ? g->device->window : nullptr;
}

// True guarantees that nativeOf is not null, which the functions below rely on when they
// dereference it unchecked.
bool isScreen(const vgc* g) { return nativeOf(g) != nullptr; }

// The two strip bitmaps shared by every band.
struct BandBuffers {
  dsp_bitmap* horizontal = nullptr;  // screen wide, 6 rows
  dsp_bitmap* vertical = nullptr;    // 6 columns, screen high
  // Depth the bitmaps were made for, 8 or 24; 0 while there are none.
  int depth = 0;
} g_band;

int depthOf(const vgc* g) {
  return g->kind == VGC_WINDOW_RGB || g->kind == VGC_PRINTER_RGB ? 24 : 8;
}

// Copies the part of a strip that lies in the drawable, to or from its place
// in a band bitmap (dst is where the strip's first corner goes).
void copyStrip(vgc* g, Imgbox strip, dsp_bitmap* bitmap, Imgloc dst, bool save) {
  const Imgbox& d = g->drawable_box;
  Imgbox c{{std::max(strip.first.x, d.first.x), std::max(strip.first.y, d.first.y)},
           {std::min(strip.last.x, d.last.x), std::min(strip.last.y, d.last.y)}};
  if (c.first.x > c.last.x || c.first.y > c.last.y) return;
  // What clipping cut off at the start is skipped in the bitmap too: a strip from x -1 in a
  // drawable starting at 0 begins at bitmap column 1, so save and restore use the same place.
  Imgloc at{dst.x + c.first.x - strip.first.x, dst.y + c.first.y - strip.first.y};
  // A strip longer than its bitmap (a window wider than the screen) keeps what fits.
  c.last.x = std::min(c.last.x, c.first.x + bitmap->width - 1 - at.x);
  c.last.y = std::min(c.last.y, c.first.y + bitmap->height - 1 - at.y);
  if (c.first.x > c.last.x || c.first.y > c.last.y) return;
  if (save)
    dsp_get_bitmap(g, c, bitmap, &at);
  else
    dsp_put_bitmap(g, c, bitmap, &at);
}

void bandStrips(vgc* g, const Imgbox& b, bool save) {
  int l = b.first.x, r = b.last.x, bo = b.first.y, t = b.last.y;
  // Each strip is three pixels thick, the band's line and one pixel either side. Bottom and top
  // share the horizontal bitmap as rows 0-2 and 3-5, left and right the vertical one as columns
  // 0-2 and 3-5. Corner pixels are held twice, but both copies are taken before the band is drawn,
  // so the order of restoring does not matter.
  copyStrip(g, {{l - 1, bo - 1}, {r + 1, bo + 1}}, g_band.horizontal, {0, 0}, save);
  copyStrip(g, {{l - 1, t - 1}, {r + 1, t + 1}}, g_band.horizontal, {0, 3}, save);
  copyStrip(g, {{l - 1, bo - 1}, {l + 1, t + 1}}, g_band.vertical, {0, 0}, save);
  copyStrip(g, {{r - 1, bo - 1}, {r + 1, t + 1}}, g_band.vertical, {3, 0}, save);
}

Imgbox normalised(Imgloc a, Imgloc b) {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// ---- the drag engine's state ----

struct DragState {
  Gvrwin* window;
  vgc* g;
  vgi_drag_callback callback;
  void* record;
  // The dragged point moves by the pointer's offset, not to the pointer: a point at 100 grabbed
  // with the pointer at 103 is at 107 once the pointer reaches 110.
  Imgloc point_start;
  Imgloc pointer_start, pointer_last;
  bool square;
};

Imgloc moved(const DragState& s) {
  return {s.point_start.x + s.pointer_last.x - s.pointer_start.x,
          s.point_start.y + s.pointer_last.y - s.pointer_start.y};
}

int dragMotion(void* user, int x, int y) {
  auto* s = static_cast<DragState*>(user);
  // Taken before pointer_last changes, so the erase gets exactly the point of the last draw. The
  // callback receives a copy and cannot shift the drag.
  Imgloc p = moved(*s);
  s->callback(2, s->window, s->g, s->record, &p);
  if (s->square) {
    int dx = x - s->point_start.x, dy = y - s->point_start.y;
    // The shorter offset is stretched to the longer and keeps its sign: dx 10 and dy -4 make y the
    // start minus 10. A zero offset is stretched in the positive direction.
    if (std::abs(dx) > std::abs(dy))
      y = s->point_start.y + (dy < 0 ? -std::abs(dx) : std::abs(dx));
    else
      x = s->point_start.x + (dx < 0 ? -std::abs(dy) : std::abs(dy));
  }
  s->pointer_last = {x, y};
  p = moved(*s);
  return s->callback(1, s->window, s->g, s->record, &p);
}

// ---- the rubber band's callback ----

struct BandState {
  Imgloc start;
  bool moved;
  int cursor_mode;
};

int bandCallback(int phase, Gvrwin*, vgc* g, void* record, Imgloc* point) {
  auto* b = static_cast<BandState*>(record);
  Imgbox box = normalised(b->start, *point);
  if (phase == 2) {
    vgi_restore_band(g, box);
    return 0;
  }
  // The save must precede the draw, or the band itself would be put back.
  vgi_save_band(g, box);
  vgi_draw_band(g, box);
  // From x 10 to 15 is 6 pixels and still a click; 16 makes 7 and sets moved for good. Shrinking
  // back to click size afterwards returns -1, which shows the normal cursor.
  if (box.last.x - box.first.x + 1 <= kClickSize && box.last.y - box.first.y + 1 <= kClickSize) {
    if (b->moved) return -1;
    return b->cursor_mode ? -1 : 0;
  }
  b->moved = true;
  return 0;
}

}  // namespace

bool vgi_make_band_buffers(vgc* g) {
  if (!g) return false;
  plat::Size screen = plat::screenSize();
  int depth = depthOf(g);
  // Testing one pointer is enough, because a failure to make either bitmap frees both.
  if (g_band.horizontal && g_band.horizontal->width == screen.width &&
      g_band.vertical->height == screen.height && g_band.depth == depth)
    return true;
  vgi_free_band_buffers();
  plat::PixelFormat f = depth == 24 ? plat::PixelFormat::Rgb32 : plat::PixelFormat::Index8;
  g_band.horizontal = dsp_make_bitmap(f, screen.width, 6);
  g_band.vertical = dsp_make_bitmap(f, 6, screen.height);
  g_band.depth = depth;
  if (!g_band.horizontal || !g_band.vertical) {
    vgi_free_band_buffers();
    return false;
  }
  return true;
}

void vgi_free_band_buffers() {
  if (g_band.horizontal) dsp_free_bitmap(g_band.horizontal);
  if (g_band.vertical) dsp_free_bitmap(g_band.vertical);
  // With null pointers, saving and restoring do nothing and a second free is harmless.
  g_band = {};
}

void vgi_save_band(vgc* g, const Imgbox& box) {
  if (g_band.horizontal) bandStrips(g, normalised(box.first, box.last), true);
}

void vgi_restore_band(vgc* g, const Imgbox& box) {
  if (g_band.horizontal) bandStrips(g, normalised(box.first, box.last), false);
}

void vgi_draw_band(vgc* g, const Imgbox& box) {
  Imgbox b = normalised(box.first, box.last);
  vgc_color saved = vgi_set_color(g, kBandTag);
  vgi_rect(g, b.first.x, b.first.y, b.last.x, b.last.y);
  vgi_set_color(g, kBandEdgeTag);
  // Nothing is drawn more than one pixel from the middle line, the reach of the saved strips; a
  // thicker band would leave traces when erased.
  vgi_rect(g, b.first.x - 1, b.first.y - 1, b.last.x + 1, b.last.y + 1);
  vgi_rect(g, b.first.x + 1, b.first.y + 1, b.last.x - 1, b.last.y - 1);
  vgi_restore_color(g, saved);
}

int vgi_drag_loop(vgc* g, Gvrwin* window, vgi_drag_loop_callback callback, void* user,
                  int cursor_mode, int cursor_number) {
  if (!isScreen(g) || !window) return -1;
  uint32_t held = uint32_t(nativeOf(g)->pointer_state) & kButtons;
  bool waiting = held == 0;  // for a button to go down first
  bool pushed = false;
  if (cursor_mode != 1) {
    vgi_push_cursor(cursor_number);
    pushed = true;
  }
  Imgloc last{nativeOf(g)->pointer_x, nativeOf(g)->pointer_y};
  int kept = 0, result = 0;
  for (;;) {
    PanelEvent e{};
    int type = skel_next_event(window, &e, 0);
    if (type == -2) {
      result = -1;
      break;
    }
    bool position = false;
    switch (type) {
      case PE_MOTION: position = true; break;
      case PE_BUTTON_PRESS:
      case PE_BUTTON_RELEASE:
        position = true;
        if (e.button >= 1 && e.button <= 3) {
          uint32_t bit = 0x100u << (e.button - 1);
          held = type == PE_BUTTON_PRESS ? held | bit : held & ~bit;
        }
        break;
      case PE_KEY_PRESS:
        if (e.keysym == XK_Escape) {
          result = -1;
          goto done;
        }
        break;
      // Other events skip the button test below, so they cannot end the drag.
      default: continue;
    }
    // Presses and releases count as motion when the position is new, so the point of the final
    // release reaches the callback before the loop ends.
    if (position && (e.x != last.x || e.y != last.y)) {
      last = {e.x, e.y};
      kept = callback(user, e.x, e.y);
      if (kept == 1) break;
      if (cursor_mode != 1) {
        if (kept != 0 && pushed) pushed = !vgi_pop_cursor();
        else if (kept == 0 && !pushed) {
          vgi_push_cursor(cursor_number);
          pushed = true;
        }
      }
    } else if (kept == 1) {
      break;
    }
    // If the drag began with no button down, it runs until one is pressed and then ends on
    // release. With several down, it ends when the last is released.
    if (waiting) {
      if (held) waiting = false;
      continue;
    }
    if (!held) break;
  }
done:
  if (pushed) vgi_pop_cursor();
  return result;
}

int vgi_drag_ex(Gvrwin* window, vgc* g, Imgloc* point, vgi_drag_callback callback, void* record,
                int cursor_mode, int cursor_number, bool square) {
  if (!isScreen(g) || !point) return -1;
  DragState s{window, g, callback, record, *point, {}, {}, square};
  s.pointer_start = s.pointer_last = {nativeOf(g)->pointer_x, nativeOf(g)->pointer_y};
  Imgloc p = *point;
  callback(1, window, g, record, &p);
  int r = vgi_drag_loop(g, window, dragMotion, &s, cursor_mode, cursor_number);
  *point = moved(s);
  p = *point;
  // Erases the last draw whether the drag ended or was cancelled; by then the caller's point
  // already holds the final position.
  callback(2, window, g, record, &p);
  return r;
}

int vgi_drag(Gvrwin* window, vgc* g, Imgloc* point, vgi_drag_callback callback, void* record,
             int cursor_mode, int cursor_number) {
  return vgi_drag_ex(window, g, point, callback, record, cursor_mode, cursor_number, false);
}

int vgi_rubber_band(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& start, int cursor_mode,
                    bool square) {
  if (!isScreen(g)) return -1;
  if (!vgi_cursor_in_active_window(g)) {
    skel_error_msg("Cursor not in active window!");
    vgi_beep(g);
    return -1;
  }
  *box = {start, start};
  vgc_color color = vgi_set_color(g, kBandTag);
  int mode = vgi_set_mode(g, 0);
  if (!vgi_make_band_buffers(g)) {
    vgi_set_mode(g, mode);
    vgi_restore_color(g, color);
    return -1;
  }
  BandState band{start, false, cursor_mode};
  Imgloc corner = start;
  int r = vgi_drag_ex(window, g, &corner, bandCallback, &band, cursor_mode, 1, square);
  // Freed only now, because the last erase inside vgi_drag_ex still needs the saved strips.
  vgi_free_band_buffers();
  *box = normalised(start, corner);
  vgi_set_mode(g, mode);
  vgi_restore_color(g, color);
  if (r != 0) return -1;
  if (box->last.x - box->first.x + 1 > kClickSize || box->last.y - box->first.y + 1 > kClickSize)
    return 0;
  // A small final box is a click only if it never grew; one that was pulled open and closed again
  // counts as cancelled.
  return band.moved ? -1 : -2;
}

int vgi_rubber_band_box(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& start,
                        int cursor_mode) {
  return vgi_rubber_band(window, g, box, start, cursor_mode, false);
}

// ---- pointer ----

int vgi_pointer_pixel(vgc* g, Imgloc* out) {
  if (!isScreen(g)) return -1;
  *out = {nativeOf(g)->pointer_x, nativeOf(g)->pointer_y};
  return 0;
}

int vgi_pointer_world(vgc* g, Crdloc* out) {
  Imgloc p;
  if (vgi_pointer_pixel(g, &p) != 0) return -1;
  *out = crd_pixel_to_real(p, g->view.window);
  return 0;
}

uint32_t vgi_button_state(vgc* g) { return isScreen(g) ? uint32_t(nativeOf(g)->pointer_state) : 0; }

int vgi_pointer_in_window(vgc* g, Imgloc* out) {
  gfxwin* root = gfx_root_window();
  // Worked out from the root window's pointer, not from the position the window holds itself, so
  // it can lie outside the window.
  if (!isScreen(g) || !root) return -1;
  *out = {root->pointer_x - nativeOf(g)->screen_box.first.x,
          root->pointer_y - nativeOf(g)->screen_box.first.y};
  return 0;
}

bool vgi_cursor_in_active_window(vgc* g) {
  // A context without a native window has no pointer to test and counts as inside.
  if (!isScreen(g)) return true;
  Imgloc p;
  if (vgi_pointer_in_window(g, &p) != 0) return false;
  const Imgbox& d = g->drawable_box;
  return p.x >= d.first.x && p.x <= d.last.x && p.y >= d.first.y && p.y <= d.last.y;
}

void vgi_warp_cursor_pixel(vgc* g, int x, int y) {
  gfxwin* w = nativeOf(g);
  if (!w) return;
  // The layer takes the move as if the user made it, so the window hears of
  // the new position through its ordinary motion event.
  int screen_height = plat::screenSize().height;
  // Window rows count the opposite way to pointerMove's y. On a screen 1000 high, row 50 of a
  // window whose first.y is 100 becomes 1000 - 100 - 50 - 1 = 849.
  plat::input::pointerMove({x + w->screen_box.first.x, screen_height - w->screen_box.first.y - y - 1});
}

void vgi_warp_cursor(vgc* g, double x, double y) {
  if (!isScreen(g)) return;
  Imgloc p = vgi_world_to_pixel(g, x, y);
  vgi_warp_cursor_pixel(g, p.x, p.y);
}

void vgi_reset_attributes(vgc* g) {
  if (!isScreen(g)) return;
  vgi_set_line_style(g, VGC_SOLID);
  vgi_set_color(g, kBandTag);
  vgi_set_mode(g, 0);
  vgi_set_line_width(g, 1);
  vgi_select_font(g, 2, 0);
}
