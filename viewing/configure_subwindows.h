// The "Configure Sub-Windows" panel of an experiment window: how many
// sub-windows its matrix has in how many rows and columns, which gels fill
// it (selected members, replicate groups or sample classes, with or
// without the master), and whether the view is carried over to the new
// matrix. The window's document tools are kept across the rebuild. At most
// one panel is open at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "viewing/subwindow_experiment.h"
#include "viewing/subwindow_layout.h"

class MatchSet;
class Gvrwin;
class WindowGroup;
class Wsitem;
struct CommandRecord;
struct vgc;

// Element idents of the panel.
enum : int32_t {
  CMS_MEMBER_LIST = 101,
  CMS_QUICK_FRAME = 103,
  CMS_QUICK_1X1 = 104, CMS_QUICK_1X2 = 105, CMS_QUICK_1X3 = 106, CMS_QUICK_2X2 = 107, CMS_QUICK_2X3 = 108,
  CMS_CONFIG_FRAME = 109,
  CMS_WINDOWS_LABEL = 111, CMS_WINDOWS_FIELD = 112,
  CMS_ROWS_LABEL = 113, CMS_ROWS_FIELD = 114,
  CMS_COLUMNS_LABEL = 115, CMS_COLUMNS_FIELD = 116,
  CMS_PREVIEW = 118,
  CMS_SELECTED_LABEL = 120, CMS_SELECTED_FIELD = 121,
  CMS_SHOW_MASTER = 122, CMS_PRESERVE_VIEW = 123,
  CMS_APPLY = 125, CMS_CANCEL = 126, CMS_HELP = 127,
  // The member selection's own idents: the choice of what it lists, the
  // three lists (one shown at a time) and their rows.
  CMS_SELECTION_FIRST = 1000,
  CMS_SELECT_GELS = 1000, CMS_SELECT_GROUPS = 1001, CMS_SELECT_CLASSES = 1002,
  CMS_GELS_LIST = 1003, CMS_GROUPS_LIST = 1004, CMS_CLASSES_LIST = 1005,
  CMS_SELECTION_ROWS = 1010,  // gels, then groups, then classes, one ident each
};
constexpr int kCmsHelpTopic = 64080;
constexpr int kCmsPreviewExtent = 100;
constexpr int kCmsFieldChars = 6;
// The claim kind under which the sub-windows hold their items.
constexpr int kCmsClaimKind = 2;

class ConfigureMsetSubwindows : public CPanel {
 public:
  explicit ConfigureMsetSubwindows(MatchSet* experiment);
  ~ConfigureMsetSubwindows() override;

  // The open panel, or null.
  static ConfigureMsetSubwindows* mOpenPanel();
  // Raises the open panel, or opens one for the experiment.
  static void mOpenFor(MatchSet* experiment);

  // The member selection: what its rows are (gels, replicate groups or
  // classes) and which are picked.
  int mSelectionType() const { return m_member_selection ? m_member_selection->mType() : m_selection_type; }
  // A kind the experiment has none of falls back to gels.
  void mSetSelectionType(int type);
  // The ident of a row of a kind, and the kind and row of an ident (false
  // for an ident that is no row).
  int32_t mRowIdent(int type, int row) const;
  bool mRowOfIdent(int32_t ident, int* type, int* row) const;
  int mSelectionRows() const;
  void mSelectRow(int row, bool on);
  int mSelectedCount() const;

  // The steps of the panel, each as the user takes it.
  void mSelectionChanged();
  void mQuickConfig(int32_t ident);
  void mSetShowMaster(bool on);
  void mSetPreserveView(bool on) { m_preserve_view = on; }
  void mWindowsEntered(int value, const PlacementDesc& placement);
  void mRowsEntered(int value, const PlacementDesc& placement);
  void mColumnsEntered(int value, const PlacementDesc& placement);
  bool mValidate(const PlacementDesc& placement) const;
  void mApply();
  // The items the new matrix shows, in order.
  std::vector<Wsitem*> mItemList() const;
  void mDrawPreview(vgc* g) const;

  int mRows() const { return m_rows; }
  int mColumns() const { return m_columns; }
  int mWindows() const { return m_windows; }
  bool mEditedByHand() const { return m_edited_by_hand; }
  bool mShowMaster() const { return m_show_master; }
  bool mPreserveView() const { return m_preserve_view; }
  bool mHasStoredView() const { return m_view_stored; }
  const Crdbox& mStoredView() const { return m_view; }
  const char* mFieldText(int32_t ident) const;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

 private:
  void mShapeFrom(int count);
  // A typed count of rows (or columns): checked against its limit and the
  // window limit together with the other side.
  void mSideEntered(bool rows, int value, const PlacementDesc& placement);
  void mFillFields();
  void mRedrawPreview();
  void mStoreView(WindowGroup* group);
  void mRestoreView(WindowGroup* group);

  MatchSet* m_experiment;
  // The experiment's member selection component when it offers one; else
  // the panel's own check boxes (m_selection_type, m_selected).
  std::unique_ptr<SubwindowMemberSelection> m_member_selection;
  int m_selection_type = 1;
  std::vector<bool> m_selected;
  int m_rows = 1, m_columns = 1, m_windows = 1;
  int m_selected_count = 0;
  bool m_show_master = true;
  bool m_preserve_view = true;
  bool m_edited_by_hand = false;
  Crdbox m_view{};
  bool m_view_stored = false;
  char m_windows_text[16] = {};
  char m_rows_text[16] = {};
  char m_columns_text[16] = {};
  char m_selected_text[16] = {};
  bool m_built = false;
};

// The preview's draw handler: draws on redraw and expose, resizes its
// context on a resize.
int cms_preview_draw_handler(PanelEvent* event, HandlerEntry* entry);

// The workset's "Configure Sub-Windows" command of a level-1 experiment
// opens the panel once an experiment model is installed; true when it did.
bool cms_configure_experiment(Wsitem* item);
// Hands the workset's command over to the panel.
void viewing_install_subwindow_configuration();
