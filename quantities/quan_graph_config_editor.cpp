/*
 * Edits one graph configuration: whether bars stand for single gels or for averages over replicate
 * groups or classes, which of them are shown and how they are coloured. m_config is the working
 * copy; control events change it, and the update methods carry it back to the controls. The table
 * is rebuilt from it when the mode, the base or the gel settings change. Averaging choices live in
 * the table's check boxes until mAccept turns the checked rows into operands. mLoadConfig has to
 * run before mBuildControls, which fills the first table from m_config.
 */
#include "quantities/quan_graph_config_editor.h"

#include <algorithm>
#include <cstring>

#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "panels/panel_table.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "shell/item_list.h"
#include "window/menus/guide_panels.h"
#include "window/services/samples_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int32_t kLabelGroup = 2;
constexpr int32_t kModeGroup = 6;
constexpr int32_t kModeRadios = 5;
constexpr int32_t kButtonGroup = 8;
constexpr int32_t kComponentGroupValue = 4;
constexpr int kButtonMargin = 15;
constexpr int kTableMinWidth = 260;
constexpr uint8_t kTableAlignment = 14;
constexpr int kNameColumnWidth = 30;
constexpr int kGroupColumnWidth = 20;
constexpr TableSize kTableSize{245, 0};

// Cuts the text at capacity bytes and always terminates it, so the buffer needs capacity + 1
// bytes: with a capacity of 4, "Gels1" becomes "Gels" and the zero goes to buffer[4].
void copy_text(char* buffer, std::size_t capacity, const std::string& text) {
  const std::size_t n = std::min(text.size(), capacity);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Null when the window has no valid current slot; the caller then skips that window.
Wsitem* window_item(const Gvrwin* w) {
  if (!w || w->current_slot < 0 || w->current_slot >= GVR_SLOT_RECORDS) return nullptr;
  return w->slots[w->current_slot].item;
}

// The member gels the table lists in per-gel mode: those shown in the
// experiment's window in its order, or every member in use.
std::vector<int> listed_members(MatchSet& experiment, int32_t displayMode) {
  std::vector<int> members;
  if (displayMode == SQC_DISPLAY_SHOWN) {
    WindowGroup* group = experiment.m_displayWindow ? experiment.m_displayWindow->mGetGroup() : nullptr;
    for (int i = 0; group && i < group->mCount(); ++i) {
      // Rows follow the order of the windows in the group. A window counts only if its item is the
      // very gel item of a member numbered 1 or more, so other images shown in the group are
      // passed over. Without a display window the list is empty.
      const Wsitem* item = window_item(group->mMember(i));
      const int m = item ? experiment.mFindMemberByItem(item) : -1;
      if (m > 0 && experiment.mGetMemberGspItem(m) == item) members.push_back(m);
    }
    return members;
  }
  // Members count from 1, and the upper bound is included: with three used members the list is 1,
  // 2, 3.
  for (int m = 1; m <= experiment.mUsedMemberCount(); ++m) members.push_back(m);
  return members;
}

// The classes that hold images, in database order.
std::vector<AnalysisClass*> classes_with_images(MatchSet& experiment) {
  // Goes through the whole database on each call, collecting the gels of every class. The result
  // is empty without a database or a class list. Both the class count and the rows of the
  // averaging table come from here, so they agree on which classes qualify.
  std::vector<AnalysisClass*> out;
  SampleDatabase* db = sample_database_of(experiment.m_sampleDatabase.get());
  if (!db) return out;
  // The attribute classes have to be made before the list is read, or they would not be among the
  // candidates.
  db->mCreateAttributeClasses();
  if (!db->m_classList) return out;
  for (AnalysisClass* c : *db->m_classList) {
    std::vector<GelSpots*> gels;
    // A null entry leaves gels empty and so drops out at the test below.
    if (c) db->mCollectGelSpotsOfClass(&gels, c->m_ID);
    if (!gels.empty()) out.push_back(c);
  }
  return out;
}

}  // namespace

// Groups without members are left out, since they would give rows with nothing to average. The
// panel takes this list once, in its constructor.
std::vector<int16_t> quan_config_group_ids(const MatchSet& experiment) {
  std::vector<int16_t> ids;
  for (int16_t id : experiment.mGetGroupIds())
    if (experiment.mCountMembersInGroup(id) > 0) ids.push_back(id);
  return ids;
}

int quan_config_class_count(MatchSet& experiment) { return int(classes_with_images(experiment).size()); }

// ---------------------------------------------------------------------------
// Components.

SpotQuanConfigPanelComponent::SpotQuanConfigPanelComponent(SpotQuanConfigPanel* panel, int32_t first_ident)
    : CPanelComponent(panel, first_ident), m_editor(panel) {
  // The ident range runs up to the attribute's pick button, for the group component too, although
  // that one builds no such button.
  m_lastIdent = first_ident + SQCC_ATTRIBUTE_PICK;
}

SpotQuanConfig& SpotQuanConfigPanelComponent::mConfig() const { return m_editor->mConfig(); }

void SpotQuanConfigPanelComponent::mCheckRadio(int32_t offset, bool on) {
  m_editor->mSetChecked(m_firstIdent + offset, on);
}

// Builds the part both components share and returns the colour frame, so that the gel component
// can add its own radios below the check box. The radio group ident is counted from m_firstIdent,
// which keeps the two components' radios from switching each other off.
PanelBuilder SpotQuanConfigPanelComponent::mBuildFrames(PanelBuilder& builder, int row_mode, int32_t frame_ident,
                                                       const char* all, const char* specified) {
  const int32_t f = m_firstIdent;
  PanelBuilder frame = builder.mAddPageFrame(frame_ident, row_mode, kComponentGroupValue);
  PanelBuilder selection = frame.mAddTitledFrame(f + SQCC_SELECTION, ROW_NEW, "Selection", TITLED_FRAME_ETCHED);
  selection.mAddRadioButton(f + SQCC_ALL, ROW_NEW, all, f + SQCC_SELECTION_RADIOS, 0);
  selection.mAddRadioButton(f + SQCC_SPECIFIED, ROW_NEW, specified, f + SQCC_SELECTION_RADIOS, 0);
  PanelBuilder colour = frame.mAddTitledFrame(f + SQCC_COLOR, ROW_NEW, "Color", TITLED_FRAME_ETCHED);
  colour.mAddCheckBox(f + SQCC_ENABLE, ROW_NEW, "enable", 0);
  return colour;
}

void SpotQuanConfigGelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  PanelBuilder colour = mBuildFrames(builder, row_mode, SQCP_GEL_FRAME, "All gels", "Currently displayed gels");
  colour.mAddRadioButton(f + SQCC_BY_GROUPS, ROW_NEW, "Replicate Groups", f + SQCC_COLOR_RADIOS, 0);
  colour.mAddRadioButton(f + SQCC_BY_ATTRIBUTE, ROW_NEW, "Attribute", f + SQCC_COLOR_RADIOS, 0);
  colour.mAddComboField(f + SQCC_ATTRIBUTE, f + SQCC_ATTRIBUTE_PICK, ROW_NEW, m_attribute, int(sizeof m_attribute),
                        kSqcpAttributeChars);
}

// Each known control changes the configuration first; then mUpdate brings the controls in line
// with it and the table is rebuilt, because these settings decide its rows, its colours and
// whether it has a third column. Other idents return early and leave the table alone.
int SpotQuanConfigGelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  SpotQuanConfig& c = mConfig();
  switch (event.ident - m_firstIdent) {
    case SQCC_ALL: c.m_displayMode = SQC_DISPLAY_ALL; break;
    case SQCC_SPECIFIED: c.m_displayMode = SQC_DISPLAY_SHOWN; break;
    case SQCC_ENABLE: c.m_colorize = m_editor->mIsChecked(event.ident) ? 1 : 0; break;
    case SQCC_BY_GROUPS: c.m_colorBase = SQC_COLOR_BY_GROUP; break;
    case SQCC_BY_ATTRIBUTE: c.m_colorBase = SQC_COLOR_BY_ATTRIBUTE; break;
    case SQCC_ATTRIBUTE_PICK: mChooseAttribute(&placement); break;
    default: return PANEL_GO_ON;
  }
  mUpdate();
  m_editor->mRebuildTable();
  return PANEL_GO_ON;
}

// Sets the controls from the configuration and never the other way round, so it can be called
// after any change to it.
int SpotQuanConfigGelComponent::mUpdate() {
  const SpotQuanConfig& c = mConfig();
  const int32_t f = m_firstIdent;
  const bool groups = m_editor->mHasGroups();
  const bool classes = m_editor->mHasClasses();
  mCheckRadio(c.m_displayMode == SQC_DISPLAY_SHOWN ? SQCC_SPECIFIED : SQCC_ALL, true);
  m_editor->mSetChecked(f + SQCC_ENABLE, c.m_colorize != 0);
  // Colouring needs something to colour by, so the box is usable only with groups or classes. The
  // choices below it also depend on the box being on: with groups but no classes, the group radio
  // is enabled and the attribute controls stay disabled.
  m_editor->mEnableControl(f + SQCC_ENABLE, groups || classes);
  const bool colouring = c.m_colorize != 0;
  m_editor->mEnableControl(f + SQCC_BY_GROUPS, colouring && groups);
  for (int32_t offset : {SQCC_BY_ATTRIBUTE, SQCC_ATTRIBUTE, SQCC_ATTRIBUTE_PICK})
    m_editor->mEnableControl(f + offset, colouring && classes);
  mCheckRadio(c.m_colorBase == SQC_COLOR_BY_ATTRIBUTE ? SQCC_BY_ATTRIBUTE : SQCC_BY_GROUPS, true);
  const SampleDatabase* db = m_editor->mDatabase();
  // An attribute the database doesn't know, or a missing database, leaves the field empty.
  const SampleAttribute* attribute = db ? db->mFindAttribute(c.m_colorAttributeId) : nullptr;
  copy_text(m_attribute, kSqcpAttributeChars, attribute ? attribute->mGetName() : std::string());
  m_editor->mRefreshControl(f + SQCC_ATTRIBUTE, false);
  return 0;
}

// Offers the attributes found for the experiment's samples. Picking one also switches the
// colouring to attributes; closing the chooser without a choice leaves the configuration as it
// was.
void SpotQuanConfigGelComponent::mChooseAttribute(PlacementDesc* placement) {
  MatchSet* experiment = m_editor->mExperiment();
  SampleDatabase* db = m_editor->mDatabase();
  std::vector<uint64_t> ids;
  if (db && experiment && experiment->m_item) {
    WsItemList items;
    SampleDatabase::mCollectSampleItems(items, experiment->m_item);
    db->mCollectAttributeIds(ids, items.mItems(), false);
  }
  std::vector<const SampleAttribute*> attributes;
  std::vector<std::string> names;
  // Without a database ids is empty, so db is not used here. Ids without an attribute are dropped
  // from both lists together, which keeps the chooser's index valid for attributes as well as for
  // names.
  for (uint64_t id : ids)
    if (const SampleAttribute* a = db->mFindAttribute(id)) {
      attributes.push_back(a);
      names.push_back(a->mGetName());
    }
  if (attributes.empty()) {
    alert_message(kSqcpNoAttributes, "", placement);
    return;
  }
  CComboBoxChooser chooser(names, m_editor, m_firstIdent + SQCC_ATTRIBUTE);
  const int chosen = chooser.mRunModal(0);
  if (chosen < 0 || std::size_t(chosen) >= attributes.size()) return;
  mConfig().m_colorAttributeId = attributes[std::size_t(chosen)]->m_ID;
  mConfig().m_colorBase = SQC_COLOR_BY_ATTRIBUTE;
}

void SpotQuanConfigGroupComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  mBuildFrames(builder, row_mode, SQCP_GROUP_FRAME, "All", "Specified");
}

// Choosing "All" checks every row and "Specified" clears them all, so the user starts picking from
// nothing. The rows themselves stay the same, so no rebuild is needed.
int SpotQuanConfigGroupComponent::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  SpotQuanConfig& c = mConfig();
  switch (event.ident - m_firstIdent) {
    case SQCC_ALL:
      mCheckRadio(SQCC_ALL, true);
      c.m_displayMode = SQC_DISPLAY_ALL;
      m_editor->mShowAllRows(true);
      break;
    case SQCC_SPECIFIED:
      c.m_displayMode = SQC_DISPLAY_SELECTED;
      m_editor->mShowAllRows(false);
      break;
    case SQCC_ENABLE: c.m_colorize = m_editor->mIsChecked(event.ident) ? 1 : 0; break;
    default: break;
  }
  return PANEL_GO_ON;
}

int SpotQuanConfigGroupComponent::mUpdate() {
  const SpotQuanConfig& c = mConfig();
  mCheckRadio(c.m_displayMode == SQC_DISPLAY_SELECTED ? SQCC_SPECIFIED : SQCC_ALL, true);
  m_editor->mSetChecked(m_firstIdent + SQCC_ENABLE, c.m_colorize != 0);
  return 0;
}

// The opposite direction to the radio events: a click in the table has changed the checks, and the
// radio and the display mode follow. It leaves the rows alone, or it would undo the user's click.
void SpotQuanConfigGroupComponent::mSetAllShown(bool all) {
  mCheckRadio(all ? SQCC_ALL : SQCC_SPECIFIED, true);
  mConfig().m_displayMode = all ? SQC_DISPLAY_ALL : SQC_DISPLAY_SELECTED;
}

// ---------------------------------------------------------------------------
// The editor.

SpotQuanConfigPanel::SpotQuanConfigPanel(MatchSet* experiment, const SpotQuanConfigManager* manager, bool editing)
    : m_experiment(experiment), m_item(experiment ? experiment->m_item : nullptr), m_manager(manager),
      m_editing(editing) {
  // A null experiment also gives a null item, so this test guards the dereferences below as well.
  if (!m_item) throw CTLException("The experiment has no workset item.");
  m_config.m_name = kSqcpNewName;
  m_groupIds = quan_config_group_ids(*experiment);
  m_classesWithImages = quan_config_class_count(*experiment);
  // A new configuration starts coloured by replicate group if there are any; when editing, the
  // defaults are left as they are.
  if (!editing && mHasGroups()) {
    m_config.m_colorBase = SQC_COLOR_BY_GROUP;
    m_config.m_colorize = 1;
  }
  m_gels = std::make_unique<SpotQuanConfigGelComponent>(this, SQCP_GEL_FIRST);
  m_groups = std::make_unique<SpotQuanConfigGroupComponent>(this, SQCP_GROUP_FIRST);
}

SpotQuanConfigPanel::~SpotQuanConfigPanel() {
  // The table and the components leave the panel before it goes.
  m_table.reset();
  m_gels.reset();
  m_groups.reset();
}

SampleDatabase* SpotQuanConfigPanel::mDatabase() const {
  return m_experiment ? sample_database_of(m_experiment->m_sampleDatabase.get()) : nullptr;
}

void SpotQuanConfigPanel::mLoadConfig(const SpotQuanConfig& config, const PlacementDesc* placement) {
  m_config = config;
  m_originalName = config.m_name;
  m_operands.clear();
  // Copied by value because mAccept clears the configuration's own operands; mAfterOpen reads this
  // copy to find which rows were chosen.
  for (const auto& o : config.m_oprndList) m_operands.push_back(*o);
  // An averaging base the experiment no longer has would give an empty table, so the user is told
  // and the configuration falls back to individual gels, all shown and uncoloured.
  if (m_config.m_avgMode == SQ_AVERAGE_OPERANDS) {
    const bool gone = (m_config.m_avgBase == SQC_AVG_BASE_GROUPS && !mHasGroups()) ||
                      (m_config.m_avgBase == SQC_AVG_BASE_CLASSES && !mHasClasses());
    if (gone) {
      alert_error(kSqcInvalidConfig, kSqcpResetDefaults, placement);
      m_config.m_avgMode = SQ_AVERAGE_NONE;
      m_config.m_colorize = 0;
      m_config.m_displayMode = SQC_DISPLAY_ALL;
    }
  }
  // A later switch to averaged bars starts from what the experiment has.
  if (m_config.m_avgMode == SQ_AVERAGE_NONE) {
    // Groups come before classes. This also catches the fallback above: a configuration averaging
    // classes, loaded where only groups exist, ends as individual with groups as its base. With
    // neither, the base stays as loaded.
    if (mHasGroups())
      m_config.m_avgBase = SQC_AVG_BASE_GROUPS;
    else if (mHasClasses())
      m_config.m_avgBase = SQC_AVG_BASE_CLASSES;
  }
}

void SpotQuanConfigPanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddValueLabel(SQCP_NAME_LABEL, ROW_NEW, "Name", kLabelGroup);
  b.mAddTextInput(SQCP_NAME, ROW_SAME, m_name, int(sizeof m_name), kSqcpNameChars);
  b.mAddValueLabel(SQCP_DESC_LABEL, ROW_NEW, "Description", kLabelGroup);
  b.mAddTextInput(SQCP_DESC, ROW_SAME, m_desc, int(sizeof m_desc), kSqcpDescVisible);
  PanelBuilder outer = b.mAddFrame(SQCP_MODE_OUTER, ROW_NEW);
  PanelBuilder mode = outer.mAddTitledFrame(SQCP_MODE_FRAME, ROW_NEW, "Quantification Mode", TITLED_FRAME_ETCHED);
  // Each mode's radio shows its component's page.
  mode.mAddRadioButton(SQCP_INDIVIDUAL, ROW_NEW, "Individual", kModeRadios, kModeGroup)->link_target = SQCP_GEL_FRAME;
  mode.mAddRadioButton(SQCP_AVERAGE, ROW_SAME, "Average", kModeRadios, kModeGroup)->link_target = SQCP_GROUP_FRAME;
  mode.mAddComboField(SQCP_BASE, SQCP_BASE_PICK, ROW_SAME, m_base, int(sizeof m_base), kSqcpBaseChars);
  // The two components side by side; only the one of the mode is shown.
  m_gels->mBuildControls(outer, ROW_NEW);
  m_groups->mBuildControls(outer, ROW_SAME);
  PanelBuilder side = b.mAddFrame(SQCP_TABLE_OUTER, ROW_SAME);
  PanelBuilder tableFrame = side.mAddFrame(SQCP_TABLE_FRAME, ROW_NEW);
  tableFrame.mElement()->min_width = kTableMinWidth;
  tableFrame.mElement()->align[0] = kTableAlignment;
  b.mAddDoneButton(SQCP_DONE, ROW_NEW, kButtonGroup, kButtonMargin);
  b.mAddCancelButton(SQCP_CANCEL, ROW_SAME, kButtonGroup, kButtonMargin);
  b.mAddHelpButton(SQCP_HELP, ROW_SAME, kButtonGroup, kButtonMargin);
  // Comes last because the table is put into SQCP_TABLE_FRAME, which has to exist by then.
  mRebuildTable();
}

void SpotQuanConfigPanel::mAfterBuild() {
  mSetTitle(kSqcpTitle);
  m_gels->mUpdate();
  m_groups->mUpdate();
  mUpdateControls();
}

void SpotQuanConfigPanel::mAfterOpen() {
  // A choice of groups or classes shows which of them were chosen.
  if (m_config.m_avgMode != SQ_AVERAGE_OPERANDS || m_config.m_displayMode != SQC_DISPLAY_SELECTED || !m_table) return;
  // The group table is built with every row checked, so rows not among the loaded operands are
  // unchecked here. Rows are matched by id and not by name, so a renamed group or class is still
  // found.
  for (int r = 0; r < m_table->mRowCount(); ++r) {
    const int64_t id = int64_t(m_table->mGetCellData(r, SQCP_COL_NAME));
    const bool chosen = std::any_of(m_operands.begin(), m_operands.end(),
                                    [id](const QuanConfigOperand& o) { return o.m_id == id; });
    m_table->mSetCellChecked(r, SQCP_COL_SHOW, chosen);
  }
}

// Takes the columns first, while CPanelTable is given the rows first.
void SpotQuanConfigPanel::mMakeTable(int columns, int rows) {
  m_table = std::make_unique<CPanelTable>(this, SQCP_TABLE_FIRST, rows, columns, kSqcpTableRows, &kTableSize);
}

// One row per listed gel. With no gels to list, or no window to take them from, m_table stays
// null, which the other methods test for.
void SpotQuanConfigPanel::mBuildGelTable() {
  const SpotQuanConfig& c = m_config;
  if (c.m_displayMode == SQC_DISPLAY_SHOWN && !m_experiment->m_displayWindow) return;
  // Colouring by attribute counts only once an attribute has been chosen; until then the table has
  // two columns and no colours.
  const bool colouring = c.m_colorize && !(c.m_colorBase == SQC_COLOR_BY_ATTRIBUTE && c.m_colorAttributeId == 0);
  const std::vector<int> members = listed_members(*m_experiment, c.m_displayMode);
  if (members.empty()) return;
  mMakeTable(colouring ? 3 : 2, int(members.size()));
  CPanelTable& t = *m_table;
  t.mSetColumnKind(SQCP_COL_COLOR, TABLE_CELL_TOGGLE);
  t.mSetCellText(TABLE_HEADER_ROW, SQCP_COL_COLOR, "Color");
  t.mSetColumnKind(SQCP_COL_GEL, TABLE_CELL_FIELD);
  t.mSetColumnWidth(SQCP_COL_GEL, kNameColumnWidth);
  t.mSetCellText(TABLE_HEADER_ROW, SQCP_COL_GEL, "Gel name");
  if (colouring) {
    t.mSetColumnKind(SQCP_COL_GROUP, TABLE_CELL_FIELD);
    t.mSetColumnWidth(SQCP_COL_GROUP, kGroupColumnWidth);
    t.mSetCellText(TABLE_HEADER_ROW, SQCP_COL_GROUP,
                   c.m_colorBase == SQC_COLOR_BY_ATTRIBUTE ? "Attribute" : "Replicate group");
  }
  SampleDatabase* db = mDatabase();
  for (int r = 0; r < int(members.size()); ++r) {
    // Rows count from 0 but hold member numbers: if the windows show members 3 and 1, row 0 is
    // member 3 and row 1 is member 1.
    const int m = members[std::size_t(r)];
    Wsitem* item = m_experiment->mGetMemberGspItem(m);
    t.mSetCellText(r, SQCP_COL_GEL, item ? item->mName().c_str() : "");
    if (!colouring) continue;
    const int colour = c.mGetMemberColor(*m_experiment, m);
    t.mSetCellData(r, SQCP_COL_COLOR, 0, uint32_t(colour));
    // A gel in the default colour belongs to no series, so its third column stays empty.
    if (colour == kSqDefaultColorTag) continue;
    std::string text;
    if (c.m_colorBase == SQC_COLOR_BY_ATTRIBUTE) {
      // A value id of 0 stands for no value and leaves the text empty; the same result covers an
      // unknown attribute and a gel without an item.
      const uint64_t value = db && db->mFindAttribute(c.m_colorAttributeId) && item
                                 ? db->mGetValueIdOfItem(item, c.m_colorAttributeId)
                                 : 0;
      if (value) text = db->mGetValueText(c.m_colorAttributeId, value);
    } else {
      const MatchSetMember* member = m_experiment->mGetMember(m);
      // A member outside any replicate group is listed under its own name.
      if (m_experiment->mMemberHasReplGroup(m))
        text = m_experiment->mGetMemberGroupName(m);
      else if (member)
        text = member->m_name;
    }
    t.mSetCellText(r, SQCP_COL_GROUP, text.c_str());
  }
}

void SpotQuanConfigPanel::mBuildGroupTable() {
  // The rows: every group or class there is; the configuration's own
  // operands say which of them are checked.
  std::vector<QuanConfigOperand> rows;
  if (m_config.m_avgBase == SQC_AVG_BASE_CLASSES) {
    int j = 0;
    for (const AnalysisClass* c : classes_with_images(*m_experiment)) {
      QuanConfigOperand o(SpotQuanTypes::SQ_OPERAND_CLASSES, int64_t(c->m_ID));
      o.mSetName(c->mGetName());
      // Classes are coloured by their place among those with images, so the colours can shift when
      // another class gains or loses its images.
      o.mSetColorTag(spot_quan_series_color(j++));
      rows.push_back(std::move(o));
    }
  } else {
    for (int16_t id : m_groupIds) {
      QuanConfigOperand o(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(id));
      std::string name = m_experiment->mGetGroupName(id);
      o.mSetName(name.empty() ? kSqcpUnknownGroup : name);
      // Groups are coloured by id and not by row: if only groups 1 and 3 have members, they get
      // series colours 1 and 3, and keep them when group 2 fills up.
      o.mSetColorTag(spot_quan_series_color(id));
      rows.push_back(std::move(o));
    }
  }
  if (rows.empty()) return;
  mMakeTable(3, int(rows.size()));
  CPanelTable& t = *m_table;
  t.mSetColumnKind(SQCP_COL_SHOW, TABLE_CELL_CHECK_BOX);
  t.mSetCellText(TABLE_HEADER_ROW, SQCP_COL_SHOW, "Show");
  t.mSetColumnKind(SQCP_COL_AVG_COLOR, TABLE_CELL_TOGGLE);
  t.mSetCellText(TABLE_HEADER_ROW, SQCP_COL_AVG_COLOR, "Color");
  t.mSetColumnKind(SQCP_COL_NAME, TABLE_CELL_FIELD);
  t.mSetColumnWidth(SQCP_COL_NAME, kNameColumnWidth);
  t.mSetCellText(TABLE_HEADER_ROW, SQCP_COL_NAME,
                 m_config.m_avgBase == SQC_AVG_BASE_CLASSES ? "Class name" : "Replicate group name");
  for (int r = 0; r < int(rows.size()); ++r) {
    const QuanConfigOperand& o = rows[std::size_t(r)];
    // The controls don't exist yet, so the check is set in the cell itself. All rows start
    // checked, which fits the "All" display mode that a switch to averaging sets.
    t.mCellSlot(r, SQCP_COL_SHOW)->get()->m_on = true;
    // The tag kept in the cell serves twice: mRebuildTable paints with it, and mAccept gives it to
    // the saved operand.
    t.mSetCellData(r, SQCP_COL_AVG_COLOR, 0, uint32_t(palette_find_nearest_color(nullptr, o.m_color)));
    t.mSetCellText(r, SQCP_COL_NAME, o.mGetName().c_str());
    // The 64-bit id is kept in two halves, high word first: id 0x100000002 is stored as 1 and 2.
    // mAfterOpen and mAccept read it back whole, so the name cell has to carry it for every row.
    t.mSetCellData(r, SQCP_COL_NAME, uint32_t(uint64_t(o.m_id) >> 32), uint32_t(uint64_t(o.m_id)));
  }
}

// Replaces the table by one for the current mode. The old controls are removed before the table
// object they belong to is destroyed. Checks made in the old table are lost, as the new one starts
// from the configuration.
void SpotQuanConfigPanel::mRebuildTable() {
  if (m_table && m_table->mIsBuilt()) mRemoveControl(SQCP_TABLE_FIRST);
  m_table.reset();
  if (m_config.m_avgMode == SQ_AVERAGE_OPERANDS)
    mBuildGroupTable();
  else
    mBuildGelTable();
  // Without the panel's record or the frame there is nowhere to put controls, so the table is kept
  // as data only.
  if (!m_table || !mGetRecord() || !pnl_find(mGetRecord(), SQCP_TABLE_FRAME)) return;
  PanelBuilder frame(this, SQCP_TABLE_FRAME);
  m_table->mBuildControls(frame, ROW_NEW);
  frame.mRefresh(false);
  for (int r = 0; r < m_table->mRowCount(); ++r) {
    const int column = m_config.m_avgMode == SQ_AVERAGE_OPERANDS ? int(SQCP_COL_AVG_COLOR) : int(SQCP_COL_COLOR);
    const uint64_t data = m_table->mGetCellData(r, column);
    // Cells without a colour, and every cell while colouring is off, are painted in the default
    // tag. The cell data is untouched, so turning colouring on again can bring the colours back.
    m_table->mSetCellColour(r, column, m_config.m_colorize && data ? int(data) : kSqDefaultColorTag, false);
  }
}

void SpotQuanConfigPanel::mShowAllRows(bool on) {
  // The gel table has no "Show" column, so the call does nothing outside averaging.
  if (!m_table || m_config.m_avgMode != SQ_AVERAGE_OPERANDS) return;
  for (int r = 0; r < m_table->mRowCount(); ++r) m_table->mSetCellChecked(r, SQCP_COL_SHOW, on);
}

// True without a table, as no row is then hidden. mOnControlEvent uses it after a click to decide
// between "All" and "Specified".
bool SpotQuanConfigPanel::mAllRowsShown() const {
  if (!m_table) return true;
  for (int r = 0; r < m_table->mRowCount(); ++r)
    if (!m_table->mIsCellChecked(r, SQCP_COL_SHOW)) return false;
  return true;
}

// Carries the name, the description, the mode and the base to the controls outside the two
// components, then repaints the colour column. mAfterBuild calls it after the components have
// updated their own controls.
void SpotQuanConfigPanel::mUpdateControls() {
  copy_text(m_name, kSqcpNameChars, m_config.m_name);
  mRefreshControl(SQCP_NAME, false);
  copy_text(m_desc, kSqcpDescChars, m_config.m_desc);
  mRefreshControl(SQCP_DESC, false);
  const bool either = mHasGroups() || mHasClasses();
  // Averaging needs at least one kind of base, but the pick button needs both, since with one kind
  // there is nothing to choose between.
  mEnableControl(SQCP_AVERAGE, either);
  mEnableControl(SQCP_BASE, either);
  mEnableControl(SQCP_BASE_PICK, mHasGroups() && mHasClasses());
  mSetChecked(m_config.m_avgMode == SQ_AVERAGE_OPERANDS ? SQCP_AVERAGE : SQCP_INDIVIDUAL, true);
  const char* base = kSqcpNoBase;
  if (either) base = m_config.m_avgBase == SQC_AVG_BASE_CLASSES ? kSqcpClasses : kSqcpGroups;
  copy_text(m_base, kSqcpBaseChars, base);
  mRefreshControl(SQCP_BASE, false);
  if (!m_table) return;
  const int column = m_config.m_avgMode == SQ_AVERAGE_OPERANDS ? int(SQCP_COL_AVG_COLOR) : int(SQCP_COL_COLOR);
  for (int r = 0; r < m_table->mRowCount(); ++r) {
    const uint64_t data = m_table->mGetCellData(r, column);
    m_table->mSetCellColour(r, column, m_config.m_colorize && data ? int(data) : kSqDefaultColorTag, true);
  }
}

void SpotQuanConfigPanel::mChooseBase() {
  if (!mHasGroups() || !mHasClasses()) return;
  CComboBoxChooser chooser({kSqcpGroups, kSqcpClasses}, this, SQCP_BASE);
  // The result is an index into the list above, so 0 has to stay groups and 1 classes. Any other
  // result, such as a cancelled choice, leaves the base and the table as they are.
  const int chosen = chooser.mRunModal(0);
  if (chosen == 0) m_config.m_avgBase = SQC_AVG_BASE_GROUPS;
  else if (chosen == 1) m_config.m_avgBase = SQC_AVG_BASE_CLASSES;
  else return;
  mRebuildTable();
}

bool SpotQuanConfigPanel::mNameIsFree() const {
  // When editing, the configuration may keep its own name, which the manager's list still holds.
  // Renaming "A" to "B" fails if "B" is taken, and a new configuration may not use any listed
  // name.
  if (m_editing && m_config.m_name == m_originalName) return true;
  if (!m_manager) return true;
  for (const auto& c : m_manager->m_configList)
    if (c->m_name == m_config.m_name) return false;
  return true;
}

bool SpotQuanConfigPanel::mAccept(const PlacementDesc* placement) {
  // The operands are built afresh from the checked rows at each attempt, so pressing "Done" again
  // after a rejected name doesn't add them twice. In individual mode none are left.
  m_config.mClearOperands();
  if (m_config.m_avgMode == SQ_AVERAGE_OPERANDS && m_table) {
    // The kind has to match the base the table was built for, because the cells hold only ids and
    // a group's id means nothing as a class.
    const int32_t kind = m_config.m_avgBase == SQC_AVG_BASE_GROUPS ? SpotQuanTypes::SQ_OPERAND_REPLICATES : SpotQuanTypes::SQ_OPERAND_CLASSES;
    for (int r = 0; r < m_table->mRowCount(); ++r) {
      if (!m_table->mIsCellChecked(r, SQCP_COL_SHOW)) continue;
      QuanConfigOperand o(kind, int64_t(m_table->mGetCellData(r, SQCP_COL_NAME)));
      const char* name = m_table->mGetCellText(r, SQCP_COL_NAME);
      o.mSetName(name ? name : "");
      o.mSetColorTag(int(m_table->mGetCellData(r, SQCP_COL_AVG_COLOR)));
      m_config.mAddOperand(o);
    }
  }
  if (!mNameIsFree()) {
    alert_error(kSqcpNameProblem, kSqcpNameUnique, placement);
    return false;
  }
  // Validity is tested last, when the operands and the name are final; a false result keeps the
  // panel open.
  return m_config.mIsValid(placement, false);
}

// Copies the edited text into the configuration at once, so that mAccept checks the name as typed.
int SpotQuanConfigPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.ident == SQCP_NAME) m_config.m_name = m_name;
  else if (event.ident == SQCP_DESC) m_config.m_desc = m_desc;
  return PANEL_GO_ON;
}

int SpotQuanConfigPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  // The components have handled their own controls.
  if (m_gels->mOwnsControl(event.ident) || m_groups->mOwnsControl(event.ident)) return PANEL_GO_ON;
  if (m_table && m_table->mOwnsControl(event.ident)) {
    // Only a click in the "Show" column can change the selection. With three rows checked,
    // clearing one switches to "Specified", and checking it again switches back to "All".
    if (m_table->mWasCellClicked() && m_table->mGetClickedColumn() == SQCP_COL_SHOW &&
        m_config.m_avgMode == SQ_AVERAGE_OPERANDS && m_config.m_avgBase != 0)
      m_groups->mSetAllShown(mAllRowsShown());
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case SQCP_INDIVIDUAL:
      m_config.m_avgMode = SQ_AVERAGE_NONE;
      // The display mode is reset because its restricted values differ between the modes: shown
      // gels here, selected operands when averaging. It has to be set before the rebuild, which
      // picks the gels by it.
      m_config.m_displayMode = SQC_DISPLAY_ALL;
      mRebuildTable();
      m_gels->mUpdate();
      break;
    case SQCP_AVERAGE:
      m_config.m_avgMode = SQ_AVERAGE_OPERANDS;
      m_config.m_displayMode = SQC_DISPLAY_ALL;
      mRebuildTable();
      m_groups->mUpdate();
      break;
    case SQCP_BASE_PICK: mChooseBase(); break;
    case SQCP_DONE:
      // A refused configuration leaves the panel open with the user's entries in place.
      if (!mAccept(&placement)) break;
      mSetModalResult(0);
      return PANEL_END_MODAL;
    // The working copy may have been changed by now, so the result code is what tells the caller
    // not to take it.
    case SQCP_CANCEL: mSetModalResult(PANEL_RESULT_CLOSED); return PANEL_END_MODAL;
    case SQCP_HELP: guide_services().mShowHelpTopic(kSqcpEditorHelpTopic); break;
    default: break;
  }
  return PANEL_GO_ON;
}
