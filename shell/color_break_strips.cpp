/*
 * Paints the two strips column by column from the context's drawable box, whose corners are both
 * inclusive; a missing context or an empty box draws nothing.
 */
#include "shell/color_break_strips.h"

#include <algorithm>
#include <cmath>

#include "window/graphics/vgc.h"

void colour_break_draw_markers(const ColourBreaks& breaks, vgc* g) {
  if (!g) return;
  const Imgbox& strip = g->drawable_box;
  int width = strip.last.x - strip.first.x + 1;
  if (width <= 0) return;
  vgi_set_color(g, COLOUR_BREAK_GROUND);
  vgi_fill_rect_r(g, strip);
  vgi_set_color(g, COLOUR_BREAK_MARKER);
  for (float f : breaks.position) {
    // A value that is not a number would pass through the clamp, and converting it to a column is
    // undefined.
    if (!std::isfinite(f)) continue;
    // A break at 1 lands one past the last column; it belongs on the last.
    int column = std::clamp(int(double(width) * std::clamp(double(f), 0.0, 1.0)), 0, width - 1);
    vgi_line(g, strip.first.x + column, strip.first.y, strip.first.x + column, strip.last.y);
  }
}

void colour_break_draw_ramp(const ColourBreaks& /*breaks*/, vgc* g) {
  if (!g) return;
  const Imgbox& strip = g->drawable_box;
  int width = strip.last.x - strip.first.x + 1;
  if (width <= 0) return;
  for (int x = strip.first.x; x <= strip.last.x; ++x) {
    // Scales the column to a colour: a strip 4 wide gets 0, 50, 100 and 150.
    int tag = int((x - strip.first.x) * (1.0 / width) * COLOUR_BREAK_RAMP_LAST);
    if (tag >= 0 && tag <= COLOUR_BREAK_RAMP_LAST) vgi_set_color(g, tag);
    vgi_line(g, x, strip.first.y, x, strip.last.y);
  }
}
