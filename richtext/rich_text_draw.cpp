// Drawing and measuring a rich-text string at its angle: one walk over the
// runs and their segments either draws them with baseline-aligned text output
// or only adds up their widths, and gives the size of the unturned box.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/geometry.h"
#include "platform/surface.h"
#include "richtext/lunevo_api.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"

namespace {

// One margin on every side of the text: pixels per inch over this.
constexpr int kMarginDivisor = 32;
// A tab stop every half inch: pixels per inch over this.
constexpr int kTabStopDivisor = 2;
// The characters that end a segment: line feed, tab, carriage return.
constexpr std::string_view kSegmentDelimiters = "\n\t\r";
constexpr double kTenthsPerDegree = 10.0;
constexpr double kDegreesPerHalfTurn = 180.0;

// Directions of one pass: the baseline runs along (c, -s), down the page is
// (s, c), in device coordinates with y downwards.
struct Turn {
  double c = 1;
  double s = 0;

  explicit Turn(uint16_t angle) {
    const double theta = angle / kTenthsPerDegree * std::numbers::pi / kDegreesPerHalfTurn;
    c = std::cos(theta);
    s = std::sin(theta);
  }
  // Each product is truncated toward zero on its own before it is added.
  static int part(int length, double k) { return static_cast<int>(length * k); }
  POINT along(int length) const { return {part(length, c), part(length, -s)}; }
  POINT down(int length) const { return {part(length, s), part(length, c)}; }
};

POINT operator+(POINT a, POINT b) { return {a.x + b.x, a.y + b.y}; }
POINT& operator+=(POINT& a, POINT b) { return a = a + b; }

// The fonts of one call on one context, by format and angle: making a font
// reads its face and every advance, and a label names few formats.
class FontCache {
 public:
  explicit FontCache(const plat::DeviceContext* dc) : dc_(dc) {}

  // Null when no font of the format can be made.
  const plat::Font* font(const CRichTextCharFormat& format, int angle) {
    for (const Entry& e : entries_)
      if (e.angle == angle && e.format == format) return e.font.get();
    Entry& e = entries_.emplace_back(Entry{format, angle, nullptr});
    if (!format.CreateTextFont(e.font, dc_, angle)) e.font.reset();
    return e.font.get();
  }

 private:
  struct Entry {
    CRichTextCharFormat format;
    int angle = 0;
    std::unique_ptr<plat::Font> font;
  };
  const plat::DeviceContext* dc_;
  std::vector<Entry> entries_;
};

// (ascent, descent) of a format's font as the format's own MaxCharHeight
// gives them (the outward metrics, shifted for scripts), from the font the
// call draws with: a font's metrics do not depend on its escapement, and
// this spares making each font twice. (0, 0) without a font.
std::pair<int, int> scriptedHeight(const CRichTextCharFormat& format, const plat::Font* font) {
  if (!font) return {0, 0};
  const int ascent = font->metrics().outerAscent, descent = font->metrics().outerDescent;
  constexpr int shift = CRichTextCharFormat::kScriptShift;
  switch (format.GetFontScriptType()) {
    case CRichTextCharFormat::EScriptType::Subscript: return {ascent - shift, descent + shift};
    case CRichTextCharFormat::EScriptType::Superscript: return {ascent + shift, descent - shift};
    case CRichTextCharFormat::EScriptType::Normal: break;
  }
  return {ascent, descent};
}

// Where a run's characters lie in the text ([start, end)) and its height.
struct RunExtent {
  int start = 0;
  int end = 0;
  std::pair<int, int> height;
};

// Run r of runs covers [start, end) of a text of `length` characters (its
// start clamped to the text); characters before the first run's start belong
// to no run.
RunExtent runExtent(const std::vector<CRichTextStrRun>& runs, std::size_t r, std::size_t length) {
  const auto last = static_cast<int>(length);
  RunExtent e;
  e.start = std::min<int>(runs[r].GetStartIndex(), last);
  e.end = r + 1 < runs.size() ? std::clamp<int>(runs[r + 1].GetStartIndex(), e.start, last) : last;
  return e;
}

// A 1 x 1 bitmap at the screen's 96 dpi, for measuring without a context.
struct MemoryContext {
  plat::Surface surface{plat::PixelFormat::Rgb32, 1, 1};
  plat::DeviceContext dc{&surface};
};

// The line holding index reaches from the last line feed at or before it to
// the first at or after it, both included; every run that touches that
// stretch (one ending just before the opening line feed too) counts, and
// ascent and descent are maximised apart.
std::pair<int, int> lineHeightAt(std::string_view text, const std::vector<RunExtent>& runs, int index) {
  const auto at = static_cast<std::size_t>(std::max(index, 0));
  const std::size_t open = text.rfind('\n', at);
  const std::size_t close = text.find('\n', at);
  const int b = open == std::string_view::npos ? 0 : static_cast<int>(open);
  const int e = close == std::string_view::npos ? static_cast<int>(text.size()) - 1 : static_cast<int>(close);
  std::pair<int, int> h{0, 0};
  for (const RunExtent& r : runs)
    if (r.end >= b && r.start <= e) {
      h.first = std::max(h.first, r.height.first);
      h.second = std::max(h.second, r.height.second);
    }
  return h;
}

}  // namespace

namespace {

// A string as one pass walks it: the text, each run's stretch, height and
// format, the angle and the context's margins and tab spacing.
struct Label {
  std::string_view text;
  std::vector<RunExtent> extents;
  std::vector<CRichTextCharFormat> formats;
  int angle = 0;
  Turn turn{0};
  int mx = 0, my = 0;
  int tabSpacing = 1;
};

// What a drawing pass changes on the context, put back when it ends: the
// text alignment, the selected font and the clip (the text colour stays
// the last run's).
class ContextRestore {
 public:
  explicit ContextRestore(plat::DeviceContext& dc)
      : dc_(dc), align_(dc.textAlign()), font_(dc.font()), clip_(dc.clip()) {}
  ~ContextRestore() {
    dc_.setTextAlign(align_);
    dc_.selectFont(font_);
    dc_.setClip(clip_);
  }
  ContextRestore(const ContextRestore&) = delete;
  ContextRestore& operator=(const ContextRestore&) = delete;
  const plat::Font* font() const { return font_; }

 private:
  plat::DeviceContext& dc_;
  plat::TextAlign align_;
  const plat::Font* font_;
  std::optional<plat::Rect> clip_;
};

plat::Color fromColorRef(uint32_t c) {
  return plat::Color::rgb(static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8 & 0xFF),
                          static_cast<uint8_t>(c >> 16 & 0xFF));
}

// One walk over the runs: draws each segment when `drawing`, and gives the
// box (margins included) and each line's width. Line j starts offsets[j]
// further along its baseline where offsets has an entry for it.
SIZE walk(const Label& label, plat::DeviceContext& dc, FontCache& fonts, const POINT& origin,
          const RECT& clip, bool drawing, const std::vector<int>& offsets, std::vector<int>& widths) {
  std::optional<ContextRestore> restore;
  if (drawing) {
    restore.emplace(dc);
    dc.setTextAlign(plat::TextAlign::Baseline);
    if (!clip.IsRectEmpty()) {
      plat::Rect r{clip.left, clip.top, clip.right, clip.bottom};
      // The context's own clip still holds: the rectangle only narrows it.
      if (const std::optional<plat::Rect> old = dc.clip()) r = r.intersect(*old);
      dc.setClip(r);
    }
  }
  const plat::Font* fallback = dc.font();
  const Turn& t = label.turn;
  std::vector<int> heights;
  widths.clear();
  std::size_t line = 0;
  auto lineOffset = [&](std::size_t j) { return j < offsets.size() ? t.along(offsets[j]) : POINT{}; };

  std::pair<int, int> h = lineHeightAt(label.text, label.extents, 0);
  POINT start = origin + t.down(h.first + label.my) + t.along(label.mx);
  POINT pen = start + lineOffset(0);
  int w = 0;
  for (std::size_t r = 0; r < label.formats.size(); ++r) {
    const CRichTextCharFormat& format = label.formats[r];
    const RunExtent& extent = label.extents[r];
    const plat::Font* font = fonts.font(format, label.angle);
    const plat::Font* drawn = font ? font : fallback;
    const plat::Font& measured = drawn ? *drawn : plat::defaultFont();
    if (drawing) {
      dc.selectFont(drawn);
      dc.setTextColor(fromColorRef(format.GetFontColor()));
    }
    POINT shift;
    switch (format.GetFontScriptType()) {
      case CRichTextCharFormat::EScriptType::Superscript:
        shift = t.down(-CRichTextCharFormat::kScriptShift);
        break;
      case CRichTextCharFormat::EScriptType::Subscript:
        shift = t.down(CRichTextCharFormat::kScriptShift);
        break;
      case CRichTextCharFormat::EScriptType::Normal: break;
    }
    const std::string_view chars = label.text.substr(
        static_cast<std::size_t>(extent.start), static_cast<std::size_t>(extent.end - extent.start));
    std::size_t i = 0;
    while (i < chars.size()) {
      const std::size_t stop = chars.find_first_of(kSegmentDelimiters, i);
      const std::string_view segment = chars.substr(i, stop == std::string_view::npos ? stop : stop - i);
      if (!segment.empty()) {
        if (drawing) dc.textOut(pen.x + shift.x, pen.y + shift.y, segment);
        const int sw = measured.extent(segment).width;
        pen += t.along(sw);
        w += sw;
      }
      if (stop == std::string_view::npos) break;
      if (chars[stop] == '\t') {
        // To the next stop along the line from its start; a pen on a stop
        // goes a whole stop further.
        const double dx = pen.x - start.x, dy = pen.y - start.y;
        const int d = static_cast<int>(std::sqrt(dx * dx + dy * dy) + 0.5);
        const int advance = label.tabSpacing - d % label.tabSpacing;
        pen += t.along(advance);
        w += advance;
      } else if (chars[stop] == '\n') {
        widths.push_back(w);
        heights.push_back(h.first + h.second);
        const std::pair<int, int> next =
            lineHeightAt(label.text, label.extents, extent.start + static_cast<int>(stop) + 1);
        // Down by the new line's ascent and the old one's descent.
        start += t.down(next.first + h.second);
        pen = start + lineOffset(++line);
        h = next;
        w = 0;
      }
      // A carriage return is dropped: it neither draws nor moves the pen.
      i = stop + 1;
    }
  }
  widths.push_back(w);
  heights.push_back(h.first + h.second);
  int height = 0;
  for (int lh : heights) height += lh;
  return {*std::max_element(widths.begin(), widths.end()) + 2 * label.mx, height + 2 * label.my};
}

}  // namespace

SIZE CRichTextStr::Draw(plat::DeviceContext* dc, const POINT& origin, const RECT& clip, bool measureOnly,
                        std::vector<int>* lineWidths) const {
  if (m_text.empty()) return {0, 0};
  // Without a context the string is measured on a screen-like bitmap;
  // nothing is drawn.
  std::optional<MemoryContext> memory;
  plat::DeviceContext& on = dc ? *dc : memory.emplace().dc;
  const bool drawing = dc && !measureOnly;

  FontCache fonts(&on);
  Label label;
  label.text = m_text;
  label.angle = m_angle;
  label.turn = Turn(m_angle);
  label.mx = on.dpi().x / kMarginDivisor;
  label.my = on.dpi().y / kMarginDivisor;
  label.tabSpacing = std::max(1, on.dpi().x / kTabStopDivisor);
  for (std::size_t r = 0; r < m_runs.size(); ++r) {
    label.formats.push_back(m_runs[r].GetCharFormat());
    RunExtent& e = label.extents.emplace_back(runExtent(m_runs, r, m_text.size()));
    e.height = scriptedHeight(label.formats.back(), fonts.font(label.formats.back(), m_angle));
  }

  std::vector<int> offsets, widths;
  if (drawing && m_alignment != EAlignment::Left) {
    // Lines are aligned against the widest: measure them first.
    walk(label, on, fonts, origin, clip, false, {}, widths);
    const int widest = *std::max_element(widths.begin(), widths.end());
    for (int lw : widths) offsets.push_back(m_alignment == EAlignment::Centre ? (widest - lw) / 2 : widest - lw);
  }
  const SIZE size = walk(label, on, fonts, origin, clip, drawing, offsets, widths);
  if (lineWidths) *lineWidths = widths;
  return size;
}

void CRichTextStr::Draw(plat::DeviceContext* dc, const POINT& origin, const RECT& clip) const {
  Draw(dc, origin, clip, false, nullptr);
}

void CRichTextStr::Draw(plat::DeviceContext* dc, const POINT& origin) const {
  Draw(dc, origin, RECT{}, false, nullptr);
}

void CRichTextStr::Draw(plat::DeviceContext* dc, const RECT& rect) const {
  Draw(dc, POINT{rect.left, rect.top}, rect, false, nullptr);
}

SIZE CRichTextStr::GetDrawingDimensions(plat::DeviceContext* dc) const {
  return Draw(dc, POINT{}, RECT{}, true, nullptr);
}

void CRichTextStr::GetDrawingVertices(plat::DeviceContext* dc, const POINT& origin, POINT corners[4]) const {
  const SIZE size = GetDrawingDimensions(dc);
  const Turn t(m_angle);
  corners[0] = origin;
  corners[1] = origin + t.along(size.cx);
  corners[3] = origin + t.down(size.cy);
  corners[2] = corners[1] + t.down(size.cy);
}

std::pair<int, int> CRichTextStr::GetLineHeight(int index, const plat::DeviceContext* dc) const {
  std::vector<RunExtent> extents;
  for (std::size_t r = 0; r < m_runs.size(); ++r)
    extents.emplace_back(runExtent(m_runs, r, m_text.size())).height = m_runs[r].GetRunHeight(dc);
  return lineHeightAt(m_text, extents, index);
}
