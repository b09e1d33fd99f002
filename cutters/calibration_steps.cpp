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
#include "cutters/veyra_commands.h"
#include "cutters/veyra_cutter_settings.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_item.h"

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
constexpr const char* kAutoTargetImageName = "SC_CalibStep3Auto";
constexpr const char* kGridAccuracyImageName = "SC_GridAccuracyTest";

// The crossings the lens step expects of each model's template
// (columns x rows).
constexpr int kKrelModel1GridColumns = 22, kKrelModel1GridRows = 18;
constexpr int kKrelModel2GridColumns = 26, kKrelModel2GridRows = 20;
constexpr int kVeyraGridColumns = 30, kVeyraGridRows = 20;
// The grid accuracy test's template.
constexpr int kAccuracyGridColumns = 28, kAccuracyGridRows = 20;

// The second model's calibration targets: the nine puck places, 3 x 3 over
// the cutting area less kVeyraPuckMarginMm.
constexpr int kVeyraTargetsPerSide = 3;
constexpr int kVeyraPuckCount = kVeyraTargetsPerSide * kVeyraTargetsPerSide;
// Where the head waits for the user to centre a puck: 7 mm above the stage.
constexpr float kPlacementHoverMm = 7;

constexpr const char* kPlaceTargetTitle = "Place Calibration Target";
constexpr const char* kPlaceTargetFormat = "Target %d of %d";
constexpr const char* kPlaceTargetInstruction = "\n\nCenter the puck under the cutting head and press 'Next'";
constexpr const char* kBackButton = "< Back";
constexpr const char* kNextButton = "Next >";
constexpr const char* kDoneButton = "Done";
constexpr const char* kNinePucksText = "Unable to perform automatic calibration.\nCannot find 9 pucks.";
constexpr const char* kCleanHolesText = "Make sure that all the puck holes are clean and try again.";
constexpr const char* kPucksAnalysisText = "Unable to calibrate.\nClean the the stage and pucks and try again.\n";
constexpr const char* kMeasuredOffsetFormat = "Measured offset: X=%.2f  Y=%.2f";
constexpr const char* kRetryStepText = "Would you like to retry this step?";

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

std::vector<CRealPoint> CVeyraSpotCutter::mPlaceCalibrationTargets(bool automatic, Gvrwin* door_check) {
  mMoveToHome(true);
  auto make_targets = [this] {
    return mReplaceCalibration().mMakeCalibrationPoints(mGetCuttingArea(), kVeyraPuckMarginMm,
                                                        kVeyraTargetsPerSide, kVeyraTargetsPerSide,
                                                        kCalibLayoutFullGrid);
  };
  std::vector<CRealPoint> positions = make_targets();
  if (automatic) {
    mCheckDoors(door_check);
    mAutoPlacePucks(positions, true, door_check);
    positions = make_targets();
  } else {
    mPromptTargetPlacement(positions, door_check);
  }
  mMoveToHome(true);
  return positions;
}

int CVeyraSpotCutter::mAutoPlacePucks(const std::vector<CRealPoint>& positions, bool place, Gvrwin*) {
  if (mIsRobotSimulated()) return kVeyraPucksPlaced;
  CSpotCutterCalibration& calibration = mCalibration() ? *mCalibration() : mReplaceCalibration();
  {
    const StepImage image(calibration, mTakeCalibrationImage(kAutoTargetImageName, kTargetImageKind));
    try {
      calibration.mFindPeaks(image.item(), true);
    } catch (const CTLException& e) {
      app_commands().mAlert(ALERT_ERROR, (kPucksAnalysisText + std::string(e.text())).c_str(), "", nullptr);
      throw;
    }
  }
  if (calibration.mGetPeakCount() != kVeyraPuckCount) {
    app_commands().mAlert(ALERT_ERROR, kNinePucksText, kCleanHolesText, nullptr);
    throw CTLCanceledException();
  }
  std::vector<VeyraTargetRecord> records = mOrderTargets(kVeyraPuckCount);
  mMatchTargets(records, positions, true);
  if (!place) {
    if (m.report_offset && m.match.valid) {
      char text[96];
      std::snprintf(text, sizeof text, kMeasuredOffsetFormat, double(m.match.offset.m_x),
                    double(m.match.offset.m_y));
      app_commands().mAlert(ALERT_INFO, text, "", nullptr);
    }
    return kVeyraPucksMeasured;
  }
  mAutoPositionPucks(records);
  mRefinePuckPlacement(positions);
  return kVeyraPucksPlaced;
}

namespace {

// The default "Place Calibration Target" panel, run.
VeyraTargetAnswer ask_target_placement(const std::string& text, bool offer_back, bool last) {
  const VeyraTargetPanel target = veyra_target_placement_panel(text, offer_back, last);
  const int chosen = target.panel->mRun();
  if (chosen < 0 || std::size_t(chosen) >= target.answers.size()) return VeyraTargetAnswer::Closed;
  return target.answers[std::size_t(chosen)];
}

}  // namespace

VeyraTargetPanel veyra_target_placement_panel(const std::string& text, bool offer_back, bool last) {
  struct Button {
    const char* name;
    VeyraTargetAnswer answer;
  };
  std::vector<Button> buttons;
  if (offer_back) buttons.push_back({kBackButton, VeyraTargetAnswer::Back});
  buttons.push_back(last ? Button{kDoneButton, VeyraTargetAnswer::Done} : Button{kNextButton, VeyraTargetAnswer::Next});
  VeyraTargetPanel target;
  target.panel = std::make_unique<CAlertPanel>(text.c_str(), ALERT_ICON_ALERT, nullptr);
  target.panel->mSetWindowTitle(kPlaceTargetTitle);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    target.panel->mAddButton(buttons[i].name, 0, int(i), i + 1 == buttons.size());
    target.answers.push_back(buttons[i].answer);
  }
  target.panel->mShowCancel(false);
  return target;
}

int CVeyraSpotCutter::mPromptTargetPlacement(const std::vector<CRealPoint>& positions, Gvrwin* door_check) {
  if (mIsRobotSimulated()) return kVeyraPucksPlaced;
  const int count = int(positions.size());
  CVeyraCommandLink& link = *m.link;
  for (int i = 0; i < count;) {
    mMoveTo(positions[std::size_t(i)], true, true);
    link.mSetZ(m.settings.mHeightStage - kPlacementHoverMm);
    link.mWaitUntilDone(-1, true);
    char head[64];
    std::snprintf(head, sizeof head, kPlaceTargetFormat, i + 1, count);
    const std::string text = head + std::string(kPlaceTargetInstruction);
    const bool offer_back = i > 0, last = i + 1 == count;
    const VeyraTargetAnswer answer = m.prompts.place_target
                                         ? m.prompts.place_target(text, offer_back, last, door_check)
                                         : ask_target_placement(text, offer_back, last);
    if (answer == VeyraTargetAnswer::Back && offer_back) {
      --i;
    } else if (answer == VeyraTargetAnswer::Next && !last) {
      link.mSetZ(m.settings.mHeightTransit);
      ++i;
    } else if (answer == VeyraTargetAnswer::Done && last) {
      link.mSetZ(m.settings.mHeightTransit);
      mMoveToHome(true);
      mCheckDoors(door_check);
      break;
    } else if (answer == VeyraTargetAnswer::Closed) {
      mMoveToHome(true);
      throw CTLCanceledException();
    }
  }
  mRefinePuckPlacement(positions);
  return kVeyraPucksPlaced;
}

void CVeyraSpotCutter::mRunRobotStep(const std::vector<CRealPoint>& positions, bool automatic, Gvrwin* door_check) {
  mMoveToHome(true);
  mCheckDoors(door_check);
  CSpotCutterCalibration& calibration = mCalibration() ? *mCalibration() : mReplaceCalibration();
  for (;;) {
    try {
      const StepImage image(calibration, mTakeCalibrationImage(kTargetImageName, kTargetImageKind));
      calibration.mCalibrateRobot(image.item(), true, true);
      if (!automatic) mCalibrateCameraOffset(positions);
      calibration.mSave(true);
      return;
    } catch (const CTLCanceledException&) {
      calibration.mSave(false);
      throw;
    } catch (const CTLException& e) {
      const std::string message = e.text();
      mSaveCalibrationSnapshot(message);
      if (!mAsk(message.c_str(), kRetryStepText, true, door_check)) {
        calibration.mSave(false);
        throw;
      }
    }
    mSeatPucks(positions);
  }
}

void CVeyraSpotCutter::mRunGridAccuracyImage(std::vector<CRealPoint>& candidates) {
  mCheckDoors(nullptr);
  mMoveToHome(true);
  CSpotCutterCalibration& calibration = mReplaceCalibration();
  // The image the calibration maps: corrected as far as the cutter is
  // calibrated, and inverted as the lens step's image is, since the
  // repetitive imaging test runs the lens step on the same template (its
  // printed lines turned bright). A later run replaces the image.
  CutterAcquisition how;
  how.light_option = kLightGel;
  how.flat_field = calibration.mHasFlatField();
  how.lens_correction = calibration.mHasLensGrid();
  how.invert = true;
  Wsitem* item = mAcquireNamedImage(kGridAccuracyImageName, mGetSettingsFolder(), how, WS_NO_COLL_CHK);
  if (!item) throw CTLException();
  const StepImage image(calibration, item);
  set_expected_grid(calibration, kAccuracyGridColumns, kAccuracyGridRows);
  candidates = calibration.mFindGridCandidates(image.item());
}

void CVeyraSpotCutter::mRunPuckPlacementImage(Gvrwin* door_check, bool save, const std::string& image_name) {
  mMoveToHome(true);
  mCheckDoors(door_check);
  CSpotCutterCalibration& calibration = mCalibration() ? *mCalibration() : mReplaceCalibration();
  const StepImage image(calibration, mTakeCalibrationImage(kTargetImageName, kTargetImageKind));
  // Kept before the analysis, so that an image whose pucks are not all
  // found can be looked at.
  if (save) veyra_save_log_copy(image.item(), image_name);
  calibration.mCalibrateRobot(image.item(), true, false);
  calibration.mSave(true);
}

std::string veyra_save_log_copy(Wsitem* item, const std::string& name) {
  if (!item) throw CTLException();
  const std::string directory = user_log_directory();
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  std::string file = name;
  if (!ws_type_extension_matches(WS_KIND_SCAN, SCN_SUB_SCAN, file.c_str())) {
    if (const char* extension = ws_type_extension(WS_KIND_SCAN, SCN_SUB_SCAN)) file += extension;
  }
  const std::string path = path_join(directory, file);
  // Read into memory, so that the copy writes every pixel and not only what
  // changed since the image's own file.
  item->mReadIntoMemory();
  item->mClearFlags(WS_NO_DELETE, false);
  // A new file of its own: the step's image it came from stays where it
  // is, with no backup made of it and none looked for.
  item->mSetFlags(WS_UNTITLED | WS_UNSAVED);
  item->mSetSubtype(SCN_SUB_SCAN);
  item->mSetDirectory(directory);
  item->mSetName(name);
  if (file_exists(path.c_str())) file_delete_regular(path.c_str());
  item->mSaveToFile();
  return path;
}
