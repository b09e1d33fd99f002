/*
 * Runs the program from start to end: skel_main finds out whether another instance is running,
 * registers the commands, brings up graphics and the main window, loops over events and takes it
 * all down again. The codes in the menu tree become rows of a function table, so a menu choice
 * travels from the main window's handler through the command queue to a handler chosen here. The
 * exit command, the window's close event and the command services all quit through request_quit,
 * which sets the state the loop tests. The instance directory has to be set before skel_main, and
 * the file opener before the first file is opened.
 */
#include "window/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"
#include "platform/session_end.h"
#include "platform/single_instance.h"
#include "platform/system.h"
#include "platform/window.h"
#include "window/app_flags.h"
#include "window/command_services.h"
#include "window/command_table.h"
#include "window/event_polling.h"
#include "window/event_pump.h"
#include "window/event_routing.h"
#include "window/gfxwin.h"
#include "window/graphics_startup.h"
#include "window/gvrwin.h"
#include "window/key_table.h"
#include "window/native_menu.h"
#include "window/native_windows.h"
#include "window/panel_event.h"
#include "window/panel_services.h"
#include "window/program_window.h"
#include "window/security_services.h"
#include "window/shell_services.h"
#include "window/skmenu/skmenu.h"

namespace {

int g_screen_width = 0;
int g_screen_height = 0;
std::string g_instance_directory;
// Kept at file level so that the rows handed to fun_table_register outlive the function that
// builds them.
std::vector<FunctionTableEntry> g_table;
skel_open_file_fn g_opener = nullptr;
std::vector<std::string> g_files_asked;

constexpr const char* kVersion = "0.1";
constexpr const char* kMissingDetail = "It is not part of this build of the program.";

// Limits a run to one posted quit message, however often quitting is asked for. skel_main clears
// it at both ends of a run, so that a second run in the process can post its own.
bool g_quit_posted = false;

// The quit state ends the loop; the quit message wakes a wait that nothing
// else would end.
void request_quit() {
  skel_quit();
  if (!g_quit_posted) plat::postQuit(0);
  g_quit_posted = true;
}

int cmd_exit(CommandRecord*) {
  request_quit();
  return 0;
}

int cmd_about(CommandRecord*) {
  std::string text = app_commands().mProductName();
  text += "\n2-D gel electrophoresis image analysis";
  plat::messageBox(gfx_main_window() ? gfx_main_window()->handle : nullptr, text,
                   skmenu_item_text(126, "About"), 0);
  return 0;
}

// Closing every document window needs nothing that is missing: with no
// document windows open yet it has nothing to do.
int cmd_close_all(CommandRecord*) { return 0; }

// The handler a code keeps when nothing else claims it. It returns -1, where the commands above
// return 0.
int cmd_missing(CommandRecord* r) {
  fun_not_available(r, "%s is not available.", kMissingDetail);
  return -1;
}

// Walks the tree depth first and appends codes in menu order, duplicates included; the caller
// removes those. The mask drops the hidden and reference bits before the kind is compared: a
// hidden pop-up menu of kind 0x110 becomes 0x10, which is MENU_POP_MENU, so its definitions are
// collected too. Items with code 0 are passed over.
void collect_codes(const MenuDesc* menu, std::vector<int32_t>* out) {
  if (!menu) return;
  for (int i = 0; i < menu->item_count; ++i) {
    const MenuItemDesc& it = menu->items[i];
    uint32_t kind = it.kind & MENU_KIND_MASK;
    if (kind == MENU_POP_MENU) collect_codes(it.submenu, out);
    else if (it.funcode) out->push_back(static_cast<int32_t>(it.funcode));
  }
}

// The services that answer from the menus and show alerts as message boxes
// until the panel toolkit registers its own.
class StartupCommands : public CommandServices {
 public:
  bool mMenuItem(int32_t code, MenuItemInfo* out) override {
    return skmenu_menu_item_info(code, out);
  }
  void mRefreshMenuStates() override { gfx_refresh_menus(); }
  // The detail goes on a line of its own, and only when it is not empty. Before there is a main
  // window the box is shown without an owner.
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    std::string text = message ? message : "";
    if (detail && *detail) text += std::string("\n") + detail;
    plat::messageBox(gfx_main_window() ? gfx_main_window()->handle : nullptr, text,
                     mProductName(), 0);
  }
  void mQuit() override { request_quit(); }
};

StartupCommands g_commands;

// Menu choices and accelerators become commands of the document the user is
// looking at; closing the main window ends the program.
int main_window_events(PanelEvent* e, HandlerEntry*) {
  if (e->type == PE_MENU_COMMAND && e->function_code) {
    fun_queue_cmd(static_cast<int32_t>(e->function_code & GFX_MENU_CODE_MASK), e->window, nullptr,
                  FUN_ORIGIN_MENU, nullptr, nullptr);
    fun_run_queue();
    return HANDLER_STOP;
  }
  if (e->type == PE_OPEN_FILE && e->file_name) {
    skel_open_file(e->file_name, false);
    return HANDLER_STOP;
  }
  if (e->type == PE_CLOSE) {
    request_quit();
    return HANDLER_STOP;
  }
  return HANDLER_GO_ON;
}

// Reads decimal digits up to the first other character, so "800abc" gives 800 and text without a
// leading digit gives 0. No digit is taken once the value reaches 1000000, which keeps the result
// at 9999999 or below and within an int.
int leading_number(const char* s) {
  long v = 0;
  while (*s >= '0' && *s <= '9' && v < 1000000) v = v * 10 + (*s++ - '0');
  return static_cast<int>(v);
}

}  // namespace

void skel_set_file_opener(skel_open_file_fn opener) { g_opener = opener; }

void skel_open_file(const char* path, bool at_startup) {
  if (!path) return;
  // Noted before the opener is looked up, so the list also holds paths that nothing could open.
  g_files_asked.push_back(path);
  if (g_opener) {
    g_opener(path, at_startup);
    return;
  }
  dbg_printf("%s(): no file types are registered to open '%s'.\n", "skel_open_file", path);
}

const std::vector<std::string>& skel_files_asked() { return g_files_asked; }

void skel_set_instance_directory(const std::string& directory) {
  g_instance_directory = directory;
}

int gfx_screen_size() {
  plat::Size s = plat::screenSize();
  g_screen_width = s.width;
  g_screen_height = s.height;
  // The environment can replace the platform's size: "1280x800" is cut at the x and gives 1280 and
  // 800. A value without an x changes nothing, while "x800" sets the width to 0.
  if (const char* env = std::getenv("LRS_SCREEN_SIZE")) {
    char copy[32];
    std::snprintf(copy, sizeof copy, "%s", env);
    if (char* x = std::strchr(copy, 'x')) {
      *x = 0;
      g_screen_width = leading_number(copy);
      g_screen_height = leading_number(x + 1);
    }
  }
  return 0;
}

// Both sizes are 0 until gfx_screen_size has run.
int gfx_screen_width() { return g_screen_width; }
int gfx_screen_height() { return g_screen_height; }

bool skel_check_screen_size() {
  if (g_screen_width >= 900 && g_screen_height >= 600) return true;
  char detail[128];
  std::snprintf(detail, sizeof detail, "The screen size is too small.\nMinimum required is %d x %d",
                1024, 768);
  app_commands().mAlert(ALERT_ALERT, "Cannot run application.", detail, nullptr);
  return false;
}

void skel_register_function_table() {
  std::vector<int32_t> codes;
  collect_codes(skmenu_main_bar(), &codes);
  // The developer commands have no menu items.
  codes.insert(codes.end(), {117, 127, 143});
  // std::unique removes only neighbouring duplicates, so the codes must be sorted first; 126,
  // 7561, 126 ends as 126, 7561.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  g_table.clear();
  for (int32_t code : codes) {
    // A code starts as missing and a match below replaces the handler. 7561, 126, 7541 and 134 are
    // not among the codes added above, so they get a row only if the menu tree names them.
    fun_handler handler = &cmd_missing;
    if (code == 7561) handler = &cmd_exit;
    if (code == 126) handler = &cmd_about;
    if (code == 7541) handler = &cmd_close_all;
    if (code == 117) handler = &skel_cmd_unknown_codes;
    if (code == 143) handler = &skel_cmd_function_table;
    if (code == 127) handler = &skel_cmd_close_window;
    if (code == 134) handler = &skel_cmd_close_top_level;
    g_table.push_back({code, handler, 0, CFR_EVERYBODY, 0});
  }
  fun_table_register(g_table.data(), static_cast<int>(g_table.size()));
}

int skel_main(const std::vector<std::string>& files) {
  const std::string product = g_commands.mProductName();

  plat::SingleInstance instance;
  plat::SingleInstance::Role role = instance.acquire(product, g_instance_directory);
  // A second start passes its files on and leaves before it touches the flags, services or table.
  if (role == plat::SingleInstance::Role::Secondary) {
    std::vector<std::string> commands;
    for (const std::string& f : files) commands.push_back(plat::fileOpenCommand(f));
    std::string error;
    if (!instance.sendToPrimary(commands, &error))
      dbg_printf("%s(): the running instance cannot be reached: %s\n", "skel_main",
                 error.c_str());
    return -1;
  }
  app_flags_clear(0xffffffffu);
  app_set_commands(&g_commands);
  g_files_asked.clear();
  gfx_set_quit_state(0);
  g_quit_posted = false;
  if (role == plat::SingleInstance::Role::Failed)
    dbg_printf("%s(): no single-instance lock: %s\n", "skel_main", instance.error().c_str());
  else
    plat::watchInstance(&instance);
  plat::installSessionEndSignals();

  keysym_sort_table(key_table(), KEY_TABLE_ROWS);
  // This can come before skmenu_init, because reference items carry their function code from the
  // outset.
  skel_register_function_table();
  gfx_screen_size();

  int result = 0;
  if (skel_init_graphics() != 0 || skel_create_main_window(nullptr) != 0) {
    result = -1;
  } else if (skel_check_screen_size()) {
    // The reference items must be resolved before the menu bar is built from the same tree, since
    // they take the rest of their description from the definitions.
    skmenu_init(skmenu_main_bar());
    Gvrwin* main = skel_program_window();
    if (main && main->win) {
      main->mPushEventHandler(&main_window_events, nullptr, 0);
      gfx_create_menu_bar(main->win, skmenu_main_bar(), key_table(), KEY_TABLE_ROWS, true);
      plat::setMainWindow(main->win->handle);
      std::string title = product + " - " + kVersion;
      plat::setTitle(main->win->handle, title);
      gfx_show_deferred();
      plat::showWindow(main->win->handle, plat::ShowCmd::Show);
    }
    fun_run_queue();
    for (const std::string& f : files) skel_open_file(f.c_str(), true);
    // Refreshed after the files are opened, so that the menus reflect what opening them changed.
    skel_update_menus();
    fun_run_queue();

    // The event loop returns only once the program is quitting; the
    // commands and the close request reach the main window's handler.
    PanelEvent e{};
    while (skel_next_event(nullptr, &e, 0) != -2 && gfx_quit_state() != -2) {
    }
    fun_exec_at_centre(7541, 0, nullptr);
    if (main && main->win) gfx_destroy_menu(main->win);
  }

  // The watch holds a pointer to the local instance, so it has to end before the function returns.
  // The steps from here on also run when graphics or the main window failed.
  plat::watchInstance(nullptr);
  instance.release();
  skel_shutdown();
  fun_table_register(nullptr, 0);
  skel_poll_reset();
  gfx_set_quit_state(0);
  g_quit_posted = false;
  app_set_commands(nullptr);
  return result;
}
