#include "platform/desktop.h"
#include "platform/frame_text.h"

namespace plat {

void drawMenuBar(const Window*, DeviceContext&, const Rect&) {}
void menuBarPressed(Window*, Point) {}

}  // namespace plat
