/*
 * Divides a document window into a grid of member windows that lie on a common base window.
 * Gvrwin::mTileGroup creates the group when there is none and has mRetile build the members;
 * afterwards the base's draw handler repaints the frames and lays the members out again when the
 * base changes size. The selected, previous and last clicked members are kept as indexes into the
 * member list, with -1 for none. Groups made through Gvrwin::mCreateGroup stand in a shared list
 * until mClose takes them off it and deletes their windows, which gfx_close_all_groups does for
 * those left over.
 */
#include "window/windows/window_group.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "foundation/small_memory.h"
#include "foundation/text_utils.h"
#include "window/commands/command_table.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/services/shell_services.h"
#include "window/services/viewing_services.h"
#include "window/services/workset_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// The window groups alive.
struct GroupsState {
  std::vector<WindowGroup*> groups;
};
GroupsState g_window_groups;

WindowGroup* group_of_base(const PanelEvent* e) {
  return e && e->window ? e->window->group : nullptr;
}

int group_draw_handler(PanelEvent* e, HandlerEntry*) {
  WindowGroup* g = group_of_base(e);
  // Deleting windows can bring events while the group is being taken apart; destroyed marks that
  // time, and the members are then left alone.
  if (!g || g->destroyed) return 0;
  switch (e->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      if (!e->gc) return 0;
      // Only a full pass draws the frames; a partial expose leaves them.
      if (e->region.first.x <= e->gc->drawable_box.first.x &&
          e->region.first.y <= e->gc->drawable_box.first.y &&
          e->region.last.x >= e->gc->drawable_box.last.x &&
          e->region.last.y >= e->gc->drawable_box.last.y)
        g->mDrawFrames(g->selected, true);
      return 0;
    case PE_RESIZE:
      // The members are placed by the base's drawing size: the new one.
      if (e->gc) vgi_set_pixel_size(e->gc, e->width, e->height);
      vgi_reset_view(e->gc);
      g->mRelayout();
      g->mShowMembers(true);
      return 0;
  }
  return 0;
}

int group_event_handler(PanelEvent*, HandlerEntry*) { return HANDLER_GO_ON; }

// The member's box enlarged by one pixel, which puts its frame in the gap that place leaves
// between cells.
Imgbox grown(const Gvrwin* m) {
  const Imgbox& b = m->win->box;
  return {{b.first.x - 1, b.first.y - 1}, {b.last.x + 1, b.last.y + 1}};
}

}  // namespace

bool gvr_config_flag(const char* key) {
  // Case does not matter. Text other than these four words, the empty string included, counts as
  // off.
  std::string v = str_lower(app_shell().mConfigString(key));
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

void gfx_grid_shape(int n, int* rows, int* columns) {
  n = std::min(n, GROUP_MAX_MEMBERS);
  if (n <= 1) {
    *rows = *columns = 1;
    return;
  }
  // As near square as possible, with at least as many columns as rows: 7 gives 2 rows of 4 with
  // one cell to spare, 12 gives 3 rows of 4.
  int r = int(std::floor(std::sqrt(double(n))));
  *rows = r;
  *columns = (n + r - 1) / r;
}

// Returns the end of each part, spreading the remainder over the parts: 11 in 4 has step 2 and
// rest 3 and ends at 2, 5, 8 and 11. The last end equals length. The caller must release the array
// with sm_free.
int* gfx_split_extent(int length, int parts) {
  if (parts < 1) parts = 1;
  auto* ends = static_cast<int*>(sm_calloc(size_t(parts), sizeof(int), "gfx_split_extent"));
  int step = length / parts, rest = length % parts, acc = 0, end = 0;
  for (int i = 0; i < parts; ++i) {
    end += step;
    acc += rest;
    if (acc >= parts) {
      acc -= parts;
      ++end;
    }
    ends[i] = end;
  }
  return ends;
}

WindowGroup::WindowGroup(Gvrwin* o, const Imgbox& rect, bool adjust, uint32_t mflags, int mtype)
    : owner(o), adjust_owner(adjust), member_flags(mflags), member_type(mtype) {
  mCreateBase(rect);
}

WindowGroup::~WindowGroup() {
  // mClose takes the group off the list, so a group that was closed before its delete is not
  // closed a second time here.
  if (std::find(g_window_groups.groups.begin(), g_window_groups.groups.end(), this) != g_window_groups.groups.end()) mClose();
  // A command waiting for a member, or running on one, keeps no group that went.
  fun_forget_group(this);
}

void WindowGroup::mCreateBase(const Imgbox& rect) {
  delete base;
  base = nullptr;
  if (!owner) return;
  base = new Gvrwin(owner, rect, GFX_OPEN_NOT_ACTIVATED | GFX_OPEN_CHILD, WT_MATRIX_BASE);
  // The handlers find their group through the event's window, so the base needs this pointer
  // before they are added.
  base->group = this;
}

void WindowGroup::dropMembers() {
  // While the members are deleted, mCount and mMember answer as if the group were empty, so
  // nothing reached from a destructor gets a half-deleted member. The former value then returns,
  // because the group itself goes on.
  bool was = destroyed;
  destroyed = true;
  for (Gvrwin* m : members) delete m;
  destroyed = was;
  members.clear();
  selected = previous = last_clicked = -1;
}

void WindowGroup::mClear() {
  if (base) {
    base->mRemoveDrawHandler(group_draw_handler, nullptr);
    base->mRemoveEventHandler(group_event_handler, nullptr);
  }
  if (owner) owner->mClearEventHandlers(true);
  dropMembers();
  rows = columns = 0;
}

// Creates the members, or moves the existing ones when create is false; both ways share one
// calculation, so a member's id leads back to its own cell. The base must exist, and rows and
// columns must be at least 1.
void WindowGroup::place(bool create) {
  int W = base->gc ? base->gc->pixel_width : base->win->width;
  int H = base->gc ? base->gc->pixel_height : base->win->height;
  int off = 0;
  // Several cells leave a border for the frames, while a single cell fills the base. A base 202
  // wide with 2 columns splits 200 into ends 100 and 200: the members cover 1 to 99 and 101 to
  // 199, and pixel 100 is the gap.
  if (rows * columns > 1) {
    off = 1;
    W -= 2;
    H -= 2;
  }
  int* row_end = gfx_split_extent(H, rows);
  int* col_end = gfx_split_extent(W, columns);
  int id = 0;
  // y grows upwards, so starting at the last row numbers the members from the top left: in 2 rows
  // of 3, the upper row holds 0 to 2 and the lower 3 to 5.
  for (int r = rows - 1; r >= 0; --r) {
    int y0 = r == 0 ? off : row_end[r - 1] + 1;
    int y1 = row_end[r] - 1;
    int x0 = off;
    for (int c = 0; c < columns; ++c, ++id) {
      if (c > 0) x0 = col_end[c - 1] + 1;
      int x1 = col_end[c] - 1;
      Imgbox cell{{x0, y0}, {x1, y1}};
      if (create) {
        auto* m = new Gvrwin(base, cell, member_flags, member_type);
        m->group_id = id;
        m->group = this;
        members.push_back(m);
      } else if (size_t(id) < members.size()) {
        Gvrwin* m = members[size_t(id)];
        // The cell counts from the base's corner, while mSetScreenRect is given screen
        // coordinates.
        Imgbox screen{{cell.first.x + base->win->screen_box.first.x,
                       cell.first.y + base->win->screen_box.first.y},
                      {cell.last.x + base->win->screen_box.first.x,
                       cell.last.y + base->win->screen_box.first.y}};
        m->mSetScreenRect(screen);
        // A member without a handler of its resize (nothing shown in it
        // yet) keeps its old drawing size, which what it shows next would
        // be fitted to.
        if (m->gc && m->win && (m->gc->pixel_width != m->win->width || m->gc->pixel_height != m->win->height))
          vgi_set_pixel_size(m->gc, m->win->width, m->win->height);
      }
    }
  }
  sm_free(row_end, "gfx_split_extent");
  sm_free(col_end, "gfx_split_extent");
}

void WindowGroup::mRetile(int r, int c) {
  if (!base || !owner) return;
  // The old members are deleted, not reused, so member pointers and the selection from before this
  // call are no longer valid.
  mClear();
  // Set after mClear, which zeroes both; values below 1 are raised to 1.
  rows = std::max(1, r);
  columns = std::max(1, c);
  // Neighbouring cells are one pixel apart, so the frames drawn between
  // them on the base window stay visible.
  place(true);
  base->mAddDrawHandler(group_draw_handler, nullptr, 0);
  base->mPushEventHandler(group_event_handler, nullptr, 0);
  if (adjust_owner) {
    // The owner's scrollbars are shown when it has one cell, or when the setting makes several
    // cells count as a single view.
    bool single = rows * columns == 1 || gvr_config_flag("auto_all_same");
    if (single) {
      owner->flags |= GVR_SINGLE_VIEW;
    } else {
      owner->flags &= ~GVR_SINGLE_VIEW;
    }
    gfx_show_scrollbars(owner->win, single);
    if (rows * columns > 1) mSetMemberFlags(gvr_config_flag("auto_all_same") ? 0x5000 : 0x8000);
  }
  skel_expose_all(base);
}

void WindowGroup::mRelayout() {
  if (!base || members.empty()) return;
  place(false);
}

void WindowGroup::mResizeBase(int width, int height) {
  if (!base) return;
  base->mSetSize(width, height, true);
  // The members are placed by the base's drawing size, which its own
  // resize only sets later.
  if (base->gc) vgi_set_pixel_size(base->gc, width, height);
  mRelayout();
}

// Deletes the windows but not the group object, which the caller must still delete. The members go
// before the base they lie on, and destroyed stays true from then on.
void WindowGroup::mClose() {
  g_window_groups.groups.erase(std::remove(g_window_groups.groups.begin(), g_window_groups.groups.end(), this), g_window_groups.groups.end());
  destroyed = true;
  for (Gvrwin* m : members) delete m;
  members.clear();
  delete base;
  base = nullptr;
  if (owner && owner->group == this) owner->group = nullptr;
}

int WindowGroup::mCount() const { return destroyed ? 0 : int(members.size()); }

Gvrwin* WindowGroup::mMember(int index) const {
  if (destroyed || index < 0 || size_t(index) >= members.size()) return nullptr;
  return members[size_t(index)];
}

void WindowGroup::mSetMemberFlags(uint32_t bits) {
  // Bits are added and none removed. They last as long as the present members: mRetile creates the
  // next ones from member_flags.
  for (Gvrwin* m : members) m->flags |= bits;
}

void WindowGroup::mSetMemberType(int type) {
  // Recorded as well as applied, so members created by a later mRetile get the new type too.
  member_type = type;
  for (Gvrwin* m : members) m->mSetType(type);
}

void WindowGroup::mShowMembers(bool show) {
  for (Gvrwin* m : members) m->mShowHide(show);
  if (base) base->mShowHide(show);
}

void WindowGroup::mExposeMembers() {
  for (Gvrwin* m : members) skel_expose_all(m);
}

void WindowGroup::mDrawFrames(int index, bool select) {
  if (!base || !base->gc) return;
  vgc* g = base->gc;
  // Painting the frames black first wipes out the highlight of the member selected before.
  vgi_set_color(g, TAG_FIXED_BLACK);
  vgi_rect_r(g, g->drawable_box);
  for (Gvrwin* m : members) vgi_rect_r(g, grown(m));
  if (index >= 0 && select) {
    selected = index;
  } else {
    // With member 2 selected, deselecting 2 makes it the previous one and leaves none highlighted.
    // Deselecting 1 instead also notes 2 as previous, but 2 stays selected and is highlighted
    // again below.
    if (selected >= 0) previous = selected;
    if (index == selected) {
      selected = -1;
      return;
    }
    if (selected < 0) return;
  }
  Gvrwin* s = mMember(selected);
  if (!s) return;
  vgi_set_color(g, gvr_config_flag("click_to_focus") ? TAG_SATUR_GREEN : TAG_FIXED_GREEN);
  vgi_rect_r(g, grown(s));
}

// Tries the selected member, then with fallback the one selected before it, and last the first
// member. Even without fallback the answer is null just when the group has no members.
Gvrwin* WindowGroup::mSelectedMember(bool fallback) const {
  if (mCount() == 0) return nullptr;
  if (Gvrwin* s = mMember(selected)) return s;
  if (fallback)
    if (Gvrwin* p = mMember(previous)) return p;
  return mMember(0);
}

Gvrwin* WindowGroup::mFindMemberShowing(int item_type, int subtype) const {
  auto shows = [&](const Gvrwin* m) {
    int slot = m->current_slot;
    if (slot < 0 || slot > 3 || !m->slots[slot].item) return false;
    const Wsitem* item = m->slots[slot].item;
    if (workset_services().mItemType(item) != item_type) return false;
    return subtype == 0 || workset_services().mItemSubtype(item) == subtype;
  };
  // With this setting one member is looked at, the selected one or else the first; otherwise the
  // first match in grid order wins. A subtype of 0 matches whatever subtype the item has.
  if (gvr_config_flag("click_to_focus")) {
    Gvrwin* m = mMember(selected >= 0 ? selected : 0);
    return m && shows(m) ? m : nullptr;
  }
  for (int i = 0; i < mCount(); ++i)
    if (shows(members[size_t(i)])) return members[size_t(i)];
  return nullptr;
}

bool WindowGroup::mNoteClick(int member_id) {
  // False needs both: the member is selected and was also the last one clicked. With 2 selected
  // and 0 clicked last, a click on 2 gives true, and a second click on 2 gives false.
  bool only_select = !(member_id == selected && member_id == last_clicked);
  last_clicked = member_id;
  return only_select;
}

const std::vector<WindowGroup*>& gfx_window_groups() { return g_window_groups.groups; }

void gfx_close_all_groups() {
  while (!g_window_groups.groups.empty()) {
    WindowGroup* g = g_window_groups.groups.back();
    // Shortens the list, which is what ends the loop.
    g->mClose();
    delete g;
  }
  reset_module_state(g_window_groups);
}

WindowGroup* Gvrwin::mCreateGroup(const Imgbox& rect, bool adjust, uint32_t mflags, int mtype) {
  // A window has one group at a time; asking for another gives null and leaves the present one in
  // place.
  if (group) return nullptr;
  group = new WindowGroup(this, rect, adjust, mflags, mtype);
  g_window_groups.groups.push_back(group);
  return group;
}

WindowGroup* Gvrwin::mTileGroup(const Imgbox& rect, int r, int c, bool adjust, uint32_t mflags,
                                int mtype) {
  if (mType() != WT_DOCUMENT) return nullptr;
  // When the group already exists, rect, adjust, mflags and mtype are ignored and just the grid
  // changes.
  if (!group) mCreateGroup(rect, adjust, mflags, mtype);
  group->mRetile(r, c);
  return group;
}

void Gvrwin::mDropGroup() {
  if (mType() == WT_DOCUMENT && group) {
    WindowGroup* g = group;
    g->mClose();
    delete g;
  }
  // A document window has deleted its group by now; windows of other types merely let go of the
  // pointer, since the group is not theirs to delete.
  group = nullptr;
}

WindowGroup* Gvrwin::mGetGroup() const {
  // The base and the members point to the group they belong to, so it can be reached from them as
  // well as from the document window.
  switch (mType()) {
    case WT_DOCUMENT: case WT_MATRIX_BASE: case WT_TILE: case WT_PANEL_IMAGE: return group;
  }
  return nullptr;
}

int Gvrwin::mGroupCount() const {
  WindowGroup* g = mGetGroup();
  return g ? g->mCount() : 0;
}

Gvrwin* Gvrwin::mGroupMember(int index) const {
  WindowGroup* g = mGetGroup();
  return g ? g->mMember(index) : nullptr;
}

void Gvrwin::mActivateGroupMember(int index) {
  if (Gvrwin* m = mGroupMember(index)) skel_set_active_window(m, true);
}

void Gvrwin::mSelectGroupMember(int index, bool select) {
  if (WindowGroup* g = mGetGroup()) g->mDrawFrames(index, select);
}

Gvrwin* Gvrwin::mFindGroupMemberShowing(int item_type, int subtype) const {
  WindowGroup* g = mGetGroup();
  return g ? g->mFindMemberShowing(item_type, subtype) : nullptr;
}

Gvrwin* gfx_group_selected_member(Gvrwin* w, bool fallback) {
  // A null window stands for the active document window.
  if (!w) w = gfx_active_document_window();
  WindowGroup* g = w ? w->mGetGroup() : nullptr;
  return g ? g->mSelectedMember(fallback) : nullptr;
}
