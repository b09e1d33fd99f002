// Un-matching and the unmatched, erratic and partial finders on an
// experiment of test gels.
#include <gtest/gtest.h>

#include "matching/tests/unmatch_fixture.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"

namespace {

using unmtest::Experiment;
using unmtest::UnmatchTest;

// The state of a usable spot here. Cancelling takes GSP_VALID away and puts GSP_CANCELLED in its
// place.
constexpr uint32_t kValid = GSP_NORMAL | GSP_VALID;

int g_unt_auto_match_runs = 0;
// Registered in place of several commands, but counts just the quiet runs, so that a test can tell
// an automatic re-match from other calls.
int unt_count_auto_match(CommandRecord* r) {
  if (r->argument == kUnmQuiet) ++g_unt_auto_match_runs;
  return 0;
}

// A master of one spot and one member gel per quantity, each spot matched
// automatically to master spot 0.
Experiment& unt_erratic_experiment(Experiment& e, const std::vector<float>& quantities) {
  // Gel 0 is the master. Each quantity adds one member, and the list index, gel count minus one,
  // is that of the member just added. The gels are installed once all of them exist.
  e.add_gel({{100, 100}});
  for (float q : quantities) {
    e.add_gel({{100, 100, 2, 2, 100, q}});
    e.list(int(e.gels.size()) - 1)->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour);
  }
  e.install();
  return e;
}

// A spot is erratic if its smallest quantity lies below mean / factor or its largest above mean x
// factor; both comparisons are strict. One side is enough, as the case with 100 shows.
TEST_F(UnmatchTest, ErraticResponsesSpreadByTheFoldChangeAroundTheirMean) {
  struct Case {
    std::vector<float> quantities;
    bool erratic;
  } cases[] = {
      {{1, 2, 9}, true},    // mean 4: 4 / 3 is above the minimum 1
      {{2, 3, 4}, false},   // mean 3: 3 / 3 is not above 2, 3 x 3 is not below 4
      {{10, 10, 10, 10, 100}, true},  // mean 28: 28 / 3 is not above 10, but 28 x 3 is below 100
      {{5, 5, 5}, false},
  };
  for (const Case& c : cases) {
    Experiment& e = unt_erratic_experiment(make(), c.quantities);
    // The return value is the number of master spots marked, and the mark itself goes on the
    // master gel's spot.
    EXPECT_EQ(unm_mark_erratic(e.token(), 3.0f), c.erratic ? 1 : 0) << c.quantities.back();
    EXPECT_EQ((e.gels[0]->set[0] & kUnmFinderBit) != 0, c.erratic);
  }
  // Unmatched in any listed member: never erratic, however the rest spread.
  Experiment& e = unt_erratic_experiment(make(), {1, 2, 9});
  // Puts a stale mark on the spot first. The quantities 1, 2, 9 would be erratic, so the result 0
  // below is due to the cleared match in the second member alone.
  e.gels[0]->set[0] |= kUnmFinderBit;
  e.list(2)->mClearMatch(0);
  EXPECT_EQ(unm_mark_erratic(e.token(), 3.0f), 0);
  EXPECT_EQ(e.gels[0]->set[0] & kUnmFinderBit, 0u) << "the finder clears what an older run left";
}

TEST_F(UnmatchTest, TheErraticFinderAsksForTheFactorAndRefusesWrongOnes) {
  Experiment& e = unt_erratic_experiment(make(), {1, 2, 9});
  CommandRecord c = e.at(0, UNM_CMD_MARK_ERRATIC, 0, 0);
  // One entry is used up per prompt: the first three are refused, "3.0" is accepted, and the last
  // call of the test finds none left, like a closed prompt.
  dialogs.entries = {"abc", "0", "-2", "3.0"};
  for (const char* refusal : {"Input value is required.", "The value must be greater than zero.",
                              "The value must be greater than zero."}) {
    EXPECT_EQ(cmd_mark_erratic(&c), -1);
    ASSERT_FALSE(dialogs.alerts.empty()) << (alerts.texts.empty() ? "" : alerts.texts.back());
    EXPECT_EQ(dialogs.alerts.back(), refusal);
    EXPECT_EQ(e.gels[0]->set[0] & kUnmFinderBit, 0u) << "a wrong factor leaves set 21 alone";
  }
  // The marking itself belongs to the set display.
  cmd_mark_erratic(&c);
  EXPECT_EQ(dialogs.prompts.front(), "Enter fold change factor (e.g. 3.0):");
  EXPECT_NE(e.gels[0]->set[0] & kUnmFinderBit, 0u);
  EXPECT_STREQ(e.gels[0]->mGetSetInfo(kUnmFinderSet, nullptr, nullptr), "Erratic response");
  // The accepted factor is kept with the experiment and can be read back.
  EXPECT_EQ(unmatch_experiment_services().mFoldChangeFactor(e.token()), 3.0f);
  // A closed prompt refuses too.
  EXPECT_EQ(cmd_mark_erratic(&c), -1);
}

TEST_F(UnmatchTest, PartialMatchesAreMatchedInSomeMembersButNotAll) {
  Experiment& e = make();
  e.add_gel({{100, 100}, {200, 100}, {300, 100}});
  e.add_gel({{100, 100}, {200, 100}, {300, 100}});
  e.add_gel({{100, 100}, {200, 100}, {300, 100}});
  e.install();
  for (int m : {1, 2}) e.list(m)->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, 3);  // spot 0 in both
  e.list(1)->mSetMatch(1, 1, SPOT_MATCH_AUTOMATIC, 3);                       // spot 1 in one
  // Of three master spots, the first is matched in both members and the third in neither, so just
  // the second is partial.
  EXPECT_EQ(unm_mark_partial(e.token()), 1);
  EXPECT_EQ(e.gels[0]->set[0] & kUnmFinderBit, 0u);
  EXPECT_NE(e.gels[0]->set[1] & kUnmFinderBit, 0u);
  EXPECT_EQ(e.gels[0]->set[2] & kUnmFinderBit, 0u);
  // A partner that is no longer valid does not count.
  e.gels[2]->set[0] = GSP_CANCELLED;
  // With its partner in the second member cancelled, spot 0 counts as matched in the first member
  // alone and joins spot 1 as partial.
  EXPECT_EQ(unm_mark_partial(e.token()), 2);
}

TEST_F(UnmatchTest, CancelAndRestoreUnmatchedSpotsThroughTheirMark) {
  Experiment& e = make();
  e.add_gel({{100, 100}, {200, 100}, {300, 100}, {400, 100}});
  e.add_gel({{100, 100}, {200, 100}, {300, 100}, {400, 100}});
  e.install();
  e.list(1)->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, 3);
  GelSpots* m = e.gels[0].get();
  // Unmatched as well, but cancelled before the command runs, so neither the cancel nor the
  // restore may count or change it.
  m->set[3] = GSP_NORMAL | GSP_CANCELLED;  // cancelled by other means
  CommandRecord c = e.at(0, UNM_CMD_CANCEL_UNMATCHED, 50, 50);
  // A plain click instead of a dragged band: no spot lies at (50, 50), and the command still takes
  // in the spots at 200 and 300.
  dialogs.band = GSP_BAND_CLICK;
  dialogs.yes_answers = {true};
  EXPECT_EQ(cmd_cancel_unmatched(&c), 0);
  EXPECT_EQ(dialogs.messages.back(), "Unmatched spots cancelled = 2");
  EXPECT_EQ(m->set[0], kValid);
  // The cancelled spots carry two marks. The finder bit shows them in the set, and
  // kUnmCancelledUnmatched records who cancelled them, which is what the restore goes by.
  for (int i : {1, 2}) EXPECT_EQ(m->set[i], GSP_NORMAL | GSP_CANCELLED | kUnmFinderBit | kUnmCancelledUnmatched);
  EXPECT_EQ(m->set[3], GSP_NORMAL | GSP_CANCELLED);
  EXPECT_STREQ(m->mGetSetInfo(kUnmFinderSet, nullptr, nullptr), "Unmatched");

  // Only what the cancel cancelled comes back, and loses its mark.
  CommandRecord r = e.at(0, UNM_CMD_RESTORE_UNMATCHED, 50, 50);
  EXPECT_EQ(cmd_restore_unmatched(&r), 0);
  EXPECT_EQ(dialogs.messages.back(), "Unmatched spots restored = 2");
  // The finder bit survives the restore while the cancel mark goes, so a second restore finds
  // nothing and reports 0.
  for (int i : {1, 2}) EXPECT_EQ(m->set[i], kValid | kUnmFinderBit);
  EXPECT_EQ(m->set[3], GSP_NORMAL | GSP_CANCELLED);
  EXPECT_EQ(cmd_restore_unmatched(&r), 0);
  EXPECT_EQ(dialogs.messages.back(), "Unmatched spots restored = 0");

  // A member's unmatched spots are those without a valid master partner;
  // declining the cancel cancels nothing.
  CommandRecord mc = e.at(1, UNM_CMD_CANCEL_UNMATCHED, 50, 50);
  dialogs.yes_answers = {false};
  EXPECT_EQ(cmd_cancel_unmatched(&mc), 0);
  EXPECT_EQ(dialogs.messages.back(), "Unmatched spots cancelled = 0");
  EXPECT_EQ(e.gels[1]->set[0], kValid);
  // The finder has marked the spot before the question is asked, so a "no" leaves the mark in
  // place but the spot valid.
  EXPECT_EQ(e.gels[1]->set[1], kValid | kUnmFinderBit);
}

TEST_F(UnmatchTest, ManualUnmatchAndUnlandmarkInAMemberWindow) {
  Experiment& e = make();
  e.add_gel({{100, 100}, {200, 100}, {300, 100}});
  e.add_gel({{100, 100}, {200, 100}, {300, 100}});
  e.install();
  SpotMatchList* list = e.list(1);
  list->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, 3);
  list->mSetMatch(1, 1, SPOT_MATCH_LANDMARK, 0);
  list->mSetMatch(2, 2, SPOT_MATCH_MANUAL, 0);
  // Replaces the commands that un-matching may start with the counter, so the test sees the
  // request without running a real match.
  FunctionTableEntry rows[] = {{UNM_CMD_AUTO_MATCH_GEL, &unt_count_auto_match, 0, 0, 0},
                               {UNM_CMD_EXTEND_MATCH_ALL, &unt_count_auto_match, 0, 0, 0},
                               {UNM_CMD_SHOW_SYMBOLS, &unt_count_auto_match, 0, 0, 0}};
  fun_table_register(rows, 3);
  // The re-match after removing a landmark depends on this preference, so it is set explicitly.
  user_preferences().gel.no_auto_match = false;
  g_unt_auto_match_runs = 0;

  // The same function serves both commands and goes by the code in the record. Asked to remove a
  // landmark, it refuses the automatic match at this point and leaves it alone.
  CommandRecord un = e.at(1, UNM_CMD_UNLANDMARK, 100, 100);
  EXPECT_EQ(cmd_manual_unmatch(&un), -1);
  EXPECT_EQ(dialogs.alerts.back(), "This is not a landmark spot.");
  EXPECT_EQ(list->mGetMatch(0), 0);

  CommandRecord manual = e.at(1, UNM_CMD_MANUAL_UNMATCH, 100, 100);
  EXPECT_EQ(cmd_manual_unmatch(&manual), 0);
  EXPECT_EQ(list->mGetMatch(0), -1);
  EXPECT_NE(e.gels[1]->set[0] & GSP_MANUALLY_UNMATCHED, 0u) << "an automatic match the user removed";
  EXPECT_EQ(e.experiment_item.audits.back(), "4630/402:member gel 1");
  // A manual match: no mark, no matching again.
  manual.real = {300, 100};
  EXPECT_EQ(cmd_manual_unmatch(&manual), 0);
  EXPECT_EQ(e.gels[1]->set[2] & GSP_MANUALLY_UNMATCHED, 0u);
  EXPECT_EQ(g_unt_auto_match_runs, 0);
  // A landmark: the quiet "Auto Match Gel" runs on the member.
  un.real = {200, 100};
  EXPECT_EQ(cmd_manual_unmatch(&un), 0);
  EXPECT_EQ(list->mGetMatch(1), -1);
  EXPECT_EQ(g_unt_auto_match_runs, 1);
  manual.real = {200, 100};
  EXPECT_EQ(cmd_manual_unmatch(&manual), -1);
  EXPECT_EQ(dialogs.alerts.back(), "This spot is not matched.");

  // Being assigned to a mouse button asks for the match symbols.
  CommandRecord assigned = e.at(1, UNM_CMD_MANUAL_UNMATCH, 0, 0);
  // With this origin the call does not un-match at all; it queues the command that shows the
  // symbols, which fun_cmd_last then returns.
  assigned.origin = MOUSE_ORIGIN_ASSIGNED;
  EXPECT_EQ(cmd_manual_unmatch(&assigned), 0);
  ASSERT_NE(fun_cmd_last(), nullptr);
  EXPECT_EQ(fun_cmd_last()->code, UNM_CMD_SHOW_SYMBOLS);
}

// In the master window one command acts on all members. Spot 0 has automatic matches only and is
// refused. Spot 1 is manual in one member, which is enough to remove its matches in both, the
// automatic one included.
TEST_F(UnmatchTest, ManualUnmatchInTheMasterWindow) {
  Experiment& e = make();
  e.add_gel({{100, 100}, {200, 100}});
  e.add_gel({{100, 100}, {200, 100}});
  e.add_gel({{100, 100}, {200, 100}});
  e.install();
  e.list(1)->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, 3);
  e.list(2)->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, 3);
  e.list(1)->mSetMatch(1, 1, SPOT_MATCH_AUTOMATIC, 3);
  e.list(2)->mSetMatch(1, 1, SPOT_MATCH_MANUAL, 0);
  // Keeps automatic matching off during this test; the preference is shared, so it is put back at
  // the end.
  user_preferences().gel.no_auto_match = true;
  CommandRecord c = e.at(0, UNM_CMD_MANUAL_UNMATCH, 100, 100);
  EXPECT_EQ(cmd_manual_unmatch(&c), -1);
  EXPECT_EQ(dialogs.alerts.back(),
            "Un-match may not be performed.|This command applies only to Landmark or Manual Match spots.");
  c.real = {200, 100};
  EXPECT_EQ(cmd_manual_unmatch(&c), 0);
  EXPECT_EQ(e.list(1)->mGetMatch(1), -1);
  EXPECT_EQ(e.list(2)->mGetMatch(1), -1);
  EXPECT_EQ(e.list(1)->mGetMatch(0), 0);
  user_preferences().gel.no_auto_match = false;
}

TEST_F(UnmatchTest, RemovingAMembersMatches) {
  Experiment& e = make();
  e.add_gel({{100, 100}, {200, 100}, {300, 100}});
  e.add_gel({{100, 100}, {200, 100}, {300, 100}});
  e.install();
  SpotMatchList* list = e.list(1);
  list->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, 3);
  list->mSetMatch(1, 1, SPOT_MATCH_LANDMARK, 0);
  list->mSetMatch(2, 2, SPOT_MATCH_MANUAL, 0);
  // Set up for the last check: removing all matches also has to wipe the note that the user
  // un-matched this spot by hand.
  e.gels[1]->set[0] |= GSP_MANUALLY_UNMATCHED;
  // In the master window the command does not apply.
  CommandRecord master = e.at(0, UNM_CMD_REMOVE_AUTO_MATCHES, 0, 0);
  EXPECT_EQ(cmd_remove_auto_matches(&master), -1);
  CommandRecord autos = e.at(1, UNM_CMD_REMOVE_AUTO_MATCHES, 0, 0);
  EXPECT_EQ(cmd_remove_auto_matches(&autos), -1) << "closed";
  edits.answers = {kSpotEditYes};
  EXPECT_EQ(cmd_remove_auto_matches(&autos), 0);
  EXPECT_EQ(list->mGetMatch(0), -1);
  // The landmark and the manual match survive, since this command removes automatic matches alone.
  EXPECT_EQ(list->mGetMatch(1), 1);
  EXPECT_EQ(list->mGetMatch(2), 2);
  EXPECT_EQ(e.experiment_item.audits.back(), "4620/402:member gel 1");

  CommandRecord all = e.at(1, UNM_CMD_REMOVE_ALL_MATCHES, 0, 0);
  // A "no" returns -1 like a closed question, but also reports that nothing was removed.
  edits.answers = {kSpotEditNo};
  EXPECT_EQ(cmd_remove_all_matches(&all), -1);
  EXPECT_EQ(dialogs.messages.back(), "No matches removed");
  EXPECT_EQ(list->mGetMatch(1), 1);
  edits.answers = {kSpotEditYes};
  EXPECT_EQ(cmd_remove_all_matches(&all), 0);
  EXPECT_EQ(edits.asked.back(), "REMOVE ALL MATCHES AND LANDMARKS. Proceed ?");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list->mGetMatch(i), -1);
  EXPECT_EQ(e.gels[1]->set[0] & GSP_MANUALLY_UNMATCHED, 0u);
}

TEST_F(UnmatchTest, GoingFromAMemberSpotToItsMasterPartner) {
  Experiment& e = make();
  e.add_gel({{100, 100}, {200, 100}});
  e.add_gel({{110, 105}, {210, 105}});
  e.install();
  // Master spot 1 is paired with member spot 0. The differing numbers show that the jump looks up
  // the partner instead of reusing the index of the clicked spot.
  e.list(1)->mSetMatch(1, 0, SPOT_MATCH_AUTOMATIC, 3);
  CommandRecord c = e.at(1, UNM_CMD_GOTO_MASTER, 110, 105);
  EXPECT_EQ(cmd_goto_match(&c), 0);
  EXPECT_EQ(unm_state().remembered_window, e.windows[1].get());
  EXPECT_EQ(unm_state().last_target_window, e.windows[0].get());
  EXPECT_EQ(unm_state().last_target_spot, 1);
  c.real = {210, 105};
  EXPECT_EQ(cmd_goto_match(&c), -1);
  EXPECT_EQ(dialogs.errors.back(), "This spot is not matched");
  // Back from the master: the remembered window is not in the master
  // window's group, so there is nowhere to go.
  CommandRecord back = e.at(0, UNM_CMD_GOTO_MASTER, 200, 100);
  // Forgets the first jump; otherwise its target window would still be stored and the null check
  // below would fail.
  unm_reset_state();
  EXPECT_EQ(cmd_goto_match(&back), 0);
  EXPECT_EQ(unm_state().last_target_window, nullptr);
}

}  // namespace
