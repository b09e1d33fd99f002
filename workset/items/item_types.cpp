/*
 * Answers questions about document kinds from a constant table and keeps the hooks registered for
 * them in a separate state. Kind and subtype are positions in the table, so a lookup is plain
 * indexing. A file is recognised in two ways: by its extension, where the first matching row wins,
 * or by asking the identify hooks in table order until one gives a kind other than 0. The hooks
 * are null until they are set, so detection, opening and context menus give nothing before that.
 */
#include "workset/items/item_types.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "foundation/stable_file.h"
#include "foundation/text_utils.h"
#include "window/panels/icon_table.h"

namespace {

// The longest row, kind 18, fills all 14 places. One more subtype there needs this number raised
// along with the row's count; it also sizes the context menu hooks of each kind.
constexpr int kMaxSubtypes = 14;
// Kept apart from 0, which some rows hold as a real priority, such as the warped images.
constexpr int kNoPriority = -1;

struct SubtypeRow {
  const char* name;
  const char* extension;  // null: the kind has no files
  uint16_t flags;
  int priority;           // kNoPriority where the kind has no priorities
  const char* icon;       // null where the kind has no icons
};

// Lookups index kTable by position, so a row must stand at the index equal to its code, and a
// subtype's number is its place in the row. Inserting or reordering subtypes renumbers them for
// everyone who keeps the number.
struct KindRow {
  int32_t code;
  int16_t count;
  SubtypeRow subtypes[kMaxSubtypes];
};

constexpr int N = kNoPriority;

// clang-format off
const KindRow kTable[WS_KIND_COUNT] = {
  {0, 1, {{"No Type", "", 0x60, N, nullptr}}},
  {1, 1, {{"Root", "", 0x0, N, nullptr}}},
  {2, 3, {{"Experiment", ".ms", 0xb03, N, "MSETFileIcon"},
          {"Experiment", ".ms", 0xb03, N, "MSETFileIcon"},
          {"HL Experiment", ".hms", 0xb03, N, "MSETFileIcon"}}},
  {3, 1, {{"Gel", "", 0x100, N, nullptr}}},
  {4, 1, {{"Version", "", 0x40, N, nullptr}}},
  {5, 1, {{"Channel", "", 0x10, N, nullptr}}},
  {6, 9, {{"Scan", ".scn", 0x847, 92, "SCNFileIcon"},
          {"Raw 1-D Image", ".1sc", 0x847, 97, "1SCFileIcon"},
          {"Raw 2-D Image", ".gsc", 0xa47, 95, "GSCFileIcon"},
          {"DNA Seq Image", ".dsc", 0x847, 96, "DSCFileIcon"},
          {"Calstrip Image", ".csc", 0xa47, 94, "CSCFileIcon"},
          {"Step Tablet Image", ".tsc", 0x245, 91, "SCNFileIcon"},
          {"Background Image", ".bsc", 0x245, 93, "SCNFileIcon"},
          {"Backup Image", ".sbk", 0xc41, 98, "SCNFileIcon"},
          {"Warped Raw Image", ".wgsc", 0x245, 0, "SCNFileIcon"}}},
  {7, 4, {{"Filtered", ".gim", 0xa47, 80, "GIMFileIcon"},
          {"Filtered", ".gim", 0xa47, 81, "GIMFileIcon"},
          {"Filtered", ".mgm", 0xa47, 82, "GIMFileIcon"},
          {"Warped Filtered", ".wgim", 0x245, 0, "GIMFileIcon"}}},
  {8, 5, {{"Gaussian", ".gsp", 0xa47, 70, "GSPFileIcon"},
          {"Gaussian", ".gsp", 0xa47, 0, "GSPFileIcon"},
          {"Gaussian", ".mgs", 0xa45, 30, "GSPFileIcon"},
          {"Master", ".sgs", 0xa07, 31, "GSPFileIcon"},
          {"Warped Gaussian", ".wgsp", 0xa45, 32, "GSPFileIcon"}}},
  {9, 1, {{"1D Description", ".1df", 0x40, N, nullptr}}},
  {10, 1, {{"Calstrip Data", ".cda", 0x240, N, nullptr}}},
  {11, 1, {{"DNA Description", ".dsg", 0x40, N, nullptr}}},
  {12, 5, {{"BAS Image", ".img", 0x46, 30, "BASFileIcon"},
           {"BAS Image", ".inf", 0x42, 31, "BASFileIcon"},
           {"BAS Image", ".fj1", 0x46, 32, "BASFileIcon"},
           {"BAS Image", ".fj3", 0x46, 33, "BASFileIcon"},
           {"BAS Image", ".fjA", 0x46, 34, "BASFileIcon"}}},
  {13, 1, {{"Tiff Image", ".tif", 0x46, 60, "TIFFileIcon"}}},
  // The maker's own image format; its icon is the one the icon table names
  // for it.
  {14, 1, {{"Tovalin Image", ".tlf", 0x46, 40, "TLIFileIcon"}}},
  {15, 1, {{"MD Tiff Image", ".gel", 0x46, 20, "MDGFileIcon"}}},
  {16, 1, {{"Melanie Image", ".mel", 0x46, 50, "MELFileIcon"}}},
  {17, 1, {{"JPEG Image", ".jpg", 0x42, N, "JPGFileIcon"}}},
  {18, 14, {{"Generic File", ".dat", 0x0, N, "FileIcon"},
            {"Text File", ".txt", 0x0, N, "TextFileIcon"},
            {"Binary File", ".bin", 0x0, N, "BinaryFileIcon"},
            {"Spreadsheet File", ".xls", 0x0, N, "SpdShtFileIcon"},
            {"PostScript File", ".ps", 0x0, N, "PostScriptFileIcon"},
            {"Script File", ".scr", 0x0, N, "BinaryFileIcon"},
            {"MassLynx Params", ".mdb", 0x0, N, "MassLynxParamsIcon"},
            {"ProteinLynx Params", ".mlp", 0x0, N, "ProteinLynxParamsIcon"},
            {"External Program File", ".prp", 0x0, N, "ExternalFileIcon"},
            {"AutoLynx Batch File", ".olb", 0x0, N, "AutoLynxFileIcon"},
            {"XML File", ".xml", 0x0, N, "BinaryFileIcon"},
            {"Experiment Template File", ".xtm", 0x0, N, "BinaryFileIcon"},
            {"Archive", ".zip", 0x0, N, "FolderIcon"},
            {"Comma Separated Values File", ".csv", 0x0, N, "SpdShtFileIcon"}}},
  {19, 1, {{"Directory", nullptr, 0x0, N, "FolderIcon"}}},
  {20, 1, {{"Volume", nullptr, 0x0, N, "VolumeIcon"}}},
  {21, 4, {{"Shortcut", ".lnk", 0x0, N, "ShortcutIcon"},
           {"Shortcut", ".lnk", 0x0, N, "ShortcutFileIcon"},
           {"Shortcut", ".lnk", 0x0, N, "ShortcutDirIcon"},
           {"Shortcut", ".lnk", 0x0, N, "ShortcutVolIcon"}}},
  {22, 3, {{"Generic Database", ".dbg", 0x100, N, "FileIcon"},
           {"Database", ".ddb", 0x102, N, "FileIcon"},
           {"Preference Database", ".dbs", 0x100, N, "FileIcon"}}},
  {23, 1, {{"Database Population", ".dbp", 0x108, N, "FileIcon"}}},
  {24, 1, {{"Database Backup", ".dbk", 0x502, N, "FileIcon"}}},
  {25, 1, {{"Bundled Database", ".dbb", 0x940, N, "FileIcon"}}},
  {26, 1, {{"Overlay", ".ovr", 0x40, N, nullptr}}},
  {27, 1, {{"Colony Count", ".cly", 0x40, N, nullptr}}},
  {28, 1, {{"Standards Template", ".sdt", 0x8, N, nullptr}}},
  {29, 1, {{"URL Template", ".urt", 0x108, N, nullptr}}},
  {30, 3, {{"Script file", ".scr", 0x102, N, nullptr},
           {"Numbrel Script", ".scr1", 0x102, N, nullptr},
           {"GVR Script", ".scr2", 0x102, N, nullptr}}},
};
// clang-format on

// What start-up writes into the table: the hooks and the regulated mode's
// versioned experiments.
struct KindHooks {
  // A null hook means that the kind does not offer the operation.
  ws_new_hook create = nullptr;
  ws_open_hook open = nullptr;
  ws_identify_hook identify = nullptr;
  ws_redirect_hook redirect = nullptr;
  // These are kept for each subtype, while the other hooks serve a whole kind.
  std::array<ws_context_menu_hook, kMaxSubtypes> context_menus{};
};

// All that can change is held in this one value, so ws_type_reset can undo it by assigning a fresh
// one.
struct TypeTableState {
  std::array<KindHooks, WS_KIND_COUNT> hooks{};
  bool experiments_versioned = false;
};

// Built at the first call, so a hook registered from the static initialisation of another source
// file finds it ready.
TypeTableState& state() {
  static TypeTableState s;
  return s;
}

bool in_table(int32_t type) { return type >= 0 && type < WS_KIND_COUNT; }

// The kind has to be tested first, because the subtype's limit is read from that kind's row.
bool in_row(int32_t type, int32_t subtype) {
  return in_table(type) && subtype >= 0 && subtype < kTable[type].count;
}

// Does no range check: callers test in_row first or pass a row known to exist.
const SubtypeRow& row(int32_t type, int32_t subtype) { return kTable[type].subtypes[subtype]; }

// The ending must be shorter than the name, so a file called just ".scn" does not match. For
// "a.scn" the lengths are 5 and 4 and the comparison starts at the second character.
bool ends_with_nocase(const char* name, const char* ending) {
  std::size_t n = std::strlen(name), e = std::strlen(ending);
  return e < n && str_icmp(name + (n - e), ending) == 0;
}

}  // namespace

// The version flag is added to the answer and not to the table, which is constant; it then applies
// to every subtype of experiment.
uint16_t ws_type_flags(int32_t type, int32_t subtype) {
  if (!in_row(type, subtype)) return 0;
  uint16_t flags = row(type, subtype).flags;
  if (type == WS_KIND_EXPERIMENT && state().experiments_versioned) flags |= TF_VERSION;
  return flags;
}

// True when at least one bit of the mask is set; a mask of several flags does not ask for all of
// them.
bool ws_type_has_flag(int32_t type, int32_t subtype, uint16_t mask) {
  return (ws_type_flags(type, subtype) & mask) != 0;
}

const char* ws_type_name(int32_t type, int32_t subtype) { return row(type, subtype).name; }

const char* ws_type_name_of(const WsTypePair& pair) { return ws_type_name(pair.type, pair.subtype); }

const char* ws_type_extension(int32_t type, int32_t subtype) { return row(type, subtype).extension; }

int ws_type_subtype_count(int32_t type) { return kTable[type].count; }

// Only the first subtype is looked at, so the rows of a kind must either all have a priority or
// all have none.
bool ws_type_has_priorities(int32_t type) { return kTable[type].subtypes[0].priority != kNoPriority; }

// A row without priorities and a row with priority 0 both give 0; ws_type_has_priorities tells the
// two apart.
int ws_type_priority(int32_t type, int32_t subtype) {
  int p = row(type, subtype).priority;
  return p == kNoPriority ? 0 : p;
}

// An icon name that the icon table does not know gives 0, the same as a row without an icon.
int32_t ws_type_icon(int32_t type, int32_t subtype) {
  const char* icon = row(type, subtype).icon;
  if (!icon) return 0;
  int n = icon_number(icon);
  return n < 0 ? 0 : n;
}

// This and the hook getters below, up to the redirect one, index the hooks without a check, so the
// kind must be within the table.
bool ws_type_can_open(int32_t type) { return state().hooks[type].open != nullptr; }
ws_new_hook ws_type_new_hook(int32_t type) { return state().hooks[type].create; }
ws_open_hook ws_type_open_hook(int32_t type) { return state().hooks[type].open; }
ws_identify_hook ws_type_identify_hook(int32_t type) { return state().hooks[type].identify; }
Wsitem* ws_open_file_of_type(int32_t type, int16_t subtype, const char* directory, const char* file_name) {
  const ws_open_hook open = in_table(type) ? state().hooks[type].open : nullptr;
  return open ? open(subtype, directory, file_name) : nullptr;
}
ws_redirect_hook ws_type_redirect_hook(int32_t type) { return state().hooks[type].redirect; }
// Checks its range, so a pair from outside the table gives null, like a subtype without a menu.
ws_context_menu_hook ws_type_context_menu_hook(int32_t type, int32_t subtype) {
  if (!in_row(type, subtype)) return nullptr;
  return state().hooks[type].context_menus[std::size_t(subtype)];
}

bool ws_type_extension_matches(int32_t type, int32_t subtype, const char* file_name) {
  if (!file_name || !in_row(type, subtype)) return false;
  const char* ext = row(type, subtype).extension;
  // Kinds such as Gel have an empty extension, which every non-empty name would end in; it has to
  // be refused before the comparison.
  if (!ext || !*ext) return false;
  return ends_with_nocase(file_name, ext);
}

// Both "scn" and ".scn" give kind 6, subtype 0. Where rows share an extension the earliest is
// given: ".gim" is always 7, 0 and ".scr" is 18, 5, never kind 30. The search starts at kind 1,
// since kind 0 in the result means that nothing was found.
DetectResult ws_type_from_extension(const char* extension) {
  DetectResult r;
  if (!extension || str_blank(extension)) return r;
  std::string text = extension;
  if (text[0] != '.') text.insert(text.begin(), '.');
  for (int32_t type = 1; type < WS_KIND_COUNT; ++type)
    for (int16_t sub = 0; sub < kTable[type].count; ++sub) {
      const char* ext = row(type, sub).extension;
      if (!ext || !*ext) continue;
      if (str_icmp(ext, text.c_str()) == 0) {
        r.type = type;
        r.subtype = sub;
        return r;
      }
    }
  return r;
}

// Fills only the status bytes; the kind, subtype and image identifier are left as the caller has
// them.
void sf_file_summary(DetectResult* r, const SFB_Handle& h) {
  r->status[DETECT_BACKUP] = h.mIsReviewed() ? 1 : 0;
  r->status[DETECT_REGULATED] = h.mIsCFR() ? 1 : 0;
  r->status[DETECT_SIGNED] = h.mIsSigned() ? 1 : 0;
  r->status[DETECT_IN_DATABASE] = h.mIsDeleted() ? 1 : 0;
}

// The first hook that answers ends the search, so the order of the table decides when two hooks
// would accept the same file.
DetectResult ws_detect_file_type(const char* directory, const char* file_name) {
  for (int32_t type = 0; type < WS_KIND_COUNT; ++type) {
    ws_identify_hook identify = state().hooks[type].identify;
    if (!identify) continue;
    DetectResult r = identify(directory, file_name);
    if (r.type != 0) return r;
  }
  return DetectResult{};
}

// The setters ignore a kind outside the table without a word. Setting again replaces the earlier
// hook, and null takes it away.
void ws_type_set_new_hook(int32_t type, ws_new_hook fn) {
  if (in_table(type)) state().hooks[type].create = fn;
}
void ws_type_set_open_hook(int32_t type, ws_open_hook fn) {
  if (in_table(type)) state().hooks[type].open = fn;
}
void ws_type_set_identify_hook(int32_t type, ws_identify_hook fn) {
  if (in_table(type)) state().hooks[type].identify = fn;
}
void ws_type_set_redirect_hook(int32_t type, ws_redirect_hook fn) {
  if (in_table(type)) state().hooks[type].redirect = fn;
}
void ws_type_set_context_menu_hook(int32_t type, int32_t subtype, ws_context_menu_hook fn) {
  if (in_row(type, subtype)) state().hooks[type].context_menus[std::size_t(subtype)] = fn;
}
// Stays in force until ws_type_reset.
void ws_type_mark_experiment_versioned() { state().experiments_versioned = true; }
void ws_type_reset() { state() = TypeTableState{}; }
