#include "platform/frame_text.h"

namespace plat {

void drawFrameText(DeviceContext&, const Rect&, const std::string&, Color, bool) {}
int frameTextWidth(const std::string&, bool) { return 0; }

}  // namespace plat
