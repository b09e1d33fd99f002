#include "security/logon_timeout.h"

#include <algorithm>

#include "platform/message_queue.h"
#include "window/commands/app_flags.h"
#include "window/menus/native_menu.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/panel_event.h"

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;

struct TimeoutState {
  Gvrwin* window = nullptr;
};
TimeoutState g_timeout;

// Milliseconds until the time-out, counted from the last command or input;
// 0 when it has passed.
int64_t remaining_ms() {
  const int64_t now = int64_t(plat::tickCount());
  const int64_t last = gfx_last_command_time() * kMsPerSecond;
  const int64_t limit = int64_t(app_security().mTimeoutMinutes()) * kSecondsPerMinute * kMsPerSecond;
  return std::max<int64_t>(0, last + limit - now);
}

void arm(int64_t ms) {
  if (!g_timeout.window) return;
  const int64_t wait = std::clamp<int64_t>(ms, 1, LOGON_TIMEOUT_SLICE_MS);
  gvrwin_set_timer(g_timeout.window, LOGON_TIMEOUT_TIMER, uint32_t(wait), true);
}

int on_timer(PanelEvent* e, HandlerEntry*) {
  if (e->type != PE_TIMER || e->timer_id != LOGON_TIMEOUT_TIMER) return HANDLER_GO_ON;
  if (!app_flags_test(APP_CFR_MODE) || !app_security().mTimeoutEnabled()) {
    arm(LOGON_TIMEOUT_SLICE_MS);
    return HANDLER_STOP;
  }
  if (remaining_ms() > 0) {
    arm(remaining_ms());
    return HANDLER_STOP;
  }
  // The window layer's check asks for the password and, once it is given,
  // starts the time-out again. A prompt given up leaves the timer off: the
  // next input or command asks again before it runs.
  if (gfx_inactivity_check()) arm(remaining_ms());
  return HANDLER_STOP;
}

}  // namespace

void logon_timeout_watch(Gvrwin* window) {
  if (g_timeout.window == window) return;
  if (Gvrwin* old = g_timeout.window) {
    gvrwin_set_timer(old, LOGON_TIMEOUT_TIMER, 0, false);
    old->mRemoveEventHandler(&on_timer, &g_timeout);
  }
  g_timeout.window = window;
  if (!window) return;
  window->mPushEventHandler(&on_timer, &g_timeout, 0);
  arm(remaining_ms());
}

Gvrwin* logon_timeout_window() { return g_timeout.window; }

void logon_timeout_reset() { g_timeout = TimeoutState{}; }
