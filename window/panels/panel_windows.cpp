/*
 * Makes the window a panel is shown in and the windows embedded in it, and keeps the latter in
 * step with their elements. panel_create_window chooses between a child window and one of its own,
 * settles scrolling, and then has the embedded windows made as a group, a picture or a
 * callback-driven area. A keeper handler on the panel's window owns the embedded windows and
 * deletes them when it is removed. Picture elements carry only a number into the file list held
 * here, which is resolved to a path when the picture window first draws.
 */
#include "window/panels/panel_windows.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/jpeg_file.h"
#include "platform/window.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_scrolling.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"

namespace {

constexpr int kPanelClearTag = TAG_POPUP_BG;
constexpr int kNoPictureTag = TAG_FIXED_RED;

// The panels' pictures: the files by number (numbers are not reused within
// a run, so an element that outlives its file's entry cannot show another
// element's picture) and the folder they are read from.
struct PanelWindowsState {
  // An element's picture number is the index here plus one, which leaves 0 for no picture. Setting
  // the same path twice adds two entries.
  std::vector<std::string> picture_files;
  std::string picture_directory;
};
PanelWindowsState g_panel_windows;

std::vector<std::string>& picture_files() { return g_panel_windows.picture_files; }
std::string& picture_directory() { return g_panel_windows.picture_directory; }

bool has_window(const pel* e) { return e && (e->kind == PEL_GRAPHICS_FRAME || e->kind == PEL_BUTTON_WINDOW); }

// Visits a parent before its children and skips null elements. The callable is passed on by
// reference, so what it gathers carries through the whole walk.
template <class F>
void for_each_element(pel* e, F&& f) {
  if (!e) return;
  f(e);
  for (int i = 0; i < e->child_count; ++i) for_each_element(e->children[i], f);
}

// An element counts as visible only if its ancestors are too, so hiding a frame also hides the
// windows embedded below it.
bool visible_in_tree(const pel* e) {
  for (; e; e = e->parent)
    if (!pel_is_visible_state(e->state)) return false;
  return true;
}

// JPEG messages of a picture window go to the log: a box on every redraw
// of a damaged picture would make the panel unusable.
class QuietJpeg : public JPEGLibrary {
 public:
  QuietJpeg() : JPEGLibrary(false) {}
  void mShowError(const char* text) override { dbg_printf("%s(): %s\n", dbg_default_tag, text ? text : ""); }
};

// What a picture window shows: read once, on its first draw.
struct PictureView {
  int32_t file = 0;
  bool tried = false;
  std::unique_ptr<JPEGImage> image;
  pel* element = nullptr;  // whose draw callback draws over the picture
};

int call_element(pel_window_callback cb, void* owner, int32_t user, PanelEvent* e);

// Leaves the image null on failure: a number outside the list, an empty file, an error while
// reading, or a component count other than 1 or 3. The window then shows just its cleared ground.
void load_picture(PictureView* v) {
  // Set before the attempt, so that a file that cannot be read is not tried again on each redraw.
  v->tried = true;
  const char* path = v->file > 0 && v->file <= int(picture_files().size())
                         ? picture_files()[size_t(v->file - 1)].c_str()
                         : nullptr;
  if (!path) return;
  struct stat st {};
  // When stat itself fails the code goes on to mRead, so that a missing file is reported by the
  // reader.
  if (::stat(path, &st) == 0 && st.st_size == 0) return;  // an empty file: no picture
  try {
    QuietJpeg jpeg;
    std::unique_ptr<JPEGImage> img = jpeg.mRead(path, 1.0);
    if (img && img->components == 1) {
      // Grey pictures are spread to three channels for the window bitmap.
      size_t n = size_t(img->width) * size_t(img->height);
      std::unique_ptr<unsigned char[]> rgb(new unsigned char[n * 3]);
      for (size_t i = 0; i < n; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = img->pixels[i];
      // The grey samples are released only here, after the loop has read them; the component count
      // must change with the buffer, as the test below and the bitmap go by three channels.
      img->pixels = std::move(rgb);
      img->components = 3;
    }
    if (img && img->components == 3) v->image = std::move(img);
  } catch (const CTLException& x) {
    dbg_printf("%s(): cannot show the picture %s: %s\n", dbg_default_tag, path, x.text());
  } catch (const std::exception& x) {
    dbg_printf("%s(): cannot show the picture %s: %s\n", dbg_default_tag, path, x.what());
  }
}

// Draws in layers: the ground, the picture, then whatever the element's callback adds on top. The
// view belongs to this handler and dies with PE_REMOVED, so nothing else may delete it.
int picture_draw(PanelEvent* e, HandlerEntry* entry) {
  auto* v = static_cast<PictureView*>(entry->owner);
  if (e->type == PE_REMOVED) {
    delete v;
    return HANDLER_GO_ON;
  }
  if (e->type != PE_REDRAW && e->type != PE_EXPOSE) return HANDLER_GO_ON;
  vgc* g = e->gc;
  if (!g) return HANDLER_GO_ON;
  if (!v->tried) load_picture(v);
  vgi_clear(g, kNoPictureTag);
  if (v->image) {
    // The picture hangs from the window's top-left corner.
    int w = v->image->width, h = v->image->height;
    const Imgbox& d = g->drawable_box;
    if (dsp_bitmap* b = vgi_rgb_bitmap(g, w, h, v->image->pixels.get())) {
      // With y up, the top edge is last.y: a drawable of 0..199 puts a picture 150 high at
      // 50..199. One 300 high runs from -100, so its lower part falls outside the drawable.
      Imgbox at{{d.first.x, d.last.y - h + 1}, {d.first.x + w - 1, d.last.y}};
      dsp_put_bitmap(g, at, b, nullptr);
      // The bitmap is made anew for each draw, while the decoded pixels stay with the view.
      dsp_free_bitmap(b);
    }
  }
  int result = HANDLER_GO_ON;
  if (v->element && v->element->draw_callback)
    result = call_element(v->element->draw_callback, v->element->draw_owner, v->element->draw_user, e);
  // Comes after the callback, so that the invalidated box takes in its drawing as well as the
  // picture.
  vgi_invalidate(g, g->drawable_box);
  return result;
}

// A plain embedded window: cleared with its element's colour, then drawn
// and driven by the element's callbacks.
int call_element(pel_window_callback cb, void* owner, int32_t user, PanelEvent* e) {
  // This entry lives for one call only, so a callback must not keep a pointer to it.
  HandlerEntry forwarded(cb, owner, user, "pel");
  return forwarded.mCall(e);
}

int plain_draw(PanelEvent* e, HandlerEntry* entry) {
  auto* el = static_cast<pel*>(entry->owner);
  // Returns before el is read: the element is not owned by the window and may already have been
  // freed when the handler is removed.
  if (e->type == PE_REMOVED) return HANDLER_GO_ON;
  if ((e->type == PE_REDRAW || e->type == PE_EXPOSE) && e->gc && !e->no_fill) {
    vgc_color saved = vgi_set_color_spec(e->gc, el->color[PEL_COLOR_BACKGROUND]);
    // Fills just the event's region, in the element's background colour; the previous colour is
    // put back before the callback draws.
    vgi_fill_rect_r(e->gc, e->region);
    vgi_restore_color(e->gc, saved);
  }
  if (!el->draw_callback) return HANDLER_GO_ON;
  return call_element(el->draw_callback, el->draw_owner, el->draw_user, e);
}

int plain_events(PanelEvent* e, HandlerEntry* entry) {
  auto* el = static_cast<pel*>(entry->owner);
  // The removal test comes first for the same reason as in plain_draw: el may no longer exist.
  // Without a callback the event goes on to other handlers.
  if (e->type == PE_REMOVED || !el->event_callback) return HANDLER_GO_ON;
  return call_element(el->event_callback, el->event_owner, el->event_user, e);
}

// Owns a panel's embedded windows for as long as the panel's window lives:
// when that window goes (or its handlers are cleared) they go first.
struct EmbeddedSet {
  // Also tells this set from one that another panel keeps on the same window.
  pnl* panel;
  std::vector<std::pair<pel*, Gvrwin*>> windows;  // the element and the window made for it
};

int embedded_keeper(PanelEvent* e, HandlerEntry* entry) {
  if (e->type != PE_REMOVED) return HANDLER_GO_ON;
  auto* set = static_cast<EmbeddedSet*>(entry->owner);
  // Only elements still in the tree are touched: one freed while the panel
  // was shown must not be written to.
  std::vector<pel*> alive;
  if (set->panel) for_each_element(set->panel->root, [&](pel* e) { alive.push_back(e); });
  for (auto& [el, w] : set->windows) {
    // The element may have been given another window since, so its pointer is cleared only if it
    // still names this one. The window itself is deleted in either case.
    if (std::find(alive.begin(), alive.end(), el) != alive.end() && el->embedded == w) el->embedded = nullptr;
    delete w;
  }
  delete set;
  return HANDLER_GO_ON;
}

// Finds the panel's set among the window's draw handlers, or adds one, so repeated calls share a
// single set. The handler entry holds the only lasting pointer to it, and embedded_keeper frees it
// on PE_REMOVED.
EmbeddedSet* keeper_of(pnl* p) {
  if (!p->window) return nullptr;
  for (HandlerEntry* h : p->window->mDrawHandlers())
    if (h->callback == embedded_keeper && static_cast<EmbeddedSet*>(h->owner)->panel == p)
      return static_cast<EmbeddedSet*>(h->owner);
  auto* set = new EmbeddedSet{p, {}};
  p->window->mAddDrawHandler(embedded_keeper, set, 0);
  return set;
}

Gvrwin* make_embedded(pnl* p, pel* e) {
  const Imgbox& r = e->rect;
  Gvrwin* w = nullptr;
  // The group flags are tested first and win over the picture flag when both are set.
  if (e->window_flags & (PEL_WINDOW_GROUP | PEL_WINDOW_GROUP_TILED)) {
    // A document-type base so that the group goes with its window.
    w = new Gvrwin(p->window, r, 0, WT_DOCUMENT);
    // The group's box counts from the new window's own corner: an element at x 10..109 gives
    // 0..99.
    Imgbox all{{0, 0}, {r.last.x - r.first.x, r.last.y - r.first.y}};
    if (e->window_flags & PEL_WINDOW_GROUP_TILED)
      w->mTileGroup(all, 1, 1, false, 0, WT_TILE);
    else
      w->mCreateGroup(all, false, 0, WT_TILE);
  } else if (e->window_flags & PEL_WINDOW_PICTURE) {
    w = new Gvrwin(p->window, r, GFX_OPEN_RGB_CONTEXT, WT_PANEL_IMAGE);
    auto* v = new PictureView;
    // The number is copied when the window is made, so a later pel_set_picture on the element does
    // not change what this window shows.
    v->file = e->picture_file;
    v->element = e;
    w->mAddDrawHandler(picture_draw, v, 0);
  } else {
    w = new Gvrwin(p->window, r, GFX_OPEN_RGB_CONTEXT, WT_PANEL_GRAPHICS);
    w->mAddDrawHandler(plain_draw, e, 0);
    w->mPushEventHandler(plain_events, e, 0);
  }
  gvrwin_link_panel(p, w);
  return w;
}

// Both corners are inclusive: 400 pixels on a screen 1000 wide give 300..699.
Imgbox centred_box(int w, int h) {
  plat::Size s = plat::screenSize();
  int x = (s.width - w) / 2, y = (s.height - h) / 2;
  return {{x, y}, {x + w - 1, y + h - 1}};
}

}  // namespace

// Numbering starts again at 1 after this, so an element kept from before must not go on using its
// old picture number.
void panel_windows_reset() { reset_module_state(g_panel_windows); }

// The size comes from the root's rectangle, at least one pixel each way. A child window takes only
// the first corner of the box; a window of its own takes the whole box, unless it scrolls, in
// which case the far corner is worked out from the client size.
Gvrwin* panel_create_window(pnl* p, const Imgbox* box, int type) {
  if (!p || !p->root) throw CTLException("panel_create_window: no panel");
  int w = std::max(1, p->root->rect.last.x - p->root->rect.first.x + 1);
  int h = std::max(1, p->root->rect.last.y - p->root->rect.first.y + 1);
  Imgbox at = box ? *box : centred_box(w, h);
  Gvrwin* win = nullptr;
  // A panel drawn in the main window gets a child window there: closing
  // the panel deletes its window, which must never be the main window.
  Gvrwin* parent = nullptr;
  if ((p->open_flags & PNL_OPEN_IN_PARENT) && p->parent_window) parent = p->parent_window;
  else if (p->open_flags & PNL_OPEN_IN_MAIN) parent = gvrwin_of(gfx_main_window());
  if (parent) {
    win = new Gvrwin(parent, Imgbox{at.first, {at.first.x + w - 1, at.first.y + h - 1}},
                      GFX_OPEN_RGB_CONTEXT, WT_CHILD);
  } else {
    if (type <= 0) type = (p->open_flags & PNL_OPEN_RUN_MODES) ? WT_MODAL_DIALOG : WT_MODELESS_DIALOG;
    // A panel larger than the screen's room gets a window of that room,
    // with scroll bars, and shows its top left corner first.
    PanelClientSize client = panel_client_size(p, w, h);
    uint32_t flags = PANEL_WINDOW_FLAGS;
    if (client.scrolls) {
      flags |= GFX_OPEN_SCROLLBARS;
      at.last = {at.first.x + client.width - 1, at.first.y + client.height - 1};
    }
    // Set before the window is made; panel_scrolls stays false until p->window is assigned as
    // well.
    p->scrolls = client.scrolls;
    p->scroll_x = p->scroll_y = 0;
    win = new Gvrwin(p->title ? p->title->c_str() : nullptr, &at, flags, type);
    // These extents are the panel's own and separate from p->scrolls; the panel's size serves as
    // the page. If the panel also scrolls, panel_update_scroll_bars below sets both bars anew.
    if (win->win && (p->scroll_width > 0 || p->scroll_height > 0)) {
      gfx_show_scrollbars(win->win, true);
      if (p->scroll_height > 0) gfx_set_scrollbar(win->win, 1, 0, 0, p->scroll_height, h);
      if (p->scroll_width > 0) gfx_set_scrollbar(win->win, 2, 0, 0, p->scroll_width, w);
    }
    if (win->gc) {
      vgi_clear(win->gc, kPanelClearTag);
      vgi_invalidate(win->gc, win->gc->drawable_box);
    }
    gvrwin_raise(win);
  }
  // Must be set before the steps below: the scrolling functions and the making of embedded windows
  // all reach the window through the panel.
  p->window = win;
  if (panel_scrolls(p)) {
    // The elements are placed before the embedded windows are made, since each of those takes its
    // rectangle from its element.
    panel_fit_to_window(p, w, h);
    panel_update_scroll_bars(p);
  }
  panel_create_embedded_windows(p);
  return win;
}

// Can be called again at any time: elements that already have a window are counted but left alone.
// Without a panel window the answer is 0.
int panel_create_embedded_windows(pnl* p) {
  if (!p || !p->window || !p->window->win) return 0;
  int count = 0;
  EmbeddedSet* set = nullptr;
  for_each_element(p->root, [&](pel* e) {
    if (!has_window(e)) return;
    ++count;
    if (e->embedded) return;
    // Looked up on first need, so a panel with nothing to embed gets no keeper handler.
    if (!set) set = keeper_of(p);
    e->embedded = make_embedded(p, e);
    // Remembered so that panel_place_embedded_windows can tell whether the element has moved
    // since.
    e->embedded_rect = e->rect;
    set->windows.emplace_back(e, e->embedded);
    if (!visible_in_tree(e)) e->embedded->mShowHide(false);
  });
  return count;
}

void panel_place_embedded_windows(pnl* p) {
  if (!p) return;
  for_each_element(p->root, [&](pel* e) {
    if (!e->embedded || !e->embedded->win) return;
    const Imgbox& r = e->rect;
    const Imgbox& k = e->embedded_rect;
    if (r.first.x != k.first.x || r.first.y != k.first.y || r.last.x != k.last.x || r.last.y != k.last.y) {
      // Window rectangles are set on the screen.
      const Imgloc& o = p->window->win->screen_box.first;
      // An element at x 10..59 in a panel window whose screen box starts at 200 goes to 210..259.
      gfx_set_window_rect(e->embedded->win, {{r.first.x + o.x, r.first.y + o.y}, {r.last.x + o.x, r.last.y + o.y}});
      // The drawing context has to follow the window's new size, or it would go on drawing to the
      // old one.
      if (e->embedded->gc) vgi_set_pixel_size(e->embedded->gc, e->embedded->win->width, e->embedded->win->height);
      e->embedded_rect = r;
    }
    bool show = visible_in_tree(e);
    // Compared with the real state of the window, so that mShowHide is called only on a change.
    if (show != plat::isVisible(e->embedded->win->handle)) e->embedded->mShowHide(show);
  });
}

void pel_set_picture(pel* e, const char* path) {
  if (!e) return;
  if (!path || !*path) {
    // Only the element's link is dropped; the path stays in the list so that the numbers of later
    // entries hold.
    e->window_flags &= ~PEL_WINDOW_PICTURE;
    e->picture_file = 0;
    return;
  }
  picture_files().emplace_back(path);
  // Taken after the append, so the first picture gets number 1.
  e->picture_file = static_cast<int32_t>(picture_files().size());
  e->window_flags |= PEL_WINDOW_PICTURE;
}

// Both sizes are zero whenever a read fails, even if the reader had set one of them before it
// threw.
bool panel_picture_size(const char* path, int* width, int* height) {
  if (!path || !width || !height) return false;
  *width = *height = 0;
  try {
    QuietJpeg jpeg;
    jpeg.mReadSize(path, width, height);
  } catch (const CTLException& x) {
    dbg_printf("%s(): cannot read the picture %s: %s\n", dbg_default_tag, path, x.text());
    *width = *height = 0;
    return false;
  }
  return *width > 0 && *height > 0;
}

// The pointer holds only until the list changes: adding a picture may move the stored strings.
const char* pel_picture_path(const pel* e) {
  if (!e || e->picture_file <= 0 || e->picture_file > int(picture_files().size())) return nullptr;
  return picture_files()[size_t(e->picture_file - 1)].c_str();
}

void pel_set_window_draw_callback(pel* e, pel_window_callback cb, void* owner, int32_t user) {
  if (!e) return;
  e->draw_callback = cb, e->draw_owner = owner, e->draw_user = user;
}

void pel_set_window_event_callback(pel* e, pel_window_callback cb, void* owner, int32_t user) {
  if (!e) return;
  e->event_callback = cb, e->event_owner = owner, e->event_user = user;
}

// Resolved on the first call and kept, so a later change of the environment variable has no effect
// while a directory is stored. A program at /opt/app/bin/prog gives /opt/app/bin/pictures; if the
// link cannot be read, the relative name is used. The pointer holds until the directory is set
// again or reset.
const char* skel_picture_directory() {
  std::string& dir = picture_directory();
  if (dir.empty()) {
    if (const char* env = std::getenv("GELVARA_PICTURE_DIR"); env && *env) {
      dir = env;
    } else {
      std::error_code ec;
      std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      dir = ec ? std::string("pictures") : (exe.parent_path() / "pictures").string();
    }
  }
  return dir.c_str();
}

// A null pointer is replaced because std::string cannot be assigned from one.
void skel_set_picture_directory(const char* directory) { picture_directory() = directory ? directory : ""; }
