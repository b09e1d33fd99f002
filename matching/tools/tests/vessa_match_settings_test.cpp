// Matching settings files: the round trip of every value, the layout written,
// partial and foreign files, names that name no file, the built-in sets,
// bringing the installation's files in, the chooser and the audit summary.
#include "matching/tools/vessa_match_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "matching/tools/tests/driver_fixture.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/popup_scroll_list.h"
#include "panels/scroll_bars.h"
#include "testing/alert_answers.h"
#include "testing/file_text.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// Adds to the driver fixture the full paths of files in the two parameter folders and a way to set
// a file's age. Both path helpers want the extension included, whereas the settings functions
// under test take a bare set name.
class MatchSettingsTest : public DriverTest {
 protected:
  std::string user(const std::string& file) const { return install_paths().user_prm_dir + "/" + file; }
  std::string shared(const std::string& file) const { return install_paths().install_prm_dir + "/" + file; }
  // ASSERT_EQ returns from this helper only, so a failed utime is reported but the calling test
  // runs on. The one time given becomes both the access and the modification time.
  static void age(const std::string& path, time_t when) {
    struct utimbuf t{when, when};
    ASSERT_EQ(::utime(path.c_str(), &t), 0);
  }
};

// The arguments are positional in the order of the assignments below, and nothing is clamped, so
// the tests can also build sets with values out of range. The name and m_extensionRetry stay as
// the constructor leaves them.
VessaMatchSettings mst_values(bool overlap, int preciseness, int method, int liberty, bool add, int sensibility) {
  VessaMatchSettings s;
  s.m_overlap = overlap;
  s.m_preciseness = preciseness;
  s.m_extendMethod = method;
  s.m_libertyFactor = liberty;
  s.m_addSpotsEnabled = add;
  s.m_addSpotsSensibility = sensibility;
  return s;
}

TEST_F(MatchSettingsTest, EveryValueComesBackFromItsFile) {
  const VessaMatchSettings cases[] = {
      VessaMatchSettings(),
      mst_values(true, 0, VESSA_EXTEND_RESTRICTED, 100, true, 0),
      mst_values(false, 100, VESSA_EXTEND_CLASSIC, 0, true, 100),
      // Out of the ranges: stored as they are; the engine ignores them.
      mst_values(true, -5, 3, 250, false, -1),
  };
  int n = 0;
  for (const VessaMatchSettings& c : cases) {
    const std::string name = "Set " + std::to_string(++n);
    SCOPED_TRACE(name);
    // A copy, because the case is const and the set needs a name of its own to show that mSaveAs
    // leaves it alone.
    VessaMatchSettings saved(c);
    saved.m_name = "In memory";
    saved.mSaveAs(name);
    // Saving under a name leaves the set's own.
    EXPECT_EQ(saved.mGetName(), "In memory");
    VessaMatchSettings read;
    // No case has a preciseness of 1, so a load that skipped this field could not pass by leaving
    // the old value in place.
    read.m_preciseness = 1;
    ASSERT_TRUE(read.mLoadByName(name));
    EXPECT_EQ(read.mGetName(), name);
    EXPECT_TRUE(read.mEquals(c));
    EXPECT_EQ(read.m_overlap, c.m_overlap);
    EXPECT_EQ(read.m_preciseness, c.m_preciseness);
    EXPECT_EQ(read.m_extendMethod, c.m_extendMethod);
    EXPECT_EQ(read.m_libertyFactor, c.m_libertyFactor);
    EXPECT_EQ(read.m_addSpotsEnabled, c.m_addSpotsEnabled);
    EXPECT_EQ(read.m_addSpotsSensibility, c.m_addSpotsSensibility);
  }
  // One section, the six keys as decimal integers (in the section's key order).
  EXPECT_EQ(read_file_text(user("Set 2.cmp")),
            "[MatchingSettings]\nkAddSpotsEnabled = 1\nkAddSpotsSensibility = 0\nkExtendLibertyFactor = 100\n"
            "kExtendMethode = 1\nkMatchOverlap = 1\nkMatchPreciseness = 0\n");
}

TEST_F(MatchSettingsTest, MissingKeysReadAsDefaultsAndForeignLinesSurviveASave) {
  settingsFile("Partial", "[Other]\nx = 1\n[MatchingSettings]\nkExtendMethode = 2\nkFuture = 7\n[Later]\ny = 2\n");
  VessaMatchSettings s;
  // Differs from the 50 expected below: a key absent from the file must reset its field to the
  // default, not leave what the set held before the load.
  s.m_preciseness = 10;
  ASSERT_TRUE(s.mLoadByName("Partial"));
  EXPECT_TRUE(s.mEquals(mst_values(false, 50, VESSA_EXTEND_CLASSIC, 50, false, 50)));
  // The file had no kExtendLibertyFactor line, so the save has to add the key to the existing
  // section while keeping kFuture and the sections on either side.
  s.m_libertyFactor = 80;
  s.mSaveAs("Partial");
  const std::string text = read_file_text(user("Partial.cmp"));
  for (const char* kept : {"[Other]\nx = 1\n", "kFuture = 7\n", "[Later]\ny = 2\n", "kExtendLibertyFactor = 80\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
}

TEST_F(MatchSettingsTest, AnUnreadableSetKeepsItsValuesAndMakesNoFile) {
  settingsFile("No section", "kMatchPreciseness = 10\n");
  // A directory under the very name the set's file would have: the path exists, yet it must count
  // neither as a readable set nor as an existing one.
  ASSERT_EQ(::mkdir(user("Folder.cmp").c_str(), 0755), 0);
  for (const char* name : {"Missing", "No section", "Folder"}) {
    SCOPED_TRACE(name);
    VessaMatchSettings s;
    s.m_preciseness = 33;
    EXPECT_FALSE(s.mLoadByName(name));
    // The name is taken over even though the load failed; only the values are left as they were.
    EXPECT_EQ(s.mGetName(), name);
    EXPECT_EQ(s.m_preciseness, 33);
  }
  EXPECT_FALSE(file_exists(user("Missing.cmp").c_str()));
  EXPECT_FALSE(vessa_settings_exist("Missing"));
  EXPECT_FALSE(vessa_settings_exist("Folder"));
  // Existence is judged by the file alone, not by its contents, so a set can exist and still fail
  // to load.
  EXPECT_TRUE(vessa_settings_exist("No section"));
}

TEST_F(MatchSettingsTest, NamesThatNameNoFileAreRefused) {
  // Covers the empty name, a leading dot, both kinds of slash, and control characters including
  // 0x7f. Each must be stopped at every entry point: the path, the existence check, the load and
  // the save.
  const char* refused[] = {"", ".hidden", "..", "../escape", "sub/name", "back\\slash", "tab\there", "line\nbreak",
                           "bell\x07", "del\x7f"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(vessa_is_valid_settings_name(name));
    EXPECT_EQ(vessa_settings_path(name), "");
    EXPECT_FALSE(vessa_settings_exist(name));
    VessaMatchSettings s;
    EXPECT_FALSE(s.mLoadByName(name));
    try {
      s.mSaveAs(name);
      ADD_FAILURE() << "saved";
    } catch (const CTLException& e) {
      EXPECT_EQ(std::string(e.text()), "'" + std::string(name) + "' cannot be the name of matching settings.");
    }
  }
  // Nothing was written anywhere near the parameter folder.
  EXPECT_FALSE(file_exists((install_paths().user_prm_dir + "/../escape.cmp").c_str()));
  // Dots are refused only at the start, so "v1.2" and "name." pass. The byte 0xe9 is negative
  // where char is signed, so a plain "less than space" test for control characters would wrongly
  // refuse it.
  const char* accepted[] = {"Default Match Settings", "Tight 90 %", "v1.2", "caf\xe9", "name."};
  for (const char* name : accepted) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(vessa_is_valid_settings_name(name));
    EXPECT_EQ(vessa_settings_path(name), user(std::string(name) + ".cmp"));
    VessaMatchSettings().mSaveAs(name);
    EXPECT_TRUE(vessa_settings_exist(name));
  }
  // Without a parameter folder no set has a file.
  install_paths().user_prm_dir.clear();
  EXPECT_EQ(vessa_settings_path("Tight 90 %"), "");
  EXPECT_THROW(VessaMatchSettings().mSaveAs("Tight 90 %"), CTLException);
}

TEST_F(MatchSettingsTest, CopiesAssignmentAndEquality) {
  VessaMatchSettings a = mst_values(true, 70, VESSA_EXTEND_RESTRICTED, 30, true, 60);
  a.m_name = "A";
  a.m_extensionRetry = false;
  const VessaMatchSettings copy(a);
  // Copy construction drops the name but carries the retry flag over; mAssign, below, carries
  // both.
  EXPECT_EQ(copy.mGetName(), "");
  EXPECT_FALSE(copy.m_extensionRetry);
  EXPECT_TRUE(copy.mEquals(a));
  VessaMatchSettings assigned;
  assigned.mAssign(a);
  EXPECT_EQ(assigned.mGetName(), "A");
  EXPECT_FALSE(assigned.m_extensionRetry);
  // The name and the retry flag do not count; each stored value does.
  VessaMatchSettings other(a);
  other.m_name = "B";
  other.m_extensionRetry = true;
  EXPECT_TRUE(other.mEquals(a));
  // One change for each stored value. Lambdas without captures convert to plain function pointers,
  // which lets them share an array.
  void (*changes[])(VessaMatchSettings&) = {
      [](VessaMatchSettings& s) { s.m_overlap = !s.m_overlap; },
      [](VessaMatchSettings& s) { ++s.m_preciseness; },
      [](VessaMatchSettings& s) { ++s.m_extendMethod; },
      [](VessaMatchSettings& s) { ++s.m_libertyFactor; },
      [](VessaMatchSettings& s) { s.m_addSpotsEnabled = !s.m_addSpotsEnabled; },
      [](VessaMatchSettings& s) { ++s.m_addSpotsSensibility; },
  };
  for (auto change : changes) {
    // A fresh copy for each change, so that exactly one field differs and a field left out of
    // mEquals cannot hide behind another.
    VessaMatchSettings changed(a);
    change(changed);
    EXPECT_FALSE(changed.mEquals(a));
  }
}

TEST_F(MatchSettingsTest, TheBuiltInSets) {
  EXPECT_STREQ(vessa_default_settings_name(), "Default Match Settings");
  EXPECT_STREQ(vessa_automatch_settings_name(), "Automatch Settings");
  EXPECT_STREQ(vessa_settings_extension(), ".cmp");
  EXPECT_TRUE(vessa_is_default_settings_name("Default Match Settings"));
  // The comparison is exact: neither another case nor a trailing space is forgiven.
  EXPECT_FALSE(vessa_is_default_settings_name("default match settings"));
  EXPECT_FALSE(vessa_is_default_settings_name("Default Match Settings "));
  EXPECT_FALSE(vessa_settings_exist("Automatch Settings"));
  vessa_create_default_settings();
  vessa_create_automatch_settings();
  VessaMatchSettings d, a;
  ASSERT_TRUE(d.mLoadByName("Default Match Settings"));
  ASSERT_TRUE(a.mLoadByName("Automatch Settings"));
  EXPECT_TRUE(d.mEquals(VessaMatchSettings()));
  EXPECT_TRUE(a.mEquals(mst_values(false, 50, VESSA_EXTEND_CLASSIC, 50, false, 50)));
}

TEST_F(MatchSettingsTest, TheInstallationsFilesComeInWhenNewOrNewer) {
  struct File {
    const char* shared;  // in the installation's folder
    const char* mine;    // the user's file of that name, or null
    // Counted back from now, so the larger number is the older file.
    long sharedAge, mineAge;  // seconds
    const char* afterwards;   // the user's file's text
  };
  // "Older" has a shared file 100 s old against the user's 5000 s, so the shared text wins, and it
  // lands in the user's "older.CMP". "Same" has equal times, which keeps the user's file: only a
  // strictly newer one replaces it.
  const File files[] = {
      {"Fresh.cmp", nullptr, 100, 0, "shared"},
      {"Older.cmp", "older.CMP", 100, 5000, "shared"},  // another case: replaced in place
      {"Newer.cmp", "Newer.cmp", 5000, 100, "mine"},    // the user's is newer: kept
      {"Same.cmp", "Same.cmp", 100, 100, "mine"},
  };
  // Read once for all files, so that equal ages give exactly equal file times in the "Same" case.
  const time_t now = ::time(nullptr);
  for (const File& f : files) {
    ASSERT_TRUE(write_file_text(shared(f.shared), "shared"));
    // Must follow the write, which sets the modification time to the present.
    age(shared(f.shared), now - f.sharedAge);
    if (f.mine) {
      ASSERT_TRUE(write_file_text(user(f.mine), "mine"));
      age(user(f.mine), now - f.mineAge);
    }
  }
  ASSERT_TRUE(write_file_text(shared("notes.txt"), "not settings"));
  vessa_install_settings_files();
  for (const File& f : files) {
    SCOPED_TRACE(f.shared);
    EXPECT_EQ(read_file_text(user(f.mine ? f.mine : f.shared)), f.afterwards);
  }
  // On a file system that tells case apart, this catches a second copy made beside "older.CMP"
  // instead of replacing it.
  EXPECT_FALSE(file_exists(user("Older.cmp").c_str()));
  EXPECT_FALSE(file_exists(user("notes.txt").c_str()));
  // The copy has its source's time: an unchanged installation file is not
  // copied again over later edits of the same age.
  EXPECT_EQ(file_mtime(user("Fresh.cmp").c_str()), file_mtime(shared("Fresh.cmp").c_str()));
  // A user folder that cannot be written is passed over.
  ASSERT_EQ(::chmod(install_paths().user_prm_dir.c_str(), 0555), 0);
  ASSERT_TRUE(write_file_text(shared("Later.cmp"), "later"));
  EXPECT_NO_THROW(vessa_install_settings_files());
  // Restored at once, since files in a folder without write permission can be neither added nor
  // removed.
  ASSERT_EQ(::chmod(install_paths().user_prm_dir.c_str(), 0755), 0);
  // Root is not held back by the permission bits, so the copy may succeed there and its absence
  // proves nothing.
  if (::geteuid() != 0) {
    EXPECT_FALSE(file_exists(user("Later.cmp").c_str()));
  }
}

TEST_F(MatchSettingsTest, TheSummaryLinesOfAnAuditEntry) {
  MatchSet& set = experiment({{10, 10}}, {{{10, 10}}});
  struct Case {
    bool overlap;
    int method;
    std::vector<std::string> last;  // after the first two lines
  };
  // The liberty factor, 40 in every case, shows only in the restricted line. Method 3 is none of
  // the known ones and gets no line for extended matching at all, leaving four lines instead of
  // five.
  const Case cases[] = {
      {false, VESSA_EXTEND_DISABLED,
       {"Overlapped pH-Range matching disabled", "Primary Matching: 65", "Extended Matching: disabled"}},
      {true, VESSA_EXTEND_RESTRICTED,
       {"Overlapped pH-Range matching enabled", "Primary Matching: 65", "Extended Matching: Restricted 40"}},
      {false, VESSA_EXTEND_CLASSIC,
       {"Overlapped pH-Range matching disabled", "Primary Matching: 65", "Extended Matching: Classic"}},
      {false, 3, {"Overlapped pH-Range matching disabled", "Primary Matching: 65"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    VessaMatchSettings s = mst_values(c.overlap, 65, c.method, 40, false, 50);
    std::vector<std::string> want = {"Matched Member", "Member: 'member 1'"};
    want.insert(want.end(), c.last.begin(), c.last.end());
    EXPECT_EQ(vessa_settings_summary(s, &set, 1), want);
  }
}

// The chooser beside a control: a panel with one button to hang from.
class MstHost : public CPanel {
 public:
  static constexpr int32_t kControl = 20;
  void mBuildControls() override { PanelBuilder(this).mAddButton(kControl, ROW_NEW, "Settings", 0); }
};

TEST_F(MatchSettingsTest, ChoosingASetBesideAControl) {
  scrollbar_install_hooks();
  MstHost host;
  host.mShow(PNL_OPEN_MODELESS);
  settle();
  std::string name = "unchanged";
  alert_answers::shown().clear();
  // Queued before the call, because the alert comes up inside vessa_choose_settings and the test
  // has no turn until that returns.
  alert_answers::answer_next(0);
  EXPECT_EQ(vessa_choose_settings(&name, &host, MstHost::kControl), VESSA_CHOOSE_FAILED);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"No matching parameters found."});
  settingsFile("Alpha", "[MatchingSettings]\nkMatchPreciseness = 10\n");
  // Listed like any other set, since rows come from file names, but without a [MatchingSettings]
  // section it fails once chosen.
  settingsFile("Beta", "nothing here\n");
  // The rows: the file names without the extension, in the listing's order.
  auto pick = [](int row) {
    // The click is left for the chooser's own loop to run, so pick() must come before the call it
    // answers. The row is captured by value because pick() has returned by then.
    atest::once_running([row] { plat::headless::click(atest::middle_of(POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + row)); });
  };
  pick(0);
  EXPECT_EQ(vessa_choose_settings(&name, &host, MstHost::kControl), VESSA_CHOSEN);
  EXPECT_EQ(name, "Alpha");
  pick(1);
  // Drops the alert recorded earlier, so that the comparison below sees only the one from this
  // call.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_EQ(vessa_choose_settings(&name, &host, MstHost::kControl), VESSA_CHOOSE_FAILED);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Error reading settings file.\n" + user("Beta.cmp")});
  // A failed load must not hand the caller the name of the broken set; the earlier choice stays,
  // as it does after Escape.
  EXPECT_EQ(name, "Alpha");
  atest::key_once_running(plat::vk::Escape);
  EXPECT_EQ(vessa_choose_settings(&name, &host, MstHost::kControl), VESSA_CHOOSE_CLOSED);
  EXPECT_EQ(name, "Alpha");
  host.mClose();
  panel_base_reset();
}

}  // namespace
