// Start-up of the graphics layer: the root window, the colours, the cursor
// table and the numbered fonts.
#pragma once

int skel_init_graphics();
bool skel_graphics_ready();
// Marks the graphics layer as not started (its parts have resets of their own).
void skel_graphics_reset();
