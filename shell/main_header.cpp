/*
 * Lays out and paints the band along the top of the main window, and keeps the window title, mode
 * flags, logo panel, list of live panels and tool help timing. The band's windows and rectangle,
 * the logo and the panel list share one state object. Each registration or resize lays the band
 * out again, and the draw handler paints the rectangle that the last layout left. A removed window
 * clears its own entry through an event. The install function at the end connects all this to the
 * shell's start-up, shutdown and program window.
 */
#include "shell/main_header.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <strings.h>

#include "panels/panel_builder.h"
#include "platform/window.h"
#include "shell/help_engine.h"
#include "shell/install_paths.h"
#include "shell/key_symbols.h"
#include "shell/mouse_bar.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "shell/product_identity.h"
#include "shell/shell_registration.h"
#include "shell/splash.h"
#include "foundation/debug_log.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/program_window.h"

namespace {

// The band's windows and the rectangle it draws (y up, in the main window);
// the live panels; the maker's page.
struct HeaderState {
  // A null window marks a free slot that header_register fills again. Order in the vector is
  // placement order within one end of the band.
  std::vector<HeaderEntry> entries;
  Gvrwin* middle = nullptr;
  // A right edge below the left one means there is no band to draw.
  int band_left = 0, band_top = 0, band_right = -1, band_bottom = -1;
  std::unique_ptr<std::vector<pnl*>> panels;
  std::string maker_page;
  std::unique_ptr<CTLLogoPanel> logo;
  // The panel records are gone when the process ends: a logo the shutdown
  // did not close is not closed here.
  ~HeaderState() { (void)logo.release(); }
};
HeaderState g_header;

// The development mode asked for on the command line ("--developer"),
// before the start: it holds for the run, whatever the preferences say.
bool& developer_mode_requested() {
  static bool requested = false;
  return requested;
}

// The preference "dvlp mode" turns the development mode on with any text
// but an empty one or a word for off.
bool developer_mode_preferred(const char* text) {
  if (!text || !*text) return false;
  // Case does not matter, but the whole text must match: "Off" turns the mode off, while "1", or
  // "off" followed by a blank, turns it on.
  for (const char* off : {"0", "off", "no", "false"})
    if (strcasecmp(text, off) == 0) return false;
  return true;
}

}  // namespace

// Takes effect at the next app_update_mode_flags.
void app_request_developer_mode(bool on) { developer_mode_requested() = on; }

// ---- header band ----

void header_register(Gvrwin* window, int position) {
  if (!window) return;
  std::vector<HeaderEntry>& e = g_header.entries;
  auto freed = std::find_if(e.begin(), e.end(), [](const HeaderEntry& h) { return h.window == nullptr; });
  if (freed != e.end()) {
    *freed = {window, position};
  } else {
    if (e.size() == e.capacity()) e.reserve(e.size() + HEADER_GROWTH);
    e.push_back({window, position});
  }
  // The handler clears the entry when the window is removed; without it the next layout would read
  // a window that is gone.
  window->mAddDrawHandler(&header_on_window_removed, nullptr, 0);
  header_layout();
}

int header_on_window_removed(PanelEvent* event, HandlerEntry*) {
  // Entries are emptied rather than erased, so the others keep their order. The band's rectangle
  // stays as it is until the next header_layout.
  if (event && event->type == PE_REMOVED)
    for (HeaderEntry& h : g_header.entries)
      if (h.window == event->window) h.window = nullptr;
  if (event && event->type == PE_REMOVED && event->window == g_header.middle) g_header.middle = nullptr;
  return HANDLER_GO_ON;
}

void header_set_middle(Gvrwin* window) { g_header.middle = window; }

Gvrwin* header_middle() { return g_header.middle; }

// Measures the windows, enlarges the main window if needed, then places both ends and gives the
// middle what is left. In a main window 800 wide with windows of 100 and 60 on the left and 80 on
// the right, the left ones cover columns 0 to 99 and 100 to 159, the right one 720 to 799 and the
// middle 160 to 719.
void header_layout() {
  Gvrwin* main = skel_program_window();
  // The middle window may be registered as well, so it is excluded here; otherwise it would be
  // placed at an end and then again in the middle.
  auto placed = [](const HeaderEntry& h) {
    return h.window && h.window->win && h.window != g_header.middle;
  };
  int total = 0, band_height = 0;
  bool any = false;
  for (const HeaderEntry& h : g_header.entries) {
    if (!placed(h) || h.window->mType() == HEADER_WINDOW_TYPE) continue;
    any = true;
    total += h.window->win->width;
    band_height = std::max(band_height, int(h.window->win->height));
  }
  Gvrwin* middle = g_header.middle && g_header.middle->win ? g_header.middle : nullptr;
  if (middle) band_height = std::max(band_height, int(middle->win->height)), any = true;
  if (!any || !main || !main->win) {
    g_header.band_right = g_header.band_bottom = -1;
    return;
  }
  // The main window grows to hold the band's windows with room to spare,
  // keeping its lower-left corner.
  int width = std::max(int(main->win->width), total + HEADER_SPARE_WIDTH);
  int height = std::max(int(main->win->height), band_height);
  if (width != main->win->width || height != main->win->height) main->mSetSize(width, height, true);
  // The rest works from the size the window has after the call, which need not be the one asked
  // for.
  width = main->win->width, height = main->win->height;
  g_header.band_left = 0;
  g_header.band_right = width - 1;
  g_header.band_top = height - 1;
  g_header.band_bottom = std::max(0, height - band_height);
  // Children are placed on the screen, y up: the band is the main window's
  // top rows.
  const Imgbox& client = main->win->screen_box;
  int top = client.last.y, middle_y = client.last.y - (band_height - 1) / 2;
  // Windows lower than the band are centred in it: with the band's top at row 599 and a height of
  // 40 the middle row is 580, and a window 20 high covers rows 571 to 590. One as high as the band
  // starts at its top.
  auto place = [&](Gvrwin* w, int x, int w_width) {
    int h = w->win->height;
    int t = h < band_height ? middle_y + h / 2 : top;
    w->mSetScreenRect({{client.first.x + x, t - h + 1}, {client.first.x + x + w_width - 1, t}});
  };
  int left = 0, right = width;
  // Two passes, so that the HEADER_FROM_LEFT windows come before the HEADER_AFTER_LEFT ones,
  // whatever the order of registration.
  for (int position : {HEADER_FROM_LEFT, HEADER_AFTER_LEFT})
    for (const HeaderEntry& h : g_header.entries)
      if (placed(h) && h.position == position) {
        place(h.window, left, h.window->win->width);
        left += h.window->win->width;
      }
  // The edge moves left before each window is placed, so the first such entry ends up rightmost.
  for (const HeaderEntry& h : g_header.entries)
    if (placed(h) && h.position == HEADER_FROM_RIGHT) {
      right -= h.window->win->width;
      place(h.window, right, h.window->win->width);
    }
  // When the ends leave no column free the middle keeps its old rectangle. Otherwise it is
  // stretched in width, keeps its height and hangs from the top edge.
  if (middle && right > left) {
    int h = middle->win->height;
    middle->mSetScreenRect({{client.first.x + left, top - h + 1}, {client.first.x + right - 1, top}});
  }
}

int header_draw_handler(PanelEvent* event, HandlerEntry*) {
  if (!event || !event->gc) return HANDLER_GO_ON;
  if (event->type == PE_RESIZE) {
    header_layout();
    return HANDLER_GO_ON;
  }
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return HANDLER_GO_ON;
  vgc* g = event->gc;
  vgi_clear(g, HEADER_WINDOW_COLOUR);
  if (g_header.band_right < g_header.band_left) return HANDLER_GO_ON;
  vgc_color saved = vgi_set_color(g, HEADER_BAND_COLOUR);
  vgi_fill_rect(g, g_header.band_left, g_header.band_bottom, g_header.band_right, g_header.band_top);
  // The shaded edge under the band, when the window reaches below it.
  if (g_header.band_bottom > 5)
    for (int i = 0; i < 4; ++i) {
      vgi_set_color(g, HEADER_EDGE_COLOURS[i]);
      // With the band's lowest row at 560 the four lines take rows 559 down to 556.
      int y = g_header.band_bottom - 1 - i;
      vgi_line(g, g_header.band_left, y, g_header.band_right, y);
    }
  vgi_restore_color(g, saved);
  return HANDLER_GO_ON;
}

// Spans every entry that has a live window, the middle included if it is registered. y runs
// upwards, so bottom comes from the first corner and top from the last. With no window the outputs
// are left untouched and the result is false.
bool header_bounds(int* left, int* top, int* right, int* bottom) {
  bool any = false;
  for (const HeaderEntry& h : g_header.entries) {
    if (!h.window || !h.window->win) continue;
    const Imgbox& b = h.window->win->box;
    if (!any) {
      *left = b.first.x, *bottom = b.first.y, *right = b.last.x, *top = b.last.y;
    } else {
      *left = std::min(*left, b.first.x), *bottom = std::min(*bottom, b.first.y);
      *right = std::max(*right, b.last.x), *top = std::max(*top, b.last.y);
    }
    any = true;
  }
  return any;
}

const std::vector<HeaderEntry>& header_entries() { return g_header.entries; }

void header_free() {
  logo_panel_close();
  g_header.entries = {};
  g_header.middle = nullptr;
  g_header.band_right = g_header.band_bottom = -1;
}

// ---- title and modes ----

void app_update_mode_flags() {
  const UserPreferences& p = user_preferences();
  if (p.mouse.mouse_cnfg_mode) app_flags_set(APP_MOUSE_CONFIG);
  else app_flags_clear(APP_MOUSE_CONFIG);
  if (p.app.beta_test) app_flags_set(APP_BETA_TEST);
  else app_flags_clear(APP_BETA_TEST);
  if (developer_mode_requested() || developer_mode_preferred(p.app.dvlp_mode)) app_flags_set(APP_DEVELOPER);
  else app_flags_clear(APP_DEVELOPER);
  // Secure Mode belongs to the security settings, which set it themselves.
  Gvrwin* main = skel_program_window();
  // The title names the secure and developer modes, so it must follow a change of the flags;
  // before the main window exists there is nothing to update.
  if (main && main->win) header_update_title();
}

std::string header_title_base() {
  app_make_title_base();
  return app_identity().title_base;
}

// Adds the pieces in a fixed order. With the base X, an enabled server on host db1, and both
// secure and developer mode on, the text starts as X (db1) (Secure) (DVLP) and goes on with the
// login name or the mark for nobody logged in. Host and login appear only while the server is
// enabled.
std::string header_title_text(const std::string& title_base) {
  const UserPreferences& p = user_preferences();
  std::string title = title_base;
  bool server = p.mIsDbServerEnabled();
  const char* host = p.server.db_server_host ? p.server.db_server_host : "";
  if (server) title += std::string(" (") + host + ")";
  if (app_flags_test(APP_SECURE_MODE)) title += " (Secure)";
  if (app_flags_test(APP_DEVELOPER)) title += " (DVLP)";
  if (server) {
    const std::string login = app_database().mLoginName();
    title += login.empty() ? std::string("  <not logged in>") : "  <" + login + ">";
  }
  if (app_flags_test(APP_CFR_MODE)) title += "  - CFR Login: <<" + install_paths().qualified_user_name + ">>";
  return title;
}

bool header_update_title() {
  Gvrwin* main = skel_program_window();
  if (!main || !main->win || !main->win->handle) return false;
  std::string title = header_title_text(header_title_base());
  // Comparing first lets the result tell whether the title was really set anew.
  if (plat::title(main->win->handle) == title) return false;
  plat::setTitle(main->win->handle, title);
  return true;
}

// ---- logo ----

void logo_set_maker_page(const std::string& address) { g_header.maker_page = address; }

const std::string& logo_maker_page() {
  static const std::string fallback = LOGO_DEFAULT_MAKER_PAGE;
  return g_header.maker_page.empty() ? fallback : g_header.maker_page;
}

bool logo_open_maker_page() {
  std::string error;
  if (shell_open_with_opener(logo_maker_page(), &error)) return true;
  app_commands().mAlert(ALERT_ERROR, "Error launching browser", error.c_str(), nullptr);
  return false;
}

int logo_event_handler(PanelEvent* event, HandlerEntry*) {
  if (event && event->type == PE_REMOVED) {
    // The windows go before the header at shutdown: the panel must not
    // delete its window a second time.
    pnl* record = g_header.logo ? g_header.logo->mGetRecord() : nullptr;
    if (record && record->window == event->window) record->window = nullptr;
    return HANDLER_GO_ON;
  }
  if (!event || event->type != PE_BUTTON_PRESS) return HANDLER_GO_ON;
  logo_open_maker_page();
  return HANDLER_STOP;
}

void CTLLogoPanel::mBuildControls() {
  PanelBuilder root(this);
  root.mAddLabel(LOGO_LABEL_IDENT, ROW_NEW, "", LOGO_ICON);
}

int CTLLogoPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == LOGO_LABEL_IDENT) logo_open_maker_page();
  return PANEL_GO_ON;
}

// Closes the previous logo, shows a new one in the main window and keeps it only if it got a
// window; otherwise the local pointer deletes it and null is returned. g_header owns the result,
// so callers must not delete it.
CTLLogoPanel* logo_panel_create() {
  Gvrwin* main = skel_program_window();
  if (!main || !main->win) return nullptr;
  g_header.logo.reset();
  auto panel = std::make_unique<CTLLogoPanel>();
  panel->mShowInWindow(main, LOGO_OPEN_FLAGS);
  pnl* record = panel->mGetRecord();
  Gvrwin* window = record ? record->window : nullptr;
  if (!window || !window->win) return nullptr;
  window->mPushEventHandler(&logo_event_handler, nullptr, 0);
  gvrwin_set_default_cursor(window, LOGO_CURSOR_HAND);
  g_header.logo = std::move(panel);
  header_register(window, HEADER_FROM_RIGHT);
  return g_header.logo.get();
}

CTLLogoPanel* logo_panel() { return g_header.logo.get(); }

// The pointer is emptied before the panel is deleted, so a removal event sent during the deletion
// finds no logo in logo_event_handler. A second call does nothing.
void logo_panel_close() { g_header.logo.reset(); }

// ---- live panels ----

namespace {
std::vector<pnl*>& panel_registry() {
  // Made on first use, so panels can be listed again after panel_registry_free.
  if (!g_header.panels) {
    g_header.panels = std::make_unique<std::vector<pnl*>>();
    g_header.panels->reserve(PANEL_REGISTRY_INITIAL);
  }
  return *g_header.panels;
}
}  // namespace

// Null and already listed panels are refused with -1, so a panel stands in the list once at most.
int panel_registry_add(pnl* panel) {
  if (!panel || panel_registry_contains(panel)) return -1;
  panel_registry().push_back(panel);
  return 0;
}

void panel_registry_remove(pnl* panel) {
  if (!g_header.panels) return;
  auto& v = *g_header.panels;
  auto it = std::find(v.begin(), v.end(), panel);
  if (it != v.end()) v.erase(it);
}

bool panel_registry_contains(const pnl* panel) {
  if (!panel || !g_header.panels) return false;
  const auto& v = *g_header.panels;
  return std::find(v.begin(), v.end(), panel) != v.end();
}

void panel_registry_free() { g_header.panels.reset(); }

PanelRegistryIter::PanelRegistryIter() { panel_registry(); }

// The position is an index checked against the live vector at each call, so a panel appended
// during a walk is still reached, and a freed registry ends the walk with null.
pnl* PanelRegistryIter::mNext(bool restart) {
  if (restart) next_ = 0;
  if (!g_header.panels) return nullptr;
  const auto& v = *g_header.panels;
  while (next_ < v.size()) {
    pnl* p = v[next_++];
    if (p) return p;
  }
  return nullptr;
}

// ---- tool help ----

uint32_t tip_interval_ms(double seconds) {
  double ms = std::round(seconds * 1000.0);
  // Written as a negation so that NaN, for which the comparison is false, becomes 0 like a
  // negative number. The cap of one hour comes before the cast, which is undefined for a double
  // out of range. 0.5 seconds gives 500 plus TIP_TIMER_EXTRA_MS.
  if (!(ms >= 0)) ms = 0;
  return uint32_t(std::min(ms, 3600000.0)) + TIP_TIMER_EXTRA_MS;
}

// Moves the tip through its states on hover, press, stop and timer events. A hover starts the
// dwell time, its timer shows the tip for the persist time, and the next timer hides it. For
// another persist time after that a new hover shows a tip at once, without the dwell.
void tip_event(ToolHelpState* tip, TipActions* a, int event) {
  if (!tip || !a) return;
  // An event ends the running timer first, so at most one runs under TIP_TIMER_ID; the branch
  // taken starts a new one when it needs it.
  if (tip->timer_running) {
    a->mStopTimer(TIP_TIMER_ID);
    tip->timer_running = false;
  }
  const GuidePrefs& g = user_preferences().guide;
  auto start = [&](float seconds) {
    a->mStartTimer(TIP_TIMER_ID, tip_interval_ms(seconds));
    tip->timer_running = true;
  };
  // When mShow returns false the state becomes the one passed in and no timer is started.
  auto show = [&](int otherwise) {
    if (a->mShow()) {
      start(g.tool_help_persist);
      tip->state = TIP_SHOWN;
    } else {
      tip->state = otherwise;
    }
  };
  auto hide_then = [&](bool persist) {
    a->mHide();
    if (persist) {
      start(g.tool_help_persist);
      tip->state = TIP_RECENTLY_HIDDEN;
    } else {
      tip->state = TIP_IDLE;
    }
  };
  switch (tip->state) {
    case TIP_IDLE:
      if (event == TIP_EVENT_HOVER) {
        start(g.tool_help_dwell);
        tip->state = TIP_WAITING;
      }
      break;
    case TIP_WAITING:
      if (event == TIP_EVENT_STOP) hide_then(false);
      else if (event == TIP_EVENT_PRESS) tip->state = TIP_IDLE;
      else if (event == TIP_EVENT_TIMER) show(TIP_IDLE);
      break;
    case TIP_SHOWN:
      if (event == TIP_EVENT_STOP) hide_then(false);
      else if (event == TIP_EVENT_PRESS || event == TIP_EVENT_TIMER) hide_then(true);
      break;
    case TIP_RECENTLY_HIDDEN:
      if (event == TIP_EVENT_STOP) hide_then(false);
      else if (event == TIP_EVENT_TIMER) tip->state = TIP_IDLE;
      else if (event == TIP_EVENT_HOVER) show(TIP_RECENTLY_HIDDEN);
      break;
    default:
      tip->state = TIP_IDLE;
      break;
  }
}

// ---- the shell at start-up ----

namespace {

// The start-up steps of the splash, the mode bits, the title and the
// header, over those of the installation and preferences.
class HeaderStartupServices : public ShellStartupServices {
 public:
  bool mShowSplash() override { return splash_show(SPLASH_RELEASE) == 1; }
  void mCloseSplash() override { splash_close(); }
  void mSetModeFlags() override { app_update_mode_flags(); }
  void mUpdateTitle() override { header_update_title(); }
  void mOpenLogoPanel() override { logo_panel_create(); }
  // Before the windows close at shutdown.
  void mCloseAllPanels() override { logo_panel_close(); }
  handler_callback mHeaderDrawHandler() override { return &header_draw_handler; }
  // The bar along the program window's bottom edge with the message line.
  // No menu of configurations hangs on the bar in this build: a click in it
  // clears the rows in either mode.
  void mSetUpMouseWindow(bool) override { mouse_window_setup(nullptr, nullptr); }
  void mReleaseHelpEngine() override { help_engine_release(); }
  void mFreeStrings() override {
    ShellStartupServices::mFreeStrings();
    panel_registry_free();
    mouse_free_hooks();
  }
};

class HeaderShellServices : public IdentityShellServices {
 public:
  void mSetUpHeader(Gvrwin* header) override {
    if (!header) return;
    header->mAddDrawHandler(skel_draw_plain_background, nullptr, 0);
    // Registering lays out the band at once, before header becomes the middle. It gets its
    // stretched width at the next header_layout, because header_set_middle does no layout of its
    // own.
    header_register(header, HEADER_FROM_LEFT);
    // The strip is the band's middle, between the windows at either end.
    header_set_middle(header);
  }
  void mLayOutHeader(Gvrwin*, Gvrwin*) override { header_layout(); }
  void mFreeHeaderTable() override { header_free(); }
};

// The new-experiment wizard is not part of this build. Started by the
// program itself (the preference "autostart wizard", on by default) it
// stays quiet, so that no start greets the user with a refusal; asked for
// from the menu it says so.
int cmd_new_experiment(CommandRecord* record) {
  if (record && record->origin == FUN_ORIGIN_PROGRAM) {
    dbg_printf("%s(): the wizard is not part of this build.\n", "cmd_new_experiment");
    return 0;
  }
  fun_not_available(record, "%s is not available.", "It is not part of this build of the program.");
  return -1;
}

// Both objects are registered by address, so they must outlive every call the shell makes through
// them.
HeaderStartupServices g_shell_startup;
HeaderShellServices g_shell_window;

}  // namespace

// Opens no window itself: the header and the logo come later, when the shell calls the two service
// objects registered here.
void header_install_services() {
  app_set_startup(&g_shell_startup);
  app_set_shell(&g_shell_window);
  keysym_install_tables();
  tip_install_hooks(true);
  skel_add_command_handler({CMD_NEW_EXPERIMENT, &cmd_new_experiment, CFR_EVERYBODY});
}
