// A cutter's calibration file read from whatever bytes: a calibration that
// reads has lists of rows x columns points with finite values, a lens grid
// from which a lens correction can be built, and mappings that answer for
// any point; written back, it reads as the same calibration.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cutters/lens_mesh.h"
#include "cutters/spot_cutter_calib_file.h"
#include "cutters/spot_cutter_calibration.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Puts the input through the calibration reader by way of a scratch file, then works the result
// the way its users would. The entry point reads into one CSpotCutterCalibration, and a rejected
// input ends there after a look at what the object still holds. An accepted record has its list
// sizes and lens points checked before a CLensMesh is built from them and the mappings are called.
// Last comes the round trip, where sameStored sets the two records side by side and leaves the
// coordinates to samePoint.
bool samePoint(const CRealPoint& a, const CRealPoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The list sizes are compared before the loops run, because each loop takes its bound from a and
// uses the same index in b. Coordinates and m_MMperPix are compared by their bytes, so 0.0 and
// -0.0 count as different although == would call them equal.
bool sameStored(const SpotCutterCalibrationRecord& a, const SpotCutterCalibrationRecord& b) {
  if (a.m_savedModel != b.m_savedModel || a.m_calibClock != b.m_calibClock ||
      a.m_lensGridRows != b.m_lensGridRows || a.m_lensGridCols != b.m_lensGridCols ||
      a.m_calibGridRows != b.m_calibGridRows || a.m_calibGridCols != b.m_calibGridCols ||
      a.m_flatFieldCells.size() != b.m_flatFieldCells.size() || a.m_lensGrid.size() != b.m_lensGrid.size() ||
      a.m_calibGrid.size() != b.m_calibGrid.size() || a.m_cameraExposure != b.m_cameraExposure ||
      std::memcmp(&a.m_MMperPix, &b.m_MMperPix, sizeof a.m_MMperPix) != 0)
    return false;
  for (std::size_t i = 0; i < a.m_lensGrid.size(); ++i)
    if (!samePoint(a.m_lensGrid[i].cameraPt, b.m_lensGrid[i].cameraPt) ||
        !samePoint(a.m_lensGrid[i].idealPt, b.m_lensGrid[i].idealPt))
      return false;
  for (std::size_t i = 0; i < a.m_calibGrid.size(); ++i)
    if (!samePoint(a.m_calibGrid[i].robotPt, b.m_calibGrid[i].robotPt) ||
        !samePoint(a.m_calibGrid[i].cameraPt, b.m_calibGrid[i].cameraPt))
      return false;
  for (std::size_t i = 0; i < a.m_flatFieldCells.size(); ++i)
    if (!(a.m_flatFieldCells[i].pt == b.m_flatFieldCells[i].pt) ||
        a.m_flatFieldCells[i].avgval != b.m_flatFieldCells[i].avgval)
      return false;
  return true;
}

bool finite(const CRealPoint& p) { return std::isfinite(p.m_x) && std::isfinite(p.m_y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("data.cal", data, size);
  CSpotCutterCalibration read;
  try {
    CSpotCutterCalibSettings(read).mReadPath(path);
  } catch (const CTLException&) {
    // A rejected file must leave the object as it was constructed: no calibration grid and the
    // model still kCalibUnsavedModel.
    if (!read.mRecord().m_calibGrid.empty() || read.mRecord().m_savedModel != kCalibUnsavedModel)
      fuzz::fail("a file that failed to read changed the calibration");
    return 0;
  }
  const SpotCutterCalibrationRecord& c = read.mRecord();
  // The factors are widened before they are multiplied, so the product is formed in size_t. A 3 by
  // 4 grid needs 12 entries; a grid with 0 rows passes only with an empty list.
  if (std::size_t(c.m_lensGridRows) * std::size_t(c.m_lensGridCols) != c.m_lensGrid.size() ||
      std::size_t(c.m_calibGridRows) * std::size_t(c.m_calibGridCols) != c.m_calibGrid.size() ||
      std::size_t(c.m_flatFieldRows) * std::size_t(c.m_flatFieldCols) != c.m_flatFieldCells.size())
    fuzz::fail("a list that does not fill its grid");
  for (const GridPoint& g : c.m_lensGrid)
    if (!finite(g.cameraPt) || !finite(g.idealPt) || g.found) fuzz::fail("a lens point nowhere");

  // The lens correction of the grid: usable whenever the grid has a cell.
  if (c.m_lensGridRows >= 2 && c.m_lensGridCols >= 2) {
    CLensMesh mesh(c.m_lensGridRows, c.m_lensGridCols);
    // Each point is placed by its own row and col, not by its position in the list, so this also
    // tries the stored indices against the mesh.
    for (const GridPoint& g : c.m_lensGrid) mesh.mSetPoint(g.row, g.col, g.idealPt, g.cameraPt);
    if (!mesh.mIsUsable()) fuzz::fail("a lens grid that read gives no lens correction");
    (void)mesh.mSourcePoint(CRealPoint(10.5f, 20.5f));
  }
  // The mappings answer anywhere.
  for (const CRealPoint p : {CRealPoint(0, 0), CRealPoint(800, 600), CRealPoint(-1e6f, 3e5f)}) {
    (void)read.mCameraToStage(p);
    (void)read.mStageToCamera(p);
  }
  (void)read.mStageRectToCamera(CRealRect(100, 10, 90, 20));

  const std::string again = fuzz::scratchDir() + "/again.cal";
  std::remove(again.c_str());
  // No handler surrounds the round trip: a calibration that was read has to be writable and
  // readable, so an exception here escapes and ends the run as a crash.
  CSpotCutterCalibSettings(read).mWritePath(again);
  CSpotCutterCalibration back;
  CSpotCutterCalibSettings(back).mReadPath(again);
  if (!sameStored(read.mRecord(), back.mRecord())) fuzz::fail("a calibration written back reads otherwise");
  return 0;
}
