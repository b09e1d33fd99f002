// Pick lists of any bytes, read with the columns the first bytes choose and
// converted in every unit: each point read has finite coordinates of at
// least 0, every line is a point, a skipped line or the end of a failed
// read, and every converted point is finite. Fields are non-empty runs
// of their line that start with no separator.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "excision/tools/pick_list_import.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr std::size_t kColumnBytes = 4;
constexpr int kMostColumn = 8;
constexpr int32_t kUnits[] = {PICK_UNITS_MM, PICK_UNITS_CM, PICK_UNITS_INCHES, PICK_UNITS_PIXELS};
const PickListImage kImage = {450, 0.5f, 0.5f, CRealPoint(350, 250)};

bool finite(const PickListPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kColumnBytes) return 0;
  PickListColumns columns;
  columns.x = 1 + data[0] % kMostColumn;
  columns.y = 1 + data[1] % kMostColumn;
  columns.spot_number = data[2] % kMostColumn;
  columns.mr = data[3] % kMostColumn;
  columns.pi = (data[3] >> 4) % kMostColumn;
  columns.skip_first_line = data[2] & 0x80;
  const std::string_view text(reinterpret_cast<const char*>(data + kColumnBytes), size - kColumnBytes);

  const PickListRead read = pick_list_read(text, columns);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  const std::size_t accounted = read.points.size() + std::size_t(read.skipped) + (read.failed ? 1 : 0) +
                                (columns.skip_first_line && lines > 0 ? 1 : 0);
  if (accounted > lines || (!read.failed && accounted != lines)) fuzz::fail("lines lost or counted twice");
  if (read.failed && read.failure.rfind("Column ", 0) != 0) fuzz::fail("a failure that names no column");
  for (const PickListPoint& p : read.points)
    if (!finite(p) || p.x < 0 || p.y < 0 || !std::isfinite(p.mr) || !std::isfinite(p.pi))
      fuzz::fail("a point that is negative or not finite");

  for (int32_t units : kUnits)
    for (int32_t origin : {PICK_ORIGIN_UPPER_LEFT, PICK_ORIGIN_LOWER_LEFT}) {
      PickListPlacement placement;
      placement.units = units;
      placement.origin = origin;
      for (const PickListPoint& p : pick_list_convert(read.points, placement, kImage))
        if (!finite(p)) fuzz::fail("a converted point that is not finite");
    }

  // The fields of the first line, one after the other.
  const std::string_view first = text.substr(0, text.find('\n'));
  for (int column = 1; column <= kMostColumn; ++column) {
    try {
      const std::string field = pick_list_field(first, column);
      if (field.empty() || first.find(field) == std::string_view::npos) fuzz::fail("a field not in its line");
      const char c = field.front();
      if (c == ',' || c == ' ' || c == '\t' || c == '\r') fuzz::fail("a field that starts with a separator");
    } catch (const CTLException&) {
      break;
    }
  }
  return 0;
}
