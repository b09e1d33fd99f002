// The calibration file: its record descriptions and layouts, the graph
// built beside a calibration to write it, and the checked read.
#include "cutters/spot_cutter_calib_file.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "foundation/coordinate_records.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "shell/install_paths.h"
#include "window/commands/app_flags.h"

namespace {

// Passed to mPinLayouts along with the field places when the record types are registered.
constexpr const char* kCalTag = "HA";

// ---- the stored records ----

struct FlatCellRec {
  CImagePoint pt;
  uint16_t avgval;
};

// Four of the five members are described for the file. found exists in memory only: the writer
// puts 0 there and the reader hands every point on with found false.
struct GridPointRec {
  int16_t row;
  int16_t col;
  CRealPoint cameraPt;
  CRealPoint idealPt;
  uint8_t found;  // not stored
};

// One grid point in three coordinate sets. The reader holds robotPt to the stage limits and
// cameraPt to the image limits, while cameraPtMM only has to be finite.
struct CalibPointRec {
  int16_t row;
  int16_t col;
  CRealPoint robotPt;
  CRealPoint cameraPt;
  CRealPoint cameraPtMM;
};

struct TransformRec {
  CRealDistance m_offset;
  double m_cosval;
  double m_sinval;
  double m_weight;
};

using FlatListRec = StoredListRec<FlatCellRec>;
using GridListRec = StoredListRec<GridPointRec>;
using CalibListRec = StoredListRec<CalibPointRec>;

// The top record of the file, a plain copy of the calibration's fields in which the three vectors
// become pointers to list records. Each list is paired with a row and a column count, and their
// product must equal the number of its elements or the read is refused.
struct RootRec {
  int32_t m_savedModel;
  int16_t m_origin_xi;
  int16_t m_origin_yi;
  CRealPoint m_modelOrigin;
  int16_t m_reliable_center_xi;
  int16_t m_reliable_center_yi;
  FlatListRec* m_flatFieldCells;
  int32_t m_flatFieldRows;
  int32_t m_flatFieldCols;
  uint16_t m_flatFieldTarget;
  GridListRec* m_lensGrid;
  int32_t m_lensGridRows;
  int32_t m_lensGridCols;
  CRealDistance m_MMperPix;
  CalibListRec* m_calibGrid;
  int32_t m_calibGridRows;
  int32_t m_calibGridCols;
  TransformRec m_avgTransform;
  int32_t m_cameraGain;
  int32_t m_cameraExposure;
  int32_t m_calibClock;
};

// ---- their descriptions ----

#define CAL_FIELD(Rec, id, kind, member) sf_field(id, kind, offsetof(Rec, member), #member)
// A pointer to exactly one list record, not to an array of elements; the list record itself
// carries the element pointer and the counts. The member's name goes into the description as text,
// so renaming a member changes that text too.
#define CAL_LIST(Rec, id, member, type) \
  sf_pointer_field(id, offsetof(Rec, member), #member, type, 0, kStoredOneRecord)

// The numbers by which the fields below refer to the coordinate records. They have to agree with
// the types that mRegisterRecordTypes adds through sf_record_type.
constexpr uint16_t kPointType = 110, kDistanceType = 112, kImagePointType = 115;

// Builds the record descriptions once. The field arrays are handed to sf_record by address, and
// they are declared before the constructor runs its body, so they are complete when the records
// are made.
struct CalibRecords {
  Field transform[4] = {
      CAL_FIELD(TransformRec, 1, kDistanceType, m_offset),
      CAL_FIELD(TransformRec, 2, SF_double, m_cosval),
      CAL_FIELD(TransformRec, 3, SF_double, m_sinval),
      CAL_FIELD(TransformRec, 4, SF_double, m_weight),
  };
  // The entries follow the members of RootRec, not the ids: 21 comes first, 14 stands after 17,
  // and 20 is not used. An id ties a field to its place in calibLayouts, so an id changed or added
  // here needs the same change there.
  Field root[21] = {
      CAL_FIELD(RootRec, 21, SF_slong, m_savedModel),
      CAL_FIELD(RootRec, 1, SF_sshort, m_origin_xi),
      CAL_FIELD(RootRec, 2, SF_sshort, m_origin_yi),
      CAL_FIELD(RootRec, 3, kPointType, m_modelOrigin),
      CAL_FIELD(RootRec, 4, SF_sshort, m_reliable_center_xi),
      CAL_FIELD(RootRec, 5, SF_sshort, m_reliable_center_yi),
      CAL_LIST(RootRec, 6, m_flatFieldCells, CAL_REC_FLAT_LIST),
      CAL_FIELD(RootRec, 7, SF_slong, m_flatFieldRows),
      CAL_FIELD(RootRec, 8, SF_slong, m_flatFieldCols),
      CAL_FIELD(RootRec, 9, SF_ushort, m_flatFieldTarget),
      CAL_LIST(RootRec, 10, m_lensGrid, CAL_REC_GRID_LIST),
      CAL_FIELD(RootRec, 11, SF_slong, m_lensGridRows),
      CAL_FIELD(RootRec, 12, SF_slong, m_lensGridCols),
      CAL_FIELD(RootRec, 13, kDistanceType, m_MMperPix),
      CAL_LIST(RootRec, 15, m_calibGrid, CAL_REC_CALIB_LIST),
      CAL_FIELD(RootRec, 16, SF_slong, m_calibGridRows),
      CAL_FIELD(RootRec, 17, SF_slong, m_calibGridCols),
      CAL_FIELD(RootRec, 14, CAL_REC_TRANSFORM, m_avgTransform),
      CAL_FIELD(RootRec, 18, SF_slong, m_cameraGain),
      CAL_FIELD(RootRec, 19, SF_slong, m_cameraExposure),
      CAL_FIELD(RootRec, 22, SF_slong, m_calibClock),
  };
  Field flat[2] = {
      CAL_FIELD(FlatCellRec, 1, kImagePointType, pt),
      CAL_FIELD(FlatCellRec, 2, SF_ushort, avgval),
  };
  Field grid[4] = {
      CAL_FIELD(GridPointRec, 1, SF_sshort, row),
      CAL_FIELD(GridPointRec, 2, SF_sshort, col),
      CAL_FIELD(GridPointRec, 3, kPointType, cameraPt),
      CAL_FIELD(GridPointRec, 4, kPointType, idealPt),
  };
  Field calib[5] = {
      CAL_FIELD(CalibPointRec, 1, SF_sshort, row),
      CAL_FIELD(CalibPointRec, 2, SF_sshort, col),
      CAL_FIELD(CalibPointRec, 3, kPointType, robotPt),
      CAL_FIELD(CalibPointRec, 4, kPointType, cameraPt),
      CAL_FIELD(CalibPointRec, 5, kPointType, cameraPtMM),
  };
  // The three lists share one shape, so their fields come from a helper that needs only the
  // element type.
  std::array<Field, 3> flatList = stored_list_fields(CAL_REC_FLAT_CELL);
  std::array<Field, 3> gridList = stored_list_fields(CAL_REC_GRID_POINT);
  std::array<Field, 3> calibList = stored_list_fields(CAL_REC_CALIB_POINT);
  std::vector<Record> records;

  // Each call describes one record type with its size in memory, which may differ from the size in
  // the file given by calibLayouts.
  CalibRecords() {
    auto add = [&](uint16_t type, const char* name, uint32_t size, Field* fields, std::size_t count) {
      records.push_back(sf_record(type, name, size, fields, uint16_t(count), kCalibFileVersion));
    };
    // In the order of their registration.
    add(CAL_REC_TRANSFORM, "TwoPointTransform", sizeof(TransformRec), transform, std::size(transform));
    add(CAL_REC_ROOT, "CSpotCutterCalibration", sizeof(RootRec), root, std::size(root));
    add(CAL_REC_FLAT_CELL, "FlatFieldCell", sizeof(FlatCellRec), flat, std::size(flat));
    add(CAL_REC_FLAT_LIST, "FlatFieldCellList", sizeof(FlatListRec), flatList.data(), flatList.size());
    add(CAL_REC_GRID_POINT, "GridPoint", sizeof(GridPointRec), grid, std::size(grid));
    add(CAL_REC_GRID_LIST, "GridPointList", sizeof(GridListRec), gridList.data(), gridList.size());
    add(CAL_REC_CALIB_POINT, "CalibrationPoint", sizeof(CalibPointRec), calib, std::size(calib));
    add(CAL_REC_CALIB_LIST, "CalibrationPointVec", sizeof(CalibListRec), calibList.data(), calibList.size());
  }
};

#undef CAL_FIELD
#undef CAL_LIST

// Built on the first call and constant from then on. The vector therefore never reallocates, and
// the record addresses given to mAddRecordType stay valid until the program ends.
const CalibRecords& calibRecords() {
  static const CalibRecords records;
  return records;
}

// The places of the fields in the file.
const std::vector<StoredRecordLayout>& calibLayouts() {
  // Each entry gives the type, its size in the file and pairs of field id and byte offset. The
  // offsets are fixed numbers, independent of how the compiler lays out the structs. A list
  // pointer takes four bytes here: in the root, field 6 starts at 172 and field 7 at 176. The
  // root's described fields lie between 152 and 276 of its 368 bytes.
  static const std::vector<StoredRecordLayout> layouts = {
      {CAL_REC_TRANSFORM, 32, {{1, 0}, {2, 8}, {3, 16}, {4, 24}}},
      {CAL_REC_ROOT,
       368,
       {{21, 152}, {1, 156},  {2, 158},  {3, 160},  {4, 168},  {5, 170},  {6, 172},
        {7, 176},  {8, 180},  {9, 184},  {10, 188}, {11, 192}, {12, 196}, {13, 208},
        {15, 220}, {16, 224}, {17, 228}, {14, 232}, {18, 264}, {19, 268}, {22, 272}}},
      {CAL_REC_FLAT_CELL, 12, {{1, 0}, {2, 8}}},
      {CAL_REC_FLAT_LIST, 16, {{1, 0}, {2, 4}, {3, 8}}},
      {CAL_REC_GRID_POINT, 24, {{1, 0}, {2, 2}, {3, 4}, {4, 12}}},
      {CAL_REC_GRID_LIST, 16, {{1, 0}, {2, 4}, {3, 8}}},
      {CAL_REC_CALIB_POINT, 28, {{1, 0}, {2, 2}, {3, 4}, {4, 12}, {5, 20}}},
      {CAL_REC_CALIB_LIST, 16, {{1, 0}, {2, 4}, {3, 8}}},
  };
  return layouts;
}

// ---- writing: the stored graph built beside the calibration ----

template <typename Rec>
StoredListRec<Rec> listOf(std::vector<Rec>& items) {
  // The result points into the vector without copying it, so the vector must not grow or be
  // destroyed while the list is in use. Both counts are the current size, and an empty vector
  // gives a null pointer with zero counts.
  return {items.empty() ? nullptr : items.data(), int32_t(items.size()), int32_t(items.size())};
}

// Copies a calibration into stored records and links them by pointers. root points at the list
// members of this same object, and those point into its vectors, so the builder has to stay in
// place, uncopied, until the write is done.
class GraphBuilder {
 public:
  RootRec root{};

  // Scalars go first, then the elements, then the lists, and the root's pointers last.
  explicit GraphBuilder(const SpotCutterCalibrationRecord& c) {
    root.m_savedModel = c.m_savedModel;
    root.m_origin_xi = c.m_origin_xi;
    root.m_origin_yi = c.m_origin_yi;
    root.m_modelOrigin = c.m_modelOrigin;
    root.m_reliable_center_xi = c.m_reliable_center_xi;
    root.m_reliable_center_yi = c.m_reliable_center_yi;
    root.m_flatFieldRows = c.m_flatFieldRows;
    root.m_flatFieldCols = c.m_flatFieldCols;
    root.m_flatFieldTarget = c.m_flatFieldTarget;
    root.m_lensGridRows = c.m_lensGridRows;
    root.m_lensGridCols = c.m_lensGridCols;
    root.m_MMperPix = c.m_MMperPix;
    root.m_calibGridRows = c.m_calibGridRows;
    root.m_calibGridCols = c.m_calibGridCols;
    root.m_avgTransform = {c.m_avgTransform.m_offset, c.m_avgTransform.m_cosval, c.m_avgTransform.m_sinval,
                           c.m_avgTransform.m_weight};
    root.m_cameraGain = c.m_cameraGain;
    root.m_cameraExposure = c.m_cameraExposure;
    root.m_calibClock = c.m_calibClock;
    for (const FlatFieldCell& f : c.m_flatFieldCells) flat_.push_back({f.pt, f.avgval});
    // The closing 0 fills found, which has no field in the description.
    for (const GridPoint& g : c.m_lensGrid) grid_.push_back({g.row, g.col, g.cameraPt, g.idealPt, 0});
    for (const CalibrationPoint& p : c.m_calibGrid)
      calib_.push_back({p.row, p.col, p.robotPt, p.cameraPt, p.cameraPtMM});
    // Only after the loops have added the last element: an earlier listOf would keep an address
    // that a later push_back could invalidate, and a count that is too small.
    flatList_ = listOf(flat_);
    gridList_ = listOf(grid_);
    calibList_ = listOf(calib_);
    root.m_flatFieldCells = &flatList_;
    root.m_lensGrid = &gridList_;
    root.m_calibGrid = &calibList_;
  }

 private:
  std::vector<FlatCellRec> flat_;
  std::vector<GridPointRec> grid_;
  std::vector<CalibPointRec> calib_;
  FlatListRec flatList_{};
  GridListRec gridList_{};
  CalibListRec calibList_{};
};

// ---- reading ----

[[noreturn]] void damaged() { stored_graph_damaged(); }

// Refuses NaN and infinity in either coordinate.
bool finite(const CRealPoint& p) { return std::isfinite(p.m_x) && std::isfinite(p.m_y); }
// Both limits are inclusive and apply to x and y alike.
bool within(const CRealPoint& p, float low, float high) {
  return finite(p) && p.m_x >= low && p.m_x <= high && p.m_y >= low && p.m_y <= high;
}
// A camera position: inside the largest image a camera gives.
bool inImage(const CRealPoint& p) { return within(p, 0, kCalibLargestImagePixels); }
// Where a distortion-free lens puts a point: near the image at least.
bool nearImage(const CRealPoint& p) { return within(p, -kCalibLargestImagePixels, 2 * kCalibLargestImagePixels); }
// Stage positions may be negative, so the range is symmetric about the origin.
bool onStage(const CRealPoint& p) { return within(p, -kCalibLargestStageMM, kCalibLargestStageMM); }

// A grid's side counts, and the list it describes holding one point each.
void checkGrid(int32_t rows, int32_t columns, std::size_t points) {
  // Runs before the multiplication. Without it, sides of -1 and -1 would wrap as unsigned numbers
  // to a product of 1 and match a list of one point; the upper limit also keeps the product from
  // overflowing.
  if (rows < 0 || columns < 0 || rows > kCalibLargestGridSide || columns > kCalibLargestGridSide) damaged();
  // A grid of 3 rows and 4 columns needs exactly 12 points. Zero on either side means an empty
  // list.
  if (std::size_t(rows) * std::size_t(columns) != points) damaged();
}

template <typename L>
auto listElements(StoredGraphChecker& check, L* list, int listType, int elementType) {
  // The list record is checked before its element pointer and counts are used, and only the
  // checked pointer is passed on.
  const L* l = check.record(list, listType);
  return check.elements(l, elementType);
}

// Turns the loaded graph into a calibration record or ends in damaged(). The record c comes in by
// value as a copy of the current one, so a refused file leaves the calibration untouched, and
// whatever the file does not set keeps its present value.
SpotCutterCalibrationRecord checkedRecord(StoredGraphChecker& check, const RootRec& r,
                                          SpotCutterCalibrationRecord c) {
  const std::vector<FlatCellRec> flat = listElements(check, r.m_flatFieldCells, CAL_REC_FLAT_LIST, CAL_REC_FLAT_CELL);
  const std::vector<GridPointRec> grid = listElements(check, r.m_lensGrid, CAL_REC_GRID_LIST, CAL_REC_GRID_POINT);
  const std::vector<CalibPointRec> calib =
      listElements(check, r.m_calibGrid, CAL_REC_CALIB_LIST, CAL_REC_CALIB_POINT);
  // The side counts are settled first, because the loops below use them as limits for rows and
  // columns.
  checkGrid(r.m_flatFieldRows, r.m_flatFieldCols, flat.size());
  checkGrid(r.m_lensGridRows, r.m_lensGridCols, grid.size());
  checkGrid(r.m_calibGridRows, r.m_calibGridCols, calib.size());
  // The scale must be above zero in both directions. Writing the test as a negated "greater than"
  // refuses NaN as well.
  if (!nearImage(r.m_modelOrigin) || !std::isfinite(r.m_MMperPix.m_x) || !std::isfinite(r.m_MMperPix.m_y) ||
      !(r.m_MMperPix.m_x > 0) || !(r.m_MMperPix.m_y > 0))
    damaged();
  const TransformRec& t = r.m_avgTransform;
  // Only finiteness is required of the transform; its cosine, sine and weight are not held to a
  // range.
  if (!std::isfinite(t.m_offset.m_x) || !std::isfinite(t.m_offset.m_y) || !std::isfinite(t.m_cosval) ||
      !std::isfinite(t.m_sinval) || !std::isfinite(t.m_weight))
    damaged();

  c.m_savedModel = r.m_savedModel;
  c.m_origin_xi = r.m_origin_xi;
  c.m_origin_yi = r.m_origin_yi;
  c.m_modelOrigin = r.m_modelOrigin;
  c.m_reliable_center_xi = r.m_reliable_center_xi;
  c.m_reliable_center_yi = r.m_reliable_center_yi;
  c.m_flatFieldRows = r.m_flatFieldRows;
  c.m_flatFieldCols = r.m_flatFieldCols;
  c.m_flatFieldTarget = r.m_flatFieldTarget;
  c.m_lensGridRows = r.m_lensGridRows;
  c.m_lensGridCols = r.m_lensGridCols;
  c.m_MMperPix = r.m_MMperPix;
  c.m_calibGridRows = r.m_calibGridRows;
  c.m_calibGridCols = r.m_calibGridCols;
  c.m_avgTransform = {t.m_offset, t.m_cosval, t.m_sinval, t.m_weight};
  c.m_cameraGain = r.m_cameraGain;
  c.m_cameraExposure = r.m_cameraExposure;
  c.m_calibClock = r.m_calibClock;

  // c still holds the points of the calibration it was copied from, so each vector is emptied
  // before the file's elements are added.
  c.m_flatFieldCells.clear();
  for (const FlatCellRec& f : flat) {
    // A cell position equal to the largest image size still passes.
    if (f.pt.m_x < 0 || f.pt.m_y < 0 || f.pt.m_x > kCalibLargestImagePixels || f.pt.m_y > kCalibLargestImagePixels)
      damaged();
    c.m_flatFieldCells.push_back({f.pt, f.avgval});
  }
  c.m_lensGrid.clear();
  for (const GridPointRec& g : grid) {
    // Rows and columns count from 0, so with 4 columns the last valid col is 3. The ideal point
    // gets the wider range because removing distortion can move it outside the image.
    if (g.row < 0 || g.col < 0 || g.row >= r.m_lensGridRows || g.col >= r.m_lensGridCols || !inImage(g.cameraPt) ||
        !nearImage(g.idealPt))
      damaged();
    c.m_lensGrid.push_back({g.row, g.col, g.cameraPt, g.idealPt, false});
  }
  // The lens grid row by row, its ideal points ascending along its rows
  // and columns: the lens correction locates positions by them.
  const int32_t columns = r.m_lensGridCols;
  // An empty grid never enters the loop, so the division by columns cannot meet a zero: with no
  // columns, checkGrid has already required an empty list.
  for (std::size_t i = 0; i < c.m_lensGrid.size(); ++i) {
    const GridPoint& g = c.m_lensGrid[i];
    // The position in the list must agree with the stored row and column. With 4 columns, index 6
    // has to be row 1, column 2.
    if (g.row != int32_t(i) / columns || g.col != int32_t(i) % columns) damaged();
    // Compares with the left neighbour. Equal x values are refused too, so neighbouring points in
    // a row always have some width between them.
    if (g.col > 0 && !(g.idealPt.m_x > c.m_lensGrid[i - 1].idealPt.m_x)) damaged();
    // Compares with the point one row up, which lies columns places earlier: with 4 columns, index
    // 6 is compared with index 2.
    if (g.row > 0 && !(g.idealPt.m_y > c.m_lensGrid[i - std::size_t(columns)].idealPt.m_y)) damaged();
  }
  c.m_calibGrid.clear();
  for (const CalibPointRec& p : calib) {
    // The same row and column limits as for the lens grid, but the order of these points is not
    // tested; each one carries its own row and column.
    if (p.row < 0 || p.col < 0 || p.row >= r.m_calibGridRows || p.col >= r.m_calibGridCols || !onStage(p.robotPt) ||
        !inImage(p.cameraPt) || !finite(p.cameraPtMM))
      damaged();
    c.m_calibGrid.push_back({p.row, p.col, p.robotPt, p.cameraPt, p.cameraPtMM});
  }
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string sc_calibration_folder(int model) {
  // An empty name selects the installation parameter folder itself. sModelFolderName must not
  // return null, since a string is built from its result.
  const std::string folder = CSpotCutterBase::sModelFolderName(model);
  const std::string& base = install_paths().install_prm_dir;
  return folder.empty() ? base : path_join(base, folder);
}

std::string sc_calibration_path(int model) { return path_join(sc_calibration_folder(model), kCalibFileName); }

// Keeps a reference to the calibration, which must outlive this object: writing reads from it and
// a successful read replaces its record. The types are registered here, so every later read or
// write finds the dictionary ready.
CSpotCutterCalibSettings::CSpotCutterCalibSettings(CSpotCutterCalibration& calibration)
    : m_calibration(calibration) {
  m_registrationOrder = true;
  mRegisterRecordTypes();
}

CSpotCutterCalibSettings::~CSpotCutterCalibSettings() = default;

// Fills the file's dictionary. The three coordinate types come first, followed by the records
// whose fields refer to them, and the layouts are pinned once all types have been added.
void CSpotCutterCalibSettings::mRegisterRecordTypes() {
  m_dictionary->type = kCalibFileType;
  m_dictionary->version = kCalibFileVersion;
  m_dictionary->flags = 0;
  m_dictionary->name = kCalibFileDescription;
  mAddRecordType(sf_record_type<CRealPoint>());
  mAddRecordType(sf_record_type<CRealDistance>());
  mAddRecordType(sf_record_type<CImagePoint>());
  for (const Record& r : calibRecords().records) mAddRecordType(&r);
  mPinLayouts(calibLayouts(), kCalTag, true);
}

void CSpotCutterCalibSettings::mWriteGraph(const SpotCutterCalibrationRecord& record) {
  // The graph is a local object, so its records exist only until mWrite returns.
  GraphBuilder graph(record);
  CStableFileIO::mWrite(kStableDictionaryBlock, kStableDataBlock, &graph.root, CAL_REC_ROOT);
}

// Creates the model's folder when it is missing and then writes the file there.
void CSpotCutterCalibSettings::mWrite(int model) {
  const std::string folder = sc_calibration_folder(model);
  if (!file_is_directory(folder.c_str())) {
    try {
      dir_create_path_std(folder, false);
    } catch (const CTLException& failure) {
      // A folder that cannot be made is reported as a stable file error, the type used for file
      // failures, with the original reason on the first line and the folder on the second.
      throw CTLSFileException(SFB_ERR_UNRECOGNIZED, (std::string(failure.text()) + "\nPath: " + folder).c_str());
    }
  }
  mWritePath(sc_calibration_path(model));
}

// Writes to any path, but does not create its folder. The graph is built inside the callback, so
// it is made from the record only when mSaveSafely asks for the contents.
void CSpotCutterCalibSettings::mWritePath(const std::string& path) {
  const SpotCutterCalibrationRecord& record = m_calibration.mRecord();
  mSaveSafely(path, kCalibBlockTableEntries, kCalibFileDescription, app_flags_test(APP_CFR_MODE),
              [&] { mWriteGraph(record); });
}

void CSpotCutterCalibSettings::mRead(int model) { mReadPath(sc_calibration_path(model)); }

// Loads, checks and only then replaces the calibration's record. A file that does not exist is no
// error: the call returns with the calibration unchanged, so a caller who needs to know must test
// for the file itself.
void CSpotCutterCalibSettings::mReadPath(const std::string& path) {
  if (!file_exists(path)) return;
  mDropRecords();
  m_path = path;
  mReadFile();
  // The file must yield exactly one root record. The type is compared before the address is cast
  // to RootRec.
  if (m_result.type != CAL_REC_ROOT || !m_result.address || m_result.count != 1) damaged();
  StoredGraphChecker check(mBlocks());
  const RootRec& root = *check.record(static_cast<RootRec*>(m_result.address), CAL_REC_ROOT);
  // Everything is copied out of the loaded graph here, into values and vectors of its own.
  SpotCutterCalibrationRecord read = checkedRecord(check, root, m_calibration.mRecord());
  // root refers to the loaded records and must not be used from here on.
  mDropRecords();
  // The only place where a read changes the calibration, reached once every check has passed.
  m_calibration.mRecord() = std::move(read);
}
