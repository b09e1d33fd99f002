// The panel toolkit's watches on workset items: a modeless panel attached to
// an item hears of its changes and closes when it goes. Declared in
// workset/workset_install.h.
#include "panels/panel_item_claims.h"
#include "workset/workset_install.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

class WorksetPanelClaims : public PanelItemClaims {
 public:
  bool mWatch(Wsitem* item, ws_watch_callback cb, void* owner) override {
    if (!item || !cb) return false;
    return item->mAddClaim(cb, owner, WS_CLAIM_WATCH, "panel") >= 0;
  }
  void mRelease(Wsitem* item, ws_watch_callback cb, void* owner) override {
    if (item) item->mReleaseClaim(cb, owner);
  }
  bool mHasClaim(const Wsitem* item, ws_watch_callback cb, const void* owner) override {
    return item && item->mFindClaimOwner(cb, owner) != nullptr;
  }
  std::string mItemName(const Wsitem* item) override { return item ? item->mName() : ""; }
  void mAfterNotices(void (*run)()) override { ws_after_walks(run); }
};

WorksetPanelClaims g_panel_claims;

}  // namespace

void ws_register_panel_claims() { panel_set_item_claims(&g_panel_claims); }
