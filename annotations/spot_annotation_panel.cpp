/*
 * Runs the annotation tool, in which the user picks a category and one or more master-gel spots
 * and edits the text stored for them. The category and spot lists follow the store's order and
 * m_rows; m_category and m_targetKey hold the current choice. mPreEvent writes the pending text
 * before a list click is handled, mOnControlEvent carries out the action, and its tail refreshes
 * controls, change state and gel marks. A claim on the experiment's item lets commands find the
 * open editor and brings it notices of changes. The two commands at the end open the editor or
 * select spots from an image.
 */
#include "annotations/spot_annotation_panel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "annotations/annotate_spot_tool.h"
#include "annotations/spot_annotations.h"
#include "annotations/spot_marks.h"
#include "annotations/spot_page.h"
#include "detection/gel_spots.h"
#include "detection/spot_attribute_services.h"
#include "detection/spot_attributes.h"
#include "experiment/match_set.h"
#include "experiment/numbering/match_set_numbering.h"
#include "foundation/exceptions.h"
#include "foundation/line_reader.h"
#include "matching/spot_match_list.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/images/interactive_drawing.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// The gel at this member is the master; spot indexes in m_rows and in the spot list's row data
// refer to it.
constexpr int kSapMasterMember = 0;
constexpr int kSapClaimWatch = 1;
constexpr const char* kSapClaimName = "Annotation Manager";
// The item's notices: gone (1 and 6) and changed (2).
constexpr int kSapNoticeGone = 1;
constexpr int kSapNoticeDeleted = 6;
constexpr int kSapNoticeChanged = 2;
constexpr int kSapIconEntry = 410;
constexpr int kSapIconBlank = 303;
constexpr int kSapCategoryChars = 30;
constexpr int kSapSpotChars = 20;
constexpr int kSapCategoryRows = 8;
constexpr int kSapSpotRows = 12;
constexpr int kSapEntryColumns = 50;
constexpr int kSapEntryRows = 14;
constexpr std::size_t kSapRowTextChars = 19;
constexpr std::size_t kSapTitleChars = 1024;
constexpr int kSapSwatchSize = 16;
constexpr int32_t kSapButtonGroup = 4;
constexpr int32_t kSapSortGroup = 2;
constexpr int kSapHelpTopic = 50600;
constexpr int kSapApplyIcon = 302;
constexpr int kSapSelectIcon = 279;
constexpr uint32_t kSapAlignToItem = 0x1211;
// Colours of category rows by kind; a category without entries.
constexpr int kSapUrlColour = 231;
constexpr int kSapFileColour = 230;
constexpr int kSapEmptyColour = 245;
// The select tool: a drag of at most this many window pixels is a click;
// modifier bits of the command record.
constexpr int kSapClickPixels = 6;
constexpr uint32_t kSapShiftBit = 0x1;
constexpr uint32_t kSapControlBit = 0x4;
constexpr int kSapValidBitNumber = 10;
constexpr int kSapFirstMouseRow = 0;

// Setting names under which the constructor loads the two mark symbols and the Format buttons save
// them.
constexpr const char* kSapSymbolSetting = "SpotAnnotationSymbol";
constexpr const char* kSapAllSymbolSetting = "SpotAnnotationAllSymbol";
constexpr const char* kSapDownloaded = "You may not edit data from Ambrova";
constexpr const char* kSapDownloadedDetail = "If you rename the category you will be able to edit the entries.";
constexpr const char* kSapUnable = "Unable to start annotation tool.";

// The panels now alive. A notice brings only a raw owner pointer, which is looked up here before
// it is used.
std::vector<CSpotAnnotPanel*>& sap_editors() {
  static std::vector<CSpotAnnotPanel*> editors;
  return editors;
}

std::string sap_squeezed(const std::string& text) {
  // One byte more than the text, for the terminator, so that even an empty text has a buffer.
  std::vector<char> buffer(text.size() + 1);
  str_squeeze_blanks(buffer.data(), text.c_str(), buffer.size());
  std::string out = buffer.data();
  if (out.size() > kSapNameChars) out.resize(kSapNameChars);
  return out;
}

// Builds a list into its frame when the panel is on screen.
void sap_build_into(CPanel* panel, CMultiSelectList& list, int32_t frame) {
  // Does nothing until the window and the frame exist. During the first build mBuildControls finds
  // the list not built and builds it itself.
  if (!panel->mGetRecord() || !panel->mGetRecord()->window || !pnl_find(panel->mGetRecord(), frame)) return;
  PanelBuilder builder(panel, frame);
  list.mBuildControls(builder, ROW_NEW);
  builder.mRefresh(false);
}

// The old list is cleared and deleted before the new one is made, because both use the same idents
// from first on.
std::unique_ptr<CMultiSelectList> sap_new_list(CPanel* panel, std::unique_ptr<CMultiSelectList> old, int32_t first,
                                               int rows, int chars, bool multi) {
  if (old && old->mIsBuilt()) old->mSaveSizeAndClear();
  old.reset();
  return std::make_unique<CMultiSelectList>(panel, first, rows, chars, multi, kSapIconBlank);
}

}  // namespace

// The initializers accept a null experiment, so that the check in the body can answer it with an
// exception.
CSpotAnnotPanel::CSpotAnnotPanel(MatchSet* experiment, int masterSpot)
    : m_experiment(experiment),
      m_master(experiment ? experiment->mGetGelSpots(kSapMasterMember) : nullptr),
      m_experimentItem(experiment ? experiment->m_item : nullptr),
      m_store(experiment ? annot_store_of(experiment) : nullptr),
      m_textFormat(GSP_BKGD_OPAQUE, GSP_OUTLINE_SOLID, GSP_FONT_SCALED, GSP_COLOR_WHITE, GSP_COLOR_BLACK) {
  // These checks come before the claim and the entry in sap_editors(): a constructor that throws
  // gets no destructor call to undo them.
  if (!m_master || m_master->totspots <= 0 || !m_master->item || !m_store || !m_experimentItem)
    throw CTLException(kAnnotTag);
  // Asked before this panel adds its own claim, or it would find itself. A second panel on the
  // same experiment is thus read-only.
  m_readOnly = m_experimentItem->mFindClaimOwner(&sOnExperimentItemEvent, nullptr) != nullptr;
  m_experimentItem->mAddClaim(&sOnExperimentItemEvent, this, kSapClaimWatch, kSapClaimName);
  m_claimed = true;
  m_standardMissing = !m_store->mHasStandardCategories();
  m_categorySymbol.mLoad(kSapSymbolSetting);
  m_allSymbol.mLoad(kSapAllSymbolSetting);
  m_categoryMarks = std::make_unique<CSpotAnnotInCategDisplay>(experiment, nullptr);
  m_allMarks = std::make_unique<CSpotAnnotAllCategsDisplay>(experiment);
  // Only a spot index inside the master's range becomes a target; -1 stands for no spot.
  if (!m_readOnly && masterSpot >= 0 && masterSpot < m_master->totspots)
    m_targetKey = m_master->mGetSpotAnnotationKey(masterSpot);
  mBuildSpotRows();
  sap_editors().push_back(this);
}

CSpotAnnotPanel::~CSpotAnnotPanel() {
  // Taken off the list first, so that a notice arriving during the rest is ignored. The claim is
  // released only while m_claimed holds, since after a "gone" notice the item must not be touched.
  std::erase(sap_editors(), this);
  mDetachDrawHandlers();
  if (m_claimed) m_experimentItem->mReleaseClaim(&sOnExperimentItemEvent, this);
  mReleaseResources();
}

CSpotAnnotPanel* CSpotAnnotPanel::sFindEditor(MatchSet* experiment) {
  Wsitem* item = experiment ? experiment->m_item : nullptr;
  // The cast holds because the search is by this class's own callback, and the constructor
  // registers that callback with the panel as owner.
  return item ? static_cast<CSpotAnnotPanel*>(item->mFindClaimOwner(&sOnExperimentItemEvent, nullptr)) : nullptr;
}

void CSpotAnnotPanel::sOnExperimentItemEvent(int notice, Wsitem*, void* owner) {
  auto* panel = static_cast<CSpotAnnotPanel*>(owner);
  if (std::find(sap_editors().begin(), sap_editors().end(), panel) == sap_editors().end()) return;
  if (notice == kSapNoticeGone || notice == kSapNoticeDeleted) {
    // Cleared before the delete, so that the destructor does not release a claim on an item that
    // is going away. A panel in a modal run is not deleted here, because its loop is still using
    // it.
    panel->m_claimed = false;
    if (!panel->mRunningModally()) delete panel;
  } else if (notice == kSapNoticeChanged && !panel->m_selfChange) {
    // The change may have removed the current category, so the old pointer is only compared until
    // mContainsCategory has confirmed it; otherwise the selection is dropped. Changes made by this
    // panel itself are skipped through m_selfChange.
    const CSpotAnnotCategory* current = panel->m_category;
    panel->mBuildCategoryList();
    panel->mSelectCategory(panel->m_store->mContainsCategory(current) ? current : nullptr);
  }
}

// ---------------------------------------------------------------------------
// Rows and lists

void CSpotAnnotPanel::mBuildSpotRows() {
  m_rows.clear();
  for (int i = 0; i < m_master->totspots; ++i) {
    if (!m_master->mIsValidSpot(i)) continue;
    // A master without spot numbers gives key 0. Such rows are still listed, but they have no name
    // and mEntryOf finds no entry for them.
    const int32_t key = m_master->sspnum ? m_master->mGetSpotAnnotationKey(i) : 0;
    const CSpotAnnotation* name = key > 0 ? m_store->mGetProteinName(key) : nullptr;
    m_rows.push_back({key, i, name && name->mText() ? sap_squeezed(name->mText()) : std::string()});
  }
  mSortSpotRows();
  // Says that the rows are in order, not that the list shows them. A caller that needs the list
  // rebuilt sets kSapSortStale afterwards, as mApplyEntry does.
  m_lastSort = m_sort;
}

void CSpotAnnotPanel::mSortSpotRows() {
  if (m_sort == SAP_SORT_NAME) {
    std::sort(m_rows.begin(), m_rows.end(), [](const SpotRow& a, const SpotRow& b) {
      // Named spots come first by name, then unnamed ones, with ties settled by key. Keys 5 (no
      // name), 9 "Actin" and 2 "Actin" come out as 2, 9, 5.
      if (a.name.empty() != b.name.empty()) return b.name.empty();
      if (!a.name.empty() && a.name != b.name) return a.name < b.name;
      return a.key < b.key;
    });
  } else {
    std::sort(m_rows.begin(), m_rows.end(), [](const SpotRow& a, const SpotRow& b) { return a.key < b.key; });
  }
}

void CSpotAnnotPanel::mBuildSpotList() {
  if (m_lastSort != m_sort) mSortSpotRows();
  // The selection is remembered by master spot index and not by row, because sorting moves the
  // rows.
  std::vector<int> selected;
  for (int r = 0; m_spotList && r < m_spotList->mRowCount(); ++r)
    if (m_spotList->mIsSelected(r)) selected.push_back(int(m_spotList->mGetRowData(r)));
  m_spotList = sap_new_list(this, std::move(m_spotList), SAP_SPOT_LIST, kSapSpotRows, kSapSpotChars, true);
  for (const SpotRow& row : m_rows) {
    std::string text = m_master->mGetSspText(row.index);
    if (m_sort == SAP_SORT_NAME) {
      const std::string suffix = "(" + text + ")";
      std::string name = row.name;
      const std::size_t room = std::size_t(kSapSpotChars) > suffix.size() ? kSapSpotChars - suffix.size() : 0;
      if (name.size() > room) name.resize(room);
      text = name + suffix;
    }
    if (text.size() > kSapRowTextChars) text.resize(kSapRowTextChars);
    // Rows are added in the order of m_rows, so after a rebuild list row r and m_rows[r] are the
    // same spot; mEntryOf and mSelectSpotRow depend on that. The row data carries the master spot
    // index for code that needs the spot itself.
    const int r = m_spotList->mAddRowWithData(text.c_str(), kSapIconBlank, row.index);
    if (std::find(selected.begin(), selected.end(), row.index) != selected.end()) m_spotList->mSetSelected(r, true);
  }
  mUpdateRowIcons();
  sap_build_into(this, *m_spotList, SAP_SPOT_LIST_FRAME);
}

void CSpotAnnotPanel::mBuildCategoryList() {
  // The list is replaced as a whole, so its scroll position is kept here and set again at the end.
  const int first = m_categoryList ? m_categoryList->mGetScrollRow() : 0;
  m_categoryList =
      sap_new_list(this, std::move(m_categoryList), SAP_CATEGORY_LIST, kSapCategoryRows, kSapCategoryChars, false);
  // Row i is category i of the store. mSelectCategoryRow and mUpdateCategoryIcons use the row
  // number as the store index, so no category may be skipped here.
  for (int i = 0; i < m_store->mCount(); ++i) {
    const CSpotAnnotCategory* c = m_store->mCategoryAt(i);
    std::string text = m_showDescription ? c->mGetTitle(0, 0) : std::string(c->m_text.name);
    if (text.size() > kSapTitleChars) text.resize(kSapTitleChars);
    const int row = m_categoryList->mAddRow(text.c_str(), kSapIconBlank);
    // The kind is tested before the count: a URL or file category keeps its colour when it is
    // empty, and the colour for empty ones is left to the other kinds.
    if (c->m_type == ANNOT_KIND_OPEN_URL)
      m_categoryList->mSetRowColour(row, kSapUrlColour);
    else if (c->m_type == ANNOT_KIND_OPEN_FILE)
      m_categoryList->mSetRowColour(row, kSapFileColour);
    else if (c->mCount() == 0)
      m_categoryList->mSetRowColour(row, kSapEmptyColour);
    if (c == m_category) m_categoryList->mSetSelected(row, true);
  }
  sap_build_into(this, *m_categoryList, SAP_CATEGORY_LIST_FRAME);
  if (m_categoryList->mIsBuilt()) m_categoryList->mScrollTo(first);
}

const CSpotAnnotation* CSpotAnnotPanel::mEntryOf(int row) const {
  // Null without a category, for a row out of range and for a spot without a positive key, so
  // callers can pass a row unchecked.
  if (!m_category || row < 0 || row >= int(m_rows.size()) || m_rows[std::size_t(row)].key <= 0) return nullptr;
  return m_category->mFindAnnotation(m_rows[std::size_t(row)].key);
}

int CSpotAnnotPanel::mFindRow(int masterSpot) const {
  // Gives -1 for a spot that is not listed, such as one that mBuildSpotRows left out as not valid.
  for (std::size_t r = 0; r < m_rows.size(); ++r)
    if (m_rows[r].index == masterSpot) return int(r);
  return -1;
}

std::vector<std::string> CSpotAnnotPanel::mSelectedSpotTexts() const {
  std::vector<std::string> out;
  for (int r = 0; m_spotList && r < m_spotList->mRowCount(); ++r)
    if (m_spotList->mIsSelected(r)) out.push_back(m_spotList->mGetRowText(r));
  return out;
}

void CSpotAnnotPanel::mUpdateCategoryIcons(int32_t key) {
  // Shows which categories hold an entry for one spot. A key of -1 blanks the icons, which
  // mSelectSpotRow uses when several spots are selected.
  for (int i = 0; m_categoryList && i < m_categoryList->mRowCount() && i < m_store->mCount(); ++i) {
    const bool has = key > 0 && m_store->mCategoryAt(i)->mFindAnnotation(key);
    m_categoryList->mSetRowIcon(i, has ? kSapIconEntry : kSapIconBlank);
  }
}

void CSpotAnnotPanel::mUpdateRowIcons() {
  // The icons speak of the current category only, so they have to be set again after a change of
  // category or of its entries.
  for (int r = 0; m_spotList && r < m_spotList->mRowCount(); ++r)
    m_spotList->mSetRowIcon(r, mEntryOf(r) ? kSapIconEntry : kSapIconBlank);
}

void CSpotAnnotPanel::mSelectSameEntries(const std::string& text) {
  // Adds rows to the selection and clears none. The texts must match exactly, including case and
  // blanks.
  for (int r = 0; m_spotList && r < m_spotList->mRowCount(); ++r)
    if (const CSpotAnnotation* e = mEntryOf(r); e && e->mText() && text == e->mText()) m_spotList->mSetSelected(r, true);
}

// ---------------------------------------------------------------------------
// The panel

void CSpotAnnotPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder left = root.mAddFrame(SAP_LEFT, ROW_NEW);
  PanelBuilder categories = left.mAddTitledFrame(SAP_CATEGORY_FRAME, ROW_NEW, "Select Category", 0);
  PanelBuilder listFrame = categories.mAddFrame(SAP_CATEGORY_LIST_FRAME, ROW_NEW);
  mBuildCategoryList();
  // On a first build there is no window yet for mBuildCategoryList to build into, so the list goes
  // into its frame here. The test prevents a second build; the spot list below works the same way.
  if (!m_categoryList->mIsBuilt()) m_categoryList->mBuildControls(listFrame, ROW_NEW);
  categories.mAddStyledButton(SAP_ADD, ROW_NEW, "Add...", kSapButtonGroup, 0, 0);
  categories.mAddStyledButton(SAP_EDIT, ROW_SAME, "Edit...", kSapButtonGroup, 0, 0);
  categories.mAddStyledButton(SAP_DELETE, ROW_SAME, "Delete...", kSapButtonGroup, 0, 0);
  categories.mAddStyledButton(SAP_STANDARD, ROW_SAME, "Std...", kSapButtonGroup, 0, 0);
  categories.mAddCheckBox(SAP_SHOW_DESCRIPTION, ROW_NEW, "Show description", 0);
  PanelBuilder image = left.mAddTitledFrame(SAP_IMAGE_FRAME, ROW_NEW, "Image Options", 0);
  image.mAddCheckBox(SAP_HIGHLIGHT, ROW_NEW, "Highlight target spot", 0);
  PanelBuilder all = image.mAddFrame(SAP_ALL_FRAME, ROW_NEW);
  all.mAddCheckBox(SAP_MARK_ALL, ROW_NEW, "Mark all annotated spots", 0);
  all.mAddDrawingArea(SAP_ALL_SWATCH, ROW_SAME, kSapSwatchSize, kSapSwatchSize);
  all.mAddStyledButton(SAP_ALL_FORMAT, ROW_SAME, "Format...", 0, 0, 0);
  PanelBuilder marks = image.mAddFrame(SAP_CATEGORY_MARKS_FRAME, ROW_NEW);
  marks.mAddCheckBox(SAP_MARK_CATEGORY, ROW_NEW, "Mark spots in category", 0);
  marks.mAddDrawingArea(SAP_CATEGORY_SWATCH, ROW_SAME, kSapSwatchSize, kSapSwatchSize);
  marks.mAddStyledButton(SAP_CATEGORY_FORMAT, ROW_SAME, "Format...", 0, 0, 0);
  marks.mAddCheckBox(SAP_SHOW_ANNOTATIONS, ROW_NEW, "Show spot annotations", 0);

  PanelBuilder middle = root.mAddFrame(SAP_MIDDLE, ROW_SAME);
  PanelBuilder spots = middle.mAddTitledFrame(SAP_SPOT_FRAME, ROW_NEW, "Select Spot(s)", 0);
  PanelBuilder spotFrame = spots.mAddFrame(SAP_SPOT_LIST_FRAME, ROW_NEW);
  mBuildSpotList();
  if (!m_spotList->mIsBuilt()) m_spotList->mBuildControls(spotFrame, ROW_NEW);
  spots.mAddValueLabel(SAP_SORT_LABEL, ROW_NEW, "Sort", 0);
  spots.mAddRadioButton(SAP_SORT_SSP, ROW_SAME, "SSP", kSapSortGroup, 0);
  spots.mAddRadioButton(SAP_SORT_NAME, ROW_SAME, "Name", kSapSortGroup, 0);
  spots.mAddCheckBox(SAP_SAME_ENTRY, ROW_NEW, "Auto-select same entry", 0);
  spots.mAddLabelButton(SAP_SELECT_IN_IMAGE, ROW_NEW, "Select spots in image", 0, 0, kSapSelectIcon);

  PanelBuilder right = root.mAddFrame(SAP_RIGHT, ROW_SAME);
  PanelBuilder entry = right.mAddTitledFrame(SAP_ENTRY_FRAME, ROW_NEW, "Annotation Entry", 0);
  // The editor is tied to m_entry. mSetEntryText changes the string and then the editor, and typed
  // text must be fetched with panel_fetch_editor_texts before m_entry is read.
  entry.mAddTextEditor(SAP_ENTRY, ROW_NEW, &m_entry, kSapEntryRows, kSapEntryColumns);
  entry.mAddLabelButton(SAP_APPLY, ROW_NEW, "Apply entry", 0, 0, kSapApplyIcon);
  right.mAddButton(SAP_CLOSE, ROW_NEW, "Close", kSapButtonGroup);
  right.mAddButton(SAP_HELP, ROW_SAME, "Help", kSapButtonGroup);
  right.mAddToggleButton(SAP_COLLAPSE, ROW_SAME, "", 0);
}

void CSpotAnnotPanel::mAfterBuild() {
  mSetCancelControl(SAP_CLOSE);
  PlacementDesc at{};
  place_align_to(&at, m_experiment->mGetDisplayWindow(false), kSapAlignToItem);
  // Without a display window there is nothing to align to, and the default placement stays.
  if (at.window) mSetPlacement(&at);
  mSetTitle(("Annotate - " + m_experimentItem->mName()).c_str());
  // A read-only panel keeps only the category list and the marks in use. m_collapsed also stops
  // mUpdateControls from rebuilding the hidden spot list.
  if (m_readOnly) {
    for (int32_t ident : {SAP_ADD, SAP_EDIT, SAP_DELETE, SAP_STANDARD, SAP_SPOT_FRAME, SAP_ENTRY_FRAME, SAP_HIGHLIGHT,
                          SAP_APPLY, SAP_COLLAPSE})
      mCollapseControl(ident, true);
    m_collapsed = true;
  }
}

void CSpotAnnotPanel::mAfterOpen() {
  if (m_targetKey > 0) {
    // Opens on the first category, in store order, that has an entry for the target spot; if none
    // has, no category is chosen.
    for (int i = 0; i < m_store->mCount(); ++i)
      if (m_store->mCategoryAt(i)->mFindAnnotation(m_targetKey)) {
        mSelectCategoryRow(i, true);
        break;
      }
    int row = -1;
    for (std::size_t r = 0; r < m_rows.size(); ++r)
      if (m_rows[r].key == m_targetKey) row = int(r);
    // mSelectSpotRow with row -1 resets m_targetKey. The saved key is put back so that a target
    // that is not listed is not forgotten.
    const int32_t target = m_targetKey;
    mSelectSpotRow(row, true, false, nullptr);
    if (row < 0) m_targetKey = target;
  }
  // The swatches show each mark's symbol as the gels show it.
  mSetControlDrawCallback(SAP_CATEGORY_SWATCH, &gsp_symbol_swatch_draw, &m_categorySymbol, 0);
  mSetControlDrawCallback(SAP_ALL_SWATCH, &gsp_symbol_swatch_draw, &m_allSymbol, 0);
  mUpdateControls();
  mAttachDrawHandlers(true);
}

void CSpotAnnotPanel::mUpdateControls() {
  // A new order or a stale mark leads to a rebuild here. While the frames are collapsed it is put
  // off, and the update that follows their opening does it.
  if (m_lastSort != m_sort && !m_collapsed) {
    mBuildSpotList();
    // Set after the rebuild, because mBuildSpotList compares the two values to decide whether the
    // rows need sorting.
    m_lastSort = m_sort;
  }
  const bool hasRow = m_spotList && m_spotList->mCountSelected() > 0;
  // The editing controls of a read-only panel are collapsed, so their states are left alone.
  if (!m_readOnly) {
    mEnableControl(SAP_EDIT, m_category != nullptr);
    mEnableControl(SAP_DELETE, m_category != nullptr);
    mEnableControl(SAP_STANDARD, m_standardMissing);
    mEnableControl(SAP_APPLY, m_category != nullptr && hasRow);
    mSetChecked(SAP_SAME_ENTRY, m_sameEntry);
    mSetChecked(SAP_HIGHLIGHT, m_highlightTarget);
    mEnableControl(SAP_HIGHLIGHT, hasRow);
    mEnableControl(SAP_ENTRY, m_category != nullptr);
  }
  mSetChecked(SAP_SORT_SSP, m_sort == SAP_SORT_SSP);
  mSetChecked(SAP_SORT_NAME, m_sort == SAP_SORT_NAME);
  mSetChecked(SAP_SHOW_DESCRIPTION, m_showDescription);
  mSetChecked(SAP_MARK_CATEGORY, m_markCategory);
  mSetChecked(SAP_MARK_ALL, m_markAll);
  mSetChecked(SAP_SHOW_ANNOTATIONS, m_showAnnotations);
  mEnableControl(SAP_CATEGORY_MARKS_FRAME, m_category != nullptr);
}

// The name alone decides: a category whose name has the downloaded format cannot be edited, and
// renaming it lifts the lock.
bool CSpotAnnotPanel::mIsCategoryReadOnly() const { return m_category && annot_is_from_ambrova(m_category->m_text.name); }

void CSpotAnnotPanel::mSetEntryText(const std::string& text) {
  // The string has to be set first, since the editor call below receives no text of its own.
  // Without a built editor just m_entry changes.
  m_entry = text;
  if (pel* editor = pnl_find(mGetRecord(), SAP_ENTRY)) texteditor_set_text(editor);
}

void CSpotAnnotPanel::mMarkExperimentChanged() {
  // Marking the item can send its change notice back to this panel. The flag makes
  // sOnExperimentItemEvent ignore it, so the lists are not rebuilt in the middle of an action.
  m_selfChange = true;
  m_experimentItem->mMarkChanged(true);
  m_selfChange = false;
}

// ---------------------------------------------------------------------------
// Selections

void CSpotAnnotPanel::mSelectCategoryRow(int row, bool scroll) {
  const bool hadCategory = m_category != nullptr;
  // A row out of range means no category: both the index and the pointer are reset, so they always
  // agree here.
  m_categoryIndex = row >= 0 && row < m_store->mCount() ? row : -1;
  m_category = m_categoryIndex >= 0 ? m_store->mCategoryAt(m_categoryIndex) : nullptr;
  if (m_categoryList && m_categoryIndex >= 0) {
    m_categoryList->mSelectOnly(m_categoryIndex);
    if (scroll) m_categoryList->mScrollToRow(m_categoryIndex);
  }
  m_categoryMarks->mSetCategory(m_category);
  const int n = m_spotList ? m_spotList->mCountSelected() : 0;
  // Several selected spots were a group with one common text in the old category, which need not
  // hold in the new one, so they are cleared. With no category before, the group is kept.
  if (n > 1) {
    if (hadCategory) m_spotList->mClearSelection();
    return;
  }
  mUpdateRowIcons();
  // Selects the target again to load its text from the new category. Passing true for
  // othersSelected empties the editor when there is no entry, so the old category's text does not
  // stay behind.
  if (m_targetKey > 0)
    for (std::size_t r = 0; r < m_rows.size(); ++r)
      if (m_rows[r].key == m_targetKey) mSelectSpotRow(int(r), false, true, nullptr);
}

void CSpotAnnotPanel::mSelectCategory(const CSpotAnnotCategory* category) {
  if (m_categoryList) m_categoryList->mClearSelection();
  m_category = nullptr;
  m_categoryIndex = -1;
  // The pointer is compared but not followed, so null or a category no longer in the store simply
  // leaves nothing selected.
  for (int i = 0; category && i < m_store->mCount(); ++i)
    if (m_store->mCategoryAt(i) == category) return mSelectCategoryRow(i, true);
  mUpdateRowIcons();
}

// Selects one row and brings the editor into line with it. othersSelected says whether spots were
// selected before; it decides whether a spot without an entry empties the editor or keeps the text
// already typed.
void CSpotAnnotPanel::mSelectSpotRow(int row, bool scroll, bool othersSelected, const PlacementDesc* placement) {
  if (!m_spotList) return;
  // A row out of range is the way to clear everything: selection, text and target.
  if (row < 0 || row >= int(m_rows.size())) {
    m_spotList->mClearSelection();
    mSetEntryText("");
    m_targetKey = -1;
    return;
  }
  m_spotList->mSetSelected(row, true);
  if (scroll) m_spotList->mScrollToRow(row);
  m_targetKey = m_rows[std::size_t(row)].key;
  const int n = m_spotList->mCountSelected();
  // The category icons describe a single spot, so they go blank for a group.
  mUpdateCategoryIcons(n == 1 ? m_targetKey : -1);
  if (!m_category) return;
  const CSpotAnnotation* entry = mEntryOf(row);
  const std::string stored = entry && entry->mText() ? entry->mText() : "";
  if (n == 1) {
    if (entry) {
      mSetEntryText(stored);
      if (m_sameEntry && !stored.empty()) mSelectSameEntries(stored);
    } else if (othersSelected) {
      mSetEntryText("");
    }
    return;
  }
  // In a group, a spot without an entry may join; it gets the common text when the entry is
  // applied.
  if (!entry) return;
  // A group shares one text. The first stored text fills an empty editor; after that, with
  // "kinase" in the editor, a spot with "kinase" joins, while one with "ligase" raises the alert
  // and is deselected again.
  if (m_entry.empty()) {
    mSetEntryText(stored);
  } else if (m_entry != stored) {
    annot_alert(ALERT_ALERT, "Entry for this spot is different.", nullptr, placement);
    m_spotList->mSetSelected(row, false);
  }
}

void CSpotAnnotPanel::mSelectSpotFromImage(Gvrwin* window, bool add, bool toggle, int masterSpot) {
  if (!m_spotList) return;
  if (!add && !toggle) m_spotList->mClearSelection();
  // Counted after the clearing, so it tells whether other spots stay selected beside this one.
  const int n = m_spotList->mCountSelected();
  const int row = mFindRow(masterSpot);
  if (row >= 0) {
    // Toggling a selected spot just removes it and leaves the editor's text alone. In the other
    // cases the spot is selected as a click in the list would do it.
    if (toggle && m_spotList->mIsSelected(row)) {
      m_spotList->mSetSelected(row, false);
    } else {
      PlacementDesc at{};
      // A row was found, so masterSpot is a valid index into the coordinate arrays. The point
      // places a possible alert beside the spot.
      at.mAtImagePoint(window, {m_master->xcrd[masterSpot], m_master->ycrd[masterSpot]});
      mSelectSpotRow(row, true, n > 0, window ? &at : nullptr);
    }
  }
  mUpdateControls();
  mAttachDrawHandlers(true);
}

bool CSpotAnnotPanel::mHaveSameEntries(const std::vector<int>& masterSpots) const {
  if (!m_category) return false;
  std::string seen;
  bool any = false;
  for (int spot : masterSpots) {
    const int32_t key = m_master->mGetSpotAnnotationKey(spot);
    const CSpotAnnotation* e = key > 0 ? m_category->mFindAnnotation(key) : nullptr;
    const std::string text = e && e->mText() ? e->mText() : "";
    // Blank or absent entries do not count: "a", "", "a" are the same, "a", "b" are not, and an
    // empty list of spots is accepted. Without a category the answer is false.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    if (any && text != seen) return false;
    seen = text;
    any = true;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Writing entries

void CSpotAnnotPanel::mApplyEntry(const PlacementDesc* placement) {
  if (!m_category) {
    // Fetches the typed text first, so that the warning appears only when there is something to
    // lose.
    panel_fetch_editor_texts(mGetRecord());
    if (!m_entry.empty())
      annot_alert(ALERT_ALERT, "Please select a category and spot.", "The current entry will be erased.", placement);
    return;
  }
  if (mIsCategoryReadOnly()) {
    annot_alert(ALERT_ALERT, kSapDownloaded, kSapDownloadedDetail, placement);
    return;
  }
  // Taken before writing: the first entry ends the category's "empty" colour, and the list must
  // then be rebuilt.
  const bool wasEmpty = m_category->mCount() == 0;
  // False also means that no text differed, so the experiment is then not marked as changed.
  if (!mApplyEntryToSelection(placement)) {
    mUpdateRowIcons();
    return;
  }
  if (wasEmpty) mBuildCategoryList();
  // The row names come from this category. The stale mark makes the next mUpdateControls sort and
  // rebuild the spot list.
  if (m_category == m_store->mGetProteinNameCategory()) {
    mBuildSpotRows();
    m_lastSort = kSapSortStale;
  }
  mUpdateRowIcons();
  mMarkExperimentChanged();
}

// Writes the editor's text to each selected spot and returns true only if at least one entry
// changed. The audit record then holds the category, the text and just the spots that really
// changed.
bool CSpotAnnotPanel::mApplyEntryToSelection(const PlacementDesc* placement) {
  if (!m_spotList || !m_categoryList || !m_category || mIsCategoryReadOnly() || m_spotList->mCountSelected() == 0)
    return false;
  panel_fetch_editor_texts(mGetRecord());
  WsAuditDetails lines = annot_entry_audit_lines(m_category->m_text.name, m_entry);
  bool changed = false;
  for (int r = 0; r < m_spotList->mRowCount(); ++r) {
    if (!m_spotList->mIsSelected(r)) continue;
    const int spot = int(m_spotList->mGetRowData(r));
    const int32_t key = m_master->mGetSpotAnnotationKey(spot);
    CSpotAnnotation* entry = key > 0 ? m_category->mFindAnnotation(key) : nullptr;
    // An entry is stored under the spot's key, so text for a spot without a number is refused and
    // the loop goes on. An empty text falls through and does nothing.
    if (key <= 0 && !m_entry.empty()) {
      annot_refuse_unnumbered_spot(spot, placement);
      continue;
    }
    // Text over an entry replaces it if it differs; an empty text over an entry deletes it; text
    // without an entry creates one; neither leaves the spot alone. Applying the same text twice
    // therefore changes nothing and writes no audit record.
    if (entry && !m_entry.empty()) {
      if (!entry->mTextDiffers(m_entry.c_str())) continue;
      entry->mSetText(m_entry);
    } else if (entry) {
      m_category->mDeleteAnnotation(key);
    } else if (!m_entry.empty()) {
      m_category->mSetAnnotation(key, spot, m_entry.c_str());
    } else {
      continue;
    }
    mset_lines_add_ssp(lines, m_master, spot);
    changed = true;
  }
  if (!changed) return false;
  m_category->m_flags |= ANNOT_CHANGED;
  m_experimentItem->mAuditCommand(kAnnotManagerCommand, kAnnotAuditCategory, lines);
  return true;
}

void CSpotAnnotPanel::mCommitPendingEntry(const PlacementDesc* placement) {
  // Does what the Apply button does, but stays silent when there is no category, no selected spot
  // or a locked category. An editor emptied by the user counts as text too: leaving the spots then
  // deletes their entries.
  if (m_category && m_spotList && m_spotList->mCountSelected() > 0 && !mIsCategoryReadOnly()) mApplyEntry(placement);
}

void CSpotAnnotPanel::mOfferStandardCategories(const PlacementDesc* placement) {
  if (m_store->mHasCategories()) return;
  switch (annot_offer_standard_categories(m_store, placement)) {
    case AnnotStandardAnswer::Yes:
      // Before the window exists no list has to be refreshed; mBuildControls makes it later from
      // the store.
      if (pnl* record = mGetRecord(); record && record->window) mBuildCategoryList();
      break;
    case AnnotStandardAnswer::No: break;
    // Leaves the opening altogether: sap_open_editor catches this, deletes the panel and shows no
    // alert.
    case AnnotStandardAnswer::Cancel: throw CTLCanceledException();
  }
}

// ---------------------------------------------------------------------------
// Events

void CSpotAnnotPanel::mPreEvent(ControlEvent& event, PlacementDesc& placement) {
  const bool categoryClick = m_categoryList && m_categoryList->mOwnsControl(event.ident);
  const bool spotClick = m_spotList && m_spotList->mOwnsControl(event.ident);
  if (!categoryClick && !spotClick) return;
  // Kept for mOnControlEvent, which hands it to mSelectSpotRow when it handles the same click.
  if (spotClick) m_othersSelected = m_spotList->mCountSelected() > 0;
  // The text belongs to the category and spots chosen so far, so it must be written before the
  // click is carried out.
  mCommitPendingEntry(&placement);
}

int CSpotAnnotPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  // False for actions that change only the panel, so that the gel windows are not redrawn for
  // nothing.
  bool expose = true;
  bool changedCategories = false;
  if (m_categoryList && m_categoryList->mOwnsControl(event.ident)) {
    const int row = m_categoryList->mCurrentRow();
    // The click took the selection off a row, so there is nothing to load.
    if (row < 0 || !m_categoryList->mIsSelected(row)) return PANEL_GO_ON;
    if (m_categoryList->mWasDoubleClick() && m_category) {
      // The list is rebuilt whatever the dialog returns; only a true result marks the experiment
      // as changed below.
      changedCategories = m_store->mEditCategoryDialog(m_category, &placement);
      mBuildCategoryList();
    } else {
      mSelectCategoryRow(row, true);
    }
  } else if (m_spotList && m_spotList->mOwnsControl(event.ident)) {
    const int row = m_spotList->mCurrentRow();
    if (row < 0 || !m_spotList->mIsSelected(row)) return PANEL_GO_ON;
    if (!m_category) annot_alert(ALERT_ALERT, "Please select a category.", nullptr, &placement);
    mSelectSpotRow(row, false, m_othersSelected, &placement);
  } else {
    switch (event.ident) {
      case SAP_ADD: {
        CSpotAnnotCategory* made = m_store->mAddCategoryDialog(&placement);
        if (made) {
          mBuildCategoryList();
          changedCategories = true;
        }
        mSelectCategory(made);
        break;
      }
      case SAP_EDIT:
        if (m_category) {
          changedCategories = m_store->mEditCategoryDialog(m_category, &placement);
          mBuildCategoryList();
        }
        break;
      case SAP_DELETE: {
        if (!m_category) break;
        // Drawing reads m_category, which is about to be deleted. If the user declines, the break
        // leads to the tail, which attaches the handlers again.
        mDetachDrawHandlers();
        // The name and the protein test are needed after the category is gone, so both are taken
        // now.
        const std::string name = m_category->m_text.name;
        const bool protein = m_category == m_store->mGetProteinNameCategory();
        if (!m_store->mDeleteCategory(m_category, &placement)) break;
        // The panel's and the marks' pointers are dropped before the lists are rebuilt, because
        // mEntryOf and the marks would otherwise use the deleted category.
        m_category = nullptr;
        m_categoryIndex = -1;
        m_categoryMarks->mSetCategory(nullptr);
        if (m_spotList) m_spotList->mClearSelection();
        mSetEntryText("");
        mBuildCategoryList();
        mUpdateRowIcons();
        m_experimentItem->mAuditCommand(kAnnotManagerCommand, kAnnotAuditCategory, {"Delete Category: " + name});
        if (protein) {
          mBuildSpotRows();
          m_lastSort = kSapSortStale;
        }
        changedCategories = true;
        break;
      }
      case SAP_STANDARD:
        m_store->mAddStandardCategories(&placement);
        mBuildCategoryList();
        changedCategories = true;
        break;
      case SAP_SHOW_DESCRIPTION:
        m_showDescription = mIsChecked(SAP_SHOW_DESCRIPTION);
        mBuildCategoryList();
        expose = false;
        break;
      case SAP_HIGHLIGHT: m_highlightTarget = mIsChecked(SAP_HIGHLIGHT); break;
      case SAP_MARK_CATEGORY: m_markCategory = mIsChecked(SAP_MARK_CATEGORY); break;
      case SAP_MARK_ALL: m_markAll = mIsChecked(SAP_MARK_ALL); break;
      case SAP_SAME_ENTRY: m_sameEntry = mIsChecked(SAP_SAME_ENTRY); break;
      case SAP_CATEGORY_FORMAT:
        // The symbol is saved only when the query is accepted; the swatch is redrawn in either
        // case.
        if (m_categorySymbol.mQuery(placement)) m_categorySymbol.mSave(kSapSymbolSetting);
        mRedrawControlWindow(SAP_CATEGORY_SWATCH);
        break;
      case SAP_ALL_FORMAT:
        if (m_allSymbol.mQuery(placement)) m_allSymbol.mSave(kSapAllSymbolSetting);
        mRedrawControlWindow(SAP_ALL_SWATCH);
        break;
      case SAP_SHOW_ANNOTATIONS:
        m_showAnnotations = mIsChecked(SAP_SHOW_ANNOTATIONS);
        // Only switching off needs a command here. Switching on is done by mAttachDrawHandlers at
        // the end, which passes the category as well.
        if (!m_showAnnotations)
          if (Gvrwin* display = m_experiment->mGetDisplayWindow(false))
            fun_exec_cmd(GSP_CMD_SHOW_SPOT_ATTRIBUTES, display, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
        break;
      case SAP_COLLAPSE:
        m_collapsed = mIsChecked(SAP_COLLAPSE);
        mCollapseControl(SAP_SPOT_FRAME, m_collapsed);
        mCollapseControl(SAP_ENTRY_FRAME, m_collapsed);
        expose = false;
        break;
      case SAP_SORT_SSP:
      case SAP_SORT_NAME:
        // The idents of the two radio buttons are the values of m_sort. The list follows in
        // mUpdateControls, which sees that m_lastSort differs.
        m_sort = event.ident;
        expose = false;
        break;
      case SAP_SELECT_IN_IMAGE:
        mouse_assign_command(kSapFirstMouseRow, kAnnotSelectToolCommand);
        expose = false;
        break;
      case SAP_APPLY: mApplyEntry(&placement); break;
      case SAP_CLOSE:
        // In a modal run the caller ends the loop and the panel must live on. Otherwise it deletes
        // itself, and the return skips the shared tail, which would use the deleted members.
        if (mRunningModally()) return PANEL_END_MODAL;
        mClose();
        delete this;
        return PANEL_STOP;
      case SAP_HELP:
        guide_services().mShowHelpTopic(kSapHelpTopic);
        expose = false;
        break;
      default: return PANEL_GO_ON;
    }
  }
  // The shared tail: the controls come first, since they may rebuild a stale list, then the change
  // mark, then the gel windows. Cases that return early skip it.
  mUpdateControls();
  if (changedCategories) mMarkExperimentChanged();
  mAttachDrawHandlers(expose);
  return PANEL_GO_ON;
}

// ---------------------------------------------------------------------------
// Marks on the gel images

std::vector<Gvrwin*> CSpotAnnotPanel::mGelWindows() const {
  std::vector<Gvrwin*> out;
  Gvrwin* display = m_experiment->mGetDisplayWindow(false);
  if (!display) return out;
  // A display without members is a gel window itself; otherwise its members are taken and not the
  // display. Windows without spots are dropped at the end.
  if (display->mGroupCount() == 0) out.push_back(display);
  for (int i = 0; i < display->mGroupCount(); ++i)
    if (Gvrwin* w = display->mGroupMember(i)) out.push_back(w);
  std::erase_if(out, [](Gvrwin* w) { return !annot_window_spots(w); });
  return out;
}

void CSpotAnnotPanel::mAttachDrawHandlers(bool expose) {
  Gvrwin* display = m_experiment->mGetDisplayWindow(false);
  if (!display) return;
  // The experiment is told the category and attribute before the command runs, and the request
  // names the same category, so the shown texts follow each change of category.
  if (m_showAnnotations && m_category) {
    m_experiment->mSetSelectedCategory(m_category->m_text.name);
    m_experiment->mSetSelectedSpotAttribute(GSP_ATTR_ANNOTATION);
    GspAttributeRequest request{GSP_ATTR_ANNOTATION, m_category->m_text.name};
    fun_exec_cmd(GSP_CMD_SHOW_SPOT_ATTRIBUTES, display, nullptr, FUN_ORIGIN_PROGRAM, m_category->m_text.name, &request);
  }
  for (Gvrwin* w : mGelWindows()) {
    // Runs after nearly each action, so a window that already has the handler must not get a
    // second one, which would draw the marks twice. A window that is new to it is redrawn even
    // when expose is false.
    const bool had = w->mFindDrawHandler(&sDrawMarks, this) != nullptr;
    if (!had) w->mAddDrawHandler(&sDrawMarks, this, 0);
    if (!had || expose) skel_expose_all(w);
  }
}

void CSpotAnnotPanel::mDetachDrawHandlers() {
  for (Gvrwin* w : mGelWindows())
    if (w->mRemoveDrawHandler(&sDrawMarks, this)) skel_expose_all(w);
}

int CSpotAnnotPanel::sDrawMarks(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = entry ? static_cast<CSpotAnnotPanel*>(entry->owner) : nullptr;
  // The owner is the panel given when the handler was added. Events other than a redraw or an
  // expose, or without a drawing context, are passed over.
  if (!event || !panel || !event->gc || !event->window) return 0;
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return 0;
  panel->mDrawMarks(event->window, event->gc, event->gc->drawable_box);
  return 0;
}

void CSpotAnnotPanel::mDrawMarks(Gvrwin* window, vgc* g, const Imgbox& rect) {
  GelSpots* gel = annot_window_spots(window);
  if (!gel) return;
  // Painted in layers: the marks of all annotated spots, then those of the current category, then
  // the highlight on top. The formats are copied at each drawing, so a change by a Format button
  // needs no further step.
  if (m_markAll) {
    m_allMarks->m_symbolFormat = m_allSymbol;
    m_allMarks->mDrawOn(window, g, rect, gel);
  }
  if (m_category && m_markCategory) {
    m_categoryMarks->mSetCategory(m_category);
    m_categoryMarks->m_symbolFormat = m_categorySymbol;
    m_categoryMarks->m_format = m_textFormat;
    m_categoryMarks->m_drawSymbols = true;
    m_categoryMarks->m_drawTexts = false;
    m_categoryMarks->mDrawOn(window, g, rect, gel);
  }
  if (!m_highlightTarget || !m_spotList) return;
  // The list holds master spots. On the master they are used directly; on another gel they go
  // through its match list, and without such a list no highlight is drawn.
  const SpotMatchList* list = gel == m_master ? nullptr : annot_master_list_of(m_experiment, gel);
  if (gel != m_master && !list) return;
  for (int r = 0; r < m_spotList->mRowCount(); ++r) {
    if (!m_spotList->mIsSelected(r)) continue;
    const int k = int(m_spotList->mGetRowData(r));
    // A master spot without a partner on this gel, or with one that is not valid, is skipped. The
    // label uses k, so a spot carries the master's number on each gel.
    const int spot = list ? list->mGetMatch(k) : k;
    if (spot < 0 || spot >= gel->totspots || !gel->mIsValidSpot(spot)) continue;
    annot_draw_highlight(g, gel, spot, "SSP " + m_master->mGetSspText(k), GSP_COLOR_YELLOW);
  }
}

// ---------------------------------------------------------------------------
// Commands

namespace {

// The pointer owns the panel until it is shown, so an exception in any step deletes it. After
// release() an open panel deletes itself on Close. A cancelled offer ends without an alert; other
// failures show one, and in both cases the result is null.
CSpotAnnotPanel* sap_open_editor(MatchSet* experiment, int masterSpot, bool wide, const PlacementDesc* placement) {
  std::unique_ptr<CSpotAnnotPanel> panel;
  try {
    panel = std::make_unique<CSpotAnnotPanel>(experiment, masterSpot);
    panel->mOfferStandardCategories(placement);
    panel->mShowDefault(wide);
    return panel.release();
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    annot_alert(ALERT_ALERT, kSapUnable, e.text(), placement);
  } catch (...) {
    annot_alert(ALERT_ALERT, kSapUnable, nullptr, placement);
  }
  return nullptr;
}

// The master spot under a command point, or -1.
int sap_master_spot_at(const CommandContext& c, const Crdloc& point) {
  GelSpots* gel = c.gel_spots ? c.gel_spots : annot_window_spots(c.win);
  GelSpots* master = c.mset->mGetGelSpots(kSapMasterMember);
  const int spot = gel ? gsp_find_spot_near_bit(gel, CRealPoint(point.x, point.y), kSapValidBitNumber) : -1;
  // On the master the spot is already the answer, and so is a negative one for no spot.
  if (spot < 0 || gel == master) return spot;
  const SpotMatchList* list = annot_master_list_of(c.mset, gel);
  // Maps from the gel back to the master: spot 40 matched to master spot 12 gives 12, and an
  // unmatched one gives -1.
  const int k = list ? list->mGetReverseMatch(spot) : -1;
  return k >= 0 && k < master->totspots && master->mIsValidSpot(k) ? k : -1;
}

}  // namespace

int annot_manager_command(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_SET);
  if (!c || !c->mset) return -1;
  // No spot under the point is no failure: the editor then opens without a target. This command
  // does not look for an open editor, so a further one comes up read-only.
  const int spot = c->win ? sap_master_spot_at(*c, record->real) : -1;
  return sap_open_editor(c->mset, spot, true, c->placement) ? 0 : -1;
}

int annot_select_tool_command(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_SET);
  if (!c || !c->mset || !c->win || !c->win->gc) return -1;
  Gvrwin* window = c->win;
  MatchSet* experiment = c->mset;
  const Crdloc start{float(record->real.x), float(record->real.y)};
  Crdbox box{};
  // A band the user gives up ends the command without an error.
  if (vgi_rubber_band_world(window, window->gc, &box, start, 0) == -1) return 0;
  const Imgloc a = crd_real_to_pixel(box.first, window->gc->view.window);
  const Imgloc b = crd_real_to_pixel(box.last, window->gc->view.window);
  // Measured in window pixels, so the zoom does not matter. A drag of 5 by 6 pixels is a click,
  // one of 5 by 7 an area.
  const bool click = std::abs(a.x - b.x) <= kSapClickPixels && std::abs(a.y - b.y) <= kSapClickPixels;
  GelSpots* gel = c->gel_spots ? c->gel_spots : annot_window_spots(window);
  int masterSpot = -1;
  if (click) {
    const AnnotClickedSpot clicked = annot_spot_at(experiment, window, gel, start, c->placement);
    if (clicked.masterSpot < 0) return -1;
    masterSpot = clicked.masterSpot;
  }
  // An open editor is used again. A new one gets the clicked spot as its target, or -1 for an
  // area.
  CSpotAnnotPanel* editor = CSpotAnnotPanel::sFindEditor(experiment);
  if (!editor) editor = sap_open_editor(experiment, masterSpot, false, c->placement);
  if (!editor) return -1;
  PlacementDesc at{};
  at.mAtImagePoint(window, start);
  if (!click) {
    // Entries can be compared only within a category. The editor stays open so that one can be
    // chosen.
    if (!editor->mCategory()) {
      annot_alert(ALERT_ALERT, "Please select a category first.", nullptr, &at);
      return 0;
    }
    const CRealRect area = CRealRect(box, true);
    GelSpots* master = experiment->mGetGelSpots(kSapMasterMember);
    const SpotMatchList* list = gel == master ? nullptr : annot_master_list_of(experiment, gel);
    std::vector<int> spots;
    for (int j = 0; gel && j < gel->totspots; ++j) {
      const float x = gel->xcrd[j], y = gel->ycrd[j];
      // Spots on the edge of the area count as inside. They are tested on the gel shown and then
      // mapped to the master; those without a valid master spot are left out.
      if (x < area.m_left || x > area.m_right || y < area.m_bottom || y > area.m_top) continue;
      const int k = gel == master ? j : (list ? list->mGetReverseMatch(j) : -1);
      if (k >= 0 && k < master->totspots && master->mIsValidSpot(k)) spots.push_back(k);
    }
    // The whole group is tested before anything is selected, so a refusal leaves the present
    // selection and text as they were.
    if (!editor->mHaveSameEntries(spots)) {
      annot_alert(ALERT_ALERT, "These spots have different entries.", "They may not be selected as a group.", &at);
      return 0;
    }
    editor->mCommitPendingEntry(&at);
    // The first spot replaces the old selection and the others are added to it. An area without
    // spots leaves the selection alone.
    for (std::size_t i = 0; i < spots.size(); ++i) editor->mSelectSpotFromImage(window, i > 0, false, spots[i]);
  } else {
    const bool shift = record->flags & kSapShiftBit;
    const bool control = record->flags & kSapControlBit;
    // A plain click replaces the selection, so the pending text is written first. With Shift or
    // Control the group is still being put together, and its text waits for a later commit.
    if (!shift && !control) editor->mCommitPendingEntry(&at);
    editor->mSelectSpotFromImage(window, shift, control, masterSpot);
    if (!editor->mCategory()) annot_alert(ALERT_ALERT, "Please select a category in the tool.", nullptr, &at);
  }
  editor->mRaiseWindow();
  return 0;
}
