// The qualitative, Boolean, arbitrary and matching editors in the analysis
// set dialog on the headless screen: each kind's working set and defaults,
// the controls a user clicks and types into, the refusals with their
// alerts, the spot picks, the SSP list import from the file chooser, and a
// screenshot of the dialog of each kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/editors/analysis_editors_install.h"
#include "analysis/editors/arbitrary_editor.h"
#include "analysis/editors/boolean_editor.h"
#include "analysis/editors/matching_editor.h"
#include "analysis/editors/qualitative_editor.h"
#include "analysis/editors/tests/set_editor_fixture.h"
#include "panels/multi_select_list.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "shell/mouse_buttons.h"
#include "testing/file_text.h"
#include "testing/plain_ssp_numbering.h"
#include "testing/test_output.h"
#include "window/commands/command_table.h"
#include "window/dialogs/file_dialogs.h"
#include "window/graphics/color_table.h"

namespace {

// Runs the set dialog of each kind through the events its controls would send, on an experiment of
// three gels. A test opens a dialog with show_new or show_edit, acts on it through click, type or
// deliver, and then reads the working set, the enabled controls and the recorded alerts. The
// editor and the dialog share that working set, which joins the manager's listed sets only on
// Save. An answer to an alert or to the file chooser has to be queued before the action that
// brings it up, because the action runs it to its end. SetUp changes process-wide state such as
// the editor registry, the command table and the working folder, and TearDown puts back what later
// tests could trip over.
class KindEditors : public SetEditorTest {
 protected:
  // The counts expected below follow from this and from the unmatched spots in SetUp: 40 less
  // spots 3 and 7 leaves 38 matched in all gels, and 39 when one gel may lack the spot.
  static constexpr int kSpots = 40;

  void SetUp() override {
    SetEditorTest::SetUp();
    // The file chooser makes the folder of the chosen file the working
    // folder; the test's folders go at its end.
    folder_ = std::filesystem::current_path();
    defaultFolder_ = skel_default_directory();
    // Registered for each test anew, because the registry test at the end of this file leaves the
    // registry empty and the tests may run in any order.
    aset_register_editor(ASET_QUALITATIVE, &aset_make_qualit_editor);
    aset_register_editor(ASET_BOOLEAN, &aset_make_boolean_editor);
    aset_register_editor(ASET_ARBITRARY, &aset_make_arbitrary_editor);
    aset_register_editor(ASET_MATCHING, &aset_make_matching_editor);
    // Gel 2 lacks spots 3 and 7, gel 3 spot 3.
    std::vector<gvtest::MemberQuantities> gels = lognormal_gels(3, kSpots, 5);
    // The vector counts from 0, while members count from 1 with the master as member 0. So gels[1]
    // is the gel that set_gel_operand calls 2.
    gels[1].unmatched = {3, 7};
    gels[2].unmatched = {3};
    experiment_ = open("kinds", gels);
    ASSERT_NE(experiment_, nullptr);
    // The pick commands, as the program's command table has them.
    static FunctionTableEntry commands[] = {{kAtpCmdAddSpot, &atp_spot_command, 0, 0, 0},
                                            {kAtpCmdRemoveSpot, &atp_spot_command, 0, 0, 0}};
    // The array is static, so it outlives SetUp and stays valid until TearDown registers an empty
    // table in its place.
    fun_table_register(commands, int(std::size(commands)));
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT never reaches its Cancel, so the pick command could
    // still be on the mouse button. It is taken off before the command table that defines it goes.
    mouse_assign_command(AnalysisSetArbitComponent::kMouseRow, 0);
    fun_table_register(nullptr, 0);
    std::filesystem::current_path(folder_);
    skel_set_default_directory(defaultFolder_);
    SetEditorTest::TearDown();
  }

  AnalysisTemplatePanel* show_new(int32_t kind) { return show_new_set(experiment_, kind); }
  static AnalysisTemplatePanel* show_edit(AnalysisSet* set) { return show_edited_set(set); }
  // The cast is unchecked: Editor must be the class that the factory of the dialog's kind makes,
  // so it has to match the kind given to show_new.
  template <class Editor>
  static Editor& editor(AnalysisTemplatePanel* p) {
    return *static_cast<Editor*>(p->mGetEditor());
  }
  // The offset counts from the editor's first ident, so this reaches only the editor's own
  // controls. Those of the dialog itself, such as ATP_SAVE, have fixed idents and go through
  // deliver directly.
  static int click(AnalysisTemplatePanel* p, int32_t offset) {
    return deliver(p, CE_ACTION, p->mGetEditor()->mFirstIdent() + offset);
  }
  // Puts the text in the buffer first and then sends the commit, as if the user had left the
  // field. The buffer must be the one behind the control at the offset, or the handler reads the
  // old text. Text longer than the buffer is cut.
  static int type(AnalysisTemplatePanel* p, char* buffer, std::size_t size, const char* text, int32_t offset) {
    std::snprintf(buffer, size, "%s", text);
    return deliver(p, CE_TEXT_COMMIT, p->mGetEditor()->mFirstIdent() + offset);
  }
  // Makes a hand-picked set straight in the manager, without a dialog, to serve as an operand.
  // m_loading is cleared last, once the name and the spots are in.
  ArbitraryAnalysisSet& picked(const char* name, const std::vector<int32_t>& spots) {
    ArbitraryAnalysisSet& s = *manager(experiment_).mCreateArbitrarySet();
    s.mSetName(name);
    for (int32_t spot : spots) s.mAddSpot(spot);
    s.m_loading = false;
    return s;
  }
  // The controls are refreshed and the pending work settled before the pixels are read, so the
  // picture shows the state the test has reached. Only the size is checked; the image itself is
  // written out to be looked at.
  void screenshot(AnalysisTemplatePanel* p, const char* name) {
    p->mUpdateControls();
    settle();
    const plat::Surface shot = plat::headless::windowPixels(p->mGetRecord()->window->win->handle);
    EXPECT_GT(shot.width(), 200) << name;
    EXPECT_GT(shot.height(), 150) << name;
    plat::writePng(gvtest::testOutputPath(std::string("analysis_set_dialog_") + name + ".png"), shot, *gfx_palette());
  }

  MatchSet* experiment_ = nullptr;
  std::filesystem::path folder_;
  std::string defaultFolder_;
};

// Every kind's dialog holds a working set of its kind, named after it, with
// the editor's defaults; the editor answers the dialog's questions.
TEST_F(KindEditors, EachKindStartsWithItsDefaults) {
  struct Case {
    int32_t kind;
    const char* name;
    int32_t method;
    int32_t help;
    bool optionsShown;
  } cases[] = {{ASET_QUALITATIVE, "Quali", QualitativeAnalysisSet::QUALIT_ON_IN_A, 64039, true},
               {ASET_BOOLEAN, "Booln", BooleanAnalysisSet::BOOL_A_BUT_NOT_B, 64034, false},
               {ASET_ARBITRARY, "Arbit", ArbitraryAnalysisSet::ARBIT_NO_SPOTS, 64033, false},
               {ASET_MATCHING, "Match", MatchingAnalysisSet::MATCH_IN_EVERY_MEMBER, 64037, false}};
  for (const Case& c : cases) {
    AnalysisTemplatePanel* p = show_new(c.kind);
    AnalysisSet* w = p->mGetWorkingSet();
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->m_setType, c.kind);
    EXPECT_EQ(w->mGetName(), c.name);
    EXPECT_EQ(p->mGetEditor()->mGetHelpTopic(), c.help);
    EXPECT_EQ(p->m_optionsShown, c.optionsShown) << c.name;
    // These two answers are the same for all four kinds. Even the qualitative editor gives no
    // factor here, although its working set holds 10, and a null spot is answered with -1.
    EXPECT_DOUBLE_EQ(p->mGetEditor()->mGetQualitativeFactor(), kAsetNoQualitativeFactor);
    EXPECT_EQ(p->mGetEditor()->mOnMasterSpotPicked(nullptr), -1);
    // Each class has its own m_method, so the casts below find the one to read. The -1 stays if
    // the working set is of none of the four classes.
    int32_t method = -1;
    if (auto* q = dynamic_cast<QualitativeAnalysisSet*>(w)) {
      method = q->m_method;
      EXPECT_FLOAT_EQ(q->m_qualitFactor, 10.0f);
      EXPECT_TRUE(p->mGetEditor()->mComparesGels());
    } else if (auto* b = dynamic_cast<BooleanAnalysisSet*>(w)) {
      method = b->m_method;
    } else if (auto* a = dynamic_cast<ArbitraryAnalysisSet*>(w)) {
      method = a->m_method;
    } else if (auto* m = dynamic_cast<MatchingAnalysisSet*>(w)) {
      method = m->m_method;
      EXPECT_EQ(m->m_unMatchCount, 0);
      // The matching editor evaluates once the dialog is open, and every
      // valid master spot matched in all three gels is in.
      EXPECT_EQ(w->mGetSpotCount(), uint32_t(kSpots - 2));
    }
    EXPECT_EQ(method, c.method) << c.name;
    EXPECT_EQ(manager(experiment_).mGetSetCount(), 0) << "the working set is not listed";
    // Each round ends with Cancel, so that the next kind starts with no dialog running and no
    // working set left over.
    deliver(p, CE_ACTION, ATP_CANCEL);
    EXPECT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
    EXPECT_TRUE(manager(experiment_).mGetWorkingSets().empty()) << c.name;
  }
}

TEST_F(KindEditors, QualitativeEditorComparesAndSaves) {
  AnalysisTemplatePanel* p = show_new(ASET_QUALITATIVE);
  auto& e = editor<AnalysisSetABQualitComponent>(p);
  auto* w = static_cast<QualitativeAnalysisSet*>(p->mGetWorkingSet());
  // The operands are written straight into the working set, past the editor's controls. The method
  // click that follows brings the spot list up to date with them.
  set_gel_operand(experiment_, w->m_operandA, 1);
  set_gel_operand(experiment_, w->m_operandB, 2);
  click(p, AnalysisSetABQualitComponent::QUALIT_ON_IN_A);
  // Spots 3 and 7 are missing from gel 2; in gel 1 only spot 7 reaches ten
  // times the background, spot 3 two and a half times.
  EXPECT_EQ(std::vector<int32_t>(w->mGetSpotListBegin(), w->mGetSpotListEnd()), std::vector<int32_t>{7});
  // Lowering the factor from 10 to 2.5 lets spot 3 in beside spot 7, so the list grows from {7} to
  // {3, 7}.
  type(p, e.m_foldText, sizeof e.m_foldText, "2.5", AnalysisSetABQualitComponent::QUALIT_FOLD);
  EXPECT_FLOAT_EQ(w->m_qualitFactor, 2.5f);
  EXPECT_EQ(std::vector<int32_t>(w->mGetSpotListBegin(), w->mGetSpotListEnd()), (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(std::string(e.m_nameB), experiment_->mGetMemberGspItem(2)->mName());
  EXPECT_TRUE(p->mIsEnabled(ATP_SAVE));
  // Gels: the dialog's estimate options are off limits.
  EXPECT_FALSE(p->mIsEnabled(ATP_ESTIMATE_MISSING));
  // Gel 1 lacks no spot, so nothing can be present in gel 2 and absent from gel 1: the list is
  // empty.
  click(p, AnalysisSetABQualitComponent::QUALIT_ON_IN_B);
  EXPECT_EQ(w->mGetSpotCount(), 0u);

  // The alert comes up inside type(), so its answer is queued first. After the refusal the field
  // is filled again from the factor still in force, which keeps the text and the set in step.
  alert_answers::answer_next(0);
  type(p, e.m_foldText, sizeof e.m_foldText, "inf", AnalysisSetABQualitComponent::QUALIT_FOLD);
  EXPECT_FLOAT_EQ(w->m_qualitFactor, 2.5f) << "a factor that is not finite is refused";
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Min. fold over background\ninf"});
  EXPECT_STREQ(e.m_foldText, "2.5");

  // Another kind of operand empties both.
  click(p, AnalysisSetABQualitComponent::QUALIT_GROUPS);
  EXPECT_EQ(w->m_oprndType, SpotQuanTypes::SQ_OPERAND_REPLICATES);
  EXPECT_EQ(w->m_operandA.m_kind, SpotQuanTypes::SQ_OPERAND_NONE);
  EXPECT_STREQ(e.m_nameA, "");
  EXPECT_FALSE(p->mGetEditor()->mComparesGels());
  // The estimate option is the reverse of mComparesGels(): off for gels, on for replicates. Save
  // goes off because the change of operand kind has emptied both operands.
  EXPECT_TRUE(p->mIsEnabled(ATP_ESTIMATE_MISSING));
  EXPECT_FALSE(p->mIsEnabled(ATP_SAVE));

  // Going back to gels does not bring the old operands back, so they are set again. The factor of
  // 2.5 has survived both changes, which is why the saved set holds {3, 7} and not just {7}.
  click(p, AnalysisSetABQualitComponent::QUALIT_GELS);
  set_gel_operand(experiment_, w->m_operandA, 1);
  set_gel_operand(experiment_, w->m_operandB, 2);
  click(p, AnalysisSetABQualitComponent::QUALIT_ON_IN_A_ICON);
  // The name field belongs to the dialog and not to the editor, so its ident takes no offset and
  // type() does not fit it.
  std::snprintf(p->m_nameText, sizeof p->m_nameText, "Gone in 2");
  deliver(p, CE_TEXT_COMMIT, ATP_NAME);
  deliver(p, CE_ACTION, ATP_SAVE);
  // No running dialog means the save was accepted and the dialog closed. The result is therefore
  // looked up in the manager by name and no longer read through w.
  ASSERT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
  AnalysisSet* stored = manager(experiment_).mFindSetByName("Gone in 2", 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::vector<int32_t>(stored->mGetSpotListBegin(), stored->mGetSpotListEnd()), (std::vector<int32_t>{3, 7}));
}

TEST_F(KindEditors, BooleanEditorListsOperandsAndRefusesSetsThatUseIt) {
  ArbitraryAnalysisSet& a = picked("Low", {1, 2, 3});
  ArbitraryAnalysisSet& b = picked("High", {2, 3, 4});
  ArbitraryAnalysisSet& c = picked("Edge", {3});
  AnalysisTemplatePanel* p = show_new(ASET_BOOLEAN);
  auto& e = editor<AnalysisSetBooleanComponent>(p);
  auto* w = static_cast<BooleanAnalysisSet*>(p->mGetWorkingSet());
  const int32_t first = e.mFirstIdent();
  EXPECT_FALSE(p->mIsEnabled(first + AnalysisSetBooleanComponent::BOOL_METHOD));
  ASSERT_TRUE(e.mAddOperand(a.m_setId, nullptr));
  ASSERT_TRUE(e.mAddOperand(b.m_setId, nullptr));
  click(p, AnalysisSetBooleanComponent::BOOL_A_BUT_NOT_B_ICON);
  // Low less High: {1, 2, 3} without {2, 3, 4} leaves {1}.
  EXPECT_EQ(std::vector<int32_t>(w->mGetSpotListBegin(), w->mGetSpotListEnd()), std::vector<int32_t>{1});
  ASSERT_EQ(e.mList().mRowCount(), 2);
  // The letter comes from the row and not from the set: High is B here and becomes A further down,
  // once the row above it is removed.
  EXPECT_EQ(e.mList().mGetRowText(0), "A  Low   (3 spots)");
  EXPECT_EQ(e.mList().mGetRowText(1), "B  High   (3 spots)");
  EXPECT_TRUE(p->mIsEnabled(first + AnalysisSetBooleanComponent::BOOL_A_BUT_NOT_B));
  EXPECT_FALSE(p->mIsEnabled(first + AnalysisSetBooleanComponent::BOOL_REMOVE));

  // A third operand: only intersection and union are left.
  ASSERT_TRUE(e.mAddOperand(c.m_setId, nullptr));
  // The method was "A but not B", which has no meaning for three operands, so adding the third
  // moves the set to intersection by itself.
  EXPECT_EQ(w->m_method, BooleanAnalysisSet::BOOL_INTERSECTION);
  click(p, AnalysisSetBooleanComponent::BOOL_UNION);
  EXPECT_EQ(std::vector<int32_t>(w->mGetSpotListBegin(), w->mGetSpotListEnd()), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_FALSE(p->mIsEnabled(first + AnalysisSetBooleanComponent::BOOL_A_BUT_NOT_B));
  EXPECT_TRUE(p->mIsEnabled(first + AnalysisSetBooleanComponent::BOOL_INTERSECTION));

  // Removing two selected rows asks first.
  e.mList().mSetSelected(0, true);
  e.mList().mSetSelected(2, true);
  // The rows were selected from code and not by a click, so the controls are refreshed before the
  // Remove button is read.
  p->mUpdateControls();
  EXPECT_TRUE(p->mIsEnabled(first + AnalysisSetBooleanComponent::BOOL_REMOVE));
  alert_answers::answer_next(alert_answers::NO);
  click(p, AnalysisSetBooleanComponent::BOOL_REMOVE);
  EXPECT_EQ(w->mGetOperandCount(), 3);
  alert_answers::answer_next(alert_answers::YES);
  // The rows are selected again, so the second round does not depend on whether a No keeps the
  // selection.
  e.mList().mSetSelected(0, true);
  e.mList().mSetSelected(2, true);
  click(p, AnalysisSetBooleanComponent::BOOL_REMOVE);
  // shown() gathers alerts until it is cleared, so the refused and the confirmed question are both
  // in it.
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{"Confirm remove 2 sets", "Confirm remove 2 sets"}));
  EXPECT_EQ(w->mGetOperandIds(), std::vector<int64_t>{b.m_setId});
  EXPECT_EQ(e.mList().mGetRowText(0), "A  High   (3 spots)");

  ASSERT_TRUE(e.mAddOperand(a.m_setId, nullptr));
  click(p, AnalysisSetBooleanComponent::BOOL_UNION);
  EXPECT_EQ(w->mGetSpotCount(), 4u);
  std::snprintf(p->m_nameText, sizeof p->m_nameText, "Both");
  deliver(p, CE_TEXT_COMMIT, ATP_NAME);
  deliver(p, CE_ACTION, ATP_SAVE);
  ASSERT_EQ(AnalysisTemplatePanel::mRunning(), nullptr);
  auto* both = dynamic_cast<BooleanAnalysisSet*>(manager(experiment_).mFindSetByName("Both", 0));
  ASSERT_NE(both, nullptr);
  BooleanAnalysisSet& user = *manager(experiment_).mCreateBooleanSet();
  user.mSetName("Uses both");
  // Added past the editor, this makes "Both" an operand of "Uses both". Taking "Uses both" into
  // "Both" would then make each set an operand of the other.
  ASSERT_TRUE(user.mAddOperandSet(both->m_setId, nullptr));
  user.m_loading = false;

  // Editing "Both": the set that uses it, and it itself, are refused.
  p = show_edit(both);
  auto& edit = editor<AnalysisSetBooleanComponent>(p);
  // The two removal questions from above are still recorded and would spoil the comparison below.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_FALSE(edit.mAddOperand(user.m_setId, nullptr));
  alert_answers::answer_next(0);
  EXPECT_FALSE(edit.mAddOperand(both->m_setId, nullptr));
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{"This analysis set uses the current set.",
                                                              "This analysis set is the current set."}));
  screenshot(p, "boolean");
  deliver(p, CE_ACTION, ATP_CANCEL);
}

TEST_F(KindEditors, MatchingEditorTakesOnlyCountsBelowTheMembers) {
  AnalysisTemplatePanel* p = show_new(ASET_MATCHING);
  auto& e = editor<AnalysisSetMatchComponent>(p);
  auto* w = static_cast<MatchingAnalysisSet*>(p->mGetWorkingSet());
  // One text below the range, one just past it and one that is no number. With three members the
  // highest count allowed is 2, since a spot lacking in all three would be matched nowhere.
  for (const char* text : {"-1", "3", "x"}) {
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    type(p, e.m_countText, sizeof e.m_countText, text, AnalysisSetMatchComponent::MATCH_COUNT);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Invalid input\nPlease enter a value between 0 and 2."})
        << text;
    EXPECT_EQ(w->m_method, MatchingAnalysisSet::MATCH_IN_EVERY_MEMBER) << text;
    EXPECT_STREQ(e.m_countText, "0");
  }
  // A valid count changes the method as well as the number: the set leaves "in every member"
  // without a click on a method button.
  type(p, e.m_countText, sizeof e.m_countText, "1", AnalysisSetMatchComponent::MATCH_COUNT);
  EXPECT_EQ(w->m_method, MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST);
  EXPECT_EQ(w->m_unMatchCount, 1);
  // Spot 3 is missing from two gels, spot 7 from one.
  EXPECT_EQ(w->mGetSpotCount(), uint32_t(kSpots - 1));
  EXPECT_FALSE(p->mIsEnabled(e.mFirstIdent() + AnalysisSetMatchComponent::MATCH_OPERAND));

  click(p, AnalysisSetMatchComponent::MATCH_UNIQUE);
  EXPECT_TRUE(p->mIsEnabled(e.mFirstIdent() + AnalysisSetMatchComponent::MATCH_OPERAND));
  EXPECT_FALSE(p->mIsEnabled(ATP_SAVE)) << "unique to which member?";
  set_gel_operand(experiment_, w->m_operand, 1);
  // The method is already selected, yet clicking it again still empties the member that was just
  // set.
  click(p, AnalysisSetMatchComponent::MATCH_UNIQUE);
  EXPECT_EQ(w->m_operand.m_kind, SpotQuanTypes::SQ_OPERAND_NONE) << "a method click empties the member";
  screenshot(p, "matching");
  deliver(p, CE_ACTION, ATP_CANCEL);
}

TEST_F(KindEditors, ArbitraryEditorPicksAndImports) {
  AnalysisTemplatePanel* p = show_new(ASET_ARBITRARY);
  auto& e = editor<AnalysisSetArbitComponent>(p);
  auto* w = static_cast<ArbitraryAnalysisSet*>(p->mGetWorkingSet());
  const int32_t first = e.mFirstIdent();
  EXPECT_TRUE(p->mIsEnabled(first + AnalysisSetArbitComponent::ARBIT_ADD_SPOTS));
  EXPECT_FALSE(p->mIsEnabled(first + AnalysisSetArbitComponent::ARBIT_OPERAND));

  // The spot buttons put the pick commands on the mouse button.
  click(p, AnalysisSetArbitComponent::ARBIT_ADD_SPOTS);
  EXPECT_EQ(mouse_get_button_command(AnalysisSetArbitComponent::kMouseRow), kAtpCmdAddSpot);
  // A pick returns 0 when carried out and -1 when refused with an alert. The last spot button
  // decides what the same call does: spot 5 is added, refused as a duplicate, then removed, then
  // refused as absent.
  EXPECT_EQ(e.mPickMasterSpot(5, nullptr), 0);
  alert_answers::answer_next(0);
  EXPECT_EQ(e.mPickMasterSpot(5, nullptr), -1);
  click(p, AnalysisSetArbitComponent::ARBIT_REMOVE_SPOTS);
  EXPECT_EQ(mouse_get_button_command(AnalysisSetArbitComponent::kMouseRow), kAtpCmdRemoveSpot);
  EXPECT_EQ(e.mPickMasterSpot(5, nullptr), 0);
  alert_answers::answer_next(0);
  EXPECT_EQ(e.mPickMasterSpot(5, nullptr), -1);
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{"This spot is already in the set.", "This spot is not in the set."}));

  // Saturated spots: the mouse button is free again, the spot buttons off.
  click(p, AnalysisSetArbitComponent::ARBIT_SATURATED);
  EXPECT_EQ(mouse_get_button_command(AnalysisSetArbitComponent::kMouseRow), 0);
  EXPECT_EQ(w->m_method, ArbitraryAnalysisSet::ARBIT_SATURATED);
  EXPECT_FALSE(p->mIsEnabled(first + AnalysisSetArbitComponent::ARBIT_ADD_SPOTS));
  click(p, AnalysisSetArbitComponent::ARBIT_ALL_IN_MEMBER);
  EXPECT_TRUE(p->mIsEnabled(first + AnalysisSetArbitComponent::ARBIT_OPERAND));
  set_gel_operand(experiment_, w->m_operand, 2);
  // The operand was set past the editor, so the set is evaluated by hand. Gel 2 lacks spots 3 and
  // 7, which gives 40 - 2 = 38.
  w->mEvaluate();
  EXPECT_EQ(w->mGetSpotCount(), uint32_t(kSpots - 2));

  // The import from the file chooser: the master's SSP numbers are 1001 +
  // the spot, which a list writes as four digits.
  GelSpots* master = experiment_->mGetGelSpots(0);
  std::vector<int32_t> numbers;
  for (int i = 0; i < master->totspots; ++i) numbers.push_back(ssp_expand(1001 + i));
  plain_ssp_numbers(*master, numbers);
  // 1001 is spot 0 and 1011 is spot 10, hence {0, 10} below. The carriage returns and the blank
  // last line are not taken as entries, as the count of 2 in the alert shows.
  ASSERT_TRUE(write_file_text(scratch_.path("lists.txt"), "1001\r\n1011\r\n\r\n"));
  plat::DialogAnswer chosen;
  chosen.ok = true;
  chosen.directory = scratch_.root();
  chosen.names = {"lists.txt"};
  // Queued before the click on Import, which opens the chooser and reads this answer.
  plat::scriptDialogAnswer(chosen);
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  click(p, AnalysisSetArbitComponent::ARBIT_IMPORT);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Imported 2 spots"});
  EXPECT_EQ(w->m_method, ArbitraryAnalysisSet::ARBIT_IMPORTED);
  EXPECT_EQ(std::vector<int32_t>(w->mGetSpotListBegin(), w->mGetSpotListEnd()), (std::vector<int32_t>{0, 10}));
  EXPECT_STREQ(p->m_descriptionText, "Imported 'lists.txt'");

  // A failed import returns to the hand-picked set.
  ASSERT_TRUE(write_file_text(scratch_.path("bad.txt"), "1001\n9999999\n"));
  // The answer keeps its folder and its ok; only the file name changes.
  chosen.names = {"bad.txt"};
  plat::scriptDialogAnswer(chosen);
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  click(p, AnalysisSetArbitComponent::ARBIT_IMPORT);
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{"Unable to import this file.\nInvailid SSP entries found:\n- 9999999\n"});
  EXPECT_EQ(w->m_method, ArbitraryAnalysisSet::ARBIT_NO_SPOTS);
  // One bad entry refuses the whole file. Taking its good entry alone would give 1 spot; the 2
  // match the import before it.
  EXPECT_EQ(w->mGetSpotCount(), 2u);

  // The saturated method had freed the mouse button, so a pick command is put back on it. Without
  // this the check after Cancel would pass with nothing to clear.
  click(p, AnalysisSetArbitComponent::ARBIT_ADD_SPOTS);
  screenshot(p, "arbitrary");
  // Closing the dialog takes the pick command off the mouse button.
  deliver(p, CE_ACTION, ATP_CANCEL);
  EXPECT_EQ(mouse_get_button_command(AnalysisSetArbitComponent::kMouseRow), 0);
}

// The program's start-up entry makes the four kinds editable.
TEST(KindEditorRegistry, TheStartUpEntryRegistersTheFourKinds) {
  // Emptied first, so that factories registered by an earlier fixture cannot make the checks pass
  // in place of the start-up entry.
  aset_reset_editor_registry();
  analysis_editors_install_services();
  EXPECT_EQ(aset_editor_factory(ASET_QUALITATIVE), &aset_make_qualit_editor);
  EXPECT_EQ(aset_editor_factory(ASET_BOOLEAN), &aset_make_boolean_editor);
  EXPECT_EQ(aset_editor_factory(ASET_ARBITRARY), &aset_make_arbitrary_editor);
  EXPECT_EQ(aset_editor_factory(ASET_MATCHING), &aset_make_matching_editor);
  aset_reset_editor_registry();
}

TEST_F(KindEditors, ScreenshotOfTheQualitativeDialog) {
  AnalysisTemplatePanel* p = show_new(ASET_QUALITATIVE);
  auto* w = static_cast<QualitativeAnalysisSet*>(p->mGetWorkingSet());
  set_gel_operand(experiment_, w->m_operandA, 1);
  set_gel_operand(experiment_, w->m_operandB, 2);
  // No method click follows the operands here, so the editor is told to recompute before the
  // picture is taken.
  p->mGetEditor()->mRecompute(false);
  screenshot(p, "qualitative");
  deliver(p, CE_ACTION, ATP_CANCEL);
}

}  // namespace
