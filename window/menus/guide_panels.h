// Guides: the program's tool palettes. Each is a small panel of command
// buttons built from a static guide description and the menu vocabulary,
// shown as a row or a column of icons or as a list with the menu labels;
// "Main Tools" is a toolbar docked in the main window. A help popup explains
// the command of a button with its quick key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Gvrwin;
struct pnl;
struct pel;

// Guide description flags.
enum : uint8_t {
  GUIDE_THREE_MODES = 0x1,  // row, list and column instead of row and column
  GUIDE_TOOLBAR = 0x2,      // docked, no title, no mode button
  GUIDE_EXCLUSIVE = 0x4,    // closes the other open guides of its group
  GUIDE_LIST_STYLE = 0x10,  // list mode by default, placed like a toolbar
  GUIDE_TOOLS = 0x20,
};

// Guide entry flags.
enum : uint8_t {
  GUIDE_STEP = 0x1,         // a numbered step
  GUIDE_TALL_SCREEN = 0x2,  // only on screens at least 550 pixels high
  GUIDE_SHOWS_OPEN = 0x4,   // on while the guide of its code is open
  GUIDE_SHOWS_OPEN2 = 0x8,
};

// Display modes.
enum : int16_t { GUIDE_MODE_ROW = 0, GUIDE_MODE_COLUMN = 1, GUIDE_MODE_LIST = 2 };

// Element idents of guide panels and of the help popup.
enum : int32_t {
  GUIDE_ID_HEADING = 10,
  GUIDE_ID_CLOSE = 15902,
  GUIDE_ID_MODE = 15903,
  GUIDE_ID_FRAME = 16000,
  GUIDE_ID_PRINT = 16070,
  GUIDE_ID_NUMBER = 16200,
  GUIDE_ID_LABEL = 16300,
  GUIDE_ID_HELP = 16400,
  GUIDE_HELP_TITLE = 100,
  GUIDE_HELP_TEXT = 110,
  GUIDE_HELP_KEY = 120,
};

struct GuideEntry {
  uint32_t code;      // 0: a separator, or a heading when it has help text
  uint8_t flags;      // GUIDE_STEP ...
  const char* title;  // the help popup's title in place of the menu label
  const char* help;   // the help popup's text; the heading of a code-0 entry
  int32_t linked;
};

struct GuideDesc {
  const char* name;
  const GuideEntry* entries;
  int16_t entry_count;
  uint8_t flags;
  uint32_t group;         // for GUIDE_EXCLUSIVE
  const char* file_name;  // the printed guide ("guide.ps"), or null
};

struct GuideHelpPopup {
  int32_t ident = 0;  // the element whose command is shown
  std::string text;
  std::vector<std::string> wrapped;
  int32_t width_limit = 0;
  char title[32] = {};
  char quick_key[32] = {};
  int32_t step_count = 0;
  int32_t wrap_width = 200;
  int32_t label_width = 0;
  pnl* panel = nullptr;
  bool numbered = false;
};

struct GuideState {
  const GuideDesc* desc = nullptr;
  pnl* panel = nullptr;
  int16_t mode = GUIDE_MODE_ROW;
  int32_t id = 0;
  bool mode_chosen = false;
  bool position_kept = false;
  int32_t x = 0, top = 0;  // screen pixels, y up
  GuideHelpPopup help;
  int32_t key = 0;  // the function code that opened it
};

// What guides ask of the shell (preferences and mouse buttons), the help
// engine, the overlay tools and the reports. The defaults answer as a
// program without preferences, help or reports would.
class GuideServices {
 public:
  virtual ~GuideServices() = default;
  // Preferences.
  virtual bool mRememberModes() { return false; }
  virtual bool mRememberPositions() { return false; }
  virtual int mDefaultMode() { return GUIDE_MODE_ROW; }
  virtual bool mGuidesOnRight() { return false; }
  // List-style guides: open with the list-mode flag, docked beside the
  // document window (on its right or left), else at the screen's top corner
  // on that side.
  virtual bool mListModeFlag() { return true; }
  virtual bool mListBesideDocument() { return false; }
  virtual bool mListOnRight() { return false; }
  // Mouse buttons 1 to 3.
  virtual void mAssignToButton(int button, int32_t code);
  virtual void mClearAssignments(int32_t /*code*/) {}
  virtual int32_t mButtonCode(int button);
  // The active document window (never the main window), or null.
  virtual Gvrwin* mActiveDocumentWindow();
  virtual void mShowHelpTopic(int32_t /*code*/) {}
  // Opens the overlay tool guide of a code through the overlay tools, which
  // first check that the current image takes overlays.
  virtual int mShowOverlayToolGuide(const GuideDesc* guide, int32_t code);
  // The print-request dialog: the chosen printer, empty when cancelled.
  // Without a dialog of the reports, the default printer.
  virtual std::string mPrintRequest(const char* title);
  // A plain-text report for preview and printing; false without reports
  // (by default the report services' answer).
  virtual bool mShowTextReport(const char* title, const std::string& text, int font);
  // The installation directory, where "guide.ps" lies: the directory of
  // the fixed parameters, or the program's own while the shell knows none.
  virtual std::string mInstallDirectory();
  // The program that queues a PostScript file on a printer (CUPS's lp).
  virtual std::string mPrintProgram() { return "lp"; }
  // The program that turns a PostScript file into a PDF file for the "PDF
  // file" printer (Ghostscript, with its pdfwrite device).
  virtual std::string mPdfProgram() { return "gs"; }
};

GuideServices& guide_services();
// Null returns to the defaults; the caller keeps ownership.
void guide_set_services(GuideServices* services);

// The guides of the program.
const GuideDesc* guide_for_code(int32_t code);
const GuideDesc* guide_quick_guide();
const GuideDesc* guide_main_tools();
const std::vector<const GuideDesc*>& guide_all();

// Opens the guide or raises it; with toggle set and the guide open, closes
// the guides opened by that key instead. 0, or -1 when the panel cannot be
// made.
int skel_show_guide(const GuideDesc* guide, int32_t key, bool toggle);
int skel_open_guide(const GuideDesc* guide);
// Closes every guide panel and its popup and frees the state table.
void skel_close_guides();
// Closes the guides and returns to the default services and idents.
void skel_guides_reset();
// Closes the open guides opened by a key; the number closed.
int skel_close_guides_of_key(int32_t key);
void skel_update_guide_states();
void skel_set_guide_button(int32_t funcode, bool on);
// The same without redrawing.
void skel_set_guide_button_plain(int32_t funcode, bool on);

// The state record of a guide, or null when it was never opened.
GuideState* guide_state(const GuideDesc* guide);
// The open panel of a guide, or null.
pnl* guide_panel(const GuideDesc* guide);
// Handles one control event of a guide panel (what its callback does).
int guide_control_event(GuideState* s, int32_t kind, int32_t ident, int button);
// Opens (or switches) the help popup of a guide on the command of a code.
int guide_show_help(GuideState* s, int32_t code);
void guide_close_help(GuideState* s);

// The menu state of the guide commands: marked while their guide is open.
uint32_t skel_guide_menu_state(uint32_t funcode);

// The command handlers of the guides (7000 to 7015) and of the keyboard
// layout (303), put into the rows of the registered command table.
struct CommandRecord;
int skel_cmd_show_guide(CommandRecord* record);
void skel_install_guide_commands();

// Draws text lines into an element's box from its top, in a font, starting
// with a line; the lines that do not fit are left out.
struct vgc;
void guide_draw_lines(vgc* g, const pel* e, const std::vector<std::string>& lines, int font,
                      int first);
