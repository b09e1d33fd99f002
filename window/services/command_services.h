// What the command gate, the key and mouse-button paths and the message line
// ask of the menus, the panel toolkit, the shell, the workset and the viewing
// tools. Each registers its part at start-up by deriving from this class; the
// defaults answer as a program without menus, items or a shell window would.
#pragma once
#include <cstdint>

class Gvrwin;
class WindowGroup;
struct ImgState;
struct vgc;
struct Crdloc;

// Item flags the gate reads.
enum : uint32_t {
  ITEM_UNSAVED = 0x1,
  ITEM_TEMPORARY = 0x2,
  ITEM_BACKUP = 0x4,
};

// Alert kinds of the panel toolkit.
enum : int { ALERT_MESSAGE = 0, ALERT_INFO = 1, ALERT_ALERT = 3, ALERT_ERROR = 4, ALERT_FATAL = 5 };

// Menu-item kinds of the command vocabulary.
enum : int {
  MENU_IMMEDIATE = 1, MENU_ASSIGNABLE = 2, MENU_IMM1W_ASGN = 4, MENU_IMMED_DOC = 8,
  MENU_POP_PALETTE = 32,
};

struct MenuItemInfo {
  const char* text;  // the menu text
  int state;         // 1 enabled, 2 disabled, 4 hidden, 8 enabled and marked
  int kind;          // MENU_...
};

class CommandServices {
 public:
  virtual ~CommandServices() = default;

  // Menus: false when the code has no menu item.
  virtual bool mMenuItem(int32_t /*code*/, MenuItemInfo* /*out*/) { return false; }
  virtual void mRefreshMenuStates() {}

  // Panel toolkit: an alert placed centred on a window (null: the screen).
  // The default shows the toolkit's alert once the toolkit installed its
  // dialog hooks, else nothing.
  virtual void mAlert(int kind, const char* message, const char* detail, Gvrwin* centre_on);
  virtual void mStopTextEdits() {}

  // Shell: the function-use tally and the mouse-button window.
  // The default counts in the function-use tally (which runs only when it
  // is switched on).
  virtual void mCountUse(int32_t code);
  // Shows the code as running on the guide buttons that carry it.
  virtual void mMarkRunning(int32_t code, bool running);
  // The defaults ask the shell's bar through message_bar_hooks(): no bar,
  // no message line.
  virtual bool mMessageLineWindow();
  virtual void mRedrawMessageLine();

  // Windows: graphics context and group of a program window (the defaults:
  // the window's own), and its pixel-to-real mapping (false when it has
  // none).
  virtual vgc* mWindowGc(Gvrwin* w);
  virtual WindowGroup* mWindowGroup(Gvrwin* w);
  virtual bool mWindowReal(Gvrwin* /*w*/, int /*x*/, int /*y*/, Crdloc* /*out*/) { return false; }
  // The centre of the window's drawable box (the default: of its graphics
  // context's).
  virtual bool mWindowCentre(Gvrwin* w, int* x, int* y);

  // Items: the current item of a window's slot (null for none) and its state.
  virtual void* mCurrentItem(Gvrwin* /*w*/) { return nullptr; }
  virtual uint32_t mItemFlags(void* /*item*/) { return 0; }
  virtual bool mItemAllowsCommands(void* /*item*/) { return true; }
  virtual bool mItemIsExperiment(void* /*item*/) { return false; }

  // Start-up and modal state. Ending the modal state after a failed command
  // (skel_end_modal with no window) also drops one level of the
  // modal-command state.
  virtual void mEndModal();
  virtual void mQuit() {}
  virtual void mBeep();
  // The default sleeps (skel_wait_seconds without keeping the windows
  // alive: the wait follows an error the user should see before anything
  // else happens).
  virtual void mWaitSeconds(int seconds);
  // Lets up to count waiting events through, commands not allowed.
  virtual void mPollEvents(int count);
  virtual const char* mProductName() { return "Gelvara"; }

  // Mouse-button rows of the shell (buttons 1 to 3): false for no row.
  struct MouseButtonRow {
    int32_t code;
    void* data;
    const uint8_t* bytes;
    int32_t byte_count;
  };
  virtual bool mMouseButton(int /*button*/, MouseButtonRow* /*out*/) { return false; }
  virtual void mAssignMouseCommand(int32_t /*code*/) {}
  // Assigns a command to the mouse-button row 0 to 2 (the default knows the
  // first row only).
  virtual void mAssignMouseRow(int row, int32_t code) {
    if (row == 0) mAssignMouseCommand(code);
  }
  // The default shows the menus as panels of their own.
  virtual void mShowMenusAsPanels();
  virtual bool mHasOpenImage() { return false; }
  // The default puts "There is no open image." on the message line.
  virtual void mNoImageMessage();
  // Opens the guide of a code (false when it has none).
  virtual bool mOpenGuide(int32_t code);
  virtual void mActivateTile(Gvrwin* /*w*/) {}
  virtual void mOpenFiles(const char* /*names*/) {}
  // Panel toolkit: a progress indicator with a gauge (title, then done of
  // total; true once a button of it was pressed).
  // The defaults open the toolkit's progress panel through its dialog
  // hooks; without them nothing shows and nothing is ever pressed.
  virtual void mProgressOpen(const char* title);
  virtual bool mProgressCount(int done, int total);
  virtual void mProgressClose();

  // Workset: the file extension (".gel") of an item type and subtype; empty
  // when the type has none.
  virtual const char* mFileExtension(int32_t /*type*/, int32_t /*subtype*/) { return ""; }

  // Whether an event poll of a running operation lets commands through.
  virtual bool mPollAllowsCommands() { return false; }

  // The display state of a window's current slot (the frame button's zoom
  // keeps its boxes there). The defaults keep one state per window until
  // the shell's slots hold them; false when none was stored yet.
  virtual bool mSlotImgState(Gvrwin* w, ImgState* out);
  virtual void mSetSlotImgState(Gvrwin* w, const ImgState& state);
};

CommandServices& app_commands();
// Registers the services; null returns to the defaults. The caller keeps
// ownership.
void app_set_commands(CommandServices* services);
// Back to the defaults, with the states they kept forgotten.
void command_services_reset();

// The panel toolkit's alert and progress panel, which the window layer sits
// below: the toolkit fills these in at start-up. An empty slot leaves the
// caller's own fallback (a message box, or nothing).
struct ToolkitDialogHooks {
  void (*alert)(int kind, const char* message, const char* detail, Gvrwin* centre_on) = nullptr;
  // A question with Yes and No: 0 for Yes, 1 for No, -2 when closed.
  int (*ask_yes_no)(const char* message, const char* detail, Gvrwin* centre_on) = nullptr;
  void (*progress_open)(const char* title) = nullptr;
  bool (*progress_count)(int done, int total) = nullptr;
  void (*progress_close)() = nullptr;
};
// Reset with the command services.
ToolkitDialogHooks& toolkit_dialog_hooks();

// The shell's bottom bar, which shows the message line: the shell fills
// these in when it installs the bar. Reset with the command services.
struct MessageBarHooks {
  bool (*shown)() = nullptr;
  void (*redraw_message)() = nullptr;
};
MessageBarHooks& message_bar_hooks();

// The menu text of a code, or null.
const char* fun_menu_text(int32_t code);
