/*
 * Keeps one process-wide pointer to the registered match view and hands out a built-in fallback
 * while it is null.
 */
#include "detection/spot_match_view.h"

namespace {

struct MatchViewState {
  GspMatchView fallback;
  GspMatchView* current = nullptr;
};
MatchViewState& mview_state() {
  static MatchViewState s;
  return s;
}

}  // namespace

GspMatchView& gsp_match_view() {
  MatchViewState& s = mview_state();
  return s.current ? *s.current : s.fallback;
}

void gsp_set_match_view(GspMatchView* view) { mview_state().current = view; }
