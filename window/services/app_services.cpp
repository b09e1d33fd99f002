#include "window/services/app_services.h"

#include <syslog.h>

#include <vector>

namespace {

OverlayServices g_default_overlays;
ReportServices g_default_reports;
DatabaseServices g_default_database;
CutterServices g_default_cutter;
OverlayServices* g_overlays = nullptr;
ReportServices* g_reports = nullptr;
DatabaseServices* g_database = nullptr;
CutterServices* g_cutter = nullptr;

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

OverlayServices& app_overlays() { return g_overlays ? *g_overlays : g_default_overlays; }
ReportServices& app_reports() { return g_reports ? *g_reports : g_default_reports; }
DatabaseServices& app_database() { return g_database ? *g_database : g_default_database; }
CutterServices& app_cutter() { return g_cutter ? *g_cutter : g_default_cutter; }
void app_set_overlays(OverlayServices* services) { g_overlays = services; }
void app_set_reports(ReportServices* services) { g_reports = services; }
void app_set_database(DatabaseServices* services) { g_database = services; }
void app_set_cutter(CutterServices* services) { g_cutter = services; }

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

#include "window/menus/guide_panels.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"

namespace {
StartupServices g_default_startup;
StartupServices* g_startup = nullptr;
}  // namespace

StartupServices& app_startup() { return g_startup ? *g_startup : g_default_startup; }
void app_set_startup(StartupServices* services) { g_startup = services; }

void StartupServices::mOpenQuickGuide() {
  if (const GuideDesc* quick = guide_quick_guide()) skel_show_guide(quick, 7012, false);
}

void StartupServices::mCloseGuides() { skel_close_guides(); }

handler_callback StartupServices::mHeaderDrawHandler() { return skel_draw_plain_background; }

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
