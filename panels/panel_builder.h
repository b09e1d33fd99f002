// The cursor through which panels and components add their controls in
// code: it stands on one element of a panel's tree (a container, usually),
// adds children to it in rows, gives each the look of its kind, and hands
// out new cursors on the frames it adds, so that code nests frames the way
// the panel nests them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "window/panels/panel_desc.h"

class CPanel;
struct ScrollRange;

// Row modes: a new row, or the row of the previous child.
enum : int { ROW_NEW = 1, ROW_SAME = 2 };

// Kinds of titled frames, list frames and gauges the add methods offer.
enum : int { TITLED_FRAME_ETCHED = 0, TITLED_FRAME_PAGE = 1 };
enum : int { LIST_FRAME_ROWS = 0, LIST_FRAME_LIST = 1 };
enum : int { GAUGE_PLAIN = 0, GAUGE_MEGABYTES = 1, GAUGE_KILOBYTES = 2, GAUGE_BYTES = 3, GAUGE_PERCENT = 4 };

class PanelBuilder {
 public:
  // Tag of the cursor that also remembers the element's parent.
  struct WithParent {};

  // On the root (ident 0), whose row counter starts again at 0.
  explicit PanelBuilder(CPanel* panel);
  // On the element of an ident.
  PanelBuilder(CPanel* panel, int32_t ident);
  PanelBuilder(CPanel* panel, int32_t ident, WithParent);
  // On another ident of the same panel; the element is null when missing.
  PanelBuilder(const PanelBuilder& other, int32_t ident);
  PanelBuilder(const PanelBuilder& other);
  PanelBuilder& operator=(const PanelBuilder& other) = default;

  CPanel* mPanel() const { return panel_; }
  pnl* mRecord() const { return record_; }
  pel* mElement() const { return element_; }
  int32_t mIdent() const { return ident_; }
  pel* mParentElement() const { return parent_element_; }
  int32_t mParentIdent() const { return parent_ident_; }

  // Row mode ROW_NEW raises the cursor element's row counter and puts the
  // child in that row; any other mode puts it in the current row.
  void mPlaceInRow(pel* child, int row_mode);

  // Containers.
  PanelBuilder mAddFrame(int32_t ident, int row_mode);
  PanelBuilder mAddPageFrame(int32_t ident, int row_mode, int32_t group);
  PanelBuilder mAddTitledFrame(int32_t ident, int row_mode, const char* title, int kind);
  PanelBuilder mAddListFrame(int32_t ident, int row_mode, int capacity, int visible_rows, int kind);

  // Labels and separators.
  pel* mAddEmptyLabel(int32_t ident, int row_mode, int32_t width_group);
  pel* mAddLabel(int32_t ident, int row_mode, const char* text, int icon = 0, int font = PEL_FONT_INHERIT);
  pel* mAddValueLabel(int32_t ident, int row_mode, const char* text, int32_t width_group);
  pel* mAddPlainLabel(int32_t ident, int row_mode, const char* text);
  pel* mAddRuledLabel(int32_t ident, int row_mode, const char* text);
  pel* mAddTitleLabel(int32_t ident, int row_mode, const char* text, const char* caller_buffer);
  pel* mAddHorizontalSeparator(int32_t ident, int row_mode, int32_t width_group, int margin);
  pel* mAddVerticalSeparator(int32_t ident, int row_mode, int32_t height_group);

  // Text elements.
  pel* mAddTextInput(int32_t ident, int row_mode, char* buffer, int size, int visible_chars,
                     const std::vector<std::string>* completions = nullptr);
  pel* mAddNumberInput(int32_t ident, int32_t up_ident, int32_t down_ident, int row_mode, char* buffer, int size,
                       int visible_chars);
  pel* mAddComboField(int32_t ident, int32_t pick_ident, int row_mode, char* buffer, int size, int visible_chars);
  pel* mAddTextField(int32_t ident, int row_mode, char* buffer, int size, int visible_chars, bool plain,
                     bool first_mode, bool second_mode);
  void mSetTextStyle(pel* e, bool plain);
  pel* mAddTextList(int32_t ident, int row_mode, const char* text, int visible_rows);
  pel* mAddTextList(int32_t ident, int row_mode, const std::string* source, int rows, int columns);
  pel* mAddTextEditor(int32_t ident, int row_mode, std::string* source, int rows, int columns);
  pel* mAddTextEditor(int32_t ident, int row_mode, char* buffer, int size, int rows, int columns);
  void mSetWidthInChars(int characters);
  void mSetHeightInLines(int lines);
  void mSetReportKeys(bool on);

  // Buttons.
  pel* mAddToggleButton(int32_t ident, int row_mode, const char* text, int32_t size_group, int icon = 0,
                        bool check_look = false);
  pel* mAddRadioButton(int32_t ident, int row_mode, const char* text, int32_t radio_group, int32_t size_group);
  pel* mAddCheckBox(int32_t ident, int row_mode, const char* text, int32_t size_group);
  pel* mAddButton(int32_t ident, int row_mode, const char* text, int32_t size_group, int top_margin, int icon = 0);
  pel* mAddButton(int32_t ident, int row_mode, const char* text, int32_t size_group);
  pel* mAddApplyButton(int32_t ident, int row_mode, int32_t size_group, int top_margin);
  pel* mAddDoneButton(int32_t ident, int row_mode, int32_t size_group, int top_margin);
  pel* mAddCancelButton(int32_t ident, int row_mode, int32_t size_group, int top_margin);
  pel* mAddHelpButton(int32_t ident, int row_mode, int32_t size_group, int top_margin);
  pel* mAddPrintButton(int32_t ident, int row_mode, int32_t size_group, int top_margin);
  pel* mAddStyledButton(int32_t ident, int row_mode, const char* text, int32_t size_group, int top_margin,
                        int icon);
  pel* mAddLabelButton(int32_t ident, int row_mode, const char* text, int32_t size_group, int top_margin, int icon);
  pel* mAddIconButton(int32_t ident, int row_mode, const char* text, int icon, int32_t size_group);
  pel* mAddCommandButton(int32_t ident, int row_mode, const char* text, int32_t function_code, int32_t size_group,
                         bool ellipsis);
  pel* mAddGroupToggle(int32_t ident, int row_mode, const char* text, int32_t group, int32_t value);
  pel* mAddGroupLabel(int32_t ident, int row_mode, const char* text, int32_t group, int32_t value);
  pel* mAddColorSwatch(int32_t ident, int row_mode, const char* text, const ColorSpec& colour, int32_t group,
                       int32_t value);
  pel* mAddCellButton(int32_t ident, int row_mode, const char* text, int32_t width_group, int32_t radio_group);
  pel* mAddCellButton(int32_t ident, int row_mode, const char* text, int32_t width_group);
  pel* mAddButtonWindow(int32_t ident, int row_mode, int width, int height, const char* label, int32_t size_group,
                        int icon);
  pel* mAddListRow(int32_t ident, int row_mode, const char* text, int32_t group, int icon, int font);

  // Other elements.
  pel* mAddHorizontalScrollBar(int32_t ident, int row_mode, ScrollRange* range);
  pel* mAddVerticalScrollBar(int32_t ident, int row_mode, ScrollRange* range);
  pel* mAddDrawingArea(int32_t ident, int row_mode, int width, int height, int mode = 0);
  pel* mAddImageArea(int32_t ident, int row_mode, int width, int height, int depth);
  pel* mAddJpegImage(int32_t ident, int row_mode, const char* path);

  // Changing and reading.
  void mClearList();
  void mRemoveElement();
  void mReleaseWindows(pel* e);
  void mRefresh(bool full);
  void mRedrawContainer(bool erase);
  void mMeasure(int* width, int* height);
  void mSetMaxWidth(int width);
  void mSetMaxHeight(int height);
  void mSetChildOffset(int x, int y);
  // Replaces the list frame's per-row values by a copy of these.
  void mSetRowValues(const std::vector<int16_t>& values);
  void mSetScrollRange(int32_t ident, ScrollRange* range);
  bool mIsScrolling() const;
  void mApplyHidden(bool redraw);
  void* mGetData() const;
  pel* mGetControl(int32_t ident) const;

 private:
  PanelBuilder(CPanel* panel, pnl* record, pel* element, pel* parent);
  // Every add method's element: refused when the adder made none, else put
  // in its row. The labels and "BTN" buttons check their text first.
  pel* mPlaced(pel* e, int row_mode);
  pel* mNewLabel(int32_t ident, int row_mode, const char* text);
  pel* mNewButton(int32_t ident, int row_mode, const char* text);
  // A new cursor on a frame this one added.
  PanelBuilder mChild(pel* frame) const;
  // The element's look shared by the radio button and the check box.
  void mSelectorLook(pel* e, const char* normal, const char* pressed, const char* on);
  pel* mAddNamedButton(int32_t ident, int row_mode, const char* text, const char* icon, int32_t size_group,
                       int top_margin);
  pel* mAddFramedInput(int32_t ident, int row_mode, char* buffer, int size, int visible_chars);

  CPanel* panel_ = nullptr;
  pnl* record_ = nullptr;
  pel* element_ = nullptr;
  int32_t ident_ = -1;
  pel* parent_element_ = nullptr;
  int32_t parent_ident_ = -1;
};
