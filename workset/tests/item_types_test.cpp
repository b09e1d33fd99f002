// The item type table: its rows, the lookups by extension and file name,
// and the hooks that the subsystems owning the kinds register.
#include "window/panels/icon_table.h"

#include <cmath>
#include <memory>

#include "workset/items/file_item.h"
#include "workset/items/item_types.h"
#include "workset/tests/workset_fixture.h"

namespace {

using wstest::WorksetTest;

// Checks the table that describes each kind and subtype of item, and the functions that use it to
// name a kind, recognise a file and open it. Lookups by extension or file name read the table
// alone, while detection and opening go through functions registered for a kind. These hooks and
// the versioning mark of experiments are shared state outside the items, so tests that expect no
// hook, or no mark at first, need the table in its initial state.
class ItemTypes : public WorksetTest {};

// A kind or subtype out of range gives zero instead of reading past the table: kind 6 has subtypes
// 0 to 8, so 9 and -1 both give 0. Zero alone doesn't prove a bad index, as subtype 13 of kind 18
// is a valid row without flags.
TEST_F(ItemTypes, FlagsOutsideTheTableAreZero) {
  struct Case {
    int32_t type, subtype;
    uint16_t flags;
  } cases[] = {{31, 0, 0},     {-1, 0, 0},     {6, 9, 0},      {6, -1, 0},     {6, 0, 0x847},
               {6, 2, 0xa47},  {6, 8, 0x245},  {2, 2, 0xb03},  {8, 3, 0xa07},  {0, 0, 0x60},
               {25, 0, 0x940}, {30, 2, 0x102}, {18, 13, 0x0},  {10, 0, 0x240}, {24, 0, 0x502}};
  for (const Case& c : cases) EXPECT_EQ(ws_type_flags(c.type, c.subtype), c.flags) << c.type << "/" << c.subtype;
  EXPECT_TRUE(ws_type_has_flag(6, 2, TF_CFR));
  EXPECT_FALSE(ws_type_has_flag(13, 0, TF_CFR));
  EXPECT_FALSE(ws_type_has_flag(31, 0, 0xffff));
}

TEST_F(ItemTypes, RowsGiveNamesExtensionsPrioritiesAndIcons) {
  struct Case {
    int32_t type, subtype;
    const char* name;
    const char* extension;
    int priority;
    const char* icon;
  } cases[] = {
      {0, 0, "No Type", "", 0, nullptr},
      {2, 2, "HL Experiment", ".hms", 0, "MSETFileIcon"},
      {6, 1, "Raw 1-D Image", ".1sc", 97, "1SCFileIcon"},
      {6, 7, "Backup Image", ".sbk", 98, "SCNFileIcon"},
      {7, 2, "Filtered", ".mgm", 82, "GIMFileIcon"},
      {8, 3, "Master", ".sgs", 31, "GSPFileIcon"},
      {12, 4, "BAS Image", ".fjA", 34, "BASFileIcon"},
      {15, 0, "MD Tiff Image", ".gel", 20, "MDGFileIcon"},
      {18, 13, "Comma Separated Values File", ".csv", 0, "SpdShtFileIcon"},
      {19, 0, "Directory", nullptr, 0, "FolderIcon"},
      {21, 3, "Shortcut", ".lnk", 0, "ShortcutVolIcon"},
      {29, 0, "URL Template", ".urt", 0, nullptr},
      {30, 1, "Numbrel Script", ".scr1", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(ws_type_name(c.type, c.subtype), c.name);
    // "No Type" has an empty extension and "Directory" has none at all. A caller must allow for
    // null before it uses the result as text.
    if (c.extension) {
      EXPECT_STREQ(ws_type_extension(c.type, c.subtype), c.extension);
    } else {
      EXPECT_EQ(ws_type_extension(c.type, c.subtype), nullptr);
    }
    EXPECT_EQ(ws_type_priority(c.type, c.subtype), c.priority);
    EXPECT_EQ(ws_type_icon(c.type, c.subtype), c.icon ? icon_number(c.icon) : 0);
    if (c.icon) {
      // If the icon name were unknown and both sides gave 0, the comparison above would still
      // pass, so a named icon must also have a positive number.
      EXPECT_GT(ws_type_icon(c.type, c.subtype), 0);
    }
  }
  // The position in the list is the kind: kind 6 has nine subtypes and kind 18 has fourteen.
  int counts[WS_KIND_COUNT] = {1, 1, 3, 1, 1, 1, 9, 4, 5, 1, 1, 1, 5, 1, 1, 1,
                               1, 1, 14, 1, 1, 4, 3, 1, 1, 1, 1, 1, 1, 1, 3};
  for (int t = 0; t < WS_KIND_COUNT; ++t) EXPECT_EQ(ws_type_subtype_count(t), counts[t]) << t;
  EXPECT_TRUE(ws_type_has_priorities(8));
  EXPECT_FALSE(ws_type_has_priorities(17));
  WsTypePair pair{7, 3};
  EXPECT_STREQ(ws_type_name_of(pair), "Warped Filtered");
}

// The dot may be left out and case is ignored, but the whole extension has to agree, so ".scr" and
// ".scr2" lead to different kinds. Null, blank and unknown texts give kind 0. Where subtypes share
// an extension the first one wins, as ".ms" gives subtype 0.
TEST_F(ItemTypes, KindsOfExtensions) {
  struct Case {
    const char* extension;
    int32_t type, subtype;
  } cases[] = {{".scr", 18, 5}, {".gsp", 8, 0}, {".GIM", 7, 0}, {"mgm", 7, 2}, {".fja", 12, 4},
               {".scr2", 30, 2}, {".xyz", 0, 0}, {"", 0, 0},   {"   ", 0, 0}, {nullptr, 0, 0},
               {".", 0, 0},     {".ms", 2, 0}};
  for (const Case& c : cases) {
    DetectResult r = ws_type_from_extension(c.extension);
    EXPECT_EQ(r.type, c.type) << (c.extension ? c.extension : "null");
    EXPECT_EQ(r.subtype, c.subtype) << (c.extension ? c.extension : "null");
    EXPECT_EQ(r.image_id, 0u);
  }
}

// The name has to be longer than the extension, so ".mgm" alone doesn't match. Kinds with an empty
// extension or none match nothing; otherwise the empty one would fit the end of every name.
TEST_F(ItemTypes, ExtensionsMatchTheEndOfLongerNames) {
  struct Case {
    int32_t type, subtype;
    const char* name;
    bool matches;
  } cases[] = {{7, 2, "GEL.MGM", true}, {7, 2, "gel.mgm", true}, {7, 2, ".mgm", false},
               {7, 2, "gel.gim", false}, {0, 0, "gel", false},  {19, 0, "folder", false},
               {7, 2, nullptr, false},  {31, 0, "a.gim", false}};
  for (const Case& c : cases)
    EXPECT_EQ(ws_type_extension_matches(c.type, c.subtype, c.name), c.matches) << (c.name ? c.name : "null");
}

// An unknown extension falls back to kind 18, subtype 0, and only an empty name gives kind 0.
// ".gsp" has nothing before the extension, so it falls back as well.
TEST_F(ItemTypes, KindsOfFileNames) {
  struct Case {
    const char* name;
    int32_t type, subtype;
  } cases[] = {
      {"", 0, 0},           {"a.bc", 18, 0},       {"scan.1sc", 6, 1},   {"gel.MGM", 7, 2},
      {"run.scr", 18, 5},   {"notes.unknown", 18, 0}, {"study.hms", 2, 2}, {"warp.wgsc", 6, 8},
      {".gsp", 18, 0},      {"scan.SCN", 6, 0},
      // A later subtype with the same extension is taken at once.
      {"gel v2.gim", 7, 1}, {"study.ms", 2, 1},  {"spots.gsp", 8, 1}};
  for (const Case& c : cases) {
    WsTypePair p = ws_type_from_file_name(c.name);
    EXPECT_EQ(p.type, c.type) << c.name;
    EXPECT_EQ(p.subtype, c.subtype) << c.name;
  }
}

// A result left at its defaults tells the detection that this hook doesn't recognise the file, and
// the next one is asked.
DetectResult identify_none(const char*, const char*) { return {}; }
DetectResult identify_gaussian(const char*, const char* name) {
  DetectResult r;
  if (ws_type_extension_matches(WS_KIND_GAUSSIAN, 0, name)) {
    r.type = WS_KIND_GAUSSIAN;
    // A distinctive value, which lets the test see that the hook's whole result reaches the
    // caller.
    r.image_id = 77;
  }
  return r;
}
// Answers with a scan of subtype 2 although it's registered under the TIFF kind, which shows that
// the hook's own answer is passed on, not the kind it belongs to.
DetectResult identify_anything(const char*, const char*) {
  DetectResult r;
  r.type = WS_KIND_SCAN;
  r.subtype = 2;
  return r;
}
Wsitem* open_nothing(int16_t, const char*, const char*) { return nullptr; }
// Makes a new item that the caller has to delete, and passes on subtype, directory and name so
// that the test can check each of them.
Wsitem* open_named(int16_t subtype, const char* directory, const char* name) {
  return new WsFileItem(WS_KIND_FILTERED, subtype, directory, name, 0);
}
bool redirect_nothing(WsFileItem*, int16_t, const char*, const char*) { return false; }
int g_menus = 0;
void count_menu(Gvrwin*) { ++g_menus; }

TEST_F(ItemTypes, DetectionAsksTheIdentifyHooksInTableOrder) {
  EXPECT_EQ(ws_detect_file_type("/d", "spots.gsp").type, 0);  // no kind has a hook yet
  // The hooks are registered in the reverse of their table order. identify_anything would also
  // accept "spots.gsp", so the Gaussian answer below shows that the order of the kinds decides and
  // not that of registration.
  ws_type_set_identify_hook(WS_KIND_TIFF_IMAGE, &identify_anything);
  ws_type_set_identify_hook(WS_KIND_GAUSSIAN, &identify_gaussian);
  ws_type_set_identify_hook(WS_KIND_EXPERIMENT, &identify_none);
  DetectResult r = ws_detect_file_type("/d", "spots.gsp");
  EXPECT_EQ(r.type, WS_KIND_GAUSSIAN);
  EXPECT_EQ(r.image_id, 77u);
  r = ws_detect_file_type("/d", "photo.jpg");  // kind 17 has no hook: a later one answers
  EXPECT_EQ(r.type, WS_KIND_SCAN);
  EXPECT_EQ(r.subtype, 2);
  // Resetting the table also drops the registered hooks, so the file recognised above is unknown
  // again.
  ws_type_reset();
  EXPECT_EQ(ws_detect_file_type("/d", "spots.gsp").type, 0);
}

// Open and redirect hooks are kept per kind, context menu hooks per kind and subtype, so a menu
// set for subtype 3 is not found under 2. Registering for a subtype or kind out of range is
// ignored, and an open hook doesn't stand in for a missing new hook.
TEST_F(ItemTypes, HooksAreKeptByKind) {
  EXPECT_FALSE(ws_type_can_open(WS_KIND_FILTERED));
  ws_type_set_open_hook(WS_KIND_FILTERED, &open_nothing);
  ws_type_set_redirect_hook(WS_KIND_GAUSSIAN, &redirect_nothing);
  ws_type_set_context_menu_hook(WS_KIND_GAUSSIAN, 3, &count_menu);
  ws_type_set_context_menu_hook(WS_KIND_GAUSSIAN, 9, &count_menu);  // no such subtype
  ws_type_set_open_hook(WS_KIND_COUNT, &open_nothing);               // no such kind
  EXPECT_TRUE(ws_type_can_open(WS_KIND_FILTERED));
  EXPECT_EQ(ws_type_open_hook(WS_KIND_FILTERED), &open_nothing);
  EXPECT_EQ(ws_type_redirect_hook(WS_KIND_GAUSSIAN), &redirect_nothing);
  EXPECT_EQ(ws_type_context_menu_hook(WS_KIND_GAUSSIAN, 3), &count_menu);
  EXPECT_EQ(ws_type_context_menu_hook(WS_KIND_GAUSSIAN, 2), nullptr);
  EXPECT_EQ(ws_type_new_hook(WS_KIND_FILTERED), nullptr);
}

// A file opens through its kind's hook; a kind without one, or outside the
// table, opens nothing.
TEST_F(ItemTypes, FilesOpenThroughTheirKindsHook) {
  ws_type_set_open_hook(WS_KIND_FILTERED, &open_named);
  std::unique_ptr<Wsitem> opened(ws_open_file_of_type(WS_KIND_FILTERED, 2, "/d", "gel.gim"));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->mGetDirectory() + "/" + opened->mGetFileName(), "/d/gel.gim");
  EXPECT_EQ(opened->mSubtype(), 2);
  // The braced list needs one element type, so the two constants are cast to match -1. The first
  // is a kind without a hook; the other two lie outside the table.
  for (int32_t kind : {int32_t(WS_KIND_GAUSSIAN), int32_t(WS_KIND_COUNT), -1})
    EXPECT_EQ(ws_open_file_of_type(kind, 0, "/d", "gel.gim"), nullptr) << kind;
}

// The mark changes the rows of all three experiment subtypes in the shared table. From then on an
// experiment of version 2 carries the number in its file name, as in "Study v2.ms".
TEST_F(ItemTypes, TheRegulatedModeNumbersExperimentsByVersion) {
  EXPECT_FALSE(ws_type_has_flag(WS_KIND_EXPERIMENT, 1, TF_VERSION));
  ws_type_mark_experiment_versioned();
  for (int16_t sub = 0; sub < 3; ++sub) EXPECT_TRUE(ws_type_has_flag(WS_KIND_EXPERIMENT, sub, TF_VERSION));
  EXPECT_EQ(ws_type_flags(WS_KIND_EXPERIMENT, 0), 0xb43);
  WsFileItem exp(WS_KIND_EXPERIMENT, 0, "Study", 1, 2, 1, 0);
  EXPECT_EQ(exp.mGetFileName(), "Study v2.ms");
}

}  // namespace
