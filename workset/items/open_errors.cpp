/*
 * Captures form a stack through outer_: a reason goes to the innermost one alive, and the alert is
 * shown only when none is held.
 */
#include "workset/items/open_errors.h"

#include "window/services/command_services.h"

namespace {

WsOpenErrorCapture* g_capture = nullptr;

}  // namespace

WsOpenErrorCapture::WsOpenErrorCapture() : outer_(g_capture) { g_capture = this; }

// Captures must end in the reverse order of their making, or g_capture would point at a dead one.
WsOpenErrorCapture::~WsOpenErrorCapture() { g_capture = outer_; }

void ws_show_open_error(const char* reason) {
  if (WsOpenErrorCapture* c = g_capture) {
    if (!c->told_) c->reason_ = reason ? reason : "";
    c->told_ = true;
    return;
  }
  app_commands().mAlert(ALERT_ERROR, "Unable to open file.", reason, nullptr);
}
