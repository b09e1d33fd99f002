// The symbol and text format panels (declared in spot_format_panels.h).
#include "detection/spot_format_panels.h"

#include <iterator>

#include "detection/spot_formats.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"

namespace {

// Group gi gets radio group number 1 + gi, so each field of a panel has its own.
constexpr int32_t kSfqRadioGroupBase = 1;
constexpr int32_t kSfqButtonSizeGroup = 1;
constexpr int kSfqButtonMargin = 6;

// The groups keep pointers into these tables, and a choice's position is its number k in the
// idents. A table may hold at most 10 choices, the ident stride, or its idents would run into the
// next group's.
constexpr GspQueryChoice kSfqStyles[] = {
    {"outline", GSP_STYLE_OUTLINE}, {"filled", GSP_STYLE_FILLED}, {"thick", GSP_STYLE_THICK}};
constexpr GspQueryChoice kSfqSymbolColors[] = {
    {"yellow", GSP_COLOR_YELLOW}, {"blue", GSP_COLOR_BLUE}, {"red", GSP_COLOR_RED}, {"green", GSP_COLOR_GREEN}};
constexpr GspQueryChoice kSfqSymbols[] = {{"ellipse", GSP_SYMBOL_ELLIPSE},
                                          {"square", GSP_SYMBOL_SQUARE},
                                          {"cross", GSP_SYMBOL_CROSS},
                                          {"plus", GSP_SYMBOL_PLUS},
                                          {"triangle", GSP_SYMBOL_TRIANGLE}};
constexpr GspQueryChoice kSfqBackgrounds[] = {{"transparent", GSP_BKGD_TRANSPARENT}, {"opaque", GSP_BKGD_OPAQUE}};
constexpr GspQueryChoice kSfqOutlines[] = {{"none", GSP_OUTLINE_NONE}, {"solid", GSP_OUTLINE_SOLID}};
// Black has to stay first, because kSfqBlackChoice is an index into this table. A yellow text,
// which is not offered, is preselected as black and becomes black on Done.
constexpr GspQueryChoice kSfqTextColors[] = {{"black", GSP_COLOR_BLACK},
                                             {"white", GSP_COLOR_WHITE},
                                             {"blue", GSP_COLOR_BLUE},
                                             {"red", GSP_COLOR_RED},
                                             {"green", GSP_COLOR_GREEN}};
constexpr GspQueryChoice kSfqFontSizes[] = {
    {"scaled", GSP_FONT_SCALED}, {"small", GSP_FONT_SMALL}, {"medium", GSP_FONT_MEDIUM}, {"large", GSP_FONT_LARGE}};
// Any text colour the panel does not offer shows as black.
constexpr int kSfqBlackChoice = 0;

// Stops a null format before the address of any of its fields is taken.
template <class Format>
Format* sfq_required(Format* format) {
  if (!format) throw CTLException();
  return format;
}

}  // namespace

// Only the title's pointer is kept, so the text must outlive the panel; the two panels here pass
// literals.
CGspFormatQuery::CGspFormatQuery(const PlacementDesc& placement, const char* title)
    : m_placement(placement), m_title(title) {}

// Keeps the field's address for mApply, so the format must outlive the panel. The preselected
// button is the one whose value equals the field's present value, else the fallback.
void CGspFormatQuery::mAddGroup(const char* label, const GspQueryChoice* choices, int count, int32_t* field,
                                int fallback) {
  GspQueryGroup g{label, choices, count, field, fallback};
  for (int k = 0; k < count; ++k)
    if (choices[k].value == *field) g.selected = k;
  if (g.selected < 0) g.selected = fallback;
  m_groups.push_back(g);
}

void CGspFormatQuery::mApply() {
  // A group with nothing selected (-1) is passed over, which preserves a stored value that no
  // button stands for.
  for (const GspQueryGroup& g : m_groups)
    if (g.selected >= 0 && g.selected < g.count) *g.field = g.choices[g.selected].value;
}

void CGspFormatQuery::mBuildControls() {
  PanelBuilder b(this);
  for (std::size_t gi = 0; gi < m_groups.size(); ++gi) {
    const GspQueryGroup& g = m_groups[gi];
    b.mAddLabel(0, ROW_NEW, g.label);
    // In the symbol panel red is choice 2 of group 1, so its button gets ident 100 + 10 + 2 = 112.
    // mOnControlEvent reverses this sum.
    for (int k = 0; k < g.count; ++k)
      b.mAddRadioButton(mChoiceIdent(int(gi), k), ROW_SAME, g.choices[k].label, kSfqRadioGroupBase + int32_t(gi), 0);
  }
  b.mAddDoneButton(GSP_QUERY_DONE, ROW_NEW, kSfqButtonSizeGroup, kSfqButtonMargin);
  b.mAddCancelButton(GSP_QUERY_CANCEL, ROW_SAME, kSfqButtonSizeGroup, kSfqButtonMargin);
  mSetDefaultControl(GSP_QUERY_DONE);
  mSetCancelControl(GSP_QUERY_CANCEL);
}

void CGspFormatQuery::mAfterBuild() {
  mSetPlacement(&m_placement);
  mSetTitle(m_title);
}

void CGspFormatQuery::mUpdateControls() {
  for (std::size_t gi = 0; gi < m_groups.size(); ++gi) {
    const GspQueryGroup& g = m_groups[gi];
    // Each button is set from the recorded selection, on or off, so at most one per group is
    // checked and none when the selection is -1.
    for (int k = 0; k < g.count; ++k) mSetChecked(mChoiceIdent(int(gi), k), k == g.selected);
  }
}

int CGspFormatQuery::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  const int32_t id = event.ident;
  if (id == GSP_QUERY_DONE) {
    // The only place where the panel's choices reach the format; until then they live in m_groups.
    mApply();
    mSetModalResult(GSP_QUERY_DONE);
    return PANEL_END_MODAL;
  }
  if (id == GSP_QUERY_CANCEL) {
    // Cancel reports the same result as a closed panel, and no field has been written.
    mSetModalResult(PANEL_RESULT_CLOSED);
    return PANEL_END_MODAL;
  }
  const int32_t offset = id - GSP_QUERY_FIRST_CHOICE;
  if (offset < 0) return PANEL_GO_ON;
  const std::size_t gi = std::size_t(offset / GSP_QUERY_GROUP_STRIDE);
  const int k = offset % GSP_QUERY_GROUP_STRIDE;
  // In the text panel ident 137 gives offset 37, group 3 and choice 7; the font sizes have only 4
  // choices, so it is ignored.
  if (gi < m_groups.size() && k < m_groups[gi].count) m_groups[gi].selected = k;
  return PANEL_GO_ON;
}

// The -1 fallbacks leave a group blank when its stored value is unknown, and Done then keeps that
// value.
CGspSymbolFormatQuery::CGspSymbolFormatQuery(CGspSymbolFormat* format, const PlacementDesc& placement)
    : CGspFormatQuery(placement, "Spot Symbol Format") {
  CGspSymbolFormat* f = sfq_required(format);
  mAddGroup("Style", kSfqStyles, int(std::size(kSfqStyles)), &f->m_style, -1);
  mAddGroup("Color", kSfqSymbolColors, int(std::size(kSfqSymbolColors)), &f->m_color, -1);
  mAddGroup("Symbol", kSfqSymbols, int(std::size(kSfqSymbols)), &f->m_symbol, -1);
}

// The format's m_bkgdColor has no group, so it passes through the panel unchanged.
CGspTextFormatQuery::CGspTextFormatQuery(CGspTextFormat* format, const PlacementDesc& placement)
    : CGspFormatQuery(placement, "Text Format") {
  CGspTextFormat* f = sfq_required(format);
  mAddGroup("Background", kSfqBackgrounds, int(std::size(kSfqBackgrounds)), &f->m_bkgd, -1);
  mAddGroup("Outline", kSfqOutlines, int(std::size(kSfqOutlines)), &f->m_outline, -1);
  mAddGroup("Color", kSfqTextColors, int(std::size(kSfqTextColors)), &f->m_textColor, kSfqBlackChoice);
  mAddGroup("Font size", kSfqFontSizes, int(std::size(kSfqFontSizes)), &f->m_fontSize, -1);
}
