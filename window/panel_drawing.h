// Drawing of panels: the window a panel is shown in, its frames and the face,
// frame, icon and text of each element by its state.
#pragma once

#include "window/panel_desc.h"

struct vgc;

// Draws one element (a null panel counts as active).
int panel_draw_pel_generic(pnl* p, vgc* g, pel* e);
// Draws a frame and its children, clipped to the frame.
int panel_draw_container(pnl* p, vgc* g, pel* frame, bool also_self);
// Draws the whole panel into its window.
int panel_draw_all(pnl* p);
// Shortens a text to a width (pixels) at a word's end with "...".
std::string panel_fit_text(vgc* g, const char* text, int width);
