/*
 * Asks for the physical width of a gel while showing its scan. The constructor takes the starting
 * size from the scan, the build step lays out the image area and the entry, and the scan goes into
 * its window once the panel is open. The width is held both as a number and as the text being
 * edited: a text event parses the text, stores the number only when it is in range, then rewrites
 * the text from it.
 */
#include "experiment/creation/gel_size_alert_panel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "panels/panel_builder.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"

namespace {

constexpr const char* kGsaMessage =
    "Please enter the width in mm of the area on the gel\nthat is visible in the window below.";
constexpr const char* kGsaWidthLabel = "Width";
constexpr const char* kGsaUnitsLabel = "mm";
constexpr const char* kGsaMemberCountText = "Size will be applied to %d selected members.";
constexpr const char* kGsaTooSmall = "This value is too small to be usable (< 10).";
constexpr const char* kGsaTooLarge = "This value is too large to be usable(> 1000).";
constexpr const char* kGsaOutsideTypical = "This value is outside the typical range for gels (40-400)";
// The size is told to more than one member from this count on.
constexpr int32_t kGsaSeveralMembers = 2;
// Showing the scan sets the view up for the window, as a new document's.
constexpr int kGsaShowPrepareView = 1;

}  // namespace

CGelSizeAlertPanel::CGelSizeAlertPanel(Wsitem* scanItem, int32_t memberCount, const PlacementDesc* placement)
    : CAlertPanel(kGsaMessage, ALERT_ICON_QUERY, placement), m_scanItem(scanItem), m_memberCount(memberCount) {
  // Without an item or a scan both sizes stay 0, so the entry starts at 0.00.
  if (const ScanImage* scan = scanItem ? scanItem->mGetScanImage() : nullptr) {
    m_width = scan->h.img_size_x;
    m_height = scan->h.img_size_y;
  }
  std::snprintf(m_widthText, sizeof m_widthText, "%.2f", double(m_width));
}

CGelSizeAlertPanel::~CGelSizeAlertPanel() = default;

void CGelSizeAlertPanel::mImageSize(int* width, int* height) const {
  int w = kGsaImageShortSide, h = kGsaImageShortSide;
  // A scan without a usable size shows square.
  if (m_width > 0 && m_height > 0 && std::isfinite(m_width) && std::isfinite(m_height)) {
    // The shorter side stays at 200 and the longer grows in proportion, with no upper limit: a
    // size of 100 by 250 gives 200 by 500 pixels.
    if (m_width >= m_height) w = int(std::lround(double(kGsaImageShortSide) * m_width / m_height));
    else h = int(std::lround(double(kGsaImageShortSide) * m_height / m_width));
  }
  *width = w;
  *height = h;
}

void CGelSizeAlertPanel::mAddEntries(PanelBuilder& builder) {
  int w = 0, h = 0;
  mImageSize(&w, &h);
  builder.mAddDrawingArea(GSA_ID_IMAGE, ROW_NEW, w, h);
  builder.mAddPlainLabel(GSA_ID_WIDTH_LABEL, ROW_NEW, kGsaWidthLabel);
  builder.mAddTextInput(GSA_ID_WIDTH, ROW_SAME, m_widthText, int(sizeof m_widthText), kGsaWidthChars);
  builder.mAddPlainLabel(GSA_ID_UNITS, ROW_SAME, kGsaUnitsLabel);
  if (m_memberCount >= kGsaSeveralMembers) {
    char text[96];
    std::snprintf(text, sizeof text, kGsaMemberCountText, int(m_memberCount));
    builder.mAddPlainLabel(GSA_ID_MEMBER_COUNT, ROW_NEW, text);
  }
}

void CGelSizeAlertPanel::mAfterOpen() {
  Gvrwin* window = mGetControlWindow(GSA_ID_IMAGE);
  // Only watched: the caller holds the scan for as long as it needs it.
  if (window && m_scanItem) m_scanItem->mShowInWindow(window, kGsaShowPrepareView, SLOT_CLAIM_WATCH);
}

void CGelSizeAlertPanel::mUpdateControls() {
  std::snprintf(m_widthText, sizeof m_widthText, "%.2f", double(m_width));
  mRefreshControl(GSA_ID_WIDTH, false);
}

int CGelSizeAlertPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  // Keystrokes are passed over, since the 1 of a 150 being typed would already be refused as too
  // small.
  if (event.ident != GSA_ID_WIDTH || event.kind == CE_CHARACTER || event.kind == CE_TEXT_ESCAPE)
    return PANEL_GO_ON;
  // Text that is no number reads as 0 and is refused as too small.
  const float value = float(std::strtod(m_widthText, nullptr));
  // Negated so that NaN, which strtod can return, is refused here; a plain less-than test would
  // let it through to be stored.
  if (!(value >= kGsaMinimumWidth)) {
    alert_show(kGsaTooSmall, nullptr, &placement);
  } else if (value > kGsaMaximumWidth) {
    alert_show(kGsaTooLarge, nullptr, &placement);
  } else {
    // Only a warning: 30 is still stored, and 40 and 400 themselves raise none.
    if (value < kGsaTypicalMinimumWidth || value > kGsaTypicalMaximumWidth)
      alert_show(kGsaOutsideTypical, nullptr, &placement);
    m_width = value;
  }
  // Runs after a refusal too, which brings back the last stored width.
  mUpdateControls();
  return PANEL_GO_ON;
}
