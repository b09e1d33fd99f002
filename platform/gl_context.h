// OpenGL rendering contexts. Drawing areas of panels have no native window
// of their own, so every context renders off screen: EGL on Mesa's
// surfaceless platform, with a pbuffer of the area's size, the same under a
// display server and without one. The caller copies the frame it reads back
// into the area's surface; that copy is its buffer swap.
//
// Pixel formats are described by records of our own (what the choice of a
// format looks at); the configs of the EGL display are listed as such
// records, numbered from 1, and the choice among them is a pure function.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Surface;

// Flags of a pixel format.
enum : uint32_t {
  kGlFormatDoubleBuffer = 0x1,
  kGlFormatDrawToWindow = 0x4,
  kGlFormatSupportOpenGl = 0x20,
  // Rendered by the software renderer (slow): not accelerated.
  kGlFormatGeneric = 0x40,
};
// What every usable format carries.
constexpr uint32_t kGlFormatNeeded = kGlFormatDoubleBuffer | kGlFormatDrawToWindow | kGlFormatSupportOpenGl;

struct GlPixelFormat {
  uint32_t flags = 0;
  bool rgba = true;
  int colour_bits = 0;
  int depth_bits = 0;
  friend bool operator==(const GlPixelFormat&, const GlPixelFormat&) = default;
};

// The formats a device offers (number n is formats[n - 1]) and its bits
// per pixel.
struct GlDevice {
  int bits_per_pixel = 0;
  std::vector<GlPixelFormat> formats;
};

// The system's own choice for a request: the first format (lowest number)
// that supports OpenGL, has the request's pixel type and at least its colour
// and depth bits; 0 when none does.
int gl_system_format(const GlDevice& device, const GlPixelFormat& requested);

// The formats of the EGL display (empty when there is none) and the bits
// per pixel of the surfaces frames are copied into.
GlDevice gl_display_device(int bits_per_pixel);

// The display's last error (0 when none; reading it clears it) and the
// text of an error code, empty for a code it does not know.
int gl_last_error();
std::string gl_error_text(int code);

// A rendering context with its drawing buffer of a given size. Made only
// through create; the display, context and pbuffer go with the object.
class GlContext {
 public:
  // Format number as in gl_display_device. Null with the reason in error
  // when the display, the context or its buffer cannot be made.
  static std::unique_ptr<GlContext> create(int format, int width, int height, std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  bool makeCurrent();
  // Makes a new buffer when the size changed (a size below 1 counts as 1);
  // the context becomes current. False when the buffer cannot be made.
  bool resize(int width, int height);
  int width() const;
  int height() const;
  // The frame read back as top-down Rgb32 rows into out (sized to fit).
  void readFrame(Surface& out);
  // The renderer's name (GL_RENDERER) while the context is current.
  std::string renderer() const;

 private:
  struct Handles;
  explicit GlContext(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> h_;
};

}  // namespace plat
