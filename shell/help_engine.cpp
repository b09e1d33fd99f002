#include "shell/help_engine.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/file_utils.h"
#include "platform/system_error.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"

namespace {

// The opener chosen by the program, and the help engine of the run.
struct HelpState {
  std::string opener;
  std::unique_ptr<CHelp::CHelpEngine> engine;
};
HelpState g_help;

// Reads the whole of an int from the pipe; false at its end.
bool read_errno(int fd, int* value) {
  ssize_t n;
  while ((n = ::read(fd, value, sizeof *value)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof *value);
}

}  // namespace

std::string shell_opener() {
  if (!g_help.opener.empty()) return g_help.opener;
  if (const char* env = std::getenv("GELVARA_OPENER"); env && *env) return env;
  return SHELL_DEFAULT_OPENER;
}

void shell_set_opener(const std::string& program) { g_help.opener = program; }

bool shell_open_with_opener(const std::string& target, std::string* error) {
  const std::string opener = shell_opener();
  std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(target.c_str()), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (error) *error = plat::errorText(errno);
    return false;
  }
  // The opener runs in a grandchild, so that nothing is left to reap once
  // it has handed the page on; the pipe tells whether it could be started.
  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    if (error) *error = plat::errorText(e);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execvp(argv[0], argv.data());
      int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
      ::_exit(127);
    }
    if (grandchild < 0) {
      int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int failure = 0;
  bool failed = read_errno(report[0], &failure);
  ::close(report[0]);
  if (failed) {
    if (error) *error = "\"" + opener + "\" cannot be started: " + plat::errorText(failure);
    return false;
  }
  return true;
}

namespace CHelp {

CHelpEngine::CHelpEngine() {
  const std::string& bin = install_paths().bin_dir;
  const char* product = app_commands().mProductName();
  if (!bin.empty() && product && *product) help_path_ = path_join(bin, HELP_FOLDER);
  if (gfxwin* main = gfx_main_window()) window_ = main->handle;
}

// The pages stay open in the browser: the help does not end with the
// program.
CHelpEngine::~CHelpEngine() = default;

std::string CHelpEngine::mTopicPage(int topic) const {
  return help_path_.empty() ? std::string() : path_join(help_path_, std::to_string(topic) + ".html");
}

int CHelpEngine::open_page(const std::string& page, const std::string& what) {
  if (page.empty() || !file_exists(page.c_str())) {
    std::string message = "There is no help for " + what + ".";
    app_commands().mAlert(ALERT_INFO, message.c_str(), page.empty() ? nullptr : page.c_str(), nullptr);
    return 0;
  }
  std::string error;
  if (shell_open_with_opener(page, &error)) return 1;
  app_commands().mAlert(ALERT_ERROR, "The help cannot be shown.", error.c_str(), nullptr);
  return 0;
}

int CHelpEngine::mShowTopic(int topic) { return open_page(mTopicPage(topic), "topic " + std::to_string(topic)); }

int CHelpEngine::mShowContents() {
  return open_page(help_path_.empty() ? std::string() : path_join(help_path_, HELP_CONTENTS_PAGE),
                   "the contents");
}

}  // namespace CHelp

CHelp::CHelpEngine* help_engine_get() {
  if (!g_help.engine) g_help.engine.reset(new (std::nothrow) CHelp::CHelpEngine);
  return g_help.engine.get();
}

void help_engine_release() { g_help.engine.reset(); }
