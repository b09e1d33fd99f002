// The naming, gel, group and multichannel pages in the new-experiment wizard
// on the headless screen, and the member page in an editing owner: what Next
// refuses and where it goes, what entering and leaving move between the page
// and the configuration, and the questions asked before shared members are
// changed.
#include "experiment/creation/wizard_gel_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_select_comp.h"
#include "experiment/match_set.h"
#include "experiment/match_set_groups.h"
#include "experiment/member_gel.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "foundation/file_utils.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "panels/wizard_panel.h"
#include "platform/dialogs.h"
#include "quantities/multiplex_gels.h"
#include "shell/preferences.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/panel_run.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"
#include "window/panels/panel_lifecycle.h"

namespace {

using alert_answers::NO;
using alert_answers::YES;

// The page after the multichannel page: it only counts its entries, so that
// a test sees where Next and Back lead.
class LandingPage : public ExperimentComp {
 public:
  LandingPage(CPanel* panel, int32_t first) : ExperimentComp(panel, first) { m_lastIdent = first + 1; }
  void mBuildControls(PanelBuilder& builder, int row_mode) override {
    builder.mAddLabel(m_firstIdent, row_mode, "The next page");
  }
  void mOnEnter() override { ++entered(); }
  static int& entered() {
    static int count = 0;
    return count;
  }
};

std::unique_ptr<ExperimentComp> make_landing_page(CPanel* panel, int32_t first, bool) {
  return std::make_unique<LandingPage>(panel, first);
}

enum : int { PAGE_NAME = 0, PAGE_MEMBER = 1, PAGE_GROUP = 2, PAGE_MULTIPLEX = 3, PAGE_LANDING = 4 };

int open_dialogs() {
  int n = 0;
  for (const plat::DialogRecord& r : plat::dialogRecords())
    if (r.kind == plat::DialogKind::Open) ++n;
  return n;
}

void append_members(MatchSet& experiment, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    MatchSetMember* m = experiment.mAppendMember(std::make_unique<MatchSetMember>(&experiment));
    m->m_name = name;
    m->m_spotCount = kMemberUndetected;
    m->m_replGroup = -1;
    m->m_gspId = uint64_t(100 + m->m_midx);
    m->m_scnId = uint64_t(200 + m->m_midx);
  }
}

class GelPagesTest : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    scrollbar_install_hooks();
    // The experiment sequence numbers are kept in the local folder.
    shell.prefs["local path"] = folder_.root();
    alert_answers::shown().clear();
    plat::clearDialogScript();
    plat::clearDialogRecords();
    saved_makers_ = experiment_page_makers();
    experiment_page_makers() = {};
    experiment_gel_pages_install();
    experiment_page_makers().load = &make_landing_page;
    LandingPage::entered() = 0;
  }
  void TearDown() override {
    if (wizard_ && panel_is_live(record_)) delete wizard_;
    wizard_ = nullptr;
    experiment_page_makers() = saved_makers_;
    plat::clearDialogScript();
    panel_base_reset();
    multi_select_list_reset();
    MatchingExperimentTest::TearDown();
  }

  ExperimentWizardPanel& open() {
    wizard_ = new ExperimentWizardPanel(kCmdNewExperiment, false);
    wizard_->mShowDefault();
    settle();
    record_ = wizard_->mGetRecord();
    return *wizard_;
  }
  ExperimentConfiguration& configuration() const { return *wizard_->mGetConfiguration(); }
  MatchSet& experiment() const { return *configuration().mGetExperiment(); }
  int page() const { return wizard_->mCurrentPage(); }

  int press(int32_t offset) {
    int answer = ptest::deliver(record_, CE_ACTION, kExpWizardFirstIdent + offset);
    settle();
    return answer;
  }
  void next() { press(WIZ_NEXT); }
  void back() { press(WIZ_BACK); }
  void click(int32_t ident) {
    plat::headless::click(atest::middle_of(ident));
    settle();
  }
  pel* element(int32_t ident) const { return pnl_find(record_, ident); }
  void type(int32_t ident, const std::string& text) {
    pel* e = element(ident);
    ASSERT_NE(e, nullptr);
    std::strcpy(e->text_address, text.c_str());
  }
  void name_page(const std::string& name, const std::string& location) {
    type(EXP_PAGE_NAME + EXP_NAME_NAME, name);
    type(EXP_PAGE_NAME + EXP_NAME_LOCATION, location);
  }
  // The wizard on the group page, over members with the names given.
  void to_group_page(const std::vector<std::string>& names) {
    open();
    append_members(experiment(), names);
    name_page("Serum", folder_.root());
    next();
    ASSERT_EQ(page(), PAGE_MEMBER);
    next();
    ASSERT_EQ(page(), PAGE_GROUP);
  }
  ExperimentSelectComp& list_of(int32_t first) const {
    for (CPanelComponent* c : wizard_->mComponents())
      if (auto* list = dynamic_cast<ExperimentSelectComp*>(c); list && list->mFirstIdent() == first + EXP_PAGE_LIST)
        return *list;
    throw std::runtime_error("no members list");
  }
  static std::vector<std::string>& shown() { return alert_answers::shown(); }
  // Answers the alert with that message once it is the top panel, noting
  // its message and detail.
  static void answer_showing(const std::string& message, int button) {
    const int depth = gfx_cursor_depth();
    atest::when(
        [message, depth] {
          pnl* p = atest::top_panel();
          pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
          return gfx_cursor_depth() > depth && m && m->text && message == m->text;
        },
        [button] {
          pnl* p = atest::top_panel();
          std::string text = pnl_find(p, ALERT_ID_MESSAGE)->text;
          if (pel* d = pnl_find(p, ALERT_ID_DETAIL); d && d->text && *d->text) text += std::string("\n") + d->text;
          shown().push_back(text);
          plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
        });
  }

  TempDir folder_{"gelpages"};
  ExperimentWizardPanel* wizard_ = nullptr;
  pnl* record_ = nullptr;
  ExperimentPageMakers saved_makers_;
};

// ---------------------------------------------------------------------------
// Name page

// A blank name stays with its alert. A forbidden one is refused by the
// item-name check before any path is formed from it: nothing is asked about
// the missing location and nothing is created there.
TEST_F(GelPagesTest, NextRefusesBlankAndForbiddenNamesBeforeTouchingTheLocation) {
  const struct {
    std::string name;
    bool blank;
  } cases[] = {
      {"", true},
      {"   ", true},
      {"../../outside", false},
      {"a/b", false},
      {".hidden", false},
      {"Serum: day 1", false},
      {std::string(61, 'n'), false},
  };
  open();
  const std::string missing = folder_.path("new/place");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown().clear();
    commands.alerts.clear();
    name_page(c.name, missing);
    if (c.blank) alert_answers::answer_next(0);
    next();
    EXPECT_EQ(page(), PAGE_NAME);
    if (c.blank) {
      EXPECT_EQ(shown(), std::vector<std::string>{"Please enter a valid Experiment name."});
      EXPECT_TRUE(alert_texts().empty());
    } else {
      EXPECT_TRUE(shown().empty()) << "no question about the location";
      ASSERT_EQ(alert_texts().size(), 1u);
      EXPECT_EQ(alert_texts()[0].rfind("Sorry, the name '" + c.name + "' may not be used. / ", 0), 0u)
          << alert_texts()[0];
    }
    EXPECT_FALSE(file_exists(folder_.path("new").c_str()));
  }
}

// A name of exactly sixty characters passes the item-name check.
TEST_F(GelPagesTest, ANameOfSixtyCharactersGoesOn) {
  open();
  name_page(std::string(60, 'n'), folder_.root());
  next();
  EXPECT_EQ(page(), PAGE_MEMBER);
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(configuration().mGetName(), std::string(60, 'n'));
}

// A missing location: No stays and creates nothing; Yes creates it with its
// missing parents and goes on.
TEST_F(GelPagesTest, AMissingLocationIsCreatedOnlyAfterYes) {
  open();
  const std::string location = folder_.path("gels/2026");
  name_page("Serum", location);
  alert_answers::answer_next(NO);
  next();
  EXPECT_EQ(page(), PAGE_NAME);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0], "Directory not found\n" + location + "\n\nDo you want to create the directory?");
  EXPECT_FALSE(file_exists(folder_.path("gels").c_str()));

  alert_answers::answer_next(YES);
  next();
  EXPECT_EQ(page(), PAGE_MEMBER);
  EXPECT_TRUE(file_is_directory(location.c_str()));
  EXPECT_EQ(configuration().mGetDirectory(), location);
}

// A location that cannot be made, or that is a file, stays on the page.
TEST_F(GelPagesTest, ALocationThatCannotHoldTheExperimentIsRefused) {
  open();
  const std::string file = folder_.path("notes.txt");
  std::ofstream(file) << "not a folder";
  const std::string below = file + "/gels";
  name_page("Serum", below);
  answer_showing("Directory not found", YES);
  answer_showing("Unable to create directory.", 0);
  next();
  EXPECT_EQ(page(), PAGE_NAME);
  ASSERT_EQ(shown().size(), 2u);
  EXPECT_EQ(shown()[1], "Unable to create directory.\n" + std::string(std::strerror(ENOTDIR)) + "\n" + below);

  shown().clear();
  name_page("Serum", file);
  alert_answers::answer_next(0);
  next();
  EXPECT_EQ(page(), PAGE_NAME);
  EXPECT_EQ(shown(), std::vector<std::string>{"Invalid directory."});
}

// A folder that may not be written is refused, named, as soon as it is
// typed or chosen, and again by Next.
TEST_F(GelPagesTest, AReadOnlyLocationIsRefusedWhenTypedChosenAndOnNext) {
  open();
  const std::string lab = folder_.mkdir("lab");
  ReadOnlyFolder read_only(lab);
  if (!read_only.ready()) GTEST_SKIP() << read_only.why();
  const std::string refusal = "Unable to save the Experiment in this location.\nThe folder '" + lab +
                              "' is read-only.\nPlease choose a folder that may be written.";
  const int32_t location = EXP_PAGE_NAME + EXP_NAME_LOCATION;
  const struct {
    const char* how;
    std::function<void()> act;
  } cases[] = {
      {"typed", [&] {
         type(location, lab);
         ptest::deliver(record_, CE_TEXT_COMMIT, location);
         settle();
       }},
      {"chosen", [&] {
         plat::DialogAnswer chosen;
         chosen.ok = true;
         chosen.directory = lab;
         plat::scriptDialogAnswer(chosen);
         ptest::deliver(record_, CE_ACTION, EXP_PAGE_NAME + EXP_NAME_BROWSE);
         settle();
       }},
      {"on Next", [&] {
         name_page("Serum", lab);
         next();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    name_page("Serum", folder_.root());
    shown().clear();
    alert_answers::answer_next(0);
    c.act();
    EXPECT_EQ(shown(), std::vector<std::string>{refusal});
    EXPECT_EQ(page(), PAGE_NAME);
  }
  // A folder that may be written says nothing.
  shown().clear();
  type(location, folder_.root());
  ptest::deliver(record_, CE_TEXT_COMMIT, location);
  settle();
  EXPECT_TRUE(shown().empty());
}

// A location made read-only after the name page is refused at Finish, and
// the wizard stays open on its page with everything chosen.
TEST_F(GelPagesTest, AReadOnlyLocationAtFinishKeepsTheWizardOpen) {
  open();
  append_members(experiment(), {"gel 1", "gel 2"});
  const std::string lab = folder_.mkdir("lab");
  name_page("Serum", lab);
  next();
  next();
  next();
  ASSERT_EQ(page(), PAGE_LANDING);
  ReadOnlyFolder read_only(lab);
  if (!read_only.ready()) GTEST_SKIP() << read_only.why();
  alert_answers::answer_next(0);
  press(WIZ_FINISH);
  ASSERT_TRUE(panel_is_live(record_)) << "the wizard is still open";
  EXPECT_EQ(page(), PAGE_LANDING);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].rfind("Unable to save the Experiment in this location.\nThe folder '" + lab + "'", 0), 0u)
      << shown()[0];
  EXPECT_EQ(configuration().mGetName(), "Serum");
  EXPECT_EQ(experiment().m_memberCount, 2);
  back();
  EXPECT_EQ(page(), PAGE_GROUP);
}

// An experiment file of the name in the location is named in the refusal.
TEST_F(GelPagesTest, AnExistingExperimentFileIsNotOverwritten) {
  open();
  const std::string existing = folder_.path("Serum.ms");
  std::ofstream(existing) << "kept";
  name_page("Serum", folder_.root());
  alert_answers::answer_next(0);
  next();
  EXPECT_EQ(page(), PAGE_NAME);
  EXPECT_EQ(shown(), std::vector<std::string>{"Experiment name already exists.\nPlease select another name.\n" +
                                              existing});
  // Another name in the same folder goes on.
  name_page("Serum 2", folder_.root());
  next();
  EXPECT_EQ(page(), PAGE_MEMBER);
}

// Leaving stores name, folder and description; Back shows them again, also
// after the configuration changed meanwhile.
TEST_F(GelPagesTest, EnterAndLeaveMoveTheTextsBetweenPageAndConfiguration) {
  open();
  name_page("Serum", folder_.root());
  type(EXP_PAGE_NAME + EXP_NAME_DESCRIPTION, "Plasma of week 3");
  next();
  ASSERT_EQ(page(), PAGE_MEMBER);
  EXPECT_EQ(configuration().mGetName(), "Serum");
  EXPECT_EQ(configuration().mGetDirectory(), folder_.root());
  EXPECT_EQ(configuration().mGetDescription(), "Plasma of week 3");

  configuration().mSetName(std::string(80, 'x'));
  back();
  ASSERT_EQ(page(), PAGE_NAME);
  EXPECT_EQ(std::string(element(EXP_PAGE_NAME + EXP_NAME_NAME)->text_address), std::string(66, 'x'))
      << "cut to the text's length";
  EXPECT_EQ(std::string(element(EXP_PAGE_NAME + EXP_NAME_LOCATION)->text_address), folder_.root());
}

// Committing the typed name checks it at once; a blank one is left for Next.
TEST_F(GelPagesTest, CommittingTheNameChecksItAsAnItemName) {
  open();
  const struct {
    std::string name;
    bool refused;
  } cases[] = {{"Serum 1", false}, {"", false}, {"  ", false}, {"week|3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    commands.alerts.clear();
    type(EXP_PAGE_NAME + EXP_NAME_NAME, c.name);
    ptest::deliver(record_, CE_TEXT_COMMIT, EXP_PAGE_NAME + EXP_NAME_NAME);
    settle();
    EXPECT_EQ(alert_texts().size(), c.refused ? 1u : 0u);
    EXPECT_EQ(page(), PAGE_NAME);
  }
}

// The start-up box shows the preference and stores a change of it.
TEST_F(GelPagesTest, TheStartUpBoxFollowsAndSetsThePreference) {
  UserPreferences& prefs = user_preferences();
  const bool before = prefs.gel.autostart_wizard;
  prefs.gel.autostart_wizard = true;
  open();
  const int32_t box = EXP_PAGE_NAME + EXP_NAME_AUTOSTART;
  EXPECT_TRUE(wizard_->mIsChecked(box));
  click(box);
  EXPECT_FALSE(prefs.gel.autostart_wizard);
  EXPECT_FALSE(wizard_->mIsChecked(box));
  click(box);
  EXPECT_TRUE(prefs.gel.autostart_wizard);
  prefs.gel.autostart_wizard = before;
}

// "Auto" fills in the next sequence name, which Next accepts.
TEST_F(GelPagesTest, AutoFillsTheNextSequenceName) {
  open();
  type(EXP_PAGE_NAME + EXP_NAME_LOCATION, folder_.root());
  press(EXP_PAGE_NAME + EXP_NAME_AUTO - kExpWizardFirstIdent);
  char expected[kExpNameTextSize];
  mset_next_sequence_name(expected, sizeof expected);
  const std::string filled = element(EXP_PAGE_NAME + EXP_NAME_NAME)->text_address;
  EXPECT_FALSE(filled.empty());
  EXPECT_EQ(filled.size(), std::strlen(expected));
  next();
  EXPECT_EQ(page(), PAGE_MEMBER);
}

// ---------------------------------------------------------------------------
// The wizard's window

// The window opens at the size of its largest page and keeps that size and
// its place over the name, members and groups pages and back.
TEST_F(GelPagesTest, TheWindowKeepsItsSizeAndPlaceFromPageToPage) {
  open();
  const std::string opened = ptest::window_box(record_);
  append_members(experiment(), {"gel 1", "gel 2"});
  name_page("Serum", folder_.root());
  next();
  ASSERT_EQ(page(), PAGE_MEMBER);
  EXPECT_EQ(ptest::window_box(record_), opened) << "on the members page";
  next();
  ASSERT_EQ(page(), PAGE_GROUP);
  EXPECT_EQ(ptest::window_box(record_), opened) << "on the groups page";
  back();
  back();
  ASSERT_EQ(page(), PAGE_NAME);
  EXPECT_EQ(ptest::window_box(record_), opened) << "back on the name page";
}

// ---------------------------------------------------------------------------
// Member page

// The add dialog opens by itself on the first entry only; without members
// Next stays.
TEST_F(GelPagesTest, TheAddDialogOpensOnTheFirstEntryOnlyAndNoMembersStay) {
  open();
  name_page("Serum", folder_.root());
  next();
  ASSERT_EQ(page(), PAGE_MEMBER);
  EXPECT_EQ(open_dialogs(), 1);
  back();
  next();
  ASSERT_EQ(page(), PAGE_MEMBER);
  EXPECT_EQ(open_dialogs(), 1) << "not again after Back and Next";

  alert_answers::answer_next(0);
  next();
  EXPECT_EQ(page(), PAGE_MEMBER);
  EXPECT_EQ(shown(), std::vector<std::string>{"No gel images selected"});
}

// The master chosen in the list goes into the configuration on leaving and
// comes back into the list on entry.
TEST_F(GelPagesTest, TheMasterChoiceTravelsThroughTheConfiguration) {
  open();
  append_members(experiment(), {"Serum 1", "Serum 2", "Serum 3"});
  name_page("Serum", folder_.root());
  next();
  ExperimentSelectComp& list = list_of(EXP_PAGE_MEMBER);
  EXPECT_EQ(list.mGetList()->mRowCount(), 3);
  list.mSetMaster(2);
  next();
  ASSERT_EQ(page(), PAGE_GROUP);
  EXPECT_EQ(configuration().master_index, 2);
  ExperimentSelectComp& groups = list_of(EXP_PAGE_GROUP);
  EXPECT_EQ(groups.mGetMaster(), 2);
  groups.mSetMaster(3);
  back();
  EXPECT_EQ(configuration().master_index, 3);
  EXPECT_EQ(list.mGetMaster(), 3);
}

// ---------------------------------------------------------------------------
// Group and multichannel pages

// Without the multichannel box Next passes over the multichannel page and
// Back returns to the group page; with it Next goes to it.
TEST_F(GelPagesTest, TheMultichannelBoxDecidesWhetherTheMultichannelPageComes) {
  to_group_page({"Cy3", "Cy5"});
  next();
  EXPECT_EQ(page(), PAGE_LANDING);
  EXPECT_FALSE(configuration().multichannel);
  back();
  EXPECT_EQ(page(), PAGE_GROUP);

  click(EXP_PAGE_GROUP + EXP_GROUP_MULTICHANNEL);
  EXPECT_TRUE(wizard_->mIsChecked(EXP_PAGE_GROUP + EXP_GROUP_MULTICHANNEL));
  next();
  EXPECT_EQ(page(), PAGE_MULTIPLEX);
  EXPECT_TRUE(configuration().multichannel);
  back();
  EXPECT_TRUE(wizard_->mIsChecked(EXP_PAGE_GROUP + EXP_GROUP_MULTICHANNEL)) << "the box shows the stored choice";
}

// The group page's buttons follow the selection.
TEST_F(GelPagesTest, GroupButtonsFollowTheSelection) {
  to_group_page({"Control 1", "Control 2", "Treated 1"});
  MatchSetGroup* g = experiment().mAddGroup();
  std::strncpy(g->m_name, "Control", kMsetGroupNameChars);
  experiment().mGetMember(1)->m_replGroup = g->m_id;
  ExperimentSelectComp& list = list_of(EXP_PAGE_GROUP);
  list.mFillList();
  const struct {
    std::vector<int> rows;
    bool group, ungroup, edit;
  } cases[] = {
      {{}, false, false, false},
      {{1}, true, false, false},
      {{0}, true, true, true},
      {{0, 1}, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rows));
    list.mGetList()->mClearSelection();
    for (int r : c.rows) list.mGetList()->mSetSelected(r, true);
    wizard_->mUpdateComponents();
    EXPECT_EQ(wizard_->mIsEnabled(EXP_PAGE_GROUP + EXP_GROUP_GROUP), c.group);
    EXPECT_EQ(wizard_->mIsEnabled(EXP_PAGE_GROUP + EXP_GROUP_UNGROUP), c.ungroup);
    EXPECT_EQ(wizard_->mIsEnabled(EXP_PAGE_GROUP + EXP_GROUP_EDIT), c.edit);
  }
  EXPECT_TRUE(wizard_->mIsEnabled(EXP_PAGE_GROUP + EXP_GROUP_AUTO_ASSIGN)) << "two members have no group";
}

// A user's clicks on the rows (a click, then a shift-click) select them, and
// the buttons of the page that act on a selection follow at once: a click
// on a row of these lists arrives as the press and release of a drag.
TEST_F(GelPagesTest, ClickingRowsEnablesTheButtonsOfTheSelection) {
  const struct {
    int page;
    int32_t first, button;
  } cases[] = {
      {PAGE_MEMBER, EXP_PAGE_MEMBER, EXP_MEMBER_REMOVE},
      {PAGE_GROUP, EXP_PAGE_GROUP, EXP_GROUP_GROUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    to_group_page({"Control 1", "Control 2", "Treated 1"});
    if (c.page == PAGE_MEMBER) back();
    ASSERT_EQ(page(), c.page);
    CMultiSelectList* rows = list_of(c.first).mGetList();
    ASSERT_EQ(rows->mRowCount(), 3);
    EXPECT_FALSE(wizard_->mIsEnabled(c.first + c.button));
    click(rows->mRow(0)->ident);
    EXPECT_EQ(rows->mCountSelected(), 1);
    EXPECT_TRUE(wizard_->mIsEnabled(c.first + c.button));
    plat::headless::keyDown(plat::vk::Shift);
    click(rows->mRow(1)->ident);
    plat::headless::keyUp(plat::vk::Shift);
    settle();
    EXPECT_EQ(rows->mCountSelected(), 2);
    EXPECT_TRUE(wizard_->mIsEnabled(c.first + c.button));
    delete wizard_;
    wizard_ = nullptr;
    settle();
  }
}

// Without multichannel gels the multichannel page stays with its reason; a
// set-up that fails its check stays with the check's reason; a sound one
// goes on.
TEST_F(GelPagesTest, TheMultichannelPageGoesOnOnlyWithASoundSetup) {
  to_group_page({"Gel 1 Cy3", "Gel 1 Cy5", "Gel 2 Cy3", "Gel 2 Cy5"});
  click(EXP_PAGE_GROUP + EXP_GROUP_MULTICHANNEL);
  next();
  ASSERT_EQ(page(), PAGE_MULTIPLEX);
  alert_answers::answer_next(0);
  next();
  EXPECT_EQ(page(), PAGE_MULTIPLEX);
  EXPECT_EQ(shown(), std::vector<std::string>{"Invalid Multichannel Experiment setup.\nNo multichannel gels defined."});

  auto gels = std::make_unique<MultiplexGelManager>();
  gels->mSetExperiment(&experiment());
  gels->mAssignToGel({101, 102}, "Gel 1");
  gels->mAssignToGel({103, 104}, "Gel 2");
  std::string reason;
  const bool sound_without_standards = gels->mValidate(false, reason);
  MultiplexGelManager* kept = gels.get();
  experiment().m_multichannel = std::move(gels);
  if (!sound_without_standards) {
    shown().clear();
    alert_answers::answer_next(0);
    next();
    EXPECT_EQ(page(), PAGE_MULTIPLEX);
    EXPECT_EQ(shown(), std::vector<std::string>{"Invalid Multichannel Experiment setup.\n" + reason});
  }
  kept->mAssignDefaultStandards(0);
  ASSERT_TRUE(kept->mValidate(false, reason)) << reason;
  next();
  EXPECT_EQ(page(), PAGE_LANDING);
}

// ---------------------------------------------------------------------------
// The member page of an editing owner

class EditingHost : public CPanel, public ExperimentPanel {
 public:
  explicit EditingHost(MatchSet& existing) : configuration(existing) {}
  ExperimentConfiguration* mGetConfiguration() override { return &configuration; }
  int mGetHeadingLayout() override { return 2; }
  int mGetButtonSizeGroup() override { return 3; }
  int mGetSummaryPage() override { return -1; }
  bool mIsEditing() override { return true; }
  bool mIsBatch() override { return false; }
  void mShowHelp() override {}
  void mBuildControls() override {
    PanelBuilder root(this);
    if (page) page->mBuildControls(root, ROW_NEW);
  }
  ExperimentConfiguration configuration;
  std::unique_ptr<ExperimentListPage> page;
};

class EditedMembersTest : public GelPagesTest {
 protected:
  void SetUp() override {
    GelPagesTest::SetUp();
    existing_ = std::make_unique<MatchSet>(true);
    append_members(*existing_, {"Serum 1", "Serum 2"});
  }
  void TearDown() override {
    if (host_) {
      host_->page.reset();
      delete host_;
    }
    existing_.reset();
    GelPagesTest::TearDown();
  }
  // The member page, or the page the maker gives, in an editing owner.
  template <class Page = ExperimentCompMember>
  EditingHost& show(bool membersPrivate, std::function<std::unique_ptr<Page>(CPanel*)> make = nullptr) {
    existing_->m_membersPrivate = membersPrivate ? 1 : 0;
    host_ = new EditingHost(*existing_);
    if (make) host_->page = make(host_);
    else host_->page = std::make_unique<ExperimentCompMember>(host_, EXP_PAGE_MEMBER, false);
    host_->mShow(PNL_OPEN_MODELESS);
    settle();
    host_->page->mOnEnter();
    host_->page->mUpdate();
    record_ = host_->mGetRecord();
    return *host_;
  }
  std::unique_ptr<MatchSet> existing_;
  EditingHost* host_ = nullptr;
};

// Adding to shared members asks first: No adds nothing, Yes sets the
// private-copy choice and opens the add dialog; the question is not asked
// again, nor for an experiment with private members.
TEST_F(EditedMembersTest, AddingToSharedMembersAsksOnceAndSetsThePrivateCopyChoice) {
  EditingHost& host = show(false);
  EXPECT_EQ(open_dialogs(), 0) << "no add dialog by itself when editing";
  alert_answers::answer_next(NO);
  ptest::deliver(record_, CE_ACTION, EXP_PAGE_MEMBER + EXP_MEMBER_ADD);
  settle();
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0],
            "This Experiment has shared members.\nTo add members to a Experiment with shared members\nall members "
            "need to be copied into the Experiment data folder.\n\nDo you want to continue?");
  EXPECT_FALSE(host.configuration.private_member_copies);
  EXPECT_EQ(open_dialogs(), 0);

  alert_answers::answer_next(YES);
  ptest::deliver(record_, CE_ACTION, EXP_PAGE_MEMBER + EXP_MEMBER_ADD);
  settle();
  EXPECT_TRUE(host.configuration.private_member_copies);
  EXPECT_EQ(open_dialogs(), 1);

  ptest::deliver(record_, CE_ACTION, EXP_PAGE_MEMBER + EXP_MEMBER_ADD);
  settle();
  EXPECT_EQ(shown().size(), 2u) << "asked no more";
  EXPECT_EQ(open_dialogs(), 2);
}

TEST_F(EditedMembersTest, PrivateMembersAreAddedWithoutAQuestion) {
  EditingHost& host = show(true);
  ptest::deliver(record_, CE_ACTION, EXP_PAGE_MEMBER + EXP_MEMBER_ADD);
  settle();
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(host.configuration.private_member_copies);
  EXPECT_EQ(open_dialogs(), 1);
}

// Editing shows the member count and enables Master for exactly one row.
TEST_F(EditedMembersTest, TheCountAndTheMasterButtonFollowTheList) {
  EditingHost& host = show(true);
  auto* page = static_cast<ExperimentCompMember*>(host.page.get());
  EXPECT_STREQ(pnl_find(record_, EXP_PAGE_MEMBER + EXP_MEMBER_COUNT)->text_address, "2");
  ExperimentSelectComp& list = *host.page->mGetList();
  const struct {
    std::vector<int> rows;
    bool remove, master, redetect;
  } cases[] = {{{}, false, false, false}, {{0}, true, true, true}, {{0, 1}, true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rows));
    list.mGetList()->mClearSelection();
    for (int r : c.rows) list.mGetList()->mSetSelected(r, true);
    page->mUpdate();
    EXPECT_EQ(host.mIsEnabled(EXP_PAGE_MEMBER + EXP_MEMBER_REMOVE), c.remove);
    EXPECT_EQ(host.mIsEnabled(EXP_PAGE_MEMBER + EXP_MEMBER_MASTER), c.master);
    EXPECT_EQ(host.mIsEnabled(EXP_PAGE_MEMBER + EXP_MEMBER_REDETECT), c.redetect);
  }
  EXPECT_FALSE(page->mMembersReordered());
}

// When editing, the group page has no multichannel box, so leaving it keeps
// the configuration's choice.
TEST_F(EditedMembersTest, AnEditedGroupPageKeepsTheMultichannelChoice) {
  EditingHost& host = show<ExperimentCompGroup>(
      true, [](CPanel* p) { return std::make_unique<ExperimentCompGroup>(p, EXP_PAGE_GROUP); });
  EXPECT_EQ(pnl_find(record_, EXP_PAGE_GROUP + EXP_GROUP_MULTICHANNEL), nullptr);
  EXPECT_TRUE(host.configuration.multichannel) << "an edited experiment starts with it";
  host.page->mOnLeave();
  EXPECT_TRUE(host.configuration.multichannel);
}

// The samples page: Assign needs a selection; without samples there is
// nothing to de-assign or edit, and nothing changed.
TEST_F(EditedMembersTest, TheSamplesPageButtonsFollowTheSelection) {
  EditingHost& host = show<ExperimentCompSamples>(
      true, [](CPanel* p) { return std::make_unique<ExperimentCompSamples>(p, EXP_PAGE_GROUP); });
  auto* page = static_cast<ExperimentCompSamples*>(host.page.get());
  CMultiSelectList& rows = *page->mGetList()->mGetList();
  ASSERT_EQ(rows.mRowCount(), 2);
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    rows.mClearSelection();
    if (selected) rows.mSetSelected(0, true);
    page->mUpdate();
    EXPECT_EQ(host.mIsEnabled(EXP_PAGE_GROUP + EXP_SAMPLES_ASSIGN), selected);
    EXPECT_FALSE(host.mIsEnabled(EXP_PAGE_GROUP + EXP_SAMPLES_DEASSIGN));
    EXPECT_FALSE(host.mIsEnabled(EXP_PAGE_GROUP + EXP_SAMPLES_EDIT));
  }
  EXPECT_FALSE(page->mSamplesChanged());
}

}  // namespace
