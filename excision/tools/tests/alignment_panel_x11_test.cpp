// The alignment panel as a user meets it on a real X server: a synthetic gel
// lies mirrored and turned on the simulated stage, the stand-in camera's
// image of it comes through the gel placement, and the user flips the
// camera image, drags the data box, aligns and confirms; every cut lands
// within 0.3 mm of the scene's true camera point. Also the buttons each step
// offers, the thresholds of Jump and confirm, a cut dragged by hand, and the
// confirmation image with the requests drawn at their mapped places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "detection/gel_spots.h"
#include "excision/alignment_panel.h"
#include "excision/confirmation_panel.h"
#include "excision/excision_request.h"
#include "excision/excision_tool_options.h"
#include "excision/gel_placement.h"
#include "excision/gel_placement_manager.h"
#include "excision/image_alignment.h"
#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "foundation/unit_kinds.h"
#include "imaging/imaging_install.h"
#include "platform/surface.h"
#include "shell/mouse_buttons.h"
#include "testing/clicking_alerts.h"
#include "testing/cutter_scene.h"
#include "testing/panel_run.h"
#include "testing/recorded_alerts.h"
#include "testing/synthetic_gels.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "testing/x11_desktop_fixture.h"
#include "testing/x11_driver.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/tests/windowed_fixture.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRealPerMm = 10;
constexpr double kCmPerMm = 0.1;
constexpr double kMostErrorMm = 0.3;
constexpr float kTipRadiusMm = 0.75f;
constexpr int kCuts = 40;
constexpr uint32_t kCommandFlags = 0x230;
constexpr int kLowTag = 221;
constexpr int kHighTag = 223;
const CRealRect kCuttingArea(300, 0, 400, 0);
const CRealSize kCuttingSize(400, 300);

// The gel on the stage: its top left corner (mm), its turn, and the camera
// sees it mirrored left to right.
struct GelOnStage {
  double x_mm = 50, y_mm = 34, rotation_deg = 2;
  bool mirrored = true;
};

// A cutter that may hydrate and records what it was asked.
class StageCutter : public cutter_test::TestCutter {
 public:
  explicit StageCutter(bool hydration)
      : TestCutter(CSpotCutterTypes::kModelKarvosta25, true, true, CRealRect(320, 0, 620, 0), kCuttingArea,
                   kCuttingSize),
        hydration_(hydration) {}
  bool mHasHydration() override { return hydration_; }
  bool mIsHydrationEnabled() override { return hydration_; }
  void mSetHydrationArea(const CRealRect& area) override { hydrated.push_back(area); }
  void mMoveToHome(bool) override {}
  std::vector<CRealRect> hydrated;

 private:
  bool hydration_;
};

struct ItemDeleter {
  void operator()(Wsitem* item) const { ws_delete_item(item); }
};
using ItemPtr = std::unique_ptr<Wsitem, ItemDeleter>;

// A Gaussian item that holds the gel's spots beside its scan.
class SpotsItem : public WsFileItem {
 public:
  SpotsItem(const std::string& name, GelSpots* spots) : WsFileItem(WS_KIND_GAUSSIAN, 0, name, 1, 1, 1, 0), spots_(spots) {}
  GelSpots* mGetGelSpots() const override { return spots_; }
  void mSetGelSpots(GelSpots* gs) override { spots_ = gs; }

 private:
  GelSpots* spots_;
};

// What each step offers: the flips and Step 2, Reposition, Jump and
// Proceed, the threshold slider.
struct Offered {
  bool orient, align, reposition, jump, proceed, slider;
  bool operator==(const Offered&) const = default;
};

class X11Alignment : public X11DesktopTest<wstest::WindowedWorksetTest>, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    X11DesktopTest<wstest::WindowedWorksetTest>::SetUp();
    if (skipped()) return;
    set_up();
    app_set_commands(&commands_);
    imaging_install_services();
    alignment_reset_dialogs();
    alignment_dialogs().ask = [this](const char* message, const char*) {
      asked.push_back(message);
      return answer;
    };
    alignment_dialogs().inform = [this](const char* message, const char*) { informed.push_back(message); };
    alignment_dialogs().progress = [](int, int) {};
    table_.push_back({kPositionDataAreaCommand, &gel_placement_position_data_area, 0, kCommandFlags, 0});
    fun_table_register(table_.data(), int(table_.size()));
    mouse_reset();
  }
  void TearDown() override {
    if (!skipped()) {
      manager.reset();
      spots_item.reset();
      spots.reset();
      gel_item.reset();
      experiment.reset();
      gel_placement_reset_steps();
      alignment_reset_dialogs();
      mouse_reset();
      fun_commands_reset();
      tear_down();
    }
    X11DesktopTest<wstest::WindowedWorksetTest>::TearDown();
  }

  // A 16-bit image of the values, row 0 first, of the pixel pitch (mm), as
  // an item of the workset.
  static Wsitem* item_of(const std::vector<uint16_t>& values, int w, int h, double mm) {
    ImageAccess image(1, UNIT_NONE, CImageSize(uint32_t(w), uint32_t(h)),
                      CRealSize(float(w * mm * kCmPerMm), float(h * mm * kCmPerMm)));
    image.mClaimBuffer(ACCESS_WRITE);
    for (int y = 0; y < h; ++y)
      std::copy_n(values.begin() + std::ptrdiff_t(y) * w, w, static_cast<uint16_t*>(image.mRow(y)));
    image.mReleaseBuffer(true);
    return image.mMakeItem(nullptr, false);
  }

  // The synthetic gel as the analysis gel (a scan with its spots beside it),
  // the stand-in camera's image of the stage holding it, the cut requests
  // (the spots first, then points inside the gel), and the manager that
  // will place it and open the panel.
  void make_world(const GelOnStage& on_stage, bool hydration = false) {
    place = on_stage;
    cutter = std::make_unique<StageCutter>(hydration);
    scene.falloff = 0.05;
    scene_gel.kind = gvtest::SceneObjectKind::Gel;
    scene_gel.seed = 5;
    scene_gel.x_mm = on_stage.x_mm;
    scene_gel.y_mm = on_stage.y_mm;
    scene_gel.rotation_deg = on_stage.rotation_deg;
    scene_gel.mm_per_gel_pixel = 0.1;
    scene_gel.gel_width = 600;
    scene_gel.gel_height = 500;
    scene_gel.spots = 160;
    scene.objects.push_back(scene_gel);

    gvtest::SyntheticGelOptions o = gvtest::syntheticGelAtDensity(scene_gel.gel_width, scene_gel.gel_height, 1500, 5);
    o.spot_count = scene_gel.spots;
    const gvtest::SyntheticGel synthetic = gvtest::makeSyntheticGel(o);
    gel_item.reset(item_of(synthetic.pixels, synthetic.width, synthetic.height, scene_gel.mm_per_gel_pixel));
    // Kept as an experiment keeps its gels: a pane showing it and giving it
    // up does not delete it.
    gel_item->mSetFlags(WS_NO_DELETE);
    const double pitch = scene_gel.mm_per_gel_pixel * kRealPerMm;
    spots.reset(gsp_create());
    const int n = int(synthetic.spots.size());
    spots->mAllocSpotArrays(n, kGspOptionNoGelRecord);
    for (int i = 0; i < n; ++i) {
      const gvtest::SyntheticSpot& s = synthetic.spots[std::size_t(i)];
      spots->xcrd[i] = spots->orig_xcrd[i] = float(s.x * pitch);
      spots->ycrd[i] = spots->orig_ycrd[i] = float(s.y * pitch);
      spots->hgt[i] = float(s.h);
      spots->xsig[i] = float(s.sx * pitch);
      spots->ysig[i] = float(s.sy * pitch);
      spots->bstdpm[i] = float(s.volume());
      spots->set[i] = GSP_VALID;
      spots->qual[i] = 50;
    }
    spots->totspots = int16_t(n);
    spots->m_gspId = 0x73001;
    spots_item.reset(new SpotsItem(gel_item->mName(), spots.get()));
    // Beside the gel's scan, where its related items live.
    spots_item->mAttachTo(gel_item->mParentNode(), false);
    ASSERT_EQ(gel_item->mFindRelated(WS_KIND_GAUSSIAN, 0, 0), spots_item.get());

    gvtest::SceneExposure exposure;
    exposure.exposure_ms = 100;
    const gvtest::SceneSensor& sensor = scene.sensors.front();
    std::vector<uint16_t> frame = gvtest::renderCutterScene(scene, exposure);
    if (on_stage.mirrored)
      for (int y = 0; y < sensor.height; ++y)
        std::reverse(frame.begin() + std::ptrdiff_t(y) * sensor.width,
                     frame.begin() + std::ptrdiff_t(y + 1) * sensor.width);
    stage_frame = std::move(frame);

    gvtest::SyntheticRandom random(17);
    for (int i = 0; i < n && int(positions.size()) < kCuts; i += 4)
      positions.emplace_back(spots->xcrd[i], spots->ycrd[i]);
    while (int(positions.size()) < kCuts) {
      const double x = 30 + double(random.next() % 540), y = 30 + double(random.next() % 440);
      positions.emplace_back(float(x * pitch), float(y * pitch));
    }
    std::vector<CExcisionRequest> requests;
    for (const CRealPoint& p : positions) {
      requests.emplace_back(p, kTipRadiusMm);
      requests.back().mExcisions().push_back(CExcision(p, EXCISION_PLANNED));
    }

    experiment.reset(item_of(std::vector<uint16_t>(16, 0), 4, 4, 1));
    GelPlacementSteps& steps = gel_placement_steps();
    steps.load = [this](CSpotCutter&, const std::vector<GelLoadingGel>&, GelLoadingResult& result) {
      const gvtest::SceneSensor& s = scene.sensors.front();
      result.stage = item_of(stage_frame, s.width, s.height, scene.mm_per_pixel);
      result.boxes.push_back(AlignPixelBox{0, s.width - 1, 0, s.height - 1});
      return true;
    };
    manager = std::make_unique<CGelPlacementManager>(cutter.get(), &options, experiment.get());
    manager->mAddGel(gel_item.get(), requests);
  }

  // A straight, unmirrored gel aligned in Auto mode; null when that failed.
  CAlignmentPanel* aligned_straight_gel(bool hydration = false) {
    GelOnStage straight;
    straight.mirrored = false;
    straight.rotation_deg = 0;
    make_world(straight, hydration);
    CAlignmentPanel* p = open_panel();
    if (!p) return nullptr;
    press(p, ALP_AUTO);
    serve(300);
    return p->mIsAligned() ? p : nullptr;
  }

  // The panel opened through the cut list tool's way in.
  CAlignmentPanel* open_panel() {
    alignment_align_gels(*manager, [this](void*, bool proceed) { finished.push_back(proceed); }, nullptr);
    CAlignmentPanel* p = manager->mOpenPanel();
    if (p) serve(400);
    return p;
  }

  // The scene's camera point (real units of the camera image) of a gel position.
  CRealPoint true_camera_point(const CRealPoint& gel) const {
    const double pitch = scene_gel.mm_per_gel_pixel * kRealPerMm;
    const double a = place.rotation_deg * kPi / 180;
    const double gx = gel.m_x / pitch * scene_gel.mm_per_gel_pixel, gy = gel.m_y / pitch * scene_gel.mm_per_gel_pixel;
    const double sx = place.x_mm + gx * std::cos(a) - gy * std::sin(a);
    const double sy = place.y_mm + gx * std::sin(a) + gy * std::cos(a);
    const gvtest::SceneSensor& sensor = scene.sensors.front();
    gvtest::StagePoint px = gvtest::sceneStageToPixel(scene, sensor, sx, sy);
    if (place.mirrored) px.x = sensor.width - px.x;
    const double camera_pitch = scene.mm_per_pixel * kRealPerMm;
    return CRealPoint(float(px.x * camera_pitch), float(px.y * camera_pitch));
  }

  // Where a real point of a pane lies on the screen.
  static plat::Point at(Gvrwin* w, double x, double y) {
    const Imgloc pixel = vgi_world_to_pixel(w->gc, x, y);
    return window_screen_point(w, pixel.x, pixel.y);
  }
  int press(CAlignmentPanel* p, int32_t ident) { return ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }

  static Offered offered(CAlignmentPanel* p) {
    return {p->mIsEnabled(ALP_FLIP_H) && p->mIsEnabled(ALP_ROTATE_180), p->mIsEnabled(ALP_AUTO),
            p->mIsEnabled(ALP_REPOSITION), p->mIsEnabled(ALP_JUMP), p->mIsEnabled(ALP_PROCEED),
            p->mIsEnabled(ALP_THRESHOLD)};
  }

  GelOnStage place;
  gvtest::CutterScene scene;
  gvtest::SceneObject scene_gel;
  std::vector<uint16_t> stage_frame;
  std::unique_ptr<StageCutter> cutter;
  CExcisionToolOptions options;
  ItemPtr gel_item, experiment;
  GelSpotsPtr spots;
  std::unique_ptr<SpotsItem> spots_item;
  std::vector<CRealPoint> positions;
  std::unique_ptr<CGelPlacementManager> manager;
  std::vector<bool> finished;
  std::vector<std::string> asked, informed;
  bool answer = true;
  std::vector<FunctionTableEntry> table_;
  gvtest::ClickingAlerts commands_;
};

const Offered kPlacingBox = {true, true, true, false, false, false};
const Offered kAligned = {false, false, true, true, true, true};

// The whole road: Step 1 with the flip and a dragged data box (moved by the
// pointer, snapped inside the image, centred again by Reposition), Step 2
// Auto, every cut within 0.3 mm of its true camera point, Proceed handing
// the alignment to the placement, and the gel mapped into the stage image.
TEST_F(X11Alignment, AMirroredTurnedGelAlignsThroughThePanelWithinAThirdOfAMillimetre) {
  GV_SKIP_WITHOUT_X11();
  make_world(GelOnStage{});
  CAlignmentPanel* p = open_panel();
  ASSERT_NE(p, nullptr) << testing::PrintToString(commands_.alerts);
  EXPECT_EQ(p->mGetRecord()->title.value_or(""), "Align Analysis and Cutter Images");
  EXPECT_EQ(mouse_get_button_command(0), kPositionDataAreaCommand);
  EXPECT_EQ(offered(p), kPlacingBox);
  EXPECT_FALSE(p->mGetRecord() && panel_find_pel(p->mGetRecord(), ALP_HYDRATE));
  press(p, ALP_FLIP_H);
  serve(200);
  screenshot("alignment_panel_open");

  gvtest::X11Driver user(xvfb.display());
  ASSERT_TRUE(user.ok()) << user.why();
  CImageAlignment* engine = p->mAlignment();
  ASSERT_NE(engine, nullptr);
  const AlignPixelBox centred = engine->mDataBox();
  const CRealRect box = engine->mDataBoxRect();
  const double cx = (box.m_left + box.m_right) / 2, cy = (box.m_top + box.m_bottom) / 2;
  Gvrwin* pane = p->mCutterPane();
  ASSERT_NE(pane, nullptr);
  const double pitch = scene.mm_per_pixel * kRealPerMm;
  // A drag on the analysis pane only says where to drag.
  {
    informed.clear();
    const CRealPoint gel_centre(positions.front());
    const plat::Point a = at(p->mAnalysisPane(), gel_centre.m_x, gel_centre.m_y);
    user.drag(a.x, a.y, a.x + 40, a.y + 30);
    serve(300);
    EXPECT_EQ(informed, std::vector<std::string>{kDataBoxOnAnalysisText});
    EXPECT_EQ(engine->mDataBox(), centred);
  }
  // 30 pixels right and 20 down in image pixels.
  {
    const plat::Point a = at(pane, cx, cy), b = at(pane, cx + 30 * pitch, cy + 20 * pitch);
    user.drag(a.x, a.y, b.x, b.y);
    serve(400);
    const AlignPixelBox moved = engine->mDataBox();
    EXPECT_NEAR(moved.xmin - centred.xmin, 30, 3) << testing::PrintToString(commands_.alerts);
    EXPECT_NEAR(moved.ymin - centred.ymin, 20, 3);
    EXPECT_EQ(moved.mWidth(), centred.mWidth());
    EXPECT_EQ(moved.mHeight(), centred.mHeight());
  }
  // Far past the image's first row and column: pinned there, size kept.
  {
    const CRealRect now = engine->mDataBoxRect();
    const double mx = (now.m_left + now.m_right) / 2, my = (now.m_top + now.m_bottom) / 2;
    const plat::Point a = at(pane, mx, my), b = at(pane, mx - 900 * pitch, my - 900 * pitch);
    user.drag(a.x, a.y, b.x, b.y);
    serve(400);
    const AlignPixelBox pinned = engine->mDataBox();
    EXPECT_EQ((std::pair{pinned.xmin, pinned.ymin}), (std::pair{0, 0}));
    EXPECT_EQ(pinned.mWidth(), centred.mWidth());
  }
  press(p, ALP_REPOSITION);
  EXPECT_EQ(engine->mDataBox(), centred);
  screenshot("alignment_panel_step1");

  answer = true;
  press(p, ALP_AUTO);
  serve(400);
  ASSERT_TRUE(p->mIsAligned()) << testing::PrintToString(informed);
  EXPECT_EQ(offered(p), kAligned);
  EXPECT_EQ(mouse_get_button_command(0), 0);
  // Every cut within 0.3 mm of the scene's camera point.
  auto cuts_within = [this](const CImageAlignment& aligned) {
    int within = 0;
    for (const CAlignedCut& cut : aligned.mCuts()) {
      const CRealPoint truth = true_camera_point(cut.m_gelPosition);
      within += std::hypot(cut.m_cutterPosition.m_x - truth.m_x, cut.m_cutterPosition.m_y - truth.m_y) / kRealPerMm <=
                kMostErrorMm;
    }
    return within;
  };
  ASSERT_EQ(engine->mCuts().size(), std::size_t(kCuts));
  EXPECT_EQ(cuts_within(*engine), kCuts);
  // The flips are inert once aligned.
  const CImageOrientation before = engine->mOrientation();
  press(p, ALP_FLIP_V);
  EXPECT_EQ(engine->mOrientation().a22, before.a22);
  screenshot("alignment_panel_aligned");

  // Reposition goes back to Step 1 with the camera image flipped as the
  // user had it, and a second alignment lands the cuts as well.
  answer = true;
  press(p, ALP_REPOSITION);
  EXPECT_EQ(offered(p), kPlacingBox);
  engine = p->mAlignment();
  EXPECT_EQ((std::vector<double>{engine->mOrientation().a11, engine->mOrientation().a22}),
            (std::vector<double>{-1, 1}));
  press(p, ALP_AUTO);
  serve(300);
  ASSERT_TRUE(p->mIsAligned()) << testing::PrintToString(informed);
  EXPECT_EQ(cuts_within(*engine), kCuts);

  // At threshold 1.0 every cut is low: Proceed asks until they were all
  // visited; No stays.
  EXPECT_EQ(p->mBelow(), kCuts);
  answer = false;
  asked.clear();
  press(p, ALP_PROCEED);
  EXPECT_EQ(asked, std::vector<std::string>{kAlignmentUnconfirmedQuestion});
  EXPECT_TRUE(finished.empty());
  answer = true;
  press(p, ALP_PROCEED);
  EXPECT_EQ(finished, std::vector<bool>{true});
  EXPECT_EQ(manager->mOpenPanel(), nullptr);
  CGelPlacement* placed = manager->mFindPlacement(gel_item.get());
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->mState(), GEL_PLACEMENT_ALIGNED);
  ASSERT_NE(placed->mAlignment(), nullptr);
  // The gel's spots map into the stage image at their true camera points.
  const CRealPoint mapped = manager->mMapToCutterImage(gel_item.get(), positions.front());
  const CRealPoint truth = true_camera_point(positions.front());
  EXPECT_LT(std::hypot(mapped.m_x - truth.m_x, mapped.m_y - truth.m_y) / kRealPerMm, kMostErrorMm);
}

// Jump and confirm: at 1.0 it visits every cut and then says so; at 0 (the
// slider at its left end) only cuts of confidence 0 or less, none here, and
// Proceed does not ask. A dragged cut gets the correlation of its new place;
// Reposition after the alignment asks and goes back to Step 1.
TEST_F(X11Alignment, JumpAndConfirmFollowsTheThresholdAndADraggedCutIsCorrelatedAgain) {
  GV_SKIP_WITHOUT_X11();
  CAlignmentPanel* p = aligned_straight_gel();
  ASSERT_NE(p, nullptr) << testing::PrintToString(informed);
  CImageAlignment* engine = p->mAlignment();

  informed.clear();
  // With auto-zoom the analysis pane zooms onto the cut visited.
  press(p, ALP_JUMP);
  {
    vgc* g = p->mAnalysisPane()->gc;
    const CRealPoint gel = engine->mCuts().front().m_gelPosition;
    EXPECT_NEAR(view_pixel_size(g).x, kAlignmentZoomScale, 1e-4);
    EXPECT_NEAR(view_centre(g).x, gel.m_x, 1);
    EXPECT_NEAR(view_centre(g).y, gel.m_y, 1);
  }
  for (int i = 1; i < kCuts; ++i) press(p, ALP_JUMP);
  EXPECT_EQ(p->mVisited(), kCuts);
  EXPECT_EQ(std::string(p->mSpotText()), "Spot 40 of 40");
  EXPECT_TRUE(informed.empty());
  press(p, ALP_JUMP);
  EXPECT_EQ(informed, std::vector<std::string>{kAlignmentAllVisitedMessage});
  EXPECT_TRUE(p->mAllVisited());
  EXPECT_EQ(p->mVisited(), 0);

  // The cuts are drawn in the colour of their side of the threshold.
  auto count_tags = [this](const char* name) {
    const plat::Surface shot = screenshot(name);
    std::pair<int, int> low_high{0, 0};
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const auto px = shot.pixel(x, y, plat::defaultPalette());
        low_high.first += px == wtest::tagColor(kLowTag);
        low_high.second += px == wtest::tagColor(kHighTag);
      }
    return low_high;
  };
  serve(300);
  EXPECT_GT(count_tags("alignment_panel_threshold_100").first, kCuts);
  p->mOnValueChange(0);
  EXPECT_EQ(p->mBelow(), 0);
  EXPECT_EQ(p->mAbove(), kCuts);
  serve(300);
  const auto [low, high] = count_tags("alignment_panel_threshold_0");
  EXPECT_EQ(low, 0);
  EXPECT_GT(high, kCuts);

  // Drag the first cut 1 mm to the right on the camera pane.
  Gvrwin* pane = p->mCutterPane();
  CAlignedCut& cut = engine->mCuts().front();
  const CRealPoint shown = p->mShownPosition(cut);
  const float before = cut.m_confidence;
  gvtest::X11Driver user(xvfb.display());
  ASSERT_TRUE(user.ok()) << user.why();
  const plat::Point a = at(pane, shown.m_x, shown.m_y), b = at(pane, shown.m_x + 10, shown.m_y);
  user.drag(a.x, a.y, b.x, b.y);
  serve(400);
  const CRealPoint now = p->mShownPosition(engine->mCuts().front());
  EXPECT_NEAR(now.m_x - shown.m_x, 10, 1.5);
  EXPECT_NEAR(now.m_y, shown.m_y, 1.5);
  const CImageOrientation& o = engine->mOrientation();
  const double expected = engine->mCorrelate(engine->mCuts().front().m_gelPosition,
                                             o.mToOriented(engine->mCuts().front().m_cutterPosition, true), 50);
  EXPECT_FLOAT_EQ(engine->mCuts().front().m_confidence, float(expected));
  EXPECT_LT(engine->mCuts().front().m_confidence, before);

  // Reposition: No keeps the alignment, Yes goes back to Step 1.
  answer = false;
  press(p, ALP_REPOSITION);
  EXPECT_TRUE(p->mIsAligned());
  answer = true;
  press(p, ALP_REPOSITION);
  EXPECT_FALSE(p->mIsAligned());
  EXPECT_EQ(offered(p), kPlacingBox);
  EXPECT_EQ(mouse_get_button_command(0), kPositionDataAreaCommand);

  // Cancel: the owner hears 0 and the batch goes back to registered; the
  // panel, gone with its manager, still writes its options.
  press(p, ALP_CANCEL);
  EXPECT_EQ(finished, std::vector<bool>{false});
  EXPECT_EQ(manager->mFindPlacement(gel_item.get())->mState(), GEL_PLACEMENT_REGISTERED);
  manager.reset();
  AlignmentPanelOptions saved;
  saved.threshold = 0.5;
  CAlignmentPanelSettings(&saved).mLoad();
  EXPECT_EQ(saved.threshold, 0.0);
}

// A cutter that hydrates offers "Hydrate now", which hydrates the data box
// of the one gel on the stage.
TEST_F(X11Alignment, HydrateNowHydratesTheDataBoxOfTheOneGel) {
  GV_SKIP_WITHOUT_X11();
  GelOnStage straight;
  straight.mirrored = false;
  straight.rotation_deg = 0;
  make_world(straight, true);
  manager->mSetStageMap(AlignmentStageMap{[](const CRealPoint& px) { return CRealPoint(px.m_x / 10, px.m_y / 10); },
                                          nullptr, nullptr});
  CAlignmentPanel* p = open_panel();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(panel_find_pel(p->mGetRecord(), ALP_HYDRATE));
  press(p, ALP_AUTO);
  serve(200);
  ASSERT_TRUE(p->mIsAligned());
  press(p, ALP_HYDRATE);
  ASSERT_EQ(cutter->hydrated.size(), 1u);
  // The data box in pixels of the camera image, a tenth of them in mm here.
  const AlignPixelBox box = p->mAlignment()->mDataBox();
  const CRealRect& area = cutter->hydrated.front();
  EXPECT_NEAR(area.m_left, box.xmin / 10.0, 0.2);
  EXPECT_NEAR(area.m_right, (box.xmax + 1) / 10.0, 0.2);
  EXPECT_NEAR(area.m_bottom, box.ymin / 10.0, 0.2);
  EXPECT_NEAR(area.m_top, (box.ymax + 1) / 10.0, 0.2);
}

// The confirmation image: each request of an aligned gel drawn at its
// mapped place (its well label only), none of a gel not on the stage.
class ConfirmationTool : public ConfirmationSource {
 public:
  std::string mSetName() const override { return "Set A"; }
  std::vector<Cut> mCutItems() const override { return cuts; }
  const CGelPlacementManager* mPlacements() const override { return manager; }
  void mResumeRun() override { calls.push_back("resume"); }
  void mFinishRun() override { calls.push_back("finish"); }
  void mForgetConfirmationImage() override { calls.push_back("forget"); }
  std::vector<Cut> cuts;
  const CGelPlacementManager* manager = nullptr;
  std::vector<std::string> calls;
};

TEST_F(X11Alignment, TheConfirmationImageShowsTheRequestsAtTheirMappedPlaces) {
  GV_SKIP_WITHOUT_X11();
  CAlignmentPanel* p = aligned_straight_gel();
  ASSERT_NE(p, nullptr) << testing::PrintToString(informed);
  // No cut at or below 0: Proceed does not ask.
  p->mOnValueChange(0);
  asked.clear();
  press(p, ALP_PROCEED);
  EXPECT_TRUE(asked.empty());
  ASSERT_TRUE(manager->mIsAligned(gel_item.get()));

  // Three requests of the aligned gel and one of a gel not on the stage.
  std::vector<CExcisionRequest> requests;
  for (int i = 0; i < 3; ++i) requests.emplace_back(positions[std::size_t(i) * 7], kTipRadiusMm);
  requests.emplace_back(positions.back(), kTipRadiusMm);
  ItemPtr other(item_of(std::vector<uint16_t>(16, 0), 4, 4, 1));
  ConfirmationTool tool;
  tool.manager = manager.get();
  for (int i = 0; i < 3; ++i) tool.cuts.push_back({gel_item.get(), &requests[std::size_t(i)]});
  tool.cuts.push_back({other.get(), &requests.back()});
  {
    CRealPoint at_other;
    EXPECT_FALSE(confirmation_mark_position(*manager, tool.cuts.back(), &at_other));
  }
  const gvtest::SceneSensor& s = scene.sensors.front();
  auto panel = std::make_unique<ConfirmationPanel>(&tool, item_of(stage_frame, s.width, s.height, scene.mm_per_pixel));
  panel->mShow(PNL_OPEN_MODELESS);
  serve(400);
  EXPECT_EQ(panel->mGetRecord()->title.value_or(""), "Confirmation Image - Set A");
  Gvrwin* w = panel->mImageWindow();
  ASSERT_NE(w, nullptr);
  const plat::Surface shot = screenshot("confirmation_image");
  // The colour of a planned cut's mark, counted near each mapped place and
  // far from any.
  const int planned_tag = EXCISION_COLOR_OUTLINE;
  auto marks_near = [&](const CRealPoint& real, int reach) {
    const Imgloc px = vgi_world_to_pixel(w->gc, real.m_x, real.m_y);
    const plat::Point c = window_screen_point(w, px.x, px.y);
    int count = 0;
    for (int y = c.y - reach; y <= c.y + reach; ++y)
      for (int x = c.x - reach; x <= c.x + reach; ++x)
        if (x >= 0 && y >= 0 && x < shot.width() && y < shot.height())
          count += shot.pixel(x, y, plat::defaultPalette()) == wtest::tagColor(planned_tag);
    return count;
  };
  for (int i = 0; i < 3; ++i) {
    CRealPoint mapped;
    ASSERT_TRUE(confirmation_mark_position(*manager, tool.cuts[std::size_t(i)], &mapped));
    const CRealPoint truth = true_camera_point(requests[std::size_t(i)].mGetPoint());
    EXPECT_LT(std::hypot(mapped.m_x - truth.m_x, mapped.m_y - truth.m_y) / kRealPerMm, kMostErrorMm);
    EXPECT_GT(marks_near(mapped, 6), 0) << i;
  }
  // Where the fourth request would lie on the aligned gel nothing is drawn.
  EXPECT_EQ(marks_near(manager->mMapToCutterImage(gel_item.get(), positions.back()), 3), 0);

  ptest::deliver(panel->mGetRecord(), CE_ACTION, CNF_CLOSE);
  EXPECT_EQ(tool.calls, std::vector<std::string>{"finish"});
  panel.reset();
  EXPECT_EQ(tool.calls, (std::vector<std::string>{"finish", "forget"}));
}

}  // namespace
