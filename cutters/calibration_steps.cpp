// The calibration steps of both cutter models, in the order the setup
// wizards run them: the flat field of the empty lit stage, the lens grid of
// the crossing template and the robot's cuts or pucks. Each takes its image
// through the model's calibration acquisition, hands it to the image
// analysis and saves the calibration; only a successful robot step dates
// it, so that a cutter stays uncalibrated until the last step passes.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cutters/camera_control.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kOptimizingExposureText = "Optimizing exposure time.";
// The exposure search's gauge and the places its phases fill it to.
constexpr int kExposureGaugeSteps = 30;
constexpr int kExposurePhaseCamera = 1, kExposurePhaseLightOn = 5, kExposurePhaseSearch = 10,
              kExposurePhaseLightOff = 25;

// The calibration images' kinds and names.
constexpr int kFlatFieldImageKind = 1, kLensImageKind = 2, kTargetImageKind = 3;
constexpr const char* kFlatFieldImageName = "SC_CalibStep1";
constexpr const char* kLensImageName = "SC_CalibStep2";
constexpr const char* kTargetImageName = "SC_CalibStep3";

// The crossings the lens step expects of each model's template
// (columns x rows).
constexpr int kKrelModel1GridColumns = 22, kKrelModel1GridRows = 18;
constexpr int kKrelModel2GridColumns = 26, kKrelModel2GridRows = 20;
constexpr int kVeyraGridColumns = 30, kVeyraGridRows = 20;

// The first model's calibration cuts: 5 x 5 over the cutting area less 10 mm.
constexpr float kKrelCutsMarginMm = 10;
constexpr int kKrelCutsPerSide = 5;

constexpr const char* kCalibrationFailedText = "Unable to perform calibration";
constexpr const char* kHolesNotCutText =
    "Make sure that all the calibration holes were cut.\nIf necessary, adjust the tip height and try again.";

// The snapshot of the calibration files kept after a failure.
constexpr const char* kSnapshotFolderFormat = "SC_CalibFiles_%ld";
constexpr const char* kSnapshotMessageFile = "errorMessage.txt";
// Further snapshots of the same second are numbered from this on.
constexpr int kFirstRepeatedSnapshot = 2;

constexpr int kLightGel = CSpotCutterTypes::kLightGel;

// A step's calibration image: after the analysis, whichever way it ends,
// the calibration lets go of it and the item goes, so that the next
// attempt acquires its image under the same name again.
class StepImage {
 public:
  StepImage(CSpotCutterCalibration& calibration, Wsitem* item) : calibration_(calibration), item_(item) {}
  ~StepImage() {
    calibration_.mReleaseImage();
    ws_delete_item(item_);
  }
  StepImage(const StepImage&) = delete;
  StepImage& operator=(const StepImage&) = delete;
  Wsitem* item() const { return item_; }

 private:
  CSpotCutterCalibration& calibration_;
  Wsitem* item_;
};

void set_expected_grid(CSpotCutterCalibration& calibration, int columns, int rows) {
  calibration.mRecord().expected_columns = columns;
  calibration.mRecord().expected_rows = rows;
}

// The flat field of the empty lit stage, the exposure searched first unless
// the camera is simulated; saved undated.
void measure_flat_field(CSpotCutterBase& cutter) {
  cutter.mMoveToHome(true);
  CSpotCutterCalibration& calibration = cutter.mReplaceCalibration();
  if (!cutter.mIsCameraSimulated()) cutter.mOptimizeExposure(true);
  const StepImage image(calibration, cutter.mTakeCalibrationImage(kFlatFieldImageName, kFlatFieldImageKind));
  calibration.mCalibrateFlatField(image.item(), uint16_t(cutter.mGetFocusTargetLevel()));
  calibration.mSave(false);
}

}  // namespace

// ---- what both models share ----

unsigned CSpotCutterBase::mOptimizeExposure(bool save) {
  if (mIsCameraSimulated()) return 0;
  CommandServices& commands = app_commands();
  commands.mProgressOpen(kOptimizingExposureText);
  unsigned exposure = 0;
  bool light_on = false;
  try {
    commands.mProgressCount(kExposurePhaseCamera, kExposureGaugeSteps);
    mCreateCamera(false);
    commands.mProgressCount(kExposurePhaseLightOn, kExposureGaugeSteps);
    mLightOn(kLightGel);
    light_on = true;
    commands.mProgressCount(kExposurePhaseSearch, kExposureGaugeSteps);
    if (CCameraControl* camera = mCameraControl()) {
      camera->mAutoExpose(uint16_t(mGetFocusTargetLevel()), mGetMaxExposureTime());
      exposure = camera->mGetExposureTime();
      mSetExposureTime(exposure);
      if (save && mCalibration()) {
        mCalibration()->mRecord().m_cameraGain = camera->mGetGain();
        mStoreCameraSettings();
      }
    }
    commands.mProgressCount(kExposurePhaseLightOff, kExposureGaugeSteps);
    light_on = false;
    mLightOff(kLightGel, false);
    commands.mProgressCount(kExposureGaugeSteps, kExposureGaugeSteps);
  } catch (const std::exception&) {
    // What was found so far stands; the steps go on with it.
  } catch (const CTLException&) {
  }
  if (light_on) mSwitchLightOffAfterFailure(kLightGel);
  mDestroyCamera();
  commands.mProgressClose();
  return exposure;
}

CSpotCutterCalibration& CSpotCutterBase::mReplaceCalibration() {
  mSetCalibration(std::make_unique<CSpotCutterCalibration>(this));
  return *mCalibration();
}

Wsitem* CSpotCutterBase::mTakeCalibrationImage(const std::string& name, int kind) {
  Wsitem* item = mAcquireCalibrationImage(name, kind);
  if (!item) throw CTLException();
  return item;
}

std::string CSpotCutterBase::mSaveCalibrationSnapshot(const std::string& error_text) {
  namespace fs = std::filesystem;
  char name[64];
  std::snprintf(name, sizeof name, kSnapshotFolderFormat, long(std::time(nullptr)));
  const std::string base = path_join(install_paths().user_folder, name);
  std::string folder = base;
  std::error_code error;
  for (int repeat = kFirstRepeatedSnapshot; fs::exists(folder, error); ++repeat)
    folder = base + "-" + std::to_string(repeat);
  if (!fs::create_directories(folder, error)) return {};
  for (const fs::directory_entry& entry : fs::directory_iterator(mGetSettingsFolder(), error))
    if (entry.is_regular_file(error))
      fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(), error);
  if (FILE* message = std::fopen(path_join(folder, kSnapshotMessageFile).c_str(), "wt")) {
    std::fprintf(message, "%s\n", error_text.c_str());
    std::fclose(message);
  }
  return folder;
}

// ---- the first model ----

void CKrelSpotCutter::mRunFlatFieldStep() {
  measure_flat_field(*this);
}

void CKrelSpotCutter::mRunLensStep() {
  mMoveToHome(true);
  CSpotCutterCalibration& calibration = mReplaceCalibration();
  const StepImage image(calibration, mTakeCalibrationImage(kLensImageName, kLensImageKind));
  if (mModel() == CSpotCutterTypes::kModelKarvosta25)
    set_expected_grid(calibration, kKrelModel1GridColumns, kKrelModel1GridRows);
  else
    set_expected_grid(calibration, kKrelModel2GridColumns, kKrelModel2GridRows);
  calibration.mCalibrateLens(image.item());
  calibration.mSave(false);
}

void CKrelSpotCutter::mRunRobotStep() {
  mMoveToHome(true);
  CSpotCutterCalibration& calibration = mReplaceCalibration();
  try {
    const std::vector<CRealPoint> points = calibration.mMakeCalibrationPoints(
        mGetCuttingArea(), kKrelCutsMarginMm, kKrelCutsPerSide, kKrelCutsPerSide, kCalibLayoutFullGrid);
    if (!mIsRobotSimulated()) mRunCalibrationCuts(points);
    const StepImage image(calibration, mTakeCalibrationImage(kTargetImageName, kTargetImageKind));
    calibration.mCalibrateRobot(image.item(), false, true);
    calibration.mSave(true);
  } catch (const CTLCanceledException&) {
    calibration.mSave(false);
    throw;
  } catch (const CTLException&) {
    app_commands().mAlert(ALERT_ERROR, kCalibrationFailedText, kHolesNotCutText, nullptr);
    calibration.mSave(false);
    throw;
  }
}

// ---- the second model ----

void CVeyraSpotCutter::mRunFlatFieldStep(Gvrwin* door_check) {
  mCheckDoors(door_check);
  measure_flat_field(*this);
}

void CVeyraSpotCutter::mRunLensStep(Gvrwin* door_check, int image_number) {
  mCheckDoors(door_check);
  mMoveToHome(true);
  CSpotCutterCalibration& calibration = mReplaceCalibration();
  std::string name = kLensImageName;
  if (image_number >= 1) name += "-" + std::to_string(image_number);
  const StepImage image(calibration, mTakeCalibrationImage(name, kLensImageKind));
  set_expected_grid(calibration, kVeyraGridColumns, kVeyraGridRows);
  calibration.mCalibrateLens(image.item());
  calibration.mSave(false);
}
