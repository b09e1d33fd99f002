/*
 * Renders the wanted text black on white on a surface of its own, sorts the pixels into a dark
 * core and bare ground, and slides that pattern over the shot until a place fits. The other
 * finders rest on findDrawnText: one repeats it for a range of sizes, the other runs it for a
 * label and again on the strip right of it. Matching works in pixels of the shot; the origin in
 * shot_at is added only to the boxes returned.
 */
#include "testing/screen_text.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/device_context.h"

namespace gvtest {

namespace {

// Ground that must lie beside a text: more than a space's width.
constexpr int kSideGround = 6;
// Template pixels at least this dark (of 255) are the text's core; at most
// this dark, the ground around it.
constexpr int kCoreDarkness = 140;
constexpr int kGroundDarkness = 6;
// On the screen, the core is this much darker than the ground at least;
// the ground varies this much at most.
constexpr int kScreenCoreDarkness = 60;
constexpr int kScreenGroundSpread = 14;
// The program's 9-point serif: Times New Roman on a 96-dpi screen.
constexpr int kSmallSerifPixels = 12;
constexpr int kMediumSerifPixels = 13;
constexpr int kPanelSansPixels = 11;
constexpr int kSmallSansPixels = 12;
constexpr int kMediumSansPixels = 13;
// Above and below a label, the room of its row: a button beside it is
// taller than the label's letters.
constexpr int kRowRoom = 8;

// The weights add up to 100, so black gives 0 and white 255.
int grey(uint32_t raw) {
  plat::Rgb c = plat::unpackRgb(raw);
  return (int(c.r) * 30 + int(c.g) * 59 + int(c.b) * 11) / 100;
}

// Offsets of both lists count from the template's top left corner. Text without a dark enough
// pixel leaves them empty, which must be checked before matchesAt.
struct TextTemplate {
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> core, ground;
};

TextTemplate makeTemplate(const std::string& text, const plat::FontSpec& face, bool over_picture) {
  const plat::Font font(face);
  const plat::Size size = font.extent(text);
  const int w = size.width + 2 * kSideGround + 2, h = size.height + 4;
  plat::Surface s(plat::PixelFormat::Rgb32, w, h);
  plat::DeviceContext dc(&s);
  dc.fillRect({0, 0, w, h}, plat::Brush::solid(plat::Color::rgb(255, 255, 255)));
  dc.selectFont(&font);
  dc.setTextColor(plat::Color::rgb(0, 0, 0));
  dc.setBackgroundMode(plat::BackgroundMode::Transparent);
  dc.textOut(kSideGround + 1, 2, text);
  // The limits start inside out, so the first core pixel sets all four; bottom still at -1 means
  // there was none.
  int top = h, bottom = -1, left = w, right = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (255 - grey(s.rawPixel(x, y)) >= kCoreDarkness) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  TextTemplate t;
  if (bottom < 0) return t;
  // Over a picture only the ground between the letters is the text's.
  const int beside = over_picture ? 0 : kSideGround, above = over_picture ? 0 : 1;
  top = std::max(0, top - above), bottom = std::min(h - 1, bottom + above);
  // Ink in columns 7 to 46 of a wide enough surface becomes columns 1 to 52: a template 52 wide,
  // from which findDrawnText takes 6 on each side to report 40.
  left = std::max(0, left - beside), right = std::min(w - 1, right + beside);
  t.width = right - left + 1;
  t.height = bottom - top + 1;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      int dark = 255 - grey(s.rawPixel(x, y));
      // Darkness between the two limits goes in neither list, so the soft edges of letters may
      // differ on the screen.
      if (dark >= kCoreDarkness) t.core.push_back({x - left, y - top});
      else if (dark <= kGroundDarkness) t.ground.push_back({x - left, y - top});
    }
  return t;
}

// Needs a ground pixel in the template and room for all of it at (ox, oy). The ground is measured
// from the shot, so it need not be white: with ground 200, core pixels may reach 140 and other
// ground pixels 186 to 214.
bool matchesAt(const plat::Surface& shot, const TextTemplate& t, int ox, int oy) {
  auto at = [&](std::pair<int, int> p) { return grey(shot.rawPixel(ox + p.first, oy + p.second)); };
  const int ground = at(t.ground.front());
  for (auto p : t.core)
    if (ground - at(p) < kScreenCoreDarkness) return false;
  for (auto p : t.ground)
    if (std::abs(at(p) - ground) > kScreenGroundSpread) return false;
  return true;
}

plat::FontSpec fontOf(const char* face, int pixels) {
  plat::FontSpec f;
  f.face = face;
  f.height = -pixels;
  return f;
}

}  // namespace

plat::FontSpec smallSerifFont() { return fontOf("Times New Roman", kSmallSerifPixels); }
plat::FontSpec mediumSerifFont() { return fontOf("Times New Roman", kMediumSerifPixels); }
plat::FontSpec panelSansFont() { return fontOf("Arial", kPanelSansPixels); }
plat::FontSpec smallSansFont() { return fontOf("Arial", kSmallSansPixels); }
plat::FontSpec mediumSansFont() { return fontOf("Arial", kMediumSansPixels); }

std::optional<ScreenBox> findDrawnText(const plat::Surface& shot, const ScreenBox& shot_at, const std::string& text,
                                       const plat::FontSpec& font, bool over_picture) {
  const TextTemplate t = makeTemplate(text, font, over_picture);
  if (t.core.empty() || t.ground.empty()) return std::nullopt;
  const int beside = over_picture ? 0 : kSideGround;
  // A template larger than the shot gets no pass, so every pixel read lies inside.
  for (int y = 0; y + t.height <= shot.height(); ++y)
    for (int x = 0; x + t.width <= shot.width(); ++x)
      if (matchesAt(shot, t, x, y)) return ScreenBox{shot_at.x + x + beside, shot_at.y + y, t.width - 2 * beside, t.height};
  return std::nullopt;
}

std::optional<ScreenBox> findDrawnTextOfAnySize(const plat::Surface& shot, const ScreenBox& shot_at,
                                                const std::string& text, const std::string& face, int smallest,
                                                int largest, bool over_picture) {
  // Each size costs a new template and a new scan of the shot.
  for (int pixels = smallest; pixels <= largest; ++pixels)
    if (std::optional<ScreenBox> b = findDrawnText(shot, shot_at, text, fontOf(face.c_str(), pixels), over_picture))
      return b;
  return std::nullopt;
}

// Only the first place of the label counts; when the text is not on that row, no later label is
// tried.
std::optional<ScreenBox> findDrawnTextRightOf(const plat::Surface& shot, const ScreenBox& shot_at,
                                              const std::string& label, const plat::FontSpec& label_font,
                                              const std::string& text, const plat::FontSpec& font,
                                              bool over_picture, bool label_over_picture) {
  const std::optional<ScreenBox> l = findDrawnText(shot, shot_at, label, label_font, label_over_picture);
  if (!l) return std::nullopt;
  // Back to pixels of the shot: with the shot at y 100 and a label from 130 to 142, the strip
  // takes rows 22 to 49.
  const int top = std::max(0, l->y - shot_at.y - kRowRoom), left = l->right() - shot_at.x;
  const int bottom = std::min(shot.height(), l->bottom() - shot_at.y + kRowRoom);
  // A label ending at the shot's right edge leaves no columns to search.
  if (left >= shot.width() || bottom <= top) return std::nullopt;
  plat::Surface row(shot.format(), shot.width() - left, bottom - top);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < shot.width(); ++x) row.setRawPixel(x - left, y - top, shot.rawPixel(x, y));
  // The strip's own screen origin is passed on, so the box found needs no further shift.
  return findDrawnText(row, ScreenBox{shot_at.x + left, shot_at.y + top, row.width(), row.height()}, text, font,
                       over_picture);
}

}  // namespace gvtest
