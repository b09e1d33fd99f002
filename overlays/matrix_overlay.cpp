/*
 * Lays volume overlays out as a grid of wells that is selected, moved, resized and deleted as one,
 * and offers the standard plates, a custom grid and the dialog that picks among them. A matrix
 * keeps its frame in front as child 0 and the wells behind it, the first well made at the highest
 * index; the index arithmetic rests on that order. Dragging the frame recentres the wells, and
 * resizing one well resizes the others. A busy flag keeps the matrix from answering changes it
 * makes itself, and the automatic fit is off while many wells move.
 */
#include "overlays/matrix_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "detection/lasso.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "overlays/free_hand_overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_record.h"
#include "overlays/overlay_visitors.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report_manager.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/window_list.h"
#include "window/windows/window_registry.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kMatrixAuditDeleted = "Overlays Deleted";
constexpr const char* kMatrixAuditMoved = "Overlays Moved";
constexpr const char* kMatrixAuditUngrouped = "Selected Volume Matrix Ungrouped";
constexpr const char* kMatrixCreatedSuffix = " volume matrix created";
constexpr const char* kUnableTitle = "Unable to perform operation.";
constexpr const char* kPixelsNotSquare = "Pixel dimensions are different in x and y";
// The builder tolerates pixels a hundredth from square; the plates and the
// custom grid compare the sizes to two decimals.
constexpr double kBuilderAspectTolerance = 0.01;
constexpr double kPlateSizeDecimals = 100;
// The custom grid keeps a tenth of the visible image free on every side,
// and its wells are 0.45 of the smaller pitch.
constexpr float kCustomMargin = 0.1f;
constexpr float kCustomWellFraction = 0.45f;
constexpr int32_t kCustomSingleInset = 10;

// A standard plate: rows x columns of wells of a size (real units, a
// circle's radius) whose centres fill a rectangle {top, left, right,
// bottom} in real units (0.1 mm).
struct PlateLayout {
  const char* name;
  uint16_t rows, columns;
  float well_size;
  float top, left, right, bottom;
};
// The centres are 90 units apart both ways, (1045 - 55) / 11 and (685 - 55) / 7, so circles of
// radius 35 leave 20 units between them.
constexpr PlateLayout kPlate96 = {"96 well", 8, 12, 35, 685, 55, 1045, 55};
// Half the pitch of the 96 well plate: (1090 - 55) / 23 = 45 and (730 - 55) / 15 = 45.
constexpr PlateLayout kPlate384 = {"384 well", 16, 24, 14, 730, 55, 1090, 55};
// The pitch is not whole here, 1057 / 47 being about 22.49, so well positions have to be computed
// in floating point and rounded one by one.
constexpr PlateLayout kPlate1536 = {"1536 well", 32, 48, 7, 752, 55, 1112, 55};

// Layouts round the product of index and step, not the step itself, so the error of one well is
// not added to the next.
int32_t rint32(double v) { return int32_t(std::lrint(v)); }

// Halves are cut off: a box from 10 to 15 has its centre at 12. Expects a normalised box.
CImagePoint box_centre(const CImageRect& b) {
  return CImagePoint(b.m_left + (b.m_right - b.m_left) / 2, b.m_bottom + (b.m_top - b.m_bottom) / 2);
}

// Puts the larger y on top and the smaller x on the left, so that the widths and heights taken
// from the result are not negative.
CImageRect normalised(const CImageRect& r) {
  return CImageRect(std::max(r.m_top, r.m_bottom), std::min(r.m_left, r.m_right), std::max(r.m_left, r.m_right),
                    std::min(r.m_top, r.m_bottom));
}

// Whether a vgc still belongs to an open window: a top-level one or a
// member of a window group.
bool context_live(const vgc* g) {
  // The pointer may outlive its window, so it is only compared with the contexts of open windows
  // and not read through.
  if (!g) return false;
  for (const Gvrwin* w : gfx_window_list(false))
    if (w->gc == g) return true;
  WindowListPtr members = gvrwin_list_all();
  if (members)
    for (const Gvrwin* w : *members)
      if (w && w->gc == g) return true;
  return false;
}

// Null when the overlay hangs under no root or the root has no container.
CVolumeReportManager* manager_of(const COverlay* overlay) {
  CRootOverlay* root = COverlayGetRoot(overlay);
  OverlayContainer* container = root ? root->mGetContainer() : nullptr;
  return container ? container->mGetManager() : nullptr;
}


// Sets a flag for a scope.
class FlagScope {
 public:
  // The old value comes back at the end, not false, so scopes on the same flag can be nested.
  explicit FlagScope(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
  ~FlagScope() { m_flag = m_was; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& m_flag;
  bool m_was;
};

// Null for a frame whose parent is not a matrix; the layout methods then do nothing.
CMatrixOverlay* matrix_of(const COverlay& frame) { return dynamic_cast<CMatrixOverlay*>(frame.mGetParent()); }

// The shape of the volume at a child position of the matrix, or null.
COverlay* well_shape_at(const CMatrixOverlay& matrix, int child) {
  auto* volume = dynamic_cast<CVolumeOverlay*>(matrix.mChildAt(child));
  return volume ? volume->mShape() : nullptr;
}

// Auto-fit of the matrix off for a scope; back on (one refit) at its end.
class NoAutoFit {
 public:
  explicit NoAutoFit(CMatrixOverlay* matrix) : m_matrix(matrix) {
    if (m_matrix) m_matrix->mSetAutoFit(false);
  }
  ~NoAutoFit() {
    // Turns the fit on whatever it was before, unlike FlagScope. An inner scope therefore ends the
    // quiet of an outer one, so keep further well moves out of the space between the two ends.
    if (m_matrix) m_matrix->mSetAutoFit(true);
  }
  NoAutoFit(const NoAutoFit&) = delete;
  NoAutoFit& operator=(const NoAutoFit&) = delete;

 private:
  CMatrixOverlay* m_matrix;
};

// The window area of the matrix before a frame drag, repainted with the
// area after it.
void invalidate_around(vgc* g, const CWindowRect& before, const CMatrixOverlay* matrix) {
  if (!g || !matrix) return;
  CWindowRect area = before;
  // The old area wipes wells that moved away and the new one paints them where they are now.
  area.mUnion(matrix->mGetWindowRect(g));
  vgi_invalidate_rect(g, area);
}

void refuse(const char* message, const char* detail, Gvrwin* window) {
  app_commands().mAlert(ALERT_ALERT, message, detail, window);
}

// Compares hundredths: 1.004 and 0.996 both round to 100 and pass, while 1.004 and 1.006 give 100
// and 101 and fail. Square pixels matter because a circle's radius is converted with the x size
// alone.
bool plate_pixels_square(vgc* g) {
  return std::lrint(g->view.image.size_x * kPlateSizeDecimals) == std::lrint(g->view.image.size_y * kPlateSizeDecimals);
}

CMatrixOverlay* build_plate(Gvrwin* window, int32_t shape, const PlateLayout& plate) {
  if (!window || !window->gc) return nullptr;
  vgc* g = window->gc;
  if (!plate_pixels_square(g)) {
    refuse(kUnableTitle, kPixelsNotSquare, window);
    return nullptr;
  }
  CRootOverlay* root = overlay_window_root(window);
  if (!root) return nullptr;
  CMatrixOverlay* matrix = nullptr;
  try {
    matrix = new CMatrixOverlay(root, g, CRealRect(plate.top, plate.left, plate.right, plate.bottom), plate.well_size,
                                plate.rows, plate.columns, true, shape);
  } catch (const CTLException&) {
    // The constructor throws on a bad shape or size, and the callers see that as a null result
    // like the other refusals.
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  // Written only once the matrix exists, so a failed build leaves no entry.
  auditMatrixCreated(window, plate.name, plate.rows, plate.columns, shape);
  return matrix;
}

}  // namespace

// ---------------------------------------------------------------------------
// Well frames

CWellFrame* COverlayGetWellFrame(COverlay* overlay) {
  if (!overlay) return nullptr;
  // The kind is checked before the cast, and null is let through above, so mFrame can pass in
  // whatever stands at child 0.
  if (overlay->mKind() != OverlayKind::RectWellFrame && overlay->mKind() != OverlayKind::LineWellFrame) return nullptr;
  return dynamic_cast<CWellFrame*>(overlay);
}

CRectWellFrame::CRectWellFrame(CCompositeOverlay* parent, const CImageRect& frame) : CRotatedRectOverlay(parent, frame) {}

CRectWellFrame::CRectWellFrame(const CRectWellFrame& source, CCompositeOverlay* parent)
    : CRotatedRectOverlay(source, parent) {}

COverlay* CRectWellFrame::mClone(CCompositeOverlay* parent) const { return new CRectWellFrame(*this, parent); }

COverlay* CRectWellFrame::mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const {
  auto* copy = new CRectWellFrame(*this, parent);
  // The copy still has the source's pixels; the frame is scaled and the angle handed over
  // unchanged. The wells are scaled by the matrix copy, not here.
  copy->mSetFrameAndAngle(mFrame().mScale(source, target), mAngle());
  return copy;
}

void CRectWellFrame::mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  CMatrixOverlay* matrix = matrix_of(*this);
  // Taken before the drag, because the wells are moved by mLayoutWells below and their old places
  // could not be found afterwards.
  const CWindowRect before = matrix && g ? matrix->mGetWindowRect(g) : CWindowRect();
  CRotatedRectOverlay::mDragResize(window, g, grab);
  mLayoutWells();
  invalidate_around(g, before, matrix);
}

void CRectWellFrame::mDragRotate(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  CMatrixOverlay* matrix = matrix_of(*this);
  const CWindowRect before = matrix && g ? matrix->mGetWindowRect(g) : CWindowRect();
  CRotatedRectOverlay::mDragRotate(window, g, grab);
  mLayoutWells();
  invalidate_around(g, before, matrix);
}

void CRectWellFrame::mDescribe(OverlaySave& record) const {
  CRotatedRectOverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_RECT_WELL_FRAME;
}

void CRectWellFrame::mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) {
  // The frame shows itself only while the matrix is in use: it must be selected and the pointer
  // must be on a handle.
  if (!g || !mIsSelected() || !mHitHandle(g, point)) return;
  m_hover = true;
  if (window) gvrwin_set_cursor(window, OVERLAY_CURSOR_HANDLE);
  vgi_set_color_checked(g, OVERLAY_COLOR_HOVERED);
  mOutline().mDraw(g);
}

int CRectWellFrame::mDraw(vgc* g) {
  // Drawing the frame paints nothing. It takes back the hover outline by marking that area for
  // repainting, once, since the flag is cleared first.
  if (!m_hover) return 0;
  m_hover = false;
  if (g) vgi_invalidate_image_rect_outline(g, mGetBounds());
  return 0;
}

void CRectWellFrame::mLayoutWells() {
  CMatrixOverlay* matrix = matrix_of(*this);
  if (!matrix) return;
  const int rows = matrix->mRows(), columns = matrix->mColumns();
  // Only a grid of two rows and two columns or more has a rectangle frame.
  if (rows < 2 || columns < 2 || matrix->mDirectChildCount() < rows * columns + 1) return;
  NoAutoFit fit(matrix);
  // Corner 2 carries the first well, corner 3 the last well of the first row and corner 0 the
  // first well of the last row. Using corners instead of the box keeps the layout right when the
  // frame is rotated.
  const CImagePoint c0 = mCorner(0), c2 = mCorner(2), c3 = mCorner(3);
  // The steps run between centres, so there is one fewer than there are wells. With 8 rows, corner
  // 0 at y 60 and corner 2 at y 690, the step is 630 / 7 = 90 and row 3 lies at 690 - 270 = 420.
  // The test above for two rows and columns also keeps these divisions from meeting zero.
  const double down_x = double(c2.m_x - c0.m_x) / (rows - 1), down_y = double(c2.m_y - c0.m_y) / (rows - 1);
  const double across_x = double(c3.m_x - c2.m_x) / (columns - 1), across_y = double(c3.m_y - c2.m_y) / (columns - 1);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j)
      if (COverlay* shape = well_shape_at(*matrix, columns * (rows - i) - j))
        shape->mCenterAt(c2.m_x - rint32(i * down_x) + rint32(j * across_x),
                         c2.m_y - rint32(i * down_y) + rint32(j * across_y));
}

CLineWellFrame::CLineWellFrame(CCompositeOverlay* parent, const CImagePoint& start, const CImagePoint& end)
    : CLineOverlay(parent, start, end) {}

CLineWellFrame::CLineWellFrame(const CLineWellFrame& source, CCompositeOverlay* parent) : CLineOverlay(source, parent) {}

CLineWellFrame::CLineWellFrame(CCompositeOverlay* parent, const OverlaySave& record) : CLineOverlay(parent, record) {}

COverlay* CLineWellFrame::mClone(CCompositeOverlay* parent) const { return new CLineWellFrame(*this, parent); }

COverlay* CLineWellFrame::mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const {
  auto* copy = new CLineWellFrame(*this, parent);
  // Setting the points also renews the box, which the copy took over in source pixels.
  copy->mSetPoints(mStart().mScale(source, target), mEnd().mScale(source, target));
  return copy;
}

void CLineWellFrame::mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) {
  CMatrixOverlay* matrix = matrix_of(*this);
  const CWindowRect before = matrix && g ? matrix->mGetWindowRect(g) : CWindowRect();
  CLineOverlay::mDragResize(window, g, grab);
  mLayoutWells();
  invalidate_around(g, before, matrix);
}

void CLineWellFrame::mDescribe(OverlaySave& record) const {
  CLineOverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_LINE_WELL_FRAME;
}

void CLineWellFrame::mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) {
  if (!g || !mIsSelected() || !mHitHandle(g, point)) return;
  // The flag tells the next mDraw that there is a highlight to remove.
  m_hover = true;
  if (window) gvrwin_set_cursor(window, OVERLAY_CURSOR_HANDLE);
  vgi_set_color_checked(g, OVERLAY_COLOR_HOVERED);
  CLineOverlay::mDrawShape(g);
}

int CLineWellFrame::mDraw(vgc* g) {
  if (!m_hover) return 0;
  m_hover = false;
  if (g) vgi_invalidate_rect(g, mGetWindowRect(g));
  return 0;
}

void CLineWellFrame::mLayoutWells() {
  CMatrixOverlay* matrix = matrix_of(*this);
  if (!matrix) return;
  // A line frame has one row or one column; the longer side gives the number of wells.
  const int n = matrix->mRows() >= 2 ? matrix->mRows() : matrix->mColumns();
  if (n < 1 || matrix->mDirectChildCount() < n + 1) return;
  NoAutoFit fit(matrix);
  // The first well made is the back child, number n.
  CImagePoint from = mStart(), to = mEnd();
  // Finds the end that belongs to the first well. In a single column the constructor starts the
  // line at the bottom but puts the first well at the top, so without the swap the wells would
  // change places on the first drag.
  if (const COverlay* first = well_shape_at(*matrix, n)) {
    const CImagePoint c = box_centre(first->mGetBounds());
    auto distance = [&c](const CImagePoint& p) {
      // Squared distances are enough for comparing, and 64 bits keep the squares of large pixel
      // differences from overflowing.
      const int64_t dx = int64_t(p.m_x) - c.m_x, dy = int64_t(p.m_y) - c.m_y;
      return dx * dx + dy * dy;
    };
    if (distance(to) < distance(from)) std::swap(from, to);
  }
  // A lone well has no gap to divide by and stays on the starting end. With four wells from y 300
  // to y 0 the step is -100, giving 300, 200, 100 and 0.
  const double step_x = n > 1 ? double(to.m_x - from.m_x) / (n - 1) : 0;
  const double step_y = n > 1 ? double(to.m_y - from.m_y) / (n - 1) : 0;
  for (int k = 0; k < n; ++k)
    if (COverlay* shape = well_shape_at(*matrix, n - k))
      shape->mCenterAt(from.m_x + rint32(k * step_x), from.m_y + rint32(k * step_y));
}

// ---------------------------------------------------------------------------
// The matrix

CMatrixOverlay::CMatrixOverlay(CCompositeOverlay* parent, vgc* g, const CRealRect& centres, float well_size,
                               uint16_t rows, uint16_t columns, bool select, int32_t shape)
    : CCompositeOverlay(parent), m_rows(rows), m_columns(columns), m_lastContext(g) {
  // Checked before anything else, since the pixel sizes used below are read from the context.
  if (!g) throw CTLException("CMatrixOverlay: no graphics context");
  if (rows < 1 || columns < 1 || rows > kMatrixMaxSide || columns > kMatrixMaxSide)
    throw CTLException("CMatrixOverlay: rows and columns run from 1 to 100");
  if (shape != MATRIX_SHAPE_CIRCLE && shape != MATRIX_SHAPE_RECTANGLE)
    throw CTLException("CMatrixOverlay: unknown well shape");
  // Holds for the rest of the constructor, the final selection included, so mOnChildrenChanged
  // ignores the wells as they arrive.
  FlagScope busy(m_busy);
  // Only circles use the well size; rectangles take theirs from the area and the number of wells.
  // The clamp keeps the radius inside the 16 bits that the circle takes.
  const long radius = std::lrint(double(well_size) * g->view.image.inverse_x);
  CLasso circle;
  circle.mMakeCircle(CImagePoint(0, 0), uint16_t(std::clamp(radius, 0L, long(UINT16_MAX))));
  {
    // The scopes end in reverse order before the selection: first the fit is turned on around the
    // finished children, then the batch closes.
    VolumeManagerBatch batch(manager_of(this));
    NoAutoFit fit(this);
    CImageRect r = normalised(CImageRect(centres, g->view.image));
    // Dividing the span of the centres by the number of wells, not by the number of gaps, keeps
    // neighbours apart: 991 pixels for 12 columns give 991 / 12 = 82, below the pitch of 990 / 11
    // = 90.
    CImageRect cell = normalised(CImageRect((r.m_top - r.m_bottom + 1) / rows, 0, (r.m_right - r.m_left + 1) / columns, 0));
    // A single row runs through the middle of the area, and its rectangles take their height from
    // their width: a cell from 0 to 40 has a half of 41 / 2 = 20 and becomes 40 high. A single
    // column does the same with the axes exchanged.
    if (rows == 1) {
      r.m_top = r.m_bottom = r.m_bottom + (r.m_top - r.m_bottom) / 2;
      const int32_t half = (cell.m_right - cell.m_left + 1) / 2, middle = box_centre(cell).m_y;
      cell.m_top = middle + half;
      cell.m_bottom = middle - half;
    } else if (columns == 1) {
      r.m_left = r.m_right = r.m_left + (r.m_right - r.m_left) / 2;
      const int32_t half = (cell.m_top - cell.m_bottom + 1) / 2, middle = box_centre(cell).m_x;
      cell.m_right = middle + half;
      cell.m_left = middle - half;
    }
    // One row or one column has no gaps, so its step is zero instead of a division by zero.
    const double column_step = columns > 1 ? double(r.m_right - r.m_left) / (columns - 1) : 0;
    const double row_step = rows > 1 ? double(r.m_top - r.m_bottom) / (rows - 1) : 0;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) {
        // Each new overlay is tied to the parent passed to it, so no pointer is kept here. Wells
        // are made row by row from the top left, which fixes the child numbers that mWell
        // computes.
        auto* volume = new CVolumeOverlay(this, g, nullptr);
        COverlay* well = shape == MATRIX_SHAPE_CIRCLE ? static_cast<COverlay*>(new CRoundOverlay(volume, circle))
                                                      : new CRotatedRectOverlay(volume, cell);
        well->mCenterAt(r.m_left + rint32(j * column_step), r.m_top - rint32(i * row_step));
      }
    // The frame has to be made last: that puts it in front, at child 0, where mFrame looks for it.
    if (rows == 1 || columns == 1)
      new CLineWellFrame(this, CImagePoint(r.m_left, r.m_bottom), CImagePoint(r.m_right, r.m_top));
    else
      new CRectWellFrame(this, r);
  }
  if (select) COverlaySelectAll(this, g);
}

// Busy until its records are read: the wells arriving change nothing.
CMatrixOverlay::CMatrixOverlay(CCompositeOverlay* parent, const OverlaySave& record)
    : CCompositeOverlay(parent), m_rows(uint16_t(record.start.x)), m_columns(uint16_t(record.start.y)), m_busy(true) {}

// Serves both kinds of copy: null coordinate systems for a plain clone, a source and a target for
// another image. The context and the reference shape are not taken over from the source.
CMatrixOverlay::CMatrixOverlay(const CMatrixOverlay& source, CCompositeOverlay* parent, const crd_system* from,
                               const crd_system* to)
    : CCompositeOverlay(source, parent), m_rows(source.m_rows), m_columns(source.m_columns) {
  {
    FlagScope busy(m_busy);
    VolumeManagerBatch batch(manager_of(this));
    source.mCopyChildrenInto(this, from, to);
  }
  // Comes after the block, so the fit is made once the children are all there.
  mSetAutoFit(true);
}

CMatrixOverlay::~CMatrixOverlay() = default;

COverlay* CMatrixOverlay::mClone(CCompositeOverlay* parent) const {
  return new CMatrixOverlay(*this, parent, nullptr, nullptr);
}

COverlay* CMatrixOverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const {
  return new CMatrixOverlay(*this, parent, &source, &target);
}

// Use this instead of m_lastContext itself, since the window may have been closed after the
// context was stored.
vgc* CMatrixOverlay::mLiveContext() const { return context_live(m_lastContext) ? m_lastContext : nullptr; }

void CMatrixOverlay::mSelect(vgc* g) {
  // A null context keeps the earlier one, which mOnChildSelected and mOnChildrenChanged may still
  // need for repainting.
  if (g) m_lastContext = g;
  COverlay::mSelect(nullptr);
}

COverlay* CMatrixOverlay::mDeselect() { return COverlay::mDeselect(); }

void CMatrixOverlay::mDescribe(OverlaySave& record) const {
  CCompositeOverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_MATRIX;
  // The grid size travels in the record's start point; the constructor that takes a record reads
  // it back from there.
  record.start.x = m_rows;
  record.start.y = m_columns;
}

// Sorts visitors by type before they reach the wells: some stop here, some treat the matrix as a
// whole and the rest go through to the children. Once a visitor reports m_groupDeleted this object
// may be gone, so no member may be used after that.
void CMatrixOverlay::mForEachModify(CForEachOverlay& visitor) {
  // Matrices and their wells are never aligned.
  if (dynamic_cast<CAlignSelected*>(&visitor)) return;
  if (dynamic_cast<CUngroupAllSelectedMatrix*>(&visitor)) {
    mSetAutoFit(false);
    CCompositeOverlay::mForEachModify(visitor);
    // A matrix that was not ungrouped fits its wells again.
    if (!visitor.m_groupDeleted) mSetAutoFit(true);
    return;
  }
  // A delete takes the matrix whole or leaves it whole.
  if (typeid(visitor) == typeid(CDeleteSelected)) {
    // An unselected matrix returns without showing its wells to the visitor, so a delete cannot
    // leave holes in the grid.
    if (!mIsSelected()) return;
    if (Wsitem* item = COverlayFindItem(this))
      overlay_audit_services().mAuditOverlay(item, kMatrixAuditDeleted, OVERLAY_AUDIT_CATEGORY, this);
    // Read before the call below, which may destroy this object on the spot. Only in that case is
    // the visitor told that the group is gone; a deletion that is merely marked leaves the matrix
    // in place for now.
    const bool at_once = !mIsVisiting();
    mDeleteOrMark();
    if (at_once) visitor.m_groupDeleted = true;
    return;
  }
  const bool translate = dynamic_cast<CTranslateSelected*>(&visitor) != nullptr;
  if (translate && mIsSelected())
    if (Wsitem* item = COverlayFindItem(this))
      overlay_audit_services().mAuditOverlay(item, kMatrixAuditMoved, OVERLAY_AUDIT_CATEGORY, this);
  // These visitors may change many wells in turn, so the fit waits until the last one is done.
  const bool refit_once = translate || dynamic_cast<CShowVolumeLabels*>(&visitor) != nullptr;
  if (refit_once) mSetAutoFit(false);
  CCompositeOverlay::mForEachModify(visitor);
  if (refit_once && !visitor.m_groupDeleted) mSetAutoFit(true);
}

void CMatrixOverlay::mOnChildSelected(COverlay*) {
  // Selecting one child selects the whole matrix. The flag stops the calls that come back here
  // while the others are being selected.
  if (mIsSelected() || m_selectingAll) return;
  FlagScope guard(m_selectingAll);
  COverlaySelectAll(this, mLiveContext());
}

// Spreads a new size from one well to all of them. It compares the changed shape with a remembered
// one, and when the size differs it resizes the wells, has the frame put them back on the grid and
// remembers the new shape.
void CMatrixOverlay::mOnChildrenChanged(COverlay* cause) {
  if (m_busy) return;
  auto* volume = dynamic_cast<CVolumeOverlay*>(cause);
  if (!volume || !volume->mShape()) return;
  const int wells = int(m_rows) * int(m_columns);
  // The count exceeds the number of wells once the frame is there too, so nothing is remembered
  // for an unfinished grid. The shape is taken from a different well, as the changed one already
  // has its new size. A matrix of one well finds no other and stops below.
  if (!m_reference && mDirectChildCount() > wells) {
    for (int i = 0; i < mDirectChildCount(); ++i) {
      auto* other = dynamic_cast<CVolumeOverlay*>(mChildAt(i));
      if (other && other != volume && other->mShape()) {
        m_reference.reset(other->mShape()->mClone(nullptr));
        break;
      }
    }
  }
  if (!m_reference) return;
  COverlay* changed = volume->mShape();
  const CImageRect& a = changed->mGetBounds();
  const CImageRect& b = m_reference->mGetBounds();
  // A pure move changes nothing else.
  if (a.m_right - a.m_left == b.m_right - b.m_left && a.m_top - a.m_bottom == b.m_top - b.m_bottom) return;
  vgc* g = mLiveContext();
  // Must be taken before the resize, or the parts the wells no longer cover would not be
  // repainted.
  const CWindowRect before = g ? mGetWindowRect(g) : CWindowRect();
  {
    // Resizing the wells reports further changes to this method; without the flag it would start
    // over for each of them.
    FlagScope busy(m_busy);
    NoAutoFit fit(this);
    CResizeAllWells resize(changed);
    mForEachModify(resize);
    if (CWellFrame* frame = mFrame()) frame->mLayoutWells();
  }
  // Replaced after the resize, so that the next change is measured against the size the wells have
  // now.
  m_reference.reset(changed->mClone(nullptr));
  if (g) {
    CWindowRect area = before;
    area.mUnion(mGetWindowRect(g));
    vgi_invalidate_rect_no_erase(g, area);
  }
}

void CMatrixOverlay::mUngroup() {
  CCompositeOverlay* parent = mGetParent();
  if (!parent) return;
  // Collected first, because handing a well to another parent changes the child list being walked.
  std::vector<CVolumeOverlay*> wells;
  for (int i = mDirectChildCount(); i-- > 0;)
    if (auto* volume = dynamic_cast<CVolumeOverlay*>(mChildAt(i))) wells.push_back(volume);
  // The back first, each to the front of the parent: the order holds.
  for (CVolumeOverlay* volume : wells) {
    volume->mSetParent(parent);
    if (COverlay* shape = volume->mShape()) shape->mDeselect();
  }
  // Takes the frame and the empty matrix away. The object may be gone after this, so it has to
  // stay the last step.
  mDeleteOrMark();
}

CWellFrame* CMatrixOverlay::mFrame() const { return COverlayGetWellFrame(mChildAt(0)); }

CVolumeOverlay* CMatrixOverlay::mWell(int row, int column) const {
  if (row < 0 || column < 0 || row >= m_rows || column >= m_columns) return nullptr;
  // Counts back from the highest index, where the first well is. With 8 rows and 12 columns, row 0
  // column 0 is child 96, row 0 column 11 is child 85 and row 7 column 11 is child 1.
  return dynamic_cast<CVolumeOverlay*>(mChildAt(int(m_columns) * (int(m_rows) - row) - column));
}

// Checks what the index arithmetic takes for granted: sides in range, one frame of the right kind
// at child 0 and volumes at the other places, with nothing left over.
bool CMatrixOverlay::mIsWellFormed() const {
  if (m_rows < 1 || m_columns < 1 || m_rows > kMatrixMaxSide || m_columns > kMatrixMaxSide) return false;
  const int wells = int(m_rows) * int(m_columns);
  if (mDirectChildCount() != wells + 1) return false;
  const COverlay* frame = mChildAt(0);
  const OverlayKind want = m_rows == 1 || m_columns == 1 ? OverlayKind::LineWellFrame : OverlayKind::RectWellFrame;
  if (!frame || frame->mKind() != want) return false;
  for (int i = 1; i <= wells; ++i) {
    const COverlay* child = mChildAt(i);
    if (!child || child->mKind() != OverlayKind::Volume) return false;
  }
  return true;
}

// Ends the busy state that the record constructor began. On false the matrix has been deleted and
// its children belong to the parent, so the caller must not use the pointer again.
bool matrix_settle_after_read(CMatrixOverlay* matrix) {
  if (!matrix) return false;
  if (matrix->mIsWellFormed()) {
    matrix->m_busy = false;
    return true;
  }
  CCompositeOverlay* parent = matrix->mGetParent();
  // A separate list, back child first, because moving and deleting children alters the matrix
  // while the loop runs.
  std::vector<COverlay*> children;
  for (int i = matrix->mDirectChildCount(); i-- > 0;)
    if (COverlay* child = matrix->mChildAt(i)) children.push_back(child);
  for (COverlay* child : children) {
    // With no parent to take them, the children stay where they are and the matrix is deleted with
    // them.
    if (!parent) break;
    // A frame outside its matrix is its plain kind.
    if (child->mKind() == OverlayKind::RectWellFrame) {
      // The frame's type depends on a matrix as its parent, so a plain overlay is made from its
      // geometry and the frame itself is deleted.
      COverlay* plain = new CRotatedRectOverlay(*static_cast<CRotatedRectOverlay*>(child), parent);
      plain->mSetColor(child->mGetColor());
      delete child;
    } else if (child->mKind() == OverlayKind::LineWellFrame) {
      COverlay* plain = new CLineOverlay(*static_cast<CLineOverlay*>(child), parent);
      plain->mSetColor(child->mGetColor());
      delete child;
    } else {
      child->mSetParent(parent);
    }
  }
  delete matrix;
  return false;
}

// ---------------------------------------------------------------------------
// Plates and custom grids

CMatrixOverlay* createMatrix96(Gvrwin* window, int32_t shape) { return build_plate(window, shape, kPlate96); }
CMatrixOverlay* createMatrix384(Gvrwin* window, int32_t shape) { return build_plate(window, shape, kPlate384); }
CMatrixOverlay* createMatrix1536(Gvrwin* window, int32_t shape) { return build_plate(window, shape, kPlate1536); }

// One row and one column give a bare shape without a matrix around it, which is why the result is
// the base type. Null stands for every refusal, and only the pixel check tells the user why.
COverlay* createCustomMatrix(Gvrwin* window, int32_t rows, int32_t columns, int32_t shape) {
  if (!window || !window->gc) return nullptr;
  vgc* g = window->gc;
  if (!plate_pixels_square(g)) {
    refuse(kUnableTitle, kPixelsNotSquare, window);
    return nullptr;
  }
  if (rows < 1 || columns < 1 || rows > kMatrixMaxSide || columns > kMatrixMaxSide) return nullptr;
  CRootOverlay* root = overlay_window_root(window);
  if (!root) return nullptr;
  const Imgbox& v = g->view.visible_image;
  try {
    if (rows == 1 && columns == 1) {
      CImageRect box = normalised(CImageRect(v.last.y, v.first.x, v.last.x, v.first.y));
      // A tenth of the span is cut from each side: a box from 0 to 200 shrinks to 20 to 180.
      const int32_t dx = (box.m_right - box.m_left) / kCustomSingleInset, dy = (box.m_top - box.m_bottom) / kCustomSingleInset;
      box = normalised(CImageRect(box.m_top - dy, box.m_left + dx, box.m_right - dx, box.m_bottom + dy));
      COverlay* made = nullptr;
      if (shape == MATRIX_SHAPE_RECTANGLE) {
        made = new CRotatedRectOverlay(root, box);
      } else if (shape == MATRIX_SHAPE_CIRCLE) {
        CLasso circle;
        // The shorter side decides, so the circle fits inside the box: 161 by 81 pixels give
        // min(80, 40) = 40.
        const int32_t radius = std::min((box.m_right - box.m_left + 1) / 2, (box.m_top - box.m_bottom + 1) / 2);
        circle.mMakeCircle(box_centre(box), uint16_t(std::clamp(radius, 0, int32_t(UINT16_MAX))));
        made = new CRoundOverlay(root, circle);
      }
      if (made) made->mSelect(g);
      return made;
    }
    const CRealPoint low(CImagePoint(v.first.x, v.first.y), g->view.image);
    // Both end pixels belong to the visible range, hence the added one.
    const CRealSize size(CImageSize(uint32_t(v.last.x - v.first.x + 1), uint32_t(v.last.y - v.first.y + 1)), g->view.image);
    const float inset_x = size.m_width * kCustomMargin, inset_y = size.m_height * kCustomMargin;
    CRealRect area(low.m_y + size.m_height - inset_y, low.m_x + inset_x, low.m_x + size.m_width - inset_x,
                   low.m_y + inset_y);
    // For a visible image of 1000 by 800 units the margins leave 800 by 640; 4 rows and 5 columns
    // then have a pitch of 160 both ways and a well size of 0.45 * 160 = 72.
    const float row_pitch = (area.m_top - area.m_bottom) / float(rows);
    const float column_pitch = (area.m_right - area.m_left) / float(columns);
    const float well = kCustomWellFraction * std::min(row_pitch, column_pitch);
    // The matrix wants the area of the centres, so the edges move in by one well size and the
    // outer circles just reach the margin. In the example 656 by 496 remains, and the columns are
    // 656 / 4 = 164 apart, leaving 20 between circles of radius 72.
    area = CRealRect(area.m_top - well, area.m_left + well, area.m_right - well, area.m_bottom + well).mNormalized();
    auto* matrix = new CMatrixOverlay(root, g, area, well, uint16_t(rows), uint16_t(columns), true, shape);
    auditMatrixCreated(window, (std::to_string(rows * columns) + " well").c_str(), rows, columns, shape);
    return matrix;
  } catch (const CTLException&) {
  } catch (const std::exception&) {
  }
  return nullptr;
}

void auditMatrixCreated(Gvrwin* window, const char* plate, int32_t rows, int32_t columns, int32_t shape) {
  // A window without an item has no audit trail to write to, and the matrix stands without an
  // entry.
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  if (!item) return;
  const WsAuditDetails details = {
      "Rows: " + std::to_string(rows) + " Columns: " + std::to_string(columns),
      std::string("Shape: ") + (shape == MATRIX_SHAPE_RECTANGLE ? "Rectangle" : "Circle"),
  };
  item->mAuditEntry((std::string(plate ? plate : "") + kMatrixCreatedSuffix).c_str(), OVERLAY_AUDIT_CATEGORY, details);
}

// ---------------------------------------------------------------------------
// The commands

int showMatrixBuilder(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  if (!window || !window->gc) return -1;
  const double sx = window->gc->view.image.size_x, sy = window->gc->view.image.size_y;
  // The tolerance is relative to the larger size. The plates test again in their own way: 1.000
  // and 1.008 pass here but round to 100 and 101 there, so the dialog can open and the plate still
  // be refused.
  if (std::fabs(sx - sy) > kBuilderAspectTolerance * std::max(sx, sy)) {
    refuse(kUnableTitle, kPixelsNotSquare, window);
    return 0;
  }
  CMatrixBuilderDialog dialog(window);
  dialog.mRun();
  // Runs after the dialog has closed, whether or not a matrix was built.
  skel_expose_all(window);
  return 0;
}

int ungroupSelectedMatrices(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  if (!window) return -1;
  try {
    // The hook may be unset. An answer of 0 means go ahead; anything else leaves the overlays
    // untouched.
    auto ask = toolkit_dialog_hooks().ask_yes_no;
    // Without the question nothing is ungrouped unasked.
    if (!ask || ask("Warning, Operation cannot be undone", "You may want to save your image first.\n Proceed with ungroup ?",
                    window) != 0)
      return 0;
    if (CRootOverlay* root = overlay_window_root(window)) {
      CUngroupAllSelectedMatrix ungroup;
      root->mForEachModify(ungroup);
      // The container is told once, after the visitor has gone through all overlays.
      if (OverlayContainer* container = root->mGetContainer()) container->mNotifyChanged();
    }
    if (Wsitem* item = gvrwin_slot_item(window)) item->mAuditEntry(kMatrixAuditUngrouped, OVERLAY_AUDIT_CATEGORY, {});
    skel_expose_all(window);
  } catch (const CTLException&) {
  } catch (const std::exception&) {
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The builder dialog

namespace {

constexpr int32_t kFrameType = PDT_FRAME;
constexpr int32_t kLabelType = 10;
constexpr int32_t kFieldType = 16;
// Buttons that look like radio buttons.
constexpr int32_t kRadioType = 28;
constexpr int32_t kPushType = PDT_PUSH_BUTTON;
constexpr int32_t kNextRow = -1;
constexpr int32_t kSameRow = -2;
constexpr int32_t kFieldChars = 3;
enum : int16_t {
  kDialogFrame = 100, kArrayFrame = 120, kArrayLabel = 121, kRowsLabel = 122, kColumnsLabel = 123,
  kShapeFrame = 124, kShapeLabel = 125,
};
using MB = CMatrixBuilderDialog;

// Each element starts with a row that names it, and the PD_SAME rows after it add to that element.
// Parents come before their children: the two choice frames and the buttons hang on the dialog
// frame, the choices on their own frame. The PD_END row closes the table.
panel_desc_row g_builder_rows[] = {
    {kDialogFrame, PD_TYPE, kFrameType, nullptr},
    {kArrayFrame, PD_TYPE, kFrameType, nullptr},
    {PD_SAME, PD_PARENT, kDialogFrame, nullptr},
    {kArrayLabel, PD_TYPE, kLabelType, nullptr},
    {PD_SAME, PD_TEXT, 0, "Array Type"},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {MB::k96, PD_TYPE, kRadioType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "96 wells"},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {MB::k384, PD_TYPE, kRadioType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "384 wells"},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {MB::k1536, PD_TYPE, kRadioType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "1536 wells"},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {MB::kCustom, PD_TYPE, kRadioType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "rows x cols"},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {kRowsLabel, PD_TYPE, kLabelType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "rows:"},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {MB::kRows, PD_TYPE, kFieldType, nullptr},
    {PD_SAME, PD_ROW, kSameRow, nullptr},
    {PD_SAME, PD_TEXT, 0, ""},
    {PD_SAME, PD_VISIBLE_CHARS, kFieldChars, nullptr},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {kColumnsLabel, PD_TYPE, kLabelType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "cols:"},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {MB::kColumns, PD_TYPE, kFieldType, nullptr},
    {PD_SAME, PD_ROW, kSameRow, nullptr},
    {PD_SAME, PD_TEXT, 0, ""},
    {PD_SAME, PD_VISIBLE_CHARS, kFieldChars, nullptr},
    {PD_SAME, PD_PARENT, kArrayFrame, nullptr},
    {kShapeFrame, PD_TYPE, kFrameType, nullptr},
    {PD_SAME, PD_ROW, kSameRow, nullptr},
    {PD_SAME, PD_PARENT, kDialogFrame, nullptr},
    {kShapeLabel, PD_TYPE, kLabelType, nullptr},
    {PD_SAME, PD_TEXT, 0, "Well Shape"},
    {PD_SAME, PD_PARENT, kShapeFrame, nullptr},
    {MB::kCircular, PD_TYPE, kRadioType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "circular"},
    {PD_SAME, PD_PARENT, kShapeFrame, nullptr},
    {MB::kRectangular, PD_TYPE, kRadioType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "rectangular"},
    {PD_SAME, PD_PARENT, kShapeFrame, nullptr},
    {MB::kOk, PD_TYPE, kPushType, nullptr},
    {PD_SAME, PD_ROW, kNextRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "OK"},
    {PD_SAME, PD_PARENT, kDialogFrame, nullptr},
    {MB::kCancel, PD_TYPE, kPushType, nullptr},
    {PD_SAME, PD_ROW, kSameRow, nullptr},
    {PD_SAME, PD_TEXT, 0, "Cancel"},
    {PD_SAME, PD_PARENT, kDialogFrame, nullptr},
    {0, PD_END, 0, nullptr},
};
panel_desc g_builder_desc{g_builder_rows, static_cast<int32_t>(std::size(g_builder_rows))};

// Ties the pointer to a scope, so it is put back on every way out of the build.
struct BusyCursor {
  BusyCursor() { vgi_busy_cursor(); }
  ~BusyCursor() { vgi_pop_cursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// The integer a field holds, or 0 when it holds none.
int32_t field_value(const char* text) { return int32_t(std::strtol(text, nullptr, 10)); }

}  // namespace

CMatrixBuilderDialog::CMatrixBuilderDialog(Gvrwin* window) : CModalPanel(&g_builder_desc, 0), m_window(window) {}

void CMatrixBuilderDialog::mPrepareDesc(panel_desc* description, int32_t* extra) {
  CModalPanel::mPrepareDesc(description, extra);
  // Emptied on each preparation, so that numbers from an earlier run do not show up again. The
  // buffers are members because mValidate also reads them when it finds no field.
  m_rows[0] = m_columns[0] = '\0';
  panel_desc_set_text_value(description, kRows, m_rows, int32_t(sizeof m_rows));
  panel_desc_set_text_value(description, kColumns, m_columns, int32_t(sizeof m_columns));
}

void CMatrixBuilderDialog::mAfterCreate(pnl* panel) { panel_set_title(panel, "Build Matrix Volume"); }

void CMatrixBuilderDialog::mAfterOpen(pnl* panel) {
  // The opening state has to agree with mHandleEvent: the number fields are enabled only while the
  // custom choice is on.
  panel_set_element_on(panel, k96, true, true, true);
  panel_set_element_on(panel, kCircular, true, true, true);
  panel_disable_element(panel, kRows);
  panel_disable_element(panel, kColumns);
}

// Stops at the first bad field, clears it and moves the focus there. The values are stored one at
// a time, so after a false result the pair may be half new and must not be used.
bool CMatrixBuilderDialog::mValidate(pnl* panel) {
  struct Field {
    int32_t ident;
    char* text;
    int32_t* value;
    const char* alert;
  } fields[] = {
      {kRows, m_rows, &m_rowsValue, "Rows should be an integer value between 1 and 100"},
      {kColumns, m_columns, &m_columnsValue, "Cols should be an integer value between 1 and 100"},
  };
  for (const Field& f : fields) {
    // What the field shows is what was typed.
    pel* field = panel ? pnl_find(panel, f.ident) : nullptr;
    // Reading stops at the first character that is no digit, so "12x" counts as 12, while an empty
    // field or letters give 0 and fail the range test.
    const int32_t v = field_value(field && field->text ? field->text : f.text);
    if (v < 1 || v > kMatrixMaxSide) {
      app_commands().mAlert(ALERT_ALERT, f.alert, nullptr, m_window);
      f.text[0] = '\0';
      if (field) {
        field->mSetText("");
        panel_redraw_element(panel, f.ident);
        panel_set_focus(panel, field);
      }
      return false;
    }
    *f.value = v;
  }
  return true;
}

// True means that the panel has been closed, not that a matrix was made; the builders may still
// refuse. False leaves the dialog open for a correction.
bool CMatrixBuilderDialog::mBuild(pnl* panel) {
  // The choices are read before panel_close, since they live in the panel's elements.
  const int32_t shape = panel_element_is_on(panel, kCircular) ? MATRIX_SHAPE_CIRCLE : MATRIX_SHAPE_RECTANGLE;
  Gvrwin* window = m_window;
  if (panel_element_is_on(panel, kCustom)) {
    // Validation comes before closing, because a bad number needs the field to still be there.
    if (!mValidate(panel)) return false;
    panel_close(panel);
    BusyCursor busy;
    createCustomMatrix(window, m_rowsValue, m_columnsValue, shape);
    return true;
  }
  // The choice is turned into a function first and called after the panel is closed. With neither
  // of the larger plates on, the 96 well plate is built.
  CMatrixOverlay* (*plate)(Gvrwin*, int32_t) = panel_element_is_on(panel, k384)    ? &createMatrix384
                                               : panel_element_is_on(panel, k1536) ? &createMatrix1536
                                                                                   : &createMatrix96;
  panel_close(panel);
  plate(window, shape);
  return true;
}

// Returns 1 once the panel has been closed and 0 while the dialog goes on.
int CMatrixBuilderDialog::mHandleEvent(pnl* panel) {
  const ControlEvent& e = panel->frames[0];
  if (e.kind == CE_QUIT) {
    panel_close(panel);
    return 1;
  }
  // Return in a number field only checks the numbers; it does not build.
  if (e.kind == CE_TEXT_RETURN && (e.ident == kRows || e.ident == kColumns)) {
    mValidate(panel);
    return 0;
  }
  if (e.kind != CE_ACTION) return 0;
  // One choice of each frame is on: the one chosen.
  static constexpr int32_t kArrayChoices[] = {k96, k384, k1536, kCustom};
  static constexpr int32_t kShapeChoices[] = {kCircular, kRectangular};
  // These buttons do not exclude one another by themselves, so each choice sets its whole group,
  // turning the others off.
  auto choose = [panel](int32_t chosen, const auto& group) {
    for (int32_t ident : group) panel_set_element_on(panel, ident, ident == chosen, true, false);
  };
  switch (e.ident) {
    case k96:
    case k384:
    case k1536:
      choose(e.ident, kArrayChoices);
      panel_disable_element(panel, kRows);
      panel_disable_element(panel, kColumns);
      return 0;
    case kCustom:
      choose(e.ident, kArrayChoices);
      panel_enable_element(panel, kRows);
      panel_enable_element(panel, kColumns);
      return 0;
    case kCircular:
    case kRectangular: choose(e.ident, kShapeChoices); return 0;
    case kCancel: panel_close(panel); return 1;
    // Failed validation keeps the dialog running with the focus in the field to correct.
    case kOk: return mBuild(panel) ? 1 : 0;
    default: return 0;
  }
}
