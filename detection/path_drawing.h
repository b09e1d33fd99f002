// Outlines drawn over an image window: image pixel corners mapped to window
// pixels and batched into polylines. Point paths and lassos draw through it.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct vgc;

// The lower-left corner of image pixel (x, y) in window pixels: outlines run
// along pixel corners, half a pixel below and left of the centres.
Imgloc path_corner_to_window(const vgc* g, int32_t x, int32_t y);

// Window points drawn as polylines of at most PATH_DRAW_BATCH points over a
// buffer the caller gives (that many points); a point equal to the one
// before is dropped, a full batch is drawn and the next one starts at its
// last point.
class PathPolyline {
 public:
  PathPolyline(vgc* g, Imgloc* buffer) : m_g(g), m_points(buffer) {}
  void mAdd(Imgloc p);
  // Draws what is left when it makes a line.
  void mFinish();
  // Forgets what is left.
  void mDrop() { m_count = 0; }

 private:
  vgc* m_g;
  Imgloc* m_points;
  int m_count = 0;
};
