// Text in the layer's own frames and menus (title, menu bar), drawn with
// the layer's fonts. Internal to platform/.
#pragma once
#include <string>

#include "platform/device_context.h"

namespace plat {

class Window;

// Draws one line of cp1252 text left-aligned and centred vertically in r;
// with `mnemonic`, "&x" underlines x and "&&" is one ampersand.
void drawFrameText(DeviceContext& dc, const Rect& r, const std::string& text, Color color,
                   bool mnemonic);
// The width that drawFrameText takes for the text.
int frameTextWidth(const std::string& text, bool mnemonic);
// Draws the items of the window's menu bar into r.
void drawMenuBar(const Window* w, DeviceContext& dc, const Rect& r);
// Appends to `out` all that drawMenuBar's pixels depend on: the items'
// texts and states and the item the open menu lights.
void appendMenuBarState(const Window* w, std::string& out);

}  // namespace plat
