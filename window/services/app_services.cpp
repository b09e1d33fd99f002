/*
 * Lets the window layer call on overlays, reports, database and cutter without depending on them:
 * each has a slot that the setters fill and the accessors read, and the free functions forward
 * through those accessors at each call. Start-up runs the installers collected beforehand, which
 * register the services and add command handlers for the function table to take.
 */
#include "window/services/app_services.h"

#include <syslog.h>

#include <vector>

#include "window/services/service_slot.h"
#include "window/startup/module_state.h"

namespace {

// The services registered by the overlays, the reports, the database client
// and the cutters, and the commands the installers added. (The installers
// stay: later subsystems add them before the program starts, and they add
// their commands again at each start.)
struct AppServicesState {
  ServiceSlot<OverlayServices> overlays;
  ServiceSlot<ReportServices> reports;
  ServiceSlot<DatabaseServices> database;
  ServiceSlot<CutterServices> cutter;
  std::vector<SkelCommandHandler> added_commands;
};
AppServicesState g_app_services;

// A function-local static is built on first use, so an installer can be added from another file's
// static initialiser, whatever the order of initialisation. Being outside AppServicesState, the
// list survives app_services_reset.
std::vector<skel_service_installer>& installers() {
  static std::vector<skel_service_installer> list;
  return list;
}

std::vector<SkelCommandHandler>& added_commands() { return g_app_services.added_commands; }

}  // namespace

void ReportServices::mEventLogReport(const char* text) {
  if (!text) return;
  openlog("gelvara", LOG_PID, LOG_USER);
  // The text is data, never a format.
  syslog(LOG_INFO, "%s", text);
  closelog();
}

OverlayServices& app_overlays() { return g_app_services.overlays.get(); }
ReportServices& app_reports() { return g_app_services.reports.get(); }
DatabaseServices& app_database() { return g_app_services.database.get(); }
CutterServices& app_cutter() { return g_app_services.cutter.get(); }
void app_set_overlays(OverlayServices* services) { g_app_services.overlays.set(services); }
void app_set_reports(ReportServices* services) { g_app_services.reports.set(services); }
void app_set_database(DatabaseServices* services) { g_app_services.database.set(services); }
void app_set_cutter(CutterServices* services) { g_app_services.cutter.set(services); }

void eventlog_report(const char* text) { app_reports().mEventLogReport(text); }
bool spot_cutter_calibrated() { return app_cutter().mCalibrated(); }

bool showOverlayToolGuide(const void* guide, int32_t code) {
  return app_overlays().mShowOverlayToolGuide(guide, code);
}

COverlay* COverlayFindWindowRoot(Gvrwin* window) { return app_overlays().mFindWindowRoot(window); }

void skel_add_service_installer(skel_service_installer installer) {
  if (!installer) return;
  // The same function added twice keeps its first place and runs once per start.
  for (skel_service_installer i : installers())
    if (i == installer) return;
  installers().push_back(installer);
}

void skel_clear_service_installers() { installers().clear(); }

void skel_register_services() {
  // An installer must not add or clear installers here, as changing the vector would invalidate
  // this iteration.
  for (skel_service_installer i : installers()) i();
}

void skel_add_command_handler(const SkelCommandHandler& row) {
  if (!row.handler) return;
  for (SkelCommandHandler& r : added_commands())
    if (r.code == row.code) {
      // Replacing in place keeps codes unique and in order: adding 5, 7, then 5 again leaves two
      // rows, the first with the newer handler.
      r = row;
      return;
    }
  added_commands().push_back(row);
}

// The array belongs to the list: adding a handler or resetting can invalidate the pointer. With no
// rows the count is 0 and the pointer must not be read.
const SkelCommandHandler* skel_added_command_handlers(int* count) {
  if (count) *count = static_cast<int>(added_commands().size());
  return added_commands().data();
}

void app_services_reset() { reset_module_state(g_app_services); }
