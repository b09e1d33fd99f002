// Each module of the window layer keeps its mutable state in one record of
// its own with one reset; skel_reset_window_layer (layer_reset.h) runs them
// all.
#pragma once
#include <memory>

// Puts a module's record back to its initial state in place (records may be
// too large to build a fresh one on the stack).
template <class State>
void reset_module_state(State& state) {
  std::destroy_at(&state);
  std::construct_at(&state);
}
