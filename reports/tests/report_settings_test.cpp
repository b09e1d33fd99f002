// Report settings: the sections of "reports.prm" byte for byte, reading a
// damaged or partial section, the report defaults looked up and stored by
// name, names that cannot be stored, and the settings panel run as a user
// runs it (save with its replace question, load, delete, the limit of saved
// settings, the pop-up list of names).
#include "reports/report_settings.h"

#include <string>
#include <vector>

#include "reports/tests/report_fixture.h"
#include "shell/install_paths.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"

namespace {

ReportSettingsEntry entry(const std::string& name, std::array<int32_t, 6> data) {
  ReportSettingsEntry e;
  e.name = name;
  e.data = data;
  return e;
}

// Keeps the list's order, so a comparison with the result checks the position of the entries as
// well as which ones are there.
std::vector<std::string> names_of(const std::vector<ReportSettingsEntry>& list) {
  std::vector<std::string> out;
  for (const ReportSettingsEntry& e : list) out.push_back(e.name);
  return out;
}

// Points the user parameter directory at the test's own folder, so the settings file the code
// under test reads and writes is the one file() names. The cases then go through that file:
// store() writes a section, the code runs, and read() or the raw text shows what is left.
class ReportSettingsTest : public rtest::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // The directory is process-wide state, so the old value is kept here and put back in TearDown.
    // Without that, later tests in the same process would go on using this test's folder.
    saved_dir_ = install_paths().user_prm_dir;
    install_paths().user_prm_dir = dir.root();
    alert_answers::shown().clear();
  }
  void TearDown() override {
    install_paths().user_prm_dir = saved_dir_;
    ReportTest::TearDown();
  }
  std::string file() const { return dir.path(kReportSettingsFile); }
  // Loads through a new object each time. mLoad appends to the entries an object already holds, so
  // a reused one would mix earlier entries with what the file says.
  std::vector<ReportSettingsEntry> read(int kind) const {
    CReportSettings s(kind);
    s.mLoad();
    return s.mGetEntries();
  }
  // Replaces the entries of the object and saves them, without loading first: the stored count
  // becomes the size of the list, whatever the section held before.
  void store(int kind, const std::vector<ReportSettingsEntry>& list) const {
    CReportSettings s(kind);
    s.mSetEntries(list);
    s.mSave();
  }
  // Entry i is named "set i" and has i as its first value, so both the name and the data tell
  // which entry it was. many(3) gives "set 0", "set 1" and "set 2".
  std::vector<ReportSettingsEntry> many(int n) const {
    std::vector<ReportSettingsEntry> list;
    for (int i = 0; i < n; ++i) list.push_back(entry("set " + std::to_string(i), {i, 0, 0, 0, 0, 0}));
    return list;
  }

  std::string saved_dir_;
};

TEST_F(ReportSettingsTest, TheFileLiesBesideTheUsersParameterFileWithTheSectionsOfTheKinds) {
  EXPECT_EQ(report_settings_path(), dir.path("reports.prm"));
  // Kinds 6 and -1 lie just outside the known range on either side; both must give the fallback
  // text.
  const std::vector<std::pair<int, std::string>> sections = {
      {0, "Report Defaults"}, {1, "Lane Report"},        {2, "Volume Report"}, {3, "Band Type Report"},
      {4, "Audit Trail Report"}, {5, "Print Image Report"}, {6, "unknown"},       {-1, "unknown"}};
  for (const auto& [kind, section] : sections) EXPECT_EQ(report_settings_section(kind), section) << kind;
  EXPECT_EQ(CLaneReportSettings().mKind(), REPORT_SETTINGS_LANE);
  EXPECT_EQ(CVolumeReportSettings().mKind(), REPORT_SETTINGS_VOLUME);
  EXPECT_EQ(CBandTypeReportSettings().mKind(), REPORT_SETTINGS_BAND_TYPE);
  EXPECT_EQ(CReportDefaultsSettings().mKind(), REPORT_SETTINGS_DEFAULTS);
}

TEST_F(ReportSettingsTest, TwoEntriesAreWrittenUnderTheirKeysByteForByteAndReadBack) {
  // The file starts with a comment line and another kind's section. Both must come through the
  // save unchanged and stay ahead of the new section.
  write_file_text(file(), "# kept\n[Lane Report]\nkNumSettings = 0\n");
  // The smallest 32-bit value is written as a subtraction because 2147483648 by itself does not
  // fit a 32-bit int. In the keys, the first digit is the value's number from 1 and the rest is
  // the entry's index from 0: -2, the second value of entry 0, is kData20, and 9, the sixth value
  // of entry 1, is kData61.
  store(REPORT_SETTINGS_VOLUME, {entry("Dense gels", {1, -2, 30, 400, 2147483647, -2147483647 - 1}),
                                 entry("faint", {7, 0, 0, 0, 0, 9})});
  // The section's keys in byte order, after the rest of the file.
  EXPECT_EQ(read_file_text(file()),
            "# kept\n[Lane Report]\nkNumSettings = 0\n"
            "[Volume Report]\n"
            "kData10 = 1\nkData11 = 7\n"
            "kData20 = -2\nkData21 = 0\n"
            "kData30 = 30\nkData31 = 0\n"
            "kData40 = 400\nkData41 = 0\n"
            "kData50 = 2147483647\nkData51 = 0\n"
            "kData60 = -2147483648\nkData61 = 9\n"
            "kNumSettings = 2\n"
            "kSettingsName0 = Dense gels\nkSettingsName1 = faint\n");
  std::vector<ReportSettingsEntry> back = read(REPORT_SETTINGS_VOLUME);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "Dense gels");
  EXPECT_EQ(back[0].data, (std::array<int32_t, 6>{1, -2, 30, 400, 2147483647, -2147483647 - 1}));
  EXPECT_EQ(back[1].data, (std::array<int32_t, 6>{7, 0, 0, 0, 0, 9}));
  EXPECT_TRUE(read(REPORT_SETTINGS_LANE).empty());
  // The eleventh entry's first value is kData110.
  store(REPORT_SETTINGS_BAND_TYPE, many(11));
  // Index 10 follows value number 1, which gives kData110. This cannot be confused with another
  // key, as the value number runs from 1 to 6 and so is one digit. The line break in front ties
  // the match to the start of a line.
  EXPECT_NE(read_file_text(file()).find("\nkData110 = 10\n"), std::string::npos);
}

TEST_F(ReportSettingsTest, DamagedAndPartialSectionsReadAsFarAsTheyGo) {
  // What the huge count must give: the list stops at the maximum number of entries, the first has
  // its stored name, and the others, which have no name key, get the unnamed text.
  std::vector<std::string> most(kReportSettingsMaxEntries, kReportSettingsUnnamed);
  most[0] = "a";
  const struct {
    const char* what;
    std::string section;
    std::vector<std::string> names;
    int32_t third_value_of_first;
  } cases[] = {
      {"no count", "kSettingsName0 = a\n", {}, 0},
      {"a count that is no number", "kNumSettings = many\nkSettingsName0 = a\n", {}, 0},
      {"a negative count", "kNumSettings = -4\nkSettingsName0 = a\n", {}, 0},
      {"three counted, two named", "kNumSettings = 3\nkSettingsName0 = a\nkSettingsName1 = b\nkData30 = 12\n",
       {"a", "b", kReportSettingsUnnamed}, 12},
      {"a value that is no number", "kNumSettings = 1\nkSettingsName0 = a\nkData30 = x\n", {"a"}, 0},
      {"a count of two thousand million", "kNumSettings = 2000000000\nkSettingsName0 = a\n", most, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_text(file(), "[Report Defaults]\n" + c.section);
    std::vector<ReportSettingsEntry> got = read(REPORT_SETTINGS_DEFAULTS);
    EXPECT_EQ(names_of(got), c.names);
    if (!got.empty()) {
      EXPECT_EQ(got[0].data[2], c.third_value_of_first);
    }
    // From index 2 on no case stores any value, so these entries must be all zeros and carry
    // nothing over from the entries before them.
    for (size_t i = 2; i < got.size(); ++i) EXPECT_EQ(got[i].data, (std::array<int32_t, 6>{})) << i;
  }
  // A load appends to the entries there are.
  CReportSettings s(REPORT_SETTINGS_DEFAULTS);
  s.mSetEntries({entry("mine", {})});
  write_file_text(file(), "[Report Defaults]\nkNumSettings = 1\nkSettingsName0 = stored\n");
  s.mLoad();
  EXPECT_EQ(names_of(s.mGetEntries()), (std::vector<std::string>{"mine", "stored"}));
}

TEST_F(ReportSettingsTest, AMissingFileReadsAsNoEntriesAndIsNotMadeByReading) {
  EXPECT_TRUE(read(REPORT_SETTINGS_VOLUME).empty());
  // The values differ from zero, so a failed lookup that cleared or partly filled the entry would
  // show in the comparisons below. Callers can set their built-in defaults first and ignore a
  // false result.
  ReportSettingsEntry defaults = entry("GELVARA Audit Report Options Defaults", {0x7f, 0x1f, 0xf, 7, 0, 0});
  ReportSettingsEntry asked = defaults;
  EXPECT_FALSE(loadReportDefaults(&asked));
  EXPECT_EQ(asked.data, defaults.data);
  EXPECT_FALSE(path_exists(file()));
  // Nor does a file without the section, or without the name.
  write_file_text(file(), "[Volume Report]\nkNumSettings = 0\n");
  EXPECT_FALSE(loadReportDefaults(&asked));
  // Now the section exists but holds a different name, the last of the ways a lookup can fail.
  ASSERT_TRUE(saveReportDefaults(entry("other", {1, 2, 3, 4, 5, 6})));
  EXPECT_FALSE(loadReportDefaults(&asked));
  EXPECT_EQ(asked.data, defaults.data);
}

// Four saves leave three entries: the third finds "Print Image" and overwrites it at index 0,
// while "audit" does not match "Audit" and is appended.
TEST_F(ReportSettingsTest, DefaultsAreOverwrittenInTheirPlaceAppendedWhenNewAndFoundByTheExactName) {
  ASSERT_TRUE(saveReportDefaults(entry("Print Image", {1, 1, 1, 1, 1, 1})));
  ASSERT_TRUE(saveReportDefaults(entry("Audit", {2, 2, 2, 2, 2, 2})));
  ASSERT_TRUE(saveReportDefaults(entry("Print Image", {3, 3, 3, 3, 3, 3})));
  ASSERT_TRUE(saveReportDefaults(entry("audit", {4, 4, 4, 4, 4, 4})));
  std::vector<ReportSettingsEntry> list = read(REPORT_SETTINGS_DEFAULTS);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"Print Image", "Audit", "audit"}));
  // Only the name is given; the data starts as zeros, so the threes checked below must have come
  // from the file.
  ReportSettingsEntry asked = entry("Print Image", {});
  ASSERT_TRUE(loadReportDefaults(&asked));
  EXPECT_EQ(asked.data, (std::array<int32_t, 6>{3, 3, 3, 3, 3, 3}));
  asked = entry("Audit", {});
  ASSERT_TRUE(loadReportDefaults(&asked));
  EXPECT_EQ(asked.data[0], 2) << "case counts";
}

// Saving one entry over three rewrites the count and entry 0 but removes no keys. The count alone
// decides how many entries are read, so the leftover "set 2" is harmless while the count stays at
// 1.
TEST_F(ReportSettingsTest, KeysOfEntriesBeyondANewCountStayAndAreNotRead) {
  store(REPORT_SETTINGS_LANE, many(3));
  store(REPORT_SETTINGS_LANE, many(1));
  const std::string text = read_file_text(file());
  EXPECT_NE(text.find("kNumSettings = 1\n"), std::string::npos);
  EXPECT_NE(text.find("kSettingsName2 = set 2\n"), std::string::npos);
  EXPECT_EQ(read(REPORT_SETTINGS_LANE).size(), 1u);
}

TEST_F(ReportSettingsTest, ANameWithALineBreakOrAnEqualsSignIsRefusedAndNothingIsWritten) {
  ASSERT_TRUE(saveReportDefaults(entry("kept", {1, 0, 0, 0, 0, 0})));
  const std::string before = read_file_text(file());
  // The file holds one "key = value" per line, so a line break in a name would start a new line
  // and an equals sign would make the text look like a key of its own.
  for (const char* name : {"two\nlines", "carriage\rreturn", "kNumSettings=51", "a = b"}) {
    SCOPED_TRACE(name);
    commands.alerts.clear();
    EXPECT_FALSE(saveReportDefaults(entry(name, {9, 9, 9, 9, 9, 9})));
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, "This name cannot be used for saved settings.");
    // Comparing the whole text also shows that the entry saved earlier is untouched.
    EXPECT_EQ(read_file_text(file()), before);
  }
  EXPECT_TRUE(report_settings_name_is_valid("Dense gels, 12-bit (v2)", nullptr));
}

// ---- the panel ----

class ReportSettingsPanelTest : public ReportSettingsTest {
 protected:
  // Runs the panel modally; the steps run once its run has started.
  int run(CReportSettingsPanel* panel, std::function<void()> steps) {
    // The steps have to be queued before the modal run, which does not return until the panel has
    // closed. For the same reason they may capture the test's local variables by reference.
    atest::once_running(std::move(steps));
    return panel->mRunModal(ALERT_OPEN_PLAIN);
  }
  static void click(int32_t ident) { plat::headless::click(atest::middle_of(ident)); }
};

TEST_F(ReportSettingsPanelTest, SaveAddsTheCallersDataUnderTheTypedNameFirstAndCloses) {
  store(REPORT_SETTINGS_VOLUME, {entry("older", {1, 1, 1, 1, 1, 1})});
  ReportSettingsEntry caller = entry("ignored", {5, 6, 7, 8, 9, 10});
  // The panel takes the data to save from the caller's entry, but the name from its text field;
  // the entry's own name, "ignored", must not reach the file.
  CReportSettingsPanel panel(RSP_KIND_VOLUME, &caller);
  std::string title, typed_before, load_text;
  const int result = run(&panel, [&] {
    title = atest::top_panel()->title.value_or("");
    typed_before = panel.mNameText();
    load_text = panel.mLoadText();
    panel.mSetNameText("Dense gels");
    click(RSP_SAVE);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(title, "Modify Report Settings");
  EXPECT_EQ(typed_before, "Default Setting Name");
  EXPECT_EQ(load_text, "older");
  std::vector<ReportSettingsEntry> list = read(REPORT_SETTINGS_VOLUME);
  ASSERT_EQ(names_of(list), (std::vector<std::string>{"Dense gels", "older"}));
  EXPECT_EQ(list[0].data, caller.data);
  // The panel's kinds and the settings' kinds are numbered differently: volume is 1 for the panel
  // and 2 for the file, where 1 is the lane report. Passing the panel's number straight through
  // would write into the lane section.
  EXPECT_TRUE(read(REPORT_SETTINGS_LANE).empty()) << "panel kind 1 is the volume report";
}

TEST_F(ReportSettingsPanelTest, SavingUnderAnExistingNameAsksAndCancelKeepsThePanelOpen) {
  store(REPORT_SETTINGS_VOLUME, {entry("a", {1, 0, 0, 0, 0, 0}), entry("Dense", {2, 0, 0, 0, 0, 0})});
  ReportSettingsEntry caller = entry("x", {3, 0, 0, 0, 0, 0});
  CReportSettingsPanel panel(RSP_KIND_VOLUME, &caller);
  atest::Shown first, second;
  const int result = run(&panel, [&] {
    panel.mSetNameText("Dense");
    // Cancel (the default) changes nothing and keeps the panel; Replace
    // then moves the new data to the front.
    atest::note_then(&first, [&] {
      click(ALERT_ID_FIRST_BUTTON + 1);
      // Waits until the panel with its Save button is on top again, as a click made while the
      // question is still closing would not reach it. The second answer is registered before the
      // click that brings up the second question.
      atest::when([] { return atest::top_panel() && pnl_find(atest::top_panel(), RSP_SAVE); }, [&] {
        atest::note_then(&second, [] { click(ALERT_ID_FIRST_BUTTON); });
        click(RSP_SAVE);
      });
    });
    click(RSP_SAVE);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(first.message, "Saved Report Settings named Dense already exists.");
  EXPECT_EQ(first.detail, "Are you sure you want to replace the existing settings with this one?");
  EXPECT_EQ(first.buttons, (std::vector<std::string>{"Replace", "Cancel"}));
  EXPECT_EQ(first.default_ident, ALERT_ID_FIRST_BUTTON + 1);
  EXPECT_EQ(second.message, first.message);
  std::vector<ReportSettingsEntry> list = read(REPORT_SETTINGS_VOLUME);
  // Replacing does not add: "Dense" moves from index 1 to the front with the new value 3, and "a"
  // follows, so there are still two entries.
  ASSERT_EQ(names_of(list), (std::vector<std::string>{"Dense", "a"}));
  EXPECT_EQ(list[0].data[0], 3);
}

TEST_F(ReportSettingsPanelTest, TheLimitOfSavedSettingsAndNamesDifferingInCase) {
  // With 50 stored, one more is accepted and makes 51; with 51, nothing is. That holds even for
  // "set 3", which exists and would only be replaced, so the limit is tested before the name. "SET
  // 3" differs in case from "set 3", so it counts as new and 5 entries become 6.
  const struct {
    int stored;
    std::string name;
    bool saved;
  } cases[] = {{50, "new", true}, {51, "new", false}, {51, "set 3", false}, {5, "SET 3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " " + c.name);
    store(REPORT_SETTINGS_VOLUME, many(c.stored));
    ReportSettingsEntry caller = entry("x", {});
    CReportSettingsPanel panel(RSP_KIND_VOLUME, &caller);
    // Opened modeless so that the test can call mSaveEntry itself and look at its answer, with no
    // modal loop in between.
    panel.mShow(PNL_OPEN_MODELESS);
    settle();
    commands.alerts.clear();
    panel.mSetNameText(c.name);
    EXPECT_EQ(panel.mSaveEntry(nullptr), c.saved);
    std::vector<ReportSettingsEntry> list = read(REPORT_SETTINGS_VOLUME);
    if (c.saved) {
      EXPECT_EQ(list.size(), size_t(c.stored + 1));
      EXPECT_EQ(list.front().name, c.name);
    } else {
      EXPECT_EQ(list.size(), size_t(c.stored)) << "nothing is lost";
      ASSERT_EQ(commands.alerts.size(), 1u);
      EXPECT_EQ(commands.alerts[0].message, kRspTooMany);
      EXPECT_EQ(commands.alerts[0].detail, kRspTooManyDetail);
    }
  }
  // A name that would break the file is refused before anything else.
  store(REPORT_SETTINGS_VOLUME, many(2));
  ReportSettingsEntry caller = entry("x", {});
  CReportSettingsPanel panel(RSP_KIND_VOLUME, &caller);
  panel.mShow(PNL_OPEN_MODELESS);
  settle();
  commands.alerts.clear();
  panel.mSetNameText("kData10=5");
  EXPECT_FALSE(panel.mSaveEntry(nullptr));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "This name cannot be used for saved settings.");
  EXPECT_EQ(read(REPORT_SETTINGS_VOLUME).size(), 2u);
}

TEST_F(ReportSettingsPanelTest, LoadMovesThePickedEntryFirstAndFillsTheCallersEntry) {
  store(REPORT_SETTINGS_VOLUME, {entry("a", {1, 0, 0, 0, 0, 0}), entry("b", {2, 0, 0, 0, 0, 0}),
                                 entry("c", {3, 4, 5, 6, 7, 8})});
  ReportSettingsEntry caller = entry("mine", {});
  CReportSettingsPanel panel(RSP_KIND_VOLUME, &caller);
  std::string picked;
  const int result = run(&panel, [&] {
    // The pick button shows the names; the third line becomes current.
    atest::once_running([&] {
      pnl* list = atest::top_panel();
      EXPECT_NE(pnl_find(list, NSL_FIRST_LINE + 2), nullptr);
      click(NSL_FIRST_LINE + 2);
      // The load button can be clicked only once the list has closed and the panel is on top
      // again.
      atest::when([] { return atest::top_panel() && pnl_find(atest::top_panel(), RSP_LOAD); }, [&] {
        picked = panel.mLoadText();
        click(RSP_LOAD);
      });
    });
    click(RSP_PICK);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(picked, "c");
  EXPECT_EQ(caller.name, "c");
  EXPECT_EQ(caller.data, (std::array<int32_t, 6>{3, 4, 5, 6, 7, 8}));
  // The picked entry goes to the front, the others keep their order, and the new order is already
  // stored when the panel closes.
  EXPECT_EQ(names_of(read(REPORT_SETTINGS_VOLUME)), (std::vector<std::string>{"c", "a", "b"}));
  const std::string text = read_file_text(file());
  EXPECT_NE(text.find("kSettingsName0 = c\n"), std::string::npos) << text;
}

TEST_F(ReportSettingsPanelTest, DeleteIsStoredByDoneAndForgottenByCancel) {
  for (int32_t end : {RSP_DONE, RSP_CANCEL}) {
    SCOPED_TRACE(end == RSP_DONE ? "Done" : "Cancel");
    store(REPORT_SETTINGS_VOLUME, {entry("only", {1, 0, 0, 0, 0, 0})});
    ReportSettingsEntry caller = entry("mine", {});
    CReportSettingsPanel panel(RSP_KIND_VOLUME, &caller);
    std::string after_delete;
    // Both start as true, so the checks below fail if the step that reads them never runs.
    bool load_enabled = true, pick_enabled = true;
    const int result = run(&panel, [&] {
      click(RSP_DELETE);
      // The changed text shows that the delete has been carried out; only then are the buttons'
      // states read and the panel closed.
      atest::when([&] { return std::string(panel.mLoadText()) != "only"; }, [&, end] {
        after_delete = panel.mLoadText();
        load_enabled = panel.mIsEnabled(RSP_LOAD);
        pick_enabled = panel.mIsEnabled(RSP_PICK);
        click(end);
      });
    });
    EXPECT_EQ(after_delete, "There Are No Saved Report Settings");
    EXPECT_FALSE(load_enabled);
    EXPECT_FALSE(pick_enabled);
    EXPECT_EQ(result, end == RSP_DONE ? 0 : PANEL_RESULT_CLOSED);
    // The delete changes only the entries the panel holds. Done writes them, leaving none in the
    // file; Cancel drops them, and the stored entry is still there.
    EXPECT_EQ(read(REPORT_SETTINGS_VOLUME).size(), end == RSP_DONE ? 0u : 1u);
    EXPECT_EQ(caller.name, "mine");
  }
}

TEST_F(ReportSettingsPanelTest, ThePopUpListAnswersTheChosenLineOrMinusTwo) {
  NamedSettingsList list;
  EXPECT_EQ(list.mFont(), 1);
  for (const char* name : {"first", "second"}) list.mAddName(name);
  PlacementDesc at{};
  at.mClear();
  at.mCentreOnScreen();
  // Lines count from 0, so a click on the first line's ident plus 1 picks "second" and mShow
  // answers 1.
  atest::once_running([] { click(NSL_FIRST_LINE + 1); });
  EXPECT_EQ(list.mShow(at), 1);
  EXPECT_TRUE(list.mChosen());
  EXPECT_EQ(list.mPlacement().kind, PLACE_POINT) << "beside the chosen line";
  // The same list object is shown again, so this also checks that the earlier choice is forgotten:
  // Escape gives -2 and mChosen turns false.
  atest::key_once_running(plat::vk::Escape);
  EXPECT_EQ(list.mShow(at), -2);
  EXPECT_FALSE(list.mChosen());
}

}  // namespace
