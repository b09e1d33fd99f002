// Calibration strips: a strip of known radioactivity exposed beside the gel
// and scanned as its own image (the calstrip scan). The user boxes the
// strip's segments, names the calibration record that gives each segment's
// activity, and the curve from density level to quantity per mm² is built
// from them, corrected for the decay between the record's date and the
// exposure. The gel's calibrated image reads its quantities through it.
//
// The data live in the calstrip's calibration data item (CalstripData of
// workset/items/data_item.h); the curve table lives only while somebody
// claims it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "workset/items/data_item.h"
#include "workset/scans/scan_header.h"

class Gvrwin;
class ScanImage;
struct PlacementDesc;

// Segment flags.
enum : int32_t { CAL_SEG_EXCLUDED = 1, CAL_SEG_DEFINED = 4 };
// Calibration types of the gel record.
enum : int16_t { CAL_TYPE_NONE = 0, CAL_TYPE_TRIPLET = 1, CAL_TYPE_USER = 2 };
// Detection (stain) types of the gel record.
enum : int16_t {
  CAL_DETECT_FLUOR = 1,
  CAL_DETECT_AUTORAD = 2,
  CAL_DETECT_SILVER = 3,
  CAL_DETECT_COOMASS = 4,
};
// Quantity units of the calibration: DPM, and the record's own text.
constexpr int16_t kCalUnitsDpm = 1;
constexpr int16_t kCalUnitsText = 9;
// The factor from counts to quantity, which the decay correction scales;
// without decay correction it stands as it is.
constexpr double kCalCountsToQuantity = 0.0001;
constexpr float kCalNoDecayFactor = float(kCalCountsToQuantity);
// The coded messages of the message table the checks show.
enum : int {
  CAL_MSG_BAD_STRIP_ISOTOPE = 8503,
  CAL_MSG_BAD_SAMPLE_ISOTOPE = 8504,
  CAL_MSG_NO_EXPOSURE_DATE = 8506,
  CAL_MSG_NO_EXPOSURE_LENGTH = 8507,
  CAL_MSG_NO_GEL_DATE = 8508,
};
// Names of calibration records: at most this many characters (the record
// holds one more for the terminator).
constexpr int kCalRecordNameChars = kCdaTextChars - 1;
constexpr const char* kCalRecordExtension = ".ucr";

// What a calibration record file gives.
struct CalstripRecord {
  float file_version = 0;
  char name[kCdaTextChars] = {};
  char description[61] = {};
  int16_t detection = 0;
  int16_t isotope = 0;
  int32_t count_date = 0;
  int16_t units = kCalUnitsDpm;
  char units_text[kCdaTextChars] = "DPM";
  int16_t segment_count = 0;
  float values[kCdaSegments] = {};
};

// The questions and notices of the strips and of the gel record editor.
// The default asks with the toolkit's panels; tests answer in their place.
class CalstripDialogs {
 public:
  virtual ~CalstripDialogs() = default;
  virtual void mAlert(int kind, const char* message, const char* detail, const PlacementDesc* placement);
  // True only for Yes.
  virtual bool mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement);
  // An alert with a choice list of the names (6 rows of 40 characters):
  // the chosen row, or -1.
  virtual int mChoose(const char* title, const std::vector<std::string>& names, const PlacementDesc* placement);
  // A file of the extension in the folder, chosen under the title: its
  // path, or empty when none was chosen.
  virtual std::string mChooseFile(const char* title, const std::string& folder, const char* extension,
                                  const PlacementDesc* placement);
  // A box dragged in the window from the start point (world coordinates);
  // false when cancelled or only clicked.
  virtual bool mDragBox(Gvrwin* window, const Crdloc& start, Crdbox* box);
};
CalstripDialogs& calstrip_dialogs();
// Null returns to the default; the caller keeps ownership.
void calstrip_set_dialogs(CalstripDialogs* dialogs);

// The entry of the message table for the code, shown through the dialogs.
void calstrip_alert_code(int code, const PlacementDesc* placement);

// ---------------------------------------------------------------------------
// Calibration record files (calstrip_records.cpp).

// The path of the record of a name in the installation's parameter
// directory; false for a name that is not a plain base name of at most 16
// characters (no separator, not "." or "..", no leading '.').
bool calstrip_record_path(const char* name, std::string* path);
// Reads a record in either form; 0, or -1 when the file cannot be opened.
int calstrip_read_record_file(const char* path, CalstripRecord* record);

// ---------------------------------------------------------------------------
// The calibration data (calstrip_data.cpp). Placements may be null.

// 0 when the calibration type lets the segment commands go on; -1 after
// the refusal was shown.
int calstrip_check_type(CalstripData* cal, const PlacementDesc* placement);
// Takes the record named by the data's batch name: 0, or -1 (quietly
// without a name, else after the alert).
int calstrip_load_record(CalstripData* cal, const PlacementDesc* placement);
// Defined segments by their left edge, left to right at the front of the
// slots, numbered; the segment count.
void calstrip_order_segments(CalstripData* cal);
// The count order of the defined segments, by ascending counts.
void calstrip_sort_by_counts(CalstripData* cal);
// Adds a box (image coordinates) as a new segment, undefining the segments
// it overlaps; the slot, or -1 when every slot is in use.
int calstrip_add_segment(CalstripData* cal, ScanImage* strip, const Crdbox& box);
// Density levels: the mean optical density of a box, or of one pixel value,
// in steps of maximum O.D. / maximum pixel value.
int calstrip_segment_level(ScanImage* strip, const Crdbox& box);
int calstrip_pixel_level(ScanImage* strip, int pixel_value);
void calstrip_measure_segments(CalstripData* cal, ScanImage* strip);
// The background, the segments and the scale measured on the strip, then
// the set-up and the order; the set-up's 0 or -1.
int calstrip_measure(CalstripData* cal, ScanImage* strip, const PlacementDesc* placement);
// The calibration from the strip's gel record: 0, or -1 after the reason
// was shown.
int calstrip_setup(CalstripData* cal, ScanImage* strip, const PlacementDesc* placement);
// The factor from segment counts to quantity for the exposure of the gel
// record: 0 with the factor (also stored in the data), or -1 after the
// reason was shown.
int calstrip_decay_factor(CalstripData* cal, const ScnCalibInfo& gel, const PlacementDesc* placement,
                          double* factor = nullptr);
// The unit the curve's quantities are per mm² of.
std::string calstrip_units_text(const CalstripData* cal);

// ---------------------------------------------------------------------------
// The curve (calstrip_curve.cpp).

// Fills the table (maximum level + 1 entries) from the segments: 0, or -1
// with the reasons appended.
int calstrip_build_curve(CalstripData* cal, float* table, std::string* reasons);
// The curve table, made and built on the first claim: maximum level + 1
// quantities per mm², valid from the background to the saturation level.
// Null with the reasons appended. With the strip given, the segments are
// measured again first (their levels are not stored with the data).
float* calstrip_claim_curve(CalstripData* cal, std::string* reasons, ScanImage* strip = nullptr);
// Drops one claim; the last frees the table.
void calstrip_release_curve(CalstripData* cal);
// The claims on the data's table (0 when it has none).
int calstrip_curve_claims(const CalstripData* cal);
// The table of maximum level + 1 floats: in the small-memory area up to
// 8191 entries, above that as the large block "CalibTable" under the batch
// name. Null when it cannot be had.
float* calstrip_alloc_table(CalstripData* cal);
void calstrip_free_table(CalstripData* cal);
// Whether the data's table lives in the large memory.
bool calstrip_table_is_large(const CalstripData* cal);
// Every table freed (the end of a run, or of a test).
void calstrip_curves_reset();
