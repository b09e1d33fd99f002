// The preference record and its three files: defaults, copies and
// comparison, the files written and read back, the user's file against a
// golden copy, the normalisation, the order in which files override each
// other, and the failures of a write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "shell/tests/prefs_fixture.h"

namespace {

using prefs_test::error_box_texts;
using prefs_test::PrefsFixture;

// Looks the key up in the table of all keys and renders its field as text, so one string
// comparison serves strings, flags, floats and integers alike. An unknown key is recorded as a
// failure and yields an empty string, because the row must not be dereferenced when it is null.
std::string value(const UserPreferences& p, const char* key) {
  const prm_kventry* row = prefs_find_key(key);
  EXPECT_NE(row, nullptr) << key;
  return row ? prefs_value_text(p, *row) : std::string();
}

// Stores a text through the key's table row, with the conversion its type asks for, instead of
// touching the struct member. The ASSERT leaves this helper alone: after an unknown key the
// calling test runs on with its record unchanged.
void set(UserPreferences* p, const char* key, const std::string& text) {
  const prm_kventry* row = prefs_find_key(key);
  ASSERT_NE(row, nullptr) << key;
  prm_store_value(text.c_str(), p, row, prefs_all_keys());
}

// Tells whether a path still names the same file on disk or a new one put in its place. A path
// that cannot be examined yields 0, so two missing files would compare equal.
ino_t inode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// ---- the tables ----

TEST(KeyTables, HoldTheInstallUserAndRegulatedRowsInThisOrder) {
  prm_kvtable* all = prefs_all_keys();
  // The joined table is the sum of the three below it, 11 + 138 + 6 = 155. A new preference has to
  // raise this number and the count of its own group together.
  ASSERT_EQ(all->count, 155);
  EXPECT_EQ(prefs_install_keys()->count, 11);
  EXPECT_EQ(prefs_user_keys()->count, 138);
  EXPECT_EQ(prefs_cfr_keys()->count, 6);
  EXPECT_STREQ(prefs_install_keys()->rows[0].key, "local path");
  EXPECT_STREQ(prefs_install_keys()->rows[10].key, "acquisition devices");
  EXPECT_STREQ(prefs_user_keys()->rows[0].key, "home path");
  EXPECT_STREQ(prefs_user_keys()->rows[137].key, "autoscale annotations");
  EXPECT_STREQ(prefs_cfr_keys()->rows[0].key, "CFR mode");
  // Every key once, and no two rows on one field.
  for (int i = 0; i < all->count; ++i)
    for (int j = i + 1; j < all->count; ++j) {
      // Starting j at i + 1 compares each pair once and no row with itself. Two rows with the same
      // offset would load and save the same member under two names, and the later one read would
      // win.
      EXPECT_STRNE(all->rows[i].key, all->rows[j].key);
      EXPECT_NE(all->rows[i].offset, all->rows[j].offset) << all->rows[i].key << " " << all->rows[j].key;
    }
}

// ---- the record ----

TEST(Record, DefaultsCopiesAndComparison) {
  UserPreferences a;
  // The default is 500 MiB: 500 * 1024 * 1024 = 524288000.
  EXPECT_EQ(value(a, "qvm bytes"), "524288000");
  EXPECT_EQ(value(a, "inst name"), "Tovalin Laboratories");
  EXPECT_EQ(value(a, "tool help dwell"), "1.5");
  EXPECT_EQ(value(a, "acquisition devices"), "2047");
  EXPECT_EQ(a.paths.home_path, nullptr) << "set at start-up";
  EXPECT_EQ(a.mouse.mouse_config, nullptr);

  // The copy must hold the same values in strings of its own. The colormap change below would
  // otherwise show up in the first record too, or leave both records freeing one string.
  UserPreferences b(a);
  EXPECT_TRUE(b.mEquals(a));
  set(&b, "colormap", "rainbow");
  EXPECT_FALSE(b.mEquals(a));
  EXPECT_EQ(value(a, "colormap"), "standard") << "the copy owns its strings";
  // Assignment has to cope with its source being its target: releasing the old strings before
  // copying them would lose the text.
  b.mAssign(b);
  EXPECT_EQ(value(b, "colormap"), "rainbow") << "assigning to itself changes nothing";
  b = a;
  EXPECT_TRUE(b.mEquals(a));

  // null and blank strings are equal; the template path takes no part.
  prefs_set_string(&b.paths.help_path, "");
  prefs_set_string(&b.paths.wizard_templage_path, "/templates");
  EXPECT_TRUE(b.mEquals(a));
  set(&b, "percent zoom", "10.0");
  // Numbers are compared by value and not by their text: "10.0" equals the default of 10, while
  // 10.5 below shows that the field does take part.
  EXPECT_TRUE(b.mEquals(a));
  set(&b, "percent zoom", "10.5");
  EXPECT_FALSE(b.mEquals(a));
}

TEST(Record, GradientDevicesAndCategories) {
  UserPreferences p;
  EXPECT_TRUE(p.mIsAcidToBase());
  // The direction is kept as text, and the test for acid to base holds for anything other than
  // "base-acid" that is tried here: an unknown word and a null pointer both count as acid to base.
  p.mSetBaseToAcid();
  EXPECT_EQ(value(p, "pH gradient"), "base-acid");
  EXPECT_FALSE(p.mIsAcidToBase());
  prefs_set_string(&p.gel.ph_gradient, "alkaline?");
  EXPECT_TRUE(p.mIsAcidToBase());
  prefs_set_string(&p.gel.ph_gradient, nullptr);
  EXPECT_TRUE(p.mIsAcidToBase());

  // The default word enables every device, the high ones by their clear
  // bits.
  for (int device : {0, 5, 10, 11, 12}) EXPECT_TRUE(p.mIsDeviceEnabled(device)) << device;
  // Device 11 belongs to the bit 1 << 11 = 2048, and its bit means disabled. Switching the device
  // off therefore sets the bit and turns 2047 into 4095.
  p.mSetDeviceEnabled(11, false);
  EXPECT_EQ(p.devices.acquisition_devices, 2047 | 2048);
  // Device 3 has a bit with the ordinary meaning, 1 << 3 = 8, so switching it off clears the bit.
  // The word goes from 4095 to 4087, and the bit of device 11 must survive the change.
  p.mSetDeviceEnabled(3, false);
  EXPECT_FALSE(p.mIsDeviceEnabled(3));
  EXPECT_EQ(p.devices.acquisition_devices, (2047 & ~8) | 2048);

  // The expected answer for each of the categories 0 to 14 in a fresh record, indexed by the
  // category number. A changed default in the server settings has to be repeated here.
  const bool synchronised[15] = {true, true, false, true, true, true, true, true, false, true, true, false, true,
                                 false, false};
  for (int c = 0; c < 15; ++c) EXPECT_EQ(p.server.mIsCategorySynchronised(c), synchronised[c]) << c;
  // Numbers beyond either end of the category range answer false, so a caller need not check the
  // range first.
  EXPECT_FALSE(p.server.mIsCategorySynchronised(20));
  EXPECT_FALSE(p.server.mIsCategorySynchronised(-1));
}

// ---- the files ----

class ConfigFiles : public PrefsFixture {
 protected:
  // The base class goes first because it prepares the folders the file is written to. The colour
  // file gives the colormap "standard" something to be found by; in the normalisation cases a
  // colormap without such a file ends up blank.
  void SetUp() override {
    PrefsFixture::SetUp();
    tmp_.write("inst/Fixed.prm/standard.clr", "colours\n");
  }
  // The start-up up to the files, as the program runs it.
  void start() {
    // The paths are released so that they are worked out afresh, and old error boxes are cleared
    // so that the recorded texts belong to this reading alone. A failed ASSERT ends this helper
    // but not the test that called it.
    prefs_free_paths();
    plat::clearErrorBoxes();
    ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0) << testing::PrintToString(error_box_texts());
  }
  std::string user_file() const { return user() + "/lab1_gelvara.cfg"; }
  std::string install_file() const { return shared() + "/install.cfg"; }
  std::string cfr_file() const { return shared() + "/cfr_gelvara.cfg"; }
};

// Moves the fields off their defaults before writing, since a field that was dropped on the way to
// the file or back would go unnoticed if it held its default.
TEST_F(ConfigFiles, WrittenAndReadBackAreEqual) {
  start();
  UserPreferences& prefs = user_preferences();
  // A value off the default in every field the normalisation leaves alone.
  prm_kvtable* all = prefs_all_keys();
  for (int i = 0; i < all->count; ++i) {
    const prm_kventry& row = all->rows[i];
    std::string key = row.key;
    // Path keys are left out because their text works together with the flags in "default
    // pathflag": a path whose flag is set is written as "(default)" whatever its text. One path is
    // tried by hand further down.
    if (key.find(" path") != std::string::npos || key == "default pathflag") continue;
    // Each type gets a value that survives the trip through text: strings contain their own key,
    // so two swapped fields show up, flags are inverted, and 1.25 has an exact binary form. A
    // plain "1" is out of range for some keys, for instance "acquire only", which would come back
    // as 0; those keys get accepted values after the loop.
    switch (row.type) {
      case PRM_KV_NEW_STRING: set(&prefs, row.key, "text of " + key); break;
      case PRM_KV_BOOL: set(&prefs, row.key, value(prefs, row.key) == "1" ? "0" : "1"); break;
      case PRM_KV_FLOAT: set(&prefs, row.key, "1.25"); break;
      default: set(&prefs, row.key, "1"); break;
    }
  }
  set(&prefs, "colormap", "standard");
  set(&prefs, "mouse config", "");
  set(&prefs, "printer type", "PS");
  set(&prefs, "qvm bytes", "209715200");
  set(&prefs, "printer dpi", "600");
  set(&prefs, "menu language", "72");
  set(&prefs, "acquire only", "0");
  set(&prefs, "last open path", "/data/gels/2026");
  prefs_set_string(&prefs.paths.image_path, tmp_.mkdir("images").c_str());
  // The flag has to be cleared along with setting the path. With it left on, the file would say
  // "(default)" and the folder chosen here would be lost on reading.
  prefs.paths.default_pathflag &= ~PREFS_DEFAULT_IMAGE;
  // The copy is taken before the second start, which frees the paths of the global record and
  // reads the files into it again.
  UserPreferences written(prefs);
  ASSERT_EQ(prefs_write_config_files(prefs, false), 0) << testing::PrintToString(error_box_texts());

  start();
  EXPECT_TRUE(user_preferences().mEquals(written));
  // Comparing row by row names the key that differs, and it looks at each field in its written
  // form, where mEquals treats null and blank strings as the same.
  for (int i = 0; i < all->count; ++i)
    EXPECT_EQ(value(user_preferences(), all->rows[i].key), value(written, all->rows[i].key)) << all->rows[i].key;
  // Paths holding their default are written so and computed again.
  EXPECT_NE(read_file_text(user_file()).find("home path = (default)\n"), std::string::npos);
  EXPECT_NE(read_file_text(install_file()).find("local path = (default)\n"), std::string::npos);
  EXPECT_NE(read_file_text(user_file()).find("image path = " + tmp_.path("images") + "\n"), std::string::npos);
}

// Compares whole files, so key order, spacing and number format count as well as the values. A
// changed default or a new key means changing the golden file it is written to. Default paths
// appear as "(default)", which keeps the temporary folder's name out of the comparison.
TEST_F(ConfigFiles, TheUsersFileEqualsTheGoldenCopy) {
  start();
  ASSERT_EQ(prefs_write_config_files(user_preferences(), false), 0);
  EXPECT_EQ(read_file_text(user_file()), read_file_text(GV_TEST_DATA_DIR "/user_defaults.cfg"));
  EXPECT_EQ(read_file_text(install_file()), read_file_text(GV_TEST_DATA_DIR "/install_defaults.cfg"));
  EXPECT_EQ(read_file_text(cfr_file()), read_file_text(GV_TEST_DATA_DIR "/cfr_defaults.cfg"));
}

// One line of a settings file and what becomes of it: the key, the text stored in the file, and
// the text the field gives back after the start-up has read and normalised it.
struct NormalCase {
  const char* key;
  const char* stored;
  const char* after;
};

// The parameter comes in through WithParamInterface, as ConfigFiles already brings the test base
// class and a second one would clash with it.
class Normalisation : public ConfigFiles, public ::testing::WithParamInterface<NormalCase> {};

TEST_P(Normalisation, BringsTheValueIntoRange) {
  const NormalCase& c = GetParam();
  // Gives the mouse configuration "mine" a file, so that its name is kept. The name "lost" has
  // none and is blanked.
  tmp_.write("inst/Fixed.prm/mine.qmc", "");
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg", std::string(c.key) + " = " + c.stored + "\n#End.\n");
  start();
  EXPECT_EQ(value(user_preferences(), c.key), c.after) << c.key << " = " << c.stored;
}

// Out-of-range values are not all treated alike. Mouse buttons move to the nearest limit, 5 to 3
// and 0 to 1, while most other numbers fall back to a fixed value, such as 450 dpi to 300. For
// "qvm bytes", 100 MiB (104857600) is kept, but 2146435073, one byte more than 2047 MiB, returns
// to 500 MiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, Normalisation,
    ::testing::Values(NormalCase{"qvm bytes", "50000000", "524288000"},
                      NormalCase{"qvm bytes", "2146435073", "524288000"},
                      NormalCase{"qvm bytes", "104857600", "104857600"},
                      NormalCase{"mouse buttons", "5", "3"}, NormalCase{"mouse buttons", "0", "1"},
                      NormalCase{"mouse buttons", "2", "2"}, NormalCase{"printer dpi", "600", "600"},
                      NormalCase{"printer dpi", "450", "300"}, NormalCase{"printer type", "PSX", "PS"},
                      NormalCase{"print contrast", "2", "0"}, NormalCase{"percent zoom", "0", "10"},
                      NormalCase{"percent zoom", "101", "10"}, NormalCase{"percent zoom", "0.5", "10"},
                      NormalCase{"percent pan", "0", "90"}, NormalCase{"percent pan", "50", "50"},
                      NormalCase{"3D display mode", "3", "0"}, NormalCase{"palette orient", "3", "0"},
                      NormalCase{"tool help dwell", "-1", "1.5"}, NormalCase{"tool_help_persist", "0.4", "3"},
                      NormalCase{"after load", "3", "0"}, NormalCase{"acquire only", "1", "0"},
                      NormalCase{"help language", "  ", "english"}, NormalCase{"menu language", "72", "72"},
                      NormalCase{"menu language", "9", "0"}, NormalCase{"gsp background", "2", "0.01"},
                      NormalCase{"deflt disp set", "0", "1024"}, NormalCase{"backup queue", "10", "2"},
                      NormalCase{"backup queue", "0", "0"}, NormalCase{"number of lanes", "1000", "12"},
                      NormalCase{"number of lanes", "0", "12"}, NormalCase{"acquisition devices", "-4", "0"},
                      NormalCase{"colormap", "standard", "standard"}, NormalCase{"colormap", "rainbow", ""},
                      NormalCase{"mouse config", "mine", "mine"}, NormalCase{"mouse config", "lost", ""}));

// The reading order is the shared install.cfg, then user.cfg, then the account's own file, then
// the shared regulated file. "researcher name" shows the middle step: user.cfg replaces "Shared",
// and the account's file does not mention the key, so "From user.cfg" stands.
TEST_F(ConfigFiles, LaterFilesOverrideAndTheRegulatedFileIsReadLast) {
  tmp_.write("alluser/The Larimont Vizezi/install.cfg", "inst name = Shared Lab\nresearcher name = Shared\n#End.\n");
  tmp_.write("config/The Larimont Vizezi/user.cfg", "researcher name = From user.cfg\nbeta test = 1\n#End.\n");
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg", "inst name = My Lab\nCFR mode = 1\n#End.\n");
  tmp_.write("alluser/The Larimont Vizezi/cfr_gelvara.cfg", "CFR mode = 0\nCFR timeout value = 9\n#End.\n");
  // The installation's copy counts only where the folders have none.
  tmp_.write("inst/lab1.cfg", "splash screen = 2\n#End.\n");
  // This copy is passed over because the shared folder has an install.cfg, even though that one
  // does not mention the key. The resolution therefore stays at its default of 300, whereas the
  // lab1.cfg above, without a counterpart in the folders, is read.
  tmp_.write("inst/install.cfg", "printer dpi = 600\n#End.\n");
  start();
  const UserPreferences& p = user_preferences();
  EXPECT_EQ(value(p, "inst name"), "My Lab");
  EXPECT_EQ(value(p, "researcher name"), "From user.cfg");
  EXPECT_EQ(value(p, "beta test"), "1");
  EXPECT_EQ(value(p, "CFR mode"), "0");
  EXPECT_EQ(value(p, "CFR timeout value"), "9");
  EXPECT_EQ(value(p, "splash screen"), "2");
  EXPECT_EQ(value(p, "printer dpi"), "300");
}

TEST_F(ConfigFiles, AnUnreadableFileIsReportedAndTheNextOnesAreStillRead) {
  // A folder under the file's name makes reading fail for every account, including one that file
  // permissions would not stop.
  tmp_.mkdir("alluser/The Larimont Vizezi/install.cfg");
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg", "researcher name = Kim\n#End.\n");
  prefs_free_paths();
  // The result is still 0: an unreadable file is reported in an error box and does not stop the
  // start-up.
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
  EXPECT_EQ(error_box_texts(), std::vector<std::string>{"Error reading file: <" + install_file() + ">\n"});
  EXPECT_EQ(value(user_preferences(), "researcher name"), "Kim");
}

// The regulated mode belongs to the administrator: files in the user's
// folder, or the installation's copies, never switch it.
TEST_F(ConfigFiles, RegulatedKeysAreReadOnlyFromTheSharedFolder) {
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg", "CFR mode = 1\nCFR login required = 1\n#End.\n");
  // Even a file with the regulated file's own name is ignored in the user's folder, so "CFR
  // timeout required" keeps its default of 1.
  tmp_.write("config/The Larimont Vizezi/cfr_gelvara.cfg", "CFR timeout required = 0\n#End.\n");
  start();
  EXPECT_EQ(value(user_preferences(), "CFR mode"), "0");
  EXPECT_EQ(value(user_preferences(), "CFR login required"), "0");
  EXPECT_EQ(value(user_preferences(), "CFR timeout required"), "1");

  // What counts is the folder and not the file name: the shared install.cfg may switch the mode
  // on. No shared cfr_gelvara.cfg exists here that could set it back afterwards.
  tmp_.write("alluser/The Larimont Vizezi/install.cfg", "CFR mode = 1\n#End.\n");
  start();
  EXPECT_EQ(value(user_preferences(), "CFR mode"), "1");
}

TEST_F(ConfigFiles, AnUnwritableSharedFolderStillSavesTheUsersFile) {
  start();
  set(&user_preferences(), "researcher name", "Kim");
  // The shared folder is gone and a file stands where it was.
  std::string moved = tmp_.path("alluser/moved");
  ASSERT_EQ(std::rename(shared().c_str(), moved.c_str()), 0);
  // A plain file under the folder's name keeps the writer from simply creating the folder again,
  // so the files below it cannot be opened.
  write_file_text(shared(), "not a folder");
  // The result is -1 although the user's file is saved: a failure on the shared side is remembered
  // and does not cut the writing short.
  EXPECT_EQ(prefs_write_config_files(user_preferences(), true), -1);
  EXPECT_EQ(error_box_texts(),
            std::vector<std::string>{"Unable to open " + install_file() + " for writing.\n"})
      << "quiet keeps the regulated file silent, not the install file";
  EXPECT_NE(read_file_text(user_file()).find("researcher name = Kim\n"), std::string::npos);
}

// The inode number tells a file that was left alone from one rewritten with the same content,
// which a comparison of the texts could not do.
TEST_F(ConfigFiles, UnchangedSharedFilesAreLeftAsTheyAre) {
  start();
  ASSERT_EQ(prefs_write_config_files(user_preferences(), false), 0);
  ino_t install = inode(install_file()), cfr = inode(cfr_file()), mine = inode(user_file());
  set(&user_preferences(), "researcher name", "Kim");
  ASSERT_EQ(prefs_write_config_files(user_preferences(), false), 0);
  EXPECT_EQ(inode(install_file()), install);
  EXPECT_EQ(inode(cfr_file()), cfr);
  // The temporary exists beside the old file before it takes its name, so the two cannot share an
  // inode number and a replacement is sure to show.
  EXPECT_NE(inode(user_file()), mine) << "the user's file is replaced through a temporary";
  set(&user_preferences(), "printer dpi", "600");
  ASSERT_EQ(prefs_write_config_files(user_preferences(), false), 0);
  // The resolution is an installation key, so this change does concern the shared file, which is
  // then written again.
  EXPECT_NE(read_file_text(install_file()).find("printer dpi = 600\n"), std::string::npos);
}

TEST_F(ConfigFiles, AFailedWriteLeavesThePreviousFile) {
  start();
  ASSERT_EQ(prefs_write_config_files(user_preferences(), false), 0);
  const std::string before = read_file_text(user_file());
  set(&user_preferences(), "researcher name", "Kim");
  // Makes the next replacement of a file fail, the step in which the finished temporary takes over
  // the real name. The shared files have not changed and need no replacement, so the failure falls
  // on the user's file.
  file_inject_replace_failures(1);
  EXPECT_EQ(prefs_write_config_files(user_preferences(), false), -1);
  // The failure count is global and has to go back to 0, or a later write could fail in its place.
  file_inject_replace_failures(0);
  EXPECT_EQ(read_file_text(user_file()), before);
  EXPECT_EQ(error_box_texts(), std::vector<std::string>{"Unable to open " + user_file() + " for writing.\n"});
  std::vector<std::string> names = tmp_.names("config/The Larimont Vizezi");
  EXPECT_EQ(names, (std::vector<std::string>{"lab1_gelvara.cfg", "lab1_gelvara.prm"})) << "no temporary left";
}

TEST_F(ConfigFiles, TheRegulatedFileFailsSilentlyOnlyWhenQuiet) {
  start();
  // A folder under the regulated file's name blocks its writing. The quiet attempt comes first, so
  // that the list of error boxes is still empty when it is checked.
  ASSERT_TRUE(std::filesystem::create_directories(cfr_file()));
  EXPECT_EQ(prefs_write_config_files(user_preferences(), true), 0);
  EXPECT_TRUE(error_box_texts().empty());
  EXPECT_EQ(prefs_write_config_files(user_preferences(), false), -1);
  EXPECT_EQ(error_box_texts(), std::vector<std::string>{"Unable to open " + cfr_file() + " for writing.\n"});
}

// ---- regulated-mode groups ----

TEST(RegulatedGroups, AreFoundInTheGroupFileWithoutRegardToCase) {
  // Group names are compared whole and without regard to case: the lower-case administrator line
  // is found, while LRS_TECHNICIAN does not pass for the technician group although the beginning
  // agrees.
  TempDir tmp("prefs_groups");
  cfr_set_local_group_file(tmp.write("group", "root:x:0:\nlrs_administrator:x:1001:kim\nLRS_User:x:1002:\n"
                                              "LRS_TECHNICIAN:x:1003:\n"));
  EXPECT_TRUE(cfr_group_exists(CFR_GROUP_ADMINISTRATOR, true));
  EXPECT_TRUE(cfr_group_exists(CFR_GROUP_USER, true));
  EXPECT_FALSE(cfr_group_exists(CFR_GROUP_TECH, true)) << "a longer name is another group";
  EXPECT_FALSE(cfr_group_exists(CFR_GROUP_GUEST, true));
  // Group numbers outside the known ones on either side answer false, as does a group file that
  // cannot be found.
  EXPECT_FALSE(cfr_group_exists(4, true));
  EXPECT_FALSE(cfr_group_exists(-1, true));
  cfr_set_local_group_file(tmp.path("missing"));
  EXPECT_FALSE(cfr_group_exists(CFR_GROUP_ADMINISTRATOR, true));
  cfr_set_local_group_file("");
  EXPECT_STREQ(cfr_group_name(CFR_GROUP_GUEST), "LRS_GUEST");
}

}  // namespace

namespace {

// Without the spot cutters the settings are those of no cutter; a
// registered store answers instead, and leaving returns to the default.
TEST(CutterSettings, AreTheRegisteredOnesOrNoCutter) {
  EXPECT_EQ(prefs_cutter_settings().mModel, CUTTER_NONE);
  EXPECT_FALSE(prefs_cutter_settings().mLoad());
  // Fills in its values on loading and not before, so the checks below show that the call went
  // through the registered object.
  struct Stored : ShellCutterSettings {
    bool mLoad() override {
      mModel = CUTTER_STRENIX;
      mAdvancedUserMode = true;
      return true;
    }
  } stored;
  prefs_set_cutter_settings(&stored);
  ASSERT_TRUE(prefs_cutter_settings().mLoad());
  EXPECT_EQ(prefs_cutter_settings().mModel, CUTTER_STRENIX);
  EXPECT_TRUE(prefs_cutter_settings().mAdvancedUserMode);
  // The registry refers to the local object itself, so it has to be taken out before the object
  // goes out of scope.
  prefs_set_cutter_settings(nullptr);
  EXPECT_EQ(prefs_cutter_settings().mModel, CUTTER_NONE);
}

}  // namespace
