// The symbol and text formats of spots: advancing, drawing styles, the
// swatch, their named entries and their stable-file type records. The two
// query panels are in spot_format_panels.cpp.
#include "detection/spot_formats.h"

#include <cstddef>
#include <iterator>

#include "detection/spot_format_panels.h"
#include "foundation/coordinates.h"
#include "foundation/stable_records.h"
#include "panels/panel_base.h"
#include "shell/preferences.h"
#include "window/graphics/cvgc.h"
#include "window/services/service_slot.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"

namespace {

// The panels' open flags and the swatch click's alignment to its control.
constexpr uint32_t kSfmtQueryOpenFlags = 8;
constexpr uint32_t kSfmtSwatchAlignment = 0x4421;
// Both formats are single enumerations of four bytes.
constexpr uint32_t kSfmtEnumSize = 4;
// Three enumerations of four bytes for the symbol format, five for the text format below.
constexpr uint32_t kSfmtSymbolStoredSize = 12;
constexpr uint32_t kSfmtTextStoredSize = 20;
[[maybe_unused]] constexpr uint32_t kSfmtPointerStoredSize = 4;
// Only the low 16 bits of an advance count.
constexpr int32_t kSfmtAdvanceMask = 0xFFFF;

struct SfmtState {
  ServiceSlot<GspDisplaySettings> settings;
};
// One settings service shared by the load and save methods of both formats.
SfmtState g_sfmt;

Field sfmt_enum_field(uint16_t id, int32_t offset, const char* name) {
  Field f = sf_field(id, SF_enum, offset, name, 1, nullptr, kSfmtEnumSize);
  return f;
}

// The stored layout is the Part's own: the offsets below are the four-byte
// enumerations of the format in memory, which has no padding.
static_assert(sizeof(CGspSymbolFormat) == kSfmtSymbolStoredSize);
// A field added to either format stops the build here until the stored size and the field table
// are brought into line.
static_assert(sizeof(CGspTextFormat) == kSfmtTextStoredSize);

// Holds the field tables beside the records built from them, so that both last equally long.
struct SfmtTypes {
  Field symbol[3];
  Field symbol_ptr[1];
  Field text[5];
  Field text_ptr[1];
  Record records[4];
  SfmtTypes() {
    symbol[0] = sfmt_enum_field(1, offsetof(CGspSymbolFormat, m_symbol), "m_symbol");
    symbol[1] = sfmt_enum_field(2, offsetof(CGspSymbolFormat, m_style), "m_style");
    symbol[2] = sfmt_enum_field(3, offsetof(CGspSymbolFormat, m_color), "m_color");
    // A pointer type is described as a record with a single pointer field at offset 0, naming the
    // format type it points to.
    symbol_ptr[0] = sf_pointer_field(1, 0, "CGspSymbolFormatPtr", GSP_TYPE_SYMBOL_FORMAT, 0, 1);
    // The field numbers of the text format do not follow its memory order.
    text[0] = sfmt_enum_field(1, offsetof(CGspTextFormat, m_bkgd), "m_bkgd");
    text[1] = sfmt_enum_field(2, offsetof(CGspTextFormat, m_outline), "m_outline");
    text[2] = sfmt_enum_field(3, offsetof(CGspTextFormat, m_textColor), "m_textColor");
    text[3] = sfmt_enum_field(4, offsetof(CGspTextFormat, m_bkgdColor), "m_bkgdColor");
    text[4] = sfmt_enum_field(5, offsetof(CGspTextFormat, m_fontSize), "m_fontSize");
    text_ptr[0] = sf_pointer_field(1, 0, "CGspTextFormatPtr", GSP_TYPE_TEXT_FORMAT, 0, 1);
    // The field count comes from the array's size, so it follows when the array grows.
    records[0] = sf_record(GSP_TYPE_SYMBOL_FORMAT, "CGspSymbolFormat", kSfmtSymbolStoredSize, symbol,
                           uint16_t(std::size(symbol)), kGspFormatTypeVersion, kGspFormatTypeFlags);
    // The pointer types hold a native pointer in memory; their stored size
    // is the file's four bytes.
    records[1] = sf_record(GSP_TYPE_SYMBOL_FORMAT_PTR, "CGspSymbolFormatPtr", sizeof(void*), symbol_ptr, 1,
                           kGspFormatTypeVersion, kGspFormatTypeFlags);
    records[2] = sf_record(GSP_TYPE_TEXT_FORMAT, "CGspTextFormat", kSfmtTextStoredSize, text,
                           uint16_t(std::size(text)), kGspFormatTypeVersion, kGspFormatTypeFlags);
    records[3] = sf_record(GSP_TYPE_TEXT_FORMAT_PTR, "CGspTextFormatPtr", sizeof(void*), text_ptr, 1,
                           kGspFormatTypeVersion, kGspFormatTypeFlags);
  }
};

// Built on the first call and kept until the program ends, so the four schema functions below hand
// out the same record addresses every time.
SfmtTypes& sfmt_types() {
  static SfmtTypes types;
  return types;
}

// True only when the values differ afterwards: Cancel, and Done with the old choices, both give
// false. The panel writes into the format itself, so the earlier state has to be copied before it
// opens.
template <class Panel, class Format>
bool sfmt_run_query(Format* format, const PlacementDesc& placement) {
  const Format before = *format;
  {
    Panel panel(format, placement);
    panel.mRunModal(kSfmtQueryOpenFlags);
  }
  // Compared after the modal run, when any Done has already written its choices.
  return !(before == *format);
}

}  // namespace

// ---------------------------------------------------------------------------
// Symbol format

bool CGspSymbolFormat::mQuery(const PlacementDesc& placement) {
  return sfmt_run_query<CGspSymbolFormatQuery>(this, placement);
}

// Steps colour and symbol together and leaves the style alone. Colours cycle through yellow,
// green, red, blue and symbols through ellipse, square, cross, plus, triangle, so four colours
// against five symbols repeat a pair only after 20 steps. One step takes a yellow ellipse to a
// green square.
void CGspSymbolFormat::mAdvance(int32_t n) {
  // A negative count does not step back: -1 becomes 65535 steps, and 65536 becomes none.
  const int32_t steps = n & kSfmtAdvanceMask;
  for (int32_t k = 0; k < steps; ++k) {
    switch (m_color) {
      case GSP_COLOR_YELLOW: m_color = GSP_COLOR_GREEN; break;
      case GSP_COLOR_RED: m_color = GSP_COLOR_BLUE; break;
      case GSP_COLOR_GREEN: m_color = GSP_COLOR_RED; break;
      // Blue comes here, and so does any colour outside the cycle, which thereby enters it at
      // yellow.
      default: m_color = GSP_COLOR_YELLOW; break;
    }
    switch (m_symbol) {
      case GSP_SYMBOL_SQUARE: m_symbol = GSP_SYMBOL_CROSS; break;
      case GSP_SYMBOL_CROSS: m_symbol = GSP_SYMBOL_PLUS; break;
      case GSP_SYMBOL_PLUS: m_symbol = GSP_SYMBOL_TRIANGLE; break;
      case GSP_SYMBOL_TRIANGLE: m_symbol = GSP_SYMBOL_ELLIPSE; break;
      // The ellipse, and any unknown symbol, goes on to the square.
      default: m_symbol = GSP_SYMBOL_SQUARE; break;
    }
  }
}

vgc_color CGspSymbolFormat::mSelectColor(vgc* g) const { return vgi_set_color(g, m_color); }

// For ellipses the user's preference decides between filled and thick, whichever of the two is
// stored: a filled ellipse is drawn thick when filled_ellipses is off, while a filled square stays
// filled. An outline ellipse stays an outline, and an unknown style is drawn as one. The stored
// m_style does not change.
int CGspSymbolFormat::mDrawStyle() const {
  int32_t style = m_style;
  if (m_symbol == GSP_SYMBOL_ELLIPSE && (style == GSP_STYLE_FILLED || style == GSP_STYLE_THICK))
    style = user_preferences().gel.filled_ellipses ? GSP_STYLE_FILLED : GSP_STYLE_THICK;
  return style == GSP_STYLE_FILLED || style == GSP_STYLE_THICK ? style : GSP_STYLE_OUTLINE;
}

// h is a half size for the square: at (20, 20) with h = 5 its edges lie at 15 and 25. An unknown
// symbol draws nothing.
void CGspSymbolFormat::mDrawAt(vgc* g, const CWindowPoint& p, int h) const {
  if (!g) return;
  CVgc v(g);
  v.mSetColor(m_color);
  const int s = mDrawStyle();
  switch (m_symbol) {
    case GSP_SYMBOL_ELLIPSE: v.mEllipse(p, CWindowSize(uint32_t(h), uint32_t(h)), s); break;
    case GSP_SYMBOL_SQUARE: v.mRect(CWindowRect(p.m_y + h, p.m_x - h, p.m_x + h, p.m_y - h), s); break;
    case GSP_SYMBOL_CROSS: v.mXMarker(p, h, s); break;
    case GSP_SYMBOL_PLUS: v.mPlus(p, h, s); break;
    case GSP_SYMBOL_TRIANGLE: v.mTriangle(p, h, s); break;
    default: break;
  }
}

void CGspSymbolFormat::mDrawSample(vgc* g) const {
  if (!g) return;
  {
    // The inner block ends this wrapper before mDrawAt makes its own on the same context. Clearing
    // comes first, or the old symbol would show through the new one.
    CVgc v(g);
    v.mClear(GSP_COLOR_SWATCH_BG);
  }
  mDrawAt(g, CWindowPoint(kGspSwatchCentre, kGspSwatchCentre), kGspSwatchHalfSize);
}

bool CGspSymbolFormat::mLoad(const char* entry) {
  // The service fills a copy, so a failed load leaves the format untouched even if some of the
  // copy was written.
  CGspSymbolFormat found = *this;
  if (!entry || !gsp_display_settings().mLoadSymbolFormat(entry, &found)) return false;
  *this = found;
  return true;
}

void CGspSymbolFormat::mSave(const char* entry) const {
  // A null entry name is ignored without a report to the caller.
  if (entry) gsp_display_settings().mSaveSymbolFormat(entry, *this);
}

// Both callbacks get this object's bare address as their owner, so the format must stay alive and
// in place for as long as the panel can call them.
void CGspSymbolFormat::mAttachSwatch(CPanel* panel, int32_t ident) {
  if (!panel) return;
  panel->mSetControlDrawCallback(ident, &gsp_symbol_swatch_draw, this, 0);
  panel->mSetControlEventCallback(ident, &gsp_symbol_swatch_event, this, 0);
}

int gsp_symbol_swatch_draw(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !entry->owner) return HANDLER_GO_ON;
  // Other event types pass through undrawn, and the result is HANDLER_GO_ON in every case.
  if (event->type == PE_REDRAW || event->type == PE_EXPOSE)
    static_cast<CGspSymbolFormat*>(entry->owner)->mDrawSample(event->gc);
  return HANDLER_GO_ON;
}

// A button release on the swatch opens the format's query panel, which edits the owner in place.
int gsp_symbol_swatch_event(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !entry->owner) return HANDLER_GO_ON;
  if (event->type != PE_BUTTON_RELEASE) return HANDLER_GO_ON;
  auto* format = static_cast<CGspSymbolFormat*>(entry->owner);
  PlacementDesc placement{};
  placement.mClear();
  // Without a window the placement stays as mClear left it.
  if (event->window) place_align_to(&placement, event->window, kSfmtSwatchAlignment);
  format->mQuery(placement);
  // Exposes the window after the query so that the swatch is drawn again from the edited format.
  // It runs after a Cancel too, since the query's answer is not used.
  if (event->window) skel_expose_all(event->window);
  return HANDLER_GO_ON;
}

// ---------------------------------------------------------------------------
// Text format

void CGspTextFormat::mSetDefault() {
  *this = CGspTextFormat(GSP_BKGD_TRANSPARENT, GSP_OUTLINE_NONE, GSP_FONT_SCALED, GSP_COLOR_WHITE, GSP_COLOR_RED);
}
// Like the other presets it replaces the whole format, so earlier choices in all five fields are
// lost. It differs from the quality preset only in its last colour.
void CGspTextFormat::mSetQuantityPreset() {
  *this = CGspTextFormat(GSP_BKGD_OPAQUE, GSP_OUTLINE_NONE, GSP_FONT_SCALED, GSP_COLOR_WHITE, GSP_COLOR_BLUE);
}
void CGspTextFormat::mSetQualityPreset() {
  *this = CGspTextFormat(GSP_BKGD_OPAQUE, GSP_OUTLINE_NONE, GSP_FONT_SCALED, GSP_COLOR_WHITE, GSP_COLOR_GREEN);
}
void CGspTextFormat::mSetMrPiPreset() {
  *this = CGspTextFormat(GSP_BKGD_TRANSPARENT, GSP_OUTLINE_NONE, GSP_FONT_SMALL, GSP_COLOR_WHITE, GSP_COLOR_RED);
}
void CGspTextFormat::mSetDsnPreset() {
  *this = CGspTextFormat(GSP_BKGD_OPAQUE, GSP_OUTLINE_NONE, GSP_FONT_SMALL, GSP_COLOR_WHITE, GSP_COLOR_GREEN);
}
// The only preset with a solid outline.
void CGspTextFormat::mSetAnnotationPreset() {
  *this = CGspTextFormat(GSP_BKGD_OPAQUE, GSP_OUTLINE_SOLID, GSP_FONT_SMALL, GSP_COLOR_WHITE, GSP_COLOR_BLACK);
}

// The sense is that of a comparison: 0 for equal formats, 1 for different ones.
int CGspTextFormat::mDiffers(const CGspTextFormat& other) const { return *this == other ? 0 : 1; }

// True when the user changed at least one value, as for the symbol format.
bool CGspTextFormat::mQuery(const PlacementDesc& placement) {
  return sfmt_run_query<CGspTextFormatQuery>(this, placement);
}

bool CGspTextFormat::mLoad(const char* entry) {
  // Starts from the present values and is assigned back only on success, so false means nothing
  // changed.
  CGspTextFormat found = *this;
  if (!entry || !gsp_display_settings().mLoadTextFormat(entry, &found)) return false;
  *this = found;
  return true;
}

void CGspTextFormat::mSave(const char* entry) const {
  if (entry) gsp_display_settings().mSaveTextFormat(entry, *this);
}

// ---------------------------------------------------------------------------
// Type records and services

Record* gsp_symbol_format_schema_type() { return &sfmt_types().records[0]; }
Record* gsp_symbol_format_ptr_schema_type() { return &sfmt_types().records[1]; }
Record* gsp_text_format_schema_type() { return &sfmt_types().records[2]; }
Record* gsp_text_format_ptr_schema_type() { return &sfmt_types().records[3]; }

GspDisplaySettings& gsp_display_settings() { return g_sfmt.settings.get(); }
// The slot serves symbol and text formats alike, so setting it redirects the loads and saves of
// both.
void gsp_set_display_settings(GspDisplaySettings* settings) { g_sfmt.settings.set(settings); }
