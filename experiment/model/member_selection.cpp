/*
 * Keeps a list of gels, replicate groups or sample classes in a tool panel in step with its
 * experiment, and turns the selected rows back into members, group ids or classes. Reloading fills
 * the id and class vectors, building makes one row for each entry in the same order, and the
 * readers rely on that order to get from a row to its entry. A reload therefore has to be followed
 * by a build. Each row also carries its member count as data, which the totals and the validation
 * use. Live components register themselves in a shared list through which all of them can be
 * refreshed.
 */
#include "experiment/model/member_selection.h"

#include <algorithm>
#include <string>

#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// Every component alive, in the order made.
struct MemberSelectionState {
  // The pointers are not owned: the constructor adds its component and the destructor takes it
  // out.
  std::vector<MatchSetMemberSelection*> live;
};
MemberSelectionState g_member_selection;

constexpr const char* kMselInvalid = "Invalid selection";
constexpr const char* kMselNothingSelected = "No items selected.";

// The title of the name column by type.
const char* column_title(int32_t type) {
  switch (type) {
    case MSEL_TYPE_GROUPS: return "Group";
    case MSEL_TYPE_CLASSES: return "Classes";
    default: return "Gels";
  }
}

}  // namespace

MatchSetMemberSelection::MatchSetMemberSelection(CPanel* panel, int32_t first_ident, MatchSet* experiment,
                                                 int32_t requested_type)
    : CPanelComponent(panel, first_ident), m_experiment(experiment) {
  m_lastIdent = first_ident + MSEL_LAST;
  // The vectors must be filled before the type is chosen, because a request for groups or classes
  // is only granted when there are some. No list is made yet; that waits until the controls are
  // built or the type is switched.
  mReload();
  if (requested_type == MSEL_TYPE_GROUPS && !m_groupIds.empty()) m_selectionType = MSEL_TYPE_GROUPS;
  else if (requested_type == MSEL_TYPE_CLASSES && !m_classes.empty()) m_selectionType = MSEL_TYPE_CLASSES;
  else m_selectionType = MSEL_TYPE_GELS;
  g_member_selection.live.push_back(this);
}

MatchSetMemberSelection::~MatchSetMemberSelection() {
  std::erase(g_member_selection.live, this);
  m_list.reset();
}

const std::vector<MatchSetMemberSelection*>& MatchSetMemberSelection::sLiveComponents() {
  return g_member_selection.live;
}

// Replaces both vectors, so class pointers handed out earlier by mSelectedClasses no longer hold.
// Without an experiment both stay empty.
void MatchSetMemberSelection::mReload() {
  m_groupIds.clear();
  m_classes.clear();
  if (!m_experiment) return;
  m_groupIds = m_experiment->mGetGroupIds();
  if (m_experiment->mHasSampleDatabase())
    m_classes = m_experiment->m_sampleDatabase->mGetClassesOfItem(m_experiment->m_item);
}

// Judged by whether the panel's record holds the list frame, not by a flag, so it follows the
// panel's actual state.
bool MatchSetMemberSelection::mBuilt() const {
  pnl* record = m_panel ? m_panel->mGetRecord() : nullptr;
  return record && record->mFindPel(m_firstIdent + MSEL_LIST_FRAME);
}

// The selection goes with the old list; nothing carries it over to the new one. The old list is
// dropped first, as the new one takes the same control ident.
void MatchSetMemberSelection::mBuildList() {
  m_list.reset();
  if (!m_panel) return;
  auto list = std::make_unique<CMultiSelectList>(m_panel, m_firstIdent + MSEL_LIST, kMselVisibleRows,
                                                 kMselNameChars + kMselCountChars, true, 0);
  list->mSetFixedHeader(true);
  list->mSetHeaderRow(true);
  list->mAddColumn(kMselNameChars, column_title(m_selectionType));
  list->mAddColumn(kMselCountChars, "Members");
  auto add = [&list](const std::string& name, int count) {
    // The tab separates the two columns, as in "Treated\t4", and the count goes in again as row
    // data so that it can be read back without parsing text.
    list->mAddRowWithData((name + "\t" + std::to_string(count)).c_str(), 0, count);
  };
  switch (m_selectionType) {
    case MSEL_TYPE_GROUPS:
      for (int16_t id : m_groupIds) add(m_experiment->mGetGroupName(id), m_experiment->mCountMembersInGroup(id));
      break;
    case MSEL_TYPE_CLASSES:
      for (const ExperimentSampleClass& c : m_classes) add(c.name, int(c.samples.size()));
      break;
    default:
      // Gels mode is also the fallback without an experiment, so the pointer is tested here. The
      // other two cases need no test, as their vectors are then empty.
      for (int m = 1; m_experiment && m <= m_experiment->mUsedMemberCount(); ++m)
        add(m_experiment->mGetMemberName(m), 1);
      break;
  }
  m_list = std::move(list);
  // Before the panel's controls are built the list goes in with them.
  if (!mBuilt()) return;
  PanelBuilder frame(m_panel, m_firstIdent + MSEL_LIST_FRAME);
  m_list->mBuildControls(frame, ROW_NEW);
  // A panel that is not open needs only the controls. In an open one the list is laid out first,
  // then the frame around it, and the redraw comes last; the measured width and height are not
  // used.
  if (panel_is_open(m_panel->mGetRecord())) {
    m_list->mRelayout();
    int width = 0, height = 0;
    m_panel->mRelayoutControl(m_firstIdent + MSEL_OUTER_FRAME, &width, &height);
    m_panel->mRefreshControl(m_firstIdent + MSEL_OUTER_FRAME, true);
  }
}

void MatchSetMemberSelection::mSetSelectionType(int32_t type) {
  // An unknown type becomes gels. Unlike the constructor this does not check that the type has
  // rows; mUpdate disables the radio buttons of empty kinds.
  if (type != MSEL_TYPE_GROUPS && type != MSEL_TYPE_CLASSES) type = MSEL_TYPE_GELS;
  m_selectionType = type;
  mBuildList();
}

void MatchSetMemberSelection::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t b = m_firstIdent;
  // The radio buttons and the buttons form groups of their own within the
  // panel, named after the component's frames.
  const int32_t radio_group = b + MSEL_TYPE_FRAME;
  const int32_t button_group = b + MSEL_BUTTON_ROW;
  PanelBuilder outer = builder.mAddFrame(b + MSEL_OUTER_FRAME, row_mode);
  PanelBuilder type = outer.mAddTitledFrame(b + MSEL_TYPE_FRAME, ROW_NEW, "Select group type:", TITLED_FRAME_ETCHED);
  type.mAddRadioButton(b + MSEL_GELS_RADIO, ROW_NEW, "Gels", radio_group, 0);
  type.mAddRadioButton(b + MSEL_GROUPS_RADIO, ROW_SAME, "Replicate Group", radio_group, 0);
  type.mAddRadioButton(b + MSEL_CLASSES_RADIO, ROW_SAME, "Classes", radio_group, 0);
  PanelBuilder table = outer.mAddTitledFrame(b + MSEL_TABLE_FRAME, ROW_NEW, "Selection table:", TITLED_FRAME_ETCHED);
  table.mAddFrame(b + MSEL_LIST_FRAME, ROW_NEW);
  // The list frame has to be in place by now, because mBuildList puts the list's controls into it
  // and skips that step when it cannot find the frame.
  mBuildList();
  PanelBuilder buttons = table.mAddFrame(b + MSEL_BUTTON_ROW, ROW_NEW);
  buttons.mAddButton(b + MSEL_SELECT_ALL, ROW_NEW, "Select All", button_group);
  buttons.mAddButton(b + MSEL_CLEAR_ALL, ROW_SAME, "Clear All", button_group);
}

int MatchSetMemberSelection::mOnOpened() {
  // The select-all option acts only when the panel opens; a list rebuilt later starts without it.
  if (m_selectAll && m_list) m_list->mSelectAll();
  return 0;
}

int MatchSetMemberSelection::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  // Idents are compared relative to the component's first one, so several components can share a
  // panel. With a first ident of 1000, event 1013 is offset 13, Select All.
  const int32_t offset = event.ident - m_firstIdent;
  switch (offset) {
    case MSEL_GELS_RADIO: mSetSelectionType(MSEL_TYPE_GELS); break;
    case MSEL_GROUPS_RADIO: mSetSelectionType(MSEL_TYPE_GROUPS); break;
    case MSEL_CLASSES_RADIO: mSetSelectionType(MSEL_TYPE_CLASSES); break;
    case MSEL_SELECT_ALL:
      if (m_list) m_list->mSelectAll();
      break;
    case MSEL_CLEAR_ALL:
      if (m_list) m_list->mClearSelection();
      break;
    default: break;
  }
  return 0;
}

int MatchSetMemberSelection::mUpdate() {
  if (!m_panel || !mBuilt()) return 0;
  const int32_t b = m_firstIdent;
  m_panel->mSetChecked(b + MSEL_GELS_RADIO, m_selectionType == MSEL_TYPE_GELS);
  m_panel->mSetChecked(b + MSEL_GROUPS_RADIO, m_selectionType == MSEL_TYPE_GROUPS);
  m_panel->mSetChecked(b + MSEL_CLASSES_RADIO, m_selectionType == MSEL_TYPE_CLASSES);
  // A kind with no entries cannot be chosen, which keeps the user from switching to an empty
  // table.
  m_panel->mEnableControl(b + MSEL_GROUPS_RADIO, !m_groupIds.empty());
  m_panel->mEnableControl(b + MSEL_CLASSES_RADIO, !m_classes.empty());
  return 0;
}

std::vector<int16_t> MatchSetMemberSelection::mSelectedMembers() const {
  std::vector<int16_t> rows;
  // Row 0 becomes 1. In Gels mode this is the member number, because the rows were added from
  // member 1 upwards without gaps.
  for (int r = 0; m_list && r < m_list->mRowCount(); ++r)
    if (m_list->mIsSelected(r)) rows.push_back(int16_t(r + 1));
  return rows;
}

std::vector<int16_t> MatchSetMemberSelection::mSelectedGroups() const {
  std::vector<int16_t> ids;
  if (m_selectionType != MSEL_TYPE_GROUPS) return ids;
  // The second bound matters between a reload and the next build, when the list may still have
  // more rows than there are ids.
  for (int r = 0; m_list && r < m_list->mRowCount() && std::size_t(r) < m_groupIds.size(); ++r)
    if (m_list->mIsSelected(r)) ids.push_back(m_groupIds[std::size_t(r)]);
  return ids;
}

std::vector<const ExperimentSampleClass*> MatchSetMemberSelection::mSelectedClasses() const {
  std::vector<const ExperimentSampleClass*> classes;
  if (m_selectionType != MSEL_TYPE_CLASSES) return classes;
  for (int r = 0; m_list && r < m_list->mRowCount() && std::size_t(r) < m_classes.size(); ++r)
    if (m_list->mIsSelected(r)) classes.push_back(&m_classes[std::size_t(r)]);
  return classes;
}

int MatchSetMemberSelection::mSelectedCount() const {
  int count = 0;
  for (int r = 0; m_list && r < m_list->mRowCount(); ++r)
    if (m_list->mIsSelected(r)) count += int(m_list->mGetRowData(r));
  return count;
}

std::string MatchSetMemberSelection::mRowName(int row) const {
  // A negative row turns into a very large unsigned number and fails the range tests, giving an
  // empty name. Gels also get an empty name, since the validation lists names only for groups and
  // classes.
  const std::size_t r = std::size_t(row);
  if (m_selectionType == MSEL_TYPE_GROUPS && r < m_groupIds.size()) return m_experiment->mGetGroupName(m_groupIds[r]);
  if (m_selectionType == MSEL_TYPE_CLASSES && r < m_classes.size()) return m_classes[r].name;
  return {};
}

bool MatchSetMemberSelection::mValidate(int minimum, const PlacementDesc* placement) const {
  const std::vector<int16_t> rows = mSelectedMembers();
  // Past this check the list is known to exist, since only an existing list can yield rows; the
  // loop below relies on it.
  if (rows.empty()) {
    alert_show(kMselNothingSelected, "", placement);
    return false;
  }
  if (m_selectionType == MSEL_TYPE_GELS) {
    if (int(rows.size()) >= minimum) return true;
    const std::string detail = "Please select at least " + std::to_string(minimum) + " Gels.";
    alert_show(kMselInvalid, detail.c_str(), placement);
    return false;
  }
  // Each group or class must reach the minimum by itself. With a minimum of 3, picking groups of 5
  // and 2 members fails and names the second, although together they have 7.
  std::string lines;
  for (int16_t row : rows)
    if (m_list->mGetRowData(row - 1) < minimum) lines += "\n- " + mRowName(row - 1);
  if (lines.empty()) return true;
  const std::string detail =
      "The following groups/classes need to have at least " + std::to_string(minimum) + " members:" + lines;
  alert_show(kMselInvalid, detail.c_str(), placement);
  return false;
}

void MatchSetMemberSelection::sRefreshAll() {
  // A rebuild may close a panel and so remove components: the walk keeps to
  // the ones still alive.
  const std::vector<MatchSetMemberSelection*> order = g_member_selection.live;
  for (MatchSetMemberSelection* c : order) {
    // Only the pointer's value is compared here; it is not followed until the component is known
    // to be alive.
    if (std::find(g_member_selection.live.begin(), g_member_selection.live.end(), c) == g_member_selection.live.end())
      continue;
    c->mReload();
    // The type must be settled after the reload and before the build, which picks its rows by
    // type. Only classes fall back to gels; a component showing groups keeps that type even when
    // no ids are left.
    if (c->m_selectionType == MSEL_TYPE_CLASSES && c->m_classes.empty()) {
      c->m_selectionType = MSEL_TYPE_GELS;
      if (c->m_panel && c->mBuilt()) c->m_panel->mSetChecked(c->m_firstIdent + MSEL_GELS_RADIO, true);
    }
    c->mBuildList();
    c->mUpdate();
  }
}
