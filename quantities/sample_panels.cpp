/*
 * Implements two entry panels, one for attributes and one for samples, on a common base. The base
 * builds the name row and the buttons, checks the name and lets the user pick an existing
 * component; the derived panels supply the further fields and the lookups in the database. While a
 * panel is open, typing and choosing change only its character buffers. Done merely checks the
 * name and ends the panel with result 0, and Cancel ends it with PANEL_RESULT_CLOSED. The create
 * and update methods, which no button calls, then carry the buffers into the database.
 */
#include "quantities/sample_panels.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/date_time.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "quantities/sample_database.h"
#include "window/menus/guide_panels.h"

namespace {

constexpr int32_t kEntryLabelGroup = 1;
constexpr int32_t kEntryButtonGroup = 2;
constexpr int32_t kEntryButtonFrame = 199;
constexpr int kEntryButtonMargin = 10;
// The visible widths are separate from the buffer sizes, which are what limit the text an input
// can hold.
constexpr int kEntryVisibleChars = 30;
constexpr int kEntryDateVisibleChars = 20;

}  // namespace

// The size counts the terminator: with size 8, a text of 10 bytes is cut to 7. A null buffer or a
// size of 0 or less is left alone, which also keeps size - 1 from turning into a huge unsigned
// number.
void sample_copy_to_buffer(char* buffer, int size, const std::string& text) {
  if (!buffer || size <= 0) return;
  const std::size_t n = std::min(text.size(), std::size_t(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// ---------------------------------------------------------------------------
// What both panels share.

SampleEntryPanel::SampleEntryPanel(SampleDatabase* database, bool isNew, bool uniqueNames,
                                   std::optional<std::vector<uint64_t>> choices, const Layout& layout)
    : m_database(database), m_isNew(isNew), m_uniqueNames(uniqueNames), m_choices(std::move(choices)),
      m_layout(layout) {}

// The buffer belongs to the derived panel and is edited in place by the input, so it must live as
// long as the panel.
void SampleEntryPanel::mBuildNameRow(PanelBuilder& builder, char* buffer, int size) {
  builder.mAddValueLabel(m_layout.nameLabel, ROW_NEW, "Name", kEntryLabelGroup);
  builder.mAddTextInput(m_layout.name, ROW_SAME, buffer, size, kEntryVisibleChars);
  // m_choices has three states: no value gives no chooser button, an empty list gives a button
  // that mAfterOpen disables, and a filled list gives one that can be used.
  if (m_choices) builder.mAddIconButton(m_layout.choose, ROW_SAME, "", kSampleChooserIcon, 0);
}

void SampleEntryPanel::mBuildButtons(PanelBuilder& builder) {
  PanelBuilder buttons = builder.mAddFrame(kEntryButtonFrame, ROW_NEW);
  buttons.mAddDoneButton(m_layout.done, ROW_SAME, kEntryButtonGroup, kEntryButtonMargin);
  buttons.mAddCancelButton(m_layout.cancel, ROW_SAME, kEntryButtonGroup, kEntryButtonMargin);
  buttons.mAddHelpButton(m_layout.help, ROW_SAME, kEntryButtonGroup, kEntryButtonMargin);
}

void SampleEntryPanel::mAfterBuild() {
  mSetTitle(mTitle());
  mSetDefaultControl(m_layout.done);
  mSetCancelControl(m_layout.cancel);
}

void SampleEntryPanel::mAfterOpen() {
  if (m_choices) mEnableControl(m_layout.choose, !m_choices->empty());
  mRefreshInputs();
}

// mShowComponent only writes the buffers. This brings the input controls in line with them, on
// opening and after a choice.
void SampleEntryPanel::mRefreshInputs() {
  for (int32_t ident : mInputs()) mRefreshControl(ident, false);
}

// An empty name is always refused. With unique names, a name already in the database passes only
// if its holder is the component being shown. With component 7 "Age" on show, "Age" finds 7 and
// passes, while "Sex", held by 9, is refused. A m_shownId of 0 means nothing is shown, so every
// name in use is refused.
bool SampleEntryPanel::mIsValid() const {
  const std::string name = mNameText();
  if (name.empty()) return false;
  if (!m_uniqueNames || !m_database) return true;
  const SampleDatabaseNamedComponent* holder = mFindNamed(name);
  return !holder || (m_shownId != 0 && holder->m_ID == m_shownId);
}

// Offers the components in m_choices and copies the chosen one into the buffers, which also makes
// its ID the shown one. Its name therefore passes mIsValid afterwards.
void SampleEntryPanel::mChoose() {
  const PlacementDesc placement = mPlacementOverPanel();
  if (!m_choices || m_choices->empty() || !m_database) {
    alert_show(kSampleNoSelectionText, nullptr, &placement);
    return;
  }
  std::vector<const SampleDatabaseNamedComponent*> offered;
  std::vector<std::string> names;
  // IDs the database no longer finds are skipped. The two vectors stay parallel, so the chooser's
  // index leads to the right component even when two share a name.
  for (uint64_t id : *m_choices)
    if (const SampleDatabaseNamedComponent* c = mFindById(id)) {
      offered.push_back(c);
      names.push_back(c->mGetName());
    }
  if (offered.empty()) {
    alert_show(kSampleNoSelectionText, nullptr, &placement);
    return;
  }
  CComboBoxChooser chooser(names, this, m_layout.name);
  const int chosen = chooser.mRunModal(0);
  // An index outside the list means that nothing was chosen, and the buffers keep what the user
  // had typed.
  if (chosen < 0 || std::size_t(chosen) >= offered.size()) return;
  mShowComponent(*offered[std::size_t(chosen)]);
  mRefreshInputs();
}

// The idents come from m_layout, so they are not constants and cannot be the cases of a switch.
// Done with an invalid name shows the panel's own message and leaves it open with the input kept.
int SampleEntryPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  if (event.ident == m_layout.choose) {
    mChoose();
  } else if (event.ident == m_layout.done) {
    if (mIsValid()) {
      mSetModalResult(0);
      return PANEL_END_MODAL;
    }
    alert_show(m_layout.invalidText, nullptr, &placement);
  } else if (event.ident == m_layout.cancel) {
    mSetModalResult(PANEL_RESULT_CLOSED);
    return PANEL_END_MODAL;
  } else if (event.ident == m_layout.help) {
    guide_services().mShowHelpTopic(mHelpTopic());
  }
  return PANEL_GO_ON;
}

// ---------------------------------------------------------------------------
// Attributes.

AttributeEntryPanel::AttributeEntryPanel(SampleDatabase* database, bool isNew, bool uniqueNames,
                                         std::optional<std::vector<uint64_t>> choices)
    : SampleEntryPanel(database, isNew, uniqueNames, std::move(choices),
                       {AEP_NAME_LABEL, AEP_NAME, AEP_CHOOSE, AEP_DONE, AEP_CANCEL, AEP_HELP, kAepTitleNew, kAepTitleEdit,
                        kAepHelpNew, kAepHelpEdit, kAepInvalidText}) {}

void AttributeEntryPanel::mBuildControls() {
  PanelBuilder b(this);
  mBuildNameRow(b, m_name, int(sizeof m_name));
  b.mAddValueLabel(AEP_DESCRIPTION_LABEL, ROW_NEW, "Description", kEntryLabelGroup);
  b.mAddTextInput(AEP_DESCRIPTION, ROW_SAME, m_description, int(sizeof m_description), kEntryVisibleChars);
  mBuildButtons(b);
}

void AttributeEntryPanel::mShowAttribute(const SampleAttribute& attribute) { mShowComponent(attribute); }

// Text longer than its buffer is cut. The ID is kept along with the text so that mIsValid can tell
// the component's own name from one that is taken.
void AttributeEntryPanel::mShowComponent(const SampleDatabaseNamedComponent& component) {
  sample_copy_to_buffer(m_name, int(sizeof m_name), component.mGetName());
  sample_copy_to_buffer(m_description, int(sizeof m_description), component.mGetDescription());
  m_shownId = component.m_ID;
}

SampleDatabaseNamedComponent* AttributeEntryPanel::mFindNamed(const std::string& name) const {
  return m_database ? m_database->mFindAttributeByName(name) : nullptr;
}

SampleDatabaseNamedComponent* AttributeEntryPanel::mFindById(uint64_t id) const {
  return m_database ? m_database->mFindAttribute(id) : nullptr;
}

// Searches by the name now in the buffer, so the result follows what the user typed or chose and
// is null if no attribute has that name.
SampleAttribute* AttributeEntryPanel::mFindAttribute() const {
  return m_database ? m_database->mFindAttributeByName(m_name) : nullptr;
}

// Does not check the name itself; that happens in mIsValid when Done is pressed. Without a
// database the result is null.
SampleAttribute* AttributeEntryPanel::mCreateAttribute() {
  if (!m_database) return nullptr;
  SampleAttribute* attribute = m_database->mCreateAttribute(m_name);
  attribute->mSetDescription(m_description);
  return attribute;
}

// The id given by the caller, not m_shownId, picks the attribute to change. An unknown id returns
// before the database is marked as modified.
void AttributeEntryPanel::mUpdateAttribute(uint64_t id) {
  SampleAttribute* attribute = m_database ? m_database->mFindAttribute(id) : nullptr;
  if (!attribute) return;
  attribute->mSetName(m_name);
  attribute->mSetDescription(m_description);
  m_database->mSetModified();
}

// ---------------------------------------------------------------------------
// Samples.

SampleDetailPanel::SampleDetailPanel(SampleDatabase* database, bool isNew, bool uniqueNames,
                                     std::optional<std::vector<uint64_t>> choices)
    : SampleEntryPanel(database, isNew, uniqueNames, std::move(choices),
                       {SMPL_NAME_LABEL, SMPL_NAME, SMPL_CHOOSE, SMPL_DONE, SMPL_CANCEL, SMPL_HELP, kSmplTitleNew, kSmplTitleEdit,
                        kSmplHelpNew, kSmplHelpEdit, kSmplInvalidText}) {
  // A new sample starts with the current date filled in. When editing, the date comes from the
  // sample through mShowComponent.
  if (isNew) sample_copy_to_buffer(m_date, int(sizeof m_date), tm_format_now(kSmplNewDateFlags));
}

void SampleDetailPanel::mBuildControls() {
  PanelBuilder b(this);
  mBuildNameRow(b, m_name, int(sizeof m_name));
  // One entry for each label and input below the name. The table is gone after the loop, but the
  // buffers it points to are members of the panel.
  struct Row {
    int32_t label, input;
    const char* text;
    char* buffer;
    int size, visible;
  };
  for (const Row& r : {Row{SMPL_DESCRIPTION_LABEL, SMPL_DESCRIPTION, "Description", m_description,
                           int(sizeof m_description), kEntryVisibleChars},
                       Row{SMPL_INDIVIDUAL_LABEL, SMPL_INDIVIDUAL, "Individual", m_individual, int(sizeof m_individual),
                           kEntryVisibleChars},
                       Row{SMPL_BARCODE_LABEL, SMPL_BARCODE, "Barcode", m_barcode, int(sizeof m_barcode), kEntryVisibleChars},
                       Row{SMPL_DATE_LABEL, SMPL_DATE, "Date", m_date, int(sizeof m_date), kEntryDateVisibleChars}}) {
    b.mAddValueLabel(r.label, ROW_NEW, r.text, kEntryLabelGroup);
    b.mAddTextInput(r.input, ROW_SAME, r.buffer, r.size, r.visible);
  }
  mBuildButtons(b);
}

void SampleDetailPanel::mShowSample(const AnalysisSample& sample) { mShowComponent(sample); }

// The base hands over components by their common type. Anything that is not a sample is ignored,
// leaving the buffers and the shown ID as they were.
void SampleDetailPanel::mShowComponent(const SampleDatabaseNamedComponent& component) {
  const auto* sample = dynamic_cast<const AnalysisSample*>(&component);
  if (!sample) return;
  sample_copy_to_buffer(m_name, int(sizeof m_name), sample->mGetName());
  sample_copy_to_buffer(m_description, int(sizeof m_description), sample->mGetDescription());
  sample_copy_to_buffer(m_individual, int(sizeof m_individual), sample->mGetIndividual());
  sample_copy_to_buffer(m_barcode, int(sizeof m_barcode), sample->mGetBarcode());
  // The date is edited as text: it is formatted from m_acqDate here, and mApplyDetails passes the
  // text to mSetDate.
  sample_copy_to_buffer(m_date, int(sizeof m_date), tm_format(sample->m_acqDate, kSmplShownDateFlags));
  m_shownId = sample->m_ID;
}

SampleDatabaseNamedComponent* SampleDetailPanel::mFindNamed(const std::string& name) const {
  return m_database ? m_database->mFindSampleByName(name) : nullptr;
}

SampleDatabaseNamedComponent* SampleDetailPanel::mFindById(uint64_t id) const {
  return m_database ? m_database->mFindSample(id) : nullptr;
}

AnalysisSample* SampleDetailPanel::mFindSample() const {
  return m_database ? m_database->mFindSampleByName(m_name) : nullptr;
}

// Shared by creating and updating. The name is left out because mCreateSample gives it to the
// database on creation and mUpdateSample sets it separately.
void SampleDetailPanel::mApplyDetails(AnalysisSample& sample) const {
  sample.mSetDescription(m_description);
  sample.mSetIndividual(m_individual);
  sample.mSetBarcode(m_barcode);
  sample.mSetDate(m_date);
}

// Returns the new sample's ID, or 0 when there is no database.
uint64_t SampleDetailPanel::mCreateSample() {
  if (!m_database) return 0;
  AnalysisSample* sample = m_database->mCreateSample(m_name);
  mApplyDetails(*sample);
  return sample->m_ID;
}

// Like mUpdateAttribute, it writes every field, changed or not, and does nothing for an id the
// database does not find.
void SampleDetailPanel::mUpdateSample(uint64_t id) {
  AnalysisSample* sample = m_database ? m_database->mFindSample(id) : nullptr;
  if (!sample) return;
  sample->mSetName(m_name);
  mApplyDetails(*sample);
  m_database->mSetModified();
}
