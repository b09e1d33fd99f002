/*
 * Turns a scan, a filtered gel image or a Gaussian spot image into a table of text facts and lays
 * that table out as a report below the live picture. image_report_rows picks a row builder by item
 * kind, and the builder appends rows in display order. mLayout has to run before mBuildCells: it
 * fills m_rows and adds one body row per entry after body row 0, which holds the picture, so body
 * row i shows entry i - 1. The text helpers in between do the rounding and line splitting, and the
 * command handlers at the end open the report or the help.
 */
#include "reports/image_report.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "foundation/text_utils.h"
#include "shell/help_engine.h"
#include "window/commands/command_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"

namespace {

constexpr uint32_t kScanReportFlags =
    REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_HIDE_EXPORT | REPORT_HIDE_REFORMAT;
constexpr int32_t kBodyFont = MEDIUM_SANS_FONT;
constexpr int32_t kTitleFont = LARGE_SANS_FONT;
constexpr uint32_t kLeft = 1;
constexpr uint32_t kTitleFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_CENTRED;
constexpr uint32_t kImageFlags = REPORT_SHOWN_EVERYWHERE | REPORT_IMAGE_OVERLAYS | REPORT_IMAGE_FIT_VIEW;
constexpr uint32_t kRuleFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_BORDER;
constexpr uint32_t kFactFlags = REPORT_SHOWN_EVERYWHERE | kLeft;
constexpr uint32_t kDateFlags = REPORT_SHOWN_ON_PAPER | kLeft;
constexpr uint32_t kPageFlags = REPORT_SHOWN_ON_PAPER | REPORT_CELL_RIGHT;
constexpr std::size_t kHistoryLineChars = 1024;
// Set words of the spots counted.
constexpr uint32_t kSpotSetValid = 0x400;
// Holds the 0x400 bit of kSpotSetValid together with 0x800, so the two set words overlap.
constexpr uint32_t kSpotSetDetected = 0xc00;
// The imager's photomultiplier settings by their voltage.
struct PmtSetting {
  // Compared with the voltage after its fraction is cut off, so 563.9 still reads "Medium".
  int voltage;
  const char* name;
};
constexpr PmtSetting kPmtSettings[] = {{438, "Low (High Sample Intensity)"},
                                       {563, "Medium"},
                                       {688, "High (Low Sample Intensity)"},
                                       {1250, "Highest (Lowest Sample Intensity)"}};
// Scales the voltages outside the table: 1250 V would be 100 percent.
constexpr double kPmtPercentPerVolt = 0.08;
constexpr int kCommandGuestFlags = CFR_GUEST_OK;
constexpr int kHelpFlags = CFR_EVERYBODY | CFR_GUEST_OK;

// Text beyond 63 characters is cut by snprintf, so a huge value loses its tail instead of
// overrunning the buffer.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string pair_text(const std::string& x, const std::string& y) { return "X: " + x + ", Y: " + y; }

bool present(const char* text) { return text && *text; }

// An empty text counts as blank too, since the search then finds nothing.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// A row of a label and a value in their columns.
ImageReportRow row(int label_column, const std::string& label, int value_column = 0, const std::string& value = {}) {
  ImageReportRow r;
  r[size_t(label_column)] = label;
  // The test protects rows without a value: value_column defaults to 0, so storing an empty value
  // would wipe a label in column 0.
  if (!value.empty()) r[size_t(value_column)] = value;
  return r;
}

// The marker has to stand in column 0, because mLayout and mBuildCells test that entry to
// recognise a rule.
ImageReportRow separator() { return row(0, kImageReportSeparator); }

void add_description(std::vector<ImageReportRow>* rows, const std::string& description) {
  // "N/A" goes in first and is replaced by the first line if that has text. A description that
  // starts with a line end keeps "N/A" here, and its later lines follow in rows of their own.
  rows->push_back(row(0, "Description", 2, "N/A"));
  if (description.empty()) return;
  const std::vector<std::string> lines = image_description_lines(description);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0) {
      if (!lines[0].empty()) rows->back()[2] = lines[0];
      continue;
    }
    ImageReportRow r;
    r[2] = lines[i];
    rows->push_back(r);
  }
}

// Names 1 to 3 in c3, c5 and c7, names 4 and 5 on a second row.
void add_five(std::vector<ImageReportRow>* rows, const char* label, char* const* names) {
  bool any = false;
  // A group without names adds no row, not even its label, so add_acquisition can tell from the
  // row count that nothing was set.
  for (int k = 0; k < kScnParamStrings; ++k) any = any || present(names[k]);
  if (!any) return;
  ImageReportRow first = row(1, label);
  // A missing name leaves its column empty and does not shift the others: names 1 and 3 alone land
  // in columns 3 and 7. If name 4 or 5 is the only one set, this row carries just the label.
  for (int k = 0; k < 3; ++k)
    if (present(names[k])) first[size_t(3 + 2 * k)] = names[k];
  rows->push_back(first);
  if (!present(names[3]) && !present(names[4])) return;
  ImageReportRow second;
  for (int k = 3; k < 5; ++k)
    if (present(names[k])) second[size_t(3 + 2 * (k - 3))] = names[k];
  rows->push_back(second);
}

// The fraction is dropped before the table is searched; other voltages become a rounded
// percentage. For example 500 V gives 500 * 0.08 + 0.5 = 40.5, shown as "40%".
std::string pmt_text(float voltage) {
  const int whole = int(voltage);
  for (const PmtSetting& s : kPmtSettings)
    if (whole == s.voltage) return s.name;
  return std::to_string(int(voltage * kPmtPercentPerVolt + 0.5)) + "%";
}

// Works in three stages steered by the row count: the fixed fields first, the stored pairs if
// those gave nothing, and a notice if there are no pairs either. A numeric field of 0 counts as
// not set and adds no row.
void add_acquisition(std::vector<ImageReportRow>* rows, const ScanImage& scan) {
  const ScnParams& p = scan.h.params;
  const size_t before = rows->size();
  auto add = [&](const char* label, const std::string& value) { rows->push_back(row(1, label, 3, value)); };
  if (p.exposure_time != 0) add("Exposure Time", fixed(p.exposure_time, 3) + " seconds");
  if (p.gain_setting != 0) add("Gain Setting:", fixed(p.gain_setting, 1));
  if (present(p.app_name)) add("Application:", p.app_name);
  if (p.light_mode != 0) add("Light Mode:", scn_light_mode_name(p.light_mode));
  if (p.color != 0) add("Color:", scn_color_name(p.color));
  if (p.intf_type != 0) add("Interface Type:", scn_interface_name(p.intf_type));
  if (p.size_mode != 0) add("Size Mode:", scn_size_mode_name(p.size_mode));
  if (p.imaging_mode != 0) add("Imaging Mode:", scn_imaging_mode_name(p.imaging_mode));
  if (p.dark_type != 0) add("Dark Type:", scn_dark_type_name(p.dark_type));
  if (p.ref_bkg_time != 0) add("Ref Bkgd Time:", fixed(p.ref_bkg_time, 2) + " sec.");
  if (p.flat_field != 0) add("Flat Field:", "Applied");
  if (p.live_count != 0) add("Live Count:", std::to_string(p.live_count));
  if (p.pmt_voltage != 0) add("PMT Voltage:", pmt_text(p.pmt_voltage));
  add_five(rows, "Filter Names:", p.filter_name);
  add_five(rows, "Filter IDs:", p.filter_id);
  add_five(rows, "Laser Names:", p.laser_name);
  add_five(rows, "Laser IDs:", p.laser_id);
  // One row from the fixed fields is enough to leave the extra pairs out.
  if (rows->size() != before) return;
  // The extra pairs, in the order they were stored.
  for (int k = 0; scan.h.m_prm_str && k + 1 < scan.h.m_prm_str_used; k += 2) {
    // Names and values alternate, and the loop condition drops an odd last entry: with 5 strings
    // stored, two pairs are shown.
    const char* name = scan.h.m_prm_str[k];
    const char* value = scan.h.m_prm_str[k + 1];
    // A null name or value becomes an empty text. The row is still added, so even such a pair
    // keeps the notice below from appearing.
    rows->push_back(row(1, name ? name : "", 3, value ? value : ""));
  }
  if (rows->size() == before) rows->push_back(row(0, "NO ACQUISITION PARAMETERS AVAILABLE"));
}

// Description, directory and file name come from the item itself, so they appear even if it yields
// no scan image; the table then ends with two rules in a row.
void add_scan(std::vector<ImageReportRow>* rows, Wsitem* item) {
  add_description(rows, item->mGetDescription());
  const std::string directory = item->mGetDirectory();
  // A directory of just ":" is treated like an empty one.
  rows->push_back(row(0, "Directory", 2, directory.empty() || directory == ":" ? "N/A" : directory));
  rows->push_back(row(0, "Filename", 2, item->mGetFileName()));
  rows->push_back(separator());
  if (ScanImage* scan = item->mGetScanImage()) {
    const ScnHeader& h = scan->h;
    // Read with an upper bound, so a date that fills its field without a terminator does not run
    // on into the next data.
    rows->push_back(row(0, "Image Date", 2, std::string(h.creation_date, strnlen(h.creation_date, kScnDateChars))));
    ImageReportRow imager = row(0, "Imager", 2, std::string(h.scanner, strnlen(h.scanner, kScnScannerChars)));
    // This row and the next two carry a second fact each, with the label in column 5 and the value
    // in column 7.
    imager[5] = "Pixel size(um)";
    imager[7] = pair_text(image_pixel_size_text(h.img_size_x, h.nxpix, false),
                          image_pixel_size_text(h.img_size_y, h.nypix, false));
    rows->push_back(imager);
    ImageReportRow area = row(0, "Image Area(mm)", 2, pair_text(fixed(h.img_size_x, 1), fixed(h.img_size_y, 1)));
    area[5] = "Data Range";
    area[7] = fixed(h.max_OD, 2) + " " + scan->mQtyUnitName(false);
    rows->push_back(area);
    ImageReportRow pixels =
        row(0, "Image Pixels", 2, pair_text(std::to_string(h.nxpix), std::to_string(h.nypix)));
    pixels[5] = "Memory Size";
    pixels[7] = image_byte_size_text(scn_memory_size(scan));
    rows->push_back(pixels);
    // A null history is turned into an empty text, which the blank test then leaves out along with
    // its heading.
    const std::string history = h.history ? h.history : "";
    if (!blank(history)) {
      rows->push_back(row(0, "Image History"));
      for (const std::string& line : image_history_lines(history)) rows->push_back(row(0, line));
    }
    rows->push_back(separator());
    rows->push_back(row(0, "Acquisition Parameters"));
    add_acquisition(rows, *scan);
  }
  rows->push_back(separator());
}

void add_gel_image(std::vector<ImageReportRow>* rows, Wsitem* item) {
  add_description(rows, item->mGetDescription());
  // The description rows are already in the table at this point and stay there if the item has no
  // gel image.
  GelImage* image = item->mGetGelImage();
  if (!image) return;
  const GimHeader& h = image->h;
  rows->push_back(row(0, "Imager", 2, std::string(h.scanner, strnlen(h.scanner, kGimScannerChars))));
  // Rounds up, whereas add_scan rounds to the nearest tenth. A side of 100 mm over 3000 pixels
  // therefore reads 33.4 here and 33.3 for a scan.
  rows->push_back(row(0, "Pixel size(um)", 2,
                      pair_text(image_pixel_size_text(h.img_size_x, h.nxpix, true),
                                image_pixel_size_text(h.img_size_y, h.nypix, true))));
  rows->push_back(row(0, "Image Area(mm)", 2, pair_text(fixed(h.img_size_x, 1), fixed(h.img_size_y, 1))));
  rows->push_back(row(0, "Data Range", 2, "0.0 - " + fixed(h.max_OD, 2) + " " + gim_unit_name(image)));
  rows->push_back(row(0, "Image Pixels", 2, pair_text(std::to_string(h.nxpix), std::to_string(h.nypix))));
  rows->push_back(row(0, "Memory Size", 2, image_byte_size_text(gim_file_size(image))));
}

std::string or_unknown(const std::string& text) { return blank(text) ? "<unknown>" : text; }

void add_gel_spots(std::vector<ImageReportRow>* rows, Wsitem* item) {
  add_description(rows, item->mGetDescription());
  GelSpots* gs = item->mGetGelSpots();
  if (!gs) return;
  rows->push_back(row(0, "Image Area(mm)", 3, pair_text(fixed(gs->img_size_x, 1), fixed(gs->img_size_y, 1))));
  // The size comes from the stored increments and not from pixel counts; the factor 100 makes it
  // micrometres, so an increment of 1 reads "100.0".
  rows->push_back(
      row(0, "Pixel size(um)", 3, pair_text(fixed(double(gs->xinc) * 100, 1), fixed(double(gs->yinc) * 100, 1))));
  rows->push_back(row(0, "Data Range", 3, "0.0 - " + fixed(gs->max_OD, 2) + " " + gsp_quan_units_name(gs)));
  rows->push_back(row(0, "Total Spot Count", 3, std::to_string(gs->mCountSpotsInSet(kSpotSetDetected))));
  rows->push_back(row(0, "Valid Spot Count", 3, std::to_string(gs->mCountSpotsInSet(kSpotSetValid))));
  rows->push_back(row(0, "Memory Size", 3, image_byte_size_text(int64_t(gs->mMemorySize()))));
  rows->push_back(row(0, "Detect Log", 3, or_unknown(gs->ad_log_filename)));
  // The parameter set name is read from the header of a related scan. If the scan item, its image
  // or the name is missing, the text stays empty and the row reads "<unknown>".
  std::string parameters;
  if (Wsitem* scan_item = item->mFindRelated(WS_KIND_SCAN, 0, 1))
    if (ScanImage* scan = scan_item->mGetScanImage())
      if (scan->h.dtct_parm_name) parameters = scan->h.dtct_parm_name;
  rows->push_back(row(0, "Detect parameter set", 3, parameters.empty() ? "<unknown>" : parameters));
  if (!gs->gel) return;
  // Has to come before the two range rows, which read their limits from gs->gel.
  gsp_update_quantity_limits(gs);
  rows->push_back(row(0, "Detectable spot range", 3,
                      fixed(gs->gel->min_detect_spot, 1) + " - " + fixed(gs->gel->max_detect_spot, 1)));
  rows->push_back(
      row(0, "Valid spot range", 3, fixed(gs->gel->min_valid_spot, 1) + " - " + fixed(gs->gel->max_valid_spot, 1)));
}

}  // namespace

// Counts in tenths of a micrometre so that rounding to a whole number leaves one decimal. With 100
// mm and 3000 pixels, tenths is 333.33, which gives 33.3, or 33.4 with round_up. No pixels gives 0
// and avoids the division.
double image_pixel_size_um(double area_mm, int64_t pixels, bool round_up) {
  if (pixels == 0) return 0;
  const double tenths = area_mm * 10000 / double(pixels);
  return (round_up ? std::ceil(tenths) : std::floor(tenths + 0.5)) * 0.1;
}

std::string image_byte_size_text(int64_t bytes) {
  // The formatter takes 32 bits, so the size is clamped first; a plain cast would make 5 Gb wrap
  // round to 1 Gb. Negative sizes read as 0.
  const int64_t top = std::numeric_limits<uint32_t>::max();
  return fmt_byte_size(uint32_t(bytes < 0 ? 0 : bytes > top ? top : bytes));
}

std::string image_pixel_size_text(double area_mm, int64_t pixels, bool round_up) {
  if (pixels == 0) return "n/a";
  return fixed(image_pixel_size_um(area_mm, pixels, round_up), 1);
}

std::vector<std::string> image_description_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // The pair is searched for in all the remaining text first, so a lone carriage return ahead of
    // it stays inside the line. "a", CR, "b", CR, LF, "c" gives two lines, the first of which
    // still holds the CR.
    size_t end = text.find("\r\n", start);
    // The start of the next line is kept apart from the end of this one, because a line end may be
    // two characters long or one.
    size_t next = end == std::string::npos ? end : end + 2;
    if (end == std::string::npos) {
      end = text.find('\r', start);
      next = end == std::string::npos ? end : end + 1;
    }
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = next == std::string::npos ? text.size() : next;
  }
  return lines;
}

std::vector<std::string> image_history_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.size() > kHistoryLineChars) line.resize(kHistoryLineChars);
    // The cast keeps bytes from 0x80 up, which would count as control characters where char is
    // signed. A tab does become '@'.
    for (char& c : line)
      if ((unsigned char)c < 0x20 || c == 0x7f) c = '@';
    lines.push_back(line);
    if (end == std::string::npos) break;
    // One line end: a single character or a pair of two different ones.
    start = end + 1;
    // CR LF is skipped as one line end, but LF LF is two and leaves an empty line between them,
    // which takes up a blank row in the report.
    if (start < text.size() && (text[start] == '\r' || text[start] == '\n') && text[start] != text[end]) ++start;
  }
  return lines;
}

// An empty table is a usable result: mLayout then adds just the picture row.
std::vector<ImageReportRow> image_report_rows(Wsitem* item) {
  std::vector<ImageReportRow> rows;
  if (!item) return rows;
  switch (item->mType()) {
    case WS_KIND_SCAN: add_scan(&rows, item); break;
    case WS_KIND_FILTERED: add_gel_image(&rows, item); break;
    case WS_KIND_GAUSSIAN: add_gel_spots(&rows, item); break;
    default: break;
  }
  return rows;
}

// ---- the report ----

CScanReport::CScanReport(Gvrwin* window, Wsitem* item) : m_image_window(window) {
  // Of the flags already set, just the help bit survives; the others are replaced.
  m_flags = (m_flags & REPORT_HAS_HELP) | kScanReportFlags;
  if (item) {
    mSetItem(item, REPORT_CLAIM_WATCH);
    mSetTitle("Image Report For: " + item->mDisplayName());
  }
}

void CScanReport::mLayout(vgc* g) {
  if (!g) return;
  // Read afresh at each layout, so a new layout picks up changes to the item.
  m_rows = image_report_rows(mItem());
  // Text height depends on the font in force, so each font is set right before its height is
  // measured.
  vgi_set_font(g, kTitleFont, 0, 0.0f);
  const int32_t h3 = vgi_text_height(g, "W");
  vgi_set_font(g, kBodyFont, 0, 0.0f);
  const int32_t h2 = vgi_text_height(g, "W");
  const int32_t margin = m_dimensions.mMargin();
  mAddHeaderRows(h3, 1, REPORT_SHOWN_OFF_SCREEN);
  // Body row 0 is the picture: half the page less one text line, for example 480 for a page height
  // of 1000 and a line of 20.
  mAddBodyRows(m_page_height / 2 - h2, 1, REPORT_SHOWN_EVERYWHERE);
  for (const ImageReportRow& r : m_rows)
    mAddBodyRows(r[0] == kImageReportSeparator ? -2 * margin : h2, 1, REPORT_SHOWN_EVERYWHERE);
  // Equal columns less a margin on both sides: a page width of 1000 with a margin of 3 gives 94
  // each.
  mAddBodyColumns(m_page_width / kImageReportColumns - 2 * margin, kImageReportColumns, REPORT_SHOWN_EVERYWHERE);
  mAddFooterRows(h2, 1, REPORT_SHOWN_OFF_SCREEN);
}

void CScanReport::mBuildCells(vgc* g) {
  if (!g) return;
  vgi_set_color(g, REPORT_TAG_TEXT);
  vgi_set_line_width(g, 1);
  mAddTextCell(g, report_cell_desc(mRowExtent(REPORT_HEADER_ROWS, 0), m_title, kTitleFont, REPORT_TAG_PAGE, kTitleFlags),
               REPORT_NO_INDEX);
  const int32_t first = mPageFirstRow(), last = mPageLastRow();
  // Draws the body rows of the current page. A negative first row ends the loop at once, leaving
  // the title, date and page number.
  for (int32_t i = first; i >= 0 && i <= last; ++i) {
    if (i == 0) {
      const CWindowRect r = mRowExtent(REPORT_BODY_ROWS, 0);
      // Without a window the row keeps its place but stays empty.
      if (m_image_window) mAddImageCell(r.m_top, r.m_left, r.m_right, r.m_bottom, kImageFlags, m_image_window, REPORT_AUTO_INDEX);
      continue;
    }
    // Entries belong to body rows 1 to m_rows.size(), so with 12 entries row 13 stops the loop
    // before the table is read past its end.
    if (size_t(i) > m_rows.size()) break;
    const ImageReportRow& entries = m_rows[size_t(i - 1)];
    if (entries[0] == kImageReportSeparator) {
      const CWindowRect r = mRowExtent(REPORT_BODY_ROWS, i);
      mAddCellCopy(CReportCell(r.m_top, r.m_left, r.m_right, r.m_bottom, REPORT_TAG_TEXT, kRuleFlags), REPORT_AUTO_INDEX);
      continue;
    }
    for (int32_t c = 0; c < kImageReportColumns; ++c) {
      // Empty entries get no cell, but the cell index below still uses the true column number.
      if (entries[size_t(c)].empty()) continue;
      mAddTextCell(g,
                   report_cell_desc(mCellRect(REPORT_BODY_ROWS, i, REPORT_BODY_COLUMNS, c), entries[size_t(c)],
                                    kBodyFont, REPORT_TAG_PAGE, kFactFlags),
                   mMakeCellIndex(i, c));
    }
  }
  report_add_date_and_page(this, g, kBodyFont, kDateFlags, kPageFlags);
}

// ---- the commands ----

Wsitem* image_command_item(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  if (!window || !window->mGetGroup() || !window->mCurrentItemIsImage()) {
    fun_not_available(record, "%s requires an image.", nullptr);
    return nullptr;
  }
  SlotRecord* slot = window->mGetSlot(SLOT_CURRENT);
  // A missing slot gives null without the message shown above.
  return slot ? slot->item : nullptr;
}

int cmd_image_report(CommandRecord* record) {
  Wsitem* item = image_command_item(record);
  if (!item) return -1;
  // The record can be used without a test here, since a non-null item means that it and its window
  // exist.
  return CReport::mOpen(new CScanReport(record->window, item)) ? 0 : -1;
}

int cmd_help_contents(CommandRecord* /*record*/) {
  // Without a help engine nothing opens, yet the command still reports success.
  if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowContents();
  return 0;
}

void image_report_install_commands() {
  skel_add_command_handler({kImageReportCommand, &cmd_image_report, kCommandGuestFlags});
  skel_add_command_handler({kHelpContentsCommand, &cmd_help_contents, kHelpFlags});
}
