// The layer's own window frames: borders, caption, menu bar and scroll bars,
// and the composition of windows onto one surface. Internal to platform/.
#pragma once
#include <string>

#include "platform/desktop.h"

namespace plat {

// Draws the window's frame (caption, borders, menu bar, scroll bars) with
// its outer top-left corner at `origin` of the context.
void drawFrame(const Window* w, DeviceContext& dc, Point origin);
// Draws the window, its frame and its children, its outer top-left at
// `origin`, inside `clip` (coordinates of the context).
void composeWindow(const Window* w, DeviceContext& dc, Point origin, const Rect& clip);
// Appends to `out` everything composeWindow's pixels for the window depend
// on (the windows' places, styles, titles, states, scroll bars, menu bars
// and the change counts of their surfaces), so that equal states compose
// equal pixels and a display need not compose them again.
void appendComposeState(const Window* w, std::string& out);
// Scroll-bar parts on the screen: the two arrow boxes, the track between
// them and the thumb (empty when the bar is disabled).
struct ScrollGeometry {
  Rect bar, lineUp, lineDown, track, thumb;
  bool vertical = true;
  bool enabled = false;
};
ScrollGeometry scrollGeometry(const Window* w, ScrollBar bar);
// The position a thumb whose leading edge is at `offset` pixels into the track stands for.
int scrollPosForThumb(const Window* w, ScrollBar bar, int offset);

}  // namespace plat
