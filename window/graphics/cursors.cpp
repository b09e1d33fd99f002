/*
 * Builds a numbered table of cursors and shows entries from it, either for one window or through a
 * stack of pushed cursors. A table starts in gfx_cursor_table_init, which runs the hook if one is
 * set and otherwise turns kStandard into descriptions for gfx_init_cursors. Lookups by number go
 * through cursorOf, which answers with the arrow outside the table, so the calls also work before
 * a table exists. The table, the stack and the current cursor share g_cursor_state, and a push
 * saves the current cursor there for the matching pop.
 */
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/cursor.h"
#include "window/graphics/cursors.h"
#include "window/services/detection_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"

namespace {

// The cursors of the run: the numbered table and its names, the pushed
// cursors, the cursor shown and its name, and the builder of the table.
struct CursorState {
  std::vector<plat::Cursor> cursors;
  std::vector<std::string> names;
  std::vector<plat::Cursor> stack;
  // Slots of stack in use. The vector keeps its size when cursors are popped, so its size is room
  // available and not the number pushed.
  int depth = 0;
  plat::Cursor current = plat::Cursor::system(plat::SystemCursor::Arrow);
  std::string current_name = "arrow";
  // The string has to outlive the call because the caller receives a pointer into it; the next
  // gfx_cursor_name overwrites it.
  std::string name_asked;  // what gfx_cursor_name returned last
  gfx_cursor_table_hook table_hook = nullptr;
};
CursorState g_cursor_state;

// An identifier without a case, such as 32647, returns false and leaves out unset, so the result
// must be tested before out is read.
bool systemShape(int identifier, plat::SystemCursor* out) {
  switch (identifier) {
    case 32512: *out = plat::SystemCursor::Arrow; return true;
    case 32513: *out = plat::SystemCursor::IBeam; return true;
    case 32514: *out = plat::SystemCursor::Wait; return true;
    case 32515: *out = plat::SystemCursor::Cross; return true;
    case 32516: *out = plat::SystemCursor::UpArrow; return true;
    case 32642: *out = plat::SystemCursor::SizeNWSE; return true;
    case 32643: *out = plat::SystemCursor::SizeNESW; return true;
    case 32644: *out = plat::SystemCursor::SizeWE; return true;
    case 32645: *out = plat::SystemCursor::SizeNS; return true;
    case 32646: *out = plat::SystemCursor::SizeAll; return true;
    case 32648: *out = plat::SystemCursor::No; return true;
    case 32649: *out = plat::SystemCursor::Hand; return true;
    case 32650: *out = plat::SystemCursor::AppStarting; return true;
    case 32651: *out = plat::SystemCursor::Help; return true;
    default: return false;
  }
}

// The program's own cursor pictures, 16 x 16, drawn once from simple shapes:
// a thin cross for placing, a cross with a box for the editing tools, a lens
// with + or - for zooming and a square hand for grabbing.
struct Picture {
  uint16_t image[16] = {}, mask[16] = {};
  // The leftmost pixel is the top bit of the row word: x = 3 sets 0x1000. Points outside the grid
  // are dropped.
  void set(int x, int y) {
    if (x < 0 || y < 0 || x > 15 || y > 15) return;
    image[y] |= uint16_t(0x8000 >> x);
  }
  // Must run after the last set, since it derives the mask from the finished image.
  void finish() {
    // The mask covers every drawn pixel and its neighbours, so the cursor
    // keeps a light outline over dark images.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        if (!(image[y] & (0x8000 >> x))) continue;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int yy = y + dy, xx = x + dx;
            // The bounds test keeps border pixels from writing outside mask or shifting by a
            // negative count.
            if (xx >= 0 && yy >= 0 && xx < 16 && yy < 16) mask[yy] |= uint16_t(0x8000 >> xx);
          }
      }
  }
};

// The arms run from 0 to 14 along row 7 and column 7. Skipping i = 7 leaves the centre pixel (7,
// 7) undrawn, which is the hot spot resourceCursor uses. The box is a 5 x 5 outline from (10, 10)
// to (14, 14).
Picture crossPicture(bool box) {
  Picture p;
  for (int i = 0; i < 15; ++i) {
    if (i != 7) p.set(i, 7), p.set(7, i);
  }
  if (box)
    for (int i = 10; i <= 14; ++i) p.set(i, 10), p.set(i, 14), p.set(10, i), p.set(14, i);
  p.finish();
  return p;
}

// The bar lies on row 6, columns 3 to 7; plus adds column 5, rows 4 to 8, crossing it at (5, 6).
// The handle is two pixels wide and runs down to (15, 14).
Picture lensPicture(bool plus) {
  Picture p;
  for (int i = 3; i <= 7; ++i) p.set(i, 1), p.set(i, 11), p.set(1, i + 2), p.set(11, i + 2);
  p.set(2, 2), p.set(8, 2), p.set(2, 10), p.set(8, 10), p.set(10, 2), p.set(10, 10);
  for (int i = 3; i <= 7; ++i) p.set(i, 6);
  if (plus)
    for (int i = 4; i <= 8; ++i) p.set(5, i);
  for (int i = 0; i < 4; ++i) p.set(11 + i, 11 + i), p.set(12 + i, 11 + i);
  p.finish();
  return p;
}

// The closed hand starts at row 5 instead of row 2 and so is shorter. The finger strokes at
// columns 5, 7 and 9 fill the four rows below the top edge, rows 3 to 6 when open and 6 to 9 when
// closed.
Picture handPicture(bool closed) {
  Picture p;
  int top = closed ? 5 : 2;
  for (int x = 3; x <= 12; ++x) p.set(x, top), p.set(x, 14);
  for (int y = top; y <= 14; ++y) p.set(3, y), p.set(12, y);
  for (int x = 5; x <= 10; x += 2)
    for (int y = top + 1; y <= top + 4; ++y) p.set(x, y);
  p.finish();
  return p;
}

// The default serves the remaining identifiers of kKnown, 150 for example. Unknown ones do not
// arrive here because resourceCursor turns them away first.
Picture resourcePicture(int identifier) {
  switch (identifier) {
    case 164: case 163: case 145: case 159: return crossPicture(false);
    case 142: return lensPicture(true);
    case 141: return lensPicture(false);
    case 161: return handPicture(false);
    case 162: return handPicture(true);
    default: return crossPicture(true);
  }
}

// Expects 16 words and writes the high byte first, so the leftmost pixel stays first: 0x8001
// becomes 0x80, 0x01.
std::vector<uint8_t> bytesOf(const uint16_t* words) {
  std::vector<uint8_t> out(32);
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = uint8_t(words[i] >> 8);
    out[2 * i + 1] = uint8_t(words[i]);
  }
  return out;
}

bool resourceCursor(int identifier, const char* name, plat::Cursor* out) {
  static const int kKnown[] = {141, 142, 144, 145, 150, 151, 152, 153, 154,
                               155, 156, 157, 159, 160, 161, 162, 163, 164};
  bool known = false;
  for (int k : kKnown) known = known || k == identifier;
  if (!known) return false;
  Picture p = resourcePicture(identifier);
  std::vector<uint8_t> andPlane = bytesOf(p.mask), xorPlane = bytesOf(p.image);
  // The mask has a 1 where the cursor covers the screen, whereas an AND plane has a 1 where the
  // screen shows through, hence the inversion.
  for (uint8_t& b : andPlane) b = uint8_t(~b);
  *out = plat::Cursor::fromPlanes({7, 7}, {16, 16}, andPlane, xorPlane,
                                  name ? name : "program cursor");
  return out->valid();
}

// Mirrors a row word, bit 0 to bit 15, so 0x0003 becomes 0xC000. gfx_init_cursors needs this
// because its callers' rows hold the leftmost pixel in the lowest bit.
uint16_t reverse16(uint16_t v) {
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (v & (1u << i)) r |= uint16_t(0x8000u >> i);
  return r;
}

void show(const plat::Cursor& c) { plat::setCursor(c); }

const plat::Cursor kArrow = plat::Cursor::system(plat::SystemCursor::Arrow);

// The reference points into the table and lasts until the table is rebuilt or freed, so code that
// keeps a cursor copies it.
const plat::Cursor& cursorOf(int number) {
  if (number < 0 || number >= int(g_cursor_state.cursors.size())) return kArrow;
  return g_cursor_state.cursors[number];
}

struct StandardRow {
  int number;
  const char* name;
  int source;
  int identifier;
};
// Source 1 leads to systemShape and source 4 to resourceCursor. The numbers must match the SK_
// values. If an SK_ value is added without a row, the array gains a zeroed row that builds
// nothing, and the new slot ends up as the arrow.
const StandardRow kStandard[GFX_CURSOR_COUNT] = {
    {0, "SK_NormCursor", 1, 32512},        {1, "SK_CrossCursor", 4, 164},
    {2, "SK_IbeamCursor", 1, 32513},       {3, "SK_WaitCursor", 1, 32514},
    {4, "SK_AssignedCursor", 1, 32516},    {5, "SK_SizeNESWCursor", 1, 32643},
    {6, "SK_SizeNSCursor", 1, 32645},      {7, "SK_SizeNWSECursor", 1, 32642},
    {8, "SK_SizeWECursor", 1, 32644},      {9, "SK_AdjustCursor", 4, 150},
    {10, "SK_CancelCursor", 4, 151},       {11, "SK_ClearCursor", 4, 152},
    {12, "SK_CreateCursor", 4, 153},       {13, "SK_CropImgCursor", 4, 154},
    {14, "SK_DefCropCursor", 4, 155},      {15, "SK_DeleteCursor", 4, 156},
    {16, "SK_DrawCursor", 4, 145},         {17, "SK_GetInfoCursor", 4, 144},
    {18, "SK_MoveCursor", 1, 32646},       {19, "SK_SelectCursor", 1, 32512},
    {20, "SK_ZoomInCursor", 4, 142},       {21, "SK_ZoomOutCursor", 4, 141},
    {22, "SK_RotateCursor", 4, 157},       {23, "SK_AnnotationCursor", 4, 159},
    {24, "SK_LaneBckgdCursor", 4, 160},    {25, "SK_GrabCursor", 4, 161},
    {26, "SK_ClosedGrabCursor", 4, 162},   {27, "SK_PointCursor", 4, 163},
};

}  // namespace

// Fills the table by the number in each description, not by its position; of two with the same
// number, the later successful one wins. The pushed cursors stay as they are, and nothing is
// shown. descriptions must hold count entries.
void gfx_init_cursors(const gfx_cursor_desc* descriptions, int count) {
  g_cursor_state.current = kArrow;
  g_cursor_state.current_name = "arrow";
  g_cursor_state.cursors.assign(count > 0 ? count : 0, plat::Cursor());
  std::vector<bool> made(g_cursor_state.cursors.size(), false);
  for (int i = 0; i < count; ++i) {
    const gfx_cursor_desc& d = descriptions[i];
    int slot = d.number;
    if (slot < 0 || slot >= count) continue;
    plat::Cursor c;
    bool ok = false;
    if ((d.identifier || d.name) && d.source) {
      plat::SystemCursor shape;
      // System shapes are tried first. With both kinds of source bits set, an identifier
      // systemShape does not know still gets a try as a resource.
      if ((d.source & GFX_CURSOR_SYSTEM) && systemShape(d.identifier, &shape)) {
        c = plat::Cursor::system(shape);
        ok = true;
      } else if (d.source & (GFX_CURSOR_RESOURCE | GFX_CURSOR_ICON)) {
        ok = resourceCursor(d.identifier, d.name, &c);
      }
      if (!ok) dbg_printf("%s(): failed to create cursor %d\n", "gfx_init_cursors", i);
    } else if (!d.source && d.width > 0 && d.height > 0 && d.mask && d.image) {
      // The largest size accepted is 31 x 31. A refused description leaves its slot to the arrow
      // loop at the end.
      if (d.width >= 32 || d.height >= 32) {
        dbg_printf("%s(): arg_curs[%d] too large.\n", "gfx_init_cursors", i);
        continue;
      }
      // Rows are padded to whole words: a width of 16 takes one word, 17 takes two.
      int words = (d.width + 15) / 16;
      std::vector<uint8_t> andPlane, xorPlane;
      for (int w = 0; w < words * d.height; ++w) {
        // Words are read low byte first. Image bytes 0x01, 0x00 give 0x0001, which reverse16 turns
        // into 0x8000, stored as 0x80, 0x00.
        uint16_t m = uint16_t(d.mask[2 * w] | d.mask[2 * w + 1] << 8);
        uint16_t b = uint16_t(d.image[2 * w] | d.image[2 * w + 1] << 8);
        uint16_t a = reverse16(uint16_t(~m)), x = reverse16(b);
        andPlane.push_back(uint8_t(a >> 8));
        andPlane.push_back(uint8_t(a));
        xorPlane.push_back(uint8_t(x >> 8));
        xorPlane.push_back(uint8_t(x));
      }
      c = plat::Cursor::fromPlanes({d.hot_x, d.hot_y}, {d.width, d.height}, andPlane, xorPlane,
                                   d.name ? d.name : "program cursor");
      ok = c.valid();
      if (!ok) dbg_printf("%s(): failed to create cursor %d\n", "gfx_init_cursors", i);
    }
    if (ok) {
      g_cursor_state.cursors[slot] = c;
      made[slot] = true;
    }
  }
  // Slots that no description filled get the arrow, so cursorOf does not hand out an empty cursor.
  for (size_t i = 0; i < g_cursor_state.cursors.size(); ++i)
    if (!made[i]) g_cursor_state.cursors[i] = kArrow;
}

const char* gfx_cursor_name(int number) {
  g_cursor_state.name_asked = cursorOf(number).name();
  return g_cursor_state.name_asked.c_str();
}

// The platform's window cursor is set only when the number changes, but the cursor is shown on
// each call. The stack's current cursor is not touched, so a later pop or restore shows that one
// instead.
void gfx_set_window_cursor(gfxwin* window, int number) {
  if (!window) return;
  if (number != window->cursor) {
    window->cursor = number;
    if (window->handle) plat::setWindowCursor(window->handle, cursorOf(number));
  }
  show(cursorOf(number));
}

void gfx_push_cursor(int number) {
  // Grows in steps of 10, so the eleventh nested push enlarges the stack to 20 slots.
  if (g_cursor_state.depth >= int(g_cursor_state.stack.size())) g_cursor_state.stack.resize(g_cursor_state.stack.size() + 10);
  g_cursor_state.stack[g_cursor_state.depth++] = g_cursor_state.current;
  g_cursor_state.current = cursorOf(number);
  show(g_cursor_state.current);
}

void vgi_push_cursor(int number) { gfx_push_cursor(number); }
void vgi_busy_cursor() { gfx_push_cursor(SK_WaitCursor); }

bool gfx_pop_cursor() {
  bool had = g_cursor_state.depth > 0;
  if (had) --g_cursor_state.depth;
  // After the decrement, depth indexes the cursor saved by the matching push. A pop too many finds
  // depth 0 and shows the bottom slot again while returning false.
  g_cursor_state.current = g_cursor_state.stack.empty() ? kArrow : g_cursor_state.stack[g_cursor_state.depth];
  if (!had && g_cursor_state.stack.empty()) g_cursor_state.current = kArrow;
  show(g_cursor_state.current);
  return had;
}

bool vgi_pop_cursor() { return gfx_pop_cursor(); }

// Shows the pushed cursor again, for instance after gfx_set_window_cursor replaced it on screen.
// Returns 0 and shows nothing when no cursor is pushed.
int gfx_restore_cursor() {
  if (g_cursor_state.depth > 0 && g_cursor_state.current.valid()) {
    show(g_cursor_state.current);
    return 1;
  }
  return 0;
}

// The depth must drop to 0 together with the stack, or the next pop would index an empty vector.
// The table hook stays set.
void gfx_free_cursors() {
  g_cursor_state.cursors.clear();
  g_cursor_state.stack.clear();
  g_cursor_state.stack.shrink_to_fit();
  g_cursor_state.depth = 0;
  g_cursor_state.current = kArrow;
}

void gfx_cursors_reset() { reset_module_state(g_cursor_state); }

// Reports the current cursor of the stack, which gfx_set_window_cursor does not change. The
// pointer holds until the next call.
const char* gfx_current_cursor_name() {
  g_cursor_state.current_name = g_cursor_state.current.name();
  return g_cursor_state.current_name.c_str();
}

int gfx_cursor_depth() { return g_cursor_state.depth; }

void gfx_standard_cursor_table() {
  gfx_cursor_desc d[GFX_CURSOR_COUNT];
  for (int i = 0; i < GFX_CURSOR_COUNT; ++i)
    d[i] = {kStandard[i].number, kStandard[i].source, kStandard[i].identifier, kStandard[i].name,
            0, 0, 0, 0, nullptr, nullptr};
  gfx_init_cursors(d, GFX_CURSOR_COUNT);
}

// A hook replaces the standard table completely, so it has to call gfx_init_cursors itself if it
// wants one built.
void gfx_cursor_table_init() {
  if (g_cursor_state.table_hook)
    g_cursor_state.table_hook();
  else
    gfx_standard_cursor_table();
}

// Passing null brings the standard table back for the next gfx_cursor_table_init.
void gfx_set_cursor_table_hook(gfx_cursor_table_hook hook) { g_cursor_state.table_hook = hook; }
