// The frame of an element: bevels of one to three rings, the pressed and on
// looks of buttons and list items, push-button frames with cut corners,
// frames with round ends, etched frames and lines, titled frames with a gap
// for the title, tabs joined to their page; and an element's text colour.
#pragma once
#include "window/panels/panel_desc.h"

struct vgc;

// The colours of one ring: top and left, bottom and right.
struct PelRingColors {
  ColorSpec top_left, bottom_right;
};

// Draws the frame of one element inside a rectangle (y up).
void pel_draw_border(const pnl* p, vgc* g, const pel* e, const Imgbox& r);
// One ring of a push-button frame, inset by the ring: sides 1 the left and
// top lines with the top-left cut corner, 2 the right and bottom lines with
// the bottom-right one, 4 the two other cut corners (rings 0 and 1).
void pel_draw_bevel(vgc* g, const pel* e, int ring, int sides, const Imgbox& r);
void pel_draw_push_frame(vgc* g, const pel* e, int rings, const PelRingColors* colors, const Imgbox& r);
void pel_draw_round_frame(vgc* g, const pel* e, int rings, const PelRingColors* colors, const Imgbox& r);
void pel_draw_box_frame(vgc* g, const pel* e, int rings, const PelRingColors* colors, const Imgbox& r);
void pel_draw_etched_frame(vgc* g, const pel* e, const Imgbox& r);
void pel_draw_title_frame(vgc* g, const pel* e, const Imgbox& r);
void pel_draw_tab(vgc* g, const pel* e, const Imgbox& r);
// Whether a button's or a list item's bevel is drawn.
bool pel_button_bevel(const pnl* p, const pel* e);
bool pel_item_bevel(const pnl* p, const pel* e);
// The text colour of an element against a background: a greyed element's
// alternate background, else its text colour, where the automatic colour
// (all four bytes 0xFF) is white on a dark background and black otherwise.
ColorSpec pel_get_text_colour(const pel* e, const ColorSpec& background);
// Against the element's own background.
ColorSpec pel_text_colour(const pel* e);
// Whether a colour counts as dark for the automatic text colour.
bool pel_is_dark(const ColorSpec& c);
