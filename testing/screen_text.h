// Texts the program draws in one of its own fonts (not the frame font of
// menus), found in a shot of the screen: the text rendered here with the
// same face and size, black on white, and matched by its ink.
#pragma once
#include <optional>
#include <string>

#include "platform/font.h"
#include "platform/surface.h"
#include "testing/x11_driver.h"

namespace gvtest {

// The program's "Times New Roman" at 9 points on a 96-dpi screen (the
// message line's font).
plat::FontSpec smallSerifFont();
// Its 8-point sans serif, "MS Sans Serif" (Arial here) on a 96-dpi screen:
// the buttons and prompts of its panels.
plat::FontSpec panelSansFont();
// Its 10-point serif, Times New Roman on a 96-dpi screen: the names along
// the tiles of an experiment's window, and the labels of the panels.
plat::FontSpec mediumSerifFont();
// Its 9-point Arial on a 96-dpi screen: the command names in the rows of
// the mouse bar.
plat::FontSpec smallSansFont();
// Its 10-point Arial on a 96-dpi screen: the readings it writes over an
// image (the pointer's density), and the mouse buttons' rows when the
// menus offer the mouse configurations.
plat::FontSpec mediumSansFont();

// Where the text lies in a shot taken at `shot_at`, with plain ground on
// either side of it (so "2 spots" is not found inside "12 spots"); the
// first from the top, left to right. Over a picture (the names along the
// tiles of an experiment's window, which the gels' spots may touch) only
// the ground between its letters must be plain.
std::optional<ScreenBox> findDrawnText(const plat::Surface& shot, const ScreenBox& shot_at, const std::string& text,
                                       const plat::FontSpec& font, bool over_picture = false);
// The same for a text whose size the program chooses (a label scaled with
// the zoom): drawn in the face at any em size from `smallest` to `largest`
// pixels; the first size found.
std::optional<ScreenBox> findDrawnTextOfAnySize(const plat::Surface& shot, const ScreenBox& shot_at,
                                                const std::string& text, const std::string& face, int smallest,
                                                int largest, bool over_picture = false);
// The text on the row of a label, right of it: a count beside its name, a
// button beside a field's prompt. The label is drawn in `label_font`, the
// text in `font`; either may stand as close to a line (a frame's border)
// as over a picture.
std::optional<ScreenBox> findDrawnTextRightOf(const plat::Surface& shot, const ScreenBox& shot_at,
                                              const std::string& label, const plat::FontSpec& label_font,
                                              const std::string& text, const plat::FontSpec& font,
                                              bool over_picture = false, bool label_over_picture = false);

}  // namespace gvtest
