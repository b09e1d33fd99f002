// The annotation manager: a modeless panel on one experiment in which the
// user picks a category, selects master spots (in its spot list, or by
// clicking or dragging in the gel images with the select tool) and types
// the entry those spots get. It also adds, edits and deletes categories and
// sets how annotated spots are marked on the gel images.
//
// One editor edits an experiment at a time: a second one opened on it is
// read-only (categories and marking options only). A spot whose key is 0
// (a master without SSP numbers) cannot carry an entry.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "annotations/spot_marks.h"
#include "detection/spot_formats.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"

class CSpotAnnotCategory;
class CSpotAnnotation;
class CSpotAnnotStore;
class GelSpots;
class Gvrwin;
class MatchSet;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct PlacementDesc;

enum : int32_t {
  SAP_LEFT = 101,
  SAP_MIDDLE = 102,
  SAP_RIGHT = 103,
  SAP_CATEGORY_FRAME = 104,
  SAP_CATEGORY_LIST_FRAME = 105,
  SAP_ADD = 106,
  SAP_EDIT = 107,
  SAP_DELETE = 108,
  SAP_STANDARD = 109,
  SAP_SHOW_DESCRIPTION = 110,
  SAP_IMAGE_FRAME = 111,
  SAP_HIGHLIGHT = 112,
  SAP_CATEGORY_MARKS_FRAME = 113,
  SAP_MARK_CATEGORY = 114,
  SAP_CATEGORY_SWATCH = 115,
  SAP_CATEGORY_FORMAT = 116,
  SAP_SHOW_ANNOTATIONS = 117,
  SAP_ALL_FRAME = 119,
  SAP_MARK_ALL = 120,
  SAP_ALL_SWATCH = 121,
  SAP_ALL_FORMAT = 122,
  SAP_COLLAPSE = 123,
  SAP_SPOT_FRAME = 124,
  SAP_SORT_LABEL = 125,
  SAP_SORT_SSP = 126,
  SAP_SORT_NAME = 127,
  SAP_SPOT_LIST_FRAME = 128,
  SAP_SAME_ENTRY = 129,
  SAP_SELECT_IN_IMAGE = 130,
  SAP_ENTRY_FRAME = 131,
  SAP_ENTRY = 132,
  SAP_APPLY = 133,
  SAP_CLOSE = 134,
  SAP_HELP = 135,
  SAP_CATEGORY_LIST = 1000,
  SAP_SPOT_LIST = 5000,
};
constexpr int32_t kAnnotSelectToolCommand = 1571;
// The sort of the last spot-list build that asks for a new one.
constexpr int32_t kSapSortStale = SAP_SORT_SSP - 1;
constexpr std::size_t kSapNameChars = 24;

class CSpotAnnotPanel : public CPanel {
 public:
  struct SpotRow {
    int32_t key;
    int32_t index;
    std::string name;
  };

  // Throws CTLException("HA") without the experiment, its master's spots,
  // their item, the store or the experiment's item.
  CSpotAnnotPanel(MatchSet* experiment, int masterSpot);
  ~CSpotAnnotPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  void mPreEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The editor watching the experiment's item, or null.
  static CSpotAnnotPanel* sFindEditor(MatchSet* experiment);

  void mSelectCategoryRow(int row, bool scroll);
  void mSelectCategory(const CSpotAnnotCategory* category);
  void mSelectSpotRow(int row, bool scroll, bool othersSelected, const PlacementDesc* placement);
  void mSelectSpotFromImage(Gvrwin* window, bool add, bool toggle, int masterSpot);
  void mApplyEntry(const PlacementDesc* placement);
  bool mApplyEntryToSelection(const PlacementDesc* placement);
  void mCommitPendingEntry(const PlacementDesc* placement);
  bool mHaveSameEntries(const std::vector<int>& masterSpots) const;
  // A text into the editor, as if typed.
  void mSetEntryText(const std::string& text);
  // Cancel (the question's) throws CTLCanceledException.
  void mOfferStandardCategories(const PlacementDesc* placement);
  bool mIsCategoryReadOnly() const;
  void mAttachDrawHandlers(bool expose);
  void mDetachDrawHandlers();

  bool mReadOnly() const { return m_readOnly; }
  CSpotAnnotCategory* mCategory() const { return m_category; }
  int32_t mTargetKey() const { return m_targetKey; }
  const std::string& mEntryText() const { return m_entry; }
  const std::vector<SpotRow>& mSpotRows() const { return m_rows; }
  CMultiSelectList* mSpotList() const { return m_spotList.get(); }
  CMultiSelectList* mCategoryList() const { return m_categoryList.get(); }
  int mFindRow(int masterSpot) const;
  // The texts of the selected spot rows' list rows.
  std::vector<std::string> mSelectedSpotTexts() const;

  // The marking options.
  bool m_highlightTarget = true;
  bool m_markCategory = true;
  bool m_showAnnotations = false;
  bool m_markAll = false;
  bool m_sameEntry = true;
  bool m_showDescription = false;

 private:
  static void sOnExperimentItemEvent(int notice, Wsitem* item, void* owner);
  static int sDrawMarks(PanelEvent* event, HandlerEntry* entry);
  void mDrawMarks(Gvrwin* window, vgc* g, const Imgbox& rect);
  void mBuildSpotRows();
  void mSortSpotRows();
  void mBuildSpotList();
  void mBuildCategoryList();
  void mUpdateCategoryIcons(int32_t key);
  void mUpdateRowIcons();
  void mSelectSameEntries(const std::string& text);
  const CSpotAnnotation* mEntryOf(int row) const;
  void mMarkExperimentChanged();
  std::vector<Gvrwin*> mGelWindows() const;

  MatchSet* m_experiment;
  GelSpots* m_master;
  Wsitem* m_experimentItem;
  CSpotAnnotStore* m_store;
  bool m_claimed = false;
  bool m_selfChange = false;
  bool m_readOnly = false;
  int m_categoryIndex = -1;
  CSpotAnnotCategory* m_category = nullptr;
  int32_t m_targetKey = -1;
  std::vector<SpotRow> m_rows;
  int32_t m_sort = SAP_SORT_SSP;
  int32_t m_lastSort = kSapSortStale;
  std::unique_ptr<CMultiSelectList> m_categoryList;
  std::unique_ptr<CMultiSelectList> m_spotList;
  bool m_othersSelected = false;
  bool m_standardMissing = false;
  bool m_collapsed = false;
  std::unique_ptr<CSpotAnnotInCategDisplay> m_categoryMarks;
  std::unique_ptr<CSpotAnnotAllCategsDisplay> m_allMarks;
  CGspSymbolFormat m_categorySymbol;
  CGspSymbolFormat m_allSymbol;
  CGspTextFormat m_textFormat;
  std::string m_entry;
};

// The handlers of commands 1570 and 1571.
int annot_manager_command(CommandRecord* record);
int annot_select_tool_command(CommandRecord* record);
