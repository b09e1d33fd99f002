// The cutters' settings file: the preferences section and the model
// settings keep what they do not know, the preferences are read once per
// process, and the model folders get their calibration files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/tests/test_cutter.h"
#include "foundation/drives_backups.h"
#include "foundation/settings.h"
#include "shell/install_paths.h"
#include "testing/as_ordinary_user.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace {


// A file as an earlier version left it: a foreign section before and after,
// the preferences with legacy and unknown keys, and a model's section.
constexpr const char* kEarlierFile =
    "[Robot port]\nkPort = 3\n"
    "[Miscellaneous]\nkMiscCutterModel = 1\nkMiscClassicUI = 0\nkMiscMtpOrigX = 12.5\nkMiscMtpOrigY = 7.25\n"
    "kMiscMtp384OrigX = 3\nkMiscLeftMargin = 40\nkMiscFilterInstalled = 1\nkFromElsewhere = kept\n"
    "[Options]\nkTipDiam = 2\nkModelOwn = 9\n";

// Tests work on the settings file through `file()`, and `write_file` replaces its whole text, so
// each test states the complete starting content.
class CutterSettings : public cutter_test::CutterFolderTest {
 protected:
  std::string file() const { return cutter_settings_file_path(); }
  void write_file(const std::string& text) { write_file_text(file(), text); }
  // The geometry is left empty because these tests use the cutter for its folders, file checks and
  // disk check, none of which is given a stage position here.
  std::unique_ptr<cutter_test::TestCutter> cutter(int model) {
    return std::make_unique<cutter_test::TestCutter>(model, true, true, CRealRect(), CRealRect(), CRealSize());
  }
};

TEST_F(CutterSettings, PreferencesSaveWritesTwoKeysAndKeepsTheRestOfTheFile) {
  write_file(kEarlierFile);
  CSpotCutterMiscSettings prefs;
  ASSERT_TRUE(prefs.mLoad());
  // These checks tie the keys to the members and show that the legacy origins and margin are still
  // read, although saving will not write them.
  EXPECT_EQ(prefs.mModel, 1);
  EXPECT_FLOAT_EQ(prefs.mPlateOrigin.m_x, 12.5f);
  EXPECT_FLOAT_EQ(prefs.mPlateOrigin.m_y, 7.25f);
  EXPECT_FLOAT_EQ(prefs.mMtp384Origin.m_x, 3);
  EXPECT_EQ(prefs.mLeftMargin, 40);
  EXPECT_TRUE(prefs.mFilterInstalled);

  // Two members that are saved and one that is not are changed together, so the file afterwards
  // shows which of them went out. The advanced mode is stored as kMiscClassicUI, which goes from 0
  // to 1.
  prefs.mModel = 4;
  prefs.mAdvancedUserMode = true;
  prefs.mLeftMargin = 99;  // read only: never written
  ASSERT_TRUE(prefs.mSave()) << prefs.mFailure;

  // The file is read back through the general section class, so a mistake shared by the
  // preferences' own load and save cannot hide.
  CSettingsSection misc(CSpotCutterMiscSettings::kSection, file());
  ASSERT_TRUE(misc.mLoad());
  const std::map<std::string, std::string> expected = {
      {"kMiscCutterModel", "4"},   {"kMiscClassicUI", "1"},     {"kMiscMtpOrigX", "12.5"},
      {"kMiscMtpOrigY", "7.25"},   {"kMiscMtp384OrigX", "3"},   {"kMiscLeftMargin", "40"},
      {"kMiscFilterInstalled", "1"}, {"kFromElsewhere", "kept"}};
  // Comparing the whole map catches a lost key and an added one as well as a wrong value. Six of
  // the eight entries must be as they were, including the unknown kFromElsewhere.
  EXPECT_EQ(misc.mValues(), expected);
  // One section stands before the preferences in the file and one after, so a save that dropped
  // either side of its own section would be noticed.
  for (const auto& [section, key, value] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Robot port", "kPort", "3"}, {"Options", "kTipDiam", "2"}, {"Options", "kModelOwn", "9"}}) {
    CSettingsSection other(section, file());
    ASSERT_TRUE(other.mLoad()) << section;
    std::string text;
    other.mGetString(key, text);
    EXPECT_EQ(text, value) << section << " " << key;
  }

  // A new process reads what was saved.
  cutter_misc_settings_reset();
  // Without the reset just above, this load would be answered from the copy kept in the process
  // and would prove nothing about the file.
  CSpotCutterMiscSettings again;
  again.mLoad();
  EXPECT_EQ(again.mModel, 4);
  EXPECT_TRUE(again.mAdvancedUserMode);
  // The file's 40, not the 99 set in memory, confirms that the margin was left out of the save.
  EXPECT_EQ(again.mLeftMargin, 40);
}

TEST_F(CutterSettings, ModelSettingsRoundTripAndKeepForeignKeys) {
  write_file(kEarlierFile);
  CSpotCutterSettings out;
  out.mLightOption = 3;
  out.mTipDiameter = 15;
  out.mPlateType = 2;
  out.mWellOrder = 2;
  // The fractions used here, such as 10.5 and 20.25, are exact in binary, so the points can be
  // compared for equality after passing through text.
  out.mMtp96Origin = {10.5f, 20.25f};
  out.mMtp384Origin = {11, 21};
  out.mTube96Origin = {12, 22};
  out.mWashOrigin = {-3.5f, 4};
  out.mUVExposureMs = 4500;
  // Both flags are set against the values used when their keys are missing, false for this one and
  // true for the next. A key that was not written would therefore show up below.
  out.mCutBackedGel = true;
  out.mWashOnceMultiple = false;
  CSettingsSection section("Options", file());
  // The section is loaded before the settings are put into it, so that it holds the model's own
  // kModelOwn when it is saved.
  section.mLoad();
  out.mWrite(section);
  section.mSave();

  // A fresh section object is loaded, so the values come from the file and not from the one
  // written above.
  CSettingsSection back("Options", file());
  ASSERT_TRUE(back.mLoad());
  EXPECT_EQ(back.mGetInt("kModelOwn", 0), 9) << "a model's own key stays";
  CSpotCutterSettings in;
  in.mRead(back);
  EXPECT_EQ(in.mLightOption, 3);
  EXPECT_EQ(in.mTipDiameter, 15);
  EXPECT_EQ(in.mPlateType, 2);
  EXPECT_EQ(in.mWellOrder, 2);
  EXPECT_EQ(in.mMtp96Origin, CRealPoint(10.5f, 20.25f));
  EXPECT_EQ(in.mMtp384Origin, CRealPoint(11, 21));
  EXPECT_EQ(in.mTube96Origin, CRealPoint(12, 22));
  EXPECT_EQ(in.mWashOrigin, CRealPoint(-3.5f, 4));
  EXPECT_EQ(in.mUVExposureMs, 4500);
  EXPECT_TRUE(in.mCutBackedGel);
  EXPECT_FALSE(in.mWashOnceMultiple);
  // The 384 well origin counts as set once it has been read as (11, 21).
  EXPECT_TRUE(in.mIs384OriginSet());

  CSpotCutterMiscSettings prefs;
  prefs.mLoad();
  EXPECT_EQ(prefs.mModel, 1) << "the preferences section is untouched";
}

// Reading treats missing keys in two ways: the exposure keeps what the object held before, while
// the two flags are overwritten with fixed values. A caller cannot preset the flags and expect
// them to outlast a read.
TEST_F(CutterSettings, MissingKeysKeepTheModelsDefaultsButTheFlagsFallBack) {
  write_file("[Options]\nkTipDiam = 2\n");
  CSettingsSection section("Options", file());
  ASSERT_TRUE(section.mLoad());
  struct Case {
    int uv_before;
    bool backed_before, wash_once_before;
  };
  // The first case starts at the fallback values and the second at their opposites. The second is
  // the telling one: 5000 ms stays, but true becomes false and false becomes true.
  for (const Case& c : std::vector<Case>{{CSpotCutterSettings::kDefaultUVExposureMs, false, true}, {5000, true, false}}) {
    CSpotCutterSettings s;
    s.mUVExposureMs = c.uv_before;
    s.mCutBackedGel = c.backed_before;
    s.mWashOnceMultiple = c.wash_once_before;
    s.mRead(section);
    EXPECT_EQ(s.mUVExposureMs, c.uv_before);
    EXPECT_FALSE(s.mCutBackedGel);
    EXPECT_TRUE(s.mWashOnceMultiple);
    // The one key that is in the file is still taken, so the kept exposure is not the sign of a
    // read that did nothing.
    EXPECT_EQ(s.mTipDiameter, 2);
  }
  EXPECT_EQ(CSpotCutterSettings().mUVExposureMs, 3000);
}

TEST_F(CutterSettings, PreferencesAreReadOnceAndASaveIsSeenByTheNextLoad) {
  write_file("[Miscellaneous]\nkMiscCutterModel = 2\n");
  CSpotCutterMiscSettings first;
  first.mLoad();
  EXPECT_EQ(first.mModel, 2);
  // The file is changed behind the program's back to a third value, so what the next load returns
  // tells whether it came from the file or from memory.
  write_file("[Miscellaneous]\nkMiscCutterModel = 5\n");
  CSpotCutterMiscSettings second;
  second.mLoad();
  EXPECT_EQ(second.mModel, 2) << "the second load does not read the file";

  second.mModel = 1;
  // Saving has to renew the kept copy along with the file; otherwise the third load would still
  // answer 2.
  ASSERT_TRUE(second.mSave());
  CSpotCutterMiscSettings third;
  third.mLoad();
  EXPECT_EQ(third.mModel, 1);
}

TEST_F(CutterSettings, MissingFileGivesNoCutterAndIsNotCreated) {
  CSpotCutterMiscSettings prefs;
  prefs.mLoad();
  // A missing file is an ordinary start and gives the model that stands for no cutter.
  EXPECT_EQ(prefs.mModel, CSpotCutterTypes::kModelNone);
  // Loading must stay free of side effects, so that a later look for the file still finds it
  // missing.
  EXPECT_FALSE(cutter_settings_file_exists());
}

TEST_F(CutterSettings, ANewModelFolderGetsTheCalibrationFilesByPrefix) {
  const std::string base = install_paths().install_prm_dir;
  // The names try the rule from both sides: a suffix after the prefix, lower case, and no
  // extension are to be copied, while names that share just the SC_Calib start are not.
  for (const char* name : {"SC_CalibData.cal", "SC_CalibStep3_extra.bmp", "sc_calibstep1.dat", "SC_CalibStep2",
                           "SC_CalibSettings.prm", "SC_CalibOther.txt", "unrelated.txt"})
    write_file_text(base + "/" + name, name);
  auto c = cutter(CSpotCutterTypes::kModelKarvosta25);
  ASSERT_EQ(c->mGetSettingsFolder(), base + "/SpotCutter_KV25");
  ASSERT_TRUE(c->mPrepareSettingsFolder(nullptr));
  std::vector<std::string> copied;
  for (const auto& entry : std::filesystem::directory_iterator(c->mGetSettingsFolder()))
    copied.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order. After sorting by bytes, capitals come before small
  // letters, which puts sc_calibstep1.dat last.
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"SC_CalibData.cal", "SC_CalibStep2", "SC_CalibStep3_extra.bmp",
                                               "sc_calibstep1.dat"}));

  // A file already there stays as it is.
  write_file_text(c->mGetSettingsFolder() + "/SC_CalibData.cal", "own");
  // The copy is called directly because the folder exists by now. Its own text must stay, since a
  // calibration made for this model would be lost if the general file replaced it.
  c->mCopyCalibrationFiles(base, c->mGetSettingsFolder());
  EXPECT_EQ(read_file_text(c->mGetSettingsFolder() + "/SC_CalibData.cal"), "own");
  EXPECT_TRUE(alerts_.alerts.empty());

  struct Folder {
    int model;
    const char* name;
  };
  // Models 0 and 3 have no folder name of their own; for model 3 the check below shows that the
  // settings folder is then the base folder itself.
  for (const Folder& f : std::vector<Folder>{{1, "SpotCutter_KV25"}, {2, "SpotCutter_KV30"},
                                             {3, ""}, {4, "SC_Strenix_GelHead"},
                                             {5, "SC_Strenix_TwistTip"}, {0, ""}})
    EXPECT_STREQ(CSpotCutterBase::sModelFolderName(f.model), f.name) << f.model;
  EXPECT_EQ(cutter(3)->mGetSettingsFolder(), base);
}

TEST_F(CutterSettings, AReadOnlyCalibrationFileStopsTheFolderCheckAndIsNamed) {
  const std::string folder = tmp_.mkdir("install.prm/SpotCutter_KV30");
  write_file_text(folder + "/SC_CalibStep1", "1");
  write_file_text(folder + "/SC_CalibStep2", "2");
  write_file_text(folder + "/SC_CalibStep3", "3");
  ::chmod(folder.c_str(), 0777);
  ::chmod(install_paths().install_prm_dir.c_str(), 0777);
  ::chmod(tmp_.root().c_str(), 0755);
  // The other files and the folders are opened to everyone, so SC_CalibStep2 is the sole obstacle
  // and the alert has to name that one.
  for (const char* name : {"SC_CalibStep1", "SC_CalibStep3"}) ::chmod((folder + "/" + name).c_str(), 0666);
  ::chmod((folder + "/SC_CalibStep2").c_str(), 0444);
  auto c = cutter(CSpotCutterTypes::kModelKarvostaPlus30);
  // Permission bits do not stop root, so the check runs as an ordinary user. The function reports
  // in words, and an empty text means that it went as expected.
  const std::string failed = gvtest::as_ordinary_user([&]() -> std::string {
    if (c->mCheckFolderWritable(folder, nullptr)) return "the folder check passed";
    if (alerts_.alerts.size() != 1) return "alerts shown: " + std::to_string(alerts_.alerts.size());
    // A recorded alert is the message, a bar and then the detail, here the full path of the
    // blocking file with a line end.
    const std::string expected = std::string(kFolderNotWritableText) + "|" + folder + "/SC_CalibStep2\n";
    return alerts_.alerts[0] == expected ? "" : "shown: " + alerts_.alerts[0];
  });
  EXPECT_EQ(failed, "");
  ::chmod((folder + "/SC_CalibStep2").c_str(), 0666);
  // The recorded alert is removed before the second check, which must add none now that the file
  // can be written.
  alerts_.alerts.clear();
  EXPECT_TRUE(c->mCheckFolderWritable(folder, nullptr));
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(CutterSettings, CalibrationNeedsMoreThanTwelveMillionFreeBytes) {
  auto c = cutter(CSpotCutterTypes::kModelStrenixGelHead);
  struct Case {
    double free_bytes;
    bool enough;
  };
  // The limit itself is not enough: 12000000 is refused and one byte more is accepted.
  for (const Case& k : std::vector<Case>{{12000000, false}, {12000001, true}, {0, false}}) {
    alerts_.alerts.clear();
    disk_inject_free_bytes(k.free_bytes);
    EXPECT_EQ(c->mCheckDiskSpace(nullptr), k.enough) << k.free_bytes;
    // Counted before the storage check below, which may show an alert of its own. The list is
    // emptied again at the start of the next round.
    EXPECT_EQ(alerts_.alerts.size(), k.enough ? 0u : 1u) << k.free_bytes;
    // Just the part before the bar is compared, so the detail may differ with the amount of space.
    if (!k.enough && !alerts_.alerts.empty()) {
      EXPECT_EQ(alerts_.alerts[0].substr(0, alerts_.alerts[0].find('|')), "Free disk space...");
    }
    EXPECT_EQ(c->mCheckCalibrationStorage(nullptr), k.enough) << "the folder is ready, the space decides";
  }
}

}  // namespace
