/*
 * Reads a list of picking positions from text, places it on the image and adds the points as
 * excision requests. pick_list_read yields points in the list's own units, and pick_list_convert
 * scales, flips and shifts them into tenths of a millimetre. PickListPlacement carries the units,
 * origin, offset and drag state between calls; the setters and drag functions change it, and the
 * points must be converted again to show the effect. pick_list_import expects converted points and
 * returns the counts from which the messages are made.
 */
#include "excision/tools/pick_list_import.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "foundation/exceptions.h"

namespace {

// Factors into tenths of a millimetre: an inch is 25.4 mm, hence 254.
constexpr float kMillimetreUnits = 10;
constexpr float kCentimetreUnits = 100;
constexpr float kInchUnits = 254;
constexpr char kQuote = '"';

// Commas, white space and other control characters separate fields.
bool is_separator(char c) {
  // The character tests need a value in the unsigned char range; a negative char would be
  // undefined behaviour.
  const auto u = static_cast<unsigned char>(c);
  return c == ',' || std::isspace(u) || std::iscntrl(u);
}
// A field ends at a comma or a control character (tab, carriage return,
// line feed); blanks inside it stay.
bool ends_field(char c) { return c == ',' || std::iscntrl(static_cast<unsigned char>(c)); }

[[noreturn]] void missing_column(int column) {
  char text[64];
  std::snprintf(text, sizeof text, kPickListMissingColumnFormat, column);
  throw CTLException(text);
}

bool finite_float(double value, float* out) {
  *out = static_cast<float>(value);
  // A number too large for a float, such as 1e39, becomes infinite and is refused, as is a NaN.
  return std::isfinite(*out);
}

}  // namespace

// Columns count from 1, and 0 in an optional column means that the list does not have it. Column 4
// of this layout is not read.
PickListColumns pick_list_dravelle_columns() {
  PickListColumns c;
  c.skip_first_line = true;
  c.spot_number = 1;
  c.x = 2;
  c.y = 3;
  c.mr = 5;
  c.pi = 6;
  return c;
}

// Walks the fields from the left until the wanted one. In the line A 1,"x,y",7 field 1 is A 1,
// field 2 is "x,y" with its quotes kept, and field 3 is 7. A run of separators counts as one, so
// an empty field between two commas does not take a column number.
std::string pick_list_field(std::string_view line, int column) {
  std::size_t at = 0;
  const std::size_t n = line.size();
  while (at < n && is_separator(line[at])) ++at;
  for (int field = 1; at < n; ++field) {
    const std::size_t start = at;
    if (line[at] == kQuote) {
      const std::size_t close = line.find(kQuote, at + 1);
      // Separators between the quotes are jumped over; without a closing quote the field takes the
      // rest of the line.
      at = close == std::string_view::npos ? n : close + 1;
    }
    while (at < n && !ends_field(line[at])) ++at;
    if (field == column) return std::string(line.substr(start, at - start));
    while (at < n && is_separator(line[at])) ++at;
  }
  missing_column(column);
}

double pick_list_number(std::string_view text) {
  // strtod needs its text to end: a copy of the field does.
  const std::string copy(text);
  // Text that does not begin with a number gives 0 rather than an error.
  return std::strtod(copy.c_str(), nullptr);
}

PickListRead pick_list_read(std::string_view text, const PickListColumns& columns) {
  PickListRead read;
  std::size_t at = 0;
  bool first = true;
  try {
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      at = end == std::string_view::npos ? text.size() : end + 1;
      // The exchange stands on the left so that the flag is cleared on the first line whether or
      // not that line is skipped.
      if (std::exchange(first, false) && columns.skip_first_line) continue;
      PickListPoint point;
      // An unusable coordinate skips one point, whereas a missing column throws and ends the whole
      // read.
      const bool coordinates = finite_float(pick_list_number(pick_list_field(line, columns.x)), &point.x) &&
                               finite_float(pick_list_number(pick_list_field(line, columns.y)), &point.y) &&
                               point.x >= 0 && point.y >= 0;
      if (!coordinates) {
        ++read.skipped;
        continue;
      }
      if (columns.spot_number) point.spot_number = pick_list_field(line, columns.spot_number);
      bool numbers = true;
      if (columns.mr) numbers = finite_float(pick_list_number(pick_list_field(line, columns.mr)), &point.mr);
      if (numbers && columns.pi) numbers = finite_float(pick_list_number(pick_list_field(line, columns.pi)), &point.pi);
      if (!numbers) {
        ++read.skipped;
        continue;
      }
      read.points.push_back(std::move(point));
    }
  } catch (const CTLException& e) {
    // Points read before the failing line stay in the result beside the failure text.
    read.failed = true;
    read.failure = e.text();
  }
  return read;
}

std::string pick_list_skipped_text(int skipped) {
  return std::to_string(skipped) + " point" + (skipped > 1 ? "s" : "") + " skipped due to negative coordinates.";
}

bool PickListPlacement::mNeverDragged() const {
  return drag_start.m_x == 0 && drag_start.m_y == 0 && drag_current.m_x == 0 && drag_current.m_y == 0;
}

CRealPoint pick_list_unit_factors(int32_t units, const PickListImage& image) {
  switch (units) {
    case PICK_UNITS_CM: return {kCentimetreUnits, kCentimetreUnits};
    case PICK_UNITS_INCHES: return {kInchUnits, kInchUnits};
    // Pixels need not be square, so x and y have their own factors.
    case PICK_UNITS_PIXELS: return {image.pixel_width, image.pixel_height};
    default: return {kMillimetreUnits, kMillimetreUnits};
  }
}

namespace {

// A read point scaled to real units, flipped for an upper left origin (in
// double: a float file value times the unit may pass the float range).
struct Scaled {
  double x, y;
};
Scaled scaled(const PickListPoint& p, const CRealPoint& factors, int32_t origin, const PickListImage& image) {
  const double x = double(p.x) * factors.m_x, y = double(p.y) * factors.m_y;
  // With an upper left origin y counts downwards: for an image top of 2000, a y of 5 cm becomes
  // 2000 - 500 = 1500.
  return {x, origin == PICK_ORIGIN_UPPER_LEFT ? double(image.top) - y : y};
}

bool fits_float(double value) { return std::isfinite(static_cast<float>(value)); }

}  // namespace

// Gives the shift that brings the mean of the points onto the image centre. Points at x = 10 and
// 30 mm scale to 100 and 300 with mean 200, so a centre at 1000 gives an offset of 800. Points
// beyond the float range are left out of the mean, and with none left the offset is zero.
CRealPoint pick_list_centre_offset(const std::vector<PickListPoint>& read, int32_t units, int32_t origin,
                                   const PickListImage& image) {
  const CRealPoint factors = pick_list_unit_factors(units, image);
  double sx = 0, sy = 0;
  std::size_t n = 0;
  for (const PickListPoint& p : read) {
    const Scaled s = scaled(p, factors, origin, image);
    if (!fits_float(s.x) || !fits_float(s.y)) continue;
    sx += s.x;
    sy += s.y;
    ++n;
  }
  if (n == 0) return {};
  return {float(image.centre.m_x - sx / double(n)), float(image.centre.m_y - sy / double(n))};
}

std::vector<PickListPoint> pick_list_convert(const std::vector<PickListPoint>& read, PickListPlacement& placement,
                                             const PickListImage& image) {
  // Until the first drag the list is centred afresh on each call, and the result is stored in the
  // caller's placement. Pixel positions already refer to the image and are not centred.
  if (placement.units != PICK_UNITS_PIXELS && placement.mNeverDragged())
    placement.offset = pick_list_centre_offset(read, placement.units, placement.origin, image);
  const CRealPoint factors = pick_list_unit_factors(placement.units, image);
  double dx = placement.offset.m_x, dy = placement.offset.m_y;
  // The movement of a drag in progress is added for this conversion alone; pick_list_drag_release
  // makes it part of the offset.
  if (placement.dragging) {
    dx += double(placement.drag_current.m_x) - placement.drag_start.m_x;
    dy += double(placement.drag_current.m_y) - placement.drag_start.m_y;
  }
  std::vector<PickListPoint> converted;
  converted.reserve(read.size());
  for (const PickListPoint& p : read) {
    const Scaled s = scaled(p, factors, placement.origin, image);
    const double x = s.x + dx, y = s.y + dy;
    // Points that do not fit are dropped, so the result can be shorter than the input and indices
    // need not match.
    if (!fits_float(x) || !fits_float(y)) continue;
    PickListPoint c = p;
    c.x = float(x);
    c.y = float(y);
    converted.push_back(std::move(c));
  }
  return converted;
}

void pick_list_set_units(PickListPlacement& placement, int32_t units) {
  placement.units = units;
  // Clearing the drag points makes mNeverDragged true again, so the next conversion centres the
  // list in its new units.
  placement.drag_start = placement.drag_current = placement.offset = CRealPoint();
}

void pick_list_set_origin(PickListPlacement& placement, int32_t origin) {
  placement.origin = origin;
  placement.offset = CRealPoint();
}

void pick_list_drag_press(PickListPlacement& placement, const CRealPoint& at) {
  placement.dragging = true;
  placement.drag_start = placement.drag_current = at;
}

void pick_list_drag_motion(PickListPlacement& placement, const CRealPoint& at) {
  if (placement.dragging) placement.drag_current = at;
}

void pick_list_drag_release(PickListPlacement& placement) {
  if (!placement.dragging) return;
  placement.offset.m_x += placement.drag_current.m_x - placement.drag_start.m_x;
  placement.offset.m_y += placement.drag_current.m_y - placement.drag_start.m_y;
  // The drag points are kept on purpose of the test in mNeverDragged: zeroing them would let the
  // next conversion overwrite the user's offset with the centred one.
  placement.dragging = false;
}

CRealPoint pick_list_data_area_offset(const CRealRect& data_area, const PickListImage& image) {
  // For pixel lists with an upper left origin, this puts pixel (1, 1) on the data area's top left
  // corner: y is top - pixel height from the flip, and the offset turns that into the area's top.
  return {data_area.m_left - image.pixel_width, data_area.m_top - image.top + image.pixel_height};
}

void pick_list_type_x_column(PickListColumns& columns, int typed) {
  // The sign is dropped and y follows in the next column: typing -4 gives x = 4 and y = 5.
  columns.x = std::abs(typed);
  columns.y = columns.x + 1;
}

void pick_list_type_y_column(PickListColumns& columns, int typed) {
  columns.y = std::abs(typed);
  // The two columns must differ, so x gives way: y = 5 moves x to 4, and y = 1 moves it to 2, as
  // there is no column 0.
  if (columns.x == columns.y) columns.x = columns.y < 2 ? columns.y + 1 : columns.y - 1;
}

PickListImportCounts pick_list_import(CExcisionRequestList& list, const std::vector<PickListPoint>& points,
                                      const CRealRect& image_rect,
                                      const std::function<bool(const CRealPoint&)>& in_cutting_area,
                                      const std::function<void(int done, int total)>& progress) {
  PickListImportCounts counts;
  const int total = int(points.size());
  for (int i = 0; i < total; ++i) {
    if (progress) progress(i + 1, total);
    const PickListPoint& p = points[std::size_t(i)];
    const CRealPoint at(p.x, p.y);
    // The test runs against the list as it grows, before the new request is added; an overlapping
    // point is counted and left out.
    if (list.mIsNearRequest(at)) {
      ++counts.overlapping;
      continue;
    }
    // Points exactly on the image's edge still count as on it.
    const bool on_image = at.m_x >= image_rect.m_left && at.m_x <= image_rect.m_right &&
                          at.m_y >= image_rect.m_bottom && at.m_y <= image_rect.m_top;
    if (!on_image) {
      ++counts.off_gel;
      continue;
    }
    list.mRemoveNearest(at, nullptr, false);
    CExcisionRequest& request = list.mAddPointRequest(at);
    if (!p.spot_number.empty()) request.mSetSpotNumber(p.spot_number);
    request.mSetSpotMrPI(p.mr, p.pi);
    ++counts.added;
    // A point on the image but outside the cutting area is added and also counted as off the gel,
    // so the counts can sum to more than the total. Of 10 points, 2 overlapping, 1 off the image
    // and 7 added with 3 outside the area give off_gel = 4.
    if (in_cutting_area && !in_cutting_area(at)) ++counts.off_gel;
  }
  return counts;
}

std::vector<std::string> pick_list_import_messages(const PickListImportCounts& counts) {
  // A count of zero adds no message, so a clean import returns an empty vector.
  std::vector<std::string> messages;
  if (counts.overlapping == 1) messages.emplace_back("1 cut overlaps another.");
  else if (counts.overlapping > 1) messages.push_back(std::to_string(counts.overlapping) + " cuts overlap other cuts.");
  if (counts.off_gel == 1) messages.emplace_back("1 cut is off the gel.");
  else if (counts.off_gel > 1) messages.push_back(std::to_string(counts.off_gel) + " cuts are off the gel.");
  return messages;
}
