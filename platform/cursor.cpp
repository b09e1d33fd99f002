/*
 * Makes cursor values and tracks two separate things: the cursor shown now, kept in the desktop
 * state, and the one stored for each window. Storing a window's cursor does not change the shown
 * one; only setCursor() does that and tells the backend.
 */
#include "platform/cursor.h"

#include "platform/desktop.h"

namespace plat {

Cursor Cursor::system(SystemCursor c) {
  Cursor k;
  k.isSystem_ = true;
  k.shape_ = c;
  return k;
}

Cursor Cursor::fromPlanes(Point hotspot, Size size, const std::vector<uint8_t>& andPlane,
                          const std::vector<uint8_t>& xorPlane, std::string name) {
  Cursor k;
  // Rows round up to whole 16-bit words: a width of 17 gives (17 + 15) / 16 = 2 words, so 4 bytes.
  size_t rowBytes = size_t((size.width + 15) / 16) * 2;
  size_t need = rowBytes * size_t(std::max(size.height, 0));
  if (size.width <= 0 || size.height <= 0 || andPlane.size() < need || xorPlane.size() < need)
    return k = Cursor{}, k.isSystem_ = false, k;
  auto img = std::make_shared<CursorImage>();
  img->hotspot = hotspot;
  img->size = size;
  img->andPlane.assign(andPlane.begin(), andPlane.begin() + need);
  img->xorPlane.assign(xorPlane.begin(), xorPlane.begin() + need);
  k.isSystem_ = false;
  // Copies of the cursor share this image, and equality compares its pointer, so two cursors built
  // from the same planes differ.
  k.image_ = std::move(img);
  k.name_ = name.empty() ? "program cursor" : std::move(name);
  return k;
}

std::string Cursor::name() const {
  if (!isSystem_) return image_ ? name_ : "none";
  // Indexed by SystemCursor, so the order must match the enum's.
  static const char* const names[] = {"arrow",   "ibeam",  "wait",    "cross", "uparrow",
                                      "sizenesw", "sizens", "sizenwse", "sizewe", "sizeall",
                                      "no",      "hand",   "appstarting", "help"};
  return names[int(shape_)];
}

Cursor setCursor(const Cursor& c) {
  Cursor old = desktop().cursor;
  desktop().cursor = c;
  if (!(old == c)) backend().windowChanged(nullptr, WindowChange::Cursor);
  return old;
}

Cursor currentCursor() { return desktop().cursor; }

void setWindowCursor(Window* w, const Cursor& c) {
  if (alive(w)) w->cursor = c;
}

Cursor windowCursor(const Window* w) { return alive(w) ? w->cursor : Cursor::system(SystemCursor::Arrow); }

}  // namespace plat
