/*
 * Keeps a list of plates in m_entries and shows it as a modal table where plates are added,
 * renamed, given barcodes, edited, removed or taken out of use. Events find the entry through its
 * row number. A change that affects free wells is followed by mCountAvailableWells and then
 * mFillTable, because the table and the Done button depend on the total in m_wellsAvailable.
 * mFillTable copies the entries into the cells, makes a new table when the number of rows changes,
 * and ends in mUpdateControls once the controls exist. Names and service lookups go through
 * virtual hooks. A small list panel at the end picks one plate by name.
 */
#include "excision/plate_table_panel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excision/plate_diagram.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/panel_table.h"
#include "shell/help_engine.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/window_group.h"

namespace {

constexpr const char* kTitlePrefix = "Plates for ";
// The order follows the MTPT_COL_ values, since mFillTable uses the column number as the index.
constexpr const char* kHeaders[MTPT_COLUMNS] = {"Use", "Name", "Barcode/Id", "Size", "Order",
                                                "Avail", "Used", "Edit", "Del"};
constexpr const char* kButtonText = "...";
// Three digits are a minimum width: number 7 gives Plate007 and 1000 gives Plate1000. mIsNameTaken
// recognises this form by the three constants below, so all four have to change together.
constexpr const char* kDefaultNameFormat = "Plate%03d";
constexpr const char* kDefaultNamePrefix = "Plate";
constexpr std::size_t kDefaultNameLength = 8;
constexpr std::size_t kDefaultNameDigits = 3;
constexpr int kTableLines = 15;
constexpr int kWarningColour = 205;
constexpr int kPlainColour = 234;
constexpr int kTableButtonGroup = 1;
constexpr int kTableButtonMargin = 6;
constexpr int kNameColumnChars = 24;
constexpr int kBarcodeColumnChars = 16;
constexpr int kSizeColumnChars = 9;
constexpr int kOrderColumnChars = 13;
constexpr int kCountColumnChars = 5;
constexpr int kButtonColumnChars = 3;
constexpr const char* kAddQuestion =
    "There are enough wells available on existing plates\nDo you want to skip those and only use the new plate?";
// The position of an answer is compared with kAnswerYes and kAnswerNo, so the order here must
// agree with them.
constexpr const char* kAddAnswers[] = {"Yes", "No", "Cancel"};
enum : int { kAnswerYes = 0, kAnswerNo = 1 };
constexpr const char* kServiceAnswers[] = {"Accept", "Cancel"};
constexpr int kAnswerAccept = 0;

// A range test, which relies on the plate types between these two being numbered without gaps.
bool is_plate_type(int32_t type) { return type >= MTP_TYPE_96_WELL && type <= MTP_TYPE_96_TUBE; }

// The text of a cell cut to its field's length and trimmed.
std::string trimmed_cell(const char* text, std::size_t length) {
  std::string s(text ? text : "");
  // The cut comes before the trim, so leading blanks use up part of the length: with length 4, two
  // blanks followed by ABCD leave AB.
  if (s.size() > length) s.resize(length);
  // str_trim is handed a writable copy with its own terminator, not the string's buffer.
  std::vector<char> buffer(s.begin(), s.end());
  buffer.push_back('\0');
  return str_trim(buffer.data());
}

}  // namespace

CMicroTiterPlateTablePanel::CMicroTiterPlateTablePanel(const std::string& titleName) : m_titleName(titleName) {}

CMicroTiterPlateTablePanel::~CMicroTiterPlateTablePanel() = default;

// The plate number is taken as it comes. The table is not refilled here, so a panel already on
// screen needs mFillTable to show the new row.
void CMicroTiterPlateTablePanel::mAddEntry(const CAmbrovaPlate& entry) {
  m_entries.push_back(entry);
  mCountAvailableWells();
}

// Also stores the type and fill order that mAddPlate gives to new plates, so it has to run before
// plates are added. If 200 wells are needed and each new plate brings 96 free ones, three are
// added and the total goes 96, 192, 288.
void CMicroTiterPlateTablePanel::mSetRequirements(int32_t plateType, int32_t fillOrder, int wellsNeeded) {
  m_plateType = plateType;
  m_fillOrder = fillOrder;
  m_wellsNeeded = wellsNeeded;
  // For another type the requirement is still stored, but no plate is made.
  if (!is_plate_type(plateType)) return;
  // mAddPlate recounts the wells on each pass, which is what brings this loop to its end. Entries
  // already in use count towards the need first.
  while (m_wellsAvailable < m_wellsNeeded)
    if (!mAddPlate(false, nullptr)) break;
}

// The test is the one mFillTable uses for the check mark, so the numbers match the rows shown as
// checked.
std::vector<int> CMicroTiterPlateTablePanel::mSelectedPlateNumbers() const {
  std::vector<int> numbers;
  for (const CAmbrovaPlate& entry : m_entries)
    if (entry.m_inUse && entry.mHasFreeWell()) numbers.push_back(entry.mGetPlateNumber());
  return numbers;
}

// Plates of the list that have no entry here stay as they are, so removing a plate from the table
// does not remove it from the list. If two entries share a number, the later one wins.
void CMicroTiterPlateTablePanel::mCopyPlatesTo(std::vector<CMicroTiterPlate>& plates) const {
  for (const CAmbrovaPlate& entry : m_entries) {
    auto same = std::find_if(plates.begin(), plates.end(), [&entry](const CMicroTiterPlate& p) {
      return p.mGetPlateNumber() == entry.mGetPlateNumber();
    });
    // The cast keeps just the CMicroTiterPlate part; what CAmbrovaPlate adds to it is not carried
    // over.
    if (same != plates.end()) *same = static_cast<const CMicroTiterPlate&>(entry);
    else plates.push_back(static_cast<const CMicroTiterPlate&>(entry));
  }
}

// Has to run after a change to m_inUse, to the wells or to the list itself, since the total is
// stored and not worked out on demand.
void CMicroTiterPlateTablePanel::mCountAvailableWells() {
  m_wellsAvailable = 0;
  for (const CAmbrovaPlate& entry : m_entries)
    if (entry.m_inUse) m_wellsAvailable += entry.mCountFreeWells();
}

// The pointer leads into m_entries and must not be used after a plate is added or removed. The
// blank row shown for an empty list has no entry and gives null as well.
CAmbrovaPlate* CMicroTiterPlateTablePanel::mEntryOfRow(int row) {
  return row >= 0 && row < int(m_entries.size()) ? &m_entries[std::size_t(row)] : nullptr;
}

void CMicroTiterPlateTablePanel::mShowAlert(const char* message, const char* detail) const {
  app_commands().mAlert(ALERT_ALERT, message, detail, mGetRecord() ? mGetRecord()->window : nullptr);
}

// Builds the plate completely before it joins the list, so an exception from a service lookup
// leaves m_entries without a half-made plate.
bool CMicroTiterPlateTablePanel::mAddPlate(bool ask, const PlacementDesc* placement) {
  // The question is put only when the wells already suffice; an add that is needed goes ahead
  // without it.
  if (ask && m_wellsAvailable >= m_wellsNeeded) {
    const int answer = alert_query(kAddQuestion, nullptr, kAddAnswers, 3, kAnswerNo, placement);
    if (answer == kAnswerYes) {
      // Yes takes the present plates out of use but keeps them in the table, so they can be
      // checked again later. No leaves them in use beside the new plate.
      for (CAmbrovaPlate& entry : m_entries) entry.m_inUse = 0;
      mCountAvailableWells();
      mFillTable();
    } else if (answer != kAnswerNo) {
      return false;
    }
  }
  CAmbrovaPlate plate(m_plateType, m_fillOrder);
  int highest = 0;
  // The new number is one above the highest, not the count of entries, so it cannot repeat an
  // existing one after a removal: entries 1 and 4 give 5, and an empty list gives 1.
  for (const CAmbrovaPlate& entry : m_entries) highest = std::max(highest, int(entry.mGetPlateNumber()));
  const int number = highest + 1;
  plate.mSetPlateNumber(uint16_t(number));
  if (!gvr_config_flag("enableAmbrova")) {
    plate.m_sendToAmbrova = false;
    plate.mSetName(mDefaultPlateName(number, 0).c_str());
  } else {
    plate.m_sendToAmbrova = true;
    // The attempt is passed on so that an override can propose another name each time; the first
    // one the service does not know is taken.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = mDefaultPlateName(number, attempt);
      if (mFindServicePlate(name)) continue;
      plate.mSetName(name.c_str());
      break;
    }
  }
  plate.m_inUse = 1;
  // The vector may move its entries here, which ends the life of pointers obtained from
  // mEntryOfRow.
  m_entries.push_back(plate);
  mCountAvailableWells();
  // Without a record there is nothing on screen to refresh; mBuildControls and mAfterBuild fill
  // the table later.
  if (mGetRecord()) mFillTable();
  return true;
}

void CMicroTiterPlateTablePanel::mShowCellText(int row, int column, const char* text) {
  m_table->mSetCellText(row, column, text);
  // An input shows its own copy of the cell's text.
  if (pel* e = m_table->mCellElement(row, column)) {
    e->mSetText(m_table->mGetCellText(row, column));
    m_table->mRedrawCell(row, column);
  }
}

// The input can hold typed text that has not reached the cell yet, so the element is asked before
// the table.
std::string CMicroTiterPlateTablePanel::mTypedText(int row, int column) const {
  const pel* e = m_table->mCellElement(row, column);
  return e && e->text ? e->text : m_table->mGetCellText(row, column);
}

// Serves to undo a refused text and also to show an accepted one as it was stored, cut and
// trimmed. Columns other than the name get the barcode, so it is meant for these two alone.
void CMicroTiterPlateTablePanel::mRestoreCell(int row, int column) {
  const CAmbrovaPlate* entry = mEntryOfRow(row);
  if (!entry || !m_table) return;
  mShowCellText(row, column, column == MTPT_COL_NAME ? entry->mGetName() : entry->mGetBarcode());
}

// The row must have an entry, which mRenamePlate has checked. The service's plate goes into a
// separate object first, and the row changes only after the size and free wells are checked and
// the user accepts.
bool CMicroTiterPlateTablePanel::mOfferServicePlate(int row, const std::string& name) {
  CAmbrovaPlate* entry = mEntryOfRow(row);
  CAmbrovaPlate fetched(m_plateType, m_fillOrder);
  mBeginWait();
  try {
    mFetchServicePlate(name, fetched);
  } catch (const CTLException& e) {
    // The wait ends before the alert opens, and each way out of the fetch ends it exactly once.
    mEndWait();
    mShowAlert(kNotUsable, e.text());
    return false;
  } catch (...) {
    mEndWait();
    mShowAlert(kNotUsable, kUnknownError);
    return false;
  }
  mEndWait();
  if (!fetched.mHasFreeWell()) {
    mShowAlert(kServiceFull, nullptr);
    return false;
  }
  // Rows and columns are compared separately, so 8 by 12 does not pass for 12 by 8 although both
  // have 96 wells.
  if (fetched.mGetRowCount() != entry->mGetRowCount() || fetched.mGetColumnCount() != entry->mGetColumnCount()) {
    mShowAlert(kServiceOtherSize, nullptr);
    return false;
  }
  const std::string message = "'" + name + "' found in Ambrova.\nIt has " +
                              std::to_string(fetched.mCountFreeWells()) + " wells available.";
  PlacementDesc where = mGetPlacementAt(0);
  const int answer =
      alert_run(ALERT_KIND_QUERY, message.c_str(), nullptr, kServiceAnswers, 2, kAnswerAccept, &where);
  if (answer != kAnswerAccept) return false;
  // The first change to the row's entry; a refusal at an earlier step leaves it as it was.
  entry->mUpdateFrom(fetched);
  entry->m_inUse = 1;
  mCountAvailableWells();
  mFillTable();
  return true;
}

// The checks run in a fixed order: used wells, then the service, then the names in the table. A
// name known to the service is an offer to take over that plate, so it never reaches the test for
// taken names.
void CMicroTiterPlateTablePanel::mRenamePlate(int row) {
  CAmbrovaPlate* entry = mEntryOfRow(row);
  if (!entry || !m_table) return;
  const std::string name = trimmed_cell(mTypedText(row, MTPT_COL_NAME).c_str(), kNameChars);
  if (entry->mCountUsedWells() > 0) {
    mShowAlert(kRenameUsed, nullptr);
    mRestoreCell(row, MTPT_COL_NAME);
    return;
  }
  bool known = false;
  try {
    // The flag is tested first, so no lookup is made when Ambrova is switched off.
    known = gvr_config_flag("enableAmbrova") && mFindServicePlate(name);
  } catch (const CTLException& e) {
    mShowAlert(kNotUsable, e.text());
    mRestoreCell(row, MTPT_COL_NAME);
    return;
  }
  if (known) {
    // On success mOfferServicePlate has already refilled the table, so the cell needs restoring
    // only after a refusal.
    if (!mOfferServicePlate(row, name)) mRestoreCell(row, MTPT_COL_NAME);
    return;
  }
  if (mIsNameTaken(name)) {
    mShowAlert(kNameTaken, nullptr);
    mRestoreCell(row, MTPT_COL_NAME);
    return;
  }
  entry->mSetName(name.c_str());
  // Reads the name back from the entry, so the cell shows the trimmed form and not the raw typing.
  mRestoreCell(row, MTPT_COL_NAME);
}

void CMicroTiterPlateTablePanel::mSetBarcode(int row) {
  CAmbrovaPlate* entry = mEntryOfRow(row);
  if (!entry || !m_table) return;
  const std::string barcode = trimmed_cell(mTypedText(row, MTPT_COL_BARCODE).c_str(), kBarcodeChars);
  if (mIsBarcodeTaken(barcode)) mShowAlert(kBarcodeTaken, nullptr);
  else entry->mSetBarcode(barcode.c_str());
  // Runs after acceptance and refusal alike, so the cell ends up with the barcode the entry holds.
  mRestoreCell(row, MTPT_COL_BARCODE);
}

void CMicroTiterPlateTablePanel::mRemovePlate(int row) {
  const CAmbrovaPlate* entry = mEntryOfRow(row);
  if (!entry) return;
  // The number is copied first because entry points into the vector that erase_if is about to
  // shift.
  const uint16_t number = entry->mGetPlateNumber();
  std::erase_if(m_entries, [number](const CAmbrovaPlate& e) { return e.mGetPlateNumber() == number; });
  mCountAvailableWells();
  mFillTable();
}

// The diagram works on the entry itself through a pointer into m_entries, so no plate may be added
// or removed while it is open.
void CMicroTiterPlateTablePanel::mEditWells(int row, const PlacementDesc* placement) {
  CAmbrovaPlate* entry = mEntryOfRow(row);
  if (!entry) return;
  CMicroTiterPlateDiagramPanel diagram(entry, true);
  if (placement) diagram.mSetPlacement(placement);
  if (diagram.mRunModal(0) == kMtpDiagramCancelled) return;
  // Marking wells to be skipped changes the free count, which decides the check mark, the enabled
  // cells and the Done button.
  mCountAvailableWells();
  mFillTable();
}

// The second half keeps names of the default form for the program: plate012 is refused even when
// no entry has it, while Plate12 and Plate1000 have the wrong length and pass.
bool CMicroTiterPlateTablePanel::mIsNameTaken(const std::string& text) {
  for (const CAmbrovaPlate& entry : m_entries)
    if (str_icmp(entry.mGetName(), text.c_str()) == 0) return true;
  if (text.size() != kDefaultNameLength) return false;
  const std::string lead = text.substr(0, std::strlen(kDefaultNamePrefix));
  if (str_icmp(lead.c_str(), kDefaultNamePrefix) != 0) return false;
  // The length test above guarantees that these three characters exist. The cast is needed because
  // isdigit is undefined for negative char values.
  return std::all_of(text.end() - kDefaultNameDigits, text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool CMicroTiterPlateTablePanel::mIsBarcodeTaken(const std::string& text) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&text](const CAmbrovaPlate& e) { return str_icmp(e.mGetBarcode(), text.c_str()) == 0; });
}

void CMicroTiterPlateTablePanel::mExport(const PlacementDesc*) {}

std::string CMicroTiterPlateTablePanel::mDefaultPlateName(int number, int) {
  char name[kMtpNameBytes];
  std::snprintf(name, sizeof name, kDefaultNameFormat, number);
  return name;
}

bool CMicroTiterPlateTablePanel::mFindServicePlate(const std::string&) { return false; }

void CMicroTiterPlateTablePanel::mFetchServicePlate(const std::string&, CAmbrovaPlate&) {}

// May run before or after the controls are built. Texts and check states are set in both cases;
// enabling, layout and redrawing wait until the controls exist.
void CMicroTiterPlateTablePanel::mFillTable() {
  const int count = int(m_entries.size());
  // An empty list still gets one row, so going between no plates and one plate keeps the same
  // table.
  const int rows = std::max(1, count);
  if (!m_table || m_table->mRowCount() != rows) {
    // Has to be read before the reset, as it decides whether the new table must build its own
    // controls or leave that to mBuildControls.
    const bool rebuild = m_table && m_table->mIsBuilt();
    // The old table goes first because its successor is created under the same MTPT_TABLE number.
    m_table.reset();
    m_table = std::make_unique<CPanelTable>(this, MTPT_TABLE, rows, MTPT_COLUMNS, kTableLines, nullptr);
    CPanelTable& t = *m_table;
    t.mSetColumnKind(MTPT_COL_USE, TABLE_CELL_CHECK_BOX);
    t.mSetColumnKind(MTPT_COL_NAME, TABLE_CELL_INPUT);
    t.mSetColumnWidth(MTPT_COL_NAME, kNameColumnChars);
    t.mSetColumnKind(MTPT_COL_BARCODE, TABLE_CELL_INPUT);
    t.mSetColumnWidth(MTPT_COL_BARCODE, kBarcodeColumnChars);
    for (int column : {MTPT_COL_SIZE, MTPT_COL_ORDER, MTPT_COL_AVAILABLE, MTPT_COL_USED})
      t.mSetColumnKind(column, TABLE_CELL_LABEL);
    t.mSetColumnWidth(MTPT_COL_SIZE, kSizeColumnChars);
    t.mSetColumnWidth(MTPT_COL_ORDER, kOrderColumnChars);
    t.mSetColumnWidth(MTPT_COL_AVAILABLE, kCountColumnChars);
    t.mSetColumnWidth(MTPT_COL_USED, kCountColumnChars);
    // The buttons spring back after each click.
    for (int column : {MTPT_COL_EDIT, MTPT_COL_DELETE}) {
      t.mSetColumnKind(column, TABLE_CELL_TOGGLE);
      t.mSetColumnWidth(column, kButtonColumnChars);
    }
    for (int c = 0; c < MTPT_COLUMNS; ++c) t.mSetCellText(TABLE_HEADER_ROW, c, kHeaders[c]);
    for (int r = 0; r < rows; ++r) {
      // The cells hold a whole name or barcode; the columns show less.
      for (const auto& [column, capacity] : {std::pair{MTPT_COL_NAME, kNameChars}, {MTPT_COL_BARCODE, kBarcodeChars}})
        if (std::unique_ptr<CTableCell>* slot = t.mCellSlot(r, column)) *slot = std::make_unique<CTableCell>(capacity);
      t.mSetCellText(r, MTPT_COL_EDIT, kButtonText);
      t.mSetCellText(r, MTPT_COL_DELETE, kButtonText);
    }
    // The frame is already on the panel here, so only the table's controls are made again inside
    // it.
    if (rebuild) {
      PanelBuilder frame(this, MTPT_TABLE_FRAME);
      t.mBuildControls(frame, ROW_NEW);
    }
  }
  CPanelTable& t = *m_table;
  const bool built = t.mIsBuilt();
  // The one row of an empty list has no entry behind it, so none of its cells may react.
  if (count == 0 && built)
    for (int c = 0; c < MTPT_COLUMNS; ++c) t.mEnableCell(0, c, false);
  for (int r = 0; r < count; ++r) {
    const CAmbrovaPlate& entry = m_entries[std::size_t(r)];
    const int available = entry.mCountFreeWells();
    const bool active = entry.m_inUse && available > 0;
    mShowCellText(r, MTPT_COL_NAME, entry.mGetName());
    mShowCellText(r, MTPT_COL_BARCODE, entry.mGetBarcode());
    t.mSetCellText(r, MTPT_COL_SIZE, entry.mGetSizeName());
    t.mSetCellText(r, MTPT_COL_ORDER, entry.mGetOrderName());
    // A plate out of use shows 0, so the column adds up to the total in m_wellsAvailable.
    t.mFormatCell(r, MTPT_COL_AVAILABLE, "%d", entry.m_inUse ? available : 0);
    t.mFormatCell(r, MTPT_COL_USED, "%d", entry.mCountUsedWells());
    // Sets the state in the cell itself, which works without controls; mSetCellChecked below does
    // it for a built table.
    if (CTableCell* use = t.mFindCell(r, MTPT_COL_USE)) use->m_on = active;
    if (!built) continue;
    t.mSetCellChecked(r, MTPT_COL_USE, active);
    // The check box depends on free wells alone, so a plate taken out of use can be put back,
    // while a full one cannot be chosen.
    t.mEnableCell(r, MTPT_COL_USE, available > 0);
    // The name, barcode and edit cells respond only while the plate takes part.
    for (int c = MTPT_COL_NAME; c <= MTPT_COL_EDIT; ++c) t.mEnableCell(r, c, active);
    t.mEnableCell(r, MTPT_COL_DELETE, m_deleteOffered);
  }
  if (!built) return;
  // A new number of rows can change the size of the frame, so the layout and the window are fitted
  // before the frame is drawn.
  if (panel_is_open(mGetRecord())) {
    int width = 0, height = 0;
    mRelayoutControl(MTPT_TABLE_FRAME, &width, &height);
    mRefitWindow();
    mRefreshControl(MTPT_TABLE_FRAME, true);
  }
  t.mRedraw();
  mUpdateControls();
}

void CMicroTiterPlateTablePanel::mBuildControls() {
  // The frame below needs a table object. Filling it now creates no controls, because there was no
  // built table to replace.
  if (!m_table) mFillTable();
  PanelBuilder root(this);
  root.mAddLabel(MTPT_NEEDED_LABEL, ROW_NEW, "Wells needed");
  root.mAddValueLabel(MTPT_NEEDED, ROW_SAME, m_neededText, 0);
  root.mAddLabel(MTPT_AVAILABLE_LABEL, ROW_NEW, "Wells available");
  root.mAddValueLabel(MTPT_AVAILABLE, ROW_SAME, m_availableText, 0);
  root.mAddLabel(MTPT_WARNING, ROW_NEW, kTooFewWells);
  PanelBuilder frame = root.mAddFrame(MTPT_TABLE_FRAME, ROW_NEW);
  m_table->mBuildControls(frame, ROW_NEW);
  PanelBuilder buttons = root.mAddFrame(MTPT_BUTTONS, ROW_NEW);
  buttons.mAddButton(MTPT_DONE, ROW_NEW, "Done", kTableButtonGroup, kTableButtonMargin);
  if (m_addOffered) buttons.mAddButton(MTPT_ADD, ROW_SAME, "Add plate", kTableButtonGroup, kTableButtonMargin);
  if (m_exportOffered) buttons.mAddButton(MTPT_EXPORT, ROW_SAME, "Export", kTableButtonGroup, kTableButtonMargin);
  buttons.mAddCancelButton(MTPT_CANCEL, ROW_SAME, kTableButtonGroup, kTableButtonMargin);
  buttons.mAddHelpButton(MTPT_HELP, ROW_SAME, kTableButtonGroup, kTableButtonMargin);
  mSetCancelControl(MTPT_CANCEL);
}

void CMicroTiterPlateTablePanel::mAfterBuild() {
  mSetTitle((kTitlePrefix + m_titleName).c_str());
  mHideControl(MTPT_WARNING, true);
  // The fill made before the build could not enable or disable cells, so it is repeated now that
  // the controls exist; it also brings the counts and the Done button up to date.
  mFillTable();
}

void CMicroTiterPlateTablePanel::mUpdateControls() {
  // The two buffers are the ones handed to the value labels in mBuildControls, so they are written
  // even when there is no record. Each holds eight characters and a terminator; snprintf cuts
  // anything longer.
  std::snprintf(m_neededText, sizeof m_neededText, "%d", m_wellsNeeded);
  std::snprintf(m_availableText, sizeof m_availableText, "%d", m_wellsAvailable);
  if (!mGetRecord()) return;
  for (const auto& [ident, text] : {std::pair<int32_t, const char*>{MTPT_NEEDED, m_neededText},
                                    {MTPT_AVAILABLE, m_availableText}}) {
    if (pel* e = panel_find_pel(mGetRecord(), ident)) e->mSetText(text);
    mRefreshControl(ident, false);
  }
  // With nothing needed there is no warning, and Done is enabled below because 0 available wells
  // meet a need of 0.
  const bool tooFew = m_wellsNeeded > 0 && m_wellsAvailable < m_wellsNeeded;
  if (pel* warning = panel_find_pel(mGetRecord(), MTPT_WARNING))
    warning->mSetTextColor(tooFew ? kWarningColour : kPlainColour);
  mHideControl(MTPT_WARNING, !tooFew);
  mEnableControl(MTPT_DONE, m_wellsAvailable >= m_wellsNeeded);
}

// Edits go into m_entries as they are made, and Done and Cancel differ here only in the modal
// result, so the caller has to look at it.
int CMicroTiterPlateTablePanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  if (m_table && m_table->mOwnsControl(event.ident)) {
    if (!m_table->mWasCellClicked()) return PANEL_GO_ON;
    const int row = m_table->mGetClickedRow();
    CAmbrovaPlate* entry = mEntryOfRow(row);
    if (!entry) return PANEL_GO_ON;
    switch (m_table->mGetClickedColumn()) {
      case MTPT_COL_USE:
        // The recount must come before the fill, which shows the new total.
        entry->m_inUse = m_table->mIsCellChecked(row, MTPT_COL_USE);
        mCountAvailableWells();
        mFillTable();
        break;
      case MTPT_COL_EDIT:
        // The toggle is released while its table still exists, since the steps that follow may
        // replace the table.
        m_table->mSetCellChecked(row, MTPT_COL_EDIT, false);
        mEditWells(row, &placement);
        break;
      case MTPT_COL_DELETE: {
        m_table->mSetCellChecked(row, MTPT_COL_DELETE, false);
        // A copy of the name is kept for the question, independent of the entry.
        const std::string name = entry->mGetName();
        if (alert_query_yes_no(kRemoveQuestion, name.c_str(), 0, &placement) == 0) mRemovePlate(row);
        break;
      }
      default: break;
    }
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case MTPT_ADD:
      // Failures while a plate is added end here as an alert, so the panel stays open and usable
      // for another try.
      try {
        mAddPlate(true, &placement);
      } catch (const CTLException& e) {
        mShowAlert(kAddFailed, e.text());
      } catch (...) {
        mShowAlert(kAddFailed, kUnknownError);
      }
      mUpdateControls();
      return PANEL_GO_ON;
    case MTPT_EXPORT: mExport(&placement); return PANEL_GO_ON;
    case MTPT_HELP:
      if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(kHelpTopic);
      return PANEL_GO_ON;
    case MTPT_DONE: mSetModalResult(kMtpTableDone); return PANEL_END_MODAL;
    case MTPT_CANCEL: mSetModalResult(kMtpTableCancelled); return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

int CMicroTiterPlateTablePanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (!m_table || !m_table->mOwnsControl(event.ident)) return PANEL_GO_ON;
  // Other text events, such as those during typing, are ignored, so a name is checked only once it
  // is complete.
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  const int row = m_table->mGetClickedRow();
  if (m_table->mGetClickedColumn() == MTPT_COL_NAME) mRenamePlate(row);
  else if (m_table->mGetClickedColumn() == MTPT_COL_BARCODE) mSetBarcode(row);
  return PANEL_GO_ON;
}

namespace {

// Keeps the order of the entries, on which CSelectPlatePanel relies to turn a row into a number.
std::vector<std::string> plate_names(const CMicroTiterPlateTablePanel& table) {
  std::vector<std::string> names;
  for (const CAmbrovaPlate& entry : table.mEntries()) names.emplace_back(entry.mGetName());
  return names;
}

}  // namespace

// The numbers are copied in the same order as the names, so row 2 of the list belongs to
// m_numbers[2].
CSelectPlatePanel::CSelectPlatePanel(const CMicroTiterPlateTablePanel& table)
    : CSelectStringPanel(plate_names(table), kRows, kWidthChars) {
  for (const CAmbrovaPlate& entry : table.mEntries()) m_numbers.push_back(entry.mGetPlateNumber());
}

int CSelectPlatePanel::mPlateNumberOfRow(int row) const {
  return row >= 0 && row < int(m_numbers.size()) ? m_numbers[std::size_t(row)] : 0;
}

// An empty table still opens the chooser. A result of mRunAt outside the list becomes 0, which
// cannot be confused with a number from mAddPlate, as those start at 1.
int mtp_choose_plate(const CMicroTiterPlateTablePanel& table, const PlacementDesc* placement) {
  if (table.mEntries().size() == 1) return table.mEntries().front().mGetPlateNumber();
  CSelectPlatePanel chooser(table);
  PlacementDesc where{};
  if (placement) where = *placement;
  return chooser.mPlateNumberOfRow(chooser.mRunAt(where, 0));
}
