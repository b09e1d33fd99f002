// The Analysis Set Manager window on an opened experiment on the headless
// screen: the table and the controls it enables, the refusals (a set used
// by others, a transferred set), the audit entries of its options and of
// "Evaluate now", deleting a set, the set dialog it owns, the window as a
// screenshot (analysis_manager_window.png in the test output), and flagged
// spots kept as a set through the experiment.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/editors/analysis_editors_install.h"
#include "analysis/editors/analysis_mgr_panel.h"
#include "analysis/editors/analysis_set_marks.h"
#include "analysis/editors/tests/set_editor_fixture.h"
#include "panels/panel_table.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "testing/alert_steps.h"
#include "testing/test_output.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_input.h"
#include "window/windows/gvrwin.h"
#include "workset/services/audit_services.h"

namespace {

// Audit entries as "description|detail|detail...".
struct RecordedAudit : WsAuditServices {
  std::vector<std::string> entries;
  int trail = 0;
  AuditTrail* mNewTrail(WsFileItem*) override { return reinterpret_cast<AuditTrail*>(&trail); }
  void mAddEntry(AuditTrail*, const char* description, int, const std::vector<std::string>& details) override {
    std::string line = description ? description : "";
    for (const std::string& d : details) line += "|" + d;
    entries.push_back(line);
  }
};

class ManagerWindow : public SetEditorTest {
 protected:
  void SetUp() override {
    SetEditorTest::SetUp();
    ws_set_audit_services(&audit_);
    experiment_ = open("serum", lognormal_gels(4, 60, 7));
    ASSERT_NE(experiment_, nullptr);
  }
  void TearDown() override {
    delete window_;
    window_ = nullptr;
    amp_reset_windows();
    SetEditorTest::TearDown();
    ws_set_audit_services(nullptr);
  }
  AnalysisMgrPanel* show() {
    window_ = new AnalysisMgrPanel(experiment_, false);
    window_->mShow(PNL_OPEN_MODELESS);
    settle();
    return window_;
  }
  int press(int32_t ident) { return ptest::deliver(window_->mGetRecord(), CE_ACTION, ident); }
  BooleanAnalysisSet& add_boolean(const std::string& name, const AnalysisSet& operand, const AnalysisSet* other) {
    BooleanAnalysisSet& b = *manager(experiment_).mCreateBooleanSet();
    b.mSetName(name);
    EXPECT_TRUE(b.mAddOperandSet(operand.m_setId, nullptr));
    if (other) {
      EXPECT_TRUE(b.mAddOperandSet(other->m_setId, nullptr));
    }
    b.m_loading = false;
    return b;
  }
  // Audit entries of the window (the experiment's item names the command).
  std::vector<std::string> window_audits() const {
    std::vector<std::string> out;
    for (const std::string& e : audit_.entries)
      if (e.find("|") != std::string::npos) out.push_back(e.substr(e.find('|') + 1));
    return out;
  }

  RecordedAudit audit_;
  MatchSet* experiment_ = nullptr;
  AnalysisMgrPanel* window_ = nullptr;
};

}  // namespace

TEST_F(ManagerWindow, WithoutSetsTheTableHasOneEmptyRowAndTheSetControlsAreOff) {
  AnalysisMgrPanel* w = show();
  ASSERT_NE(w->mGetTable(), nullptr);
  EXPECT_EQ(w->mGetTable()->mRowCount(), 1);
  EXPECT_EQ(w->mSetOfRow(0), nullptr);
  for (int32_t ident : {AMP_EVALUATE_NOW, AMP_REPORT, AMP_MARK_ON, AMP_SHOW})
    EXPECT_FALSE(w->mIsEnabled(ident)) << ident;
  EXPECT_TRUE(w->mIsEnabled(AMP_CREATE));
  // A click in the empty row does nothing.
  EXPECT_EQ(press(w->mGetTable()->mBodyIdent(0, AMP_COL_EDIT)), PANEL_GO_ON);
  EXPECT_TRUE(alert_answers::shown().empty());
}

TEST_F(ManagerWindow, TheTableListsEverySetWithItsKindCountAndInvalidMark) {
  QuantitativeAnalysisSet& q = add_quant_set(experiment_, "Up in gel 2", 1, 2);
  BooleanAnalysisSet& b = add_boolean("Uses a gone set", q, nullptr);
  const int64_t gone = 987654321;
  b.m_operandIdList->mAppend(gone);
  // Opening evaluates the sets and names the invalid one.
  alert_answers::answer_next(0);
  AnalysisMgrPanel* w = show();
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0], std::string(kAsetInvalidSetsText) + "\nUses a gone set");
  CPanelTable& t = *w->mGetTable();
  ASSERT_EQ(t.mRowCount(), 2);
  EXPECT_STREQ(t.mGetCellText(0, AMP_COL_NAME), "Up in gel 2");
  EXPECT_EQ(t.mGetCellText(0, AMP_COL_TYPE), q.mGetTypeShortName());
  EXPECT_EQ(std::string(t.mGetCellText(0, AMP_COL_COUNT)), std::to_string(q.mGetSpotCount()));
  EXPECT_STREQ(t.mGetCellText(1, AMP_COL_NAME), "Uses a gone set (invalid)");
  EXPECT_TRUE(t.mIsCellChecked(0, AMP_COL_MARK));
  for (int32_t ident : {AMP_EVALUATE_NOW, AMP_REPORT, AMP_MARK_ON, AMP_SHOW}) EXPECT_TRUE(w->mIsEnabled(ident)) << ident;
}

TEST_F(ManagerWindow, ASetUsedByTwoBooleanSetsIsNotDeletedAndBothAreNamed) {
  QuantitativeAnalysisSet& q = add_quant_set(experiment_, "Base", 1, 2);
  QuantitativeAnalysisSet& other = add_quant_set(experiment_, "Other", 1, 3);
  add_boolean("Set A", q, &other);
  add_boolean("Set B", q, &other);
  manager(experiment_).mEvaluateAll();
  ASSERT_TRUE(manager(experiment_).mInvalidSetNames().empty()) << manager(experiment_).mInvalidSetNames()[0];
  AnalysisMgrPanel* w = show();
  w->mChooseAction = [](AnalysisMgrPanel*, const PlacementDesc&) { return std::string("Delete"); };
  alert_answers::answer_next(0);
  w->mEditOrDelete(0, PlacementDesc{});
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0],
            "Unable to delete Analysis Set\n"
            "This Analysis Set is an operand of the following Analysis Sets:\n\n - Set A\n - Set B\n\n"
            "These sets must be deleted first.");
  EXPECT_EQ(manager(experiment_).mGetSetCount(), 4);
  EXPECT_EQ(AnalysisMgrPanel::mOperandRefusalText({"Only"}),
            "This Analysis Set is an operand of the following Analysis Set:\n\n - Only\n\nThis set must be deleted first.");
}

TEST_F(ManagerWindow, DeletingAskedAndConfirmedRemovesTheSetWithItsAuditEntry) {
  add_quant_set(experiment_, "Keep", 1, 2);
  add_quant_set(experiment_, "Drop", 2, 3);
  AnalysisMgrPanel* w = show();
  w->mChooseAction = [](AnalysisMgrPanel*, const PlacementDesc&) { return std::string("Delete"); };
  alert_answers::answer_next(alert_answers::NO);
  w->mEditOrDelete(1, PlacementDesc{});
  EXPECT_EQ(manager(experiment_).mGetSetCount(), 2);
  alert_answers::answer_next(alert_answers::YES);
  w->mEditOrDelete(1, PlacementDesc{});
  ASSERT_EQ(alert_answers::shown().size(), 2u);
  EXPECT_EQ(alert_answers::shown()[1], "Confirm deletion of 'Drop'\nThis can not be undone");
  ASSERT_EQ(manager(experiment_).mGetSetCount(), 1);
  EXPECT_EQ(w->mGetTable()->mRowCount(), 1);
  EXPECT_STREQ(w->mGetTable()->mGetCellText(0, AMP_COL_NAME), "Keep");
  EXPECT_EQ(window_audits(), (std::vector<std::string>{"Delete analysis set|Name: Drop"}));
}

TEST_F(ManagerWindow, ATransferredSetIsNotEditableAndItsNameIsColoured) {
  TransferredAnalysisSet& t = *manager(experiment_).mCreateTransferredSet();
  t.mSetName("(lower) Moved up");
  t.m_loading = false;
  // Its source is in no experiment below: it is listed as invalid.
  alert_answers::answer_next(0);
  AnalysisMgrPanel* w = show();
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  alert_answers::shown().clear();
  int asked = 0;
  static int* counter = nullptr;
  counter = &asked;
  w->mChooseAction = [](AnalysisMgrPanel*, const PlacementDesc&) {
    ++*counter;
    return std::string("Edit");
  };
  alert_answers::answer_next(0);
  w->mEditOrDelete(0, PlacementDesc{});
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0], kAmpEditTransferred);
  EXPECT_EQ(w->mGetEditor(), nullptr);
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
  pel* name = w->mGetTable()->mCellElement(0, AMP_COL_NAME);
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->color[PEL_COLOR_TEXT] == ColorSpec::mFromTag(kAmpTransferredColour));
}

TEST_F(ManagerWindow, EvaluateNowAndTheAutoEvaluateOptionsWriteTheirAuditEntries) {
  add_quant_set(experiment_, "Up", 1, 2);
  AnalysisMgrPanel* w = show();
  press(AMP_EVALUATE_NOW);
  // Already selected: nothing changes and nothing is written.
  press(AMP_EVALUATE_ON_OPEN);
  press(AMP_EVALUATE_AFTER_EDIT);
  EXPECT_EQ(manager(experiment_).m_evaluateAfterEdit, 1);
  press(AMP_EVALUATE_ON_OPEN);
  EXPECT_EQ(manager(experiment_).m_evaluateAfterEdit, 0);
  EXPECT_EQ(window_audits(), (std::vector<std::string>{"Evaluate all sets.", "Auto-Evaluate: after any edit",
                                                       "Auto-Evaluate: On opening Experiment"}));
  EXPECT_TRUE(w->mIsChecked(AMP_EVALUATE_ON_OPEN));
}

TEST_F(ManagerWindow, TheWindowOwnsTheSetDialogAndListsTheSetItSaves) {
  add_quant_set(experiment_, "First", 1, 2);
  AnalysisMgrPanel* w = show();
  w->mOpenEditor(w->mSetOfRow(0));
  AnalysisTemplatePanel* editor = w->mGetEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(manager(experiment_).m_editedSet, w->mSetOfRow(0));
  EXPECT_FALSE(w->mIsEnabled(AMP_OPTIONS));
  // Cancel closes the dialog: the window takes the table back.
  ptest::deliver(editor->mGetRecord(), CE_ACTION, ATP_CANCEL);
  EXPECT_EQ(w->mGetEditor(), nullptr);
  EXPECT_EQ(manager(experiment_).m_editedSet, nullptr);
  EXPECT_TRUE(w->mIsEnabled(AMP_OPTIONS));
  // A new set made in the dialog is listed once it is saved.
  auto* made = new AnalysisTemplatePanel(w, experiment_, ASET_QUANTITATIVE);
  made->mShow(PNL_OPEN_MODELESS);
  auto* q = static_cast<QuantitativeAnalysisSet*>(made->mGetWorkingSet());
  ASSERT_NE(q, nullptr);
  set_gel_operand(experiment_, q->m_operandA, 1);
  set_gel_operand(experiment_, q->m_operandB, 3);
  q->mEvaluate();
  made->mUpdateControls();
  std::snprintf(made->m_nameText, sizeof made->m_nameText, "%s", "Second");
  ptest::deliver(made->mGetRecord(), CE_TEXT_COMMIT, ATP_NAME);
  ptest::deliver(made->mGetRecord(), CE_ACTION, ATP_SAVE);
  ASSERT_EQ(manager(experiment_).mGetSetCount(), 2);
  ASSERT_EQ(w->mGetTable()->mRowCount(), 2);
  EXPECT_STREQ(w->mGetTable()->mGetCellText(1, AMP_COL_NAME), "Second");
}

TEST_F(ManagerWindow, AnOpenWindowIsFoundForItsExperimentAndTheSetDialogGoesWithIt) {
  add_quant_set(experiment_, "First", 1, 2);
  AnalysisMgrPanel* w = show();
  EXPECT_EQ(AnalysisMgrPanel::mFindForExperiment(experiment_), w);
  w->mOpenEditor(w->mSetOfRow(0));
  ASSERT_NE(AnalysisTemplatePanel::mRunning(), nullptr);
  press(AMP_DONE);
  window_ = nullptr;
  EXPECT_EQ(AnalysisMgrPanel::mFindForExperiment(experiment_), nullptr);
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
  EXPECT_EQ(manager(experiment_).mGetSetCount(), 1);
}

TEST_F(ManagerWindow, ScreenshotOfTheWindow) {
  add_quant_set(experiment_, "Up in gel 2", 1, 2);
  add_quant_set(experiment_, "Up in gel 3", 1, 3);
  AnalysisMgrPanel* w = show();
  w->mUpdateControls();
  settle();
  const plat::Surface shot = plat::headless::windowPixels(w->mGetRecord()->window->win->handle);
  EXPECT_GT(shot.width(), 300);
  EXPECT_GT(shot.height(), 100);
  plat::writePng(gvtest::testOutputPath("analysis_manager_window.png"), shot, *gfx_palette());
}

TEST_F(ManagerWindow, TheSetNameDialogEndsWithItsButtons) {
  for (auto [button, result] : {std::pair{CASD_DONE, kCasdDone}, std::pair{CASD_CANCEL, kCasdCancelled}}) {
    CreateAnalysisSetDialog d;
    std::snprintf(d.m_name, sizeof d.m_name, "%s", "Flagged");
    ControlEvent event{};
    PlacementDesc at{};
    event.ident = CASD_NAME_LABEL;
    EXPECT_EQ(d.mOnControlEvent(event, at), PANEL_GO_ON);
    event.ident = button;
    EXPECT_EQ(d.mOnControlEvent(event, at), PANEL_END_MODAL);
    EXPECT_EQ(d.mModalResult(), result);
    EXPECT_STREQ(d.m_name, "Flagged");
  }
}

// The marks of the drawn sets on a window of the master or of a member.
TEST_F(ManagerWindow, TheMarksFollowTheMarkModeAndLeaveOutTheEditedSet) {
  QuantitativeAnalysisSet& q = add_quant_set(experiment_, "Up", 1, 2);
  QuantitativeAnalysisSet& r = add_quant_set(experiment_, "Down", 3, 4);
  ASSERT_GT(q.mGetSpotCount(), 0u);
  ASSERT_GT(r.mGetSpotCount(), 0u);
  AnalysisSetManager& m = manager(experiment_);
  Imgbox box{{10, 10}, {409, 409}};
  auto w = std::make_unique<Gvrwin>("marks", &box, 1, 0);
  struct Case {
    int32_t mode;
    int member;
    int drawn;
  };
  // Member 1 is an operand of "Up" only.
  for (const Case& c : {Case{ASET_MARK_MASTER_ONLY, 0, 2}, Case{ASET_MARK_MASTER_ONLY, 1, 0},
                        Case{ASET_MARK_OPERAND_GELS, 1, 1}, Case{ASET_MARK_OPERAND_GELS, 4, 1},
                        Case{ASET_MARK_ALL_GELS, 1, 2}}) {
    m.m_markMode = c.mode;
    EXPECT_EQ(aset_draw_manager_member_marks(m, c.member, w.get(), w->gc), c.drawn) << c.mode << " " << c.member;
  }
  // The set open in the editor, an undisplayed set and, in set-only mode,
  // every set but the chosen one are not drawn.
  m.m_markMode = ASET_MARK_MASTER_ONLY;
  m.m_editedSet = &q;
  EXPECT_EQ(aset_draw_manager_member_marks(m, 0, w.get(), w->gc), 1);
  m.m_editedSet = nullptr;
  r.mSetDisplay(false);
  EXPECT_EQ(aset_draw_manager_member_marks(m, 0, w.get(), w->gc), 1);
  r.mSetDisplay(true);
  m.m_setOnlyMode = true;
  m.m_onlySet = &r;
  EXPECT_FALSE(aset_set_is_drawn(m, q));
  EXPECT_TRUE(aset_set_is_drawn(m, r));
  m.m_setOnlyMode = false;
  m.m_onlySet = nullptr;
}

// ---------------------------------------------------------------------------
// Flagged spots kept as a set through the experiment, the dialog answered as
// a user answers it.

namespace {

constexpr uint32_t kPicked = 0x200000, kOtherFlag = 0x100000;
// How the alerts that may follow the dialog open.
constexpr const char* kSuccess = "Successfully created";
constexpr const char* kRefused = "Sorry, the name";
constexpr const char* kOverwrite = "Overwrite analysis set.";

class SavedSpots : public ManagerWindow {
 protected:
  void SetUp() override {
    ManagerWindow::SetUp();
    if (HasFatalFailure()) return;
    analysis_editors_install_services();
    GelSpots* master = experiment_->mGetGelSpots(0);
    ASSERT_NE(master, nullptr);
    for (int spot : {8, 2, 5}) master->set[spot] |= kPicked;
    for (int spot : {1, 5, 9}) master->set[spot] |= kOtherFlag;
  }
  void TearDown() override {
    experiment_set_spot_set_services(nullptr);
    ManagerWindow::TearDown();
  }

  // Once the run of an alert whose message opens with `opening` has
  // started (alerts that follow one another run at one depth, so the message
  // tells them apart): notes its message, runs `noted` and presses the
  // button of the index.
  void answer_alert(const std::string& opening, int button, std::function<void()> noted = {}) {
    const int depth = gfx_cursor_depth();
    atest::when(
        [opening, depth] {
          if (gfx_cursor_depth() <= depth || !atest::alert_on_top()) return false;
          const char* m = pnl_find(atest::top_panel(), ALERT_ID_MESSAGE)->text;
          return m && std::string(m).rfind(opening, 0) == 0;
        },
        [this, button, noted] {
          told_.push_back(pnl_find(atest::top_panel(), ALERT_ID_MESSAGE)->text);
          if (noted) noted();
          plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
        });
  }
  std::vector<std::string> told_;

  // What the dialog proposed when it came up.
  struct Proposed {
    std::string name, description;
  };
  // Once the dialog runs: notes what it proposes, types the name over the
  // proposed one and presses the button.
  static void answer_dialog(Proposed* proposed, const std::string& name, int32_t button) {
    atest::once_running([proposed, name, button] {
      pnl* p = atest::top_panel();
      pel* input = p ? pnl_find(p, CASD_NAME) : nullptr;
      ASSERT_NE(input, nullptr) << "the dialog is up";
      proposed->name = input->text_address ? input->text_address : "";
      if (pel* d = pnl_find(p, CASD_DESCRIPTION); d && d->text_address) proposed->description = d->text_address;
      panel_set_focus(p, input);
      for (std::size_t i = proposed->name.size(); i > 0; --i) plat::headless::key(plat::vk::Back);
      plat::headless::text(name);
      plat::headless::key(plat::vk::Tab);
      plat::headless::click(atest::middle_of(button));
    });
  }
};

}  // namespace

// The dialog proposes the caller's name and description cut to its
// lengths; the set takes the typed name and the spots of the mask only, and
// the open window lists it before the user is told.
TEST_F(SavedSpots, TheSetTakesTheTypedNameAndTheMaskedSpotsAndTheWindowListsItFirst) {
  add_quant_set(experiment_, "Up", 1, 2);
  AnalysisMgrPanel* w = show();
  ASSERT_EQ(w->mGetTable()->mRowCount(), 1);
  const std::string longName(50, 'n'), longDescription(90, 'd');
  Proposed proposed;
  answer_dialog(&proposed, "Picked", CASD_DONE);
  int rowsWhenTold = -1;
  answer_alert(kSuccess, 0, [&] { rowsWhenTold = w->mGetTable()->mRowCount(); });
  AnalysisSet* saved = experiment_->mSaveSpotsAsAnalysisSet(kPicked, nullptr, longName, longDescription);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(proposed.name, longName.substr(0, kCasdNameChars));
  EXPECT_EQ(proposed.description, longDescription.substr(0, kCasdDescriptionChars));
  EXPECT_EQ(saved->m_setType, ASET_ARBITRARY);
  EXPECT_EQ(saved->mGetName(), "Picked");
  EXPECT_EQ(saved->mGetDescription(), proposed.description);
  EXPECT_EQ(std::vector<int32_t>(saved->mGetSpotListBegin(), saved->mGetSpotListEnd()),
            (std::vector<int32_t>{2, 5, 8}));
  EXPECT_EQ(told_, std::vector<std::string>{"Successfully created analysis set 'Picked'\nwith 3 spots."});
  EXPECT_EQ(rowsWhenTold, 2) << "the table is filled again before the user is told";
  EXPECT_STREQ(w->mGetTable()->mGetCellText(1, AMP_COL_NAME), "Picked");
}

// Cancel, a name the workset refuses and a No to the overwrite question
// keep no set; a Yes replaces the set of that name.
TEST_F(SavedSpots, CancelARefusedNameAndANoKeepNoSetAndAYesReplacesTheSet) {
  add_quant_set(experiment_, "Up", 1, 2);
  struct Answer {
    const char* opening;
    int button;
  };
  struct Case {
    const char* what;
    const char* name;
    int32_t button;
    std::vector<Answer> answers;  // the alerts that follow, in order
    bool kept;
  } cases[] = {
      {"cancel", "Cancelled", CASD_CANCEL, {}, false},
      {"refused name", "bad/name", CASD_DONE, {{kRefused, 0}}, false},
      {"no to the overwrite", "UP", CASD_DONE, {{kOverwrite, alert_answers::NO}}, false},
      {"yes to the overwrite", "Up", CASD_DONE, {{kOverwrite, alert_answers::YES}, {kSuccess, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told_.clear();
    Proposed proposed;
    answer_dialog(&proposed, c.name, c.button);
    for (const Answer& a : c.answers) answer_alert(a.opening, a.button);
    AnalysisSet* saved = experiment_->mSaveSpotsAsAnalysisSet(kPicked, nullptr, "Flagged", "");
    EXPECT_EQ(saved != nullptr, c.kept);
    ASSERT_EQ(told_.size(), c.answers.size());
    for (std::size_t i = 0; i < told_.size(); ++i) EXPECT_EQ(told_[i].rfind(c.answers[i].opening, 0), 0u) << told_[i];
    ASSERT_EQ(manager(experiment_).mGetSetCount(), 1);
    AnalysisSet* up = manager(experiment_).mFindSetByName("Up", 0);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->m_setType, c.kept ? ASET_ARBITRARY : ASET_QUANTITATIVE);
    if (c.kept) {
      EXPECT_EQ(saved, up);
      EXPECT_EQ(up->mGetSpotCount(), 3u);
    }
  }
}
