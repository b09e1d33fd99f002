// The view of an image window: the image's grid fixed by its pixel size in
// the context's crd_view, the window grid's pixel size as the zoom and its
// origin as the pan. Set-up and removal with the draw handler that keeps
// the window painted, zooming, panning, dragging, scroll bars, the ring of
// previous views, the group's windows following one another and the
// location picture.
#pragma once
#include <cstdint>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "window/graphics/vgc.h"
#include "window/windows/panel_event.h"

class Gvrwin;

// Function codes of the view commands.
enum : int32_t {
  VIEW_ZOOM_IN = 2050,
  VIEW_ZOOM_OUT = 2052,
  VIEW_CENTRE = 2054,
  VIEW_CENTRE_AT = 2056,
  VIEW_REFRESH = 2058,
  VIEW_ALL_AT_CURSOR = 2062,
  VIEW_PAN_LEFT = 2083,
  VIEW_PAN_RIGHT = 2084,
  VIEW_PAN_UP = 2085,
  VIEW_PAN_DOWN = 2086,
  VIEW_PAGE_LEFT = 2089,
  VIEW_PAGE_RIGHT = 2090,
  VIEW_PAGE_UP = 2091,
  VIEW_PAGE_DOWN = 2092,
  VIEW_SAME_AS = 2151,
  VIEW_FOLLOW_MOVE = -37,
};
// Command origins.
enum : int32_t { VIEW_ORIGIN_MOUSE = 2, VIEW_ORIGIN_PROGRAM = 3 };
// The position range of the document window's scroll bars.
constexpr int VIEW_SCROLL_RANGE = 16384;

// The centre and the pixel size of a context's window system.
Crdloc view_centre(const vgc* g);
Crdscale view_pixel_size(const vgc* g);
// The aspect of the window's current slot (1 when it has none).
double panel_slot_aspect(const Gvrwin* window);
// Sets the view (recorded on the ring when flag is non-zero); when it would
// not be valid the whole image is fitted.
void panel_set_view_or_fit(vgc* g, const Crdscale& size, const Crdloc& centre, double aspect, int flag = 0);

// Set-up and removal.
// The image system of the window's current image; -1 (and a zeroed
// system) without an image.
int panel_image_scale(const Gvrwin* window, crd_system* out);
vgc* panel_setup_image_view(Gvrwin* window);
void panel_reset_image_view(Gvrwin* window);
void panel_init_image_view(Gvrwin* window);
void panel_remove_image_view(Gvrwin* window);
bool panel_has_image_view(const Gvrwin* window);
void vgi_set_image_system(vgc* g, const crd_system& image);
void vgi_update_transform(vgc* g);
void vgi_fit_image_transform(const crd_view& view, const Imgres& new_size, Crdscale* size,
                             Crdloc* centre);

// Zoom and pan.
bool checkZoomLimit(Gvrwin* window, bool zoom_in);
// Centring on a point from the user (any origin but the program's) keeps
// the centre within the pan limits.
void panel_zoom(Gvrwin* window, int code, const Imgloc& point, int origin);
void panel_zoom_preset(Gvrwin* window, int k);
void panel_pan(Gvrwin* window, int code);
void panel_pan_limits(CRealRect* out, const vgc* g);
void rrect_clamp_point(const CRealRect& rect, Crdloc* point);
// Moves the view when the centre moved by more than a pixel (recorded on
// the ring when flag is non-zero).
void panel_move_view(vgc* g, const Crdloc& centre, const Crdloc& old_centre, Gvrwin* window,
                     const Crdscale& size, int flag = 0);
void panel_zoom_to_box(Gvrwin* window, const Imgbox& box);
void panel_zoom_to_box_rgb(Gvrwin* window, const Imgbox& box);
int panel_zoom_box_tool(Gvrwin* window, const Imgloc& start);
void panel_previous_view(Gvrwin* window);

// Dragging the image.
void panel_drag_pan(Gvrwin* window, const Imgloc& start);
void panel_drag_swap(Gvrwin* window, const Imgloc& start);
Gvrwin* panel_window_at_point(Gvrwin* window, const Imgloc& point);

// Scroll bars of the document window.
void panel_update_scrollbars(vgc* g, Gvrwin* window);
int panel_scroll_handler(PanelEvent* e, HandlerEntry* entry);

// Groups and the location picture.
void panel_sync_group_view(Gvrwin* window, int code, int dx, int dy);
void panel_show_location(Gvrwin* window);
int panel_location_draw_handler(PanelEvent* e, HandlerEntry* entry);
void panel_draw_location(Gvrwin* window);

// Drawing.
int panel_image_view_handler(PanelEvent* e, HandlerEntry* entry);
void panel_redisplay(Gvrwin* window);

// The ring of previous views: the newest entry is the view on show.
constexpr int VIEW_RING_SIZE = 8;
void vgi_push_view(vgc* g, const crd_view& view);
void vgi_free_view_history(vgc* g);
// Goes back to the view before the one on show; without one (or when it
// cannot be set) the whole image is fitted, keeping the view's aspect.
int vgi_undo_view(vgc* g);

// View operations of the viewing tools. They return 0, or -1 when the view
// cannot be set up (no image pixel inside the window, a degenerate scale);
// a non-zero flag records the new view on the ring.
int vgi_set_transform(vgc* g, const crd_system* image, const crd_system* window, int flag);
int vgi_set_scale_center(vgc* g, const Crdscale& size, const Crdloc& centre, int flag);
// The larger of the two scales wins, so that the whole rectangle shows with
// the aspect (y scale over x scale; 0 or less counts as 1). -1 as well for a
// window without pixels.
int vgi_fit_rect(vgc* g, const Crdbox& rect, int flag, double aspect);
// The whole image with a margin of half a percent; colour windows fit their
// channels. -1 (and "Error mapping image." in the debug log) on failure.
int vgi_fit_image(vgc* g, int flag, double aspect);
// A new pixel size: what the window showed stays visible and centred, and a
// window grown both ways zooms in by the smaller growth. A zero size changes
// nothing. The whole drawable is marked for repainting.
int vgi_resize(vgc* g, const Imgres& size);
int vgi_resize_single(vgc* g, const Imgres& size);
// The pixel size of the window system and the drawable state that follows
// from it.
void vgi_set_view_pixel_size(vgc* g, const Imgres& size);
// Makes a box of the destination (null: all of it) show what the source
// shows, the source's centre at the box's centre.
int vgi_copy_mapping(vgc* destination, vgc* source, const CWindowRect* box);
int vgi_copy_single_mapping(vgc* destination, vgc* source, const CWindowRect* box);
// Shows the source's whole image in the destination's box {top, left,
// right, bottom}, one square scale; -1 for a null context, an empty box or
// a destination without pixels.
int vgi_map_image_to_rect(vgc* source, vgc* destination, int top, int left, int right, int bottom);
// Device size over world size of what the view shows across; 1 for a null
// context or a view that shows no image column.
double vgi_magnification(const vgc* g);

// Marking for repainting: window rectangles {top, left, right, bottom}, and
// image rectangles widened by half an image pixel on every side. The
// outline marks four strips reaching 2 image pixels to both sides of each
// edge (a rectangle's frame being dragged).
void vgi_invalidate_rect(vgc* g, const CWindowRect& rect);
void vgi_invalidate_rect_no_erase(vgc* g, const CWindowRect& rect);
void vgi_invalidate_image_rect(vgc* g, const CImageRect& rect);
void vgi_invalidate_image_rect_outline(vgc* g, const CImageRect& rect);
