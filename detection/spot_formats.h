// How a spot is marked and labelled on a gel image: the symbol format (shape,
// line style, colour) and the text format of a label (background, outline,
// colours, font size), their stable-file type records, the 7 x 7 swatch
// that previews a symbol format in other panels, and the two modal panels
// that edit them.
//
// The formats' named entries live in the viewing tools' display settings,
// which come later than this folder: they are reached through
// GspDisplaySettings, whose default finds nothing and keeps nothing.
#pragma once
#include <cstdint>

#include "window/graphics/vgc.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

struct Record;
class CPanel;
struct CWindowPoint;

// Symbols.
enum : int32_t {
  GSP_SYMBOL_ELLIPSE = 0,
  GSP_SYMBOL_SQUARE = 1,
  GSP_SYMBOL_CROSS = 2,
  GSP_SYMBOL_PLUS = 3,
  GSP_SYMBOL_TRIANGLE = 4,
};
// Line styles (also the styles the drawing primitives take).
enum : int32_t { GSP_STYLE_OUTLINE = 0, GSP_STYLE_FILLED = 1, GSP_STYLE_THICK = 2 };
// Text formats: background, outline, font size.
enum : int32_t { GSP_BKGD_TRANSPARENT = 0, GSP_BKGD_OPAQUE = 1 };
enum : int32_t { GSP_OUTLINE_NONE = 0, GSP_OUTLINE_SOLID = 1 };
enum : int32_t { GSP_FONT_SCALED = 0, GSP_FONT_SMALL = 1, GSP_FONT_MEDIUM = 2, GSP_FONT_LARGE = 3 };

// The colour tags the formats store (the window layer's numbered colours).
enum : int32_t {
  GSP_COLOR_BLACK = 201,   // fixed_black
  GSP_COLOR_WHITE = 202,   // fixed_white
  GSP_COLOR_YELLOW = 220,  // yellow_ovly
  GSP_COLOR_RED = 221,     // red_ovly
  GSP_COLOR_GREEN = 223,   // green_ovly
  GSP_COLOR_BLUE = 224,    // blue_ovly
  GSP_COLOR_SWATCH_BG = 234,  // popup_bg, behind the swatch
};

// Stable-file type records of the formats.
enum : uint16_t {
  GSP_TYPE_SYMBOL_FORMAT = 140,
  GSP_TYPE_SYMBOL_FORMAT_PTR = 141,
  GSP_TYPE_TEXT_FORMAT = 142,
  GSP_TYPE_TEXT_FORMAT_PTR = 143,
};
constexpr uint16_t kGspFormatTypeFlags = 0x10;
constexpr uint16_t kGspFormatTypeVersion = 1000;

// Display-settings kinds of the two formats.
enum : int { GSP_SETTINGS_SYMBOL = 0, GSP_SETTINGS_TEXT = 1 };

// The swatch: the symbol drawn at pixel (7, 7) with half-size 3.
constexpr int kGspSwatchCentre = 7;
constexpr int kGspSwatchHalfSize = 3;

class CGspSymbolFormat {
 public:
  int32_t m_symbol = GSP_SYMBOL_ELLIPSE;
  int32_t m_style = GSP_STYLE_OUTLINE;
  int32_t m_color = GSP_COLOR_YELLOW;

  // Runs the symbol panel modally at the placement; true when any field
  // changed.
  bool mQuery(const PlacementDesc& placement);
  // Steps the format n times (only the low 16 bits of n count): colour
  // yellow -> green -> red -> blue -> yellow, symbol 1 -> 2 -> 3 -> 4 -> 0.
  void mAdvance(int32_t n);
  vgc_color mSelectColor(vgc* g) const;
  // The style handed to the drawing primitives; for ellipses "filled" and
  // "thick" both follow the filled_ellipses preference.
  int mDrawStyle() const;
  // Draws the symbol in window pixels (swatches and legends).
  void mDrawAt(vgc* g, const CWindowPoint& point, int half_size) const;
  void mDrawSample(vgc* g) const;
  bool mLoad(const char* entry);
  void mSave(const char* entry) const;
  // Puts the swatch on an embedded-window control: it draws this format
  // and a click edits it.
  void mAttachSwatch(CPanel* panel, int32_t ident);

  bool operator==(const CGspSymbolFormat&) const = default;
};

class CGspTextFormat {
 public:
  int32_t m_bkgd = GSP_BKGD_TRANSPARENT;
  int32_t m_outline = GSP_OUTLINE_NONE;
  int32_t m_fontSize = GSP_FONT_SCALED;
  int32_t m_bkgdColor = GSP_COLOR_WHITE;
  int32_t m_textColor = GSP_COLOR_RED;

  CGspTextFormat() = default;
  CGspTextFormat(int32_t bkgd, int32_t outline, int32_t font_size, int32_t bkgd_color, int32_t text_color)
      : m_bkgd(bkgd), m_outline(outline), m_fontSize(font_size), m_bkgdColor(bkgd_color), m_textColor(text_color) {}

  void mSetDefault();
  void mSetQuantityPreset();
  void mSetQualityPreset();
  void mSetMrPiPreset();
  void mSetDsnPreset();
  void mSetAnnotationPreset();

  // 0 when all five fields are equal, else 1.
  int mDiffers(const CGspTextFormat& other) const;
  bool mQuery(const PlacementDesc& placement);
  bool mLoad(const char* entry);
  void mSave(const char* entry) const;

  bool operator==(const CGspTextFormat&) const = default;
};

// The type records (built once, never freed).
Record* gsp_symbol_format_schema_type();
Record* gsp_symbol_format_ptr_schema_type();
Record* gsp_text_format_schema_type();
Record* gsp_text_format_ptr_schema_type();

// The swatch's callbacks, with the format as their object.
int gsp_symbol_swatch_draw(PanelEvent* event, HandlerEntry* entry);
int gsp_symbol_swatch_event(PanelEvent* event, HandlerEntry* entry);

// The viewing tools' display settings, as far as the formats use them: a
// named entry of kind GSP_SETTINGS_SYMBOL or GSP_SETTINGS_TEXT.
class GspDisplaySettings {
 public:
  virtual ~GspDisplaySettings() = default;
  // True when the entry was found; the format is filled from it.
  virtual bool mLoadSymbolFormat(const char* /*entry*/, CGspSymbolFormat* /*format*/) { return false; }
  virtual void mSaveSymbolFormat(const char* /*entry*/, const CGspSymbolFormat& /*format*/) {}
  virtual bool mLoadTextFormat(const char* /*entry*/, CGspTextFormat* /*format*/) { return false; }
  virtual void mSaveTextFormat(const char* /*entry*/, const CGspTextFormat& /*format*/) {}
};
GspDisplaySettings& gsp_display_settings();
// Null returns to the default; the caller keeps ownership.
void gsp_set_display_settings(GspDisplaySettings* settings);
