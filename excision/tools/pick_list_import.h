// Pick lists: text files of spot coordinates written by other gel programs
// (one spot a line, fields separated by commas or white space), turned into
// cut requests on the cutter image. Reading takes the columns the user
// names; converting takes the units and origin of the coordinates, the
// cutter image's geometry and an offset (the points centred on the image,
// dragged into place, or in the pick-list mode laid on the data area).
//
// Real coordinates are those of the cutter image (0.1 mm units, y upwards:
// the image's top edge has the largest y).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/coordinates.h"

class CExcisionRequestList;

// One point: as read from the file, or converted to real coordinates.
struct PickListPoint {
  float x = 0, y = 0;
  std::string spot_number;  // empty without a spot number column
  float mr = 0;             // 0 without an Mr column
  float pi = 0;             // 0 without a pI column
  bool operator==(const PickListPoint&) const = default;
};

// The units and origins, as the import panel's radio buttons name them.
enum : int32_t {
  PICK_UNITS_MM = 105,
  PICK_UNITS_CM = 106,
  PICK_UNITS_INCHES = 107,
  PICK_UNITS_PIXELS = 108,
  PICK_ORIGIN_UPPER_LEFT = 110,
  PICK_ORIGIN_LOWER_LEFT = 111,
};

// The columns of a file, 1-based; 0 for none (spot number, Mr, pI).
struct PickListColumns {
  bool skip_first_line = false;
  int spot_number = 0;
  int mr = 0;
  int pi = 0;
  int x = 1;
  int y = 2;
};
// The columns of the pick lists the Dravelle program writes: a header line,
// spot number, pixel x, pixel y, Mr in 5 and pI in 6.
PickListColumns pick_list_dravelle_columns();

inline constexpr const char* kPickListMissingColumnFormat = "Column %d not found in input file.\n";
inline constexpr const char* kPickListInvalidText = "Invalid import file.";
inline constexpr const char* kPickListSkippedText = "Not all points could be imported.";
inline constexpr const char* kPickListOpenFailedText = "Unable to open import file.";

// The text of column n (from 1) of a line. Commas and white space before a
// field are skipped; a field runs to the next comma or control character;
// one that starts with a double quote runs to the closing quote first (to
// the end of the line when there is none) and keeps its quotes. An empty
// n-th field or fewer than n fields throw CTLException with
// "Column n not found in input file.\n".
std::string pick_list_field(std::string_view line, int column);

// The C reading of a number: leading white space skipped, the longest valid
// prefix taken, 0 when there is none.
double pick_list_number(std::string_view text);

struct PickListRead {
  std::vector<PickListPoint> points;
  // Lines whose point was left out: a coordinate below 0, or a number that
  // is not finite (infinities and NaN would pass the test of the sign and
  // overflow the conversions).
  int skipped = 0;
  // A missing column stops the reading: the failure's text, the points read
  // so far kept.
  bool failed = false;
  std::string failure;
};
// Reads the lines of a file's text (each whole, however long; a last line
// without its line feed counts).
PickListRead pick_list_read(std::string_view text, const PickListColumns& columns);
// "1 point skipped due to negative coordinates." and its plural.
std::string pick_list_skipped_text(int skipped);

// The cutter image as the conversion needs it.
struct PickListImage {
  float top = 0;            // the real y of the image's top edge
  float pixel_width = 0;    // one pixel in real units
  float pixel_height = 0;
  CRealPoint centre;        // the real position of the centre pixel
};

struct PickListPlacement {
  int32_t units = PICK_UNITS_MM;
  int32_t origin = PICK_ORIGIN_LOWER_LEFT;
  CRealPoint offset;
  bool dragging = false;
  CRealPoint drag_start, drag_current;
  // No drag has been made (start and current all 0).
  bool mNeverDragged() const;
};

// Real units per file unit each way: 10 (mm), 100 (cm), 254 (inches), or
// the image's pixel size (pixels).
CRealPoint pick_list_unit_factors(int32_t units, const PickListImage& image);
// The offset that puts the mean of the scaled points on the image's centre
// (points whose real coordinates would pass the float range left out).
CRealPoint pick_list_centre_offset(const std::vector<PickListPoint>& read, int32_t units, int32_t origin,
                                   const PickListImage& image);
// The read points in real coordinates: scaled, flipped for an upper left
// origin, moved by a drag in progress and by the offset. When the units are
// not pixels and no drag has been made, the offset is first set to centre
// the points on the image. A point whose real coordinates pass the float
// range (a file value near it times the unit) is left out.
std::vector<PickListPoint> pick_list_convert(const std::vector<PickListPoint>& read, PickListPlacement& placement,
                                             const PickListImage& image);
// The user's changes, as the import panel applies them before converting
// again: new units forget the drag and the offset (so the points are
// centred again); a new origin forgets the offset only (after a drag the
// points are not centred again).
void pick_list_set_units(PickListPlacement& placement, int32_t units);
void pick_list_set_origin(PickListPlacement& placement, int32_t origin);
// Dragging all points with the pointer: a press starts at the pointer's real
// position, motion follows it, the release adds the way to the offset.
void pick_list_drag_press(PickListPlacement& placement, const CRealPoint& at);
void pick_list_drag_motion(PickListPlacement& placement, const CRealPoint& at);
void pick_list_drag_release(PickListPlacement& placement);
// The pick-list mode's offset: pixel (1, 1) of the pick list on the upper
// left corner of the data area (all zero without one).
CRealPoint pick_list_data_area_offset(const CRealRect& data_area, const PickListImage& image);

// The coupled column fields: X typed makes Y the next column; Y typed onto
// X's column moves X next to it (after it for Y below 2, else before).
void pick_list_type_x_column(PickListColumns& columns, int typed);
void pick_list_type_y_column(PickListColumns& columns, int typed);

struct PickListImportCounts {
  int added = 0;
  int overlapping = 0;  // within the cut diameter of a request: skipped
  int off_gel = 0;      // outside the image (not added) or the cutting area (added)
};
// Adds the converted points to the request list as point requests with
// their spot numbers, Mr and pI. A point outside the image's real rectangle
// is not added; in_cutting_area says whether a point's stage position may
// be cut. progress (may be empty) hears each point in hand of the total.
PickListImportCounts pick_list_import(CExcisionRequestList& list, const std::vector<PickListPoint>& points,
                                      const CRealRect& image_rect,
                                      const std::function<bool(const CRealPoint&)>& in_cutting_area,
                                      const std::function<void(int done, int total)>& progress);
// The alerts of an import: "1 cut overlaps another." or "n cuts overlap
// other cuts.", then "1 cut is off the gel." or "n cuts are off the gel.".
std::vector<std::string> pick_list_import_messages(const PickListImportCounts& counts);
