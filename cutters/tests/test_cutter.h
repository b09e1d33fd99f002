// A cutter model for the tests of the shared behaviour: it moves nowhere
// and records what it was asked, with the geometry, settings, calibration
// and time per cut a test gives it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/cutters_install.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/drives_backups.h"
#include "shell/install_paths.h"
#include "testing/recorded_alerts.h"
#include "testing/temp_dir.h"
#include "window/services/command_services.h"

namespace cutter_test {



// A calibration that is valid and maps image points by a fixed offset.
struct OffsetCalibration : CSpotCutterCalibration {
  // Added to image points on their way to the stage. Rectangles going the other way pass through
  // unchanged, so a test that sets an offset must not expect the two to be inverse.
  CRealPoint offset;
  // Decides mIsCalibrated alone: the record is not looked at, so a test need not fill one.
  bool valid = true;
  // Zero stands for no calibration time: mGetCalibrationTime then returns false and leaves the
  // caller's variable as it was.
  uint32_t time = 0;
  unsigned exposure = 0;
  bool mIsCalibrated() const override { return valid; }
  bool mGetCalibrationTime(uint32_t* seconds) const override {
    if (time == 0) return false;
    *seconds = time;
    return true;
  }
  bool mHasFlatField() const override { return false; }
  CRealPoint mImageToStage(const CRealPoint& p) const override {
    return {p.m_x + offset.m_x, p.m_y + offset.m_y};
  }
  CRealRect mStageToImageRect(const CRealRect& r) const override { return r; }
  unsigned mGetExposureTime() const override { return exposure; }
  void mSetExposureTime(unsigned ms) override { exposure = ms; }
  // One pixel is one mm in both directions, so with a zero offset image and stage numbers are the
  // same.
  float mPixelSizeX() const override { return 1; }
  float mPixelSizeY() const override { return 1; }
};

// The first overrides record a call or hand out what the test has set in the public members. The
// rest do nothing and return false, null or an empty value, just enough to make the class
// concrete. The behaviour under test is that of CSpotCutterBase, which calls them.
class TestCutter : public CSpotCutterBase {
 public:
  // The geometry is set in the body, after the base is constructed. While the base constructor
  // runs, virtual calls do not reach the overrides of this class, so nothing it does shows up in
  // the counters below.
  TestCutter(int model, bool simulate_robot, bool simulate_camera, const CRealRect& stage, const CRealRect& cutting,
             const CRealSize& cutting_size)
      : CSpotCutterBase(model, simulate_robot, simulate_camera) {
    mSetGeometry(stage, cutting, cutting_size);
  }

  using CSpotCutterBase::mSetGeometry;

  // Positions in the order they were asked for. The two flags of mMoveTo are not kept, so a test
  // can't tell moves apart by them.
  std::vector<CRealPoint> moves;
  int ports_opened = 0;
  int cameras_opened = 0;
  unsigned ms_per_cut = 0;
  // Owned by the cutter and handed out by address, so a test can change it directly, and a pointer
  // from mGetSettings lasts as long as the cutter.
  CSpotCutterSettings settings;

  void mMoveTo(const CRealPoint& position, bool, bool) override { moves.push_back(position); }
  void mOpenPort() override { ++ports_opened; }
  void mOpenCamera() override { ++cameras_opened; }
  CSpotCutterSettings* mGetSettings() override { return &settings; }
  unsigned mGetMillisecondsPerCut() override { return ms_per_cut; }
  // An empty rectangle, not the stage area given to the constructor; that one goes to mSetGeometry
  // only.
  CRealRect mGetStageArea() override { return {}; }

  // The operations the shared behaviour leaves to the models.
  void mFocus() override {}
  bool mModelFlag7() override { return false; }
  void mLowerAtWashStation() override {}
  void mLowerAtWellA1(int) override {}
  void mClearCalibration() override {}
  bool mIsPumpFitted() override { return false; }
  bool mUsesWellVolumes() override { return false; }
  void mFinishRun(bool, Gvrwin*) override {}
  void mCheckVolumes(int, int) override {}
  void mCheckReady() override {}
  bool mCutAndDeposit(const CutRequest&) override { return false; }
  void mWash(Gvrwin*) override {}
  void mLightOn(int) override {}
  void mLightOff(int, bool) override {}
  void mMoveToOrigin(bool) override {}
  void mMoveToHome(bool) override {}
  void mPenUp(bool) override {}
  void mPenDown(bool) override {}
  float mGetCutVolume(int, int, bool) override { return {}; }
  CutterFloatPair mGetViewSize() override { return {}; }
  // The acquiring operations give no image, so shared code run on this cutter gets null from them.
  Wsitem* mAcquireImage(int, bool, bool, int, bool, bool) override { return nullptr; }
  Wsitem* mAcquireStandardImage(int) override { return nullptr; }
  Wsitem* mAcquireImageWithLightOption() override { return nullptr; }
  Wsitem* mAcquireRawImage(int) override { return nullptr; }
  void mTrimImage(ImageAccess&) override {}
  unsigned mGetMaxExposureTime() override { return {}; }
  Wsitem* mOpenImageFile(const std::string&, const std::string&, int) override { return nullptr; }
  Wsitem* mSelectImageFile() override { return nullptr; }
  void mAcquireCalibrationImage4(const std::string&) override {}
  Wsitem* mOpenImageFileCopy(std::string, std::string, int) override { return nullptr; }
  bool mSupportsTubes() override { return false; }
  void mPromptPlateLoad(const CMicroTiterPlate&, Gvrwin*) override {}
  bool mIsPlateLoaded(int) override { return false; }
  bool mAreWellA1PositionsSet() override { return false; }
  bool mCheckWellA1Positions(Gvrwin*) override { return false; }
  // Loading and saving do nothing, so the values a test puts into settings are neither overwritten
  // from disk nor written to it.
  void mLoadSettings() override {}
  void mSaveSettings() override {}
  void mStoreCameraSettings() override {}
  void mSetDefaultPositions() override {}
  CRealPoint mGetDefaultWellA1Position(int) override { return {}; }
  CRealPoint mGetDefaultWashPosition() override { return {}; }
  float mGetGelThickness() override { return {}; }
  CRealPoint mGetWashPosition() override { return {}; }
  void mSetWashPosition(const CRealPoint&) override {}
  CRealPoint mGetWellA1Position(int) override { return {}; }
  void mSetWellA1Position(int, const CRealPoint&) override {}
  CutterIntPair mGetCameraImageSize() override { return {}; }
  CRealPoint mGetWashStationOffset(int) override { return {}; }
  CRealPoint mGetWashStationPosition(int) override { return {}; }
  CRealPoint mGetWellPosition(int, int, int, int) override { return {}; }
  void mGetMaterials(std::vector<int>&) override {}
  bool mIsMaterialAllowed(int) override { return false; }
  bool mRestrictsMaterials() override { return false; }
  CPanelComponent* mNewLightOptionsComponent(CPanel*, int) override { return nullptr; }
  bool mHasOperationOptions() override { return false; }
  CPanelComponent* mNewOperationOptionsComponent(CPanel*, int) override { return nullptr; }
  bool mHasWashOptions() override { return false; }
  CPanelComponent* mNewWashOptionsComponent(CPanel*, int, CExcisionToolOptions*) override { return nullptr; }
  CPanelComponent* mNewWashPositionComponent(CPanel*, int) override { return nullptr; }
  CPanelComponent* mNewWellA1PositionComponent(CPanel*, int) override { return nullptr; }
  void mHandleRunError(const std::string&) override {}
  void mApplyCameraSettings() override {}
  void mConfirmSettingsChange() override {}
  short mGetFocusTargetLevel() override { return {}; }
  Wsitem* mAcquireCalibrationImage(const std::string&, int) override { return nullptr; }
  void mCreateCamera(bool) override {}
  void mDestroyCamera() override {}
};

// An installation parameter folder of the test's own, the cutter
// preferences not read yet and the alerts recorded; all undone after.
class CutterWorld {
 public:
  // The paths are switched before the preferences are reset, so the next read of the preferences
  // looks in the temporary folders and not in the real ones.
  void set_up() {
    // The whole structure is copied and later written back, which also undoes paths that a test or
    // a derived fixture changes afterwards.
    saved_ = install_paths();
    install_paths().install_prm_dir = tmp_.mkdir("install.prm");
    install_paths().user_prm_dir = tmp_.mkdir("user.prm");
    cutter_misc_settings_reset();
    app_set_commands(&alerts_);
  }
  // Puts back the global state a test may have changed, whether it did or not. The services hold a
  // pointer to alerts_, a member of this object, so it has to be withdrawn before the object goes
  // away.
  void tear_down() {
    spot_cutter_set_creator(nullptr);
    cutters_uninstall_services();
    app_set_commands(nullptr);
    disk_inject_free_bytes(-1);
    cutter_misc_settings_reset();
    install_paths() = saved_;
  }

  // The cutter model of the preferences.
  static void prefer_model(int model) {
    // Loads first and changes only the model, so the other stored preferences survive the save.
    CSpotCutterMiscSettings prefs;
    prefs.mLoad();
    prefs.mModel = model;
    // A fatal failure leaves this function only; the calling test goes on unless it checks for it.
    ASSERT_TRUE(prefs.mSave()) << prefs.mFailure;
  }

  TempDir tmp_{"cutters"};
  InstallPaths saved_;
  // Receives the alerts while installed. A test that puts another receiver in its place has to
  // install this one again before the other goes out of scope.
  gvtest::RecordedAlerts alerts_;
};

// A derived fixture that overrides SetUp has to call this one first, since the temporary paths are
// set here.
class CutterFolderTest : public ::testing::Test, public CutterWorld {
 protected:
  void SetUp() override { set_up(); }
  void TearDown() override { tear_down(); }
};

}  // namespace cutter_test
