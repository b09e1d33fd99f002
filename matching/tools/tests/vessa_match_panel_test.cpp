// The matching panel on small experiments, headless: the settings each
// member starts with and the alert about unreadable files, the sliders and
// their inputs, the extension method, matching one member and all of them
// (counters, lists, audit entries, the agreement question), naming edited
// values on Done, and the command that opens one panel.
#include "matching/tools/vessa_match_panel.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "experiment/tests/match_set_matching_fixture.h"
#include "experiment/experiment_services.h"
#include "foundation/exceptions.h"
#include "matching/matching_command_services.h"
#include "matching/matching_tools_services.h"
#include "matching/tools/matching_tools_install.h"
#include "matching/tools/tests/driver_fixture.h"
#include "matching/tools/vessa_match_driver.h"
#include "panels/sliders_gauges.h"
#include "panels/text_fields.h"
#include "shell/context_check.h"
#include "testing/panel_run.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/startup/startup.h"

namespace {

using gvmatch::SyntheticPair;

// Answers the panel's questions from queues and records what it asked.
struct ScriptedDialogs : VessaMatchPanelDialogs {
  // Each entry is the message and the detail joined by "|", so one string comparison in a test
  // checks both.
  std::vector<std::string> alerts, questions, prompts;
  std::deque<bool> answers;         // Yes / No, No when empty
  std::deque<std::string> names;    // typed names, Cancel when empty
  std::string settingsChoice;       // empty: the chooser closed
  // Returned unchanged by the member chooser, so a test sets it before delivering the pick event.
  // The same goes for the method choice.
  int memberChoice = -1;
  int methodChoice = -1;
  void mAlert(const char* message, const char* detail, CPanel*) override {
    // A null detail becomes an empty string, because appending a null pointer to a std::string is
    // undefined. An alert without detail therefore ends in a bare "|".
    alerts.push_back(std::string(message) + "|" + (detail ? detail : ""));
  }
  bool mAskYesNo(const char* message, const char* detail, CPanel*) override {
    questions.push_back(std::string(message) + "|" + (detail ? detail : ""));
    // The question is recorded before the queue is looked at, so one a test did not expect still
    // shows up in the list, answered with No.
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  bool mPromptName(const char* message, const char* detail, std::string* name, CPanel*) override {
    // The detail is appended without a null check here, so a name prompt has to pass one.
    prompts.push_back(std::string(message) + "|" + detail);
    // Cancel leaves the caller's name untouched. The prompt is already recorded, so the number of
    // prompts includes the cancelled ones.
    if (names.empty()) return false;
    *name = names.front();
    names.pop_front();
    return true;
  }
  bool mCheckName(const std::string& name, CPanel*) override {
    // Only an asterisk is refused at this stage. A name such as "a/b" passes and has to be stopped
    // later, when the settings are saved. The refusal goes into the alerts, which keeps it in
    // order with the panel's own.
    const bool ok = name.find('*') == std::string::npos;
    if (!ok) alerts.push_back("refused " + name);
    return ok;
  }
  int mChooseSettings(std::string* name, CPanel*, int32_t) override {
    if (settingsChoice.empty()) return VESSA_CHOOSE_CLOSED;
    *name = settingsChoice;
    return VESSA_CHOSEN;
  }
  int mChooseMember(MatchSet*, CPanel*, int32_t) override { return memberChoice; }
  int mChooseMethod(CPanel*, int32_t) override { return methodChoice; }
};

// The command's experiment.
struct PanelContext : ContextWorksetServices, ExperimentContextServices {
  // Null stands for no experiment: the count of items is then 0 and there is no master.
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
  bool mHasMaster(MatchSet* s) override { return s && s->m_master; }
};

// Fixture that opens the real panel on a synthetic experiment. The panel's questions go to the
// scripted dialogs and its audit entries to the fixture's own experiment item, so a test drives it
// with events and reads both afterwards.
class VessaPanelTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    textfield_install_hooks();
    slider_gauge_install_hooks();
    vessa_match_panel_reset();
    // The panel code keeps working with this fixture's own dialogs object, so TearDown has to take
    // the pointer back before the fixture is destroyed.
    vessa_match_panel_set_dialogs(&dialogs_);
  }
  void TearDown() override {
    // Several tests end with the panel still open. It goes first, while the dialogs, the
    // experiment and its item it may refer to still exist.
    if (VessaMatchPanel* p = VessaMatchPanel::mOpenPanel()) delete p;
    vessa_match_panel_reset();
    vessa_match_panel_set_dialogs(nullptr);
    ctx_reset();
    // The experiment points at an item that is a member of this fixture, so the link is cut before
    // the base class tears down. A test that built no experiment has nothing to cut.
    if (set_) set_->m_item = nullptr;
    DriverTest::TearDown();
  }

  // A master and members that are the pair's gel B, each with a list.
  MatchSet& pairExperiment(int members, const std::vector<std::string>& listNames = {}) {
    // The test of converted landmarks builds a pair with the same arguments to find spots by index
    // in this experiment, so the two calls must be changed together.
    const SyntheticPair pair(600, 3, 0.1, 0.1, 1000, 1000);
    std::vector<std::vector<drvtest::Spot>> others(std::size_t(members), drvtest::spots_of(pair.b));
    MatchSet& set = experiment(drvtest::spots_of(pair.a), others);
    // Members count from 1 because gel 0 is the master, so the first list name belongs to member
    // 1. With fewer names than members the remaining lists are left unnamed: no names at all means
    // that every member starts with the default settings.
    for (int m = 1; m <= members; ++m) {
      SpotMatchList* l = list(m, true);
      if (std::size_t(m) <= listNames.size()) l->mSetMatchSettingsName(listNames[std::size_t(m - 1)].c_str());
    }
    // The item and the experiment refer to each other. The item's name "serum" appears in the
    // panel's title, and its audits collect what the panel logs.
    item_.set = &set;
    set.m_item = &item_;
    return set;
  }
  VessaMatchPanel* open() {
    // Tests do not own the panel in the usual way: Done and Cancel close it, a test may delete it
    // before opening another, and TearDown deletes one that is left.
    auto* p = new VessaMatchPanel(kCmdVessaMatch, set_.get());
    p->mShow(PNL_OPEN_MODELESS);
    settle();
    return p;
  }
  int engineMatches(int member) {
    // The list is asked for without creating it, so a member without one counts as 0. The loop
    // runs over the master's spots, and a negative partner means unmatched. This count is
    // independent of the panel's counters.
    SpotMatchList* l = list(member);
    int n = 0;
    for (int i = 0; l && i < set_->mGetGelSpots(0)->totspots; ++i) n += l->mGetMatch(i) >= 0;
    return n;
  }

  ScriptedDialogs dialogs_;
  msmtest::ExperimentItem item_{"serum"};
};

TEST_F(VessaPanelTest, EachMemberStartsWithItsListsSettingsAndUnreadableNamesAreListedOnce) {
  settingsFile("Tight", "[MatchingSettings]\nkMatchPreciseness = 90\nkExtendMethode = 1\n");
  // Members 2 and 3 share a name without a file and member 4 has no name. All three fall back to
  // the default, but only the shared name is reported, and once.
  pairExperiment(4, {"Tight", "Missing", "Missing", ""});
  // The default file must not exist yet, or finding it after the panel has opened would prove
  // nothing.
  ASSERT_FALSE(vessa_settings_exist(vessa_default_settings_name()));
  VessaMatchPanel* p = open();
  EXPECT_EQ(p->mMemberSettingsNames(),
            (std::vector<std::string>{"Tight", "Default Match Settings", "Default Match Settings",
                                      "Default Match Settings"}));
  EXPECT_EQ(p->mMemberSettings()[0]->m_preciseness, 90);
  EXPECT_EQ(p->mMemberSettings()[1]->m_preciseness, kVessaDefaultPreciseness);
  // The default file was missing and is written; the missing other name
  // marks the experiment and is listed once.
  EXPECT_TRUE(vessa_settings_exist(vessa_default_settings_name()));
  EXPECT_TRUE(set_->m_flags & MSET_LAYOUT_CHANGED);
  ASSERT_EQ(dialogs_.alerts.size(), 1u);
  EXPECT_EQ(dialogs_.alerts[0],
            "Error reading match settings files.|The following settings file could not be read:\n- Missing\n"
            "Using default settings instead.");
  // Member 1 is in view: its values fill the pages.
  EXPECT_EQ(p->mCurrentMember(), 1);
  EXPECT_EQ(p->mPrimary().mSlider().mGetValue(), 90);
  // The 1 stored under kExtendMethode in the file comes back as the restricted method.
  EXPECT_EQ(p->mExtension().mMethod(), VESSA_EXTEND_RESTRICTED);
  EXPECT_STREQ(p->mExtension().mMethodText(), "Restricted");
  EXPECT_STREQ(p->mSettingsNameText(), "Tight");
  EXPECT_STREQ(p->mMemberText(), "member 1");
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(p->mCounterText(i), "N/A");
  EXPECT_EQ(p->mGetRecord()->title.value_or(""), "Unknown command  serum (Experiment)");  // no menus here
}

TEST_F(VessaPanelTest, TheSliderInputsClampAndTheStringencyFollowsTheMethod) {
  pairExperiment(1);
  VessaMatchPanel* p = open();
  VessaMatchSliderComponent& slider = p->mPrimary().mSlider();
  pnl* record = p->mGetRecord();
  // A control's id is the sum of three offsets: the first id of its page, the component within the
  // page and the part within the component.
  const int32_t input = kVmpPrimaryFirst + VMP_PRIMARY_SLIDER + VMS_INPUT;
  const int32_t knob = kVmpPrimaryFirst + VMP_PRIMARY_SLIDER + VMS_SLIDER;
  struct Case {
    const char* typed;
    int value;
  };
  // Values are held to 0 to 100, text that is no number gives 0, and fractions round, so 73.6
  // becomes 74. "1e9" has to end at 100: a parser that stopped at the letter would leave 1.
  const Case cases[] = {{"42", 42}, {"150", 100}, {"-5", 0}, {"abc", 0}, {"", 0}, {"73.6", 74}, {"1e9", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    record->mFindPel(input)->mSetText(c.typed);
    // Taking the input reads the typed text and writes the accepted number back, so after "150"
    // the field itself says 100.
    slider.mTakeInput();
    EXPECT_EQ(slider.mGetValue(), c.value);
    EXPECT_EQ(std::string(record->mFindPel(input)->text), std::to_string(c.value));
    // The knob runs from 0 to 1 while the value runs from 0 to 100, so a value of 74 puts the knob
    // at 0.74.
    EXPECT_NEAR(panel_get_slider_value(record, knob), float(c.value) / 100.0f, 1e-6);
  }
  // The slider moved by hand sets the value.
  panel_set_slider_value(record, knob, 0.25f);
  ptest::deliver(record, CE_PART, knob);
  EXPECT_EQ(slider.mGetValue(), 25);

  const int32_t stringency = kVmpExtensionFirst + VMP_EXTEND_SLIDER + VMS_SLIDER;
  for (int method : {VESSA_EXTEND_DISABLED, VESSA_EXTEND_RESTRICTED, VESSA_EXTEND_CLASSIC}) {
    SCOPED_TRACE(method);
    // The pick event opens the method chooser, which returns this value, so it has to be set
    // before the event.
    dialogs_.methodChoice = method;
    ptest::deliver(record, CE_ACTION, kVmpExtensionFirst + VMP_EXTEND_METHOD_PICK);
    EXPECT_EQ(p->mExtension().mMethod(), method);
    EXPECT_STREQ(p->mExtension().mMethodText(), vessa_extension_method_name(method));
    // The stringency slider is usable for the restricted method alone. The order of the loop
    // checks that it is switched on and then off again.
    EXPECT_EQ(p->mIsEnabled(stringency), method == VESSA_EXTEND_RESTRICTED);
  }
}

TEST_F(VessaPanelTest, ThePageTogglesShowTheirPageAndWarpingIsForGelExperimentsOnly) {
  pairExperiment(1);
  VessaMatchPanel* p = open();
  EXPECT_EQ(p->mPage(), VMP_PRIMARY_TOGGLE);
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_EXTENSION_TOGGLE);
  EXPECT_EQ(p->mPage(), VMP_EXTENSION_TOGGLE);
  EXPECT_TRUE(p->mIsControlShown(VMP_EXTENSION_PAGE));
  EXPECT_FALSE(p->mIsControlShown(VMP_PRIMARY_PAGE));
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_PRIMARY_TOGGLE);
  EXPECT_TRUE(p->mIsControlShown(VMP_PRIMARY_PAGE));
  EXPECT_FALSE(p->mIsControlShown(VMP_EXTENSION_PAGE));
  EXPECT_TRUE(p->mIsEnabled(VMP_WARP));
  // Checking the box and delivering its action are separate steps here, where a user's click would
  // do both.
  p->mSetChecked(VMP_WARP, true);
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_WARP);
  EXPECT_TRUE(p->mWarpBeforeMatching());
  delete p;
  // The level changes while no panel is open, so the second panel meets it when it opens.
  set_->m_treelevel = 2;
  p = open();
  EXPECT_FALSE(p->mIsEnabled(VMP_WARP));
}

TEST_F(VessaPanelTest, MatchRunsTheEngineWithTheShownValuesAndCountsWhatItAdded) {
  pairExperiment(2);
  VessaMatchPanel* p = open();
  pnl* record = p->mGetRecord();
  dialogs_.methodChoice = VESSA_EXTEND_RESTRICTED;
  ptest::deliver(record, CE_ACTION, kVmpExtensionFirst + VMP_EXTEND_METHOD_PICK);
  p->mPrimary().mSlider().mSetValue(60);
  ptest::deliver(record, CE_ACTION, VMP_MATCH);
  // The values the user sees are the member's now, and the counters the
  // driver's.
  const VessaMatchSettings& s = *p->mMemberSettings()[0];
  EXPECT_EQ(s.m_preciseness, 60);
  EXPECT_EQ(s.m_extendMethod, VESSA_EXTEND_RESTRICTED);
  EXPECT_GT(p->mMatches(), 0);
  EXPECT_GE(p->mExtensions(), 0);
  // Extensions enter the sum only when there are some: 400 matches and 20 extensions give 420, and
  // 400 with none stay 400. The next check compares the sum with the matches actually stored in
  // the list.
  EXPECT_EQ(p->mSum(), p->mExtensions() > 0 ? p->mMatches() + p->mExtensions() : p->mMatches());
  EXPECT_EQ(engineMatches(1), p->mSum());
  // Match works on the member in view, so the second member's list stays empty.
  EXPECT_EQ(engineMatches(2), 0);
  EXPECT_EQ(std::string(p->mCounterText(0)), std::to_string(p->mMatches()));
  EXPECT_EQ(std::string(p->mCounterText(2)), std::to_string(p->mSum()));
  EXPECT_EQ(set_->mGetMember(1)->m_matchingMethod, kVessaMatchingMethod);
  ASSERT_EQ(item_.audits.size(), 1u);
  // Searching backwards from position 0 can succeed only at the very start, so this tests a prefix
  // and leaves the rest of the entry free.
  EXPECT_EQ(item_.audits[0].rfind("4530/402 | Matched Member | Member: 'member 1'", 0), 0u) << item_.audits[0];
  EXPECT_NE(item_.audits[0].find("Primary Matching: 60"), std::string::npos) << item_.audits[0];
  // Nothing was written: the edits are named only on Done or for all.
  EXPECT_TRUE(dialogs_.prompts.empty());
}

// The experiment's answer to "is this member a copy of the master": a
// failure inside the driver's run.
struct FailingCopies : MatchCommandServices {
  bool mMatchCopiedMember(MatchSet*, GelSpots*) override { throw CTLException("Unable to read the gel spots."); }
};

TEST_F(VessaPanelTest, AMemberTheDriverCouldNotMatchIsNotAuditedAsMatched) {
  pairExperiment(1);
  // A method other than the one this panel records, so that an unwanted overwrite would show.
  set_->mGetMember(1)->m_matchingMethod = MEMBER_MATCHED_CLASSIC;
  VessaMatchPanel* p = open();
  FailingCopies failing;
  // The failing services are a local object and are installed for this one run only. The exception
  // must be handled inside mMatch: if it escaped, the line that takes the pointer back would be
  // skipped.
  match_set_command_services(&failing);
  p->mMatch();
  match_set_command_services(nullptr);
  EXPECT_EQ(alerts_.texts, std::vector<std::string>{"Unable to read the gel spots.|"});
  EXPECT_TRUE(item_.audits.empty());
  // The member keeps the method it had.
  EXPECT_EQ(set_->mGetMember(1)->m_matchingMethod, MEMBER_MATCHED_CLASSIC);
  EXPECT_EQ(engineMatches(1), 0);
}

TEST_F(VessaPanelTest, MatchAllAsksWhenTheMembersSettingsDifferAndMatchesEveryMember) {
  settingsFile("Tight", "[MatchingSettings]\nkMatchPreciseness = 90\n");
  struct Case {
    std::vector<std::string> names;
    std::deque<bool> answers;
    std::string question;  // empty: none asked
    bool matched;
  };
  // Member 1 is in view and the others are compared with it. The cases are all equal, one member
  // that differs, which gives the singular wording, and two that differ, which gives the plural.
  // An empty name means the default settings, which differ from "Tight".
  const Case cases[] = {
      {{"Tight", "Tight", "Tight"}, {}, "", true},
      {{"Tight", "", "Tight"},
       {true},
       "Different match settings|The member\n- member 2\nhas different match settings.\n"
       "Do you want to apply these settings?",
       true},
      {{"Tight", "", ""},
       {false},
       "Different match settings|The members\n- member 2\n- member 3\nhave different match settings.\n"
       "Do you want to apply these settings to all members?",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    pairExperiment(3, c.names);
    // Assigning a fresh object empties the records but keeps the address, so the pointer handed
    // over in SetUp stays valid.
    dialogs_ = ScriptedDialogs();
    dialogs_.answers = c.answers;
    VessaMatchPanel* p = open();
    ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_MATCH_ALL);
    if (c.question.empty()) EXPECT_TRUE(dialogs_.questions.empty());
    else EXPECT_EQ(dialogs_.questions, std::vector<std::string>{c.question});
    EXPECT_EQ(p->mAllMembers(), c.matched);
    // Declining stops the whole run: not even member 1, whose own settings were never in question,
    // is matched or audited.
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(engineMatches(m) > 0, c.matched) << m;
    EXPECT_EQ(item_.audits.size(), c.matched ? 3u : 0u);
    if (c.matched) {
      EXPECT_EQ(p->mMemberSettingsNames(), (std::vector<std::string>(3, "Tight")));
      EXPECT_STREQ(p->mMemberText(), "all");
      // After a run over all members the view shows "all", for which there are no single counters
      // and no single Match.
      EXPECT_STREQ(p->mCounterText(0), "N/A");
      EXPECT_FALSE(p->mIsEnabled(VMP_MATCH));
      for (const auto& s : p->mMemberSettings()) EXPECT_EQ(s->m_preciseness, 90);
    } else {
      // Declined: the others keep their own values under their own names.
      EXPECT_EQ(p->mMemberSettings()[1]->m_preciseness, kVessaDefaultPreciseness);
      EXPECT_EQ(p->mMemberSettingsNames()[2], "Default Match Settings");
      EXPECT_STREQ(p->mMemberText(), "member 1");
    }
    // The panel goes before the next case builds a new experiment. The item is shared by the
    // cases, so its audits are emptied by hand.
    delete p;
    item_.audits.clear();
  }
}

// Landmarks the engine contradicts are reported once after Match and once
// after Match All, counted over every member, in the singular for one.
TEST_F(VessaPanelTest, ConvertedLandmarksAreReportedOnceAfterEachRun) {
  const SyntheticPair pair(600, 3, 0.1, 0.1, 1000, 1000);
  std::vector<int> partnered;
  // Collects four master spots that have a true partner in gel B, taking every 37th candidate. A
  // negative truth entry means the spot has none.
  for (std::size_t i = 0; i < pair.truth.size() && partnered.size() < 4; i += 37)
    if (pair.truth[i] >= 0) partnered.push_back(int(i));
  ASSERT_EQ(partnered.size(), 4u);
  // A landmark on the partner of another spot, in the given member.
  const auto contradict = [&](int member, int k) {
    // Each k uses two of the four spots: k = 0 gives the first spot the true partner of the
    // second, and k = 1 gives the third spot that of the fourth. The landmark is therefore wrong
    // by construction.
    SpotMatchList* l = list(member, true);
    l->mResize(int(pair.b.size()));
    l->mSetMatch(partnered[std::size_t(2 * k)], pair.truth[std::size_t(partnered[std::size_t(2 * k + 1)])],
                 SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
  };
  pairExperiment(2);
  contradict(1, 0);
  contradict(2, 1);
  VessaMatchPanel* p = open();
  // Drops whatever was reported earlier, so the comparison covers this run alone.
  alerts_.texts.clear();
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_MATCH);
  EXPECT_EQ(alerts_.texts, std::vector<std::string>{"1 landmark was converted into manual match,\nbecause it "
                                                    "isn't consistent with the distortion model.|"});
  // Member 1's landmark is a manual match now; member 2 still has its own.
  alerts_.texts.clear();
  contradict(1, 0);
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_MATCH_ALL);
  EXPECT_EQ(alerts_.texts, std::vector<std::string>{"2 landmarks were converted into manual matches,\nbecause "
                                                    "they are not consistent with the distortion model.|"});
  // Index 2 is the spot that received member 2's landmark, since k was 1 there. It is kept as a
  // manual match, not removed.
  EXPECT_EQ(list(2)->mGetKind(partnered[2]), SPOT_MATCH_MANUAL);
}

TEST_F(VessaPanelTest, DoneNamesEditedValuesAndStoresEachMembersSettingsName) {
  settingsFile("Tight", "[MatchingSettings]\nkMatchPreciseness = 90\n");
  pairExperiment(2, {"Tight", "Tight"});
  {
    // Values that equal the file's write nothing and ask nothing.
    VessaMatchPanel* p = open();
    p->mPrimary().mSlider().mSetValue(90);
    ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_DONE);
    EXPECT_EQ(VessaMatchPanel::mOpenPanel(), nullptr);
    EXPECT_TRUE(dialogs_.prompts.empty());
    EXPECT_STREQ(list(1)->mGetMatchSettingsName(), "Tight");
  }
  // Edited values: a refused item name, a name of no file, an existing
  // file not replaced, then a new name.
  settingsFile("Loose", "[MatchingSettings]\nkMatchPreciseness = 10\n");
  // Each name is stopped at a later step: the first by the name check, the second when saving, the
  // third by answering No to replacing the file. Each failure prompts again, which makes four
  // prompts, two alerts and one question before "Medium" is accepted.
  dialogs_.names = {"bad*name", "a/b", "Loose", "Medium"};
  dialogs_.answers = {false};
  VessaMatchPanel* p = open();
  p->mPrimary().mSlider().mSetValue(70);
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_DONE);
  EXPECT_EQ(VessaMatchPanel::mOpenPanel(), nullptr);
  ASSERT_EQ(dialogs_.prompts.size(), 4u);
  EXPECT_EQ(dialogs_.prompts[0], "Matching Settings Changed|Please enter the name of these matching settings.");
  EXPECT_EQ(dialogs_.questions, std::vector<std::string>{"Replace existing file?|Loose"});
  ASSERT_EQ(dialogs_.alerts.size(), 2u);
  EXPECT_EQ(dialogs_.alerts[0], "refused bad*name");
  EXPECT_EQ(dialogs_.alerts[1],
            "Unable to save the matching settings.|'a/b' cannot be the name of matching settings.");
  VessaMatchSettings saved;
  ASSERT_TRUE(saved.mLoadByName("Medium"));
  EXPECT_EQ(saved.m_preciseness, 70);
  ASSERT_TRUE(saved.mLoadByName("Loose"));
  EXPECT_EQ(saved.m_preciseness, 10);
  EXPECT_STREQ(list(1)->mGetMatchSettingsName(), "Medium");
  // Only the edited member takes the new name, although both started from the same file.
  EXPECT_STREQ(list(2)->mGetMatchSettingsName(), "Tight");

  // Cancel on the name keeps the panel open and the lists as they were.
  p = open();
  // The queue of names is used up by now, so the prompt that this edit causes counts as Cancel.
  p->mPrimary().mSlider().mSetValue(5);
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_DONE);
  EXPECT_EQ(VessaMatchPanel::mOpenPanel(), p);
  EXPECT_STREQ(list(1)->mGetMatchSettingsName(), "Medium");
}

TEST_F(VessaPanelTest, ChoosingSettingsAndMembers) {
  settingsFile("Tight", "[MatchingSettings]\nkMatchPreciseness = 90\n");
  pairExperiment(3);
  VessaMatchPanel* p = open();
  dialogs_.settingsChoice = "Tight";
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_SETTINGS_PICK);
  // Chosen settings go to the member in view only; member 2 keeps the default.
  EXPECT_EQ(p->mMemberSettingsNames()[0], "Tight");
  EXPECT_EQ(p->mMemberSettingsNames()[1], "Default Match Settings");
  EXPECT_EQ(p->mPrimary().mSlider().mGetValue(), 90);
  EXPECT_STREQ(p->mSettingsNameText(), "Tight");
  dialogs_.memberChoice = 3;
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_MEMBER_PICK);
  EXPECT_EQ(p->mCurrentMember(), 3);
  EXPECT_EQ(p->mPrimary().mSlider().mGetValue(), kVessaDefaultPreciseness);
  EXPECT_STREQ(p->mMemberText(), "member 3");
  // Edited values and Cancel on their name: the member stays.
  p->mPrimary().mSlider().mSetValue(12);
  dialogs_.memberChoice = 2;
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_MEMBER_PICK);
  EXPECT_EQ(p->mCurrentMember(), 3);
  // A single prompt in all: the earlier switch from member 1 to 3 asked nothing, because its
  // values were still those of "Tight".
  EXPECT_EQ(dialogs_.prompts.size(), 1u);
}

TEST_F(VessaPanelTest, TheCommandOpensOnePanelAndNeedsAnExperimentWithAMaster) {
  // The command table takes the tools' commands as at start-up.
  matching_tools_install_services();
  // A stand-in for "Show Symbols" of the match display tools.
  static int symbols = 0;
  // The counter is static because a handler without captures cannot reach a local variable. It is
  // set to 0 again here since a static keeps its value if the test is repeated in one process.
  symbols = 0;
  skel_add_command_handler({4662, [](CommandRecord*) { return ++symbols, 0; }, 0});
  // The handlers are added before the table is registered, so that the lookups below can find
  // them.
  skel_register_function_table();
  ASSERT_NE(fun_table_find(kCmdVessaMatch), nullptr);
  EXPECT_EQ(fun_table_find(kCmdVessaMatch)->handler, &cmd_vessa_match);
  PanelContext context;
  ctx_set_workset_services(&context);
  ctx_set_experiment_services(&context);
  CommandRecord record{};
  record.code = kCmdVessaMatch;
  // The context has no experiment yet, so the command fails without opening a panel.
  EXPECT_EQ(cmd_vessa_match(&record), -1);
  EXPECT_EQ(VessaMatchPanel::mOpenPanel(), nullptr);
  pairExperiment(1);
  context.set = set_.get();
  EXPECT_EQ(cmd_vessa_match(&record), 0);
  // Runs the queued commands before the symbol count is read.
  fun_run_queue();
  settle();
  VessaMatchPanel* p = VessaMatchPanel::mOpenPanel();
  ASSERT_NE(p, nullptr);
  // "Show Symbols" follows in the experiment's windows.
  EXPECT_EQ(symbols, 1);
  // A second call still succeeds but leaves the open panel in place instead of making another.
  EXPECT_EQ(cmd_vessa_match(&record), 0);
  EXPECT_EQ(VessaMatchPanel::mOpenPanel(), p);
  // Cancel closes it.
  ptest::deliver(p->mGetRecord(), CE_ACTION, VMP_CANCEL);
  EXPECT_EQ(VessaMatchPanel::mOpenPanel(), nullptr);
  // The command table and the tools' services are global to the process, so they are cleared here
  // for the tests that follow.
  fun_commands_reset();
  experiment_set_matching_tools_services(nullptr);
  matching_set_tools_services(nullptr);
}

}  // namespace
