/*
 * Moves a review panel to the lower right of the work area and fits the experiment's window into
 * the space left of it. The experiment window's old box is saved first, then events are handled
 * for a short time so that earlier moves can settle. Both windows are looked up again after that,
 * since handling events can close them.
 */
#include "viewing/tools/review_windows.h"

#include <cstdint>

#include "experiment/match_set.h"
#include "panels/panel_base.h"
#include "platform/message_queue.h"
#include "window/panels/panel_desc.h"
#include "window/windows/event_polling.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"

namespace {

// The settling before the windows move.
constexpr uint64_t kReviewSettleMs = 300;
constexpr int kReviewSettleEvents = 10;
constexpr uint32_t kReviewSettleSleepMs = 10;
constexpr int kReviewQuitting = -2;

bool both_shown(MatchSet* experiment, CPanel* panel, Gvrwin** window, Gvrwin** panelWindow) {
  *window = experiment ? experiment->mGetDisplayWindow(false) : nullptr;
  pnl* record = panel ? panel->mGetRecord() : nullptr;
  *panelWindow = record ? record->window : nullptr;
  return *window && (*window)->win && *panelWindow && (*panelWindow)->win;
}

}  // namespace

bool review_place_windows(MatchSet* experiment, CPanel* panel, Imgbox* saved) {
  Gvrwin* w = nullptr;
  Gvrwin* pw = nullptr;
  if (!both_shown(experiment, panel, &w, &pw)) return false;
  *saved = w->win->screen_box;
  // The backend's clock, so that a virtual one passes too.
  const uint64_t until = plat::tickCount() + kReviewSettleMs;
  while (plat::tickCount() < until) {
    if (skel_poll_events(kReviewSettleEvents, 0) == kReviewQuitting) break;
    plat::sleepFor(kReviewSettleSleepMs);
  }
  // A window has gone while events were handled: nothing is moved, but *saved is already filled,
  // so the answer is true.
  if (!both_shown(experiment, panel, &w, &pw)) return true;
  // Screen boxes count y up from the bottom of the screen.
  const Imgbox area = gfx_work_area();
  const Imgbox pb = pw->win->screen_box;
  const int width = pb.last.x - pb.first.x + 1, height = pb.last.y - pb.first.y + 1;
  Imgbox pin{}, win{};
  gfx_frame_insets(&pin, panel->mOpenFlags());
  gfx_frame_insets(&win, w->creation_flags);
  Imgbox box{};
  box.last.x = area.last.x - pin.last.x;
  box.first.x = box.last.x - width + 1;
  box.first.y = area.first.y + pin.first.y;
  box.last.y = box.first.y + height - 1;
  pw->mSetScreenRect(box);
  Imgbox rest{};
  rest.first.x = area.first.x + win.first.x;
  // Leaves room for both frames. With a panel starting at x = 1312 and insets of 8, the window
  // ends at 1312 - 8 - 1 - 8 = 1295, and the two frames touch without overlap.
  rest.last.x = box.first.x - pin.first.x - 1 - win.last.x;
  rest.first.y = area.first.y + win.first.y;
  rest.last.y = area.last.y - win.last.y;
  // When the panel leaves no room, the experiment's window stays where it was.
  if (rest.last.x > rest.first.x && rest.last.y > rest.first.y) w->mSetScreenRect(rest);
  return true;
}
