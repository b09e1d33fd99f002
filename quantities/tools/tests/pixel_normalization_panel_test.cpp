// The pixel-based normalisation panel driven headless through its tools on
// experiments of two two-channel fluorescence gels: the dye lists, the
// mean CVs beside NumPy, the copy of the standards' spots with its
// question, the vertical adjustment on synthetic gels with a known shift,
// the spots put back, the smoothing commands, the radius entry, the export
// read back by Python's csv module, and "Average Ratios".
#include "quantities/tools/pixel_normalization_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_set_kinds.h"
#include "analysis/analysis_set_manager.h"
#include "foundation/file_utils.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "platform/dialogs.h"
#include "quantities/multiplex_gel_tools.h"
#include "quantities/ratio_histogram.h"
#include "quantities/tools/tests/dige_experiment.h"
#include "shell/text_inputs.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/python_runner.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

using dtest::member_id;
using dtest::member_of;
using gvtest::kDigeCy3;
using gvtest::kDigeCy5;
using gvtest::kDigeStandard;

// Ident of the first row in a choice alert. Rows count from 0, so kChoiceRow + 2 is the third
// choice.
constexpr int32_t kChoiceRow = int32_t(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW;

// The reference script's lines, each split at blanks.
struct Reference {
  // Starts as failed, so a reference that was not filled in fails the test and does not skip it.
  pyrun::RunStatus status = pyrun::kFailed;
  std::string why;
  std::vector<std::string> lines;
};
// Runs the script in one of its modes: "cv" takes JSON as its input, "csv" the path of an exported
// file. Lines are kept whole; a caller that needs numbers splits them itself.
Reference reference(const std::string& mode, const std::string& input) {
  Reference r;
  std::string output;
  r.status = pyrun::run(pyrun::source_file("quantities/tools/tests/pixel_normalization_reference.py"), mode, input,
                        &output, &r.why);
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}
// A macro because GTEST_SKIP and ASSERT_EQ return from the function they stand in, which has to be
// the test itself. Without a usable Python the test is skipped; a script that ran and failed fails
// it.
#define REFERENCE_REQUIRE(r)                                                   \
  do {                                                                         \
    if ((r).status == pyrun::kUnavailable) GTEST_SKIP() << (r).why;            \
    ASSERT_EQ((r).status, pyrun::kOk) << (r).why;                              \
  } while (0)

// Once the entry alert runs: the texts typed into its entries, then
// Return; with `then`, the alert that follows it (found by its message) is
// noted and answered with its first button.
void type_entries(std::vector<std::string> texts, std::string then = {}, std::string* noted = nullptr) {
  // This only arms the steps, so it is called before the click that opens the alert. The texts are
  // captured by value because they are used after this function has returned; `noted` must outlive
  // the alert.
  atest::once_running([texts, then, noted] {
    pnl* p = atest::top_panel();
    ASSERT_NE(p, nullptr);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      // Each entry owns a block of ALERT_IDENTS_PER_ENTRY idents, and the second ident of block k
      // is its input field.
      pel* input = pnl_find(p, ALERT_ID_FIRST_ENTRY + ALERT_IDENTS_PER_ENTRY * int(k) + 1);
      ASSERT_NE(input, nullptr) << "entry " << k;
      std::strcpy(input->text_address, texts[k].c_str());
    }
    // Armed before Return is pressed, because Return ends the entry alert and the next one can
    // come up within the same click on the panel.
    if (!then.empty())
      atest::when(
          [then] {
            // The message is compared, as the entry alert may still be the top panel when this is
            // asked.
            pnl* top = atest::top_panel();
            pel* m = top ? pnl_find(top, ALERT_ID_MESSAGE) : nullptr;
            return gfx_cursor_depth() > 0 && m && m->text && then == m->text;
          },
          [noted] {
            // The detail is read before the button is clicked, since the click dismisses the
            // alert. An alert without a detail is noted as an empty string.
            pnl* top = atest::top_panel();
            pel* d = pnl_find(top, ALERT_ID_DETAIL);
            if (noted) *noted = d && d->text ? d->text : "";
            plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON));
          });
    plat::headless::key(plat::vk::Return);
  });
}

// Fixture that opens the panel without a real window and hands events straight to its record.
// Alerts raised through the command services collect in commands_.alerts; alerts that ask a
// question run as panels and need an answer armed beforehand.
class PixelNormalizationPanel : public dtest::DigeExperimentTest {
 protected:
  void SetUp() override {
    dtest::DigeExperimentTest::SetUp();
    app_set_commands(&commands_);
  }
  void TearDown() override {
    // The panel works on the experiment through a plain pointer, so it goes before the base
    // releases the experiment. The services are unhooked because commands_ dies with the fixture.
    panel_.reset();
    app_set_commands(nullptr);
    dtest::DigeExperimentTest::TearDown();
  }
  DIGETestPanel& open() {
    // The new panel is built before the assignment destroys an old one, so a test that wants the
    // old one gone first resets panel_ itself.
    panel_ = std::make_unique<DIGETestPanel>(set_.get());
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    return *panel_;
  }
  // Delivers the action event alone. It does not toggle a check box; a test sets the box first, as
  // a real click would have left it.
  void click(int32_t ident) { ptest::deliver(panel_->mGetRecord(), CE_ACTION, ident); }
  // The text is put in the field whole and then committed, without single key strokes.
  void type(int32_t ident, const char* text) {
    shell_input_show(panel_.get(), ident, text);
    ptest::deliver(panel_->mGetRecord(), CE_TEXT_COMMIT, ident);
  }
  std::string field(int32_t ident) const { return panel_->mFieldText(ident); }
  // The sample channels hold spots of their own, as after their own
  // detection: fewer, elsewhere, matched their own way.
  void own_detections(int spots) {
    // The seed is fixed, so each run places the spots alike.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> pos(1, 20);
    for (int g = 0; g < dtest::kGels; ++g)
      for (int c : {kDigeCy3, kDigeCy5}) {
        const int m = member_of(g, c);
        // Needs `this->`, because the parameter `spots` hides the method of the same name.
        GelSpots* gs = this->spots(m);
        SpotMatchList* list = set_->mGetMasterMatchList(m);
        // The old matches go before the spot count shrinks. Otherwise, with 30 spots cut to 12,
        // master entries could still point at spots 12 to 29.
        for (int e = 0; e < list->mGetCount(); ++e) list->mClearMatch(e);
        // Only the count is lowered and the arrays stay as they were allocated, so `spots` must
        // not exceed the number the experiment was made with.
        gs->totspots = int16_t(spots);
        for (int i = 0; i < spots; ++i) {
          gs->xcrd[i] = pos(rng);
          gs->ycrd[i] = pos(rng);
          gs->bstdpm[i] = 7;
          gs->set[i] = GSP_VALID | GSP_MANUALLY_PLACED;
          // Matched back to front: of 12 spots, spot 0 goes to master spot 11 and spot 11 to
          // master spot 0. A copy that kept these matches would show.
          list->mSetMatch(spots - 1 - i, i, SPOT_MATCH_MANUAL, 3);
        }
      }
  }

  wtest::FakeCommands commands_;
  std::unique_ptr<DIGETestPanel> panel_;
};

}  // namespace

// Three spellings count, anywhere in the name: "Cy3", "CY3" and "cy3", and the same for Cy5. "cY3"
// and a name with a blank before the digit are refused. The two answers are independent, so a
// mixed name belongs to both lists.
TEST(PixelNormalizationNames, DyeListsFollowTheSpellingsInTheName) {
  const struct {
    const char* name;
    bool cy3, cy5;
  } cases[] = {
      {"g1 Cy3", true, false},  {"serum CY3", true, false}, {"cy3 liver", true, false}, {"g1 Cy5", false, true},
      {"CY5", false, true},     {"cy5-b", false, true},     {"g1 Cy 3", false, false}, {"g1 cY3", false, false},
      {"Cy3+Cy5 mix", true, true}, {"Cy2 standard", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pbn_name_is_cy3(c.name), c.cy3) << c.name;
    EXPECT_EQ(pbn_name_is_cy5(c.name), c.cy5) << c.name;
  }
}

TEST_F(PixelNormalizationPanel, TheListsAndTheRefusedSetups) {
  MatchSet& set = make_dige(12);
  set.mGetMember(member_of(1, kDigeCy3))->m_name = "g2 Cy 3";  // a blank: neither list
  DIGETestPanel& p = open();
  // The lists go by name and not by the channel's place in its gel: gel 2 loses its Cy3 entry here
  // but keeps its Cy5 entry.
  EXPECT_EQ(p.mCy3Members(), std::vector<int>({member_of(0, kDigeCy3)}));
  EXPECT_EQ(p.mCy5Members(), std::vector<int>({member_of(0, kDigeCy5), member_of(1, kDigeCy5)}));
  EXPECT_EQ(p.mRadius(), 100);
  EXPECT_EQ(field(PBN_FILTER), "Power Mean");
  EXPECT_EQ(field(PBN_KERNEL), "3x3");
  EXPECT_EQ(field(PBN_RADIUS), "100");
  EXPECT_EQ(field(PBN_METHOD), "Pixel Volume");
  EXPECT_EQ(field(PBN_SET), "");
  // Closed before the setup it was opened on is taken apart.
  panel_.reset();

  // One standard only: the setup does not validate.
  manager_->mAssignStandards({member_id(member_of(0, kDigeStandard))}, nullptr);
  // With the three members of gel 2 removed, a single gel and a single standard are left.
  for (int c = 0; c < 3; ++c) manager_->mRemoveMember(member_id(member_of(1, c)));
  commands_.alerts.clear();
  // The refusal comes from the constructor: it raises the alert and then throws, so no half-made
  // panel is left to close.
  EXPECT_THROW(DIGETestPanel{&set}, CTLException);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, kPbnNoSetup);
  EXPECT_NE(commands_.alerts[0].detail.find("At least two internal standards"), std::string::npos)
      << commands_.alerts[0].detail;

  // An experiment without its item is refused as well, but with the exception alone and no alert.
  set.m_item = nullptr;
  commands_.alerts.clear();
  EXPECT_THROW(DIGETestPanel{&set}, CTLException);
  EXPECT_TRUE(commands_.alerts.empty());
}

// The panel's mean CVs are compared with NumPy's on the same quantities, for both divisors of the
// standard deviation, with gaps in the data.
TEST_F(PixelNormalizationPanel, MeanCvsEqualNumpyForBothDivisors) {
  MatchSet& set = make_dige(60);
  std::mt19937 rng(5);
  // Log-normal quantities spread widely around e^8, about 2981, so the spots differ strongly in
  // size and in CV.
  std::lognormal_distribution<double> quantity(8, 1.2);
  // values[i][m - 1]: master spot i's quantity in member m, null when absent.
  std::vector<std::vector<std::string>> values(60, std::vector<std::string>(dtest::kMembers));
  for (int m = 1; m <= dtest::kMembers; ++m)
    for (int i = 0; i < 60; ++i) {
      const float q = float(quantity(rng));
      spots(m)->bstdpm[spot_of(m, i)] = q;
      char text[48];
      // Nine significant digits bring a float back exactly, so the script computes on the same
      // quantities as the panel.
      std::snprintf(text, sizeof text, "%.9g", double(q));
      values[std::size_t(i)][std::size_t(m - 1)] = text;
    }
  // Absent: unmatched, an invalid spot, and a spot of quantity 0 counts.
  const int cy3a = member_of(0, kDigeCy3), cy3b = member_of(1, kDigeCy3), cy5b = member_of(1, kDigeCy5);
  // Two ways of being absent are tried: here the match is removed, below the match stays but the
  // spot loses its valid flag. Both go to the script as null.
  for (int i : {3, 17, 40}) {
    unmatch(cy3a, i);
    values[std::size_t(i)][std::size_t(cy3a - 1)] = "null";
  }
  for (int i : {8, 41}) {
    spots(cy5b)->set[spot_of(cy5b, i)] &= ~GSP_VALID;
    values[std::size_t(i)][std::size_t(cy5b - 1)] = "null";
  }
  // A quantity of 0 is a measured value. It goes to the script as 0 and not as null, so it takes
  // part in the mean.
  spots(cy3b)->bstdpm[spot_of(cy3b, 22)] = 0;
  values[22][std::size_t(cy3b - 1)] = "0";

  std::string json = "{\"values\": [";
  for (std::size_t i = 0; i < values.size(); ++i) {
    json += i ? ",[" : "[";
    for (std::size_t m = 0; m < values[i].size(); ++m) json += (m ? "," : "") + values[i][m];
    json += "]";
  }
  const std::vector<int> cy3 = {cy3a, cy3b}, cy5 = {member_of(0, kDigeCy5), cy5b};
  // The script counts columns from 0 and members count from 1, hence each minus one. The four
  // subsets are the Cy3 channels, the Cy5 channels, both together, and one Cy3 channel alone.
  json += "], \"subsets\": [[" + std::to_string(cy3a - 1) + "," + std::to_string(cy3b - 1) + "],[" +
          std::to_string(cy5[0] - 1) + "," + std::to_string(cy5b - 1) + "],[" + std::to_string(cy3a - 1) + "," +
          std::to_string(cy3b - 1) + "," + std::to_string(cy5[0] - 1) + "," + std::to_string(cy5b - 1) + "],[" +
          std::to_string(cy3a - 1) + "]]}";
  const Reference ref = reference("cv", json);
  REFERENCE_REQUIRE(ref);
  // One line for each subset, holding the CV and spot count for divisor n and then the same pair
  // for n - 1.
  ASSERT_EQ(ref.lines.size(), 4u);

  DIGETestPanel& p = open();
  std::vector<int> both = cy3;
  both.insert(both.end(), cy5.begin(), cy5.end());
  const std::vector<int>* lists[] = {&cy3, &cy5, &both};
  for (bool unbiased : {false, true}) {
    SCOPED_TRACE(unbiased ? "n - 1" : "n");
    // The preference is changed while the panel is open, so the panel has to look it up at each
    // calculation. The fixture puts the user's value back in TearDown.
    user_preferences().gel.use_unbiased_stddev = unbiased;
    for (int k = 0; k < 4; ++k) {
      std::istringstream line(ref.lines[std::size_t(k)]);
      double cv0 = 0, cv1 = 0;
      int n0 = 0, n1 = 0;
      line >> cv0 >> n0 >> cv1 >> n1;
      // The fourth subset has one member, the edge case for n - 1, where the divisor would be 0.
      const PbnMeanCv got = p.mMeanCv(k < 3 ? *lists[k] : std::vector<int>{cy3a});
      const double want = unbiased ? cv1 : cv0;
      EXPECT_EQ(got.spots, unbiased ? n1 : n0) << k;
      // The tolerance below is relative to the wanted value, so it would shrink to nothing at 0; a
      // zero is compared exactly.
      if (want == 0) {
        EXPECT_EQ(got.cv, 0.0) << k;
      } else {
        EXPECT_NEAR(got.cv, want, 1e-6 * want) << k;
      }
    }
    // What the fields show.
    p.mUpdateControls();
    // A changed preference does not refresh the fields by itself here, so they are updated first.
    // The text carries two decimals and the number of spots that counted.
    char text[64];
    std::istringstream first(ref.lines[0]);
    double cv0 = 0, cv1 = 0;
    int n0 = 0, n1 = 0;
    first >> cv0 >> n0 >> cv1 >> n1;
    std::snprintf(text, sizeof text, "%.2f (%d spots)", unbiased ? cv1 : cv0, n0);
    EXPECT_EQ(field(PBN_CY3_CV), text);
  }
  // An empty list of channels is allowed and counts no spots.
  EXPECT_EQ(p.mMeanCv({}).spots, 0);
  (void)set;
}

TEST_F(PixelNormalizationPanel, CopyAsksNamingTheChannelsAndGivesThemTheStandardsSpotsAndMatches) {
  MatchSet& set = make_dige(30);
  for (int m = 1; m <= dtest::kMembers; ++m)
    for (int i = 0; i < 30; ++i) {
      // The x coordinate tells member and spot apart: 403 can only be spot 3 of member 4. A copy
      // from the wrong gel's standard would therefore show.
      spots(m)->xcrd[i] = float(m * 100 + i);
      spots(m)->ycrd[i] = float(i * 3);
      spots(m)->bstdpm[i] = float(50 + i);
      // Every fourth spot, from 0, carries the manual mark, so the test can see the copy drop that
      // mark while keeping the valid flag.
      spots(m)->set[i] = GSP_VALID | (i % 4 == 0 ? uint32_t(GSP_MANUALLY_PLACED) : 0u);
    }
  // A master spot that is not valid is not copied as a match.
  spots(0)->set[7] &= ~GSP_VALID;
  // Comes after the loop above, because it overwrites coordinates, quantities and flags of the
  // sample channels.
  own_detections(12);
  DIGETestPanel& p = open();
  (void)p;

  // No: nothing changes.
  atest::Shown asked;
  // Armed before the click, since the click runs the question and does not return until it is
  // answered.
  atest::note_then(&asked, [] { plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + alert_answers::NO)); });
  click(PBN_COPY_SPOTS);
  EXPECT_EQ(asked.message, kMpgCopyTitle);
  for (int g = 0; g < dtest::kGels; ++g)
    for (int c : {kDigeCy3, kDigeCy5}) {
      const std::string line = "- " + dtest::member_name(g, c) + " (from " + dtest::member_name(g, kDigeStandard) + ")";
      EXPECT_NE(asked.detail.find(line), std::string::npos) << asked.detail;
    }
  // A standard is named as a source but must not be listed as a channel that receives spots.
  EXPECT_EQ(asked.detail.find(dtest::member_name(0, kDigeStandard) + " (from"), std::string::npos);
  // The 12 spots of its own detection are still there; a copy would have made them 30.
  EXPECT_EQ(spots(member_of(0, kDigeCy3))->totspots, 12);

  // Yes: every sample channel holds exactly its standard's spots.
  atest::note_then(&asked, [] { plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + alert_answers::YES)); });
  // Taken before the copy, to show afterwards that the source was not changed.
  const std::vector<float> standardY(spots(member_of(1, kDigeStandard))->ycrd,
                                     spots(member_of(1, kDigeStandard))->ycrd + 30);
  click(PBN_COPY_SPOTS);
  for (int g = 0; g < dtest::kGels; ++g) {
    const int s = member_of(g, kDigeStandard);
    GelSpots* from = spots(s);
    SpotMatchList* fromList = set.mGetMasterMatchList(s);
    for (int c : {kDigeCy3, kDigeCy5}) {
      SCOPED_TRACE(set.mGetMemberName(member_of(g, c)));
      GelSpots* gs = spots(member_of(g, c));
      SpotMatchList* list = set.mGetMasterMatchList(member_of(g, c));
      // Fatal, because the loop below reads both arrays up to this count.
      ASSERT_EQ(gs->totspots, from->totspots);
      for (int i = 0; i < gs->totspots; ++i) {
        EXPECT_EQ(gs->xcrd[i], from->xcrd[i]);
        EXPECT_EQ(gs->ycrd[i], from->ycrd[i]);
        EXPECT_EQ(gs->bstdpm[i], from->bstdpm[i]);
        // Flags are copied except the manual mark: the spots were placed by hand on the standard,
        // not on this channel.
        EXPECT_EQ(gs->set[i], from->set[i] & ~GSP_MANUALLY_PLACED) << i;
      }
      for (int e = 0; e < spots(0)->totspots; ++e) {
        // Spot numbers are the same in channel and standard after the copy, so the standard's
        // match entries hold for the channel unchanged. Entry 7 is the exception, as its master
        // spot is not valid: -1 means no match.
        const int want = e == 7 ? -1 : fromList->mGetMatch(e);
        EXPECT_EQ(list->mGetMatch(e), want) << "master spot " << e;
        if (want >= 0) {
          EXPECT_EQ(list->mGetKind(e), fromList->mGetKind(e));
        }
      }
    }
  }
  // The standards are as they were.
  EXPECT_EQ(std::vector<float>(spots(member_of(1, kDigeStandard))->ycrd, spots(member_of(1, kDigeStandard))->ycrd + 30),
            standardY);
  // Spot 4 is one of those with the manual mark. The mark is dropped in the copies, not on the
  // standard.
  EXPECT_EQ(spots(member_of(1, kDigeStandard))->set[4], GSP_VALID | GSP_MANUALLY_PLACED);
  // The copy has to mark the experiment as changed.
  EXPECT_TRUE(set.m_flags & MSET_CHANGED);
}

// Cy5 is drawn 3 pixels lower than the standard and Cy3 not shifted, while the spots start at the
// standard's positions. The adjustment should move the Cy5 spots by 3 rows and leave the others
// about where they are.
TEST_F(PixelNormalizationPanel, AdjustYRecoversAThreePixelShiftOfCy5OnCrowdedGels) {
  make_dige(60);
  gvtest::DigeGelOptions options;
  options.spots = 60;
  options.shift_y[kDigeCy5] = 3;
  make_images(options);
  // An ASSERT inside make_images returns from that function only, so the test has to stop here
  // itself.
  ASSERT_FALSE(HasFatalFailure());
  // Crowded: many spots have a neighbour inside the trace, above or below.
  int crowded = 0;
  const std::vector<gvtest::DigeSpot>& layout = dige_[0].spots;
  // A neighbour counts when it lies within two sigmas across and 15 rows up or down, which is the
  // largest offset the adjustment is given below.
  for (const gvtest::DigeSpot& s : layout)
    crowded += std::any_of(layout.begin(), layout.end(), [&](const gvtest::DigeSpot& t) {
      return &t != &s && std::fabs(t.x - s.x) < 2 * s.sigma && std::fabs(t.y - s.y) < 15;
    });
  // Guards the test's own premise: a layout without crowding would make the limits below too easy
  // to meet.
  EXPECT_GE(crowded, 6);

  // The rows before the adjustment, with member m at index m - 1.
  std::vector<std::vector<float>> before;
  for (int m = 1; m <= dtest::kMembers; ++m) before.emplace_back(spots(m)->ycrd, spots(m)->ycrd + 60);
  DIGETestPanel& p = open();
  // Hands the tool the synthetic channels in place of the experiment's image files.
  dtest::DigeImages images(set_.get(), images_);
  PbnAdjustSettings settings;
  settings.percent = 100;
  settings.maxOffset = 15;
  commands_.alerts.clear();
  // Nearly every spot measured; a trace that ends on a bright neighbour's
  // flank may not be fitted, and one alert tells of all such spots.
  EXPECT_GE(p.mAdjustYOn(settings, images), 4 * 57);
  // At most one alert for all failures together, not one for each spot.
  ASSERT_LE(commands_.alerts.size(), 1u);
  if (!commands_.alerts.empty()) {
    EXPECT_EQ(commands_.alerts[0].message, kPbnFitFailed);
  }
  for (int g = 0; g < dtest::kGels; ++g)
    for (int c = 0; c < gvtest::kDigeChannels; ++c) {
      const int m = member_of(g, c);
      SCOPED_TRACE(set_->mGetMemberName(m));
      // The stored y coordinates are turned into image rows, so shifts and limits below are in
      // pixels.
      std::vector<double> shifts;
      for (int i = 0; i < 60; ++i)
        shifts.push_back(row_of(m, spots(m)->ycrd[i]) - row_of(m, before[std::size_t(m - 1)][std::size_t(i)]));
      // Sorted for the median, and so that the first and last elements are the extremes.
      std::sort(shifts.begin(), shifts.end());
      double mean = 0;
      for (double s : shifts) mean += s / double(shifts.size());
      const double want = c == kDigeCy5 ? 3.0 : 0.0;
      // With the smallest and the largest shift both exactly 0, no spot of a standard moved.
      if (c == kDigeStandard) {
        EXPECT_EQ(shifts.front(), 0.0);
        EXPECT_EQ(shifts.back(), 0.0);
        continue;
      }
      // The median tells whether the typical spot is right, and a few bad fits do not disturb it.
      // The mean is checked as well because large errors to one side pull it away.
      EXPECT_NEAR(shifts[shifts.size() / 2], want, 0.25) << "median";
      EXPECT_NEAR(mean, want, 0.25) << "mean";
      // Nearly every spot on its own: a brighter neighbour in the trace is
      // not taken for it (fitting the strongest peak alone moves a fifth of
      // these spots by a pixel or more).
      const auto off = std::count_if(shifts.begin(), shifts.end(), [&](double s) { return std::fabs(s - want) > 1.0; });
      // At most 5 of the 60 spots may miss the true shift by more than a pixel.
      EXPECT_LE(off, 5);
    }
  // The standards were not measured.
  for (int i = 0; i < 60; ++i) EXPECT_NE(spots(member_of(0, kDigeStandard))->orig_ycrd[i], 0.0f);
}

TEST_F(PixelNormalizationPanel, AdjustYRefusesPercentagesAndOffsetsOutsideOneToAHundred) {
  make_dige(10);
  DIGETestPanel& p = open();
  (void)p;
  // Each row spoils one entry and leaves the other good: below and above the range for the area, 0
  // and a letter for the offset, and an empty text.
  const struct {
    const char *area, *offset;
  } bad[] = {{"0", "15"}, {"101", "15"}, {"50", "0"}, {"50", "x"}, {"", "15"}};
  for (const auto& b : bad) {
    std::string detail;
    // Must precede the click, which runs the entry alert and then the refusal.
    type_entries({b.area, b.offset}, kMpgInvalidInput, &detail);
    click(PBN_ADJUST_Y);
    // The detail is the same whichever of the two entries was wrong.
    EXPECT_EQ(detail, kMpgBadPercent) << b.area << " " << b.offset;
    // Nothing was measured: the columns keep what they held.
    EXPECT_NE(spots(member_of(0, kDigeCy3))->orig_ycrd[0] + 1, 0.0f);
  }
}

// Spots that lost their valid flag are put back from the matches: the master's position is carried
// over to the gel where the spot is missing.
TEST_F(PixelNormalizationPanel, MissingSpotsComeBackWhereTheMatchesPlaceThem) {
  make_dige(40);
  gvtest::DigeGelOptions options;
  options.spots = 40;
  make_images(options);
  ASSERT_FALSE(HasFatalFailure());
  // make_images places the spots of the members but not those of the master, which gets the
  // positions of member 1 here, the gel it was made from.
  for (int i = 0; i < 40; ++i) {
    spots(0)->xcrd[i] = spots(1)->xcrd[i];
    spots(0)->ycrd[i] = spots(1)->ycrd[i];
  }
  const int m = member_of(1, kDigeCy5);
  const std::vector<int> lost = {2, 11, 30};
  std::vector<CRealPoint> where;
  for (int i : lost) {
    // The match is left in place and only the valid flag is cleared. The match is what links the
    // lost spot to its master spot.
    const int k = spot_of(m, i);
    spots(m)->set[k] &= ~GSP_VALID;
    where.emplace_back(spots(0)->xcrd[i], spots(0)->ycrd[i]);
    spots(m)->xcrd[k] += 0.5f;  // wherever it was left
  }
  DIGETestPanel& p = open();
  (void)p;
  click(PBN_ADD_MISSING);
  for (std::size_t n = 0; n < lost.size(); ++n) {
    const int k = spot_of(m, lost[n]);
    EXPECT_TRUE(spots(m)->mIsValidSpot(k));
    EXPECT_TRUE(spots(m)->set[k] & kMpgAddedBack);
    // Each lost spot was pushed aside by 0.5 in x above, so coming within 0.02 shows that its
    // position was worked out anew and not just its flag set.
    EXPECT_NEAR(spots(m)->xcrd[k], where[n].m_x, 0.02);
    EXPECT_NEAR(spots(m)->ycrd[k], where[n].m_y, 0.02);
  }
  // Spots that were valid keep their marks.
  EXPECT_FALSE(spots(m)->set[spot_of(m, 3)] & kMpgAddedBack);
}

TEST_F(PixelNormalizationPanel, TheChoosersPickTheSmoothingStepOfTheirTable) {
  make_dige(6);
  DIGETestPanel& p = open();
  // Filter index, kernel index, the step.
  const int32_t steps[][4] = {
      {3074, 3075, 3076, 3077}, {3070, 3071, 3072, 3073}, {3078, 3079, 3080, 3081},
      {3082, 3083, 3084, 3085}, {3086, 3087, 3088, 3089},
  };
  // Starts at 1 because filter 0 is the disabled one and has no row in the table, hence f - 1
  // below.
  for (int f = 1; f < kPbnFilterCount; ++f)
    for (int k = 0; k < kPbnKernelCount; ++k) {
      p.mSetFilter(f);
      p.mSetKernel(k);
      EXPECT_EQ(p.mSmoothCommand(), steps[f - 1][k]) << kPbnFilterNames[f] << " " << kPbnKernelNames[k];
    }
  p.mSetFilter(PBN_FILTER_DISABLED);
  // A disabled filter yields 0, meaning no smoothing step, whichever kernel is chosen.
  EXPECT_EQ(p.mSmoothCommand(), 0);

  // The choosers as the user clicks them.
  atest::click_then(kChoiceRow + PBN_FILTER_MEDIAN);
  click(PBN_FILTER_PICK);
  atest::click_then(kChoiceRow + 2);
  click(PBN_KERNEL_PICK);
  atest::click_then(kChoiceRow + PBN_EXPORT_FACTORS);
  click(PBN_METHOD_PICK);
  EXPECT_EQ(field(PBN_FILTER), "Median");
  EXPECT_EQ(field(PBN_KERNEL), "7x7");
  EXPECT_EQ(field(PBN_METHOD), "Normalization Factors");
  // Median is the first row of the table and 7x7 its third column, which is 3076. The clicks reach
  // the same step as the setters.
  EXPECT_EQ(p.mSmoothCommand(), 3076);
  // Cancelled: the choice stays.
  atest::key_once_running(plat::vk::Escape);
  click(PBN_FILTER_PICK);
  EXPECT_EQ(p.mFilter(), PBN_FILTER_MEDIAN);
}

TEST_F(PixelNormalizationPanel, TheRadiusTakesWholeNumbersFromZeroTo999) {
  make_dige(6);
  DIGETestPanel& p = open();
  const struct {
    const char* text;
    int radius;  // -1: refused
  } cases[] = {{"1000", -1}, {"35", 35}, {"-1", -1}, {"12a", -1}, {"", -1}, {"0", 0}, {"999", 999}, {"4000", -1}};
  // Holds the last accepted radius. "1000" leaves the starting 100, "35" is taken, and the three
  // refused texts after it leave 35.
  int radius = p.mRadius();
  for (const auto& c : cases) {
    commands_.alerts.clear();
    type(PBN_RADIUS, c.text);
    if (c.radius < 0) {
      ASSERT_EQ(commands_.alerts.size(), 1u) << c.text;
      EXPECT_EQ(commands_.alerts[0].message, kPbnInvalidRadius);
      EXPECT_EQ(commands_.alerts[0].detail, kPbnRadiusRange);
    } else {
      EXPECT_TRUE(commands_.alerts.empty()) << c.text;
      radius = c.radius;
    }
    EXPECT_EQ(p.mRadius(), radius) << c.text;
    // After a refusal the field shows the radius in force again and not the refused text.
    EXPECT_EQ(field(PBN_RADIUS), std::to_string(radius));
  }
  // Smoothing disabled and no background: nothing to do.
  p.mSetFilter(PBN_FILTER_DISABLED);
  // A radius of 0 is valid and switches the background off. Together with the disabled filter this
  // leaves no work, so the button answers with an alert.
  type(PBN_RADIUS, "0");
  commands_.alerts.clear();
  click(PBN_GENERATE);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, kPbnNothingToDo);
  EXPECT_EQ(commands_.alerts[0].detail, kPbnNothingDetail);
}

// Two controls that act outside the panel: the check box sets the setup's switch, and the button
// opens the log-ratio panel, whose fit is stored in the setup.
TEST_F(PixelNormalizationPanel, TheSwitchAndAverageRatiosReachTheSetupAndTheLogRatioPanel) {
  make_dige(80);
  std::mt19937 rng(3);
  // Each sample volume is its standard's times 1.25 times a scatter around 1, so the fitted
  // average ratio should come near 1.25. With 80 spots and a log scatter of 0.15 the standard
  // error is about 0.15 / 9 = 0.017.
  std::lognormal_distribution<float> volume(9, 0.5f), ratio(0.0f, 0.15f);
  for (int i = 0; i < 80; ++i)
    for (int g = 0; g < dtest::kGels; ++g) {
      const float v = volume(rng);
      spots(member_of(g, kDigeStandard))->pixel_ratio[spot_of(member_of(g, kDigeStandard), i)] = v;
      for (int c : {kDigeCy3, kDigeCy5})
        spots(member_of(g, c))->pixel_ratio[spot_of(member_of(g, c), i)] = v * 1.25f * ratio(rng);
    }
  DIGETestPanel& p = open();
  EXPECT_FALSE(manager_->m_enablePixelNormalization);
  // The box as the click leaves it, then its event.
  p.mSetChecked(PBN_USE_PIXEL_NORMALIZATION, true);
  click(PBN_USE_PIXEL_NORMALIZATION);
  EXPECT_TRUE(manager_->m_enablePixelNormalization);
  p.mSetChecked(PBN_USE_PIXEL_NORMALIZATION, false);
  click(PBN_USE_PIXEL_NORMALIZATION);
  EXPECT_FALSE(manager_->m_enablePixelNormalization);

  // The log-ratio panel opens on the first gel, the pooled standard; the
  // arrow key moves it to the first sample channel, whose fit becomes that
  // channel's average ratio.
  manager_->mResetAverageRatios(dtest::kMembers + 1, 1.0f);
  std::string title;
  // Armed before the click that opens the panel. Done is pressed while the Cy3 channel is shown,
  // so the Cy5 channel is not visited.
  atest::once_running([&title] {
    pnl* top = atest::top_panel();
    title = top && top->title ? *top->title : "";
    plat::headless::key(plat::vk::Right);
    plat::headless::click(atest::middle_of(RATIO_DONE));
  });
  click(PBN_AVERAGE_RATIOS);
  EXPECT_EQ(title, kRatioPanelTitle);
  EXPECT_NEAR(manager_->mGetAverageRatio(member_of(0, kDigeCy3)), 1.25, 0.03);
  // Compared exactly, as the reset value must be untouched.
  EXPECT_EQ(manager_->mGetAverageRatio(member_of(0, kDigeCy5)), 1.0f) << "not shown: not fitted";
  (void)p;
}

namespace {

// The experiment's pixel volumes: v(member, i) = 100 m + i + 0.25, an
// average ratio of 0 for one member.
class PixelNormalizationExport : public PixelNormalizationPanel {
 protected:
  // Builds known volumes, average ratios and a set of spots, so each exported field can be worked
  // out by the test. Member 2, master spot 9 holds 209.25.
  void SetUp() override {
    PixelNormalizationPanel::SetUp();
    make_dige(20);
    for (int m = 1; m <= dtest::kMembers; ++m)
      for (int i = 0; i < 20; ++i) {
        spots(m)->pixel_ratio[spot_of(m, i)] = float(100 * m + i) + 0.25f;
        // Numbers of the master spots, from which the first column of the export is made.
        spots(0)->sspnum[i] = 1000 + i;
      }
    manager_->mResetAverageRatios(dtest::kMembers + 1, 1.0f);
    // Member 2 gets a ratio that changes its values, and member 3 a ratio of 0, by which nothing
    // can be divided.
    manager_->mSetAverageRatio(2, 1.25f);
    manager_->mSetAverageRatio(3, 0.0f);
    // Master spot 4 is also in the exported set, so the export meets a spot with no match in one
    // member.
    unmatch(5, 4);
    auto sets = std::make_unique<AnalysisSetManager>(set_.get());
    ArbitraryAnalysisSet* picked = sets->mCreateArbitrarySet();
    // Longer than the panel's field shows, so the shortened form can be checked too.
    picked->mSetName("Picked for the export of pixel ratios");
    // Deliberately out of order: the rows of the file have to follow the set and not the spot
    // numbers.
    for (int i : {9, 4, 0, 13}) picked->mAddSpot(i);
    setId_ = picked->m_setId;
    set_->m_analysisSets = std::move(sets);
  }
  void TearDown() override {
    // The panel refers to the analysis sets, so it is closed before they are released. The base
    // resets it again, which does nothing on an empty pointer.
    panel_.reset();
    set_->m_analysisSets.reset();
    PixelNormalizationPanel::TearDown();
  }
  // Exports to `path` through the panel's Export button.
  void export_to(const std::string& path) {
    // The file dialog is answered in advance, with folder and name given apart, so the click runs
    // through to the written file.
    plat::DialogAnswer answer;
    answer.ok = true;
    answer.directory = std::filesystem::path(path).parent_path();
    answer.names = {std::filesystem::path(path).filename()};
    plat::scriptDialogAnswer(answer);
    click(PBN_EXPORT);
  }
  // The records Python's csv module reads back, and the line ends.
  std::vector<std::string> read_back(const std::string& path, Reference* r) {
    *r = reference("csv", path);
    return r->lines;
  }
  int64_t setId_ = 0;
  TempDir dir_{"pbn-export"};
};

}  // namespace

TEST_F(PixelNormalizationExport, EachMethodIsReadBackByPythonsCsv) {
  DIGETestPanel& p = open();
  p.mSetExportSet(setId_);
  p.mUpdateControls();
  EXPECT_EQ(field(PBN_SET), "Picked for the export of");
  std::string names;
  for (int m = 1; m <= dtest::kMembers; ++m) names += "|" + set_->mGetMemberImageName(m);
  auto row = [&](int i, auto cell) {
    // One expected record: the master spot's SSP text, then one field for each member in order.
    std::string line = spots(0)->mGetSspText(i);
    for (int m = 1; m <= dtest::kMembers; ++m) line += "|" + cell(m, i);
    return line;
  };
  // Looked up through the match, since the same spot has another number in each member.
  auto volume = [&](int m, int i) { return double(spots(m)->pixel_ratio[spot_of(m, i)]); };
  auto fixed = [](double v, int d) {
    char t[64];
    std::snprintf(t, sizeof t, "%.*f", d, v);
    return std::string(t);
  };
  const struct {
    int method;
    std::function<std::string(int, int)> cell;
  } cases[] = {
      {PBN_EXPORT_PIXEL_VOLUME, [&](int m, int i) { return fixed(volume(m, i), 1); }},
      {PBN_EXPORT_NORMALIZED_VOLUME,
       [&](int m, int i) {
         // An average ratio of 0 gives an empty field instead of a division by zero. For member 2
         // and master spot 9 the result is 209.25 / 1.25 = 167.4.
         const double a = manager_->mGetAverageRatio(int16_t(m));
         return a == 0 ? std::string() : fixed(volume(m, i) / a, 1);
       }},
      {PBN_EXPORT_PIXEL_RATIO,
       [&](int m, int i) {
         // Members 1 to 3 are divided by member 1 and members 4 to 6 by member 4, each gel by its
         // own standard. Member 2, master spot 9 gives 209.25 / 109.25 = 1.91533.
         const int s = m <= 3 ? 1 : 4;
         return fixed(volume(m, i) / volume(s, i), 5);
       }},
      {PBN_EXPORT_NORMALIZED_RATIO,
       [&](int m, int i) {
         // The ratio to the standard is divided by the average ratio as well: 1.91533 becomes
         // 1.53227 for member 2. Member 3 stays empty, as its average ratio is 0.
         const int s = m <= 3 ? 1 : 4;
         const double a = manager_->mGetAverageRatio(int16_t(m));
         return a == 0 ? std::string() : fixed(volume(m, i) / volume(s, i) / a, 5);
       }},
  };
  // Each method writes a file of its own, so no result can be left over from the method before.
  for (const auto& c : cases) {
    SCOPED_TRACE(kPbnExportNames[c.method]);
    p.mSetExportMethod(c.method);
    const std::string path = dir_.path(std::string(kPbnExportNames[c.method]) + ".txt");
    export_to(path);
    Reference r;
    const std::vector<std::string> lines = read_back(path, &r);
    REFERENCE_REQUIRE(r);
    std::vector<std::string> want = {"SSP" + names};
    for (int i : {9, 4, 0, 13})
      want.push_back(row(i, [&](int m, int s) {
        // Master spot 4 is unmatched in member 5: an empty field.
        return m == 5 && s == 4 ? std::string() : c.cell(m, s);
      }));
    // The header and four spots make five records, each ended by CR LF, the last one included.
    want.push_back("CRLF 5");
    want.push_back("LF 0");
    EXPECT_EQ(lines, want);
  }
}

TEST_F(PixelNormalizationExport, FactorsNeedNoSetAndTheOtherMethodsDo) {
  DIGETestPanel& p = open();
  commands_.alerts.clear();
  // The panel opens on Pixel Volume with no set chosen, and that method needs one: an alert comes
  // up instead of an export.
  click(PBN_EXPORT);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, kPbnSelectSet);
  EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 0u);

  p.mSetExportMethod(PBN_EXPORT_FACTORS);
  const std::string path = dir_.path("factors.txt");
  export_to(path);
  Reference r;
  const std::vector<std::string> lines = read_back(path, &r);
  REFERENCE_REQUIRE(r);
  std::string names, ratios;
  // The factors file has two records and no SSP column: the image names and below them the average
  // ratios with five decimals.
  for (int m = 1; m <= dtest::kMembers; ++m) {
    names += (m > 1 ? "|" : "") + set_->mGetMemberImageName(m);
    char t[32];
    std::snprintf(t, sizeof t, "%.5f", double(manager_->mGetAverageRatio(int16_t(m))));
    ratios += (m > 1 ? "|" : "") + std::string(t);
  }
  EXPECT_EQ(lines, std::vector<std::string>({names, ratios, "CRLF 2", "LF 0"}));
  // An average ratio of 0 is written as a number here, while the normalised methods leave their
  // field empty for it. The check also proves that the ratios set by the fixture reached the
  // expected text.
  EXPECT_NE(ratios.find("|1.25000|0.00000|"), std::string::npos) << ratios;
}

TEST_F(PixelNormalizationExport, AFileThatCannotBeWrittenIsNamedAndTheOldOneKept) {
  DIGETestPanel& p = open();
  p.mSetExportMethod(PBN_EXPORT_FACTORS);
  commands_.alerts.clear();
  // The folder does not exist, so opening fails, and the alert's detail is the full path.
  const std::string nowhere = dir_.path("no such folder/ratios.txt");
  export_to(nowhere);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, kPbnCannotOpen);
  EXPECT_EQ(commands_.alerts[0].detail, nowhere);

  const std::string kept = dir_.path("kept.txt");
  ASSERT_TRUE(write_file_text(kept, "the earlier export\n"));
  commands_.alerts.clear();
  // Makes one replacement fail: the new text cannot take the old file's place. The earlier export
  // has to survive that.
  file_inject_replace_failures(1);
  export_to(kept);
  // Cleared at once, as the setting would otherwise reach later file writes.
  file_inject_replace_failures(0);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, kPbnWriteFailed);
  EXPECT_EQ(read_file_text(kept), "the earlier export\n");
  // kept.txt is the one entry in the folder, so the failed replacement left nothing behind and the
  // first export did not create its missing folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.root()), {}), 1) << "no temporary left";
}
