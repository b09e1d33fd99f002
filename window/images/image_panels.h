// What image windows draw around their image: the notice shown when no
// background store can be made, the image label, the output box of the
// display state and the aspect-ratio command.
#pragma once
#include <string>

#include "foundation/coordinates.h"

class Gvrwin;
struct vgc;
struct CommandRecord;

// The process-wide switch that keeps labels from being drawn; returns the
// previous setting.
bool panel_suppress_label(bool on);
// Labels shown again.
void panel_image_panels_reset();

// Draws the image when the window has no store yet; restores the rect from
// the store (clipping off meanwhile) when one exists, and otherwise draws
// the display-memory notice. 0, or -1 for missing arguments.
int panel_image_display_error(Gvrwin* window, vgc* g, const Imgbox* rect);
// The notice itself, over the whole drawable.
void panel_draw_memory_notice(vgc* g);

// The font for a label text: the first of the fonts 10, 9, 8 in which the
// text with a margin of the width of "8" on each side fits the window's
// drawable, else 8; size gets 9.
int panel_label_font(Gvrwin* window, vgc* g, const char* text, float* size);
// Draws the label of the window's current slot (or puts it in the title of
// its document window). Always 0.
int panel_draw_image_label(Gvrwin* window, vgc* g);

// Keeps the output box of the slot's display state on the window's screen
// box for the single member of a document window's group.
void panel_update_output_box(Gvrwin* window);

// The handler of function code 2141: asks for the aspect of the window's
// image. 0, or -1 when cancelled, refused or not an image window.
int panel_set_aspect_ratio(CommandRecord* command);
