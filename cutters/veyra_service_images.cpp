// The service tests' image steps on the second model's own camera: the
// grid accuracy test's grid image, the lens step, the exposure search, raw
// frames for the bulb test, and the puck targets with the image that finds
// the pucks again. Images the user keeps go into the user's log directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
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

// The index of each value's group: sorted values split where a gap exceeds
// half the span's share of one step; empty unless there are `groups`.
std::vector<int> group_indexes(const std::vector<float>& values, int groups) {
  std::vector<float> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  if (sorted.size() < size_t(groups) || groups < 2) return {};
  const float split = (sorted.back() - sorted.front()) / float(2 * (groups - 1));
  std::vector<float> firsts = {sorted.front()};
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i] - sorted[i - 1] > split) firsts.push_back(sorted[i]);
  if (int(firsts.size()) != groups) return {};
  std::vector<int> indexes;
  for (float v : values) indexes.push_back(int(std::upper_bound(firsts.begin(), firsts.end(), v) - firsts.begin()) - 1);
  return indexes;
}

// The pucks found: each peak of the image takes the row and column its
// peaks form (columns by x, rows by y, as the calibration counts them), so
// that a puck missed leaves the others where they are; a point without its
// peak is left out. False, *found unchanged, when the peaks do not form the
// puck grid.
bool pucks_by_grid(CSpotCutterCalibration& calibration, std::vector<CalibrationPoint>* found) {
  const std::vector<CRealPoint>& peaks = calibration.mPeaks();
  std::vector<float> xs, ys;
  for (const CRealPoint& p : peaks) xs.push_back(p.m_x), ys.push_back(p.m_y);
  const std::vector<int> columns = group_indexes(xs, kPuckGridSide), rows = group_indexes(ys, kPuckGridSide);
  if (columns.empty() || rows.empty()) return false;
  std::vector<CalibrationPoint> placed;
  for (const CalibrationPoint& point : calibration.mRecord().m_calibGrid) {
    int at = -1;
    for (size_t i = 0; i < peaks.size(); ++i)
      if (columns[i] == point.col && rows[i] == point.row) {
        if (at >= 0) return false;  // two peaks for one puck
        at = int(i);
      }
    if (at < 0) continue;
    CalibrationPoint p = point;
    p.cameraPt = calibration.mCorrectParallax(peaks[size_t(at)], p.robotPt);
    placed.push_back(p);
  }
  *found = std::move(placed);
  return true;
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
    // Read into memory, so that the copy writes every pixel and not only
    // what changed since the image's own file.
    item->mReadIntoMemory();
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
  std::vector<CalibrationPoint> found;
  try {
    calibration->mCalibrateRobot(image.item(), true, false);
    found = calibration->mRecord().m_calibGrid;
  } catch (const CTLException&) {
    // A puck missed: the others still count.
    if (!pucks_by_grid(*calibration, &found)) throw;
  }
  // Told apart by their grid, the pucks keep their places also when the
  // analysis took a row or column of too few pucks for another.
  pucks_by_grid(*calibration, &found);
  calibration->mSave(true);
  if (!image_name.empty()) veyra_save_log_image(image.release(), image_name);
  return found;
}

VeyraServiceCamera veyra_cutter_image_steps(CVeyraSpotCutter& cutter) {
  VeyraServiceCamera steps;
  CVeyraSpotCutter* c = &cutter;
  steps.grid_points = [c] {
    std::vector<CRealPoint> crossings;
    c->mRunGridAccuracyImage(crossings);
    return crossings;
  };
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
