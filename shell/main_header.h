// The main window's header band and title, the global mode flags taken from
// the preferences, the maker's logo, the registry of live panels and the
// tool-help state of panels; and the shell's part in the program's start.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "window/panels/panel_input.h"
#include "window/windows/panel_event.h"

class Gvrwin;
struct pnl;

// ---- header band ----

// Where a window sits in the band.
enum : int { HEADER_FROM_LEFT = 1, HEADER_FROM_RIGHT = 2, HEADER_AFTER_LEFT = 4 };
constexpr int HEADER_GROWTH = 4;
// The window type of header windows (left out of the band's sums).
constexpr int HEADER_WINDOW_TYPE = 3;
// The extra width the main window keeps beyond the band's windows.
constexpr int HEADER_SPARE_WIDTH = 200;
// Colours of the band (colour tags).
enum : int { HEADER_WINDOW_COLOUR = 218, HEADER_BAND_COLOUR = 234 };
constexpr int HEADER_EDGE_COLOURS[4] = {243, 241, 242, 201};

struct HeaderEntry {
  Gvrwin* window;
  int position;
};
// Registers the window (in the first freed entry, else a new one); the entry
// empties itself when the window goes.
void header_register(Gvrwin* window, int position);
int header_on_window_removed(PanelEvent* event, HandlerEntry* entry);
// The band's height and the windows' places; the rectangle kept for drawing.
// Windows of the header's own type count not toward the band's width.
void header_layout();
// The window that takes the band's width between the left and the right
// windows (the message line); registered like the others.
void header_set_middle(Gvrwin* window);
Gvrwin* header_middle();
int header_draw_handler(PanelEvent* event, HandlerEntry* entry);
// Union of the registered windows' client boxes; false with none.
bool header_bounds(int* left, int* top, int* right, int* bottom);
const std::vector<HeaderEntry>& header_entries();
void header_free();

// ---- title and modes ----

// The mode bits of the preferences: mouse configuration mode
// ("mouse_cnfg_mode"), beta test mode ("beta test"), development mode
// ("dvlp mode", or asked for before the start); then the title.
void app_update_mode_flags();
// The development mode (the developer commands) for the runs that start
// after this, whatever the preference "dvlp mode" says (the program's
// "--developer" option).
void app_request_developer_mode(bool on);
// The title from the title base and the modes; header_update_title sets it
// on the main window and says whether it changed.
std::string header_title_text(const std::string& title_base);
bool header_update_title();
// The product name and version the title starts with.
std::string header_title_base();

// ---- logo ----

// The maker's web page (a setting; empty: the default).
constexpr const char* LOGO_DEFAULT_MAKER_PAGE = "https://larimont-vizezi.example/";
void logo_set_maker_page(const std::string& address);
const std::string& logo_maker_page();
// Opens the maker's page in the browser; an error alert titled "Error
// launching browser" when that fails. False then.
bool logo_open_maker_page();
// A button press on the logo opens the page (0); other events go on (2).
int logo_event_handler(PanelEvent* event, HandlerEntry* entry);

// The maker's logo at the right of the header band: a label showing the
// logo icon; a click on it opens the maker's page.
constexpr int32_t LOGO_LABEL_IDENT = 100;
constexpr int LOGO_ICON = 183;
constexpr int LOGO_CURSOR_HAND = 27;
constexpr uint32_t LOGO_OPEN_FLAGS = 0x1000010;  // in the parent window
class CTLLogoPanel : public CPanel {
 public:
  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
};
// Shows the logo panel in the main window and registers its window at the
// band's right; null without a main window. The header keeps the panel
// until header_free.
CTLLogoPanel* logo_panel_create();
CTLLogoPanel* logo_panel();
void logo_panel_close();

// ---- live panels ----

int panel_registry_add(pnl* panel);
void panel_registry_remove(pnl* panel);
bool panel_registry_contains(const pnl* panel);
void panel_registry_free();
constexpr int PANEL_REGISTRY_INITIAL = 100;
class PanelRegistryIter {
 public:
  PanelRegistryIter();
  pnl* mNext(bool restart = false);

 private:
  size_t next_ = 0;
};

// ---- tool help ----

// States and events of a panel's tool help.
enum : int { TIP_IDLE = 0, TIP_WAITING = 1, TIP_SHOWN = 2, TIP_RECENTLY_HIDDEN = 3 };
enum : int { TIP_EVENT_STOP = 0, TIP_EVENT_PRESS = 1, TIP_EVENT_TIMER = 2, TIP_EVENT_HOVER = 3 };
// The one timer id of tool help on a panel's window: every panel has its
// own window, so the id needs to tell nothing apart.
constexpr uint32_t TIP_TIMER_ID = PANEL_TOOLTIP_TIMER;
constexpr int TIP_TIMER_EXTRA_MS = 500;

// What the tool help of one panel does to the screen.
class TipActions {
 public:
  virtual ~TipActions() = default;
  virtual bool mShow() = 0;
  virtual void mHide() = 0;
  virtual void mStartTimer(uint32_t id, uint32_t milliseconds) = 0;
  virtual void mStopTimer(uint32_t id) = 0;
};

struct ToolHelpState {
  int state = TIP_IDLE;
  bool timer_running = false;
};
// The interval of a timer of that many seconds.
uint32_t tip_interval_ms(double seconds);
// One step of the state machine (dwell and persist times from the
// preferences "tool help dwell" and "tool_help_persist").
void tip_event(ToolHelpState* tip, TipActions* actions, int event);

// The tool help of panel elements as the panels show it: the window
// layer's tooltip hooks run the state machine above on each panel, with the
// panel window's tooltip timer.
constexpr int TIP_FONT = 9;
constexpr int TIP_PADDING = 4;
constexpr int TIP_SIDE_GAP = 5, TIP_ABOVE_GAP = 7, TIP_BELOW_GAP = 5;
constexpr int TIP_WINDOW_TYPE = 5;
constexpr uint32_t TIP_WINDOW_FLAGS = 0x1010080;
enum : int { TIP_BACKGROUND_COLOUR = 212, TIP_FRAME_COLOUR = 201 };
// Panels whose tips go beside their elements (the palettes).
constexpr uint32_t TIP_BESIDE_FLAG = 0x200;
// Element flags that keep a help text off the line: hidden or disabled.
constexpr uint32_t TIP_NO_HELP_FLAGS = 0x10000a0;
constexpr int TIP_TEXT_OUTPUT_KIND = 7;

// Makes the hovered element's tip window; false when there is no visible
// element with a text.
bool tip_show(pnl* panel);
// Deletes the tip window and clears the help text.
void tip_hide(pnl* panel);
void tip_start_timer(pnl* panel, double seconds);
void tip_stop_timer(pnl* panel);
int tip_draw_handler(PanelEvent* event, HandlerEntry* entry);
// The panel's state machine (null before its first hover).
const ToolHelpState* tip_state(const pnl* panel);
// The tip window of the panel (null when none is shown).
Gvrwin* tip_window(const pnl* panel);
// The element's help text into the panel's help output and onto the
// message line (null element: both cleared).
void panel_show_help_text(pnl* panel, pel* element);
// The text output of a panel that shows the help texts (0: none).
void panel_set_help_output(pnl* panel, int32_t ident);
// Fills in the window layer's tooltip hooks; off, the window layer's own
// tooltip again, and every panel's tool help forgotten (tips closed).
void tip_install_hooks(bool on);

// ---- the shell at start-up ----

// Registers the shell's start-up and window services (over the identity's,
// which are over the preference services) and its key-symbol tables; part
// of shell_install_services, which runs after prefs_install_services.
void header_install_services();
