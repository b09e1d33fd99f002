// Combining, uncombining, cancelling and restoring spots on test gels.
#include <gtest/gtest.h>

#include "matching/tests/unmatch_fixture.h"

namespace {

using unmtest::Experiment;
using unmtest::UnmatchTest;

// The tests compare whole flag words with this, so a leftover GSP_COMBINED or GSP_CANCELLED fails
// them even though the spot is valid again.
constexpr uint32_t kValid = GSP_NORMAL | GSP_VALID;

// Runs the spot commands without a user. The band and the answers are set beforehand through
// dialogs and edits, and the messages, alerts and questions are read back from them afterwards.
class SpotCombine : public UnmatchTest {
 protected:
  // One gel outside any experiment's matches: a master without members.
  GelSpots* gel(const std::vector<sptest::Spot>& spots) {
    // The spots go in before install(). The returned pointer is borrowed from the experiment. A
    // test that calls gel() again must also build new command records, since at() goes through the
    // current experiment.
    Experiment& e = make();
    e.add_gel(spots);
    e.install();
    return e.gels[0].get();
  }
  // The band stays set until a test changes it, so several commands in a row can run on the same
  // box.
  void box(float x0, float y0, float x1, float y1) {
    dialogs.band = GSP_BAND_BOX;
    dialogs.band_box = {{x0, y0}, {x1, y1}};
  }
  CommandRecord at(int32_t code, float x, float y) { return experiment->at(0, code, x, y); }
  // Reads the last error, so it may be called only after a command has reported one; back() on an
  // empty list is undefined.
  const std::string& error() { return dialogs.errors.back(); }
};

TEST_F(SpotCombine, CombineAsksForTheTargetAndCombinesOnTheSecondRun) {
  GelSpots* gs = gel({{100, 100, 2, 2, 10, 30}, {110, 100, 2, 2, 10, 50}, {400, 400}});
  // The command is registered because this test goes through the command table, where the hook
  // between the two runs takes part. The other tests call the command functions directly.
  FunctionTableEntry rows[] = {{CMB_CMD_COMBINE, &cmd_combine, 0, 0, 0}};
  fun_table_register(rows, 1);
  box(90, 90, 120, 110);
  // The first run returns 0 although nothing is combined yet: asking for the target counts as
  // success. The third spot, at 400, lies outside the box, so the message speaks of 2 spots.
  EXPECT_EQ(fun_exec_cmd(CMB_CMD_COMBINE, experiment->windows[0].get(), nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr), 0);
  EXPECT_EQ(dialogs.messages.back(), "COMBINE: 2 valid spots in box. Select target spot.");
  EXPECT_TRUE(cmb_pending().hook_installed);
  EXPECT_EQ(gs->set[0], kValid) << "nothing changes before the target is known";
  // The target click: the hook marks this run as the second step.
  Imgloc click{0, 0};
  CommandRecord* queued = nullptr;
  // Filling queues the record and fun_cmd_take() hands it back, so the test can set its position
  // before executing it.
  ASSERT_EQ(fun_cmd_fill(CMB_CMD_COMBINE, experiment->windows[0].get(), &click, FUN_ORIGIN_PROGRAM, nullptr, nullptr,
                         nullptr, 0),
            0);
  queued = fun_cmd_take();
  ASSERT_NE(queued, nullptr);
  // The click need not hit a spot exactly: (108, 101) is about 2.2 from spot 1 and about 8.1 from
  // spot 0, so spot 1 becomes the target.
  queued->real = {108, 101};
  EXPECT_EQ(fun_execute(queued), 0);
  EXPECT_FALSE(cmb_pending().hook_installed);
  // The target stays valid and links to itself, while the member loses GSP_VALID and links to the
  // target.
  EXPECT_EQ(gs->set[1], kValid | GSP_COMBINED);
  EXPECT_EQ(gs->comb_link[1], 1);
  EXPECT_EQ(gs->set[0], GSP_NORMAL | GSP_COMBINED);
  EXPECT_EQ(gs->comb_link[0], 1);
  // The target carries the sum of both quantities, 30 + 50 = 80.
  EXPECT_FLOAT_EQ(gs->bstdpm[1], 80);
  // The audit entry names the box of the first run, not the point clicked in the second.
  EXPECT_EQ(experiment->items[0]->audits.back(), "4650/401:Box: (90.0, 90.0) - (120.0, 110.0)");
  EXPECT_EQ(gs->set[2], kValid);
}

TEST_F(SpotCombine, TheQuietCombineTakesTheLargestSpot) {
  GelSpots* gs = gel({{100, 100, 2, 2, 10, 30}, {110, 100, 2, 2, 10, 50}});
  box(90, 90, 120, 110);
  // The quiet code asks for no target: spot 1 with 50 beats spot 0 with 30, and one run is enough.
  CommandRecord c = at(CMB_CMD_COMBINE_QUIET, 90, 90);
  EXPECT_EQ(cmd_combine(&c), 0);
  EXPECT_TRUE(edits.asked.empty());
  EXPECT_EQ(gs->comb_link[0], 1);
  EXPECT_FLOAT_EQ(gs->bstdpm[1], 80);
  // Uncombining by a click on the target gives both spots back their own quantity.
  dialogs.band = GSP_BAND_CLICK;
  CommandRecord u = at(CMB_CMD_UNCOMBINE, 110, 100);
  EXPECT_EQ(cmd_uncombine(&u), 0);
  EXPECT_EQ(dialogs.messages.back(), "2 spots un-combined.");
  EXPECT_EQ(gs->set[0], kValid);
  EXPECT_EQ(gs->set[1], kValid);
  // The expected figure comes from the spot's own gaussian, so nothing of the combined 80 may
  // remain.
  EXPECT_FLOAT_EQ(gs->bstdpm[1], gsp_gaussian_quantity(gs, 1));
  // The same click now lands on an ordinary spot, so repeating the command is refused.
  EXPECT_EQ(cmd_uncombine(&u), -1);
  EXPECT_EQ(error(), "This is not a combined spot.");
}

TEST_F(SpotCombine, CombineRefusesWhatItMayNotMerge) {
  const uint32_t target = kValid | GSP_COMBINED;
  // The seventh value of a spot replaces its default flags. An annotated spot and an MR marker
  // both count as database spots, so one of each already makes more than one.
  struct Case {
    std::vector<sptest::Spot> spots;
    const char* refusal;
  } cases[] = {
      {{{100, 100}, {110, 100, 2, 2, 10, 0, kValid | GSP_SATURATED}}, "Combine not allowed with saturated spot."},
      {{{100, 100}, {110, 100, 2, 2, 10, 0, kValid | GSP_LASSO}}, "Combine not allowed with lasso spot."},
      {{{100, 100, 2, 2, 10, 0, kValid | GSP_ANNOTATED}, {110, 100, 2, 2, 10, 0, kValid | GSP_MR_MARKER}},
       "The box encloses more than 1 database spot; can't combine"},
      {{{100, 100, 2, 2, 10, 0, kValid | GSP_ANNOTATED}, {110, 100, 2, 2, 10, 0, target}},
       "The box encloses a DB spot and a combine target; can't combine"},
      {{{100, 100, 2, 2, 10, 0, target}, {110, 100, 2, 2, 10, 0, target}},
       "The box encloses more than 1 combine target; can't combine"},
      {{{100, 100}}, "The box encloses fewer than 2 spots; can't combine"},
  };
  for (const Case& k : cases) {
    GelSpots* gs = gel(k.spots);
    // The flags are copied before the command so that a refusal which had already altered a spot
    // would show.
    std::vector<uint32_t> before(gs->set, gs->set + gs->totspots);
    box(90, 90, 120, 110);
    CommandRecord c = at(CMB_CMD_COMBINE, 90, 90);
    EXPECT_EQ(cmd_combine(&c), -1) << k.refusal;
    EXPECT_EQ(error(), k.refusal);
    EXPECT_EQ(std::vector<uint32_t>(gs->set, gs->set + gs->totspots), before) << "a refusal changes nothing";
  }
  gel({{100, 100}, {110, 100}});
  // A click in place of a box is reported as an alert, unlike the refusals above, which are read
  // from the errors.
  dialogs.band = GSP_BAND_CLICK;
  CommandRecord c = at(CMB_CMD_COMBINE, 90, 90);
  EXPECT_EQ(cmd_combine(&c), -1);
  EXPECT_EQ(dialogs.alerts.back(), "The combine box is too small; can't combine.");
}

TEST_F(SpotCombine, CombineQuestionsAsTheirTextsGive) {
  // A database spot offered as the target; declining leaves one spot.
  GelSpots* gs = gel({{100, 100, 2, 2, 10, 30, kValid | GSP_ANNOTATED}, {110, 100, 2, 2, 10, 50}});
  box(90, 90, 120, 110);
  CommandRecord c = at(CMB_CMD_COMBINE, 90, 90);
  // Answers are used up in order, one for a question. No takes the database spot out of the
  // combination, which leaves spot 1 alone and so too few spots.
  edits.answers = {kSpotEditNo};
  EXPECT_EQ(cmd_combine(&c), -1);
  EXPECT_EQ(edits.asked.back(), "Do you want to use the database spot\nas the new combine target?");
  EXPECT_EQ(error(), "The box encloses fewer than 2 spots; can't combine");
  edits.answers = {kSpotEditYes};
  EXPECT_EQ(cmd_combine(&c), 0);
  EXPECT_EQ(dialogs.messages.back(), "Combine using database spot as combine target");
  // The database spot becomes the target although its 30 is less than the 50 of spot 1: the answer
  // decides here, not the quantity.
  EXPECT_EQ(gs->comb_link[1], 0);
  EXPECT_EQ(gs->set[0], kValid | GSP_ANNOTATED | GSP_COMBINED);

  // An existing target: combine the new spots into it?
  gs = gel({{100, 100, 2, 2, 10, 30, kValid | GSP_COMBINED}, {105, 100}, {110, 100}});
  // The flag alone does not make a target; its link must point to itself, as a real combine leaves
  // it.
  gs->comb_link[0] = 0;
  box(90, 90, 120, 110);
  c = at(CMB_CMD_COMBINE, 90, 90);
  // Two answers serve the two runs below. Closing the question ends the first with nothing
  // combined; Yes in the second links the new spots to spot 0.
  edits.answers = {kSpotEditClosed, kSpotEditYes};
  EXPECT_EQ(cmd_combine(&c), -1);
  EXPECT_EQ(edits.asked.back(), "Do you want to combine the new spots\ninto the existing combine target?\n");
  EXPECT_EQ(error(), "No spots have been combined.");
  EXPECT_EQ(cmd_combine(&c), 0);
  EXPECT_EQ(dialogs.messages.back(), "Combine using previous combine target");
  EXPECT_EQ(gs->comb_link[2], 0);

  // Keep spots: the un-keep question counts the spots beside the target.
  gs = gel({{100, 100, 2, 2, 10, 30, kValid | kCmbKeep},
            {105, 100, 2, 2, 10, 30, kValid | kCmbKeep},
            {110, 100, 2, 2, 10, 50}});
  box(90, 90, 120, 110);
  CommandRecord q = at(CMB_CMD_COMBINE_QUIET, 90, 90);
  // No leaves both keep spots out, so spot 2 remains alone. The quiet command still asks this
  // question, although it picks the target itself.
  edits.answers = {kSpotEditNo};
  EXPECT_EQ(cmd_combine(&q), -1);
  EXPECT_EQ(edits.asked.back(), "The box encloses 2 'keep' spots.\nDo you want to un-keep the non-target spots?\n");
  EXPECT_EQ(error(), "The box encloses fewer than 2 spots; can't combine");
  edits.answers = {kSpotEditYes};
  EXPECT_EQ(cmd_combine(&q), 0);
  // After Yes both former keep spots have lost the keep flag and are members of spot 2, the
  // largest with 50.
  for (int i : {0, 1}) {
    EXPECT_EQ(gs->set[i] & kCmbKeep, 0u);
    EXPECT_EQ(gs->comb_link[i], 2);
  }
}

TEST_F(SpotCombine, IncludingAlreadyCombinedSpotsRelinksThemAndRecomputesTheOldTarget) {
  // Spots 0 and 1 are combined into 1 (at 300); spot 0 lies in the new box.
  GelSpots* gs = gel({{100, 100, 2, 2, 10, 0, GSP_NORMAL | GSP_COMBINED},
                      {300, 100, 2, 2, 10, 0, kValid | GSP_COMBINED},
                      {300, 120, 2, 2, 10, 0, GSP_NORMAL | GSP_COMBINED},
                      {110, 100, 2, 2, 10}});
  for (int i : {0, 1, 2}) gs->comb_link[i] = 1;
  // The four spots have the same shape and so the same quantity. The old target is then given
  // three shares, for spots 0, 1 and 2.
  for (int i = 0; i < 4; ++i) gs->bstdpm[i] = gsp_gaussian_quantity(gs, i);
  const float one = gsp_gaussian_quantity(gs, 0);
  gs->bstdpm[1] = 3 * one;
  box(90, 90, 120, 110);
  CommandRecord c = at(CMB_CMD_COMBINE_QUIET, 90, 90);
  // Button answers are counted from 0, so this one includes the spot in the new combination.
  edits.answers = {0};
  EXPECT_EQ(cmd_combine(&c), 0);
  EXPECT_EQ(edits.asked.front(),
            "The box encloses 1 already-combined spot.[Include In\nNew Combination][Leave\nAs Is]");
  EXPECT_EQ(gs->comb_link[0], 3);
  // Spot 0 moves from one sum to the other: target 3 holds spots 0 and 3, and target 1 falls from
  // three shares to two, for spots 1 and 2.
  EXPECT_FLOAT_EQ(gs->bstdpm[3], 2 * one);
  EXPECT_FLOAT_EQ(gs->bstdpm[1], 2 * one) << "the old target keeps only what stays in it";

  // Uncombining a box that holds a member but not its target does nothing for it.
  box(290, 110, 310, 130);
  CommandRecord u = at(CMB_CMD_UNCOMBINE, 290, 110);
  EXPECT_EQ(cmd_uncombine(&u), 0);
  EXPECT_EQ(dialogs.messages.back(), "0 spots un-combined.");
  EXPECT_EQ(gs->set[2] & GSP_COMBINED, GSP_COMBINED);
}

TEST_F(SpotCombine, DissolvingTheCombinationOfSpotZeroLeavesOtherSpotsAlone) {
  // A link of 0 is the target spot 0 only for combined spots.
  GelSpots* gs = gel({{100, 100, 2, 2, 10, 0, kValid | GSP_COMBINED},
                      {105, 100, 2, 2, 10, 0, GSP_NORMAL | GSP_COMBINED},
                      {400, 400, 2, 2, 10, 0, GSP_NORMAL | GSP_CANCELLED}});
  gs->comb_link[0] = gs->comb_link[1] = 0;
  gs->comb_link[2] = 0;
  // The area starts as a single point and is widened by the call to take in the dissolved spots,
  // here as far as x = 105.
  Crdbox area{{100, 100}, {100, 100}};
  EXPECT_EQ(gsp_dissolve_combination(gs, 0, &area, false), 2);
  EXPECT_EQ(gs->set[2], GSP_NORMAL | GSP_CANCELLED);
  EXPECT_FLOAT_EQ(area.last.x, 105);
  // Spot 2 has a link of 0 but no GSP_COMBINED, so the link must not be followed.
  EXPECT_EQ(gsp_dissolve_combination(gs, 2, &area, false), 0) << "a spot in no combination";
}

TEST_F(SpotCombine, CancelAndRestoreByClickAndByBox) {
  // The steps below share this gel and build on one another's results, so their order matters.
  GelSpots* gs = gel({{100, 100, 2, 2, 10, 0, kValid | GSP_COMBINED},
                      {105, 100, 2, 2, 10, 0, GSP_NORMAL | GSP_COMBINED},
                      {300, 100, 2, 2, 10, 0, kValid | GSP_ANNOTATED},
                      {500, 100}});
  gs->comb_link[0] = gs->comb_link[1] = 0;
  dialogs.band = GSP_BAND_CLICK;
  // A database spot is never cancelled.
  CommandRecord c = at(CMB_CMD_CANCEL_SPOTS, 300, 100);
  EXPECT_EQ(cmd_cancel_spots(&c), -1);
  EXPECT_EQ(dialogs.alerts.back(), "This spot can not be cancelled.\nIt is marked: annotated");
  EXPECT_EQ(error(), "No spots have been cancelled.");
  // A combined target: the whole combination goes.
  c.real = {100, 100};
  edits.answers = {kSpotEditYes};
  EXPECT_EQ(cmd_cancel_spots(&c), 0);
  EXPECT_EQ(edits.asked.back(), "This spot is combined.|Do you want to cancel it ?");
  EXPECT_EQ(dialogs.messages.back(), "2 spots cancelled.");
  // Cancelling also dissolves the combination: neither spot keeps GSP_COMBINED.
  EXPECT_EQ(gs->set[0], GSP_NORMAL | GSP_CANCELLED);
  EXPECT_EQ(gs->set[1], GSP_NORMAL | GSP_CANCELLED);
  EXPECT_EQ(experiment->items[0]->audits.back(), "4640/401:Spot: (100.0, 100.0)");

  // Restoring a valid spot by click: the alert, then 0 spots restored.
  CommandRecord r = at(CMB_CMD_RESTORE_SPOTS, 500, 100);
  EXPECT_EQ(cmd_restore_spots(&r), 0);
  EXPECT_EQ(dialogs.alerts.back(), "The spot selected is already active.");
  EXPECT_EQ(dialogs.messages.back(), "0 spots restored.");
  r.real = {100, 100};
  // A click restores one spot. Spot 1 was cancelled together with it but stays cancelled, and the
  // combination is not rebuilt.
  EXPECT_EQ(cmd_restore_spots(&r), 0);
  EXPECT_EQ(dialogs.messages.back(), "1 spot restored.");
  EXPECT_EQ(gs->set[0], kValid);
  // The box covers the four spots, but spot 1 is the only one still cancelled, hence a count of 1.
  box(90, 90, 600, 110);
  EXPECT_EQ(cmd_restore_spots(&r), 0);
  EXPECT_EQ(dialogs.messages.back(), "1 spot restored.");
  dialogs.band = GSP_BAND_CANCELLED;
  EXPECT_EQ(cmd_restore_spots(&r), -1);
  EXPECT_EQ(error(), "No spots have been restored.");

  // A box over everything: the database question, the confirmation, and
  // every valid spot but the database spot cancelled.
  box(90, 90, 600, 110);
  // Button 1 is Stop, and the command then fails. Button 0 below goes on to a separate yes/no
  // confirmation, answered through yes_answers.
  edits.answers = {1};
  EXPECT_EQ(cmd_cancel_spots(&c), -1);
  EXPECT_EQ(edits.asked.back(),
            "The cancel box encloses 1 database spot\nwhich will not be cancelled..[Continue][Stop]");
  edits.answers = {0};
  dialogs.yes_answers = {true};
  EXPECT_EQ(cmd_cancel_spots(&c), 0);
  EXPECT_EQ(dialogs.questions.back(), "Confirm cancel all crosshairs in box?");
  // The three are spots 0, 1 and 3; spot 2 is the database spot and keeps its flags.
  EXPECT_EQ(dialogs.messages.back(), "3 spots cancelled.");
  EXPECT_EQ(gs->set[2], kValid | GSP_ANNOTATED);
  EXPECT_EQ(gs->set[3], GSP_NORMAL | GSP_CANCELLED);
}

TEST_F(SpotCombine, CancellingInAnExperimentRemovesTheMatches) {
  Experiment& e = make();
  e.add_gel({{100, 100}, {200, 100}});
  e.add_gel({{100, 100}, {200, 100}});
  e.install();
  // The two matches are checked from opposite ends: spot 0 is cancelled in the first gel and
  // looked up with mGetMatch(), spot 1 in the second gel with mGetReverseMatch(). In both
  // directions -1 means no match.
  e.list(1)->mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
  e.list(1)->mSetMatch(1, 1, SPOT_MATCH_AUTOMATIC, 3);
  dialogs.band = GSP_BAND_CLICK;
  CommandRecord master = e.at(0, CMB_CMD_CANCEL_SPOTS, 100, 100);
  EXPECT_EQ(cmd_cancel_spots(&master), 0);
  EXPECT_EQ(e.list(1)->mGetMatch(0), -1);
  CommandRecord member = e.at(1, CMB_CMD_CANCEL_SPOTS, 200, 100);
  EXPECT_EQ(cmd_cancel_spots(&member), 0);
  EXPECT_EQ(e.list(1)->mGetReverseMatch(1), -1);
  EXPECT_EQ(dialogs.messages.back(), "1 spot cancelled.");
}

TEST_F(SpotCombine, ABoxCancelCountsEverySpotOfACancelledCombination) {
  GelSpots* gs = gel({{100, 100, 2, 2, 10, 0, kValid | GSP_COMBINED},
                      {105, 100, 2, 2, 10, 0, GSP_NORMAL | GSP_COMBINED},
                      {110, 100, 2, 2, 10, 0, GSP_NORMAL | GSP_COMBINED},
                      {300, 100}});
  for (int i : {0, 1, 2}) gs->comb_link[i] = 0;
  box(90, 90, 120, 110);
  CommandRecord c = at(CMB_CMD_CANCEL_SPOTS, 90, 90);
  // Stopping at the question must leave the combination whole, which the check of spot 0 confirms.
  edits.answers = {2};  // Stop
  EXPECT_EQ(cmd_cancel_spots(&c), -1);
  EXPECT_EQ(edits.asked.back(),
            "The cancel box encloses 2 combined spots.\n[Un-combine\nand\nCancel][Leave as is][Stop]");
  EXPECT_EQ(gs->set[0], kValid | GSP_COMBINED);
  // The first button un-combines and cancels. The question spoke of 2 combined spots, but the
  // final message counts 3, since the target goes with its two members.
  edits.answers = {0};
  dialogs.yes_answers = {true};
  EXPECT_EQ(cmd_cancel_spots(&c), 0);
  EXPECT_EQ(dialogs.messages.back(), "3 spots cancelled.");
  for (int i : {0, 1, 2}) EXPECT_EQ(gs->set[i], GSP_NORMAL | GSP_CANCELLED);
  EXPECT_EQ(gs->set[3], kValid);
}

}  // namespace
