/*
 * Ties a program window to its native window and graphics context, from creation to teardown, and
 * offers the small drawing and lookup helpers built on that tie. Both constructors reset the
 * fields, record the type and go through build, which makes the native record, installs the event
 * procedure and callback, and attaches a context of matching pixel size. Later calls reach the
 * native window through win and draw through a context. Teardown runs the other way, releasing
 * claims and handlers before the context, and the context before the native window.
 */
#include "window/windows/gvrwin.h"

#include <algorithm>
#include <cstring>

#include "foundation/exceptions.h"
#include "platform/window.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/windows/event_pump.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"

Gvrwin::Gvrwin(const char* title, const Imgbox* screen_box, uint32_t f, int type) {
  mInitFields(f);
  type_ = type;
  Imgbox box;
  if (screen_box) {
    box = *screen_box;
  } else {
    plat::Size s = plat::screenSize();
    int w = 640, h = 480;
    // Boxes are inclusive, hence the - 1: on a 1920 x 1080 screen the default box runs from (640,
    // 300) to (1279, 779).
    box = {{(s.width - w) / 2, (s.height - h) / 2}, {(s.width - w) / 2 + w - 1, (s.height - h) / 2 + h - 1}};
  }
  // Only the two dialog kinds have their box adjusted to the screen; other windows keep the box as
  // given.
  if ((f & (GFX_OPEN_DIALOG1 | GFX_OPEN_DIALOG2)) &&
      !(f & (GFX_OPEN_ACTIVE_CAPTION | GFX_OPEN_OWNED_BY_DIALOG | GFX_OPEN_OFFSCREEN)))
    box = placeWindowOnScreen(box);
  build(nullptr, box, title && *title ? title : "Untitled");
  // Off-screen windows and the WT_PROGRAM window stay hidden here; mShowHide can show them later.
  if (!(f & GFX_OPEN_OFFSCREEN) && type != WT_PROGRAM) gfx_show_window(win);
}

// Flags outside GFX_OPEN_CHILD_KEEPS are dropped silently, so a child asking for
// GFX_OPEN_RGB_CONTEXT still starts with a palette context; mUseTrueColourContext switches it
// afterwards.
Gvrwin::Gvrwin(Gvrwin* parent, const Imgbox& box, uint32_t f, int type) {
  mInitFields((f & GFX_OPEN_CHILD_KEEPS) | GFX_OPEN_CHILD);
  type_ = type;
  build(parent ? parent->win : nullptr, box, nullptr);
  gfx_show_window(win);
}

void Gvrwin::build(gfxwin* parent_win, const Imgbox& box, const char* title) {
  win = gfx_build_window(parent_win, &box, creation_flags, title, nullptr);
  // The throw leaves the constructor, so the destructor will not run; nothing else has been
  // allocated at this point.
  if (!win) throw CTLException("HA");
  // Input, commands, timers and scrolling go through the event procedure,
  // which hands the rest to the native windows' own.
  plat::setWindowProc(win->handle, gfx_wnd_proc);
  gfx_set_window_callback(win, gvrwin_event_callback, this);
  int32_t kind = (creation_flags & GFX_OPEN_RGB_CONTEXT) ? VGC_WINDOW_RGB : VGC_WINDOW;
  gc = vgi_new(kind);
  dsp_attatch(gc, win, win->dc, nullptr);
  vgi_set_pixel_size(gc, win->width, win->height);
}

void Gvrwin::mUseTrueColourContext() {
  if (!win || (gc && gc->kind == VGC_WINDOW_RGB)) return;
  if (gc) {
    // The old context is freed and nothing is copied from it, so pointers to it become invalid and
    // its font and colour settings must be made again.
    vgi_free(gc);
  }
  creation_flags |= GFX_OPEN_RGB_CONTEXT;
  gc = vgi_new(VGC_WINDOW_RGB);
  dsp_attatch(gc, win, win->dc, nullptr);
  vgi_set_pixel_size(gc, win->width, win->height);
}

Gvrwin::~Gvrwin() {
  // Otherwise the queue of pending closes would keep a pointer to a deleted window.
  gvrwin_forget_queued_close(this);
  document_tools.reset();
  if (type_ == WT_DOCUMENT) mDropGroup();
  // The claims on the slot items go before the handlers: a hold given back
  // may delete a document group, which must not find this window.
  for (int i = 0; i < GVR_SLOT_RECORDS; ++i) mDropSlot(i);
  mClearAllHandlers(false);
  skel_forget_window(this);
  // The context draws into the window's device context: it goes first.
  if (gc) vgi_free(gc);
  gc = nullptr;
  if (win) {
    // The record is cut loose first, so that destroying the native window cannot call back into
    // this half-destroyed object.
    win->owner = nullptr;
    win->callback = nullptr;
    gfx_destroy_window(win);
    win = nullptr;
  }
  for (HandlerEntry* e : event_) delete e;
  for (HandlerEntry* e : draw_) delete e;
  for (HandlerEntry* e : post_draw_) delete e;
}

// The handler vectors are emptied without deleting their entries, so this suits only a window that
// has no handlers yet.
void Gvrwin::mInitFields(uint32_t f) {
  event_.clear();
  draw_.clear();
  post_draw_.clear();
  current_slot = 0;
  flags = GVR_NEEDS_DRAW;
  for (auto& s : slots) s = {};
  creation_flags = f;
  group = nullptr;
  group_id = -1;
  text_line = 0;
  default_cursor = cursor_override = GVR_CURSOR_UNSET;
}

bool Gvrwin::mSetType(int type) {
  if (type == WT_MODELESS_DIALOG) return false;
  type_ = type;
  return true;
}

uint32_t Gvrwin::mTypeFlags() const { return gvr_window_type_flags(type_); }

// The three values act as bits of an index: 1, 0, 1 gives 1 + 0 + 4 = 5, WT_ALERT. An index
// outside 0 to 7 leaves the type alone.
int Gvrwin::mSetTypeFromFlags(int a, int b, int c) {
  static const int kTypes[8] = {WT_UNKNOWN, WT_DESKTOP, WT_PROGRAM, WT_FLOATING,
                                WT_HEADER,  WT_ALERT,   WT_CHILD,   WT_DOCUMENT};
  int index = a + 2 * b + 4 * c;
  if (index < 0 || index > 7) return 1;
  type_ = kTypes[index];
  return index == 0 ? 0 : 1;
}

int Gvrwin::mScrollMode() const {
  if (type_ <= 0 || type_ > 10) return 0;
  if (type_ == 2 || type_ == 6 || type_ == 10) return 2;
  if (type_ == 3) return 3;
  return 1;
}

void Gvrwin::mShowHide(bool show) {
  if (win) gfx_show_hide(win, show);
}

// Answers -1 without a native call when there is no window or the client area already has this
// box; mSetSize does the same for an unchanged size.
int Gvrwin::mSetScreenRect(const Imgbox& box) {
  if (!win) return -1;
  const Imgbox& b = win->screen_box;
  if (b.first.x == box.first.x && b.first.y == box.first.y && b.last.x == box.last.x &&
      b.last.y == box.last.y)
    return -1;
  return gfx_set_window_rect(win, box);
}

int Gvrwin::mSetSize(int width, int height, bool keep_bottom_left) {
  if (!win || (win->width == width && win->height == height)) return -1;
  return gfx_set_window_size(win, width, height, keep_bottom_left);
}

void Gvrwin::mDrawLabel(vgc* g, const Imgloc& at, const char* text, int background_tag,
                        int text_tag) {
  if (!g || !text) return;
  int h = 0, w = 0, lines = 0, longest = 0;
  vgi_text_block_size(g, 1.0, text, &h, &w, &lines, &longest);
  int digit_w = 0, digit_h = 0;
  vgi_digit_size(&digit_w, &digit_h, g->font.number);
  // One digit's width is shared as side margin: text 50 wide with digits 8 wide ends the box at x
  // + 58, and the text starts at x + 4.
  Imgbox box{{at.x, at.y}, {at.x + w + digit_w, at.y + h + 1}};
  vgc_color saved = vgi_set_color(g, background_tag);
  vgi_fill_rect_r(g, box);
  vgi_set_color(g, text_tag);
  // A font that reports no descent is given a fifth of its height, so 20 pixels high counts as 4.
  int descent = g->font.descent ? g->font.descent : int(0.2 * g->font.height);
  vgi_text(g, at.x + digit_w / 2, box.last.y - g->font.height + descent - 1, text);
  vgi_restore_color(g, saved);
}

namespace {

// Pixels from the drawable box's left edge, and between its top and the
// first text line.
constexpr int kGvrTextLineLeft = 4;
constexpr int kGvrTextLineTop = 2;

}  // namespace

void gvrwin_draw_text_line(Gvrwin* window, vgc* g, int colour_tag, const char* text, int line) {
  if (!g || !text) return;
  // Line positions depend on the spacing, so a context without a usable font gets font 0 first;
  // the minimum of 1 below keeps lines apart if the spacing is still not positive.
  if (g->font.number < 0 || g->font.line_spacing <= 0) vgi_set_font(g, 0, 0, 0);
  if (line <= 0) line = (window ? window->text_line : 0) + 1;
  const int spacing = std::max(1, g->font.line_spacing);
  const int y = g->drawable_box.last.y - kGvrTextLineTop - line * spacing + g->font.descent;
  const vgc_color saved = vgi_set_color(g, colour_tag);
  vgi_text(g, g->drawable_box.first.x + kGvrTextLineLeft, y, text);
  vgi_restore_color(g, saved);
  // The count only grows here, so redrawing an earlier line does not make the next free line
  // overwrite later ones.
  if (window) window->text_line = std::max(window->text_line, int32_t(line));
}

void Gvrwin::mDrawFirstTextLine(vgc* g, int colour_tag, const char* text) {
  gvrwin_draw_text_line(this, g, colour_tag, text, 1);
}

bool Gvrwin::mHasItem() const {
  for (const SlotRecord& s : slots)
    if (s.item) return true;
  return false;
}

// A record that is its own parent counts as having none. The result is also null when the native
// parent has no program window.
Gvrwin* Gvrwin::mParent() const {
  if (!win || !win->parent || win->parent == win) return nullptr;
  return win->parent->owner;
}

Gvrwin* gvrwin_of(const gfxwin* w) { return w ? w->owner : nullptr; }

handler_callback g_image_draw_handler = nullptr;

// With both pointers null, the later destructor skips the context and the native window, so
// neither is released twice.
void gvrwin_native_gone(Gvrwin* w) {
  if (!w) return;
  if (w->gc) vgi_free(w->gc);
  w->gc = nullptr;
  if (w->win) w->win->owner = nullptr;
  w->win = nullptr;
}

void Gvrwin::mSetMenuStateHook(MenuStateHook hook, CDetectWizard* owner) {
  menu_hook_ = hook;
  menu_owner_ = owner;
}

int Gvrwin::mMenuStateFromHook(int funcode) const {
  if (!menu_hook_) throw CTLException("HA");
  return menu_hook_(menu_owner_, funcode);
}

// Does nothing until the image view has registered its handler.
void Gvrwin::mUseImageDrawHandler() {
  if (g_image_draw_handler) mSetDrawHandler(g_image_draw_handler, nullptr, 0, 0, false);
}

void Gvrwin::mDropImageView(bool expose) {
  if (g_image_draw_handler && mFindDrawHandler(g_image_draw_handler, nullptr))
    mRemoveDrawHandlersFrom(g_image_draw_handler, false);
  if (expose) skel_expose_all(this);
}

void gfx_collect_descendants(std::vector<Gvrwin*>* list, const gfxwin* w) {
  if (!w || !list) return;
  for (int i = 0; i < w->child_count; ++i) {
    const gfxwin* c = w->children[i];
    if (!c) continue;
    // A child record without a program window adds a null entry, and its own children are still
    // visited; w itself is not added.
    list->push_back(c->owner);
    gfx_collect_descendants(list, c);
  }
}
