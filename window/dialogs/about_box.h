// The about box: a small modeless panel showing the product's picture area
// with the version and build written over it, and an "Ok" button. Only one
// is open at a time.
#pragma once
#include <string>

#include "window/panels/panel_desc.h"

struct CommandRecord;

enum : int32_t { ABOUT_PICTURE = 101, ABOUT_OK = 102 };

// The version and build shown; start-up sets them.
void about_set_version(const char* version, const char* build);
// Back to the version and build of the program itself.
void about_reset();
// The about picture: "about.jpg" in the installation's picture directory.
std::string about_picture_path();
// "Version " + version + " build " + build.
std::string about_version_text();

class AboutPanel {
 public:
  AboutPanel();
  ~AboutPanel();
  AboutPanel(const AboutPanel&) = delete;
  AboutPanel& operator=(const AboutPanel&) = delete;

  // The box that is open, or null.
  static AboutPanel* mOpen();

  void mBuildControls();
  int mShow();
  void mAfterOpen();
  // A control event: 1 after closing the box, else 0.
  int mControlEvent(int32_t ident);
  // Marks the panel to quit and, unless it runs modally, deletes it.
  void mClose();

  pnl* panel() const { return panel_; }
  bool quit_requested() const { return quit_; }
  bool modal = false;

 private:
  // The window of the picture control while the box is shown.
  Gvrwin* picture_window() const;
  pnl* panel_ = nullptr;
  bool quit_ = false;
};

// Shows the about box, or brings the open one to the front. Returns 0.
int skel_show_about_box();
// Closes the box when it is open (at shutdown, while its window lives).
void skel_close_about_box();
// The "About" command.
int skel_cmd_about_box(CommandRecord* record);
