// The two preview strips under the rows of breaks of the colour-map editor:
// a line at each break over a light ground, and the grey ramp the breaks
// divide, so that the user sees where the breaks fall on the scale.
#pragma once

struct vgc;

constexpr int COLOUR_BREAK_COUNT = 9;
constexpr int COLOUR_BREAK_GROUND = 217;  // marker strip ground
constexpr int COLOUR_BREAK_MARKER = 207;
constexpr int COLOUR_BREAK_RAMP_LAST = 200;  // the ramp runs through rows 0 ... 200

// The breaks as fractions of the scale (0 ... 1).
struct ColourBreaks {
  float position[COLOUR_BREAK_COUNT];
};

// Both draw over the whole drawing area of the strip's context.
void colour_break_draw_markers(const ColourBreaks& breaks, vgc* g);
void colour_break_draw_ramp(const ColourBreaks& breaks, vgc* g);
