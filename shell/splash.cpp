#include "shell/splash.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/debug_log.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/message_queue.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "shell/preferences.h"
#include "window/panels/panel_windows.h"
#include "window/startup/module_state.h"

namespace {

// The splash of this run: its window, picture, palette and stage.
struct SplashState {
  plat::Window* window = nullptr;
  std::unique_ptr<plat::Surface> bitmap;
  std::unique_ptr<plat::Palette> palette;
  int stage = SPLASH_RELEASE;
};
SplashState g_splash;

// The banner: bold Arial of 40 points at the screen's 96 dots an inch,
// turned by 30 degrees.
constexpr int kBannerPixels = -(40 * 96 / 72);
constexpr int kBannerEscapement = 300;

uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The layout of a bitmap header.
struct DibLayout {
  uint32_t header_size = 0;
  int width = 0, height = 0, bits = 0;
  uint32_t compression = 0;
  uint32_t stated_colours = 0;
};

bool dib_layout(const uint8_t* h, size_t size, DibLayout* out) {
  if (!h || size < 4) return false;
  DibLayout l;
  l.header_size = u32(h);
  if (l.header_size == DIB_CORE_HEADER_SIZE && size >= DIB_CORE_HEADER_SIZE) {
    l.width = u16(h + 4);
    l.height = int16_t(u16(h + 6));
    l.bits = u16(h + 10);
  } else if (l.header_size >= DIB_INFO_HEADER_SIZE && size >= DIB_INFO_HEADER_SIZE) {
    l.width = int32_t(u32(h + 4));
    l.height = int32_t(u32(h + 8));
    l.bits = u16(h + 14);
    l.compression = u32(h + 16);
    l.stated_colours = u32(h + 32);
  } else {
    return false;
  }
  *out = l;
  return true;
}

// The bitmap header of a file's bytes.
const uint8_t* info_header(const DibResource& r, size_t* size) {
  if (r.bytes.size() < DIB_FILE_HEADER_SIZE + DIB_CORE_HEADER_SIZE || r.bytes[0] != 'B' || r.bytes[1] != 'M')
    return nullptr;
  *size = r.bytes.size() - DIB_FILE_HEADER_SIZE;
  return r.bytes.data() + DIB_FILE_HEADER_SIZE;
}

void end_splash(plat::Window* w) {
  plat::killTimer(w, SPLASH_TIMER_ID);
  plat::destroyWindow(w);
}

void paint_banner(plat::DeviceContext& dc, int width, int height) {
  const char* text = splash_banner(g_splash.stage);
  if (!*text) return;
  plat::FontSpec banner_font;
  banner_font.face = "Arial";
  banner_font.height = kBannerPixels;
  banner_font.bold = true;
  banner_font.escapement = kBannerEscapement;
  try {
    plat::Font font(banner_font);
    const plat::Font* old = dc.selectFont(&font);
    dc.setTextColor(plat::Color::rgb(255, 0, 0));
    dc.setBackgroundMode(plat::BackgroundMode::Transparent);
    dc.setTextAlign(plat::TextAlign::Bottom);
    int text_width = font.extent(text).width;
    dc.textOut((width - text_width * 17 / 20) / 2, height - (height - text_width / 2) / 2, text);
    dc.selectFont(old);
  } catch (const std::exception& e) {
    dbg_printf("%s(): no banner font: %s\n", "splash_window_proc", e.what());
  }
}

}  // namespace

const char* splash_banner(int stage) {
  switch (stage) {
    case SPLASH_INTERNAL_DEMO: return "Internal Demo Only";
    case SPLASH_PRE_BETA: return "Pre-Beta Version";
    case SPLASH_BETA: return "Beta Version";
    case SPLASH_RELEASE_CANDIDATE: return "Release Candidate";
    default: return "";
  }
}

std::string splash_picture_path(int id) {
  return std::string(skel_picture_directory()) + "/splash_" + std::to_string(id) + ".bmp";
}

bool dib_read_file(const std::string& path, DibResource* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  size_t size = 0;
  return info_header(*out, &size) != nullptr;
}

int dib_colour_count(const uint8_t* header, size_t size) {
  DibLayout l;
  if (!dib_layout(header, size, &l)) return 0;
  if (l.stated_colours) return int(l.stated_colours);
  switch (l.bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

int dib_palette_bytes(const uint8_t* header, size_t size) {
  DibLayout l;
  if (!dib_layout(header, size, &l)) return 0;
  return dib_colour_count(header, size) * (l.header_size == DIB_CORE_HEADER_SIZE ? 3 : 4);
}

std::unique_ptr<plat::Palette> dib_make_palette(const DibResource& resource) {
  size_t size = 0;
  const uint8_t* h = info_header(resource, &size);
  DibLayout l;
  if (!h || !dib_layout(h, size, &l)) return nullptr;
  int count = dib_colour_count(h, size);
  int entry = l.header_size == DIB_CORE_HEADER_SIZE ? 3 : 4;
  if (count > 256 || size_t(l.header_size) + size_t(count) * entry > size) return nullptr;
  auto palette = std::make_unique<plat::Palette>();
  const uint8_t* t = h + l.header_size;
  for (int i = 0; i < count; ++i) (*palette)[i] = plat::Rgb{t[i * entry + 2], t[i * entry + 1], t[i * entry]};
  palette->changed();
  return palette;
}

std::unique_ptr<plat::Surface> dib_make_bitmap(const DibResource& resource, const plat::Palette* palette) {
  size_t size = 0;
  const uint8_t* h = info_header(resource, &size);
  DibLayout l;
  if (!h || !dib_layout(h, size, &l) || l.compression != 0) return nullptr;
  constexpr int kMaxSide = 16384;
  bool bottom_up = l.height > 0;
  int height = bottom_up ? l.height : -l.height;
  if (l.width <= 0 || height <= 0 || l.width > kMaxSide || height > kMaxSide) return nullptr;
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24) return nullptr;
  if (l.bits != 24 && !palette) return nullptr;
  size_t stride = ((size_t(l.width) * l.bits + 31) / 32) * 4;
  size_t offset = u32(resource.bytes.data() + 10);
  if (offset < DIB_FILE_HEADER_SIZE || offset > resource.bytes.size() ||
      (resource.bytes.size() - offset) / stride < size_t(height))
    return nullptr;
  auto out = std::make_unique<plat::Surface>(l.bits == 24 ? plat::PixelFormat::Rgb32 : plat::PixelFormat::Index8,
                                             l.width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = resource.bytes.data() + offset + size_t(bottom_up ? height - 1 - y : y) * stride;
    for (int x = 0; x < l.width; ++x) {
      uint32_t v;
      switch (l.bits) {
        case 1: v = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: v = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
        case 8: v = row[x]; break;
        default: v = out->raw(plat::Color::rgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]), plat::Palette()); break;
      }
      out->setRawPixel(x, y, v);
    }
  }
  return out;
}

long splash_window_proc(plat::Window* w, plat::Msg& m) {
  switch (m.id) {
    case plat::MsgId::Create:
      plat::setTimer(w, SPLASH_TIMER_ID, SPLASH_TIMER_MS);
      plat::setCapture(w);
      return 0;
    case plat::MsgId::Paint: {
      plat::DeviceContext& dc = plat::beginPaint(w, m);
      if (g_splash.bitmap) {
        dc.blit(0, 0, g_splash.bitmap->width(), g_splash.bitmap->height(), *g_splash.bitmap, 0, 0,
                g_splash.palette.get());
        paint_banner(dc, g_splash.bitmap->width(), g_splash.bitmap->height());
      }
      plat::endPaint(w);
      return 0;
    }
    case plat::MsgId::Timer:
      if (m.timerId != SPLASH_TIMER_ID) break;
      end_splash(w);
      return 0;
    case plat::MsgId::KeyDown:
    case plat::MsgId::LButtonDown:
    case plat::MsgId::Close:
      end_splash(w);
      return 0;
    case plat::MsgId::Destroy:
      if (g_splash.window == w) {
        g_splash.bitmap.reset();
        g_splash.palette.reset();
        g_splash.window = nullptr;
      }
      if (plat::captureWindow() == w) plat::releaseCapture();
      return 0;
    default:
      break;
  }
  return plat::defaultProc(w, m);
}

int splash_show(int stage) {
  if (g_splash.window) return 0;
  int id = user_preferences().gel.splash_screen != 0 ? SPLASH_PICTURE_ALTERNATIVE : SPLASH_PICTURE;
  DibResource resource;
  std::string path = splash_picture_path(id);
  if (!dib_read_file(path, &resource)) {
    dbg_printf("%s(): cannot read the picture %s\n", "splash_show", path.c_str());
    return 0;
  }
  std::unique_ptr<plat::Palette> palette = dib_make_palette(resource);
  std::unique_ptr<plat::Surface> bitmap = dib_make_bitmap(resource, palette.get());
  if (!bitmap) {
    dbg_printf("%s(): %s is not a bitmap that can be shown\n", "splash_show", path.c_str());
    return 0;
  }
  const uint32_t style = plat::style::Popup | plat::style::Border;
  plat::Insets in = plat::frameInsets(style, 0, false);
  int width = bitmap->width() + in.left + in.right, height = bitmap->height() + in.top + in.bottom;
  plat::Size screen = plat::screenSize();
  plat::WindowSpec request;
  request.className = "Transient";
  request.title = SPLASH_CLASS_NAME;
  request.style = style;
  int left = (screen.width - width) / 2, top = (screen.height - height) / 2;
  request.outer = plat::Rect{left, top, left + width, top + height};
  request.proc = &splash_window_proc;
  g_splash.stage = stage;
  g_splash.bitmap = std::move(bitmap);
  g_splash.palette = std::move(palette);
  plat::Window* w = plat::createWindow(request);
  if (!w) {
    g_splash.bitmap.reset();
    g_splash.palette.reset();
    return 0;
  }
  g_splash.window = w;
  plat::showWindow(w, plat::ShowCmd::Show);
  plat::updateWindow(w);
  plat::activateWindow(w);
  plat::setFocus(w);
  return 1;
}

void splash_close() {
  plat::Window* w = g_splash.window;
  if (!w) return;
  plat::showWindow(w, plat::ShowCmd::Hide);
  plat::Msg m;
  m.id = plat::MsgId::Close;
  plat::post(w, m);
}

plat::Window* splash_window() { return g_splash.window; }

void splash_reset() {
  if (g_splash.window) plat::destroyWindow(g_splash.window);
  reset_module_state(g_splash);
}
