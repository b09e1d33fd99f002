// Two image-window tools that show a gel's detected spots as they lie:
// crosshairs (a plus on every valid spot, in one colour for fitted spots
// and another for spots without a Gaussian fit, with a thick X on manually
// flagged ones) and spot ellipses (a spot's lasso, else the ellipse of its
// widths). Both are handler objects on the windows that show gel spots and
// redraw with the image; their colours are user preferences.
#pragma once
#include <algorithm>
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/windows/event_handler.h"

class GelSpots;
class Gvrwin;
class Wsitem;
struct CommandRecord;
struct vgc;

// Commands.
enum : int32_t {
  GSP_CMD_SHOW_CROSSHAIRS = 3502,
  GSP_CMD_CROSSHAIRS_PROPERTIES = 3503,
  GSP_CMD_SHOW_ELLIPSES = 3512,
  GSP_CMD_ELLIPSES_PROPERTIES = 3513,
};

// A colour preference that holds no colour.
constexpr uint32_t kGspColorNotSet = 0xFFFFFFFF;
// Colour tags of the marks.
enum : int {
  GSP_XHAIR_FIT_DEFAULT = 220,    // yellow_ovly
  GSP_XHAIR_UNFIT_DEFAULT = 222,  // orange_ovly
  GSP_ELLIPSE_DEFAULT = 220,      // yellow_ovly
  GSP_FLAG_MATCHED_COLOR = 223,   // green_ovly
  GSP_FLAG_UNMATCHED_COLOR = 221, // red_ovly
};
// World half-size of a crosshair and its flag X, and the margin in world
// units by which the view is widened so marks reaching into it are drawn.
constexpr float kGspCrosshairHalf = 6.5f;
constexpr float kGspEllipseMargin = 204.0f;
// Ellipse half-axes per unit of width.
constexpr float kGspEllipseWidths = 1.6f;
// Styles of the marks: the plus plain, the flag X thick.
constexpr int kGspCrosshairStyle = 0;
constexpr int kGspFlagCrossStyle = 2;

// The colour tag a colour preference (big-endian RGB word) stands for: the
// nearest of the display palette, the fallback when not set.
int gsp_preference_color_tag(uint32_t preference, int fallback);
int gsp_crosshair_fit_color();
int gsp_crosshair_unfit_color();
int gsp_ellipse_color();

// Calls visit(spot) for every spot whose x lies in [left, right], walking
// the x order from the left edge's position; nothing without the order.
template <class Visit>
void gsp_for_spots_in_x_range(const GelSpots* gs, float left, float right, Visit visit);

// Draw every valid spot's mark inside the window pixel box (null: the
// whole drawing area). Crosshairs answer -1 when the spots have no x order.
int gsp_draw_crosshairs(const GelSpots* gs, Gvrwin* window, vgc* g, const Imgbox* box);
int gsp_draw_ellipses(const GelSpots* gs, Gvrwin* window, vgc* g, const Imgbox* box);
// The crosshair of spot i alone; nothing for an invalid spot.
void gsp_draw_spot_crosshair(const GelSpots* gs, vgc* g, int i);

// "Spot crosshairs": the window layer's crosshair tool, which watches its
// item (removed when the item goes), drawing the spots of its item.
class CSpotCrosshairsEventHandler : public CCrosshairsEventHandler {
 public:
  // Throws CTLException when the item has no gel spots.
  CSpotCrosshairsEventHandler(int code, Wsitem* item);
  int draw(Gvrwin* window, vgc* g, const Imgbox& rect, int mode) override;
  GelSpots* mSpots() const { return m_spots; }

 private:
  GelSpots* m_spots;
};

// "Spot ellipses"; it does not watch its item.
class CEllipsesEventHandler : public CSkelEventHandler {
 public:
  // Throws CTLException when the item has no gel spots.
  CEllipsesEventHandler(int code, Wsitem* item);
  int draw(Gvrwin* window, vgc* g, const Imgbox& rect, int mode) override;
  GelSpots* mSpots() const { return m_spots; }

 private:
  GelSpots* m_spots;
};

// The owner the spot display tools are installed under (they are found by
// their command code).
inline CDocumentWindowToolManager* const kGspDisplayToolOwner = nullptr;

int cmd_crosshairs(CommandRecord* record);
int cmd_ellipses(CommandRecord* record);
int cmd_crosshairs_colour(CommandRecord* record);
int cmd_ellipses_colour(CommandRecord* record);
void gsp_install_crosshairs_tools();

// ---- template body ----
#include "detection/gel_spots.h"

template <class Visit>
void gsp_for_spots_in_x_range(const GelSpots* gs, float left, float right, Visit visit) {
  if (!gs || !gs->xindex || !gs->xcrd || gs->totspots <= 0) return;
  const int n = std::min<int>(gs->totspots, gs->xindex_count > 0 ? gs->xindex_count : gs->totspots);
  for (int k = gsp_xindex_lookup(gs, left); k < n; ++k) {
    const int j = gs->xindex[k];
    if (j < 0 || j >= gs->totspots) continue;
    // The order is ascending in x: nothing further right can be in range.
    if (gs->xcrd[j] > right) break;
    if (gs->xcrd[j] >= left) visit(j);
  }
}
