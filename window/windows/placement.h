// Placement descriptors: where a panel's window appears (at a point of a
// window, beside another panel or one of its elements, against an edge,
// centred, near an image point with a leader line, at a world point, or
// over a rectangle), and the computation of its screen rectangle.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class Gvrwin;
class CPanel;

enum : int32_t {
  PLACE_DEFAULT = 0, PLACE_POINT = 1, PLACE_BESIDE_PANEL = 2, PLACE_BESIDE_ELEMENT = 3,
  PLACE_ALIGN = 4, PLACE_CENTRE = 5, PLACE_IMAGE_POINT = 6, PLACE_WORLD_POINT = 7,
  PLACE_RECT = 8,
};

// Alignment, low byte: how the panel sits at the anchor point.
enum : uint32_t {
  ALIGN_LEFT = 0x1, ALIGN_RIGHT = 0x2, ALIGN_TOP = 0x10, ALIGN_BOTTOM = 0x20,
  ALIGN_AS_WIDE = 0x10000,
};

struct PlacementPanel;

struct PlacementDesc {
  int32_t kind;
  uint32_t alignment;
  int32_t rect[4];  // left, bottom, right, top
  Gvrwin* window;
  int16_t x, y;
  float fx, fy;
  PlacementPanel* panel;
  int32_t ident;
  int32_t spare;

  void mClear();
  void mCentreOn(Gvrwin* w);
  void mCentreOnScreen();
  void mCentreOnPanel(PlacementPanel* p);
  void mAtPoint(Gvrwin* w, const Imgloc& point, uint32_t alignment);
  void mAtImagePoint(Gvrwin* w, const Crdloc& point);
  void mBesideElement(PlacementPanel* p, int ident);
  void mBesideElementAligned(PlacementPanel* p, int ident, uint32_t alignment);
  // The window the descriptor is anchored to.
  Gvrwin* mAnchorWindow() const;
};

void place_centre_on(PlacementDesc* d, Gvrwin* w);
void place_align_to(PlacementDesc* d, Gvrwin* w, uint32_t alignment);
void place_at_image_point(PlacementDesc* d, Gvrwin* w, float x, float y);
void place_at_point(PlacementDesc* d, Gvrwin* w, int x, int y, uint32_t alignment);
void place_beside_element(PlacementDesc* d, PlacementPanel* p, int ident);
void place_beside_panel(PlacementDesc* d, PlacementPanel* p);

// What placement reads and writes of a panel.
struct PlacementPanel {
  int width, height;
  bool keep_position;
  Gvrwin* window;  // its window while shown
  Gvrwin* parent;  // a docked panel's parent window
  Imgbox screen;   // its screen box while shown
  // An element's box in the panel window's pixels; false when missing.
  bool (*element_box)(const PlacementPanel* panel, int ident, Imgbox* out);
  PlacementDesc placement;
  // Results.
  Imgloc position;  // lower-left corner on the screen
  Imgbox result;
  bool anchored_top_left;
  bool has_leader;
  Imgloc leader[5][2];  // the leader and its copies 1 and 2 pixels to each side
};

int panel_compute_placement(PlacementPanel* p);
// Null sets kind 5 with alignment 0x44 and no window.
void panel_set_placement(PlacementPanel* p, const PlacementDesc* d);
