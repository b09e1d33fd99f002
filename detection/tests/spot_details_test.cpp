/*
 * Compares the texts, counts and answers that the spot detail functions give with exact expected
 * values. The tests build a few spots in memory, call one function and check the whole string or
 * number, so a changed space or line order fails. Alerts and questions go to a recording Dialogs
 * object instead of the screen. The experiment form reads its member gels through a globally
 * installed match view, so the last test keeps a stub installed while it formats.
 */
#include "detection/spot_details.h"

#include <gtest/gtest.h>

#include "detection/spot_match_view.h"
#include "detection/tests/spot_tools_fixture.h"
#include "shell/context_check.h"

namespace {

using sptest::Spot;
class SpotDetails : public sptest::SpotToolsTest {};

// The values all differ, so a column printed in the wrong place shows up in the text. The result
// is empty when make_spots fails, and callers must test it before use.
GelSpotsPtr one_spot(uint32_t set) {
  Spot s{123.4f, 456.7f, 3.25f, 4.5f, 1000, 45945.9f, set, 73};
  GelSpotsPtr gs = sptest::make_spots({s});
  if (!gs) return gs;
  gs->Mr[0] = 25000.5f;
  gs->pI[0] = 6.5f;
  gs->sspnum[0] = 17;
  gs->comb_link[0] = 0;
  gs->lappct[0] = 12;
  gs->xlocval[0] = 3;
  gs->ylocval[0] = 4;
  gs->fitval[0] = 88;
  return gs;
}

TEST_F(SpotDetails, WholeTextByteForByte) {
  GelSpotsPtr gs = one_spot(GSP_NORMAL | GSP_LOW_QUANTITY | GSP_VALID);
  ASSERT_TRUE(gs);
  // The low quantity line prints this constant. The set word 0x421 has bits 0, 5 and 10, and low
  // quantity is bit 5, hence slot 5.
  gs->setcons[5] = 250;
  const std::string body =
      "Mr   25000.50    pI       6.50\n"
      "xcrd    123.4    ycrd    456.7\n"
      "xsig    3.250    ysig    4.500\n"
      "peak  1000.000 OD/iu2   \n"
      "quan  45945.9 OD   added dpm      0.0\n\n"
      "comb_link   0 match_link  -1 match_code  \n"
      "sets: (421)\n"
      "    normal\n"
      "    low quantity 250.00\n"
      "    valid\n";
  EXPECT_EQ(gsp_spot_details_text(gs.get(), 0, false),
            "Spot Details. ssp 17 index 0\n\n" + body + "quality  73\n");
  // The long form puts its extra values before the quality, which then shares a line with fitval.
  EXPECT_EQ(gsp_spot_details_text(gs.get(), 0, true), "Spot Details. ssp 17 index 0\n\n" + body +
                                                          "lappct  12    xlocval   3    ylocval   4\n"
                                                          "fitval  88    quality  73\n");
}

TEST_F(SpotDetails, SetLinesFollowTheSetWord) {
  struct Case {
    uint32_t set;
    const char* sets;
  } cases[] = {
      {0, "sets: (0)\nquality  73\n"},
      // Both markers are named on their own; the combined "Mr,pI" of set 32
      // is no line.
      {GSP_MR_MARKER | GSP_PI_MARKER, "sets: (60000)\n    Mr marker\n    pI marker\nquality  73\n"},
      {GSP_SATURATED, "sets: (1000)\n    saturated\nquality  73\n"},
  };
  for (const Case& c : cases) {
    GelSpotsPtr gs = one_spot(c.set);
    ASSERT_TRUE(gs);
    std::string text;
    gsp_format_spot_details(text, gs.get(), 0, false);
    const std::size_t at = text.find("sets: (");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at), c.sets) << std::hex << c.set;
    // The capitalised form in brackets belongs to another part of the text than the set line
    // "saturated", so both places are checked.
    EXPECT_EQ(text.find("(Saturated)") != std::string::npos, (c.set & GSP_SATURATED) != 0);
  }
}

TEST_F(SpotDetails, SetNamesAppendedFromBitZeroUp) {
  GelSpotsPtr gs = one_spot(GSP_NORMAL | GSP_VALID | GSP_ANNOTATED);
  ASSERT_TRUE(gs);
  std::string text = "sets: ";
  gsp_append_set_names(text, gs.get(), 0, 0);
  EXPECT_EQ(text, "sets: ");
  // A name needs its bit both in the mask and on the spot: cancelled is in the mask but not on the
  // spot, so it is left out.
  gsp_append_set_names(text, gs.get(), 0, GSP_VALID | GSP_ANNOTATED | GSP_CANCELLED);
  EXPECT_EQ(text, "sets: valid, annotated");
  gs->set_display_name[0] = "Favourites";  // set 19
  text.clear();
  // With all bits in the mask the spot's three sets are named, and the display name now stands in
  // place of "annotated".
  gsp_append_set_names(text, gs.get(), 0, ~0u);
  EXPECT_EQ(text, "normal, valid, Favourites");
  EXPECT_EQ(gsp_set_mask_name(0), "");
  EXPECT_EQ(gsp_set_mask_name(GSP_LOW_QUALITY | GSP_CANCELLED), "low quality");
}

TEST_F(SpotDetails, CountsInARealBoxIncludeTheBorders) {
  GelSpotsPtr gs = sptest::make_spots({{100, 100}, {200, 200}, {300, 300}, {200, 250, 2, 2, 100, 0, GSP_CANCELLED}});
  ASSERT_TRUE(gs);
  const Crdbox box{{100, 100}, {200, 250}};
  // (100,100) and (200,200) count and (300,300) is outside. The cancelled spot at (200,250) lies
  // on the corner and joins when its set is added to the mask.
  EXPECT_EQ(gsp_count_in_real_box(gs.get(), box, GSP_VALID), 2);
  EXPECT_EQ(gsp_count_in_real_box(gs.get(), box, GSP_VALID | GSP_CANCELLED), 3);
}

TEST_F(SpotDetails, MarkNotices) {
  sptest::Dialogs dialogs;
  // Spot 0 is added but not flagged and raises no notice; spot 1 is both, and its notice then
  // names both marks.
  GelSpotsPtr gs = sptest::make_spots({{10, 10, 2, 2, 1, 1, GSP_VALID | GSP_ADDED},
                                       {20, 20, 2, 2, 1, 1, GSP_VALID | GSP_MANUALLY_FLAGGED | GSP_ADDED},
                                       {30, 30, 2, 2, 1, 1, GSP_COMBINED},
                                       {40, 40, 2, 2, 1, 1, GSP_VALID | GSP_MR_MARKER | GSP_REFERENCE_DSN}});
  ASSERT_TRUE(gs);
  EXPECT_EQ(gsp_notify_flag_mark(gs.get(), 0), 0);
  EXPECT_EQ(gsp_notify_combined_mark(gs.get(), 0), 0);
  EXPECT_EQ(gsp_notify_protected_mark(gs.get(), 0, nullptr), 0);
  EXPECT_TRUE(dialogs.alerts.empty());
  EXPECT_EQ(gsp_notify_flag_mark(gs.get(), 1), 1);
  EXPECT_EQ(gsp_notify_combined_mark(gs.get(), 2), 1);
  // Without a window the marked spot is answered for, and nothing shows.
  EXPECT_EQ(gsp_notify_protected_mark(gs.get(), 3, nullptr), 1);
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"This spot is marked:\n  flag\n  added",
                                                       "This spot is marked:\n  combined"}));
  // 0xC1E0000 has bits 17 to 20, 26 and 27 set: six marks, six lines, from the lowest bit up.
  EXPECT_EQ(gsp_protected_mark_text(0xC1E0000),
            "This spot is marked:\n  Mr\n  pI\n  annotated\n  AnalySet\n  ref SSP\n  ref DSN");
  EXPECT_EQ(gsp_protected_mark_text(GSP_ANNOTATED), "This spot is marked:\n  annotated");
}

TEST_F(SpotDetails, ConfirmInBox) {
  sptest::Dialogs dialogs;
  const Crdbox box{{1, 1}, {5, 5}};
  // One answer is queued for two questions, so the second call gets none.
  dialogs.yes_answers = {true};
  EXPECT_TRUE(gsp_confirm_in_box(nullptr, nullptr, box, "cancel low quantity spots\n", nullptr));
  // A closed question is no Yes.
  EXPECT_FALSE(gsp_confirm_in_box(nullptr, nullptr, box, "cancel low quantity spots\n", nullptr));
  EXPECT_EQ(dialogs.questions, (std::vector<std::string>{"Confirm cancel low quantity spots\n in box?",
                                                          "Confirm cancel low quantity spots\n in box?"}));
}

TEST_F(SpotDetails, ProtectedMask) {
  // The unsigned shift drops the top bit and leaves 0, which ends the loop after 32 single-bit
  // words.
  for (uint32_t bit = 1; bit; bit <<= 1) {
    const bool expected = bit == GSP_COMBINED || (bit & kGspProtectedMask);
    EXPECT_EQ(gsp_is_protected(bit | GSP_VALID), expected) << std::hex << bit;
  }
}

// The experiment form: the master's lines for every member gel.
struct MatchViewStub : GspMatchView {
  GelSpots* member = nullptr;
  // The stub's own address serves as a non-null handle for the list; the stub never looks behind
  // it.
  SpotMatchList* list = reinterpret_cast<SpotMatchList*>(this);
  int level = 1;
  MatchViewStub() { gsp_set_match_view(this); }
  ~MatchViewStub() override { gsp_set_match_view(nullptr); }
  int mMemberCount(MatchSet*) override { return 2; }
  // Member 1 alone has spots and a list. The other member yields the "not matched to gel" line
  // with an empty name.
  GelSpots* mMemberSpots(MatchSet*, int n) override { return n == 1 ? member : nullptr; }
  SpotMatchList* mMemberMatchList(MatchSet*, int n) override { return n == 1 ? list : nullptr; }
  int mTreeLevel(MatchSet*) override { return level; }
  // Master spot 0 and member spot 1 are partners, and the reverse lookup must stay the inverse of
  // this one.
  int mGetMatch(SpotMatchList*, int i) override { return i == 0 ? 1 : -1; }
  int mGetReverseMatch(SpotMatchList*, int j) override { return j == 1 ? 0 : -1; }
  char mGetMatchSymbol(SpotMatchList*, int) override { return 'A'; }
};

TEST_F(SpotDetails, ExperimentFormOfTheMaster) {
  MatchViewStub view;
  GelSpotsPtr master = one_spot(GSP_VALID | GSP_REFERENCE_SSP);
  GelSpotsPtr member = sptest::make_spots({{5, 5}, {50, 60, 2, 2, 10, 1234.5f, GSP_VALID | GSP_SATURATED}});
  ASSERT_TRUE(master && member);
  std::snprintf(member->name, sizeof member->name, "%s", "gel B");
  view.member = member.get();
  CommandContext c{};
  c.master_spots = master.get();
  c.gel_spots = master.get();
  std::string text = gsp_experiment_spot_details_text(&c, master.get(), 0, false);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Spot Details. ssp 17R index 0\n");
  EXPECT_NE(text.find("quality  73\nmatch to gel gel B - mt 1 rmt 0 cod A 1234.5 OD Saturated\n"
                      "not matched to gel \n"),
            std::string::npos)
      << text;
  // At level 2 the match line ends after the code, without quantity and saturation.
  view.level = 2;
  text = gsp_experiment_spot_details_text(&c, master.get(), 0, false);
  EXPECT_NE(text.find("match to gel gel B - mt 1 rmt 0 cod A\n"), std::string::npos) << text;

  // A member's spot: its master partner's SSP number, or none.
  c.master_matches = view.list;
  text = gsp_experiment_spot_details_text(&c, member.get(), 1, false);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Spot Details. ssp 17R index 1\n");
  // Member spot 0 has no partner, so the reverse match of -1 gives empty brackets.
  text = gsp_experiment_spot_details_text(&c, member.get(), 0, false);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Spot Details. ssp () index 0\n");
}

}  // namespace
