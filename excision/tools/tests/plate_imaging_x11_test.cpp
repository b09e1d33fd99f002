// Imaging the filled plate after a run as the user meets it: the panel the
// cutter opens, its examine and action steps offered only once the camera
// gave an image, the answers queuing the caller's commands, the plate image
// kept in a window of its own for re-cut selection, and a failing camera.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "excision/spot_cutter.h"
#include "excision/spot_cutter_image_mtp_panel.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/queued_commands.h"
#include "testing/shown_scans.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/window_registry.h"
#include "workset/items/wsitem.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

constexpr std::size_t kImagePool = 104857600;
constexpr int kGrey = 100;
constexpr int kSide = 200;
constexpr uint32_t kCommandFlags = 0x230;
constexpr int32_t kRecut = 7101, kNoRecut = 7102, kClosed = 7103;
constexpr const char* kCameraFailure = "The camera does not answer.";

// A camera picture as the cutters hand it over: an item of the workset.
Wsitem* plate_image() { return gvtest::workset_item(gvtest::scan_of(kSide, kSide, 2, [](int, int) { return kGrey; }), "plate"); }

// The cutter over the plate: its camera gives a fresh image, or fails.
class PlateCutter : public cutter_test::TestCutter {
 public:
  PlateCutter()
      : TestCutter(CSpotCutterTypes::kModelKarvosta25, true, true, CRealRect(300, 0, 300, 0),
                   CRealRect(280, 20, 280, 20), CRealSize(260, 260)) {}
  bool camera_fails = false;
  std::vector<std::string> log;
  Wsitem* mAcquireImageWithLightOption() override {
    log.push_back("acquire");
    if (camera_fails) throw CTLException(kCameraFailure);
    return plate_image();
  }
  void mMoveToHome(bool) override { log.push_back("home"); }
  void mCheckDoors(Gvrwin*) override { log.push_back("doors"); }
};

class X11PlateImaging : public X11Test, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    set_up();
    app_set_commands(&alerts_);
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    for (int32_t code : {kRecut, kNoRecut, kClosed})
      table_.push_back(gvtest::recorded_command_row(code, kCommandFlags));
    fun_table_register(table_.data(), int(table_.size()));
    gvtest::recorded_commands().clear();
  }
  void TearDown() override {
    cutter_.reset();
    CSpotCutterImageMTPPanel::sCloseMtpImageWindow();
    fun_commands_reset();
    qvm_shutdown();
    tear_down();
    X11Test::TearDown();
  }
  CSpotCutterImageMTPPanel* open() {
    cutter_->mShowImagePlatePanel(nullptr, kRecut, kNoRecut, kClosed);
    serve(100);
    return static_cast<CSpotCutterImageMTPPanel*>(cutter_->mImagePlatePanel());
  }
  int press(CSpotCutterImageMTPPanel* p, int32_t ident) { return ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }
  // The examine and action steps as the user can reach them.
  static std::vector<bool> steps(CSpotCutterImageMTPPanel* p) {
    return {p->mIsEnabled(MTP_EXAMINE_FRAME), p->mIsEnabled(MTP_ACTION_FRAME)};
  }
  std::vector<int32_t> ran() {
    fun_run_queue();
    return gvtest::recorded_commands();
  }

  TempDir pool_{"plate_imaging"};
  gvtest::RecordedAlerts alerts_;
  std::vector<FunctionTableEntry> table_;
  std::unique_ptr<PlateCutter> cutter_ = std::make_unique<PlateCutter>();
};

const std::vector<bool> kLocked = {false, false};
const std::vector<bool> kOffered = {true, true};
const std::string kRemoveAlert = std::string(kMtpRemovePlateText) + "|";

TEST_F(X11PlateImaging, TheStepsWaitForAnImageAndNoRecutsQueuesItsCommand) {
  GV_SKIP_WITHOUT_X11();
  CSpotCutterImageMTPPanel* p = open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mGetRecord()->title.value_or(""), kMtpPanelTitle);
  EXPECT_EQ(cutter_->log, std::vector<std::string>({"home"})) << "the cutter goes home before showing the panel";
  EXPECT_EQ(steps(p), kLocked);
  press(p, MTP_ACQUIRE);
  serve(100);
  EXPECT_EQ(cutter_->log, std::vector<std::string>({"home", "home", "doors", "acquire"}));
  ASSERT_NE(p->mImage(), nullptr);
  EXPECT_EQ(steps(p), kOffered);
  // A second picture replaces the first.
  press(p, MTP_ACQUIRE);
  EXPECT_NE(p->mImage(), nullptr);
  press(p, MTP_NO_RECUT);
  EXPECT_EQ(cutter_->mImagePlatePanel(), nullptr) << "the panel closed and told its cutter";
  EXPECT_EQ(ran(), std::vector<int32_t>({kNoRecut}));
  ASSERT_FALSE(alerts_.alerts.empty());
  EXPECT_EQ(alerts_.alerts.front().substr(0, kRemoveAlert.size()), kRemoveAlert);
  EXPECT_EQ(CSpotCutterImageMTPPanel::sMtpImageWindow(), nullptr) << "no re-cuts keeps no plate image";
}

TEST_F(X11PlateImaging, SpecifyRecutsKeepsTheMtpImageOpenUntilTheUserClosesIt) {
  GV_SKIP_WITHOUT_X11();
  CSpotCutterImageMTPPanel* p = open();
  ASSERT_NE(p, nullptr);
  press(p, MTP_ACQUIRE);
  ASSERT_NE(p->mImage(), nullptr);
  Wsitem* shown = p->mImage();
  press(p, MTP_RECUT);
  serve(100);
  EXPECT_EQ(ran(), std::vector<int32_t>({kRecut}));
  Gvrwin* kept = CSpotCutterImageMTPPanel::sMtpImageWindow();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(shown->mName(), kMtpImageName);
  // A new panel closes the old plate image first.
  CSpotCutterImageMTPPanel* again = open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(CSpotCutterImageMTPPanel::sMtpImageWindow(), nullptr);
  press(again, MTP_ACQUIRE);
  press(again, MTP_RECUT);
  kept = CSpotCutterImageMTPPanel::sMtpImageWindow();
  ASSERT_NE(kept, nullptr);
  gfx_close_window(kept, false);
  serve(100);
  EXPECT_EQ(CSpotCutterImageMTPPanel::sMtpImageWindow(), nullptr) << "the closed window is forgotten";
  CSpotCutterImageMTPPanel::sRaiseMtpImageWindow();
  cutter_->mRaisePlateImageWindow();
}

TEST_F(X11PlateImaging, AFailingCameraIsShownAndTheStepsStayLocked) {
  GV_SKIP_WITHOUT_X11();
  CSpotCutterImageMTPPanel* p = open();
  ASSERT_NE(p, nullptr);
  press(p, MTP_ACQUIRE);
  ASSERT_NE(p->mImage(), nullptr);
  cutter_->camera_fails = true;
  press(p, MTP_ACQUIRE);
  EXPECT_EQ(p->mImage(), nullptr) << "the old image went before the camera was asked";
  EXPECT_EQ(steps(p), kLocked);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>({std::string(kCameraFailure) + "|"}));
  // Closing by the window queues the close command.
  ControlEvent close{};
  PlacementDesc where{};
  p->mOnCloseRequest(close, where);
  EXPECT_EQ(cutter_->mImagePlatePanel(), nullptr);
  EXPECT_EQ(ran(), std::vector<int32_t>({kClosed}));
}

}  // namespace
