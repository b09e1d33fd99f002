// What the window layer asks of the overlays, the reports, the laboratory
// database client and the spot-cutter settings. Each of those subsystems
// registers its implementation at start-up (skel_add_service_installer);
// until then the defaults answer as a program without overlays, database
// server or cutter, whose event log is the system log.
#pragma once
#include <cstdint>
#include <string>

class COverlay;
class Gvrwin;
class ReportTable;
struct vgc;

// Overlays and volume analysis.
class OverlayServices {
 public:
  virtual ~OverlayServices() = default;
  // Opens an overlay tool guide once the current image window is known to
  // take overlays; false when it does not (or there are no overlays).
  virtual bool mShowOverlayToolGuide(const void* /*guide*/, int32_t /*code*/) { return false; }
  // The root overlay group of the item a window shows; null without
  // overlays. The overlays' own class stays theirs.
  virtual COverlay* mFindWindowRoot(Gvrwin* /*window*/) { return nullptr; }
  // Tells the overlay (a group: all of it) the vgc and draws it there.
  virtual void mDrawOverlay(COverlay* /*overlay*/, vgc* /*target*/) {}
};

// Reports, printing and export.
class ReportServices {
 public:
  virtual ~ReportServices() = default;
  // An information entry of the system event log (syslog, as the program's
  // name).
  virtual void mEventLogReport(const char* text);
  // The print-request dialog with that title: true when there is one, with
  // the printer the user chose (empty when cancelled); false without a
  // dialog, and the caller takes the default printer.
  virtual bool mChoosePrinter(const char* /*title*/, std::string* /*printer*/) { return false; }
  // Opens a report window on a table or on the lines of a text (in a font
  // of the font table); false when there are no report windows.
  virtual bool mShowTableReport(const char* /*title*/, const ReportTable& /*table*/) { return false; }
  virtual bool mShowTextReport(const char* /*title*/, const std::string& /*text*/, int /*font*/) { return false; }
};

// The laboratory database client.
class DatabaseServices {
 public:
  virtual ~DatabaseServices() = default;
  // Whether the product uses a database server.
  virtual bool mServerInUse() { return false; }
  // Leaves the database server mode (at shutdown).
  virtual void mLeaveServerMode() {}
  // "<user>@<database>" of the server login; empty while nobody is logged in.
  virtual std::string mLoginName() { return {}; }
};

// The spot-cutter robots.
class CutterServices {
 public:
  virtual ~CutterServices() = default;
  // The cutter model of the cutter settings, 1 to 5; 0 for no cutter.
  virtual int mCutterModel() { return 0; }
  // Whether a cutter has been calibrated (its calibration settings are in
  // the user's settings folder); a program without cutters never has one.
  virtual bool mCalibrated() { return false; }
};

OverlayServices& app_overlays();
ReportServices& app_reports();
DatabaseServices& app_database();
CutterServices& app_cutter();
// Null returns to the defaults; the caller keeps ownership.
void app_set_overlays(OverlayServices* services);
void app_set_reports(ReportServices* services);
void app_set_database(DatabaseServices* services);
void app_set_cutter(CutterServices* services);
// Back to the defaults of all four.
void app_services_reset();

void eventlog_report(const char* text);
// Whether a spot cutter has been calibrated (the cutter services' answer).
bool spot_cutter_calibrated();
bool showOverlayToolGuide(const void* guide, int32_t code);
COverlay* COverlayFindWindowRoot(Gvrwin* window);

// The later subsystems' registration: each installer runs once per start,
// in the order added, at the start-up step that registers the services.
using skel_service_installer = void (*)();
void skel_add_service_installer(skel_service_installer installer);
void skel_register_services();
// Forgets every installer added, so that a list of them can be given anew
// (the program's start-up list, which a test may give with one entry
// replaced).
void skel_clear_service_installers();

// Commands that the later subsystems run: an installer adds them, and the
// function table built at start-up takes them (in place of the window
// layer's stand-in for a code it knows). A code added again replaces the
// earlier handler.
struct CommandRecord;
struct SkelCommandHandler {
  int32_t code;
  int (*handler)(CommandRecord* record);
  uint32_t flags;
};
void skel_add_command_handler(const SkelCommandHandler& row);
const SkelCommandHandler* skel_added_command_handlers(int* count);
