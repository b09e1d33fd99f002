// The Gelvara program: the window system is chosen by GELVARA_BACKEND
// (headless or x11), else X11 when DISPLAY is set.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/program_services.h"
#include "cutters/field_service_password.h"
#include "foundation/debug_log.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "shell/main_header.h"
#include "window/startup/startup.h"
#include "workset/saving/save_commands.h"

namespace {

// No display to run on; the headless screen without the input of a test.
constexpr int kExitCannotStart = 2;
// An error that nothing in the program caught.
constexpr int kExitFailed = 3;

}  // namespace

int main(int argc, char** argv) {
  ProgramArguments arguments = program_parse_arguments(argc, argv);
  // A terminal's task: no display needed.
  if (arguments.set_field_service_password) {
    if (prefs_read_parameter_files(stderr, argv[0]) != 0) {
      std::fprintf(stderr, "Gelvara cannot find its installation's settings.\n");
      return kExitCannotStart;
    }
    return field_service_password_set_from_terminal(STDIN_FILENO, STDERR_FILENO);
  }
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
  app_request_developer_mode(arguments.developer);
  ProgramServices().mInstall();
  try {
    int result = skel_main(arguments.files);
    // Every item left goes with the workset root.
    ws_shutdown();
    if (result == 0) log_close();
  } catch (const std::exception& e) {
    // The files the run would have removed go with the exit handlers.
    std::fprintf(stderr, "Gelvara stopped: %s\n", e.what());
    return kExitFailed;
  }
  // Nothing draws text any more.
  plat::releaseFontConfiguration();
  return skel_exit_status();
}
