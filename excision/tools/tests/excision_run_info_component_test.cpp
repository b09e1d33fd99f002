// The run information of a planned cut run in both layouts: cuts, wells,
// plates of the chosen type rounded up, the cutting time (cut to its
// field), the well volume the largest well load needs, and the overflow
// label blinking while the chosen volume is smaller.
#include "excision/tools/excision_run_info_component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cutter.h"
#include "excision/tools/analysis_set_excision_utils.h"
#include "excision/tools/tests/excision_planning_fixture.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace excision_planning_test {
namespace {

// Drives the run information component inside a real panel: a run is planned over an opened
// experiment, the component is built on that run, and its texts are read back from the panel's
// elements by their offset from kFirst. The cutter handed to the run decides whether well volumes
// are used, while the time and volume of a cut come from the test cutters installed in SetUp. A
// case makes its own run and panel and ends by dropping the component while its run is still
// alive.
constexpr int32_t kFirst = 700;
constexpr int kSpots = 100;
// 200 cuts of this many milliseconds: 25 hours, 1 minute and 1 second.
constexpr unsigned kMsPerCut = 450305;
// A well with one cut needs 0.07 and a pooled well with two needs 0.14, the two volumes the cases
// expect.
constexpr float kCutVolume = 0.07f;

// A panel holding nothing but the component. info must be set before the controls are built,
// because mBuildControls goes straight through it.
class HostPanel : public CPanel {
 public:
  std::unique_ptr<AnalysisSetExcisionRunInfoPanelComponent> info;
  void mBuildControls() override {
    PanelBuilder root(this);
    info->mBuildControls(root, ROW_NEW);
  }
};

class RunInfo : public ExcisionPlanning {
 protected:
  void SetUp() override {
    ExcisionPlanning::SetUp();
    // The cutter a case hands to its run keeps a cutVolume of 0, so the expected volumes can only
    // come from the cutters this creator makes.
    use_test_cutters(kMsPerCut, kCutVolume);
  }
  void TearDown() override {
    // The panel goes first, while the experiment and its memory still exist: the base TearDown
    // deletes the items and shuts the memory down. Deleting null does nothing if a test stopped
    // before making a panel.
    delete panel_;
    panel_ = nullptr;
    panel_base_reset();
    ExcisionPlanning::TearDown();
  }
  std::string text(int32_t offset) const {
    const pel* e = panel_find_pel(panel_->mGetRecord(), kFirst + offset);
    return e && e->text ? e->text : "<none>";
  }

  HostPanel* panel_ = nullptr;
};

TEST_F(RunInfo, CountsTimeAndVolumeInEachLayout) {
  std::vector<gvtest::MemberQuantities> members(2);
  std::vector<int32_t> spots;
  for (int s = 0; s < kSpots; ++s) {
    // Both members get the same 100 spots. Member spot i is matched to master spot i, so one index
    // serves the members and the set, and 100 spots on two gels make 200 cuts.
    for (auto& m : members) m.values.push_back(float(10 + s));
    spots.push_back(s);
  }
  MatchSet* e = open("runinfo", members);
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, "Run set", spots);

  struct Case {
    int layout;
    int32_t plateType;
    bool pooled;
    bool wellVolumes;
    std::size_t volumeIndex;  // of the type's well volumes
    const char* cutsLabel;
    const char* wells;
    const char* plates;
    const char* volume;  // "<none>" without well volumes
    bool overflow;
  };
  // Pooled: 100 wells of two cuts; else 200 wells of one.
  const std::vector<Case> cases = {
      {RUN_INFO_TOOL_LAYOUT, MTP_TYPE_96_WELL, true, false, 0, "Total # of cuts", "100", "2", "<none>", false},
      {RUN_INFO_WIZARD_LAYOUT, MTP_TYPE_384_WELL, false, true, 0, "Cuts", "200", "1", "0.07", true},
      {RUN_INFO_TOOL_LAYOUT, MTP_TYPE_96_WELL, true, true, 0, "Total # of cuts", "100", "2", "0.14", false},
      {RUN_INFO_WIZARD_LAYOUT, MTP_TYPE_96_TUBE, false, true, 1, "Cuts", "200", "3", "0.07", false},
      {RUN_INFO_TOOL_LAYOUT, MTP_TYPE_384_WELL, true, true, 1, "Total # of cuts", "100", "1", "0.14", true},
  };
  // Plates are the wells divided by the wells of a plate, rounded up: 100 wells at 96 a plate need
  // 2, 200 at 96 need 3, and 100 or 200 at 384 need 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cutsLabel) + " type " + std::to_string(c.plateType));
    auto cutter = std::make_unique<PlanCutter>();
    cutter->wellVolumes = c.wellVolumes;
    std::unique_ptr<PlannedRun> run = planned(e, std::move(cutter));
    run->mChooseSet(set);
    ASSERT_TRUE(run->mBuildTable("Run set"));
    // Pooling puts the two gels' cuts of a spot into one well, so 200 cuts take 100 wells; without
    // it they take 200.
    run->mGetTable()->m_poolCuts = c.pooled;
    run->mApplyGelList({true, true});
    run->mOptions().mSelectPlateType(c.plateType);
    run->mOptions().mSelectVolume(c.plateType, c.volumeIndex);

    // Removes the panel of the previous case; on the first pass the pointer is null.
    delete panel_;
    panel_ = new HostPanel;
    panel_->info = std::make_unique<AnalysisSetExcisionRunInfoPanelComponent>(panel_, kFirst, run.get(), c.layout);
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    AnalysisSetExcisionRunInfoPanelComponent& info = *panel_->info;
    info.mRecount();
    info.mUpdate();

    EXPECT_EQ(text(RUN_INFO_CUTS_LABEL), c.cutsLabel);
    EXPECT_EQ(text(RUN_INFO_CUTS), "200");
    EXPECT_EQ(text(RUN_INFO_WELLS), c.wells);
    EXPECT_EQ(text(RUN_INFO_PLATES), c.plates);
    // 200 x 450305 ms is 90061 s: 90000 s are the 25 hours, and the 61 s left are 1 minute and 1
    // second.
    EXPECT_EQ(text(RUN_INFO_TIME), " 25 hours 1 minute 1 sec");
    EXPECT_EQ(text(RUN_INFO_TIME_LABEL), c.layout == RUN_INFO_TOOL_LAYOUT ? "Approx. cutting time" : "Est. time");
    EXPECT_EQ(text(RUN_INFO_VOLUME), c.volume);
    EXPECT_EQ(text(RUN_INFO_VOLUME_LABEL), c.wellVolumes ? "Min. well volume" : "<none>");
    EXPECT_EQ(info.mLargestWellLoad(), c.pooled ? 2 : 1);
    // The label carries its text in every case, with or without an overflow; only its colour tells
    // the two apart.
    EXPECT_EQ(text(RUN_INFO_OVERFLOW), kRunInfoOverflowText);
    EXPECT_EQ(info.mIsOverflowing(), c.overflow);

    // Each tick alternates the label's colour; a volume that holds the
    // load puts it back to rest.
    info.mOnTimer(kRunInfoBlinkTimer);
    const int first = info.mOverflowTag();
    info.mOnTimer(kRunInfoBlinkTimer);
    const int second = info.mOverflowTag();
    if (c.overflow) {
      EXPECT_EQ(first, kRunInfoBlinkTagA);
      EXPECT_EQ(second, kRunInfoBlinkTagB);
      const pel* label = panel_find_pel(panel_->mGetRecord(), kFirst + RUN_INFO_OVERFLOW);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->color[9], ColorSpec::mFromTag(kRunInfoBlinkTagB));
      // 0.4 ml of the 384-well plate, 0.15 ml of the others, hold the load.
      run->mOptions().mSelectVolume(c.plateType, c.plateType == MTP_TYPE_384_WELL ? 3 : 0);
      // The update alone must bring the label to rest, without waiting for another tick.
      info.mUpdate();
      EXPECT_FALSE(info.mIsOverflowing());
    } else {
      EXPECT_EQ(first, kRunInfoRestingTag);
      EXPECT_EQ(second, kRunInfoRestingTag);
    }
    EXPECT_EQ(info.mOverflowTag(), kRunInfoRestingTag);
    const pel* label = panel_find_pel(panel_->mGetRecord(), kFirst + RUN_INFO_OVERFLOW);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->color[9], ColorSpec::mFromTag(kRunInfoRestingTag));
    // The run is a local of this pass, but the panel lives until the next pass or TearDown, so the
    // component has to go here or it would outlast the run it was given.
    panel_->info.reset();
  }
}

// An unknown type and the number 7 give 1 rather than 0, so dividing a well count by the result
// stays defined.
TEST(RunInfoPlates, WellsPerPlateOfEachType) {
  struct Case {
    int32_t type;
    int wells;
  };
  for (const Case& c : {Case{MTP_TYPE_96_WELL, 96}, Case{MTP_TYPE_384_WELL, 384}, Case{MTP_TYPE_96_TUBE, 96},
                        Case{MTP_TYPE_UNKNOWN, 1}, Case{7, 1}})
    EXPECT_EQ(run_info_wells_per_plate(c.type), c.wells) << c.type;
}

}  // namespace
}  // namespace excision_planning_test
