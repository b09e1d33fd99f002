// The keyboard layout: the listing of the key table in a text list of 30
// rows by 70 columns, with "Ok" and "Print", run modally.
#pragma once
#include <string>
#include <vector>

#include "window/panels/panel_desc.h"

struct CommandRecord;

enum : int32_t { KEYS_LIST = 100, KEYS_OK = 101, KEYS_PRINT = 102 };

class KeyboardLayoutPanel {
 public:
  static constexpr int kRows = 30, kColumns = 70, kFont = 17;

  KeyboardLayoutPanel();
  ~KeyboardLayoutPanel();
  KeyboardLayoutPanel(const KeyboardLayoutPanel&) = delete;
  KeyboardLayoutPanel& operator=(const KeyboardLayoutPanel&) = delete;

  // The panel that runs, or null.
  static KeyboardLayoutPanel* mOpen();

  // Builds and opens the panel; -1 when it cannot be made.
  int mShow();
  // Runs until "Ok", "Print" or a close; the ident pressed, 0 for a close.
  int mRun();
  // Scrolls the list by lines (kept inside the listing).
  void mScroll(int lines);
  // A control event: true when the panel is done.
  bool mControlEvent(int32_t kind, int32_t ident);

  pnl* panel() const { return panel_; }
  const std::string& text() const { return text_; }
  const std::vector<std::string>& lines() const { return lines_; }
  int top_line() const { return top_; }

 private:
  pnl* panel_ = nullptr;
  std::string text_;
  std::vector<std::string> lines_;
  int top_ = 0;
  int result_ = -1;
};

// Forgets the panel that runs (the panels themselves go with the layer).
void keyboard_layout_reset();

// Shows the keyboard layout modally. 0.
int skel_show_keyboard_layout();
int skel_cmd_keyboard_layout(CommandRecord* record);
