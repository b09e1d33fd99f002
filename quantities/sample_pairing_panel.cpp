/*
 * Runs the command that pairs the samples of two chosen classes in an experiment's sample
 * database. List A shows the samples of the first class, and list B is built from list A row by
 * row, so row n of both lists describes the same pair. Pair and Unpair change the database at once
 * and then rebuild both lists, A before B. Done writes the pairs into the audit trail if anything
 * was changed. The report and the audit lines both start from sample_pairs, which covers the whole
 * database and not just the two classes on show.
 */
#include "quantities/sample_pairing_panel.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "shell/context_check.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/report_table.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int32_t kButtonGroup = 3;
constexpr int32_t kBottomGroup = 4;
constexpr int kButtonMargin = 15;
constexpr uint32_t kPairContext = CTX_MSET_LOADED;

// The buffer needs kSpairNameChars + 1 bytes, as m_nameA and m_nameB have. A name of 45 bytes is
// cut to its first 40 and the terminator goes to index 40.
void copy_name(char* buffer, const std::string& name) {
  const std::size_t n = std::min(name.size(), std::size_t(kSpairNameChars));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
}

// A new list of the panel's shape in place of the old one.
std::unique_ptr<CMultiSelectList> new_list(CPanel* panel, std::unique_ptr<CMultiSelectList> old, int32_t first,
                                           int rows) {
  // The old list is cleared and destroyed before its successor is made, because both start their
  // control idents at the same first value.
  if (old) old->mSaveSizeAndClear();
  old.reset();
  auto list = std::make_unique<CMultiSelectList>(panel, first, rows, kSpairListWidth, false, 0);
  list->mSetPlainRows(true);
  return list;
}

// Gives the list its controls inside a frame the panel already has. Without a built panel, or
// without that frame, the list still holds its rows and selection but gets no controls.
void build_into(CPanel* panel, CMultiSelectList& list, int32_t frame) {
  if (!panel->mGetRecord() || !pnl_find(panel->mGetRecord(), frame)) return;
  PanelBuilder builder(panel, frame);
  list.mBuildControls(builder, ROW_NEW);
  builder.mRefresh(false);
}

}  // namespace

// Walks the samples in database order and notes both IDs of each row it makes. With 1 and 2 paired
// to each other, sample 1 makes the row and sample 2 is skipped. If a sample 3 also names 2 as its
// partner, it still gets a row, since only a sample's own ID is looked up in the set.
std::vector<std::pair<std::string, std::string>> sample_pairs(const SampleDatabase& database) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::set<uint64_t> listed;
  if (!database.m_sampleList) return rows;
  for (const AnalysisSample* s : *database.m_sampleList) {
    if (!s || !s->m_pairedSampleID || listed.count(s->m_ID)) continue;
    rows.emplace_back(s->mGetName(), database.mGetSampleName(s->m_pairedSampleID));
    listed.insert(s->m_ID);
    listed.insert(s->m_pairedSampleID);
  }
  return rows;
}

ReportTable sample_pairs_table(const SampleDatabase& database, const std::string& item_name) {
  const auto pairs = sample_pairs(database);
  ReportTable table(int(pairs.size()), 2);
  table.m_title = kSpairReportTitle + item_name;
  table.m_has_column_headers = true;
  table.mSetColumnHeader(0, "Left Sample");
  table.mSetColumnHeader(1, "Right Sample");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    table.mSetCell(int(i), 0, pairs[i].first);
    table.mSetCell(int(i), 1, pairs[i].second);
  }
  return table;
}

// The title is not used here, so the item name is left empty. When the last pair has been removed
// the result still has one line, so an audit entry never comes without details.
std::vector<std::string> sample_pairs_audit_lines(const SampleDatabase& database) {
  const ReportTable table = sample_pairs_table(database, "");
  std::vector<std::string> lines;
  for (int i = 0; i < table.mRows(); ++i)
    lines.push_back("'" + table.mCell(i, 0) + "' <-> '" + table.mCell(i, 1) + "'");
  if (lines.empty()) lines.push_back(kSpairNoPairs);
  return lines;
}

SamplePairingPanel::SamplePairingPanel(SampleDatabase* database, Wsitem* experimentItem, uint64_t classA,
                                       uint64_t classB)
    : m_database(database), m_item(experimentItem), m_classA(classA), m_classB(classB) {}

SamplePairingPanel::~SamplePairingPanel() = default;

// The list frames must exist before the lists are built, because build_into looks them up in the
// panel. List A comes first: list B takes both its rows and its height from it. The two name
// fields show m_nameA and m_nameB, which mUpdateControls fills later.
void SamplePairingPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder a = b.mAddTitledFrame(SPAIR_A_FRAME, ROW_NEW, "Operand A", TITLED_FRAME_ETCHED);
  a.mAddValueLabel(SPAIR_A_LABEL, ROW_NEW, "Class:", 0);
  a.mAddTextField(SPAIR_A_NAME, ROW_SAME, m_nameA, int(sizeof m_nameA), kSpairNameChars, true, false, false);
  a.mAddFrame(SPAIR_A_LIST_FRAME, ROW_NEW);
  PanelBuilder buttons = b.mAddFrame(SPAIR_BUTTON_FRAME, ROW_SAME);
  buttons.mAddButton(SPAIR_PAIR, ROW_NEW, "Pair", kButtonGroup, kButtonMargin);
  buttons.mAddButton(SPAIR_UNPAIR, ROW_NEW, "Unpair", kButtonGroup, kButtonMargin);
  PanelBuilder bb = b.mAddTitledFrame(SPAIR_B_FRAME, ROW_SAME, "Operand B", TITLED_FRAME_ETCHED);
  bb.mAddValueLabel(SPAIR_B_LABEL, ROW_NEW, "Class:", 0);
  bb.mAddTextField(SPAIR_B_NAME, ROW_SAME, m_nameB, int(sizeof m_nameB), kSpairNameChars, true, false, false);
  bb.mAddFrame(SPAIR_B_LIST_FRAME, ROW_NEW);
  PanelBuilder bottom = b.mAddFrame(SPAIR_BOTTOM_FRAME, ROW_NEW);
  bottom.mAddButton(SPAIR_REPORT, ROW_SAME, kSpairReportButton, kBottomGroup, kButtonMargin);
  bottom.mAddDoneButton(SPAIR_DONE, ROW_SAME, kBottomGroup, kButtonMargin);
  bottom.mAddHelpButton(SPAIR_HELP, ROW_SAME, kBottomGroup, kButtonMargin);
  mBuildListA();
  mBuildListB();
}

void SamplePairingPanel::mAfterBuild() {
  mSetTitle(kSpairTitle);
  mUpdateControls();
}

// An unknown class or a missing database gives an empty list. Each row carries its sample's ID as
// row data, which is how the other methods get from a row back to a sample.
void SamplePairingPanel::mBuildListA() {
  std::vector<AnalysisSample*> samples;
  if (m_database && m_database->mFindClass(m_classA)) m_database->mGetSamplesOfClass(samples, m_classA);
  // 3 samples give 13 visible rows; 20 would give 30 and are held to 25. List B uses the same
  // number.
  m_visibleRows = std::min(int(samples.size()) + kSpairSpareRows, kSpairMaxRows);
  m_listA = new_list(this, std::move(m_listA), SPAIR_LIST_A_FIRST, m_visibleRows);
  for (const AnalysisSample* s : samples) m_listA->mAddRowWithData(s->mGetName().c_str(), 0, int64_t(s->m_ID));
  // The selection is restored by row number, not by sample.
  if (m_currentRow >= 0) m_listA->mSetSelected(m_currentRow, true);
  build_into(this, *m_listA, SPAIR_A_LIST_FRAME);
}

// Adds exactly one row for each row of list A. A sample without a partner, or with a partner ID
// the database does not find, gets a blank row with data 0; leaving it out would shift the later
// partners against their samples. List A has rows only if there was a database, so the loop can
// use m_database unchecked.
void SamplePairingPanel::mBuildListB() {
  m_listB = new_list(this, std::move(m_listB), SPAIR_LIST_B_FIRST, m_visibleRows);
  for (int row = 0; m_listA && row < m_listA->mRowCount(); ++row) {
    const AnalysisSample* a = m_database->mFindSample(uint64_t(m_listA->mGetRowData(row)));
    const AnalysisSample* partner = a && a->m_pairedSampleID ? m_database->mFindSample(a->m_pairedSampleID) : nullptr;
    if (partner)
      m_listB->mAddRowWithData(partner->mGetName().c_str(), 0, int64_t(partner->m_ID));
    else
      m_listB->mAddRowWithData("", 0, 0);
  }
  if (m_currentRow >= 0) m_listB->mSetSelected(m_currentRow, true);
  build_into(this, *m_listB, SPAIR_B_LIST_FRAME);
}

// Keeps both lists on the same row. m_currentRow is set last because the loop still needs the old
// value to deselect it. A row of -1, meaning nothing is selected, leaves the current row as it
// was.
void SamplePairingPanel::mSelectRow(int row) {
  if (row == m_currentRow || row < 0) return;
  for (CMultiSelectList* list : {m_listA.get(), m_listB.get()}) {
    if (!list) continue;
    if (m_currentRow >= 0) list->mSetSelected(m_currentRow, false);
    list->mSetSelected(row, true);
  }
  m_currentRow = row;
}

void SamplePairingPanel::mUpdateControls() {
  if (m_database) {
    copy_name(m_nameA, m_database->mGetClassName(m_classA));
    copy_name(m_nameB, m_database->mGetClassName(m_classB));
  }
  mRefreshControl(SPAIR_A_NAME, false);
  mRefreshControl(SPAIR_B_NAME, false);
  // Pair needs a selected sample in list A, while Unpair accepts a selection in either list. With
  // no samples in class A both buttons are off.
  if (m_listA && m_listA->mRowCount() > 0) {
    const bool a = m_listA->mFirstSelected() >= 0;
    const bool b = m_listB && m_listB->mFirstSelected() >= 0;
    mEnableControl(SPAIR_PAIR, a);
    mEnableControl(SPAIR_UNPAIR, a || b);
  } else {
    mEnableControl(SPAIR_IMPORT, false);
    mEnableControl(SPAIR_PAIR, false);
    mEnableControl(SPAIR_UNPAIR, false);
  }
}

// Pairs the selected sample of list A with one of class B that the user picks from a list.
// Cancelling or having no candidate leaves the database and m_changed untouched.
void SamplePairingPanel::mPair(PlacementDesc* placement) {
  if (!m_listA || !m_listB || !m_database) return;
  const int a = m_listA->mFirstSelected();
  if (a < 0) return;
  const uint64_t sample = uint64_t(m_listA->mGetRowData(a));
  // The B samples that no A sample of the list has as its partner.
  std::set<uint64_t> shown;
  for (int row = 0; row < m_listB->mRowCount(); ++row)
    if (m_listB->mGetRowData(row)) shown.insert(uint64_t(m_listB->mGetRowData(row)));
  std::vector<AnalysisSample*> classB;
  if (m_database->mFindClass(m_classB)) m_database->mGetSamplesOfClass(classB, m_classB);
  std::vector<uint64_t> candidates;
  std::vector<std::string> names;
  // Both vectors grow together, so the index the alert returns for a name also finds its sample's
  // ID.
  for (const AnalysisSample* s : classB)
    if (!shown.count(s->m_ID)) {
      candidates.push_back(s->m_ID);
      names.push_back(s->mGetName());
    }
  if (candidates.empty()) {
    alert_show(kSpairAllPaired, nullptr, placement);
    return;
  }
  CAlertPanel alert(kSpairSelectText, ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(names, kSpairChoiceRows, kSpairChoiceWidth);
  const int chosen = alert.mRun();
  if (chosen < 0 || std::size_t(chosen) >= candidates.size()) return;
  // Row data 0 means the row had no partner. Otherwise the old pair is dissolved before the new
  // one is made.
  if (const uint64_t old = uint64_t(m_listB->mGetRowData(a))) m_database->mUnpairSamples(sample, old);
  // The chosen row's own sample: another sample of the same name, in this
  // class or any other, is not the one the user picked.
  m_database->mPairSamples(sample, candidates[std::size_t(chosen)]);
  m_changed = true;
  mBuildListA();
  mBuildListB();
  // On to the next row, so that samples can be paired one after another.
  if (m_currentRow >= 0 && m_currentRow + 1 < m_listA->mRowCount() && m_currentRow + 1 < m_listB->mRowCount())
    mSelectRow(m_currentRow + 1);
}

// On a row without a partner nothing changes and m_changed stays as it was, though the lists are
// still rebuilt. Unlike mPair, this stays on the current row.
void SamplePairingPanel::mUnpair() {
  if (!m_listA || !m_listB || !m_database) return;
  const int a = m_listA->mFirstSelected();
  if (a < 0) return;
  if (const uint64_t partner = uint64_t(m_listB->mGetRowData(a))) {
    m_database->mUnpairSamples(uint64_t(m_listA->mGetRowData(a)), partner);
    m_changed = true;
  }
  mBuildListA();
  mBuildListB();
}

bool SamplePairingPanel::mShowPairsReport(PlacementDesc* placement) {
  if (!m_database) return false;
  const ReportTable table = sample_pairs_table(*m_database, m_item ? m_item->mName() : std::string());
  if (table.mRows() == 0) {
    alert_show(kSpairNoPairsReport, nullptr, placement);
    return false;
  }
  return app_reports().mShowTableReport(table.m_title.c_str(), table);
}

// m_changed is never set back, so pairing two samples and unpairing them again still leaves an
// entry, listing the pairs as they stand on Done.
void SamplePairingPanel::mFinish() {
  if (!m_changed || !m_item || !m_database) return;
  m_item->mAuditEntry(kSpairAuditAction, kSpairAuditCode, sample_pairs_audit_lines(*m_database));
}

int SamplePairingPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case SPAIR_PAIR:
      mPair(&placement);
      return PANEL_GO_ON;
    case SPAIR_UNPAIR:
      mUnpair();
      return PANEL_GO_ON;
    case SPAIR_DONE:
      mFinish();
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case SPAIR_REPORT:
      mShowPairsReport(&placement);
      return PANEL_GO_ON;
    case SPAIR_HELP:
      guide_services().mShowHelpTopic(kSpairHelpTopic);
      return PANEL_GO_ON;
    default:
      // The controls of the list rows are numbered from 1000 and 2000 by the lists themselves, so
      // they have no case here and each list is asked whether the ident is its own.
      break;
  }
  // A click in either list: its first selected row becomes the current row
  // of both.
  for (CMultiSelectList* list : {m_listA.get(), m_listB.get()})
    if (list && list->mOwnsControl(event.ident)) {
      mSelectRow(list->mFirstSelected());
      break;
    }
  return PANEL_GO_ON;
}

// Returns -1 when there is no suitable experiment or it has no sample database, and 0 otherwise,
// also when the user cancels.
int cmd_pair_samples(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kPairContext);
  if (!c || !c->mset) return -1;
  SampleDatabase* database = sample_database_of(c->mset->m_sampleDatabase.get());
  if (!database) return -1;
  uint64_t classA = 0, classB = 0;
  // The first choice becomes operand A and the second operand B. Cancelling either one ends the
  // command before a panel is made.
  try {
    classA = database->mChooseClass(c->mset->m_item, nullptr, 0);
    classB = database->mChooseClass(c->mset->m_item, nullptr, 0);
  } catch (const CTLCanceledException&) {
    return 0;
  }
  SamplePairingPanel panel(database, c->mset->m_item, classA, classB);
  panel.mRunModal(kSpairOpenFlags);
  return 0;
}

void sample_pairing_install() { skel_add_command_handler({SPAIR_CMD, &cmd_pair_samples, 0}); }
