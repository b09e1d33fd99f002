// Helpers for tests of panels that run: control events handed to a panel
// record as the window layer hands them, and a stand-in for the workset's
// item claims whose notices walk the claims the way the workset does.
#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_item_claims.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"

namespace ptest {

// Queues one control event on the record and lets the record's event
// callback handle the queue; the callback's answer.
inline int deliver(pnl* p, int32_t kind, int32_t ident, int32_t value = 0, int32_t extra = 0) {
  panel_push_event(p, kind, nullptr, value, ident, extra);
  return panel_sync_dispatch(p);
}

// Where a panel's window stands on the screen with its frame, as
// "x0,y0 x1,y1" ("" without a window), for comparing places and sizes.
inline std::string window_box(const pnl* p) {
  if (!p || !p->window || !p->window->win) return "";
  const Imgbox& b = p->window->win->outer_screen_box;
  return std::to_string(b.first.x) + "," + std::to_string(b.first.y) + " " + std::to_string(b.last.x) + "," +
         std::to_string(b.last.y);
}

// Items are addresses only: the claims never look inside them.
inline Wsitem* fake_item(int n) {
  static char items[16];
  return reinterpret_cast<Wsitem*>(&items[n]);
}

// Claims on fake items. A notice walks a copy of each claim in order while
// the walk counts as busy; functions asked to run after the notices wait
// for the outermost walk to end. A destroyed item drops its claims and is
// remembered, so that a later release or watch on it counts as a fault.
class NoticeWalkClaims : public PanelItemClaims {
 public:
  struct Claim {
    ws_watch_callback callback;
    void* owner;
  };
  std::map<const Wsitem*, std::vector<Claim>> claims;
  std::map<const Wsitem*, std::string> names;
  std::vector<const Wsitem*> destroyed;
  int busy = 0;
  int faults = 0;  // releases or watches on a destroyed item
  std::vector<void (*)()> after;
  // Called after each claim callback of a walk, while it is still busy.
  std::function<void(const Claim&)> after_each;

  bool mWatch(Wsitem* item, ws_watch_callback cb, void* owner) override {
    if (gone(item)) {
      ++faults;
      return false;
    }
    claims[item].push_back({cb, owner});
    return true;
  }
  void mRelease(Wsitem* item, ws_watch_callback cb, void* owner) override {
    if (gone(item)) {
      ++faults;
      return;
    }
    auto& list = claims[item];
    for (Claim& c : list)
      if (c.callback == cb && c.owner == owner) c = {nullptr, nullptr};
  }
  bool mHasClaim(const Wsitem* item, ws_watch_callback cb, const void* owner) override {
    auto it = claims.find(item);
    if (it == claims.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Claim& c) { return c.callback == cb && c.owner == owner; });
  }
  std::string mItemName(const Wsitem* item) override { return names[item]; }
  void mAfterNotices(void (*run)()) override {
    if (busy == 0) run();
    else after.push_back(run);
  }

  int claimCount(const Wsitem* item) const {
    auto it = claims.find(item);
    if (it == claims.end()) return 0;
    return static_cast<int>(std::count_if(it->second.begin(), it->second.end(),
                                          [](const Claim& c) { return c.callback != nullptr; }));
  }

  void notify(Wsitem* item, int notice) {
    ++busy;
    auto& list = claims[item];
    for (size_t i = 0; i < list.size(); ++i) {
      Claim c = list[i];
      if (!c.callback) continue;
      c.callback(notice, item, c.owner);
      if (after_each) after_each(c);
    }
    if (notice == PANEL_ITEM_DESTROYED) {
      claims.erase(item);
      destroyed.push_back(item);
    }
    if (--busy == 0) {
      std::vector<void (*)()> run;
      run.swap(after);
      for (auto* f : run) f();
    }
  }

 private:
  bool gone(const Wsitem* item) const {
    return std::find(destroyed.begin(), destroyed.end(), item) != destroyed.end();
  }
};

// Registers the claims for one test.
struct ClaimsScope {
  NoticeWalkClaims claims;
  ClaimsScope() { panel_set_item_claims(&claims); }
  ~ClaimsScope() { panel_set_item_claims(nullptr); }
};

}  // namespace ptest
