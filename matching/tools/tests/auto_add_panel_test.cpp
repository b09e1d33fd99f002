// The automatic add-to-master panel driven headless on seeded gels: a
// master that lacks 50 of the generator's spots and three members that
// have most of them. Adding from a gel and from a replicate group (by
// presence), where the added spots land, the summary's wording, the reset
// after an add, "Undo add" putting the master's spot table back as it was,
// the group minimum's buttons, the peak and quality inputs' clamping, the
// sources that are greyed, the refusals, the marks in the windows, the
// sub-window layout put back on closing, and the commands in the menus.
#include "matching/tools/auto_add_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "matching/spot_match_list.h"
#include "matching/tools/master_spot_adder.h"
#include "matching/tools/member_spot_adder.h"
#include "matching/tools/tests/adder_fixture.h"
#include "panels/sliders_gauges.h"
#include "panels/text_fields.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "testing/panel_run.h"
#include "testing/spot_table.h"
#include "testing/test_output.h"
#include "window/commands/command_table.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

using addtest::TestSpot;

// The generator's gel A has this many spots; every tenth is gone from the
// master.
constexpr int kSpots = 500;
constexpr int kMissingEvery = 10;

// Answers the panel's choosers from the test and records its alerts.
struct ScriptedDialogs : AutoAddPanelDialogs {
  std::vector<std::string> alerts;
  int member = -1, group = -1, row = -1;
  std::string className;
  void mAlert(const char* message, const char* detail, const PlacementDesc*) override {
    alerts.push_back(std::string(message) + "|" + (detail ? detail : ""));
  }
  void mInfo(const char* message, const char* detail, const PlacementDesc*) override {
    alerts.push_back("info " + std::string(message) + "|" + (detail ? detail : ""));
  }
  int mChooseMember(MatchSet*, CPanel*, int32_t) override { return member; }
  int mChooseGroup(MatchSet*, CPanel*, int32_t) override { return group; }
  std::string mChooseClass(const std::vector<std::string>& classes, CPanel*, int32_t) override {
    offeredClasses = classes;
    return className;
  }
  int mChooseRow(const char* message, const std::vector<std::string>& rows, const PlacementDesc*) override {
    chooserMessage = message;
    undoRows = rows;
    return row;
  }
  bool mQueryFormat(CGspSymbolFormat*, const PlacementDesc*) override { return false; }
  std::vector<std::string> offeredClasses, undoRows;
  std::string chooserMessage;
};

// Member classes by item: "Control" holds members 1 and 2.
class ClassSamples : public ExperimentSampleDatabase {
 public:
  bool mHasClasses() const override { return true; }
  std::vector<ExperimentSampleClass> mGetClassesOfItem(const Wsitem* item) const override {
    if (item == experiment || item == control[0] || item == control[1]) return {{"Control", {"s1", "s2"}}};
    return {};
  }
  const Wsitem* experiment = nullptr;
  const Wsitem* control[2] = {nullptr, nullptr};
};

class AutoAddPanelTest : public addtest::AdderTest {
 protected:
  void SetUp() override {
    AdderTest::SetUp();
    textfield_install_hooks();
    slider_gauge_install_hooks();
    auto_add_panel_set_dialogs(&choosers_);
    savedAutoConfigure_ = user_preferences().gel.aas_config;
    // The preference files go to the test's folder.
    install_paths().user_folder = dir_.mkdir("user");
    install_paths().shared_folder.clear();
    user_preferences().gel.aas_config = false;
  }
  void TearDown() override {
    delete panel_;
    panel_ = nullptr;
    auto_add_panel_set_dialogs(nullptr);
    user_preferences().gel.aas_config = savedAutoConfigure_;
    AdderTest::TearDown();
  }

  // The master: gel A without every tenth spot; members: gel A under warps
  // of their own, a twentieth dropped and added each, matched by the
  // point-pattern driver.
  void seeded(int members = 3, uint32_t seed = 31) {
    make_experiment();
    for (int v = 0; v < members; ++v) pairs_.emplace_back(kSpots, seed, 0.05, 0.05, 1000, 1000, 14, uint32_t(v));
    const std::vector<TestSpot>& a = pairs_[0].a;
    std::vector<TestSpot> kept;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i % kMissingEvery == 3) missing_.push_back(int(i));
      else kept.push_back(a[i]);
    }
    master_ = master(addtest::with_quantities(kept));
    for (int v = 0; v < members; ++v) member(addtest::with_quantities(pairs_[std::size_t(v)].b));
    match_all();
    show();
  }
  int truth(int v, int i) const { return pairs_[std::size_t(v - 1)].truth[std::size_t(i)]; }
  // Whether gel A's spot i is in at least `gels` of the members.
  bool present(int i, int gels) const {
    int n = 0;
    for (int v = 1; v <= int(pairs_.size()); ++v) n += truth(v, i) >= 0;
    return n >= gels;
  }

  CAutoAddToStdPanel* open(int32_t code = kCmdAutoAddToMaster) {
    panel_ = new CAutoAddToStdPanel(set_.get(), set_->mGetGelSpots(0), set_->mGetMemberSubwindow(0), code);
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    return panel_;
  }
  int press(int32_t ident) { return ptest::deliver(panel_->mGetRecord(), CE_ACTION, ident); }
  // Types into an input and presses Return.
  void type(int32_t ident, const char* text) {
    pel* input = pnl_find(panel_->mGetRecord(), ident);
    ASSERT_NE(input, nullptr);
    input->mSetText(text);
    ptest::deliver(panel_->mGetRecord(), CE_TEXT_RETURN, ident);
  }
  bool enabled(int32_t ident) const { return panel_->mIsEnabled(ident); }

  // The added master spots (slots at or above `before`, valid) against
  // gel A's missing spots: how many lie within a pixel of the nearest one.
  struct Placed {
    int added = 0, near = 0;
    double worst = 0;
  };
  Placed placed(int before) const {
    Placed p;
    const std::vector<TestSpot>& a = pairs_[0].a;
    for (int s = before; s < master_->totspots; ++s) {
      if (!master_->mIsValidSpot(s) || !(master_->set[s] & kAdderAutoAddedBit)) continue;
      ++p.added;
      double nearest = 1e30;
      for (int d : missing_)
        nearest = std::min(nearest, std::hypot(double(master_->xcrd[s] - a[std::size_t(d)].x),
                                               double(master_->ycrd[s] - a[std::size_t(d)].y)));
      p.near += nearest <= 1.0;
      p.worst = std::max(p.worst, nearest);
    }
    return p;
  }

  ScriptedDialogs choosers_;
  CAutoAddToStdPanel* panel_ = nullptr;
  GelSpots* master_ = nullptr;
  std::vector<int> missing_;
  bool savedAutoConfigure_ = true;
};

TEST_F(AutoAddPanelTest, AddingFromAGelPlacesTheMissingSpotsAndUndoPutsTheSpotTableBack) {
  seeded();
  const std::string before = gvtest::spot_table_bytes(master_);

  const int count = master_->totspots;
  open();
  EXPECT_FALSE(enabled(AAS_PROCEED)) << "nothing selected";
  choosers_.member = 1;
  press(AAS_SOURCE_PICK);
  EXPECT_STREQ(panel_->mSourceName(), "member 1");
  ASSERT_NE(panel_->mAdder(), nullptr);
  int has = 0;
  for (int d : missing_) has += truth(1, d) >= 0;
  ASSERT_GE(has, 45);
  // Member 1's spots without a master partner: the missing ones and the
  // generator's added ones.
  EXPECT_GE(panel_->mInsideCount() + panel_->mOutsideCount(), has);
  EXPECT_EQ(std::string(panel_->mCountText(0)), std::to_string(panel_->mInsideCount()));
  EXPECT_TRUE(enabled(AAS_PROCEED));
  // The marks are drawn by the windows of the experiment.
  EXPECT_NE(gvrwin_find_draw_handler(set_->mGetMemberSubwindow(1), &auto_add_window_draw, panel_), nullptr);
  EXPECT_NE(gvrwin_find_draw_handler(set_->mGetMemberSubwindow(0), &auto_add_window_draw, panel_), nullptr);

  dialogs.answers = {true};  // a master that must grow may
  press(AAS_PROCEED);
  ASSERT_FALSE(choosers_.alerts.empty());
  const std::string& summary = choosers_.alerts.back();
  EXPECT_EQ(summary.rfind("Summary|- ", 0), 0u) << summary;
  // The panel is reset: the source must be chosen again.
  EXPECT_EQ(panel_->mAdder(), nullptr);
  EXPECT_STREQ(panel_->mSourceName(), "");
  EXPECT_FALSE(enabled(AAS_PROCEED));
  EXPECT_EQ(gvrwin_find_draw_handler(set_->mGetMemberSubwindow(1), &auto_add_window_draw, panel_), nullptr);

  std::multiset<int32_t> numbers;
  for (int s = count; s < master_->totspots; ++s) numbers.insert(master_->sspnum[s]);
  // Every missing spot member 1 has is in the master now, where gel A has
  // it, and member 1 (matched again) is matched to it.
  SpotMatchList* list = set_->mGetMasterMatchList(1);
  int found = 0, near = 0;
  double worst = 0;
  for (int d : missing_) {
    if (truth(1, d) < 0) continue;
    const int m = list->mGetReverseMatch(truth(1, d));
    if (m < count) continue;
    ++found;
    const double off = std::hypot(master_->xcrd[m] - pairs_[0].a[std::size_t(d)].x,
                                  master_->ycrd[m] - pairs_[0].a[std::size_t(d)].y);
    near += off <= 1.0;
    worst = std::max(worst, off);
  }
  // The other members were matched again too and find the new spots.
  SpotMatchList* third = set_->mGetMasterMatchList(3);
  int others = 0, otherFound = 0;
  for (int d : missing_) {
    if (truth(1, d) < 0 || truth(3, d) < 0) continue;
    const int m = list->mGetReverseMatch(truth(1, d));
    if (m < count) continue;
    ++others;
    otherFound += third->mGetMatch(m) == truth(3, d);
  }
  std::ofstream(gvtest::testOutputPath("auto_add_panel_gel.txt"))
      << "master lacking 50 of 500 spots (seed 31), from member 1 through the panel: " << summary << "\n"
      << "missing spots member 1 has " << has << ", in the master matched to them " << found << ", within 1 pixel "
      << near << ", worst " << worst << "\nmember 3 matched to them after the update " << otherFound << " of "
      << others << "\n";
  EXPECT_GE(found, has * 95 / 100);
  EXPECT_GE(near * 100, found * 95);
  EXPECT_GE(otherFound * 10, others * 9);

  // Undo add: the member with spots added from it is offered, and the
  // master's table is as it was, its numbers released.
  dialogs.answers = {true};
  choosers_.row = 0;
  press(AAS_UNDO);
  EXPECT_EQ(choosers_.chooserMessage, "Select Member");
  ASSERT_EQ(choosers_.undoRows.size(), 1u);
  EXPECT_EQ(choosers_.undoRows[0].rfind("member 1 (", 0), 0u) << choosers_.undoRows[0];
  EXPECT_NE(choosers_.undoRows[0].find(" spots added from)"), std::string::npos);
  EXPECT_EQ(master_->totspots, count);
  EXPECT_TRUE(gvtest::spot_table_bytes(master_) == before) << "the master's spot table differs after Undo add";

  // Nothing is left to undo.
  press(AAS_UNDO);
  EXPECT_EQ(choosers_.alerts.back(), "Unable to proceed|No spots have been added to the master");

  // The numbers were released: the same add again gives the same ones.
  press(AAS_SOURCE_PICK);
  press(AAS_PROCEED);
  std::multiset<int32_t> again;
  for (int s = count; s < master_->totspots; ++s) again.insert(master_->sspnum[s]);
  EXPECT_EQ(again, numbers);
}

TEST_F(AutoAddPanelTest, AddingFromAGroupTakesTheSpotsPresentInTheMinimumOfGels) {
  seeded();
  MatchSetGroup* group = set_->mAddGroup();
  std::snprintf(group->m_name, sizeof group->m_name, "%s", "Triplicate");
  for (int m = 1; m <= 3; ++m) set_->mSetMemberReplGroup(m, group->m_id);
  const int count = master_->totspots;
  open();
  EXPECT_TRUE(enabled(AAS_FROM_GROUP));
  EXPECT_FALSE(enabled(AAS_FROM_CLASS)) << "no sample classes";
  press(AAS_FROM_GROUP);
  EXPECT_EQ(panel_->mSourceKind(), AAS_FROM_GROUP);
  ASSERT_NE(pnl_find(panel_->mGetRecord(), kAasGroupFirst + AAR_MINIMUM), nullptr);
  EXPECT_EQ(pnl_find(panel_->mGetRecord(), kAasGelFirst + AAG_FILTER_PEAK), nullptr);
  choosers_.group = group->m_id;
  press(AAS_SOURCE_PICK);
  EXPECT_STREQ(panel_->mSourceName(), "Triplicate");
  auto* criteria = static_cast<CAutoAddToStdGroupPanelComponent*>(panel_->mComponent());
  EXPECT_EQ(criteria->m_minimum, 3);
  EXPECT_FALSE(enabled(kAasGroupFirst + AAR_RAISE)) << "at the group's size";
  const int inAll = panel_->mInsideCount() + panel_->mOutsideCount();
  press(kAasGroupFirst + AAR_LOWER);
  press(kAasGroupFirst + AAR_LOWER);
  EXPECT_EQ(criteria->m_minimum, 1);
  EXPECT_FALSE(enabled(kAasGroupFirst + AAR_LOWER)) << "at 1";
  // Typed: above the group's size is refused, 2 is taken.
  type(kAasGroupFirst + AAR_MINIMUM, "7");
  EXPECT_EQ(criteria->m_minimum, 1);
  type(kAasGroupFirst + AAR_MINIMUM, "2");
  EXPECT_EQ(criteria->m_minimum, 2);
  EXPECT_TRUE(enabled(kAasGroupFirst + AAR_RAISE));
  EXPECT_EQ(panel_->mAdder()->m_minimumGels, 2);
  const int inTwo = panel_->mInsideCount() + panel_->mOutsideCount();
  EXPECT_GT(inTwo, inAll);

  int wanted = 0;
  for (int d : missing_) wanted += present(d, 2);
  dialogs.answers = {true};
  press(AAS_PROCEED);
  ASSERT_FALSE(choosers_.alerts.empty());
  const Placed p = placed(count);
  // Each missing spot of two members or more has one master spot now.
  int covered = 0;
  for (int d : missing_) {
    if (!present(d, 2)) continue;
    bool hit = false;
    for (int s = count; s < master_->totspots && !hit; ++s)
      hit = master_->mIsValidSpot(s) && std::hypot(master_->xcrd[s] - pairs_[0].a[std::size_t(d)].x,
                                                   master_->ycrd[s] - pairs_[0].a[std::size_t(d)].y) <= 1.0;
    covered += hit;
  }
  std::ofstream(gvtest::testOutputPath("auto_add_panel_group.txt"))
      << "master lacking 50 of 500 spots (seed 31), group of 3 members, minimum 2 gels: "
      << choosers_.alerts.back() << "\nselected at 3 gels " << inAll << ", at 2 gels " << inTwo
      << "\nmissing spots in 2 members or more " << wanted << ", covered within 1 pixel " << covered
      << "\nadded spots " << p.added << ", within 1 pixel of a missing spot " << p.near << "\n";
  EXPECT_GE(covered * 100, wanted * 95);
  ASSERT_GT(p.added, 0);
  EXPECT_GE(p.near * 100, (p.added < wanted ? p.added : wanted) * 95);
  EXPECT_EQ(panel_->mAdder(), nullptr);
}

TEST_F(AutoAddPanelTest, AClassSourceTakesTheMembersOfTheClass) {
  seeded();
  auto samples = std::make_unique<ClassSamples>();
  samples->experiment = item_;
  samples->control[0] = set_->mGetMemberGspItem(1);
  samples->control[1] = set_->mGetMemberGspItem(2);
  set_->mSetSampleDatabase(std::move(samples));
  open();
  EXPECT_FALSE(enabled(AAS_FROM_GROUP)) << "no replicate group";
  EXPECT_TRUE(enabled(AAS_FROM_CLASS));
  press(AAS_FROM_CLASS);
  choosers_.className = "Control";
  press(AAS_SOURCE_PICK);
  EXPECT_EQ(choosers_.offeredClasses, std::vector<std::string>{"Control"});
  EXPECT_STREQ(panel_->mSourceName(), "Control");
  ASSERT_NE(panel_->mAdder(), nullptr);
  EXPECT_EQ(panel_->mAdder()->mGetSourceMembers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(static_cast<CAutoAddToStdGroupPanelComponent*>(panel_->mComponent())->m_minimum, 2);
}

TEST_F(AutoAddPanelTest, TheFilterInputsClampToTheirReferenceAndSelectAgain) {
  seeded(1);
  open();
  choosers_.member = 1;
  press(AAS_SOURCE_PICK);
  auto* gel = static_cast<CAutoAddToStdGelPanelComponent*>(panel_->mComponent());
  float maxPeak = 0;
  int maxQuality = 0;
  const GelSpots* gs = set_->mGetGelSpots(1);
  for (int i = 0; i < gs->totspots; ++i)
    if (gs->mIsValidSpot(i)) {
      maxPeak = std::max(maxPeak, gs->hgt[i]);
      maxQuality = std::max(maxQuality, int(gs->qual[i]));
    }
  EXPECT_FLOAT_EQ(gel->m_maxPeak, maxPeak);
  EXPECT_EQ(gel->m_maxQuality, maxQuality);
  const int all = panel_->mInsideCount() + panel_->mOutsideCount();
  press(kAasGelFirst + AAG_IGNORE_OUTSIDE);
  pnl* record = panel_->mGetRecord();
  panel_->mSetChecked(kAasGelFirst + AAG_FILTER_PEAK, true);
  press(kAasGelFirst + AAG_FILTER_PEAK);
  EXPECT_TRUE(gel->m_filterByPeak);
  EXPECT_TRUE(enabled(kAasGelFirst + AAG_PEAK_FRAME));
  const struct {
    const char* typed;
    float threshold;
  } peaks[] = {{"1e9", maxPeak}, {"-5", 0}, {"100", 100}};
  for (const auto& c : peaks) {
    SCOPED_TRACE(c.typed);
    type(kAasGelFirst + AAG_PEAK_INPUT, c.typed);
    EXPECT_NEAR(gel->m_peakThreshold, c.threshold, 1e-3f * maxPeak);
    EXPECT_NEAR(panel_->mAdder()->m_peakThreshold, c.threshold, 1e-3f * maxPeak);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.2f", double(gel->m_peakThreshold));
    EXPECT_STREQ(pnl_find(record, kAasGelFirst + AAG_PEAK_INPUT)->text, shown);
  }
  // At 100 the spots of lower peaks are no longer selected.
  EXPECT_LT(panel_->mInsideCount() + panel_->mOutsideCount(), all);
  // The average as the reference keeps the fraction.
  const float fraction = gel->m_peakFraction;
  press(kAasGelFirst + AAG_PEAK_AVG);
  EXPECT_NEAR(gel->m_peakThreshold, fraction * gel->m_meanPeak, 1e-3f);
  const struct {
    const char* typed;
    int threshold;
  } qualities[] = {{"100000", maxQuality}, {"-3", 0}};
  for (const auto& c : qualities) {
    SCOPED_TRACE(c.typed);
    type(kAasGelFirst + AAG_QUALITY_INPUT, c.typed);
    EXPECT_EQ(gel->m_qualityThreshold, c.threshold);
  }
}

TEST_F(AutoAddPanelTest, RefusalsAlertsAndTheNarrowRangeTitle) {
  seeded(2);
  // Member 2 loses its matches: it is not matched.
  SpotMatchList* list = set_->mGetMasterMatchList(2);
  for (int i = 0; i < master_->totspots; ++i) list->mClearMatch(i);
  open(kCmdCombineNarrowRangeGels);
  EXPECT_STREQ(pnl_find(panel_->mGetRecord(), AAS_INSTRUCTIONS)->text,
               "To combine narrow-range gels:\n1) Build the Master image from the most acidic gel.\n2) Use this "
               "function to add successive gels to the Master.\n(The order should correspond to increasing "
               "pH)\nThe Master will end up being the combination of the gels.");
  EXPECT_EQ(panel_->mGetRecord()->title.value_or(""), "Combine Narrow-Range Gels");
  choosers_.member = 2;
  press(AAS_SOURCE_PICK);
  ASSERT_FALSE(choosers_.alerts.empty());
  EXPECT_EQ(choosers_.alerts.back(), "This member is not matched.|");
  EXPECT_EQ(panel_->mAdder(), nullptr);
  // Undo without anything added, then without the master shown.
  press(AAS_UNDO);
  EXPECT_EQ(choosers_.alerts.back(), "Unable to proceed|No spots have been added to the master");
  set_->mGetMemberSubwindow(0)->mClearSlot(false, SLOT_CURRENT);
  press(AAS_UNDO);
  EXPECT_EQ(choosers_.alerts.back(), "info Unable to proceed|The Master must be displayed.");
}

TEST_F(AutoAddPanelTest, ClosingPutsBackTheLayoutTheAutoConfigureArranged) {
  seeded();
  WindowGroup* group = set_->mGetDisplayWindow(false)->mGetGroup();
  ASSERT_NE(group, nullptr);
  std::vector<Wsitem*> shown;
  for (int i = 0; i < group->mCount(); ++i)
    shown.push_back(group->mMember(i)->mGetSlotItem(WS_KIND_GAUSSIAN, 0, SLOT_CURRENT));
  open();
  panel_->m_autoConfigure = true;
  choosers_.member = 2;
  press(AAS_SOURCE_PICK);
  EXPECT_TRUE(panel_->mLayoutSaved());
  // The master and the source: two windows.
  EXPECT_EQ(group->rows * group->columns, 2);
  press(AAS_CLOSE);
  panel_ = nullptr;
  std::vector<Wsitem*> after;
  for (int i = 0; i < group->mCount(); ++i)
    after.push_back(group->mMember(i)->mGetSlotItem(WS_KIND_GAUSSIAN, 0, SLOT_CURRENT));
  EXPECT_EQ(after, shown);
  // The panel's change of the setting is the user's preference now, and
  // in the user's file.
  EXPECT_TRUE(user_preferences().gel.aas_config);
  std::ifstream file(install_paths().user_folder + "/" + prefs_user_file_name());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("aas_config"), std::string::npos) << text;
}

TEST_F(AutoAddPanelTest, TheCommandsAreInTheTableAndTheMatchMenu) {
  for (int32_t code : {kCmdAutoAddToMaster, kCmdCombineNarrowRangeGels}) {
    SCOPED_TRACE(code);
    ASSERT_NE(fun_table_find(code), nullptr);
    EXPECT_EQ(fun_table_find(code)->handler, &cmd_auto_add_to_master);
    const char* label = skmenu_item_text(uint32_t(code), nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_NE(std::string(label), "");
  }
  EXPECT_STREQ(skmenu_item_text(uint32_t(kCmdAutoAddToMaster), nullptr), "Auto-Add Spots to Master...");
}

}  // namespace
