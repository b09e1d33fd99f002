/*
 * Turns a colour preference set into the table and palette that drawing uses. A set starts from
 * the factory colours and may take desktop colours through skel_system_colors; skel_build_palette
 * then spreads its ramp over rows 0 to 200 and its tags over rows 201 to 251. gfx_set_colors makes
 * a palette from those rows and copies it into the default palette. The state lives in g_colors,
 * whose sets and desktop colours are filled on first use. Changing a set does not reach the
 * palette until it is built again.
 */
#include "window/graphics/color_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "window/services/samples_services.h"
#include "window/startup/module_state.h"

namespace {

struct DefaultTag {
  const char* key;
  const char* label;
  uint8_t red, green, blue;
};

// The order must match the TAG_ constants, because row i becomes tag 201 + i: "popup_bg" is row 33
// and so TAG_POPUP_BG, 234. The keys are also the keywords of colour files, so renaming one makes
// existing files lose that entry.
const DefaultTag kDefaultTags[COLOR_TAG_COUNT] = {
    {"fixed_black", "Fixed Black", 0, 0, 0},
    {"fixed_white", "Fixed White", 255, 255, 255},
    {"fixed_offwhite", "Fixed Off-white", 250, 250, 250},
    {"fixed_yellow", "Fixed Yellow", 255, 220, 0},
    {"fixed_red", "Fixed Red", 206, 0, 0},
    {"fixed_green", "Fixed Green", 0, 180, 0},
    {"fixed_blue", "Fixed Blue", 0, 0, 206},
    {"satur_yellow", "Saturated Yellow", 255, 255, 0},
    {"satur_red", "Saturated Red", 255, 0, 0},
    {"satur_green", "Saturated Green", 0, 255, 0},
    {"satur_blue", "Saturated Blue", 0, 0, 255},
    {"tool_help", "Tool Help", 255, 255, 190},
    {"msg_bg", "Message Bkgd", 230, 230, 230},
    {"win_bg", "Image Bkgd", 100, 110, 130},
    {"dark_bg", "Dark Bkgd", 100, 100, 100},
    {"medium_bg", "Medium Bkgd", 180, 180, 180},
    {"light_bg", "Light Bkgd", 255, 255, 255},
    {"app_bg", "Application Bkgd", 105, 105, 109},
    {"white_ovly", "White Overlay", 255, 255, 255},
    {"yellow_ovly", "Light Yellow", 255, 220, 0},
    {"red_ovly", "Light Red", 255, 0, 0},
    {"orange_ovly", "Light Orange", 255, 160, 0},
    {"green_ovly", "Light Green", 0, 200, 0},
    {"blue_ovly", "Light Blue", 0, 0, 224},
    {"purple_ovly", "Light Purple", 200, 0, 200},
    {"cyan_ovly", "Light Cyan", 0, 200, 200},
    {"dk_yellow_ovly", "Dark Yellow", 200, 160, 0},
    {"dk_red_ovly", "Dark Red", 160, 0, 0},
    {"dk_orange_ovly", "Dark Orange", 180, 100, 0},
    {"dk_green_ovly", "Dark Green", 0, 100, 0},
    {"dk_blue_ovly", "Dark Blue", 0, 0, 120},
    {"dk_purple_ovly", "Dark Purple", 100, 0, 100},
    {"dk_cyan_ovly", "Dark Cyan", 0, 100, 100},
    {"popup_bg", "Panel Bkgd", 230, 230, 230},
    {"highlight_bg", "Highlight Bkgd", 206, 206, 255},
    {"busy_bg", "Busy Bkgd", 220, 220, 220},
    {"sel_text_bkgd", "Sel. Text Bkgd", 0, 0, 140},
    {"scrollbar_bkgd", "Scrollbar Bkgd", 235, 235, 235},
    {"button_up", "Button Up", 210, 210, 210},
    {"button_down", "Button Down", 180, 180, 180},
    {"light_3d", "Light 3D", 240, 240, 240},
    {"shadow_3d", "Shadow 3D", 140, 140, 140},
    {"hilight_3d", "Very Light 3D", 255, 255, 255},
    {"dkshadow_3d", "Dark Shadow 3D", 0, 0, 0},
    {"halftone", "Halftone Text", 160, 160, 160},
    {"sel_text", "Selected Text", 255, 255, 255},
    {"underline", "Underline", 140, 140, 140},
    {"ovly_line", "Overlay Line", 255, 255, 255},
    {"ovly_text", "Overlay Text", 0, 0, 0},
    {"ovly_glow", "Overlay Glow", 255, 200, 0},
    {"ovly_selected", "Overlay Selected", 0, 200, 0},
};

// The desktop's colours; the layer draws its own frames, so these are the
// classic ones unless a test or a settings change replaces them.
const plat::Rgb kClassicSysColors[SYS_COLOR_COUNT] = {
    {212, 208, 200}, {58, 110, 165},   {10, 36, 106},   {128, 128, 128}, {212, 208, 200},
    {0, 0, 0},       {0, 0, 0},        {0, 0, 0},       {255, 255, 255}, {64, 64, 64},
    {212, 208, 200}, {212, 208, 200},  {128, 128, 128}, {10, 36, 106},   {255, 255, 255},
    {212, 208, 200}, {128, 128, 128},  {128, 128, 128}, {0, 0, 0},       {212, 208, 200},
    {255, 255, 255}, {64, 64, 64},     {212, 208, 200}, {0, 0, 0},       {255, 255, 225},
    {0, 0, 0},       {0, 0, 128},      {166, 202, 240}, {192, 192, 192}, {49, 106, 197},
    {236, 233, 216},
};

// The colours of the run: the desktop's colours (replaceable by tests), the
// default and current preference sets, the colour table and its palette,
// and the hooks of the later subsystems.
struct ColorState {
  plat::Rgb sys_colors[SYS_COLOR_COUNT];
  bool sys_colors_set = false;
  ColorPrefSet default_set;
  ColorPrefSet current_set;
  bool sets_ready = false;
  gfx_palentry table[COLOR_TABLE_ROWS];
  int count = 0;
  // Palette index of each table row from 0 to 251, written by gfx_create_palette.
  uint16_t index_map[COLOR_TABLE_USED];
  std::unique_ptr<plat::Palette> palette;
  gfx_palette_changed_hook palette_changed = nullptr;
  palette_nearest_hook nearest = nullptr;
};
ColorState g_colors;


struct SysColorRow {
  int index;
  const char* name;
  int tag;
};
// One desktop colour may feed several tags: COLOR_3DFACE and COLOR_BTNFACE are both 15, so the
// panel background and both button tags receive the same colour. Each tag here must lie in 201 to
// 251, since skel_system_colors uses rowOf's result without a null test.
const SysColorRow kSysColorRows[] = {
    {COLOR_3DDKSHADOW, "COLOR_3DDKSHADOW", TAG_DKSHADOW_3D},
    {COLOR_3DSHADOW, "COLOR_3DSHADOW", TAG_SHADOW_3D},
    {COLOR_3DHILIGHT, "COLOR_3DHILIGHT", TAG_HILIGHT_3D},
    {COLOR_3DLIGHT, "COLOR_3DLIGHT", TAG_LIGHT_3D},
    {COLOR_3DFACE, "COLOR_3DFACE", TAG_POPUP_BG},
    {COLOR_HIGHLIGHT, "COLOR_HIGHLIGHT", TAG_SEL_TEXT_BKGD},
    {COLOR_SCROLLBAR, "COLOR_SCROLLBAR", TAG_SCROLLBAR_BKGD},
    {COLOR_APPWORKSPACE, "COLOR_APPWORKSPACE", TAG_APP_BG},
    {COLOR_BTNFACE, "COLOR_BTNFACE", TAG_BUTTON_UP},
    {COLOR_BTNFACE, "COLOR_BTNFACE", TAG_BUTTON_DOWN},
    {COLOR_GRAYTEXT, "COLOR_GRAYTEXT", TAG_HALFTONE},
    {COLOR_HIGHLIGHTTEXT, "COLOR_HIGHLIGHTTEXT", TAG_SEL_TEXT},
    {COLOR_INFOBK, "COLOR_INFOBK", TAG_TOOL_HELP},
};

// Both sets start out equal. Later calls return at once, so changes made to either set are kept.
void ensureSets() {
  if (g_colors.sets_ready) return;
  g_colors.sets_ready = true;
  skel_factory_colors(&g_colors.default_set);
  skel_factory_colors(&g_colors.current_set);
}

ColorTagRow* rowOf(ColorPrefSet* set, int tag) {
  if (tag < COLOR_TAG_FIRST || tag > COLOR_TAG_LAST) return nullptr;
  return &set->tags[tag - COLOR_TAG_FIRST];
}

// The colour of a tag in the current set; fixed black for a tag outside the rows.
plat::Rgb tagRgb(int tag) {
  const ColorTagRow* row = skel_current_colors()->mRow(tag);
  if (!row) return {0, 0, 0};
  return {row->red, row->green, row->blue};
}

int nearestDefault(const ColorPrefSet* set, const ColorSpec& colour) {
  if (!set) set = skel_current_colors();
  int index = colour.mTagIndex();
  // Several tags can share a colour, so the colour's own tag is tried first. With factory colours
  // {19, 255, 220, 0} stays TAG_YELLOW_OVLY, 220, where the search alone would return
  // TAG_FIXED_YELLOW, 204.
  if (index < COLOR_TAG_COUNT) {
    const ColorTagRow& row = set->tags[index];
    if (row.red == colour.mRed() && row.green == colour.mGreen() && row.blue == colour.mBlue())
      return COLOR_TAG_FIRST + index;
  }
  int best = COLOR_TAG_FIRST, bestDistance = 1 << 30;
  for (int i = 0; i < COLOR_TAG_COUNT; ++i) {
    const ColorTagRow& row = set->tags[i];
    int d = std::abs(row.red - colour.mRed()) + std::abs(row.green - colour.mGreen()) +
            std::abs(row.blue - colour.mBlue());
    // The distance is the sum of the three channel differences, at most 765, so the first row
    // always beats the starting value. The strict comparison lets the lowest tag win a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = COLOR_TAG_FIRST + i;
    }
  }
  return best;
}

}  // namespace

int palette_find_nearest_color(const ColorPrefSet* set, const ColorSpec& colour) {
  return g_colors.nearest ? g_colors.nearest(set, colour) : nearestDefault(set, colour);
}
// A null hook brings back the built-in search.
void palette_set_nearest_hook(palette_nearest_hook hook) { g_colors.nearest = hook; }

void skel_factory_colors(ColorPrefSet* set) {
  std::memset(set, 0, sizeof *set);
  for (int i = 0; i < COLOR_RAMP_STOPS; ++i) {
    // Stop 0 is black at 0 and stop 1 white at 1. The other stops also sit at 1 and are black, but
    // skel_color_ramp ends at the first stop that reaches 1 and does not use them.
    set->ramp[i].position = i == 0 ? 0.0f : 1.0f;
    set->ramp[i].spare = 201;
    uint8_t v = i == 1 ? 255 : 0;
    set->ramp[i].red = set->ramp[i].green = set->ramp[i].blue = v;
  }
  for (int i = 0; i < COLOR_TAG_COUNT; ++i) {
    ColorTagRow& row = set->tags[i];
    row.tag = COLOR_TAG_FIRST + i;
    row.red = kDefaultTags[i].red;
    row.green = kDefaultTags[i].green;
    row.blue = kDefaultTags[i].blue;
    // Key and label point at string literals, so sets can share the pointers when copied and
    // nobody frees them.
    row.key = kDefaultTags[i].key;
    row.label = kDefaultTags[i].label;
  }
  std::strcpy(set->name, "standard");
}

void ColorPrefSet::mCopy(ColorPrefSet* to, const ColorPrefSet* from) {
  // memcpy must not be given overlapping blocks, so copying a set onto itself is turned away here.
  if (to == from) return;
  std::memcpy(to->ramp, from->ramp, sizeof to->ramp);
  std::memcpy(to->tags, from->tags, sizeof to->tags);
  to->spare = from->spare;
  std::memcpy(to->name, from->name, sizeof to->name);
}

const ColorTagRow* ColorPrefSet::mRow(int tag) const {
  if (tag < COLOR_TAG_FIRST || tag > COLOR_TAG_LAST) return nullptr;
  return &tags[tag - COLOR_TAG_FIRST];
}

ColorSpec ColorSpec::mFromTag(int tag) {
  // An unknown tag keeps this value, white with index 255, which lies beyond the 51 rows;
  // nearestDefault then goes straight to its search. A known tag takes the colour of the current
  // set at this moment and does not follow later changes: with factory colours 204 gives {3, 255,
  // 220, 0}.
  ColorSpec colour{{255, 255, 255, 255}};
  if (tag < COLOR_TAG_FIRST || tag > COLOR_TAG_LAST) return colour;
  plat::Rgb c = tagRgb(tag);
  colour.bytes[0] = uint8_t(tag - COLOR_TAG_FIRST);
  colour.bytes[1] = c.r;
  colour.bytes[2] = c.g;
  colour.bytes[3] = c.b;
  return colour;
}

ColorSpec ColorSpec::mFromRgb(uint32_t rgb) {
  // For 0x00FFDC00 the bytes are {0, 255, 220, 0}. The zero top byte reads as tag index 0, the
  // same as fixed black.
  return {{uint8_t(rgb >> 24), uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)}};
}

ColorPrefSet* skel_default_colors() {
  ensureSets();
  return &g_colors.default_set;
}
ColorPrefSet* skel_current_colors() {
  ensureSets();
  return &g_colors.current_set;
}

plat::Rgb gfx_sys_color(int index) {
  if (index < 0 || index >= SYS_COLOR_COUNT) return {0, 0, 0};
  if (!g_colors.sys_colors_set) gfx_reset_sys_colors();
  return g_colors.sys_colors[index];
}
void gfx_set_sys_color(int index, plat::Rgb rgb) {
  if (index < 0 || index >= SYS_COLOR_COUNT) return;
  // The classic colours must go in before the new one; otherwise the first gfx_sys_color call
  // would fill the array and overwrite it.
  if (!g_colors.sys_colors_set) gfx_reset_sys_colors();
  g_colors.sys_colors[index] = rgb;
}
void gfx_colors_reset() { reset_module_state(g_colors); }

// Changes only the desktop colours; tags already copied into a set keep theirs until
// skel_system_colors runs on it again.
void gfx_reset_sys_colors() {
  std::memcpy(g_colors.sys_colors, kClassicSysColors, sizeof g_colors.sys_colors);
  g_colors.sys_colors_set = true;
}

void skel_system_colors(ColorPrefSet* set) {
  for (const SysColorRow& s : kSysColorRows) {
    ColorTagRow* row = rowOf(set, s.tag);
    plat::Rgb c = gfx_sys_color(s.index);
    row->red = c.r;
    row->green = c.g;
    row->blue = c.b;
  }
  // The comparison needs the button face just copied in by the loop. With the classic colours the
  // 3-D light equals the face, 212, 208, 200, and becomes 232, 228, 220, while the shadow at 128
  // differs and stays.
  ColorTagRow* up = rowOf(set, TAG_BUTTON_UP);
  auto same = [up](const ColorTagRow* r) {
    return r->red == up->red && r->green == up->green && r->blue == up->blue;
  };
  // A desktop whose 3-D light or shadow is the button face itself would make
  // bevels invisible, so they are moved apart from it.
  ColorTagRow* light = rowOf(set, TAG_LIGHT_3D);
  if (same(light)) {
    // The limit keeps the byte from wrapping: 235 + 20 is exactly 255, and from 236 on the result
    // is held there.
    auto brighter = [](uint8_t v) { return uint8_t(v >= 236 ? 255 : v + 20); };
    light->red = brighter(up->red);
    light->green = brighter(up->green);
    light->blue = brighter(up->blue);
  }
  ColorTagRow* shadow = rowOf(set, TAG_SHADOW_3D);
  if (same(shadow)) {
    // A channel loses 20 but does not end below 100; 119 and 120 both give 100.
    auto darker = [](uint8_t v) { return uint8_t(v <= 119 ? 100 : v - 20); };
    shadow->red = darker(up->red);
    shadow->green = darker(up->green);
    shadow->blue = darker(up->blue);
  }
}

// Fills rows from 0 upwards, one stretch for each pair of neighbouring stops. Fewer than two stops
// write nothing, and if no stop reaches 1 the rows after the last one keep what they held.
void skel_color_ramp(int count, const ColorRampStop* stops, gfx_palentry* table) {
  int row = 0;
  for (int i = 0; i + 1 < count; ++i) {
    const ColorRampStop& a = stops[i];
    const ColorRampStop& b = stops[i + 1];
    // Each end is truncated before subtracting, so neighbouring stretches meet without gap or
    // overlap. Stops at 0, 0.5 and 1 give 100 and then 101 rows, 201 in all. Two stops at one
    // position give no rows, which makes a sharp change of colour.
    int n = int(201 * b.position) - int(201 * a.position);
    // The row limit keeps the ramp out of the tag rows, which start at 201.
    for (int k = 0; k < n && row <= COLOR_RAMP_LAST; ++k, ++row) {
      // f stays below 1, so a stretch stops just short of its end colour: from black to white over
      // 201 rows, row 200 is 253.
      double f = double(k) / n;
      table[row].red = uint8_t(int(a.red + f * (b.red - a.red)));
      table[row].green = uint8_t(int(a.green + f * (b.green - a.green)));
      table[row].blue = uint8_t(int(a.blue + f * (b.blue - a.blue)));
    }
    if (b.position >= 1.0f) break;
  }
}

int skel_build_palette(ColorPrefSet* set, int /*mode*/) {
  // Clearing comes first because a short ramp or a skipped tag leaves rows unwritten; those are
  // then black instead of holding colours of the previous set.
  for (int i = 0; i < COLOR_TABLE_ROWS; ++i) g_colors.table[i] = {uint16_t(i), 0, 0, 0, 0};
  skel_color_ramp(COLOR_RAMP_STOPS, set->ramp, g_colors.table);
  for (const ColorTagRow& row : set->tags) {
    // The row is chosen by its stored tag and not by its place in the set, so a tag outside 201 to
    // 251 would write over the ramp or past the rows in use.
    if (row.tag < COLOR_TAG_FIRST || row.tag > COLOR_TAG_LAST) continue;
    gfx_palentry& e = g_colors.table[row.tag];
    e.red = row.red;
    e.green = row.green;
    e.blue = row.blue;
  }
  gfx_set_colors(g_colors.table, 0, COLOR_RAMP_LAST, COLOR_TAG_FIRST, COLOR_TAG_LAST);
  return 0;
}

int skel_contrast_color(int tag) {
  plat::Rgb c = tagRgb(tag);
  int r = c.r, g = c.g, b = c.b;
  // Green is limited on its own as well as in the sums. Factory TAG_WIN_BG, 100, 110, 130, passes
  // every test and gets white; TAG_FIXED_YELLOW, 255, 220, 0, fails on green and gets black. An
  // unknown tag counts as black and gets white.
  bool dark = g <= 200 && r + g <= 400 && g + b <= 400 && r + g + b <= 450;
  return dark ? TAG_FIXED_WHITE : TAG_FIXED_BLACK;
}

// This is the live table, not a copy. Colours changed through it reach the palette only with the
// next gfx_set_colors, which accepts this same pointer and then skips the copy.
gfx_palentry* gfx_color_table() { return g_colors.table; }
int gfx_color_count() { return g_colors.count; }
const uint16_t* gfx_index_map() { return g_colors.index_map; }

void gfx_set_colors(const gfx_palentry* table, int /*first_ramp*/, int /*last_ramp*/,
                    int /*first_tag*/, int last_tag) {
  if (table) {
    int rows = std::min(last_tag + 1, COLOR_TABLE_ROWS);
    if (table != g_colors.table) std::memmove(g_colors.table, table, sizeof(gfx_palentry) * rows);
    g_colors.count = rows;
  } else {
    for (int i = 0; i < COLOR_TABLE_ROWS; ++i) g_colors.table[i] = {uint16_t(i), 0, 0, 0, 0};
    for (int i = 0; i < 128; ++i) {
      // Runs from white down to black over 128 rows. 32449 is 255 * 127 + 64, and the extra 64
      // makes the division round to nearest: row 0 gives 255 and row 127 gives 0.
      uint8_t v = uint8_t((32449 - 255 * i) / 127);
      g_colors.table[i].red = g_colors.table[i].green = g_colors.table[i].blue = v;
    }
    g_colors.count = 129;
    g_colors.table[129].red = 75;
    g_colors.table[129].green = 75;
    g_colors.table[129].blue = 100;
  }
  // The screen is true colour and reports no system entries, so the second
  // pass that a palette device needs would build the same palette again.
  std::unique_ptr<plat::Palette> old = std::move(g_colors.palette);
  g_colors.palette.reset(gfx_create_palette(nullptr, g_colors.table, 0, g_colors.count - 1));
  // Index8 surfaces without a context of their own read through the default
  // palette, so it follows the logical one.
  plat::defaultPalette() = *g_colors.palette;
  plat::defaultPalette().changed();
  // The old palette lives until this function returns, so it still exists while the hook moves its
  // users to the new one. The hook is not called for a first palette, nor for one made after
  // gfx_free_palette.
  if (old) {
    if (g_colors.palette_changed) g_colors.palette_changed(g_colors.palette.get());
  }
}

plat::Palette* gfx_create_palette(void* /*device_context*/, gfx_palentry* table, int first,
                                  int last) {
  static const plat::Rgb kLow[10] = {{0, 0, 0},     {128, 0, 0},     {0, 128, 0},
                                     {128, 128, 0}, {0, 0, 128},     {128, 0, 128},
                                     {0, 128, 128}, {192, 192, 192}, {192, 220, 192},
                                     {166, 202, 240}};
  static const plat::Rgb kHigh[10] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128},
                                      {255, 0, 0},     {0, 255, 0},     {0, 0, 255},
                                      {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
                                      {0, 0, 0}};
  // The caller owns the result; gfx_set_colors hands it to g_colors.palette.
  auto* pal = new plat::Palette;
  bool used[256] = {};
  for (int i = 0; i < 256; ++i) (*pal)[i] = {0, 0, 0};
  for (int i = 0; i < 10; ++i) {
    (*pal)[i] = kLow[i];
    (*pal)[246 + i] = kHigh[i];
    used[i] = used[246 + i] = true;
  }
  // Entries 0 to 9 and 246 to 255 are fixed, which leaves 236 free ones, from 10 to 245.
  int next = 10;
  // Gives a row its palette entry: one that already has the same colour, else the next free one,
  // else the closest. Rows of equal colour therefore share an entry and use up only one.
  auto place = [&](gfx_palentry& row) {
    plat::Rgb c{row.red, row.green, row.blue};
    for (int i = 0; i < 256; ++i)
      if (used[i] && (*pal)[i] == c) {
        row.index = uint16_t(i);
        return;
      }
    if (next < 246) {
      (*pal)[next] = c;
      used[next] = true;
      row.index = uint16_t(next++);
      return;
    }
    // With every free entry taken the row shows the closest colour there is
    // rather than whatever entry its row number happens to name.
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
      if (!used[i]) continue;
      const plat::Rgb& p = (*pal)[i];
      int d = std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    row.index = uint16_t(best);
  };
  // Tags go before the ramp because 51 tags and 201 ramp rows can need more than the 236 free
  // entries. When they run out, ramp rows take the approximate colours and the tags stay exact.
  if (last >= COLOR_TAG_FIRST)
    for (int r = std::max(first, COLOR_TAG_FIRST); r <= std::min(last, COLOR_TAG_LAST); ++r)
      place(table[r]);
  for (int r = first; r <= std::min(last, COLOR_RAMP_LAST); ++r) place(table[r]);
  // Fill what is left with an evenly spread cube of colours so that images
  // drawn with direct colours still find close entries.
  for (uint32_t l = 0; next < 246 && l < (1u << 24); ++l) {
    int rgb[3] = {0, 0, 0};
    int bit = 128;
    for (uint32_t v = l; v && bit; v >>= 3, bit >>= 1)
      for (int c = 0; c < 3; ++c)
        if (v & (1u << c)) rgb[c] += bit;
    plat::Rgb c{uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
    bool present = false;
    for (int i = 0; i < 256 && !present; ++i) present = used[i] && (*pal)[i] == c;
    if (present) continue;
    (*pal)[next] = c;
    used[next++] = true;
  }
  // The map is shared, so a call for another table rewrites these entries too. Rows from 252 on
  // have no place in it.
  for (int r = first; r <= last && r < COLOR_TABLE_USED; ++r) g_colors.index_map[r] = table[r].index;
  pal->changed();
  return pal;
}

plat::Palette* gfx_palette() { return g_colors.palette.get(); }

// Pointers from gfx_palette() end here. gfx_palette_rgb then reads the default palette, which
// still has its own copy of the colours.
void gfx_free_palette() {
  g_colors.palette.reset();
}

void gfx_palette_rgb(int index, int* red, int* green, int* blue) {
  const plat::Palette& pal = g_colors.palette ? *g_colors.palette : plat::defaultPalette();
  const plat::Rgb& c = pal[index];
  // Channels are scaled to 16 bits by 256, so 255 becomes 65280 and not 65535. Each output pointer
  // may be null.
  if (red) *red = c.r * 256;
  if (green) *green = c.g * 256;
  if (blue) *blue = c.b * 256;
}

void gfx_set_palette_changed_hook(gfx_palette_changed_hook hook) { g_colors.palette_changed = hook; }
