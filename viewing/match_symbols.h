// The marks of matched spots in image windows: the landmark symbol, the
// manual-match symbol and its variant for added spots, each on a spot's
// centre with the match's one-character label; and the real-rectangle
// setter.
#pragma once

#include "foundation/coordinates.h"

struct vgc;

// Colour tags of the symbols.
enum : int {
  MSYM_TAG_EDGE = 201,      // dark edge around the landmark triangle
  MSYM_TAG_LANDMARK = 223,
  MSYM_TAG_ADDED = 224,     // manual match of a spot the user added
  MSYM_TAG_MANUAL = 225,    // manual match, the default colour
};
// Sizes in parts of the context's font height F (world units): the
// labelled box's half side (capped), the landmark triangle, the manual
// square's half side.
constexpr float kMsymBoxPart = 0.5f;
constexpr float kMsymBoxCap = 25.0f;
constexpr float kMsymTrianglePart = 0.4f;
constexpr float kMsymSquarePart = 0.3f;

// Stores the sides; with order, swaps left and right when left > right and
// bottom and top when bottom > top. Returns the rectangle.
CRealRect& frect_set(CRealRect& rect, float left, float bottom, float right, float top, bool order);

// The landmark symbol at the world point (x, y) in colour tag 223. Only the
// low byte of the label counts; 0 is no label.
void draw_landmark_symbol(vgc* g, float x, float y, int label);
// The manual-match symbol in the colour tag (225 when 0).
void draw_manual_match_symbol(vgc* g, float x, float y, int label, int colour);
// The manual-match symbol of an added spot (colour tag 224).
void draw_manual_match_symbol_alt(vgc* g, float x, float y, int label);
