// What the lower subsystems ask of the overlay trees: the window layer the
// tree of a window and its drawing (the report cells draw it over their
// images), the gel spots the overlay list of an item.
#include "overlays/overlay_services.h"

#include "detection/lasso.h"
#include "detection/overlay_spots.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_tools.h"
#include "overlays/overlay_window_handlers.h"
#include "shell/mouse_buttons.h"
#include "window/menus/guide_panels.h"
#include "window/services/command_services.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/services/app_services.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

WsOverlayDataItem* overlay_item_of(Wsitem* item) {
  return item ? dynamic_cast<WsOverlayDataItem*>(item->mFindDescendant(WS_KIND_OVERLAY, 0)) : nullptr;
}

class TreeOverlayServices : public OverlayServices {
 public:
  COverlay* mFindWindowRoot(Gvrwin* window) override { return overlay_window_root(window); }
  void mDrawOverlay(COverlay* overlay, vgc* target) override {
    if (!overlay || !target) return;
    overlay->mUpdateForView(target);
    overlay->mDraw(target);
  }
  // The guide opens in any case; the select tool takes the button only when
  // the current image group shows an image that takes overlays.
  bool mShowOverlayToolGuide(const void* guide, int32_t code) override {
    WindowGroup* group = gfx_current_image_group();
    Gvrwin* first = group && group->mCount() > 0 ? group->mMember(0) : nullptr;
    bool shows = false;
    for (int i = 0; group && i < group->mCount() && !shows; ++i) shows = overlay_window_shows_image(group->mMember(i));
    if (shows) mouse_assign_command(kOverlayToolMouseRow, OVERLAY_CMD_SELECT_TOOL);
    else app_commands().mAlert(ALERT_ALERT, "Overlays not supported on this image.", nullptr, first);
    return skel_show_guide(static_cast<const GuideDesc*>(guide), code, true) == 0;
  }
};

// The gel spots' view of the overlays. Spots come from volume overlays
// only: until they are listed here, the item answers that it has no list,
// since a list without its volumes would let the gel spots drop every lasso
// spot as one no overlay keeps.
class TreeGelSpotsAccess : public GspOverlayAccess {
 public:
  bool mDeleteOverlayWithLasso(Wsitem* item, const CLasso& lasso) override {
    WsOverlayDataItem* data = overlay_item_of(item);
    auto* root = data ? dynamic_cast<CRootOverlay*>(data->mGetOverlays()) : nullptr;
    if (!root) return false;
    for (int i = 0, n = root->mDirectChildCount(); i < n; ++i) {
      COverlay* o = root->mChildAt(i);
      const CLasso* outline = o && o->mKind() == OverlayKind::Volume ? o->mGetOutline() : nullptr;
      if (!outline || !(*outline == lasso)) continue;
      delete o;
      return true;
    }
    return false;
  }
  bool mRefreshOverlays(Wsitem* item) override {
    WsOverlayDataItem* data = overlay_item_of(item);
    if (!data || !data->mGetOverlays()) return false;
    item->mExposeWatchingWindows();
    return true;
  }
};

struct OverlayServicesState {
  TreeOverlayServices window_layer;
  TreeGelSpotsAccess gel_spots;
};
OverlayServicesState g_overlay_services;

}  // namespace

OverlayServices& overlays_tree_services() { return g_overlay_services.window_layer; }

void overlays_install_tree_services() {
  app_set_overlays(&g_overlay_services.window_layer);
  gsp_set_overlay_access(&g_overlay_services.gel_spots);
}
