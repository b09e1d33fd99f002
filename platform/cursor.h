// Mouse cursors: the system's shapes and program cursors from bit planes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace plat {

class Window;

enum class SystemCursor { Arrow, IBeam, Wait, Cross, UpArrow, SizeNESW, SizeNS, SizeNWSE, SizeWE,
                          SizeAll, No, Hand, AppStarting, Help };

struct CursorImage {
  Point hotspot;
  Size size;
  // One bit a pixel, rows padded to 16 bits: the AND plane keeps the screen
  // where set, the XOR plane then inverts (or sets, over cleared) pixels.
  std::vector<uint8_t> andPlane, xorPlane;
};

class Cursor {
 public:
  Cursor() = default;
  static Cursor system(SystemCursor c);
  // Planes of width x height bits, rows padded to 16 bits; null when they are
  // too short for the size.
  static Cursor fromPlanes(Point hotspot, Size size, const std::vector<uint8_t>& andPlane,
                           const std::vector<uint8_t>& xorPlane, std::string name = {});
  bool valid() const { return isSystem_ || image_ != nullptr; }
  bool isSystem() const { return isSystem_; }
  SystemCursor systemShape() const { return shape_; }
  const CursorImage* image() const { return image_.get(); }
  // "arrow", "ibeam", ... or the program cursor's name.
  std::string name() const;
  friend bool operator==(const Cursor& a, const Cursor& b) {
    return a.isSystem_ == b.isSystem_ && a.shape_ == b.shape_ && a.image_ == b.image_;
  }

 private:
  bool isSystem_ = true;
  SystemCursor shape_ = SystemCursor::Arrow;
  std::shared_ptr<const CursorImage> image_;
  std::string name_;
};

// Shows a cursor now (until the next SetCursor changes it); returns the previous one.
Cursor setCursor(const Cursor& c);
Cursor currentCursor();
// The cursor default processing of SetCursor shows over the window's client area.
void setWindowCursor(Window* w, const Cursor& c);
Cursor windowCursor(const Window* w);

}  // namespace plat
