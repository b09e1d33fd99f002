// The volume report's columns and cells: what each column of the report
// holds for one volume, how a cell reads on a page and how it is written
// to a comma- or tab-separated export.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CVolumeOverlay;
class CVolumeReportManager;

// The report's columns, in their fixed order.
enum : int {
  VRC_NAME = 0,
  VRC_TYPE,
  VRC_VOLUME,
  VRC_ADJUSTED_VOLUME,
  VRC_ADJUSTED_PERCENT,
  VRC_CONCENTRATION,
  VRC_AREA,
  VRC_MEAN,
  VRC_STD_DEVIATION,
  VRC_MINIMUM,
  VRC_MAXIMUM,
  VRC_DENSITY,
  VRC_MEAN_BACKGROUND,
  VRC_PIXELS,
  VRC_X_LOCATION,
  VRC_Y_LOCATION,
  VRC_WIDTH,
  VRC_HEIGHT,
  VRC_COUNT
};

struct VolumeReportColumn {
  std::string title;
  std::string units;
  uint8_t width = 0;  // characters
  uint8_t shown = 0;
  int16_t page = 0;  // the column page it falls on (from 1), 0 when not shown
};

// The 18 columns with their titles, the units lines in the short unit name
// and the widths and shown flags a new report starts with.
std::vector<VolumeReportColumn> volume_report_columns(const std::string& short_units);

// Export separators: 1 comma-separated, anything else tab-separated.
constexpr int kVolumeReportCommas = 1;
constexpr int kVolumeReportTabs = 2;

// What one cell of a volume holds.
struct VolumeReportCell {
  enum Kind { kText, kInteger, kNumber, kNotAvailable, kAbsent };
  Kind kind = kAbsent;
  std::string text;
  double number = 0;
  int64_t integer = 0;
};

// The value of a column for one volume; the manager's results must be up
// to date. A volume without a mask has no location and size cells.
VolumeReportCell volume_report_cell(CVolumeReportManager& manager, CVolumeOverlay* volume, int column);

// The text a page shows for a cell in a column of the width given.
std::string volume_report_page_text(const VolumeReportCell& cell, int column, int width);

// A label as an export cell holds it: line breaks and tabs become blanks,
// and in comma-separated text every quote is doubled.
std::string volume_report_export_text(const std::string& text, int separator_kind);

// The "Name" column's width for the longest label: two more than the label,
// at least two more than "Name", and never past the 8-bit width.
uint8_t volume_report_name_width(size_t longest_label);
