#include "overlays/overlay_window_handlers.h"

#include <algorithm>
#include <optional>

#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "overlays/overlay_clipboard.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/volumes/volume_report_manager.h"
#include "platform/device_context.h"
#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_list.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

// An exposed area is drawn again one image pixel wider on every side: the
// outlines of shapes run along pixel edges.
constexpr int32_t kExposeImageMargin = 1;

// The window draws into its device only within the region of the event
// while a handler runs.
class EventClip {
 public:
  EventClip(vgc* g, const Imgbox& region) : g_(g) {
    if (!g_ || !g_->device || !g_->device->dc) return;
    saved_ = g_->device->dc->clip();
    vgi_set_clip(g_, &region);
  }
  ~EventClip() {
    if (g_ && g_->device && g_->device->dc) g_->device->dc->setClip(saved_);
  }
  EventClip(const EventClip&) = delete;
  EventClip& operator=(const EventClip&) = delete;

 private:
  vgc* g_;
  std::optional<plat::Rect> saved_;
};

void draw_tree(CRootOverlay* root, vgc* g) {
  root->mUpdateForView(g);
  root->mDraw(g);
}

// The image's volume report manager when it has one (none is made here).
CVolumeReportManager* manager_of(CRootOverlay* root) {
  OverlayContainer* c = root->mGetContainer();
  return c ? c->mFindManager() : nullptr;
}

// Delete and BackSpace: the selected overlays go, the volumes among them
// relabelled once, and an open volume report follows.
void delete_selected(Gvrwin* window, vgc* g, CRootOverlay* root) {
  try {
    VolumeManagerBatch batch(manager_of(root));
    COverlayDeleteSelected(root);
  } catch (const CTLException& x) {
    app_commands().mAlert(ALERT_ERROR, "Error deleting overlay.", x.text(), window);
  }
  if (OverlayContainer* c = root->mGetContainer()) c->mNotifyChanged();
  skel_expose(window, g, nullptr);
  CVolumeReportManager* manager = manager_of(root);
  if (manager && manager->mViewer()) manager->mRefresh();
}

// Ctrl+V: the paste, then the overlays whose placing was refused go, the
// volumes relabelled once.
void paste(Gvrwin* window, vgc* g, CRootOverlay* root) {
  pasteOverlays(root, g);
  OverlayContainer* c = root->mGetContainer();
  if (c) c->mNotifyChanged();
  {
    VolumeManagerBatch batch(manager_of(root));
    COverlayDeleteCancelled(root);
  }
  if (c) c->mNotifyChanged();
  skel_expose(window, g, nullptr);
}

bool is_control_key(const PanelEvent* e, char lower) {
  return e->mControlDown() && (e->keysym == uint32_t(lower) || e->keysym == uint32_t(lower - 'a' + 'A'));
}

// Ctrl+C, Ctrl+V, Delete and BackSpace are the overlays'; each beeps when
// there is nothing to do.
int key_press(PanelEvent* e, vgc* g, CRootOverlay* root) {
  if (is_control_key(e, 'c')) {
    if (COverlayCountSelected(root) > 0) copySelectedOverlays(root, g);
    else app_commands().mBeep();
    return HANDLER_STOP;
  }
  if (is_control_key(e, 'v')) {
    if (overlay_clipboard_count() > 0) paste(e->window, g, root);
    else app_commands().mBeep();
    return HANDLER_STOP;
  }
  if (!e->mIsDeleteKey()) return HANDLER_GO_ON;
  if (COverlayCountSelected(root) > 0) delete_selected(e->window, e->gc, root);
  else app_commands().mBeep();
  return HANDLER_STOP;
}

// A document window brought to the front as a whole (by its title bar) has
// the keyboard itself, not one of its tiles; its keys are those of the tile
// the user looks at, its current one, while the overlays' handler is on it
// (the document window may show the gel's item as well, in its own view).
Gvrwin* current_tile(const Gvrwin* document) {
  if (document->mType() != WT_DOCUMENT) return nullptr;
  WindowGroup* group = document->mGetGroup();
  Gvrwin* tile = group ? group->mSelectedMember(true) : nullptr;
  if (!tile || tile == document || !gvrwin_slot_item(tile)) return nullptr;
  return tile->mFindEventHandler(overlayEventHandler, nullptr) ? tile : nullptr;
}

// Every member window of every window group.
template <class Visit>
void for_each_group_window(Visit visit) {
  WindowListPtr all = gvrwin_list_all();
  if (!all) return;
  for (Gvrwin* w : *all)
    if (w) visit(w);
}

// The image services of the program with one addition: a window that is
// given an image view gets the overlays' draw handler.
class OverlayImageServices : public ImageServices {
 public:
  void mWrap(ImageServices* inner) { inner_ = inner; }
  bool mItemHeader(const Wsitem* item, ImageHeader* out) override { return inner_->mItemHeader(item, out); }
  double mSlotAspect(const Gvrwin* window) override { return inner_->mSlotAspect(window); }
  void mViewAttached(Gvrwin* window) override {
    inner_->mViewAttached(window);
    if (overlay_window_shows_image(window)) COverlayInstallDrawHandler(window);
  }
  void mExchangeItems(Gvrwin* a, Gvrwin* b) override { inner_->mExchangeItems(a, b); }
  float mPercentZoom() override { return inner_->mPercentZoom(); }
  float mPercentPan() override { return inner_->mPercentPan(); }
  bool mAutoImitateZoom() override { return inner_->mAutoImitateZoom(); }
  bool mAutoAllSame() override { return inner_->mAutoAllSame(); }
  Crdloc mGelPositionOffset(const Gvrwin* a, const Gvrwin* b, const Crdloc& point) override {
    return inner_->mGelPositionOffset(a, b, point);
  }
  int mChannelCount(vgc* g) override { return inner_->mChannelCount(g); }
  bool mSelectChannel(vgc* g, int channel) override { return inner_->mSelectChannel(g, channel); }
  void mSaveChannel(vgc* g, int channel) override { inner_->mSaveChannel(g, channel); }

 private:
  ImageServices* inner_ = nullptr;
};

struct WindowHandlersState {
  OverlayImageServices images;
};
WindowHandlersState g_window_handlers;

}  // namespace

CRootOverlay* overlay_window_tree(const Gvrwin* window) {
  Wsitem* item = gvrwin_slot_item(window);
  auto* data = item ? dynamic_cast<WsOverlayDataItem*>(item->mFindDescendant(WS_KIND_OVERLAY, 0)) : nullptr;
  return data ? dynamic_cast<CRootOverlay*>(data->mGetOverlays()) : nullptr;
}

bool overlay_window_shows_image(const Gvrwin* window) {
  const Wsitem* item = gvrwin_slot_item(window);
  if (!item) return false;
  const int32_t type = item->mType();
  return type == WS_KIND_SCAN || type == WS_KIND_FILTERED || type == WS_KIND_GAUSSIAN;
}

int overlayDrawHandler(PanelEvent* e, HandlerEntry* /*entry*/) {
  if (!e || !e->window) return 0;
  if (e->type == PE_REMOVED) {
    // The event handler goes with the drawing: hovering over overlays that
    // are not drawn would show nothing.
    if (e->window->mRemoveEventHandler(overlayEventHandler, nullptr)) gvrwin_set_default_cursor(e->window, SK_NormCursor);
    return 0;
  }
  vgc* g = e->gc ? e->gc : e->window->gc;
  if (!g) return 0;
  CRootOverlay* root = overlay_window_tree(e->window);
  if (!root) return 0;
  EventClip clip(g, e->region);
  switch (e->type) {
    case PE_REDRAW:
    case PE_RESIZE:
    case PE_FRAME_BUTTON:
      draw_tree(root, g);
      break;
    case PE_EXPOSE: {
      CImageRect area = CImageRect(CWindowRect(e->region, true), g->view);
      area = CImageRect(std::max(area.m_top, area.m_bottom) + kExposeImageMargin,
                        std::min(area.m_left, area.m_right) - kExposeImageMargin,
                        std::max(area.m_left, area.m_right) + kExposeImageMargin,
                        std::min(area.m_top, area.m_bottom) - kExposeImageMargin);
      root->mUpdateForView(g);
      root->mRedrawInRect(g, area);
      break;
    }
  }
  return 0;
}

int overlayEventHandler(PanelEvent* e, HandlerEntry* entry) {
  if (!e || !e->window) return HANDLER_GO_ON;
  if (e->window->mType() == WT_DOCUMENT) {
    if (e->type != PE_KEY_PRESS) return HANDLER_GO_ON;
    Gvrwin* tile = current_tile(e->window);
    if (!tile) return HANDLER_GO_ON;
    PanelEvent at_tile = *e;
    at_tile.window = tile;
    at_tile.gc = tile->gc;
    return overlayEventHandler(&at_tile, entry);
  }
  if (!gvrwin_slot_item(e->window)) {
    if (e->type == PE_KEY_PRESS) app_commands().mBeep();
    return HANDLER_GO_ON;
  }
  CRootOverlay* root = overlay_window_root(e->window);
  vgc* g = e->gc ? e->gc : e->window->gc;
  if (!root || !g) return HANDLER_GO_ON;
  switch (e->type) {
    case PE_MOTION:
      overlay_hover_at(e->window, g, root, CWindowPoint(e->x, e->y));
      return HANDLER_GO_ON;
    case PE_KEY_PRESS:
      return key_press(e, g, root);
    case PE_HIGHLIGHT_ON:
    case PE_HIGHLIGHT_OFF:
    case PE_ACTIVATE:
    case PE_DEACTIVATE:
      draw_tree(root, g);
      return HANDLER_GO_ON;
  }
  return HANDLER_GO_ON;
}

bool COverlayInstallDrawHandler(Gvrwin* window) {
  if (!window || window->mFindDrawHandler(overlayDrawHandler, nullptr)) return false;
  window->mAddDrawHandler(overlayDrawHandler, nullptr, 0);
  return true;
}

bool COverlayInstallHandlers(Gvrwin* window, bool redraw) {
  if (!window) return false;
  bool installed = COverlayInstallDrawHandler(window);
  if (installed && redraw) skel_expose_all(window);
  if (!window->mFindEventHandler(overlayEventHandler, nullptr)) {
    window->mPushEventHandler(overlayEventHandler, nullptr, 0);
    installed = true;
  }
  // The keys its document window gets as a whole come to it as well.
  Gvrwin* document = gvrwin_document_window(window);
  if (document && document != window && !document->mFindEventHandler(overlayEventHandler, nullptr))
    document->mPushEventHandler(overlayEventHandler, nullptr, 0);
  return installed;
}

bool COverlayInstallOnImageWindows(bool redraw, const void* group) {
  bool found = false;
  for_each_group_window([&](Gvrwin* w) {
    if (!overlay_window_shows_image(w)) return;
    COverlayInstallHandlers(w, redraw);
    if (!group || w->mGetGroup() == group) found = true;
  });
  return found;
}

bool COverlayWindowOpened(Gvrwin* window) {
  if (!window || window->mType() != WT_TILE) return false;
  // The event handler only while the overlays take the image windows'
  // events (an overlay tool on the button): otherwise its Delete, BackSpace
  // and hovering would reach past the tool that holds the button.
  bool events_on = false;
  for_each_group_window([&](Gvrwin* w) {
    if (w != window && w->mFindEventHandler(overlayEventHandler, nullptr)) events_on = true;
  });
  return events_on ? COverlayInstallHandlers(window, false) : COverlayInstallDrawHandler(window);
}

void COverlayRemoveEventHandlers() {
  auto remove = [](Gvrwin* w) {
    if (w && w->mRemoveEventHandler(overlayEventHandler, nullptr)) gvrwin_set_default_cursor(w, SK_NormCursor);
  };
  // The top-level windows as well as the members of the groups.
  for (Gvrwin* w : gfx_window_list(false)) remove(w);
  for_each_group_window(remove);
}

void overlays_install_image_hook() {
  ImageServices& now = image_services();
  if (&now == &g_window_handlers.images) return;
  g_window_handlers.images.mWrap(&now);
  image_set_services(&g_window_handlers.images);
}
