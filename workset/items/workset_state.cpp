#include "workset/items/workset_state.h"

#include "workset/items/wsitem.h"

WorksetState::WorksetState() {
  // Lists must be able to watch items before the first item exists.
  ws_register_list_services();
}

WorksetState::~WorksetState() = default;

WorksetState& ws_state() {
  static WorksetState state;
  return state;
}

void ws_reset_state() {
  WorksetState& s = ws_state();
  ws_destroy_root();
  s.names.clear();
  s.group_candidates.clear();
  s.pending.mClear();
  s.after_walks.clear();
  s.next_identity = 1;
  s.busy = 0;
  s.flushing = false;
  s.window_claim_callback = nullptr;
  s.gel_spots_claim_callback = nullptr;
  s.version_always = false;
  s.exposure_always = false;
  ws_register_list_services();
}

namespace {

// Whether the item or one of the items above it is being destroyed.
bool dying_here_or_above(const Wsitem* item) {
  for (const Wsitem* i = item; i; i = i->mParentNode() == i ? nullptr : i->mParentNode())
    if (i->mIsDying()) return true;
  return false;
}

}  // namespace

void ws_request_group_deletion(Wsitem* top) {
  WorksetState& s = ws_state();
  if (!top || top == s.root || dying_here_or_above(top)) return;
  if (s.busy > 0) {
    s.pending.mAdd(top);
    return;
  }
  if (top->mCountHolds(true) == 0) ws_delete_item(top);
}

void ws_enter_busy() { ++ws_state().busy; }

void ws_leave_busy() {
  WorksetState& s = ws_state();
  if (--s.busy > 0 || s.flushing) return;
  s.flushing = true;
  // A group may have got a hold again since its deletion was asked for.
  while (Wsitem* top = s.pending.mTakeFirst())
    if (!dying_here_or_above(top) && top->mCountHolds(true) == 0) ws_delete_item(top);
  // Taken out first: a function run here may ask for another.
  while (!s.after_walks.empty()) {
    void (*run)() = s.after_walks.front();
    s.after_walks.erase(s.after_walks.begin());
    run();
  }
  s.flushing = false;
}

void ws_after_walks(void (*run)()) {
  WorksetState& s = ws_state();
  if (s.busy > 0 || s.flushing) {
    s.after_walks.push_back(run);
    return;
  }
  run();
}

WsBusyScope::WsBusyScope() { ws_enter_busy(); }
WsBusyScope::~WsBusyScope() { ws_leave_busy(); }
