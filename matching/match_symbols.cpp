/*
 * Draws single-letter marks at gel positions and finds the spots that lie in a given area. A pixel
 * box becomes world coordinates through the view, and such an area can then bound the walk that
 * hands valid spots to a callback in ascending x.
 */
#include "matching/match_symbols.h"

#include <algorithm>
#include <cmath>

#include "detection/gel_spots.h"
#include "foundation/coordinate_systems.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"

void gsp_draw_symbol_letter(vgc* g, const CRealPoint& at, char letter, int tag) {
  if (!g) return;
  CVgc v(g);
  v.mSetColor(tag);
  v.mWorldPoint(at, letter);
}

Crdbox match_area_of(vgc* g, const Imgbox* pixels) {
  if (!g) return {};
  if (!pixels) return g->world_box;
  Crdbox out{};
  crd_box_to_real_edges(&out, *pixels, g->view.window);
  return out;
}

// The area's corners may come in either order, and spots exactly on an edge count as inside.
void match_for_valid_spots_in(const GelSpots* gs, const Crdbox& area, const std::function<void(int)>& visit) {
  if (!gs || !gs->set || !gs->xcrd || gs->totspots <= 0) return;
  float x0 = std::min(area.first.x, area.last.x), x1 = std::max(area.first.x, area.last.x);
  float y0 = std::min(area.first.y, area.last.y), y1 = std::max(area.first.y, area.last.y);
  auto take = [&](int j) {
    if (j < 0 || j >= gs->totspots || !gs->mIsValidSpot(j)) return;
    if (gs->ycrd[j] < y0 || gs->ycrd[j] > y1 || gs->xcrd[j] < x0) return;
    visit(j);
  };
  // The index must cover every spot: with 90 entries for 100 spots, the sort below is used
  // instead.
  if (gs->xindex && gs->xindex_count == gs->totspots && gs->abovex) {
    for (int k = gsp_xindex_lookup(gs, x0); k < gs->totspots; ++k) {
      int j = gs->xindex[k];
      // Ascending x means no later entry can fall inside.
      if (gs->xcrd[j] > x1) break;
      take(j);
    }
    return;
  }
  // Without an x order: every spot, in x order all the same.
  std::vector<int> order;
  for (int j = 0; j < gs->totspots; ++j)
    if (gs->xcrd[j] >= x0 && gs->xcrd[j] <= x1) order.push_back(j);
  std::stable_sort(order.begin(), order.end(), [gs](int a, int b) { return gs->xcrd[a] < gs->xcrd[b]; });
  for (int j : order) take(j);
}
