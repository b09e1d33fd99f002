// The crosshairs and ellipses tools: their marks, their colours from the
// user preferences, the handler objects and the commands that install them
// and choose their colours.
#include "detection/spot_crosshairs.h"

#include "detection/gel_spots.h"
#include "detection/lasso.h"
#include "detection/spot_dialogs.h"
#include "detection/spot_display_tools.h"
#include "detection/spot_formats.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "panels/choosers.h"
#include "shell/config_files.h"
#include "shell/preferences.h"
#include "window/services/command_services.h"
#include "window/commands/command_table.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cvgc.h"
#include "window/services/app_services.h"
#include "window/services/samples_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/wsitem.h"

namespace {

// The colour chooser's open flags.
constexpr uint32_t kXhairChooserOpenFlags = 64;

const char* const kXhairCrosshairsName = "Spot crosshairs";
const char* const kXhairEllipsesName = "Spot ellipses";

// The centre and the marks of one valid spot.
void xhair_mark_spot(const GelSpots* gs, CVgc& v, int i, int fit, int unfit) {
  // The spot's flag word picks both marks: GSP_UNFIT decides the colour of the plus, and
  // GSP_MANUALLY_FLAGGED adds the X. The index is used unchecked, so callers must test
  // mIsValidSpot first.
  const uint32_t word = gs->set[i];
  const CRealPoint c(gs->xcrd[i], gs->ycrd[i]);
  // Set for each spot, because a flagged spot leaves the X's colour behind in v.
  v.mSetColor((word & GSP_UNFIT) ? unfit : fit);
  v.mWorldPlus(c, kGspCrosshairHalf, kGspCrosshairStyle);
  if (word & GSP_MANUALLY_FLAGGED) {
    v.mSetColor((word & GSP_MATCHED) ? GSP_FLAG_MATCHED_COLOR : GSP_FLAG_UNMATCHED_COLOR);
    v.mWorldCross(c, kGspCrosshairHalf, kGspFlagCrossStyle);
  }
}

// The world box of a window pixel box (null: the drawing area), its edges
// half a pixel out, widened by margin on every side.
Crdbox xhair_world_box(const vgc* g, const Imgbox* box, float margin) {
  // The converted edges can come out in descending order, so they are sorted before the margin
  // goes on; on a reversed pair the margin would narrow the box instead. For example, x edges 300
  // and 100 with margin 6.5 become 93.5 to 306.5.
  Crdbox r{};
  crd_box_to_real_edges(&r, box ? *box : g->drawable_box, g->view.window);
  if (r.first.x > r.last.x) std::swap(r.first.x, r.last.x);
  if (r.first.y > r.last.y) std::swap(r.first.y, r.last.y);
  r.first.x -= margin;
  r.first.y -= margin;
  r.last.x += margin;
  r.last.y += margin;
  return r;
}

// Packs byte 0 into the top 8 bits and byte 3 into the lowest: 0x12, 0x34, 0x56, 0x78 give
// 0x12345678. The shifts are done unsigned, since a first byte of 128 or more would reach the sign
// bit of an int.
void xhair_store_preference(int32_t* preference, const ColorSpec& colour) {
  *preference = int32_t((uint32_t(colour.bytes[0]) << 24) | (uint32_t(colour.bytes[1]) << 16) |
                        (uint32_t(colour.bytes[2]) << 8) | uint32_t(colour.bytes[3]));
}

// Runs the colour chooser over a colour preference; when a colour was
// chosen, stores it, writes the preference files and redraws the image
// windows so that every display takes it at once.
int xhair_choose_colour(CommandRecord* record, int32_t* preference) {
  PlacementDesc placement{};
  placement.mClear();
  // A null record is allowed and puts the chooser at the screen's centre.
  const bool at_point = record && record->window && record->has_point &&
                        (record->origin == FUN_ORIGIN_PROGRAM || record->origin == kGspOriginAtPoint);
  if (at_point)
    placement.mAtImagePoint(record->window, record->real);
  else
    placement.mCentreOnScreen();
  int result = -1;
  ColorSpec chosen{};
  {
    // The chooser starts from the stored colour and lives only in this block, so its choice is
    // copied out before it is destroyed and the windows are redrawn.
    CColorChooser chooser(ColorSpec::mFromRgb(uint32_t(*preference)));
    chooser.mSetPlacement(&placement);
    result = chooser.mRunModal(kXhairChooserOpenFlags);
    chosen = chooser.mGetChosenColor();
  }
  // A non-zero result leaves the preference, the files and the windows as they were.
  if (result != 0) return result;
  // The store comes first, because both the file writing and the redraw work from the preferences.
  xhair_store_preference(preference, chosen);
  prefs_write_config_files(user_preferences(), true);
  gsp_redraw_image_group();
  return 0;
}

// Called from the handlers' initialiser lists, so an item without spots stops the construction
// before a handler exists. The handlers keep the returned pointer without owning it.
GelSpots* xhair_item_spots(Wsitem* item) {
  GelSpots* gs = item ? item->mGetGelSpots() : nullptr;
  if (!gs) throw CTLException();
  return gs;
}

// Handler needs a constructor taking the command code and the item. With a group, one successful
// installation is enough for 0, and the alert appears only when there is none; the single-window
// path answers -1 without an alert here.
template <class Handler>
int xhair_install(CommandRecord* record, const char* alert) {
  if (!record) return -1;
  auto make = [record](Wsitem* item) { return new Handler(record->code, item); };
  if (record->group) {
    if (gsp_install_on_group(record->group, make) > 0) return 0;
    PlacementDesc at{};
    at.mClear();
    if (record->window) at.mCentreOn(record->window);
    gsp_dialogs().mAlert(ALERT_ERROR, alert, kGspNoGelspotsDetail, record->window ? &at : nullptr);
    return -1;
  }
  return gsp_install_on_window(record->window, make) ? 0 : -1;
}

}  // namespace

int gsp_preference_color_tag(uint32_t preference, int fallback) {
  // Tested before the palette search, which would otherwise match the marker as if it were a real
  // colour.
  if (preference == kGspColorNotSet) return fallback;
  return palette_find_nearest_color(skel_current_colors(), ColorSpec::mFromRgb(preference));
}

int gsp_crosshair_fit_color() {
  // The preference is a signed word, so a stored -1 becomes 0xFFFFFFFF, the value that means not
  // set.
  return gsp_preference_color_tag(uint32_t(user_preferences().gel.xhair_fit_color), GSP_XHAIR_FIT_DEFAULT);
}
int gsp_crosshair_unfit_color() {
  return gsp_preference_color_tag(uint32_t(user_preferences().gel.xhair_unfit_color), GSP_XHAIR_UNFIT_DEFAULT);
}
int gsp_ellipse_color() {
  return gsp_preference_color_tag(uint32_t(user_preferences().gel.ellipse_color), GSP_ELLIPSE_DEFAULT);
}

int gsp_draw_crosshairs(const GelSpots* gs, Gvrwin*, vgc* g, const Imgbox* box) {
  // The missing x order is tested before the missing graphics, so it answers -1 even when g is
  // null.
  if (!gs || !gs->xindex) return -1;
  if (!g || !gs->set) return 0;
  CVgc v(g);
  // Looked up once per drawing rather than per spot; as nothing is cached between drawings, a
  // changed preference shows at the next redraw.
  const int fit = gsp_crosshair_fit_color(), unfit = gsp_crosshair_unfit_color();
  v.mSetColor(fit);
  // The margin equals the plus's half-size. With a left edge at 100, a spot at 95 still passes (95
  // >= 93.5), and its plus reaches in to 101.5.
  const Crdbox r = xhair_world_box(g, box, kGspCrosshairHalf);
  gsp_for_spots_in_x_range(gs, r.first.x, r.last.x, [&](int j) {
    // The x walk has settled x only; y and validity are checked here, and the return skips just
    // this spot.
    if (gs->ycrd[j] < r.first.y || gs->ycrd[j] > r.last.y || !gs->mIsValidSpot(j)) return;
    xhair_mark_spot(gs, v, j, fit, unfit);
  });
  return 0;
}

void gsp_draw_spot_crosshair(const GelSpots* gs, vgc* g, int i) {
  if (!gs || !g || !gs->mIsValidSpot(i)) return;
  CVgc v(g);
  xhair_mark_spot(gs, v, i, gsp_crosshair_fit_color(), gsp_crosshair_unfit_color());
}

int gsp_draw_ellipses(const GelSpots* gs, Gvrwin*, vgc* g, const Imgbox* box) {
  // Unlike the crosshairs, spots without an x order give 0 here: the walk below simply visits
  // none.
  if (!gs || !g || !gs->set) return 0;
  CVgc v(g);
  const int colour = gsp_ellipse_color();
  // Spots are selected by centre, so the margin must cover a mark's reach: 204 is the half-axis of
  // a spot of width 127.5 (1.6 * 127.5).
  const Crdbox r = xhair_world_box(g, box, kGspEllipseMargin);
  gsp_for_spots_in_x_range(gs, r.first.x, r.last.x, [&](int j) {
    if (gs->ycrd[j] < r.first.y || gs->ycrd[j] > r.last.y || !gs->mIsValidSpot(j)) return;
    // Set for each spot, since a lasso draws through g itself and an ellipse must not depend on
    // the colour that leaves.
    v.mSetColor(colour);
    // A lasso replaces the ellipse. Without one, a spot with xsig 5 gets a horizontal half-axis of
    // 8.
    if (const CLasso* lasso = gs->mGetLasso(j)) {
      lasso->mDraw(g);
      return;
    }
    v.mWorldEllipse(CRealPoint(gs->xcrd[j], gs->ycrd[j]),
                    CRealSize(kGspEllipseWidths * gs->xsig[j], kGspEllipseWidths * gs->ysig[j]),
                    GSP_STYLE_OUTLINE);
  });
  return 0;
}

CSpotCrosshairsEventHandler::CSpotCrosshairsEventHandler(int code, Wsitem* item)
    : CCrosshairsEventHandler(kGspDisplayToolOwner, code, kXhairCrosshairsName), m_spots(xhair_item_spots(item)) {
  // Reached only once the spots were found, so a failed construction sets no watch.
  mWatchItem(item);
}

int CSpotCrosshairsEventHandler::draw(Gvrwin* window, vgc* g, const Imgbox& rect, int) {
  // The -1 for a missing x order is dropped; the tool then draws nothing and still reports 0.
  gsp_draw_crosshairs(m_spots, window, g, &rect);
  return 0;
}

CEllipsesEventHandler::CEllipsesEventHandler(int code, Wsitem* item)
    : CSkelEventHandler(kGspDisplayToolOwner, code, kXhairEllipsesName), m_spots(xhair_item_spots(item)) {}

int CEllipsesEventHandler::draw(Gvrwin* window, vgc* g, const Imgbox& rect, int) {
  gsp_draw_ellipses(m_spots, window, g, &rect);
  return 0;
}

int cmd_crosshairs_colour(CommandRecord* record) {
  // Changes the fitted spots' colour only; the colour of unfitted spots keeps its own preference.
  return xhair_choose_colour(record, &user_preferences().gel.xhair_fit_color);
}

int cmd_ellipses_colour(CommandRecord* record) {
  return xhair_choose_colour(record, &user_preferences().gel.ellipse_color);
}

int cmd_crosshairs(CommandRecord* record) {
  // Both crosshair commands arrive here and are told apart by code. A null record falls through to
  // xhair_install, which answers -1.
  if (record && record->code == GSP_CMD_CROSSHAIRS_PROPERTIES) return cmd_crosshairs_colour(record);
  return xhair_install<CSpotCrosshairsEventHandler>(record, "Unable to display crosshairs.");
}

int cmd_ellipses(CommandRecord* record) {
  if (record && record->code == GSP_CMD_ELLIPSES_PROPERTIES) return cmd_ellipses_colour(record);
  return xhair_install<CEllipsesEventHandler>(record, "Unable to display ellipses.");
}

void gsp_install_crosshairs_tools() {
  // Each tool registers one function under two codes. The show code also becomes the installed
  // handler's code, by which the tool is found later.
  skel_add_command_handler({GSP_CMD_SHOW_CROSSHAIRS, &cmd_crosshairs, 0});
  skel_add_command_handler({GSP_CMD_CROSSHAIRS_PROPERTIES, &cmd_crosshairs, 0});
  skel_add_command_handler({GSP_CMD_SHOW_ELLIPSES, &cmd_ellipses, 0});
  skel_add_command_handler({GSP_CMD_ELLIPSES_PROPERTIES, &cmd_ellipses, 0});
}
