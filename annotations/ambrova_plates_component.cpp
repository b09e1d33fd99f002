/*
 * Lists the microtiter plates that received cut spots of an experiment, lets the user edit them,
 * and shows their spots on the gels and in a well diagram. Loading reads the cut tables, maps each
 * plate to its table and groups plates with the same name and type, so that one list row stands
 * for one group. Every action starts from mSelectedGroup, which turns the selected row into that
 * group by position. Edits are made on a copy in a modal editor, copied to all plates of the group
 * and written back with the cut tables.
 */
#include "annotations/ambrova_plates_component.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "annotations/ambrova_interface.h"
#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "excision/excision_request.h"
#include "excision/plate_diagram.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/select_string_panel.h"
#include "shell/text_inputs.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_list.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kMissingPart = "HA";
constexpr const char* kUnknownError = "Unknown error.";
// The list shows this many rows below kManyPlates plates, else kTallRows.
constexpr int kShortRows = 5;
constexpr int kTallRows = 10;
constexpr int kManyPlates = 5;
constexpr int kListChars = 115;
constexpr int kMenuChars = 40;
constexpr int32_t kButtonGroup = 2;
constexpr unsigned kUploadFormat = TM_DATE_DMY_NAME | TM_TIME_HM;
// The popups and the editor run modally over the panel.
constexpr uint32_t kEditOpenFlags = 8;
constexpr uint32_t kMenuOpenFlags = 64;
// The mark of a cut spot without a cut shape, in image units.
constexpr double kSpotMarkRadius = 7.5;
constexpr int kSpotMarkColour = 222;
constexpr uint32_t kMarkedStates = SCT_SELECTED | SCT_AUTO_SELECTED | SCT_RECUT | SCT_IN_PROGRESS | SCT_COMPLETED;
constexpr int kSaveIcon = 102;

// These values are positions in the choices vector of mOnRightButton, so the two have to keep the
// same order. MENU_PAGE comes last because its entry is optional: leaving it out does not move the
// others.
enum : int { MENU_SPOTS = 0, MENU_DIAGRAM = 1, MENU_PAGE = 2 };

bool is_excised(const CSpotCutCell& cell) { return (cell.m_status & kSctPerformedMask) != 0; }

void alert(const char* message, const char* detail) { annot_alert(ALERT_ALERT, message, detail, nullptr); }

struct ListColumn {
  int chars;
  const char* title;
};
constexpr ListColumn kColumns[] = {{5, "Send"},  {40, "Name"},       {24, "Barcode"},
                                   {16, "Size"}, {10, "Wells used"}, {20, "Uploaded on"}};

}  // namespace

CAmbrovaPlatesPanelComponent::CAmbrovaPlatesPanelComponent(CPanel* panel, int32_t firstIdent, Wsitem* item,
                                                           CAmbrovaInterface* client)
    : CPanelComponent(panel, firstIdent),
      m_item(item),
      m_matchSet(item ? item->mGetMatchSet() : nullptr),
      m_client(client) {
  // A null item also ends here, since it leaves m_matchSet null. The methods below use m_matchSet
  // without checking it.
  if (!m_matchSet) throw CTLException(kMissingPart);
  // The plates are loaded before the last ident is set, because the ident range grows with their
  // number. The list later takes m_lastIdent as the end of its own range.
  mLoadPlates();
  m_lastIdent = firstIdent + APC_RANGE + mPlateCount();
}

CAmbrovaPlatesPanelComponent::~CAmbrovaPlatesPanelComponent() {
  // The draw handlers carry this object as their owner, so they have to leave all windows before
  // it goes; a later redraw would otherwise call into a destroyed object. Windows that had one are
  // redrawn to remove the marks.
  if (WindowListPtr windows = gvrwin_list_all())
    for (Gvrwin* w : *windows)
      if (w && w->mRemoveDrawHandler(&sDrawHandler, this)) skel_expose_all(w);
  // The list is a component of the panel too: it goes first.
  m_list.reset();
}

// The plate maps hold plain pointers to plates found in the tables, so m_cutTables has to keep its
// tables as long as the maps are used. Sets without a cut table file, or whose table does not
// load, are passed over.
void CAmbrovaPlatesPanelComponent::mLoadPlates() {
  for (const std::string& name : m_matchSet->mGetExcisedSetNames()) {
    if (!m_matchSet->mHasCutTableFile(name)) continue;
    std::unique_ptr<CSpotCutTable> table = CSpotCutTableIO(m_item, name).mReadTable(true);
    if (table) m_cutTables.emplace_back(name, std::move(table));
  }
  for (std::size_t i = 0; i < m_cutTables.size(); ++i) {
    CSpotCutTable& table = *m_cutTables[i].second;
    for (uint32_t r = 0; r < table.mRowCount(); ++r)
      for (uint32_t c = 0; c < table.mColumnCount(); ++c) {
        const CSpotCutCell& cell = table.mCell(r, c);
        if (!is_excised(cell)) continue;
        // Many cells lead to the same plate, and emplace ignores the repeats: 40 excised cells of
        // one plate give one entry. A plate that no excised cell refers to is not listed.
        if (CMicroTiterPlate* plate = table.mFindPlate(cell.m_mtp_number)) m_platePositions.emplace(plate, int(i));
      }
  }
  // Name and type together form the key. A plate "P1" found in two excised sets makes one group if
  // the type is the same, and two groups if it differs.
  for (const auto& [plate, position] : m_platePositions)
    m_plateGroups[std::string(plate->mGetName()) + mtp_type_name(plate->mGetType(), true)].push_back(plate);
  for (auto& [key, plates] : m_plateGroups)
    std::stable_sort(plates.begin(), plates.end(), [](const CMicroTiterPlate* a, const CMicroTiterPlate* b) {
      return a->mCountUsedWells() > b->mCountUsedWells();
    });
}

// The text starts with a tab because the "Send" column holds an icon and no text. The five tabs
// have to match the six entries of kColumns. An upload clock of 0 means there is no upload time
// and shows as "unknown".
std::string CAmbrovaPlatesPanelComponent::sRowText(const CMicroTiterPlate& plate) {
  const tm_time uploaded = plate.m_lastUploadClock;
  return std::string("\t") + plate.mGetName() + "\t" + plate.mGetBarcode() + "\t" +
         mtp_type_name(plate.mGetType(), false) + "\t" + std::to_string(plate.mCountUsedWells()) + "\t" +
         (uploaded ? tm_format(uploaded, kUploadFormat) : "unknown");
}

// Rows are added in the order of m_plateGroups, one for each group. mSelectedGroup counts along
// the same order, so a row that is skipped or sorted here would make it return the wrong plates.
void CAmbrovaPlatesPanelComponent::mFillRows() {
  for (const auto& [key, plates] : m_plateGroups) {
    const CMicroTiterPlate& first = *plates.front();
    m_list->mAddRow(sRowText(first).c_str(), first.m_sendToAmbrova ? kAmbrovaPlateSendIcon : kAmbrovaPlateBlankIcon);
  }
}

void CAmbrovaPlatesPanelComponent::mBuildControls(PanelBuilder& builder, int rowMode) {
  PanelBuilder frame = builder.mAddFrame(m_firstIdent + APC_LIST_FRAME, rowMode);
  // The old list is destroyed before the new one is made, so that two components with the same
  // idents are not on the panel together.
  m_list.reset();
  m_list = std::make_unique<CMultiSelectList>(m_panel, m_firstIdent + APC_LIST,
                                              mPlateCount() < kManyPlates ? kShortRows : kTallRows, kListChars, false,
                                              kAmbrovaPlateBlankIcon);
  m_list->mSetLastOwnIdent(m_lastIdent);
  m_list->mSetFixedHeader(true);
  for (const ListColumn& column : kColumns) m_list->mAddColumn(column.chars, column.title);
  mFillRows();
  m_list->mBuildControls(frame, ROW_NEW);
  builder.mAddLabel(m_firstIdent + APC_HINT, ROW_NEW, kAmbrovaPlatesHint);
  builder.mAddButton(m_firstIdent + APC_EDIT, ROW_NEW, kAmbrovaEditPlate, kButtonGroup);
}

// The selection is noted before the rows are cleared and set again afterwards. The same number
// still means the same group, because an edit leaves the keys of m_plateGroups as they were at
// loading.
void CAmbrovaPlatesPanelComponent::mRefillList() {
  if (!m_list) return;
  const int selected = m_list->mFirstSelected();
  m_list->mSaveSizeAndClear();
  m_list->mClearRows();
  mFillRows();
  if (selected >= 0) m_list->mSelectOnly(selected);
  if (m_panel && m_panel->mGetRecord() && pnl_find(m_panel->mGetRecord(), m_firstIdent + APC_LIST_FRAME)) {
    PanelBuilder frame(m_panel, m_firstIdent + APC_LIST_FRAME);
    m_list->mBuildControls(frame, ROW_NEW);
    frame.mRefresh(false);
  }
}

int CAmbrovaPlatesPanelComponent::mUpdate() {
  if (m_panel) m_panel->mEnableControl(m_firstIdent + APC_EDIT, m_list && m_list->mFirstSelected() >= 0);
  return PANEL_GO_ON;
}

// Returns a copy of the group's pointers, or an empty vector when nothing is selected. Callers
// take the empty vector as the sign to do nothing.
std::vector<CMicroTiterPlate*> CAmbrovaPlatesPanelComponent::mSelectedGroup() const {
  const int row = m_list ? m_list->mFirstSelected() : -1;
  if (row < 0 || row >= int(m_plateGroups.size())) return {};
  return std::next(m_plateGroups.begin(), row)->second;
}

CSpotCutTable* CAmbrovaPlatesPanelComponent::mTableOf(const CMicroTiterPlate* plate) const {
  // The map is keyed by pointers to non-const plates. The cast serves the lookup alone; the plate
  // is not changed through it.
  auto it = m_platePositions.find(const_cast<CMicroTiterPlate*>(plate));
  return it == m_platePositions.end() ? nullptr : m_cutTables[std::size_t(it->second)].second.get();
}

int CAmbrovaPlatesPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const bool rowClicked = m_list && m_list->mOwnsControl(event.ident) && m_list->mHitRow();
  if (event.ident == m_firstIdent + APC_EDIT || (rowClicked && m_list->mWasDoubleClick())) {
    mEditPlate(&placement);
    return PANEL_STOP;
  }
  return PANEL_GO_ON;
}

void CAmbrovaPlatesPanelComponent::mEditPlate(const PlacementDesc* placement) {
  const std::vector<CMicroTiterPlate*> group = mSelectedGroup();
  if (group.empty()) return;
  // The editor lives on the stack, so it has to run modally: outside a modal run it would end with
  // "delete this". It holds its own copy of the plate, and Cancel therefore leaves the group
  // untouched.
  CAmbrovaInterfaceEditPlatePanel editor(*group.front());
  if (placement) editor.mSetPlacement(placement);
  if (editor.mRunModal(kEditOpenFlags) != kAmbrovaEditSaved) return;
  mApplyEdit(editor.mGetPlate());
}

// The edited plate is compared with the front of the group, and an unchanged one causes no
// writing. Otherwise name, barcode and send flag go to all plates of the group, which keeps the
// plates behind one row alike.
void CAmbrovaPlatesPanelComponent::mApplyEdit(const CMicroTiterPlate& edited) {
  const std::vector<CMicroTiterPlate*> group = mSelectedGroup();
  if (group.empty() || edited.mEquals(*group.front())) return;
  for (CMicroTiterPlate* plate : group) {
    plate->mSetName(edited.mGetName());
    plate->mSetBarcode(edited.mGetBarcode());
    plate->m_sendToAmbrova = edited.m_sendToAmbrova;
  }
  mRefillList();
  // The mark is set before saving, and mSaveChanges clears it after the last table is written. It
  // stays set when saving fails, while the edits remain in memory.
  m_changed = true;
  mSaveChanges();
}

// Writes all tables, not just those with edited plates, and stops at the first failure. If the
// second of three fails, the first is already on disk and the third is not tried.
bool CAmbrovaPlatesPanelComponent::mSaveChanges() {
  for (const auto& [name, table] : m_cutTables) {
    try {
      CSpotCutTableIO(m_item, name).mWriteTable(*table);
    } catch (const CTLException& failure) {
      alert(kAmbrovaPlatesUnsaved, failure.text());
      return false;
    } catch (...) {
      alert(kAmbrovaPlatesUnsaved, kUnknownError);
      return false;
    }
  }
  m_changed = false;
  return true;
}

int CAmbrovaPlatesPanelComponent::mOnRightButton(ControlEvent& event, PlacementDesc& placement) {
  if (!m_list || !m_list->mOwnsControl(event.ident)) return PANEL_GO_ON;
  // The list selected the row under the pointer before.
  const std::vector<CMicroTiterPlate*> group = mSelectedGroup();
  if (group.empty()) return PANEL_GO_ON;
  std::vector<std::string> choices = {kAmbrovaPlateMenuSpots, kAmbrovaPlateMenuDiagram};
  // The page entry is offered for a plate that is marked for sending and has an upload time. The
  // front plate of the group decides for the whole row.
  if (group.front()->m_sendToAmbrova && group.front()->m_lastUploadClock != 0) choices.emplace_back(kAmbrovaPlateMenuPage);
  CSelectStringPanel menu(choices, int(choices.size()), kMenuChars);
  menu.mSetPlacement(&placement);
  switch (menu.mRunModal(kMenuOpenFlags)) {
    case MENU_SPOTS: mShowExcisedSpots(); break;
    case MENU_DIAGRAM: mShowWellDiagram(&placement); break;
    case MENU_PAGE: mOpenPlatePage(); break;
    default: break;
  }
  return PANEL_STOP;
}

// Each column of a cut table belongs to one gel, whose spots lead to the match set member and its
// window. Columns without a member or an open window are passed over. The handler gets the column
// number as its user value, and is added once to a window.
void CAmbrovaPlatesPanelComponent::mShowExcisedSpots() {
  for (CMicroTiterPlate* plate : mSelectedGroup()) {
    CSpotCutTable* table = mTableOf(plate);
    if (!table) continue;
    for (uint32_t c = 0; c < table->mColumnCount(); ++c) {
      const int member = m_matchSet->mFindMemberBySpots(table->m_cols[c].m_gelSpots);
      Gvrwin* w = member >= 0 ? m_matchSet->mGetMemberSubwindow(member) : nullptr;
      if (!w) continue;
      if (!w->mFindDrawHandler(&sDrawHandler, this)) w->mAddDrawHandler(&sDrawHandler, this, int32_t(c));
      skel_expose_all(w);
    }
  }
}

// Passes redraw and expose events to the owner stored in the handler entry and ignores the others.
// It returns HANDLER_GO_ON in both cases.
int CAmbrovaPlatesPanelComponent::sDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || (event->type != PE_REDRAW && event->type != PE_EXPOSE)) return HANDLER_GO_ON;
  static_cast<CAmbrovaPlatesPanelComponent*>(entry->owner)->mDrawExcisedSpots(event, entry->user);
  return HANDLER_GO_ON;
}

void CAmbrovaPlatesPanelComponent::mDrawExcisedSpots(PanelEvent* event, int column) {
  vgc* g = event->gc;
  if (!g) return;
  // The selection is read at drawing time and not when the handler was added, so a window marks
  // the plates of whatever row is selected when it is redrawn.
  for (CMicroTiterPlate* plate : mSelectedGroup()) {
    CSpotCutTable* table = mTableOf(plate);
    if (!table || column < 0 || uint32_t(column) >= table->mColumnCount()) continue;
    const GelSpots* spots = table->m_cols[std::size_t(column)].m_gelSpots;
    if (!spots) return;
    for (uint32_t r = 0; r < table->mRowCount(); ++r) {
      const CSpotCutCell& cell = table->mCell(r, uint32_t(column));
      // The states drawn include spots that are merely selected or in progress, unlike the
      // is_excised test used for loading and for the diagram.
      if (!(cell.m_status & kMarkedStates)) continue;
      if (const CExcisionRequest* request = cell.mGetRequest()) {
        request->mDraw(g, false, false, false, false, false, std::nullopt);
        continue;
      }
      // The spot number indexes the gel's spots and has to lie between 0 and totspots - 1. A cell
      // with a number outside that range has no position and gets no mark.
      if (cell.m_memspot < 0 || cell.m_memspot >= spots->totspots) continue;
      const CRealPoint at = spots->mGetSpotPosition(cell.m_memspot);
      vgi_set_color(g, kSpotMarkColour);
      vgi_world_circle(g, at.m_x, at.m_y, kSpotMarkRadius);
    }
  }
}

// The front plate of the group gives the diagram its basis, and the labels are then collected from
// the cells of all plates in the group. Wells that were filled from different cut tables thus
// appear in one picture.
CAmbrovaPlate CAmbrovaPlatesPanelComponent::mDiagramPlate() const {
  const std::vector<CMicroTiterPlate*> group = mSelectedGroup();
  if (group.empty()) return CAmbrovaPlate();
  CAmbrovaPlate diagram(*group.front(), 1);
  const GelSpots* master = m_matchSet->mGetGelSpots(0);
  if (!master) return diagram;
  for (CMicroTiterPlate* plate : group) {
    const CSpotCutTable* table = mTableOf(plate);
    if (!table) continue;
    for (uint32_t r = 0; r < table->mRowCount(); ++r)
      for (uint32_t c = 0; c < table->mColumnCount(); ++c) {
        const CSpotCutCell& cell = table->mCell(r, c);
        // A table can fill several plates, so the cell has to name this plate's number as well as
        // being excised.
        if (cell.m_mtp_number != plate->mGetPlateNumber() || !is_excised(cell)) continue;
        const int spot = table->m_rows[r].m_masterSpot;
        // A row without a valid master spot still gets a label, with an empty SSP. With 500 master
        // spots, 499 is the last number that yields a text.
        const std::string ssp = spot >= 0 && spot < master->totspots ? master->mGetSspText(spot) : std::string();
        diagram.mAddWellLabel(cell.m_well_number, mtp_cut_well_note(ssp, cell.m_cutRunSerial, cell.m_cutClock));
      }
  }
  return diagram;
}

void CAmbrovaPlatesPanelComponent::mShowWellDiagram(const PlacementDesc* placement) {
  if (mSelectedGroup().empty() || !m_matchSet->mGetGelSpots(0)) return;
  CAmbrovaPlate diagram = mDiagramPlate();
  CMicroTiterPlateDiagramPanel panel(&diagram, false);
  if (placement) panel.mSetPlacement(placement);
  panel.mRunModal(kEditOpenFlags);
}

// The client belongs to the caller and may be null, in which case nothing happens. It is connected
// for this one lookup, and every way out disconnects it before an alert or the page is shown.
void CAmbrovaPlatesPanelComponent::mOpenPlatePage() {
  const std::vector<CMicroTiterPlate*> group = mSelectedGroup();
  if (!m_client || group.empty()) return;
  std::string id;
  try {
    const std::string name = group.front()->mGetName();
    m_client->mConnectFromPreferences();
    id = m_client->mFindPlate(name);
    m_client->mDisconnect();
  } catch (const CTLException& failure) {
    m_client->mDisconnect();
    alert(kAmbrovaPlatePageFailed, failure.text());
    return;
  } catch (...) {
    m_client->mDisconnect();
    alert(kAmbrovaPlatePageFailed, kUnknownError);
    return;
  }
  if (id.empty()) alert(kAmbrovaPlatePageFailed, kAmbrovaNoPlateId);
  else ambrova_open_plate_page(id);
}

// ---------------------------------------------------------------------------
// The plate editor.

CAmbrovaInterfaceEditPlatePanel::CAmbrovaInterfaceEditPlatePanel(const CMicroTiterPlate& plate) : m_plate(plate) {}

void CAmbrovaInterfaceEditPlatePanel::mBuildControls() {
  mSetTitle(kAmbrovaEditPlateTitle);
  std::snprintf(m_name, sizeof m_name, "%s", m_plate.mGetName());
  std::snprintf(m_barcode, sizeof m_barcode, "%s", m_plate.mGetBarcode());
  PanelBuilder b(this);
  b.mAddLabel(APE_NAME_LABEL, ROW_NEW, "Name");
  b.mAddTextInput(APE_NAME, ROW_SAME, m_name, int(sizeof m_name), int(sizeof m_name) - 1);
  b.mAddLabel(APE_BARCODE_LABEL, ROW_NEW, "Barcode");
  b.mAddTextInput(APE_BARCODE, ROW_SAME, m_barcode, int(sizeof m_barcode), int(sizeof m_barcode) - 1);
  b.mAddCheckBox(APE_SEND, ROW_NEW, kAmbrovaSendPlate, 0);
  b.mAddButton(APE_SAVE, ROW_NEW, "Save", kButtonGroup, 0, kSaveIcon);
  b.mAddButton(APE_CANCEL, ROW_SAME, "Cancel", kButtonGroup);
  mSetDefaultControl(APE_SAVE);
  mSetCancelControl(APE_CANCEL);
}

// The copy in m_plate is the state of the editor, and the buffers and fields are filled from it
// again here. Typed text therefore has to reach m_plate through mTakeInput first, or this would
// overwrite it.
void CAmbrovaInterfaceEditPlatePanel::mUpdateControls() {
  std::snprintf(m_name, sizeof m_name, "%s", m_plate.mGetName());
  std::snprintf(m_barcode, sizeof m_barcode, "%s", m_plate.mGetBarcode());
  shell_input_show(this, APE_NAME, m_name);
  shell_input_show(this, APE_BARCODE, m_barcode);
  mSetChecked(APE_SEND, m_plate.m_sendToAmbrova);
}

// Copies a field to the plate when shell_input_take reports success; otherwise the plate keeps its
// value. Any other ident is ignored.
void CAmbrovaInterfaceEditPlatePanel::mTakeInput(int32_t ident) {
  if (ident == APE_NAME && shell_input_take(this, APE_NAME, m_name, int(sizeof m_name))) m_plate.mSetName(m_name);
  else if (ident == APE_BARCODE && shell_input_take(this, APE_BARCODE, m_barcode, int(sizeof m_barcode)))
    m_plate.mSetBarcode(m_barcode);
}

int CAmbrovaInterfaceEditPlatePanel::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  mTakeInput(event.ident);
  return PANEL_GO_ON;
}

int CAmbrovaInterfaceEditPlatePanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  switch (event.ident) {
    case APE_SEND: m_plate.m_sendToAmbrova = mIsChecked(APE_SEND); return PANEL_GO_ON;
    case APE_SAVE:
      // A click on Save commits no field: what the fields show is taken.
      mTakeInput(APE_NAME);
      mTakeInput(APE_BARCODE);
      [[fallthrough]];
    case APE_CANCEL:
      // Save and Cancel share this ending and are told apart by the event's ident. The result is
      // set first, because mEditPlate reads it from the modal run and the other branch deletes the
      // panel.
      mSetModalResult(event.ident == APE_SAVE ? kAmbrovaEditSaved : kAmbrovaEditCancelled);
      // In a modal run the caller owns the panel and reads mGetPlate after it ends, so the panel
      // must not delete itself here.
      if (mRunningModally()) return PANEL_END_MODAL;
      delete this;
      return PANEL_STOP;
    default: return PANEL_GO_ON;
  }
}
