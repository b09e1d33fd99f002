// Point paths drawn over an image window: the polyline through the centres
// of the path's pixels, in the graphics context's current colour. The
// overlays draw their free-hand paths the same way; the lasso test of the
// peak analysis draws the outlines it traces before they become lassos.
#pragma once
#include <cstdint>

struct PointPath;
struct vgc;

// Follows the links from point index `from` to the path's end (at most the
// path's point count, so a damaged link cannot loop). Nothing for a null
// context, an empty path or an index outside the path.
void path_draw(vgc* g, const PointPath* path, uint16_t from);
