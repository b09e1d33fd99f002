// The behaviour every cutter model shares: the connection state, the cutter
// preferences, the stage geometry with its position checks and the mapping
// from camera image to stage, the camera's bad pixels, the settings folders
// of the calibration files, the command log and the operations a model
// without a feature answers with no or nothing. The models derive from it
// and fill the operations it leaves open; each holds its robot port
// (mOpenPort).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/spot_cutter_calibration.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "panels/progress_panel.h"

// The model folders' calibration files: names beginning with one of these
// (without regard to case), found with the pattern.
constexpr const char* kCalibrationFilePattern = "SC_Calib*";
// Bytes that must be free for a calibration, exclusive.
constexpr double kCalibrationFreeBytes = 12000000;
// Texts of the checks.
constexpr const char* kCutterNotCalibratedText =
    "The spot cutter is not calibrated.\nOpen Edit/Preferences/Devices and click the Setup button.";
constexpr const char* kFolderNotWritableText = "Settings folders/files cannot be written.\nUnable to proceed.";
constexpr const char* kPositionRefusedText = "Unable to perform operation.";
constexpr const char* kCutterAcquiringText = "Acquiring image...";

class CCameraControl;

// What an acquisition corrects, in the order of mAcquireImage's arguments.
struct CutterAcquisition {
  int light_option = 0;
  bool flat_field = false;
  bool lens_correction = false;
  int filter_kind = 0;  // 0 none, 1 the light filter, 2 the strong one
  bool invert = false;
  bool subtract_background = false;
};

class CSpotCutterBase : public CSpotCutter {
 public:
  ~CSpotCutterBase() override;
  CSpotCutterBase(const CSpotCutterBase&) = delete;
  CSpotCutterBase& operator=(const CSpotCutterBase&) = delete;

  // ---- the operations the base answers ----
  void mConnect(bool simulate_robot, bool simulate_camera) override;
  bool mIsCalibrated() override;
  bool mGetCalibrationTime(uint32_t* seconds) override;
  std::string mGetCalibrationStatus() override;
  bool mHasFlatFieldCalibration() override { return false; }
  void mSetTipHeight(Gvrwin*) override {}
  void mRunPrimePump(Gvrwin*) override {}
  void mResetPrimeTime() override {}
  bool mIsHydrationEnabled() override { return false; }
  bool mHasHydration() override { return false; }
  void mResetHydrationTime() override {}
  bool mHasHydrationArea() override { return false; }
  CRealRect mGetHydrationArea() override { return {}; }
  void mSetHydrationArea(const CRealRect&) override {}
  bool mIsHydrationDue() override { return false; }
  void mHydrateIfDue() override {}
  void mCheckDoors(Gvrwin*) override {}
  bool mCheckCalibrationStorage(Gvrwin* placement) override;
  void mMoveToStageCorner(bool wait) override;
  bool mModelFlag39() override { return false; }
  unsigned mGetExposureTime() override;
  void mSetExposureTime(unsigned ms) override;
  void mCameraSpecificationTest(Gvrwin*) override {}
  // The camera settings of the calibration (camera_settings.cpp).
  void mApplyCameraSettings() override;
  void mStoreCameraSettings() override;
  void mConfirmSettingsChange() override;
  void mLampProfileTest(Gvrwin*) override {}
  void mReproducibilityTest(Gvrwin*) override {}
  void mRepairBadPixels(ImageAccess& image) override;
  // The plate imaging panel after a run: home first, the old plate image
  // window and panel closed, a new panel centred on the screen, modeless.
  void mShowImagePlatePanel(CPanel* owner, int recut_command, int no_recut_command, int close_command) override;
  void mClosePlateImageWindow() override;
  void mRaisePlateImageWindow() override;
  void mPlacePlateImageWindow(Gvrwin* rectangle_source) override;
  void mForgetImagePlatePanel() override { m.image_plate_panel = nullptr; }
  CPanel* mImagePlatePanel() const { return m.image_plate_panel; }
  void mSetPlateList(const std::vector<CMicroTiterPlate>&) override {}
  void mResetPlates() override {}
  bool mSkipsPlateList() override { return false; }
  int mGetPlateCarrierPosition(int) override { return 0; }
  void mSetFilterInstalled(bool) override {}
  bool mIsFilterInstalled() override { return true; }
  int mGetLightOption() override { return 0; }
  void mSetLightOption(int) override {}
  bool mIsWellA1PositionSet(int plate_type) override;
  unsigned mGetUVExposureTime() override { return 0; }
  void mSetUVExposureTime(unsigned) override {}
  bool mCanPlaceSeveralGels() override { return false; }
  bool mImageIsCuttingArea() override { return true; }
  CRealRect mGetCuttingArea() override { return m.cutting_area; }
  CRealSize mGetCuttingAreaSize() override { return m.cutting_area_size; }
  float mGetCameraHeight() override { return m.camera_height; }
  CRealPoint mGetCameraCenter() override { return m.camera_center; }
  std::string mReadStoredIdentifier() override { return "unknown"; }
  CutterFloatPair mGetPixelSize() override;
  void mLog(const std::string& text) override;
  void mRepairPixel(ImageAccess& image, const Imgloc& pixel) override;
  CRealPoint mGetHeadPosition() override { return {}; }
  void mWaitMicroseconds(long microseconds) override;

  // ---- the shared checks and conversions ----
  bool mIsInsideGelArea(const CRealPoint& position, Gvrwin* placement);
  bool mIsOnStage(const CRealPoint& position, Gvrwin* placement);
  CRealPoint mImageToStage(const CRealPoint& image_point);
  // Converts and checks against the cutting area; an uncalibrated model
  // that maps every point to the origin refuses it for a real robot.
  bool mCheckImagePosition(const CRealPoint& image_point, Gvrwin* placement);
  CRealRect mStageToImageRect(const CRealRect& stage_rect);
  // " [connected to <model>( (simulated))]".
  std::string mGetConnectionText() const;

  // ---- settings folders ----
  // The folder of a model's calibration files below the installation
  // parameter folder; empty: that folder itself.
  static const char* sModelFolderName(int model);
  std::string mGetSettingsFolder() const;
  bool mCheckFolderWritable(const std::string& folder, Gvrwin* placement);
  void mCopyCalibrationFiles(const std::string& from, const std::string& to);
  bool mPrepareSettingsFolder(Gvrwin* placement);
  bool mCheckDiskSpace(Gvrwin* placement);

  // ---- stage images (cutter_acquisition.cpp) ----
  // A camera image of the stage: the light frame less the dark frame, the
  // bad pixels repaired, trimmed by the model and corrected as asked; a
  // simulated camera lets the user choose a scan file instead. Null when a
  // correction's calibration is missing or nothing was chosen.
  Wsitem* mAcquireImage(int light_option, bool flat_field, bool lens_correction, int filter_kind, bool invert,
                        bool subtract_background) override;
  Wsitem* mAcquire(const CutterAcquisition& how);
  Wsitem* mAcquireStandardImage(int light_option) override;
  Wsitem* mAcquireImageWithLightOption() override;
  Wsitem* mAcquireRawImage(int light_option) override;
  // The scan file as a workset item with its pixels loaded and the item
  // flags set; null after "Unable to open file." with the reason.
  Wsitem* mOpenImageFile(const std::string& name, const std::string& directory, int flags) override;
  Wsitem* mOpenImageFileCopy(std::string name, std::string directory, int flags) override;
  // The "Open" dialog until one scan file that is not open yet is chosen.
  Wsitem* mSelectImageFile() override;
  void mAcquireCalibrationImage4(const std::string& name) override { mAcquireCalibrationImage(name, 4); }
  // A calibration image named name in the folder: acquired as asked and
  // saved there with the extra item flags (and NO_DELETE after the save),
  // or, with a simulated camera, the scan of that name opened from there
  // (CTLCanceledException when there is none).
  Wsitem* mAcquireNamedImage(const std::string& name, const std::string& folder, const CutterAcquisition& how,
                             uint32_t flags);
  // The light off, without its wait, after a failed exposure; a failure to
  // switch it is not reported over the camera's.
  void mSwitchLightOffAfterFailure(int light_option);
  // The camera control of the acquisition the model runs (null outside one).
  virtual CCameraControl* mCameraControl() { return nullptr; }
  // Every row turned round (the cameras see the stage mirrored).
  static void sMirrorRows(ImageAccess& image);
  // Keeps the columns first to first + count - 1 of every row; the pixel
  // pitch stays.
  static void sKeepColumns(ImageAccess& image, uint32_t first, uint32_t count);

  // ---- what the calibration steps share (calibration_steps.cpp) ----
  // The exposure search towards the model's focus target under the light:
  // the exposure found (stored in the calibration when save is set), 0 with
  // a simulated camera. The light is off and the camera closed afterwards,
  // also after a failure, which is swallowed.
  unsigned mOptimizeExposure(bool save);
  // A new calibration in place of the cutter's.
  CSpotCutterCalibration& mReplaceCalibration();
  // The calibration image of that name and kind; CTLException for none.
  Wsitem* mTakeCalibrationImage(const std::string& name, int kind);
  // The cutter's calibration files copied into a new "SC_CalibFiles_<time>"
  // of the user folder ("-2", "-3" ... when taken in the same second), with
  // the error text in "errorMessage.txt"; the directory, empty when none
  // could be made.
  std::string mSaveCalibrationSnapshot(const std::string& error_text);

  // ---- the acquisition progress panel ----
  // "Acquiring image..." with a gauge, replacing one already open; the
  // cutter owns it until mCloseAcquireProgress.
  void mOpenAcquireProgress() override;
  // The same with the model's text.
  void mOpenAcquireProgressWith(const char* text);
  void mCloseAcquireProgress();
  CProgressIndicator* mAcquireProgress() const { return m.acquire_progress.get(); }
  // The camera control's progress callback (context: the cutter): the
  // percentage read shown as the panel's fraction; nothing without a panel.
  static int sShowAcquireProgress(int phase, int percent, void* cutter);

  // ---- command log (nothing while no log file is open) ----
  // Takes the log file over (null closes it).
  void mSetLogFile(FILE* file);
  void mLogEscaped(const std::string& text);
  void mMarkTime();
  void mLogCommand(const std::string& text, const std::string& name);
  void mLogReply(const std::string& text);

  // ---- state ----
  int mModel() const { return m.model; }
  bool mIsRobotSimulated() const { return m.simulated_robot; }
  bool mIsCameraSimulated() const { return m.simulated_camera; }
  CSpotCutterMiscSettings& mPreferences() { return *m.preferences; }
  // Takes a calibration over (null: none).
  void mSetCalibration(std::unique_ptr<CSpotCutterCalibration> calibration);
  void mSetIgnoreCalibration(bool ignore) { m.ignore_calibration = ignore; }
  // Saves the stored calibration undated and leaves the cutter without a
  // calibration; throws CTLSFileException when the file cannot be written.
  void mClearStoredCalibration();
  CSpotCutterCalibration* mCalibration() const { return m.calibration.get(); }
  // The live cutters of the process.
  static int sLiveCount();

  struct BadPixels {
    std::vector<Imgloc> fixed, hot, extra;
  };
  BadPixels& mBadPixels() { return m.bad_pixels; }

 protected:
  CSpotCutterBase(int model, bool simulate_robot, bool simulate_camera);

  // The geometry the model constructor sets.
  void mSetGeometry(const CRealRect& stage, const CRealRect& cutting, const CRealSize& cutting_size);
  void mSetCameraPlacement(float height, const CRealPoint& centre);
  const CRealRect& mStageRect() const { return m.stage_area; }
  void mSetModel(int model) { m.model = model; }
  // A port or camera that failed to open leaves its part simulated.
  void mMarkRobotSimulated() { m.simulated_robot = true; }
  void mMarkCameraSimulated() { m.simulated_camera = true; }
  void mSetBusy(bool busy) { m.busy = busy; }

 private:
  bool mRefusePosition(const CRealPoint& position, const char* detail_format, Gvrwin* placement);

  // The cutter's state; cleared on construction.
  struct State {
    int model = 0;
    bool simulated_robot = false;
    bool simulated_camera = false;
    std::unique_ptr<CSpotCutterMiscSettings> preferences;
    CRealRect stage_area, cutting_area;
    CRealSize cutting_area_size;
    float step_x = 0, step_y = 0;
    float camera_height = 0;
    CRealPoint camera_center;
    float movement_offsets[4] = {0, 0, 0, 0};
    CRealPoint last_position;
    bool position_known = false;
    int image_width = 0, image_height = 0;
    float image_pixel_x = 1.0f, image_pixel_y = 1.0f;
    std::unique_ptr<CSpotCutterCalibration> calibration;
    std::string camera_serial;
    short camera_set_point = 0;
    BadPixels bad_pixels;
    bool ignore_calibration = false;
    bool busy = false;
    std::unique_ptr<FILE, int (*)(FILE*)> log{nullptr, &std::fclose};
    uint64_t log_mark_ms = 0;
    CPanel* image_plate_panel = nullptr;  // deleted with the cutter unless it closed itself
    std::unique_ptr<CProgressIndicator> acquire_progress;
  } m;
};
