/*
 * Builds a modal panel that shows the icon table a page of rows at a time. Labels for all icons
 * are made once and kept in labels_; paging detaches the shown ones from the frame and attaches
 * the next, so a label belongs to the panel's tree while attached and to labels_ otherwise. mOpen
 * builds and opens, mRunModal feeds events to mControlEvent, and the page buttons lead back to
 * mShowRows, which also fills the first page.
 */
#include "window/panels/icon_display.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gvrwin.h"

namespace {

// Rounds up, so a part-filled last row counts: 9 icons at 4 to a row give (9 + 3) / 4 = 3.
constexpr int kRows = (ICON_COUNT + IconDisplayPanel::PER_ROW - 1) / IconDisplayPanel::PER_ROW;

pel* make_button(int32_t ident, const char* text, int16_t row) {
  pel* b = pel::mNew(PEL_BUTTON, "ACT", ident);
  b->mSetText(text);
  b->row = row;
  b->font = PEL_FONT_INHERIT;
  return b;
}

}  // namespace

std::string icon_display_label(int number) {
  const IconImage* img = icon_image(number);
  char text[128];
  std::snprintf(text, sizeof text, " %s (%dx%d)", icon_name(number) ? icon_name(number) : "",
                img ? img->width : 0, img ? img->height : 0);
  return text;
}

IconDisplayPanel::IconDisplayPanel() = default;

// The loop comes before the panel is freed, since it reads parent from labels that closing would
// free.
IconDisplayPanel::~IconDisplayPanel() {
  // Labels off the page are not in the tree that closing the panel frees.
  for (pel* l : labels_)
    if (l && !l->parent) pel::mFree(l);
  if (panel_) {
    if (panel_->window)
      panel_close(panel_);
    else
      pnl_free(panel_);
  }
}

void IconDisplayPanel::mBuildControls() {
  if (panel_) return;
  panel_ = pnl_new();
  panel_->root->font = 1;
  panel_set_title(panel_, "Icons");
  frame_ = pel::mNew(PEL_FRAME, "FRM", FRAME);
  frame_->font = PEL_FONT_INHERIT;
  frame_->row = 1;
  pel::mAddChild(panel_->root, frame_);
  labels_.assign(ICON_COUNT, nullptr);
  for (int i = 0; i < ICON_COUNT; ++i) {
    pel* l = pel::mNew(PEL_LABEL, "STR", FIRST_ICON + i);
    l->mSetText(icon_display_label(i).c_str());
    l->image[0] = i;
    l->width = LABEL_WIDTH;
    l->align[1] = 2;  // icon and name from the left
    l->font = PEL_FONT_INHERIT;
    l->row = static_cast<int16_t>(i / PER_ROW + 1);
    labels_[size_t(i)] = l;
  }
  pel::mAddChild(panel_->root, make_button(PREVIOUS_PAGE, "Previous", 2));
  pel::mAddChild(panel_->root, make_button(NEXT_PAGE, "Next", 2));
  pel::mAddChild(panel_->root, make_button(CLOSE, "Close", 2));
  panel_->default_ident = CLOSE;
  panel_->cancel_ident = CLOSE;
  mShowRows(0);
}

pel* IconDisplayPanel::mLabel(int number) const {
  return number >= 0 && number < int(labels_.size()) ? labels_[size_t(number)] : nullptr;
}

void IconDisplayPanel::mShowRows(int first_row) {
  if (!frame_) return;
  // Lets the buttons ask for any row: with 20 rows and 16 visible the highest start is 4, so Next
  // from 0 asks for 16 and gets 4.
  first_row = std::clamp(first_row, 0, std::max(0, kRows - VISIBLE_ROWS));
  // The page's slots keep their places; the labels move into them.
  std::vector<Imgbox> slots;
  while (frame_->child_count > 0) {
    pel* c = frame_->children[0];
    slots.push_back(c->rect);
    pel::mDetach(c);
  }
  int first = first_row * PER_ROW;
  int last = std::min(ICON_COUNT, (first_row + VISIBLE_ROWS) * PER_ROW);
  for (int i = first; i < last; ++i) {
    pel* l = labels_[size_t(i)];
    size_t slot = size_t(i - first);
    // On the first fill no slot is recorded, and a label keeps its own rect.
    if (slot < slots.size()) l->rect = slots[slot];
    pel::mAddChild(frame_, l);
  }
  first_row_ = first_row;
  if (panel_ && panel_->window) panel_draw_all(panel_);
}

int IconDisplayPanel::mControlEvent(const ControlEvent& e) {
  if (e.kind == CE_QUIT) return 1;
  if (e.kind != CE_ACTION) return 0;
  switch (e.ident) {
    case CLOSE: return 1;
    case PREVIOUS_PAGE: mShowRows(first_row_ - VISIBLE_ROWS); return 0;
    case NEXT_PAGE: mShowRows(first_row_ + VISIBLE_ROWS); return 0;
  }
  return 0;
}

int IconDisplayPanel::mOpen() {
  mBuildControls();
  if (!panel_) return -1;
  if (panel_->window) return 0;
  return panel_open(panel_, nullptr, nullptr, 0x40) == 0 ? 0 : -1;
}

int IconDisplayPanel::mRunModal() {
  if (mOpen() != 0) return -1;
  while (panel_->window) {
    if (panel_run(panel_, 0) != 0) break;
    // The event is read only after panel_run returns 0; another result ends the run.
    if (mControlEvent(panel_->frames[0]) == 1) break;
  }
  return 0;
}

int skel_show_icon_display() {
  // The destructor closes the window when this local goes out of scope.
  IconDisplayPanel panel;
  return panel.mRunModal();
}
