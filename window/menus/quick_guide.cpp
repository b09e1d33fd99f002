#include "window/menus/quick_guide.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/file_utils.h"
#include "platform/printing.h"
#include "window/menus/guide_panels.h"
#include "window/services/command_services.h"

extern char** environ;

std::string quick_guide_file_path(const GuideDesc* guide) {
  if (!guide || !guide->file_name || !*guide->file_name) return {};
  std::string dir = guide_services().mInstallDirectory();
  if (dir.empty()) return {};
  return path_join(dir, guide->file_name);
}

int quick_guide_send_file(const std::string& printer, const std::string& path,
                          const std::string& job_name, std::string* error) {
  if (printer == plat::kPdfPrinterName) {
    if (error) *error = "The printer '" + printer + "' cannot print the PostScript file " + path + ".";
    return -1;
  }
  std::string program = guide_services().mPrintProgram();
  // The names go to the print program as they are: no shell sees them.
  std::vector<std::string> args = {program, "-d", printer, "-t", job_name, "--", path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (error) *error = "The print program '" + program + "' could not be started: " + std::strerror(rc);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = "The print program '" + program + "' was lost: " + std::strerror(errno);
      return -1;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error)
      *error = "The print program '" + program + "' could not queue " + path + " on the printer '" +
               printer + "'.";
    return -1;
  }
  return 0;
}

int skel_print_quick_guide(GuideState* state) {
  const GuideDesc* guide = state ? state->desc : guide_quick_guide();
  if (!guide) return -1;
  if (!guide->file_name || !*guide->file_name) {
    std::string text = std::string("The guide '") + guide->name + "' has no printed form.";
    app_commands().mAlert(ALERT_ALERT, "Print Guide", text.c_str(), nullptr);
    return -1;
  }
  std::string printer = guide_services().mPrintRequest("Print Quick Guide");
  if (printer.empty()) return 0;
  std::string path = quick_guide_file_path(guide);
  if (path.empty() || !file_exists(path.c_str()) || file_is_directory(path.c_str())) {
    std::string dir = guide_services().mInstallDirectory();
    char text[1200];
    std::snprintf(text, sizeof text,
                  "The Quick Guide file was not found.\nIt should have been installed in the %s\n%s\n"
                  "under the file name %s",
                  "directory", dir.c_str(), guide->file_name);
    app_commands().mAlert(ALERT_ALERT, "Guide File Not Found", text, nullptr);
    return -1;
  }
  std::string error;
  if (quick_guide_send_file(printer, path, guide->file_name, &error) != 0) {
    dbg_printf("%s(): %s\n", "skel_print_quick_guide", error.c_str());
    app_commands().mAlert(ALERT_ALERT, "Print Quick Guide", error.c_str(), nullptr);
    return -1;
  }
  return 0;
}
