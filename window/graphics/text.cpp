/*
 * Draws text and measures it, either in the font held by a vgc's device or by font number. The
 * drawing calls work out a start position and all end in vgi_text, which turns the upward y into a
 * device row. Measuring on a vgc goes through vgi_text_extent, while the font-number calls look up
 * a row that must already hold a font. Multi-line measurement shares one routine that is handed a
 * width function, and the wrapper builds on the tokenizer and gfx_text_width.
 */
#include "window/graphics/text.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/debug_log.h"
#include "platform/system.h"
#include "window/graphics/device_record.h"
#include "window/graphics/font_engine.h"
#include "window/graphics/fonts.h"

namespace {

const plat::Font* vgcFont(const vgc* g) { return g && g->device ? g->device->font : nullptr; }

// Tests the six ASCII characters directly, so the result depends on no locale and bytes above 127
// count as part of a word.
bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The multi-line measurement shared by the vgc and the font-number forms.
void blockExtent(const std::function<int(std::string_view)>& widthOf, int fontHeight,
                 double spacing, const char* text, int* height, int* width, int* lines,
                 int* longest) {
  // Text that is null, empty or only white space keeps blank true and yields 0 for all four
  // results.
  int count = 0, widest = 0, longestLine = 0;
  bool blank = true;
  for (const char* p = text; p && *p; ++p) blank = blank && asciiSpace(*p);
  if (!blank) {
    const char* p = text;
    while (*p) {
      size_t len = std::strcspn(p, "\r\n");
      const char* end = p + len;
      bool lineEnd = *end != 0;
      int chars = int(len) + (lineEnd ? 0 : 1);
      if (chars > longestLine) longestLine = chars;
      // At most the first 1023 bytes of a line are measured; a longer line reports the width of
      // that part.
      widest = std::max(widest, widthOf(std::string_view(p, std::min<size_t>(len, 1023))));
      ++count;
      if (!lineEnd) break;
      // LF, CR, CR LF and LF CR each end one line.
      p = end + 1;
      // Only a different second character is swallowed, so CR LF is one break but LF LF is two:
      // "a\n\nb" counts three lines.
      if ((*p == '\n' || *p == '\r') && *p != *end) ++p;
    }
  }
  // Rounding is done per line and then multiplied: font height 15 at spacing 1.5 gives 23, so
  // three lines take 69 pixels.
  int lineHeight = int(std::lround(vgi_clamp_spacing(spacing) * fontHeight));
  if (height) *height = blank ? 0 : count * lineHeight;
  if (width) *width = widest;
  if (lines) *lines = blank ? 0 : std::max(count, 1);
  if (longest) *longest = blank ? 0 : std::max(longestLine, 1);
}

// The request's room counts the free bytes including the terminator. With room 4, "abcdef" adds
// "abc" and leaves room 1, after which further appends do nothing.
void append(vgi_wrap_request* r, const char* text) {
  size_t n = std::strlen(text);
  if (r->room <= 1) return;
  size_t fit = std::min<size_t>(n, size_t(r->room - 1));
  size_t used = std::strlen(r->destination);
  std::memcpy(r->destination + used, text, fit);
  r->destination[used + fit] = 0;
  r->room -= int(fit);
}

}  // namespace

// ---- drawing ----

int vgi_text(vgc* g, int x, int y, const char* text) {
  if (!g || !g->device || !text || !*text) return 0;
  dsp_device* d = g->device;
  // Device rows grow downwards, hence the subtraction: with oy 99, a baseline at y 10 lands on row
  // 89.
  return d->dc->textOut(x + d->ox, d->oy - y, text);
}

int vgi_text_centered(vgc* g, int x, int y, const char* text) {
  if (!text || !*text) return 0;
  return vgi_text(g, x - vgi_text_width(g, text) / 2, y, text);
}

int vgi_text_clipped(vgc* g, int x0, int y, int x1, const char* text, int align) {
  if (!g || !g->device || !text || !*text) return 0;
  int room = x1 - x0, fit = 0, w = 0;
  // Finds how many bytes fit between x0 and x1; a negative room is measured as 0.
  vgi_text_extent(g, room, &w, nullptr, text, &fit);
  fit = std::min(fit, 255);
  if (fit <= 0) return 0;
  std::string part(text, size_t(fit));
  // The shortened part is measured again, because the position must follow from what is really
  // drawn.
  w = std::min(vgi_text_width(g, part.c_str()), room);
  // Negative align is left, zero centred, positive right. For x0 10, x1 110 and a width of 40 the
  // text starts at 10, 40 or 70.
  int x = align < 0 ? x0 : align == 0 ? (x0 + x1 - w) / 2 : x1 - w;
  return vgi_text(g, x, y, part.c_str());
}

int vgi_text_aligned_at(vgc* g, int x, int y, const char* text, char ch) {
  if (!text || !*text) return 0;
  // Measured straight from the text, so a text of any length is safe.
  const char* at = std::strchr(text, ch);
  // The width before ch is subtracted from x, so ch itself starts at x. Without ch the whole text
  // is measured and ends at x.
  int w = 0;
  if (gfx_font_extent(vgcFont(g), at ? std::string_view(text, size_t(at - text)) : text, 32767,
                      &w, nullptr) == false)
    w = 0;
  return vgi_text(g, x - w, y, text);
}

// A number without a point ends where the others have theirs, so "7" lines up with the 7 of "7.5".
int vgi_text_decimal(vgc* g, int x, int y, const char* text) {
  return vgi_text_aligned_at(g, x, y, text, '.');
}

int vgi_world_text(vgc* g, double x, double y, const char* text) {
  if (!text || !*text) return 0;
  Imgloc p = vgi_world_to_pixel(g, x, y);
  return vgi_text(g, p.x, p.y, text);
}

void vgi_beep(vgc* g) {
  // Windows beep whatever their colour depth; printers and bitmaps stay silent.
  if (!g || g->kind == VGC_WINDOW || g->kind == VGC_WINDOW_RGB) plat::beep();
}

// ---- measuring on a vgc ----

int vgi_text_extent(vgc* g, int maximum, int* width, int* height, const char* text, int* fit) {
  // The results are cleared before any early return, so callers that ignore the return value, such
  // as vgi_text_width, see 0 on failure.
  maximum = std::clamp(maximum, 0, 32767);
  if (width) *width = 0;
  if (height) *height = 0;
  if (fit) *fit = 0;
  if (!text || !*text) return 0;
  const plat::Font* f = vgcFont(g);
  int w = 0, n = 0;
  if (!gfx_font_extent(f, text, maximum, &w, &n)) {
    dbg_printf("GetTextExtentExPoint failed for %s\n", text);
    return 0;
  }
  if (width) *width = w;
  // The height is that of the font, whatever letters the text has.
  if (height) *height = gfx_font_metrics(f).height;
  if (fit) *fit = n;
  return 1;
}

int vgi_text_fit(vgc* g, int maximum, const char* text, int* fit) {
  int w = 0;
  vgi_text_extent(g, maximum, &w, nullptr, text, fit);
  return w;
}

int vgi_text_width(vgc* g, const char* text) {
  int w = 0;
  vgi_text_extent(g, 32767, &w, nullptr, text, nullptr);
  return w;
}

int vgi_text_height(vgc* g, const char* text) {
  int h = 0;
  vgi_text_extent(g, 32767, nullptr, &h, text, nullptr);
  return h;
}

// Scales the pixel width by the world size of a pixel. Unlike vgi_text_width, this needs a
// non-null g.
double vgi_world_text_width(vgc* g, const char* text) {
  return vgi_text_width(g, text) * double(g->view.window.size_x);
}

double vgi_world_text_height(vgc* g, const char* text) {
  return vgi_text_height(g, text) * double(g->view.window.size_y);
}

int vgi_char_size(vgc* g, int* height, int* width) {
  // The font size is held in world units, so the pixel size follows the current view: world_height
  // 2.5 with inverse_y 4 gives 10.
  if (height) *height = int(std::lround(g->font.world_height * g->view.window.inverse_y));
  if (width) *width = int(std::lround(g->font.world_width * g->view.window.inverse_x));
  return 0;
}

// ---- measuring by font number ----

double gfx_text_width(int font, const char* text) {
  if (!text) return 0;
  gfx_font_row* row = gfx_get_font(font);
  // A row whose font has not been made yet measures 0; nothing is created here.
  if (!row || !row->font || dsp_shared_dc() != 0) return 0;
  int w = 0;
  if (!gfx_font_extent(row->font, text, 32767, &w, nullptr)) {
    dbg_printf("%s(): GetTextExtent failed on '%s'\n", "gfx_text_width", text);
    // When measuring fails, the width is estimated at 10 pixels a byte, so "abcd" gives 40.
    return double(std::strlen(text)) * 10;
  }
  return w;
}

int gfx_font_height(int font) {
  gfx_font_row* row = gfx_get_font(font);
  // Falls back to 16 so that line heights stay usable without a font.
  if (!row || !row->font || dsp_shared_dc() != 0) return 16;
  return gfx_font_metrics(row->font).height;
}

void vgi_text_block_extent(int font, double spacing, const char* text, int* height, int* width,
                           int* lines, int* longest) {
  // Each line is copied to a string because gfx_text_width needs terminated text.
  blockExtent([font](std::string_view s) { return int(gfx_text_width(font, std::string(s).c_str())); },
              gfx_font_height(font), spacing, text, height, width, lines, longest);
}

void vgi_digit_size(int* width, int* height, int font) {
  // The block measurement takes height before width, the reverse of this function's own
  // parameters.
  vgi_text_block_extent(font, 1, "8", height, width, nullptr, nullptr);
}

void vgi_text_block_size(vgc* g, double spacing, const char* text, int* height, int* width,
                         int* lines, int* longest) {
  blockExtent([g](std::string_view s) { return vgi_text_width(g, std::string(s).c_str()); },
              g->font.height, spacing, text, height, width, lines, longest);
}

// ---- layout ----

double vgi_clamp_spacing(double spacing) {
  // Too small a value means single spacing, not the lower limit: 0.4 and 0 both become 1, while
  // 0.5 is kept.
  if (spacing < 0.5) return 1;
  if (spacing > 10) return 10;
  return spacing;
}

// Reads one token and returns where the next call must continue. Leading white space is skipped
// unless it holds a paragraph break.
const char* vgi_next_token(const char* source, char* destination, int room, int* kind) {
  if (destination && room > 0) *destination = 0;
  const char* p = source;
  while (*p && asciiSpace(*p)) {
    // The two line feeds must be adjacent; "\n \n" is ordinary white space.
    if (p[0] == '\n' && p[1] == '\n') {
      // A paragraph break; both line feeds belong to it, so a third one is
      // plain white space again.
      if (destination && room > 1) {
        destination[0] = '\n';
        destination[1] = 0;
      }
      if (kind) *kind = VGI_TOKEN_PARAGRAPH;
      return p + 2;
    }
    ++p;
  }
  if (!*p) {
    if (kind) *kind = VGI_TOKEN_END;
    return p;
  }
  // A word longer than room - 1 comes back in pieces: with room 4, "abcdef" gives "abc" and then
  // "def".
  int n = 0;
  while (*p && !asciiSpace(*p) && n < room - 1) destination[n++] = *p++;
  if (room > 0) destination[std::max(0, std::min(n, room - 1))] = 0;
  // Only a final full stop marks a sentence, so an abbreviation such as "etc." counts as one too.
  if (kind) *kind = n > 0 && destination[n - 1] == '.' ? VGI_TOKEN_SENTENCE : VGI_TOKEN_WORD;
  return p;
}

// Fills lines greedily, word by word. The request's room is used up on the way, so it must be set
// again before the request is reused.
char* vgi_wrap_text(vgi_wrap_request* r) {
  if (!r || !r->destination || r->room <= 0) return r ? r->destination : nullptr;
  r->destination[0] = 0;
  if (!r->source) return r->destination;
  double space = gfx_text_width(r->font, " ");
  double line = 0;
  bool sentence = false, endedWithParagraph = false;
  char word[1024];
  const char* p = r->source;
  for (;;) {
    int kind = 0;
    p = vgi_next_token(p, word, sizeof word, &kind);
    if (kind == VGI_TOKEN_END) break;
    if (kind == VGI_TOKEN_PARAGRAPH) {
      append(r, "\n\n");
      line = 0;
      endedWithParagraph = true;
      continue;
    }
    endedWithParagraph = false;
    double w = gfx_text_width(r->font, word);
    if (w + space + line > r->max_width) {
      append(r, "\n");
      line = 0;
    } else if (line > 0) {
      append(r, " ");
      line += space;
      // A sentence is followed by two spaces, but only when the next word stays on the same line.
      if (sentence) {
        append(r, " ");
        line += space;
      }
    }
    append(r, word);
    line += w;
    sentence = kind == VGI_TOKEN_SENTENCE;
  }
  // The result ends in a line feed unless a paragraph break has just supplied one; an empty source
  // gives a single line feed.
  if (!endedWithParagraph) append(r, "\n");
  return r->destination;
}
