// One piece of work run inside the program on the headless screen: the
// window layer started by the program's own start with the services of its
// start-up list, the settings, the home folder and the instance lock below
// a folder of the caller's, with an installation of its own there (a quiet start: no quick guide, the main window
// at its own size), the work handed to the event loop once the start is
// over, and the program ended afterwards. Nobody can see or answer the
// headless screen: the window layer's alerts are noted instead of shown,
// and its questions answered No. A run that takes no input at all (a
// command-line tool's) runs no modal panel either: what a panel would ask
// is noted as an alert and the panel answers as closed; and SIGTERM or
// SIGHUP end the process at once, since nothing is there to answer the end
// of the session.
#pragma once
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/program_services.h"
#include "panels/panel_base.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/session_end.h"
#include "platform/window.h"
#include "testing/scoped_env.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/startup/startup.h"
#include "window/graphics/cursors.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"
#include "workset/saving/save_commands.h"

namespace gvtest {

// What a run gives back: whether the program started and ran the work, and
// the work's own answer.
struct ProgramRun {
  bool ran = false;
  int result = -1;
  int program_status = -1;
  // The alerts and questions of the run: the message, and "\n" and the
  // detail when there is one.
  std::vector<std::string> alerts;
  // Why the program could not start, when that is known.
  std::string error;
};

// Whether the work's panels get input: scripted by the work itself (a
// test's), or none at all (a command-line tool's).
enum class ProgramInput { Scripted, None };

// The screen the work runs on.
constexpr int kProgramRunScreenWidth = 1280, kProgramRunScreenHeight = 1024;
// Turns of the event loop the start may take before the work gives up.
constexpr int kProgramRunMaxWaits = 3000;
constexpr int kProgramRunWaitMs = 10;

// The memory managers the runs share: the program leaves managers it finds
// set up to their owner, so that what lives in their heaps across runs
// (the heaps of the modules made on first use) stays valid from one run to
// the next. Sizes as the program's own defaults.
constexpr std::size_t kProgramRunSmallInitial = 3000000, kProgramRunSmallGrowth = 500000,
                      kProgramRunSmallMost = 64u << 20;
constexpr std::size_t kProgramRunLargePool = 104857600;

namespace program_run_detail {

// Set up once for the process, shut down at its exit; false with the
// reason when the large pool cannot be had.
inline bool ensure_managers(std::string* why) {
  struct Managers {
    bool ready = false;
    std::string error;
  };
  static Managers m;
  if (m.ready || !m.error.empty()) {
    if (why) *why = m.error;
    return m.ready;
  }
  if (!sm_is_setup()) sm_setup(kProgramRunSmallInitial, kProgramRunSmallGrowth, kProgramRunSmallMost, nullptr, nullptr);
  if (!qvm_is_setup()) {
    const char* tmp = std::getenv("TMPDIR");
    if (const char* error = qvm_setup(kProgramRunLargePool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr)) {
      m.error = error;
      if (why) *why = m.error;
      return false;
    }
  }
  std::atexit([] {
    qvm_shutdown();
    sm_shutdown();
  });
  m.ready = true;
  return true;
}

struct Turns {
  const std::function<int()>* work = nullptr;
  ProgramRun* run = nullptr;
  ProgramInput input = ProgramInput::Scripted;
  int waits = 0;
};

// The alerts of the run in progress.
struct NotedAlerts {
  std::vector<std::string> texts;
  void reset() { texts.clear(); }
};
inline NotedAlerts& noted_alerts() {
  static NotedAlerts alerts;
  return alerts;
}
inline void note_alert(int /*kind*/, const char* message, const char* detail, Gvrwin* /*centre_on*/) {
  std::string text = message ? message : "";
  if (detail && *detail) text += std::string("\n") + detail;
  noted_alerts().texts.push_back(text);
}
inline int answer_no(const char* message, const char* detail, Gvrwin* centre_on) {
  note_alert(0, message, detail, centre_on);
  return 1;
}
// What a panel asked that nobody could answer.
inline void note_unanswered(const char* message, const char* detail) { note_alert(0, message, detail, nullptr); }
// While it lives (and is on), panels are noted instead of run.
class UnansweredPanels {
 public:
  explicit UnansweredPanels(bool on) : on_(on) {
    if (on_) panel_set_unanswered_note(&note_unanswered);
  }
  ~UnansweredPanels() {
    if (on_) panel_set_unanswered_note(nullptr);
  }
  UnansweredPanels(const UnansweredPanels&) = delete;
  UnansweredPanels& operator=(const UnansweredPanels&) = delete;

 private:
  bool on_;
};
// In place of the program's "alerts" entry.
inline void install_noted_alerts() {
  toolkit_dialog_hooks().alert = &note_alert;
  toolkit_dialog_hooks().ask_yes_no = &answer_no;
}

inline plat::Window* main_native() {
  gfxwin* m = gfx_main_window();
  return m ? m->handle : nullptr;
}

// The start is over once the menu bar is up and the start's wait cursor is
// gone; the work then runs in one turn of the loop and the program is ended.
inline void drive(Turns* turns) {
  const bool started = main_native() && plat::windowMenu(main_native()) && gfx_cursor_depth() == 0;
  if (!started) {
    if (++turns->waits > kProgramRunMaxWaits) {
      if (main_native()) plat::input::closeRequest(main_native());
      return;
    }
    plat::headless::pause(kProgramRunWaitMs);
    plat::headless::call([turns] { drive(turns); });
    return;
  }
  turns->run->ran = true;
  {
    const UnansweredPanels panels(turns->input == ProgramInput::None);
    // The program's loop answers the end of the session while it runs;
    // here nothing would.
    if (turns->input == ProgramInput::None) plat::setSessionEndQueried(false);
    turns->run->result = (*turns->work)();
  }
  plat::input::closeRequest(main_native());
}

}  // namespace program_run_detail

// Runs `work` inside the program, with its settings below `root` (made
// when missing); `preferences` are more lines of the user's preference file
// ("key = value\n" each), read as the program starts.
inline ProgramRun run_in_program(const std::string& root, const std::function<int()>& work,
                                 const std::string& preferences = "",
                                 ProgramInput input = ProgramInput::Scripted) {
  namespace fs = std::filesystem;
  for (const char* sub : {"share", "home", "run", "config", "install/bin"}) fs::create_directories(fs::path(root) / sub);
  const passwd* pw = getpwuid(geteuid());
  const std::string account = pw && pw->pw_name && *pw->pw_name ? pw->pw_name : "user";
  const fs::path settings = fs::path(root) / "config" / "The Larimont Vizezi";
  fs::create_directories(settings);
  std::ofstream(settings / (account + "_gelvara.cfg"))
      << "auto_quick_guide = 0\nautostart wizard = 0\nmaximized = 0\n" << preferences << "#End.\n";
  ScopedEnv backend("GELVARA_BACKEND", std::string("headless"));
  ScopedEnv data("XDG_DATA_DIRS", root + "/share");
  ScopedEnv config("XDG_CONFIG_HOME", root + "/config");
  ScopedEnv home("HOME", root + "/home");
  ScopedEnv screen("LRS_SCREEN_SIZE", std::nullopt);
  // An installation of its own: the program finds its fixed parameters
  // there and makes what is missing.
  ScopedEnv install("LRS_INSTALL", root + "/install");
  plat::headless::install({kProgramRunScreenWidth, kProgramRunScreenHeight});
  skel_set_instance_directory(root + "/run");
  ProgramRun run;
  if (!program_run_detail::ensure_managers(&run.error)) return run;
  program_run_detail::Turns turns;
  turns.work = &work;
  turns.run = &run;
  turns.input = input;
  plat::headless::call([&turns] { program_run_detail::drive(&turns); });
  program_run_detail::noted_alerts().reset();
  ProgramServices().mReplace("alerts", &program_run_detail::install_noted_alerts).mInstall();
  run.program_status = skel_main({});
  ws_shutdown();
  // Nothing draws text any more, as at the program's own end.
  plat::releaseFontConfiguration();
  run.alerts = program_run_detail::noted_alerts().texts;
  program_run_detail::noted_alerts().reset();
  skel_set_instance_directory("");
  skel_clear_service_installers();
  return run;
}

}  // namespace gvtest
