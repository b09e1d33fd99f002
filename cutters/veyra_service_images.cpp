// The service tests' image steps on the second model's own camera: the
// grid accuracy test's grid image, the lens step, the exposure search, raw
// frames for the bulb test, and the puck targets with the image that finds
// the pucks again. Images the user keeps go into the user's log directory.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/veyra_service_runs.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/file_utils.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"

namespace {

constexpr int kLightGel = CSpotCutterTypes::kLightGel;
// The puck image: flat field and lens corrected, as the robot step's.
constexpr int kPuckImageKind = 3;
constexpr int kPuckGridSide = 3;
constexpr int kPuckLayout = kCalibLayoutFullGrid;
// No image was handed out.
constexpr const char* kNoImageText = "No image was acquired.";

// An image analysed by the calibration: it lets go of the image and the
// item goes, however the analysis ends.
class AnalysedImage {
 public:
  AnalysedImage(CSpotCutterCalibration& calibration, Wsitem* item) : calibration_(calibration), item_(item) {
    if (!item_) throw CTLException(kNoImageText);
  }
  ~AnalysedImage() {
    calibration_.mReleaseImage();
    if (item_) ws_delete_item(item_);
  }
  AnalysedImage(const AnalysedImage&) = delete;
  AnalysedImage& operator=(const AnalysedImage&) = delete;
  Wsitem* item() const { return item_; }
  // The item handed on (it is deleted there).
  Wsitem* release() {
    calibration_.mReleaseImage();
    Wsitem* item = item_;
    item_ = nullptr;
    return item;
  }

 private:
  CSpotCutterCalibration& calibration_;
  Wsitem* item_;
};

// The calibration points whose camera position lies at a peak of the
// image: the pucks that were found.
std::vector<CalibrationPoint> found_points(const CSpotCutterCalibration& calibration) {
  std::vector<CalibrationPoint> found;
  const float pixel = calibration.mPixelSizeY() > 0 ? calibration.mPixelSizeY() : kCalibUnmeasuredPixelSize;
  // A point found sits on its peak, moved only for the parallax of the
  // puck's height; one missed sits where its row and column cross.
  constexpr double kFoundWithinMm = 2.0;
  for (const CalibrationPoint& p : calibration.mRecord().m_calibGrid) {
    CRealPoint peak;
    if (calibration.mFindPeakNear(p.cameraPt, kFoundWithinMm / pixel, &peak)) found.push_back(p);
  }
  return found;
}

}  // namespace

std::string veyra_save_log_image(Wsitem* item, const std::string& name) {
  if (!item) throw CTLException(kNoImageText);
  const std::string directory = user_log_directory();
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  std::string file = name;
  if (!ws_type_extension_matches(WS_KIND_SCAN, SCN_SUB_SCAN, file.c_str())) {
    if (const char* extension = ws_type_extension(WS_KIND_SCAN, SCN_SUB_SCAN)) file += extension;
  }
  const std::string path = path_join(directory, file);
  try {
    item->mClearFlags(WS_NO_DELETE, false);
    item->mSetFlags(WS_UNTITLED);
    item->mSetSubtype(SCN_SUB_SCAN);
    item->mSetDirectory(directory);
    item->mSetName(name);
    if (file_exists(path.c_str())) file_delete_regular(path.c_str());
    item->mSaveToFile();
  } catch (...) {
    ws_delete_item(item);
    throw;
  }
  ws_delete_item(item);
  return path;
}

std::vector<CRealPoint> veyra_grid_accuracy_image(CVeyraSpotCutter& cutter) {
  cutter.mCheckDoors(nullptr);
  cutter.mMoveToHome(true);
  CSpotCutterCalibration& calibration = cutter.mReplaceCalibration();
  // The image the calibration maps: corrected as far as the cutter is
  // calibrated, the grid's clear lines bright.
  CutterAcquisition how;
  how.light_option = kLightGel;
  how.flat_field = calibration.mHasFlatField();
  how.lens_correction = calibration.mHasLensGrid();
  const AnalysedImage image(
      calibration, cutter.mAcquireNamedImage(kVeyraGridImageName, cutter.mGetSettingsFolder(), how, WS_NO_COLL_CHK));
  return calibration.mFindGridCandidates(image.item());
}

std::vector<CRealPoint> veyra_place_puck_targets(CVeyraSpotCutter& cutter) {
  cutter.mMoveToHome(true);
  CSpotCutterCalibration& calibration = cutter.mReplaceCalibration();
  const std::vector<CRealPoint> positions = calibration.mMakeCalibrationPoints(
      cutter.mGetCuttingArea(), kVeyraPuckMarginMm, kPuckGridSide, kPuckGridSide, kPuckLayout);
  cutter.mMoveToHome(true);
  return positions;
}

std::vector<CalibrationPoint> veyra_puck_placement_image(CVeyraSpotCutter& cutter, const std::string& image_name) {
  cutter.mMoveToHome(true);
  cutter.mCheckDoors(nullptr);
  CSpotCutterCalibration* calibration = cutter.mCalibration();
  if (!calibration) throw CTLException(kNoImageText);
  AnalysedImage image(*calibration, cutter.mTakeCalibrationImage(kVeyraPuckImageName, kPuckImageKind));
  try {
    calibration->mCalibrateRobot(image.item(), true, false);
  } catch (const CTLException&) {
    // The pucks found still count; one missed has no result.
    if (calibration->mGetPeakCount() == 0) throw;
  }
  std::vector<CalibrationPoint> found = found_points(*calibration);
  calibration->mSave(true);
  if (!image_name.empty()) veyra_save_log_image(image.release(), image_name);
  return found;
}

VeyraServiceCamera veyra_cutter_image_steps(CVeyraSpotCutter& cutter) {
  VeyraServiceCamera steps;
  CVeyraSpotCutter* c = &cutter;
  steps.grid_points = [c] { return veyra_grid_accuracy_image(*c); };
  steps.lens_step = [c](int image_number) { c->mRunLensStep(nullptr, image_number); };
  steps.optimize_exposure = [c] { return c->mOptimizeExposure(false); };
  steps.raw_image = [c] {
    Wsitem* item = c->mAcquireRawImage(kLightGel);
    if (!item) throw CTLException(kNoImageText);
    std::vector<uint16_t> pixels;
    try {
      ImageAccess access(item);
      const uint32_t width = uint32_t(access.mPixelCounts().m_width);
      const uint32_t height = uint32_t(access.mPixelCounts().m_height);
      access.mClaimBuffer(ACCESS_READ);
      for (uint32_t y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint16_t*>(access.mRow(int(y)));
        pixels.insert(pixels.end(), row, row + width);
      }
      access.mReleaseBuffer(false);
    } catch (...) {
      ws_delete_item(item);
      throw;
    }
    ws_delete_item(item);
    return pixels;
  };
  steps.place_pucks = [c] { return veyra_place_puck_targets(*c); };
  steps.find_pucks = [c](const std::string& name) { return veyra_puck_placement_image(*c, name); };
  return steps;
}
