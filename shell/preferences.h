// The one record of user and installation preferences: working folders,
// servers, printer, display, mouse, guides, application behaviour, gel
// display, lanes, acquisition devices and the regulated-mode switches.
// The configuration files (config_files.h) are read into it and written from
// it through key tables that name each field by its byte offset, so the
// record is plain data: strings are char* owned by the record (new[]), and
// every group is standard layout.
#pragma once
#include <cstdint>

struct PathPrefs {
  char* home_path;
  char* mset_path;
  char* image_path;
  char* local_path;
  char* tmp_path;
  char* log_path;
  int32_t default_pathflag;
  char* help_path;
  // The program that shows the help pages, empty for the desktop's opener.
  char* help_viewer;
  char* test_journal_path;
  char* last_open_path;
  char* last_save_path;
  char* wizard_templage_path;
};

struct ServerPrefs {
  char* ambrv_server_host;
  char* ambrv_server_port;
  char* ambrv_site_url;
  bool ambrv_server_use_http;
  bool ambrv_server_use_soap;
  char* ambrv_http_request_uri;
  char* ambrv_soap_namespace;
  char* ambrv_soap_service_name;
  char* ambrv_soap_argument_name;
  bool ambrv_use_authorization;
  bool ambrv_curated_only;
  bool ambrv_show_sync_log;
  bool ambrv_keep_history;
  int32_t ambrv_after_excision;
  int32_t ambrv_data_categories;
  char* mascot_install;
  char* mascot_server_url;
  char* db_server_host;
  char* db_server_port;
  bool db_server_use_http;
  char* db_server_req_uri;
  char* scan_plugin_port;

  // Whether the identification service exchanges the data category.
  bool mIsCategorySynchronised(int category) const;
};

struct PrinterPrefs {
  char* type;
  char* model;
  char* name;
  int32_t dpi;
  int8_t size;
  int8_t layout;
  int8_t quality;
  int8_t contrast;
};

struct DisplayPrefs {
  bool maximized;
  bool beep_on_warning;
  bool jump_cursor_on_alert;
  bool auto_imitate_zoom;
  bool click_to_focus;
  bool auto_all_same;
  bool save_subwin_config;
  float percent_zoom;
  float percent_pan;
  char* colormap;
  bool disable_hw_accel;
  int32_t display_mode_3d;
  float transform_gamma1;
  float transform_gamma2;
  float transform_gamma3;
  bool transform_gsp;
};

struct MousePrefs {
  bool mouse_cnfg_mode;
  int8_t mouse_buttons;
  char* mouse_config;
};

struct GuidePrefs {
  bool auto_quick_guide;
  int8_t palette_orient;
  bool align_quick_guide;
  int8_t guide_placement;
  bool guide_always_on_top;
  int8_t toolbar_placement;
  int8_t placement_mode;
  float tool_help_dwell;
  float tool_help_persist;
};

// The sibling application identities that share the preference files, in
// the order of their flags; this program is GVR.
enum : int { APP_ID_NB = 0, APP_ID_MRSL = 1, APP_ID_GVR = 2, APP_ID_KTV = 3, APP_ID_COUNT = 4 };

struct ApplicationPrefs {
  char* inst_name;
  char* researcher_name;
  int32_t qvm_bytes;
  int8_t after_load;
  bool ws_open_dialog;
  bool load_immediately;
  bool preload_fonts;
  bool command_audit;
  bool acquire_only;
  bool beta_test;
  bool memory_shuffle;
  char* dvlp_mode;
  char* help_language;
  int8_t menu_style;
  int32_t menu_language;
  bool name_network_drives;
  bool name_removable_drives;
  bool dos_name_parsing;
  bool unix_name_parsing;
  bool enable_vallory[APP_ID_COUNT];
  bool enable_db_server[APP_ID_COUNT];
  bool login_db_server_on_launch;
  bool enable_ambrova;
  bool enable_mascot;
};

struct GelDisplayPrefs {
  char* ph_gradient;
  int32_t deflt_disp_set;
  float gsp_background;
  int32_t xhair_fit_color;
  int32_t xhair_unfit_color;
  int32_t ellipse_color;
  bool show_landmark_symbol;
  bool highlight_matches;
  bool show_gel_scans;
  bool show_gel_images;
  bool no_auto_fit;
  bool no_auto_match;
  bool use_unbiased_stddev;
  bool bold_symbols;
  bool filled_ellipses;
  bool solid_lbl_bkgd;
  bool small_labels;
  bool pog_center;
  bool pog_highlight;
  bool pog_config;
  bool pog_auto_zoom;
  bool aas_config;
  bool sdw_mode;
  bool sdw_filtered;
  bool gc_jump_next_spot;
  bool sp_markers;
  float sp_markers_pos;
  bool sp_reg_line;
  bool sp_45_deg_line;
  bool sp_axes;
  int32_t sp_point_style;
  int32_t sp_axes_scale;
  bool autostart_wizard;
  bool save_warped_images;
  int32_t splash_screen;
};

struct LanePrefs {
  char* standard_name;
  char* standard_units;
  int32_t number_of_lanes;
  int32_t backup_queue;
  float dflt_lane_width;
  bool silk_screen;
  bool confirm_delete_band;
  int8_t band_style;
  bool animate_lanes;
  bool percent_bands_only;
  int8_t rf_calc;
  bool autoscale_annotations;
};

struct DevicePrefs {
  int32_t acquisition_devices;
};

struct CfrPrefs {
  int8_t cfr_mode;
  int8_t login_required;
  int8_t use_local_groups;
  int8_t timeout_required;
  int32_t timeout_value;
  int8_t autobackup_required;
};

// Limits and corrections of the normalisation.
constexpr int32_t PREFS_QVM_MIN = 104857600;   // 100 MB
constexpr int32_t PREFS_QVM_MAX = 2146435072;  // 2047 MB
constexpr int32_t PREFS_QVM_DEFAULT = 524288000;  // 500 MB
constexpr int32_t PREFS_MENU_LANGUAGE_OTHER = 72;
// Devices whose bit value is this or more are enabled while their bit is
// clear.
constexpr int32_t PREFS_DEVICE_INVERTED_BIT = 2048;

struct UserPreferences {
  UserPreferences();
  UserPreferences(const UserPreferences& other);
  UserPreferences& operator=(const UserPreferences& other);
  ~UserPreferences();

  void mAssign(const UserPreferences& other);
  void mSetDefaults();
  bool mEquals(const UserPreferences& other) const;
  bool mNormalize();
  bool mIsDbServerEnabled() const;
  bool mIsAcidToBase() const;
  void mSetAcidToBase();
  void mSetBaseToAcid();
  bool mIsDeviceEnabled(int device) const;
  void mSetDeviceEnabled(int device, bool on);
  // Whether the downloaded category of that index (0 to 14) is taken from
  // the identification service, as its log records: a fixed answer, the
  // same for every preference record.
  bool mIsAmbrovaCategoryImported(int index) const;
  void mSetMouseConfig(const char* name);

  PathPrefs paths;
  ServerPrefs server;
  PrinterPrefs printer;
  DisplayPrefs display;
  MousePrefs mouse;
  GuidePrefs guide;
  ApplicationPrefs app;
  GelDisplayPrefs gel;
  LanePrefs lanes;
  DevicePrefs devices;
  CfrPrefs cfr;
};

// The program's current preferences.
UserPreferences& user_preferences();

// Replaces a string of the record with a copy of text (null: no string).
void prefs_set_string(char** field, const char* text);

// ---- what the window layer asks of the preferences ----
#include <string>

#include "window/services/shell_services.h"
#include "window/services/startup_services.h"

// The parameter directories and the preference keys.
class PrefsShellServices : public ShellServices {
 public:
  std::string mUserParameterDir() override;
  std::string mFixedParameterDir() override;
  std::string mConfigString(const char* key) override;
};

// The start-up steps of the installation, the preference files, the
// regulated-mode groups and the memory managers.
class PrefsStartupServices : public StartupServices {
 public:
  int mReadParameterFiles() override;
  void mWritePreferences() override;
  void mSetPreference(const char* key, const std::string& value) override;
  bool mGroupExists(int group, bool use_local_groups) override;
  void mInstallMemoryMonitor() override;
  const char* mSetUpSmallMemory(std::size_t initial_size, std::size_t growth_step) override;
  const char* mSetUpLargeMemory(std::size_t size, const std::string& directory) override;
  void mFreeStrings() override;
};

// Registers both, and the shell's developer commands of the tally and the
// memory managers; a service installer of the window layer's start-up
// (skel_add_service_installer).
void prefs_install_services();
// The registered objects (tests).
PrefsShellServices& prefs_shell_services();
PrefsStartupServices& prefs_startup_services();

// ---- the spot-cutter settings the preferences dialog edits ----

// Cutter models.
enum : int { CUTTER_NONE = 0, CUTTER_KARVOSTA_25 = 1, CUTTER_KARVOSTA_PLUS_30 = 2, CUTTER_STRENIX = 3 };

// The cutter preferences as the shell sees them: the model and the classic
// excision interface (stored as "kMiscClassicUI"). The spot cutters register
// their settings, which derive from this (prefs_set_cutter_settings); until
// then the settings are those of a program without cutter, kept for the run
// only.
class ShellCutterSettings {
 public:
  virtual ~ShellCutterSettings() = default;
  // Reads the stored settings into the fields; false when none are stored.
  virtual bool mLoad() { return false; }
  // Stores the fields; false when they could not be stored, with the reason
  // (naming the file) in mFailure.
  virtual bool mSave() { return true; }

  int mModel = CUTTER_NONE;
  bool mAdvancedUserMode = false;
  std::string mFailure;
};

// The registered settings (the default without a cutter); null returns to
// the default. The caller keeps ownership.
ShellCutterSettings& prefs_cutter_settings();
void prefs_set_cutter_settings(ShellCutterSettings* settings);
