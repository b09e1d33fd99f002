// The developer's panel of all icons: each icon of the table with its name
// and size, four to a row, a page of rows at a time, run modally.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "window/panels/panel_desc.h"

class IconDisplayPanel {
 public:
  enum : int32_t {
    FRAME = 101, CLOSE = 102, PREVIOUS_PAGE = 103, NEXT_PAGE = 104, FIRST_ICON = 201,
  };
  static constexpr int PER_ROW = 4;
  static constexpr int VISIBLE_ROWS = 16;
  static constexpr int LABEL_WIDTH = 250;

  IconDisplayPanel();
  ~IconDisplayPanel();
  IconDisplayPanel(const IconDisplayPanel&) = delete;
  IconDisplayPanel& operator=(const IconDisplayPanel&) = delete;

  // The frame (ident 101) with a label per icon (ident 201 + number) and
  // the close button (ident 102).
  void mBuildControls();
  // Opens the panel modally (building it first); 0, or -1 when it cannot.
  int mOpen();
  // Opens the panel unless it is open and runs it until its close button
  // or a quit ends it; returns 0.
  int mRunModal();
  // A control event of the modal run: 1 when the panel ends.
  int mControlEvent(const ControlEvent& e);
  // Shows the rows of icons from a row on (a page at a time).
  void mShowRows(int first_row);
  int mFirstRow() const { return first_row_; }

  pnl* panel() const { return panel_; }
  // The label of an icon number, shown or not.
  pel* mLabel(int number) const;

 private:
  pnl* panel_ = nullptr;
  pel* frame_ = nullptr;
  std::vector<pel*> labels_;  // by icon number
  int first_row_ = 0;
};

// " %s (%dx%d)": an icon's label in the panel.
std::string icon_display_label(int number);
// Runs the developer panel of all icons.
int skel_show_icon_display();
