// Cursors on the X display: the system cursors from the cursor font and
// program cursors made from their bit planes, each made once and kept.
// Members of X11Backend::Impl, declared in platform/x11_display.h.
#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/cursor.h"
#include "platform/x11_display.h"

#include <X11/cursorfont.h>

namespace plat {

::Cursor X11Backend::Impl::xCursor(const Cursor& c) {
  if (c.isSystem()) {
    int shape = int(c.systemShape());
    auto it = systemCursors.find(shape);
    if (it != systemCursors.end()) return it->second;
    static const unsigned kFont[] = {XC_left_ptr,   XC_xterm,       XC_watch,
                                     XC_crosshair,  XC_sb_up_arrow, XC_bottom_left_corner,
                                     XC_sb_v_double_arrow, XC_bottom_right_corner,
                                     XC_sb_h_double_arrow, XC_fleur, XC_X_cursor, XC_hand2,
                                     XC_watch,      XC_question_arrow};
    unsigned f = size_t(shape) < std::size(kFont) ? kFont[shape] : XC_left_ptr;
    return systemCursors[shape] = XCreateFontCursor(dpy, f);
  }
  const CursorImage* img = c.image();
  if (!img) return 0;
  auto it = imageCursors.find(img);
  if (it != imageCursors.end()) return it->second.second;
  // Our planes: rows padded to 16 bits, the first pixel in the high bit.
  // X bitmaps: rows padded to 8 bits, the first pixel in the low bit. A
  // pixel the AND plane keeps and the XOR plane inverts cannot be shown
  // by X; it becomes black, which is what it shows over white.
  int w = img->size.width, h = img->size.height;
  int ourRow = (w + 15) / 16 * 2, xRow = (w + 7) / 8;
  std::vector<char> source(size_t(xRow * h)), mask(size_t(xRow * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t at = size_t(y * ourRow + x / 8);
      bool andBit = img->andPlane[at] & (0x80 >> (x % 8));
      bool xorBit = img->xorPlane[at] & (0x80 >> (x % 8));
      char bit = char(1 << (x % 8));
      if (!andBit || xorBit) mask[size_t(y * xRow + x / 8)] |= bit;
      if (!andBit && xorBit) source[size_t(y * xRow + x / 8)] |= bit;
    }
  Pixmap src = XCreateBitmapFromData(dpy, root, source.data(), unsigned(w), unsigned(h));
  Pixmap msk = XCreateBitmapFromData(dpy, root, mask.data(), unsigned(w), unsigned(h));
  XColor white{}, black{};
  white.red = white.green = white.blue = 0xFFFF;
  white.flags = black.flags = DoRed | DoGreen | DoBlue;
  ::Cursor xc = XCreatePixmapCursor(dpy, src, msk, &white, &black,
                                    unsigned(std::clamp(img->hotspot.x, 0, w - 1)),
                                    unsigned(std::clamp(img->hotspot.y, 0, h - 1)));
  XFreePixmap(dpy, src);
  XFreePixmap(dpy, msk);
  imageCursors[img] = {c, xc};
  return xc;
}

void X11Backend::Impl::showCursor() {
  if (!pointerX) return;
  ::Cursor xc = xCursor(currentCursor());
  if (xc == definedCursor && definedOn == pointerX) return;
  XDefineCursor(dpy, pointerX, xc);
  definedCursor = xc;
  definedOn = pointerX;
}

}  // namespace plat
