// The experiment edit panel inside the program on the headless screen, on
// saved experiments of seeded gels: a member re-detected and two gels
// added, applied and read back; the refusals of validation and where they
// turn the panel; the master change that asks before annotations go; the
// pages of an experiment of experiments; the command's refusals; and a
// re-detection of the last member that stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "detection/detect_wizard.h"
#include "detection/select_det_params_panel.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_edit_panel.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/creation/tests/saved_experiment_fixture.h"
#include "experiment/creation/wizard_gel_pages.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "experiment/match_set_quantities.h"
#include "imaging/filter_commands.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "platform/headless.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/sample_panels.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/windows/placement.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/services/audit_services.h"

namespace {

using EditPanel = gvtest::SavedExperimentTest;
using gvtest::joined;
using gvtest::rows_of_gels;

// The frames of the General and Members pages.
constexpr int32_t kEepFrameGeneral = 7, kEepFrameMembers = 11;

// Annotations that are there, as far as the panel's question goes.
class AnnotatedStore : public ExperimentAnnotationStore {
 public:
  bool mHasCategories() const override { return true; }
};

TEST_F(EditPanel, ARedetectedMemberAndTwoAddedGelsAreAppliedLeavingTheOthersAndReadBackTheSame) {
  std::string log, before, after, shown, reopened;
  bool validated = false;
  std::vector<int> counts;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("edit", {files_[0], files_[1], files_[2]})) return 1;
    WsMsetFileItem* item = open_saved("edit");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    before = experiment_spot_rows_csv(rows_of_gels(experiment_spot_rows(experiment, files_), 3, 3));

    auto* panel = new ExperimentEditPanel(&experiment, kCmdConfigureExperiment);
    panel->mShow(kEepOpenModeless);
    ExperimentConfiguration& copy = *panel->mGetConfiguration();
    copy.experiment->mGetMember(2)->m_spotCount = -1;
    append_scan(*copy.experiment, files_[3]);
    append_scan(*copy.experiment, files_[4]);
    copy.mSetDetectionParameters(DetectionParameters(), kExpRunDefaultParameterName);
    // The parameter panel offers the experiment's own set: OK takes it.
    atest::click_then(SDP_OK);
    validated = panel->mValidate(nullptr);
    if (validated) panel->mApplyChanges(nullptr);
    delete panel;

    for (int i = 1; i <= experiment.m_memberCount; ++i) counts.push_back(experiment.mGetMemberSpotCount(i));
    const std::vector<std::string> files{files_[0], files_[1], files_[2], files_[3], files_[4]};
    const std::vector<ExperimentSpotRow> rows = experiment_spot_rows(experiment, files);
    after = experiment_spot_rows_csv(rows_of_gels(rows, 3, 3));
    shown = experiment_spot_rows_csv(rows);
    log = experiment.m_log ? experiment.m_log->mText() : "";
    item->mSave();
    ws_close_item(item, false);
    WsMsetFileItem* back = open_saved("edit");
    if (!back) return 3;
    reopened = experiment_spot_rows_csv(experiment_spot_rows(*back->mGetMatchSet(), files));
    ws_close_item(back, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_EQ(joined(run.alerts), "");
  ASSERT_TRUE(validated);
  ASSERT_EQ(counts.size(), 5u);
  for (int c : counts) EXPECT_GT(c, 30);
  // Member 3 was neither re-detected nor re-matched.
  EXPECT_EQ(after, before);
  EXPECT_EQ(reopened, shown);
  // The blocks of the edit, after those of the creation.
  const std::size_t edit = log.find("Detect member 2: 'member1", log.find("Matching:"));
  ASSERT_NE(edit, std::string::npos) << log;
  for (const char* line : {"Detect member 4: 'member3'", "Detect member 5: 'member4'", "Matching:", "Matching member1 v1",
                           "Matching member3", "Matching member4"})
    EXPECT_NE(log.find(line, edit), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("Matching member2", edit), std::string::npos) << log;
}

// The tabs keep a tab's size beside the pages they show, and a clicked
// tab shows its page in place of the one shown.
TEST_F(EditPanel, AClickedTabIsTabSizedAndShowsItsPageInsteadOfTheOther) {
  int tab_height = 0, page_height = 0;
  bool general_after = true, members_after = false;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("tabs", {files_[0], files_[1]})) return 1;
    WsMsetFileItem* item = open_saved("tabs");
    if (!item) return 2;
    auto* panel = new ExperimentEditPanel(item->mGetMatchSet(), kCmdConfigureExperiment);
    panel->mShow(kEepOpenModeless);
    pnl* record = panel->mGetRecord();
    const pel* tab = pnl_find(record, EEP_TAB_MEMBERS);
    const pel* general = pnl_find(record, kEepFrameGeneral);
    const pel* members = pnl_find(record, kEepFrameMembers);
    if (!tab || !general || !members) return 3;
    tab_height = tab->rect.last.y - tab->rect.first.y + 1;
    page_height = general->rect.last.y - general->rect.first.y + 1;
    ControlEvent click{};
    click.kind = CE_ACTION;
    click.ident = EEP_TAB_MEMBERS;
    PlacementDesc where{};
    panel->mOnControlEvent(click, where);
    general_after = pel_is_visible_state(general->state);
    members_after = pel_is_visible_state(members->state);
    delete panel;
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_LT(tab_height * 4, page_height) << "the tab " << tab_height << " pixels high, the page " << page_height;
  EXPECT_FALSE(general_after);
  EXPECT_TRUE(members_after);
}

TEST_F(EditPanel, NoMasterIsRefusedAndTurnsToTheMembersTab) {
  bool validated = true;
  int32_t tab = -1;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("refuse", {files_[0], files_[1]})) return 1;
    WsMsetFileItem* item = open_saved("refuse");
    if (!item) return 2;
    auto* panel = new ExperimentEditPanel(item->mGetMatchSet(), kCmdConfigureExperiment);
    panel->mShow(kEepOpenModeless);
    panel->mGetConfiguration()->master_index = -1;
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    validated = panel->mValidate(nullptr);
    tab = panel->mCurrentKey();
    delete panel;
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_FALSE(validated);
  EXPECT_EQ(tab, EEP_TAB_MEMBERS);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"No master selected\nPlease select a master before continuing."});
}

TEST_F(EditPanel, AnotherMasterAsksBeforeAnnotationsGoAndNoKeepsEverything) {
  bool validated = true, annotationsKept = false;
  int masterBefore = -1, masterAfter = -2;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("annotated", {files_[0], files_[1], files_[2]})) return 1;
    WsMsetFileItem* item = open_saved("annotated");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    experiment.m_annotStore = std::make_unique<AnnotatedStore>();
    auto* panel = new ExperimentEditPanel(&experiment, kCmdConfigureExperiment);
    panel->mShow(kEepOpenModeless);
    ExperimentConfiguration& copy = *panel->mGetConfiguration();
    copy.master_index = copy.master_index == 1 ? 2 : 1;
    masterBefore = int(experiment.mGetMemberGspId(0));
    alert_answers::shown().clear();
    alert_answers::answer_next(alert_answers::NO);
    validated = panel->mValidate(nullptr);
    annotationsKept = experiment.mHasAnnotations(true);
    masterAfter = int(experiment.mGetMemberGspId(0));
    delete panel;
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_FALSE(validated);
  EXPECT_TRUE(annotationsKept);
  EXPECT_EQ(masterAfter, masterBefore);
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  const std::string& question = alert_answers::shown()[0];
  EXPECT_NE(question.find("The current Experiment has Annotations.\nAll Annotations need to deleted before\n"
                          "the Master Member can be changed.\n\nDo you want to delete all Annotations?"),
            std::string::npos)
      << question;
  EXPECT_NE(question.find("This cannot be undone."), std::string::npos) << question;
}

TEST_F(EditPanel, AnExperimentOfExperimentsHasOnlyTheGeneralAndMembersPages) {
  std::vector<int32_t> gels, higher;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    MatchSet ofGels(true), ofExperiments(true);
    ofExperiments.m_treelevel = kExpTreeLevelExperiments;
    {
      ExperimentEditPanel panel(&ofGels, kCmdConfigureExperiment);
      gels = panel.mPageKeys();
    }
    ExperimentEditPanel panel(&ofExperiments, kCmdConfigureExperiment);
    higher = panel.mPageKeys();
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  EXPECT_EQ(higher, (std::vector<int32_t>{EEP_TAB_GENERAL, EEP_TAB_MEMBERS}));
  EXPECT_EQ(gels, (std::vector<int32_t>{EEP_TAB_GENERAL, EEP_TAB_MEMBERS, EEP_TAB_GROUPS, EEP_TAB_MULTICHANNEL,
                                        EEP_TAB_SAMPLES, EEP_TAB_ATTRIBUTES}));
}

// The program's audit services, with the descriptions of the entries added
// while this is installed noted.
class NotedAudit : public WsAuditServices {
 public:
  NotedAudit() : previous_(ws_audit_services()) { ws_set_audit_services(this); }
  ~NotedAudit() override { ws_set_audit_services(&previous_); }
  AuditTrail* mNewTrail(WsFileItem* item) override { return previous_.mNewTrail(item); }
  void mDeleteTrail(AuditTrail* trail) override { previous_.mDeleteTrail(trail); }
  void mRead(AuditTrail* trail, SFB_Handle* file) override { previous_.mRead(trail, file); }
  void mAddEntry(AuditTrail* trail, const char* description, int filter,
                 const std::vector<std::string>& details) override {
    for (const std::string& d : details) noted += d + "\n";
    previous_.mAddEntry(trail, description, filter, details);
  }
  std::string noted;

 private:
  WsAuditServices& previous_;
};

// Answers the modal dialog on top: the text into its input, then Return.
void type_then_return(int32_t input, const char* text) {
  atest::once_running([input, text] {
    if (pel* e = pnl_find(atest::top_panel(), input); e && e->text_address) std::strcpy(e->text_address, text);
    plat::headless::key(plat::vk::Return);
  });
}

// The value of the attribute of that name each sample of the names has.
std::vector<std::string> values_of(MatchSet& experiment, const char* attribute, const std::vector<std::string>& names) {
  std::vector<std::string> values;
  SampleDatabase* db = sample_database_of(experiment.m_sampleDatabase.get());
  const SampleAttribute* a = db ? db->mFindAttributeByName(attribute) : nullptr;
  for (const std::string& n : names) {
    const AnalysisSample* s = db ? db->mFindSampleByName(n) : nullptr;
    values.push_back(a && s ? s->mGetValueText(a->m_ID) : "?");
  }
  return values;
}

// The Attributes tab of an experiment whose gels have samples: an attribute
// added, two samples grouped under a value and one taken out again; Apply
// takes the values into the experiment, which keeps them over a reopening.
TEST_F(EditPanel, TheAttributesTabGivesTheMembersSamplesValuesThatApplyKeepsOverAReopening) {
  const std::vector<std::string> samples{"patient A", "patient B", "patient C"};
  std::vector<std::string> rows, applied, reopened;
  std::string column, audited;
  bool changed = false;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("attributes", {files_[0], files_[1], files_[2]})) return 1;
    WsMsetFileItem* item = open_saved("attributes");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    SampleDatabase* db = sample_database_of(experiment.m_sampleDatabase.get());
    if (!db) return 3;
    for (int m = 1; m <= 3; ++m) {
      AnalysisImage* image = db->mCreateImageForItem(experiment.mGetMemberPrimaryItem(m), true);
      AnalysisSample* sample = db->mCreateSample(samples[std::size_t(m - 1)]);
      if (!image || !sample) return 4;
      db->mAddSampleReference(image->m_ID, sample->m_ID);
    }

    auto* panel = new ExperimentEditPanel(&experiment, kCmdConfigureExperiment);
    panel->mShow(kEepOpenModeless);
    PlacementDesc where{};
    ControlEvent click{};
    click.kind = CE_ACTION;
    click.ident = EEP_TAB_ATTRIBUTES;
    panel->mOnControlEvent(click, where);
    auto* page = dynamic_cast<ExperimentCompAttribute*>(panel->mPage(EEP_TAB_ATTRIBUTES));
    if (!page || panel->mCurrentKey() != EEP_TAB_ATTRIBUTES) {
      delete panel;
      return 5;
    }
    auto press = [&](int32_t offset) {
      click.ident = EEP_PAGE_ATTRIBUTES + offset;
      page->mOnControlEvent(click, where);
    };
    type_then_return(AEP_NAME, "Treatment");
    press(EXP_ATTRIBUTE_ADD);
    CMultiSelectList* list = page->mGetList();
    if (!list || list->mRowCount() != 3) {
      delete panel;
      return 6;
    }
    list->mSelectAll();
    type_then_return(ALERT_ID_FIRST_ENTRY + 1, "drug");
    press(EXP_ATTRIBUTE_GROUP);
    list = page->mGetList();
    list->mSelectOnly(1);
    press(EXP_ATTRIBUTE_UNGROUP);
    list = page->mGetList();
    for (int r = 0; r < list->mRowCount(); ++r) rows.push_back(list->mGetRowText(r));
    column = list->mRowCount() > 0 && list->mColumnCount() == 2 ? "2 columns" : "";
    changed = page->mAttributesChanged();
    {
      NotedAudit audit;
      if (panel->mValidate(nullptr)) panel->mApplyChanges(nullptr);
      audited = audit.noted;
    }
    delete panel;
    applied = values_of(experiment, "Treatment", samples);
    item->mSave();
    ws_close_item(item, false);
    WsMsetFileItem* back = open_saved("attributes");
    if (!back) return 7;
    reopened = values_of(*back->mGetMatchSet(), "Treatment", samples);
    ws_close_item(back, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_EQ(joined(run.alerts), "");
  EXPECT_EQ(rows, (std::vector<std::string>{"patient A\tdrug", "patient B\t", "patient C\tdrug"}));
  EXPECT_EQ(column, "2 columns");
  EXPECT_TRUE(changed);
  // Apply records the change of the attributes.
  EXPECT_NE(audited.find("Samples/Attribute changed"), std::string::npos) << audited;
  const std::vector<std::string> expected{"drug", "", "drug"};
  EXPECT_EQ(applied, expected);
  EXPECT_EQ(reopened, expected);
}

}  // namespace

namespace {

void no_notice(int, Wsitem*, void*) {}

// The command on the experiment's window: refused while someone else holds
// the experiment and for an old format; otherwise one panel, raised again.
TEST_F(EditPanel, TheCommandRefusesAnExperimentInUseOrOfTheOldFormatAndOpensOnePanel) {
  std::vector<std::string> texts;
  bool openedAfterRefusals = true, opened = false, same = false;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("command", {files_[0], files_[1]})) return 1;
    WsMsetFileItem* item = open_saved("command");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    Gvrwin* window = experiment.mGetDisplayWindow(false);
    if (!window) return 3;
    alert_answers::shown().clear();

    int owner = 0;
    while (item->mClaimCount() <= kEepFreeClaims) item->mAddClaim(&no_notice, &owner, 0, "test");
    alert_answers::answer_next(0);
    fun_exec_cmd(kCmdConfigureExperiment, window, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    item->mReleaseClaim(&no_notice, &owner);

    experiment.m_desc_ver = 2.0f;
    alert_answers::answer_next(0);
    fun_exec_cmd(kCmdConfigureExperiment, window, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    experiment.m_desc_ver = kMsetFormatVersion;
    openedAfterRefusals = ExperimentEditPanel::mOpenPanel() != nullptr;

    fun_exec_cmd(kCmdConfigureExperiment, window, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    ExperimentEditPanel* panel = ExperimentEditPanel::mOpenPanel();
    opened = panel && panel->mExperiment() == &experiment;
    fun_exec_cmd(kCmdConfigureExperiment, window, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    same = ExperimentEditPanel::mOpenPanel() == panel;
    delete panel;
    texts = alert_answers::shown();
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_FALSE(openedAfterRefusals);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(same);
  ASSERT_EQ(texts.size(), 2u) << joined(texts);
  EXPECT_EQ(texts[0], "Experiment in use.\nThe Experiment cannot be modified while it is in use.");
  EXPECT_EQ(texts[1],
            "Experiment needs to be converted.\nThe Experiment 'command' is in the old format.\nPlease save it so that "
            "it will be converted to the new format,\nthen repeat this operation.");
}

// Members to detect in an experiment of shared members: the copies into
// its data folder are asked for first; after Yes, leaving the parameter
// panel without a choice keeps the edit panel open, the experiment as it
// was and the answer in the working copy.
TEST_F(EditPanel, DetectingInAnExperimentOfSharedMembersAsksForPrivateCopies) {
  std::vector<std::string> texts;
  bool validated = true, asked = false;
  int membersBefore = -1, membersAfter = -2;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("shared", {files_[0], files_[1]})) return 1;
    WsMsetFileItem* item = open_saved("shared");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    experiment.m_membersPrivate = 0;
    membersBefore = experiment.m_memberCount;
    auto* panel = new ExperimentEditPanel(&experiment, kCmdConfigureExperiment);
    panel->mShow(kEepOpenModeless);
    ExperimentConfiguration& copy = *panel->mGetConfiguration();
    append_scan(*copy.experiment, files_[2]);
    alert_answers::shown().clear();
    alert_answers::answer_next(alert_answers::YES);
    // Then the parameter panel, once it is up in place of the question.
    atest::when(
        [] {
          pnl* p = atest::top_panel();
          return p && pnl_find(p, SDP_CHOOSE) && !pnl_find(p, ALERT_ID_FIRST_BUTTON);
        },
        [] { plat::headless::key(plat::vk::Escape); });
    validated = panel->mValidate(nullptr);
    texts = alert_answers::shown();
    asked = copy.private_member_copies;
    membersAfter = experiment.m_memberCount;
    delete panel;
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_FALSE(validated);
  EXPECT_TRUE(asked);
  EXPECT_EQ(membersAfter, membersBefore);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("This Experiment has shared members.\nSome members of this Experiment need to be detected.", 0),
            0u)
      << texts[0];
}

// Normalisation on an analysis set that is gone cannot be computed after
// the re-matching: it is switched off, and the alert and the log say so.
TEST_F(EditPanel, ANormalisationThatFailsAfterRematchingIsSwitchedOff) {
  std::vector<std::string> texts;
  int method = -1;
  std::string log;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("normalised", {files_[0], files_[1]})) return 1;
    WsMsetFileItem* item = open_saved("normalised");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    experiment.m_norm_method = MSET_NORM_ANALYSIS_SET;
    std::snprintf(experiment.m_norm_anlset_name, sizeof experiment.m_norm_anlset_name, "%s", "gone");
    auto* panel = new ExperimentEditPanel(&experiment, kCmdConfigureExperiment);
    panel->mShow(kEepOpenModeless);
    ExperimentConfiguration& copy = *panel->mGetConfiguration();
    append_scan(*copy.experiment, files_[2]);
    copy.mSetDetectionParameters(DetectionParameters(), kExpRunDefaultParameterName);
    atest::click_then(SDP_OK);
    const bool validated = panel->mValidate(nullptr);
    // The status panels of detection and matching come and go first: the
    // answer waits for the alert by its message.
    atest::when(
        [] {
          pnl* p = atest::top_panel();
          pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
          return m && m->text && std::string(m->text) == "Normalization disabled." &&
                 pnl_find(p, ALERT_ID_FIRST_BUTTON);
        },
        [&texts] {
          pnl* p = atest::top_panel();
          pel* d = pnl_find(p, ALERT_ID_DETAIL);
          texts.push_back(std::string("Normalization disabled.\n") + (d && d->text ? d->text : ""));
          plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON));
        });
    if (validated) panel->mApplyChanges(nullptr);
    delete panel;
    method = experiment.m_norm_method;
    log = experiment.m_log ? experiment.m_log->mText() : "";
    ws_close_item(item, false);
    return validated ? 0 : 3;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_EQ(method, 0);
  ASSERT_EQ(texts.size(), 1u) << joined(texts);
  EXPECT_EQ(texts[0].rfind("Normalization disabled.\nUnable to normalize based on Analysis Set.", 0), 0u) << texts[0];
  EXPECT_NE(log.find("Unable to normalize Experiment."), std::string::npos) << log;
}

// A gel added and another master chosen, the gel detected with a set made
// in the detection wizard, as the user does it: Apply, the wizard chosen in
// "Spot Detection Parameters", the set named and OK in the wizard. The
// wizard's OK hands the set to the panel and queues the panel's command,
// which applies the edit with it (the master change is not refused as a
// lock of the experiment by the dialogs that came and went) and closes the
// panel.
// The screen point of the middle of an element of a panel.
plat::Point middle_on_screen(const pnl* p, int32_t ident) {
  const pel* e = pnl_find(p, ident);
  if (!e) return {-1, -1};
  return window_screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2, (e->rect.first.y + e->rect.last.y) / 2);
}

TEST_F(EditPanel, TheDetectionWizardsSetIsAppliedAndClosesThePanel) {
  constexpr const char* kSetName = "Wizard set";
  constexpr int kMostTurns = 20000;
  bool wizardShown = false, closedByTheWizard = false;
  int membersAfter = -1, addedSpots = -1, masterSource = -1;
  std::string log;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("wizard", {files_[0], files_[1]})) return 1;
    WsMsetFileItem* item = open_saved("wizard");
    if (!item) return 2;
    MatchSet& experiment = *item->mGetMatchSet();
    Gvrwin* window = experiment.mGetDisplayWindow(false);
    if (!window) return 3;
    fun_exec_cmd(kCmdConfigureExperiment, window, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    ExperimentEditPanel* panel = ExperimentEditPanel::mOpenPanel();
    if (!panel) return 4;
    append_scan(*panel->mGetConfiguration()->experiment, files_[2]);
    // Another master, too.
    panel->mGetConfiguration()->master_index = 2;
    // Apply; the parameter panel runs modally inside it: the wizard, OK.
    atest::click_then(SDP_USE_WIZARD, [] { plat::headless::click(atest::middle_of(SDP_OK)); });
    plat::headless::click(middle_on_screen(panel->mGetRecord(), EEP_APPLY));
    // The wizard comes up modeless once Apply has given up the loop.
    atest::when(
        [] {
          CDetectWizard* w = CDetectWizard::mOpenWizard();
          return w && w->mGetRecord() && w->mGetRecord()->window && gfx_cursor_depth() == 0;
        },
        [&] {
          wizardShown = true;
          pnl* wizard = CDetectWizard::mOpenWizard()->mGetRecord();
          pel* name = pnl_find(wizard, DWZ_NAME);
          ASSERT_TRUE(name && name->text_address);
          std::strcpy(name->text_address, kSetName);
          plat::headless::click(middle_on_screen(wizard, DWZ_OK));
        });
    WinEvent e{};
    for (int turn = 0; turn < kMostTurns && ExperimentEditPanel::mOpenPanel(); ++turn)
      gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
    closedByTheWizard = ExperimentEditPanel::mOpenPanel() == nullptr;
    if (ExperimentEditPanel* left = ExperimentEditPanel::mOpenPanel()) delete left;
    membersAfter = experiment.m_memberCount;
    masterSource = experiment.mFindMasterSourceMember();
    addedSpots = experiment.m_memberCount >= 3 ? experiment.mGetMemberSpotCount(3) : -1;
    log = experiment.m_log ? experiment.m_log->mText() : "";
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_EQ(joined(run.alerts), "");
  EXPECT_TRUE(wizardShown);
  EXPECT_TRUE(closedByTheWizard) << "the panel stayed open after the wizard's OK";
  EXPECT_EQ(membersAfter, 3);
  EXPECT_EQ(masterSource, 2) << "the master did not change";
  EXPECT_GT(addedSpots, 30);
  EXPECT_NE(log.find(kSetName), std::string::npos) << log;
  EXPECT_NE(log.find("Detect member 3: 'member2'"), std::string::npos) << log;
}

// Re-detecting the only member of a saved experiment and cancelling, or
// failing on a step the detection needs, leaves the experiment open under
// its window and its file as it was; before, the clean-up deleted the
// experiment under the edit panel, which went on working on it.
struct LastMemberStop {
  const char* name;
  bool cancel;
  const char* alert;
};
void PrintTo(const LastMemberStop& stop, std::ostream* out) { *out << stop.name; }
class LastMemberRedetection : public gvtest::SavedExperimentTest,
                              public ::testing::WithParamInterface<LastMemberStop> {};

struct StopState {
  bool cancel = false;
  const char* alert = "";
  int32_t step = 0;
  bool done = false;
};
// A before-hook: on the detection's making of the gel image, presses the status panel's
// Cancel (and confirms), or refuses the step so that the detection fails.
int stop_the_detection(CommandRecord* record, void* user) {
  auto* state = static_cast<StopState*>(user);
  if (state->done || !record || record->code != state->step) return 0;
  state->done = true;
  if (state->cancel)
    for (pnl* p : panel_live_panels())
      if (p->title && *p->title == "Automatic Detection" && p->sync_data)
        if (auto* status = dynamic_cast<ExperimentStatusPanel*>(static_cast<CPanel*>(p->sync_data))) {
          ControlEvent cancel{};
          cancel.ident = ESP_CANCEL;
          PlacementDesc placement{};
          alert_answers::answer_next(alert_answers::YES);
          status->mOnControlEvent(cancel, placement);
        }
  // The alert that says the detection stopped, after the cancel's question.
  alert_answers::answer_next(0, state->alert);
  return state->cancel ? 0 : -1;
}

TEST_P(LastMemberRedetection, KeepsTheExperimentOpenAndItsFileAsItWas) {
  const LastMemberStop stop = GetParam();
  bool open = false, stopped = false;
  int members = -1, saved = -1;
  std::vector<std::string> texts;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    if (!make_saved("lone", {files_[0]})) return 1;
    WsMsetFileItem* item = open_saved("lone");
    if (!item) return 2;
    const uint64_t id = item->mGetImageId();
    MatchSet& experiment = *item->mGetMatchSet();
    auto* panel = new ExperimentEditPanel(&experiment, kCmdConfigureExperiment);
    panel->mShow(kEepOpenModeless);
    ExperimentConfiguration& copy = *panel->mGetConfiguration();
    copy.experiment->mGetMember(1)->m_spotCount = -1;
    copy.mSetDetectionParameters(DetectionParameters(), kExpRunDefaultParameterName);
    atest::click_then(SDP_OK);
    StopState state{stop.cancel, stop.alert, CMD_MAKE_GEL_IMAGE_BATCH};
    if (fun_add_hook(&stop_the_detection, &state, FUN_HOOK_BEFORE, "stop") < 0) return 3;
    alert_answers::shown().clear();
    if (panel->mValidate(nullptr)) panel->mApplyChanges(nullptr);
    fun_remove_hook(&stop_the_detection, &state);
    delete panel;
    stopped = state.done;
    texts = alert_answers::shown();
    open = ws_root_item()->mFindByImageId(id, WS_KIND_EXPERIMENT, nullptr) == item;
    if (open) {
      members = experiment.m_memberCount;
      ws_close_item(item, false);
    }
    std::unique_ptr<MatchSet> back = mset_load_file((lab_ + "/lone.ms").c_str(), false);
    saved = back ? back->m_memberCount : -1;
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(open);
  // The re-detected member lost its results and is dropped, as a stopped
  // detection drops every member it did not finish.
  EXPECT_EQ(members, 0);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(joined(run.alerts), "");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind(stop.alert, 0), 0u) << joined(texts);
}

INSTANTIATE_TEST_SUITE_P(Stops, LastMemberRedetection,
                         ::testing::Values(LastMemberStop{"Cancelled", true, "Detection canceled."},
                                           LastMemberStop{"Failed", false, "Detection failed."}),
                         [](const ::testing::TestParamInfo<LastMemberStop>& info) { return info.param.name; });

}  // namespace
