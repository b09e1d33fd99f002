// Free-hand overlays: a closed outline along pixel corners (a CLasso), the
// bitmap mask that volumes are measured through and points are tested
// against, and the centroid of the pixels inside. The rotated rectangle,
// round and contour overlays keep their outlines the same way.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "detection/lasso.h"
#include "detection/point_path.h"
#include "overlays/overlay.h"

// The pixels inside an outline, one bit each. Row width is the outline's
// width + 1 and there are height rows; bit (row * width + column) is pixel
// (left + column, bottom + row), least significant bit first in each byte.
class CFreeHandMask : public CMask {
 public:
  // Throws CTLMemoryException("Insufficient memory.") when the bitmap cannot
  // be had. An outline that leaves its box or does not close gives an empty
  // mask (and says so in the debug log) rather than marking outside it.
  CFreeHandMask(const CImageRect& box, const CLasso& outline);

  bool mInside(const CImagePoint& point) const override;
  bool mRing(const CImagePoint& point, int32_t width) const override;
  bool mEdge(const CImagePoint& point) const override;

  uint64_t mBitCount() const { return m_bitCount; }
  int32_t mRowWidth() const { return m_rowWidth; }
  // Whether the outline was refused.
  bool mRefused() const { return m_refused; }
  // Pixels inside.
  uint64_t mCountInside() const;

 private:
  bool mBit(uint64_t index) const { return (m_bits[index >> 3] >> (index & 7)) & 1u; }
  void mBuild(const CLasso& outline);

  std::vector<uint8_t> m_bits;
  uint64_t m_bitCount = 0;
  int32_t m_rowWidth = 0;
  // The outline's pixel box, which the bitmap covers.
  CImageRect m_area;
  bool m_refused = false;
};

// A width with this bit asks the ring test for nothing.
constexpr int32_t kMaskRingNone = 0x4000;
// Colour tags while an outline is edited: the outline, the trail drawn.
enum : int32_t {
  FREE_HAND_COLOR_OUTLINE = 220,
  FREE_HAND_COLOR_TRAIL = 224,
};

class CFreeHandOverlay : public COverlay {
 public:
  // Empty box, empty outline.
  explicit CFreeHandOverlay(CCompositeOverlay* parent);
  CFreeHandOverlay(const CFreeHandOverlay& source, CCompositeOverlay* parent);
  ~CFreeHandOverlay() override;

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  void mTranslate(int32_t dx, int32_t dy) override;
  CImagePoint mGetCenter() const override;
  bool mHitHandle(vgc* g, const CWindowPoint& point) override;
  CMask* mGetMask() override;
  void mDescribe(OverlaySave& record) const override;
  void mDrawShape(vgc* g) override;
  bool mContainsPoint(vgc* g, const CWindowPoint& point) override;
  void mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point) override;
  OverlayKind mKind() const override { return OverlayKind::FreeHand; }
  const CLasso* mGetOutline() const override { return m_outline.get(); }

  // A copy of the outline becomes the outline; the box is its bounds.
  virtual void mSetLasso(const CLasso& outline);
  // Pixel count and the sums of x and y in 64 bits; the centroid is the
  // floored mean (the box centre when nothing is inside).
  virtual void mComputeCentroid();
  // The circle of that radius about the centre of the box.
  void mSetCircle(uint16_t radius);

  const CLasso& mOutline() const { return *m_outline; }
  // The outline editor: a new outline drawn as a closed loop, or a detour
  // from the outline and back that replaces the shorter arc between.
  void mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab) override;

 protected:
  // What mSetLasso does, for shapes whose slot does nothing.
  void mReplaceOutline(const CLasso& outline);

 private:
  std::unique_ptr<CLasso> m_outline;
  int32_t m_centroidX = 0;
  int32_t m_centroidY = 0;
};

// The interactive outline editor of a free-hand overlay, one pointer
// position at a time (in pixel corners), so that its drawing and its paths
// are one record with one end.
class CFreeHandEditor {
 public:
  // Loads the overlay's outline (editing) or starts empty (creating).
  // Throws CTLMemoryException when the paths cannot be made.
  CFreeHandEditor(const CLasso& outline, vgc* g);
  // One pointer position (a pixel corner).
  void mStep(const CImagePoint& corner);
  // The outline now (empty while nothing was drawn).
  CLasso mResult() const;
  bool mEditing() const { return m_editing; }
  // Window pixels one image pixel of trail counts for in the loop size.
  void mSetScale(double window_pixels_per_step) { m_scale = window_pixels_per_step; }
  const PointPath& mTrail() const { return *m_trail; }
  const PointPath& mOutlinePath() const { return *m_outline; }
  // Erases the rest of the trail.
  void mFinish();

 private:
  void mDraw(const PointPath& path, uint16_t from, uint16_t to, int32_t colour, bool erase);

  vgc* m_g;
  PointPathPtr m_outline;
  PointPathPtr m_trail;
  bool m_editing = false;
  bool m_hasLast = false;
  CImagePoint m_last;
  uint16_t m_join = PATH_NO_LINK;
  double m_scale = 1;
};
// A loop of the trail larger than this (window pixels) becomes a new outline.
constexpr double kFreeHandMinimumLoop = 200;

// The pixel corner nearest a window point.
CImagePoint overlay_vertex_at(vgc* g, const CWindowPoint& point);
// The free-hand tool's press handler: the new overlay, or null when no
// outline was drawn.
CFreeHandOverlay* createFreeHandOverlay(Gvrwin* window, int32_t x, int32_t y);

// The centre a box gives when nothing lies inside an outline, and the
// floored division the centroid takes.
int64_t overlay_floor_div(int64_t sum, int64_t n);
