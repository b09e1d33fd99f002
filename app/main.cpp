// The Gelvara program: the window system is chosen by GELVARA_BACKEND
// (headless or x11), else X11 when DISPLAY is set.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "detection/detection_install.h"
#include "foundation/debug_log.h"
#include "imaging/imaging_install.h"
#include "matching/matching_install.h"
#include "panels/alert_panel.h"
#include "panels/input_utilities.h"
#include "panels/progress_panel.h"
#include "panels/scroll_bars.h"
#include "panels/sliders_gauges.h"
#include "panels/text_fields.h"
#include "platform/headless.h"
#include "reports/reports_install.h"
#include "shell/shell_registration.h"
#include "shell/preferences.h"
#include "window/services/app_services.h"
#include "window/startup/startup.h"
#include "workset/workset_install.h"
#include "workset/saving/save_commands.h"

namespace {

// No display to run on; the headless screen without the input of a test.
constexpr int kExitCannotStart = 2;
// An error that nothing in the program caught.
constexpr int kExitFailed = 3;

}  // namespace

int main(int argc, char** argv) {
  try {
    // Asking chooses the backend, and throws when there is none to choose.
    // The headless screen is the tests': nobody can see it or type into
    // it, so without their scripted input the program could only wait.
    if (plat::headless::installed() && plat::headless::pendingInput() == 0) {
      std::fprintf(stderr,
                   "Gelvara cannot start: GELVARA_BACKEND=headless is for tests that script "
                   "their input; start it on a display, or under Xvfb (xvfb-run %s)\n",
                   argv[0]);
      return kExitCannotStart;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Gelvara cannot start: %s\n", e.what());
    return kExitCannotStart;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  // The shell below the workset: the workset's services take the shell's
  // where both give one.
  skel_add_service_installer(&prefs_install_services);
  // The toolkit's scroll bars and text lists answer the window layer's part hooks.
  skel_add_service_installer(&scrollbar_install_hooks);
  // The toolkit's text inputs and fields answer the window layer's text hooks.
  skel_add_service_installer(&textfield_install_hooks);
  // The window layer's alerts become the toolkit's alert panels.
  skel_add_service_installer(&alert_install_hooks);
  // Sliders and gauges, and the progress panel behind the window layer's
  // progress stand-ins.
  skel_add_service_installer(&slider_gauge_install_hooks);
  skel_add_service_installer(&progress_install_hooks);
  skel_add_service_installer(&shell_install_services);
  skel_add_service_installer(&ws_install_services);
  // The toolkit's queue of synthetic panel events, served by the layer's loops.
  skel_add_service_installer(&panels_install_services);
  // The image processing above the workset: the scans' pixel operations,
  // display transforms and automatic display ranges.
  skel_add_service_installer(&imaging_install_services);
  // Spot detection above the image processing: the gel spots that the
  // workset's Gaussian images and the command checks read.
  skel_add_service_installer(&detection_install_services);
  // The gel matching above the detection: match lists, matchers and the
  // point-pattern engine.
  skel_add_service_installer(&matching_install_services);
  // Reports, printing and export: report windows on tables and texts, the
  // printers, the event log.
  skel_add_service_installer(&reports_install_services);
  try {
    int result = skel_main(files);
    // Every item left goes with the workset root.
    ws_shutdown();
    if (result == 0) log_close();
  } catch (const std::exception& e) {
    // The files the run would have removed go with the exit handlers.
    std::fprintf(stderr, "Gelvara stopped: %s\n", e.what());
    return kExitFailed;
  }
  return skel_exit_status();
}
