// The pixels an overlay covers, as volumes measure them and points are
// tested against them. The shapes build their masks on demand (a bitmap of
// an outline, for one); an overlay owns its mask and drops it whenever its
// geometry changes.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class CMask {
 public:
  virtual ~CMask() = default;
  // Points in image pixels.
  virtual bool mInside(const CImagePoint& point) const = 0;
  // Whether the square of half-width `width` about the point meets the mask
  // while the point itself lies outside it.
  virtual bool mRing(const CImagePoint& point, int32_t width) const = 0;
  virtual bool mEdge(const CImagePoint& point) const = 0;
  virtual void init(const CImageRect& box) { m_box = box; }

  const CImageRect& mGetBounds() const { return m_box; }

 protected:
  CImageRect m_box;  // {top, left, right, bottom} in image pixels
};
