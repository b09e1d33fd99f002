/*
 * Keeps the table of numbered fonts and puts them into drawing contexts. initialize_fonts overlays
 * the built-in rows with the user's fonts file and hands them to gfx_init_fonts, which must have
 * run before a number can be looked up. Screen fonts are made on first use and shared through the
 * table; printer fonts depend on the printer's resolution, so they sit in a small cache on the
 * device record. Both paths meet in gfx_select_font, which selects the font and records its pixel
 * and world measures in the vgc. The vgi_ functions skip that work when nothing they compare has
 * changed.
 */
#include "window/graphics/fonts.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/small_memory.h"
#include "platform/font.h"
#include "platform/printing.h"
#include "platform/stdio_file.h"
#include "window/graphics/device_record.h"
#include "window/graphics/font_engine.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"

namespace {

const char* const kFontTag = "HA";
constexpr int kScreenDpi = 96;
constexpr int kPrinterCacheSize = 8;

struct DefaultFont {
  const char* keyword;
  const char* face;
  int16_t size;
  int16_t flags;
};

// The row index is the font number, so rows cannot be reordered freely. fontBySize also adds 0 to
// 3 to the first number of a group, which needs the tiny, small, medium and large rows of a group
// to stay adjacent and in that order.
const DefaultFont kDefaultFonts[GFX_FONT_COUNT] = {
    {"TINY_SANS_FONT", "Arial", 8, 0},
    {"SMALL_SANS_FONT", "Arial", 9, 0},
    {"MEDIUM_SANS_FONT", "Arial", 10, 0},
    {"LARGE_SANS_FONT", "Arial", 12, 0},
    {"TINY_SANS_BOLD_FONT", "Arial", 8, 2},
    {"SMALL_SANS_BOLD_FONT", "Arial", 9, 2},
    {"MEDIUM_SANS_BOLD_FONT", "Arial", 10, 2},
    {"LARGE_SANS_BOLD_FONT", "Arial", 12, 2},
    {"TINY_SERIF_FONT", "Times New Roman", 8, 0},
    {"SMALL_SERIF_FONT", "Times New Roman", 9, 0},
    {"MEDIUM_SERIF_FONT", "Times New Roman", 10, 0},
    {"LARGE_SERIF_FONT", "Times New Roman", 12, 0},
    {"TINY_SERIF_BOLD_FONT", "Times New Roman", 8, 2},
    {"SMALL_SERIF_BOLD_FONT", "Times New Roman", 9, 2},
    {"MEDIUM_SERIF_BOLD_FONT", "Times New Roman", 10, 2},
    {"LARGE_SERIF_BOLD_FONT", "Times New Roman", 12, 2},
    {"TINY_FIXED_FONT", "Courier New", 8, 8},
    {"SMALL_FIXED_FONT", "Courier New", 9, 8},
    {"MEDIUM_FIXED_FONT", "Courier New", 10, 8},
    {"LARGE_FIXED_FONT", "Courier New", 12, 8},
    {"TINY_FIXED_BOLD_FONT", "Courier New", 8, 10},
    {"SMALL_FIXED_BOLD_FONT", "Courier New", 9, 10},
    {"MEDIUM_FIXED_BOLD_FONT", "Courier New", 10, 10},
    {"LARGE_FIXED_BOLD_FONT", "Courier New", 12, 10},
    {"HUGE_FONT", "Arial", 14, 2},
    {"TITLE_FONT", "MS Sans Serif", 10, 0},
    {"ITEMS_FONT", "Andale Mono", 8, 8},
    {"PROMPT_FONT", "MS Sans Serif", 8, 0},
    {"BUTTON_FONT", "MS Sans Serif", 8, 0},
    {"ACTION_FONT", "MS Sans Serif", 8, 0},
    {"TEXTIN_FONT", "MS Sans Serif", 8, 0},
    {"MENU_TITLE_FONT", "Arial", 10, 0},
    {"MENU_ITEMS_FONT", "Arial", 9, 0},
    {"VARIABLE_FONT", "Arial", 9, 0},
    {"SYMBOL_FONT", "Symbol", 10, 0},
    {"THERMAL_PRINTER_FONT", "Times New Roman", 12, 0},
};

// The numbered fonts of the run (null until start-up made them).
struct FontState {
  gfx_font_row* fonts = nullptr;
  int font_count = 0;
};
FontState g_font_state;

// Points to pixels as MulDiv rounds: to nearest, halves away from zero.
int pointsToPixels(int points, int dpi) {
  // Adding half the divisor before the truncating division does the rounding: 10 points at 96 dpi
  // give (960 + 36) / 72 = 13, and 9 points at 100 dpi, exactly 12.5, give 13.
  long long n = static_cast<long long>(points) * dpi;
  return int((n + (n >= 0 ? 36 : -36)) / 72);
}

const plat::Font* makeFont(const gfx_font_row& row, int dpi) {
  // Size 0 means a stock font: the height is 16 pixels whatever the dpi, the row's face is
  // ignored, and the fixed flag alone picks the face.
  if (row.size == 0) {
    // The stock system fonts.
    return gfx_font_open(row.flags & GFX_FONT_FIXED ? "Courier New" : "MS Sans Serif", 16,
                         row.flags & GFX_FONT_FIXED);
  }
  return gfx_font_open(row.face, pointsToPixels(row.size, dpi), row.flags);
}

bool isNumber(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// The rest of a fonts-file line after its keyword: "face", "face number"
// (the number is dropped) or "face size flags".
// A whole number of at most a few digits; false for anything else.
bool smallNumber(const std::string& s, long* out) {
  // The length limit, sign included, keeps strtol far from overflow, so the callers' range tests
  // see the true value.
  if (!isNumber(s) || s.size() > 6) return false;
  *out = std::strtol(s.c_str(), nullptr, 10);
  return true;
}

// Works from the end of the line backwards. "Arial 12 2" sets size 12, flags 2 and face "Arial";
// "Arial 12" changes the face alone. An empty rest leaves the row untouched. The new name is
// stored in *face, which the caller frees; the row merely borrows it.
void applyFontLine(gfx_font_row* row, std::string rest, char** face, const std::string& path,
                   const char* keyword) {
  size_t start = rest.find_first_not_of(" \t");
  rest = start == std::string::npos ? std::string() : rest.substr(start);
  while (!rest.empty() && (rest.back() == ' ' || static_cast<unsigned char>(rest.back()) < 32))
    rest.pop_back();
  if (rest.empty()) return;
  std::string name = rest;
  size_t cut = rest.rfind(' ');
  // Numbers are taken only where the words are numbers, so that a face
  // with blanks in its name ("Times New Roman") keeps them.
  if (cut != std::string::npos && isNumber(rest.substr(cut + 1))) {
    std::string before = rest.substr(0, cut);
    std::string lastText = rest.substr(cut + 1);
    size_t cut2 = before.rfind(' ');
    name = before;
    if (cut2 != std::string::npos && isNumber(before.substr(cut2 + 1))) {
      std::string sizeText = before.substr(cut2 + 1);
      long size = 0, flags = 0;
      if (smallNumber(sizeText, &size) && smallNumber(lastText, &flags) && size <= 200 &&
          flags <= 0xFF) {
        row->size = int16_t(size);
        row->flags = int16_t(flags);
      } else {
        dbg_printf("%s: size %s or style %s of %s is out of range; the size and style stay.\n",
                   path.c_str(), sizeText.c_str(), lastText.c_str(), keyword);
      }
      // Both numbers leave the name even when they were out of range, so the face still applies
      // while size and flags stay.
      name = before.substr(0, cut2);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
  }
  if (name.empty()) return;
  sm_strdup_std(face, name, kFontTag);
  row->face = *face;
}

}  // namespace

// Entries run from most to least recently used; the two arrays are parallel and only the first
// count entries are valid.
struct dsp_printer_fonts {
  int count;
  const plat::Font* font[kPrinterCacheSize];
  int number[kPrinterCacheSize];
};

const char* gfx_font_keyword(int number) {
  return number >= 0 && number < GFX_FONT_COUNT ? kDefaultFonts[number].keyword : nullptr;
}

void initialize_fonts() {
  gfx_font_row rows[GFX_FONT_COUNT];
  // Holds just the names allocated for file lines. The rows start out pointing at string literals,
  // which must not be freed, so the clean-up goes through this array instead of the rows.
  char* faces[GFX_FONT_COUNT] = {};
  for (int i = 0; i < GFX_FONT_COUNT; ++i)
    rows[i] = {const_cast<char*>(kDefaultFonts[i].face), kDefaultFonts[i].size,
               kDefaultFonts[i].flags, nullptr};
  std::string dir = app_shell().mUserParameterDir();
  if (!dir.empty()) {
    std::string path = dir + (dir.back() == '/' ? "" : "/") + "fonts";
    if (plat::StdioFile file = plat::openStdio(path, "rb")) {
      std::FILE* f = file.get();
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        bool cutShort = len > 0 && line[len - 1] != '\n' && !std::feof(f);
        if (cutShort) {
          // A line longer than the buffer: skip its remainder.
          int c;
          while ((c = std::fgetc(f)) != EOF && c != '\n') {
          }
        }
        // Only the first 127 characters of a line count, although the buffer takes more.
        if (len > 127) len = 127;
        line[len] = 0;
        while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
        if (len <= 1) continue;
        for (int i = 0; i < GFX_FONT_COUNT; ++i) {
          size_t kl = std::strlen(kDefaultFonts[i].keyword);
          // A prefix match that stops at the first hit. It is unambiguous because no keyword in
          // the table begins with another; a new one that did would have to come after the longer
          // one. The keyword must start in the first column.
          if (std::strncmp(line, kDefaultFonts[i].keyword, kl) == 0) {
            applyFontLine(&rows[i], std::string(line + kl), &faces[i], path,
                          kDefaultFonts[i].keyword);
            break;
          }
        }
      }
    }
  }
  // gfx_init_fonts duplicates the face names, which is why the temporary ones can be freed right
  // after it.
  gfx_init_fonts(rows, GFX_FONT_COUNT);
  for (char*& face : faces)
    if (face) sm_free(face, kFontTag);
}

int gfx_init_fonts(const gfx_font_row* rows, int count) {
  if (!rows || count <= 0) return -1;
  if (g_font_state.fonts) {
    dbg_printf("%s(): gfx_fonts already init'd\n", "gfx_init_fonts");
    return -1;
  }
  g_font_state.fonts = static_cast<gfx_font_row*>(sm_calloc(count, sizeof(gfx_font_row), kFontTag));
  for (int i = 0; i < count; ++i) {
    g_font_state.fonts[i] = rows[i];
    // The row copy brought along the caller's pointer; it is cleared so that the table ends up
    // with a name of its own, which gfx_free_fonts later releases.
    g_font_state.fonts[i].face = nullptr;
    sm_strdup(&g_font_state.fonts[i].face, rows[i].face ? rows[i].face : "", kFontTag);
    g_font_state.fonts[i].font = nullptr;
  }
  g_font_state.font_count = count;
  return 0;
}

gfx_font_row* gfx_get_font(int number) {
  if (!g_font_state.fonts) {
    dbg_printf("%s(): fonts not init'd.\n", "gfx_get_font");
    return nullptr;
  }
  if (number < 0 || number >= g_font_state.font_count) {
    dbg_printf("%s(): font number(%d) invalid.\n", "gfx_get_font", number);
    return nullptr;
  }
  gfx_font_row& row = g_font_state.fonts[number];
  // A failed creation leaves null here and is tried again on the next call. The row is returned
  // either way, so callers have to test its font.
  if (!row.font) row.font = makeFont(row, kScreenDpi);
  return &row;
}

bool gfx_fonts_ready() { return g_font_state.fonts != nullptr; }

void gfx_free_fonts() {
  if (!g_font_state.fonts) return;
  for (int i = 0; i < g_font_state.font_count; ++i) {
    // Rows never asked for still hold null, which the delete accepts. A device record whose font
    // came from this table keeps a dangling pointer afterwards, so drawing with it must be over.
    gfx_font_close(g_font_state.fonts[i].font);
    sm_free(g_font_state.fonts[i].face, kFontTag);
  }
  sm_free(g_font_state.fonts, kFontTag);
  g_font_state.fonts = nullptr;
  g_font_state.font_count = 0;
}

const plat::Font* dsp_printer_font(int number, plat::DeviceContext* printer) {
  if (!g_font_state.fonts) {
    dbg_printf("Printing:  fonts not initialized.\n");
    return nullptr;
  }
  if (number < 0 || number >= g_font_state.font_count) {
    dbg_printf("Printing:  font number %d invalid.\n", number);
    return nullptr;
  }
  const gfx_font_row& row = g_font_state.fonts[number];
  if (row.size == 0) return nullptr;
  // The printer's own resolution: a context without one would make a font
  // of no size.
  const plat::PrintJob* job = plat::printJobOf(printer);
  if (!job || job->caps().dpiY <= 0) {
    dbg_printf("Error creating printer font %s:  %s\n", row.face, "the device context is not a printer");
    return nullptr;
  }
  plat::FontSpec wanted;
  wanted.face = row.face && *row.face ? row.face : "Arial";
  // At 600 dpi a 10 point row becomes 83 pixels, against 13 on the screen.
  wanted.height = -pointsToPixels(row.size, job->caps().dpiY);
  wanted.bold = row.flags & GFX_FONT_BOLD;
  wanted.italic = row.flags & GFX_FONT_ITALIC;
  try {
    return new plat::Font(wanted);
  } catch (const std::exception& e) {
    dbg_printf("Error creating printer font %s:  %s\n", row.face, e.what());
    return nullptr;
  }
}

const plat::Font* dsp_cached_printer_font(dsp_device* device, int number) {
  if (!device) return nullptr;
  if (!device->printer_fonts)
    device->printer_fonts =
        static_cast<dsp_printer_fonts*>(sm_calloc(1, sizeof(dsp_printer_fonts), kFontTag));
  dsp_printer_fonts* c = device->printer_fonts;
  for (int i = 0; i < c->count; ++i) {
    if (c->number[i] != number) continue;
    // Saved first because the shift overwrites slot i. With numbers 5, 3, 9 a request for 9 moves
    // two entries up and gives 9, 5, 3.
    const plat::Font* f = c->font[i];
    std::memmove(c->font + 1, c->font, sizeof(c->font[0]) * i);
    std::memmove(c->number + 1, c->number, sizeof(c->number[0]) * i);
    c->font[0] = f;
    c->number[0] = number;
    return f;
  }
  const plat::Font* f = dsp_printer_font(number, device->dc);
  if (!f) return nullptr;
  // A full cache drops its last, least recently used entry. The font gfx_select_font requested
  // last is at the front, so it is not the one closed while still in the context. A failed
  // creation returns before this point and evicts nothing.
  if (c->count == kPrinterCacheSize) gfx_font_close(c->font[--c->count]);
  std::memmove(c->font + 1, c->font, sizeof(c->font[0]) * c->count);
  std::memmove(c->number + 1, c->number, sizeof(c->number[0]) * c->count);
  c->font[0] = f;
  c->number[0] = number;
  ++c->count;
  return f;
}

// The cache owns its fonts. The null result can be stored straight back into the owner's pointer.
dsp_printer_fonts* dsp_free_printer_fonts(dsp_printer_fonts* cache) {
  if (!cache) return nullptr;
  for (int i = 0; i < cache->count; ++i) gfx_font_close(cache->font[i]);
  sm_free(cache, kFontTag);
  return nullptr;
}

int dsp_printer_font_numbers(const dsp_device* device, int* numbers, int room) {
  if (!device || !device->printer_fonts) return 0;
  int n = std::min(room, device->printer_fonts->count);
  for (int i = 0; i < n; ++i) numbers[i] = device->printer_fonts->number[i];
  return n;
}

int gfx_select_font(vgc* g, int number, int flags, float size_value) {
  if (!g || !g->device) return -1;
  dsp_device* d = g->device;
  const plat::Font* font = nullptr;
  if (g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB) {
    font = dsp_cached_printer_font(d, number);
  } else if (gfx_font_row* row = gfx_get_font(number)) {
    font = row->font;
  }
  if (!font) return -1;
  const plat::Font* old = d->dc->selectFont(font);
  // Only the first selection reveals the font the context came with; later ones return fonts
  // selected here. The flag, not a null test, marks it as known.
  if (!d->have_initial_font) {
    d->initial_font = old;
    d->have_initial_font = true;
  }
  d->font = font;
  d->dc->setBackgroundMode(flags & GFX_FONT_OPAQUE ? plat::BackgroundMode::Opaque
                                                   : plat::BackgroundMode::Transparent);
  gfx_text_metrics m = gfx_font_metrics(font);
  int width = 0, fit = 0;
  gfx_font_extent(font, "8", 32767, &width, &fit);
  vgc_font_state& s = g->font;
  s.size_value = size_value;
  s.number = number;
  s.flags = flags;
  s.ascent = m.ascent;
  s.descent = m.descent;
  s.height = m.height;
  s.char_width = width;
  // Integer arithmetic: a height of 16 gives 96 / 5 = 19. The world sizes below multiply pixel
  // counts by the view's window scale as it is now.
  s.line_spacing = m.height * 6 / 5;
  float wx = g->view.window.size_x, wy = g->view.window.size_y;
  s.world_width = width * wx;
  s.world_height = m.height * wy;
  s.world_ascent = m.ascent * wy;
  s.world_descent = m.descent * wy;
  s.world_line_spacing = s.line_spacing * wy;
  return number;
}

int vgi_set_font(vgc* g, int number, int flags, float size_value) {
  // The view is not compared, so the world sizes stay at the scale of the last real selection;
  // gfx_select_font measures anew on every successful call. A null vgc falls through and gets -1
  // there.
  if (g && number == g->font.number && flags == g->font.flags && size_value == g->font.size_value)
    return number;
  return gfx_select_font(g, number, flags, size_value);
}

int vgi_select_font(vgc* g, int number, int flags) { return vgi_set_font(g, number, flags, 0); }

static int fontBySize(const vgc* g, float size, int first) {
  float x = size * g->view.image.size_y * g->points_per_world_y;
  if (x <= 0.8f) return first;
  if (x <= 1.6f) return first + 1;
  if (x <= 3.2f) return first + 2;
  return first + 3;
}

int gfx_select_font_by_size(vgc* g, int flags, float size) {
  if (!g) return -1;
  return gfx_select_font(g, fontBySize(g, size, TINY_SANS_FONT), flags, size);
}

int gfx_select_fixed_font_by_size(vgc* g, int flags, float size) {
  if (!g) return -1;
  return gfx_select_font(g, fontBySize(g, size, TINY_FIXED_FONT), flags, size);
}

// The size itself is part of the comparison in vgi_set_font, so two sizes that map to the same
// font number still cause a new selection.
int vgi_set_font_by_size(vgc* g, int flags, float size) {
  if (!g) return -1;
  return vgi_set_font(g, fontBySize(g, size, TINY_SANS_FONT), flags, size);
}

int vgi_set_fixed_font_by_size(vgc* g, int flags, float size) {
  if (!g) return -1;
  return vgi_set_font(g, fontBySize(g, size, TINY_FIXED_FONT), flags, size);
}
