// The edit panel's attributes page: the distinct samples of the member gels
// with their values of the attribute shown. Every action changes the
// working copy's sample database at once and rebuilds the list from it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_select_comp.h"
#include "experiment/creation/wizard_gel_pages.h"
#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/sample_panels.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"

namespace {

constexpr int kAttributeListRows = 12;
constexpr int kSampleColumnChars = 40;
constexpr int kValueColumnChars = 30;
constexpr int kAttributeValueChars = 24;
constexpr int kAttributeNameVisibleChars = 30;
constexpr const char* kSampleTitle = "Sample";
constexpr const char* kNoAttributeTitle = "n/a";
constexpr const char* kAttributeLabel = "Attribute:";
constexpr const char* kDuplicateAttribute = "Attribute already in Sample Database";
constexpr const char* kUniqueAttributes = "Attributes must have unique names";
constexpr const char* kEnterValue = "Enter Attribute Value";
constexpr const char* kValueLabel = "Attribute Value";

// Text without a leading number gives 0, which this page uses throughout as "no key".
uint64_t key_of(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

// Entries that give 0 are dropped: {"7", "", "12"} becomes {7, 12}. The result can be shorter than
// the input, so the two must not be indexed side by side. Order and duplicates are kept.
std::vector<uint64_t> keys_of(const std::vector<std::string>& texts) {
  std::vector<uint64_t> keys;
  for (const std::string& t : texts)
    if (uint64_t k = key_of(t)) keys.push_back(k);
  return keys;
}

// The size must be at least 1, since size - 1 would wrap around for 0. Longer text is cut to leave
// room for the terminator: "Temperature" in 8 bytes becomes "Tempera".
void copy_text(char* buffer, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

ExperimentCompAttribute::ExperimentCompAttribute(CPanel* panel, int32_t firstIdent) : ExperimentComp(panel, firstIdent) {
  // mRebuildList passes this limit to the list as the last ident it may use for its own controls.
  m_lastIdent = firstIdent + EXP_PAGE_IDENT_RANGE;
}

ExperimentCompAttribute::~ExperimentCompAttribute() = default;

// Looked up on each call and not kept, so the page follows a change of configuration or
// experiment. Null when either is missing, which every caller has to test.
SampleDatabase* ExperimentCompAttribute::mDatabase() const {
  const ExperimentConfiguration* c = mGetConfiguration();
  MatchSet* experiment = c ? c->mGetExperiment() : nullptr;
  return experiment ? sample_database_of(experiment->m_sampleDatabase.get()) : nullptr;
}

std::vector<uint64_t> ExperimentCompAttribute::mAttributesInUse() const {
  const ExperimentConfiguration* c = mGetConfiguration();
  return c ? keys_of(c->mGetAttributeKeys()) : std::vector<uint64_t>{};
}

// The row data are the sample keys that mRebuildList stored. A rebuild replaces the list and its
// rows, so the actions collect the selection before they change anything.
std::vector<uint64_t> ExperimentCompAttribute::mSelectedSamples() const {
  std::vector<uint64_t> samples;
  for (int row = 0; m_list && row < m_list->mRowCount(); ++row)
    if (m_list->mIsSelected(row)) samples.push_back(uint64_t(m_list->mGetRowData(row)));
  return samples;
}

// The idents are offsets from m_firstIdent, which mOnControlEvent subtracts again to tell the
// buttons apart. The list frame is left empty here; mRebuildList puts the list into it.
void ExperimentCompAttribute::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int buttons = mGetButtonSizeGroup();
  PanelBuilder page = builder.mAddFrame(0, row_mode);
  PanelBuilder head = page.mAddFrame(0, ROW_NEW);
  head.mAddLabel(f + EXP_ATTRIBUTE_LABEL, ROW_NEW, kAttributeLabel);
  head.mAddComboField(f + EXP_ATTRIBUTE_NAME, f + EXP_ATTRIBUTE_PICK, ROW_SAME, m_attributeName,
                      kExpAttributeNameSize, kAttributeNameVisibleChars);
  head.mAddButton(f + EXP_ATTRIBUTE_ADD, ROW_SAME, "Add", buttons);
  head.mAddButton(f + EXP_ATTRIBUTE_EDIT, ROW_SAME, "Edit", buttons);
  PanelBuilder body = page.mAddFrame(0, ROW_NEW);
  body.mAddFrame(f + EXP_ATTRIBUTE_LIST_FRAME, ROW_NEW);
  PanelBuilder side = body.mAddFrame(0, ROW_SAME);
  side.mAddButton(f + EXP_ATTRIBUTE_GROUP, ROW_NEW, "Group", buttons);
  side.mAddButton(f + EXP_ATTRIBUTE_UNGROUP, ROW_NEW, "Ungroup", buttons);
}

void ExperimentCompAttribute::mRebuildList() {
  // The old list is cleared and destroyed before the new one is made. Without the reset,
  // make_unique would build the new list while the old one still existed with the same idents.
  if (m_list) m_list->mSaveSizeAndClear();
  m_list.reset();
  const SampleDatabase* database = mDatabase();
  // Key 0 or a key unknown to the database leaves this null; the list then shows the sample names
  // alone, under the value title "n/a".
  const SampleAttribute* attribute = database && m_attributeKey ? database->mFindAttribute(m_attributeKey) : nullptr;
  m_list = std::make_unique<CMultiSelectList>(mPanel(), m_firstIdent + EXP_PAGE_LIST, kAttributeListRows,
                                              kSampleColumnChars + kValueColumnChars, true, 0);
  m_list->mSetLastOwnIdent(m_lastIdent);
  m_list->mSetFixedHeader(true);
  m_list->mSetHeaderRow(true);
  m_list->mAddColumn(kSampleColumnChars, kSampleTitle);
  const std::string title = attribute ? attribute->mGetName() : std::string(kNoAttributeTitle);
  m_list->mAddColumn(kValueColumnChars, title.c_str());
  const ExperimentConfiguration* c = mGetConfiguration();
  if (database && c)
    for (uint64_t key : keys_of(c->mGetSampleKeys())) {
      // The configuration may name samples that the database does not hold; they get no row.
      const AnalysisSample* sample = database->mFindSample(key);
      if (!sample) continue;
      std::string text = sample->mGetName();
      // The tab separates the columns: a sample Control with the value 5 gives "Control\t5".
      if (attribute) text += "\t" + sample->mGetValueText(m_attributeKey);
      m_list->mAddRowWithData(text.c_str(), 0, int64_t(key));
    }
  pnl* record = mPanel()->mGetRecord();
  const int32_t frame = m_firstIdent + EXP_ATTRIBUTE_LIST_FRAME;
  // Without a record or the frame, the list object stays filled but has no controls.
  if (!record || !pnl_find(record, frame)) return;
  PanelBuilder builder(mPanel(), frame);
  m_list->mBuildControls(builder, ROW_NEW);
  builder.mRefresh(false);
}

void ExperimentCompAttribute::mOnEnter() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c || !mDatabase()) return;
  // The sync comes before the attribute and sample keys are read, so that both the default
  // attribute and the list are taken from the configuration after it.
  c->mSyncSampleImages();
  // An attribute chosen earlier is kept when the user comes back to the page; only an unset key
  // falls back to the first attribute in use.
  if (m_attributeKey == 0)
    if (const std::vector<uint64_t> inUse = mAttributesInUse(); !inUse.empty()) m_attributeKey = inUse.front();
  mRebuildList();
}

void ExperimentCompAttribute::mShowName() {
  const SampleDatabase* database = mDatabase();
  const SampleAttribute* attribute = database && m_attributeKey ? database->mFindAttribute(m_attributeKey) : nullptr;
  // A key whose attribute is gone from the database is reset to 0, so the page does not go on
  // working with it.
  if (!attribute) m_attributeKey = 0;
  copy_text(m_attributeName, sizeof m_attributeName, attribute ? attribute->mGetName() : std::string());
  if (mPanel()->mGetRecord() && pnl_find(mPanel()->mGetRecord(), m_firstIdent + EXP_ATTRIBUTE_NAME))
    mPanel()->mRefreshControl(m_firstIdent + EXP_ATTRIBUTE_NAME, false);
}

// mShowName has to run first: it may reset m_attributeKey, on which the states of Group, Ungroup
// and Edit depend.
int ExperimentCompAttribute::mUpdate() {
  mShowName();
  const bool selected = m_list && m_list->mCountSelected() > 0;
  const ExperimentConfiguration* c = mGetConfiguration();
  const bool samples = c && !c->mGetSampleKeys().empty();
  auto enable = [&](int32_t offset, bool on) { mPanel()->mEnableControl(m_firstIdent + offset, on); };
  enable(EXP_ATTRIBUTE_GROUP, selected && m_attributeKey != 0);
  enable(EXP_ATTRIBUTE_UNGROUP, selected && m_attributeKey != 0);
  // With a single attribute in use the chooser would have nothing else to offer, so picking needs
  // at least two.
  enable(EXP_ATTRIBUTE_PICK, mAttributesInUse().size() > 1);
  enable(EXP_ATTRIBUTE_EDIT, m_attributeKey != 0);
  enable(EXP_ATTRIBUTE_ADD, mDatabase() && samples);
  return 0;
}

int ExperimentCompAttribute::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  const PlacementDesc here = mPanel()->mPlacementOverPanel();
  // The list has seen the event first; a double click on a row groups.
  if (m_list && m_list->mOwnsControl(event.ident)) {
    // A double click may show in the event's kind or only in the list's own flag, so both are
    // asked. Events of the list end here and do not reach the buttons' switch.
    if ((event.kind == CE_DOUBLE_CLICK || m_list->mWasDoubleClick()) && m_attributeKey != 0) mGroupSelected(here);
    return PANEL_GO_ON;
  }
  if (event.kind != CE_ACTION) return PANEL_GO_ON;
  switch (event.ident - m_firstIdent) {
    case EXP_ATTRIBUTE_PICK: mPickAttribute(); break;
    case EXP_ATTRIBUTE_ADD: mAddAttribute(here); break;
    case EXP_ATTRIBUTE_EDIT: mEditAttribute(here); break;
    case EXP_ATTRIBUTE_GROUP: mGroupSelected(here); break;
    case EXP_ATTRIBUTE_UNGROUP: mUngroupSelected(); break;
    default: break;
  }
  return PANEL_GO_ON;
}

// Drag events with neither the press nor the release bit are passed over, so the buttons are not
// updated all through a drag.
int ExperimentCompAttribute::mOnDragEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // A click on a row comes as a drag, after which the panel does not update
  // its components: the buttons follow the selection here.
  if (m_list && m_list->mOwnsControl(event.ident) && (event.extra & (CE_DRAG_PRESS | CE_DRAG_RELEASE))) mUpdate();
  return PANEL_GO_ON;
}

void ExperimentCompAttribute::mPickAttribute() {
  const SampleDatabase* database = mDatabase();
  if (!database) return;
  std::vector<uint64_t> ids;
  std::vector<std::string> names;
  // Both vectors are filled together, so a chosen row leads back to its key. With keys 4, 9 and 11
  // in use and 9 not found, ids is {4, 11} and choice 1 gives 11.
  for (uint64_t id : mAttributesInUse())
    if (const SampleAttribute* a = database->mFindAttribute(id)) {
      ids.push_back(id);
      names.push_back(a->mGetName());
    }
  if (names.empty()) return;
  CComboBoxChooser chooser(names, mPanel(), m_firstIdent + EXP_ATTRIBUTE_NAME);
  const int chosen = chooser.mRunModal(0);
  // A negative result means that nothing was chosen; the attribute shown then stays as it was.
  if (chosen < 0 || std::size_t(chosen) >= ids.size()) return;
  m_attributeKey = ids[std::size_t(chosen)];
  mRebuildList();
}

void ExperimentCompAttribute::mAddAttribute(const PlacementDesc& placement) {
  SampleDatabase* database = mDatabase();
  if (!database) return;
  AttributeEntryPanel panel(database, true, false);
  panel.mSetPlacement(&placement);
  if (panel.mRunModal(0) != 0) return;
  SampleAttribute* attribute = panel.mFindAttribute();
  // Three cases follow: an attribute the members already use is refused with an alert, one that
  // exists but is not in use is updated and taken up, and an unknown one is created. The first
  // returns before anything is changed.
  if (attribute) {
    const std::vector<uint64_t> inUse = mAttributesInUse();
    if (std::find(inUse.begin(), inUse.end(), attribute->m_ID) != inUse.end()) {
      alert_show(kDuplicateAttribute, kUniqueAttributes, &placement);
      return;
    }
    // An attribute no sample of the members uses is taken up again.
    panel.mUpdateAttribute(attribute->m_ID);
  } else {
    attribute = panel.mCreateAttribute();
  }
  if (!attribute) return;
  // The loop runs over the whole sample list of the database, not just the samples this page lists
  // or the selected ones.
  for (AnalysisSample* sample : *database->m_sampleList)
    if (sample) sample->mAddAttributeId(attribute->m_ID);
  database->mSetModified();
  // The new attribute becomes the one shown, and this must precede the rebuild, which takes the
  // column title and values from m_attributeKey.
  m_attributeKey = attribute->m_ID;
  m_changed = true;
  mRebuildList();
}

void ExperimentCompAttribute::mEditAttribute(const PlacementDesc& placement) {
  SampleDatabase* database = mDatabase();
  const SampleAttribute* attribute = database && m_attributeKey ? database->mFindAttribute(m_attributeKey) : nullptr;
  if (!attribute) return;
  AttributeEntryPanel panel(database, false, true);
  panel.mShowAttribute(*attribute);
  panel.mSetPlacement(&placement);
  if (panel.mRunModal(0) != 0) return;
  // The attribute keeps its key, so m_attributeKey stays valid. The rebuild brings a new name into
  // the column title, and the name field follows with the next mUpdate.
  panel.mUpdateAttribute(m_attributeKey);
  m_changed = true;
  mRebuildList();
}

void ExperimentCompAttribute::mGroupSelected(const PlacementDesc& placement) {
  SampleDatabase* database = mDatabase();
  SampleAttribute* attribute = database && m_attributeKey ? database->mFindAttribute(m_attributeKey) : nullptr;
  const std::vector<uint64_t> samples = mSelectedSamples();
  if (!attribute || samples.empty()) return;
  // The texts of the attribute's existing values are handed to the question, next to an empty
  // initial text.
  std::vector<std::string> values;
  for (uint32_t i = 0; i < attribute->mValueCount(); ++i)
    if (const AttributeValue* v = attribute->mValueAt(i)) values.push_back(v->mGetText());
  std::string text;
  if (!experiment_ask_text(kEnterValue, kValueLabel, kAttributeValueChars, "", values, &placement, text)) return;
  // The value is added once, after the user has answered and before the loop, so all selected
  // samples get the same value id. A cancelled question leaves the attribute untouched.
  const uint64_t value = attribute->mAddValue(text);
  for (uint64_t key : samples)
    if (AnalysisSample* sample = database->mFindSample(key)) sample->mSetValue(m_attributeKey, value);
  database->mSetModified();
  m_changed = true;
  mRebuildList();
}

// Takes the value of the shown attribute from the selected samples only. The attribute itself
// stays in the database and stays the one shown, so the samples can be grouped again at once.
void ExperimentCompAttribute::mUngroupSelected() {
  SampleDatabase* database = mDatabase();
  const std::vector<uint64_t> samples = mSelectedSamples();
  if (!database || !m_attributeKey || samples.empty()) return;
  for (uint64_t key : samples)
    if (AnalysisSample* sample = database->mFindSample(key)) sample->mRemoveValue(m_attributeKey);
  database->mSetModified();
  m_changed = true;
  mRebuildList();
}
