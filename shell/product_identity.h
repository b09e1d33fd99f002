// The product identity: the one record of the product's name, version,
// short name, build text and title base that the title, the paths, the
// dialogs and the reports read. The window layer reads it through the
// shell services registered here.
#pragma once
#include <string>

#include "shell/preferences.h"
#include "window/services/shell_services.h"

struct ProductIdentity {
  std::string product_name;
  std::string version;
  // Qualifies the user's own file names and the regulated-mode file.
  std::string short_name;
  std::string build_text;
  // Made once the main window exists: name and version joined by " - ".
  std::string title_base;
  bool database_server = false;
  // The application identity the menus' rules ask for: this program is the
  // one that compares experiments (its "Compared Experiments" commands show).
  int application = 512;
};

// The longest build text kept.
constexpr std::size_t IDENTITY_BUILD_TEXT_MAX = 64;
// Limits of the sub-window grid.
constexpr int SUBWINDOW_GRID_MAX_ROWS = 15;
constexpr int SUBWINDOW_GRID_MAX_COLUMNS = 15;
constexpr int SUBWINDOW_GRID_MAX_WINDOWS = 225;

// Fills the identity record (the build text with the date of this build).
void app_set_identity();
// Makes the title base from the name and the version.
void app_make_title_base();
const ProductIdentity& app_identity();
// The build text of a build number and a date ("%s (%s)", cut to 64).
std::string app_build_text(const char* build, const char* date);
// Back to an empty record.
void app_identity_reset();

// The shell's answers to the window layer that come from the identity.
class IdentityShellServices : public PrefsShellServices {
 public:
  std::string mProductTitle() override;
  std::string mProductVersion() override;
  std::string mBuildText() override;
  std::string mTitleBase() override;
};
