// A cutter's calibration: the mapping between the camera image (pixels)
// and the stage (millimetres of the robot) through a grid of calibration
// points, the flat-field samples that even out the illumination, the lens
// grid that measures the camera's distortion and scale, and the camera's
// exposure. The setup wizards' steps measure it; it is kept in a stable
// file per cutter model (spot_cutter_calib_file.h) and counts as complete
// only for the model it was saved under.
//
// The operations the cutters ask are virtual so that tests may stand in
// for a measured calibration.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

class CSpotCutterBase;
class ImageAccess;
class Wsitem;

struct FlatFieldCell {
  CImagePoint pt;       // the cell's centre pixel
  uint16_t avgval = 0;  // mean intensity of the cell
};

struct GridPoint {
  int16_t row = 0, col = 0;
  CRealPoint cameraPt;  // where the crossing was found (pixels)
  CRealPoint idealPt;   // where a distortion-free lens puts it (pixels)
  bool found = false;   // not stored
};

struct CalibrationPoint {
  int16_t row = 0, col = 0;
  CRealPoint robotPt;     // stage position (mm)
  CRealPoint cameraPt;    // image position (pixels)
  CRealPoint cameraPtMM;  // cameraPt times the pixel size
};

struct TwoPointTransform {
  CRealDistance m_offset;
  double m_cosval = 0, m_sinval = 0, m_weight = 0;
};

// Layouts of the calibration points.
enum : int32_t {
  kCalibLayoutDiagonals = 3,
  kCalibLayoutFullGrid = 4,
  kCalibLayoutInitial = 5,
};
// The model a calibration never saved carries.
constexpr int32_t kCalibUnsavedModel = -1;
// An index of the lens grid not measured yet.
constexpr int16_t kCalibUnmeasuredIndex = -1;
// The pixel size until the lens step measures it (mm).
constexpr float kCalibUnmeasuredPixelSize = 1.0f;

// What a calibration holds; the stored fields carry their stored names.
struct SpotCutterCalibrationRecord {
  int32_t expected_columns = 0, expected_rows = 0;
  float column_pitch = 0, row_pitch = 0;
  int32_t m_savedModel = kCalibUnsavedModel;
  int16_t m_origin_xi = 0, m_origin_yi = 0;
  CRealPoint m_modelOrigin;
  int16_t m_reliable_center_xi = kCalibUnmeasuredIndex, m_reliable_center_yi = kCalibUnmeasuredIndex;
  std::vector<FlatFieldCell> m_flatFieldCells;  // row by row
  int32_t m_flatFieldRows = 0, m_flatFieldCols = 0;
  uint16_t m_flatFieldTarget = 0;
  std::vector<GridPoint> m_lensGrid;  // by row, then column
  int32_t m_lensGridRows = 0, m_lensGridCols = 0;
  uint16_t threshold = 0, low_value = 0, high_value = 0;
  CRealDistance m_MMperPix;
  int32_t point_layout = kCalibLayoutInitial;
  std::vector<CalibrationPoint> m_calibGrid;  // by row, then column
  int32_t m_calibGridRows = 0, m_calibGridCols = 0;
  TwoPointTransform m_avgTransform;
  int32_t m_cameraGain = 0, m_cameraExposure = 0;
  int32_t m_calibClock = 0;  // seconds since 1970 of the last completed calibration; 0 none

  SpotCutterCalibrationRecord() { m_MMperPix.m_x = m_MMperPix.m_y = kCalibUnmeasuredPixelSize; }
};

class CSpotCutterCalibration {
 public:
  // A calibration of no cutter: the initial values, nothing read.
  CSpotCutterCalibration();
  // The cutter's calibration, read from its model's file. A file that
  // cannot be read leaves the initial values (not calibrated) and its
  // stable-file code in mLoadError.
  explicit CSpotCutterCalibration(CSpotCutterBase* cutter);
  virtual ~CSpotCutterCalibration();
  CSpotCutterCalibration(const CSpotCutterCalibration&) = delete;
  CSpotCutterCalibration& operator=(const CSpotCutterCalibration&) = delete;

  // ---- what the cutters ask ----
  virtual bool mIsCalibrated() const { return mIsComplete(); }
  // Seconds since 1970; false when the calibration carries no time.
  virtual bool mGetCalibrationTime(uint32_t* seconds) const;
  virtual bool mHasFlatField() const { return !m.m_flatFieldCells.empty(); }
  // Image pixels to stage millimetres and back.
  virtual CRealPoint mImageToStage(const CRealPoint& image_point) const { return mCameraToStage(image_point); }
  virtual CRealRect mStageToImageRect(const CRealRect& stage_rect) const { return mStageRectToCamera(stage_rect); }
  virtual unsigned mGetExposureTime() const;
  virtual void mSetExposureTime(unsigned ms);
  // Millimetres per camera pixel in x and y.
  virtual float mPixelSizeX() const { return m.m_MMperPix.m_x; }
  virtual float mPixelSizeY() const { return m.m_MMperPix.m_y; }

  // ---- storage ----
  // Reads the owning cutter's model file; a missing file leaves the
  // initial values. Throws CTLSFileException (the values unchanged) for a
  // file that cannot be read.
  void mLoad();
  // Saves under the cutter's model, dated now when stamp is set, else
  // undated (incomplete). Throws CTLSFileException, the previous file kept.
  void mSave(bool stamp);
  // Saves with the date and the model it was saved under as they are: what
  // the calibration measured still counts (the camera's settings).
  void mSaveKeepingDate();
  int mLoadError() const { return m_loadError; }
  // Back to the initial values.
  void mReset();

  // ---- state ----
  // Flat field, lens grid and calibration points present, dated, the pixel
  // size measured and saved under the cutter's current model.
  bool mIsComplete() const;
  bool mHasLensGrid() const { return !m.m_lensGrid.empty(); }
  // The point of that row and column of the calibration grid, or null.
  const CalibrationPoint* mGetCalibrationPoint(int row, int column) const;
  SpotCutterCalibrationRecord& mRecord() { return m; }
  const SpotCutterCalibrationRecord& mRecord() const { return m; }
  CSpotCutterBase* mCutter() const { return m_cutter; }

  // ---- measuring from camera images (calibration_analysis.cpp) ----
  // The images are 16-bit camera images; failures are CTLExceptions whose
  // message the calibration steps show, what was measured before kept. The
  // steps hand over a workset item: the calibration's current image then
  // becomes an access object on it, kept until the next.
  void mCalibrateFlatField(Wsitem* item, uint16_t target) { mCalibrateFlatField(mUseImage(item), target); }
  void mCalibrateLens(Wsitem* item) { mCalibrateLens(mUseImage(item)); }
  std::vector<CRealPoint> mFindGridCandidates(Wsitem* item) { return mFindGridCandidates(mUseImage(item)); }
  void mFindPeaks(Wsitem* item, bool pucks) { mFindPeaks(mUseImage(item), pucks); }
  void mCalibrateRobot(Wsitem* item, bool pucks, bool check) { mCalibrateRobot(mUseImage(item), pucks, check); }
  ImageAccess* mCurrentImage() const { return m_image.get(); }
  // Lets go of the current image (before its item goes).
  void mReleaseImage();
  //
  // The flat field: the mean of every cell of about 10 x 10 pixels inside a
  // 20-pixel border, and the intensity the correction evens it out to.
  // Nothing but the target is stored for an image not above 90 pixels.
  void mCalibrateFlatField(ImageAccess& image, uint16_t target);
  // The illumination the flat field gives pixel (x, y), at least 1: the
  // cells' values interpolated between their centres, held beyond them.
  int mFlatFieldReference(int x, int y) const;
  // Each pixel times target / reference, the top of the pixel range when it
  // would reach it; nothing without flat-field cells.
  void mCorrectFlatField(ImageAccess& image) const;
  // The lens grid from an image of the crossing template (lines 10 mm
  // apart), expecting at least expected_columns x expected_rows crossings:
  // the crossings, the pixel size, the straightest row and column (the
  // origin) and where a distortion-free lens puts every crossing.
  void mCalibrateLens(ImageAccess& image);
  // The crossing centres found in the image, duplicates removed.
  std::vector<CRealPoint> mFindGridCandidates(ImageAccess& image);
  // Resamples the image so that what the camera showed at each lens grid
  // point's camera position lands on its ideal position; nothing without a
  // lens grid.
  void mCorrectLens(ImageAccess& image) const;

  // The calibration points: rows x columns points inside the stage
  // rectangle (mm) less the margin, the layout taking every point or the
  // two diagonals; their stage positions in the order the robot visits
  // them (a serpentine from the last row).
  std::vector<CRealPoint> mMakeCalibrationPoints(const CRealRect& stage, float margin_mm, int columns, int rows,
                                                 int layout);
  // The bright peaks of an image of the cuts or pucks (pixels); with the
  // puck flag only those well inside the image and alone on their row and
  // column.
  void mFindPeaks(ImageAccess& image, bool pucks);
  std::vector<CRealPoint>& mPeaks() { return m_peaks; }
  // The peak nearest to the point when it is closer than the radius (the
  // first on a tie), into *peak; false without one.
  bool mFindPeakNear(const CRealPoint& point, double radius, CRealPoint* peak) const;
  int mGetPeakCount() const { return int(m_peaks.size()); }
  // The peak of that index, or null.
  const CRealPoint* mGetPeak(int index) const {
    return index >= 0 && index < mGetPeakCount() ? &m_peaks[std::size_t(index)] : nullptr;
  }
  // Each calibration point's image position from the peaks, corrected for
  // the parallax of the target's thickness, and the pixel size from their
  // spacing. Throws CTLException listing what was not found.
  void mLocateCalibrationPoints(bool pucks);
  // Throws CTLException naming every point out of line with its row and
  // column.
  void mCheckPuckPositions() const;
  // Appends the calibration points to "SC_RobotCalibrationLog.xls"; nothing
  // when it cannot be opened.
  void mWriteRobotLog() const;
  static std::string sRobotLogPath();
  // The peaks, the points located, checked when both flags are set, logged.
  void mCalibrateRobot(ImageAccess& image, bool pucks, bool check);
  // The image point of a calibration point at the stage position, found at
  // the image point, moved for the parallax of the calibration target.
  CRealPoint mCorrectParallax(const CRealPoint& found, const CRealPoint& stage) const;

  // ---- the mappings (never fail: (0, 0) without a cell) ----
  CRealPoint mCameraToStage(const CRealPoint& pixels) const;
  CRealPoint mStageToCamera(const CRealPoint& mm) const;
  // The rectangle of the mapped corners (left, bottom) and (right, top),
  // normalised.
  CRealRect mStageRectToCamera(const CRealRect& mm) const;

 private:
  // The camera and stage quadrilaterals of the cell of row r and column c.
  CRealQuad cameraQuad(int r, int c) const;
  CRealQuad stageQuad(int r, int c) const;
  bool hasCells() const;
  void measureFlatField(ImageAccess& image, uint16_t target);
  // Replaces the current image by one on the item (CTLException for none).
  ImageAccess& mUseImage(Wsitem* item);

  CSpotCutterBase* m_cutter = nullptr;  // not owned
  int m_loadError = 0;
  SpotCutterCalibrationRecord m;
  std::vector<CRealPoint> m_peaks;  // of the last robot image, not stored
  std::unique_ptr<ImageAccess> m_image;  // the image of the last step
};

// ---- the setup log: "SC_SetupLog.txt" in the installation parameter folder ----
// Its length in bytes, or -1 when it cannot be opened.
long sc_setup_log_size();
// Adds "\n<date and time> - <model name>\n<text>\n", at the end for a
// negative offset, else at the offset with the file cut after the text.
// False, after the alert "Unable to open setup log file.", when the log
// cannot be opened.
bool sc_setup_log_append(int model, const std::string& text, long offset);
// A setup run's text written as its one entry: at the offset the log had
// when the run began; a log missing then (offset negative) gets the entry
// appended, and the offset becomes where it began, so that later writes of
// the run replace it. False when the log could not be written.
bool sc_setup_log_write_run(int model, const std::string& text, long& offset);
// Appends every non-empty line of the log (pieces of at most 127
// characters) and "\n" to text; false when the log cannot be opened.
bool sc_setup_log_read(std::string& text);
std::string sc_setup_log_path();
