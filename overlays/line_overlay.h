// Line overlays: a straight line between two image pixels, with an arrow
// head at either end when asked, and the press handler of the line tool.
#pragma once
#include <cstdint>

#include "overlays/overlay.h"

// Arrow heads in world units of the view (so they scale with the zoom):
// length from the tip to the base, half-width of the base.
constexpr double kLineArrowLength = 12;
constexpr double kLineArrowHalfWidth = 8;
// The length label of the validation mode: colour tags of the text and its
// background, and real units times this give micrometres.
enum : int32_t { LINE_LABEL_COLOR = 224, LINE_LABEL_BACKGROUND = 219 };
constexpr double kLineLengthScale = 100;

class CLineOverlay : public COverlay {
 public:
  // The segment {x1, y1, x2, y2} in image pixels, no arrows.
  CLineOverlay(CCompositeOverlay* parent, const CImagePoint& start, const CImagePoint& end);
  CLineOverlay(const CLineOverlay& source, CCompositeOverlay* parent);
  // From a description record: the box is the points' (the record's own box
  // is not trusted); arrow bytes other than 0 are on.
  CLineOverlay(CCompositeOverlay* parent, const OverlaySave& record);

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  void mMatchShape(const COverlay&) override {}
  void mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) override;
  void mDragRotate(Gvrwin*, vgc*, const CWindowPoint&) override {}
  void mTranslate(int32_t dx, int32_t dy) override;
  bool mHitHandle(vgc* g, const CWindowPoint& point) override;
  void mDescribe(OverlaySave& record) const override;
  int mDrawHandles(vgc* g) override;
  void mDrawShape(vgc* g) override;
  bool mContainsPoint(vgc* g, const CWindowPoint& point) override;
  void mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) override;
  OverlayKind mKind() const override { return OverlayKind::Line; }

  const CImagePoint& mStart() const { return m_start; }
  const CImagePoint& mEnd() const { return m_end; }
  // New end points; the box follows.
  void mSetPoints(const CImagePoint& start, const CImagePoint& end);
  bool mArrowAtStart() const { return m_arrowStart; }
  bool mArrowAtEnd() const { return m_arrowEnd; }
  void mSetArrows(bool at_start, bool at_end) {
    m_arrowStart = at_start;
    m_arrowEnd = at_end;
  }
  // The arrow head with its tip at `tip` coming from `from`, in world units
  // of the view: tip, wing, wing. False when the two points are one (no
  // direction, no head).
  static bool mArrowHead(vgc* g, const CImagePoint& from, const CImagePoint& tip, Crdloc out[3]);

 private:
  CImagePoint m_start, m_end;
  bool m_arrowStart = false;
  bool m_arrowEnd = false;
};

// The window position of an image pixel's centre.
CWindowPoint overlay_pixel_centre(vgc* g, const CImagePoint& pixel);
// Within the handle tolerance of a window position, in x and in y.
bool overlay_near_handle(const CWindowPoint& handle, const CWindowPoint& point);
// The window shows an image: otherwise the alert that a command needs one,
// centred on the window, and false.
bool overlay_window_has_image(Gvrwin* window);

// The line tool's press handler: a line from the pressed pixel to where the
// drag ends; null (with a beep) when it ends where it began.
CLineOverlay* createLineOverlay(Gvrwin* window, int32_t x, int32_t y);
