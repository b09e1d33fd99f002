/*
 * Prints a guide by handing its PostScript file to another program and waiting for that program to
 * end. skel_print_quick_guide asks for the printer, finds the file and shows the alerts;
 * quick_guide_send_file chooses between the print program and the conversion to PDF, and both ways
 * end in run_program. A failure travels up as -1 with its message in a string, so the text is made
 * where the cause is known. A cancelled dialog counts as success and returns 0.
 */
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
#include "platform/dialogs.h"
#include "platform/printing.h"
#include "window/menus/guide_panels.h"
#include "window/services/command_services.h"

// POSIX leaves the declaration of this variable to the program. run_program passes it on, so the
// child gets the environment of this process.
extern char** environ;

std::string quick_guide_file_path(const GuideDesc* guide) {
  if (!guide || !guide->file_name || !*guide->file_name) return {};
  // An empty directory gives an empty path, which skel_print_quick_guide treats like a missing
  // file.
  std::string dir = guide_services().mInstallDirectory();
  if (dir.empty()) return {};
  return path_join(dir, guide->file_name);
}

namespace {

// Runs a program with an argument vector (no shell sees the names) and
// waits for it; 0 when it ended with status 0, else the error text.
int run_program(const std::vector<std::string>& command, std::string* error, const std::string& failure) {
  // The argument vector needs writable char pointers. They point into this copy, which must stay
  // unchanged until the program has been started.
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const std::string& program = command.front();
  // A name without a slash is searched for in PATH. The error is the return value and not errno,
  // hence strerror(rc) below.
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (error) *error = "The program '" + program + "' could not be started: " + std::strerror(rc);
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs; EINTR therefore waits again, and
  // other errors give up.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = "The program '" + program + "' was lost: " + std::strerror(errno);
      return -1;
    }
  }
  // A program ended by a signal has no exit status, so it counts as failed like one with a status
  // other than 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = failure;
    return -1;
  }
  return 0;
}

// The "PDF file" printer writes the guide as a PDF file the user names:
// Ghostscript converts the PostScript into a temporary beside it, which
// replaces the file only once complete.
int send_to_pdf_file(const std::string& path, const std::string& job_name, std::string* error) {
  plat::SaveFileRequest request;
  request.title = "Print to PDF File";
  request.filters = {{"PDF Files", "*.pdf"}};
  std::string name = job_name;
  // The last extension is cut off first, so the job "guide.ps" proposes "guide.pdf".
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  request.fileName = name + ".pdf";
  plat::DialogAnswer answer = plat::dialogs().saveFile(request);
  if (!answer.ok || answer.names.empty()) return 0;
  std::string target = path_join(answer.directory, answer.names.front());
  std::string temporary = target + ".part";
  std::string program = guide_services().mPdfProgram();
  int result = run_program({program, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sOutputFile=" + temporary, "--", path},
                           error, "The PostScript file " + path + " could not be converted into " + target + ".");
  // The temporary lies in the target's directory, so the rename replaces an older PDF file in one
  // step.
  if (result == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
    if (error) *error = "The PDF file " + target + " could not be written: " + std::strerror(errno);
    result = -1;
  }
  // Reached after a failed conversion as well as a failed rename; no partial file is left beside
  // the target.
  if (result != 0) std::remove(temporary.c_str());
  return result;
}

}  // namespace

int quick_guide_send_file(const std::string& printer, const std::string& path,
                          const std::string& job_name, std::string* error) {
  if (printer == plat::kPdfPrinterName) return send_to_pdf_file(path, job_name, error);
  std::string program = guide_services().mPrintProgram();
  // The names go to the print program as they are: no shell sees them.
  return run_program({program, "-d", printer, "-t", job_name, "--", path}, error,
                     "The print program '" + program + "' could not queue " + path + " on the printer '" +
                         printer + "'.");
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
  // The check comes after the printer request, so a cancelled request ends without an alert even
  // when the file is missing.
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
