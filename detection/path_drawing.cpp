/*
 * Maps image pixel corners into a window and draws a stretch of a linked point path as polylines.
 * path_draw follows the links from one point to another, sends each corner through
 * path_corner_to_window and hands it to PathPolyline, which batches the points in a buffer that
 * path_draw allocates and frees.
 */
#include "detection/path_drawing.h"

#include "detection/point_path.h"
#include "foundation/coordinate_systems.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "window/graphics/vgc.h"

namespace {

constexpr const char* kPathDrawTag = "path_draw";

}  // namespace

Imgloc path_corner_to_window(const vgc* g, int32_t x, int32_t y) {
  Crdloc real = crd_pixel_to_real({x, y}, g->view.image);
  // The shift is made in real units before the mapping to the window, because half an image pixel
  // can span many window pixels or less than one.
  real.x -= 0.5f * g->view.image.size_x;
  real.y -= 0.5f * g->view.image.size_y;
  return crd_real_to_pixel(real, g->view.window);
}

void PathPolyline::mAdd(Imgloc p) {
  if (m_count > 0 && m_points[m_count - 1].x == p.x && m_points[m_count - 1].y == p.y) return;
  if (m_count == PATH_DRAW_BATCH) {
    vgi_polyline(m_g, m_count, m_points);
    // The last point is carried over so that the two polylines join without a gap. This needs a
    // batch size of at least two.
    m_points[0] = m_points[m_count - 1];
    m_count = 1;
  }
  m_points[m_count++] = p;
}

void PathPolyline::mFinish() {
  if (m_count > 1) vgi_polyline(m_g, m_count, m_points);
  m_count = 0;
}

int path_draw(vgc* g, const PointPath* path, uint16_t from, uint16_t to) {
  if (!g || !path || !path->points || from == PATH_NO_LINK || path->first == PATH_NO_LINK || from >= path->count)
    return 0;
  Imgloc* buffer = nullptr;
  try {
    buffer = static_cast<Imgloc*>(sm_alloc(sizeof(Imgloc) * PATH_DRAW_BATCH, kPathDrawTag));
  } catch (const CTLException&) {
    return 0;
  }
  if (!buffer) return 0;
  PathPolyline line(g, buffer);
  int ends_passed = 0;
  // Twice round the path at most, however its links were damaged.
  long taken_left = 2L * path->count + 1;
  for (uint16_t at = from;;) {
    const PathPoint& p = path->points[at];
    line.mAdd(path_corner_to_window(g, p.x, p.y));
    uint16_t next = p.next;
    if (next == PATH_NO_LINK) {
      if (++ends_passed == 2) {
        dbg_printf_logging("Infinite loop in path_draw().\n");
        line.mDrop();
        break;
      }
      next = path->first;
    }
    if (next >= path->count || --taken_left <= 0) break;
    at = next;
    // Tested after the step, so equal from and to draw the whole closed outline: with four points,
    // 0, 1, 2, 3 and 0 again.
    if (at == to) {
      line.mAdd(path_corner_to_window(g, path->points[at].x, path->points[at].y));
      break;
    }
  }
  line.mFinish();
  sm_free(buffer, kPathDrawTag);
  return 0;
}
