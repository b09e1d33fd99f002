/*
 * Shows a synchronization log as a list of events beside three detail pages that share one slot.
 * The constructor reads the XML document once, and the lists then work on node pointers into it,
 * so the document has to live as long as the panel. A row chosen in the event list goes to
 * mShowSynchDetails, which rebuilds the plates and spots lists, gathers the error texts and picks
 * the page. Clicks in those two lists are turned back into a plate name or a spot node by row
 * number, and lead to the service's pages or to the gel images.
 */
#include "annotations/ambrova_log_panel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_synch_log.h"
#include "annotations/ambrova_synch_panels.h"
#include "annotations/annotation_export.h"
#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_desc.h"
#include "window/services/command_services.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kUnknownError = "Unknown error.";
constexpr unsigned kSynchDateFormat = TM_DATE_DMY_NAME | TM_TIME_HM;
constexpr int kSynchRows = 17;
constexpr int kDetailRows = 15;
constexpr int kListChars = 48;
constexpr int kErrorRows = 22;
constexpr int kErrorColumns = 44;
constexpr int32_t kPageGroup = 7;
constexpr int32_t kPageSlot = 120;
constexpr int32_t kButtonGroup = 2;
constexpr int kResynchIcon = 185;
// Each list's rows stay below the next list's first ident.
constexpr int32_t kListIdentSpan = 10000;

struct OpenLogPanel {
  CAmbrovaInterfaceLogPanel* panel = nullptr;
};

// The pointer sits in a function static. The panel's constructor sets it and its destructor clears
// it; nothing is owned through it.
OpenLogPanel& open_log_panel() {
  static OpenLogPanel open;
  return open;
}

void alert(const char* message, const char* detail) { annot_alert(ALERT_ALERT, message, detail, nullptr); }

std::vector<XMLDocNode*> children_named(const XMLDocNode* element, const char* name) {
  std::vector<XMLDocNode*> out;
  if (element) element->mFindChildren(name, &out);
  return out;
}

// The "name" children of the part's "container" descendant: "plate" of the
// export's "plates", "spot" of the import's "spots".
std::vector<XMLDocNode*> part_items(const XMLDocNode* synch, const char* part, const char* container,
                                    const char* item) {
  // A null synch, or a missing part or container, ends as a null element, for which children_named
  // returns an empty vector. Callers can therefore pass on what they have without checking it.
  const XMLDocNode* p = synch ? synch->mFindDescendant(part, false) : nullptr;
  return children_named(p ? p->mFindDescendant(container, false) : nullptr, item);
}

// The wrapping call is not told how large the buffer is, so the room has to be there beforehand:
// three times the text plus 16, which is 316 bytes for 100 characters. The extra leaves space for
// the breaks that wrapping adds and for the terminator, also when the text is empty.
std::string wrapped(const std::string& text) {
  std::vector<char> out(text.size() * 3 + 16);
  text_word_wrap(out.data(), nullptr, 0, text.c_str(), kAmbrovaLogWrapColumns, 0);
  return out.data();
}

// Every list gets a block of kListIdentSpan idents for its rows. The synchronization list starts
// at 118 and so ends at 118 + 10000 - 1 = 10117, one below ALP_PLATES_LIST. mOnControlEvent finds
// the list of an event by these ranges, so they must not overlap.
std::unique_ptr<CMultiSelectList> make_list(CPanel* panel, int32_t ident, int rows) {
  auto list = std::make_unique<CMultiSelectList>(panel, ident, rows, kListChars, false, 0);
  list->mSetLastOwnIdent(ident + kListIdentSpan - 1);
  list->mSetFixedHeader(true);
  return list;
}

// Without a panel record, or without the frame in it, the list keeps its rows but gets no
// controls. This lets the lists be filled whether or not the panel is built.
void build_into(CPanel* panel, int32_t frameIdent, CMultiSelectList& list) {
  if (!panel->mGetRecord() || !pnl_find(panel->mGetRecord(), frameIdent)) return;
  PanelBuilder frame(panel, frameIdent);
  list.mBuildControls(frame, ROW_NEW);
  frame.mRefresh(false);
}

}  // namespace

// A log that fails to load must not keep the panel from opening, so exceptions end here. The path
// is found before the try block so that the handler can still name the file. No path, or a path
// without a file, counts as an empty log; a file that is there but gives no root element goes to
// m_unreadable.
CAmbrovaInterfaceLogPanel::CAmbrovaInterfaceLogPanel(Wsitem* item) : m_item(item) {
  const std::string path = ambrova_synch_log_open(item);
  try {
    const bool read = !path.empty() && m_document.mReadFile(path);
    const XMLDocNode* root = read ? m_document.mFirstChild() : nullptr;
    if (root) root->mFindChildren("synch", &m_synchs);
    else if (!path.empty() && file_exists(path.c_str())) m_unreadable = path;
  } catch (...) {
    // Nodes gathered before the failure are dropped, so that a partly read log is not shown as if
    // it were whole.
    m_synchs.clear();
    if (!path.empty()) m_unreadable = path;
  }
  if (item) mAttachItem(item);
  open_log_panel().panel = this;
}

CAmbrovaInterfaceLogPanel::~CAmbrovaInterfaceLogPanel() {
  // The pointer is cleared when it still names this panel; one that was registered later keeps its
  // place.
  if (open_log_panel().panel == this) open_log_panel().panel = nullptr;
  // The lists are components of the panel: they go first.
  m_synchList.reset();
  m_platesList.reset();
  m_spotsList.reset();
}

CAmbrovaInterfaceLogPanel* CAmbrovaInterfaceLogPanel::sOpenPanel() { return open_log_panel().panel; }

// The order matters: each list is built into a frame that has to be in the record already, and the
// links and radio groups are set up at the end, over the finished controls.
void CAmbrovaInterfaceLogPanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddTitledFrame(ALP_SYNCH_FRAME, ROW_NEW, "Synchronization events", TITLED_FRAME_ETCHED);
  mBuildSynchList();
  PanelBuilder details = b.mAddTitledFrame(ALP_DETAILS_FRAME, ROW_SAME, "Synchronization details", TITLED_FRAME_ETCHED);
  const struct {
    int32_t toggle, page;
    const char* text;
  } pages[] = {{ALP_PLATES_TOGGLE, ALP_PLATES_PAGE, "Plates sent"},
               {ALP_SPOTS_TOGGLE, ALP_SPOTS_PAGE, "Spots received"},
               {ALP_ERRORS_TOGGLE, ALP_ERRORS_PAGE, "Errors"}};
  bool first = true;
  for (const auto& page : pages) {
    // The toggle stores the ident of a page that is added further down. It becomes a working link
    // in panel_resolve_links, once both ends exist.
    if (pel* toggle = details.mAddGroupToggle(page.toggle, first ? ROW_NEW : ROW_SAME, page.text, kPageGroup,
                                              page.toggle))
      toggle->link_target = page.page;
    first = false;
  }
  details.mAddPageFrame(ALP_PLATES_PAGE, ROW_NEW, kPageSlot);
  details.mAddPageFrame(ALP_SPOTS_PAGE, ROW_SAME, kPageSlot);
  PanelBuilder errors = details.mAddPageFrame(ALP_ERRORS_PAGE, ROW_SAME, kPageSlot);
  // The control is given the address of m_errorText, not a text of its own, so later changes of
  // the string need just a refresh of the control, as mShowErrorText does.
  errors.mAddTextList(ALP_ERROR_TEXT, ROW_NEW, &m_errorText, kErrorRows, kErrorColumns);
  mBuildPlatesList(nullptr);
  mBuildSpotsList(nullptr);
  b.mAddCheckBox(ALP_SHOW_ALL, ROW_NEW, "Show all entries", 0);
  PanelBuilder buttons = b.mAddFrame(ALP_BUTTONS, ROW_NEW);
  buttons.mAddButton(ALP_DONE, ROW_NEW, "Done", kButtonGroup);
  buttons.mAddButton(ALP_RESYNCH, ROW_SAME, "Re-synchronize...", kButtonGroup, 0, kResynchIcon);
  buttons.mAddButton(ALP_OPEN_AMBROVA, ROW_SAME, "Open Ambrova", kButtonGroup);
  buttons.mAddButton(ALP_HELP, ROW_SAME, "Help", kButtonGroup);
  mSetCancelControl(ALP_DONE);
  // Each page toggle shows its own page only.
  panel_resolve_links(mGetRecord());
  panel_init_radio_groups(mGetRecord());
  mSetTitle((kAmbrovaLogTitle + (m_item ? m_item->mName() : std::string())).c_str());
}

void CAmbrovaInterfaceLogPanel::mBuildSynchList() {
  // The old list is destroyed before its successor is made. Assigning alone would construct the
  // new one first, and two components with the same idents would be on the panel at once.
  m_synchList.reset();
  m_synchList = make_list(this, ALP_SYNCH_LIST, kSynchRows);
  m_synchList->mAddColumn(20, "Synchronization date");
  m_synchList->mAddColumn(10, "Wells sent");
  m_synchList->mAddColumn(10, "Spots rcvd");
  m_synchList->mAddColumn(10, "Status");
  mFillSynchRows();
  if (mGetRecord() && pnl_find(mGetRecord(), ALP_SYNCH_FRAME)) {
    PanelBuilder frame(this, ALP_SYNCH_FRAME);
    m_synchList->mBuildControls(frame, ROW_NEW);
  }
  // The first build starts on the last element of the log, row 4 of 5 for example. Row and element
  // numbers agree then because m_showAll starts as true and no element is left out.
  if (m_selectedRow < 0 && !m_synchs.empty()) m_selectedRow = int(m_synchs.size()) - 1;
  if (m_selectedRow >= 0) m_synchList->mSelectOnly(m_selectedRow);
}

// The wells come from the "count" attribute of the export, the spots from counting the "spot"
// elements of the import. An element without one of the two parts counts 0 for it, and an error in
// either part marks the row as "Error".
void CAmbrovaInterfaceLogPanel::mFillSynchRows() {
  for (std::size_t i = 0; i < m_synchs.size(); ++i) {
    const XMLDocNode* synch = m_synchs[i];
    int wells = 0, spots = 0;
    bool failed = false;
    if (const XMLDocNode* out = synch->mFindDescendant("export", false)) {
      if (const XMLDocNode* w = out->mFindDescendant("wells", false)) wells = w->mGetAttributeInt("count");
      failed = out->mHasChild("error");
    }
    if (const XMLDocNode* in = synch->mFindDescendant("import", false)) {
      spots = int(part_items(synch, "import", "spots", "spot").size());
      failed = failed || in->mHasChild("error");
    }
    // With the filter on, events that moved nothing are left out, but a failed one stays visible
    // even with both counts at 0.
    if (!m_showAll && wells == 0 && spots == 0 && !failed) continue;
    const std::string row = synch->mGetAttributeDate("date", kSynchDateFormat) + "\t" + std::to_string(wells) +
                            "\t" + std::to_string(spots) + "\t" + (failed ? "Error" : "OK");
    // The element's index goes along as row data, since filtering shifts the rows. If the second
    // of three events is left out, row 1 carries index 2, and mSelectedSynch gets back to the
    // right element through it.
    m_synchList->mAddRowWithData(row.c_str(), 0, int64_t(i));
  }
}

void CAmbrovaInterfaceLogPanel::mBuildPlatesList(const XMLDocNode* synch) {
  m_platesList.reset();
  m_platesList = make_list(this, ALP_PLATES_LIST, kDetailRows);
  m_platesList->mAddColumn(kListChars, "Plate name");
  std::vector<std::string> added;
  for (const XMLDocNode* plate : part_items(synch, "export", "plates", "plate")) {
    const std::string name = plate->mGetAttribute("name");
    bool seen = false;
    // A plate can occur several times in one export; its name gets one row. The names A, B, A give
    // the rows A and B, in the order of their first appearance.
    for (const std::string& other : added) seen = seen || other == name;
    if (seen) continue;
    added.push_back(name);
    m_platesList->mAddRow(name.c_str(), 0);
  }
  build_into(this, ALP_PLATES_PAGE, *m_platesList);
}

void CAmbrovaInterfaceLogPanel::mBuildSpotsList(const XMLDocNode* synch) {
  m_spotsList.reset();
  m_spotElements = part_items(synch, "import", "spots", "spot");
  // m_spotRows runs parallel to the rows of the list: an element is added to it exactly when its
  // row is added. If the second of four spots is hidden as "No change", row 1 stands for the third
  // spot. mSelectedSpot relies on this.
  m_spotRows.clear();
  m_spotsList = make_list(this, ALP_SPOTS_LIST, kDetailRows);
  m_spotsList->mAddColumn(10, "SSP");
  m_spotsList->mAddColumn(20, "Ambrova status");
  m_spotsList->mAddColumn(18, "Local status");
  for (XMLDocNode* spot : m_spotElements) {
    if (!m_showAll && spot->mGetAttribute("status") == "No change") continue;
    const std::string row =
        spot->mGetAttribute("ssp") + "\t" + spot->mGetAttribute("ambrova_status") + "\t" + spot->mGetAttribute("status");
    m_spotsList->mAddRow(row.c_str(), 0);
    m_spotRows.push_back(spot);
  }
  build_into(this, ALP_SPOTS_PAGE, *m_spotsList);
}

const XMLDocNode* CAmbrovaInterfaceLogPanel::mSelectedSynch() const {
  const int row = m_synchList ? m_synchList->mFirstSelected() : -1;
  if (row < 0) return nullptr;
  const int64_t index = m_synchList->mGetRowData(row);
  return index >= 0 && index < int64_t(m_synchs.size()) ? m_synchs[std::size_t(index)] : nullptr;
}

void CAmbrovaInterfaceLogPanel::mShowErrorText() {
  if (mGetRecord() && pnl_find(mGetRecord(), ALP_ERROR_TEXT)) mRefreshControl(ALP_ERROR_TEXT, false);
}

// The page is remembered before the controls are checked, so the choice holds even when the toggle
// is not built yet. Refreshing the whole details frame redraws the page that the toggle links to.
void CAmbrovaInterfaceLogPanel::mShowPage(int32_t toggle) {
  m_page = toggle;
  if (!mGetRecord() || !pnl_find(mGetRecord(), toggle)) return;
  panel_set_element_on(mGetRecord(), toggle, true, true, true);
  mRefreshControl(ALP_DETAILS_FRAME, false);
}

void CAmbrovaInterfaceLogPanel::mShowSynchDetails() {
  const XMLDocNode* synch = mSelectedSynch();
  if (!synch) {
    if (!m_unreadable.empty()) {
      m_errorText = wrapped(kAmbrovaLogUnreadable + m_unreadable);
      mShowErrorText();
      mShowPage(ALP_ERRORS_TOGGLE);
    }
    return;
  }
  // Both lists are rebuilt before the page is chosen. The counts below are taken from the document
  // and not from the rows, so spots that the filter hides still count.
  mBuildPlatesList(synch);
  mBuildSpotsList(synch);
  m_errorText.clear();
  std::size_t spotCount = 0, plateCount = 0;
  const XMLDocNode* shownError = nullptr;
  if (const XMLDocNode* in = synch->mFindDescendant("import", false)) {
    const XMLDocNode* spots = in->mFindDescendant("spots", false);
    spotCount = spots ? spots->mChildCount() : 0;
    shownError = in->mFindChild("error");
    if (shownError) m_errorText += shownError->text;
  }
  if (const XMLDocNode* out = synch->mFindDescendant("export", false)) {
    const XMLDocNode* plates = out->mFindDescendant("plates", false);
    plateCount = plates ? plates->mChildCount() : 0;
    shownError = out->mFindChild("error");
    if (shownError) m_errorText += shownError->text;
  }
  if (!m_errorText.empty()) m_errorText = wrapped(m_errorText);
  mShowErrorText();
  int32_t page = m_page;
  // A part that has content wins over an empty one: 2 plates and no spots open the plates page.
  // When both have content the page stays as the user left it, except that the errors page gives
  // way to the spots.
  if (plateCount && !spotCount) page = ALP_PLATES_TOGGLE;
  else if (spotCount && !plateCount) page = ALP_SPOTS_TOGGLE;
  else if (spotCount && plateCount) {
    if (page == ALP_ERRORS_TOGGLE) page = ALP_SPOTS_TOGGLE;
  } else if (shownError) page = ALP_ERRORS_TOGGLE;
  // Shown again even when it stays: the lists just built into the pages
  // that are not shown go with their pages.
  mShowPage(page);
}

void CAmbrovaInterfaceLogPanel::mUpdateControls() {
  // This choice has to match the one under ALP_OPEN_AMBROVA in mOnControlEvent, where every page
  // but the plates page leads to the sample page. Otherwise the button would be enabled for a
  // selection it does not use.
  const CMultiSelectList* shown = m_page == ALP_PLATES_TOGGLE ? m_platesList.get() : m_spotsList.get();
  mEnableControl(ALP_OPEN_AMBROVA, mSelectedSynch() && shown && shown->mFirstSelected() >= 0);
  mSetChecked(ALP_SHOW_ALL, m_showAll);
}

void CAmbrovaInterfaceLogPanel::mAfterOpen() {
  if (m_synchList && m_synchList->mRowCount() > 0) m_synchList->mSelectOnly(m_synchList->mRowCount() - 1);
  mShowSynchDetails();
  mUpdateControls();
}

// The lists are asked first because their row idents are not cases of the switch. After "delete
// this" no member may be touched, so these cases return at once with PANEL_STOP.
int CAmbrovaInterfaceLogPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (m_synchList && m_synchList->mOwnsControl(event.ident)) {
    if (m_synchList->mFirstSelected() >= 0) {
      m_selectedRow = m_synchList->mFirstSelected();
      mShowSynchDetails();
    }
    return PANEL_GO_ON;
  }
  if (m_platesList && m_platesList->mOwnsControl(event.ident)) {
    if (m_platesList->mWasDoubleClick()) mOpenPlatePage();
    return PANEL_GO_ON;
  }
  if (m_spotsList && m_spotsList->mOwnsControl(event.ident)) {
    if (m_spotsList->mWasDoubleClick()) mOpenSamplePage();
    else mCenterOnSpot();
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case ALP_PLATES_TOGGLE:
    case ALP_SPOTS_TOGGLE:
    case ALP_ERRORS_TOGGLE: mShowPage(event.ident); return PANEL_GO_ON;
    case ALP_SHOW_ALL:
      m_showAll = mIsChecked(ALP_SHOW_ALL);
      // The rows are refilled in the existing list, which is then built into its frame again. The
      // details follow because the spots list depends on m_showAll as well.
      m_synchList->mSaveSizeAndClear();
      m_synchList->mClearRows();
      mFillSynchRows();
      if (m_selectedRow >= 0) m_synchList->mSelectOnly(m_selectedRow);
      build_into(this, ALP_SYNCH_FRAME, *m_synchList);
      mShowSynchDetails();
      return PANEL_GO_ON;
    case ALP_OPEN_AMBROVA:
      if (m_page == ALP_PLATES_TOGGLE) mOpenPlatePage();
      else mOpenSamplePage();
      return PANEL_GO_ON;
    case ALP_RESYNCH:
      // The command takes its window from m_item, so it has to be queued before the panel deletes
      // itself.
      fun_queue_cmd(kAmbrovaSynchSetupCommand, m_item ? ws_item_window(m_item) : nullptr, nullptr,
                    FUN_ORIGIN_PROGRAM, nullptr, nullptr);
      delete this;
      return PANEL_STOP;
    case ALP_DONE: delete this; return PANEL_STOP;
    case ALP_HELP: guide_services().mShowHelpTopic(kAmbrovaLogHelpTopic); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

// The log holds the plate's name, while the page needs the service's id, so the name is looked up
// in a short connection of its own. A failure ends in an alert and does not leave the event
// handler as an exception.
void CAmbrovaInterfaceLogPanel::mOpenPlatePage() {
  const int row = m_platesList ? m_platesList->mFirstSelected() : -1;
  if (row < 0) return;
  const std::string name = m_platesList->mGetRowText(row);
  std::string id;
  try {
    id = ambrova_with_service([&name](CAmbrovaInterface& service) { return service.mFindPlate(name); });
  } catch (const CTLException& failure) {
    alert(kAmbrovaPlateViewerFailed, failure.text());
    return;
  } catch (...) {
    alert(kAmbrovaPlateViewerFailed, kUnknownError);
    return;
  }
  if (id.empty()) alert(kAmbrovaPlateViewerFailed, "Unable to get plate id");
  else ambrova_open_plate_page(id);
}

const XMLDocNode* CAmbrovaInterfaceLogPanel::mSelectedSpot() const {
  const int row = m_spotsList ? m_spotsList->mFirstSelected() : -1;
  return row >= 0 && row < int(m_spotRows.size()) ? m_spotRows[std::size_t(row)] : nullptr;
}

void CAmbrovaInterfaceLogPanel::mOpenSamplePage() {
  const XMLDocNode* spot = mSelectedSpot();
  const std::string sample = spot ? spot->mGetAttribute("sample_id") : std::string();
  if (!sample.empty()) ambrova_open_sample_page(sample);
}

// The spot is found by its SSP number in the spots of member 0, whose index is what mCenterImages
// takes. Without an SSP, an item, a match set or those spots nothing happens.
void CAmbrovaInterfaceLogPanel::mCenterOnSpot() {
  const XMLDocNode* spot = mSelectedSpot();
  const std::string ssp = spot ? spot->mGetAttribute("ssp") : std::string();
  MatchSet* experiment = m_item ? m_item->mGetMatchSet() : nullptr;
  const GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  if (ssp.empty() || !master) return;
  // A spot the master no longer numbers centres nothing.
  const int index = master->mFindSpotBySsp(ssp_parse(ssp.c_str()));
  if (index >= 0) experiment->mCenterImages(index, true);
}

// An open panel is raised instead of being built again, so it goes on showing the log as it was
// read. The constructor accepts a null item, in which case the title ends without a name.
int ambrova_open_synch_log(CommandRecord* record) {
  if (CAmbrovaInterfaceLogPanel* open = CAmbrovaInterfaceLogPanel::sOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  return annot_panel_command(record, kAmbrovaLogOpenFailed, false, [](MatchSet* experiment) {
    return std::make_unique<CAmbrovaInterfaceLogPanel>(experiment ? experiment->m_item : nullptr);
  });
}
