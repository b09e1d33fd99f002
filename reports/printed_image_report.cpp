/*
 * Prints the image shown in a window, with optional header and footer lines, either fitted to a
 * page or cut into tiles at its physical size. One option word, m_options, drives this: mLayout
 * turns its bits into rows, columns and a tile size, then mBuildCells reads the same bits to fill
 * the current page. The layout must therefore run first, and the two must agree on the number and
 * order of rows. The panel's controls change the word, store it as the new defaults and rebuild
 * the report. One command prints at once and deletes the report; the other opens it in preview
 * mode.
 */
#include "reports/printed_image_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "reports/report_panel.h"
#include "reports/report_settings.h"
#include "window/commands/command_table.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"

namespace {

constexpr uint32_t kPrintImageReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_HIDE_EXPORT |
                                            REPORT_HIDE_PREVIEW | REPORT_HIDE_REFORMAT | REPORT_UNIQUE_PER_ITEM |
                                            REPORT_HAS_HELP;
constexpr int32_t kPrintImageHelpTopic = 50110;
constexpr uint32_t kPrintImageCommandFlags = CFR_TECH_OK | CFR_GUEST_OK;
constexpr const char* kTitlePrefix = "Print Settings For: ";
constexpr const char* kJobTitleWithoutItem = "Printing Image";
constexpr const char* kNoImage = "No image in this window to print.";
constexpr const char* kUnknown = "Unknown";
constexpr const char* kUnknownImageName = "Unknown Image Name";
constexpr const char* kNoContrast = "Constrast: N/A";
constexpr const char* kNoExposure = "Exposure: N/A";
// An exposure has to exceed this to be printed, so a header holding 0 keeps the N/A line instead
// of showing "0.00 secs".
constexpr float kShortestExposure = 1.1920929e-7f;
// Pages narrower or shorter than this (inches) take the small font.
constexpr double kSmallPageInches = 6.0;
constexpr int32_t kSmallFont = 0, kPageFont = 2;
// Tile sizes are kept in tenths of a millimetre. The image's extent is divided by them to count
// pages, so its pixel size must be in the same unit.
constexpr double kTenthsMmPerInch = 254.0;
constexpr int32_t kAssumedDpi = 72;
constexpr int kOptionsRadioGroup = 1;
// A quotient this close above a whole number of pages is that number: the
// extents come through floats.
constexpr double kPageRounding = 1e-6;

// Matches the visibility mLayout gives the header and footer rows, so the texts and their rows
// appear under the same conditions.
constexpr uint32_t kTextFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_NOT_SELECTABLE;
constexpr uint32_t kAlignLeft = 1;

// The check boxes and the option bit each sets.
struct OptionBox {
  int32_t ident;
  uint32_t bit;
};
// PRINT_IMAGE_FIT is absent because two radio buttons drive that one bit; mOnControlEvent and
// mSyncControls handle it separately.
constexpr OptionBox kOptionBoxes[] = {
    {PIR_ID_FILE_NAME, PRINT_IMAGE_NAME}, {PIR_ID_ACQUISITION, PRINT_IMAGE_ACQUISITION},
    {PIR_ID_TIME, PRINT_IMAGE_TIME},      {PIR_ID_PAGE_NUMBER, PRINT_IMAGE_PAGE},
    {PIR_ID_BORDER, PRINT_IMAGE_BORDER},
};

// The result is above zero even without a device, so callers can divide by it unchecked.
int32_t device_dpi(const vgc* g, bool across) {
  const int32_t dpi = g && g->device ? (across ? g->device->dpi_x : g->device->dpi_y) : 0;
  return dpi > 0 ? dpi : kAssumedDpi;
}

// Whole pages for an extent, at least one.
int32_t pages_for(double extent, double page) {
  // Written as negated comparisons so that a NaN also ends here as one page; "page <= 0" would let
  // it through.
  if (!(page > 0) || !(extent > 0)) return 1;
  // With a page of 2500, an extent of 5000.0001 gives 2.00000004 and stays at 2 pages, while 5100
  // gives 2.04 and takes 3.
  const double n = std::ceil(extent / page - kPageRounding);
  // The clamp comes before the cast, so a huge quotient cannot overflow the integer, and a tiny
  // extent that rounds to 0 still gets a page.
  return int32_t(std::clamp(n, 1.0, double(INT16_MAX)));
}

// Rounds half up to an integer.
long round_half_up(double x) { return long(std::floor(x + 0.5)); }

std::string fixed_text(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// The real box of what the window shows.
Crdbox window_view_box(Gvrwin* w) {
  const vgc* g = w->gc;
  const Crdloc c = view_centre(g);
  const Crdscale s = view_pixel_size(g);
  // Half extents around the centre: 800 pixels of 0.5 units each reach 200 units to either side.
  const float hw = 0.5f * float(g->pixel_width) * s.x, hh = 0.5f * float(g->pixel_height) * s.y;
  return {{c.x - hw, c.y - hh}, {c.x + hw, c.y + hh}};
}

}  // namespace

CPrintImageReport::CPrintImageReport(Gvrwin* window) : m_image_window(window) {
  mSetHelpTopic(kPrintImageHelpTopic);
  m_flags = kPrintImageReportFlags;
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  if (item) mSetItem(item, REPORT_CLAIM_WATCH);
  // Tests m_item rather than the local item, so the title names an item just when the report holds
  // one.
  if (m_item) mSetTitle(kTitlePrefix + m_item->mDisplayName());
  ReportSettingsEntry defaults;
  defaults.name = kPrintImageDefaultsName;
  // The built-in options go in before the load, so they stand if the load leaves the entry
  // unchanged.
  defaults.data[0] = int32_t(kPrintImageDefaultOptions);
  loadReportDefaults(&defaults);
  m_options = uint32_t(defaults.data[0]);
}

// printReportNow releases the item before deleting the report, so mReleaseItem must tolerate being
// called a second time from here.
CPrintImageReport::~CPrintImageReport() { mReleaseItem(); }

void CPrintImageReport::mOnClaimEvent(int event, Wsitem* item, void* report) {
  CReport::mOnItemEvent(event, item, report);
}

ws_watch_callback CPrintImageReport::mGetItemCallback() { return &CPrintImageReport::mOnClaimEvent; }

void CPrintImageReport::mGetJobTitle(std::string* out) {
  *out = m_item ? m_item->mDisplayName() : std::string(kJobTitleWithoutItem);
}

void CPrintImageReport::mGetDateText(std::string* out) { *out = tm_format_now(TM_DATE_DMY_NAME | TM_TIME_HM); }

// Changes the word in memory and nothing else; the caller has to store the defaults and rebuild,
// as mOnControlEvent does.
void CPrintImageReport::mSetOption(uint32_t bit, bool on) {
  if (on) m_options |= bit;
  else m_options &= ~bit;
}

// The options go in slot 0, where the constructor reads them back. A CTLException from the save is
// logged and becomes false, so the option just chosen still takes effect in the open report.
bool CPrintImageReport::mStoreDefaults() const {
  ReportSettingsEntry entry;
  entry.name = kPrintImageDefaultsName;
  entry.data = {int32_t(m_options), 0, 0, 0, 0, 0};
  try {
    return saveReportDefaults(entry);
  } catch (const CTLException& e) {
    dbg_printf("Print image defaults not stored: %s\n", e.text());
    return false;
  }
}

void CPrintImageReport::mBuildLines() {
  const std::string file = m_item ? m_item->mGetFileName() : std::string();
  m_file_line = std::string("File: ") + (file.empty() ? kUnknown : file.c_str());
  // The N/A texts are set before the scan is looked up, so an item without one keeps them.
  m_contrast_line = kNoContrast;
  m_exposure_line = kNoExposure;
  ScanImage* scan = m_item ? m_item->mGetScanImage() : nullptr;
  if (!scan) return;
  const ImgState& state = scan->h.imgstate;
  // The contrast limits are stored as fractions of this top value. Without a maxcon it is the full
  // range of the pixel depth: at one byte per pixel, 0.25 and 0.75 print as Low=64 (63.75) and
  // High=191 (191.25).
  const double top = state.maxcon != 0 ? state.maxcon : (scan->h.bytes_per_pix == 2 ? 65535.0 : 255.0);
  m_contrast_line = "Low=" + std::to_string(round_half_up(top * state.low_frac)) +
                    " High=" + std::to_string(round_half_up(top * state.high_frac)) +
                    " Gamma=" + fixed_text(state.gamma, 1);
  const float exposure = scan->h.params.exposure_time;
  if (exposure > kShortestExposure) m_exposure_line = "Exposure = " + fixed_text(exposure, 2) + " secs";
}

void CPrintImageReport::mLayout(vgc* g) {
  // Cleared first so that an early return leaves no tile size or note from a previous layout.
  m_unknown_size = false;
  m_tile_width = m_tile_height = 0;
  if (!g || !m_item) return;
  mBuildLines();
  const int32_t dpi_x = device_dpi(g, true), dpi_y = device_dpi(g, false);
  const double inches_w = double(m_page_width) / dpi_x, inches_h = double(m_page_height) / dpi_y;
  // One short side is enough: a 5.5 by 8.5 inch page takes the small font, an 8.5 by 11 inch page
  // the other.
  m_font = inches_w < kSmallPageInches || inches_h < kSmallPageInches ? kSmallFont : kPageFont;
  // The font must be selected before "W" is measured, since that height becomes the height of the
  // header and footer rows.
  vgi_set_font(g, m_font, 0, 0.0f);
  const int32_t row = vgi_text_height(g, "W");

  // The image's physical extent; without one it cannot be tiled at its size.
  ImageHeader header;
  const bool has_image = image_services().mItemHeader(m_item, &header) && header.width > 0 && header.height > 0;
  crd_system image;
  const bool scaled = m_image_window && panel_image_scale(m_image_window, &image) == 0;
  const bool known = has_image && scaled && header.physical_width > 0 && header.physical_height > 0;
  // Matters just when actual size was asked for; it reserves a footer row for the note that
  // mBuildCells writes.
  m_unknown_size = !(m_options & PRINT_IMAGE_FIT) && !known;

  // The order here fixes the row indexes used in mBuildCells: two acquisition rows, then the note,
  // then one row shared by time and page number. These rows are added before the body is measured
  // below, so that its rectangle accounts for them.
  if (m_options & PRINT_IMAGE_NAME) mAddHeaderRows(row, 1, REPORT_SHOWN_OFF_SCREEN);
  if (m_options & PRINT_IMAGE_ACQUISITION) mAddFooterRows(row, 2, REPORT_SHOWN_OFF_SCREEN);
  if (m_unknown_size) mAddFooterRows(row, 1, REPORT_SHOWN_OFF_SCREEN);
  if (m_options & (PRINT_IMAGE_TIME | PRINT_IMAGE_PAGE)) mAddFooterRows(row, 1, REPORT_SHOWN_OFF_SCREEN);

  const CWindowRect body = mBandRect(REPORT_BODY_ROWS);
  const int32_t body_w = body.m_right - body.m_left, body_h = body.m_top - body.m_bottom;
  // When headers and footers use up the page no body rows are added, and mBuildCells then skips
  // the image because it finds none.
  if (body_w <= 0 || body_h <= 0) return;
  // A body 540 pixels wide at 72 dpi is 540 * 254 / 72 = 1905 tenths of a millimetre.
  m_tile_width = body_w * kTenthsMmPerInch / dpi_x;
  m_tile_height = body_h * kTenthsMmPerInch / dpi_y;
  int32_t down = 1, across = 1;
  if (!mFitted()) {
    // Pixel count times pixel size is the physical extent: 2000 pixels of 1.5 make 3000, which
    // needs 2 tiles of 1905.
    down = pages_for(double(image.height) * image.size_y, m_tile_height);
    across = pages_for(double(image.width) * image.size_x, m_tile_width);
  }
  // A body row is as tall as the whole body and a column as wide, so a page holds one tile, and
  // its first row and column double as the tile's index.
  mAddBodyRows(body_h, down, REPORT_SHOWN_EVERYWHERE);
  mAddBodyColumns(body_w, across, REPORT_SHOWN_EVERYWHERE);
}

void CPrintImageReport::mBuildCells(vgc* g) {
  if (!g) return;
  vgi_set_font(g, m_font, 0, 0.0f);
  vgi_set_color(g, REPORT_TAG_TEXT);
  vgi_set_line_width(g, 1);
  auto text_cell = [&](const CWindowRect& rect, const std::string& text, uint32_t align) {
    mAddTextCell(g, report_cell_desc(rect, text, m_font, REPORT_TAG_TEXT, REPORT_TAG_PAGE, kTextFlags | align),
                 REPORT_NO_INDEX);
  };
  if (m_options & PRINT_IMAGE_NAME)
    text_cell(mRowExtent(REPORT_HEADER_ROWS, 0), m_item ? m_item->mDisplayName() : std::string(kUnknownImageName),
              REPORT_CELL_CENTRED);

  const int32_t r = mPageFirstRow(), c = mPageFirstColumn();
  if (m_image_window && r >= 0 && c >= 0 && m_dimensions.mCount(REPORT_BODY_ROWS) > 0) {
    const int32_t m = mGetCellMargin(g);
    const CWindowRect cell = mCellRect(REPORT_BODY_ROWS, r, REPORT_BODY_COLUMNS, c);
    uint32_t flags = REPORT_SHOWN_EVERYWHERE;
    if (m_options & PRINT_IMAGE_BORDER) flags |= REPORT_IMAGE_FRAME;
    if (m_options & PRINT_IMAGE_FILL) flags |= REPORT_CELL_FILL;
    Crdbox view{};
    crd_system image;
    // mFitted is asked first, so a fitted page needs no scale. Otherwise the call also fills the
    // image record that the tile branch relies on.
    if (mFitted() || panel_image_scale(m_image_window, &image) != 0) {
      // What the window shows, drawn at the page's own resolution.
      view = window_view_box(m_image_window);
    } else {
      // This page's tile of the image at its physical size, from the
      // image's top left corner.
      Crdbox edges;
      // The box names pixels inclusively, hence width - 1 and height - 1 for the last corner.
      crd_box_to_real_edges(&edges, {{0, 0}, {image.width - 1, image.height - 1}}, image);
      // The min and max make the result independent of which corner comes first. Real y grows
      // upwards, so lower rows subtract: from a left edge of -1500 with tiles of 1905, column 1
      // starts at 405.
      const double left = std::min(edges.first.x, edges.last.x) + c * m_tile_width;
      const double top = std::max(edges.first.y, edges.last.y) - r * m_tile_height;
      // The view keeps the full tile size even where it runs past the image's edge, so the last
      // page has the same scale as the others.
      view = {{float(left), float(top - m_tile_height)}, {float(left + m_tile_width), float(top)}};
    }
    mAddImageCellView(cell.m_top - m, cell.m_left + m, cell.m_right - m, cell.m_bottom + m, flags, m_image_window,
                      view, REPORT_NO_INDEX);
  }

  int32_t footer = 0;
  if (m_options & PRINT_IMAGE_ACQUISITION) {
    const CWindowRect first = mRowExtent(REPORT_FOOTER_ROWS, 0);
    int fit = 0;
    // Measures how much of the file line fits between the two margins; the rest is cut off. The
    // max with 0 below matters because a negative count cast to size_t would become huge and keep
    // the whole line.
    vgi_text_fit(g, first.m_right - first.m_left - 2 * mGetCellMargin(g), m_file_line.c_str(), &fit);
    text_cell(first, m_file_line.substr(0, size_t(std::max(0, fit))), kAlignLeft);
    const CWindowRect second = mRowExtent(REPORT_FOOTER_ROWS, 1);
    text_cell(second, m_contrast_line, kAlignLeft);
    // Shares the second row with the contrast line, one at each end.
    text_cell(second, m_exposure_line, REPORT_CELL_RIGHT);
    footer = 2;
  }
  // The index moves on just when the note is present, so the time and page texts land in the last
  // footer row in either case.
  if (m_unknown_size) text_cell(mRowExtent(REPORT_FOOTER_ROWS, footer++), kPrintImageUnknownSize, kAlignLeft);
  if (m_options & PRINT_IMAGE_TIME) {
    std::string date;
    mGetDateText(&date);
    text_cell(mRowExtent(REPORT_FOOTER_ROWS, footer), "Printed: " + date, kAlignLeft);
  }
  if (m_options & PRINT_IMAGE_PAGE) {
    std::string page;
    mGetPageText(&page);
    text_cell(mRowExtent(REPORT_FOOTER_ROWS, footer), page, REPORT_CELL_RIGHT);
  }
}

// ---- the options in the report window ----

void CPrintImageReport::mBuildPanel() {
  // The base panel comes first, since the options are added inside its REPORT_ID_ALL frame. The
  // controls are created without a state here; mSyncControls sets it from m_options.
  CReport::mBuildPanel();
  if (!m_window) return;
  PanelBuilder all(m_window, REPORT_ID_ALL);
  PanelBuilder headers = all.mAddFrame(PIR_ID_HEADERS_FRAME, ROW_NEW);
  PanelBuilder texts = headers.mAddTitledFrame(PIR_ID_HEADERS_TITLED, ROW_NEW, "Headers And Footers", TITLED_FRAME_ETCHED);
  texts.mAddCheckBox(PIR_ID_FILE_NAME, ROW_NEW, "File Name", 0);
  texts.mAddCheckBox(PIR_ID_TIME, ROW_SAME, "Time Printed", 0);
  texts.mAddCheckBox(PIR_ID_ACQUISITION, ROW_NEW, "Acquisition Info", 0);
  texts.mAddCheckBox(PIR_ID_PAGE_NUMBER, ROW_SAME, "Page Number", 0);
  PanelBuilder layout = all.mAddFrame(PIR_ID_LAYOUT_FRAME, ROW_SAME);
  PanelBuilder pages = layout.mAddTitledFrame(PIR_ID_PAGINATION_TITLED, ROW_NEW, "Pagination", TITLED_FRAME_ETCHED);
  pages.mAddRadioButton(PIR_ID_FIT, ROW_NEW, "Fit Image to Page", kOptionsRadioGroup, 0);
  pages.mAddRadioButton(PIR_ID_ACTUAL_SIZE, ROW_NEW, "Print Image Actual Size", kOptionsRadioGroup, 0);
  PanelBuilder picture = layout.mAddTitledFrame(PIR_ID_IMAGE_TITLED, ROW_SAME, "Image", TITLED_FRAME_ETCHED);
  picture.mAddCheckBox(PIR_ID_BORDER, ROW_NEW, "Draw Image Border", 0);
}

void CPrintImageReport::mSyncControls() {
  if (!m_window) return;
  for (const OptionBox& box : kOptionBoxes) m_window->mSetChecked(box.ident, m_options & box.bit);
  // Both buttons are set from the one bit, so exactly one of them is on.
  m_window->mSetChecked(PIR_ID_FIT, m_options & PRINT_IMAGE_FIT);
  m_window->mSetChecked(PIR_ID_ACTUAL_SIZE, !(m_options & PRINT_IMAGE_FIT));
}

bool CPrintImageReport::mOnControlEvent(ControlEvent& event) {
  if (!m_window) return false;
  bool ours = true;
  if (event.ident == PIR_ID_FIT) mSetOption(PRINT_IMAGE_FIT, true);
  else if (event.ident == PIR_ID_ACTUAL_SIZE) mSetOption(PRINT_IMAGE_FIT, false);
  else {
    const OptionBox* box = std::find_if(std::begin(kOptionBoxes), std::end(kOptionBoxes),
                                        [&](const OptionBox& b) { return b.ident == event.ident; });
    ours = box != std::end(kOptionBoxes);
    // The state is read back from the control rather than by flipping the bit, so the word follows
    // what the user sees.
    if (ours) mSetOption(box->bit, m_window->mIsChecked(box->ident));
  }
  if (!ours) return false;
  // The result is ignored on purpose of the flow: a failed save must not keep the rebuild below
  // from showing the change.
  mStoreDefaults();
  mRebuild();
  mRedrawWindow();
  return false;
}

// ---- printing and the commands ----

int printReportNow(CReport* report, Gvrwin* window) {
  // Past this check the report belongs to this function, which deletes it on success, failure and
  // exception alike. With a null argument it returns before taking ownership.
  if (!report || !window) return -1;
  report->m_drawing_window = window;
  bool printed = false;
  try {
    printed = report->mPrintAllPages();
  } catch (...) {
    // The same clean-up as on the normal path, done before rethrowing so that an exception leaves
    // no report holding the item.
    report->mReleaseItem();
    delete report;
    throw;
  }
  report->m_drawing_window = nullptr;
  report->mReleaseItem();
  delete report;
  return printed ? 0 : -1;
}

namespace {

// An item in the window's slot is enough here; whether it has usable image dimensions is checked
// later, in mLayout.
bool window_has_image(Gvrwin* w) { return w && gvrwin_slot_item(w); }

}  // namespace

int print_image_command(CommandRecord* record) {
  Gvrwin* w = record ? record->window : nullptr;
  // A null record or one without a window also ends here, with the alert given a null window.
  if (!window_has_image(w)) {
    app_commands().mAlert(ALERT_ALERT, kNoImage, nullptr, w);
    return -1;
  }
  // The new report loads the stored defaults, so this prints with the options last saved from the
  // settings window.
  return printReportNow(new CPrintImageReport(w), w);
}

int print_image_settings_command(CommandRecord* record) {
  Gvrwin* w = record ? record->window : nullptr;
  if (!window_has_image(w)) {
    app_commands().mAlert(ALERT_ALERT, kNoImage, nullptr, w);
    return -1;
  }
  auto* report = new CPrintImageReport(w);
  // The mode is pushed before the report opens. Unlike the direct print, the report is not deleted
  // here, as it has to outlive the command while its window is in use.
  report->mPushMode(REPORT_MODE_PREVIEW);
  return CReport::mOpen(report) ? 0 : -1;
}

void printed_image_install_commands() {
  skel_add_command_handler({kPrintImageCommand, &print_image_command, kPrintImageCommandFlags});
  skel_add_command_handler({kPrintImageSettingsCommand, &print_image_settings_command, kPrintImageCommandFlags});
}
