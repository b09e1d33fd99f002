/*
 * Maps points between camera pixels and stage millimetres, loads and saves the calibration record,
 * and keeps the text log of setup runs. Either mapping picks one cell of the calibration grid and
 * hands its camera and stage quadrilaterals to quad_map_point; hasCells must hold before a cell's
 * corners are read. The model and clock that mSave puts into the record are what mIsComplete later
 * checks. In the log, a run's offset lets its later writes replace its earlier entry.
 */
#include "cutters/spot_cutter_calibration.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calib_file.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"
#include "workset/scans/image_access.h"

namespace {

// The nearest-cell searches start beyond any distance.
constexpr double kFarAway = 1e30;
constexpr const char* kSetupLogName = "SC_SetupLog.txt";
constexpr const char* kSetupLogOpenFailed = "Unable to open setup log file.";
// The date and time of a log entry: day, month's name, year, hours and minutes.
constexpr unsigned kSetupLogTimeFormat = TM_DATE_DMY_NAME | TM_TIME_HM;
// A line of the log is read in pieces of up to this many characters.
constexpr int kSetupLogLine = 127;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

double distance(const CRealPoint& a, const CRealPoint& b) {
  return std::hypot(double(a.m_x) - b.m_x, double(a.m_y) - b.m_y);
}

}  // namespace

CSpotCutterCalibration::CSpotCutterCalibration(CSpotCutterBase* cutter) : m_cutter(cutter) {
  // Only a stable-file failure is caught; anything else leaves the constructor. mLoad clears
  // m_loadError before reading, so the code set here belongs to this load.
  try {
    mLoad();
  } catch (const CTLSFileException& failure) {
    // A file that cannot be read leaves the cutter uncalibrated.
    m_loadError = failure.code;
  }
}

bool CSpotCutterCalibration::mGetCalibrationTime(uint32_t* seconds) const {
  if (m.m_calibClock == 0) return false;
  *seconds = uint32_t(m.m_calibClock);
  return true;
}

unsigned CSpotCutterCalibration::mGetExposureTime() const {
  return m.m_cameraExposure > 0 ? unsigned(m.m_cameraExposure) : 0;
}

// Changes only the record in memory; the file gets the value at the next save.
void CSpotCutterCalibration::mSetExposureTime(unsigned ms) { m.m_cameraExposure = int32_t(ms); }

void CSpotCutterCalibration::mLoad() {
  if (!m_cutter) return;
  m_loadError = 0;
  CSpotCutterCalibSettings(*this).mRead(m_cutter->mModel());
}

void CSpotCutterCalibration::mSave(bool stamp) {
  if (!m_cutter) throw CTLException("HA");
  // Both fields are set before the write, since the file is written from this record. An undated
  // save stores clock 0, for which mIsComplete and mGetCalibrationTime return false.
  m.m_savedModel = m_cutter->mModel();
  m.m_calibClock = stamp ? int32_t(tm_now()) : 0;
  CSpotCutterCalibSettings(*this).mWrite(m_cutter->mModel());
}

void CSpotCutterCalibration::mSaveKeepingDate() {
  if (!m_cutter) throw CTLException("HA");
  CSpotCutterCalibSettings(*this).mWrite(m_cutter->mModel());
}

bool CSpotCutterCalibration::mIsComplete() const {
  return !m.m_flatFieldCells.empty() && !m.m_lensGrid.empty() && !m.m_calibGrid.empty() && m.m_calibClock != 0 &&
         m.m_MMperPix.m_x != kCalibUnmeasuredPixelSize && m_cutter && m.m_savedModel == m_cutter->mModel();
}

const CalibrationPoint* CSpotCutterCalibration::mGetCalibrationPoint(int row, int column) const {
  if (row < 0 || column < 0 || row >= m.m_calibGridRows || column >= m.m_calibGridCols) return nullptr;
  // Points lie row by row: with 5 columns, row 2, column 3 is index 13. The size test covers a
  // list shorter than its counts.
  const std::size_t index = std::size_t(column) + std::size_t(row) * std::size_t(m.m_calibGridCols);
  return index < m.m_calibGrid.size() ? &m.m_calibGrid[index] : nullptr;
}

bool CSpotCutterCalibration::hasCells() const {
  // A full list of at least 2 x 2 points makes every corner lookup of the quads non-null.
  return m.m_calibGridRows >= 2 && m.m_calibGridCols >= 2 &&
         m.m_calibGrid.size() >= std::size_t(m.m_calibGridRows) * std::size_t(m.m_calibGridCols);
}

CRealQuad CSpotCutterCalibration::cameraQuad(int r, int c) const {
  // The corners are dereferenced unchecked: the caller has tested hasCells and keeps r + 1 and c +
  // 1 within the grid. stageQuad uses the same corner order, so equal positions in the two quads
  // are the same calibration point.
  return {{mGetCalibrationPoint(r, c)->cameraPt, mGetCalibrationPoint(r + 1, c)->cameraPt,
           mGetCalibrationPoint(r + 1, c + 1)->cameraPt, mGetCalibrationPoint(r, c + 1)->cameraPt}};
}

CRealQuad CSpotCutterCalibration::stageQuad(int r, int c) const {
  return {{mGetCalibrationPoint(r, c)->robotPt, mGetCalibrationPoint(r + 1, c)->robotPt,
           mGetCalibrationPoint(r + 1, c + 1)->robotPt, mGetCalibrationPoint(r, c + 1)->robotPt}};
}

CRealPoint CSpotCutterCalibration::mCameraToStage(const CRealPoint& pixels) const {
  if (!hasCells()) return {};
  int best_r = -1, best_c = -1;
  double nearest = kFarAway;
  // The break leaves only the inner loop; best_r in the outer condition ends the search, so the
  // first containing cell in row order wins.
  for (int r = 0; r + 1 < m.m_calibGridRows && best_r < 0; ++r)
    for (int c = 0; c + 1 < m.m_calibGridCols; ++c)
      if (quad_contains(cameraQuad(r, c), pixels)) {
        best_r = r, best_c = c;
        break;
      }
  // A point outside all cells uses the cell with the nearest centre; on a tie the earlier cell
  // stays.
  if (best_r < 0)
    for (int r = 0; r + 1 < m.m_calibGridRows; ++r)
      for (int c = 0; c + 1 < m.m_calibGridCols; ++c) {
        const double d = distance(quad_center(cameraQuad(r, c)), pixels);
        if (d < nearest) nearest = d, best_r = r, best_c = c;
      }
  return quad_map_point(stageQuad(best_r, best_c), cameraQuad(best_r, best_c), pixels);
}

CRealPoint CSpotCutterCalibration::mStageToCamera(const CRealPoint& mm) const {
  if (!hasCells()) return {};
  int best_r = -1, best_c = -1;
  for (int r = 0; r + 1 < m.m_calibGridRows && best_r < 0; ++r)
    for (int c = 0; c + 1 < m.m_calibGridCols; ++c) {
      const CRealQuad s = stageQuad(r, c);  // (r, c), (r + 1, c), (r + 1, c + 1), (r, c + 1)
      // The box of the cell: its first row's lower y to its second row's
      // higher y, its first column's lower x to its second column's higher x.
      float bottom = std::min(s.p[0].m_y, s.p[3].m_y), top = std::max(s.p[1].m_y, s.p[2].m_y);
      float left = std::min(s.p[0].m_x, s.p[1].m_x), right = std::max(s.p[3].m_x, s.p[2].m_x);
      // A grid whose rows run down the stage gives reversed bounds: rows at y 50 and 40 give
      // bottom 50 and top 40, swapped here to 40 and 50.
      if (bottom > top) std::swap(bottom, top);
      if (left > right) std::swap(left, right);
      if (mm.m_x >= left && mm.m_x <= right && mm.m_y >= bottom && mm.m_y <= top) {
        best_r = r, best_c = c;
        break;
      }
    }
  if (best_r < 0) {
    double nearest = kFarAway;
    for (int r = 0; r + 1 < m.m_calibGridRows; ++r)
      for (int c = 0; c + 1 < m.m_calibGridCols; ++c) {
        const double d = distance(quad_center(stageQuad(r, c)), mm);
        if (d < nearest) nearest = d, best_r = r, best_c = c;
      }
  }
  return quad_map_point(cameraQuad(best_r, best_c), stageQuad(best_r, best_c), mm);
}

CRealRect CSpotCutterCalibration::mStageRectToCamera(const CRealRect& mm) const {
  const CRealPoint first = mStageToCamera(CRealPoint(mm.m_left, mm.m_bottom));
  const CRealPoint second = mStageToCamera(CRealPoint(mm.m_right, mm.m_top));
  CRealRect r(second.m_y, first.m_x, second.m_x, first.m_y);
  if (r.m_left > r.m_right) std::swap(r.m_left, r.m_right);
  if (r.m_bottom > r.m_top) std::swap(r.m_bottom, r.m_top);
  return r;
}

// ---- the setup log ----

std::string sc_setup_log_path() { return path_join(install_paths().install_prm_dir, kSetupLogName); }

long sc_setup_log_size() {
  File file(std::fopen(sc_setup_log_path().c_str(), "r+"), &std::fclose);
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
  return std::ftell(file.get());
}

bool sc_setup_log_write_run(int model, const std::string& text, long& offset) {
  if (offset >= 0) return sc_setup_log_append(model, text, offset);
  // The size is taken before the append because the new entry begins there. A missing log gives
  // -1, raised to 0. After a failed append offset stays negative, so the next call appends again.
  const long before = std::max(0L, sc_setup_log_size());
  if (!sc_setup_log_append(model, text, -1)) return false;
  offset = before;
  return true;
}

bool sc_setup_log_append(int model, const std::string& text, long offset) {
  const std::string path = sc_setup_log_path();
  // Append mode creates a missing log but writes at the end whatever the seek; replacing text at
  // an offset needs r+.
  File file(std::fopen(path.c_str(), offset < 0 ? "a+" : "r+"), &std::fclose);
  if (!file || (offset >= 0 && std::fseek(file.get(), offset, SEEK_SET) != 0)) {
    app_commands().mAlert(ALERT_ERROR, kSetupLogOpenFailed, path.c_str(), nullptr);
    return false;
  }
  std::fprintf(file.get(), "\n%s - %s\n", tm_format_now(kSetupLogTimeFormat), CSpotCutter::sGetModelName(model));
  std::fprintf(file.get(), "%s\n", text.c_str());
  if (offset >= 0) {
    // The text replaces whatever followed the offset.
    std::fflush(file.get());
    // ftruncate works on the descriptor, past the stdio buffer, hence the flush first. An entry of
    // 200 bytes written at offset 500 cuts the file at 700.
    const long end = std::ftell(file.get());
    if (end >= 0 && ::ftruncate(fileno(file.get()), end) != 0) return false;
  }
  return std::fflush(file.get()) == 0;
}

bool sc_setup_log_read(std::string& text) {
  File file(std::fopen(sc_setup_log_path().c_str(), "r"), &std::fclose);
  if (!file) return false;
  char line[kSetupLogLine + 1];
  // A line of 300 characters comes back as pieces of 127, 127 and 46, each with its own newline.
  // After a line of exactly 127 the leftover newline trims to nothing and is skipped.
  while (std::fgets(line, sizeof line, file.get())) {
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n == 0) continue;
    text += line;
    text += '\n';
  }
  return true;
}
