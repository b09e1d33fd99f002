/*
 * Lets the user of a panel pick a project, an experiment or a sample/gel pair, and holds what was
 * picked as a name with its pk. In the field choosers a pick changes m_selection first, and the
 * text follows when mUpdate copies it into the buffer the text field was built on. The lists are
 * instead thrown away and rebuilt from m_projectKey or m_entries, so those must be set before
 * mFillList runs. A clicked experiment row leads back to its record by the pk stored with it, a
 * pair row by the row number kept in its entry.
 */
#include "database/server_selection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "database/database_adapter.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kProjectLabel = "Project";
constexpr const char* kExperimentLabel = "Experiment";
constexpr const char* kExperimentsTitle = "Experiments";
constexpr const char* kSampleLabel = "Sample";
constexpr const char* kPickText = "...";

// The last ident of each chooser: the experiment chooser keeps room for its
// list's rows after its own four, the pair chooser after its three.
constexpr int32_t kProjectLastOffset = SERVER_CHOICE_PICK;
// Comes to 5 + 2000 - 1 = 2004: a chooser starting at ident 1000 gives its list 1005 to 3004, so
// the next component may start at 3005 at the earliest.
constexpr int32_t kExperimentLastOffset = SERVER_EXPERIMENT_LIST + kServerListRowIdents - 1;
constexpr int32_t kPairLastOffset = SERVER_PAIR_LIST + kServerListRowIdents - 1;

// The experiment list.
constexpr int kExperimentRows = 10;
// Equals the sum of the three column widths below, 40 + 20 + 10; change them together.
constexpr int kExperimentListChars = 70;
constexpr int kExperimentNameChars = 40, kExperimentStatusChars = 20, kExperimentPkChars = 10;
enum : int { EXPERIMENT_COLUMN_NAME = 0, EXPERIMENT_COLUMN_STATUS = 1, EXPERIMENT_COLUMN_PK = 2 };
constexpr const char* kTooManyExperiments = "Too many experiments to display.";
constexpr const char* kFirstExperiments = "Displaying the first %d experiments.";
constexpr const char* kServerError = "Server error";

// The pair list.
constexpr int kPairColumnChars = 24;
constexpr int kPairColumns = 3;
// Columns never get narrower than this many characters, and take this many
// beyond their longest text.
constexpr int kPairColumnMinChars = 10;
constexpr int kPairColumnSlack = 3;
// The colour of a pair whose gel has its image.
constexpr int kPairWithImageColour = 245;
constexpr const char* kTooManyPairs = "Too many sample/gel pairs to display.";
constexpr const char* kFirstPairs = "Displaying the first %d pairs.";
constexpr const char* kNoExperimentInfo = "Unable to get experiment info.";

// The buffer is one longer than kServerChoiceChars and is zeroed first, so the text stays
// terminated even when a name of more than 260 characters is cut.
void show_text(std::array<char, kServerChoiceChars + 1>& display, const std::string& name) {
  display.fill('\0');
  std::memcpy(display.data(), name.data(), std::min(name.size(), std::size_t(kServerChoiceChars)));
}

// Both parts are needed: a name without a pk could not be looked up on the server, and a pk
// without a name would show as an empty field.
bool is_chosen(const DBNamePk& choice) { return !choice.name.empty() && !choice.pk.empty(); }

std::string first_of(const char* format, int count) {
  char text[64];
  std::snprintf(text, sizeof text, format, count);
  return text;
}

// A connected adapter for one request of a chooser: the choice it gives,
// or the one held when the request fails or is cancelled.
template <class Ask>
DBNamePk ask_quietly(const DBNamePk& held, Ask&& ask) {
  // The adapter belongs to this block, so it is gone before either handler runs. Exceptions of
  // other types pass through to the caller.
  try {
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    return ask(*adapter);
  } catch (const CTLException&) {
  } catch (const std::exception&) {
  }
  // Callers pass their own m_selection as held and assign the result back to it, so a failed
  // request changes nothing and raises no alert here.
  return held;
}

// Whether the panel's record is built and holds the control.
bool has_control(const CPanel* panel, int32_t ident) {
  // The record is tested before the search because the choosers can be given values before their
  // panel is built.
  return panel && panel->mGetRecord() && pnl_find(panel->mGetRecord(), ident);
}

// A chosen name into the text field, redrawn; a choice not made leaves the
// field as it is.
void show_choice(CPanel* panel, int32_t field, std::array<char, kServerChoiceChars + 1>& display,
                 const DBNamePk& choice) {
  // The buffer is filled even when the control does not exist yet; mBuildControls hands that same
  // buffer to the text field, so the name is there once the field is built.
  if (!is_chosen(choice)) return;
  show_text(display, choice.name);
  if (has_control(panel, field)) panel->mRefreshControl(field, false);
}

// Rebuilds a list into its frame when the panel's record has that frame.
void show_list(CPanel* panel, int32_t frame_ident, CMultiSelectList& list) {
  // Without the frame the list object still holds its rows, but no controls are made for it.
  if (!has_control(panel, frame_ident)) return;
  PanelBuilder frame(panel, frame_ident);
  list.mBuildControls(frame, ROW_NEW);
  frame.mRefresh(false);
}

void add_field_and_pick(PanelBuilder& frame, int32_t first, char* display, int row_mode) {
  frame.mAddTextInput(first + SERVER_CHOICE_FIELD, row_mode, display, kServerChoiceChars, kServerChoiceShownChars);
  frame.mAddButton(first + SERVER_CHOICE_PICK, ROW_SAME, kPickText, 0);
}

void place_beside_field(CPanel* panel, int32_t ident, ChooserAnchor* anchor, PlacementDesc* placement) {
  anchor->mBeside(panel ? panel->mGetRecord() : nullptr, ident, placement);
}

}  // namespace

// ---------------------------------------------------------------------------
// The project.

CSelectProjectComponent::CSelectProjectComponent(CPanel* panel, int32_t first_ident, int32_t label_width_group)
    : CPanelComponent(panel, first_ident), m_labelWidthGroup(label_width_group) {
  m_lastIdent = first_ident + kProjectLastOffset;
}

CSelectProjectComponent::~CSelectProjectComponent() = default;

void CSelectProjectComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  PanelBuilder frame = builder.mAddFrame(m_firstIdent + SERVER_CHOICE_FRAME, row_mode);
  frame.mAddValueLabel(m_firstIdent + SERVER_CHOICE_LABEL, ROW_NEW, kProjectLabel, m_labelWidthGroup);
  add_field_and_pick(frame, m_firstIdent, m_display.data(), ROW_SAME);
}

int CSelectProjectComponent::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.ident != m_firstIdent + SERVER_CHOICE_PICK) return PANEL_GO_ON;
  ChooserAnchor anchor{};
  PlacementDesc beside{};
  place_beside_field(m_panel, m_firstIdent + SERVER_CHOICE_FIELD, &anchor, &beside);
  // Only m_selection changes here; the field shows the new name when mUpdate next runs. The anchor
  // and the placement are locals of this method, so they outlive the request that is given a
  // pointer to the placement.
  m_selection = ask_quietly(m_selection, [&](DatabaseAdapter& a) { return a.mSelectProject(&beside); });
  return PANEL_GO_ON;
}

int CSelectProjectComponent::mUpdate() {
  show_choice(m_panel, m_firstIdent + SERVER_CHOICE_FIELD, m_display, m_selection);
  return 0;
}

// ---------------------------------------------------------------------------
// The experiment.

CSelectExperimentComponent::CSelectExperimentComponent(CPanel* panel, int32_t first_ident, int32_t label_width_group,
                                                       bool list_mode)
    : CPanelComponent(panel, first_ident), m_labelWidthGroup(label_width_group), m_listMode(list_mode) {
  m_lastIdent = first_ident + kExperimentLastOffset;
}

CSelectExperimentComponent::~CSelectExperimentComponent() = default;

// The list is asked as well, so that a control it claims beyond the base class's own answer still
// has its events sent to this chooser.
bool CSelectExperimentComponent::mOwnsControl(int32_t ident) const {
  return CPanelComponent::mOwnsControl(ident) || (m_list && m_list->mOwnsControl(ident));
}

void CSelectExperimentComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  PanelBuilder frame = builder.mAddFrame(m_firstIdent + SERVER_CHOICE_FRAME, row_mode);
  const bool labelled = m_labelWidthGroup > 0;
  if (labelled) frame.mAddValueLabel(m_firstIdent + SERVER_CHOICE_LABEL, ROW_NEW, kExperimentLabel, m_labelWidthGroup);
  const int next = labelled ? ROW_SAME : ROW_NEW;
  if (!m_listMode) {
    add_field_and_pick(frame, m_firstIdent, m_display.data(), next);
    return;
  }
  if (labelled) frame.mAddFrame(m_firstIdent + SERVER_EXPERIMENT_LIST_FRAME, next);
  else frame.mAddTitledFrame(m_firstIdent + SERVER_EXPERIMENT_LIST_FRAME, next, kExperimentsTitle, TITLED_FRAME_ETCHED);
  // Has to come after the list frame is added, because show_list does nothing when the panel's
  // record lacks that frame.
  mFillList();
}

void CSelectExperimentComponent::mFillList() {
  // The old list is destroyed before its successor is constructed; a plain assignment would build
  // the new one first, and for a moment two lists would exist with the same panel and idents.
  m_list.reset();
  m_list = std::make_unique<CMultiSelectList>(m_panel, m_firstIdent + SERVER_EXPERIMENT_LIST, kExperimentRows,
                                              kExperimentListChars, false, 0);
  m_list->mSetLastOwnIdent(m_lastIdent);
  m_list->mSetFixedHeader(true);
  m_list->mSetHeaderRow(true);
  m_list->mAddColumn(kExperimentNameChars, "Name");
  m_list->mAddColumn(kExperimentStatusChars, "Status");
  m_list->mAddColumn(kExperimentPkChars, "PK");
  // With no project key the server is not asked and the list shows just its header. When the
  // request fails, the alert is raised and the list is still shown, with whatever rows were added
  // before the failure.
  if (!m_projectKey.empty()) {
    std::vector<DBExperiment> experiments;
    try {
      std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
      adapter->mListExperimentRecords(&experiments, m_projectKey);
      if (experiments.size() >= std::size_t(kServerListRowIdents))
        alert_error(kTooManyExperiments, first_of(kFirstExperiments, kServerListRowIdents).c_str(), nullptr);
      const std::size_t shown = std::min(experiments.size(), std::size_t(kServerListRowIdents));
      for (std::size_t i = 0; i < shown; ++i) {
        const DBExperiment& e = experiments[i];
        const int row = m_list->mAddRow((e.name + "\t" + e.status + "\t" + e.pk).c_str(), 0);
        // The pk is visible as the third column, but it is also stored as the row's second text,
        // which is where mOnControlEvent reads it when the row is clicked.
        m_list->mSetRowText2(row, e.pk.c_str());
      }
    } catch (const CTLException& e) {
      alert_error(kServerError, e.text(), nullptr);
    } catch (const std::exception&) {
      alert_error(kServerError, nullptr, nullptr);
    }
  }
  // The experiment chosen is drawn chosen in the new list too.
  if (!m_selection.pk.empty()) m_list->mSelectRowsByKey(m_selection.pk.c_str(), true);
  show_list(m_panel, m_firstIdent + SERVER_EXPERIMENT_LIST_FRAME, *m_list);
}

void CSelectExperimentComponent::mSetProject(const std::string& project) {
  // Set before anything else because mFillList reads the project from here, as does the pick
  // button's request later on. In field mode the experiment fetched below appears at the next
  // mUpdate.
  m_projectKey = project;
  if (m_listMode) {
    mFillList();
    return;
  }
  m_selection = ask_quietly(m_selection, [&](DatabaseAdapter& a) { return a.mGetFirstExperiment(project); });
}

void CSelectExperimentComponent::mSetSelection(const DBNamePk& experiment) {
  m_selection = experiment;
  if (!m_listMode) return;
  // An experiment missing from the list may be newer than the last fill, so the list is read again
  // from the server. The selection is already set above, which lets mFillList mark the row itself.
  if (!m_list || m_list->mFindRowByKey(experiment.pk.c_str()) < 0) mFillList();
  m_list->mSelectRowsByKey(experiment.pk.c_str(), true);
}

void CSelectExperimentComponent::mClear() {
  m_selection = DBNamePk();
  m_projectKey.clear();
  // The key and selection are empty by now, so the refill asks the server nothing. In field mode
  // the buffer must be blanked directly: show_choice returns early for an empty choice, so mUpdate
  // would leave the old name in it.
  if (m_listMode) mFillList();
  else m_display.fill('\0');
  mUpdate();
}

void CSelectExperimentComponent::mEnablePick(bool on) {
  // List mode builds no pick button, so there is nothing to enable there.
  if (!m_listMode && has_control(m_panel, m_firstIdent + SERVER_CHOICE_PICK))
    m_panel->mEnableControl(m_firstIdent + SERVER_CHOICE_PICK, on);
}

bool CSelectExperimentComponent::mHasCurrentRow() const { return m_listMode && m_list && m_list->mCurrentRow() >= 0; }

int CSelectExperimentComponent::mUpdate() {
  if (!m_listMode) show_choice(m_panel, m_firstIdent + SERVER_CHOICE_FIELD, m_display, m_selection);
  return 0;
}

void CSelectExperimentComponent::mSortBy(int column) {
  // m_sortColumn starts at -1, so the first click on any title sorts ascending; a second click on
  // the same title turns the order round, and a click on another title starts ascending again.
  if (column == m_sortColumn) {
    m_sortAscending = !m_sortAscending;
  } else {
    m_sortColumn = column;
    m_sortAscending = true;
  }
  // The pk column is compared as numbers, since as text "10" would come before "9".
  const int kind = column == EXPERIMENT_COLUMN_PK ? MSL_SORT_INTEGER : MSL_SORT_TEXT_NO_CASE;
  m_list->mSortRows(column, kind, m_sortAscending ? MSL_ASCENDING : MSL_DESCENDING);
}

int CSelectExperimentComponent::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (m_listMode && m_list && m_list->mOwnsControl(event.ident)) {
    // A hit on a row is tested first; only otherwise is the event checked for being a column
    // title, which sorts and leaves the selection alone.
    if (m_list->mHitRow()) {
      const int row = m_list->mCurrentRow();
      if (row >= 0) {
        // The row text is name, status and pk joined by tabs as mFillList wrote it, so the part
        // before the first tab is the name: "Exp7\tOpen\t42" gives "Exp7", and the pk "42" comes
        // from the second text.
        const std::string text = m_list->mGetRowText(row);
        m_selection = DBNamePk(text.substr(0, text.find('\t')), m_list->mGetRowText2(row));
      }
    } else if (const int column = m_list->mClickedColumn();
               column >= 0 && event.ident == m_list->mTitleIdent(column)) {
      mSortBy(column);
    }
    return PANEL_GO_ON;
  }
  if (event.ident != m_firstIdent + SERVER_CHOICE_PICK) return PANEL_GO_ON;
  ChooserAnchor anchor{};
  PlacementDesc beside{};
  place_beside_field(m_panel, m_firstIdent + SERVER_CHOICE_FIELD, &anchor, &beside);
  // The request is limited to the project last given to mSetProject; after mClear that key is
  // empty.
  m_selection =
      ask_quietly(m_selection, [&](DatabaseAdapter& a) { return a.mSelectExperiment(m_projectKey, &beside); });
  return PANEL_GO_ON;
}

// ---------------------------------------------------------------------------
// The sample/gel pairs.

CSelectSampleGelPairComponent::CSelectSampleGelPairComponent(CPanel* panel, int32_t first_ident,
                                                             int32_t label_width_group, int visible_rows)
    : CPanelComponent(panel, first_ident), m_labelWidthGroup(label_width_group), m_visibleRows(visible_rows) {
  m_lastIdent = first_ident + kPairLastOffset;
}

CSelectSampleGelPairComponent::~CSelectSampleGelPairComponent() = default;

bool CSelectSampleGelPairComponent::mOwnsControl(int32_t ident) const {
  return CPanelComponent::mOwnsControl(ident) || (m_list && m_list->mOwnsControl(ident));
}

void CSelectSampleGelPairComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  PanelBuilder frame = builder.mAddFrame(m_firstIdent + SERVER_CHOICE_FRAME, row_mode);
  const bool labelled = m_labelWidthGroup != 0;
  if (labelled) frame.mAddValueLabel(m_firstIdent + SERVER_CHOICE_LABEL, ROW_NEW, kSampleLabel, m_labelWidthGroup);
  frame.mAddFrame(m_firstIdent + SERVER_PAIR_LIST_FRAME, labelled ? ROW_SAME : ROW_NEW);
  mFillList();
}

int CSelectSampleGelPairComponent::mUpdate() {
  mRefreshFrame();
  return 0;
}

void CSelectSampleGelPairComponent::mRefreshFrame() {
  if (has_control(m_panel, m_firstIdent + SERVER_PAIR_LIST_FRAME))
    m_panel->mRefreshControl(m_firstIdent + SERVER_PAIR_LIST_FRAME, false);
}

void CSelectSampleGelPairComponent::mLoadEntries(const DBExperiment& experiment) {
  // Replacing the entries invalidates every pointer handed out by mFindEntryOfRow, and the new
  // entries have row -1 until mFillList runs.
  m_entries.clear();
  for (const DBGelSample& pair : experiment.gel_samples) {
    const DBSample* sample = experiment.mFindSample(pair.sample_pk);
    const DBGel* gel = experiment.mFindGel(pair.gel_pk);
    DBSampleGelEntry entry;
    entry.sample = DBNamePk(sample ? sample->name : pair.sample_pk, pair.sample_pk);
    entry.gel = DBNamePk(gel ? gel->name : pair.gel_pk, pair.gel_pk);
    // The image stays empty when the gel is not in the record, has no images, or has none that
    // counts as its scan. An empty image name is what the rest of the class takes to mean "no
    // image".
    if (gel && !gel->images.empty()) {
      if (const DBImage* image = experiment.mFindScanImageOfGel(pair.gel_pk)) {
        entry.image = DBNamePk(image->name, image->pk);
        entry.image_document_key = image->document_pk;
      }
    }
    m_entries.push_back(std::move(entry));
  }
}

void CSelectSampleGelPairComponent::mLoadExperiment(const std::string& experiment) {
  // The record is read completely before mLoadEntries clears anything, which is why a failed
  // request leaves the earlier entries and list in place.
  try {
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    DBExperiment record;
    adapter->mGetExperimentInfo(&record, experiment, true);
    mLoadEntries(record);
    mFillList();
  } catch (...) {
    alert_message(kNoExperimentInfo, nullptr, nullptr);
  }
}

void CSelectSampleGelPairComponent::mSetExperiment(const DBExperiment& experiment) {
  mLoadEntries(experiment);
  // Before the panel is built the entries just wait; mBuildControls calls mFillList, which then
  // shows them.
  if (m_panel && m_panel->mGetRecord()) mFillList();
}

void CSelectSampleGelPairComponent::mFillList() {
  m_list.reset();
  m_list = std::make_unique<CMultiSelectList>(m_panel, m_firstIdent + SERVER_PAIR_LIST, m_visibleRows,
                                              kPairColumns * kPairColumnChars, false, 0);
  m_list->mSetLastOwnIdent(m_lastIdent);
  m_list->mSetFixedHeader(true);
  m_list->mSetHeaderRow(true);
  m_list->mAddColumn(kPairColumnChars, "Sample");
  m_list->mAddColumn(kPairColumnChars, "Gel");
  m_list->mAddColumn(kPairColumnChars, "Image");
  if (m_entries.size() > std::size_t(kServerListRowIdents))
    alert_error(kTooManyPairs, first_of(kFirstPairs, kServerListRowIdents).c_str(), nullptr);
  // Each column ends up as wide as its longest shown text, but at least 10, plus 3: a longest name
  // of 18 characters gives 21, and a column of short or empty texts gives 13.
  std::array<int, kPairColumns> widths;
  widths.fill(kPairColumnMinChars);
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    DBSampleGelEntry& entry = m_entries[i];
    // Row numbers from an earlier fill mean nothing in the new list. The loop skips the entries
    // past the limit instead of stopping, so that they are reset too.
    entry.row = -1;
    if (i >= std::size_t(kServerListRowIdents)) continue;
    const std::array<const std::string*, kPairColumns> texts = {&entry.sample.name, &entry.gel.name,
                                                                &entry.image.name};
    for (int c = 0; c < kPairColumns; ++c) widths[c] = std::max(widths[c], int(texts[c]->size()));
    // The row number returned is the only link from a list row back to its entry, so anything that
    // changes the rows must also update entry.row.
    entry.row = m_list->mAddRow((entry.sample.name + "\t" + entry.gel.name + "\t" + entry.image.name).c_str(), 0);
    if (!entry.image.name.empty()) m_list->mSetRowColour(entry.row, kPairWithImageColour);
  }
  for (int c = 0; c < kPairColumns; ++c) m_list->mSetColumnWidth(c, widths[c] + kPairColumnSlack);
  show_list(m_panel, m_firstIdent + SERVER_PAIR_LIST_FRAME, *m_list);
}

void CSelectSampleGelPairComponent::mClearList() {
  if (!m_list) return;
  // The entries themselves are kept and only lose their rows, so lookups by row find nothing until
  // mFillList shows them again.
  m_list->mSaveSizeAndClear();
  m_list->mClearRows();
  for (DBSampleGelEntry& entry : m_entries) entry.row = -1;
  show_list(m_panel, m_firstIdent + SERVER_PAIR_LIST_FRAME, *m_list);
}

void CSelectSampleGelPairComponent::mEnable(bool on) {
  if (has_control(m_panel, m_firstIdent + SERVER_PAIR_LIST_FRAME))
    m_panel->mEnableControl(m_firstIdent + SERVER_PAIR_LIST_FRAME, on);
}

// Entries not shown all have row -1, so without the test for row >= 0 a lookup for "no row" would
// return the first of them.
const DBSampleGelEntry* CSelectSampleGelPairComponent::mFindEntryOfRow(int row) const {
  for (const DBSampleGelEntry& entry : m_entries)
    if (entry.row == row && row >= 0) return &entry;
  return nullptr;
}

// Only the first selected row counts. The result is null without a list or a matching entry, and
// the key getters below turn that into an empty string.
const DBSampleGelEntry* CSelectSampleGelPairComponent::mSelectedEntry() const {
  return m_list ? mFindEntryOfRow(m_list->mFirstSelected()) : nullptr;
}

std::string CSelectSampleGelPairComponent::mGetSelectedSampleKey() const {
  const DBSampleGelEntry* e = mSelectedEntry();
  return e ? e->sample.pk : std::string();
}

std::string CSelectSampleGelPairComponent::mGetSelectedGelKey() const {
  const DBSampleGelEntry* e = mSelectedEntry();
  return e ? e->gel.pk : std::string();
}

std::string CSelectSampleGelPairComponent::mGetSelectedImageDocumentKey() const {
  const DBSampleGelEntry* e = mSelectedEntry();
  return e ? e->image_document_key : std::string();
}

// Also true when there are no entries at all, so a caller that needs at least one pair must check
// for that separately.
bool CSelectSampleGelPairComponent::mAllHaveImages() const {
  return std::all_of(m_entries.begin(), m_entries.end(),
                     [](const DBSampleGelEntry& e) { return !e.image.name.empty(); });
}

void CSelectSampleGelPairComponent::mMatchOpenImages() {
  bool changed = false;
  for (DBSampleGelEntry& entry : m_entries) {
    if (!entry.image.name.empty()) continue;
    Wsitem* found = ws_root_item()->mFindByDbRefs(WS_KIND_SCAN, 0, entry.sample.pk, entry.gel.pk, nullptr);
    auto* scan = dynamic_cast<WsFileItem*>(found);
    // The cast gives null both when no scan was found and when the item found is not a file item;
    // either way the entry stays without an image.
    if (!scan) continue;
    // Takes the name and server key of the open scan; image_document_key is not touched.
    entry.image = DBNamePk(scan->mDisplayName(), scan->mGetServerImageKey());
    changed = true;
  }
  // One rebuild after the loop covers all the matches, and none is done when nothing changed,
  // because mFillList replaces the list and with it the user's selected row.
  if (changed) mFillList();
}
