// The service tests' image steps on the second model's own camera, each the
// cutter's own step (calibration_steps.cpp): the grid accuracy test's grid
// image, the lens step, the exposure search, raw frames for the bulb test,
// the puck targets with their automatic placement and the image that finds
// the pucks again, where a puck missed leaves the others counted. Images
// the user keeps go into the user's log directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cutters/spot_cutter_calibration.h"
#include "cutters/veyra_service_runs.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr int kLightGel = CSpotCutterTypes::kLightGel;
constexpr int kPuckGridSide = 3;
// No image was handed out.
constexpr const char* kNoImageText = "No image was acquired.";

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
  std::string path;
  try {
    path = veyra_save_log_copy(item, name);
  } catch (...) {
    ws_delete_item(item);
    throw;
  }
  ws_delete_item(item);
  return path;
}

std::vector<CalibrationPoint> veyra_puck_placement_image(CVeyraSpotCutter& cutter, const std::string& image_name) {
  try {
    cutter.mRunPuckPlacementImage(nullptr, !image_name.empty(), image_name);
  } catch (const CTLCanceledException&) {
    throw;
  } catch (const CTLException&) {
    // A puck missed: the others still count.
    std::vector<CalibrationPoint> found;
    if (cutter.mCalibration() && pucks_by_grid(*cutter.mCalibration(), &found)) return found;
    throw;
  }
  return cutter.mCalibration()->mRecord().m_calibGrid;
}

void veyra_service_lens_step(CVeyraSpotCutter& cutter, int image_number) {
  // The step saves its lens grid undated, which would leave the cutter
  // needing its whole setup again: the stored calibration is put back as it
  // was, while the cutter's own keeps what the step measured.
  CSpotCutterCalibration stored(&cutter);
  const bool restore = stored.mLoadError() == 0;
  try {
    cutter.mRunLensStep(nullptr, image_number);
  } catch (...) {
    if (restore) stored.mSaveKeepingDate();
    throw;
  }
  if (restore) stored.mSaveKeepingDate();
}

VeyraServiceCamera veyra_cutter_image_steps(CVeyraSpotCutter& cutter) {
  VeyraServiceCamera steps;
  CVeyraSpotCutter* c = &cutter;
  steps.grid_points = [c] {
    std::vector<CRealPoint> crossings;
    c->mRunGridAccuracyImage(crossings);
    return crossings;
  };
  steps.lens_step = [c](int image_number) { veyra_service_lens_step(*c, image_number); };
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
  steps.place_pucks = [c] { return c->mPlaceCalibrationTargets(true, nullptr); };
  steps.find_pucks = [c](const std::string& name) { return veyra_puck_placement_image(*c, name); };
  return steps;
}
