#include "shell/help_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/file_utils.h"
#include "platform/system_error.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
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

}  // namespace

std::string shell_opener() {
  if (!g_help.opener.empty()) return g_help.opener;
  if (std::string viewer = app_shell().mConfigString(SHELL_VIEWER_SETTING); !viewer.empty()) return viewer;
  if (const char* env = std::getenv("GELVARA_OPENER"); env && *env) return env;
  return SHELL_DEFAULT_OPENER;
}

void shell_set_opener(const std::string& program) { g_help.opener = program; }

namespace {

// What the watcher of an opener reports through the pipe: that the opener
// could not be started (with errno), or how it ended (its wait status).
enum : int { OPENER_NOT_STARTED = 1, OPENER_ENDED = 2 };
struct OpenerReport {
  int kind;
  int value;
};

// An opener that hands the page on ends at once; one that fails (xdg-open
// finding no browser) ends as soon with a status that says so. One still
// running after this long shows the page itself, a browser started in the
// foreground: the program goes on without it.
constexpr int kOpenerVerdictMs = 2000;

void report(int fd, int kind, int value) {
  const OpenerReport r{kind, value};
  ssize_t ignored = ::write(fd, &r, sizeof r);
  (void)ignored;
}

// The watcher's first report, or false when none came in time (or the pipe
// closed without one).
bool read_report(int fd, OpenerReport* out) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kOpenerVerdictMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n;
    while ((n = ::read(fd, out, sizeof *out)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof *out);
  }
}

}  // namespace

bool shell_open_with_opener(const std::string& target, std::string* error) {
  const std::string opener = shell_opener();
  std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(target.c_str()), nullptr};
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    if (error) *error = plat::errorText(errno);
    return false;
  }
  // The child leaves at once (reaped here); its child, the watcher, belongs
  // to init from then on and waits for the opener, its own child, so that
  // nothing is left to reap whatever the opener does. The pipe says whether
  // the opener could be started and how it ended.
  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (error) *error = plat::errorText(e);
    return false;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::setsid();
    pid_t watcher = ::fork();
    if (watcher < 0) report(pipe_fds[1], OPENER_NOT_STARTED, errno);
    if (watcher != 0) ::_exit(0);
    pid_t viewer = ::fork();
    if (viewer == 0) {
      ::execvp(argv[0], argv.data());
      report(pipe_fds[1], OPENER_NOT_STARTED, errno);
      ::_exit(127);
    }
    if (viewer < 0) {
      report(pipe_fds[1], OPENER_NOT_STARTED, errno);
      ::_exit(0);
    }
    int status = 0;
    while (::waitpid(viewer, &status, 0) < 0 && errno == EINTR) {
    }
    report(pipe_fds[1], OPENER_ENDED, status);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  OpenerReport r{};
  const bool reported = read_report(pipe_fds[0], &r);
  ::close(pipe_fds[0]);
  if (!reported) return true;
  if (r.kind == OPENER_NOT_STARTED) {
    if (error) *error = "\"" + opener + "\" cannot be started: " + plat::errorText(r.value);
    return false;
  }
  if (WIFEXITED(r.value) && WEXITSTATUS(r.value) == 0) return true;
  if (error) {
    *error = "\"" + opener + "\" could not show \"" + target + "\" (";
    *error += WIFEXITED(r.value) ? "exit status " + std::to_string(WEXITSTATUS(r.value))
                                 : "ended by signal " + std::to_string(WTERMSIG(r.value));
    *error += ").";
  }
  return false;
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
