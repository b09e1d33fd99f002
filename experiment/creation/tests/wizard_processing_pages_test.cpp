// The processing pages of the experiment wizards on the headless screen,
// hosted by a small wizard of their own: the template page's loading and
// its skip to the summary, the detection page's choices and Next, the
// master page's loading, missing count and large-group question, the
// normalisation choices with their descriptions in one place, the analysis
// page's control group, fold change and check, and the summary with its
// template save and print.
#include "experiment/creation/wizard_processing_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "detection/detection_parameters.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_creation_install.h"
#include "experiment/creation/experiment_template_file.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "panels/scroll_bars.h"
#include "platform/dialogs.h"
#include "reports/report.h"
#include "reports/table_reports.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "shell/text_inputs.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/temp_dir.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"

namespace {

using alert_answers::shown;

// A wizard that hosts the processing pages on a configuration of its own.
class ProcessingWizard : public CWizardPanel, public ExperimentPanel {
 public:
  // The pages all share the one configuration made here. The higherLevel flag reaches only that
  // configuration, so add() has to be given the same value again for the page makers.
  ProcessingWizard(bool higherLevel, bool batch) : CWizardPanel(kExpWizardFirstIdent), batch_(batch) {
    configuration = std::make_unique<ExperimentConfiguration>(higherLevel);
  }
  // The pages, in wizard order.
  void add(ExperimentPageMaker maker, int32_t first, bool higherLevel = false) {
    // The raw pointer is read before the move, because afterwards the local unique_ptr is null and
    // the page belongs to the wizard.
    std::unique_ptr<ExperimentComp> page = maker(this, first, higherLevel);
    pages.push_back(page.get());
    mAddPage("page", std::move(page));
  }
  ExperimentConfiguration* mGetConfiguration() override { return configuration.get(); }
  int mGetHeadingLayout() override { return 0; }
  int mGetButtonSizeGroup() override { return 1; }
  // The pages are searched rather than assuming the summary is last. With the load, normalisation
  // and summary pages the answer is 2; a wizard without a summary answers -1.
  int mGetSummaryPage() override {
    for (int i = 0; i < int(pages.size()); ++i)
      if (pages[std::size_t(i)]->mFirstIdent() == EXP_PAGE_SUMMARY) return i;
    return -1;
  }
  bool mIsEditing() override { return false; }
  bool mIsBatch() override { return batch_; }
  void mShowHelp() override {}

  // Public so that a test can set it up after the wizard is made and before the first page is
  // entered.
  std::unique_ptr<ExperimentConfiguration> configuration;
  // Borrowed pointers in the order of adding, so an index here is also the wizard's page index.
  // They die with the wizard.
  std::vector<ExperimentComp*> pages;

 private:
  bool batch_;
};

// A test calls show(), fills the configuration through config(), add() and groups_of(), and then
// open(). Global state such as the template folder preference, the system folders and the dialog
// script is set for each test in SetUp and put back or cleared in TearDown, so that tests don't
// depend on their order.
class ProcessingPagesTest : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    scrollbar_install_hooks();
    experiment_creation_install_services();
    UserPreferences& prefs = user_preferences();
    // The preference may be a null pointer, and building a std::string from null is undefined, so
    // null is kept as an empty text.
    const char* saved = prefs.paths.wizard_templage_path;
    saved_template_path_ = saved ? saved : "";
    // An empty folder preference makes the first file dialog of a test fall back to the documents
    // folder, which several tests check.
    prefs_set_string(&prefs.paths.wizard_templage_path, "");
    saved_user_folder_ = install_paths().user_folder;
    // No preference files are written by the tests.
    install_paths().user_folder.clear();
    folders_.documents = tmp_.mkdir("documents");
    // The address of the member is handed over, so TearDown takes it back with a null before the
    // fixture goes away.
    prefs_set_system_folders(&folders_);
    plat::clearDialogScript();
    plat::clearDialogRecords();
    shown().clear();
  }
  void TearDown() override {
    // The wizard goes before the panel base is reset and the base fixture is torn down. The
    // pointer is null when a looping test has already deleted its wizard, and deleting null does
    // nothing.
    delete wizard_;
    // The loop runs over a copy of the list, so closing a window may change the list of open
    // reports without upsetting the iteration.
    for (CReport* r : std::vector<CReport*>(CReport::mOpenReports())) r->mCloseWindow();
    plat::clearDialogScript();
    prefs_set_system_folders(nullptr);
    install_paths().user_folder = saved_user_folder_;
    prefs_set_string(&user_preferences().paths.wizard_templage_path, saved_template_path_.c_str());
    experiment_set_template_reader(nullptr);
    panel_base_reset();
    MatchingExperimentTest::TearDown();
  }

  // A wizard of the pages, shown modelessly; the fixture deletes it.
  ProcessingWizard* show(const std::vector<std::pair<ExperimentPageMaker, int32_t>>& pages, bool higherLevel = false,
                         bool batch = false) {
    // The pointer is overwritten without deleting an earlier wizard. A test that calls this in a
    // loop has to delete wizard_ and set it to null at the end of each round.
    wizard_ = new ProcessingWizard(higherLevel, batch);
    for (const auto& [maker, first] : pages) wizard_->add(maker, first, higherLevel);
    return wizard_;
  }
  // Kept apart from show() because pages adapt themselves and the configuration when they are
  // entered. Members, groups and settings have to be in place before this call.
  void open() {
    wizard_->mShowDefault();
    settle();
  }
  ExperimentConfiguration& config() { return *wizard_->configuration; }

  // A member of the configured experiment: its name, spot count (-1 never
  // detected) and group (-1 none).
  MatchSetMember* add(const std::string& name, int spots = 100, int16_t group = -1) {
    MatchSet& e = *config().experiment;
    // The match set takes ownership of the member; the pointer that comes back is only borrowed to
    // fill it in and to return it.
    MatchSetMember* m = e.mAppendMember(std::make_unique<MatchSetMember>(&e));
    m->m_name = name;
    m->m_spotCount = spots;
    m->m_replGroup = group;
    m->mSetScanPath("/gels/" + name + ".tif");
    return m;
  }
  int16_t group(const std::string& name) {
    MatchSetGroup* g = config().experiment->mAddGroup();
    // The name goes into a fixed array, so snprintf cuts one that is too long and still ends it
    // with a zero.
    std::snprintf(g->m_name, sizeof g->m_name, "%s", name.c_str());
    return g->m_id;
  }
  // Groups of the sizes given, named "G1", "G2", ..., members "g<group>-<k>".
  void groups_of(const std::vector<int>& sizes, int spots = 100) {
    // For {3, 4} this makes G1 with g1-1 to g1-3 and G2 with g2-1 to g2-4, seven members in all.
    // An empty list makes neither groups nor members.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const int16_t id = group("G" + std::to_string(i + 1));
      for (int k = 1; k <= sizes[i]; ++k) add("g" + std::to_string(i + 1) + "-" + std::to_string(k), spots, id);
    }
  }

  // The action is handled inside this call, including any alert, file dialog or choice list it
  // brings up. Their answers therefore have to be queued before pressing. settle() follows so that
  // the checks see the finished state.
  int press(int32_t ident) {
    const int answer = ptest::deliver(wizard_->mGetRecord(), CE_ACTION, ident);
    settle();
    return answer;
  }
  void next() { press(kExpWizardFirstIdent + WIZ_NEXT); }
  // Types the text into the input and commits it.
  void type(int32_t ident, const char* text) {
    // Showing the text only fills the input. The commit event is what makes the page read and
    // judge it, so both steps are needed to act like a user.
    shell_input_show(wizard_, ident, text);
    ptest::deliver(wizard_->mGetRecord(), CE_TEXT_COMMIT, ident);
    settle();
  }
  std::string input(int32_t ident) {
    // The buffer starts zeroed, so an input that yields nothing reads as an empty string.
    char text[64] = {};
    shell_input_take(wizard_, ident, text, int(sizeof text));
    return text;
  }
  // An element that was not built also gives an empty string. A test that has to tell a missing
  // field from an empty one asks built() as well.
  std::string field(int32_t ident) const {
    const pel* e = pnl_find(wizard_->mGetRecord(), ident);
    if (!e) return "";
    // Display fields show their buffer, labels their own text.
    if (e->text_address) return e->text_address;
    return e->text ? e->text : "";
  }
  bool built(int32_t ident) const { return pnl_find(wizard_->mGetRecord(), ident) != nullptr; }
  bool enabled(int32_t ident) const { return wizard_->mIsEnabled(ident); }
  bool checked(int32_t ident) const { return wizard_->mIsChecked(ident); }
  bool hidden(int32_t ident) const {
    const pel* e = pnl_find(wizard_->mGetRecord(), ident);
    // An element that does not exist counts as hidden, so a check for visible also proves that it
    // was built.
    return !e || (e->state & PEL_HIDDEN);
  }
  // Picks a row of the choice list that the next action opens.
  static void pick_row(int row) {
    // The click is only queued here and runs once the list is up, so this has to come before the
    // press that opens the list. Rows count from 0: row 2 is the third entry.
    atest::once_running(
        [row] { plat::headless::click(atest::middle_of(POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + row)); });
  }
  // The rows of the choice list the next action opens, then closes it.
  static void read_rows_then_close(std::vector<std::string>* rows) {
    // The texts are appended through the pointer while the list is running, so the vector has to
    // outlive the following press and has to be cleared before it is used again.
    atest::once_running([rows] {
      pnl* p = atest::top_panel();
      for (int r = 0;; ++r) {
        pel* e = pnl_find(p, POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + r);
        // The row identifiers follow one another, so the first one that is not found marks the end
        // of the list.
        if (!e) break;
        rows->push_back(e->text ? e->text : "");
      }
      // Escape closes the list without choosing, so reading the rows leaves the page's choice as
      // it was.
      plat::headless::key(plat::vk::Escape);
    });
  }

  TempDir tmp_;
  SystemFolders folders_;
  ProcessingWizard* wizard_ = nullptr;

 private:
  std::string saved_template_path_;
  std::string saved_user_folder_;
};

// The first identifiers of the pages. An element is addressed by its page plus an offset, as in L
// + XLOAD_LOAD, and the same value is given to the maker when the page is added.
constexpr int32_t L = EXP_PAGE_LOAD, P = EXP_PAGE_PARAMETER, M = EXP_PAGE_MASTER, N = EXP_PAGE_NORM,
                  A = EXP_PAGE_ANALYSIS, S = EXP_PAGE_SUMMARY;

// Builds the answer of a confirmed file dialog with one chosen name. Nothing checks that the
// folder or file exists, which lets a test choose a missing folder on purpose.
plat::DialogAnswer chosen(const std::string& directory, const std::string& name) {
  plat::DialogAnswer a;
  a.ok = true;
  a.directory = directory;
  a.names = {name};
  return a;
}

// ---------------------------------------------------------------------------
// Template page

// A template file that names no detection parameter set and asks for no
// automatic analysis.
std::string write_template(TempDir& tmp, const std::string& name) {
  ExperimentTemplate t;
  t.warp_members = true;
  t.enable_normalization = false;
  t.quantitative = t.students_test = t.intersect_analysis = t.union_analysis = false;
  const std::string path = tmp.path(name);
  // An EXPECT rather than an ASSERT, since a fatal gtest assertion can't be used in a function
  // that returns a value.
  EXPECT_TRUE(saveTemplate(t, path));
  return path;
}

TEST_F(ProcessingPagesTest, LoadingATemplateNamesItRemembersItsFolderAndEnablesTheSkip) {
  show({{&make_experiment_load_page, L}, {&make_experiment_summary_page, S}});
  add("a");
  open();
  EXPECT_EQ(field(L + XLOAD_INTRO),
            "The Template includes all the parameters for spot detection, gel warping, Master gel, normalization\n"
            "and Analysis Sets.");
  EXPECT_FALSE(enabled(L + XLOAD_SKIP_REVIEW)) << "no template yet";

  const std::string folder = tmp_.mkdir("templates");
  // The returned path is not needed, because the scripted dialog answer names the same file by its
  // folder and name.
  write_template(tmp_, "templates/Serum.xtm");
  plat::scriptDialogAnswer(chosen(folder, "Serum.xtm"));
  press(L + XLOAD_LOAD);
  // Fatal, because the next line takes the first record and would read past an empty list.
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  const plat::OpenFileRequest& asked = plat::dialogRecords()[0].open;
  EXPECT_EQ(asked.title, "Select Experiment Template File");
  EXPECT_EQ(asked.initialDirectory, folders_.documents) << "no remembered folder: the documents";
  ASSERT_EQ(asked.filters.size(), 2u);
  EXPECT_EQ(asked.filters[0].name, "Experiment Template File");
  EXPECT_EQ(asked.filters[0].patterns, "*.xtm");
  EXPECT_EQ(asked.filters[1].name, "All files (*.*)");
  EXPECT_EQ(config().template_name, "Serum");
  // The template was written with this flag set, so the check covers the contents of the file as
  // well as its name.
  EXPECT_TRUE(config().warp_members);
  EXPECT_EQ(field(L + XLOAD_NAME), "Serum");
  EXPECT_TRUE(enabled(L + XLOAD_SKIP_REVIEW));
  // Only the folder is remembered, without the file name.
  EXPECT_EQ(std::string(user_preferences().paths.wizard_templage_path), folder);

  // The next dialog starts in the remembered folder; a damaged file is
  // alerted with its path and changes nothing.
  tmp_.write("templates/Broken.xtm", "<experiment_template");
  plat::scriptDialogAnswer(chosen(folder, "Broken.xtm"));
  // The load error comes up as an alert within the next press, so its answer is queued first.
  alert_answers::answer_next(0);
  press(L + XLOAD_LOAD);
  EXPECT_EQ(plat::dialogRecords().back().open.initialDirectory, folder);
  EXPECT_EQ(shown(), std::vector<std::string>{"Error loading Experiment Template File\n" + folder + "/Broken.xtm"});
  EXPECT_EQ(config().template_name, "Serum");

  // A cancelled dialog leaves everything as it was.
  plat::scriptDialogCancel();
  press(L + XLOAD_LOAD);
  EXPECT_EQ(config().template_name, "Serum");
}

TEST_F(ProcessingPagesTest, NextWithTheSkipGoesToTheSummaryUnlessGelsStillNeedParameters) {
  struct Case {
    const char* what;
    bool skip;
    int spots;  // of the one member; -1 never detected
    const char* parameters;
    bool refused;
    int page;  // after Next
  };
  // The pages are load (0), normalisation (1) and summary (2). Without the skip, Next goes to page
  // 1 even with a gel still to detect. With it, Next goes to page 2 if no gel needs detection or
  // if a parameter set is named; otherwise it stays on page 0 with an alert.
  const Case cases[] = {
      {"no skip", false, -1, "", false, 1},
      {"skip, gels to detect, no parameters", true, -1, "", true, 0},
      {"skip, gels to detect, parameters named", true, -1, "Serum", false, 2},
      {"skip, every gel detected", true, 240, "", false, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    show({{&make_experiment_load_page, L}, {&make_experiment_norm_page, N}, {&make_experiment_summary_page, S}});
    // The single member decides whether detection is still needed: -1 means it was never detected,
    // while 240 means it is done.
    add("a", k.spots);
    config().template_name = "Serum";
    config().detection_parameter_name = k.parameters;
    config().auto_add_spots = EXP_ADD_SPOTS_NONE;  // only the analysis check alerts
    open();
    if (k.skip) press(L + XLOAD_SKIP_REVIEW);
    EXPECT_EQ(checked(L + XLOAD_SKIP_REVIEW), k.skip);
    // Cleared after opening and ticking the box, so that the list holds only what Next brings up.
    shown().clear();
    // The checks that run before the summary alert about the groups.
    if (k.refused || k.page == 2) alert_answers::answer_next(0);
    next();
    EXPECT_EQ(wizard_->mCurrentPage(), k.page);
    if (k.refused) {
      EXPECT_EQ(shown(), std::vector<std::string>{
                             "No spot detection parameters defined.\nPlease go to next page to define parameters."});
    } else if (k.page == 2) {
      EXPECT_EQ(shown(), std::vector<std::string>{
                             "Unable to perform automatic Analysis.\nAt least two groups need to be defined."});
      EXPECT_FALSE(config().quantitative) << "the checks repaired the analysis";
    }
    // A refused Next leaves the flag false although the box is still ticked; the box reaches the
    // configuration only with a successful move.
    EXPECT_EQ(config().skip_template_review, k.skip && !k.refused) << "left only when moving on";
    // show() makes a new wizard each round without freeing the old one. The null keeps TearDown
    // from deleting the last one a second time.
    delete wizard_;
    wizard_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Detection page

TEST_F(ProcessingPagesTest, TheDetectionFrameIsOffWhenEveryGelWasDetectedAndNextThenMovesOn) {
  show({{&make_experiment_parameter_page, P}, {&make_experiment_norm_page, N}});
  add("a", 312);
  add("b", 0);  // detected, no spots found
  // Set before opening, so the check below shows that entering the page clears it and not that it
  // was false all along.
  config().automatic_detection = true;
  open();
  EXPECT_FALSE(config().automatic_detection) << "entering clears it";
  EXPECT_FALSE(enabled(P + XPARAM_DETECTION_FRAME));
  EXPECT_TRUE(checked(P + XPARAM_WIZARD));
  // The wizard choice is still ticked, but with nothing left to detect Next needs neither the
  // detection wizard nor a parameter name.
  next();
  EXPECT_EQ(wizard_->mCurrentPage(), 1);
}

// One undetected gel is enough to enable the frame, even beside a gel that has been detected. The
// test then tries Next three times: with the wizard choice, with previous parameters but no name,
// and with a name.
TEST_F(ProcessingPagesTest, TheDetectionChoicesEnableTheNameAndNextNeedsParametersOrTheWizard) {
  show({{&make_experiment_parameter_page, P}, {&make_experiment_norm_page, N}});
  add("a", -1);
  add("b", 120);
  open();
  EXPECT_TRUE(enabled(P + XPARAM_DETECTION_FRAME));
  EXPECT_TRUE(checked(P + XPARAM_WIZARD));
  EXPECT_FALSE(checked(P + XPARAM_PREVIOUS));
  for (int32_t offset : {XPARAM_NAME_LABEL, XPARAM_NAME, XPARAM_LOAD}) EXPECT_FALSE(enabled(P + offset));

  // The warp box writes the configuration at once.
  press(P + XPARAM_WARP);
  EXPECT_TRUE(config().warp_members);
  EXPECT_TRUE(checked(P + XPARAM_WARP));

  // No detection wizard can take the result here, so none comes up: the
  // page stays and the input is given back.
  next();
  EXPECT_EQ(wizard_->mCurrentPage(), 0);
  EXPECT_FALSE(wizard_->mGetRecord()->state_a & PNL_A_IGNORES_POINTER) << "input given back";

  press(P + XPARAM_PREVIOUS);
  EXPECT_TRUE(checked(P + XPARAM_PREVIOUS));
  for (int32_t offset : {XPARAM_NAME_LABEL, XPARAM_NAME, XPARAM_LOAD}) EXPECT_TRUE(enabled(P + offset));
  // Queued for the alert that refuses Next while no parameter set is named.
  alert_answers::answer_next(0);
  next();
  EXPECT_EQ(shown(), std::vector<std::string>{"Please specify spot detection parameters"});
  EXPECT_EQ(wizard_->mCurrentPage(), 0);

  // The configuration's own parameter values are passed back in, so the name is the only thing
  // that makes this Next pass where the last one was refused.
  config().mSetDetectionParameters(config().spot_detection_parameters, "Serum");
  next();
  EXPECT_EQ(wizard_->mCurrentPage(), 1);
}

// Hands back the set and name the test gives, or nothing.
class PickedParameters : public DetExperimentServices {
 public:
  bool mPickExperimentParameters(const PlacementDesc*, DetectionParameters* set, std::string* name) override {
    // Counted before the answer is looked at, so a cancelled pick is counted too.
    ++asked;
    // An empty name plays the cancelled pick: the set and the name of the caller stay untouched
    // and the result is false.
    if (answer.empty()) return false;
    *set = picked;
    *name = answer;
    return true;
  }
  DetectionParameters picked;
  std::string answer;
  int asked = 0;
};
// Registers the services for one test.
struct PickedParametersScope {
  // Declared inside the scope object so that the registered pointer is valid for as long as it is
  // registered; the destructor unregisters it before the member goes.
  PickedParameters services;
  PickedParametersScope() { det_set_experiment_services(&services); }
  ~PickedParametersScope() { det_set_experiment_services(nullptr); }
};

TEST_F(ProcessingPagesTest, ParametersTakenFromAnotherExperimentSwitchToThePreviousChoice) {
  PickedParametersScope scope;
  PickedParameters& services = scope.services;
  show({{&make_experiment_parameter_page, P}, {&make_experiment_norm_page, N}});
  add("a", -1);
  open();
  press(P + XPARAM_PREVIOUS);
  // Cancelled: nothing changes.
  press(P + XPARAM_LOAD);
  // The count shows that the button did reach the services, so the unchanged name below comes from
  // the cancel and not from a dead button.
  EXPECT_EQ(services.asked, 1);
  EXPECT_EQ(config().detection_parameter_name, "");
  press(P + XPARAM_WIZARD);
  EXPECT_FALSE(enabled(P + XPARAM_LOAD));
  // The wizard choice has just disabled the load button, so the previous choice has to be taken
  // again before loading.
  press(P + XPARAM_PREVIOUS);
  services.picked.speckle_sensitivity = 75;
  services.answer = "Liver";
  press(P + XPARAM_LOAD);
  EXPECT_EQ(config().detection_parameter_name, "Liver");
  EXPECT_EQ(config().spot_detection_parameters.speckle_sensitivity, 75);
  EXPECT_EQ(field(P + XPARAM_NAME), "Liver");
  EXPECT_TRUE(checked(P + XPARAM_PREVIOUS));
  next();
  EXPECT_EQ(wizard_->mCurrentPage(), 1);
}

// ---------------------------------------------------------------------------
// Master page

TEST_F(ProcessingPagesTest, EnteringTheMasterPageFitsTheConfigurationToTheGroups) {
  struct Case {
    const char* what;
    std::vector<int> sizes;  // empty: two members without groups
    int16_t masterIndex;
    int32_t addMode, missing;
    int16_t chosen;  // after entering
    int32_t addModeAfter, missingAfter;
  };
  // Master indexes count from 1. Sizes {3, 4} give seven members, so 2 is kept while 9 falls back
  // to 1. The missing count may be at most the smallest group less one, here 3 - 1 = 2: a 3
  // becomes 2, and a -1 also becomes 2, not 0. Without groups, adding by group turns into no
  // adding.
  const Case cases[] = {
      {"a candidate master", {3, 4}, 2, EXP_ADD_SPOTS_BY_GROUP, 1, 2, EXP_ADD_SPOTS_BY_GROUP, 1},
      {"no candidate: the first", {3, 4}, 9, EXP_ADD_SPOTS_BY_MEMBER, 0, 1, EXP_ADD_SPOTS_BY_MEMBER, 0},
      {"consensus without groups", {}, -1, EXP_ADD_SPOTS_BY_GROUP, 0, 1, EXP_ADD_SPOTS_NONE, 0},
      {"the smallest group size", {3, 4}, 1, EXP_ADD_SPOTS_BY_GROUP, 3, 1, EXP_ADD_SPOTS_BY_GROUP, 2},
      {"negative from a template", {3, 4}, 1, EXP_ADD_SPOTS_BY_GROUP, -1, 1, EXP_ADD_SPOTS_BY_GROUP, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    show({{&make_experiment_master_page, M}, {&make_experiment_norm_page, N}});
    if (k.sizes.empty()) {
      add("a");
      add("b");
    } else {
      groups_of(k.sizes);
    }
    config().auto_select_master = false;
    config().master_index = k.masterIndex;
    config().auto_add_spots = k.addMode;
    config().missing_in_x_gels = k.missing;
    open();
    // The cast relies on the master page being the first one added above. It gives access to the
    // values the page holds before they are written back.
    auto* page = static_cast<ExperimentCompMaster*>(wizard_->pages[0]);
    EXPECT_EQ(page->m_chosenMaster, k.chosen);
    EXPECT_EQ(page->m_addMode, k.addModeAfter);
    EXPECT_EQ(page->m_missingCount, k.missingAfter);
    EXPECT_EQ(field(M + XMASTER_NAME), config().mGetMemberName(k.chosen));
    EXPECT_TRUE(checked(M + XMASTER_CHOSEN));
    EXPECT_TRUE(enabled(M + XMASTER_NAME));
    EXPECT_EQ(input(M + XMASTER_MISSING), std::to_string(k.missingAfter));
    // The count matters only for adding by group, so the input is enabled in that mode alone.
    EXPECT_EQ(enabled(M + XMASTER_MISSING), k.addModeAfter == EXP_ADD_SPOTS_BY_GROUP);
    // Leaving writes the page's choices back.
    next();
    EXPECT_EQ(config().master_index, k.chosen);
    EXPECT_EQ(config().auto_add_spots, k.addModeAfter);
    EXPECT_EQ(config().missing_in_x_gels, k.missingAfter);
    delete wizard_;
    wizard_ = nullptr;
  }
}

// The smallest group has 3 members, so 0 to 2 are accepted. The kept count runs 2, 2, 2, 0, 0 over
// the five inputs: every refused text leaves the last accepted count in both the page and the
// input.
TEST_F(ProcessingPagesTest, TheMissingCountMustBeBelowTheSmallestGroup) {
  show({{&make_experiment_master_page, M}});
  groups_of({3, 4});
  open();
  auto* page = static_cast<ExperimentCompMaster*>(wizard_->pages[0]);
  const struct {
    const char* text;
    bool taken;
  } cases[] = {{"2", true}, {"3", false}, {"-1", false}, {"0", true}, {"12", false}};
  // The first case is an accepted one and sets this, so the starting value is never compared with
  // the page.
  int32_t expected = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    shown().clear();
    if (!k.taken) alert_answers::answer_next(0);
    type(M + XMASTER_MISSING, k.text);
    if (k.taken) expected = std::atoi(k.text);
    EXPECT_EQ(page->m_missingCount, expected);
    EXPECT_EQ(shown(), k.taken ? std::vector<std::string>{}
                               : std::vector<std::string>{"Invalid input\nPlease select a number between 0 and 2"});
    EXPECT_EQ(input(M + XMASTER_MISSING), std::to_string(expected)) << "a refused count shows the kept one";
  }
}

TEST_F(ProcessingPagesTest, ConsensusAddingFromAGroupOfMoreThanTenAsksBeforeMovingOn) {
  struct Case {
    int largest;
    bool asked;
    int answer;
    int32_t modeAfter;
  };
  // These sit on both sides of the limit: 10 members pass without a question, 11 bring it up. Yes
  // turns the adding off and No keeps it, and in both cases the wizard goes on to page 1.
  const Case cases[] = {
      {10, false, 0, EXP_ADD_SPOTS_BY_GROUP},
      {11, true, alert_answers::YES, EXP_ADD_SPOTS_NONE},
      {11, true, alert_answers::NO, EXP_ADD_SPOTS_BY_GROUP},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.largest);
    show({{&make_experiment_master_page, M}, {&make_experiment_norm_page, N}});
    // The large group comes second, so the page has to look beyond the first group to find it.
    groups_of({2, k.largest});
    open();
    shown().clear();
    if (k.asked) alert_answers::answer_next(k.answer);
    next();
    EXPECT_EQ(wizard_->mCurrentPage(), 1) << "the page always moves on";
    EXPECT_EQ(config().auto_add_spots, k.modeAfter);
    if (k.asked)
      EXPECT_EQ(shown(), std::vector<std::string>{
                             "Large Group Size.\n"
                             "One of the defined groups has more than 10 members.\n"
                             "Automatically adding spots from this group is not recommended, since it\n"
                             "will greatly increase processing time.  You should add missing spots\n"
                             "manually once the Experiment is created.\n"
                             "\n"
                             "Do you want to disable auto add spots to the master?"});
    else
      EXPECT_TRUE(shown().empty());
    delete wizard_;
    wizard_ = nullptr;
  }
}

// The page works on copies of the master and adding choices. Picking and ticking change only these
// copies, and leaving by Next writes them to the configuration.
TEST_F(ProcessingPagesTest, TheMasterChoicesStayOnThePageUntilItIsLeft) {
  show({{&make_experiment_master_page, M}, {&make_experiment_norm_page, N}});
  add("north");
  add("south");
  add("west");
  // Adding by member needs no groups, so entering the page keeps this mode, whereas adding by
  // group would be turned into none.
  config().auto_add_spots = EXP_ADD_SPOTS_BY_MEMBER;
  open();
  EXPECT_TRUE(checked(M + XMASTER_AUTOMATIC));
  EXPECT_FALSE(enabled(M + XMASTER_NAME));
  EXPECT_TRUE(checked(M + XMASTER_ADD_BY_MEMBER));

  // Consensus adding needs groups; the mode stays.
  alert_answers::answer_next(0);
  press(M + XMASTER_ADD_BY_GROUP);
  EXPECT_EQ(shown(), std::vector<std::string>{"No groups defined.\nThis option requires groups"});
  EXPECT_TRUE(checked(M + XMASTER_ADD_BY_MEMBER));

  // The choice list names the candidates; a cancelled one changes nothing.
  std::vector<std::string> rows;
  read_rows_then_close(&rows);
  press(M + XMASTER_PICK);
  EXPECT_EQ(rows, (std::vector<std::string>{"north", "south", "west"}));
  EXPECT_TRUE(checked(M + XMASTER_AUTOMATIC));
  // Row 2 counts from 0 and is "west". The configuration later holds 3 for the same gel, because
  // master indexes count from 1.
  pick_row(2);
  press(M + XMASTER_PICK);
  EXPECT_TRUE(checked(M + XMASTER_CHOSEN));
  EXPECT_EQ(field(M + XMASTER_NAME), "west");
  press(M + XMASTER_ADD_NONE);
  EXPECT_TRUE(config().auto_select_master) << "nothing reaches the configuration before leaving";
  EXPECT_EQ(config().auto_add_spots, EXP_ADD_SPOTS_BY_MEMBER);
  next();
  EXPECT_FALSE(config().auto_select_master);
  EXPECT_EQ(config().master_index, 3);
  EXPECT_EQ(config().auto_add_spots, EXP_ADD_SPOTS_NONE);

  // Back to the automatic master: the index goes.
  press(kExpWizardFirstIdent + WIZ_BACK);
  press(M + XMASTER_AUTOMATIC);
  next();
  EXPECT_TRUE(config().auto_select_master);
  EXPECT_EQ(config().master_index, -1);
}

// The higher-level page uses its own first identifier, which has to be given both to the maker and
// to every lookup. The offsets are shared with the ordinary page, so the parts it leaves out can
// be checked one by one with built().
TEST_F(ProcessingPagesTest, TheHigherLevelMasterPageOnlyChoosesTheMaster) {
  show({{&make_experiment_master_page, kExpHigherLevelMasterFirstIdent}}, true);
  open();
  const int32_t f = kExpHigherLevelMasterFirstIdent;
  // The same offset that is a choice button on the ordinary page carries the heading of the gel
  // field here.
  EXPECT_EQ(field(f + XMASTER_CHOSEN), "Select Master gel:");
  for (int32_t offset : {XMASTER_AUTOMATIC, XMASTER_ADD_LABEL, XMASTER_ADD_NONE, XMASTER_ADD_BY_MEMBER,
                         XMASTER_ADD_BY_GROUP, XMASTER_MISSING_BEFORE, XMASTER_MISSING, XMASTER_MISSING_AFTER})
    EXPECT_FALSE(built(f + offset)) << offset;
  EXPECT_TRUE(built(f + XMASTER_NAME));
  EXPECT_TRUE(built(f + XMASTER_PICK));
}

// ---------------------------------------------------------------------------
// Normalisation page

TEST_F(ProcessingPagesTest, TheNormalisationChoicesWriteTheConfigurationAndShowTheMethodsDescription) {
  show({{&make_experiment_norm_page, N}});
  add("a");
  open();
  EXPECT_TRUE(checked(N + XNORM_ENABLE));
  EXPECT_EQ(field(N + XNORM_METHOD), "Local regression model");
  const int32_t frames[] = {XNORM_VALID_FRAME, XNORM_DENSITY_FRAME, XNORM_LOG_RATIO_FRAME, XNORM_REGRESSION_FRAME};
  // In the same order as the frames above and the rows of the choice list, so one index ties row,
  // code and description together in the loop below.
  const int32_t codes[] = {EXP_NORM_TOTAL_VALID, EXP_NORM_TOTAL_DENSITY, EXP_NORM_MEAN_LOG_RATIO,
                           EXP_NORM_LOCAL_REGRESSION};
  // Exactly one description may be visible, and it has to belong to the method the page starts
  // with, local regression.
  for (int32_t frame : frames) EXPECT_EQ(hidden(N + frame), frame != XNORM_REGRESSION_FRAME) << frame;

  std::vector<std::string> rows;
  read_rows_then_close(&rows);
  press(N + XNORM_PICK);
  EXPECT_EQ(rows, (std::vector<std::string>{"Total quantity in valid spots", "Total density in gel image",
                                            "Mean of log ratios", "Local regression model"}));
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    pick_row(row);
    press(N + XNORM_PICK);
    EXPECT_EQ(config().normalization_method, codes[row]);
    // Checks all four after each pick: the new description appears and the one before it
    // disappears.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(hidden(N + frames[i]), i != row);
  }
  // Turning normalisation off disables the method, its choice button and the descriptions but not
  // the enable button, which is pressed next to bring them back.
  press(N + XNORM_DISABLE);
  EXPECT_FALSE(config().enable_normalization);
  for (int32_t offset : {XNORM_METHOD, XNORM_PICK, XNORM_DESCRIPTIONS}) EXPECT_FALSE(enabled(N + offset));
  press(N + XNORM_ENABLE);
  EXPECT_TRUE(config().enable_normalization);
  EXPECT_TRUE(enabled(N + XNORM_PICK));
}

// All four descriptions share one top left corner, and showing a method hides the other three. The
// layout has to make room for the widest one only.
TEST_F(ProcessingPagesTest, TheMethodDescriptionsLieInOnePlaceAsWideAsTheWidest) {
  show({{&make_experiment_norm_page, N}});
  add("a");
  open();
  const pel* descriptions = pnl_find(wizard_->mGetRecord(), N + XNORM_DESCRIPTIONS);
  ASSERT_NE(descriptions, nullptr);
  const int32_t frames[] = {XNORM_VALID_FRAME, XNORM_DENSITY_FRAME, XNORM_LOG_RATIO_FRAME, XNORM_REGRESSION_FRAME};
  const pel* first = pnl_find(wizard_->mGetRecord(), N + frames[0]);
  ASSERT_NE(first, nullptr);
  int widest = 0;
  for (int32_t frame : frames) {
    SCOPED_TRACE(frame);
    const pel* e = pnl_find(wizard_->mGetRecord(), N + frame);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rect.first.x, first->rect.first.x);
    EXPECT_EQ(e->rect.first.y, first->rect.first.y);
    widest = std::max(widest, e->width);
  }
  // The frame around them holds the widest and its insets, not all four.
  const int around = descriptions->width - widest;
  EXPECT_GE(around, 0);
  EXPECT_LT(around, first->width);
}

// ---------------------------------------------------------------------------
// Analysis page

TEST_F(ProcessingPagesTest, EnteringTheAnalysisPageWithoutTemplateOrTwoGroupsClearsTheSets) {
  struct Case {
    const char* what;
    std::vector<int> sizes;
    const char* templateName;
    bool cleared;
  };
  // The sets are cleared only when both supports are lacking. One group with a template name keeps
  // them, and so do two groups without a template.
  const Case cases[] = {
      {"one group, no template", {3}, "", true},
      {"one group, a template", {3}, "Serum", false},
      {"two groups", {2, 2}, "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    show({{&make_experiment_analysis_page, A}});
    groups_of(k.sizes);
    // A name alone stands for a loaded template here; no file is read.
    config().template_name = k.templateName;
    open();
    // None of these flags is set by the test, so the cases that keep them also rely on a new
    // configuration asking for all four.
    for (bool flag : {config().quantitative, config().students_test, config().intersect_analysis,
                      config().union_analysis})
      EXPECT_EQ(flag, !k.cleared);
    EXPECT_EQ(checked(A + XANAL_QUANTITATIVE), !k.cleared);
    delete wizard_;
    wizard_ = nullptr;
  }
}

// Control groups count from 0, unlike master indexes: with two groups 0 and 1 are valid and 2 is
// past the list, which shows an empty name and keeps the sets disabled until a group is picked.
TEST_F(ProcessingPagesTest, TheControlGroupEnablesTheSetsAndTheirFields) {
  show({{&make_experiment_analysis_page, A}});
  groups_of({3, 3});
  config().control_group = 2;  // past the list
  config().fold_change = 2.5f;
  config().significance = EXP_SIGNIFICANCE_98;
  open();
  EXPECT_EQ(field(A + XANAL_CONTROL), "");
  EXPECT_FALSE(enabled(A + XANAL_SETS_FRAME));
  EXPECT_FALSE(enabled(A + XANAL_SPOT_REVIEW));
  EXPECT_EQ(input(A + XANAL_FOLD_CHANGE), "2.5");
  EXPECT_EQ(field(A + XANAL_SIGNIFICANCE), "98%");

  std::vector<std::string> rows;
  read_rows_then_close(&rows);
  press(A + XANAL_CONTROL_PICK);
  EXPECT_EQ(rows, (std::vector<std::string>{"G1", "G2"}));
  pick_row(1);
  press(A + XANAL_CONTROL_PICK);
  EXPECT_EQ(config().control_group, 1);
  EXPECT_EQ(field(A + XANAL_CONTROL), "G2");
  EXPECT_TRUE(enabled(A + XANAL_SETS_FRAME));
  EXPECT_TRUE(enabled(A + XANAL_SPOT_REVIEW));
  EXPECT_TRUE(checked(A + XANAL_SPOT_REVIEW));

  // Each box enables what depends on it.
  press(A + XANAL_STUDENTS);
  EXPECT_FALSE(config().students_test);
  EXPECT_FALSE(enabled(A + XANAL_SIGNIFICANCE_PICK));
  EXPECT_TRUE(enabled(A + XANAL_FOLD_CHANGE));
  // Walks every offset from the intersect box to the union label, so it relies on these constants
  // lying next to each other.
  for (int32_t offset = XANAL_INTERSECT; offset <= XANAL_UNION_LABEL; ++offset) EXPECT_FALSE(enabled(A + offset));
  press(A + XANAL_QUANTITATIVE);
  EXPECT_FALSE(enabled(A + XANAL_FOLD_CHANGE));
  EXPECT_FALSE(enabled(A + XANAL_SPOT_REVIEW)) << "no analysis to review";
  // Both boxes toggle, so pressing each once more brings both sets back, and with them the
  // intersection and union.
  press(A + XANAL_QUANTITATIVE);
  press(A + XANAL_STUDENTS);
  for (int32_t offset = XANAL_INTERSECT; offset <= XANAL_UNION_LABEL; ++offset) EXPECT_TRUE(enabled(A + offset));

  // The levels in percent; the choice's index is the code.
  rows.clear();
  read_rows_then_close(&rows);
  press(A + XANAL_SIGNIFICANCE_PICK);
  EXPECT_EQ(rows, (std::vector<std::string>{"90%", "95%", "98%", "99%"}));
  pick_row(3);
  press(A + XANAL_SIGNIFICANCE_PICK);
  EXPECT_EQ(config().significance, EXP_SIGNIFICANCE_99);
  EXPECT_EQ(field(A + XANAL_SIGNIFICANCE), "99%");
}

TEST_F(ProcessingPagesTest, AFoldChangeMustBeANumberAboveZero) {
  show({{&make_experiment_analysis_page, A}});
  groups_of({2, 2});
  open();
  const struct {
    const char* text;
    bool taken;
  } cases[] = {{"3.5", true}, {"0", false}, {"abc", false}, {"-2", false}, {"", false}, {"1.25", true}};
  float expected = 2.0f;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    shown().clear();
    if (!k.taken) alert_answers::answer_next(0);
    type(A + XANAL_FOLD_CHANGE, k.text);
    if (k.taken) expected = std::strtof(k.text, nullptr);
    // Comparing floats for equality is sound here, because 2, 3.5 and 1.25 are exact in binary.
    EXPECT_EQ(config().fold_change, expected);
    EXPECT_EQ(shown(), k.taken ? std::vector<std::string>{} : std::vector<std::string>{"Invalid input."});
  }
  char text[8];
  // The input shows one decimal. Since 1.25 lies exactly between 1.2 and 1.3, the expected text is
  // made with the same format instead of being written out, which leaves the rounding to the
  // library.
  std::snprintf(text, sizeof text, "%.1f", double(expected));
  EXPECT_EQ(input(A + XANAL_FOLD_CHANGE), text);
}

TEST_F(ProcessingPagesTest, AnalysisNextNeedsTheChecksAndNoGroupsGivesNoControlList) {
  // The last argument makes this a batch wizard, which is what leaves out the spot review box. The
  // members have no groups, so neither a control list nor an analysis is possible.
  show({{&make_experiment_analysis_page, A}, {&make_experiment_norm_page, N}}, false, true);
  add("a");
  add("b");
  config().template_name = "Serum";  // keeps the sets asked for
  open();
  EXPECT_FALSE(built(A + XANAL_SPOT_REVIEW)) << "batch runs review nothing";
  alert_answers::answer_next(0);
  press(A + XANAL_CONTROL_PICK);
  EXPECT_EQ(shown(), std::vector<std::string>{"No groups defined."});
  shown().clear();
  alert_answers::answer_next(0);
  next();
  EXPECT_EQ(shown(),
            std::vector<std::string>{"Unable to perform automatic Analysis.\nAt least two groups need to be defined."});
  EXPECT_EQ(wizard_->mCurrentPage(), 0);
  // With the quantitative and Student's sets both off there is no analysis left to check, so Next
  // passes although there are still no groups.
  press(A + XANAL_QUANTITATIVE);
  press(A + XANAL_STUDENTS);
  next();
  EXPECT_EQ(wizard_->mCurrentPage(), 1);
}

// ---------------------------------------------------------------------------
// Summary page

TEST_F(ProcessingPagesTest, TheSummaryShowsTheConfigurationSavesItsTemplateAndPrints) {
  show({{&make_experiment_summary_page, S}});
  config().mSetName("Serum run");
  add("c1", 812);
  config().warp_members = true;
  config().fold_change = 3.0f;
  open();
  auto* page = static_cast<ExperimentCompSummary*>(wizard_->pages[0]);
  // The page keeps the text it shows, so it can be compared with the configuration's own summary
  // here and with the printed lines further down.
  EXPECT_EQ(page->m_summary, config().mSummaryText());
  EXPECT_TRUE(built(S + XSUM_SAVE_AS));
  EXPECT_EQ(field(S + XSUM_SAVE_LABEL), "Save Processing Template: ");

  // Save As proposes the template file in the documents folder.
  const std::string folder = tmp_.mkdir("saved");
  // The dialog answer names another folder and file than the proposed ones, so the checks can tell
  // the proposal from what is really written.
  plat::scriptDialogAnswer(chosen(folder, "Serum.xtm"));
  press(S + XSUM_SAVE_AS);
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  const plat::SaveFileRequest& asked = plat::dialogRecords()[0].save;
  EXPECT_EQ(asked.title, "Save Experiment Template File");
  EXPECT_EQ(asked.initialDirectory, folders_.documents);
  EXPECT_EQ(asked.fileName, "Experiment Template.xtm");
  // The file has to match the template text exactly. Loading it again then shows that the values
  // survive the way through the file.
  EXPECT_EQ(read_file_text(folder + "/Serum.xtm"), templateFileText(config()));
  ExperimentTemplate back;
  ASSERT_TRUE(loadTemplate(back, folder + "/Serum.xtm"));
  EXPECT_TRUE(back.warp_members);
  EXPECT_EQ(back.fold_change, 3.0f);
  EXPECT_EQ(std::string(user_preferences().paths.wizard_templage_path), folder);

  // A cancelled dialog saves nothing.
  plat::scriptDialogCancel();
  press(S + XSUM_SAVE_AS);
  // The cancelled request is recorded too, and it shows that the dialog now starts in the folder
  // of the last save.
  EXPECT_EQ(plat::dialogRecords().back().save.initialDirectory, folder);

  press(S + XSUM_PRINT);
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  // A dynamic cast gives null for a report of another kind, so the next line fails the test
  // instead of reading a wrong type.
  auto* report = dynamic_cast<CTextReport*>(CReport::mOpenReports().front());
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->mGetTitle(), "Summary - Serum run");
  std::string joined;
  // A break is put after each line. The text "a\nb\n" is held as the lines "a", "b" and an empty
  // one, which join to "a\nb\n\n", the text plus one break.
  for (const std::string& line : report->m_lines) joined += line + "\n";
  EXPECT_EQ(joined, page->m_summary + "\n") << "a text ending in a break adds an empty last line";
}

TEST_F(ProcessingPagesTest, AFailedTemplateSaveIsAlertedAndRemembersNoFolder) {
  show({{&make_experiment_summary_page, S}});
  add("c1", 812);
  open();
  // Only the path is formed and the folder is never made, so writing the file has to fail.
  const std::string missing = tmp_.path("no such folder");
  plat::scriptDialogAnswer(chosen(missing, "Serum.xtm"));
  alert_answers::answer_next(0);
  press(S + XSUM_SAVE_AS);
  ASSERT_EQ(shown().size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the beginning of the alert
  // and leaves the rest of it open.
  EXPECT_EQ(shown()[0].rfind(kTemplateSaveFailed, 0), 0u) << shown()[0];
  // SetUp emptied the preference, so an empty value shows that the folder is stored only after a
  // successful save.
  EXPECT_EQ(std::string(user_preferences().paths.wizard_templage_path), "");
}

TEST_F(ProcessingPagesTest, TheHigherLevelSummaryHasNoSaveAndPrintsFromItsFirstRow) {
  show({{&make_experiment_summary_page, S}}, true);
  config().mSetName("Across runs");
  open();
  EXPECT_FALSE(built(S + XSUM_SAVE_AS));
  EXPECT_FALSE(built(S + XSUM_SAVE_LABEL));
  // Fatal, because pressing a button that was not built would say nothing about printing.
  ASSERT_TRUE(built(S + XSUM_PRINT));
  press(S + XSUM_PRINT);
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  EXPECT_EQ(CReport::mOpenReports().front()->mGetTitle(), "Summary - Across runs");
}

// ---------------------------------------------------------------------------
// Installation

TEST_F(ProcessingPagesTest, InstallingPutsTheSixMakersInTheRegistry) {
  // The registry is shared by the whole test program, so a copy is taken and put back at the end.
  // The checks in between are all EXPECTs, which don't leave the function, so the last line is
  // reached even when one of them fails.
  const ExperimentPageMakers saved = experiment_page_makers();
  // Only these six: the gel pages of other tests stay out.
  experiment_page_makers() = ExperimentPageMakers{};
  experiment_processing_pages_install();
  // A reference to the live registry and not a copy, so it shows what the installation put there.
  const ExperimentPageMakers& m = experiment_page_makers();
  EXPECT_EQ(m.load, &make_experiment_load_page);
  EXPECT_EQ(m.parameter, &make_experiment_parameter_page);
  EXPECT_EQ(m.master, &make_experiment_master_page);
  EXPECT_EQ(m.norm, &make_experiment_norm_page);
  EXPECT_EQ(m.analysis, &make_experiment_analysis_page);
  EXPECT_EQ(m.summary, &make_experiment_summary_page);
  // The new-experiment wizard makes them in its page order and finds its
  // summary among them.
  {
    // Made in a block of its own so that the wizard is gone before the registry is restored. It is
    // never shown; the makers alone give it six pages, and the summary is the last, at index 5.
    ExperimentWizardPanel wizard(kCmdNewExperiment, false);
    EXPECT_EQ(wizard.mPageCount(), 6);
    EXPECT_EQ(wizard.mGetSummaryPage(), 5);
  }
  experiment_page_makers() = saved;
}

}  // namespace
