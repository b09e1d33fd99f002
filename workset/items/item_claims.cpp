// Item claims: who uses an item. A watch is told about changes and the
// destruction of the item; a hold also keeps it alive, and the last hold on
// a document group deletes the group.
// Declared in workset/wsitem.h.
#include <exception>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "window/windows/event_routing.h"
#include "workset/items/wsitem.h"
#include "workset/items/workset_state.h"

int Wsitem::mAddClaim(ws_claim_callback callback, void* owner, int kind, const char*) {
  if (!callback) return 0;
  // An item being destroyed has told its claimants already; a claim made now
  // would never hear that it is gone.
  if (m_dying) return 0;
  for (const WsClaim& c : m_claims)
    if (c.callback == callback && c.owner == owner) return 1;
  WsClaim record{callback, owner, kind, m_claimSerial++};
  for (WsClaim& c : m_claims)
    if (!c.callback) {
      c = record;
      return 1;
    }
  m_claims.push_back(record);
  return 1;
}

void Wsitem::mReleaseClaim(ws_claim_callback callback, void* owner) {
  for (WsClaim& c : m_claims) {
    if (c.callback != callback || c.owner != owner || !callback) continue;
    bool hold = c.kind == WS_CLAIM_HOLD;
    c.callback = nullptr;
    c.owner = nullptr;
    c.kind = 0;
    if (!hold || (m_flags & (WS_TEMPORARY | WS_NO_DELETE)) || mCountHolds(false) > 0) return;
    if (Wsitem* top = mGetTopItem()) ws_request_group_deletion(top);
    return;
  }
}

void Wsitem::mNotifyClaims(int event, bool pass_up) {
  if (event == 0) return;
  // Groups whose last hold a callback gives up are deleted only once the
  // walk is over: the group may be the one that is notifying.
  WsBusyScope busy;
  if (event == WS_EVENT_CHANGED && pass_up) {
    if (Wsitem* parent = mGetParent()) {
      bool had = parent->m_flags & WS_NO_UPD_DSP;
      if (m_flags & WS_NO_UPD_DSP) parent->m_flags |= WS_NO_UPD_DSP;
      parent->mNotifyClaims(WS_EVENT_CHANGED, true);
      if (!had) parent->m_flags &= ~WS_NO_UPD_DSP;
    }
  }
  mNotifyWalk(event);
}

void Wsitem::mNotifyWalk(int event) {
  // Claims made by the callbacks of this walk are not called for its event.
  const int32_t limit = m_claimSerial;
  const bool destroyed = event == WS_EVENT_DESTROYED;
  for (std::size_t i = 0; i < m_claims.size(); ++i) {
    WsClaim c = m_claims[i];
    if (!c.callback) continue;
    if (c.serial >= limit) {
      dbg_printf("Claim ignored because of serial number\n");
    } else if (destroyed) {
      // Every claimant must hear that the item is gone, and a destructor
      // cannot pass an exception on.
      try {
        c.callback(event, this, c.owner);
      } catch (const CTLException& e) {
        dbg_printf("%s(): a claimant failed on destruction: %s\n", "mNotifyClaims", e.text());
      } catch (const std::exception& e) {
        dbg_printf("%s(): a claimant failed on destruction: %s\n", "mNotifyClaims", e.what());
      } catch (...) {
        dbg_printf("%s(): a claimant failed on destruction.\n", "mNotifyClaims");
      }
    } else {
      c.callback(event, this, c.owner);
    }
    if (destroyed && i < m_claims.size()) {
      m_claims[i].callback = nullptr;
      m_claims[i].owner = nullptr;
    }
  }
}

void* Wsitem::mFindClaimOwner(ws_claim_callback callback, const void* owner) const {
  for (const WsClaim& c : m_claims)
    if (c.callback && c.callback == callback && (!owner || c.owner == owner)) return c.owner;
  return nullptr;
}

int Wsitem::mClaimCount() const {
  int n = 0;
  for (const WsClaim& c : m_claims)
    if (c.callback) ++n;
  return n;
}

const WsClaim* Wsitem::mClaimAt(int index) const {
  if (index < 0 || index >= int(m_claims.size())) return nullptr;
  return &m_claims[std::size_t(index)];
}

void* Wsitem::mClaimOwnerAt(int index) const {
  const WsClaim* c = mClaimAt(index);
  return c ? c->owner : nullptr;
}

bool Wsitem::mClaimMatches(int index, ws_claim_callback callback, const void* owner, int kind) const {
  const WsClaim* c = mClaimAt(index);
  if (!c) return false;
  if (callback && c->callback != callback) return false;
  if (owner && c->owner != owner) return false;
  if (kind && c->kind != kind) return false;
  return true;
}

int Wsitem::mCountHolds(bool recurse) const {
  int n = 0;
  for (const WsClaim& c : m_claims)
    if (c.callback && c.kind == WS_CLAIM_HOLD) ++n;
  if (!recurse) return n;
  for (const auto& child : m_children)
    if (child) n += child->mCountHolds(true);
  return n;
}

void Wsitem::mExposeWatchingWindows() {
  ws_claim_callback window_cb = ws_window_claim_callback();
  if (!window_cb) return;
  for (std::size_t i = 0; i < m_claims.size(); ++i)
    if (m_claims[i].callback == window_cb && m_claims[i].owner)
      skel_expose_all(static_cast<Gvrwin*>(m_claims[i].owner));
}

Gvrwin* Wsitem::mFindWindow(bool) const {
  ws_claim_callback window_cb = ws_window_claim_callback();
  return window_cb ? static_cast<Gvrwin*>(mFindClaimOwner(window_cb, nullptr)) : nullptr;
}

Gvrwin* ws_item_window(const Wsitem* item) { return item ? item->mFindWindow(false) : nullptr; }

void ws_close_item(Wsitem* item, bool save_first) {
  if (!item || item == ws_state().root) return;
  // A window that shows the item hears of its destruction through its claim
  // and lets its slot go.
  if (save_first && item->mHasChanges(WS_NEEDS_SAVING)) item->mSave();
  ws_delete_item(item);
}

void ws_set_window_claim_callback(ws_claim_callback callback) {
  ws_state().window_claim_callback = callback;
}

ws_claim_callback ws_window_claim_callback() { return ws_state().window_claim_callback; }

void ws_set_gel_spots_claim_callback(ws_claim_callback callback) {
  ws_state().gel_spots_claim_callback = callback;
}

ws_claim_callback ws_gel_spots_claim_callback() { return ws_state().gel_spots_claim_callback; }
