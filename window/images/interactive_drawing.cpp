/*
 * Follows the pointer through a drag and shows a temporary shape: a rubber band, a moved or
 * reshaped box, or a line. A tool hands a callback to vgi_drag_ex, which calls it with phase 1 to
 * show the shape and phase 2 to take it away, while vgi_drag_loop reads events until the buttons
 * are up or Escape comes. Pixels under the shape are saved before drawing and copied back before
 * the next step, so that order must hold. Box tools share one pair of strip bitmaps, held by
 * BandTool while a tool runs; lines use a block map of their own.
 */
#include "window/images/interactive_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/coordinate_systems.h"
#include "foundation/debug_log.h"
#include "platform/input.h"
#include "platform/window.h"
#include "window/commands/keysyms.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/images/image_display.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_events.h"

namespace {

constexpr uint32_t kButtons = GFX_BUTTON1 | GFX_BUTTON2 | GFX_BUTTON3;
constexpr int kBandTag = TAG_FIXED_WHITE, kBandEdgeTag = TAG_FIXED_BLACK;
// Largest width and height, counted with both edges, that still pass as a click: 10 to 15 is 6
// pixels and a click, 10 to 16 is 7 and a band.
constexpr int kClickSize = 6;

// The native window of a screen vgc.
gfxwin* nativeOf(const vgc* g) { return vgc_is_screen(g) ? vgc_native_window(g) : nullptr; }

bool isScreen(const vgc* g) { return nativeOf(g) != nullptr; }

// The two strip bitmaps shared by every band.
struct BandBuffers {
  dsp_bitmap* horizontal = nullptr;  // screen wide, 6 rows
  dsp_bitmap* vertical = nullptr;    // 6 columns, screen high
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
  // Clipping at the low side moves the place in the bitmap by the same amount: a strip starting at
  // -1 in a drawable starting at 0 goes to column 1, not 0. Saving and restoring compute this
  // alike, so pixels return to where they came from.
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

// Each side gets a strip three pixels wide centred on it. The horizontal strips take rows 0 to 2
// and 3 to 5 of their bitmap, the vertical ones columns 0 to 2 and 3 to 5. Corners lie in two
// strips, which does not matter as long as all four are saved before drawing.
void bandStrips(vgc* g, const Imgbox& b, bool save) {
  int l = b.first.x, r = b.last.x, bo = b.first.y, t = b.last.y;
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
  Imgloc point_start;
  Imgloc pointer_start, pointer_last;
  bool square;
};

// Adds the pointer's travel to the point's start instead of using the pointer itself, so a point
// grabbed slightly off does not jump: point 50, with the pointer going from 52 to 60, gives 58.
Imgloc moved(const DragState& s) {
  return {s.point_start.x + s.pointer_last.x - s.pointer_start.x,
          s.point_start.y + s.pointer_last.y - s.pointer_start.y};
}

// Takes the shape away at the old point before pointer_last changes, then shows it at the new one.
// The phase 1 result goes back to vgi_drag_loop.
int dragMotion(void* user, int x, int y) {
  auto* s = static_cast<DragState*>(user);
  Imgloc p = moved(*s);
  s->callback(2, s->window, s->g, s->record, &p);
  // The shorter offset is stretched to the longer and keeps its direction. With point and pointer
  // both starting at (10, 10), a pointer at (30, 15) has offsets 20 and 5, so y becomes 30.
  if (s->square) {
    int dx = x - s->point_start.x, dy = y - s->point_start.y;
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
  vgi_save_band(g, box);
  vgi_draw_band(g, box);
  // The -1 does not end the drag: vgi_drag_loop drops the drag cursor for it, unless cursor_mode
  // is 1, and sets it again on 0. moved stays true once the band has outgrown a click, so
  // rubberBand can tell a band shrunk back from a plain click.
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
  g_band = {};
}

// The shared strips hold one band at a time, so a second save before the restore loses the first
// band's pixels.
void vgi_save_band(vgc* g, const Imgbox& box) {
  if (g_band.horizontal) bandStrips(g, normalised(box.first, box.last), true);
}

void vgi_restore_band(vgc* g, const Imgbox& box) {
  if (g_band.horizontal) bandStrips(g, normalised(box.first, box.last), false);
}

// A white line with black ones just outside and just inside shows up on light and dark images.
// Together they fill the strips that bandStrips saves; a thicker band would leave marks behind.
void vgi_draw_band(vgc* g, const Imgbox& box) {
  Imgbox b = normalised(box.first, box.last);
  vgc_color saved = vgi_set_color(g, kBandTag);
  vgi_rect(g, b.first.x, b.first.y, b.last.x, b.last.y);
  vgi_set_color(g, kBandEdgeTag);
  vgi_rect(g, b.first.x - 1, b.first.y - 1, b.last.x + 1, b.last.y + 1);
  vgi_rect(g, b.first.x + 1, b.first.y + 1, b.last.x - 1, b.last.y - 1);
  vgi_restore_color(g, saved);
}

// Returns 0 when the last button goes up or the callback returns 1, and -1 on Escape, on a -2 from
// skel_next_event, or without a screen window. A callback result of 0 keeps the drag cursor, and
// one other than 0 or 1 goes on without it. Mode 1 leaves the cursor alone throughout.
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
          // Button 1 gives 0x100, 2 gives 0x200 and 3 gives 0x400. With a bit per button, letting
          // one go while another is down does not end the drag.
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
      default: continue;
    }
    // Started without a button, the drag follows the pointer only once one
    // goes down.
    if (waiting) {
      if (!held) continue;
      waiting = false;
    }
    // Presses and releases carry a position too, so the place of the final release reaches the
    // callback before the test of held below ends the loop. An unchanged position is skipped,
    // which saves an erase and redraw.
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
  // Shows the shape once before any motion, since dragMotion begins by taking away the previous
  // one.
  callback(1, window, g, record, &p);
  int r = vgi_drag_loop(g, window, dragMotion, &s, cursor_mode, cursor_number);
  *point = moved(s);
  // The shape is taken away whatever the result, and *point holds the last position even after -1,
  // so callers that want the old value on a cancel must test r.
  p = *point;
  callback(2, window, g, record, &p);
  return r;
}

int vgi_drag(Gvrwin* window, vgc* g, Imgloc* point, vgi_drag_callback callback, void* record,
             int cursor_mode, int cursor_number) {
  return vgi_drag_ex(window, g, point, callback, record, cursor_mode, cursor_number, false);
}

namespace {

// What every band tool shares: the pointer must be in the window, the band
// colour and mode word are set and the strip buffers made; all of it is
// undone when the tool ends.
class BandTool {
 public:
  // message: shown on the message line when the pointer is outside (or
  // nothing); beep_without_buffers: also beep when the buffers fail.
  BandTool(vgc* g, const char* message, bool beep_without_buffers) : g_(g) {
    if (!isScreen(g)) return;
    if (!vgi_cursor_in_active_window(g)) {
      if (message) skel_error_msg(message);
      vgi_beep(g);
      return;
    }
    // From here set_ tells the destructor there is something to undo, even if making the buffers
    // fails next and ready_ stays false.
    color_ = vgi_set_color(g, kBandTag);
    mode_ = vgi_set_mode(g, 0);
    set_ = true;
    if (!vgi_make_band_buffers(g)) {
      if (beep_without_buffers) vgi_beep(g);
      return;
    }
    ready_ = true;
  }
  ~BandTool() {
    if (!set_) return;
    vgi_free_band_buffers();
    vgi_set_mode(g_, mode_);
    vgi_restore_color(g_, color_);
  }
  BandTool(const BandTool&) = delete;
  BandTool& operator=(const BandTool&) = delete;
  bool ready() const { return ready_; }

 private:
  vgc* g_;
  vgc_color color_{};
  int mode_ = 0;
  bool set_ = false, ready_ = false;
};

constexpr const char* kNotInWindow = "Cursor not in active window!";

bool isClick(const Imgbox& b) {
  return b.last.x - b.first.x + 1 <= kClickSize && b.last.y - b.first.y + 1 <= kClickSize;
}

// Gives 0 for a band, -1 for a failure, an Escape or a band shrunk back to click size, and -2 for
// a click that never grew. Except when g is not a screen, *box is filled in whatever the result.
int rubberBand(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& start, int cursor_mode, bool square,
               const char* message) {
  if (!isScreen(g)) return -1;
  *box = {start, start};
  BandTool tool(g, message, false);
  if (!tool.ready()) return -1;
  BandState band{start, false, cursor_mode};
  Imgloc corner = start;
  int r = vgi_drag_ex(window, g, &corner, bandCallback, &band, cursor_mode, 1, square);
  *box = normalised(start, corner);
  if (r != 0) return -1;
  if (!isClick(*box)) return 0;
  return band.moved ? -1 : -2;
}

// ---- moving a box ----

struct MoveState {
  Imgres size;  // last corner - first corner
};

// size is a corner difference, not a pixel count: 10 to 29 is 20 pixels but gives 19, so a first
// corner at 15 ends at 34.
Imgbox movedBox(const MoveState& m, const Imgloc& first) {
  return {first, {first.x + m.size.x, first.y + m.size.y}};
}

// Phase 1 saves the strips under a box and draws its band; phase 2 puts
// the strips back.
int bandPhase(int phase, vgc* g, const Imgbox& box) {
  if (phase == 2) {
    vgi_restore_band(g, box);
    return 0;
  }
  vgi_save_band(g, box);
  vgi_draw_band(g, box);
  return 0;
}

int moveCallback(int phase, Gvrwin*, vgc* g, void* record, Imgloc* point) {
  return bandPhase(phase, g, movedBox(*static_cast<MoveState*>(record), *point));
}

// ---- reshaping a box ----

struct ShapeState {
  Imgloc fixed;          // the corner that stays
  Imgloc moving_start;   // the corner that follows the pointer, where it began
  bool move_x, move_y;   // the axes a free side or corner moves in
  int kind;
  int width, height;     // of the box at the start
};

int offsetWithSign(int magnitude, int towards) { return towards < 0 ? -magnitude : magnitude; }

// In the constrained kinds the larger pointer offset leads and the other axis is worked out from
// it. From a fixed corner at (0, 0), a pointer at (10, -4) gives (10, -10) for the square; for the
// ratio of a 40 by 20 box, (30, 10) gives (30, 15). width and height come from a normalised box
// and are at least 1, so neither division is by zero.
Imgloc shapedCorner(const ShapeState& s, const Imgloc& p) {
  int dx = p.x - s.fixed.x, dy = p.y - s.fixed.y;
  if (s.kind == VGI_SHAPE_SQUARE) {
    int d = std::max(std::abs(dx), std::abs(dy));
    return {s.fixed.x + offsetWithSign(d, dx), s.fixed.y + offsetWithSign(d, dy)};
  }
  if (s.kind == VGI_SHAPE_RATIO) {
    if (std::abs(dy) < std::abs(dx))
      return {p.x, s.fixed.y + offsetWithSign(int(std::rint(double(std::abs(dx)) * s.height / s.width)), dy)};
    return {s.fixed.x + offsetWithSign(int(std::rint(double(std::abs(dy)) * s.width / s.height)), dx), p.y};
  }
  return {s.move_x ? p.x : s.moving_start.x, s.move_y ? p.y : s.moving_start.y};
}

int shapeCallback(int phase, Gvrwin*, vgc* g, void* record, Imgloc* point) {
  const auto* s = static_cast<ShapeState*>(record);
  return bandPhase(phase, g, normalised(s->fixed, shapedCorner(*s, *point)));
}

// ---- rubber lines ----

struct LineState {
  vgi_linemap* map;
  Imgloc fixed;
};

int lineCallback(int phase, Gvrwin*, vgc* g, void* record, Imgloc* point) {
  auto* s = static_cast<LineState*>(record);
  if (phase == 2) {
    vgi_restore_linemap(g, s->map);
    return 0;
  }
  // The block list built here stays in the map until phase 2 restores from it. Both it and the
  // save have to come before the line is drawn.
  vgi_arrange_linemap(g, s->map, s->fixed.x, s->fixed.y, point->x, point->y);
  vgi_save_linemap(g, s->map);
  vgi_line(g, s->fixed.x, s->fixed.y, point->x, point->y);
  return 0;
}

// ---- world coordinates ----

struct WorldDrag {
  vgi_drag_world_callback callback;
  void* record;
  Crdloc start_world;
  Crdloc start_pixel_world;  // the real position of the start pixel
};

// The world point moves by what the pixels moved, so a point between pixel
// centres keeps its fraction.
Crdloc worldOf(const WorldDrag& w, const vgc* g, const Imgloc& p) {
  // A start at 10.3 in a pixel whose position is 10.0 gives 15.3 once the pixel's position is
  // 15.0.
  Crdloc r = crd_pixel_to_real(p, g->view.window);
  return {w.start_world.x + r.x - w.start_pixel_world.x, w.start_world.y + r.y - w.start_pixel_world.y};
}

int worldCallback(int phase, Gvrwin* window, vgc* g, void* record, Imgloc* point) {
  auto* w = static_cast<WorldDrag*>(record);
  Crdloc c = worldOf(*w, g, *point);
  return w->callback(phase, window, g, w->record, &c);
}

}  // namespace

int vgi_rubber_band(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& start, int cursor_mode,
                    bool square) {
  return rubberBand(window, g, box, start, cursor_mode, square, kNotInWindow);
}

int vgi_rubber_band_world(Gvrwin* window, vgc* g, Crdbox* box, const Crdloc& start, int cursor_mode,
                          bool square) {
  if (!isScreen(g)) return -1;
  Imgbox pixels;
  int r = rubberBand(window, g, &pixels, crd_real_to_pixel(start, g->view.window), cursor_mode, square,
                     nullptr);
  crd_box_to_real(box, pixels, g->view.window);
  return r;
}

int vgi_move_box(Gvrwin* window, vgc* g, Imgbox* box, int cursor_mode) {
  if (!isScreen(g) || !box) return -1;
  BandTool tool(g, nullptr, true);
  if (!tool.ready()) return -1;
  MoveState m{{box->last.x - box->first.x, box->last.y - box->first.y}};
  Imgloc first = box->first;
  int r = vgi_drag_ex(window, g, &first, moveCallback, &m, cursor_mode, 1, false);
  if (r == 0) *box = movedBox(m, first);
  return r;
}

int vgi_move_box_world(Gvrwin* window, vgc* g, Crdbox* box, int cursor_mode) {
  if (!isScreen(g) || !box) return -1;
  Imgbox pixels;
  crd_real_to_box(*box, &pixels, g->view.window);
  int r = vgi_move_box(window, g, &pixels, cursor_mode);
  // On success the whole box is rewritten from pixels, so a finer fraction in its old edges is
  // lost; after a cancel it stays as it was.
  if (r == 0) crd_box_to_real(box, pixels, g->view.window);
  return r;
}

int vgi_rubber_band_shape(Gvrwin* window, vgc* g, Imgbox* box, const Imgloc& pointer, int cursor_mode,
                          int kind) {
  if (!isScreen(g) || !box) return -1;
  // Measured before the corners are put in order, so a box with swapped corners is refused for the
  // ratio kind, while the other kinds go on and get it normalised.
  int w = box->last.x - box->first.x + 1, h = box->last.y - box->first.y + 1;
  // A ratio needs both sides.
  if (kind == VGI_SHAPE_RATIO && (w <= 0 || h <= 0)) return -1;
  Imgbox b = normalised(box->first, box->last);
  w = b.last.x - b.first.x + 1, h = b.last.y - b.first.y + 1;
  // The outer sixth at each end picks a side or corner. For x 0 to 59, mx is 10: below 10 is
  // column 0, above 49 is column 2, and between them 1. Column and row both 1 moves the whole box.
  int mx = w / 6, my = h / 6;
  int column = pointer.x < b.first.x + mx ? 0 : pointer.x > b.last.x - mx ? 2 : 1;
  int row = pointer.y < b.first.y + my ? 0 : pointer.y > b.last.y - my ? 2 : 1;
  // A box under 4 pixels either way is reshaped by its first corner, wherever the pointer is.
  if (w < 4 || h < 4) column = row = 0;
  if (column == 1 && row == 1) return vgi_move_box(window, g, box, cursor_mode);
  if (column == 0 && row == 1 && kind == VGI_SHAPE_SQUARE) return 0;
  const Imgloc ll = b.first, ur = b.last, ul{b.first.x, b.last.y}, lr{b.last.x, b.first.y};
  ShapeState s{};
  s.kind = kind;
  s.width = w, s.height = h;
  s.move_x = column != 1;
  s.move_y = row != 1;
  // The moving corner and the one opposite it; a side moves the corner at
  // its end, in its own axis only.
  switch (column * 3 + row) {
    // Column 2 with row 1 gives 7, the right side. Without square or ratio, the bottom side of (0,
    // 0) to (59, 29) moves corner (59, 0) in y alone; brought to y 5, it makes the box (0, 5) to
    // (59, 29).
    case 0: s.moving_start = ll, s.fixed = ur; break;
    case 2: s.moving_start = ul, s.fixed = lr; break;
    case 1: s.moving_start = ul, s.fixed = lr; break;
    case 6: s.moving_start = lr, s.fixed = ul; break;
    case 8: s.moving_start = ur, s.fixed = ll; break;
    case 7: s.moving_start = ur, s.fixed = ll; break;
    case 3: s.moving_start = lr, s.fixed = ul; break;
    default: s.moving_start = ur, s.fixed = ll; break;  // 5: the top side
  }
  BandTool tool(g, nullptr, true);
  if (!tool.ready()) return -1;
  Imgloc corner = s.moving_start;
  int r = vgi_drag_ex(window, g, &corner, shapeCallback, &s, cursor_mode, 1, false);
  // The same function shaped the band on the screen, so the box returned is the one last shown.
  if (r == 0) *box = normalised(s.fixed, shapedCorner(s, corner));
  return r;
}

int vgi_drag_world(Gvrwin* window, vgc* g, Crdloc* point, vgi_drag_world_callback callback, void* record,
                   int cursor_mode, int cursor_number) {
  if (!isScreen(g) || !point) return -1;
  Imgloc pixel = crd_real_to_pixel(*point, g->view.window);
  WorldDrag w{callback, record, *point, crd_pixel_to_real(pixel, g->view.window)};
  int r = vgi_drag(window, g, &pixel, worldCallback, &w, cursor_mode, cursor_number);
  *point = worldOf(w, g, pixel);
  return r;
}

// ---- line maps ----

vgi_linemap* vgi_new_linemap(vgc* g) {
  if (!g) return nullptr;
  constexpr int kBlock = 48;
  // Neighbouring blocks along a line advance 45 pixels, 48 less the overlap made in
  // vgi_arrange_linemap, so the count follows the screen width: 1920 gives 42 + 3 = 45.
  int capacity = plat::screenSize().width / 45 + 3;
  plat::PixelFormat f = depthOf(g) == 24 ? plat::PixelFormat::Rgb32 : plat::PixelFormat::Index8;
  dsp_bitmap* bitmap = dsp_make_bitmap(f, kBlock, capacity * kBlock);
  if (!bitmap) return nullptr;
  auto* map = new vgi_linemap{};
  map->block_size = kBlock;
  map->margin = 2;
  map->capacity = static_cast<int16_t>(capacity);
  map->blocks = new Imgloc[static_cast<std::size_t>(capacity)];
  map->bitmap = bitmap;
  return map;
}

void vgi_free_linemap(vgi_linemap* map) {
  if (!map) return;
  dsp_free_bitmap(map->bitmap);
  delete[] map->blocks;
  delete map;
}

int vgi_arrange_linemap(vgc* g, vgi_linemap* map, int x1, int y1, int x2, int y2) {
  if (!g || !map) return 0;
  // Emptied first, so a line wholly outside the drawable leaves a map that saves and restores
  // nothing.
  map->count = 0;
  map->start = {x1, y1};
  map->end = {x2, y2};
  const Imgbox& area = g->drawable_box;
  Imgbox seg;
  if (!box_clip_line(&seg, {{x1, y1}, {x2, y2}}, area)) return 0;
  if (seg.last.x < seg.first.x) std::swap(seg.first, seg.last);
  const int a = seg.first.x, b = seg.first.y, c = seg.last.x, d = seg.last.y;
  const int s = map->block_size, m = map->margin;
  const int dx = c - a, ady = std::abs(d - b);
  const bool rising = d >= b, steep = ady > dx;
  auto add = [&](int x, int y) {
    if (map->count >= map->capacity) {
      dbg_printf("Overrun in vgi_arrange_linemap().");
      return false;
    }
    // Pushes a block back inside the drawable. The lower bound is applied last and wins when the
    // drawable is smaller than a block.
    x = std::max(std::min(x, area.last.x - s + 1), area.first.x);
    y = std::max(std::min(y, area.last.y - s + 1), area.first.y);
    map->blocks[map->count++] = {x, y};
    return true;
  };
  // A block's corner for the point of the line it starts from.
  auto corner_y = [&](int y) { return rising ? y - m : y + m - s + 1; };
  // The first block begins m pixels before the line's start on both axes. With 48 and 2, a start
  // at y 100 puts the corner at 98 for a rising line, and at 55 for a falling one, which then
  // covers 55 to 102.
  if (!add(a - m, corner_y(b))) return 0;
  for (;;) {
    const Imgloc prev = map->blocks[map->count - 1];
    if (steep) {
      int row = rising ? prev.y + s - 1 : prev.y;
      // Past the far end, or at the drawable's edge where a block that was
      // moved back into it would come out the same again.
      if (rising ? (row > d + m || row >= area.last.y) : (row < d - m || row <= area.first.y)) break;
      // Finds the line's x at the last row the previous block covers, rounded by adding half of
      // ady. For (0, 0) to (30, 80) in a large drawable starting at (0, 0), the first block is at
      // (0, 0), row is 47, x is (1410 + 40) / 80 = 18, and the next block is at (16, 45). steep
      // implies that ady is above 0.
      int x = a + (std::abs(row - b) * dx + ady / 2) / ady;
      if (!add(x - m, corner_y(row))) break;
    } else {
      int column = prev.x + s - 1;
      // dx is 0 here only for a single point, which one block covers; the test has to come before
      // the division.
      if (column > c + m || column >= area.last.x || dx == 0) break;
      int off = ((column - a) * ady + dx / 2) / dx;
      if (!add(column - m, corner_y(rising ? b + off : b - off))) break;
    }
  }
  return 0;
}

static void linemapBlocks(vgc* g, vgi_linemap* map, bool save) {
  if (!g || !map) return;
  const int s = map->block_size;
  for (int i = 0; i < map->count; ++i) {
    const Imgloc& p = map->blocks[i];
    // Block i takes the rows from i * s in the bitmap, so with 48 block 2 begins at row 96.
    copyStrip(g, {p, {p.x + s - 1, p.y + s - 1}}, map->bitmap, {0, i * s}, save);
  }
}

void vgi_save_linemap(vgc* g, vgi_linemap* map) { linemapBlocks(g, map, true); }

void vgi_restore_linemap(vgc* g, vgi_linemap* map) {
  // Later blocks overlap earlier ones; every copy holds the same pixels of
  // the overlap, taken before the line was drawn.
  linemapBlocks(g, map, false);
}

int vgi_rubber_line(Gvrwin* window, vgc* g, const Imgloc& fixed_end, Imgloc* moving_end, int cursor_mode) {
  if (!isScreen(g) || !moving_end) return -1;
  if (!vgi_cursor_in_active_window(g)) {
    vgi_beep(g);
    return -1;
  }
  vgi_linemap* map = vgi_new_linemap(g);
  if (!map) return -1;
  g->line_map = map;
  LineState line{map, fixed_end};
  Imgloc end = *moving_end;
  int r = vgi_drag_ex(window, g, &end, lineCallback, &line, cursor_mode, 1, false);
  // Cleared before the map is freed, so g does not keep a pointer to freed memory.
  g->line_map = nullptr;
  vgi_free_linemap(map);
  if (r == 0) *moving_end = end;
  return r;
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

// Worked out from the root window's pointer, so the result can lie outside the window or be
// negative, whereas vgi_pointer_pixel reads the position stored in the window itself. A pointer at
// 500 with the window starting at 300 gives 200.
int vgi_pointer_in_window(vgc* g, Imgloc* out) {
  gfxwin* root = gfx_root_window();
  if (!isScreen(g) || !root) return -1;
  *out = {root->pointer_x - nativeOf(g)->screen_box.first.x,
          root->pointer_y - nativeOf(g)->screen_box.first.y};
  return 0;
}

// A vgc that is not a screen counts as inside; a pointer that cannot be located counts as outside.
bool vgi_cursor_in_active_window(vgc* g) {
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
  // Window y counts up from the bottom and the platform call counts down from the top, so y is
  // flipped: height 1080, window at 100 and y 20 give 1080 - 100 - 20 - 1 = 959.
  plat::input::warp({x + w->screen_box.first.x, screen_height - w->screen_box.first.y - y - 1});
}

void vgi_warp_cursor(vgc* g, double x, double y) {
  if (!isScreen(g)) return;
  Imgloc p = vgi_world_to_pixel(g, x, y);
  vgi_warp_cursor_pixel(g, p.x, p.y);
}

// Sets the same colour and mode as BandTool does, but keeps nothing for putting the old ones back.
void vgi_reset_attributes(vgc* g) {
  if (!isScreen(g)) return;
  vgi_set_line_style(g, VGC_SOLID);
  vgi_set_color(g, kBandTag);
  vgi_set_mode(g, 0);
  vgi_set_line_width(g, 1);
  vgi_select_font(g, 2, 0);
}
