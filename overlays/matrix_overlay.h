// Matrices of wells: a grid of rows x columns volume overlays laid over an
// image of a microtiter plate or a dot blot, held together by a matrix
// group and placed by a well frame (a rectangle, or for a single row or
// column a line) whose corners or end points fix where the wells lie; the
// standard plates, the custom grids and their dialog, and ungrouping.
//
// A matrix's children run from the front: child 0 is the frame (added
// last), and well (i, j) (row i from the top, column j from the left,
// created row by row) is child columns x (rows - i) - j.
#pragma once
#include <cstdint>
#include <memory>

#include "overlays/line_overlay.h"
#include "overlays/modal_panels.h"
#include "overlays/overlay.h"
#include "overlays/shape_overlays.h"

class CVolumeOverlay;
struct CommandRecord;

// Well shapes.
enum : int32_t {
  MATRIX_SHAPE_CIRCLE = 0,
  MATRIX_SHAPE_RECTANGLE = 1,
};
// Rows and columns of a matrix run from 1 to this.
constexpr int32_t kMatrixMaxSide = 100;

class CMatrixOverlay;

// What a well frame adds to its shape: it places the wells of its matrix.
class CWellFrame {
 public:
  virtual ~CWellFrame() = default;
  virtual void mLayoutWells() = 0;
};

// A rotated rectangle whose corners C2 (top left unrotated), C3 (top right)
// and C0 (bottom left) are the centres of the corner wells. Never drawn by
// the tree: shown only as hover feedback over a handle while selected.
class CRectWellFrame : public CRotatedRectOverlay, public CWellFrame {
 public:
  CRectWellFrame(CCompositeOverlay* parent, const CImageRect& frame);
  CRectWellFrame(const CRectWellFrame& source, CCompositeOverlay* parent);

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  // A frame is no well: resizing the wells leaves it alone.
  void mMatchShape(const COverlay&) override {}
  void mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) override;
  void mDragRotate(Gvrwin* window, vgc* g, const CWindowPoint& grab) override;
  void mDescribe(OverlaySave& record) const override;
  // Neither outline nor handles in the drawing of the tree.
  void mDrawShape(vgc*) override {}
  int mDrawHandles(vgc*) override { return 0; }
  bool mContainsPoint(vgc*, const CWindowPoint&) override { return false; }
  void mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) override;
  int mDraw(vgc* g) override;
  OverlayKind mKind() const override { return OverlayKind::RectWellFrame; }
  void mLayoutWells() override;

 private:
  bool m_hover = false;
};

// A line from one end well's centre to the other's, for a single row or
// column.
class CLineWellFrame : public CLineOverlay, public CWellFrame {
 public:
  CLineWellFrame(CCompositeOverlay* parent, const CImagePoint& start, const CImagePoint& end);
  CLineWellFrame(const CLineWellFrame& source, CCompositeOverlay* parent);
  CLineWellFrame(CCompositeOverlay* parent, const OverlaySave& record);

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  void mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) override;
  void mDescribe(OverlaySave& record) const override;
  void mDrawShape(vgc*) override {}
  int mDrawHandles(vgc*) override { return 0; }
  bool mContainsPoint(vgc*, const CWindowPoint&) override { return false; }
  void mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) override;
  int mDraw(vgc* g) override;
  OverlayKind mKind() const override { return OverlayKind::LineWellFrame; }
  // The wells in the order they were made, from the end of the line nearer
  // the first well: the builder puts a single column's first well at the
  // top, the line's end, and a layout keeps it there.
  void mLayoutWells() override;

 private:
  bool m_hover = false;
};

// The frame part of an overlay that is a well frame, else null.
CWellFrame* COverlayGetWellFrame(COverlay* overlay);

class CMatrixOverlay : public CCompositeOverlay {
 public:
  // Builds the whole matrix under the parent in the vgc's view: the
  // centres rectangle is in real units of the image, the well size (a
  // circle's radius) too; shape MATRIX_SHAPE_CIRCLE or _RECTANGLE. With
  // select the matrix and all in it are selected. CTLException for rows or
  // columns outside 1..100, another shape, no vgc or an image without a
  // volume report manager.
  CMatrixOverlay(CCompositeOverlay* parent, vgc* g, const CRealRect& centres, float well_size, uint16_t rows,
                 uint16_t columns, bool select, int32_t shape);
  // From a record (rows and columns as stored; the wells and frame follow
  // as records of their own, and matrix_settle_after_read ends the read).
  CMatrixOverlay(CCompositeOverlay* parent, const OverlaySave& record);
  ~CMatrixOverlay() override;

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  // Selected itself (without drawing); the vgc is kept for the redraw after
  // a resize of the wells.
  void mSelect(vgc* g) override;
  COverlay* mDeselect() override;
  bool mHitHandle(vgc*, const CWindowPoint&) override { return false; }
  void mDescribe(OverlaySave& record) const override;
  // Alignment leaves matrices alone; a delete takes a selected matrix whole
  // and an unselected one not at all; moves are recorded once for it.
  void mForEachModify(CForEachOverlay& visitor) override;
  OverlayKind mKind() const override { return OverlayKind::Matrix; }

  // Selecting any member selects the whole matrix.
  void mOnChildSelected(COverlay* child) override;
  // A well whose shape changed size gives every well its shape, and the
  // frame puts them back on the grid.
  void mOnChildrenChanged(COverlay* cause) override;
  // The wells go to the matrix's parent in their order, the matrix and its
  // frame go.
  void mUngroup() override;

  uint16_t mRows() const { return m_rows; }
  uint16_t mColumns() const { return m_columns; }
  CWellFrame* mFrame() const;
  // Well (row, column) from the top left, or null.
  CVolumeOverlay* mWell(int row, int column) const;
  // Whether the children make the grid: rows and columns 1..100, rows x
  // columns volumes behind one frame of the matrix's kind (a line for a
  // single row or column, else a rectangle).
  bool mIsWellFormed() const;

 private:
  friend bool matrix_settle_after_read(CMatrixOverlay* matrix);

  CMatrixOverlay(const CMatrixOverlay& source, CCompositeOverlay* parent, const crd_system* from,
                 const crd_system* to);
  // The vgc kept at the last selection while its window is still open.
  vgc* mLiveContext() const;

  uint16_t m_rows = 0;
  uint16_t m_columns = 0;
  // While the matrix builds or lays out its wells, their changes start no
  // resize.
  bool m_busy = false;
  bool m_selectingAll = false;
  // A copy (under no group) of a well's shape at its last size.
  std::unique_ptr<COverlay> m_reference;
  vgc* m_lastContext = nullptr;
};

// The records of a matrix are read: one that does not make its grid is
// taken apart, its wells coming under its parent in their order and a
// frame becoming a plain rectangle or line. Whether the matrix stayed.
bool matrix_settle_after_read(CMatrixOverlay* matrix);

// The standard plates on a window's image and a custom grid filling the
// visible part of it (1 x 1: a single shape and no matrix); null when the
// pixels are not square or the build fails.
CMatrixOverlay* createMatrix96(Gvrwin* window, int32_t shape);
CMatrixOverlay* createMatrix384(Gvrwin* window, int32_t shape);
CMatrixOverlay* createMatrix1536(Gvrwin* window, int32_t shape);
COverlay* createCustomMatrix(Gvrwin* window, int32_t rows, int32_t columns, int32_t shape);
void auditMatrixCreated(Gvrwin* window, const char* plate, int32_t rows, int32_t columns, int32_t shape);

// The two commands: "Volume Array Tool" opens the builder on the command's
// window, "Array Ungroup Tool" ungroups the selected matrices after asking.
int showMatrixBuilder(CommandRecord* record);
int ungroupSelectedMatrices(CommandRecord* record);

// "Build Matrix Volume": a standard plate or rows x columns, circular or
// rectangular wells.
class CMatrixBuilderDialog : public CModalPanel {
 public:
  enum : int32_t {
    kOk = 101, kCancel = 102, k96 = 103, k384 = 104, k1536 = 105, kCustom = 106,
    kRows = 109, kColumns = 110, kCircular = 112, kRectangular = 113,
  };
  explicit CMatrixBuilderDialog(Gvrwin* window);

  void mPrepareDesc(panel_desc* description, int32_t* extra) override;
  void mAfterCreate(pnl* panel) override;
  void mAfterOpen(pnl* panel) override;
  int mHandleEvent(pnl* panel) override;

  // The rows and columns typed, each 1..100, else the alert, the field
  // emptied and focused, and false.
  bool mValidate(pnl* panel);
  int32_t mRowsValue() const { return m_rowsValue; }
  int32_t mColumnsValue() const { return m_columnsValue; }

 private:
  // Builds what the dialog says; false keeps it open.
  bool mBuild(pnl* panel);

  // The command's window, for the run only (the dialog is modal and goes
  // with the command).
  Gvrwin* m_window;
  // The two 3-character fields.
  char m_rows[4] = {};
  char m_columns[4] = {};
  int32_t m_rowsValue = 0;
  int32_t m_columnsValue = 0;
};
