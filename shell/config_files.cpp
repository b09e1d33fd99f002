/*
 * Moves the preferences record between memory and its key-value files, and tells which
 * regulated-mode groups the system has. One list of rows ties each key to a field's offset, type
 * and default text, and the tables for reading and writing are slices of that list. Reading starts
 * from the defaults and lets later files override earlier ones; writing sends three slices to
 * three files. The group questions are independent of the tables and look either in a group file
 * or in the name service.
 */
#include "shell/config_files.h"

#include <unistd.h>
#include <grp.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "platform/stdio_file.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "window/commands/replaced_file.h"
#include "window/startup/module_state.h"

namespace {

// One row of the key tables with the default of its field.
struct PrefRow {
  // Compared letter for letter by prefs_find_key, so blanks, underscores, capitals and unusual
  // spellings are all part of the key.
  const char* key;
  // Bytes from the start of UserPreferences to the field; prefs_value_text adds them to the
  // record's address.
  int32_t offset;
  int32_t type;
  const char* fallback;
};

// Short forms to keep the table narrow. B is the one-byte integer and Y the boolean; the two
// differ in prefs_value_text, where B can give 2 but Y gives only 0 or 1.
constexpr int32_t B = PRM_KV_INT8;
constexpr int32_t I = PRM_KV_INT32;
constexpr int32_t F = PRM_KV_FLOAT;
constexpr int32_t S = PRM_KV_NEW_STRING;
constexpr int32_t Y = PRM_KV_BOOL;

// Takes the offset from the field's own name, so moving a field within the record needs no change
// in the table. Nested members and single array elements work too, as in
// app.enable_vallory[APP_ID_NB].
#define PREF(key, field, type, fallback) \
  { key, static_cast<int32_t>(offsetof(UserPreferences, field)), type, fallback }

// Endpoints of the installation: the two servers and the service's web site
// run on this machine unless the preferences say otherwise, and the SOAP
// namespace is the maker's web address.
constexpr const char* kLocalHost = "localhost";
constexpr const char* kLocalSite = "http://localhost/ambrova";
constexpr const char* kMakerAddress = "http://www.larimontvizezi.com/";

// The install table, the user table and the regulated-mode table, in this
// order; each table's rows in the order of the record. A null default of a
// path means the start-up computes it.
const PrefRow kRows[] = {
    // install table
    PREF("local path", paths.local_path, S, nullptr),
    PREF("printer type", printer.type, S, "PS"),
    PREF("printer model", printer.model, S, "sparc"),
    PREF("printer name", printer.name, S, "lp"),
    PREF("printer dpi", printer.dpi, I, "300"),
    PREF("print size", printer.size, B, "1"),
    PREF("print layout", printer.layout, B, "1"),
    PREF("print quality", printer.quality, B, "2"),
    PREF("print contrast", printer.contrast, B, "0"),
    PREF("disable hw accel", display.disable_hw_accel, Y, "0"),
    PREF("acquisition devices", devices.acquisition_devices, I, "2047"),
    // user table: paths
    PREF("home path", paths.home_path, S, nullptr),
    PREF("mset path", paths.mset_path, S, nullptr),
    PREF("image path", paths.image_path, S, nullptr),
    PREF("tmp path", paths.tmp_path, S, nullptr),
    PREF("log path", paths.log_path, S, nullptr),
    PREF("default pathflag", paths.default_pathflag, I, "0"),
    PREF("help path", paths.help_path, S, nullptr),
    PREF("help viewer", paths.help_viewer, S, ""),
    PREF("test journal path", paths.test_journal_path, S, nullptr),
    PREF("last open path", paths.last_open_path, S, nullptr),
    PREF("last save path", paths.last_save_path, S, nullptr),
    PREF("wizard templage path", paths.wizard_templage_path, S, nullptr),
    // servers
    PREF("ambrv_server_host", server.ambrv_server_host, S, kLocalHost),
    PREF("ambrv_server_port", server.ambrv_server_port, S, "80"),
    PREF("ambrv_site_URL", server.ambrv_site_url, S, kLocalSite),
    PREF("ambrv_server_use_HTTP", server.ambrv_server_use_http, Y, "1"),
    PREF("ambrv_server_use_SOAP", server.ambrv_server_use_soap, Y, "1"),
    PREF("ambrv_http_RequestURI", server.ambrv_http_request_uri, S, "/AmbrovaWebServices/Identifier.asmx"),
    PREF("ambrv_soap_Namespace", server.ambrv_soap_namespace, S, kMakerAddress),
    PREF("ambrv_soap_ServiceName", server.ambrv_soap_service_name, S, "ProcessRequest"),
    PREF("ambrv_soap_ArgumentName", server.ambrv_soap_argument_name, S, "request"),
    PREF("ambrv_use_authorization", server.ambrv_use_authorization, Y, "1"),
    PREF("ambrv_curated_only", server.ambrv_curated_only, Y, "1"),
    PREF("ambrv_show_sync_log", server.ambrv_show_sync_log, Y, "1"),
    PREF("ambrv_keep_history", server.ambrv_keep_history, Y, "0"),
    PREF("ambrv_after_excision", server.ambrv_after_excision, I, "1"),
    PREF("ambrv_data_categories", server.ambrv_data_categories, I, "5883"),
    PREF("mascot_install", server.mascot_install, S, nullptr),
    PREF("mascot_server_URL", server.mascot_server_url, S, nullptr),
    PREF("db_server_host", server.db_server_host, S, kLocalHost),
    PREF("db_server_port", server.db_server_port, S, "8080"),
    PREF("db_server_use_HTTP", server.db_server_use_http, Y, "1"),
    PREF("db_server_req_URI", server.db_server_req_uri, S, "/cgi-bin/mycgi.exe"),
    PREF("scan_plugin_port", server.scan_plugin_port, S, "6543"),
    // display
    PREF("maximized", display.maximized, Y, "1"),
    PREF("beep on warning", display.beep_on_warning, Y, "1"),
    PREF("jump_cursor_on_alert", display.jump_cursor_on_alert, Y, "1"),
    PREF("auto_imitate_zoom", display.auto_imitate_zoom, Y, "0"),
    PREF("click_to_focus", display.click_to_focus, Y, "0"),
    PREF("auto_all_same", display.auto_all_same, Y, "1"),
    PREF("save_subwin_config", display.save_subwin_config, Y, "1"),
    PREF("percent zoom", display.percent_zoom, F, "10"),
    PREF("percent pan", display.percent_pan, F, "90"),
    PREF("colormap", display.colormap, S, "standard"),
    PREF("3D display mode", display.display_mode_3d, I, "0"),
    PREF("transform gamma1", display.transform_gamma1, F, "2.0"),
    PREF("transform gamma2", display.transform_gamma2, F, "1.0"),
    PREF("transform gamma3", display.transform_gamma3, F, "0.5"),
    PREF("transform gsp", display.transform_gsp, Y, "0"),
    // mouse
    PREF("mouse_cnfg_mode", mouse.mouse_cnfg_mode, Y, "0"),
    PREF("mouse buttons", mouse.mouse_buttons, B, "1"),
    PREF("mouse config", mouse.mouse_config, S, nullptr),
    // guides
    PREF("auto_quick_guide", guide.auto_quick_guide, Y, "1"),
    PREF("palette orient", guide.palette_orient, B, "0"),
    PREF("align_quick_guide", guide.align_quick_guide, Y, "0"),
    PREF("guide_placement", guide.guide_placement, B, "1"),
    PREF("guide_always_on_top", guide.guide_always_on_top, Y, "0"),
    PREF("toolbar_placement", guide.toolbar_placement, B, "0"),
    PREF("placement_mode", guide.placement_mode, B, "0"),
    PREF("tool help dwell", guide.tool_help_dwell, F, "1.5"),
    PREF("tool_help_persist", guide.tool_help_persist, F, "3.0"),
    // application
    PREF("inst name", app.inst_name, S, "Tovalin Laboratories"),
    PREF("researcher name", app.researcher_name, S, ""),
    PREF("qvm bytes", app.qvm_bytes, I, "524288000"),
    PREF("after load", app.after_load, B, "0"),
    PREF("ws_open_dialog", app.ws_open_dialog, Y, "0"),
    PREF("load immediately", app.load_immediately, Y, "0"),
    PREF("preload fonts", app.preload_fonts, Y, "0"),
    PREF("command audit", app.command_audit, Y, "0"),
    PREF("acquire only", app.acquire_only, Y, "0"),
    PREF("beta test", app.beta_test, Y, "0"),
    PREF("memory shuffle", app.memory_shuffle, Y, "0"),
    PREF("dvlp mode", app.dvlp_mode, S, nullptr),
    PREF("help language", app.help_language, S, "english"),
    PREF("menu style", app.menu_style, B, "0"),
    PREF("menu language", app.menu_language, I, "0"),
    PREF("m_name_network_drives", app.name_network_drives, Y, "0"),
    PREF("m_name_removable_drives", app.name_removable_drives, Y, "0"),
    PREF("m_DOS_name_parsing", app.dos_name_parsing, Y, "0"),
    PREF("m_Unix_name_parsing", app.unix_name_parsing, Y, "1"),
    PREF("enableVallory_NB", app.enable_vallory[APP_ID_NB], Y, "0"),
    PREF("enableVallory_MRSL", app.enable_vallory[APP_ID_MRSL], Y, "0"),
    PREF("enableVallory_GVR", app.enable_vallory[APP_ID_GVR], Y, "0"),
    PREF("enableVallory_KTV", app.enable_vallory[APP_ID_KTV], Y, "0"),
    PREF("enableDBServer_NB", app.enable_db_server[APP_ID_NB], Y, "0"),
    PREF("enableDBServer_MRSL", app.enable_db_server[APP_ID_MRSL], Y, "0"),
    PREF("enableDBServer_GVR", app.enable_db_server[APP_ID_GVR], Y, "0"),
    PREF("enableDBServer_KTV", app.enable_db_server[APP_ID_KTV], Y, "0"),
    PREF("loginDBServerOnLaunch", app.login_db_server_on_launch, Y, "0"),
    PREF("enableAmbrova", app.enable_ambrova, Y, "0"),
    PREF("enableMascot", app.enable_mascot, Y, "0"),
    // gel display
    PREF("pH gradient", gel.ph_gradient, S, "acid-base"),
    PREF("deflt disp set", gel.deflt_disp_set, I, "1024"),
    PREF("gsp background", gel.gsp_background, F, "0.01"),
    PREF("xhair_fit_color", gel.xhair_fit_color, I, "-1"),
    PREF("xhair_unfit_color", gel.xhair_unfit_color, I, "-1"),
    PREF("ellipse_color", gel.ellipse_color, I, "-1"),
    PREF("show_landmark_symbol", gel.show_landmark_symbol, Y, "1"),
    PREF("highlight_matches", gel.highlight_matches, Y, "1"),
    PREF("show_gel_scans", gel.show_gel_scans, Y, "1"),
    PREF("show_gel_images", gel.show_gel_images, Y, "0"),
    PREF("no_auto_fit", gel.no_auto_fit, Y, "0"),
    PREF("no_auto_match", gel.no_auto_match, Y, "0"),
    PREF("use_unbiased_stddev", gel.use_unbiased_stddev, Y, "1"),
    PREF("bold_symbols", gel.bold_symbols, Y, "1"),
    PREF("filled_ellipses", gel.filled_ellipses, Y, "0"),
    PREF("solid_lbl_bkgd", gel.solid_lbl_bkgd, Y, "1"),
    PREF("small_labels", gel.small_labels, Y, "1"),
    PREF("pog_center", gel.pog_center, Y, "1"),
    PREF("pog_highlight", gel.pog_highlight, Y, "1"),
    PREF("pog_config", gel.pog_config, Y, "1"),
    PREF("pog_auto_zoom", gel.pog_auto_zoom, Y, "1"),
    PREF("aas_config", gel.aas_config, Y, "1"),
    PREF("SDW_mode", gel.sdw_mode, Y, "0"),
    PREF("SDW_Filtered", gel.sdw_filtered, Y, "1"),
    PREF("GC_JumpNextSpot", gel.gc_jump_next_spot, Y, "0"),
    PREF("SP_markers", gel.sp_markers, Y, "1"),
    PREF("SP_markers_pos", gel.sp_markers_pos, F, "2.0"),
    PREF("SP_reg_line", gel.sp_reg_line, Y, "1"),
    PREF("SP_45_deg_line", gel.sp_45_deg_line, Y, "0"),
    PREF("SP_axes", gel.sp_axes, Y, "1"),
    PREF("SP_point_style", gel.sp_point_style, I, "2"),
    PREF("SP_axes_scale", gel.sp_axes_scale, I, "1"),
    PREF("autostart wizard", gel.autostart_wizard, Y, "1"),
    PREF("save warped images", gel.save_warped_images, Y, "0"),
    PREF("splash screen", gel.splash_screen, I, "0"),
    // lanes
    PREF("standard name", lanes.standard_name, S, "MW"),
    PREF("standard units", lanes.standard_units, S, "KD"),
    PREF("number of lanes", lanes.number_of_lanes, I, "12"),
    PREF("backup queue", lanes.backup_queue, I, "2"),
    PREF("dflt_lane_width", lanes.dflt_lane_width, F, "2.5"),
    PREF("silk screen", lanes.silk_screen, Y, "0"),
    PREF("confirm delete band", lanes.confirm_delete_band, Y, "1"),
    PREF("band style", lanes.band_style, B, "1"),
    PREF("animate lanes", lanes.animate_lanes, Y, "1"),
    PREF("percent bands only", lanes.percent_bands_only, Y, "0"),
    PREF("rf calc", lanes.rf_calc, B, "0"),
    PREF("autoscale annotations", lanes.autoscale_annotations, Y, "1"),
    // regulated-mode table
    PREF("CFR mode", cfr.cfr_mode, B, "0"),
    PREF("CFR login required", cfr.login_required, B, "0"),
    PREF("CFR use local groups", cfr.use_local_groups, B, "0"),
    PREF("CFR timeout required", cfr.timeout_required, B, "1"),
    PREF("CFR timeout value", cfr.timeout_value, I, "5"),
    PREF("CFR autobackup required", cfr.autobackup_required, B, "1"),
};
#undef PREF
// Catches a row added or removed without its count being changed, but only in the total. A row
// moved from one part to another passes here and shifts the slices that KeyTables cuts, so the
// count of each part must be kept by hand.
static_assert(std::size(kRows) == PREFS_ALL_ROWS);

// The rows as the key-value reader and writer take them, and the tables over
// them: built on first use, never changed.
struct KeyTables {
  // The single copy of the rows; the five tables below point into it, so a KeyTables must not be
  // copied or moved while they are in use.
  prm_kventry rows[PREFS_ALL_ROWS];
  prm_kvtable all, install, user, cfr, without_cfr;
  KeyTables() {
    for (int i = 0; i < PREFS_ALL_ROWS; ++i) rows[i] = {kRows[i].key, kRows[i].offset, kRows[i].type, 0};
    all.rows = rows;
    all.count = PREFS_ALL_ROWS;
    install.rows = rows;
    install.count = PREFS_INSTALL_ROWS;
    // With 11 install rows and 138 user rows, the user slice is rows 11 to 148 and the
    // regulated-mode slice starts at row 149.
    user.rows = rows + PREFS_INSTALL_ROWS;
    user.count = PREFS_USER_ROWS;
    cfr.rows = rows + PREFS_INSTALL_ROWS + PREFS_USER_ROWS;
    cfr.count = PREFS_CFR_ROWS;
    // The first two parts together, rows 0 to 148. This works as one slice only because the
    // regulated-mode rows come last in the list.
    without_cfr.rows = rows;
    without_cfr.count = PREFS_INSTALL_ROWS + PREFS_USER_ROWS;
  }
};

// A local static is built at the first call, so the tables are ready even for code that runs
// during static initialisation, and pointers into them stay good afterwards.
KeyTables& tables() {
  static KeyTables t;
  return t;
}

// The group file of this computer.
struct GroupState {
  // Empty stands for kSystemGroupFile.
  std::string local_group_file;
};
GroupState g_groups;

constexpr const char* kSystemGroupFile = "/etc/group";
// The number of base names that prefs_read_config_files tries; it must grow with the list there.
constexpr int kCfgBaseNames = 5;

// The file's bytes, or "" when it cannot be read.
std::string file_bytes(const std::string& path) {
  std::string bytes;
  // An unreadable file and an empty one give the same result, so a caller that must tell them
  // apart has to test for the file first.
  if (!file_read_bytes(path.c_str(), &bytes)) return {};
  return bytes;
}

// The text a table's rows make of a record, as the writer puts it in a file.
bool table_text(prm_kvtable* table, const UserPreferences& prefs, std::string* text) {
  char* buffer = nullptr;
  size_t size = 0;
  // The record is written to memory first, so that the text can be compared with the old file and
  // a failure in the writer never touches the file on disk.
  FILE* memory = open_memstream(&buffer, &size);
  if (!memory) return false;
  int r = prm_write_keyvalue(memory, table, &prefs, nullptr);
  // The buffer and its size are only final once the stream is closed, so this must come before the
  // text is copied.
  std::fclose(memory);
  if (buffer) text->assign(buffer, size);
  // The stream's buffer belongs to the caller after the close and is freed whether or not the
  // writer succeeded.
  std::free(buffer);
  return r == 0;
}

// Writes one file through a temporary; a shared file that already holds the
// text is left alone, so that users who may not write the shared folder can
// still store what is theirs.
bool write_file(const std::string& path, const std::string& text, bool skip_unchanged) {
  // The test for existence comes first because file_bytes gives an empty text for a missing file
  // too, which would otherwise pass for unchanged when the new text is empty.
  if (skip_unchanged && file_exists(path.c_str()) && file_bytes(path) == text) return true;
  ReplacedFile f(path);
  if (!f) return false;
  // Leaving here skips the commit, so a short write, such as on a full disk, is reported as a
  // failure and not put in place.
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) return false;
  return f.commit() == 0;
}

}  // namespace

// The four tables share one set of rows, so the pointers stay valid for the life of the program
// and a change made through one of them would show in the others.
prm_kvtable* prefs_all_keys() { return &tables().all; }
prm_kvtable* prefs_install_keys() { return &tables().install; }
prm_kvtable* prefs_user_keys() { return &tables().user; }
prm_kvtable* prefs_cfr_keys() { return &tables().cfr; }

const char* prefs_key_default(int row) {
  // Rows run from 0 to 154; a number outside gives null, the same answer as a row without a
  // default.
  return row >= 0 && row < PREFS_ALL_ROWS ? kRows[row].fallback : nullptr;
}

// A linear search with an exact comparison; if a key stood twice, the earlier row would be found.
// The result points into the shared rows, so its distance from the first row is the number that
// prefs_key_default takes.
const prm_kventry* prefs_find_key(const char* key) {
  if (!key) return nullptr;
  for (const prm_kventry& row : tables().rows)
    if (std::strcmp(row.key, key) == 0) return &row;
  return nullptr;
}

std::string prefs_value_text(const UserPreferences& prefs, const prm_kventry& row) {
  // The row's offset is trusted as it stands, so the row must come from these tables and not from
  // those of another record.
  const char* field = reinterpret_cast<const char*>(&prefs) + row.offset;
  char text[64];
  switch (row.type) {
    case PRM_KV_INT8: {
      int8_t v;
      std::memcpy(&v, field, sizeof v);
      // The one-byte value is promoted to int here, so 2 becomes the text 2 and not the character
      // with that code.
      return std::to_string(v);
    }
    case PRM_KV_INT32: {
      int32_t v;
      std::memcpy(&v, field, sizeof v);
      return std::to_string(v);
    }
    case PRM_KV_FLOAT: {
      float v;
      std::memcpy(&v, field, sizeof v);
      // Six significant digits without trailing zeros: 2.0 gives 2 and 0.01 gives 0.01. A value
      // that needs more digits is rounded in the text.
      std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
      return text;
    }
    // Read as a byte, so that any value other than zero counts as true and comes out as 1.
    case PRM_KV_BOOL: return *reinterpret_cast<const uint8_t*>(field) ? "1" : "0";
    case PRM_KV_NEW_STRING: {
      const char* s;
      // The field holds a pointer, so it is the pointer that is copied out; the characters are
      // copied when the returned string is made.
      std::memcpy(&s, field, sizeof s);
      return s ? s : "";
    }
    // A type without a case here gives an empty text, which looks the same as an unset string.
    default: return {};
  }
}

// These three names are what prefs_write_config_files creates, and prefs_read_config_files builds
// the same names from its own list. A change on one side alone would store settings that are never
// read back.
std::string prefs_install_file_name() { return "install.cfg"; }
std::string prefs_user_file_name() { return install_paths().qualified_user_name + ".cfg"; }
std::string prefs_cfr_file_name() { return "cfr_" + prefs_short_name() + ".cfg"; }

// Later names win, because all files are read into the same record: if install.cfg sets maximized
// to 1 and the user's file sets it to 0, the record ends with 0. A key that no file holds keeps
// its default. The result is 0 even when a file could not be read in full; that is told only by an
// error box.
int prefs_read_config_files(UserPreferences* prefs) {
  prefs->mSetDefaults();
  const InstallPaths& p = install_paths();
  // From the most general to the most particular, with the regulated mode last. The order is the
  // order of precedence, so it must not be changed for convenience.
  const std::string names[kCfgBaseNames] = {"install", "user", p.user_name, p.qualified_user_name,
                                            "cfr_" + prefs_short_name()};
  for (const std::string& base : names) {
    std::string file = base + ".cfg";
    // The first folder that has the file ends the search for that name. With user.cfg in both the
    // shared and the user folder, only the shared one is read.
    for (const std::string* dir : {&p.shared_folder, &p.user_folder, &p.install_dir}) {
      // A folder that is not set is passed over, as joining it would give a path outside the three
      // folders.
      if (dir->empty()) continue;
      std::string path = path_join(*dir, file);
      plat::StdioFile f = plat::openStdio(path.c_str(), "r");
      // A file that cannot be opened is treated as absent, without a message, and the next folder
      // is tried.
      if (!f) continue;
      // The regulated mode is the administrator's: a file the user can
      // change never switches it.
      bool shared = dir == &p.shared_folder;
      // Told by which folder the loop is at and not by comparing path texts; the shared folder
      // comes first in the loop.
      prm_kvtable* table = shared ? &tables().all : &tables().without_cfr;
      if (prm_read_keyvalue(prefs, nullptr, table, f.get(), PRM_REPORT_SILENT) != 0 || std::ferror(f.get()))
        error_box_printf("Error reading file: <%s>\n", path.c_str());
      // Reached after a reading error as well, so a damaged file does not make the copy in the
      // next folder take its place.
      break;
    }
  }
  return 0;
}

// Each of the three targets is made into text and then written, on its own. The result turns to -1
// at the first reported failure and stays so, while the remaining files are still tried.
int prefs_write_config_files(const UserPreferences& prefs, bool quiet) {
  // The path texts replaced below are meant for the files only; the caller's record keeps its real
  // paths.
  UserPreferences copy(prefs);
  struct PathBit {
    char** field;
    int bit;
  };
  const PathBit defaults[] = {{&copy.paths.home_path, PREFS_DEFAULT_HOME}, {&copy.paths.tmp_path, PREFS_DEFAULT_TMP},
                              {&copy.paths.log_path, PREFS_DEFAULT_LOG},   {&copy.paths.local_path, PREFS_DEFAULT_LOCAL},
                              {&copy.paths.mset_path, PREFS_DEFAULT_MSET}, {&copy.paths.image_path, PREFS_DEFAULT_IMAGE}};
  // A path flagged as default is stored as a fixed text instead of its present value. With only
  // the PREFS_DEFAULT_TMP bit set, the tmp path is replaced and the other five are written as they
  // are.
  for (const PathBit& d : defaults)
    if (copy.paths.default_pathflag & d.bit) prefs_set_string(d.field, PREFS_DEFAULT_PATH_TEXT);

  const InstallPaths& p = install_paths();
  struct Target {
    prm_kvtable* table;
    std::string path;
    bool shared;
    bool silent;
  };
  // The shared flag does two things: the target is passed over when others keep the shared folder,
  // and it is left alone when its text is unchanged. The user's own file is rewritten every time.
  const Target targets[] = {
      {&tables().install, path_join(p.shared_folder, prefs_install_file_name()), true, false},
      {&tables().user, path_join(p.user_folder, prefs_user_file_name()), false, false},
      {&tables().cfr, path_join(p.shared_folder, prefs_cfr_file_name()), true, quiet},
  };
  // The shared settings are the administrator's: an account that may not
  // write their folder leaves them as they are, and there may be none at
  // all. A folder that is gone is reported.
  const bool shared_kept_by_others =
      p.shared_folder.empty() ||
      (file_is_directory(p.shared_folder.c_str()) && ::access(p.shared_folder.c_str(), W_OK | X_OK) != 0);
  // A target passed over does not count as a failure, so an ordinary user who can store only their
  // own file still gets 0.
  int result = 0;
  for (const Target& t : targets) {
    if (t.shared && shared_kept_by_others) continue;
    std::string text;
    // If the text cannot be made, the file is not touched; both kinds of failure lead to the same
    // message.
    bool ok = table_text(t.table, copy, &text) && write_file(t.path, text, t.shared);
    if (ok) continue;
    if (t.silent) continue;
    error_box_printf("Unable to open %s for writing.\n", t.path.c_str());
    result = -1;
  }
  return result;
}

const char* cfr_group_name(int group) {
  // In the order of the CFR_GROUP numbers, which index this list directly.
  static const char* const kNames[] = {"LRS_ADMINISTRATOR", "LRS_USER", "LRS_TECH", "LRS_GUEST"};
  return group >= CFR_GROUP_ADMINISTRATOR && group <= CFR_GROUP_GUEST ? kNames[group] : nullptr;
}

// A number outside 0 to 3 has no name and so no group. Only the group's existence is looked at,
// not its members or whether the current user is one of them.
bool cfr_group_exists(int index, bool use_local_groups) {
  const char* name = cfr_group_name(index);
  if (!name) return false;
  if (use_local_groups) {
    std::string path = g_groups.local_group_file.empty() ? kSystemGroupFile : g_groups.local_group_file;
    plat::StdioFile f = plat::openStdio(path.c_str(), "r");
    // There is no falling back to the name service: without a readable file the local answer is
    // no.
    if (!f) return false;
    // Goes through the file entry by entry, because the comparison ignores case and a lookup by
    // exact name would miss lrs_guest.
    while (group* g = fgetgrent(f.get()))
      if (g->gr_name && str_icmp(g->gr_name, name) == 0) return true;
    return false;
  }
  // The name service (files, and a directory service where one is set up)
  // may spell the group in either case.
  if (getgrnam(name)) return true;
  bool found = false;
  // The walk uses one cursor for the whole process. It is set to the start here, and the loop is
  // left by break and not by return, so that endgrent closes it in both cases.
  setgrent();
  while (group* g = getgrent())
    if (g->gr_name && str_icmp(g->gr_name, name) == 0) {
      found = true;
      break;
    }
  endgrent();
  return found;
}

void cfr_set_local_group_file(const std::string& path) { g_groups.local_group_file = path; }
