// The rotated rectangle, round and contour overlays: shapes whose outline
// is kept as a free-hand outline, so that masks, hits and volumes treat
// them like any free-hand region; the contour follower; and the press
// handlers of their tools.
#pragma once
#include <cstdint>

#include "overlays/free_hand_overlay.h"

class ImageAccess;
struct PointPath;

// A rectangle {top, left, right, bottom} turned counter-clockwise by a whole
// number of degrees about its lowest corner. The corners are pixel corners;
// the outline runs C0, C1, C3, C2 and back.
class CRotatedRectOverlay : public CFreeHandOverlay {
 public:
  CRotatedRectOverlay(CCompositeOverlay* parent, const CImageRect& frame);
  CRotatedRectOverlay(const CRotatedRectOverlay& source, CCompositeOverlay* parent);

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  void mMatchShape(const COverlay& other) override;
  void mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) override;
  void mDragRotate(Gvrwin* window, vgc* g, const CWindowPoint& grab) override;
  void mTranslate(int32_t dx, int32_t dy) override;
  bool mHitHandle(vgc* g, const CWindowPoint& point) override;
  void mDescribe(OverlaySave& record) const override;
  int mDrawHandles(vgc* g) override;
  void mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) override;
  OverlayKind mKind() const override { return OverlayKind::RotatedRect; }
  // The outline follows the frame and angle only.
  void mSetLasso(const CLasso&) override {}

  // A new frame keeping the angle; false (and nothing changed) when the
  // rectangle would collapse or its outline cannot be made.
  bool mSetFrame(const CImageRect& frame);
  // Turns the rectangle to a new angle (radians, snapped to whole degrees)
  // about the middle of C0 and C3, as the rotation drag ends; false when the
  // result is refused.
  bool mRotateTo(double angle);
  // The frame and angle as a record holds them (the frame's lower-left
  // corner is the rectangle's lowest); refused as mSetFrame refuses.
  bool mSetFrameAndAngle(const CImageRect& frame, double angle);
  // The end of a corner drag: the rectangle spanned from the anchor to the
  // pointer (window pixels) along the current angle; false when refused.
  bool mResizeSpan(vgc* g, const CWindowPoint& anchor, const CWindowPoint& pointer);

  const CImageRect& mFrame() const { return m_frame; }
  double mAngle() const { return m_angle; }
  double mCos() const { return m_cos; }
  double mSin() const { return m_sin; }
  // C0, C1, C2, C3.
  const CImagePoint& mCorner(int i) const { return m_corners[i]; }
  // The reduced angle of a record (pi/2 stays) or of the rotate drag (pi/2
  // becomes 0).
  static double mReduce(double angle, bool keep_right_angle);

 private:
  struct Saved {
    CImageRect frame;
    double angle, cos, sin;
    CImagePoint corners[4];
  };
  Saved mSave() const { return {m_frame, m_angle, m_cos, m_sin, {m_corners[0], m_corners[1], m_corners[2], m_corners[3]}}; }
  void mRestore(const Saved& s);
  // The frame at the angle (in [0, 2 pi)) with its corners and outline;
  // false, the state before put back, when it makes no outline.
  bool mTakeFrame(const Saved& before, const CImageRect& frame, double angle);
  void mComputeCorners();
  // The outline from the corners; false when they give none.
  bool mRebuildOutline();
  // The corner opposite the one near the press point (C0 for a one-pixel
  // frame); false when none is near.
  bool mChooseAnchor(vgc* g, const CWindowPoint& press, CWindowPoint* anchor) const;

  CImageRect m_frame;
  double m_angle = 0;
  double m_cos = 1;
  double m_sin = 0;
  CImagePoint m_corners[4];
};

class CRoundOverlay : public CFreeHandOverlay {
 public:
  CRoundOverlay(CCompositeOverlay* parent, const CLasso& circle);
  CRoundOverlay(const CRoundOverlay& source, CCompositeOverlay* parent);

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  void mMatchShape(const COverlay& other) override;
  void mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) override;
  void mDescribe(OverlaySave& record) const override;
  void mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) override;
  OverlayKind mKind() const override { return OverlayKind::Round; }
  void mSetLasso(const CLasso&) override {}

  // The radius to the image pixel under a window point, from the box centre.
  uint16_t mRadiusTo(vgc* g, const CWindowPoint& point) const;
  // Half the width of the box.
  uint16_t mRadius() const;
};

// A free-hand outline found by following an iso-density contour; it is a
// free-hand overlay in every other respect (its copies too).
class CContourOverlay : public CFreeHandOverlay {
 public:
  explicit CContourOverlay(CCompositeOverlay* parent) : CFreeHandOverlay(parent) {}
  OverlayKind mKind() const override { return OverlayKind::Contour; }
};

// Results of the contour follower.
enum : int {
  CONTOUR_CLOSED = 0,
  CONTOUR_REFUSED = -1,   // a flat start, or no image
  CONTOUR_UNCLOSED = 1,   // the path filled up or the walk ran too long
};
constexpr int32_t kContourMaxSteps = 250000;
// The region's box (min x, min y, max x, max y) of vertices visited.
struct ContourBox {
  int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
// Follows the cracks round the region of pixels of at least T (the largest
// of the four about the start vertex), keeping it on the left, into an
// empty path. Pixels outside the image count as below T. The image buffer
// must be claimed.
int contour_follow(const ImageAccess& image, const CImagePoint& start, PointPath* path, ContourBox* box, int32_t* level = nullptr);
// The same over rows of 16-bit values, the first row the image's bottom
// (tools that read images of their own).
struct ContourPixels {
  int32_t width = 0, height = 0;
  const uint16_t* values = nullptr;
};
int contour_follow(const ContourPixels& image, const CImagePoint& start, PointPath* path, ContourBox* box, int32_t* level = nullptr);

// The press handlers of the rectangle, circle and contour tools; each gives
// the new overlay or null.
CRotatedRectOverlay* createRectOverlay(Gvrwin* window, int32_t x, int32_t y);
CRoundOverlay* createRoundOverlay(Gvrwin* window, int32_t x, int32_t y);
CContourOverlay* createContourOverlay(Gvrwin* window, int32_t x, int32_t y);
// The contour tool's result for a vertex of an image under a root: the
// overlay, or null when the walk does not close.
CContourOverlay* overlay_contour_at(CCompositeOverlay* root, const ImageAccess& image, const CImagePoint& vertex);
CContourOverlay* overlay_contour_at(CCompositeOverlay* root, const ContourPixels& image, const CImagePoint& vertex);
