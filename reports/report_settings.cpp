/*
 * Keeps named sets of report settings in a settings file and offers them in a modal panel for
 * saving, loading and deleting. CReportSettings reads the section of one report kind into a list
 * and writes the list back as a whole. The panel edits its own copy of that list, with m_current
 * as the chosen entry, and exchanges values with the entry its caller handed in. Saving and
 * loading move an entry to the front, so the panel next opens with the one used last. Picking a
 * name runs a second modal panel whose rows stand for list positions.
 */
#include "reports/report_settings.h"

#include <algorithm>
#include <cstdio>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "shell/install_paths.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"

namespace {

// A section holds one count, then for each entry a name and its numbers under keys that end in the
// entry's index. These texts are part of the file format: with other keys, settings already stored
// would no longer be found.
constexpr const char* kKeyCount = "kNumSettings";
constexpr const char* kKeyName = "kSettingsName";
constexpr const char* kKeyData = "kData";

constexpr const char* kRspTitle = "Modify Report Settings";
constexpr const char* kRspSaveLabel = "Settings To Save:  ";
constexpr const char* kRspLoadLabel = "Settings To Load Or Delete:  ";
constexpr const char* kRspBadName = "This name cannot be used for saved settings.";
constexpr const int32_t kRspButtonGroup = 1;
constexpr const int32_t kRspWideButtonGroup = 2;
[[maybe_unused]] constexpr const int kRspQueryReplace = 0;
constexpr const int kRspQueryCancel = 1;
// The names are shown whole in the load field: twice as many characters as
// a typed name may have, and the field as wide as the name field.
constexpr int kRspFieldChars = kReportSettingsNameChars;
constexpr int kNamedListFrameColour = 201;

std::string name_key(int i) { return kKeyName + std::to_string(i); }
// The value's number comes first and counts from 1, the entry's index follows and counts from 0:
// value 3 of entry 2 is stored under kData32.
std::string data_key(int j, int i) { return kKeyData + std::to_string(j) + std::to_string(i); }

// The placement an alert of the panel takes.
PlacementDesc centred_on(const CPanel* panel) {
  PlacementDesc d{};
  d.mClear();
  // A panel that has no window yet cannot be centred on, so the alert then goes to the middle of
  // the screen.
  pnl* record = panel ? panel->mGetRecord() : nullptr;
  if (record && record->window) d.mCentreOn(record->window);
  else d.mCentreOnScreen();
  return d;
}

// Finds the first entry with exactly this name, case included, or the end of the list. The
// iterator must not be used after the list has been changed.
std::vector<ReportSettingsEntry>::iterator find_named(std::vector<ReportSettingsEntry>& list,
                                                      const std::string& name) {
  return std::find_if(list.begin(), list.end(), [&](const ReportSettingsEntry& e) { return e.name == name; });
}

}  // namespace

// ---------------------------------------------------------------- the file

const char* report_settings_section(int kind) {
  // The texts name the sections in the settings file, so changing one cuts off what was stored
  // under it. An unlisted kind still gets a usable text, never null.
  switch (kind) {
    case REPORT_SETTINGS_DEFAULTS: return "Report Defaults";
    case REPORT_SETTINGS_LANE: return "Lane Report";
    case REPORT_SETTINGS_VOLUME: return "Volume Report";
    case REPORT_SETTINGS_BAND_TYPE: return "Band Type Report";
    case REPORT_SETTINGS_AUDIT_TRAIL: return "Audit Trail Report";
    case REPORT_SETTINGS_PRINT_IMAGE: return "Print Image Report";
    default: return "unknown";
  }
}

std::string report_settings_path() { return path_join(install_paths().user_prm_dir, kReportSettingsFile); }

// Stops at the first character that is not allowed. why may be null and is written only on
// failure; an empty name passes.
bool report_settings_name_is_valid(const std::string& name, std::string* why) {
  // The settings file would keep such a name only in its escaped form, which
  // readers of plain "key = value" lines skip, or read it as two values.
  for (char c : name) {
    if (c == '\n' || c == '\r') {
      // The name is quoted only up to the line break, which keeps the message on one line.
      if (why) *why = "The name \"" + name.substr(0, name.find_first_of("\r\n")) + "...\" holds a line break.";
      return false;
    }
    if (c == '=') {
      if (why) *why = "The name \"" + name + "\" holds an equals sign (=).";
      return false;
    }
  }
  return true;
}

// An empty path selects the user's own settings file. m_section is made from m_path, so the class
// must declare m_path before it.
CReportSettings::CReportSettings(int kind, const std::string& path)
    : m_kind(kind),
      m_path(path.empty() ? report_settings_path() : path),
      m_section(std::make_unique<CSettingsSection>(report_settings_section(kind), m_path)) {}

CReportSettings::~CReportSettings() = default;

void CReportSettings::mLoad() {
  // Reading never makes the file: a missing one holds no entries.
  if (!file_exists(m_path.c_str())) return;
  m_section = std::make_unique<CSettingsSection>(report_settings_section(m_kind), m_path);
  if (m_section->mLoad()) mRead(*m_section);
}

// The stored section is loaded before the list is written over it, so that values the list does
// not cover are not lost. After a deletion, keys of entries beyond the new count may remain; they
// do no harm, since mRead stops at the count.
void CReportSettings::mSave() {
  m_section = std::make_unique<CSettingsSection>(report_settings_section(m_kind), m_path);
  if (file_exists(m_path.c_str())) m_section->mLoad();
  mWrite(*m_section);
  m_section->mSave();
}

// Appends to the list without clearing it, so load into a fresh object, as the functions here do.
void CReportSettings::mRead(const CSettingsSection& section) {
  // The count comes from a file and may be anything: -5 becomes 0, and too large a number becomes
  // kReportSettingsMaxEntries. Values missing from the file are read as 0.
  const int count = std::clamp(section.mGetInt(kKeyCount, 0), 0, kReportSettingsMaxEntries);
  for (int i = 0; i < count; ++i) {
    ReportSettingsEntry entry;
    section.mGetString(name_key(i), entry.name);
    for (int j = 0; j < kReportSettingsValues; ++j) entry.data[size_t(j)] = section.mGetInt(data_key(j + 1, i), 0);
    m_entries.push_back(entry);
  }
}

void CReportSettings::mWrite(CSettingsSection& section) const {
  section.mSetInt(kKeyCount, int(m_entries.size()));
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const ReportSettingsEntry& e = m_entries[i];
    section.mSetString(name_key(int(i)), e.name);
    for (int j = 0; j < kReportSettingsValues; ++j) section.mSetInt(data_key(j + 1, int(i)), e.data[size_t(j)]);
  }
}

// The entry is both question and answer: mIsSameEntry compares it with the stored ones, and the
// first match overwrites it. Without a match it stays as it was and the result is false.
bool loadReportDefaults(ReportSettingsEntry* entry) {
  if (!entry) return false;
  CReportDefaultsSettings settings;
  settings.mLoad();
  for (const ReportSettingsEntry& stored : settings.mGetEntries())
    if (stored.mIsSameEntry(*entry)) {
      *entry = stored;
      return true;
    }
  return false;
}

bool saveReportDefaults(const ReportSettingsEntry& entry) {
  std::string why;
  if (!report_settings_name_is_valid(entry.name, &why)) {
    app_commands().mAlert(ALERT_ERROR, kRspBadName, why.c_str(), nullptr);
    return false;
  }
  CReportDefaultsSettings settings;
  // Saving writes the whole list, so the stored defaults have to be read first; otherwise the
  // other entries would be dropped. An entry of the same name is replaced where it stands, a new
  // one goes to the end.
  settings.mLoad();
  std::vector<ReportSettingsEntry> list = settings.mGetEntries();
  auto at = find_named(list, entry.name);
  if (at != list.end()) *at = entry;
  else list.push_back(entry);
  settings.mSetEntries(list);
  settings.mSave();
  return true;
}

// ---------------------------------------------------------------- the panel

CReportSettingsPanel::CReportSettingsPanel(int panel_kind, ReportSettingsEntry* caller, const std::string& path)
    : m_panelKind(panel_kind), m_caller(caller), m_path(path) {
  // mSaveEntry and mLoadEntry use the pointer without a test, so a panel without a caller's entry
  // must not come into being. The entry has to outlive the panel.
  if (!caller) throw CTLException("HA");
}

CReportSettingsPanel::~CReportSettingsPanel() = default;

Gvrwin* CReportSettingsPanel::mWindow() const {
  pnl* record = mGetRecord();
  return record ? record->window : nullptr;
}

// -1 means that the panel kind has no section in the file. The list then starts empty and
// mWriteEntries stores nothing, so saved entries last only as long as the panel.
int CReportSettingsPanel::mSettingsKind() const {
  switch (m_panelKind) {
    case RSP_KIND_VOLUME: return REPORT_SETTINGS_VOLUME;
    case RSP_KIND_LANE: return REPORT_SETTINGS_LANE;
    case RSP_KIND_BAND_TYPE: return REPORT_SETTINGS_BAND_TYPE;
    default: return -1;
  }
}

void CReportSettingsPanel::mSetNameText(const std::string& text) {
  str_ncopy(m_nameText, text.c_str(), sizeof m_nameText);
  // The name is also set from mAfterBuild, when the panel may not be open yet, so the control is
  // refreshed only if there is an open one to show it.
  if (pnl* record = mGetRecord(); record && panel_is_open(record)) mRefreshControl(RSP_SAVE_NAME, false);
}

void CReportSettingsPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder names = b.mAddFrame(RSP_SAVE_FRAME, ROW_NEW);
  names.mAddLabel(RSP_SAVE_LABEL, ROW_NEW, kRspSaveLabel);
  names.mAddTextInput(RSP_SAVE_NAME, ROW_SAME, m_nameText, int(sizeof m_nameText), kRspFieldChars);
  names.mAddLabel(RSP_LOAD_LABEL, ROW_NEW, kRspLoadLabel);
  // The combo field has two idents: RSP_LOAD_NAME shows the chosen name, and RSP_PICK is the one
  // whose event opens the list of names.
  names.mAddComboField(RSP_LOAD_NAME, RSP_PICK, ROW_SAME, m_loadText, int(sizeof m_loadText), kRspFieldChars);
  PanelBuilder buttons = b.mAddFrame(RSP_BUTTON_FRAME, ROW_NEW);
  buttons.mAddButton(RSP_SAVE, ROW_NEW, "Save", kRspWideButtonGroup);
  buttons.mAddButton(RSP_LOAD, ROW_SAME, "Load", kRspWideButtonGroup);
  buttons.mAddButton(RSP_DELETE, ROW_SAME, "Delete", kRspWideButtonGroup);
  b.mAddDoneButton(RSP_DONE, ROW_NEW, kRspButtonGroup, 0);
  b.mAddCancelButton(RSP_CANCEL, ROW_SAME, kRspButtonGroup, 0);
  mSetCancelControl(RSP_CANCEL);
}

void CReportSettingsPanel::mAfterBuild() {
  mSetNameText(kRspDefaultName);
  mSetTitle(kRspTitle);
  m_entries.clear();
  if (mSettingsKind() >= 0) {
    CReportSettings settings(mSettingsKind(), m_path);
    settings.mLoad();
    m_entries = settings.mGetEntries();
  }
  // The front entry is the one saved or loaded last. With an empty list m_current has no meaning,
  // and mRefresh shows a fixed text in its place.
  if (!m_entries.empty()) m_current = m_entries.front();
  mRefresh();
}

void CReportSettingsPanel::mShowLoadText(const std::string& text) {
  str_ncopy(m_loadText, text.c_str(), sizeof m_loadText);
  if (pnl* record = mGetRecord(); record && panel_is_open(record)) mRefreshControl(RSP_LOAD_NAME, false);
}

void CReportSettingsPanel::mRefresh() {
  const bool any = !m_entries.empty();
  // Picking, deleting and loading all need an entry to work on, so they go on and off together.
  for (int32_t ident : {RSP_PICK, RSP_DELETE, RSP_LOAD}) mEnableControl(ident, any);
  mShowLoadText(any ? m_current.name : kRspNoSettings);
}

bool CReportSettingsPanel::mWriteEntries() {
  if (mSettingsKind() < 0) return true;
  CReportSettings settings(mSettingsKind(), m_path);
  settings.mSetEntries(m_entries);
  settings.mSave();
  return true;
}

// Stores the caller's values under the typed name. A false result means that nothing was changed,
// and the panel stays open for another try.
bool CReportSettingsPanel::mSaveEntry(const PlacementDesc* placement) {
  const PlacementDesc centre = centred_on(this);
  // Lives as long as the function, because placement may point to it until the query below.
  if (!placement) placement = &centre;
  const std::string name = m_nameText;
  std::string why;
  if (!report_settings_name_is_valid(name, &why)) {
    app_commands().mAlert(ALERT_ERROR, kRspBadName, why.c_str(), mWindow());
    return false;
  }
  if (m_entries.size() > kReportSettingsPanelMost) {
    app_commands().mAlert(ALERT_ALERT, kRspTooMany, kRspTooManyDetail, mWindow());
    return false;
  }
  auto existing = find_named(m_entries, name);
  if (existing != m_entries.end()) {
    char message[512];
    std::snprintf(message, sizeof message, kRspExists, name.c_str());
    // The order must match kRspQueryReplace and kRspQueryCancel, as the query answers with the
    // position of the chosen button.
    static const char* const kNames[] = {"Replace", "Cancel"};
    if (alert_query(message, kRspExistsDetail, kNames, 2, kRspQueryCancel, placement) == kRspQueryCancel)
      return false;
    m_entries.erase(existing);
  }
  // Values come from the caller and the name from the text field; the caller's own entry keeps its
  // name. An old entry of that name is gone by now, so the name stays unique in the list.
  m_current = *m_caller;
  m_current.name = name;
  m_entries.insert(m_entries.begin(), m_current);
  return mWriteEntries();
}

bool CReportSettingsPanel::mLoadEntry() {
  auto at = find_named(m_entries, m_current.name);
  if (at == m_entries.end()) return false;
  // Copied before the erase, which ends the life of what the iterator points to. With A, B, C in
  // the list and B chosen, the list becomes B, A, C, and the caller receives B's values.
  ReportSettingsEntry chosen = *at;
  m_entries.erase(at);
  m_entries.insert(m_entries.begin(), chosen);
  m_current = chosen;
  *m_caller = chosen;
  return mWriteEntries();
}

// Deletes from the panel's list only. The file follows when the user saves, loads or presses Done,
// whereas Cancel leaves it as it was. After the last entry is gone, mRefresh disables the controls
// that would need one.
void CReportSettingsPanel::mDeleteEntry() {
  auto at = find_named(m_entries, m_current.name);
  if (at != m_entries.end()) m_entries.erase(at);
  if (!m_entries.empty()) m_current = m_entries.front();
  mRefresh();
}

void CReportSettingsPanel::mPick(const PlacementDesc& placement) {
  if (m_entries.empty()) return;
  NamedSettingsList list;
  // Names are added in list order, so the row number that comes back is also the index into
  // m_entries. A negative number means that nothing was picked, and m_current stays.
  for (const ReportSettingsEntry& e : m_entries) list.mAddName(e.name);
  const int chosen = list.mShow(placement);
  if (chosen >= 0 && size_t(chosen) < m_entries.size()) m_current = m_entries[size_t(chosen)];
  mRefresh();
}

int CReportSettingsPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case RSP_PICK: mPick(placement); return PANEL_GO_ON;
    case RSP_DELETE: mDeleteEntry(); return PANEL_GO_ON;
    case RSP_SAVE:
      // A refused or cancelled save returns before the modal result is set, which keeps the panel
      // open. Loading below works the same way.
      if (!mSaveEntry(&placement)) return PANEL_GO_ON;
      break;
    case RSP_LOAD:
      if (!mLoadEntry()) return PANEL_GO_ON;
      break;
    case RSP_DONE: mWriteEntries(); break;
    case RSP_CANCEL: mSetModalResult(PANEL_RESULT_CLOSED); break;
    default: return PANEL_GO_ON;
  }
  // Save, Load and Done end with 0, while Cancel has already set its own result above.
  if (event.ident != RSP_CANCEL) mSetModalResult(0);
  return PANEL_END_MODAL;
}

// Works on the volume report's settings. Blocks until the panel is closed; by then a load has
// changed the caller's entry. A null caller makes the constructor throw.
int showReportSettingsPanel(ReportSettingsEntry* caller) {
  CReportSettingsPanel panel(RSP_KIND_VOLUME, caller);
  return panel.mRunModal(ALERT_OPEN_PLAIN);
}

// ---------------------------------------------------------------- the pop-up list

class NamedSettingsListPanel : public CPanel {
 public:
  NamedSettingsListPanel(const std::vector<std::string>& names, int font) : m_names(names), m_font(font) {}

  void mBuildControls() override {
    PanelBuilder b(this);
    PanelBuilder frame = b.mAddFrame(NSL_FRAME, ROW_NEW);
    if (pel* f = frame.mElement()) f->mSetFrameColor(kNamedListFrameColour);
    // Each row's ident is its position added to NSL_FIRST_LINE, which mEnd subtracts again: the
    // third row answers with 2.
    for (size_t i = 0; i < m_names.size(); ++i)
      frame.mAddListRow(NSL_FIRST_LINE + int32_t(i), ROW_NEW, m_names[i].c_str(), 0, 0, m_font);
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) override { return mEnd(event.ident); }
  int mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) override { return mEnd(event.ident); }

  // The chosen line's screen box, or false without one.
  bool mLineBox(int32_t ident, Imgbox* out) const {
    // The row's rectangle is relative to the window, so the window's screen origin is added. With
    // the origin at 100, 200, a row from 5, 40 to 85, 60 lies on the screen from 105, 240 to 185,
    // 260.
    pnl* record = mGetRecord();
    pel* e = record ? record->mFindPel(ident) : nullptr;
    if (!e || !record->window || !record->window->win) return false;
    const Imgloc origin = record->window->win->screen_box.first;
    *out = {{origin.x + e->rect.first.x, origin.y + e->rect.first.y},
            {origin.x + e->rect.last.x, origin.y + e->rect.last.y}};
    return true;
  }

  // Read by mShow after the modal run. -1 means that no row was chosen, and m_chosenBox counts
  // only if m_haveBox is set.
  int32_t m_chosenIdent = -1;
  Imgbox m_chosenBox{};
  bool m_haveBox = false;

 private:
  int mEnd(int32_t ident) {
    if (ident == NSL_CLOSE) {
      mSetModalResult(PANEL_RESULT_CLOSED);
      return PANEL_END_MODAL;
    }
    // Events from anything but a row, such as the frame, leave the list open.
    if (ident < NSL_FIRST_LINE || ident >= NSL_FIRST_LINE + int32_t(m_names.size())) return PANEL_GO_ON;
    m_chosenIdent = ident;
    // The box is taken before the panel ends, while the window it is measured from is still there.
    m_haveBox = mLineBox(ident, &m_chosenBox);
    mSetModalResult(ident - NSL_FIRST_LINE);
    return PANEL_END_MODAL;
  }

  std::vector<std::string> m_names;
  int m_font;
};

NamedSettingsList::NamedSettingsList() { m_placement.mClear(); }

NamedSettingsList::~NamedSettingsList() = default;

// A null text still becomes an empty row, so that row numbers keep matching the caller's own list.
void NamedSettingsList::mAddName(const char* text) { m_names.emplace_back(text ? text : ""); }

// Runs the list and returns the chosen row, counted from 0, or PANEL_RESULT_CLOSED. The names are
// kept, so the list can be shown again; the previous panel is destroyed first. m_chosen turns true
// only after a choice, and without one m_placement keeps its earlier value.
int NamedSettingsList::mShow(const PlacementDesc& placement) {
  m_panel.reset();
  m_chosen = false;
  m_panel = std::make_unique<NamedSettingsListPanel>(m_names, m_font);
  m_panel->mSetPlacement(&placement);
  const int result = m_panel->mRunModal(ALERT_OPEN_PLAIN);
  if (result < 0 || m_panel->m_chosenIdent < 0) return PANEL_RESULT_CLOSED;
  m_chosen = true;
  m_placement.mClear();
  if (m_panel->m_haveBox) {
    // Beside the chosen line: at its right end, half way up.
    const Imgbox& line = m_panel->m_chosenBox;
    // For a row from 105, 240 to 185, 260 the point is 186, 250. If the row's box is unknown, the
    // placement stays cleared.
    m_placement.mAtPoint(nullptr, Imgloc{line.last.x + 1, (line.first.y + line.last.y) / 2}, ALIGN_LEFT);
  }
  return result;
}
