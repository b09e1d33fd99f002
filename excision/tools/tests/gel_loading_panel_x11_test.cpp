// Loading gels on the stage as a user meets it: the panel's title, texts and
// buttons for one gel and for several, the stage image taken from the
// cutter or a file (refused when too small to hold several gels), Proceed
// and the close button ending a run; and the rules of a placement run that
// decide the batches and the area to hydrate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "excision/gel_loading_panels.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "panels/panel_base.h"
#include "platform/headless.h"
#include "platform/surface.h"
#include "testing/alert_steps.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/commands/app_flags.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

constexpr std::size_t kImagePool = 104857600;
constexpr CutterIntPair kCamera = {1600, 1200};
const CRealSize kCuttingSize(347, 300);
const CRealRect kCuttingArea(300, 238, 585, 0);
constexpr int kScanSubtype = 2;
constexpr int kCentreLineColour = 205;

// A scan item of w x h 16-bit pixels, not in the workset tree.
Wsitem* scan_item(int w, int h, const std::string& name) {
  std::unique_ptr<ScanImage> s(scn_new(w, h, 2, float(w) / 10, float(h) / 10));
  if (!s || s->mAllocPixels() != 0) return nullptr;
  s->mReleasePixels(true, true);
  return new WsScnFileItem(s.release(), kScanSubtype, name, 1, 1, 1);
}

// A stage image whose save fails as a full disk's would, or with no reason.
class UnsavableScan : public WsScnFileItem {
 public:
  UnsavableScan(ScanImage* scan, bool with_reason)
      : WsScnFileItem(scan, kScanSubtype, "unsavable", 1, 1, 1), with_reason_(with_reason) {}
  void mSaveAs(const char*) override {
    ++attempts;
    if (with_reason_) throw CTLException("No space left on device.");
    throw 7;
  }
  int attempts = 0;

 private:
  bool with_reason_;
};

Wsitem* unsavable_item(int w, int h, bool with_reason) {
  std::unique_ptr<ScanImage> s(scn_new(w, h, 2, float(w) / 10, float(h) / 10));
  if (!s || s->mAllocPixels() != 0) return nullptr;
  s->mReleasePixels(true, true);
  return new UnsavableScan(s.release(), with_reason);
}

// The stage camera of the panel: images handed out as the test queued them,
// and what the panel asked of the cutter.
class StageCutter : public cutter_test::TestCutter {
 public:
  StageCutter()
      : TestCutter(CSpotCutterTypes::kModelStrenixGelHead, true, true, CRealRect(320, 0, 620, 0), kCuttingArea,
                   kCuttingSize) {}
  ~StageCutter() override {
    for (Wsitem* image : images) ws_delete_item(image);
  }

  CutterIntPair mGetCameraImageSize() override { return kCamera; }
  Wsitem* mAcquireImageWithLightOption() override { return next(); }
  Wsitem* mSelectImageFile() override { return next(); }
  void mLog(const std::string& text) override { log.push_back(text); }
  void mSaveSettings() override { ++saves; }
  void mMoveToHome(bool) override { log.push_back("home"); }
  void mCheckDoors(Gvrwin*) override { log.push_back("doors"); }

  Wsitem* next() {
    if (images.empty()) return nullptr;
    Wsitem* image = images.front();
    images.erase(images.begin());
    return image;
  }

  std::vector<Wsitem*> images;  // owned until handed out
  std::vector<std::string> log;
  int saves = 0;
};

// The cutter folders, the recorded alerts and the image memory of one test,
// with the panel over the stage cutter; all undone after.
class GelLoadingWorld : public cutter_test::CutterWorld {
 public:
  struct Offered {
    int32_t shown;
    bool stage, proceed, save;
    bool image;
    bool operator==(const Offered&) const = default;
  };

  GelLoadingWorld() {
    set_up();
    if (qvm_is_setup()) qvm_shutdown();
    memory = qvm_setup(kImagePool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr) == nullptr;
  }
  ~GelLoadingWorld() {
    panel.reset();
    cutter.reset();
    app_flags_clear(APP_DEVELOPER);
    qvm_shutdown();
    tear_down();
  }
  GelLoadingWorld(const GelLoadingWorld&) = delete;
  GelLoadingWorld& operator=(const GelLoadingWorld&) = delete;

  static std::vector<GelLoadingGel> gels(int count) {
    std::vector<GelLoadingGel> out;
    for (int i = 0; i < count; ++i) out.push_back({"Gel " + std::to_string(i + 1), nullptr, i, CRealSize(80, 70)});
    return out;
  }
  CGelLoadingPanel& open(int count) {
    panel = std::make_unique<CGelLoadingPanel>(cutter.get(), gels(count));
    panel->mShow(PNL_OPEN_MODELESS);
    return *panel;
  }
  int press(int32_t ident) { return ptest::deliver(panel->mGetRecord(), CE_ACTION, ident); }
  bool has(int32_t ident) const { return panel_find_pel(panel->mGetRecord(), ident) != nullptr; }
  std::string title() const { return panel->mGetRecord()->title.value_or(""); }
  // What the user can do next: the view shown, the stage choice, Proceed and
  // Save, and whether there is a stage image.
  Offered offered() const {
    return {panel->mShownView(), panel->mIsEnabled(GLP_SHOW_STAGE), panel->mIsEnabled(GLP_PROCEED),
            panel->mIsEnabled(GLP_SAVE_IMAGE), panel->mStageImage() != nullptr};
  }

  TempDir pool_{"gel_loading"};
  bool memory = false;
  std::unique_ptr<StageCutter> cutter = std::make_unique<StageCutter>();
  std::unique_ptr<CGelLoadingPanel> panel;
};

const GelLoadingWorld::Offered kNoImage = {GLP_SHOW_ANALYSIS, false, false, false, false};
const GelLoadingWorld::Offered kStageShown = {GLP_SHOW_STAGE, true, true, true, true};

// Several gels: the plural title and text, four panes, and a loaded image
// smaller than the camera's refused and dropped; one of the camera's size
// taken and shown.
TEST_F(X11Test, GelLoadingSeveralGelsRefuseAnImageSmallerThanTheCamerasAndTakeAFullOne) {
  GV_SKIP_WITHOUT_X11();
  GelLoadingWorld w;
  ASSERT_TRUE(w.memory);
  app_flags_set(APP_DEVELOPER);
  w.cutter->images = {scan_item(1200, 900, "small"), scan_item(kCamera.first, kCamera.second, "stage")};
  CGelLoadingPanel& panel = w.open(2);
  serve(100);
  EXPECT_EQ(w.title(), "Place Gels/Blots on Spot Cutter.");
  EXPECT_EQ(panel.mAnalysisPanes(), 4);
  EXPECT_TRUE(w.has(GLP_LOAD));
  EXPECT_EQ(w.offered(), kNoImage);

  w.press(GLP_LOAD);
  EXPECT_EQ(w.alerts_.alerts, std::vector<std::string>{std::string(kGelLoadingTooSmallText) + "|"});
  EXPECT_EQ(w.offered(), kNoImage);
  w.press(GLP_LOAD);
  serve(200);
  EXPECT_EQ(w.alerts_.alerts.size(), 1u);
  EXPECT_EQ(w.offered(), kStageShown);
  EXPECT_EQ(w.cutter->log, (std::vector<std::string>{"Load Image", "Load Image"}));
  // Each gel's box is its quadrant of the stage image (rows from the top).
  const CImageRect upper_right = panel.mPlacementBox(1);
  EXPECT_EQ((std::vector<int>{upper_right.m_top, upper_right.m_left, upper_right.m_right, upper_right.m_bottom}),
            (std::vector<int>{0, 800, 1599, 599}));
  // The stage view crosses at the centre in the line colour.
  const plat::Surface shot = screenshot("gel_loading_two_gels_stage");
  int line = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) line += shot.pixel(x, y, plat::defaultPalette()) == wtest::tagColor(kCentreLineColour);
  EXPECT_GT(line, panel.mViewSize().first);
}

// One gel: any image size is taken; the acquisition logs, moves home and
// checks the doors before it asks for the image; the developers' button is
// not there in the ordinary mode.
TEST_F(X11Test, GelLoadingOneGelTakesAnyImageAndAcquiresFromHome) {
  GV_SKIP_WITHOUT_X11();
  GelLoadingWorld w;
  ASSERT_TRUE(w.memory);
  w.cutter->images = {scan_item(300, 200, "small")};
  CGelLoadingPanel& panel = w.open(1);
  serve(100);
  EXPECT_EQ(w.title(), "Place Gel/Blot on Spot Cutter.");
  EXPECT_EQ(panel.mAnalysisPanes(), 1);
  EXPECT_FALSE(w.has(GLP_LOAD));
  w.press(GLP_ACQUIRE);
  EXPECT_TRUE(w.alerts_.alerts.empty());
  EXPECT_EQ(w.offered(), kStageShown);
  EXPECT_EQ(w.cutter->log, (std::vector<std::string>{"Acquire Image", "home", "doors"}));
  const CImageRect whole = panel.mPlacementBox(0);
  EXPECT_EQ((std::vector<int>{whole.m_top, whole.m_left, whole.m_right, whole.m_bottom}),
            (std::vector<int>{0, 0, 299, 199}));
  // An acquisition that yields nothing leaves no image and no Proceed.
  w.press(GLP_ACQUIRE);
  EXPECT_EQ(w.offered(), kNoImage);
}

// The modal run: Proceed answers 0 with the settings saved; the close
// button answers -2; the stage image stays with the panel until taken.
class GelLoadingRun : public WindowTest {};

TEST_F(GelLoadingRun, ProceedAnswersZeroAndCloseMinusTwo) {
  GelLoadingWorld w;
  ASSERT_TRUE(w.memory);
  w.cutter->images = {scan_item(kCamera.first, kCamera.second, "stage")};
  CGelLoadingPanel proceed(w.cutter.get(), GelLoadingWorld::gels(3));
  atest::once_running([&proceed] {
    plat::headless::click(atest::middle_of(GLP_ACQUIRE));
    atest::when([&proceed] { return proceed.mStageImage() != nullptr; },
                [] { plat::headless::click(atest::middle_of(GLP_PROCEED)); });
  });
  EXPECT_EQ(proceed.mRun(nullptr), kGelLoadingProceed);
  EXPECT_EQ(w.cutter->saves, 1);
  Wsitem* taken = proceed.mTakeStageImage();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(proceed.mStageImage(), nullptr);
  ws_delete_item(taken);

  CGelLoadingPanel closed(w.cutter.get(), GelLoadingWorld::gels(1));
  atest::click_then(GLP_CLOSE);
  EXPECT_EQ(closed.mRun(nullptr), kGelLoadingClosed);
  EXPECT_EQ(w.cutter->saves, 1);
}

// "Save image" saves the stage image under a new name; a failure is shown
// with its reason, or "Unknown error.", and the image stays.
TEST_F(GelLoadingRun, AFailedSaveIsShownAndTheImageStays) {
  GelLoadingWorld w;
  ASSERT_TRUE(w.memory);
  for (bool with_reason : {true, false}) {
    w.alerts_.alerts.clear();
    w.cutter->images = {unsavable_item(kCamera.first, kCamera.second, with_reason)};
    w.open(1);
    settle();
    w.press(GLP_ACQUIRE);
    ASSERT_NE(w.panel->mStageImage(), nullptr);
    w.press(GLP_SAVE_IMAGE);
    EXPECT_EQ(static_cast<UnsavableScan*>(w.panel->mStageImage())->attempts, 1);
    EXPECT_EQ(w.alerts_.alerts, std::vector<std::string>{std::string(kGelLoadingSaveFailedText) + "|" +
                                                        (with_reason ? "No space left on device." : "Unknown error.")});
    EXPECT_EQ(w.offered(), kStageShown);
  }
}

// Panels of more than four gels, of none or without a cutter are refused.
TEST(GelLoadingRules, ThePanelRefusesBadBatches) {
  GelLoadingWorld world;
  auto make = [](CSpotCutter* c, int count) {
    std::vector<GelLoadingGel> gels(static_cast<std::size_t>(count));
    return CGelLoadingPanel(c, std::move(gels)).mGels().size();
  };
  EXPECT_THROW(make(world.cutter.get(), 0), CTLException);
  EXPECT_THROW(make(world.cutter.get(), 5), CTLException);
  EXPECT_THROW(make(nullptr, 1), CTLException);
}

TEST(GelLoadingRules, TheViewSizeFollowsTheScreenAndTheNarrowerAspect) {
  struct Case {
    int screen;
    CutterIntPair camera;
    CRealSize cutting;
    CutterIntPair view;
  } cases[] = {
      {1024, {1600, 1200}, CRealSize(347, 300), {600, 450}},  // camera 0.75 below area 0.8646
      {1025, {1600, 1200}, CRealSize(347, 300), {800, 600}},
      {1280, {1600, 1400}, CRealSize(400, 200), {800, 400}},  // the area is the narrower
  };
  for (const Case& c : cases) {
    const CutterIntPair v = gel_loading_view_size(c.screen, c.camera, c.cutting);
    EXPECT_EQ((std::pair{v.first, v.second}), (std::pair{c.view.first, c.view.second})) << c.screen;
  }
}

TEST(GelLoadingRules, OnlySeveralGelsNeedTheCamerasFullImage) {
  struct Case {
    bool several;
    CImageSize image;
    bool accepted;
  } cases[] = {
      {true, CImageSize(1600, 1200), true}, {true, CImageSize(1599, 1200), false},
      {true, CImageSize(1600, 1199), false}, {true, CImageSize(2000, 1500), true},
      {false, CImageSize(10, 10), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gel_loading_image_accepted(c.several, c.image, kCamera), c.accepted)
        << c.several << " " << c.image.m_width << "x" << c.image.m_height;
}

// Labels sit 5 pixels inside their quadrant's outer corner of a view whose
// y grows upwards: 0 upper left, 1 upper right, 2 lower left, 3 lower right.
TEST(GelLoadingRules, LabelsSitInTheirQuadrantsCorner) {
  const Imgbox view{{0, 0}, {599, 449}};
  const int w = 40, h = 12;
  const std::vector<std::pair<int, int>> expected = {{5, 433}, {555, 433}, {5, 5}, {555, 5}};
  for (int q = 0; q < 4; ++q) {
    const Imgloc at = gel_loading_label_origin(view, q, w, h);
    EXPECT_EQ((std::pair{at.x, at.y}), expected[std::size_t(q)]) << q;
    // And inside the quadrant's own pane.
    const Imgbox pane = gel_loading_quadrant_box(view, q);
    EXPECT_TRUE(at.x >= pane.first.x && at.x + w - 1 <= pane.last.x && at.y >= pane.first.y &&
                at.y + h - 1 <= pane.last.y)
        << q;
  }
}

// Batches: four at most while gels fit several to the stage, one at a time
// when one gel is larger than half the cutting area either way.
TEST(GelLoadingRules, BatchesOfFourThenOneAndLargeGelsAlone) {
  std::vector<GelLoadingGel> five(5, GelLoadingGel{"", nullptr, 0, CRealSize(80, 70)});
  ASSERT_TRUE(gel_loading_fits_several(five, kCuttingSize));
  std::vector<bool> placed(5, false);
  const std::vector<int> first = gel_loading_next_batch(placed, true);
  EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3}));
  for (int i : first) placed[std::size_t(i)] = true;
  EXPECT_EQ(gel_loading_next_batch(placed, true), std::vector<int>{4});
  placed[4] = true;
  EXPECT_TRUE(gel_loading_next_batch(placed, true).empty());
  EXPECT_EQ(gel_loading_next_batch(std::vector<bool>(5, false), false), std::vector<int>{0});

  struct Case {
    CRealSize largest;
    std::size_t count;
    bool several;
  } cases[] = {
      {CRealSize(173, 70), 2, true},    // just below half the width (173.5)
      {CRealSize(173.5f, 70), 2, false},  // half the width is not above it
      {CRealSize(80, 150), 2, false},   // half the height
      {CRealSize(80, 70), 1, false},    // one gel
  };
  for (const Case& c : cases) {
    std::vector<GelLoadingGel> gels(c.count, GelLoadingGel{"", nullptr, 0, CRealSize(50, 50)});
    gels.back().size_mm = c.largest;
    EXPECT_EQ(gel_loading_fits_several(gels, kCuttingSize), c.several) << c.largest.m_width << " " << c.largest.m_height;
  }
}

// The hydrated area always reaches the centre of the cutting area; with no
// gel placed it is the whole cutting area.
TEST(GelLoadingRules, HydrationReachesTheCentre) {
  auto box = [](const CRealRect& r) { return std::vector<float>{r.m_top, r.m_left, r.m_right, r.m_bottom}; };
  // Centre (411.5, 150); a gel in the lower left corner.
  EXPECT_EQ(box(gel_loading_hydration_area(kCuttingArea, {CRealRect(90, 240, 320, 10)})),
            (std::vector<float>{150, 240, 411.5f, 10}));
  // Two gels on either side of the centre: their outer edges.
  EXPECT_EQ(box(gel_loading_hydration_area(kCuttingArea, {CRealRect(290, 250, 400, 200), CRealRect(100, 420, 560, 20)})),
            (std::vector<float>{290, 250, 560, 20}));
  EXPECT_EQ(box(gel_loading_hydration_area(kCuttingArea, {})), box(kCuttingArea));
}

}  // namespace
