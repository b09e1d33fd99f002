// The analysis set dialog driven on the headless screen as a user drives it:
// a quantitative set is created, edited, renamed, cancelled and saved; the
// working set lives in the manager only while the dialog is open and never
// reaches the set file, a selection list or an evaluation; a set deleted
// while it is edited is saved as a new set; the dialog's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/editors/tests/set_editor_fixture.h"
#include "foundation/exceptions.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "testing/test_output.h"
#include "testing/thrown_text.h"
#include "window/commands/command_table.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/graphics/color_table.h"

namespace {

// Follows a set from the opening of the dialog to its end and compares three places: the working
// set the panel edits, the sets the manager stores, and the set being edited. Events are delivered
// as the controls would send them, and mRunning() tells whether a dialog is up. One dialog can run
// at a time, so the tests that open one end it by Save, by Cancel or by closing the experiment.
// Answers to alerts are queued before the step that raises them. Other tests cover the spot
// commands, the text fields, two screenshots and the chooser of set kinds.
class SetDialog : public SetEditorTest {
 protected:
  void SetUp() override {
    SetEditorTest::SetUp();
    experiment_ = open("dialog", lognormal_gels(3, 60, 11));
    ASSERT_NE(experiment_, nullptr);
  }

  AnalysisTemplatePanel* show_new() { return show_new_set(experiment_, ASET_QUANTITATIVE); }
  static AnalysisTemplatePanel* show_edit(AnalysisSet* set) { return show_edited_set(set); }
  // The cast is unchecked and holds because the dialogs opened through show_new and show_edit here
  // are for quantitative sets.
  static QuantitativeAnalysisSet* working(AnalysisTemplatePanel* p) {
    return static_cast<QuantitativeAnalysisSet*>(p->mGetWorkingSet());
  }
  // Fills the field and then commits it, as leaving the field would. The panel may refuse the
  // name, so callers check the working set afterwards.
  void type_name(AnalysisTemplatePanel* p, const char* name) {
    std::snprintf(p->m_nameText, sizeof p->m_nameText, "%s", name);
    deliver(p, CE_TEXT_COMMIT, ATP_NAME);
  }
  // Goes by the manager's count, which leaves working sets out; a name in this list therefore
  // belongs to a stored set.
  std::vector<std::string> stored_names() {
    std::vector<std::string> names;
    for (int i = 0; i < manager(experiment_).mGetSetCount(); ++i)
      names.push_back(manager(experiment_).mGetSet(i)->mGetName());
    return names;
  }

  MatchSet* experiment_ = nullptr;
};

TEST_F(SetDialog, CreatesAQuantitativeSetThatOnlySaveStores) {
  AnalysisSetManager& m = manager(experiment_);
  AnalysisTemplatePanel* p = show_new();
  ASSERT_EQ(AnalysisTemplatePanel::mRunning(), p);
  QuantitativeAnalysisSet* w = working(p);
  ASSERT_NE(w, nullptr);
  // The working set is named after its kind and has the editor's defaults,
  // but the manager neither lists nor finds it, and is not modified.
  EXPECT_EQ(w->mGetName(), "Quant");
  EXPECT_EQ(w->m_method, QuantitativeAnalysisSet::QUANT_OUTSIDE);
  EXPECT_FLOAT_EQ(w->m_upperFactor, 2.0f);
  EXPECT_FLOAT_EQ(w->m_lowerFactor, 0.5f);
  EXPECT_FLOAT_EQ(w->m_qualitFactor, 8.0f);
  EXPECT_EQ(m.mGetSetCount(), 0);
  EXPECT_EQ(m.mFindSetById(w->m_setId, true), nullptr);
  EXPECT_EQ(m.mFindSetByName("Quant", 0), nullptr);
  EXPECT_FALSE(m.mIsModified());
  EXPECT_TRUE(m.mSelectionCandidates({}).empty());
  // "Save" waits for operands that resolve.
  EXPECT_FALSE(p->mIsEnabled(ATP_SAVE));

  set_gel_operand(experiment_, w->m_operandA, 1);
  set_gel_operand(experiment_, w->m_operandB, 2);
  // The operands were assigned directly, without the editor, so the evaluation and the refresh of
  // the controls that enables Save are asked for here.
  w->mEvaluate();
  p->mUpdateControls();
  EXPECT_TRUE(p->mIsEnabled(ATP_SAVE));
  EXPECT_EQ(std::string(p->mGetEditor() ? static_cast<AnalysisSetABQuantComponent*>(p->mGetEditor())->m_nameA : ""),
            experiment_->mGetMemberGspItem(1)->mName());
  type_name(p, "Up in B");
  EXPECT_EQ(w->mGetName(), "Up in B");
  // The id is noted before Save and used to find the stored set, so nothing below depends on the
  // working pointer outliving the dialog.
  const int64_t id = w->m_setId;
  deliver(p, CE_ACTION, ATP_SAVE);
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
  ASSERT_EQ(stored_names(), std::vector<std::string>{"Up in B"});
  AnalysisSet* stored = m.mFindSetById(id, false);
  ASSERT_NE(stored, nullptr);
  // Save has to clear the working mark, or the manager would go on treating the set as one that is
  // still being edited.
  EXPECT_FALSE(stored->m_working);
  EXPECT_FALSE(stored->m_loading);
  EXPECT_TRUE(m.mIsModified());
  EXPECT_TRUE(m.mGetWorkingSets().empty());
}

TEST_F(SetDialog, EditsASetInPlaceAndTakesItsOwnNameInAnotherCase) {
  AnalysisSetManager& m = manager(experiment_);
  QuantitativeAnalysisSet& up = add_quant_set(experiment_, "Up", 1, 2);
  const int64_t id = up.m_setId;
  AnalysisTemplatePanel* p = show_edit(&up);
  QuantitativeAnalysisSet* w = working(p);
  ASSERT_NE(w, &up);
  // The working copy carries the edited set's id and contents.
  EXPECT_EQ(w->m_setId, id);
  EXPECT_EQ(w->mGetName(), "Up");
  EXPECT_EQ(w->m_operandB.m_id, up.m_operandB.m_id);
  // The copy and the original share one id while the dialog is open; the lookup must give the
  // original.
  EXPECT_EQ(m.mFindSetById(id, false), &up);
  // Its own name in another case is no conflict.
  type_name(p, "UP");
  EXPECT_TRUE(alert_answers::shown().empty());
  EXPECT_EQ(w->mGetName(), "UP");
  EXPECT_EQ(up.mGetName(), "Up") << "the edited set changes only on Save";
  // Button idents are relative to the first ident of the editor, so the offset is added to it.
  deliver(p, CE_ACTION, static_cast<AnalysisSetABQuantComponent*>(p->mGetEditor())->mFirstIdent() +
                            AnalysisSetABQuantComponent::QUANT_BETWEEN);
  EXPECT_EQ(w->m_method, QuantitativeAnalysisSet::QUANT_BETWEEN);
  // The click has changed the copy alone: the original still has the method it was created with.
  EXPECT_EQ(up.m_method, QuantitativeAnalysisSet::QUANT_ABOVE);
  deliver(p, CE_ACTION, ATP_SAVE);
  ASSERT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
  ASSERT_EQ(m.mGetSetCount(), 1);
  // Save writes the contents back into the same object, so pointers to the edited set held
  // elsewhere stay valid and its id does not change.
  EXPECT_EQ(m.mGetSet(0), &up);
  EXPECT_EQ(up.m_setId, id);
  EXPECT_EQ(up.mGetName(), "UP");
  EXPECT_EQ(up.m_method, QuantitativeAnalysisSet::QUANT_BETWEEN);
  EXPECT_FALSE(up.m_working);
  EXPECT_TRUE(up.mIsModified());
  EXPECT_TRUE(m.mGetWorkingSets().empty());
}

TEST_F(SetDialog, CancelLeavesTheManagerAsItWas) {
  AnalysisSetManager& m = manager(experiment_);
  QuantitativeAnalysisSet& up = add_quant_set(experiment_, "Up", 1, 2);
  // Adding the set has marked both it and the manager as modified. The marks are cleared so that a
  // later one could come only from the dialog.
  up.mSetModified(false);
  m.m_modified = false;
  // A copy of the spots, since comparing the set's list with itself later would show nothing.
  const std::vector<int32_t> before(up.mGetSpotListBegin(), up.mGetSpotListEnd());
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "edit" : "create");
    AnalysisTemplatePanel* p = edit ? show_edit(&up) : show_new();
    type_name(p, "Changed");
    // Changed in the working set directly, next to the typed name, so that Cancel has two
    // differences to discard.
    working(p)->m_method = QuantitativeAnalysisSet::QUANT_BELOW;
    EXPECT_EQ(m.mGetWorkingSets().size(), 1u);
    deliver(p, CE_ACTION, ATP_CANCEL);
    EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
    EXPECT_TRUE(m.mGetWorkingSets().empty()) << "the working set is gone";
    // Neither the new set of the first turn nor the new name of the second may reach the manager.
    EXPECT_EQ(stored_names(), std::vector<std::string>{"Up"});
    EXPECT_EQ(up.m_method, QuantitativeAnalysisSet::QUANT_ABOVE);
    EXPECT_EQ(std::vector<int32_t>(up.mGetSpotListBegin(), up.mGetSpotListEnd()), before);
    EXPECT_FALSE(m.mIsModified());
  }
}

TEST_F(SetDialog, SaveRefusesTheNameOfAnotherSet) {
  AnalysisSetManager& m = manager(experiment_);
  add_quant_set(experiment_, "Taken", 1, 2);
  AnalysisTemplatePanel* p = show_new();
  QuantitativeAnalysisSet* w = working(p);
  // With both operands in place the name is the one thing left to refuse.
  set_gel_operand(experiment_, w->m_operandA, 1);
  set_gel_operand(experiment_, w->m_operandB, 3);
  // Typed: the alert, and the old name stays.
  alert_answers::answer_next(0);
  // The comparison ignores case: TAKEN collides with the stored Taken.
  type_name(p, "TAKEN");
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0], std::string(kAtpNameConflict) + "\n" + kAtpNameConflictDetail);
  EXPECT_EQ(w->mGetName(), "Quant");
  // The refused text is replaced in the field too, so the field and the working set show the same
  // name.
  EXPECT_STREQ(p->m_nameText, "Quant");
  // Saved with the name in the field: the alert again, and nothing stored.
  std::snprintf(p->m_nameText, sizeof p->m_nameText, "taken");
  alert_answers::answer_next(0);
  // The name was put into the field without a commit, so mSave itself has to check it. It is
  // called directly for its result, and a refusal leaves the dialog running.
  EXPECT_FALSE(p->mSave());
  // The list of alerts was not cleared after the first one, so the second is at index 1.
  ASSERT_EQ(alert_answers::shown().size(), 2u);
  EXPECT_EQ(alert_answers::shown()[1], std::string(kAtpNameConflict) + "\n" + kAtpNameConflictDetail);
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), p);
  EXPECT_EQ(stored_names(), std::vector<std::string>{"Taken"});
  EXPECT_EQ(m.mGetWorkingSets().size(), 1u);
  deliver(p, CE_ACTION, ATP_CANCEL);
}

TEST_F(SetDialog, AnExperimentSavedWithTheDialogOpenHoldsNoWorkingSet) {
  AnalysisSetManager& m = manager(experiment_);
  QuantitativeAnalysisSet& up = add_quant_set(experiment_, "Up", 1, 2);
  AnalysisTemplatePanel* p = show_edit(&up);
  type_name(p, "Renamed");
  // 0 means success. The dialog is still open here, and its working copy has the id of the stored
  // set and the name Renamed.
  ASSERT_EQ(m.mSave(), 0);
  // The evaluation runs with the working set present, which must not turn up among the invalid
  // names.
  m.mEvaluateAll();
  EXPECT_TRUE(m.mInvalidSetNames().empty());

  // A second manager on the same experiment reads the file just written, so the checks below see
  // what was stored and not what the first manager has in memory.
  AnalysisSetManager reread(experiment_);
  ASSERT_EQ(reread.mLoad(), 0);
  ASSERT_EQ(reread.mGetSetCount(), 1) << "one set of the id, not the working copy beside it";
  // The name typed in the dialog was not saved, so the file still has the old one.
  EXPECT_EQ(reread.mGetSet(0)->mGetName(), "Up");
  EXPECT_EQ(reread.mGetSet(0)->m_setId, up.m_setId);
  EXPECT_EQ(reread.mFindSetByName("Quant", 0), nullptr);
  deliver(p, CE_ACTION, ATP_CANCEL);
}

TEST_F(SetDialog, ASetDeletedWhileEditedIsSavedAsANewSet) {
  struct Case {
    const char* name;
    bool deleteAll;
  } cases[] = {{"the set deleted", false}, {"Delete all", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisSetManager& m = manager(experiment_);
    // The previous turn leaves its saved set behind, so each turn starts from an empty manager.
    m.mDeleteAllSets();
    QuantitativeAnalysisSet& up = add_quant_set(experiment_, "Up", 1, 2);
    const int64_t oldId = up.m_setId;
    AnalysisTemplatePanel* p = show_edit(&up);
    // Changed before the deletion, so that the set kept at the end can be told from the one
    // deleted.
    working(p)->m_method = QuantitativeAnalysisSet::QUANT_OUTSIDE;
    if (c.deleteAll)
      m.mDeleteAllSets();
    else
      m.mDeleteSet(&up, true);
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    deliver(p, CE_ACTION, ATP_SAVE);
    EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
    ASSERT_EQ(alert_answers::shown().size(), 1u);
    EXPECT_NE(alert_answers::shown()[0].find("deleted while it was being edited"), std::string::npos);
    ASSERT_EQ(m.mGetSetCount(), 1);
    AnalysisSet* kept = m.mGetSet(0);
    EXPECT_EQ(kept->mGetName(), "Up");
    // The set gets a new id, so what still refers to the deleted set by its old id does not
    // silently pick up this one.
    EXPECT_NE(kept->m_setId, oldId);
    EXPECT_EQ(static_cast<QuantitativeAnalysisSet*>(kept)->m_method, QuantitativeAnalysisSet::QUANT_OUTSIDE);
    EXPECT_TRUE(m.mGetWorkingSets().empty());
  }
}

TEST_F(SetDialog, RefusesASecondDialogAndExperimentsItCannotServe) {
  AnalysisTemplatePanel* p = show_new();
  QuantitativeAnalysisSet& up = add_quant_set(experiment_, "Up", 1, 2);
  // The constructor itself throws, so no second panel comes into being; thrown_text returns the
  // message for comparison.
  EXPECT_EQ(thrown_text([&] { AnalysisTemplatePanel second(nullptr, experiment_, ASET_QUANTITATIVE); }),
            kAtpRunningCreate);
  EXPECT_EQ(thrown_text([&] { AnalysisTemplatePanel second(nullptr, &up); }), kAtpRunningEdit);
  // A refused second dialog must not take the place of the running one.
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), p);
  deliver(p, CE_ACTION, ATP_CANCEL);
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);

  // A master without spots.
  GelSpots* master = experiment_->mGetGelSpots(0);
  const int16_t spots = master->totspots;
  // The spot count is set to 0 for this one check and put back right after it. The check is an
  // EXPECT, which does not leave the test, so the count is restored even when it fails.
  master->totspots = 0;
  EXPECT_EQ(thrown_text([&] { AnalysisTemplatePanel none(nullptr, experiment_, ASET_QUANTITATIVE); }),
            kAtpNoMasterSpots);
  master->totspots = spots;
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
  // The refused constructor must leave nothing behind, neither a running dialog nor a registered
  // working set.
  EXPECT_TRUE(manager(experiment_).mGetWorkingSets().empty());
}

TEST_F(SetDialog, TheSpotCommandsReachTheRunningDialog) {
  // A missing record gives -1, which differs from the 0 for a valid command that finds no dialog
  // to go to.
  EXPECT_EQ(atp_spot_command(nullptr), -1);
  CommandRecord record{};
  record.code = kAtpCmdAddSpot;
  EXPECT_EQ(atp_spot_command(&record), 0) << "no dialog runs";
  AnalysisTemplatePanel* p = show_new();
  // The quantitative editor picks no spots.
  EXPECT_EQ(atp_spot_command(&record), kAsetNoSpotPicking);
  deliver(p, CE_ACTION, ATP_CANCEL);
}

TEST_F(SetDialog, ADescriptionIsShownCutTo59Characters) {
  AnalysisTemplatePanel* p = show_new();
  const std::string seventy(70, 'd');
  // The text is shown in two ways, directly here and from the working set by mUpdateControls
  // below; both have to cut it at the same length.
  p->mShowDescription(seventy);
  EXPECT_EQ(std::string(p->m_descriptionText), seventy.substr(0, 59));
  working(p)->mSetDescription(seventy);
  p->mUpdateControls();
  EXPECT_EQ(std::string(p->m_descriptionText), seventy.substr(0, 59));
  deliver(p, CE_ACTION, ATP_CANCEL);
}

TEST_F(SetDialog, TheFoldFieldRefusesValuesThatAreNotFinite) {
  AnalysisTemplatePanel* p = show_new();
  QuantitativeAnalysisSet* w = working(p);
  // 1e999 is too large for a double and is read as infinity, so it is refused like a typed inf.
  for (const char* typed : {"inf", "nan", "1e999"}) {
    SCOPED_TRACE(typed);
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    std::snprintf(p->m_foldText, sizeof p->m_foldText, "%s", typed);
    deliver(p, CE_TEXT_COMMIT, ATP_FOLD);
    ASSERT_EQ(alert_answers::shown().size(), 1u);
    // The refused entry leaves the 8 the set started with.
    EXPECT_FLOAT_EQ(w->m_qualitFactor, 8.0f);
  }
  std::snprintf(p->m_foldText, sizeof p->m_foldText, "12.5x");
  // As with the limits, the number ends at the first character that does not belong to it, which
  // gives 12.5.
  deliver(p, CE_TEXT_COMMIT, ATP_FOLD);
  EXPECT_FLOAT_EQ(w->m_qualitFactor, 12.5f);
  deliver(p, CE_ACTION, ATP_CANCEL);
}

TEST_F(SetDialog, ScreenshotOfTheQuantitativeDialog) {
  QuantitativeAnalysisSet& up = add_quant_set(experiment_, "Up in gel 2", 1, 2);
  AnalysisTemplatePanel* p = show_edit(&up);
  p->mUpdateControls();
  // The window is left to settle before its pixels are read, so that the picture shows the
  // refreshed controls.
  settle();
  const plat::Surface shot = plat::headless::windowPixels(p->mGetRecord()->window->win->handle);
  // Only a minimum size is checked; the picture itself is written out to be looked at.
  EXPECT_GT(shot.width(), 300);
  EXPECT_GT(shot.height(), 200);
  plat::writePng(gvtest::testOutputPath("analysis_set_dialog_quantitative.png"), shot, *gfx_palette());
  // The same with the scatter plot of B against A in the drawing area.
  deliver(p, CE_ACTION, p->mGetEditor()->mFirstIdent() + AnalysisSetABQuantComponent::QUANT_SCATTER);
  // Asserted rather than expected, because the second picture and the checks of the plot make
  // sense only in this mode.
  ASSERT_EQ(static_cast<AnalysisSetABQuantComponent*>(p->mGetEditor())->mGetDisplayMode(),
            AnalysisSetABQuantComponent::QUANT_SHOW_SCATTER);
  settle();
  // The model draws a fold line of factor f at B = A / f: the upper limit's
  // line is B = 2 A.
  const ScatterPlotModel* plot = static_cast<AnalysisSetABQuantComponent*>(p->mGetEditor())->mGetScatterPlot();
  ASSERT_NE(plot, nullptr);
  EXPECT_TRUE(plot->m_showFoldDown);
  // An upper limit of 2 is handed to the model as 1 / 2 = 0.5, and B = A / 0.5 is the line B = 2
  // A.
  EXPECT_NEAR(plot->m_foldDownFactor, 1.0f / working(p)->m_upperFactor, 1e-6);
  plat::writePng(gvtest::testOutputPath("analysis_set_dialog_quantitative_scatter.png"),
                 plat::headless::windowPixels(p->mGetRecord()->window->win->handle), *gfx_palette());
  deliver(p, CE_ACTION, ATP_CANCEL);
}

TEST_F(SetDialog, TheKindChooserOffersSixKindsOnTheFirstLevelAndThreeAbove) {
  struct Case {
    const char* name;
    int16_t level;
    bool abShown;
  } cases[] = {{"first level", kMsetGelTreeLevel, true}, {"higher level", int16_t(kMsetGelTreeLevel + 1), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The level is simply overwritten, which spares building a real higher-level experiment. It
    // has to be set before the chooser is made for the experiment.
    experiment_->m_treelevel = c.level;
    AnalysisSetTypePanel chooser(experiment_);
    chooser.mShow(PNL_OPEN_MODELESS);
    settle();
    EXPECT_EQ(chooser.mIsHigherLevel(), !c.abShown);
    EXPECT_EQ(chooser.mGetSetType(), ASET_QUANTITATIVE);
    // The comparison works both ways: on the first level these three controls must exist, above it
    // they must not.
    for (int32_t ident : {ASTP_QUALITATIVE, ASTP_QUANTITATIVE, ASTP_STATISTICAL})
      EXPECT_EQ(pnl_find(chooser.mGetRecord(), ident) != nullptr, c.abShown) << ident;
    for (int32_t ident : {ASTP_ARBITRARY, ASTP_BOOLEAN, ASTP_MATCHING})
      EXPECT_NE(pnl_find(chooser.mGetRecord(), ident), nullptr) << ident;
    ControlEvent event{};
    PlacementDesc placement{};
    event.ident = ASTP_HELP;
    // The handler is called directly, without a modal loop. The chooser therefore stays usable
    // after PANEL_END_MODAL, and one object can go through Help, a choice and Cancel in turn.
    EXPECT_EQ(chooser.mOnControlEvent(event, placement), PANEL_GO_ON) << "Help keeps the chooser open";
    event.ident = ASTP_BOOLEAN;
    EXPECT_EQ(chooser.mOnControlEvent(event, placement), PANEL_END_MODAL);
    EXPECT_EQ(chooser.mGetSetType(), ASET_BOOLEAN);
    EXPECT_EQ(chooser.mModalResult(), kAstpChosen);
    event.ident = ASTP_CANCEL;
    EXPECT_EQ(chooser.mOnControlEvent(event, placement), PANEL_END_MODAL);
    // Cancel replaces the result of the choice made just before, so a caller has to look at the
    // modal result before it uses the set type.
    EXPECT_EQ(chooser.mModalResult(), kAstpCancelled);
  }
  // The experiment goes back to its first level before the fixture closes it.
  experiment_->m_treelevel = kMsetGelTreeLevel;
}

TEST_F(SetDialog, ClosingTheExperimentClosesTheDialogWithItsWorkingSet) {
  QuantitativeAnalysisSet& up = add_quant_set(experiment_, "Up", 1, 2);
  show_edit(&up);
  ASSERT_NE(AnalysisTemplatePanel::mRunning(), nullptr);
  // The item opened last is the experiment. It is taken out of items_ before it is deleted, so
  // that the fixture does not keep a pointer to it. After the deletion experiment_ and up must not
  // be used any more.
  Wsitem* item = items_.back();
  items_.pop_back();
  ws_delete_item(item);
  settle();
  EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
}

}  // namespace
