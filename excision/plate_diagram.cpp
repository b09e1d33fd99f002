/*
 * Draws a plate as a grid of round wells and lets the pointer query and flip them. One geometry,
 * taken from the drawing area, the text size and the plate's rows and columns, serves both drawing
 * and hit testing, so each event measures again before it uses well positions. A well's state
 * comes from two sources: the plate's used map and its text, where a used well with a text holds a
 * cut and one without is skipped or reserved. The modal panel lets the diagram edit a working
 * copy, which reaches the caller's entry only through Done.
 */
#include "excision/plate_diagram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/date_time.h"
#include "panels/panel_builder.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {

// Proportions of the grid.
constexpr double kRowLabelChars = 1.5;
// The factors are relative: OfCell ones multiply the cell width, OfRadius ones the well radius,
// Chars ones the character width, and the label drop and lift the text height.
constexpr double kRadiusOfCell = 0.35;
constexpr double kUsedRingOfRadius = 0.7;
constexpr double kFreeDiscOfRadius = 0.5;
constexpr double kRowLabelShiftChars = 1.3;
constexpr double kRowLabelDrop = 0.4;
constexpr double kColumnLabelLift = 0.2;
constexpr double kCornerOfCell = 0.3;
constexpr int kThickLine = 3;
constexpr int kThinLine = 1;
// Colour tags.
constexpr int kBackground = 239;
constexpr int kWellEdge = 215;
constexpr int kCutWell = 207;
// Serves twice: for the ring of a used well without a text, and for the disc in a free well of a
// plate not in use.
constexpr int kSkippedWell = 205;
constexpr int kNoEntryFill = 234;
constexpr int kOutline = 201;
constexpr int kCornerFill = 234;
constexpr const char* kMeasureText = "0";
constexpr char kWellSeparator = ',';
constexpr int kAreaRowMode = ROW_NEW;
constexpr int kRubberBandCursor = 0;
constexpr int kDiagramButtonGroup = 1;

// Rounds to the nearest pixel, halves away from zero (16.5 gives 17, -16.5 gives -17), where a
// plain cast would pull every coordinate towards zero.
int rounded(double v) { return int(std::lround(v)); }

// Shared edges count as meeting: a box ending at x = 17 meets one starting there. Both boxes need
// first as their lower corner on each axis.
bool boxes_meet(const Imgbox& a, const Imgbox& b) {
  return a.first.x <= b.last.x && b.first.x <= a.last.x && a.first.y <= b.last.y && b.first.y <= a.last.y;
}

bool box_holds(const Imgbox& b, const Imgloc& p) {
  return p.x >= b.first.x && p.x <= b.last.x && p.y >= b.first.y && p.y <= b.last.y;
}

}  // namespace

// With an area of 396 by 300, characters 8 wide, text 12 high and a plate of 8 rows by 12 columns,
// a cell is (396 - 12) / 12 = 32 wide and (300 - 12) / 8 = 36 high, and the radius is 0.35 * 32 =
// 11.2.
MtpDiagramGeometry MtpDiagramGeometry::sFor(const Imgbox& area, double charWidth, double textHeight,
                                            const CMicroTiterPlate* plate) {
  MtpDiagramGeometry g;
  g.area = area;
  g.charWidth = charWidth;
  g.textHeight = textHeight;
  // Leaving here avoids dividing by zero rows or columns; the cells stay 0 and the radius 1.
  if (!plate || plate->mGetRowCount() <= 0 || plate->mGetColumnCount() <= 0) return g;
  const double width = area.last.x - area.first.x;
  const double height = area.last.y - area.first.y;
  g.cellWidth = (width - kRowLabelChars * charWidth) / plate->mGetColumnCount();
  g.cellHeight = (height - textHeight) / plate->mGetRowCount();
  g.radius = kRadiusOfCell * g.cellWidth;
  return g;
}

// y counts up, so row 0 is measured down from the top edge, below the strip for the column
// numbers. In the example of 396 by 300, well (0, 0) is centred at x = 12 + 16 = 28 and y = 300 -
// 12 - 18 = 270.
Imgloc MtpDiagramGeometry::mCentre(int row, int column) const {
  return {rounded(area.first.x + kRowLabelChars * charWidth + (column + 0.5) * cellWidth),
          rounded(area.last.y - textHeight - (row + 0.5) * cellHeight)};
}

// The square around the circle, so a point in its corners hits the well although it lies outside
// the drawn ring.
Imgbox MtpDiagramGeometry::mWellBox(int row, int column) const {
  const Imgloc c = mCentre(row, column);
  const int r = rounded(radius);
  return {{c.x - r, c.y - r}, {c.x + r, c.y + r}};
}

int mtp_diagram_well_at(const CMicroTiterPlate& plate, const MtpDiagramGeometry& geometry, const Imgloc& point) {
  for (int well = 0; well < plate.mGetWellCount(); ++well)
    if (box_holds(geometry.mWellBox(plate.mGetWellRow(well), plate.mGetWellColumn(well)), point)) return well;
  return -1;
}

std::string mtp_diagram_well_info(const CAmbrovaPlate& entry, int well) {
  // The range check must precede the 16-bit casts: index 65536 would otherwise be looked up as
  // well 0.
  if (well < 0 || !entry.mHasWell(well)) return {};
  std::string text = "Well " + entry.mGetWellName(well, kWellSeparator);
  const std::string& cut = entry.mGetWellText(uint16_t(well));
  // The used map is asked first, so a free well reads as available even if it has a text.
  if (!entry.mIsWellUsed(well)) text += "  Available";
  else if (!cut.empty()) text += "  contains cut from " + cut;
  else text += "  Reserved";
  // The fixed part before a cut's text, as in "Well A,01  contains cut from ", takes 29
  // characters, which leaves 41 for the text itself.
  if (text.size() > std::size_t(CMicroTiterPlateDiagram::kInfoChars)) text.resize(CMicroTiterPlateDiagram::kInfoChars);
  return text;
}

CMicroTiterPlateDiagram::CMicroTiterPlateDiagram(CPanel* panel, int32_t firstIdent, int width, int height,
                                                 bool editable)
    : CPanelComponent(panel, firstIdent), m_width(width), m_height(height), m_editable(editable) {
  // The first ident itself goes to no control: from 200, the frame is 201, the area 202 and the
  // information field 203, which is the last.
  m_lastIdent = firstIdent + kIdents - 1;
}

void CMicroTiterPlateDiagram::mBuildControls(PanelBuilder& builder, int rowMode) {
  PanelBuilder frame = builder.mAddFrame(m_firstIdent + kFrame, rowMode);
  frame.mAddDrawingArea(m_firstIdent + kArea, kAreaRowMode, m_width, m_height);
  frame.mAddTextField(m_firstIdent + kInfo, ROW_NEW, m_info, int(sizeof m_info), kInfoChars, true, false, false);
  // One handler serves both drawing and pointer events; it gets this diagram back as the entry's
  // owner.
  m_panel->mSetControlDrawCallback(m_firstIdent + kArea, &CMicroTiterPlateDiagram::sHandleEvent, this, 0);
  m_panel->mSetControlEventCallback(m_firstIdent + kArea, &CMicroTiterPlateDiagram::sHandleEvent, this, 0);
}

// Neither redraws nor measures; the caller keeps the entry alive while it is shown and calls
// mUpdate to show the change.
void CMicroTiterPlateDiagram::mSetPlate(CAmbrovaPlate* entry) {
  m_entry = entry;
  m_modified = false;
}

int CMicroTiterPlateDiagram::mUpdate() {
  if (!m_panel || !m_panel->mGetRecord()) return 0;
  m_panel->mRedrawControlWindow(m_firstIdent + kArea);
  if (pel* e = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + kInfo)) e->mSetText(m_info);
  m_panel->mRefreshControl(m_firstIdent + kInfo, false);
  return 0;
}

void CMicroTiterPlateDiagram::mSetInfo(const std::string& text) {
  // The text is kept even before the panel has a record, so mBuildControls or a later mUpdate can
  // still show it.
  std::snprintf(m_info, sizeof m_info, "%s", text.c_str());
  if (!m_panel || !m_panel->mGetRecord()) return;
  if (pel* e = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + kInfo)) e->mSetText(m_info);
  m_panel->mRefreshControl(m_firstIdent + kInfo, false);
}

void CMicroTiterPlateDiagram::mPointAt(const Imgloc& point) {
  mSetInfo(m_entry ? mtp_diagram_well_info(*m_entry, mtp_diagram_well_at(*m_entry, m_geometry, point)) : "");
}

bool CMicroTiterPlateDiagram::mToggleAt(const Imgloc& point) {
  // mEditable also checks that there is an entry, which the lines below dereference.
  if (!mEditable()) return false;
  const int well = mtp_diagram_well_at(*m_entry, m_geometry, point);
  if (well < 0) return false;
  // The text, not the used flag, locks a well; a skipped well has no text and can therefore be
  // freed again.
  if (!m_entry->mGetWellText(uint16_t(well)).empty()) {
    app_commands().mBeep();
    return false;
  }
  if (m_entry->mIsWellUsed(well)) m_entry->mFreeWell(well);
  else m_entry->mSetWellUsed(well);
  m_modified = true;
  return true;
}

// Each well flips on its own rather than all taking one state: a box over three free and two
// skipped wells leaves two free and three skipped. Wells with a text are passed over without a
// beep.
int CMicroTiterPlateDiagram::mToggleBox(const Imgbox& box) {
  if (!mEditable()) return 0;
  int flipped = 0;
  for (int well = 0; well < m_entry->mGetWellCount(); ++well) {
    if (!m_entry->mGetWellText(uint16_t(well)).empty()) continue;
    if (!boxes_meet(box, m_geometry.mWellBox(m_entry->mGetWellRow(well), m_entry->mGetWellColumn(well)))) continue;
    if (m_entry->mIsWellUsed(well)) m_entry->mFreeWell(well);
    else m_entry->mSetWellUsed(well);
    ++flipped;
  }
  if (flipped) m_modified = true;
  return flipped;
}

void CMicroTiterPlateDiagram::mMeasure(vgc* g) {
  m_geometry = MtpDiagramGeometry::sFor(g->drawable_box, vgi_text_width(g, kMeasureText),
                                        vgi_text_height(g, kMeasureText), m_entry);
}

int CMicroTiterPlateDiagram::sHandleEvent(PanelEvent* event, HandlerEntry* entry) {
  auto* diagram = entry ? static_cast<CMicroTiterPlateDiagram*>(entry->owner) : nullptr;
  // Pointer events come without a drawing context: the window's own serves.
  vgc* g = event ? (event->gc ? event->gc : event->window ? event->window->gc : nullptr) : nullptr;
  if (!diagram || !g) return HANDLER_GO_ON;
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE: diagram->mDraw(g, true); break;
    case PE_MOTION:
      diagram->mMeasure(g);
      diagram->mPointAt({event->x, event->y});
      break;
    case PE_BUTTON_PRESS: {
      if (!diagram->mEditable()) break;
      diagram->mMeasure(g);
      Imgbox box{};
      const Imgloc start{event->x, event->y};
      // A result of 0 delivers a dragged box, -2 is handled as a click at the start point, and
      // other results change no well. The diagram is redrawn in every case.
      const int band = vgi_rubber_band(event->window, g, &box, start, kRubberBandCursor, false);
      if (band == 0) diagram->mToggleBox(box);
      else if (band == -2) diagram->mToggleAt(start);
      diagram->mDraw(g, true);
      break;
    }
    default: break;
  }
  return HANDLER_GO_ON;
}

void CMicroTiterPlateDiagram::mDraw(vgc* g, bool clear) {
  mMeasure(g);
  const Imgbox& a = g->drawable_box;
  // Without an entry the area is only filled, and the geometry just measured has no cells.
  if (!m_entry) {
    const vgc_color saved = vgi_set_color(g, kNoEntryFill);
    vgi_fill_rect_r(g, a);
    vgi_restore_color(g, saved);
    return;
  }
  const MtpDiagramGeometry& geo = m_geometry;
  const vgc_color saved = vgi_set_color(g, kBackground);
  if (clear) vgi_fill_rect_r(g, a);
  const int r = rounded(geo.radius);
  for (int well = 0; well < m_entry->mGetWellCount(); ++well) {
    // Uses the same centres as the hit boxes, so what is drawn and what the pointer finds agree.
    const Imgloc c = geo.mCentre(m_entry->mGetWellRow(well), m_entry->mGetWellColumn(well));
    vgi_set_color(g, kBackground);
    vgi_set_line_width(g, kThickLine);
    vgi_circle(g, c.x, c.y, r);
    vgi_set_color(g, kWellEdge);
    vgi_set_line_width(g, kThinLine);
    vgi_circle(g, c.x, c.y, r);
    if (m_entry->mIsWellUsed(well)) {
      vgi_set_color(g, m_entry->mGetWellText(uint16_t(well)).empty() ? kSkippedWell : kCutWell);
      vgi_set_line_width(g, kThickLine);
      vgi_circle(g, c.x, c.y, rounded(kUsedRingOfRadius * geo.radius));
      // Back to the thin line, because restoring the colour at the end leaves the width alone and
      // the frame and corner marks are drawn with it.
      vgi_set_line_width(g, kThinLine);
    } else if (!m_entry->m_inUse) {
      vgi_set_color(g, kSkippedWell);
      vgi_fill_circle(g, c.x, c.y, rounded(kFreeDiscOfRadius * geo.radius));
    }
  }
  vgi_set_color(g, kWellEdge);
  const double w = geo.charWidth, h = geo.textHeight;
  // Row letters start 1.3 characters left of the first column's circles, level with their centres
  // less 0.4 of the text height. Column numbers start one character left of the centre, which
  // centres two digits, and 0.2 of the text height above the top circles.
  for (int row = 0; row < m_entry->mGetRowCount(); ++row)
    vgi_text(g, rounded(a.first.x + kRowLabelChars * w + 0.5 * geo.cellWidth - kRowLabelShiftChars * w - geo.radius),
             rounded(geo.mCentre(row, 0).y - kRowLabelDrop * h), mtp_row_name(row).c_str());
  for (int column = 0; column < m_entry->mGetColumnCount(); ++column)
    vgi_text(g, rounded(geo.mCentre(0, column).x - w),
             rounded(a.last.y - h - 0.5 * geo.cellHeight + kColumnLabelLift * h + geo.radius),
             mtp_column_name(column).c_str());
  vgi_set_color(g, kOutline);
  vgi_rect_r(g, a);
  // The corner marks show where the plate's first well is.
  const int leg = rounded(kCornerOfCell * geo.cellWidth);
  const bool left = m_entry->mGetType() != MTP_TYPE_384_WELL;
  const int x = left ? a.first.x : a.last.x;
  const int dx = left ? leg : -leg;
  // A triangle at the bottom and one at the top of the chosen side; dx and dy turn the legs
  // inward. With cells 32 wide a leg is 9.6, rounded to 10.
  for (const int y : {a.first.y, a.last.y}) {
    const int dy = y == a.first.y ? leg : -leg;
    const Imgloc corner[3] = {{x, y}, {x + dx, y}, {x, y + dy}};
    vgi_set_color(g, kCornerFill);
    vgi_fill_polygon(g, corner, 3);
    vgi_set_color(g, kOutline);
    // The polyline needs the first corner repeated to close the outline.
    const Imgloc closed[4] = {corner[0], corner[1], corner[2], corner[0]};
    vgi_polyline(g, 4, closed);
  }
  vgi_restore_color(g, saved);
}

// A null entry gives an empty plate not in use, so nothing can be flipped. The diagram points at
// the member copy, never at the caller's entry.
CMicroTiterPlateDiagramPanel::CMicroTiterPlateDiagramPanel(CAmbrovaPlate* entry, bool editable)
    : m_entry(entry),
      m_copy(entry ? *entry : CAmbrovaPlate()),
      m_editable(editable),
      m_diagram(this, MTPD_DIAGRAM, kWidth, kHeight, editable) {
  m_diagram.mSetPlate(&m_copy);
}

void CMicroTiterPlateDiagramPanel::mBuildControls() {
  PanelBuilder root(this);
  if (m_editable) root.mAddLabel(MTPD_INSTRUCTION, ROW_NEW, kInstruction);
  m_diagram.mBuildControls(root, ROW_NEW);
  PanelBuilder buttons = root.mAddFrame(MTPD_BUTTONS, ROW_NEW);
  buttons.mAddButton(MTPD_DONE, ROW_NEW, "Done", kDiagramButtonGroup);
  buttons.mAddCancelButton(MTPD_CANCEL, ROW_SAME, kDiagramButtonGroup, 0);
  mSetCancelControl(MTPD_CANCEL);
}

void CMicroTiterPlateDiagramPanel::mAfterBuild() { mSetTitle(m_copy.mGetName()); }

int CMicroTiterPlateDiagramPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case MTPD_DONE:
      // The whole entry is overwritten, whether or not a well was flipped. A read-only panel
      // writes nothing yet also returns the Done result, so that result alone does not prove a
      // change.
      if (m_editable && m_entry) *m_entry = m_copy;
      mSetModalResult(kMtpDiagramDone);
      return PANEL_END_MODAL;
    case MTPD_CANCEL: mSetModalResult(kMtpDiagramCancelled); return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

// The result is never empty, so a used well labelled with it is drawn as holding a cut and cannot
// be flipped.
std::string mtp_cut_well_note(const std::string& ssp, int32_t runSerial, uint32_t cutClock) {
  return "SSP " + ssp + "  Run " + std::to_string(runSerial) + "  Cut date " + tm_format(cutClock, TM_DATE_DMY_NAME);
}
