// What the experiment window does for the tools and commands around it:
// the items it shows of the gels, paging the members through its
// sub-windows, the sub-window panel, and the two operations at a master
// spot that every sub-window follows (centring the images, showing the
// match).
#include <algorithm>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/coordinate_systems.h"
#include "matching/matching_commands.h"
#include "shell/item_list.h"
#include "viewing/configure_subwindows.h"
#include "viewing/view_commands.h"
#include "window/commands/command_table.h"
#include "window/images/image_view.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_item.h"

namespace {

// The file items' show mode that sets the view up for the whole image.
constexpr int kMswinPageShowMode = 1;

Wsitem* mswin_shown_item(Gvrwin* w) { return w ? w->mGetSlot(SLOT_CURRENT)->item : nullptr; }

// The master's spot at an index, and the sub-window that shows it; false
// when the master is not shown or the index is none of its spots.
struct MasterSpotView {
  Gvrwin* window = nullptr;
  Crdloc real{};
  Imgloc pixel{};
};
bool mswin_master_spot(const MatchSet& set, int spot, bool* shown, MasterSpotView* out) {
  GelSpots* gs = set.mGetMemberGelSpots(0);
  out->window = gs ? set.mGetMemberSubwindow(0) : nullptr;
  *shown = out->window && out->window->gc;
  if (!*shown || spot < 0 || spot >= gs->totspots || !gs->xcrd || !gs->ycrd) return false;
  out->real = {gs->xcrd[spot], gs->ycrd[spot]};
  out->pixel = crd_real_to_pixel(out->real, out->window->gc->view.window);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// What the window shows

Wsitem* mset_member_display_item(const MatchSet* set, int number) {
  MatchSetMember* m = set ? set->mFindMember(number) : nullptr;
  if (!m) return nullptr;
  Wsitem* scan = m->m_scanItem;
  Wsitem* image = m->m_gimItem;
  Wsitem* spots = m->m_gspItem;
  if (scan && (mset_window_preference(kMswinPrefShowScans) || !spots)) return scan;
  if (mset_window_preference(kMswinPrefShowImages) || !spots) return image ? image : spots;
  return spots;
}

void mset_collect_files(MatchSet* set, WsItemList& list, bool recursive, bool display) {
  if (!set) return;
  for (int n = set->m_master ? 0 : 1; n <= set->mUsedMemberCount(); ++n) {
    MatchSetMember* m = set->mFindMember(n);
    if (!m) continue;
    if (m->m_childItem) {
      if (!recursive) {
        if (Wsitem* master = m->m_childItem->mFindDescendant(WS_KIND_GAUSSIAN, GSP_SUB_MASTER)) list.mAdd(master);
      } else if (m->m_childMset) {
        mset_collect_files(m->m_childMset, list, true, display);
      } else {
        m->m_childItem->mCollectFiles(list, true, display ? 1 : 0);
      }
    } else if (display) {
      if (Wsitem* item = mset_member_display_item(set, n)) list.mAdd(item);
    } else {
      m->mCollectItems(list);
    }
  }
}

// ---------------------------------------------------------------------------
// Paging the members

void mset_show_next_members(MatchSet* set, Gvrwin* window) {
  if (!set || !window) return;
  Gvrwin* doc = window->mGetDocumentWindow();
  if (!doc) doc = window;
  WindowGroup* group = doc->mGetGroup();
  Gvrwin* first = group ? group->mMember(0) : nullptr;
  Wsitem* first_item = mswin_shown_item(first);
  if (!first_item) {
    app_commands().mAlert(ALERT_ALERT, kMswinAssignUpperLeft, nullptr, doc);
    return;
  }
  const bool master_first = set->m_master && set->mFindMemberByItem(first_item) == 0;
  // A member in the upper left is replaced: the next one takes its view.
  Crdbox view{};
  const bool remembered = !master_first && first->gc;
  if (remembered) {
    const Crdbox& b = first->gc->world_box;
    view = {{std::min(b.first.x, b.last.x), std::min(b.first.y, b.last.y)},
            {std::max(b.first.x, b.last.x), std::max(b.first.y, b.last.y)}};
  }
  const int used = set->mUsedMemberCount();
  int highest = 0;
  for (int i = 1; i < group->mCount(); ++i) highest = std::max(highest, set->mFindMemberByItem(mswin_shown_item(group->mMember(i))));
  int next = highest <= 0 || highest >= used ? 1 : highest + 1;
  for (int i = master_first ? 1 : 0; i < group->mCount() && next <= used; ++i, ++next) {
    Gvrwin* sub = group->mMember(i);
    Wsitem* shown = mswin_shown_item(sub);
    // An empty sub-window stays empty; its member is passed over.
    if (!shown) continue;
    Wsitem* item = mset_member_item_of_kind(set, next, shown->mType());
    for (int32_t kind : {WS_KIND_SCAN, WS_KIND_FILTERED, WS_KIND_GAUSSIAN})
      if (!item) item = mset_member_item_of_kind(set, next, kind);
    if (item) item->mShowInWindow(sub, kMswinPageShowMode, kMswinClaimKind);
  }
  if (master_first) {
    fun_exec_cmd(VCMD_ALL_SAME, first, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  } else if (remembered) {
    vgi_fit_rect(first->gc, view, 1, panel_slot_aspect(first));
    skel_redraw_all(first);
    panel_sync_group_view(first, 0, 0, 0);
  } else {
    fun_exec_cmd(VCMD_ALL_AT_CURSOR, first, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// The sub-window panel

void mset_configure_subwindows(MatchSet* set) {
  Wsitem* item = set ? set->m_item : nullptr;
  if (!item) return;
  const bool top_level = item->mType() == WS_KIND_EXPERIMENT && !item->mGetExperimentItem(false);
  if (top_level && set->m_treelevel < 2) {
    ConfigureMsetSubwindows::mOpenFor(set);
    return;
  }
  // What every item does: the item's own call lands here, so the workset's
  // configuration is called past it.
  item->Wsitem::mUpdateWindowTools();
}

// ---------------------------------------------------------------------------
// At a master spot

int MatchSet::mCenterImages(int masterSpot, bool exact) {
  MasterSpotView at;
  bool shown = false;
  const bool found = mswin_master_spot(*this, masterSpot, &shown, &at);
  if (!shown) {
    app_commands().mAlert(ALERT_ALERT, kMswinCenterFailed, kMswinCenterFailedDetail, mGetDisplayWindow(false));
    return -1;
  }
  if (!found) return -1;
  if (exact) {
    const int r = vgi_set_scale_center(at.window->gc, {kMswinExactScale, kMswinExactScale}, at.real, 0);
    skel_redraw_all(at.window);
    panel_sync_group_view(at.window, 0, 0, 0);
    return r;
  }
  const int r = fun_exec_cmd(VCMD_AT_CURSOR, at.window, &at.pixel, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  // With auto_all_same the command itself carried the view to the group.
  if (!mset_window_preference(kMswinPrefAutoAllSame)) panel_sync_group_view(at.window, 0, 0, 0);
  return r;
}

int MatchSet::mShowMatchOfMasterSpot(int masterSpot) {
  MasterSpotView at;
  bool shown = false;
  if (!mswin_master_spot(*this, masterSpot, &shown, &at)) return -1;
  return fun_exec_cmd(MCMD_SHOW_MATCH, at.window, &at.pixel, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}
