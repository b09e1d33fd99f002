/*
 * Runs the commands that change how images are shown in windows: zoom, pan, section and undo,
 * passing a view to a group or to other documents, tiling document windows, and storing mouse
 * assignments. view_commands_install ties command codes to handlers, several of which serve a
 * single code and its "All" form. Section, pan, zoom and undo go through overGroup, which finds
 * the group and the acting window, applies an operation to the members taking part and lets
 * followUp pass the view on. The 3D viewer command puts a RegionTool on a window through a draw
 * handler, which owns it, and an event handler, which borrows it, so the event handler has to be
 * removed before the tool is deleted.
 */
#include "viewing/view_commands.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "panels/alert_panel.h"
#include "viewing/view_3d.h"
#include "window/graphics/cursors.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "platform/window.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/services/app_services.h"
#include "window/services/image_services.h"
#include "window/services/security_services.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_events.h"
#include "window/windows/window_group.h"
#include "window/windows/program_window.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

constexpr const char* kNoImage = "No image to display.";
// The mouse buttons of a window's pointer state.
constexpr uint32_t kButtonsDown = GFX_BUTTON1 | GFX_BUTTON2 | GFX_BUTTON3;

// The command pairs: the single form and its "All" form.
struct CodePair {
  int32_t single, all;
};
// Used twice: zoomVariant translates codes with it, and view_commands_install registers both codes
// of a pair from it, so a new pair needs no other entry. VCMD_ALL_AT_CURSOR is deliberately not
// the partner of VCMD_AT_CURSOR here, since cmd_view_all_same handles that code.
constexpr CodePair kZoomPairs[] = {{VCMD_AT_CURSOR, VCMD_ALL_AT_CURSOR_ZOOM},
                                   {VCMD_CENTRE, VCMD_ALL_CENTRE},
                                   {VCMD_REFRESH, VCMD_REFRESH_ALL},
                                   {VCMD_ZOOM_IN, VCMD_ALL_ZOOM_IN},
                                   {VCMD_ZOOM_OUT, VCMD_ALL_ZOOM_OUT}};

// The single code of a pair and whether the code was the "All" form; false
// (and the code itself) when it is in no pair.
struct Variant {
  int32_t single;
  bool all;
};
// A linear search of the pairs. VCMD_ALL_ZOOM_IN gives {VCMD_ZOOM_IN, true}, so the callers pass
// panel_zoom the single code and use the flag to choose the windows.
Variant zoomVariant(int32_t code) {
  for (const CodePair& p : kZoomPairs)
    if (code == p.single || code == p.all) return {p.single, code == p.all};
  return {code, false};
}
Variant undoVariant(int32_t code) { return {VCMD_UNDO_VIEW, code == VCMD_ALL_UNDO_VIEW}; }
// Section k (1-9) and the "All" form.
Variant sectionVariant(int32_t code) {
  // The one comparison tells the forms apart, which relies on the "All" codes being numbered above
  // the single ones. VCMD_ALL_SECTION_FIRST + 4 gives section 5 with the flag set. Nothing is
  // range-checked here; cmd_view_section does that.
  if (code >= VCMD_ALL_SECTION_FIRST) return {code - VCMD_ALL_SECTION_FIRST + 1, true};
  return {code - VCMD_SECTION_FIRST + 1, false};
}
Variant panVariant(int32_t code) {
  // An "All" code maps to the single code at the same offset, so VCMD_ALL_PAN_LEFT + 2 becomes
  // VCMD_PAN_LEFT + 2. Both runs must therefore list the directions in the same order.
  if (code >= VCMD_ALL_PAN_LEFT) return {code - VCMD_ALL_PAN_LEFT + VCMD_PAN_LEFT, true};
  return {code, false};
}

Gvrwin* commandWindow(const CommandRecord* r) { return r ? r->window : nullptr; }

// The command window's group, or the current image group.
WindowGroup* commandGroup(const CommandRecord* r) {
  Gvrwin* w = commandWindow(r);
  WindowGroup* g = w ? w->mGetGroup() : nullptr;
  return g ? g : gfx_current_image_group();
}

// A command given for a window outside the group (its document window, the
// program window a key went to, or none) acts on the member of the group
// that is selected, as it would from that member.
Gvrwin* actingWindow(const CommandRecord* r, const WindowGroup* group) {
  // Without a group the command's own window is returned, which may be null. With a group but no
  // selected member, the outside window comes back; takingPart then finds no match for it unless
  // the "All" form is used.
  Gvrwin* w = commandWindow(r);
  if (!group) return w;
  if (w && std::find(group->members.begin(), group->members.end(), w) != group->members.end()) return w;
  Gvrwin* selected = group->mSelectedMember(true);
  return selected ? selected : w;
}

// The members of the group that take part in a command: those showing an
// image that are the command window, or every such member for an "All"
// form.
std::vector<Gvrwin*> takingPart(const WindowGroup* group, const Gvrwin* window, bool all) {
  // The result keeps the order of the group's members, so its front is the first member showing an
  // image. Callers rely on that when they take front() as the source of a view.
  std::vector<Gvrwin*> out;
  if (!group) return out;
  for (Gvrwin* m : group->members)
    if (m && view_current_item_is_image(m) && (all || m == window)) out.push_back(m);
  return out;
}

// What follows a change of the view of W: its group takes the view unless
// every member was changed by the command itself, and the other documents
// imitate it unless the command came from the program itself.
void followUp(const CommandRecord* r, Gvrwin* w, bool all) {
  // Must run after the view has changed, because both steps pass on the view that w shows at that
  // moment. An "All" command skips the group step but can still be imitated by the other
  // documents.
  if (!w) return;
  ImageServices& s = image_services();
  if (!all && s.mAutoAllSame()) panel_sync_group_view(w, 0, 0, 0);
  if (r->origin != FUN_ORIGIN_PROGRAM && w->mType() != WT_PANEL_IMAGE && s.mAutoImitateZoom())
    fun_exec_at_centre(VCMD_IMITATE_ZOOM, -1, w);
}

// The frame shared by the view commands over a group: the operation runs on
// every member taking part, then what follows for the command window (for
// the zoom commands the first window changed); nothing follows a command
// without a window. -1 without any group.
template <typename Op>
int overGroup(CommandRecord* r, bool all, Op op, bool first_changed = false) {
  // Returns -1 without a group, and 0 after a message when no member can take part. The two checks
  // differ: the first catches a group with no members, the second a group whose members show no
  // image or do not include the acting window.
  WindowGroup* group = commandGroup(r);
  if (!group) return -1;
  if (group->members.empty()) {
    skel_error_msg(kNoImage);
    return 0;
  }
  Gvrwin* window = actingWindow(r, group);
  const std::vector<Gvrwin*> members = takingPart(group, window, all);
  if (members.empty()) {
    skel_error_msg(kNoImage);
    return 0;
  }
  for (Gvrwin* m : members) op(m);
  // The test is on the window the command came with, while followUp gets the acting window, which
  // may be another member. With first_changed the view is passed on from the first changed member,
  // since for an "All" form the acting window itself may show no image.
  if (commandWindow(r) && window) followUp(r, first_changed ? members.front() : window, all);
  return 0;
}

Imgloc commandPoint(const CommandRecord* r) { return {r->x, r->y}; }

// Every draw handler above the image view's own one is taken off; true when
// there was one.
bool popToolsAbove(Gvrwin* w) {
  // The loop below stops at the image view's own handler. A window without an image view is
  // refused first, as nothing would then mark where to stop and its whole stack would be popped.
  if (!panel_has_image_view(w)) return false;
  bool popped = false;
  while (!w->mDrawHandlers().empty() && w->mDrawHandlers().back()->callback != panel_image_view_handler) {
    // A refused pop leaves the stack as it was, so going on would loop forever.
    if (!w->mPopDrawHandler()) break;
    popped = true;
  }
  if (popped) panel_redisplay(w);
  return popped;
}

// The ends of cells split from gfx_split_extent, freed with it.
struct SplitFree {
  void operator()(int* p) const { sm_free(p, "gfx_split_extent"); }
};
using SplitEnds = std::unique_ptr<int, SplitFree>;

// An iconic window without a size of its own takes this much of the band.
constexpr int kDefaultIconWidth = 160, kDefaultIconHeight = 24;

}  // namespace

// False for a null window, an empty slot or an item whose image header cannot be had, so callers
// may pass a window they have not tested.
bool view_current_item_is_image(const Gvrwin* w) {
  Wsitem* item = w ? gvrwin_slot_item(w) : nullptr;
  ImageHeader h;
  return item && image_services().mItemHeader(item, &h);
}

int cmd_view_entire_image(CommandRecord* r) {
  WindowGroup* group = commandGroup(r);
  if (!group) return 0;
  Gvrwin* window = commandWindow(r);
  // The whole group is changed for the "All" code, for a command given at a document window, and
  // for a command not from the program while the all-same setting is on. In that last case the
  // members are set directly here instead of being synchronised by followUp.
  const bool every = r->code == VCMD_ALL_ENTIRE_IMAGES || (window && window->mType() == WT_DOCUMENT) ||
                     (image_services().mAutoAllSame() && r->origin != FUN_ORIGIN_PROGRAM);
  const std::vector<Gvrwin*> members = takingPart(group, actingWindow(r, group), every);
  if (members.empty()) {
    skel_error_msg(kNoImage);
    return 0;
  }
  for (Gvrwin* m : members) panel_init_image_view(m);
  // The whole image needs no carrying to the group; the other documents
  // may still imitate it.
  Gvrwin* first = members.front();
  if (r->origin != FUN_ORIGIN_PROGRAM && first->mType() != WT_PANEL_IMAGE && image_services().mAutoImitateZoom())
    fun_exec_at_centre(VCMD_IMITATE_ZOOM, -1, first);
  return 0;
}

// Unlike the commands run through overGroup, this one does not fall back to the current image
// group: a command window outside a group gets the message.
int cmd_view_all_same(CommandRecord* r) {
  Gvrwin* w = commandWindow(r);
  WindowGroup* group = w ? w->mGetGroup() : nullptr;
  if (group) w = actingWindow(r, group);
  if (!group || !view_current_item_is_image(w)) {
    skel_error_msg(kNoImage);
    return 0;
  }
  // The acting window is moved to the command's point before the sync, so the group takes the view
  // as it is after the move. In the other order the members would get the old view.
  if (r->code == VCMD_ALL_AT_CURSOR) panel_zoom(w, VCMD_CENTRE, commandPoint(r), r->origin);
  panel_sync_group_view(w, r->code, 0, 0);
  return 0;
}

int cmd_view_section(CommandRecord* r) {
  const Variant v = sectionVariant(r->code);
  // Codes outside both runs end up here as numbers below 1 or above VCMD_SECTION_COUNT and are
  // turned down before any window is touched.
  if (v.single < 1 || v.single > VCMD_SECTION_COUNT) return -1;
  return overGroup(r, v.all, [&](Gvrwin* m) { panel_zoom_preset(m, v.single); });
}

int cmd_view_pan(CommandRecord* r) {
  // The small pans have no "All" form. They are picked out before panVariant, whose single
  // comparison could otherwise take them for "All" codes, depending on how they are numbered.
  const bool small = r->code >= VCMD_SMALL_PAN_LEFT && r->code <= VCMD_SMALL_PAN_DOWN;
  const Variant v = small ? Variant{r->code, false} : panVariant(r->code);
  return overGroup(r, v.all, [&](Gvrwin* m) { panel_pan(m, v.single); });
}

int cmd_view_zoom(CommandRecord* r) {
  const Variant v = zoomVariant(r->code);
  Gvrwin* w = commandWindow(r);
  WindowGroup* group = commandGroup(r);
  // Also taken when there is no group at all; w may then be null, which view_current_item_is_image
  // answers with false. A window in no group that shows an image comes here even if a current
  // image group exists, so that other group is left alone.
  if (!group || (w && !w->mGetGroup() && view_current_item_is_image(w))) {
    // An image window of no group is zoomed alone.
    if (!view_current_item_is_image(w)) {
      skel_error_msg(kNoImage);
      return 0;
    }
    panel_zoom(w, v.single, commandPoint(r), r->origin);
    followUp(r, w, v.all);
    return 0;
  }
  return overGroup(
      r, v.all, [&](Gvrwin* m) { panel_zoom(m, v.single, commandPoint(r), r->origin); }, true);
}

int cmd_zoom_box(CommandRecord* r) {
  Gvrwin* w = commandWindow(r);
  if (!view_current_item_is_image(w)) {
    skel_error_msg(kNoImage);
    return 0;
  }
  // A non-zero result means that the tool set no new view, so nothing is passed on to the group or
  // to the other documents.
  if (panel_zoom_box_tool(w, commandPoint(r)) != 0) return 0;
  followUp(r, w, false);
  return 0;
}

int cmd_undo_view(CommandRecord* r) {
  const Variant v = undoVariant(r->code);
  return overGroup(r, v.all, [](Gvrwin* m) { panel_previous_view(m); });
}

int cmd_grab(CommandRecord* r) {
  Gvrwin* w = commandWindow(r);
  if (!view_current_item_is_image(w)) {
    skel_error_msg(kNoImage);
    return 0;
  }
  // A press with Shift and a button still down drags the image itself to
  // another window of the group, the two exchanging their images.
  const uint32_t state = w->gc ? vgi_button_state(w->gc) : 0;
  // The swap returns without followUp, because images are exchanged between windows and there is
  // no new view to hand on. Without Shift, or once the button is up, the command falls through to
  // the ordinary drag.
  if (r->origin == FUN_ORIGIN_MOUSE && (state & GFX_SHIFT) && (state & kButtonsDown)) {
    panel_drag_swap(w, commandPoint(r));
    return 0;
  }
  panel_drag_pan(w, commandPoint(r));
  followUp(r, w, false);
  return 0;
}

int cmd_location_in_gel(CommandRecord* r) {
  Gvrwin* w = commandWindow(r);
  if (!w || !w->gc || !view_current_item_is_image(w)) return -1;
  panel_show_location(w);
  return 0;
}

int cmd_pop_window_handlers(CommandRecord* r) {
  // The image area of a panel (a stack or viewer tool) is in no group: the
  // command is its own, not the current group's.
  Gvrwin* own = commandWindow(r);
  // With the group left null, actingWindow returns the command's own window, and the list below
  // holds just that one, whether or not it shows an image.
  const bool panelArea = own && !own->mGetGroup() && panel_has_image_view(own);
  WindowGroup* group = panelArea ? nullptr : commandGroup(r);
  Gvrwin* window = actingWindow(r, group);
  std::vector<Gvrwin*> windows;
  if (group)
    windows = takingPart(group, window, r->code == VCMD_HIDE_ALL_OVERLAYS);
  else if (window)
    windows.push_back(window);
  bool any = false;
  // The call stands to the left of the || on purpose: with any first, short-circuiting would leave
  // the remaining windows untouched after the first one that had a tool.
  for (Gvrwin* w : windows) any = popToolsAbove(w) || any;
  // Nothing stacked on any window: Escape then frees the mouse buttons.
  if (!any) mouse_clear_all_rows();
  return 0;
}

// Carries the command window's pixel size and centre to the first member of the other documents'
// groups, then lets panel_sync_group_view spread the view within those groups. The group is taken
// straight from the record, with no fallback to the current one.
int cmd_imitate_zoom(CommandRecord* r) {
  Gvrwin* w = commandWindow(r);
  Gvrwin* doc = w ? gvrwin_document_window(w) : nullptr;
  WindowGroup* group = r ? r->group : nullptr;
  if (!w || !w->gc || !doc || !group) return -1;
  const std::vector<Gvrwin*> windows = gfx_window_list(true);
  if (windows.empty()) return -1;
  const Crdscale size = view_pixel_size(w->gc);
  const Crdloc centre = view_centre(w->gc);
  for (Gvrwin* other : windows) {
    // The source document is skipped, as its group has been dealt with by the command that led
    // here.
    if (other == doc) continue;
    WindowGroup* g = other->mGetGroup();
    Gvrwin* first = g && !g->members.empty() ? g->members.front() : nullptr;
    if (!first || !first->gc || !view_current_item_is_image(first)) continue;
    if (!panel_has_image_view(first)) panel_reset_image_view(first);
    // Tested a second time because panel_reset_image_view has run since the first check and the
    // drawing calls below need the context.
    if (!first->gc) continue;
    // A non-zero result means that the scale and centre could not be set for this image; the
    // window then shows its image fitted instead of keeping an unrelated view.
    if (vgi_set_scale_center(first->gc, size, centre, 1) != 0) vgi_fit_image(first->gc, 1, panel_slot_aspect(first));
    panel_redisplay(first);
    panel_sync_group_view(first, 0, 0, 0);
  }
  return 0;
}

int cmd_retile_group(CommandRecord* r) {
  struct Shape {
    int32_t code;
    int rows, columns;
  };
  // Two codes share the 1 by 1 shape. A code missing from this table changes nothing and the
  // command still returns 0, so a new retile code needs an entry here as well as its registration.
  static constexpr Shape kShapes[] = {{VCMD_RETILE_1X1, 1, 1}, {VCMD_RETILE_2X1, 2, 1}, {VCMD_RETILE_1X2, 1, 2},
                                      {VCMD_RETILE_3X1, 3, 1}, {VCMD_RETILE_1X3, 1, 3}, {VCMD_RETILE_2X2, 2, 2},
                                      {VCMD_RETILE_2X3, 2, 3}, {VCMD_RETILE_SINGLE, 1, 1}};
  // Acts on the current image group, whatever window the command came from.
  WindowGroup* group = gfx_current_image_group();
  if (!group || !r) return 0;
  for (const Shape& s : kShapes)
    if (s.code == r->code) group->mRetile(s.rows, s.columns);
  return 0;
}

// Divides the area into n cells, after setting aside a band at its low-y side for the iconic
// windows. Returns false when no cell can be made; out may then already hold the band and the
// shape, but no cells.
bool view_tile_layout(int32_t code, const Imgbox& area, int n, int iconic, const Imgres& icon, TileLayout* out) {
  *out = TileLayout{};
  // The corners of a box are inclusive, hence the + 1: an area from 0 to 999 is 1000 wide.
  const int W = area.last.x - area.first.x + 1;
  int H = area.last.y - area.first.y + 1;
  if (iconic > 0) {
    const int iw = icon.x > 0 ? icon.x : kDefaultIconWidth, ih = icon.y > 0 ? icon.y : kDefaultIconHeight;
    // At least one icon per row, even when an icon is wider than the area; this also keeps the
    // division below from dividing by zero.
    const int per_row = std::max(1, W / iw);
    // Rounds the number of icon rows up. With W = 1000 and icons of 160 x 24, per_row is 6; 7
    // icons need (7 - 1) / 6 + 1 = 2 rows and a band of 48, while 6 icons need 1 row and 24.
    out->band = ((iconic - 1) / per_row + 1) * ih;
    H -= out->band;
  }
  // Tested after the band is taken off, because enough icons can use up the whole height.
  if (n <= 0 || W <= 0 || H <= 0) return false;
  switch (code) {
    case VCMD_TILE_HORIZONTAL: out->rows = n, out->columns = 1; break;
    case VCMD_TILE_VERTICAL: out->rows = 1, out->columns = n; break;
    default: gfx_grid_shape(n, &out->rows, &out->columns); break;
  }
  if (out->rows <= 0 || out->columns <= 0) return false;
  // The arrays are read as running ends: entry k is the offset just past cell k, and the start of
  // a cell is the end of the one before it. The holders free both arrays on the early return too.
  const SplitEnds rows(gfx_split_extent(H, out->rows)), columns(gfx_split_extent(W, out->columns));
  if (!rows || !columns) return false;
  // With a band of 48, an area starting at 0 and row ends 376 and 752, row 0 covers y 48 to 423
  // and row 1 covers 424 to 799. Rows are filled from the largest y down, so five windows in a 2 x
  // 3 shape leave the last cell of row 0 empty.
  const int bottom = area.first.y + out->band;
  for (int r = out->rows - 1; r >= 0 && int(out->cells.size()) < n; --r)
    for (int c = 0; c < out->columns && int(out->cells.size()) < n; ++c) {
      const int y0 = bottom + (r == 0 ? 0 : rows.get()[r - 1]), y1 = bottom + rows.get()[r] - 1;
      const int x0 = area.first.x + (c == 0 ? 0 : columns.get()[c - 1]), x1 = area.first.x + columns.get()[c] - 1;
      out->cells.push_back({{x0, y0}, {x1, y1}});
    }
  return true;
}

int cmd_tile_windows(CommandRecord* r) {
  std::vector<Gvrwin*> registered;
  for (Gvrwin* w : gfx_window_list(false))
    if (w && w->win && w->mType() == WT_DOCUMENT) registered.push_back(w);
  if (registered.empty()) return -1;
  // Sorting by name makes the layout independent of the registry's order, and the stable sort
  // keeps windows of equal name in the order they were listed.
  std::stable_sort(registered.begin(), registered.end(),
                   [](const Gvrwin* x, const Gvrwin* y) { return std::string(x->win->name) < y->win->name; });
  Gvrwin* doc = r && r->window ? gvrwin_document_window(r->window) : nullptr;
  std::vector<Gvrwin*> tiled, iconic;
  for (Gvrwin* w : registered) {
    // A window whose width and height are both 0 counts as iconic: it gets no cell but adds to the
    // band. The command's own document goes to the front of the tiled ones and so gets the first
    // cell.
    const bool extent = w->win->width || w->win->height;
    if (!extent)
      iconic.push_back(w);
    else if (w == doc)
      tiled.insert(tiled.begin(), w);
    else
      tiled.push_back(w);
  }
  const Imgres icon = iconic.empty() ? Imgres{0, 0}
                                     : Imgres{iconic.front()->win->outer_width, iconic.front()->win->outer_height};
  TileLayout layout;
  // Without a record the plain VCMD_TILE shape is used. When the documents are all iconic, tiled
  // is empty, the layout fails and the message appears.
  if (!view_tile_layout(r ? r->code : VCMD_TILE, gfx_allowed_area(), int(tiled.size()), int(iconic.size()), icon,
                        &layout)) {
    skel_error_msg("There are no windows to tile.");
    return -1;
  }
  for (size_t i = 0; i < tiled.size() && i < layout.cells.size(); ++i) {
    Gvrwin* w = tiled[i];
    // Restored before the rectangle is set, so that the new position is given to a window in its
    // normal state.
    if (w->win->handle && (plat::isMinimized(w->win->handle) || plat::isMaximized(w->win->handle)))
      plat::showWindow(w->win->handle, plat::ShowCmd::Restore);
    Imgbox frame{};
    gfx_frame_insets(&frame, w->win->open_flags);
    const Imgbox& cell = layout.cells[i];
    // A cell has to hold the window with its frame, so the insets are taken off on each side. A
    // cell from x 0 to 499 with insets of 4 gives a rectangle from 4 to 495.
    w->mSetScreenRect({{cell.first.x + frame.first.x, cell.first.y + frame.first.y},
                       {cell.last.x - frame.last.x, cell.last.y - frame.last.y}});
  }
  return 0;
}

namespace {
// The group 0-3 of a save or recall code.
int mouseGroupOf(int32_t code) {
  // Each run holds four consecutive codes, and the offset within the run is the group. The two
  // save runs lead to the same groups, so VCMD_SAVE_MOUSE_2 and VCMD_SAVE_MOUSE_KEY_2 both give 1.
  if (code >= VCMD_SAVE_MOUSE_KEY_1 && code <= VCMD_SAVE_MOUSE_KEY_4) return code - VCMD_SAVE_MOUSE_KEY_1;
  if (code >= VCMD_RECALL_MOUSE_1 && code <= VCMD_RECALL_MOUSE_4) return code - VCMD_RECALL_MOUSE_1;
  if (code >= VCMD_SAVE_MOUSE_1 && code <= VCMD_SAVE_MOUSE_4) return code - VCMD_SAVE_MOUSE_1;
  return -1;
}
}  // namespace

int cmd_save_mouse_group(CommandRecord* r) {
  const int group = r ? mouseGroupOf(r->code) : -1;
  if (group < 0) return -1;
  mouse_store_group(group);
  // Groups count from 0 inside and from 1 for the user: group 0 is shown as "Group 1". The single
  // character is enough because mouseGroupOf returns at most 3.
  skel_msgf("Mouse assignments saved - Group %c", char('1' + group));
  return 0;
}

int cmd_recall_mouse_group(CommandRecord* r) {
  const int group = r ? mouseGroupOf(r->code) : -1;
  if (group < 0) return -1;
  mouse_recall_group(group);
  if (Gvrwin* program = skel_program_window(); program && program->gc)
    skel_redraw(program, program->gc, &program->gc->drawable_box);
  return 0;
}

// ---- The three-dimensional region tool ----

namespace {

constexpr const char* kBoxNotInImage = "The selected box is not in the image area.";
constexpr const char* kCursorNotInImage = "The cursor is not in the image area.";
constexpr const char* kViewerFailed = "Unable to start 3D viewer panel.";
constexpr const char* kViewerNoMemory = "Not enough memory.";
constexpr const char* kViewerDriverAdvice[] = {
    "This is due to your graphics card driver. There are three possible solutions :",
    ("1. Check that your graphics card driver is up-to-date. If it is not, download the latest drivers from "
     "the resellers\u2019 or manufacturers\u2019 website."),
    "2. Try different screen resolutions and color settings.",
    "3. Disable hardware acceleration for 3D viewer in Preference/Display.",
};
// The region's outline colour, the hit tolerances and the rubber band's
// cursor mode.
constexpr int kRegionColorTag = 221;
constexpr unsigned kRegionHitTolerance = 2, kRegionCentreTolerance = 4;
constexpr int kRubberCursorMode = 0;
// Cursors of the hit codes, 0-3 the edges (the window's default), 4-7 the
// corners, the centre zone, inside and outside.
constexpr int kCursorDefault = 0;
// Indexed directly by the hit code once it is known to lie in 0 to HIT_OUTSIDE, so the table must
// keep one entry for each code in that range, in the order of the codes.
constexpr int kHitCursors[] = {kCursorDefault, kCursorDefault, kCursorDefault, kCursorDefault, 5, 7, 5, 7, 18, 19, 15};

// Made by cmd_3d_viewer and then owned by the window's draw handler entry; regionDrawHandler
// deletes it on PE_REMOVED. The event handler entry holds the same pointer without owning it.
// previous is the last region keepValid accepted.
struct RegionTool {
  Gvrwin* window = nullptr;
  Region3D region, previous;
};

int regionDrawHandler(PanelEvent* e, HandlerEntry* entry);
int regionEventHandler(PanelEvent* e, HandlerEntry* entry);

// The tool is recognised by its draw handler's address, so there is no separate flag that could
// disagree with the handler stack.
bool carriesRegionTool(const Gvrwin* w) {
  for (const HandlerEntry* h : w->mDrawHandlers())
    if (h && h->callback == &regionDrawHandler) return true;
  return false;
}

// Every draw handler above the bottom entry goes; the tool with them.
void removeRegionTool(Gvrwin* w) { w->mSetDrawHandler(nullptr, nullptr, 0, 1, false); }

// The window box of the region's pixel edges.
Imgbox regionWindowBox(const vgc* g, const Region3D& r) {
  // The region's upper ends are exclusive while a box's corners are inclusive, hence the - 1:
  // columns 10 to 20 are pixels 10 to 19. Their outer edges are converted, so the outline encloses
  // the last pixel too.
  Crdbox real{};
  crd_box_to_real_edges(&real, {{r.x0, r.y0}, {r.x1 - 1, r.y1 - 1}}, g->view.image);
  Imgbox box{crd_real_to_pixel(real.first, g->view.window), crd_real_to_pixel(real.last, g->view.window)};
  box_normalize(&box);
  return box;
}

// The image pixels a window box covers, as a region.
Region3D windowBoxRegion(const vgc* g, Imgbox box) {
  // The way back from regionWindowBox: an inclusive pixel box from 10 to 19 becomes the region 10
  // to 20. Normalising before and after the conversion keeps first at or below last even if an
  // axis runs the other way in the image.
  box_normalize(&box);
  Imgbox image{};
  crd_box_convert(&image, g->view.image, box, g->view.window);
  box_normalize(&image);
  return {image.first.x, image.last.x + 1, image.first.y, image.last.y + 1};
}

// Run after each change of the region. A 100 x 60 region becomes 60 x 60, and that square is then
// the one to go back to. On the first call previous is still empty, so a first box that leaves the
// image gives an empty region, which regionDrawHandler does not draw.
void keepValid(RegionTool* t) {
  const vgc* g = t->window->gc;
  t->region = view3d_keep_region(t->region, t->previous, g->view.image.width, g->view.image.height);
  t->previous = t->region;
}

bool insideDrawable(const vgc* g, const Imgloc& p) {
  const Imgbox& d = g->drawable_box;
  return p.x >= d.first.x && p.x <= d.last.x && p.y >= d.first.y && p.y <= d.last.y;
}

PlacementDesc centredOn(Gvrwin* w) {
  PlacementDesc placement{};
  placement.mClear();
  if (w) placement.mCentreOn(w);
  return placement;
}

// The view of the tool's region, over the window's current image.
void openView(RegionTool* t) {
  Gvrwin* w = t->window;
  // Worked on as a copy, so widening a tiny region for the view leaves the tool's own outline
  // unchanged.
  Region3D region = t->region;
  const SlotRecord* slot = w->mGetSlot(SLOT_CURRENT);
  if (!slot || !slot->item ||
      !view3d_open_region(&region, w->gc->view.image.width, w->gc->view.image.height)) {
    const PlacementDesc placement = centredOn(w);
    alert_error(kBoxNotInImage, nullptr, &placement);
    return;
  }
  std::unique_ptr<View3DPanel> panel;
  try {
    panel = std::make_unique<View3DPanel>(slot->item, region, slot->state);
    // The unique_ptr keeps the panel until mShow has returned. If the constructor or mShow throws,
    // nothing has been released and the catch block destroys the panel before the alert is shown.
    panel->mShow(kView3DOpenFlags);
    panel.release();  // a modeless panel deletes itself when it closes
  } catch (...) {
    panel.reset();
    const std::optional<std::string> detail = view3d_failure_detail(std::current_exception());
    const PlacementDesc placement = centredOn(w);
    alert_error(kViewerFailed, detail ? detail->c_str() : nullptr, &placement);
  }
}

}  // namespace

// Sorts a failure by rethrowing it, so the argument must not be null. Running out of memory gives
// a short text, a CTLException gives its own text followed by the driver advice, and anything else
// gives no detail.
std::optional<std::string> view3d_failure_detail(const std::exception_ptr& failure) {
  try {
    // The memory exception is caught first so that the more general CTLException handler cannot
    // claim it and add graphics driver advice to a memory problem.
    std::rethrow_exception(failure);
  } catch (const CTLMemoryException&) {
    return std::string(kViewerNoMemory);
  } catch (const CTLException& e) {
    std::string detail = std::string(e.text()) + "\n";
    for (const char* line : kViewerDriverAdvice) detail += std::string(line) + "\n";
    return detail;
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

// Works in window pixels on the region as it is drawn now, so the tolerances stay the same at any
// zoom. Needs a window with a context, which the event handler checks beforehand.
int hitCode(const RegionTool* t, const PanelEvent* e) {
  const Imgbox box = regionWindowBox(t->window->gc, t->region);
  const CWindowRect rect(box, true);
  return rect.mHitTestWithCentre({e->x, e->y}, kRegionHitTolerance, kRegionCentreTolerance);
}

int regionEventHandler(PanelEvent* e, HandlerEntry* entry) {
  auto* t = entry ? static_cast<RegionTool*>(entry->owner) : nullptr;
  // These tests read t->window even for PE_REMOVED, so the tool must still exist when this handler
  // is taken off.
  if (!e || !t || !t->window || !t->window->gc || e->type == PE_REMOVED) return HANDLER_GO_ON;
  Gvrwin* w = t->window;
  const int code = hitCode(t, e);
  switch (e->type) {
    case PE_MOTION:
      if (w->win) gfx_set_window_cursor(w->win, code >= 0 && code <= HIT_OUTSIDE ? kHitCursors[code] : kCursorDefault);
      return HANDLER_GO_ON;
    case PE_BUTTON_PRESS: {
      // Codes up to HIT_CENTRE are the edges, corners and centre zone, where a drag reshapes or
      // moves the region. A press elsewhere, inside the region included, is swallowed here and
      // takes effect on release.
      if (e->button != 1 || code < 0 || code > HIT_CENTRE) return HANDLER_STOP;
      Imgbox box = regionWindowBox(w->gc, t->region);
      // Zero means that the drag was completed; otherwise the region stays as it was. The window
      // is exposed below in both cases, which draws the outline afresh.
      if (vgi_rubber_band_shape(w, w->gc, &box, {e->x, e->y}, kRubberCursorMode, VGI_SHAPE_SQUARE) == 0) {
        t->region = windowBoxRegion(w->gc, box);
        keepValid(t);
      }
      skel_expose(w, w->gc, nullptr);
      return HANDLER_STOP;
    }
    case PE_BUTTON_RELEASE:
      if (code == HIT_INSIDE) {
        openView(t);
        return HANDLER_STOP;
      }
      if (code == HIT_OUTSIDE) {
        // Removing the handlers leads to the PE_REMOVED branch of regionDrawHandler, which deletes
        // t. After this call just the local w may be used.
        removeRegionTool(w);
        skel_expose(w, w->gc, nullptr);
        return HANDLER_STOP;
      }
      return HANDLER_GO_ON;
    default: return HANDLER_GO_ON;
  }
}

int regionDrawHandler(PanelEvent* e, HandlerEntry* entry) {
  auto* t = entry ? static_cast<RegionTool*>(entry->owner) : nullptr;
  if (!e || !t) return HANDLER_GO_ON;
  // The single place where an installed tool is freed. The owner is cleared first, so a later call
  // with this entry finds no tool, and the event handler is taken off before the delete because it
  // holds the same pointer.
  if (e->type == PE_REMOVED) {
    entry->owner = nullptr;
    if (Gvrwin* w = t->window) {
      gvrwin_remove_event_handler(w, &regionEventHandler, t);
      if (w->win) gfx_set_window_cursor(w->win, kCursorDefault);
    }
    delete t;
    return HANDLER_GO_ON;
  }
  // An empty region is not drawn. The colour is put back afterwards, so later drawing on this
  // context is unaffected.
  if ((e->type == PE_REDRAW || e->type == PE_EXPOSE) && e->gc && t->region.mWidth() > 0) {
    const vgc_color saved = vgi_set_color(e->gc, kRegionColorTag);
    vgi_rect_r(e->gc, regionWindowBox(e->gc, t->region));
    vgi_restore_color(e->gc, saved);
  }
  return HANDLER_GO_ON;
}

}  // namespace

int cmd_3d_viewer(CommandRecord* r) {
  if (!r || r->origin == MOUSE_ORIGIN_ASSIGNED) return 0;
  // Losing its mouse button row ends the tool wherever it is in use, so the listed windows and the
  // members of their groups are searched. A window met twice does no harm: it is checked for the
  // tool again before each removal.
  if (r->origin == MOUSE_ORIGIN_UNASSIGNED) {
    for (Gvrwin* top : gfx_window_list(false)) {
      std::vector<Gvrwin*> windows = {top};
      if (WindowGroup* g = top->mGetGroup())
        for (int i = 0; i < g->mCount(); ++i) windows.push_back(g->mMember(i));
      for (Gvrwin* w : windows)
        if (w && carriesRegionTool(w)) removeRegionTool(w);
    }
    return 0;
  }
  Gvrwin* w = commandWindow(r);
  if (!w || !w->gc) return -1;
  vgc* g = w->gc;
  // On a window without an image view the command just sets one up; the region can then be drawn
  // with a second call.
  if (!panel_has_image_view(w)) {
    panel_init_image_view(w);
    return 0;
  }
  gvrwin_raise(w);
  skel_expose(w, g, nullptr);
  // One tool per window: a further call raises and redraws the window and leaves the existing
  // region in place.
  if (carriesRegionTool(w)) return 0;
  const Imgloc start = commandPoint(r);
  const PlacementDesc placement = centredOn(w);
  if (!r->has_point || !insideDrawable(g, start)) {
    alert_error(kCursorNotInImage, nullptr, &placement);
    return -1;
  }
  Imgbox box{};
  // A non-zero result means that no box was drawn, which ends the command quietly with 0.
  if (vgi_rubber_band(w, g, &box, start, kRubberCursorMode, false) != 0) return 0;
  if (!insideDrawable(g, box.first) || !insideDrawable(g, box.last)) {
    alert_error(kBoxNotInImage, nullptr, &placement);
    return -1;
  }
  auto tool = std::make_unique<RegionTool>();
  tool->window = w;
  tool->region = windowBoxRegion(g, box);
  keepValid(tool.get());
  // Ownership passes to the draw handler entry, so the smart pointer lets go before the handler is
  // set. If the entry is not found afterwards, nothing else holds the tool and it is deleted here.
  RegionTool* t = tool.release();
  w->mSetDrawHandler(&regionDrawHandler, t, 0, 1, true);
  if (!w->mFindDrawHandler(&regionDrawHandler, t)) {
    delete t;
    return -1;
  }
  // Pushed once the draw handler is known to be in place, since it is the draw handler's removal
  // that takes this one off again.
  gvrwin_push_event_handler(w, &regionEventHandler, t, 0);
  skel_expose(w, g, nullptr);
  return 0;
}

void view_commands_install() {
  const uint32_t flags = CFR_EVERYBODY | CFR_GUEST_OK;
  const auto add = [&](int32_t code, fun_handler h) { skel_add_command_handler({code, h, flags}); };
  add(VCMD_ENTIRE_IMAGE, &cmd_view_entire_image);
  add(VCMD_ALL_ENTIRE_IMAGES, &cmd_view_entire_image);
  add(VCMD_ZOOM_BOX, &cmd_zoom_box);
  for (const CodePair& p : kZoomPairs) {
    add(p.single, &cmd_view_zoom);
    add(p.all, &cmd_view_zoom);
  }
  add(VCMD_ALL_SAME, &cmd_view_all_same);
  add(VCMD_ALL_AT_CURSOR, &cmd_view_all_same);
  // Relies on the codes of a run being consecutive, with section k + 1 at offset k in both runs,
  // which is how sectionVariant reads them back.
  for (int k = 0; k < VCMD_SECTION_COUNT; ++k) {
    add(VCMD_SECTION_FIRST + k, &cmd_view_section);
    add(VCMD_ALL_SECTION_FIRST + k, &cmd_view_section);
  }
  for (int32_t code = VCMD_SMALL_PAN_LEFT; code <= VCMD_SMALL_PAN_DOWN; ++code) add(code, &cmd_view_pan);
  for (int k = 0; k < VCMD_PAN_COUNT; ++k) {
    add(VCMD_PAN_LEFT + k, &cmd_view_pan);
    add(VCMD_ALL_PAN_LEFT + k, &cmd_view_pan);
  }
  add(VCMD_LOCATION_IN_GEL, &cmd_location_in_gel);
  add(VCMD_HIDE_OVERLAYS, &cmd_pop_window_handlers);
  add(VCMD_HIDE_ALL_OVERLAYS, &cmd_pop_window_handlers);
  add(VCMD_UNDO_VIEW, &cmd_undo_view);
  add(VCMD_ALL_UNDO_VIEW, &cmd_undo_view);
  add(VCMD_GRAB, &cmd_grab);
  add(VCMD_IMITATE_ZOOM, &cmd_imitate_zoom);
  // Told when it gets and loses a mouse button's row.
  skel_add_command_handler({VCMD_3D_VIEWER, &cmd_3d_viewer, flags | MOUSE_CMD_NOTIFY});
  for (int32_t code : {VCMD_RETILE_1X1, VCMD_RETILE_2X1, VCMD_RETILE_1X2, VCMD_RETILE_3X1, VCMD_RETILE_1X3,
                       VCMD_RETILE_2X2, VCMD_RETILE_2X3, VCMD_RETILE_SINGLE})
    add(code, &cmd_retile_group);
  for (int32_t code : {VCMD_TILE, VCMD_TILE_HORIZONTAL, VCMD_TILE_VERTICAL}) add(code, &cmd_tile_windows);
  for (int32_t code = VCMD_SAVE_MOUSE_1; code <= VCMD_SAVE_MOUSE_4; ++code) add(code, &cmd_save_mouse_group);
  for (int32_t code = VCMD_SAVE_MOUSE_KEY_1; code <= VCMD_SAVE_MOUSE_KEY_4; ++code) add(code, &cmd_save_mouse_group);
  for (int32_t code = VCMD_RECALL_MOUSE_1; code <= VCMD_RECALL_MOUSE_4; ++code) add(code, &cmd_recall_mouse_group);
}
