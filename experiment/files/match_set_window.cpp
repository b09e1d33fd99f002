// The experiment window: finding it and the sub-windows of the gels, laying
// it out when it is shown, and the layout that the tools which rearrange it
// record when they start and put back when they close.
#include "experiment/files/match_set_window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "shell/item_list.h"
#include "viewing/subwindow_layout.h"
#include "window/images/image_view.h"
#include "window/services/panel_services.h"
#include "window/services/shell_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

// The file items' show mode that sets the view up for the whole image.
constexpr int kMswinShowPrepareView = 1;

// Holds the menu refreshes back while the window is rebuilt and gives them
// back as they were, also when a step throws.
class MswinMenuHold {
 public:
  MswinMenuHold() : held_(skel_menu_updates_held()) { skel_suppress_menu_update(true); }
  ~MswinMenuHold() { skel_suppress_menu_update(held_); }
  MswinMenuHold(const MswinMenuHold&) = delete;
  MswinMenuHold& operator=(const MswinMenuHold&) = delete;

 private:
  bool held_;
};

bool mswin_registered(const Gvrwin* w) {
  for (Gvrwin* r : gfx_window_list(false))
    if (r == w) return true;
  return false;
}

// Whether the window shows the experiment item: it is the experiment's
// window, set up for it.
bool mswin_shows_item(Gvrwin* w, const Wsitem* item) { return w && item && w->mGetSlot(SLOT_CURRENT)->item == item; }

// A cached window counts while it is open and still the experiment's (a
// closed window leaves only its address behind).
bool mswin_still_display(Gvrwin* w, const Wsitem* item) {
  return w && mswin_registered(w) && (!item || mswin_shows_item(w, item));
}

// The document window of the window that shows the item.
Gvrwin* mswin_item_window(const Wsitem* item) {
  Gvrwin* w = item ? ws_item_window(item) : nullptr;
  if (!w) return nullptr;
  Gvrwin* doc = w->mGetDocumentWindow();
  return doc ? doc : w;
}

Gvrwin* mswin_current_window(const MatchSet& set) {
  if (mswin_still_display(set.m_displayWindow, set.m_item)) return set.m_displayWindow;
  return mswin_item_window(set.m_item);
}

// A fresh window's group starts as one empty sub-window.
void mswin_reset_group(Gvrwin* window) {
  if (WindowGroup* group = window ? window->mGetGroup() : nullptr) group->mRetile(1, 1);
}

// A view read from a file is used only when it is one.
bool mswin_view_usable(const Savemap& m) {
  return std::isfinite(m.center.x) && std::isfinite(m.center.y) && std::isfinite(m.scale.x) &&
         std::isfinite(m.scale.y) && m.scale.x > 0 && m.scale.y > 0;
}

// The display state read from a file, with what cannot be shown reset.
ImgState mswin_usable_state(const ImgState& saved) {
  ImgState s = saved;
  s.mValidate();
  if (!std::isfinite(s.mincon) || !std::isfinite(s.maxcon)) {
    s.mincon = s.maxcon = 0;
    s.state &= ~uint32_t(ImgState::FRACTIONS_SET);
  }
  if (s.state & ImgState::GAMMA_SET) s.mSetGamma(std::isfinite(s.gamma) ? s.gamma : 1.0);
  if (s.state & ImgState::ASPECT_SET) s.mSetAspect(std::isfinite(s.aspect) ? s.aspect : 1.0);
  return s;
}

// The member's item of a recorded entry: the saved kind, else the gel
// image, else the gel spots.
Wsitem* mswin_recorded_item(const MatchSet& set, const SubwinConfig& c) {
  int32_t kind = c.m_itemType;
  if (kind == kMswinOldGelSpotsKind && set.m_desc_ver < kMsetFormatVersion) kind = WS_KIND_GAUSSIAN;
  if (Wsitem* item = mset_member_item_of_kind(&set, c.m_midx, kind)) return item;
  if (Wsitem* item = set.mGetMemberGimItem(c.m_midx)) return item;
  return set.mGetMemberGspItem(c.m_midx);
}

}  // namespace

bool mset_window_preference(const char* key) {
  const std::string text = app_shell().mConfigString(key);
  if (!text.empty()) return gvr_config_flag(key);
  // The preference table's defaults.
  const std::string k = key ? key : "";
  return k == kMswinPrefAutoAllSame || k == kMswinPrefSaveLayout || k == kMswinPrefShowScans;
}

Wsitem* mset_member_item_of_kind(const MatchSet* set, int number, int32_t kind) {
  if (!set) return nullptr;
  switch (kind) {
    case WS_KIND_SCAN: return set->mGetMemberScanItem(number);
    case WS_KIND_FILTERED: return set->mGetMemberGimItem(number);
    case WS_KIND_GAUSSIAN: return set->mGetMemberGspItem(number);
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// The window and the sub-windows of the gels

Gvrwin* MatchSet::mGetDisplayWindow(bool create) {
  if (!mswin_still_display(m_displayWindow, m_item)) {
    // Alerts are not to be placed at a window that is gone.
    if (m_displayWindow && m_alertPlacement.window == m_displayWindow) m_alertPlacement.mClear();
    m_displayWindow = mswin_item_window(m_item);
  }
  if (!m_displayWindow && create) {
    m_displayWindow = gvrwin_new_document(m_item ? m_item->mDisplayName().c_str() : "", nullptr);
    // The sub-windows each keep their own view: the document has nothing
    // to scroll.
    if (m_displayWindow && !mset_window_preference(kMswinPrefAutoAllSame))
      gvrwin_show_scroll_bars(m_displayWindow, false);
  }
  if (m_displayWindow) m_alertPlacement.mCentreOn(m_displayWindow);
  return m_displayWindow;
}

Gvrwin* MatchSet::mGetMemberSubwindow(int number) const {
  GelSpots* gs = mGetMemberGelSpots(number);
  Gvrwin* window = gs ? mswin_current_window(*this) : nullptr;
  WindowGroup* group = window ? window->mGetGroup() : nullptr;
  if (!group) return nullptr;
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* sub = group->mMember(i);
    if (!sub) continue;
    // The gel spots item shown, or the one beside the scan or gel image shown.
    Wsitem* spots = sub->mGetSlotItem(WS_KIND_GAUSSIAN, 0, SLOT_CURRENT);
    if (spots && spots->mGetGelSpots() == gs) return sub;
  }
  return nullptr;
}

void MatchSet::mRedrawMemberSubwindow(int number) {
  if (Gvrwin* sub = mGetMemberSubwindow(number)) skel_expose_all(sub);
}

void MatchSet::mRedrawMemberSubwindows() {
  for (int n = m_master ? 0 : 1; n <= mUsedMemberCount(); ++n) mRedrawMemberSubwindow(n);
}

// ---------------------------------------------------------------------------
// Laying the window out

Gvrwin* MatchSet::mShowWindow(Gvrwin* window, int claimMode) {
  if (!window) window = mGetDisplayWindow(true);
  if (!window) return nullptr;
  const bool set_up = mswin_shows_item(window, m_item);
  if (!set_up) {
    mswin_reset_group(window);
    mInstallWindowTools(window, false);
  }
  {
    MswinMenuHold hold;
    gvrwin_raise(window);
    if (m_item) window->mAssignItem(m_item, claimMode, SLOT_CURRENT);
    m_displayWindow = window;
    m_alertPlacement.mCentreOn(window);
    // A layout recorded for the last save is the window as it was then.
    const bool recorded = m_subwinSave && !m_subwinSave->empty() && !m_subwinRecordedForFile;
    const bool put_back = recorded && mset_window_preference(kMswinPrefSaveLayout) && m_treelevel < 2;
    // A layout read with the experiment that is not put back would come
    // back when the first tool that rearranges the window closes: the tool
    // records only when nothing is recorded.
    if (recorded && !put_back && !set_up) mDiscardSubwinConfig();
    if (!put_back || !mRestoreSubwinConfig(window)) {
      WsItemList list;
      mset_collect_files(this, list, false, true);
      std::vector<Wsitem*> items;
      for (Wsitem* item : list.mItems())
        if (item) items.push_back(item);
      std::stable_sort(items.begin(), items.end(), ws_item_key_less);
      int rows = 1, columns = 1;
      gfx_grid_shape(int(items.size()), &rows, &columns);
      mArrangeSubwindows(window->mGetGroup(), rows, columns, items, kMswinClaimKind);
      window->mActivateDocumentTools();
    }
  }
  WindowGroup* group = window->mGetGroup();
  Gvrwin* first = group ? group->mMember(0) : nullptr;
  if (first) gvrwin_activate(first, true);
  // The sets read with the experiment are worked out again over the gels
  // now shown, and the ones that no longer hold are named.
  if (m_analysisSets) m_analysisSets->mWindowShown(&m_alertPlacement);
  return first;
}

void MatchSet::mArrangeSubwindows(WindowGroup* group, int rows, int columns, const std::vector<Wsitem*>& items,
                                  int claimMode) {
  if (!group) return;
  group->mRetile(rows, columns);
  group->selected = group->previous = group->last_clicked = -1;
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* sub = group->mMember(i);
    if (!sub) continue;
    Wsitem* item = std::size_t(i) < items.size() ? items[std::size_t(i)] : nullptr;
    if (item)
      item->mShowInWindow(sub, kMswinShowPrepareView, claimMode);
    else
      sub->mClearSlot(true, SLOT_CURRENT);
  }
  if (group->owner) group->owner->mActivateGroupMember(0);
  m_flags |= MSET_LAYOUT_CHANGED;
}

// ---------------------------------------------------------------------------
// The recorded layout

void MatchSet::mSaveSubwinConfig() {
  // A layout recorded for the last save is no layout the user had when the
  // tool started.
  if (m_subwinRecordedForFile) mDiscardSubwinConfig();
  if (m_subwinSave && !m_subwinSave->empty()) return;
  Gvrwin* window = mGetDisplayWindow(false);
  WindowGroup* group = window ? window->mGetGroup() : nullptr;
  if (!group || group->mCount() == 0) return;
  auto layout = std::make_unique<std::vector<SubwinConfig>>();
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* sub = group->mMember(i);
    SlotRecord* slot = sub ? sub->mGetSlot(SLOT_CURRENT) : nullptr;
    Wsitem* item = slot ? slot->item : nullptr;
    const int number = mFindMemberByItem(item);
    if (number < 0) continue;
    SubwinConfig c;
    c.mSetDefault();
    c.m_wn = i;
    c.m_midx = int16_t(number);
    c.m_itemType = item->mType();
    if (sub->gc) c.m_savemap = {view_centre(sub->gc), view_pixel_size(sub->gc)};
    c.m_imgstate = slot->state;
    layout->push_back(c);
  }
  m_subwinSave = std::move(layout);
  m_save_nrows = group->rows;
  m_save_ncols = group->columns;
}

bool MatchSet::mRestoreSubwinConfig(Gvrwin* window) {
  if (!m_subwinSave) return false;
  if (!window) window = mGetDisplayWindow(false);
  if (!window || !window->mGetGroup()) return false;
  if (!mswin_shows_item(window, m_item)) {
    mswin_reset_group(window);
    mInstallWindowTools(window, false);
  }
  WindowGroup* group = window->mGetGroup();
  // The grid size comes from a file: it keeps to the grid's limits.
  group->mRetile(std::clamp(m_save_nrows, 1, kSubwinMaxRows), std::clamp(m_save_ncols, 1, kSubwinMaxColumns));
  for (const SubwinConfig& c : *m_subwinSave) {
    Gvrwin* sub = c.m_wn >= 0 && c.m_wn < group->mCount() ? group->mMember(c.m_wn) : nullptr;
    if (!sub || !mFindMember(c.m_midx)) continue;
    Wsitem* item = mswin_recorded_item(*this, c);
    if (!item) continue;
    sub->mAssignItem(item, kMswinClaimKind, SLOT_CURRENT);
    if (vgc* g = panel_setup_image_view(sub)) {
      const bool set = mswin_view_usable(c.m_savemap) &&
                       vgi_set_scale_center(g, c.m_savemap.scale, c.m_savemap.center, 0) == 0;
      if (!set) vgi_fit_image(g, 0, panel_slot_aspect(sub));
    }
    sub->mSetImgState(mswin_usable_state(c.m_imgstate), false, SLOT_CURRENT);
    skel_redraw_all(sub);
  }
  if (window->mHasDocumentTools()) window->mActivateDocumentTools();
  mDiscardSubwinConfig();
  return true;
}

void MatchSet::mDiscardSubwinConfig() {
  m_subwinSave.reset();
  m_save_nrows = 0;
  m_save_ncols = 0;
  m_subwinRecordedForFile = false;
}

void MatchSet::mUpdateSubwinConfig() {
  if (!mset_window_preference(kMswinPrefSaveLayout)) {
    mDiscardSubwinConfig();
    return;
  }
  // With members left out the window shows less than the experiment holds.
  if (m_skippedMembers != 0) return;
  // A tool's record is the user's layout and is kept; one made for an
  // earlier save is made again from the window as it is.
  const bool recorded = m_subwinSave && !m_subwinSave->empty() && !m_subwinRecordedForFile;
  mSaveSubwinConfig();
  if (!recorded && m_subwinSave) m_subwinRecordedForFile = true;
}
