// Device contexts: what one drawing call needs to know (surface, pen, brush,
// font, colours, clip rectangle, current point), and the drawing calls.
//
// The drawing rules are the classic ones callers compensate for: a line
// leaves out its end pixel; rectangles, ellipses, arcs, pies and fills leave
// out their right and bottom edges; polygons fill by winding (or alternate);
// outlines of wide pens lie inside the shape's box. No shape is anti-aliased.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/surface.h"

namespace plat {

class Font;

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Null };

struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 1;  // styled pens are always one pixel wide
  Color color = Color::rgb(0, 0, 0);
};

enum class BrushStyle { Solid, Pattern, Hatch, Null };
enum class HatchStyle { Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal, Cross, DiagonalCross };

// Pattern and hatch brushes draw their set bits in the brush colour and their
// clear bits in the background colour (opaque mode) or not at all
// (transparent mode). The pattern repeats every 8 pixels from the surface's
// top-left corner; bit 7 of a row byte is its leftmost pixel.
struct Brush {
  BrushStyle style = BrushStyle::Solid;
  Color color = Color::rgb(255, 255, 255);
  std::array<uint8_t, 8> pattern{};

  static Brush solid(Color c) { return {BrushStyle::Solid, c, {}}; }
  static Brush null() { return {BrushStyle::Null, {}, {}}; }
  static Brush patterned(Color c, const std::array<uint8_t, 8>& rows) {
    return {BrushStyle::Pattern, c, rows};
  }
  static Brush hatch(Color c, HatchStyle h);
};

enum class FillMode { Winding, Alternate };
enum class BackgroundMode { Opaque, Transparent };
// Where the reference point of a text output lies vertically.
enum class TextAlign { Top, Baseline, Bottom };

// Told of each straight text a context draws where any of it lies inside the
// clip: the baseline origin and the advance in device pixels, and the font.
// A printer's text layer is built from these.
class TextObserver {
 public:
  virtual ~TextObserver() = default;
  virtual void textDrawn(int x, int baseline, int width, const Font& font, std::string_view text) = 0;
};

// Pixels per inch of a context, across and down: screens and bitmaps are
// 96, printer pages what the printer prints at.
inline constexpr int kScreenDpi = 96;
struct Dpi {
  int x = kScreenDpi;
  int y = kScreenDpi;
  friend bool operator==(const Dpi&, const Dpi&) = default;
};

class DeviceContext {
 public:
  DeviceContext() = default;
  explicit DeviceContext(Surface* surface, Palette* palette = nullptr);

  Surface* surface() const { return surface_; }
  void setSurface(Surface* s);
  Palette& palette() const { return palette_ ? *palette_ : defaultPalette(); }
  void setPalette(Palette* p) { palette_ = p; }

  Pen selectPen(const Pen& p) { Pen old = pen_; pen_ = p; return old; }
  Brush selectBrush(const Brush& b) { Brush old = brush_; brush_ = b; return old; }
  const Pen& pen() const { return pen_; }
  const Brush& brush() const { return brush_; }
  void setFillMode(FillMode m) { fillMode_ = m; }
  Color setTextColor(Color c) { Color o = textColor_; textColor_ = c; return o; }
  Color setBackgroundColor(Color c) { Color o = bkColor_; bkColor_ = c; return o; }
  BackgroundMode setBackgroundMode(BackgroundMode m) { auto o = bkMode_; bkMode_ = m; return o; }
  Color textColor() const { return textColor_; }
  Color backgroundColor() const { return bkColor_; }
  BackgroundMode backgroundMode() const { return bkMode_; }
  void setTextAlign(TextAlign a) { textAlign_ = a; }
  TextAlign textAlign() const { return textAlign_; }
  const Font* selectFont(const Font* f) { const Font* o = font_; font_ = f; return o; }
  const Font* font() const { return font_; }
  Dpi dpi() const { return dpi_; }
  void setDpi(Dpi d) { dpi_ = d; }

  // One clip rectangle at a time; nullopt removes it. Always intersected
  // with the surface.
  void setClip(std::optional<Rect> r) { clip_ = r; }
  std::optional<Rect> clip() const { return clip_; }
  Rect effectiveClip() const;

  // Lines and polylines (the last point of each is left out).
  void moveTo(int x, int y) { current_ = {x, y}; }
  Point currentPoint() const { return current_; }
  void lineTo(int x, int y);
  void line(int x0, int y0, int x1, int y1) { moveTo(x0, y0); lineTo(x1, y1); }
  void polyline(const Point* pts, int n);

  // Filled shapes: the brush fills, the pen outlines.
  void rectangle(int left, int top, int right, int bottom);
  void fillRect(const Rect& r, const Brush& b);
  void ellipse(int left, int top, int right, int bottom);
  // Counter-clockwise (as seen on the screen) from the ray through the start
  // point to the ray through the end point; equal rays give the whole ellipse.
  void arc(int left, int top, int right, int bottom, Point start, Point end);
  void pie(int left, int top, int right, int bottom, Point start, Point end);
  void polygon(const Point* pts, int n);

  void setPixel(int x, int y, Color c);
  Rgb getPixel(int x, int y) const;

  // Plain copies. The source rectangle is clipped to the source surface and
  // the destination to the clip; Index8 to Index8 copies indices.
  void blit(int x, int y, int width, int height, const Surface& src, int sx, int sy,
            const Palette* srcPalette = nullptr);
  // Nearest-pixel stretch of src's rectangle onto dst's rectangle.
  void stretch(const Rect& dst, const Surface& src, const Rect& srcRect,
               const Palette* srcPalette = nullptr);

  // Text (font.cpp). Strings are cp1252 bytes. Returns the advance drawn.
  int textOut(int x, int y, std::string_view text);
  // Null stops the telling; the caller keeps ownership.
  void setTextObserver(TextObserver* o) { textObserver_ = o; }

  // The raw value of a colour on this context's surface.
  uint32_t raw(Color c) const;

 private:
  // How spans are filled: a solid value or an 8 x 8 pattern.
  struct Paint {
    bool none = true;
    bool patterned = false;
    bool opaque = false;
    uint32_t fg = 0, bg = 0;
    std::array<uint8_t, 8> rows{};
  };
  Paint brushPaint(const Brush& b) const;
  // Each drawing call works out its clip once (effectiveClip) and hands it
  // down to the primitives, which write only inside it.
  // raw is the pen colour's value on the surface.
  void penLine(const Rect& clip, uint32_t raw, Point a, Point b, int& dashPos);
  void thinLine(const Rect& clip, Point a, Point b, uint32_t raw, int& dashPos);
  void fillSpan(int y, int x0, int x1, const Paint& p);
  void fillSpanIn(const Rect& clip, int y, int x0, int x1, const Paint& p);
  // A polygon of n corners in pixel coordinates (pixel centres at + 0.5).
  void fillPolygon(const std::array<double, 2>* pts, int n, FillMode mode, const Paint& p);
  void fillPolygonIn(const Rect& clip, const std::array<double, 2>* pts, int n, FillMode mode,
                     const Paint& p);
  // The shapes drawn from an ellipse: the whole outline and fill, an arc
  // (outline only, no brush) and a pie (the arc's sector with its radii).
  enum class EllipseKind { Ellipse, Arc, Pie };
  void ellipseShape(int l, int t, int r, int b, EllipseKind kind, Point s, Point e);

  Surface* surface_ = nullptr;
  Palette* palette_ = nullptr;
  Pen pen_;
  Brush brush_;
  const Font* font_ = nullptr;
  FillMode fillMode_ = FillMode::Winding;
  Color textColor_ = Color::rgb(0, 0, 0);
  Color bkColor_ = Color::rgb(255, 255, 255);
  BackgroundMode bkMode_ = BackgroundMode::Opaque;
  TextAlign textAlign_ = TextAlign::Top;
  std::optional<Rect> clip_;
  Point current_;
  TextObserver* textObserver_ = nullptr;
  Dpi dpi_;
};

}  // namespace plat
