#include "window/startup/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/debug_log.h"
#include "foundation/drives_backups.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"
#include "platform/backend.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"
#include "platform/session_end.h"
#include "platform/single_instance.h"
#include "platform/system_error.h"
#include "platform/system.h"
#include "platform/window.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_codes.h"
#include "window/dialogs/about_box.h"
#include "window/services/app_services.h"
#include "window/commands/command_handler.h"
#include "window/commands/command_table.h"
#include "window/commands/command_trace.h"
#include "window/commands/function_tally.h"
#include "window/commands/key_table.h"
#include "window/commands/message_line.h"
#include "window/dialogs/panel_file_dialogs.h"
#include "window/graphics/graphics_startup.h"
#include "window/graphics/vgc.h"
#include "window/menus/guide_panels.h"
#include "window/menus/native_menu.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/panel_services.h"
#include "window/services/security_services.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"
#include "window/skmenu/menu_panels.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/module_state.h"
#include "window/startup/skel_commands.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_pump.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/panel_event.h"
#include "window/windows/program_window.h"
#include "window/windows/window_group.h"

namespace {

// A file asked for that cannot be opened, with the system's reason.
struct OpenFailure {
  std::string name;
  int error;
};

// The run's start-up state: the screen size, the folder of the instance lock,
// the function table the layer registers, the opener of files and the files
// asked for, whether the quit message is posted, and the short name and the
// institution.
struct StartupState {
  int screen_width = 0;
  int screen_height = 0;
  std::string instance_directory;
  std::vector<FunctionTableEntry> table;
  skel_open_file_fn opener = nullptr;
  skel_open_batch_fn batch_opener = nullptr;
  // Files handed over by a later start, waiting for the rest of its batch.
  std::vector<std::string> handed_over;
  std::vector<std::string> files_asked;
  bool quit_posted = false;
  std::string short_name;
  std::string institution;
  int exit_status = 0;
  // While the menu states are refreshed everywhere.
  bool refreshing_menus = false;
  // Files asked for together that cannot be opened yet, waiting to be named
  // in one alert.
  std::vector<OpenFailure> unopened;
};
StartupState g_startup;

constexpr const char* kMissingDetail = "It is not part of this build of the program.";

// The quit state ends the loop; the quit message wakes a wait that nothing
// else would end.
void request_quit() {
  skel_quit();
  if (!g_startup.quit_posted) plat::postQuit(0);
  g_startup.quit_posted = true;
}

int cmd_exit(CommandRecord*) {
  request_quit();
  return 0;
}

int cmd_menu_report(CommandRecord*) { return skmenu_report_commands(); }

// Closing every document window needs nothing that is missing: with no
// document windows open yet it has nothing to do.
int cmd_close_all(CommandRecord*) { return 0; }

int cmd_missing(CommandRecord* r) {
  fun_not_available(r, "%s is not available.", kMissingDetail);
  return -1;
}

void collect_codes(const MenuDesc* menu, std::vector<int32_t>* out) {
  if (!menu) return;
  for (int i = 0; i < menu->item_count; ++i) {
    const MenuItemDesc& it = menu->items[i];
    uint32_t kind = it.kind & MENU_KIND_MASK;
    if (kind == MENU_POP_MENU) collect_codes(it.submenu, out);
    else if (it.funcode) out->push_back(static_cast<int32_t>(it.funcode));
  }
}

// The reason a file cannot be opened for reading, or 0.
int open_error(const std::string& path) {
  if (path.empty()) return ENOENT;
  // Non-blocking: a FIFO named by mistake must not hang the start.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st;
  int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  close(fd);
  return error;
}

// Hands one file to the opener, or keeps it for the alert.
void open_or_note(const std::string& path, bool at_startup) {
  g_startup.files_asked.push_back(path);
  if (int error = open_error(path)) {
    g_startup.unopened.push_back({path, error});
    return;
  }
  if (g_startup.opener) {
    g_startup.opener(path.c_str(), at_startup);
    return;
  }
  dbg_printf("%s(): no file types are registered to open '%s'.\n", "skel_open_file",
             path.c_str());
}

// One alert for every file noted since the last: one sentence a file, and
// the system's reasons under them.
void report_unopened() {
  if (g_startup.unopened.empty()) return;
  std::string message, detail;
  for (const OpenFailure& f : g_startup.unopened) {
    if (!message.empty()) message += "\n";
    message += "\"" + f.name + "\" could not be opened.";
    if (!detail.empty()) detail += "\n";
    if (g_startup.unopened.size() > 1) detail += "\"" + f.name + "\": ";
    detail += plat::errorText(f.error);
  }
  g_startup.unopened.clear();
  app_commands().mAlert(ALERT_ALERT, message.c_str(), detail.c_str(), nullptr);
}

// A later start hands its files over one message each, posted together:
// the batch is complete when no more of them wait.
void open_handed_over(const char* name) {
  if (!name) return;
  if (g_startup.batch_opener) {
    g_startup.files_asked.push_back(name);
    g_startup.handed_over.push_back(name);
  } else {
    open_or_note(name, false);
  }
  plat::Msg next;
  if (plat::peekMessage(next, false) && next.id == plat::MsgId::OpenRequest) return;
  if (g_startup.batch_opener) {
    std::vector<std::string> batch;
    batch.swap(g_startup.handed_over);
    g_startup.batch_opener(batch, false);
    return;
  }
  report_unopened();
}

SkelCommands g_commands;

// Blanks before the number are allowed ("1600 x 1000", " 1600x1000").
int leading_number(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  long v = 0;
  while (*s >= '0' && *s <= '9' && v < 1000000) v = v * 10 + (*s++ - '0');
  return static_cast<int>(v);
}

}  // namespace

bool SkelCommands::mMenuItem(int32_t code, MenuItemInfo* out) {
  return skmenu_menu_item_info(code, out);
}

// Everything that follows the menu states: the bar, the guides' buttons and
// the panels' command buttons. The guides ask for the bar again as they
// refresh: that is the bar's alone.
void SkelCommands::mRefreshMenuStates() {
  if (g_startup.refreshing_menus) {
    gfx_refresh_menus();
    return;
  }
  g_startup.refreshing_menus = true;
  skel_update_menus();
  g_startup.refreshing_menus = false;
}

void SkelCommands::mAlert(int kind, const char* message, const char* detail, Gvrwin* centre_on) {
  if (toolkit_dialog_hooks().alert) {
    toolkit_dialog_hooks().alert(kind, message, detail, centre_on);
    return;
  }
  std::string text = message ? message : "";
  if (detail && *detail) text += std::string("\n") + detail;
  plat::messageBox(gfx_main_window() ? gfx_main_window()->handle : nullptr, text, mProductName(),
                   0);
}

void SkelCommands::mQuit() { request_quit(); }

void SkelCommands::mOpenFiles(const char* names) { open_handed_over(names); }

bool SkelCommands::mWindowCentre(Gvrwin* w, int* x, int* y) {
  if (!w || !w->win) return false;
  *x = (w->win->width - 1) / 2;
  *y = (w->win->height - 1) / 2;
  return true;
}

bool SkelCommands::mWindowReal(Gvrwin* w, int x, int y, Crdloc* out) {
  if (!w || !w->gc || !out) return false;
  *out = crd_pixel_to_real({x, y}, w->gc->view.window);
  return true;
}

void skel_set_file_opener(skel_open_file_fn opener) { g_startup.opener = opener; }

void skel_open_file(const char* path, bool at_startup) {
  if (!path) return;
  if (g_startup.batch_opener) {
    skel_open_files({path}, at_startup);
    return;
  }
  open_or_note(path, at_startup);
  report_unopened();
}

void skel_set_batch_opener(skel_open_batch_fn opener) { g_startup.batch_opener = opener; }

void skel_open_files(const std::vector<std::string>& paths, bool at_startup) {
  if (g_startup.batch_opener) {
    if (paths.empty()) return;
    g_startup.files_asked.insert(g_startup.files_asked.end(), paths.begin(), paths.end());
    g_startup.batch_opener(paths, at_startup);
    return;
  }
  for (const std::string& p : paths) open_or_note(p, at_startup);
  report_unopened();
}

const std::vector<std::string>& skel_files_asked() { return g_startup.files_asked; }

void skel_startup_reset() { reset_module_state(g_startup); }

std::string skel_handover_path(const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return name;
  std::string full =
      std::filesystem::path(std::string(cwd) + "/" + name).lexically_normal().string();
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

void skel_set_instance_directory(const std::string& directory) {
  g_startup.instance_directory = directory;
}

int gfx_screen_size() {
  plat::Size s = plat::screenSize();
  g_startup.screen_width = s.width;
  g_startup.screen_height = s.height;
  if (const char* env = std::getenv("LRS_SCREEN_SIZE")) {
    char copy[32];
    std::snprintf(copy, sizeof copy, "%s", env);
    if (char* x = std::strchr(copy, 'x')) {
      *x = 0;
      g_startup.screen_width = leading_number(copy);
      g_startup.screen_height = leading_number(x + 1);
    }
  }
  return 0;
}

int gfx_screen_width() { return g_startup.screen_width; }
int gfx_screen_height() { return g_startup.screen_height; }

// The smallest screen the program runs on, and the size its message names as
// the minimum (more than the check asks for).
constexpr int kMinScreenWidth = 900, kMinScreenHeight = 600;
constexpr int kAdvisedScreenWidth = 1024, kAdvisedScreenHeight = 768;

bool skel_screen_size_ok() {
  return g_startup.screen_width >= kMinScreenWidth && g_startup.screen_height >= kMinScreenHeight;
}

bool skel_check_screen_size() {
  if (skel_screen_size_ok()) return true;
  char detail[128];
  std::snprintf(detail, sizeof detail, "The screen size is too small.\nMinimum required is %d x %d",
                kAdvisedScreenWidth, kAdvisedScreenHeight);
  app_commands().mAlert(ALERT_ALERT, "Cannot run application.", detail, nullptr);
  return false;
}

void skel_register_function_table() {
  std::vector<int32_t> codes;
  collect_codes(skmenu_main_bar(), &codes);
  // The developer commands have no menu items.
  codes.insert(codes.end(), {CMD_SHOW_MENUS, CMD_UNKNOWN_CODES, CMD_MENU_REPORT, CMD_CLOSE_WINDOW,
                                 CMD_GRAPHICS_TEST, CMD_FUNCTION_TABLE});
  int added = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&added);
  for (int i = 0; i < added; ++i) codes.push_back(rows[i].code);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  g_startup.table.clear();
  for (int32_t code : codes) {
    fun_handler handler = &cmd_missing;
    if (code == CMD_EXIT) handler = &cmd_exit;
    if (code == CMD_ABOUT) handler = &skel_cmd_about_box;
    if (code == CMD_CLOSE_ALL) handler = &cmd_close_all;
    if (code == CMD_UNKNOWN_CODES) handler = &skel_cmd_unknown_codes;
    if (code == CMD_FUNCTION_TABLE) handler = &skel_cmd_function_table;
    if (code == CMD_CLOSE_WINDOW) handler = &skel_cmd_close_window;
    if (code == CMD_CLOSE_PANEL) handler = &skel_cmd_close_top_level;
    if (code == CMD_GRAPHICS_TEST) handler = &skel_cmd_graphics_test;
    if (code == CMD_SHOW_MENUS) handler = &skmenu_cmd_show_menus;
    if (code == CMD_MENU_REPORT) handler = &cmd_menu_report;
    // What the window layer runs itself is open to every role, so that a
    // guest can always leave.
    uint32_t flags = CFR_EVERYBODY;
    if (handler != &cmd_missing) flags |= CFR_GUEST_OK;
    for (int i = 0; i < added; ++i)
      if (rows[i].code == code) {
        handler = rows[i].handler;
        flags = rows[i].flags;
      }
    g_startup.table.push_back({code, handler, 0, flags, 0});
  }
  fun_table_register(g_startup.table.data(), static_cast<int>(g_startup.table.size()));
}

bool skel_command_not_built(const FunctionTableEntry* row) { return row && row->handler == &cmd_missing; }

namespace {

constexpr size_t kSmallInitial = 3000000;
constexpr size_t kSmallGrowth = 500000;
constexpr size_t kLargeDefault = 104857600;
constexpr const char* kDefaultInstitution = "Tovalin Laboratories, Inc.";

size_t large_memory_size() {
  std::string v = app_shell().mConfigString("qvm bytes");
  char* end = nullptr;
  unsigned long long n = v.empty() ? 0 : std::strtoull(v.c_str(), &end, 10);
  return n > 0 ? static_cast<size_t>(n) : kLargeDefault;
}

std::string scratch_directory() {
  std::string dir = app_shell().mConfigString("tmp path");
  if (!dir.empty()) return dir;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// The regulated mode as the preferences, the database and the groups allow
// it. False when the user had to log on and did not.
bool settle_regulated_mode() {
  if (!gvr_config_flag("CFR mode")) return true;
  app_flags_set(APP_CFR_MODE);
  CommandServices& ui = app_commands();
  bool local = gvr_config_flag("CFR use local groups");
  if (app_database().mServerInUse()) {
    const char* text =
        "CFR forced off due to DatabaseServer conflict.\nTurn off DatabaseServer to run in CFR "
        "mode.";
    eventlog_report(text);
    ui.mAlert(ALERT_ERROR, text, nullptr, nullptr);
    app_flags_clear(APP_CFR_MODE);
    return true;
  }
  for (int group = LRS_ADMINISTRATOR; group <= LRS_GUEST; ++group) {
    if (app_startup().mGroupExists(group, local)) continue;
    ui.mAlert(ALERT_ERROR,
              "The LRS groups are not installed properly.\nCheck your documentation on how to "
              "configure CFR.\nCFR mode will be disabled for this session.",
              nullptr, nullptr);
    app_flags_clear(APP_CFR_MODE);
    return true;
  }
  if (gvr_config_flag("CFR login required") && !cfr_switch_users(nullptr, 3)) return false;
  bool in_group[4];
  for (int group = LRS_ADMINISTRATOR; group <= LRS_GUEST; ++group)
    in_group[group] = cfr_user_in_group(group, local);
  if (!in_group[0] && !in_group[1] && !in_group[2] && !in_group[3]) {
    ui.mAlert(ALERT_ERROR,
              "The logged in user has no CFR access.\nCheck your documentation on how to "
              "configure CFR.\nCFR mode will be disabled for this session.",
              nullptr, nullptr);
    app_flags_clear(APP_CFR_MODE);
    return true;
  }
  if (!in_group[LRS_ADMINISTRATOR] && !in_group[LRS_USER])
    app_flags_set(in_group[LRS_TECH] ? APP_TECH_RESTRICTED : APP_GUEST_RESTRICTED);
  return true;
}

// Start-up of the run between the main window and the event loop, the loop
// and the steps after it. A failed logon or a screen too small ends it before
// the loop (false); the ordered shutdown follows either way.
bool run_program(const std::vector<std::string>& files) {
  if (!settle_regulated_mode()) return false;
  StartupServices& shell = app_startup();
  shell.mRegisterItemKinds();
  bool quick_guide = shell.mRegisterMessages();
  shell.mInstallMemoryMonitor();
  skmenu_init(skmenu_main_bar());
  shell.mSetUpMouseWindow(app_flags_test(APP_MOUSE_CONFIG));

  Gvrwin* main = skel_program_window();
  if (main && main->win) {
    if (handler_callback header = shell.mHeaderDrawHandler())
      main->mSetDrawHandler(header, nullptr, 0, 0, false);
    main->mPushEventHandler(&skel_window_command_handler, nullptr, 0);
    gfx_create_menu_bar(main->win, skmenu_main_bar(), key_table(), KEY_TABLE_ROWS, true);
    plat::setMainWindow(main->win->handle);
    gfx_show_deferred();
    plat::showWindow(main->win->handle, plat::ShowCmd::Show);
    main->mRedrawHandlers();
    shell.mOpenLogoPanel();
  }
  fun_run_queue();
  if (quick_guide) shell.mOpenQuickGuide();
  if (gvr_config_flag("auto_quick_guide"))
    fun_queue_cmd(CMD_QUICK_GUIDE, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  if (app_database().mServerInUse() && gvr_config_flag("loginDBServerOnLaunch"))
    fun_queue_cmd(CMD_SERVER_LOGON, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  skel_open_files(files, true);
  if (gvr_config_flag("autostart wizard") &&
      !app_flags_test(APP_GUEST_RESTRICTED | APP_TECH_RESTRICTED))
    fun_queue_cmd(CMD_NEW_EXPERIMENT, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr,
                  reinterpret_cast<void*>(static_cast<uintptr_t>(1)));
  skel_update_menus();
  if (main && main->win) {
    ShellServices& identity = app_shell();
    plat::setTitle(main->win->handle, identity.mTitleBase());
    about_set_version(identity.mProductVersion().c_str(), identity.mBuildText().c_str());
    shell.mUpdateTitle();
    skel_redraw_all(main);
  }
  fun_run_queue();

  gfx_note_command_time();
  bool inactivity_hooks = app_flags_test(APP_CFR_MODE);
  if (inactivity_hooks) gfx_install_inactivity_hooks();

  // The event loop returns only once the program is quitting. Only the loop
  // can answer the end of the session; outside it SIGTERM and SIGHUP end the
  // program at once.
  plat::setSessionEndQueried(true);
  PanelEvent e{};
  while (skel_next_event(nullptr, &e, 0) != -2 && gfx_quit_state() != -2) {
  }
  plat::setSessionEndQueried(false);
  fun_exec_at_centre(CMD_CLOSE_ALL, 0, nullptr);
  shell.mFreeStartupLists();
  if (main && main->win) gfx_destroy_menu(main->win);
  if (inactivity_hooks) gfx_remove_inactivity_hooks();
  return true;
}

}  // namespace

void skel_exit(int code) {
  log_flush();
  // No exit handlers run after this: the scratch file and the socket go now.
  plat::removeAtEndNow();
  std::_Exit(code);
}

int skel_exit_status() { return g_startup.exit_status; }

const char* skel_short_name() { return g_startup.short_name.c_str(); }
const char* skel_institution_name() { return g_startup.institution.c_str(); }

int skel_main(const std::vector<std::string>& files) {
  // A second start only hands its files over: it must not touch the state
  // of a run in the same process.
  const std::string product = g_commands.mProductName();
  g_startup.exit_status = 0;

  plat::SingleInstance instance;
  plat::SingleInstance::Role role = instance.acquire(product, g_startup.instance_directory);
  if (role == plat::SingleInstance::Role::Secondary) {
    std::vector<std::string> commands;
    for (const std::string& f : files) {
      // The running instance reads the name up to the next double quote.
      if (f.empty() || f.find('"') != std::string::npos) {
        dbg_printf("%s(): '%s' cannot be handed to the running instance.\n", "skel_main",
                   f.c_str());
        std::fprintf(stderr,
                     "\"%s\" could not be opened: the running instance cannot be given its "
                     "name.\n",
                     f.c_str());
        continue;
      }
      commands.push_back(plat::fileOpenCommand(skel_handover_path(f)));
    }
    std::string error;
    if (!instance.sendToPrimary(commands, &error))
      dbg_printf("%s(): the running instance cannot be reached: %s\n", "skel_main",
                 error.c_str());
    return -1;
  }
  app_flags_reset();
  app_set_commands(&g_commands);
  skel_register_services();
  // On a display the common dialogs are our own panels.
  panel_file_dialogs_register();
  g_startup.files_asked.clear();
  g_startup.quit_posted = false;
  gfx_event_pump_reset();
  fun_trace_reset();
  if (role == plat::SingleInstance::Role::Failed)
    dbg_printf("%s(): no single-instance lock: %s\n", "skel_main", instance.error().c_str());
  else
    plat::watchInstance(&instance);
  const bool session_end_queried = plat::sessionEndQueried();
  plat::setSessionEndQueried(false);
  plat::installSessionEndSignals();

  // A stop before the memory managers and the windows are up leaves nothing
  // to take down but the instance lock.
  auto stop = [&] {
    plat::watchInstance(nullptr);
    instance.release();
    app_set_commands(nullptr);
    plat::setSessionEndQueried(session_end_queried);
    g_startup.exit_status = SKEL_EXIT_REFUSED;
    return -1;
  };

  // The small memory area may be up already when the program is one part of
  // a larger process (the tests); then it is left to its owner.
  bool own_small = false;
  if (!sm_is_setup()) {
    if (const char* error = app_startup().mSetUpSmallMemory(kSmallInitial, kSmallGrowth)) {
      dbg_printf("\n%s\n\n", error);
      return stop();
    }
    own_small = true;
  }
  keysym_sort_table(key_table(), KEY_TABLE_ROWS);
  skel_register_function_table();
  skel_install_guide_commands();
  fun_tally_init();
  dir_current();

  StartupServices& shell = app_startup();
  if (shell.mReadParameterFiles() == -1) {
    fun_table_register(nullptr, 0);
    if (own_small) sm_shutdown();
    return stop();
  }
  bool splash = shell.mShowSplash();
  shell.mSetModeFlags();
  g_startup.short_name = str_lower(product);
  g_startup.institution = app_shell().mConfigString("inst name");
  if (g_startup.institution.empty()) g_startup.institution = kDefaultInstitution;

  bool own_large = false;
  std::string scratch;
  if (!qvm_is_setup()) {
    size_t size = large_memory_size();
    std::string dir = scratch_directory();
    if (const char* error = shell.mSetUpLargeMemory(size, dir)) {
      // The next start tries the default size.
      if (size != kLargeDefault) {
        shell.mSetPreference("qvm bytes", std::to_string(kLargeDefault));
        shell.mWritePreferences();
      }
      dbg_printf_logging("\n%s\n\n", error);
      if (splash) shell.mCloseSplash();
      fun_table_register(nullptr, 0);
      if (own_small) sm_shutdown();
      return stop();
    }
    own_large = true;
    scratch = qvm_scratch_path();
    plat::removeAtEnd(scratch);
  }
  if (splash) {
    // The display asks for the splash as it maps it: it is served while the
    // start pauses, so that the picture shows rather than an empty frame.
    constexpr uint32_t kSplashMs = 2000, kSplashSliceMs = 50;
    for (uint32_t waited = 0; waited < kSplashMs; waited += kSplashSliceMs) {
      plat::serveDisplay();
      plat::sleepFor(kSplashSliceMs);
    }
    shell.mCloseSplash();
  }

  gfx_screen_size();
  int result = 0;
  if (skel_init_graphics() != 0) {
    result = -1;
    g_startup.exit_status = SKEL_EXIT_REFUSED;
  } else if (!skel_screen_size_ok()) {
    // The program will not run: a later start must not hand its files to
    // this one while the alert says so. The alert comes before the main
    // window, which would otherwise stand blank behind it and keep the
    // keys.
    plat::watchInstance(nullptr);
    instance.release();
    skel_check_screen_size();
    g_startup.exit_status = SKEL_EXIT_REFUSED;
  } else if (skel_create_main_window(nullptr) != 0) {
    result = -1;
    g_startup.exit_status = SKEL_EXIT_REFUSED;
  } else if (!run_program(files)) {
    g_startup.exit_status = SKEL_EXIT_REFUSED;
  }

  // The loop may have ended on the quit state before it took the quit
  // message; a later run in the same process must not find it waiting.
  if (g_startup.quit_posted) {
    plat::Msg m;
    while (plat::peekMessage(m, true) && m.id != plat::MsgId::Quit) {
    }
  }

  // The ordered shutdown.
  plat::watchInstance(nullptr);
  instance.release();
  update_function_tally_file();
  fun_tally_free();
  shell.mCloseGuides();
  skel_close_about_box();
  shell.mCloseAllPanels();
  app_database().mLeaveServerMode();
  skel_shutdown();
  if (own_large) {
    qvm_shutdown();
    plat::keepAtEnd(scratch);
  }
  dir_set_current(nullptr);
  fun_commands_reset();
  fun_trace_reset();
  skel_poll_reset();
  gfx_event_pump_reset();
  g_startup.quit_posted = false;
  app_set_commands(nullptr);
  if (own_small) sm_shutdown();
  plat::setSessionEndQueried(session_end_queried);
  return result;
}
