// Remembered report settings: one settings file, "reports.prm", beside the
// user's parameter file, with one section per report kind. Each section is
// a list of entries, a name with six integers whose meaning belongs to the
// report that stores them: the report defaults (one entry per report kind,
// looked up by name) and the named settings a user saves, loads and deletes
// in the settings panel.
//
// The section holds "kNumSettings" = N, then for entry i (0 to N - 1, in
// decimal, no separator) "kSettingsName<i>" and "kData1<i>" ... "kData6<i>".
// Keys of entries beyond the count are left in the file and never read.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "panels/panel_base.h"
#include "window/windows/placement.h"

class Gvrwin;

constexpr const char* kReportSettingsFile = "reports.prm";
constexpr const char* kReportSettingsUnnamed = "UnNamed Setting";

// Report kinds and the sections they keep.
enum : int {
  REPORT_SETTINGS_DEFAULTS = 0,
  REPORT_SETTINGS_LANE = 1,
  REPORT_SETTINGS_VOLUME = 2,
  REPORT_SETTINGS_BAND_TYPE = 3,
  REPORT_SETTINGS_AUDIT_TRAIL = 4,
  REPORT_SETTINGS_PRINT_IMAGE = 5,
};

// The most entries a section is read with: the settings panel refuses to
// save past 50, so 51 is the most it can make. A damaged count asks for no
// more than that.
constexpr int kReportSettingsMaxEntries = 51;
constexpr int kReportSettingsValues = 6;

struct ReportSettingsEntry {
  std::string name = kReportSettingsUnnamed;
  std::array<int32_t, kReportSettingsValues> data{};

  // The same entry: the names equal byte for byte.
  bool mIsSameEntry(const ReportSettingsEntry& other) const { return name == other.name; }
};

// The section of a kind ("unknown" for a kind outside the table).
const char* report_settings_section(int kind);
// "reports.prm" in the folder of the user's parameter file.
std::string report_settings_path();
// A name that cannot be stored as one line of its own (a line break or an
// equals sign in it); the text that says why in *why.
bool report_settings_name_is_valid(const std::string& name, std::string* why);

class CReportSettings : public CSettings {
 public:
  // The section of the kind in the file; the user's "reports.prm" unless a
  // path is given.
  explicit CReportSettings(int kind, const std::string& path = std::string());
  ~CReportSettings() override;

  // Appends the section's entries to the list (a missing file or section
  // adds none); throws CTLException when the file exists but cannot be read.
  void mLoad();
  // Writes the entries into the section, keeping its other keys and the
  // rest of the file; throws CTLException when the file cannot be written
  // (the old file then stays as it was).
  void mSave();

  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;

  std::vector<ReportSettingsEntry> mGetEntries() const { return m_entries; }
  void mSetEntries(const std::vector<ReportSettingsEntry>& entries) { m_entries = entries; }

  int mKind() const { return m_kind; }
  const std::string& mPath() const { return m_path; }

 protected:
  int m_kind;
  std::string m_path;
  std::vector<ReportSettingsEntry> m_entries;
  std::unique_ptr<CSettingsSection> m_section;
};

class CReportDefaultsSettings : public CReportSettings {
 public:
  explicit CReportDefaultsSettings(const std::string& path = std::string())
      : CReportSettings(REPORT_SETTINGS_DEFAULTS, path) {}
};
class CLaneReportSettings : public CReportSettings {
 public:
  explicit CLaneReportSettings(const std::string& path = std::string()) : CReportSettings(REPORT_SETTINGS_LANE, path) {}
};
class CVolumeReportSettings : public CReportSettings {
 public:
  explicit CVolumeReportSettings(const std::string& path = std::string())
      : CReportSettings(REPORT_SETTINGS_VOLUME, path) {}
};
class CBandTypeReportSettings : public CReportSettings {
 public:
  explicit CBandTypeReportSettings(const std::string& path = std::string())
      : CReportSettings(REPORT_SETTINGS_BAND_TYPE, path) {}
};

// True, and the stored entry copied into *entry, when "Report Defaults"
// holds an entry of the same name; false with *entry unchanged otherwise.
bool loadReportDefaults(ReportSettingsEntry* entry);
// Stores the entry in "Report Defaults": an entry of the same name is
// overwritten in its place, a new one appended. A name that cannot be
// stored is refused with a message (false). Throws CTLException when the
// file cannot be written.
bool saveReportDefaults(const ReportSettingsEntry& entry);

// The settings panel.
enum : int32_t {
  RSP_SAVE_FRAME = 101,
  RSP_BUTTON_FRAME = 102,
  RSP_SAVE_LABEL = 103,
  RSP_SAVE_NAME = 104,
  RSP_LOAD_LABEL = 105,
  RSP_LOAD_NAME = 106,
  RSP_PICK = 107,
  RSP_DELETE = 108,
  RSP_SAVE = 109,
  RSP_LOAD = 110,
  RSP_DONE = 111,
  RSP_CANCEL = 112,
};
// Panel kinds (its own numbering).
enum : int { RSP_KIND_VOLUME = 1, RSP_KIND_LANE = 2, RSP_KIND_BAND_TYPE = 3 };
// The settings kept per panel kind: "Save" refuses once the list holds more.
constexpr std::size_t kReportSettingsPanelMost = 50;
constexpr int kReportSettingsNameChars = 40;

constexpr const char* kRspNoSettings = "There Are No Saved Report Settings";
constexpr const char* kRspDefaultName = "Default Setting Name";
constexpr const char* kRspTooMany = "You've exceeded the number of allowed saved settings";
constexpr const char* kRspTooManyDetail = "Delete at least one of the items in the list and click Save again.";
constexpr const char* kRspExists = "Saved Report Settings named %s already exists.";
constexpr const char* kRspExistsDetail = "Are you sure you want to replace the existing settings with this one?";

class CReportSettingsPanel : public CPanel {
 public:
  // Panel kind 1 volume, 2 lane, 3 band type; the caller's entry is what
  // "Save" reads and "Load" fills. The path stands for the user's file.
  CReportSettingsPanel(int panel_kind, ReportSettingsEntry* caller, const std::string& path = std::string());
  ~CReportSettingsPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The steps of the buttons; each answers whether the panel closes.
  bool mSaveEntry(const PlacementDesc* placement);
  bool mLoadEntry();
  void mDeleteEntry();
  bool mWriteEntries();
  void mRefresh();
  void mPick(const PlacementDesc& placement);

  int mPanelKind() const { return m_panelKind; }
  const std::vector<ReportSettingsEntry>& mEntries() const { return m_entries; }
  const ReportSettingsEntry& mCurrent() const { return m_current; }
  const char* mNameText() const { return m_nameText; }
  void mSetNameText(const std::string& text);
  const char* mLoadText() const { return m_loadText; }

 private:
  int mSettingsKind() const;
  Gvrwin* mWindow() const;
  void mShowLoadText(const std::string& text);

  int m_panelKind;
  ReportSettingsEntry* m_caller;
  std::string m_path;
  std::vector<ReportSettingsEntry> m_entries;
  ReportSettingsEntry m_current;
  char m_nameText[kReportSettingsNameChars + 1] = {};
  char m_loadText[kReportSettingsNameChars * 2 + 1] = {};
};

// Opens a panel of kind 1 (volume) on the caller's entry, runs it modally
// and deletes it; the panel's result.
int showReportSettingsPanel(ReportSettingsEntry* caller);

// The pop-up list of names: one line per name, the chosen line's index.
class NamedSettingsListPanel;
class NamedSettingsList {
 public:
  NamedSettingsList();
  ~NamedSettingsList();
  NamedSettingsList(const NamedSettingsList&) = delete;
  NamedSettingsList& operator=(const NamedSettingsList&) = delete;

  void mAddName(const char* text);
  void mAddName(const std::string& text) { mAddName(text.c_str()); }
  // Shows the list at the placement; the chosen line's index, or -2 when
  // the list was closed without a choice.
  int mShow(const PlacementDesc& placement);

  const std::vector<std::string>& mNames() const { return m_names; }
  bool mChosen() const { return m_chosen; }
  // After a choice: a placement beside the chosen line.
  const PlacementDesc& mPlacement() const { return m_placement; }
  int mFont() const { return m_font; }

 private:
  PlacementDesc m_placement{};
  bool m_chosen = false;
  int m_font = 1;
  std::vector<std::string> m_names;
  std::unique_ptr<NamedSettingsListPanel> m_panel;
};

// The pop-up's controls: the frame, and line i as 1000 + i; 999 answers as
// a close.
enum : int32_t { NSL_FRAME = 100, NSL_CLOSE = 999, NSL_FIRST_LINE = 1000 };
