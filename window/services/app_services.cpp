#include "window/services/app_services.h"

#include <syslog.h>

#include <vector>

#include "window/services/service_slot.h"

namespace {

ServiceSlot<OverlayServices> g_overlays;
ServiceSlot<ReportServices> g_reports;
ServiceSlot<DatabaseServices> g_database;
ServiceSlot<CutterServices> g_cutter;

std::vector<skel_service_installer>& installers() {
  static std::vector<skel_service_installer> list;
  return list;
}

std::vector<SkelCommandHandler>& added_commands() {
  static std::vector<SkelCommandHandler> list;
  return list;
}

}  // namespace

void ReportServices::mEventLogReport(const char* text) {
  if (!text) return;
  openlog("gelvara", LOG_PID, LOG_USER);
  // The text is data, never a format.
  syslog(LOG_ERR, "%s", text);
  closelog();
}

OverlayServices& app_overlays() { return g_overlays.get(); }
ReportServices& app_reports() { return g_reports.get(); }
DatabaseServices& app_database() { return g_database.get(); }
CutterServices& app_cutter() { return g_cutter.get(); }
void app_set_overlays(OverlayServices* services) { g_overlays.set(services); }
void app_set_reports(ReportServices* services) { g_reports.set(services); }
void app_set_database(DatabaseServices* services) { g_database.set(services); }
void app_set_cutter(CutterServices* services) { g_cutter.set(services); }

void eventlog_report(const char* text) { app_reports().mEventLogReport(text); }

bool showOverlayToolGuide(const void* guide, int32_t code) {
  return app_overlays().mShowOverlayToolGuide(guide, code);
}

void skel_add_service_installer(skel_service_installer installer) {
  if (!installer) return;
  for (skel_service_installer i : installers())
    if (i == installer) return;
  installers().push_back(installer);
}

void skel_register_services() {
  for (skel_service_installer i : installers()) i();
}

void skel_add_command_handler(const SkelCommandHandler& row) {
  if (!row.handler) return;
  for (SkelCommandHandler& r : added_commands())
    if (r.code == row.code) {
      r = row;
      return;
    }
  added_commands().push_back(row);
}

const SkelCommandHandler* skel_added_command_handlers(int* count) {
  if (count) *count = static_cast<int>(added_commands().size());
  return added_commands().data();
}
