// What a panel asks of the workset about the one item it may watch. The
// workset sits above the panel toolkit, so it registers its implementation
// at start-up; until then no item accepts a watch and a panel keeps none.
#pragma once
#include <string>

#include "window/services/workset_services.h"

// The notices a watching panel hears. Destroyed and closed end the
// attachment; changed and redraw ask the panel to show the item again.
enum : int {
  PANEL_ITEM_DESTROYED = 1,
  PANEL_ITEM_CHANGED = 2,
  PANEL_ITEM_WRITTEN = 3,
  PANEL_ITEM_REDRAW = 5,
  PANEL_ITEM_CLOSED = 6,
};

class PanelItemClaims {
 public:
  virtual ~PanelItemClaims() = default;
  // Adds a watch claim (callback, owner) on the item; false when the item
  // refuses it.
  virtual bool mWatch(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*owner*/) { return false; }
  virtual void mRelease(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*owner*/) {}
  virtual bool mHasClaim(const Wsitem* /*item*/, ws_watch_callback /*cb*/, const void* /*owner*/) {
    return false;
  }
  // The item's name as titles show it.
  virtual std::string mItemName(const Wsitem* /*item*/) { return {}; }
  // Runs the function once every walk over claims under way has ended, at
  // once when none is. A claim callback that must free its owner asks for
  // this: the walk still reads the claim list it is called from.
  virtual void mAfterNotices(void (*run)()) { run(); }
};

PanelItemClaims& panel_item_claims();
// Null returns to the defaults; the caller keeps ownership.
void panel_set_item_claims(PanelItemClaims* claims);
// Back to the defaults.
void panel_item_claims_reset();
