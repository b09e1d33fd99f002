// The "Configure Sub-Windows" dialog of a document window: how many
// sub-windows its group has and how they are arranged, optionally which of
// the document's parts they show; Apply retiles the group and fills the
// sub-windows with the parts' files.
//
// The shell sits below the workset and the viewing tools: what the dialog
// needs of them it asks through SubwinGridServices and WindowCountCheck,
// whose defaults offer no parts and check the count against the group's
// limit.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "shell/item_list.h"
#include "window/windows/placement.h"

class Gvrwin;
class WindowGroup;
struct vgc;

constexpr int SUBWIN_MAX_WINDOWS = 225;
constexpr int SUBWIN_MAX_ROWS = 15;
constexpr int SUBWIN_MAX_COLUMNS = 15;

// Element idents of the dialog.
enum : int32_t {
  SUBWIN_ITEM_BUTTONS = 106,
  SUBWIN_QUICK_1X1 = 109, SUBWIN_QUICK_1X2 = 110, SUBWIN_QUICK_2X1 = 111, SUBWIN_QUICK_1X3 = 112,
  SUBWIN_QUICK_3X1 = 113, SUBWIN_QUICK_2X2 = 114, SUBWIN_QUICK_2X3 = 115,
  SUBWIN_QUICK_FRAME = 116,
  SUBWIN_WINDOWS_FIELD = 120,
  SUBWIN_ROWS_FIELD = 122,
  SUBWIN_COLUMNS_FIELD = 124,
  SUBWIN_PREVIEW = 125,
  SUBWIN_DISPLAY_CHECK = 126,
  SUBWIN_CANCEL = 127,
  SUBWIN_APPLY = 128,
  SUBWIN_ITEM_BUTTON_FIRST = 4096,  // + index
};
constexpr int SUBWIN_BUTTONS_PER_ROW = 6;
constexpr int SUBWIN_PREVIEW_EXTENT = 100;

// The viewing tools' check of a window count.
class WindowCountCheck {
 public:
  virtual ~WindowCountCheck() = default;
  // True for 1 to 225; otherwise alerts "Number of windows must be from 1
  // to %d." at the placement.
  virtual bool mCheck(int n, const PlacementDesc& placement);
};
// Null returns to the default; the caller keeps ownership.
void window_count_set_check(WindowCountCheck* check);
bool checkWindowCount(int n, const PlacementDesc& placement);

// What the dialog asks of the workset.
class SubwinGridServices {
 public:
  virtual ~SubwinGridServices() = default;
  // The parts offered as buttons, in button order: the experiments of an
  // experiment document, else the documents below it.
  virtual std::vector<Wsitem*> mParts(Wsitem* /*document*/) { return {}; }
  // The first line of a part's button: an experiment's name (15
  // characters at most) or the type name of another kind.
  virtual std::string mPartLabel(Wsitem* /*part*/) { return {}; }
  // The file documents below an item, in workset order.
  virtual std::vector<Wsitem*> mFiles(Wsitem* /*item*/) { return {}; }
  virtual std::string mDisplayName(Wsitem* /*item*/) { return {}; }
  // Shows a file in a sub-window; without display the window only gets a
  // redraw.
  virtual void mShowInWindow(Wsitem* /*file*/, Gvrwin* /*window*/, bool /*display*/) {}
  // Empties the current slot of a sub-window and redraws it.
  virtual void mClearWindow(Gvrwin* /*window*/) {}
};
SubwinGridServices& subwin_grid_services();
void subwin_grid_set_services(SubwinGridServices* services);

// The preview's draw handler: draws on redraw and expose, resizes the
// context on a resize.
int subwin_preview_draw_handler(PanelEvent* event, HandlerEntry* entry);

class SubwinGridDialog : public CPanel {
 public:
  explicit SubwinGridDialog(Wsitem* document);
  ~SubwinGridDialog() override;

  void mCollectItems();
  // Throws CTLException for a document without parts (in item mode) or a
  // zero-sized document window.
  void mBuild(WindowGroup* group);
  void mOpen();
  // True when the user pressed Apply.
  bool mRun();
  void mApply(WindowGroup* group);
  void mDrawPreview(vgc* g);

  // The steps of the run, each answering whether the shape changed.
  void mChooseButton(int index);
  void mQuickConfig(int32_t ident);
  bool mWindowsEntered(int value, const PlacementDesc& placement);
  bool mRowsEntered(int value, const PlacementDesc& placement);
  bool mColumnsEntered(int value, const PlacementDesc& placement);

  int mRows() const { return m_rows; }
  int mColumns() const { return m_columns; }
  int mWindows() const { return m_windows; }
  int mButtonCount() const { return m_button_count; }
  const std::vector<int>& mFileCounts() const { return m_file_counts; }
  const std::vector<std::string>& mButtonTexts() const { return m_button_texts; }
  Wsitem* mChosenItem() const { return m_chosen; }
  static bool mDisplayOnApply();
  static void mResetRemembered();

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

 private:
  void mAddItemButtons();
  void mSetGeometry(WindowGroup* group);
  void mFillTexts();
  void mShowNumbers();
  bool mSideEntered(bool rows, int value, const PlacementDesc& placement);
  std::vector<Wsitem*> mCollectFiles() const;

  Wsitem* m_document;
  WsItemList m_items{false};
  WsItemList m_files{false};
  vgc* m_preview = nullptr;
  char m_windows_text[5] = {};
  char m_rows_text[4] = {};
  char m_columns_text[4] = {};
  int m_button_count = 0;
  std::vector<int> m_file_counts;
  std::vector<std::string> m_button_texts;
  int m_rows = 2, m_columns = 2, m_windows = 4;
  bool m_shape_from_windows = false;
  bool m_item_mode = false;
  Wsitem* m_chosen = nullptr;
  int m_chosen_button = -1;
  int m_preview_width = SUBWIN_PREVIEW_EXTENT, m_preview_height = SUBWIN_PREVIEW_EXTENT;
  bool m_applied = false;
  bool m_started = false;
};
