// The placement of a cut list's gels on the stage: how many go on together
// (four at most, one when the cutter cannot take several or a gel is too
// large, the question asked once), each gel's part of the stage image, the
// alignment progress, a cancel returning the batch, and the area to hydrate
// reaching the centre of the cutting area.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "excision/excision_install.h"
#include "excision/excision_tool_options.h"
#include "excision/gel_placement_manager.h"
#include "excision/image_alignment.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "testing/temp_dir.h"
#include "window/services/app_services.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

constexpr std::size_t kImagePool = 104857600;
constexpr int kScanSubtype = 2;
// The cutting area (stage mm) and the stage image: 0.5 mm pixels over it.
const CRealSize kCuttingSize(347, 300);
const CRealRect kCuttingArea(300, 238, 585, 0);
constexpr int kStageWidth = 694, kStageHeight = 600;
constexpr float kStageMmPerPixel = 0.5f;
// Gels well under half the cutting area, and one too wide to share it.
const CRealSize kSmallGelMm(100, 80);
const CRealSize kWideGelMm(180, 80);

// A scan item of w x h 16-bit pixels of the physical size, outside the workset tree.
Wsitem* scan_item(int w, int h, const CRealSize& mm, const std::string& name) {
  std::unique_ptr<ScanImage> s(scn_new(w, h, 2, mm.m_width, mm.m_height));
  if (!s || s->mAllocPixels() != 0) return nullptr;
  s->mReleasePixels(true, true);
  return new WsScnFileItem(s.release(), kScanSubtype, name, 1, 1, 1);
}

class SharingCutter : public cutter_test::TestCutter {
 public:
  explicit SharingCutter(bool several)
      : TestCutter(CSpotCutterTypes::kModelStrenixGelHead, true, true, CRealRect(320, 0, 620, 0), kCuttingArea,
                   kCuttingSize),
        several_(several) {}
  bool mCanPlaceSeveralGels() override { return several_; }

 private:
  bool several_;
};

// A run's world: the cutter folders, the image memory, the gels and the
// user's answers; what the steps were asked is recorded.
class PlacementWorld : public cutter_test::CutterWorld {
 public:
  explicit PlacementWorld(bool several) : cutter(several) {
    set_up();
    if (qvm_is_setup()) qvm_shutdown();
    memory = qvm_setup(kImagePool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr) == nullptr;
    experiment.reset(scan_item(4, 4, CRealSize(1, 1), "experiment"));
    GelPlacementSteps& steps = gel_placement_steps();
    steps.ask_several = [this](const char* message, const char*) {
      questions.push_back(message);
      return answer;
    };
    steps.load = [this](CSpotCutter&, const std::vector<GelLoadingGel>& batch, GelLoadingResult& result) {
      std::vector<std::string> names;
      for (const GelLoadingGel& g : batch) names.push_back(g.name);
      batches.push_back(names);
      if (cancel_loading) return false;
      result.stage = scan_item(kStageWidth, kStageHeight,
                               CRealSize(kStageWidth * kStageMmPerPixel, kStageHeight * kStageMmPerPixel), "stage");
      for (const GelLoadingGel& g : batch) {
        // The quadrants as the loading panel gives them; one gel takes the image.
        const int half_w = kStageWidth / 2, half_h = kStageHeight / 2;
        const int left = batch.size() > 1 && g.quadrant % 2 ? half_w : 0;
        const int top = batch.size() > 1 && g.quadrant >= 2 ? half_h : 0;
        const int w = batch.size() > 1 ? half_w : kStageWidth, h = batch.size() > 1 ? half_h : kStageHeight;
        result.boxes.push_back(AlignPixelBox{left, left + w - 1, top, top + h - 1});
      }
      return true;
    };
    steps.confirm_next = [this](const char*, const char* detail) {
      progress.push_back(detail);
      return true;
    };
    steps.align = [this](CGelPlacement& placement, bool several) {
      aligned.push_back(placement.mGel()->mName());
      aligned_several.push_back(several);
    };
    manager = std::make_unique<CGelPlacementManager>(&cutter, &options, experiment.get());
    manager->mSetImageToStage([](const CRealPoint& px) {
      return CRealPoint(kCuttingArea.m_left + px.m_x * kStageMmPerPixel, px.m_y * kStageMmPerPixel);
    });
  }
  ~PlacementWorld() {
    manager.reset();
    gels.clear();
    experiment.reset();
    gel_placement_reset_steps();
    qvm_shutdown();
    tear_down();
  }
  PlacementWorld(const PlacementWorld&) = delete;
  PlacementWorld& operator=(const PlacementWorld&) = delete;

  void add_gels(const std::vector<CRealSize>& sizes) {
    for (const CRealSize& mm : sizes) {
      const std::string name = "Gel " + std::to_string(gels.size() + 1);
      gels.emplace_back(scan_item(int(mm.m_width * 2), int(mm.m_height * 2), mm, name));
      manager->mAddGel(gels.back().get(), {});
    }
  }
  // Places batch after batch, each cut before the next, until none is left.
  void place_all() {
    for (int guard = 0; guard < 10; ++guard) {
      const std::size_t before = batches.size();
      manager->mPlaceAndAlign([this](void*, bool proceed) { finished.push_back(proceed); }, nullptr);
      if (batches.size() == before) return;
      manager->mMarkCut(std::set<Wsitem*>(manager->mBatch().begin(), manager->mBatch().end()));
    }
  }

  struct ItemDeleter {
    void operator()(Wsitem* item) const { ws_delete_item(item); }
  };
  TempDir pool_{"gel_placement"};
  bool memory = false;
  SharingCutter cutter;
  CExcisionToolOptions options;
  std::unique_ptr<Wsitem, ItemDeleter> experiment;
  std::vector<std::unique_ptr<Wsitem, ItemDeleter>> gels;
  std::unique_ptr<CGelPlacementManager> manager;
  PlaceSeveralAnswer answer = PlaceSeveralAnswer::Multiple;
  bool cancel_loading = false;
  std::vector<std::string> questions, progress, aligned;
  std::vector<bool> aligned_several, finished;
  std::vector<std::vector<std::string>> batches;
};

using Names = std::vector<std::string>;

TEST(GelPlacementManager, BatchesFollowTheCutterTheGelSizesAndTheUsersAnswer) {
  struct Case {
    const char* name;
    bool cutter_takes_several;
    std::vector<CRealSize> gels;
    PlaceSeveralAnswer answer;
    std::vector<Names> batches;
    int questions;
  };
  const CRealSize s = kSmallGelMm;
  const Case cases[] = {
      {"five gels with room for several: four, then the fifth", true, {s, s, s, s, s}, PlaceSeveralAnswer::Multiple,
       {{"Gel 1", "Gel 2", "Gel 3", "Gel 4"}, {"Gel 5"}}, 1},
      {"the user wants one at a time", true, {s, s, s}, PlaceSeveralAnswer::Single,
       {{"Gel 1"}, {"Gel 2"}, {"Gel 3"}}, 1},
      {"a cutter without several gels never asks", false, {s, s, s}, PlaceSeveralAnswer::Multiple,
       {{"Gel 1"}, {"Gel 2"}, {"Gel 3"}}, 0},
      {"a gel over half the cutting area: one at a time, never asked", true, {s, kWideGelMm, s},
       PlaceSeveralAnswer::Multiple, {{"Gel 1"}, {"Gel 2"}, {"Gel 3"}}, 0},
      {"a single gel is not asked about", true, {s}, PlaceSeveralAnswer::Multiple, {{"Gel 1"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlacementWorld w(c.cutter_takes_several);
    ASSERT_TRUE(w.memory);
    w.answer = c.answer;
    w.add_gels(c.gels);
    w.place_all();
    EXPECT_EQ(w.batches, c.batches);
    EXPECT_EQ(int(w.questions.size()), c.questions);
    // Each batch opens the alignment of its first gel; every gel got its
    // part of the stage.
    ASSERT_EQ(w.aligned.size(), c.batches.size());
    for (std::size_t b = 0; b < c.batches.size(); ++b) EXPECT_EQ(w.aligned[b], c.batches[b].front());
    for (std::size_t i = 0; i < w.manager->mPlacementCount(); ++i) {
      EXPECT_NE(w.manager->mPlacement(i).mSubImage(), nullptr) << i;
      EXPECT_EQ(w.manager->mPlacement(i).mState(), GEL_PLACEMENT_CUT) << i;
    }
  }
}

TEST(GelPlacementManager, SeveralGelsTellTheProgressAndEachGetsItsQuadrant) {
  PlacementWorld w(true);
  ASSERT_TRUE(w.memory);
  w.add_gels({kSmallGelMm, kSmallGelMm, kSmallGelMm});
  w.manager->mPlaceAndAlign([](void*, bool) {}, nullptr);
  EXPECT_EQ(w.progress, Names{"Begin alignment of 'Gel 1' (1 of 3)"});
  EXPECT_EQ(w.aligned, Names{"Gel 1"});
  EXPECT_EQ(w.aligned_several, std::vector<bool>{true});
  // Gel 2 sits in the upper right quadrant: its part starts half way across.
  const CGelPlacement& second = w.manager->mPlacement(1);
  ASSERT_NE(second.mSubImage(), nullptr);
  EXPECT_EQ(int(second.mSubImage()->mPixelCounts().m_width), kStageWidth / 2);
  EXPECT_EQ(int(second.mSubImage()->mPixelCounts().m_height), kStageHeight / 2);
  EXPECT_GT(second.mOffsetX(), 0);
  EXPECT_EQ(second.mOffsetY(), 0);
  EXPECT_TRUE(w.manager->mHasGelAwaitingAlignment());
  EXPECT_FALSE(w.manager->mAnyGelPlaced());

  // A long name is cut to 40 characters.
  EXPECT_EQ(gel_placement_progress_text(std::string(50, 'g'), 2, 4),
            "Begin alignment of '" + std::string(40, 'g') + "' (2 of 4)");
}

TEST(GelPlacementManager, CancelsReturnTheBatchAndTheQuestionComesAgain) {
  PlacementWorld w(true);
  ASSERT_TRUE(w.memory);
  w.add_gels({kSmallGelMm, kSmallGelMm});
  // Cancel in the question: nothing loaded.
  w.answer = PlaceSeveralAnswer::Cancel;
  EXPECT_THROW(w.manager->mPlaceAndAlign([](void*, bool) {}, nullptr), CTLCanceledException);
  EXPECT_TRUE(w.batches.empty());
  EXPECT_FALSE(w.manager->mAsked());
  // Cancel in the loading: nothing placed, and the next run asks again.
  w.answer = PlaceSeveralAnswer::Multiple;
  w.cancel_loading = true;
  EXPECT_THROW(w.manager->mPlaceAndAlign([](void*, bool) {}, nullptr), CTLCanceledException);
  EXPECT_FALSE(w.manager->mAsked());
  EXPECT_EQ(w.manager->mPlacement(0).mState(), GEL_PLACEMENT_REGISTERED);
  w.cancel_loading = false;
  w.manager->mPlaceAndAlign([&w](void*, bool proceed) { w.finished.push_back(proceed); }, nullptr);
  EXPECT_EQ(w.questions.size(), 3u);
  EXPECT_EQ(w.manager->mPlacement(1).mState(), GEL_PLACEMENT_PLACED);
  // A cancelled alignment returns both gels of the batch, parts dropped.
  w.manager->mOnAlignmentFinished(false);
  EXPECT_EQ(w.finished, std::vector<bool>{false});
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(w.manager->mPlacement(i).mState(), GEL_PLACEMENT_REGISTERED);
    EXPECT_EQ(w.manager->mPlacement(i).mSubImage(), nullptr);
  }
  EXPECT_EQ(w.manager->mStageImage(), nullptr);
}

TEST(GelPlacementManager, TheHydrationAreaOfOneGelInACornerReachesTheCentre) {
  PlacementWorld w(true);
  ASSERT_TRUE(w.memory);
  // Nothing placed: the whole cutting area.
  const CRealRect none = w.manager->mHydrationArea();
  EXPECT_EQ(none.m_left, kCuttingArea.m_left);
  EXPECT_EQ(none.m_right, kCuttingArea.m_right);
  EXPECT_EQ(none.m_top, kCuttingArea.m_top);
  EXPECT_EQ(none.m_bottom, kCuttingArea.m_bottom);

  w.add_gels({kSmallGelMm, kSmallGelMm});
  w.manager->mPlaceAndAlign([](void*, bool) {}, nullptr);
  // Gel 1 in the upper left quadrant, its data box centred on its part.
  CGelPlacement& first = w.manager->mPlacement(0);
  ASSERT_NE(first.mSubImage(), nullptr);
  ImageAccess analysis(w.gels[0].get());
  auto alignment = std::make_unique<CImageAlignment>(&analysis, nullptr, first.mSubImage());
  alignment->mCentreDataBox();
  first.mSetAlignment(std::move(alignment));
  EXPECT_TRUE(w.manager->mIsAligned(w.gels[0].get()));
  EXPECT_EQ(w.manager->mCountPlacedGels(), 1);

  // The quadrant is 173.5 x 150 mm; the 100 x 80 mm box centred in it spans
  // 36.75 to 136.75 mm across and 35 to 115 mm down the stage image.
  const CRealRect area = w.manager->mHydrationArea();
  const double centre_x = (kCuttingArea.m_left + kCuttingArea.m_right) / 2;
  const double centre_y = (kCuttingArea.m_top + kCuttingArea.m_bottom) / 2;
  constexpr double kPixelMm = kStageMmPerPixel;
  EXPECT_NEAR(area.m_left, kCuttingArea.m_left + 36.75, kPixelMm);
  EXPECT_NEAR(area.m_right, centre_x, kPixelMm);
  EXPECT_NEAR(area.m_bottom, 35, kPixelMm);
  EXPECT_NEAR(area.m_top, centre_y, kPixelMm);
}

TEST(GelPlacementManager, GelPositionsMapIntoTheWholeStageImageThroughTheirOwnPart) {
  PlacementWorld w(true);
  ASSERT_TRUE(w.memory);
  w.add_gels({kSmallGelMm, kSmallGelMm});
  w.manager->mPlaceAndAlign([](void*, bool) {}, nullptr);
  // Not yet aligned, or not registered: (0, 0).
  EXPECT_EQ(w.manager->mMapToCutterImage(w.gels[1].get(), CRealPoint(5, 5)), CRealPoint(0, 0));
  EXPECT_EQ(w.manager->mMapToCutterImage(w.experiment.get(), CRealPoint(5, 5)), CRealPoint(0, 0));
  // Gel 2 lies in the upper right quadrant (columns from 347); its 200 x
  // 160 pixel box centred in the 347 x 300 pixel part starts 73.5 columns
  // and 70 rows in. Without cuts a gel position keeps its place in the box.
  CGelPlacement& second = w.manager->mPlacement(1);
  ImageAccess analysis(w.gels[1].get());
  auto alignment = std::make_unique<CImageAlignment>(&analysis, nullptr, second.mSubImage());
  alignment->mCentreDataBox();
  ASSERT_TRUE(alignment->mMakeWorkingCopy());
  ASSERT_TRUE(alignment->mApplyDataBox());
  second.mSetAlignment(std::move(alignment));
  const CRealPoint first_pixel = analysis.mPixelToRealF(CRealPoint(0, 0));
  const CRealPoint origin = w.manager->mMapToCutterPixel(w.gels[1].get(), first_pixel);
  EXPECT_NEAR(origin.m_x, kStageWidth / 2 + 73.5, 1.0);
  EXPECT_NEAR(origin.m_y, 70, 1.0);
  // 40 gel pixels (20 mm) across are 40 stage pixels further.
  const CRealPoint across = w.manager->mMapToCutterPixel(w.gels[1].get(), analysis.mPixelToRealF(CRealPoint(40, 0)));
  EXPECT_NEAR(across.m_x - origin.m_x, 40, 0.01);
  EXPECT_NEAR(across.m_y - origin.m_y, 0, 0.01);
}

TEST(GelPlacementManager, TheDataAreaCommandIsInstalledAndWaitsForAnOpenAlignment) {
  excision_install_services();
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  const SkelCommandHandler* found = nullptr;
  for (int i = 0; i < count; ++i)
    if (rows[i].code == kPositionDataAreaCommand) found = &rows[i];
  excision_uninstall_services();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->handler, &gel_placement_position_data_area);
  // No manager, and a manager without an open alignment: nothing to drag.
  EXPECT_EQ(gel_placement_position_data_area(nullptr), 0);
  PlacementWorld w(true);
  EXPECT_EQ(gel_placement_active_manager(), w.manager.get());
  EXPECT_EQ(gel_placement_position_data_area(nullptr), 0);
}

}  // namespace
