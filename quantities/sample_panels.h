// The two small dialogs of the sample database: SampleDetailPanel enters a
// new sample or edits one (name, description, individual, barcode, date),
// AttributeEntryPanel an attribute (name, description). Each may offer a
// list of existing samples or attributes to start from. They run modally
// and answer 0 after Done with valid input, -2 after Cancel; the caller then
// asks the panel to find, create or update the component.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class AnalysisSample;
class PanelBuilder;
class SampleAttribute;
class SampleDatabase;
class SampleDatabaseNamedComponent;

enum : int32_t {
  AEP_NAME_LABEL = 101,
  AEP_NAME = 102,
  AEP_CHOOSE = 103,
  AEP_DESCRIPTION_LABEL = 104,
  AEP_DESCRIPTION = 105,
  AEP_DONE = 106,
  AEP_CANCEL = 107,
  AEP_HELP = 108,
};

enum : int32_t {
  SMPL_NAME_LABEL = 101,
  SMPL_NAME = 102,
  SMPL_CHOOSE = 103,
  SMPL_DESCRIPTION_LABEL = 104,
  SMPL_DESCRIPTION = 105,
  SMPL_INDIVIDUAL_LABEL = 106,
  SMPL_INDIVIDUAL = 107,
  SMPL_BARCODE_LABEL = 108,
  SMPL_BARCODE = 109,
  SMPL_DATE_LABEL = 110,
  SMPL_DATE = 111,
  SMPL_DONE = 112,
  SMPL_CANCEL = 113,
  SMPL_HELP = 114,
};

// Buffer sizes, the terminator included.
constexpr int kAepNameBytes = 40;
constexpr int kAepDescriptionBytes = 60;
constexpr int kSmplNameBytes = 41;
constexpr int kSmplDescriptionBytes = 60;
constexpr int kSmplIndividualBytes = 60;
constexpr int kSmplBarcodeBytes = 32;
constexpr int kSmplDateBytes = 30;
// The icon of the chooser button.
constexpr int kSampleChooserIcon = 206;
// Help topics: a new attribute, an attribute edited, a new sample, a sample
// edited.
constexpr int kAepHelpNew = 64410;
constexpr int kAepHelpEdit = 64403;
constexpr int kSmplHelpNew = 64409;
constexpr int kSmplHelpEdit = 64405;
// Dates: a new sample's (now, to the minute) and a shown sample's.
constexpr unsigned kSmplNewDateFlags = 0x201;
constexpr unsigned kSmplShownDateFlags = 0x8201;

inline constexpr const char* kAepTitleNew = "Enter Attribute";
inline constexpr const char* kAepTitleEdit = "Edit Selected Attribute";
inline constexpr const char* kSmplTitleNew = "Enter Sample";
inline constexpr const char* kSmplTitleEdit = "Edit Selected Sample";
inline constexpr const char* kAepInvalidText = "Attributes must have a name, and the name must be unique";
inline constexpr const char* kSmplInvalidText = "Samples must have a name, and the name must be unique";
inline constexpr const char* kSampleNoSelectionText = "No selection available.";

// What the two panels share: the name with its chooser, the Done, Cancel
// and Help buttons, the validation of the name and the choice list.
class SampleEntryPanel : public CPanel {
 public:
  // The identifiers of the shared controls and the panel's texts.
  struct Layout {
    int32_t nameLabel, name, choose, done, cancel, help;
    const char* titleNew;
    const char* titleEdit;
    int helpNew, helpEdit;
    const char* invalidText;
  };

  SampleEntryPanel(SampleDatabase* database, bool isNew, bool uniqueNames,
                   std::optional<std::vector<uint64_t>> choices, const Layout& layout);

  void mAfterBuild() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Whether Done may close: a name, unique unless names need not be, or
  // the shown component's own.
  bool mIsValid() const;
  // The chooser (the names of the choice list, those still in the
  // database); the chosen one is shown.
  void mChoose();
  uint64_t mShownId() const { return m_shownId; }
  const char* mTitle() const { return m_isNew ? m_layout.titleNew : m_layout.titleEdit; }
  int mHelpTopic() const { return m_isNew ? m_layout.helpNew : m_layout.helpEdit; }

 protected:
  // The component of the kind of that name, and of that identifier.
  virtual SampleDatabaseNamedComponent* mFindNamed(const std::string& name) const = 0;
  virtual SampleDatabaseNamedComponent* mFindById(uint64_t id) const = 0;
  virtual void mShowComponent(const SampleDatabaseNamedComponent& component) = 0;
  virtual const char* mNameText() const = 0;
  // The text inputs, redrawn after opening and after a component is shown.
  virtual std::vector<int32_t> mInputs() const = 0;
  // The name row with its chooser button.
  void mBuildNameRow(PanelBuilder& builder, char* buffer, int size);
  void mBuildButtons(PanelBuilder& builder);
  void mRefreshInputs();

  SampleDatabase* m_database;
  bool m_isNew;
  bool m_uniqueNames;
  std::optional<std::vector<uint64_t>> m_choices;
  uint64_t m_shownId = 0;
  Layout m_layout;
};

class AttributeEntryPanel : public SampleEntryPanel {
 public:
  AttributeEntryPanel(SampleDatabase* database, bool isNew, bool uniqueNames,
                      std::optional<std::vector<uint64_t>> choices = std::nullopt);

  void mBuildControls() override;

  void mShowAttribute(const SampleAttribute& attribute);
  SampleAttribute* mFindAttribute() const;
  // Throws what the database throws.
  SampleAttribute* mCreateAttribute();
  void mUpdateAttribute(uint64_t id);

  char* mNameBuffer() { return m_name; }
  char* mDescriptionBuffer() { return m_description; }

 protected:
  SampleDatabaseNamedComponent* mFindNamed(const std::string& name) const override;
  SampleDatabaseNamedComponent* mFindById(uint64_t id) const override;
  void mShowComponent(const SampleDatabaseNamedComponent& component) override;
  const char* mNameText() const override { return m_name; }
  std::vector<int32_t> mInputs() const override { return {AEP_NAME, AEP_DESCRIPTION}; }

 private:
  char m_name[kAepNameBytes] = {};
  char m_description[kAepDescriptionBytes] = {};
};

class SampleDetailPanel : public SampleEntryPanel {
 public:
  // A new sample's date field shows now.
  SampleDetailPanel(SampleDatabase* database, bool isNew, bool uniqueNames,
                    std::optional<std::vector<uint64_t>> choices = std::nullopt);

  void mBuildControls() override;

  void mShowSample(const AnalysisSample& sample);
  AnalysisSample* mFindSample() const;
  // The new sample's identifier; throws what the database throws.
  uint64_t mCreateSample();
  void mUpdateSample(uint64_t id);

  char* mNameBuffer() { return m_name; }
  char* mDescriptionBuffer() { return m_description; }
  char* mIndividualBuffer() { return m_individual; }
  char* mBarcodeBuffer() { return m_barcode; }
  char* mDateBuffer() { return m_date; }

 protected:
  SampleDatabaseNamedComponent* mFindNamed(const std::string& name) const override;
  SampleDatabaseNamedComponent* mFindById(uint64_t id) const override;
  void mShowComponent(const SampleDatabaseNamedComponent& component) override;
  const char* mNameText() const override { return m_name; }
  std::vector<int32_t> mInputs() const override {
    return {SMPL_NAME, SMPL_DESCRIPTION, SMPL_INDIVIDUAL, SMPL_BARCODE, SMPL_DATE};
  }

 private:
  // The sample's details from the buffers.
  void mApplyDetails(AnalysisSample& sample) const;

  char m_name[kSmplNameBytes] = {};
  char m_description[kSmplDescriptionBytes] = {};
  char m_individual[kSmplIndividualBytes] = {};
  char m_barcode[kSmplBarcodeBytes] = {};
  char m_date[kSmplDateBytes] = {};
};

// Copies text into a buffer of size bytes, cut to fit, always terminated.
void sample_copy_to_buffer(char* buffer, int size, const std::string& text);
