#include "detection/path_drawing.h"

#include <vector>

#include "detection/point_path.h"
#include "foundation/coordinate_systems.h"
#include "window/graphics/vgc.h"

void path_draw(vgc* g, const PointPath* path, uint16_t from) {
  if (!g || !path || !path->points || from >= path->count) return;
  std::vector<Imgloc> points;
  points.reserve(path->count);
  for (uint16_t at = from; at != PATH_NO_LINK && at < path->count && points.size() < path->count;
       at = path->points[at].next) {
    const Crdloc real = crd_pixel_to_real({path->points[at].x, path->points[at].y}, g->view.image);
    const Imgloc w = crd_real_to_pixel(real, g->view.window);
    if (!points.empty() && points.back().x == w.x && points.back().y == w.y) continue;
    points.push_back(w);
  }
  if (points.size() >= 2) vgi_polyline(g, int(points.size()), points.data());
}
