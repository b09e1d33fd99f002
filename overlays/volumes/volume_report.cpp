// The volume report: its columns, its pages on a vgc (column pages across,
// row pages down), the drawing of one page with the image at its head, and
// the export as comma- or tab-separated text.
#include "overlays/volumes/volume_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_mask.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_quantifier.h"
#include "overlays/volumes/volume_report_manager.h"
#include "reports/event_log.h"
#include "reports/output_streams.h"
#include "reports/print_request.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"
#include "window/images/image_view.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// The fixed part of a column. With units, the suffix follows the short unit name, so "OD" and
// "*mm2" make "OD*mm2"; otherwise the suffix stands alone.
struct ColumnSpec {
  const char* title;
  const char* units_suffix;  // after the short unit name
  bool with_units;           // the units line starts with the short unit name
  uint8_t width;
  bool shown;
};
// Looked up by VRC_ index, so the rows must stay in the order of those constants. The width 0 of
// the name column is a placeholder that volume_report_columns replaces.
constexpr ColumnSpec kColumns[VRC_COUNT] = {
    {"Name", "", false, 0, true},
    {"Type", "", false, 12, false},
    {"Volume", "*mm2", true, 10, true},
    {"Adj. Vol.", "*mm2", true, 10, true},
    {"% Adj. Vol.", "", false, 10, true},
    {"Concentration", "", false, 13, true},
    {"Area", "mm2", false, 9, false},
    {"Mean Value", "", true, 10, true},
    {"Std. Deviation", "", false, 13, true},
    {"Min. Value", "", true, 10, false},
    {"Max. Value", "", true, 10, false},
    {"Density", "/mm2", true, 10, false},
    {"Mean Background", "", true, 14, false},
    {"# of pixels", "", false, 10, false},
    {"X location", "mm", false, 12, false},
    {"Y location", "mm", false, 12, false},
    {"Width", "mm", false, 10, false},
    {"Height", "mm", false, 10, false},
};

constexpr uint8_t kNameWidthLimit = 255;  // the width is 8 bits
constexpr size_t kNameMargin = 2;
constexpr int kIndexChars = 5;            // the index column, in cells
constexpr int kTextMarginCells = 2;       // text left and right of the drawable
constexpr int kPageMarginA = 4;           // the usable width loses 4 "A"s and 4 pixels
constexpr int kPageMarginPixels = 4;
constexpr double kRowHeightFactor = 1.1;  // rows are 1.1 font heights at spacing 1
constexpr double kRuleGap = 1.3;          // the rule under the titles, in rows
constexpr int kRuleInset = 5;
constexpr int kFirstRowGap = 5;
constexpr double kImageHeightShare = 0.4;  // of the drawable
constexpr double kWorldPerCm = 100.0;      // the image's world units
constexpr int kBackgroundColour = 219;
constexpr int kTextColour = 201;
constexpr int kNumberBuffer = 400;  // fmt_digits writes up to 360 bytes
constexpr int kEquationBuffer = 512;
constexpr const char* kNotAvailable = "N/A";
constexpr const char* kExportTitle = "Export Volume Report";
constexpr const char* kExportLogText = "Volume Report Exported";
constexpr const char* kRegressionX = "Vol";
constexpr const char* kRegressionY = "Conc";

// The percentage of a volume's adjusted volume in the total of its type.
bool adjusted_percent(CVolumeReportManager& m, CVolumeOverlay* v, double* out) {
  // Unknowns and standards are each measured against their own total; other types have no
  // percentage. A volume of 25 in a total of 200 gives 12.5.
  double total = 0;
  switch (v->mGetType()) {
    case VOLUME_TYPE_UNKNOWN: total = m.mTotalUnknowns(); break;
    case VOLUME_TYPE_STANDARD: total = m.mTotalStandards(); break;
    default: return false;
  }
  // Written as a negation so that a NaN total is refused along with zero and negative ones.
  if (!(total > 0)) return false;
  *out = 100.0 * v->mGetAdjustedVolume() / total;
  return true;
}

VolumeReportCell number(double value) {
  VolumeReportCell c;
  c.kind = VolumeReportCell::kNumber;
  c.number = value;
  return c;
}

VolumeReportCell text(std::string value) {
  VolumeReportCell c;
  c.kind = VolumeReportCell::kText;
  c.text = std::move(value);
  return c;
}

VolumeReportCell not_available() {
  VolumeReportCell c;
  c.kind = VolumeReportCell::kNotAvailable;
  return c;
}

// A missing curve and a curve without a regression both become -1, so they share the path of a
// negative goodness of fit and read UNDEFINED.
std::string r_squared_text(const CInterpolate* curve) {
  const CRegression* r = curve ? curve->mRegression() : nullptr;
  const double r2 = r ? r->mGoodnessOfFit() : -1.0;
  if (r2 < 0) return "R-Squared = UNDEFINED";
  char buffer[kNumberBuffer];
  std::snprintf(buffer, sizeof buffer, "R-Squared = %f", r2);
  return buffer;
}

std::string equation_text(const CInterpolate* curve) {
  if (!curve) return "";
  char buffer[kEquationBuffer] = {};
  // The returned pointer may refer to the local buffer, so the text is copied into a std::string
  // before the function returns. A null result becomes an empty text.
  const char* t = curve->mEquationText(kRegressionX, kRegressionY, buffer, int(sizeof buffer));
  return t ? t : "";
}

// A line of the export, cell by cell.
class ExportLine {
 public:
  // Any kind other than kVolumeReportCommas is treated as tabs.
  explicit ExportLine(int separator_kind) : m_commas(separator_kind == kVolumeReportCommas) {}
  // Opens a line, so no separator is written ahead of the cell; the cells after it bring their
  // own. In comma mode texts are quoted, numbers are not.
  void mFirstText(const std::string& t) {
    const std::string cell = volume_report_export_text(t, m_commas ? kVolumeReportCommas : kVolumeReportTabs);
    m_line += m_commas ? "\"" + cell + "\"" : cell;
  }
  void mFirstIndex(int index) { m_line += std::to_string(index); }
  void mText(const std::string& t) {
    const std::string cell = volume_report_export_text(t, m_commas ? kVolumeReportCommas : kVolumeReportTabs);
    m_line += m_commas ? ", \"" + cell + "\"" : "\t" + cell;
  }
  void mInteger(int64_t v) { m_line += (m_commas ? ", " : "\t") + std::to_string(v); }
  void mNumber(double v) {
    char buffer[kNumberBuffer];
    // Ten decimals padded to 15 characters, so 2.5 is written with three leading blanks. The
    // largest double needs 309 digits before the point, which the buffer holds.
    std::snprintf(buffer, sizeof buffer, m_commas ? ", %15.10f" : "\t%15.10f", v);
    m_line += buffer;
  }
  void mCell(const VolumeReportCell& c) {
    switch (c.kind) {
      case VolumeReportCell::kText: mText(c.text); break;
      case VolumeReportCell::kInteger: mInteger(c.integer); break;
      case VolumeReportCell::kNumber: mNumber(c.number); break;
      case VolumeReportCell::kNotAvailable: mText(kNotAvailable); break;
      case VolumeReportCell::kAbsent: break;
    }
  }
  // Writes the line (and the line end when given) and starts the next.
  bool mEnd(CDestination& out, const char* line_end) {
    // An empty line without a line end is not written and counts as success. The text is cleared
    // even after a failed write, so the next line starts fresh.
    if (line_end) m_line += line_end;
    const bool ok = m_line.empty() || out.mWrite(m_line.c_str());
    m_line.clear();
    return ok;
  }

 private:
  bool m_commas;
  std::string m_line;
};

}  // namespace

// ---------------------------------------------------------------------------
// Columns and cells

std::vector<VolumeReportColumn> volume_report_columns(const std::string& short_units) {
  std::vector<VolumeReportColumn> columns(VRC_COUNT);
  for (int i = 0; i < VRC_COUNT; ++i) {
    const ColumnSpec& s = kColumns[i];
    columns[size_t(i)].title = s.title;
    columns[size_t(i)].units = (s.with_units ? short_units : std::string()) + s.units_suffix;
    columns[size_t(i)].width = s.width;
    columns[size_t(i)].shown = s.shown ? 1 : 0;
  }
  // No labels are known yet, so the column starts at its least width: the 4 letters of the title
  // plus the margin, 6. mPaginate widens it to the real labels.
  columns[VRC_NAME].width = volume_report_name_width(0);
  return columns;
}

uint8_t volume_report_name_width(size_t longest_label) {
  // The margin leaves room for the blank that volume_report_page_text puts on both sides of a
  // name. A longest label of 20 gives 22, one of 3 gives the least width 6, and one of 300 is held
  // at 255.
  const size_t least = std::string(kColumns[VRC_NAME].title).size() + kNameMargin;
  return uint8_t(std::min<size_t>(kNameWidthLimit, std::max(longest_label + kNameMargin, least)));
}

// The one source of cell values for both the page and the export; it returns a typed value and
// leaves the formatting to them. A column it does not know gives an absent cell.
VolumeReportCell volume_report_cell(CVolumeReportManager& m, CVolumeOverlay* v, int column) {
  const double mmx = m.mMmPerPixelX(), mmy = m.mMmPerPixelY();
  switch (column) {
    case VRC_NAME: return text(v->mGetLabel());
    case VRC_TYPE: return text(volume_type_name(v->mGetType()));
    case VRC_VOLUME: return number(v->mGetVolume());
    case VRC_ADJUSTED_VOLUME: return number(v->mGetAdjustedVolume());
    case VRC_ADJUSTED_PERCENT: {
      double p = 0;
      return adjusted_percent(m, v, &p) ? number(p) : not_available();
    }
    case VRC_CONCENTRATION: {
      // A negative concentration means that there is none, and shows as N/A.
      const double c = v->mGetConcentration();
      return c < 0 ? not_available() : number(c);
    }
    case VRC_AREA: return number(v->mGetArea());
    case VRC_MEAN: return number(v->mGetMeanValue());
    case VRC_STD_DEVIATION: return number(v->mGetStandardDeviation());
    case VRC_MINIMUM: return number(v->mGetMinimum());
    case VRC_MAXIMUM: return number(v->mGetMaximum());
    case VRC_DENSITY: return number(v->mGetDensity());
    case VRC_MEAN_BACKGROUND: return number(v->mGetMeanBackground());
    case VRC_PIXELS: {
      VolumeReportCell c;
      c.kind = VolumeReportCell::kInteger;
      c.integer = int64_t(v->mGetPixelCount());
      return c;
    }
    case VRC_X_LOCATION:
    case VRC_Y_LOCATION:
    case VRC_WIDTH:
    case VRC_HEIGHT: {
      CMask* mask = v->mGetMask();
      // Without a mask there is no position or size, so the cell is absent, which draws nothing on
      // the page.
      if (!mask) return VolumeReportCell{};
      const CImageRect& b = mask->mGetBounds();
      // The centre of the mask's box in whole pixels, as the page shows it.
      if (column == VRC_X_LOCATION) return number(double(b.m_left + (b.m_right - b.m_left) / 2) * mmx);
      // The halving is in whole numbers: a box from 10 to 15 has its centre at 12.
      if (column == VRC_Y_LOCATION) return number(double(b.m_bottom + (b.m_top - b.m_bottom) / 2) * mmy);
      // Both edges belong to the box, so 10 to 19 is 10 pixels wide. The lower limit keeps a box
      // with swapped edges from showing a negative size.
      if (column == VRC_WIDTH) return number(std::max(0.0, double(b.m_right - b.m_left + 1) * mmx));
      return number(std::max(0.0, double(b.m_top - b.m_bottom + 1) * mmy));
    }
    default: return VolumeReportCell{};
  }
}

std::string volume_report_page_text(const VolumeReportCell& c, int column, int width) {
  switch (c.kind) {
    case VolumeReportCell::kText: return column == VRC_NAME ? " " + c.text + " " : c.text;
    case VolumeReportCell::kInteger: return std::to_string(c.integer);
    case VolumeReportCell::kNotAvailable: return kNotAvailable;
    case VolumeReportCell::kAbsent: return "";
    case VolumeReportCell::kNumber: break;
  }
  char buffer[kNumberBuffer];
  // The percentage has two fixed decimals and ignores the column width; other numbers are fitted
  // to it by fmt_digits.
  if (column == VRC_ADJUSTED_PERCENT) {
    std::snprintf(buffer, sizeof buffer, "%.2f", c.number);
    return buffer;
  }
  fmt_digits(buffer, c.number, column == VRC_AREA ? width - 1 : width);
  std::string t = buffer;
  // Values below 1, negative ones included, are cut to one character more than the width, so a
  // column of 10 keeps at most 11. The cut drops characters and does not round.
  if (c.number < 1 && t.size() > size_t(width) + 1) t.resize(size_t(width) + 1);
  return t;
}

// Line ends and tabs turn into blanks, one for one, so that a label cannot split its row or
// column. In comma mode a quote is doubled, as the cell is itself quoted: a"b becomes a""b.
std::string volume_report_export_text(const std::string& t, int separator_kind) {
  std::string out;
  out.reserve(t.size());
  for (char ch : t) {
    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
    if (ch == '"' && separator_kind == kVolumeReportCommas) out += '"';
    out += ch;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Pages

void CVolumeReportManager::mSelectReportFont(vgc* g) const { vgi_set_font(g, m_reportFont, 0, 0.0f); }

// Uses the font currently set on the vgc, so the report font has to be selected first. A font
// height of 10 at spacing 1.5 gives 16.5, cut to 16.
int CVolumeReportManager::mRowHeight(const vgc* g) const {
  return int(double(g->font.height) * double(m_lineSpacing) * kRowHeightFactor);
}

bool CVolumeReportManager::mImageOnDevice(const vgc* g) const {
  return g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB ? m_printImage : m_displayImage;
}

// Pages count from 1 and run across the column pages before going down. With 3 column pages, page
// 3 is column page 3 and page 4 is column page 1 again.
int CVolumeReportManager::mPageColumnPage(int page) const {
  const int p = m_columnPages > 0 ? m_columnPages : 1;
  return page % p == 0 ? p : page % p;
}

// Counts from 0, as it indexes m_rowPageStarts: with 3 column pages, pages 1 to 3 give 0 and page
// 4 gives 1.
int CVolumeReportManager::mPageRowPage(int page) const {
  const int p = m_columnPages > 0 ? m_columnPages : 1;
  return (page - 1) / p;
}

// The image belongs to the first row of pages: on page 1 alone, or repeated on each column page of
// that row.
bool CVolumeReportManager::mPageShowsImage(const vgc* g, int page) const {
  if (!mImageOnDevice(g)) return false;
  return m_firstPageOnly ? page == 1 : page <= m_columnPages;
}

// When only page 1 has the image, its neighbours across leave the same height empty, so that a
// volume's row sits at the same height on each of them.
bool CVolumeReportManager::mPageKeepsImageGap(const vgc* g, int page) const {
  return mImageOnDevice(g) && m_firstPageOnly && page != 1 && page <= m_columnPages;
}

// Gives each shown column its column page and records the list position at which each row page
// starts. mDrawPage relies on both, so this must run again whenever the columns, the volumes, the
// font or the drawable change.
int CVolumeReportManager::mPaginate(vgc* g) {
  if (m_outOfDate) mRecompute();
  const std::string units = m_quantifier->mShortUnitName();
  const std::vector<VolumeReportColumn> fresh = volume_report_columns(units);
  // Only the units are taken from the fresh columns; the shown flags of m_columns must survive.
  for (size_t i = 0; i < m_columns.size() && i < fresh.size(); ++i) m_columns[i].units = fresh[i].units;
  mSelectReportFont(g);
  // A cell is the width of an "A" plus one pixel; column widths count in these cells.
  const int a = vgi_text_width(g, "A"), cw = a + 1;
  size_t longest = 0;
  // Covers unselected volumes too, so the name column keeps its width when the selection changes.
  for (CVolumeOverlay* v : m_all) longest = std::max(longest, v->mGetLabel().size());
  m_columns[VRC_NAME].width = volume_report_name_width(longest);

  const Imgbox& d = g->drawable_box;
  const int usable = (d.last.x - d.first.x) - kPageMarginA * a - kPageMarginPixels;
  m_columnPages = 1;
  int used = kIndexChars * cw;
  for (VolumeReportColumn& c : m_columns) {
    // Hidden columns keep page 0, which no page matches because column pages count from 1.
    c.page = 0;
    if (!c.shown) continue;
    used += cw * c.width;
    // A column that does not fit opens the next column page, whose width starts with the index
    // column again. With 8-pixel cells and 400 usable, widths of 20, 10, 10 and 10 reach 200, 280,
    // 360 and 440, so the last one moves on and leaves 40 + 80 = 120 used.
    if (used > usable) {
      ++m_columnPages;
      used = kIndexChars * cw + cw * c.width;
    }
    c.page = int16_t(m_columnPages);
  }

  const int r = mRowHeight(g);
  // Repeats the vertical steps of mDrawPage, so the two must change together: three rows above the
  // titles, the rule below them, three rows at the foot and the gap before the first row. With
  // rows of 20 and a top of 1000, that is 940 - 26 - 60 - 5 = 849.
  int rows_height = int(double(int(double(d.last.y) - 3.0 * r)) - kRuleGap * r) - 3 * r - kFirstRowGap;
  if (m_showRSquared) rows_height -= r;
  if (m_showEquation) rows_height -= r;
  // One further row is set aside when either line of the curve is shown.
  if (m_showRSquared || m_showEquation) rows_height -= r;

  m_rowPageStarts.clear();
  const bool only_selected = m_onlySelected != 0;
  // Positions count the whole list, unselected volumes included, because mDrawPage steps through
  // the same list with them.
  int position = 0;
  auto it = m_all.begin();
  if (only_selected)
    while (it != m_all.end() && !(*it)->mIsSelected()) ++it, ++position;
  // With nothing to list no start is recorded, and mDrawPage then leaves out the rows.
  if (it == m_all.end()) return mPageCount();
  m_rowPageStarts.push_back(position);
  int height = r;
  // Just the first row page gives up room for the image. Its height is the distance between the y
  // passed in and the y returned; nothing is drawn while measuring.
  if (mImageOnDevice(g)) height = 3 * r + (d.last.y - mDrawImage(g, d.last.y, true));
  for (; it != m_all.end(); ++it, ++position) {
    if (only_selected && !(*it)->mIsSelected()) continue;
    height += r;
    // The row that overflows becomes the first of the next page, and the new height already counts
    // it. With rows of 20 and 849 available, a first page without image takes 41 rows, as the 42nd
    // would reach 860.
    if (height > rows_height) {
      m_rowPageStarts.push_back(position);
      height = r;
    }
  }
  return mPageCount();
}

// Returns the height of the image's lower edge when its top is at y; heights grow upwards.
// Measuring leaves before the view of the vgc is touched, which lets mPaginate and mDrawPage ask
// for the size alone.
int CVolumeReportManager::mDrawImage(vgc* g, int y, bool measure_only) {
  const CImageSize counts = m_drawAccess->mPixelCounts();
  const CRealSize cm = m_drawAccess->mImageSizeCm();
  const Imgbox& d = g->drawable_box;
  const double dw = d.last.x - d.first.x + 1, dh = d.last.y - d.first.y + 1;
  // An image or drawable without a usable size takes no room: y comes back unchanged and nothing
  // is drawn.
  if (counts.m_width == 0 || counts.m_height == 0 || !(cm.m_width > 0) || !(cm.m_height > 0) || dw <= 0 || dh <= 0)
    return y;
  const double world_w = cm.m_width * kWorldPerCm, world_h = cm.m_height * kWorldPerCm;
  // World units per device pixel; the larger ratio wins so that the image fits both the width and
  // its share of the height. A 10 x 10 cm image is 1000 x 1000 units; on a 500 x 1000 drawable the
  // ratios are 2 and 2.5, so it becomes 400 x 400 pixels.
  const double ratio = std::max(world_w / dw, world_h / (kImageHeightShare * dh));
  const int h = int(world_h / ratio), w = int(world_w / ratio);
  if (measure_only) return y - h;

  crd_system image;
  image.size_x = float(world_w / counts.m_width);
  image.size_y = float(world_h / counts.m_height);
  image.inverse_x = 1.0f / image.size_x;
  image.inverse_y = 1.0f / image.size_y;
  image.width = int32_t(counts.m_width);
  image.height = int32_t(counts.m_height);
  vgi_set_view(g, &image, nullptr);
  // The image's top edge at height y, centred across the drawable.
  const double origin_y = world_h - double(y) * ratio;
  const Crdloc centre{float(world_w / 2), float(origin_y + double(g->view.window.height - 1) * ratio / 2)};
  vgi_set_scale_center(g, Crdscale{float(ratio), float(ratio)}, centre, 0);
  const int left = d.first.x + (int(dw) - w) / 2;
  const Imgbox box{{left, y - h}, {left + w - 1, y}};
  // Without an image window just the frame is drawn, with neither image nor overlays.
  Gvrwin* window = ws_item_window(m_item);
  if (window) vgi_display_image(window, g, &box, false, true);
  vgi_rect_r(g, box);
  if (m_showOverlays && window)
    if (CRootOverlay* root = overlay_window_root(window)) {
      // The view was changed above, so the overlays are brought up to date with it before they are
      // drawn.
      root->mUpdateForView(g);
      root->mDraw(g);
    }
  return y - h;
}

// Draws one page from what mPaginate left behind: titles and rows run down from the top, the notes
// are stacked up from the foot. It does not select the report font, so the vgc must still have the
// font it was paginated with.
void CVolumeReportManager::mDrawPage(vgc* g, int page) {
  if (m_outOfDate) mRecompute();
  const Imgbox& d = g->drawable_box;
  vgi_set_color(g, kBackgroundColour);
  vgi_fill_rect_r(g, d);
  vgi_set_color(g, kTextColour);
  const int cw = vgi_text_width(g, "A") + 1, r = mRowHeight(g);
  const int x0 = d.first.x + kTextMarginCells * cw, x1 = d.last.x - kTextMarginCells * cw;
  const int foot = d.first.y + 2 * r;

  // The height of the titles on a page without image, three rows below the top.
  int m = d.last.y - 3 * r;
  if (mPageShowsImage(g, page)) {
    m = mDrawImage(g, m, false) - 2 * r;
  } else if (mPageKeepsImageGap(g, page)) {
    // Subtracts the image height and the same two rows as the branch above, so the titles line up
    // with those of the page that shows the image.
    m -= (d.last.y - mDrawImage(g, d.last.y, true)) + 2 * r;
  }
  const std::string gel = "Gel name : " + m_item->mDisplayName();
  vgi_text_clipped(g, x0, d.last.y - r, x1, gel.c_str(), -1);

  const int column_page = mPageColumnPage(page);
  vgi_text(g, x0, m, "Index");
  int x = x0 + kIndexChars * cw;
  for (const VolumeReportColumn& c : m_columns) {
    if (!c.shown || c.page != column_page) continue;
    vgi_text(g, x, m, c.title.c_str());
    vgi_text(g, x, m - r, c.units.c_str());
    x += c.width * cw;
  }
  const int rule = int(m - kRuleGap * r);
  vgi_line(g, d.first.x + kRuleInset, rule, d.last.x - kRuleInset, rule);

  const int row_page = mPageRowPage(page);
  // Fails when no volume is listed; the page then has its titles and foot but no rows.
  if (row_page >= 0 && row_page < int(m_rowPageStarts.size())) {
    const int first = m_rowPageStarts[size_t(row_page)];
    // A page ends where the next one starts, and the last one runs to the end of the list.
    const int end = row_page + 1 < int(m_rowPageStarts.size()) ? m_rowPageStarts[size_t(row_page) + 1]
                                                                  : int(m_all.size());
    auto it = std::next(m_all.begin(), std::min<ptrdiff_t>(first, ptrdiff_t(m_all.size())));
    int index = first + 1;
    int y = rule - kFirstRowGap;
    for (int position = first; position < end && it != m_all.end(); ++position, ++it) {
      CVolumeOverlay* v = *it;
      // The range holds positions of the whole list, so unselected volumes within it must be
      // passed over here as in mPaginate.
      if (m_onlySelected && !v->mIsSelected()) continue;
      y -= r;
      char number[16];
      std::snprintf(number, sizeof number, "%3d", index++);
      vgi_text(g, x0, y, number);
      x = x0 + kIndexChars * cw;
      for (int c = 0; c < int(m_columns.size()); ++c) {
        const VolumeReportColumn& col = m_columns[size_t(c)];
        if (!col.shown || col.page != column_page) continue;
        const std::string t = volume_report_page_text(volume_report_cell(*this, v, c), c, col.width);
        if (!t.empty()) vgi_text(g, x, y, t.c_str());
        // Moves on even when the cell was empty, which keeps the later columns under their titles.
        x += col.width * cw;
      }
    }
  }

  char line[kNumberBuffer];
  std::snprintf(line, sizeof line, "data units: %s  (%s)", m_quantifier->mLongUnitName().c_str(),
                m_quantifier->mShortUnitName().c_str());
  vgi_text(g, x0, foot, line);
  vgi_text(g, x0, foot + r,
           m_backgroundMethod == VOLUME_BACKGROUND_LOCAL ? "Background Subtraction Method:  Local"
                                                         : "Background Subtraction Method:  Global");
  // The lines of the curve stack upwards above the two fixed lines; without R-squared the equation
  // takes its place.
  int next = foot + 2 * r;
  if (m_showRSquared) {
    vgi_text(g, x0, next, r_squared_text(m_interpolation.get()).c_str());
    next += r;
  }
  if (m_showEquation) vgi_text(g, x0, next, equation_text(m_interpolation.get()).c_str());
  std::snprintf(line, sizeof line, g->kind == VGC_WINDOW || g->kind == VGC_WINDOW_RGB ? "Screen Page %d" : "Page %d", page);
  // Measured first so that the page number ends at the right text margin, on the line of the data
  // units.
  vgi_text(g, x1 - vgi_text_width(g, line), foot, line);
}

// ---------------------------------------------------------------------------
// Export

bool CVolumeReportManager::mWriteReport(CDestination& out, const char* line_end, int separator_kind) {
  if (m_outOfDate) mRecompute();
  const std::vector<VolumeReportColumn> fresh = volume_report_columns(m_quantifier->mShortUnitName());
  bool ok = true;
  ExportLine line(separator_kind);
  line.mFirstText("Gel name : " + m_item->mDisplayName());
  // A failed write is remembered but does not stop the report; the remaining lines are still
  // attempted, and the result is true only if each of them was written.
  ok &= line.mEnd(out, line_end);
  line.mFirstText("Index");
  for (const VolumeReportColumn& c : m_columns)
    if (c.shown) line.mText(c.title);
  ok &= line.mEnd(out, line_end);
  line.mFirstText("");
  // The units come fresh from the quantifier, because an export may run without a mPaginate that
  // would have updated those in m_columns.
  for (size_t i = 0; i < m_columns.size(); ++i)
    if (m_columns[i].shown) line.mText(i < fresh.size() ? fresh[i].units : m_columns[i].units);
  ok &= line.mEnd(out, line_end);
  ok &= line.mEnd(out, line_end);
  // Counts the volumes written, so the numbers run on without gaps when only the selected ones are
  // exported.
  int index = 0;
  for (CVolumeOverlay* v : m_all) {
    if (!m_onlySelected || v->mIsSelected()) {
      line.mFirstIndex(++index);
      for (int c = 0; c < int(m_columns.size()); ++c)
        if (m_columns[size_t(c)].shown) line.mCell(volume_report_cell(*this, v, c));
    }
    ok &= line.mEnd(out, line_end);
  }
  ok &= line.mEnd(out, line_end);
  if (m_showRSquared) line.mFirstText(r_squared_text(m_interpolation.get()));
  // Ends the line whether or not R-squared was put on it, so without it an empty line remains.
  ok &= line.mEnd(out, line_end);
  if (m_showEquation) {
    line.mFirstText(equation_text(m_interpolation.get()));
    // The equation closes the text without a line end.
    ok &= line.mEnd(out, nullptr);
  }
  return ok;
}

// Returns 0 once the report is finished and logged, and -1 for a null request, a stream that did
// not open, or a failed write or finish.
int CVolumeReportManager::mExportTo(PrintRequest* request) {
  if (!request) return -1;
  OutputStreamHandle stream(printRequestOpenStream(request, kExportTitle, nullptr));
  if (!stream) return -1;
  bool written = false;
  try {
    // Declared inside the try block so that the destination is gone before the stream it writes to
    // is finished or discarded.
    std::unique_ptr<CDestination> out;
    if (stream->kind == STREAM_CLIPBOARD)
      out = std::make_unique<CClipboardDest>(stream.get());
    else
      out = std::make_unique<CFileDest>(stream.get());
    const int separator = request->separator_choice == PRINT_SEPARATOR_COMMAS ? kVolumeReportCommas : kVolumeReportTabs;
    written = mWriteReport(*out, request->line_end.c_str(), separator);
  } catch (const CTLException&) {
    written = false;
  }
  // The text reaches its file (or the clipboard) before anything is said
  // about it; a stream that could not be finished leaves the old file and
  // records nothing. A failed write is finished too, for its alert naming
  // the file.
  OutputStream* s = stream.release();
  // When an exception ended the writing and no write error is recorded, the stream is not finished
  // but goes straight to the discard.
  const bool finished = (written || s->write_error != 0) && stream_finish(s, true);
  if (!written || !finished) {
    stream_discard(s);
    return -1;
  }
  // The log entry reads the stream, so it has to come before the stream is freed.
  logExportSummary(m_item, s, kExportLogText, "", "");
  stream_free(s, false);
  printRequestNotify(request->destination, false, nullptr, nullptr);
  return 0;
}

// Offers text to a file or the clipboard, with the file as the default. When the dialog yields no
// request nothing is opened and the result is -1, the same as for a failed export.
int CVolumeReportManager::mExport() {
  PrintRequest format;
  format.format = PRINT_FORMAT_TEXT;
  format.allowed = PRINT_ALLOW_FILE | PRINT_ALLOW_CLIPBOARD;
  PrintRequest defaults;
  defaults.destination = PRINT_DEST_FILE;
  PrintRequestHandle request(printRequestDialogBasic(kExportTitle, format, defaults, 0, nullptr));
  if (!request) return -1;
  return mExportTo(request.get());
}
