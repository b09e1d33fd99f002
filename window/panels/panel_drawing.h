// Drawing of panels: the window a panel is shown in, its frames and the face,
// frame, icon and text of each element by its state.
#pragma once
#include <string>

#include "window/panels/panel_desc.h"

struct vgc;

// State flags the drawing reads beside the common ones.
enum : uint32_t {
  PEL_DRAG_MARKED = 0x2000, PEL_HOVER_MARK = 0x4000, PEL_SHADOW_TEXT = 0x200000,
  PEL_TAB_COLUMNS = 0x800000,
};
// Style word: a flat frame, rounded ends. Border word: the low three bits
// the border width, 0x10 vertical shading, 0x18 shaded faces.
enum : int16_t { PEL_STYLE_FLAT = 0x20, PEL_STYLE_ROUNDED = 0x40 };
enum : int16_t { PEL_BORDER_WIDTH = 0x7, PEL_BORDER_VERTICAL = 0x10, PEL_BORDER_SHADED = 0x18 };
// The second alignment code places the block of icon and text (otherwise
// centred); the third places the icon.
enum : uint8_t { PEL_ALIGN_LEFT = 0x2, PEL_ALIGN_RIGHT = 0x4, PEL_ALIGN_TOP = 0x20, PEL_ALIGN_BOTTOM = 0x40 };
enum : uint8_t { PEL_ICON_CENTRED = 0x1, PEL_ICON_RIGHT = 0x4 };
// Colour slots of the text's shadow and underline, and of the text of a
// disabled element (the desktop's grey text).
enum : int { PEL_COLOR_SHADOW = 10, PEL_COLOR_DISABLED_TEXT = 12, PEL_COLOR_UNDERLINE = 13 };

// Draws one element (a null panel counts as active; a null context is the
// panel window's).
// Frees the fonts made at elements' scales (no context may hold one).
void panel_drawing_reset();
int panel_draw_pel_generic(pnl* p, vgc* g, pel* e);
// Draws a frame and its children, clipped to the frame.
int panel_draw_container(pnl* p, vgc* g, pel* frame, bool also_self);
// Shows the panel's window (made on first use) or, when shown, draws the
// whole panel into it.
int panel_draw_all(pnl* p);
// Draws the elements that meet a region of the panel's window (y up); the
// whole panel while a size change is pending.
int panel_draw_region(pnl* p, const Imgbox& region);
// Shortens a text to a width (pixels) at a word's end with "...".
std::string panel_fit_text(vgc* g, const char* text, int width);
// The image an element shows in its state (pressed, on, else normal), 0
// for none.
int panel_pel_image(const pel* e);
// The face colour of an element by its state and its panel's.
const ColorSpec& panel_face_color(const pnl* p, const pel* e);
