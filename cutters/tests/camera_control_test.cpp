// The camera control over a camera that images the simulated stage: the
// exposure search's cases, the focus window, the measure of flat images,
// acquired images equal to the stage's rendering, and the faults that must
// not hang the program or hand out a half-read image; the cutters'
// acquisition progress panel showing what is read.
#include "cutters/camera_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cutters/spot_cutter_base.h"
#include "cutters/tests/test_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "panels/progress_panel.h"
#include "panels/sliders_gauges.h"
#include "platform/headless.h"
#include "testing/cutter_scene.h"
#include "testing/scene_camera.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/scans/image_access.h"

namespace {

using gvtest::SceneCamera;

// Builds the scene that the tests below vary: one sensor, 160x120 unless a test asks for another
// size, seen at 0.5 mm a pixel, so the default image spans 80 x 60 mm. With 12 bits the highest
// pixel value is 4095. The falloff keeps the rendering from being uniform, so tests that need one
// known level set it to 0 or give the camera flat values instead.
gvtest::CutterScene smallStage(int width = 160, int height = 120, int bits = 12) {
  gvtest::CutterScene s;
  s.sensors = {gvtest::SceneSensor{"ICX205", "Stand-in camera", "A0001", width, height, bits}};
  s.mm_per_pixel = 0.5;
  s.centre_x_mm = 100;
  s.centre_y_mm = 80;
  s.falloff = 0.2;
  return s;
}

// The smallest pool the large memory manager accepts: the images live there.
constexpr std::size_t kImagePool = 104857600;

// Holds the one control under test together with the memory pool its images live in. Images a test
// acquires are locals of its body, so they are gone before TearDown shuts the pool down. The
// pool's folder is a member and outlives that shutdown.
class CameraControlTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The memory manager is one for the whole process, so a setup left over from earlier is shut
    // down before this test's own.
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  }
  void TearDown() override {
    // The control goes first, while the pool and the window layer it was made under still exist.
    control_.reset();
    qvm_shutdown();
    WindowTest::TearDown();
  }
  // A control over a new camera of the scene; the camera stays reachable.
  CCameraControl& make(const gvtest::CutterScene& scene = smallStage()) {
    auto camera = std::make_unique<SceneCamera>(scene);
    // The raw pointer is taken before the move, which empties the unique_ptr. The control owns the
    // camera from then on, so camera_ is valid only as long as control_ is, and a second make()
    // replaces both.
    camera_ = camera.get();
    control_ = std::make_unique<CCameraControl>(std::move(camera), false);
    return *control_;
  }
  // Copies the pixels out while the buffer is claimed, so the result can still be compared after
  // the release. The width is widened to size_t before it is multiplied by the height.
  std::vector<uint16_t> pixels(ImageAccess& image) {
    image.mClaimBuffer(ACCESS_READ);
    const auto* p = static_cast<const uint16_t*>(image.mPixels());
    std::vector<uint16_t> v(p, p + size_t(image.mPixelCounts().m_width) * image.mPixelCounts().m_height);
    image.mReleaseBuffer(false);
    return v;
  }

  TempDir pool_{"camera"};
  SceneCamera* camera_ = nullptr;
  std::unique_ptr<CCameraControl> control_;
};

TEST_F(CameraControlTest, ExposureAndGainOutsideTheirRangesAreIgnored) {
  CCameraControl& c = make();
  EXPECT_EQ(c.mGetExposureTime(), 10u);
  EXPECT_EQ(c.mGetGain(), 1);
  struct Case {
    uint32_t exposure;
    uint32_t exposure_after;
    uint16_t gain, gain_after;
  };
  // The rows run on one control, so each starts from the values the row before left: 600000 is
  // tried while 599999 is held, and gain 100 while 99 is. An exposure of 0 becomes 1, not the 10
  // held until then.
  const std::vector<Case> cases = {{0, 1, 0, 1}, {599999, 599999, 99, 99}, {600000, 599999, 100, 99}, {25, 25, 3, 3}};
  for (const Case& k : cases) {
    c.mSetExposureTime(k.exposure);
    c.mSetGain(k.gain);
    EXPECT_EQ(c.mGetExposureTime(), k.exposure_after) << k.exposure;
    EXPECT_EQ(c.mGetGain(), k.gain_after) << k.gain;
  }
}

TEST_F(CameraControlTest, TheFocusWindowIsCentredOrTheWholeOfASmallSensor) {
  struct Case {
    uint16_t width, height;
    uint16_t left, top, w, h;
  };
  // On a larger sensor the offset is half of what 200 leaves over: (1600 - 200) / 2 = 700 and
  // (1200 - 200) / 2 = 500. For a width of 201 the half is cut to 0. One side under 200 is enough
  // to take the whole sensor, so 1392x199 keeps its full width.
  const std::vector<Case> cases = {
      {1600, 1200, 700, 500, 200, 200}, {160, 120, 0, 0, 160, 120}, {200, 200, 0, 0, 200, 200},
      {1392, 199, 0, 0, 1392, 199},     {201, 1040, 0, 420, 200, 200},
  };
  for (const Case& k : cases) {
    const CCameraControl::Frame f = CCameraControl::sFocusWindow(k.width, k.height);
    EXPECT_EQ(f.left, k.left) << k.width << "x" << k.height;
    EXPECT_EQ(f.top, k.top) << k.width << "x" << k.height;
    EXPECT_EQ(f.width, k.w) << k.width << "x" << k.height;
    EXPECT_EQ(f.height, k.h) << k.width << "x" << k.height;
  }
  // The search exposes that window only.
  make(smallStage(1600, 1200, 12));
  // A frame already at the target ends the search after one exposure, at the initial 10 ms. The
  // camera's last two calls are then that setup and its start, which is why the second from the
  // end is looked at.
  camera_->flat_values = {3000};
  control_->mAutoExpose(3000, 5000);
  EXPECT_EQ(camera_->calls[camera_->calls.size() - 2], "setup 10 open 700,500 200x200");
}

TEST_F(CameraControlTest, TheExposureSearch) {
  struct Case {
    const char* what;
    uint32_t first;    // the exposure before the search
    uint16_t target;
    uint32_t longest;
    std::vector<uint16_t> levels;     // the frames' flat values
    std::vector<uint32_t> exposures;  // those the camera was asked for
    uint32_t result;
  };
  // Each step scales the exposure by target over level: 100 ms at 1500 for a target of 3000 gives
  // 200, and 100 ms at 3100 gives 96.8, rounded to 97. The limit of 1 % is itself outside: 3100
  // and 2960 average 3030, exactly 1 % over, and the search goes on, while 3100 and 2920 average
  // 3010 and end it. The mean exposure of that last row, 98.5, is rounded to the even 98.
  const std::vector<Case> cases = {
      {"within 1 % at once", 10, 3000, 5000, {3029}, {10}, 10},
      {"too bright at 1 ms", 1, 2000, 5000, {4095}, {1}, 1},
      {"too dark at the longest", 5000, 3000, 5000, {100}, {5000}, 5000},
      {"a big step, then within 1 %", 100, 3000, 5000, {1500, 2990}, {100, 200}, 200},
      {"a step no longer than the longest", 100, 3000, 150, {1500, 1500}, {100, 150}, 150},
      // Close to the target but never within 1 %: after six passes the mean
      // of their exposures (579 / 6 rounded to even).
      {"six close passes averaged", 100, 3000, 5000, {3100, 2960, 3100, 2960, 3100, 2960},
       {100, 97, 98, 95, 96, 93}, 96},
      {"two close passes whose mean is within 1 %", 100, 3000, 5000, {3100, 2920}, {100, 97}, 98},
  };
  for (const Case& k : cases) {
    // A new camera for every row, so that its list of exposures holds this search's alone.
    make(smallStage(1600, 1200, 12));
    control_->mSetExposureTime(k.first);
    camera_->flat_values.assign(k.levels.begin(), k.levels.end());
    const bool changed = control_->mAutoExpose(k.target, k.longest);
    EXPECT_EQ(camera_->exposures, k.exposures) << k.what;
    EXPECT_EQ(control_->mGetExposureTime(), k.result) << k.what;
    // The search returns whether it left a different exposure from the one it found, not whether
    // it reached the target: the row that is too dark at the longest returns false, the one
    // stopped at 150 ms returns true.
    EXPECT_EQ(changed, k.result != k.first) << k.what;
    EXPECT_FALSE(control_->mIsSearching()) << k.what;
  }
}

TEST_F(CameraControlTest, ASearchOverTheStageConvergesOnItsLight) {
  // Without bias and falloff the counts are proportional to the exposure, so a single step lands
  // on the target: 10 ms gives 300 counts, and 10 * 3000 / 300 is 100 ms. The second frame
  // confirms it.
  gvtest::CutterScene scene = smallStage(1600, 1200, 12);
  scene.mm_per_pixel = 0.1;
  scene.bias = 0;
  scene.falloff = 0;
  make(scene);
  // 30 counts a millisecond: 3000 needs 100 ms.
  EXPECT_TRUE(control_->mAutoExpose(3000, 5000));
  EXPECT_EQ(control_->mGetExposureTime(), 100u);
  EXPECT_EQ(camera_->exposures, (std::vector<uint32_t>{10, 100}));
}

TEST_F(CameraControlTest, FlatAndSteppedImagesMeasureTheirLevelsAndCeiling) {
  struct Case {
    int bits;
    uint16_t value;
  };
  // A flat image has one level whatever its value, 0 and the top of the range included, and its
  // ceiling is that value.
  for (const Case& k : std::vector<Case>{{12, 0}, {12, 1}, {12, 1000}, {12, 4095}, {16, 65535}}) {
    make(smallStage(160, 120, k.bits));
    camera_->flat_values = {k.value};
    std::unique_ptr<ImageAccess> image = control_->mAcquireImage(nullptr, nullptr);
    control_->mMeasureImage(*image);
    EXPECT_EQ(control_->mGetLevels(), 1u) << k.value;
    EXPECT_EQ(control_->mGetCeiling(), k.value) << k.value;
  }
  // Every value of 0 to 19199 once: the brightest 1 % (192 pixels) reach
  // 19008, and every value is more frequent than the mean bin.
  make(smallStage(160, 120, 16));
  // The sensor has 16 bits here because the values written go beyond 4095. With 19200 pixels over
  // 65536 possible values the mean is about 0.29 a value, so a value that occurs once already
  // counts as a level.
  std::unique_ptr<ImageAccess> image = control_->mAcquireImage(nullptr, nullptr);
  image->mClaimBuffer(ACCESS_WRITE);
  auto* p = static_cast<uint16_t*>(image->mPixels());
  for (int i = 0; i < 160 * 120; ++i) p[i] = uint16_t(i);
  image->mReleaseBuffer(true);
  control_->mMeasureImage(*image);
  EXPECT_EQ(control_->mGetCeiling(), 19008u);
  EXPECT_EQ(control_->mGetLevels(), 19200u);
}

// Records what the control reports while it acquires. The control takes a plain function and a
// context pointer, so record is static and finds its object through the context, which must be the
// address of a Progress.
struct Progress {
  std::vector<std::pair<int, int>> calls;
  static int record(int phase, int percent, void* context) {
    static_cast<Progress*>(context)->calls.push_back({phase, percent});
    return 0;
  }
};

TEST_F(CameraControlTest, AnAcquiredImageIsTheStagesRendering) {
  const gvtest::CutterScene scene = smallStage();
  make(scene);
  control_->mSetExposureTime(20);
  control_->mSetGain(2);
  Progress progress;
  std::unique_ptr<ImageAccess> image = control_->mAcquireImage(&Progress::record, &progress);
  // The exposure's size is left as it is, which renders the whole sensor. The gain of 2 reaches
  // the camera but has no part in the expected pixels.
  gvtest::SceneExposure e;
  e.exposure_ms = 20;
  EXPECT_EQ(pixels(*image), gvtest::renderCutterScene(scene, e));
  EXPECT_EQ(image->mPixelCounts().m_width, 160u);
  EXPECT_EQ(image->mScannerName(), "Camera");
  EXPECT_EQ(image->mPixelRangeTop(), 4095u);
  EXPECT_EQ(camera_->calls, (std::vector<std::string>{"open", "gain 2", "setup 20 open 0,0 160x120", "start"}));
  EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{1, 0}, {1, 0}, {1, 100}}));

  std::unique_ptr<ImageAccess> dark = control_->mAcquireDarkImage(nullptr, nullptr);
  e.shutter_open = false;
  // The dark image is the second frame this camera takes, and the rendering is asked for by frame
  // number.
  e.frame = 1;
  EXPECT_EQ(pixels(*dark), gvtest::renderCutterScene(scene, e));
  // Indexes 0 to 3 are the four calls compared above; one more call comes before the dark image's
  // setup.
  EXPECT_EQ(camera_->calls[5], "setup 20 closed 0,0 160x120");
}

TEST_F(CameraControlTest, ACameraThatFailsGivesNoImageAndDoesNotHang) {
  ScopedEnv scale("GELVARA_CUTTER_TIME_SCALE", "0.001");  // 30 s to read out become 30 ms
  // Each poll lets the window layer's clock run on by a millisecond.
  constexpr uint32_t kMsPerPoll = 1;
  struct Case {
    bool never_completes, readout_fails, search;
    const char* says;
  };
  const std::vector<Case> cases = {
      {true, false, false, "Camera did not finish the exposure."},
      {false, true, false, "Camera readout failed."},
      {true, false, true, "Camera did not finish the exposure."},
      {false, true, true, "Camera readout failed."},
  };
  for (const Case& k : cases) {
    // A new camera and control for each row, so that no fault or recorded call carries over.
    make();
    camera_->never_completes = k.never_completes;
    camera_->readout_fails = k.readout_fails;
    camera_->on_poll = [] { plat::headless::advance(kMsPerPoll); };
    try {
      if (k.search) control_->mAutoExpose(3000, 5000);
      else control_->mAcquireImage(nullptr, nullptr);
      // Reached only when nothing was thrown; an exception of another type leaves the test and
      // fails it as well.
      ADD_FAILURE() << k.says << " not thrown";
    } catch (const CTLCameraException& e) {
      EXPECT_STREQ(e.text(), k.says);
    }
    // An exposure that never completes has to be aborted once the wait runs out. When the readout
    // fails the exposure is already over, so start stays the last call.
    EXPECT_EQ(camera_->calls.back(), k.never_completes ? "abort" : "start") << k.says;
  }
}

// The counter is declared before the cameras that point to it, because each adds to it as it is
// deleted. It reads 1 after the constructor that threw, though no control came to exist, and 2
// once the second control is gone.
TEST_F(CameraControlTest, ACameraThatDoesNotOpenIsDeletedAndAnOpenOneClosedAtTheEnd) {
  int deleted = 0;
  auto camera = std::make_unique<SceneCamera>(smallStage());
  camera->open_fails = true;
  camera->deleted = &deleted;
  EXPECT_THROW(CCameraControl(std::move(camera), false), CTLCameraException);
  EXPECT_EQ(deleted, 1);

  camera = std::make_unique<SceneCamera>(smallStage());
  camera->deleted = &deleted;
  // Good only until the control is reset, which deletes the camera.
  SceneCamera* raw = camera.get();
  auto control = std::make_unique<CCameraControl>(std::move(camera), false);
  EXPECT_TRUE(raw->open);
  EXPECT_EQ(control->mGetSerialNumber(), "A0001");
  EXPECT_EQ(control->mGetWidth(), 160u);
  control.reset();
  EXPECT_EQ(deleted, 2) << "closed and deleted with the control";
}


// ---- the cutters' acquisition progress ----

// The progress panels open now, each as its message and gauge fraction.
struct ShownProgress {
  // The defaulted comparison lets whole vectors be compared. The fractions are compared exactly,
  // which holds for the 0 and 1 used here.
  std::string message;
  float fraction;
  bool operator==(const ShownProgress&) const = default;
};
// A progress panel is recognised by its controls: it has both the message and the gauge. Panels
// without a window are passed over, and a message without text counts as empty.
std::vector<ShownProgress> progress_panels() {
  std::vector<ShownProgress> shown;
  for (pnl* p : panel_live_panels()) {
    const pel* message = pnl_find(p, PROGRESS_ID_MESSAGE);
    const GaugeRecord* gauge = gauge_record(pnl_find(p, PROGRESS_ID_GAUGE));
    if (message && gauge && p->window) shown.push_back({message->text ? message->text : "", gauge->fraction});
  }
  return shown;
}

// Adds the cutters' surroundings to the camera control's. They are set up last and torn down
// first.
class AcquireProgressTest : public CameraControlTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    CameraControlTest::SetUp();
    set_up();
  }
  void TearDown() override {
    tear_down();
    CameraControlTest::TearDown();
  }
};

TEST_F(AcquireProgressTest, AnAcquisitionShowsWhatIsReadInTheCuttersPanel) {
  auto cutter = std::make_unique<cutter_test::TestCutter>(CSpotCutterTypes::kModelStrenixGelHead, true, true,
                                                          CRealRect(), CRealRect(), CRealSize());
  make();
  // The callback finds its cutter through the context pointer, so the cutter must live through the
  // acquisition. Without an open panel it still returns 0.
  EXPECT_EQ(CSpotCutterBase::sShowAcquireProgress(1, 50, cutter.get()), 0) << "nothing to show yet";
  cutter->mOpenAcquireProgress();
  cutter->mOpenAcquireProgress();
  EXPECT_EQ(progress_panels(), (std::vector<ShownProgress>{{"Acquiring image...", 0}})) << "one panel, replaced";
  std::unique_ptr<ImageAccess> image = control_->mAcquireImage(&CSpotCutterBase::sShowAcquireProgress, cutter.get());
  ASSERT_NE(image, nullptr);
  // The last report of an acquisition is 100 percent, which the gauge holds as the fraction 1.
  EXPECT_EQ(progress_panels(), (std::vector<ShownProgress>{{"Acquiring image...", 1}})) << "the whole frame read";
  cutter->mCloseAcquireProgress();
  EXPECT_TRUE(progress_panels().empty());
  cutter->mOpenAcquireProgress();
  cutter.reset();
  EXPECT_TRUE(progress_panels().empty()) << "the panel goes with its cutter";
}

}  // namespace
