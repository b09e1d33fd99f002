// OpenGL contexts on Mesa's surfaceless EGL platform, rendering into a
// pbuffer; frames are read back with glReadPixels.
#include "platform/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/surface.h"

static_assert(std::endian::native == std::endian::little, "frames are read back as little-endian words");

namespace plat {

int gl_system_format(const GlDevice& device, const GlPixelFormat& requested) {
  for (size_t i = 0; i < device.formats.size(); ++i) {
    const GlPixelFormat& f = device.formats[i];
    if ((f.flags & kGlFormatSupportOpenGl) && f.rgba == requested.rgba &&
        f.colour_bits >= requested.colour_bits && f.depth_bits >= requested.depth_bits)
      return int(i) + 1;
  }
  return 0;
}

namespace {

// The drivers whose rendering is done by the processor.
constexpr std::string_view kSoftwareDrivers[] = {"swrast", "kms_swrast"};

// The one surfaceless display of the process, initialised on first use and
// kept to the end: EGL counts no references, so a terminate while another
// context lives would pull the display from under it, and Mesa's terminate
// unloads its driver with some of the driver's blocks still allocated
// (reported as leaks of an unknown module). What it holds goes with the
// process.
struct Display {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  bool software = false;
  std::vector<EGLConfig> configs;
  Display() {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return;
    EGLDisplay d = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return;
    dpy = d;
    auto driver_name = reinterpret_cast<const char* (*)(EGLDisplay)>(
        eglGetProcAddress("eglGetDisplayDriverName"));
    const char* driver = driver_name ? driver_name(dpy) : nullptr;
    if (driver)
      software = std::find(std::begin(kSoftwareDrivers), std::end(kSoftwareDrivers), std::string_view(driver)) !=
                 std::end(kSoftwareDrivers);
    EGLint n = 0;
    if (eglGetConfigs(dpy, nullptr, 0, &n) && n > 0) {
      configs.resize(size_t(n));
      eglGetConfigs(dpy, configs.data(), n, &n);
      configs.resize(size_t(std::max(n, 0)));
    }
    // Multisampled buffers are formats of another kind (and four times the
    // work for the software renderer): the formats are the plain ones.
    std::erase_if(configs, [&](EGLConfig c) { return attrib(c, EGL_SAMPLES) > 0; });
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  EGLint attrib(EGLConfig c, EGLint name) const {
    EGLint v = 0;
    eglGetConfigAttrib(dpy, c, name, &v);
    return v;
  }
};

Display& display() {
  static Display d;  // no destructor: never terminated, see above
  return d;
}

// A pbuffer is drawn off screen and copied out: it stands for a window
// with a front and a back buffer.
GlPixelFormat format_of(const Display& d, EGLConfig c) {
  GlPixelFormat f;
  if (d.attrib(c, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) f.flags |= kGlFormatDrawToWindow | kGlFormatDoubleBuffer;
  if (d.attrib(c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) f.flags |= kGlFormatSupportOpenGl;
  if (d.software || d.attrib(c, EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG) f.flags |= kGlFormatGeneric;
  f.rgba = d.attrib(c, EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER;
  f.colour_bits = d.attrib(c, EGL_BUFFER_SIZE);
  f.depth_bits = d.attrib(c, EGL_DEPTH_SIZE);
  return f;
}

}  // namespace

int gl_last_error() {
  EGLint code = eglGetError();
  return code == EGL_SUCCESS ? 0 : int(code);
}

std::string gl_error_text(int code) {
  struct Text {
    EGLint code;
    const char* text;
  };
  static constexpr Text kTexts[] = {
      {EGL_NOT_INITIALIZED, "The display is not initialised."},
      {EGL_BAD_ACCESS, "The resource is in use by another thread."},
      {EGL_BAD_ALLOC, "The resources could not be allocated."},
      {EGL_BAD_ATTRIBUTE, "An attribute is not recognised."},
      {EGL_BAD_CONFIG, "The pixel format is not valid."},
      {EGL_BAD_CONTEXT, "The rendering context is not valid."},
      {EGL_BAD_CURRENT_SURFACE, "The current drawing buffer is no longer valid."},
      {EGL_BAD_DISPLAY, "The display is not valid."},
      {EGL_BAD_MATCH, "The arguments do not fit together."},
      {EGL_BAD_PARAMETER, "A parameter is not valid."},
      {EGL_BAD_SURFACE, "The drawing buffer is not valid."},
      {EGL_CONTEXT_LOST, "The rendering context was lost."},
  };
  for (const Text& t : kTexts)
    if (t.code == code) return t.text;
  return {};
}

GlDevice gl_display_device(int bits_per_pixel) {
  GlDevice device;
  device.bits_per_pixel = bits_per_pixel;
  const Display& d = display();
  for (EGLConfig c : d.configs) device.formats.push_back(format_of(d, c));
  return device;
}

struct GlContext::Handles {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  int width = 0, height = 0;
  std::vector<uint8_t> rows;
  void dropSurface() {
    if (surface == EGL_NO_SURFACE) return;
    if (eglGetCurrentSurface(EGL_DRAW) == surface)
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(dpy, surface);
    surface = EGL_NO_SURFACE;
  }
  bool makeSurface(int w, int h) {
    const EGLint attributes[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    surface = eglCreatePbufferSurface(dpy, config, attributes);
    if (surface == EGL_NO_SURFACE) return false;
    width = w;
    height = h;
    return true;
  }
  ~Handles() {
    if (eglGetCurrentContext() == context && context != EGL_NO_CONTEXT)
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    dropSurface();
    if (context != EGL_NO_CONTEXT) eglDestroyContext(dpy, context);
  }
};

GlContext::GlContext(std::unique_ptr<Handles> handles) : h_(std::move(handles)) {}
GlContext::~GlContext() = default;

std::unique_ptr<GlContext> GlContext::create(int format, int width, int height, std::string* error) {
  auto fail = [&](const char* text) {
    if (error) *error = text;
    return std::unique_ptr<GlContext>();
  };
  const Display& d = display();
  if (d.dpy == EGL_NO_DISPLAY) return fail("No EGL display.");
  if (format < 1 || size_t(format) > d.configs.size()) return fail("No such pixel format.");
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("OpenGL is not offered.");
  auto h = std::make_unique<Handles>();
  h->dpy = d.dpy;
  h->config = d.configs[size_t(format) - 1];
  h->context = eglCreateContext(h->dpy, h->config, EGL_NO_CONTEXT, nullptr);
  if (h->context == EGL_NO_CONTEXT) return fail("No rendering context.");
  if (!h->makeSurface(std::max(width, 1), std::max(height, 1))) return fail("No drawing buffer.");
  return std::unique_ptr<GlContext>(new GlContext(std::move(h)));
}

bool GlContext::makeCurrent() { return eglMakeCurrent(h_->dpy, h_->surface, h_->surface, h_->context) == EGL_TRUE; }

bool GlContext::resize(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width != h_->width || height != h_->height) {
    h_->dropSurface();
    if (!h_->makeSurface(width, height)) return false;
  }
  return makeCurrent();
}

int GlContext::width() const { return h_->width; }
int GlContext::height() const { return h_->height; }

void GlContext::readFrame(Surface& out) {
  const int w = h_->width, hgt = h_->height;
  if (out.format() != PixelFormat::Rgb32 || out.width() != w || out.height() != hgt)
    out = Surface(PixelFormat::Rgb32, w, hgt);
  const size_t row_bytes = size_t(w) * 4;
  h_->rows.resize(row_bytes * size_t(hgt));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Bytes B, G, R, A are 0xAARRGGBB in little-endian order; the surface
  // keeps 0x00RRGGBB, and OpenGL counts rows from the bottom.
  glReadPixels(0, 0, w, hgt, GL_BGRA, GL_UNSIGNED_BYTE, h_->rows.data());
  constexpr uint32_t kRgbMask = 0x00FFFFFF;
  for (int y = 0; y < hgt; ++y) {
    const uint8_t* src = h_->rows.data() + row_bytes * size_t(hgt - 1 - y);
    uint8_t* dst = out.row(y);
    for (int x = 0; x < w; ++x) {
      uint32_t v;
      std::memcpy(&v, src + size_t(x) * 4, 4);
      v &= kRgbMask;
      std::memcpy(dst + size_t(x) * 4, &v, 4);
    }
  }
}

std::string GlContext::renderer() const {
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return text ? text : "";
}

}  // namespace plat
