// The members list of the experiment pages: building and filling the list,
// the queries the pages enable their buttons by, reordering by dragging and
// by sorting on a column, removing members, marking them for re-detection
// and choosing the master.
#include "experiment/creation/experiment_select_comp.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "detection/gsp_item.h"
#include "experiment/creation/member_sample_panels.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "quantities/multiplex_gels.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// Texts of the list.
constexpr const char* kTitleName = "Gel Image Name";
// Takes the place of the image name title when the members are experiments themselves.
constexpr const char* kTitleExperiment = "Experiment";
constexpr const char* kTitleSize = "Size (mm)";
constexpr const char* kTitleParameter = "Spot Det. Param.";
constexpr const char* kTitleCount = "Gel Images Count";
constexpr const char* kTitleGroup = "Group Name";
constexpr const char* kTitleGel = "Multich. Gel";
constexpr const char* kTitleStandard = "Int. Std.";
constexpr const char* kTitleSample = "Sample";
constexpr const char* kSkippedSuffix = " (skipped)";
constexpr const char* kStandardMark = "*";

constexpr const char* kConfirmRemoveOne = "Confirm remove member";
constexpr const char* kConfirmRemoveMany = "Confirm remove %d members";
constexpr const char* kConfirmRedetectOne = "Confirm redetect member.";
constexpr const char* kConfirmRedetectMany = "Confirm redetect %d members.";
constexpr const char* kExcisedSpots =
    "The current Experiment has Excised Spots.\nYou may not redetect images from this Experiment.\n";
constexpr const char* kIllegalMove = "Illegal move of members.";
constexpr const char* kIllegalMoveDetail = "You can not move a member behind or between skipped members.";
constexpr const char* kMasterWithSkipped = "You can not change/set a master in an Experiment with skipped members.";

// The buttons of a Yes/No question.
constexpr int kQueryYes = 0;
// Answers are compared with these numbers, so they must match the order of the buttons in the
// question.
constexpr int kQueryNo = 1;

// The width a list of one column gets.
constexpr int kSingleColumnWidth = 50;

// The text cut to at most `chars` characters, the last three of a cut text
// being dots.
std::string cut_text(const std::string& text, int chars) {
  // One more than the characters kept, for the closing zero.
  std::vector<char> buffer(size_t(chars) + 1);
  str_ncopy(buffer.data(), text.c_str(), buffer.size(), true);
  return buffer.data();
}

// The format must hold exactly one %d. A text longer than 63 characters would be cut, which the
// two questions here stay well below.
std::string format_count(const char* format, int count) {
  char text[64];
  std::snprintf(text, sizeof text, format, count);
  return text;
}

}  // namespace

// The second modulo keeps negative ids inside the table: -1 % 7 is -1, plus 7 is 6, which gives
// the last tag, 233. Id 8 wraps round to index 1, tag 228.
int member_group_colour(int n) {
  const int size = int(kMemberGroupColourTags.size());
  return kMemberGroupColourTags[size_t(((n % size) + size) % size)];
}

// ---------------------------------------------------------------------------
// Construction and building.

ExperimentSelectComp::ExperimentSelectComp(CPanel* panel, int32_t first_ident, MatchSet* experiment,
                                           int visible_rows, int32_t wanted_attribute)
    : CPanelComponent(panel, first_ident),
      m_experiment(experiment),
      m_wantedAttribute(wanted_attribute),
      m_visibleRows(visible_rows) {
  // The last ident that counts as the component's own; mCreateList gives the list the same limit.
  m_lastIdent = first_ident + MEMBER_LIST_IDENT_RANGE;
  // The dialogs used by default; a page can replace them with mSetSampleDialogs.
  m_sampleDialogs = member_sample_panels();
}

// The list registered with the panel after this component: it goes first.
ExperimentSelectComp::~ExperimentSelectComp() { m_list.reset(); }

bool ExperimentSelectComp::mOwnsControl(int32_t ident) const {
  // The rows of a list of very many members reach past the component's own
  // range; they stay the component's.
  return CPanelComponent::mOwnsControl(ident) || (m_list && m_list->mOwnsControl(ident));
}

// The frames come first because mFillList shows the rows only when it finds the list frame in the
// panel. The list object is made once and kept over later builds, so its selection and scroll
// position can be carried over.
void ExperimentSelectComp::mBuildControls(PanelBuilder& builder, int row_mode) {
  PanelBuilder outer = builder.mAddFrame(m_firstIdent + MEMBER_LIST_OUTER_FRAME, row_mode);
  outer.mAddFrame(m_firstIdent + MEMBER_LIST_LIST_FRAME, ROW_NEW);
  if (!m_list) mCreateList();
  mFillList();
}

bool ExperimentSelectComp::mIsHigherLevel() const { return m_experiment && m_experiment->m_treelevel > kMsetGelTreeLevel; }

// Reads m_columns only once, as a second call returns at once. The pages must therefore choose
// their columns before the first build.
void ExperimentSelectComp::mCreateList() {
  if (m_list) return;
  const MemberListColumns& c = m_columns;
  // The name column plus one for each option, with two for the multichannel pair: size and
  // multichannel together give 1 + 1 + 2 = 4.
  const int columns = 1 + int(c.size) + int(c.parameter) + int(c.count) + int(c.group) + int(c.sample) +
                      (c.multichannel ? 2 : 0);
  // The same argument carries the width of a one-column list and otherwise the number of columns.
  m_list = std::make_unique<CMultiSelectList>(m_panel, m_firstIdent + MEMBER_LIST_LIST, m_visibleRows,
                                              columns == 1 ? kSingleColumnWidth : columns, true,
                                              c.state_icons ? MEMBER_ICON_PLAIN : 0);
  m_list->mSetFont(MSL_COLUMN_FONT);
  m_list->mSetReorderDrag(true);
  // Past the component's range lie the next page's controls: the rows of
  // an experiment of very many members go to idents of their own.
  m_list->mSetLastOwnIdent(m_firstIdent + MEMBER_LIST_IDENT_RANGE);
  // A list of names alone gets no header, and so no titles to sort by.
  if (columns < 2) return;
  m_list->mSetFixedHeader(true);
  m_list->mSetHeaderRow(true);
  // The name column gives up ten characters for the wider options; size and count alone leave it
  // at full width.
  const bool narrow = c.group || c.multichannel || c.parameter || c.sample;
  m_list->mAddColumn(narrow ? kMemberNameColumnNarrow : kMemberNameColumnWide,
                     mIsHigherLevel() ? kTitleExperiment : kTitleName);
  // The order of the columns from here on must match the order in which mRowText appends its
  // cells, since the cells are told apart only by their tabs.
  if (c.size) m_list->mAddColumn(kMemberSizeColumn, kTitleSize);
  if (c.parameter) m_list->mAddColumn(kMemberParameterColumn, kTitleParameter);
  if (c.count) m_list->mAddColumn(kMemberCountColumn, kTitleCount);
  if (c.group) m_list->mAddColumn(kMemberGroupColumn, kTitleGroup);
  if (c.multichannel) {
    m_list->mAddColumn(kMemberGelColumn, kTitleGel);
    m_list->mAddColumn(kMemberStandardColumn, kTitleStandard);
  }
  if (c.sample) m_list->mAddColumn(kMemberSampleColumn, kTitleSample);
}

// Builds one row as cells separated by tabs. The experiment and the member must exist, which
// mFillList checks before it calls.
std::string ExperimentSelectComp::mRowText(int number) const {
  const MatchSetMember* member = m_experiment->mGetMember(number);
  // Skipped members are numbered after the used ones: with 5 used out of 7, members 6 and 7 are
  // skipped.
  const bool skipped = number > m_experiment->mUsedMemberCount();
  const bool detected = member->m_spotCount >= 0;
  std::string text;
  // Skipped is tested first, so a skipped member shows its suffix even when it has a spot count.
  if (skipped) {
    text = cut_text(member->m_name, kMemberNameSkippedChars) + kSkippedSuffix;
  } else if (detected) {
    text = cut_text(member->m_name, kMemberNameDetectedChars) + " (" + std::to_string(member->m_spotCount) +
           " spots)";
  } else {
    text = cut_text(member->m_name, kMemberNamePlainChars);
  }
  const MemberListColumns& c = m_columns;
  if (c.size) text += "\t" + member->m_gelSizeText;
  if (c.parameter) {
    text += "\t";
    // An undetected member keeps an empty cell, as the tab has already been written.
    if (member->m_spotCount != kMemberUndetected) {
      std::string source = member->m_scanSourceText;
      // When the scan is at hand, the scanner name in its header replaces the text stored with the
      // member.
      if (member->m_scan) {
        const auto& scanner = member->m_scan->h.scanner;
        // The length is bounded by the size of the array, because the field may be filled to its
        // end without a closing zero.
        source = std::string(scanner, strnlen(scanner, sizeof scanner));
        if (str_blank(source.c_str())) source = kMemberNoSourceText;
      }
      text += cut_text(source, kMemberParameterColumn);
    }
  }
  if (c.count) {
    text += "\t";
    // For a member that is an experiment, the count leaves out that experiment's own skipped
    // members.
    if (member->m_childMset) text += std::to_string(member->m_childMset->mUsedMemberCount());
  }
  if (c.group && member->mHasReplGroup())
    text += "\t" + cut_text(m_experiment->mGetGroupName(member->mGetReplGroup()), kMemberGroupColumn);
  if (c.multichannel) {
    text += "\t";
    const int64_t id = mGetMemberImageId(number);
    // Asked without creating, so that drawing a row never adds a multichannel set-up to the
    // experiment.
    if (MultiplexGelManager* gels = mMultiplex(false)) {
      text += cut_text(gels->mGetGelName(id), kMemberGelColumn);
      text += "\t";
      if (gels->mIsInternalStandard(id)) text += kStandardMark;
    } else {
      // Stands for the second of the two cells, so both branches write the same number of tabs.
      text += "\t";
    }
  }
  // The last column, so leaving its tab out for a member without a sample shifts nothing.
  if (c.sample) {
    if (AnalysisSample* sample = mGetMemberSample(number)) text += "\t" + sample->mGetName();
  }
  return text;
}

// Returns 0 for no colour. With the multichannel columns shown, the gel decides and the replicate
// group is not looked at.
int ExperimentSelectComp::mRowColour(int number) const {
  if (m_columns.multichannel) {
    MultiplexGelManager* gels = mMultiplex(false);
    if (!gels) return 0;
    const std::string name = gels->mGetGelName(mGetMemberImageId(number));
    if (name.empty()) return 0;
    const int index = gels->mFindGelName(name);
    // The colour follows the gel's index, so members of one gel share it; index 0 gives tag 231.
    return index < 0 ? 0 : member_group_colour(index);
  }
  const MatchSetMember* member = m_experiment->mGetMember(number);
  return member->mHasReplGroup() ? member_group_colour(member->mGetReplGroup()) : 0;
}

// Rebuilds every row from the experiment, which makes it the way to undo a row order that was
// refused as well as to show a change.
void ExperimentSelectComp::mFillList() {
  if (!m_list || !m_experiment) return;
  std::unique_ptr<MultiSelectState> state;
  // The first filling has no earlier state worth keeping.
  if (m_filled) state = m_list->mSaveState();
  m_list->mSaveSizeAndClear();
  m_list->mClearRows();
  // Runs over the skipped members too. Numbers without a member are passed over, so a row's index
  // and its member number need not agree.
  for (int m = 1; m <= m_experiment->m_memberCount; ++m) {
    if (!m_experiment->mGetMember(m)) continue;
    int icon = 0;
    if (m_columns.state_icons) {
      // Skipped wins over master, so one row never needs two icons.
      if (m > m_experiment->mUsedMemberCount()) icon = MEMBER_ICON_SKIPPED;
      else if (m == m_master) icon = MEMBER_ICON_MASTER;
      else icon = MEMBER_ICON_PLAIN;
    }
    // The member number is stored as the row's data; the selection queries and mApplyListOrder
    // read it back from there after rows have moved.
    const int row = m_list->mAddRowWithData(mRowText(m).c_str(), icon, m);
    if (int colour = mRowColour(m)) m_list->mSetRowColour(row, colour);
  }
  // The state is put back once the new rows exist and before the controls are built from them.
  if (state) m_list->mRestoreState(*state);
  // Before the component's frames are built there is nothing to show the
  // rows in yet.
  const int32_t frameIdent = m_firstIdent + MEMBER_LIST_LIST_FRAME;
  if (m_panel && m_panel->mGetRecord() && pnl_find(m_panel->mGetRecord(), frameIdent)) {
    PanelBuilder frame(m_panel, frameIdent);
    m_list->mBuildControls(frame, ROW_NEW);
    frame.mRefresh(false);
  }
  m_filled = true;
}

// ---------------------------------------------------------------------------
// Queries.

bool ExperimentSelectComp::mIsMemberInUse(int number) const {
  // Skipped members lie above the used count, so they do not count as in use.
  return m_experiment && number >= 1 && number <= m_experiment->mUsedMemberCount() &&
         m_experiment->mGetMember(number) != nullptr;
}

std::vector<int> ExperimentSelectComp::mGetSelectedMembers() const {
  std::vector<int> out;
  if (!m_list) return out;
  for (int row = 0; row < m_list->mRowCount(); ++row)
    if (m_list->mIsSelected(row)) out.push_back(int(m_list->mGetRowData(row)));
  return out;
}

int ExperimentSelectComp::mCountSelected() const { return m_list ? m_list->mCountSelected() : 0; }

bool ExperimentSelectComp::mWasDoubleClick() const { return m_list && m_list->mWasDoubleClick(); }

// Skipped members are not asked, so they cannot make the answer true.
bool ExperimentSelectComp::mHasUngroupedMembers() const {
  if (!m_experiment) return false;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m)
    if (const MatchSetMember* member = m_experiment->mGetMember(m); member && !member->mHasReplGroup()) return true;
  return false;
}

// Selected rows of skipped members are passed over by the in-use test.
bool ExperimentSelectComp::mSelectionHasGroupedMember() const {
  for (int m : mGetSelectedMembers())
    if (mIsMemberInUse(m) && m_experiment->mGetMember(m)->mHasReplGroup()) return true;
  return false;
}

SampleDatabase* ExperimentSelectComp::mSamples() const {
  return m_experiment ? sample_database_of(m_experiment->m_sampleDatabase.get()) : nullptr;
}

// Returns null when there is no set-up and none was asked for. Although const, it can change the
// experiment when create is true, which is why the queries pass false.
MultiplexGelManager* ExperimentSelectComp::mMultiplex(bool create) const {
  if (!m_experiment) return nullptr;
  // The new manager is tied to the experiment before it is handed over, so it is never stored
  // without one.
  if (!m_experiment->m_multichannel && create) {
    auto made = std::make_unique<MultiplexGelManager>();
    made->mSetExperiment(m_experiment);
    m_experiment->m_multichannel = std::move(made);
  }
  return multiplex_manager_of(m_experiment);
}

// Null can mean no database, no primary item or no sample for that item; callers cannot tell these
// apart.
AnalysisSample* ExperimentSelectComp::mGetMemberSample(int member) const {
  SampleDatabase* samples = mSamples();
  if (!samples) return nullptr;
  Wsitem* item = m_experiment->mGetMemberPrimaryItem(member);
  return item ? samples->mGetSampleOfItem(item) : nullptr;
}

bool ExperimentSelectComp::mSelectedMemberHasSample() const {
  if (mCountSelected() != 1) return false;
  // Taking the front needs a selection that is not empty, which the count above ensures.
  const int m = mGetSelectedMembers().front();
  return mIsMemberInUse(m) && mGetMemberSample(m) != nullptr;
}

bool ExperimentSelectComp::mSelectionHasSample() const {
  for (int m : mGetSelectedMembers())
    if (mGetMemberSample(m)) return true;
  return false;
}

bool ExperimentSelectComp::mHasMembersWithoutSample() const {
  if (!m_experiment) return false;
  // Without a database no member can have a sample, so the first used member already answers true.
  // An experiment without used members answers false.
  const bool database = mSamples() != nullptr;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) {
    if (!m_experiment->mGetMember(m)) continue;
    if (!database || !mGetMemberSample(m)) return true;
  }
  return false;
}

bool ExperimentSelectComp::mSelectionHasMultichannelGel() const {
  // A manager found here also means that there is an experiment, as mMultiplex returns null
  // without one.
  MultiplexGelManager* gels = mMultiplex(false);
  if (!gels) return false;
  for (int m : mGetSelectedMembers())
    if (mIsMemberInUse(m) && gels->mFindMember(mGetMemberImageId(m)) < gels->mEntryCount()) return true;
  return false;
}

bool ExperimentSelectComp::mHasMembersWithoutGel() const {
  MultiplexGelManager* gels = mMultiplex(false);
  // Without a set-up the answer is true even for an experiment that has no members.
  if (!gels) return true;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m)
    if (m_experiment->mGetMember(m) && gels->mFindMember(mGetMemberImageId(m)) >= gels->mEntryCount()) return true;
  return false;
}

// One member that is missing or not editable refuses the whole selection. An empty selection gives
// true, so callers that need a selection must check for it themselves.
bool ExperimentSelectComp::mSelectionEligibleForSizeEdit() const {
  for (int m : mGetSelectedMembers()) {
    const MatchSetMember* member = m_experiment->mGetMember(m);
    if (!member || !member->mIsSizeEditable(true)) return false;
  }
  return true;
}

int64_t ExperimentSelectComp::mGetMemberImageId(int member) const {
  if (!m_experiment || !m_experiment->mGetMember(member)) return 0;
  const int64_t id = m_experiment->mGetMemberGspId(member);
  // A zero gel spots id means that there is none, and the scan id stands in for it.
  return id != 0 ? id : int64_t(m_experiment->mGetMemberScanId(member));
}

// One id for each selected row in row order; a row whose member is gone gives 0.
std::vector<int64_t> ExperimentSelectComp::mGetSelectedImageIds() const {
  std::vector<int64_t> ids;
  for (int m : mGetSelectedMembers()) ids.push_back(mGetMemberImageId(m));
  return ids;
}

// ---------------------------------------------------------------------------
// Commands.

void ExperimentSelectComp::mApplyListOrder(const PlacementDesc* placement) {
  if (!m_list || !m_experiment) return;
  const int firstSelected = m_list->mFirstSelected();
  const int firstVisible = m_list->mGetScrollRow();
  // Pairs of old number and new position. Rows holding members 2, 1, 3 give (2,1), (1,2), (3,3):
  // the last moved position is 2, and a master numbered 1 becomes 2.
  std::vector<std::pair<int, int>> pairs;
  int lastMoved = 0;
  int newMaster = m_master;
  for (int row = 0; row < m_list->mRowCount(); ++row) {
    const int number = int(m_list->mGetRowData(row));
    const int position = row + 1;
    pairs.emplace_back(number, position);
    if (number == position) continue;
    lastMoved = position;
    if (number == m_master) newMaster = position;
  }
  // The highest changed position tells whether a skipped place was touched. With 3 used members of
  // 4, dragging member 4 to the top changes position 4, which is above 3 and refused.
  if (lastMoved > m_experiment->mUsedMemberCount()) {
    alert_show(kIllegalMove, kIllegalMoveDetail, placement);
    // The rows go back to the experiment's order.
    mFillList();
    return;
  }
  // Nothing moved, so the experiment is not marked as changed.
  if (lastMoved == 0) return;
  // When the experiment declines the order, the rows are rebuilt from it so that the list does not
  // show an order it does not have.
  if (!m_experiment->mReorderMembers(pairs)) {
    mFillList();
    return;
  }
  // The items of a member are keyed by its number.
  for (int m = 1; m <= m_experiment->m_memberCount; ++m) {
    const MatchSetMember* member = m_experiment->mGetMember(m);
    if (!member) continue;
    if (member->m_scanItem) member->m_scanItem->mSetItemKey(m);
    if (member->m_gimItem) member->m_gimItem->mSetItemKey(m);
    if (member->m_gspItem) member->m_gspItem->mSetItemKey(m);
  }
  m_experiment->mSetChanged(true, false);
  m_changes.members_reordered = true;
  // Taken over only after the reordering succeeded; on the earlier returns the old number is still
  // right.
  m_master = int16_t(newMaster);
  mFillList();
  // The refill brings the old selection back, so it is cleared and only the row that was selected
  // first is chosen again. Both row numbers were read before the refill.
  m_list->mClearSelection();
  // A negative row means that nothing was selected.
  if (firstSelected >= 0) m_list->mSetSelected(firstSelected, true);
  m_list->mScrollTo(firstVisible);
}

void ExperimentSelectComp::mSortByColumn(int column, const PlacementDesc* placement) {
  // A second click on the same title turns the direction round; another title starts ascending.
  if (column == m_sortColumn) {
    m_sortAscending = !m_sortAscending;
  } else {
    m_sortColumn = column;
    m_sortAscending = true;
  }
  m_list->mSortRows(column, MSL_SORT_TEXT_NO_CASE, m_sortAscending ? MSL_ASCENDING : MSL_DESCENDING);
  // Sorting moves only the rows. This step carries the order over to the experiment, or puts the
  // rows back when the order would move skipped members.
  mApplyListOrder(placement);
}

void ExperimentSelectComp::mRemoveSelected(const PlacementDesc* placement) {
  if (!m_list || !m_experiment) return;
  const std::vector<int> selected = mGetSelectedMembers();
  if (!selected.empty()) {
    const std::string question =
        selected.size() == 1 ? kConfirmRemoveOne : format_count(kConfirmRemoveMany, int(selected.size()));
    // Any answer other than Yes leaves the experiment untouched.
    if (alert_query_yes_no(question.c_str(), nullptr, kQueryYes, placement) != kQueryYes) return;
    // The master is held by pointer, since its number can change: with master 4 and member 2
    // removed, it is member 3 after the renumbering.
    const MatchSetMember* master = m_master > 0 ? m_experiment->mGetMember(m_master) : nullptr;
    // From the last member down: the removal does not renumber, and a
    // member's place among the skipped ones is read from the count of the
    // members that stay, which is only right while those below it stay.
    std::vector<int> numbers = selected;
    std::sort(numbers.rbegin(), numbers.rend());
    for (int m : numbers) {
      // Removing the master clears both the number and the pointer, so that the removed member is
      // not read after the loop.
      if (m == m_master) {
        m_master = kMemberNoMaster;
        master = nullptr;
      }
      // Must come before the removal, because the image id is looked up through the member.
      if (MultiplexGelManager* gels = mMultiplex(false)) gels->mRemoveMember(mGetMemberImageId(m));
      m_experiment->mRemoveMember(m, false, true);
    }
    // Once, after the loop: renumbering in between would make the remaining numbers point at other
    // members.
    m_experiment->mRenumberMembers();
    if (master) m_master = master->m_midx;
  }
  mFillList();
  // Skipped members do not count here, so the units and the range are cleared even when some of
  // those remain.
  if (m_experiment->mUsedMemberCount() == 0) {
    m_experiment->mSetQuanUnits(0);
    m_experiment->m_quanRange = 0;
  }
}

void ExperimentSelectComp::mRedetectSelected(const PlacementDesc* placement) {
  // Only an experiment made directly of gels can be redetected, not one whose members are
  // experiments.
  if (!m_list || mCountSelected() == 0 || !m_experiment || m_experiment->m_treelevel != kMsetGelTreeLevel) return;
  if (m_experiment->mHasExcisedSpots()) {
    alert_show(kExcisedSpots, nullptr, placement);
    return;
  }
  const int count = mCountSelected();
  const std::string question = count == 1 ? kConfirmRedetectOne : format_count(kConfirmRedetectMany, count);
  if (alert_query_yes_no(question.c_str(), nullptr, kQueryYes, placement) == kQueryNo) return;
  // Only marks the members; no detection runs here. Their rows lose the spot count and the
  // parameter text until they are detected.
  for (int m : mGetSelectedMembers())
    if (MatchSetMember* member = m_experiment->mGetMember(m)) member->m_spotCount = kMemberUndetected;
  mFillList();
}

void ExperimentSelectComp::mSetMasterFromSelection(const PlacementDesc* placement) {
  if (mCountSelected() != 1) return;
  const int m = mGetSelectedMembers().front();
  // Tested before the skipped members, so choosing the present master again raises no alert.
  if (m == m_master) return;
  if (m_experiment->m_skippedMembers > 0) {
    alert_show(kMasterWithSkipped, nullptr, placement);
    return;
  }
  m_master = int16_t(m);
  // Moves the master icon. The choice lives in this component, where the pages read it, and the
  // experiment is not changed.
  mFillList();
}

// ---------------------------------------------------------------------------
// Events.

int ExperimentSelectComp::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  // A click on a row only selects and must not sort.
  if (!m_list || m_list->mHitRow()) return PANEL_GO_ON;
  const int column = m_list->mClickedColumn();
  // The ident is compared as well, so an event from another control does not sort by the column
  // clicked last.
  if (column < 0 || event.ident != m_list->mTitleIdent(column)) return PANEL_GO_ON;
  mSortByColumn(column, &placement);
  return PANEL_GO_ON;
}

int ExperimentSelectComp::mOnDragEvent(ControlEvent& event, PlacementDesc& placement) {
  // The order is applied once, when the drag is released, not at each step of the movement.
  if (!m_list || !(event.extra & CE_DRAG_RELEASE)) return PANEL_GO_ON;
  try {
    // Called only for its exception, which tells a row from the list's other controls; the index
    // itself is not needed.
    m_list->mRowIndex(event.ident);
  } catch (const CTLException&) {
    return PANEL_GO_ON;  // a title or a frame
  }
  mApplyListOrder(&placement);
  return PANEL_GO_ON;
}

int ExperimentSelectComp::mOnSizeDrag(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (!m_list) return PANEL_GO_ON;
  // The stored number of rows follows the list only when the resizing changed something.
  if (m_list->mResizeRows(0, event.height, false) != 0) m_visibleRows = m_list->mVisibleRows();
  return PANEL_GO_ON;
}
