// Window contents drawn off the screen: a bitmap context of a size that is
// released with its scope, and the view of an image window drawn (with or
// without its overlays) into an 8-bit palette picture of the view's size,
// which image exports write as it is or through its palette.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/surface.h"
#include "window/graphics/vgc.h"

class Gvrwin;

// A bitmap vgc of a size in the form of the context it is like; null from
// get() when it could not be made.
class BitmapVgc {
 public:
  BitmapVgc(vgc* like, int width, int height);
  ~BitmapVgc();
  BitmapVgc(const BitmapVgc&) = delete;
  BitmapVgc& operator=(const BitmapVgc&) = delete;
  vgc* get() { return ready_ ? &g_ : nullptr; }

 private:
  vgc g_{};
  bool ready_ = false;
};

struct ViewSnapshot {
  int width = 0, height = 0;
  // One palette index a pixel, rows from the top.
  std::vector<uint8_t> indexes;
  std::array<plat::Rgb, 256> palette{};

  // Three bytes (red, green, blue) a pixel, rows from the top.
  std::vector<uint8_t> mRgb() const;
};

// The window's view at its size, as the window shows it; overlays drawn on
// top when asked. False when the window has no view or the picture could
// not be made.
bool window_view_snapshot(Gvrwin* window, bool overlays, ViewSnapshot* out);
