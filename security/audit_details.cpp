/*
 * Collects the lines and image area of an audit entry's details and formats stored coordinates as
 * position text. A caller starts with nothing, a text, a point or a rectangle and then appends
 * lines; an overlay's shown area takes the same path, through mSetRect, as a rectangle given to
 * the constructor. Questions about overlays go to the registered AuditOverlayServices, or to
 * built-in defaults when none is set, so the overlay classes stay unknown here.
 */
#include "security/audit_details.h"

#include <cstdio>

namespace {

// Counted in bytes and without the "...", so a cut line has at most 43.
constexpr std::size_t kAuditTextLineMax = 40;
// Stored coordinates are tenths of a millimetre.
constexpr double kAuditMillimetresPerUnit = 0.1;

struct AuditOverlayState {
  AuditOverlayServices defaults;
  AuditOverlayServices* current = nullptr;
};

AuditOverlayState& overlay_state() {
  static AuditOverlayState s;
  return s;
}

// A stored 123 becomes "12.30". Even the largest float, about 3.4e38, fits the 64 characters.
std::string millimetres(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", double(v) * kAuditMillimetresPerUnit);
  return text;
}

}  // namespace

AuditOverlayServices& audit_overlay_services() {
  AuditOverlayState& s = overlay_state();
  return s.current ? *s.current : s.defaults;
}

void audit_set_overlay_services(AuditOverlayServices* services) { overlay_state().current = services; }

std::string audit_position_text(float x1, float y1, float x2, float y2) {
  // Tested first because a rectangle has a valid first corner too. (10,20,-1,-1) fails here and
  // comes out below as the point "(1.00,2.00)".
  if (x2 != kAuditNoCoordinate && y2 != kAuditNoCoordinate)
    return "Position(mm): (" + millimetres(x1) + "," + millimetres(y1) + "),(" + millimetres(x2) + "," +
           millimetres(y2) + ")";
  if (x1 != kAuditNoCoordinate && y1 != kAuditNoCoordinate)
    return "Position(mm) (" + millimetres(x1) + "," + millimetres(y1) + ")";
  return {};
}

AuditEntryDetails::AuditEntryDetails(const std::string& text) { lines.push_back(text); }

AuditEntryDetails::AuditEntryDetails(float ax1, float ay1, float ax2, float ay2)
    : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {
  lines.emplace_back();
}

AuditEntryDetails::AuditEntryDetails(const CRealRect& rect) { mSetRect(rect); }

AuditEntryDetails::AuditEntryDetails(float x, float y) : x1(x), y1(y) { lines.emplace_back(); }

AuditEntryDetails AuditEntryDetails::mFromLines(const std::vector<std::string>& from) {
  AuditEntryDetails d;
  d.lines = from;
  return d;
}

void AuditEntryDetails::mSetRect(const CRealRect& rect) {
  x1 = rect.m_left;
  y1 = rect.m_bottom;
  x2 = rect.m_right;
  y2 = rect.m_top;
  lines.emplace_back();
}

void AuditEntryDetails::mAddLine(const std::string& text) { lines.push_back(text); }

void AuditEntryDetails::mAddText(const std::string& text) {
  // The pair is looked for before a lone '\r'; with neither, npos makes substr take the whole
  // text.
  std::size_t end = text.find("\r\n");
  if (end == std::string::npos) end = text.find('\r');
  std::string line = text.substr(0, end);
  bool cut = end != std::string::npos;
  if (line.size() > kAuditTextLineMax) {
    line.resize(kAuditTextLineMax);
    cut = true;
  }
  if (cut) line += "...";
  lines.push_back(line);
}

void AuditEntryDetails::mAddChange(const std::string& field, const std::string& old_value,
                                   const std::string& new_value) {
  lines.push_back(field + " changed from '" + old_value + "' to '" + new_value + "'");
}

void AuditEntryDetails::mSetArea(const COverlay* overlay) {
  CRealRect area;
  // A null overlay, or one not shown, leaves both the area and the lines as they were.
  if (overlay && audit_overlay_services().mShownArea(overlay, &area)) mSetRect(area);
}

void AuditEntryDetails::mAddOverlay(const COverlay* overlay, bool with_area) {
  // Done before the type line, so the empty position line added by mSetRect precedes it.
  if (with_area) mSetArea(overlay);
  AuditOverlayServices& overlays = audit_overlay_services();
  switch (overlays.mKind(overlay)) {
    case AuditOverlayKind::Text:
      lines.push_back("Type: Text Overlay");
      // The prefix counts towards the 40 characters, which leaves 34 for the overlay's own text.
      mAddText("Text: " + overlays.mText(overlay));
      break;
    case AuditOverlayKind::Line: lines.push_back("Type: Line Overlay"); break;
    case AuditOverlayKind::FreeHand: lines.push_back("Type: Spot Contour Overlay"); break;
    default: break;
  }
}

void AuditEntryDetails::mAddVolume(const COverlay* volume) {
  lines.push_back("Volume Label: " + audit_overlay_services().mLabel(volume));
}

void AuditEntryDetails::mAddVolumeMatrix(const COverlay* matrix) {
  AuditOverlayServices& overlays = audit_overlay_services();
  lines.push_back("Volume Matrix (Rows " + std::to_string(overlays.mRows(matrix)) + ", Columns " +
                  std::to_string(overlays.mColumns(matrix)) + ")");
  const COverlay* volume = nullptr;
  // Runs from the highest index down and stops at the first match: with volumes at 0, 2 and 5, the
  // label of 5 is used.
  for (int i = overlays.mChildCount(matrix) - 1; i >= 0 && !volume; --i) {
    const COverlay* child = overlays.mChildAt(matrix, i);
    if (child && overlays.mKind(child) == AuditOverlayKind::Volume) volume = child;
  }
  if (volume) lines.push_back("First Volume: " + overlays.mLabel(volume));
}
