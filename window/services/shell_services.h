// What the window layer asks of the application shell. The shell registers
// its implementation at start-up; until then the defaults answer as a shell
// without preferences would.
#pragma once
#include <string>

class Gvrwin;
struct PanelEvent;
struct HandlerEntry;

// Draws a window plain in the panels' background: what the program window
// and its header show until the shell draws them.
int skel_draw_plain_background(PanelEvent* event, HandlerEntry* entry);

// The height of the program window's header strip.
constexpr int SKEL_HEADER_HEIGHT = 30;

class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // The directory that holds the user's parameter file; empty when unknown.
  virtual std::string mUserParameterDir() { return {}; }
  // The directory in which "fixed.prm" was found; empty when unknown.
  virtual std::string mFixedParameterDir() { return {}; }
  // A string of the user configuration ("colormap", "tmp path", ...);
  // empty when the key is not set.
  virtual std::string mConfigString(const char* /*key*/) { return {}; }
  // The product's name (the program window's title and the instance name).
  virtual std::string mProductTitle() { return "Gelvara"; }
  // The version and build texts of the product identity, and the base of
  // the main window's title made from the name and the version.
  virtual std::string mProductVersion() { return "0.1"; }
  virtual std::string mBuildText() { return "1"; }
  virtual std::string mTitleBase() { return mProductTitle() + " - " + mProductVersion(); }
  // Sets up the header strip of the program window (its drawing and entry
  // in the shell's table of header windows), and frees that table.
  virtual void mSetUpHeader(Gvrwin* header);
  virtual void mFreeHeaderTable() {}
  // Lays the header out again after the program window changed size; by
  // default the strip spans the window's top rows.
  virtual void mLayOutHeader(Gvrwin* program, Gvrwin* header);
};

// The registered services (the defaults when none is registered).
ShellServices& app_shell();
// Registers the shell's services; null returns to the defaults. The caller
// keeps ownership.
void app_set_shell(ShellServices* services);
// Back to the defaults.
void shell_services_reset();

// The file `name` in the folder the configuration string `key` names ("tmp
// path", "home path", ...), or in the working folder when it is not set.
std::string skel_config_path(const char* key, const std::string& name);
