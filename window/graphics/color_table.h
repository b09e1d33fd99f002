// Colours of the window layer: colour tags (201-251) named by every drawing
// call, the image colour ramp (rows 0-200), the colour preference sets with
// their colour files, the 512-row colour table and the one logical palette
// built from it.
#pragma once
#include <cstdint>

#include "platform/surface.h"

constexpr int COLOR_TAG_FIRST = 201;
constexpr int COLOR_TAG_LAST = 251;
constexpr int COLOR_TAG_COUNT = 51;
// Not a row: marks a direct RGB colour in a vgc.
constexpr int COLOR_TAG_DIRECT = 252;
constexpr int COLOR_RAMP_LAST = 200;
constexpr int COLOR_RAMP_STOPS = 9;
constexpr int COLOR_TABLE_ROWS = 512;
constexpr int COLOR_TABLE_USED = 252;

enum : int {
  TAG_FIXED_BLACK = 201, TAG_FIXED_WHITE, TAG_FIXED_OFFWHITE, TAG_FIXED_YELLOW, TAG_FIXED_RED,
  TAG_FIXED_GREEN, TAG_FIXED_BLUE, TAG_SATUR_YELLOW, TAG_SATUR_RED, TAG_SATUR_GREEN,
  TAG_SATUR_BLUE, TAG_TOOL_HELP, TAG_MSG_BG, TAG_WIN_BG, TAG_DARK_BG, TAG_MEDIUM_BG,
  TAG_LIGHT_BG, TAG_APP_BG, TAG_WHITE_OVLY, TAG_YELLOW_OVLY, TAG_RED_OVLY, TAG_ORANGE_OVLY,
  TAG_GREEN_OVLY, TAG_BLUE_OVLY, TAG_PURPLE_OVLY, TAG_CYAN_OVLY, TAG_DK_YELLOW_OVLY,
  TAG_DK_RED_OVLY, TAG_DK_ORANGE_OVLY, TAG_DK_GREEN_OVLY, TAG_DK_BLUE_OVLY, TAG_DK_PURPLE_OVLY,
  TAG_DK_CYAN_OVLY, TAG_POPUP_BG, TAG_HIGHLIGHT_BG, TAG_BUSY_BG, TAG_SEL_TEXT_BKGD,
  TAG_SCROLLBAR_BKGD, TAG_BUTTON_UP, TAG_BUTTON_DOWN, TAG_LIGHT_3D, TAG_SHADOW_3D,
  TAG_HILIGHT_3D, TAG_DKSHADOW_3D, TAG_HALFTONE, TAG_SEL_TEXT, TAG_UNDERLINE, TAG_OVLY_LINE,
  TAG_OVLY_TEXT, TAG_OVLY_GLOW, TAG_OVLY_SELECTED,
};
static_assert(TAG_POPUP_BG == 234 && TAG_OVLY_SELECTED == COLOR_TAG_LAST);

// One row of the colour table, also the form of a direct colour: only red,
// green and blue take part in drawing.
struct gfx_palentry {
  uint16_t index;
  uint8_t red, green, blue, spare;
};
static_assert(sizeof(gfx_palentry) == 6);

struct ColorRampStop {
  float position;  // 0 ... 1
  int32_t spare;
  uint8_t red, green, blue;
  uint8_t spare2[9];
};
static_assert(sizeof(ColorRampStop) == 20);

struct ColorTagRow {
  int32_t tag;
  uint8_t red, green, blue, spare;
  const char* key;    // names the row in colour files
  const char* label;  // what users see
};

constexpr int COLOR_SET_NAME_SIZE = 260;

struct ColorPrefSet {
  ColorRampStop ramp[COLOR_RAMP_STOPS];
  ColorTagRow tags[COLOR_TAG_COUNT];
  int32_t spare;
  char name[COLOR_SET_NAME_SIZE];

  static void mCopy(ColorPrefSet* to, const ColorPrefSet* from);
  const ColorTagRow* mRow(int tag) const;
};

// The colour value held by panels and overlays: {tag - 201, red, green, blue}.
struct ColorSpec {
  uint8_t bytes[4];

  static ColorSpec mFromTag(int tag);
  // A 0x00RRGGBB word stored big-endian (byte 0 the top byte).
  static ColorSpec mFromRgb(uint32_t rgb);
  int mTagIndex() const { return bytes[0]; }
  uint8_t mRed() const { return bytes[1]; }
  uint8_t mGreen() const { return bytes[2]; }
  uint8_t mBlue() const { return bytes[3]; }
  friend bool operator==(const ColorSpec&, const ColorSpec&) = default;
};

// The system default set and the current set.
ColorPrefSet* skel_default_colors();
ColorPrefSet* skel_current_colors();
// Puts the built-in defaults (before the system colours) into a set.
void skel_factory_colors(ColorPrefSet* set);

// The system colours the window layer copies into the tags.
enum SysColor : int {
  COLOR_SCROLLBAR = 0, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15, COLOR_3DFACE = 15, COLOR_3DSHADOW = 16, COLOR_GRAYTEXT = 17,
  COLOR_3DHILIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOBK = 24,
  SYS_COLOR_COUNT = 31,
};
plat::Rgb gfx_sys_color(int index);
// Tests and settings changes replace the desktop's colours.
void gfx_set_sys_color(int index, plat::Rgb rgb);
void gfx_reset_sys_colors();
// Back to the state before start-up: no colour table, no palette, the
// factory colour sets and desktop colours, no hooks.
void gfx_colors_reset();

void skel_system_colors(ColorPrefSet* set);
int skel_build_palette(ColorPrefSet* set, int mode);
void skel_color_ramp(int count, const ColorRampStop* stops, gfx_palentry* table);
int skel_contrast_color(int tag);

// The colour table, its rows in use and the palette index of each of them.
gfx_palentry* gfx_color_table();
int gfx_color_count();
const uint16_t* gfx_index_map();

void gfx_set_colors(const gfx_palentry* table, int first_ramp, int last_ramp, int first_tag,
                    int last_tag);
// Builds a palette from rows first ... last of the table (their index fields
// are set); the device context is not used, since the screen is true colour.
plat::Palette* gfx_create_palette(void* device_context, gfx_palentry* table, int first, int last);
// The logical palette in use; null before the first gfx_set_colors.
plat::Palette* gfx_palette();
void gfx_free_palette();
void gfx_palette_rgb(int index, int* red, int* green, int* blue);

// Called after a new palette replaced an old one, so that the native windows
// take it up; the native window layer registers it.
using gfx_palette_changed_hook = void (*)(plat::Palette* palette);
void gfx_set_palette_changed_hook(gfx_palette_changed_hook hook);
