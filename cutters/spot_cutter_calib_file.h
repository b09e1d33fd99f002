// The calibration file: "SC_CalibData.cal" in the model's folder of the
// installation parameter folder, a stable file ("Spot Cutter Calibration")
// whose graph is the calibration record with its flat-field cells, lens
// grid and calibration points.
//
// A write never loses the calibration it replaces: an existing file is
// rewritten in place through the stable file's rollback journal, a new one
// is written under a temporary name and renamed; a write that fails leaves
// the previous file. A read checks the graph whole: every list holds rows x
// columns points, counts are within their grids, every value is finite, the
// camera points within the camera's image, the stage points within reach of
// the robot and the lens grid ascending along its rows and columns (so
// that a lens correction can be built from it); it fails with the stable
// file's code otherwise, the calibration unchanged.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/stable_plain_records.h"

class CSpotCutterCalibration;
struct SpotCutterCalibrationRecord;

constexpr const char* kCalibFileName = "SC_CalibData.cal";
constexpr const char* kCalibFileDescription = "Spot Cutter Calibration";
constexpr uint16_t kCalibFileType = 272;
constexpr uint16_t kCalibFileVersion = 1000;
constexpr int kCalibBlockTableEntries = 10;
// What a stored point may hold: camera pixels within this many of the
// image's corner (no cutter camera has more pixels a side), stage
// positions within this many mm of the stage origin.
constexpr float kCalibLargestImagePixels = 16384;
constexpr float kCalibLargestStageMM = 2000;
// Grids larger than this a side are no calibration.
constexpr int32_t kCalibLargestGridSide = 4096;

// Record types of the file.
enum : uint16_t {
  CAL_REC_ROOT = 1000,
  CAL_REC_TRANSFORM = 1001,
  CAL_REC_GRID_LIST = 1002,
  CAL_REC_GRID_POINT = 1003,
  CAL_REC_FLAT_LIST = 1004,
  CAL_REC_FLAT_CELL = 1005,
  CAL_REC_CALIB_LIST = 1006,
  CAL_REC_CALIB_POINT = 1007,
};

// The calibration folder of a model (the installation parameter folder
// itself for a model without its own) and the file in it.
std::string sc_calibration_folder(int model);
std::string sc_calibration_path(int model);

class CSpotCutterCalibSettings : public CPlainRecordIO {
 public:
  explicit CSpotCutterCalibSettings(CSpotCutterCalibration& calibration);
  ~CSpotCutterCalibSettings();

  void mRegisterRecordTypes() override;

  // Writes the calibration into the model's file, creating the model's
  // folder when it is missing (the regulated format in the regulated
  // mode). Throws CTLSFileException, the previous file kept.
  void mWrite(int model);
  // Reads the model's file into the calibration; nothing when there is
  // none. Throws CTLSFileException, the calibration unchanged.
  void mRead(int model);

  // The same on a file of that path (tests and the fuzz target).
  void mWritePath(const std::string& path);
  void mReadPath(const std::string& path);

 private:
  void mWriteGraph(const SpotCutterCalibrationRecord& record);

  CSpotCutterCalibration& m_calibration;
};
