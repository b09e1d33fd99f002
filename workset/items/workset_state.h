// The workset's own state: the root, the numbers that name items, the
// deletions that wait for a walk over claims to end, and the settings that
// start-up gives. One record, one reset.
#pragma once
#include <cstdint>
#include <vector>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "shell/item_list.h"

class Wsitem;

struct WorksetState {
  WorksetState();
  ~WorksetState();

  Wsitem* root = nullptr;
  // Every item the root reaches, by name: the searches by name (the same
  // document open twice, free versions, gel and version nodes) look here
  // instead of walking the whole tree. The items keep it current as they
  // join, leave and are renamed.
  std::unordered_multimap<std::string, Wsitem*> names;
  // The version and gel nodes of the tree that may have been left empty:
  // each one that joins the tree or loses a child. The sweep of empty
  // groups looks at these instead of at every item.
  std::unordered_set<Wsitem*> group_candidates;
  uint32_t next_identity = 1;
  // Walks over claims (and item destructions) under way. Groups whose last
  // hold went meanwhile wait in pending until the outermost one ends.
  int busy = 0;
  bool flushing = false;
  WsItemList pending{false};
  // Functions that wait for the walks under way to end (a panel that must
  // free itself from inside a claim notice).
  std::vector<void (*)()> after_walks;
  ws_watch_callback window_claim_callback = nullptr;
  // The gel spots' callback for the watch a scan carries for the Gaussian
  // image of its gel; null until the spot detection registers it.
  ws_watch_callback gel_spots_claim_callback = nullptr;
  // File names always carry the version (exposure) qualifier of kinds that
  // number by version (exposure); start-up switches both on.
  bool version_always = false;
  bool exposure_always = false;
};

WorksetState& ws_state();
// Back to the state of a fresh start; the root and its items are deleted.
void ws_reset_state();

// A group whose last hold went: deleted now, or when the walks under way end.
void ws_request_group_deletion(Wsitem* top);
// Counts a walk for as long as it lives; the outermost deletes the groups
// that wait.
class WsBusyScope {
 public:
  WsBusyScope();
  ~WsBusyScope();
  WsBusyScope(const WsBusyScope&) = delete;
  WsBusyScope& operator=(const WsBusyScope&) = delete;
};
void ws_enter_busy();
void ws_leave_busy();
// Runs the function once the walks under way have ended, at once when none is.
void ws_after_walks(void (*run)());

// Sets the item lists' services to the workset's (done before the first
// item is made).
void ws_register_list_services();
