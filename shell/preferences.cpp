/*
 * Holds the program's preferences record and the operations on it: defaults, copying, comparing
 * and correcting values. These mostly walk the key tables, reaching a field through its row's byte
 * offset and type, so a field without a row is neither copied nor freed. mNormalize and the small
 * accessors use the fields directly. Two service objects let the window layer read and change the
 * same record by key, and a slot holds the spot-cutter settings, which are not part of the record.
 */
#include "shell/preferences.h"

#include <cctype>
#include <cstring>

#include "foundation/config_files.h"
#include "foundation/text_utils.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/mouse_buttons.h"

namespace {

UserPreferences g_preferences;

constexpr const char* kExcludedFromEquals = "wizard templage path";
constexpr const char* kAcidToBase = "acid-base";
constexpr const char* kBaseToAcid = "base-acid";
constexpr const char* kPrinterType = "PS";
constexpr const char* kPrinterName = "lp";
constexpr const char* kColormap = "standard";
constexpr const char* kHelpLanguage = "english";
constexpr const char* kInstitution = "Tovalin Laboratories";
constexpr int32_t kDpiLow = 300, kDpiHigh = 600;
constexpr float kZoomStep = 10, kPanStep = 90;
constexpr float kDwell = 1.5f, kPersist = 3.0f, kPersistMin = 0.5f;
constexpr float kGspBackground = 0.01f, kGspBackgroundLimit = 2;
constexpr int32_t kDisplaySet = 1024;
constexpr int32_t kBackupQueue = 2, kBackupQueueMax = 9;
constexpr int32_t kLanes = 12, kLanesMax = 999;
constexpr int8_t kMaxButtons = 3;
// The identification service exchanges the categories of these bits.
constexpr int32_t kSynchronisedCategories = 5883;
constexpr int kCategoryCount = 15;

// The offset counts from the start of UserPreferences, not of its group. T must match the row's
// type, such as int8_t for PRM_KV_INT8: nothing checks it, and a wrong T would read or write
// neighbouring bytes.
template <typename T>
T* field_of(UserPreferences* prefs, const prm_kventry& row) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(prefs) + row.offset);
}
template <typename T>
const T* field_of(const UserPreferences* prefs, const prm_kventry& row) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(prefs) + row.offset);
}

// Every field of the record is a row of the key tables, so the rows walk
// the whole record.
template <typename Visit>
void each_row(Visit visit) {
  // The index handed to the visitor is the row's place in the joined table; mSetDefaults needs it
  // to find the default of the same key.
  prm_kvtable* all = prefs_all_keys();
  for (int i = 0; i < all->count; ++i) visit(i, all->rows[i]);
}

void release_strings(UserPreferences* prefs) {
  // Leaves the string fields null, so a second release would do no harm.
  each_row([&](int, const prm_kventry& row) {
    if (row.type != PRM_KV_NEW_STRING) return;
    prefs_set_string(field_of<char*>(prefs, row), nullptr);
  });
}

// Strings are duplicated, not shared, because each record frees its own in the destructor. The
// target's pointers must be null or owned already, since prefs_set_string frees what they hold. A
// new row type needs a case here and in mEquals; without one it is skipped here and counts as
// equal there.
void copy_fields(UserPreferences* to, const UserPreferences& from) {
  each_row([&](int, const prm_kventry& row) {
    switch (row.type) {
      case PRM_KV_NEW_STRING: prefs_set_string(field_of<char*>(to, row), *field_of<char*>(&from, row)); break;
      case PRM_KV_INT8: *field_of<int8_t>(to, row) = *field_of<int8_t>(&from, row); break;
      case PRM_KV_INT32: *field_of<int32_t>(to, row) = *field_of<int32_t>(&from, row); break;
      case PRM_KV_FLOAT: *field_of<float>(to, row) = *field_of<float>(&from, row); break;
      case PRM_KV_BOOL: *field_of<bool>(to, row) = *field_of<bool>(&from, row); break;
      default: break;
    }
  });
}

bool same_string(const char* a, const char* b) {
  if (str_blank(a) && str_blank(b)) return true;
  // One side may still be null here, and strcmp needs two strings.
  return a && b && std::strcmp(a, b) == 0;
}

}  // namespace

void prefs_set_string(char** field, const char* text) {
  // The copy is made before the old string is freed, so text may point into the very string being
  // replaced.
  char* copy = nullptr;
  if (text) {
    size_t n = std::strlen(text);
    copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
  }
  delete[] *field;
  *field = copy;
}

bool ServerPrefs::mIsCategorySynchronised(int category) const {
  // The range test comes first, as it keeps the shift count valid. Category 3 gives 5883 >> 3 =
  // 735, which is odd, so it is exchanged; category 2 gives 1470, which is even, so it is not.
  return category >= 0 && category < kCategoryCount && (kSynchronisedCategories >> category & 1) != 0;
}

// The empty initialisers set every pointer to null before mSetDefaults runs; otherwise
// prefs_set_string would free garbage. The copy constructor depends on the same thing.
UserPreferences::UserPreferences()
    : paths(), server(), printer(), display(), mouse(), guide(), app(), gel(), lanes(), devices(), cfr() {
  mSetDefaults();
}

UserPreferences::UserPreferences(const UserPreferences& other)
    : paths(), server(), printer(), display(), mouse(), guide(), app(), gel(), lanes(), devices(), cfr() {
  copy_fields(this, other);
}

UserPreferences& UserPreferences::operator=(const UserPreferences& other) {
  mAssign(other);
  return *this;
}

UserPreferences::~UserPreferences() { release_strings(this); }

void UserPreferences::mAssign(const UserPreferences& other) {
  if (&other == this) return;
  copy_fields(this, other);
}

void UserPreferences::mSetDefaults() {
  // A number or switch without a default is parsed from "0", while a string without one becomes
  // null. Old strings are freed on the way, so this also works on a record already in use.
  prm_kvtable* all = prefs_all_keys();
  each_row([&](int i, const prm_kventry& row) {
    const char* fallback = prefs_key_default(i);
    if (row.type == PRM_KV_NEW_STRING)
      prefs_set_string(field_of<char*>(this, row), fallback);
    else
      prm_store_value(fallback ? fallback : "0", this, &row, all);
  });
}

bool UserPreferences::mEquals(const UserPreferences& other) const {
  bool equal = true;
  each_row([&](int, const prm_kventry& row) {
    // The visit cannot be broken off, so after the first difference the remaining rows return at
    // once. The excluded key may differ without making the records unequal.
    if (!equal || std::strcmp(row.key, kExcludedFromEquals) == 0) return;
    switch (row.type) {
      case PRM_KV_NEW_STRING: equal = same_string(*field_of<char*>(this, row), *field_of<char*>(&other, row)); break;
      case PRM_KV_INT8: equal = *field_of<int8_t>(this, row) == *field_of<int8_t>(&other, row); break;
      case PRM_KV_INT32: equal = *field_of<int32_t>(this, row) == *field_of<int32_t>(&other, row); break;
      case PRM_KV_FLOAT: equal = *field_of<float>(this, row) == *field_of<float>(&other, row); break;
      case PRM_KV_BOOL: equal = *field_of<bool>(this, row) == *field_of<bool>(&other, row); break;
      default: break;
    }
  });
  return equal;
}

// Replaces values out of range by fixed fallbacks, in place. The result is true whether or not
// anything was corrected, so it does not tell the caller about changes.
bool UserPreferences::mNormalize() {
  // printer
  if (!printer.type || std::strcmp(printer.type, kPrinterType) != 0) prefs_set_string(&printer.type, kPrinterType);
  if (!printer.name) prefs_set_string(&printer.name, kPrinterName);
  if (printer.dpi != kDpiLow && printer.dpi != kDpiHigh) printer.dpi = kDpiLow;
  if (printer.contrast > 1) printer.contrast = 0;

  // display; this system has no setting that moves the pointer to default
  // buttons, so the stored choice stands.
  if (display.percent_zoom == 0 || display.percent_zoom < 1 || display.percent_zoom > 100)
    display.percent_zoom = kZoomStep;
  if (display.percent_pan == 0 || display.percent_pan < 1 || display.percent_pan > 100)
    display.percent_pan = kPanStep;
  if (!display.colormap) prefs_set_string(&display.colormap, kColormap);
  if (display.display_mode_3d < 0 || display.display_mode_3d > 2) display.display_mode_3d = 0;
  // Must follow the null test above, so that a name is there to look up. A colour map without a
  // file ends as null, even the standard one, so users of the field have to accept null.
  if (!prefs_colour_file_exists(display.colormap)) prefs_set_string(&display.colormap, nullptr);

  // mouse
  if (mouse.mouse_buttons < 1) mouse.mouse_buttons = 1;
  // Unlike most numbers here, the button count is moved to the nearer limit: 5 becomes 3 and 0
  // becomes 1.
  if (mouse.mouse_buttons > kMaxButtons) mouse.mouse_buttons = kMaxButtons;
  if (mouse.mouse_config && !mouse_config_exists(mouse.mouse_config))
    prefs_set_string(&mouse.mouse_config, nullptr);

  // guides
  if (guide.palette_orient < 0 || guide.palette_orient > 2) guide.palette_orient = 0;
  // A dwell of 0 is kept and only a negative one replaced, while a persist time below 0.5 becomes
  // 3.
  if (guide.tool_help_dwell < 0) guide.tool_help_dwell = kDwell;
  if (guide.tool_help_persist < kPersistMin) guide.tool_help_persist = kPersist;

  // application
  if (!app.inst_name) prefs_set_string(&app.inst_name, kInstitution);
  if (!app.researcher_name) prefs_set_string(&app.researcher_name, "");
  // 50 MB becomes the default of 500 MB, not the minimum of 100 MB.
  if (app.qvm_bytes < PREFS_QVM_MIN || app.qvm_bytes > PREFS_QVM_MAX) app.qvm_bytes = PREFS_QVM_DEFAULT;
  if (app.after_load > 2) app.after_load = 0;
  // Cleared whatever the files say, so a stored true does not outlive normalisation.
  app.acquire_only = false;
  if (str_blank(app.help_language)) prefs_set_string(&app.help_language, kHelpLanguage);
  if (app.menu_language != 0 && app.menu_language != PREFS_MENU_LANGUAGE_OTHER) app.menu_language = 0;

  // gel display
  if (gel.gsp_background >= kGspBackgroundLimit) gel.gsp_background = kGspBackground;
  if (!gel.ph_gradient) prefs_set_string(&gel.ph_gradient, kAcidToBase);
  if (gel.deflt_disp_set == 0) gel.deflt_disp_set = kDisplaySet;

  // lanes
  if (lanes.backup_queue < 0 || lanes.backup_queue > kBackupQueueMax) lanes.backup_queue = kBackupQueue;
  if (lanes.number_of_lanes < 1 || lanes.number_of_lanes > kLanesMax) lanes.number_of_lanes = kLanes;

  // devices
  if (devices.acquisition_devices < 0) devices.acquisition_devices = 0;
  return true;
}

bool UserPreferences::mIsDbServerEnabled() const { return app.enable_db_server[APP_ID_GVR]; }

bool UserPreferences::mIsAcidToBase() const {
  // The first letter decides, in either case, and null counts as acid to base. The cast keeps a
  // negative char out of toupper, which is undefined for such values.
  return !gel.ph_gradient || std::toupper(static_cast<unsigned char>(gel.ph_gradient[0])) == 'A';
}

void UserPreferences::mSetAcidToBase() { prefs_set_string(&gel.ph_gradient, kAcidToBase); }
void UserPreferences::mSetBaseToAcid() { prefs_set_string(&gel.ph_gradient, kBaseToAcid); }

// Accession, comments, description, entry, hit id, Mw, norm score, pI,
// score and taxonomy: bit n for index n.
constexpr uint32_t kAmbrovaImportedCategories = 0x16FB;
constexpr int kAmbrovaCategoryIndexes = 15;

bool UserPreferences::mIsAmbrovaCategoryImported(int index) const {
  return index >= 0 && index < kAmbrovaCategoryIndexes && (kAmbrovaImportedCategories >> index & 1u) != 0;
}

// The device table gives device n the bit value 1 << n.
bool UserPreferences::mIsDeviceEnabled(int device) const {
  // Device 30 is the last whose bit fits a positive int32_t. The inverted range starts at 2048 = 1
  // << 11, so with all bits clear device 3 is off and device 12 is on.
  if (device < 0 || device > 30) return false;
  int32_t bit = int32_t(1) << device;
  bool set = (devices.acquisition_devices & bit) != 0;
  return bit >= PREFS_DEVICE_INVERTED_BIT ? !set : set;
}

void UserPreferences::mSetDeviceEnabled(int device, bool on) {
  if (device < 0 || device > 30) return;
  int32_t bit = int32_t(1) << device;
  // For an inverted device the stored bit is the opposite of the wish: turning device 12 on clears
  // bit 4096, and turning it off sets it.
  bool set = bit >= PREFS_DEVICE_INVERTED_BIT ? !on : on;
  if (set)
    devices.acquisition_devices |= bit;
  else
    devices.acquisition_devices &= ~bit;
}

void UserPreferences::mSetMouseConfig(const char* name) { prefs_set_string(&mouse.mouse_config, name); }

UserPreferences& user_preferences() { return g_preferences; }

// ---- the services ----

#include <cstdio>

#include "shell/memory_setup.h"
#include "shell/prefs_pages.h"
#include "shell/tally.h"

namespace {

PrefsShellServices g_shell_services;
PrefsStartupServices g_startup_services;

}  // namespace

std::string PrefsShellServices::mUserParameterDir() { return install_paths().user_prm_dir; }
std::string PrefsShellServices::mFixedParameterDir() { return install_paths().fixed_prm_dir; }

std::string PrefsShellServices::mConfigString(const char* key) {
  const prm_kventry* row = prefs_find_key(key);
  return row ? prefs_value_text(user_preferences(), *row) : std::string();
}

int PrefsStartupServices::mReadParameterFiles() {
  // When the parameter files cannot be read the added settings are not tried; otherwise their
  // result is the result of the whole step.
  if (prefs_read_parameter_files(stderr, nullptr) != 0) return -1;
  return prefs_read_added_settings();
}

void PrefsStartupServices::mWritePreferences() { prefs_write_config_files(user_preferences(), true); }

void PrefsStartupServices::mSetPreference(const char* key, const std::string& value) {
  // An unknown key is ignored without a report. The value goes straight into the running record:
  // it is not normalised here, and no file is written until mWritePreferences.
  if (const prm_kventry* row = prefs_find_key(key))
    prm_store_value(value.c_str(), &user_preferences(), row, prefs_all_keys());
}

bool PrefsStartupServices::mGroupExists(int group, bool use_local_groups) {
  return cfr_group_exists(group, use_local_groups);
}

void PrefsStartupServices::mInstallMemoryMonitor() { memmon_install_warning(); }

const char* PrefsStartupServices::mSetUpSmallMemory(std::size_t initial_size, std::size_t growth_step) {
  return memmon_setup_small(initial_size, growth_step);
}

const char* PrefsStartupServices::mSetUpLargeMemory(std::size_t size, const std::string& directory) {
  return memmon_setup_large(size, directory.c_str());
}

void PrefsStartupServices::mFreeStrings() { prefs_free_paths(); }

// Passes on the addresses of objects at file scope, so the registered pointers stay valid while
// the program runs.
void prefs_install_services() {
  app_set_shell(&g_shell_services);
  app_set_startup(&g_startup_services);
  memmon_register_commands();
  tally_register_commands();
}

PrefsShellServices& prefs_shell_services() { return g_shell_services; }
PrefsStartupServices& prefs_startup_services() { return g_startup_services; }

// ---- spot-cutter settings ----

#include "window/services/service_slot.h"

namespace {

// The cutter settings registered.
struct CutterSettingsState {
  ServiceSlot<ShellCutterSettings> settings;
};
CutterSettingsState g_cutter_settings;

}  // namespace

ShellCutterSettings& prefs_cutter_settings() { return g_cutter_settings.settings.get(); }
void prefs_set_cutter_settings(ShellCutterSettings* settings) { g_cutter_settings.settings.set(settings); }
