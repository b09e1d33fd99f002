/*
 * Adds elements to the tree of a panel record and gives them their look: alignment, margins,
 * colours, icons, groups and row. A builder is a cursor on one element of the record; the add
 * operations hang new elements under that element, and container operations return a further
 * builder that stands on the new frame. The row counter lives in the container element, not in the
 * builder, so the order of the add calls decides the layout and builders on one element share the
 * count. Simple elements come back as plain pointers that the record's tree holds. Missing
 * arguments and failed creations end in a CTLException, while the operations that change an
 * existing element mostly return quietly when there is none.
 */
#include "panels/panel_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "panels/list_frames.h"
#include "panels/panel_base.h"
#include "panels/scroll_bars.h"
#include "panels/text_lists.h"
#include "panels/text_editors.h"
#include "panels/text_fields.h"
#include "window/graphics/text.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_windows.h"
#include "window/skmenu/skmenu.h"

namespace {

// The text of every internal error of the builder.
constexpr const char* BUILD_ERROR = "HA";

// Alignment words, from the window layer's alignment bits.
constexpr uint8_t ALIGN_LEFT_TOP = PEL_ALIGN_LEFT | PEL_ALIGN_TOP;                                  // 34
constexpr uint8_t ALIGN_LEFT_MIDDLE = PEL_ALIGN_LEFT | PEL_ALIGN_MIDDLE;                            // 18
constexpr uint8_t ALIGN_FILL_TOP = PEL_ALIGN_LEFT | PEL_ALIGN_FILL_WIDTH | PEL_ALIGN_TOP;           // 42
constexpr uint8_t ALIGN_RULED = PEL_ALIGN_CENTRE | PEL_ALIGN_FILL_WIDTH | PEL_ALIGN_MIDDLE;         // 25
constexpr uint8_t ALIGN_FILL_MIDDLE = PEL_ALIGN_LEFT | PEL_ALIGN_FILL_WIDTH | PEL_ALIGN_MIDDLE;     // 26
constexpr uint8_t ALIGN_FILL_HEIGHT_MIDDLE = PEL_ALIGN_LEFT | PEL_ALIGN_MIDDLE | PEL_ALIGN_FILL_HEIGHT;  // 146
constexpr uint8_t ALIGN_CENTRED_MIDDLE = PEL_ALIGN_CENTRE | PEL_ALIGN_MIDDLE;                       // 17
constexpr uint8_t ALIGN_ICON_LEFT = PEL_ALIGN_LEFT;                                                // 2
constexpr uint8_t ALIGN_PUSH_BUTTON = PEL_ALIGN_CENTRE | PEL_ALIGN_BOTTOM;                          // 65
constexpr uint8_t ALIGN_LIST_ROW = PEL_ALIGN_LEFT | PEL_ALIGN_FILL_WIDTH;                           // 10
// Pins the sums of the window layer's bits, so a change of a bit there stops the build here
// instead of shifting layouts. For example left 2 plus top 32 gives 34, and fill width 8 on top of
// that gives 42.
static_assert(ALIGN_LEFT_TOP == 34 && ALIGN_LEFT_MIDDLE == 18 && ALIGN_FILL_TOP == 42 && ALIGN_RULED == 25 &&
              ALIGN_FILL_MIDDLE == 26 && ALIGN_FILL_HEIGHT_MIDDLE == 146 && ALIGN_CENTRED_MIDDLE == 17 &&
              ALIGN_PUSH_BUTTON == 65 && ALIGN_LIST_ROW == 10);

// Fonts of the window layer's font table.
constexpr int FONT_VALUE = 27, FONT_PLAIN = 30, FONT_RULED = 25, FONT_TEXT = 0, FONT_LABEL_BUTTON = 28,
              FONT_GROUP = 7;

// Colour tags.
constexpr int TAG_FRAME_LINE = 247, TAG_SEPARATOR = 242, TAG_RULE = 201, TAG_TITLE_TEXT = 207,
              TAG_FIELD_BACKGROUND = 202, TAG_BOXED_BACKGROUND = 239, TAG_TAB_BACKGROUND = 240,
              TAG_ROW_EVEN = 202, TAG_ROW_ODD = 203;

// Frame styles beyond the window layer's single bits: only the bottom line,
// and only an etched bottom line.
constexpr int16_t FRAME_BOTTOM_ONLY = PEL_FRAME_NO_LEFT | PEL_FRAME_NO_RIGHT | PEL_FRAME_NO_TOP;  // 7
// The three missing sides add up to 7, and the etched bit 0x100 on top gives 0x107.
constexpr int16_t FRAME_ETCHED_BOTTOM = PEL_FRAME_ETCHED | FRAME_BOTTOM_ONLY;                     // 0x107
static_assert(FRAME_BOTTOM_ONLY == 7 && FRAME_ETCHED_BOTTOM == 0x107);
// List rows report double clicks.
constexpr uint32_t STYLE_LIST_ROW = PEL_EXTRA_DOUBLE_CLICKS;  // 0x400
// The entry modes of a text field.
constexpr uint32_t EDIT_FIRST_MODE = PEL_INPUT_MODE_1, EDIT_SECOND_MODE = PEL_INPUT_MODE_2;

constexpr int SEPARATOR_MARGIN = 10;
constexpr int BUTTON_TOP_MARGIN = 15;
constexpr int JPEG_FALLBACK_SIZE = 20;
constexpr int LINE_EXTRA_HEIGHT = 4;
[[maybe_unused]] constexpr int DRAWING_MODE_PLAIN = 0, DRAWING_MODE_COLOUR = 4, DRAWING_MODE_GREY = 2, DRAWING_MODE_PICTURE = 32;
constexpr int COLOUR_DEPTH = 24;

// The colour slots a state look fills: pressed, on and two more states;
// with the plain background, the five backgrounds.
constexpr int STATE_SLOTS[] = {3, 4, 5, 6};
// mAddListRow fills these with the row's own background tag, so they follow the striping of the
// rows.
constexpr int BEVEL_SLOTS[] = {14, 15, 16, 17};

// Does not return, so code after a failed check can rely on the checked value. The text is the
// same for all failures and does not tell which argument was at fault.
[[noreturn]] void fail() { throw CTLException(BUILD_ERROR); }

// Used on arguments before the record is touched and on the results of creation calls, so that the
// lines after it may dereference the pointer.
void require(const void* pointer) {
  if (!pointer) fail();
}

// Fills the whole colour with 0xFF bytes, a marker value in place of a tag or a copied colour.
ColorSpec automatic_text_colour() {
  ColorSpec c;
  std::memset(c.bytes, 0xFF, sizeof c.bytes);
  return c;
}

// Slot 0 aligns the element itself, slot 1 its text and slot 2 its icon. A negative text or icon
// word leaves that slot as it was: (e, 18, -1, 18) writes slots 0 and 2 and keeps the text
// alignment from the creation call.
void set_align(pel* e, int element, int text = -1, int icon = -1) {
  e->align[0] = static_cast<uint8_t>(element);
  if (text >= 0) e->align[1] = static_cast<uint8_t>(text);
  if (icon >= 0) e->align[2] = static_cast<uint8_t>(icon);
}

// The margins are held in the order left, right, top, bottom; code below that sets a single one
// relies on these indices.
void zero_margins(pel* e) { std::memset(e->margin, 0, sizeof e->margin); }

// Overwrites the complete colour array, so colours that are to differ from the source must be set
// after this call.
void take_colours(pel* e, const pel* from) { std::memcpy(e->color, from->color, sizeof e->color); }

void set_icon(pel* e, int icon) { e->image[0] = icon; }

// Slot 0 is the normal picture, 1 the pressed one and 2 the one for the on state. A negative
// number from the lookup becomes 0, so an unknown name stores no negative icon.
void set_named_icon(pel* e, int slot, const char* name) { e->image[slot] = std::max(0, icon_number(name)); }

// The number of a picture of the window layer by name (0 when unknown).
int named_icon(const char* name) { return std::max(0, icon_number(name)); }


}  // namespace

// Takes its pointers unchecked; a null element or parent gets the ident -1. mChild uses it with a
// frame it has checked.
PanelBuilder::PanelBuilder(CPanel* panel, pnl* record, pel* element, pel* parent)
    : panel_(panel), record_(record), element_(element), ident_(element ? element->ident : -1),
      parent_element_(parent), parent_ident_(parent ? parent->ident : -1) {}

// Stands on the root of the panel's record, which must exist already. This is the constructor for
// filling a panel from the top.
PanelBuilder::PanelBuilder(CPanel* panel) {
  require(panel);
  record_ = panel->mGetRecord();
  require(record_);
  require(record_->root);
  panel_ = panel;
  element_ = record_->root;
  ident_ = 0;
  // Row counting starts over: the first element added with ROW_NEW lands in row 1, one added with
  // another mode before it in row 0. A second builder made this way on a filled root would count
  // from the top again.
  element_->next_row = 0;
}

// Stands on an existing element to extend or change it. The element's row counter is left alone,
// so additions continue below the rows it already has; an ident that is not in the record throws.
PanelBuilder::PanelBuilder(CPanel* panel, int32_t ident) {
  require(panel);
  record_ = panel->mGetRecord();
  require(record_);
  element_ = pnl_find(record_, ident);
  require(element_);
  panel_ = panel;
  ident_ = ident;
}

// The delegated constructor has already thrown if the element is missing, so its parent can be
// read here. mRemoveElement needs this parent and does nothing without one.
PanelBuilder::PanelBuilder(CPanel* panel, int32_t ident, WithParent) : PanelBuilder(panel, ident) {
  parent_element_ = element_->parent;
  parent_ident_ = parent_element_ ? parent_element_->ident : -1;
}

// Not a copy: it looks up another ident in the same record and notes the other builder's element
// as the parent, even if that is not the direct parent in the tree. An unknown ident does not
// throw here but leaves the element null.
PanelBuilder::PanelBuilder(const PanelBuilder& other, int32_t ident)
    : panel_(other.panel_), record_(other.record_), element_(other.record_ ? pnl_find(other.record_, ident) : nullptr),
      ident_(ident), parent_element_(other.element_), parent_ident_(other.ident_) {}

PanelBuilder::PanelBuilder(const PanelBuilder& other)
    : panel_(other.panel_), record_(other.record_), element_(other.element_), ident_(other.ident_),
      parent_element_(other.parent_element_), parent_ident_(other.parent_ident_) {
  // A builder without panel, record or element cannot be copied. That includes one whose element
  // mRemoveElement has deleted.
  if (!panel_ || !record_ || !element_) fail();
}

// Joins the null check on a creation call with the placement in a row, so callers can wrap the
// call and use the result at once.
pel* PanelBuilder::mPlaced(pel* e, int row_mode) {
  require(e);
  mPlaceInRow(e, row_mode);
  return e;
}

pel* PanelBuilder::mNewLabel(int32_t ident, int row_mode, const char* text) {
  require(text);
  return mPlaced(record_->mAddLabel(element_, ident, text), row_mode);
}

// The toggle button made here is the raw material of radio buttons, check boxes, tabs, swatches
// and cells, which restyle it afterwards.
pel* PanelBuilder::mNewButton(int32_t ident, int row_mode, const char* text) {
  require(text);
  return mPlaced(record_->mAddToggleButton(element_, ident, text), row_mode);
}

// Elements added through the returned builder go into the frame; this builder stays on its own
// element and can go on adding beside the frame.
PanelBuilder PanelBuilder::mChild(pel* frame) const {
  require(frame);
  return PanelBuilder(panel_, record_, frame, element_);
}

// ROW_NEW moves the container's counter on before it is used, and other modes reuse the current
// row. From a counter of 0, the modes ROW_NEW, ROW_SAME, ROW_NEW give the rows 1, 1, 2.
void PanelBuilder::mPlaceInRow(pel* child, int row_mode) {
  if (!child || !element_) return;
  if (row_mode == ROW_NEW) ++element_->next_row;
  child->row = element_->next_row;
}

// ---- containers ----

PanelBuilder PanelBuilder::mAddFrame(int32_t ident, int row_mode) {
  pel* f = mPlaced(record_->mAddFrame(element_, ident, 1), row_mode);
  f->packing[0] = 0;
  f->border = 0;
  // The container's colour is copied at this moment; a later change of the container's background
  // does not reach the frame.
  f->color[PEL_COLOR_BACKGROUND] = element_->color[PEL_COLOR_BACKGROUND];
  f->mSetFrameColor(TAG_FRAME_LINE);
  set_align(f, ALIGN_LEFT_TOP);
  zero_margins(f);
  return mChild(f);
}

// Unlike the page kind of mAddTitledFrame, this frame takes over the container's background and
// joins a group, so that pages can replace one another in the same place.
PanelBuilder PanelBuilder::mAddPageFrame(int32_t ident, int row_mode, int32_t group) {
  pel* f = mPlaced(record_->mAddFrame(element_, ident, 0), row_mode);
  f->packing[0] = 10;
  f->border = 1;
  f->border_style = PEL_BORDER_RAISED;
  f->color[PEL_COLOR_BACKGROUND] = element_->color[PEL_COLOR_BACKGROUND];
  set_align(f, ALIGN_FILL_TOP);
  zero_margins(f);
  // The pages of one group share one place and one size.
  f->slot_group = group;
  f->size_group = group;
  return mChild(f);
}

// The title is required and used for the etched kind only; the page kind ignores it and may get
// null.
PanelBuilder PanelBuilder::mAddTitledFrame(int32_t ident, int row_mode, const char* title, int kind) {
  pel* f = nullptr;
  if (kind == TITLED_FRAME_ETCHED) {
    require(title);
    f = record_->mAddTitledFrame(element_, ident, 0, title);
    require(f);
    f->packing[0] = 2;
    f->border = 1;
  } else if (kind == TITLED_FRAME_PAGE) {
    f = record_->mAddFrame(element_, ident, 0);
    require(f);
    f->packing[0] = 10;
    f->border = 1;
    f->border_style = PEL_BORDER_RAISED;
    zero_margins(f);
  } else {
    // An unknown kind adds nothing and uses up no row. The caller gets a copy of this builder, so
    // what it adds next lands in the current container.
    return *this;
  }
  mPlaceInRow(f, row_mode);
  set_align(f, ALIGN_FILL_TOP);
  return mChild(f);
}

// Makes either the record's own list frame or a plain frame whose rows are made to scroll. As with
// mAddTitledFrame, another kind adds nothing and hands back a builder on the current container.
PanelBuilder PanelBuilder::mAddListFrame(int32_t ident, int row_mode, int capacity, int visible_rows, int kind) {
  pel* f = nullptr;
  if (kind == LIST_FRAME_LIST) {
    f = record_->mAddListFrame(element_, ident, capacity);
    require(f);
  } else if (kind == LIST_FRAME_ROWS) {
    f = record_->mAddFrame(element_, ident, capacity);
    require(f);
    // A plain frame does not come with this bit from the call above, so it is added here for the
    // rows kind.
    f->state |= PEL_SCROLLING_ROWS;
    f->packing[0] = 1;
    f->border = 1;
  } else {
    return *this;
  }
  mPlaceInRow(f, row_mode);
  set_align(f, ALIGN_FILL_TOP);
  // The visible rows are limited only when they are fewer than the capacity: 10 of 100 sets a
  // limit, 10 of 10 leaves the frame as created.
  if (visible_rows < capacity) pnl_set_visible_rows(record_, f, visible_rows);
  return mChild(f);
}

// ---- labels and separators ----

pel* PanelBuilder::mAddEmptyLabel(int32_t ident, int row_mode, int32_t width_group) {
  pel* e = mPlaced(record_->mAddLabel(element_, ident, ""), row_mode);
  set_align(e, ALIGN_LEFT_TOP);
  e->width_group = width_group;
  return e;
}

pel* PanelBuilder::mAddLabel(int32_t ident, int row_mode, const char* text, int icon, int font) {
  pel* e = mNewLabel(ident, row_mode, text);
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
  // An icon of 0 or below, like the font PEL_FONT_INHERIT, leaves what the creation call set.
  if (icon > 0) set_icon(e, icon);
  if (font != PEL_FONT_INHERIT) e->font = font;
  return e;
}

pel* PanelBuilder::mAddValueLabel(int32_t ident, int row_mode, const char* text, int32_t width_group) {
  pel* e = mNewLabel(ident, row_mode, text);
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
  e->font = FONT_VALUE;
  e->width_group = width_group;
  return e;
}

pel* PanelBuilder::mAddPlainLabel(int32_t ident, int row_mode, const char* text) {
  pel* e = mNewLabel(ident, row_mode, text);
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
  e->font = FONT_PLAIN;
  return e;
}

pel* PanelBuilder::mAddRuledLabel(int32_t ident, int row_mode, const char* text) {
  pel* e = mNewLabel(ident, row_mode, text);
  set_align(e, ALIGN_RULED);
  e->font = FONT_RULED;
  // The style takes away the left, right and top lines, so the border of 1 set below shows as a
  // rule under the text.
  e->style = FRAME_BOTTOM_ONLY;
  e->mSetFrameColor(TAG_RULE);
  e->border = 1;
  e->margin[3] = 10;
  return e;
}

// The text must not be null even when a caller's buffer replaces it, because the label is created
// from it first. The element keeps the buffer's address, so the buffer must live as long as the
// label.
pel* PanelBuilder::mAddTitleLabel(int32_t ident, int row_mode, const char* text, const char* caller_buffer) {
  pel* e = mNewLabel(ident, row_mode, text);
  e->style = FRAME_ETCHED_BOTTOM;
  set_align(e, ALIGN_FILL_MIDDLE, ALIGN_LEFT_MIDDLE);
  e->font = FONT_VALUE;
  e->mSetTextColor(TAG_TITLE_TEXT);
  // The caller's buffer, never freed here, is what the label shows.
  if (caller_buffer) e->text_address = const_cast<char*>(caller_buffer);
  return e;
}

pel* PanelBuilder::mAddHorizontalSeparator(int32_t ident, int row_mode, int32_t width_group, int margin) {
  pel* e = mPlaced(record_->mAddSpacer(element_, ident, 10, 1), row_mode);
  e->mSetFrameColor(TAG_SEPARATOR);
  e->border = 1;
  set_align(e, ALIGN_FILL_MIDDLE);
  e->style = PEL_FRAME_ETCHED;
  e->min_height = 2;
  // A margin is stored in one byte, so the value is capped before the cast: 300 becomes 255
  // instead of wrapping to 44. Zero and negative values select the default of 10.
  uint8_t m = static_cast<uint8_t>(margin > 0 ? std::min(margin, 255) : SEPARATOR_MARGIN);
  e->margin[2] = e->margin[3] = m;
  e->width_group = width_group;
  return e;
}

pel* PanelBuilder::mAddVerticalSeparator(int32_t ident, int row_mode, int32_t height_group) {
  pel* e = mPlaced(record_->mAddSpacer(element_, ident, 1, 10), row_mode);
  e->mSetFrameColor(TAG_SEPARATOR);
  e->border = 1;
  set_align(e, ALIGN_FILL_HEIGHT_MIDDLE);
  // The margins lie left and right of the line here, where the horizontal separator has them above
  // and below.
  e->margin[0] = e->margin[1] = SEPARATOR_MARGIN;
  e->style = PEL_FRAME_ETCHED;
  e->min_width = 2;
  e->height_group = height_group;
  return e;
}

// ---- text elements ----

pel* PanelBuilder::mAddTextInput(int32_t ident, int row_mode, char* buffer, int size, int visible_chars,
                                 const std::vector<std::string>* completions) {
  require(buffer);
  // The size counts the whole buffer with its terminating zero, so one less is passed on as the
  // text length: 16 bytes hold 15 characters. A size of 0 would turn into -1 and is refused.
  if (size <= 0) fail();
  pel* e = mPlaced(record_->mAddTextInput(element_, ident, buffer, size - 1, visible_chars), row_mode);
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
  // Only the address of the list is stored, so the completions must outlive the element.
  textfield_create_state(e, buffer, size - 1, visible_chars)->completion.entries = completions;
  return e;
}

// A visible width of 0 or less falls back to the buffer size, so a buffer of 8 bytes shows 8
// characters.
pel* PanelBuilder::mAddFramedInput(int32_t ident, int row_mode, char* buffer, int size, int visible_chars) {
  require(buffer);
  if (size <= 0) fail();
  pel* e = mPlaced(record_->mAddTextInput(element_, ident, buffer, size - 1, visible_chars > 0 ? visible_chars : size), row_mode);
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
  // No margin on the right, so that an element put next in the same row, such as the arrows of
  // mAddNumberInput, adjoins the input.
  e->margin[1] = 0;
  // The state takes the visible width from the element rather than from the argument, which may
  // have been replaced by the fallback above.
  textfield_create_state(e, buffer, size - 1, e->visible);
  return e;
}

// Puts an input and two arrow buttons in one row. The result is the down arrow, the last element
// made; the input and the up arrow are reached through their idents.
pel* PanelBuilder::mAddNumberInput(int32_t ident, int32_t up_ident, int32_t down_ident, int row_mode, char* buffer,
                                   int size, int visible_chars) {
  mAddFramedInput(ident, row_mode, buffer, size, visible_chars);
  pel* down = nullptr;
  // The order of the pairs is the order on the panel, first up, then down, and it also makes the
  // down arrow the one that is returned.
  for (auto [arrow_ident, icon] : {std::pair{up_ident, "SmallUpArrowIcon"}, std::pair{down_ident, "SmallDownArrowIcon"}}) {
    pel* b = mPlaced(record_->mAddToggleButton(element_, arrow_ident, ""), ROW_SAME);
    set_named_icon(b, 0, icon);
    set_align(b, ALIGN_LEFT_MIDDLE, -1, ALIGN_LEFT_MIDDLE);
    b->margin[0] = 0;
    down = b;
  }
  return down;
}

// Makes a field and a pick button that look like one box. The result is the button, not the field,
// which has to be found by its ident.
pel* PanelBuilder::mAddComboField(int32_t ident, int32_t pick_ident, int row_mode, char* buffer, int size,
                                  int visible_chars) {
  require(buffer);
  if (size <= 0) fail();
  pel* f = mPlaced(record_->mAddTextField(element_, ident, buffer, size - 1, visible_chars > 0 ? visible_chars : size), row_mode);
  set_align(f, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
  textfield_create_state(f, buffer, size - 1, f->visible);
  f->border_style = PEL_BORDER_SUNKEN;
  f->font = FONT_TEXT;
  // The field leaves out its right line and the button its left one, and the margins between them
  // are 0; all four settings belong together, or a line or gap would split the box.
  f->style = PEL_FRAME_NO_RIGHT;
  f->margin[1] = 0;
  f->mSetDisabledColor(TAG_BOXED_BACKGROUND);
  f->mSetBackgroundColor(TAG_FIELD_BACKGROUND);
  pel* pick = mPlaced(record_->mAddToggleButton(element_, pick_ident, ""), ROW_SAME);
  set_named_icon(pick, 0, "PopMenuIcon");
  pick->style = PEL_FRAME_NO_LEFT;
  set_align(pick, ALIGN_LEFT_MIDDLE, -1, ALIGN_LEFT_MIDDLE);
  pick->margin[0] = 0;
  return pick;
}

pel* PanelBuilder::mAddTextField(int32_t ident, int row_mode, char* buffer, int size, int visible_chars, bool plain,
                                 bool first_mode, bool second_mode) {
  require(buffer);
  if (size <= 0) fail();
  pel* e = mPlaced(record_->mAddTextField(element_, ident, buffer, size - 1, visible_chars), row_mode);
  // The field is this builder's child, so the plain look takes the background of the container it
  // stands in.
  mSetTextStyle(e, plain);
  // The mode is noted twice, on the element here and in the edit state below, and both must agree.
  // When both flags are passed, the first mode wins in both places.
  if (first_mode) e->input_mode |= EDIT_FIRST_MODE;
  else if (second_mode) e->input_mode |= EDIT_SECOND_MODE;
  TextEditState* s = textfield_create_state(e, buffer, size - 1, visible_chars);
  if (first_mode) s->flags |= TEXTFIELD_MODE_1;
  else if (second_mode) s->flags |= TEXTFIELD_MODE_2;
  return e;
}

// The plain look blends the element into the background of this builder's own element, so call it
// on the builder of the surrounding container. The boxed look leaves the border width as the
// creation call set it.
void PanelBuilder::mSetTextStyle(pel* e, bool plain) {
  if (!e) return;
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
  if (plain) {
    e->color[PEL_COLOR_BACKGROUND] = element_->color[PEL_COLOR_BACKGROUND];
    e->border_style = 0;
    e->border = 0;
  } else {
    e->mSetBackgroundColor(TAG_BOXED_BACKGROUND);
    e->border_style = PEL_BORDER_SUNKEN;
  }
  e->font = FONT_TEXT;
}

pel* PanelBuilder::mAddTextList(int32_t ident, int row_mode, const char* text, int visible_rows) {
  require(text);
  if (visible_rows == 0) fail();
  pel* e = mPlaced(pnl_add_text_list(record_, element_, ident, text, visible_rows), row_mode);
  set_align(e, ALIGN_LEFT_MIDDLE);
  return e;
}

// The list is built over the string itself, so the caller must keep the string alive while the
// element exists.
pel* PanelBuilder::mAddTextList(int32_t ident, int row_mode, const std::string* source, int rows, int columns) {
  require(source);
  if (rows == 0 || columns == 0) fail();
  pel* e = mPlaced(pnl_add_text_list_for_string(record_, element_, ident, source, rows, columns), row_mode);
  set_align(e, ALIGN_LEFT_TOP, ALIGN_LEFT_TOP);
  return e;
}

pel* PanelBuilder::mAddTextEditor(int32_t ident, int row_mode, std::string* source, int rows, int columns) {
  require(source);
  if (rows == 0 || columns == 0) fail();
  // The address of the characters serves the creation call only. A string that grows may move its
  // characters, so the element must not keep this pointer.
  pel* e = mPlaced(record_->mAddTextEditor(element_, ident, source->data(), rows, columns), row_mode);
  // The string is held as a string, as a text list over a string holds it:
  // its characters are no fixed buffer that an editor could write into.
  e->text_address = nullptr;
  // The element and the editor state both refer to the caller's string, which therefore has to
  // outlive them.
  e->user2 = source;
  set_align(e, ALIGN_LEFT_MIDDLE);
  texteditor_create(e, nullptr, 0, source);
  return e;
}

pel* PanelBuilder::mAddTextEditor(int32_t ident, int row_mode, char* buffer, int size, int rows, int columns) {
  require(buffer);
  if (size == 0 || rows == 0 || columns == 0) fail();
  pel* e = mPlaced(record_->mAddTextEditor(element_, ident, buffer, rows, columns), row_mode);
  set_align(e, ALIGN_LEFT_MIDDLE);
  // The full buffer size is passed here, not one less as for the text fields and inputs.
  texteditor_create(e, buffer, size, nullptr);
  return e;
}

// Works on the builder's own element, not on one just added. The width of a digit in the element's
// font is the unit, so set the font first: 10 characters at a digit width of 7 give a minimum of
// 70.
void PanelBuilder::mSetWidthInChars(int characters) {
  if (!element_) return;
  int w = 0, h = 0;
  vgi_digit_size(&w, &h, pel::mGetFont(element_));
  element_->min_width = characters * w;
}

void PanelBuilder::mSetHeightInLines(int lines) {
  if (!element_) return;
  int w = 0, h = 0;
  vgi_digit_size(&w, &h, pel::mGetFont(element_));
  // The extra height is added per line, not once: 3 lines with a digit height of 12 give 3 * (12 +
  // 4) = 48.
  element_->min_height = lines * (h + LINE_EXTRA_HEIGHT);
}

void PanelBuilder::mSetReportKeys(bool on) {
  // Elements of other kinds, text fields included, are left unchanged without an error.
  if (!element_ || element_->kind != PEL_TEXT_INPUT) return;
  if (on) element_->extra_flags |= PEL_EXTRA_CHARACTERS;
  else element_->extra_flags &= ~PEL_EXTRA_CHARACTERS;
}

// ---- buttons ----

pel* PanelBuilder::mAddToggleButton(int32_t ident, int row_mode, const char* text, int32_t size_group, int icon,
                                    bool check_look) {
  pel* e = mNewButton(ident, row_mode, text);
  set_align(e, ALIGN_LEFT_MIDDLE);
  if (icon != 0) set_icon(e, icon);
  // The check look replaces the text alignment, which the call above has left as created.
  if (check_look) {
    e->state |= PEL_TOGGLE_LOOK;
    e->align[1] = ALIGN_CENTRED_MIDDLE;
  }
  e->size_group = size_group;
  return e;
}

// The state colours all get the container's background, so pressing or switching the button does
// not change its ground; the three icons alone show the state.
void PanelBuilder::mSelectorLook(pel* e, const char* normal, const char* pressed, const char* on) {
  e->color[PEL_COLOR_BACKGROUND] = element_->color[PEL_COLOR_BACKGROUND];
  for (int slot : STATE_SLOTS) e->color[slot] = element_->color[PEL_COLOR_BACKGROUND];
  e->border_style = 0;
  set_named_icon(e, 0, normal);
  set_named_icon(e, 1, pressed);
  set_named_icon(e, 2, on);
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
}

pel* PanelBuilder::mAddRadioButton(int32_t ident, int row_mode, const char* text, int32_t radio_group,
                                   int32_t size_group) {
  pel* e = mNewButton(ident, row_mode, text);
  mSelectorLook(e, "RadioOffWinIcon", "RadioPressWinIcon", "RadioOnWinIcon");
  e->radio_group = radio_group;
  e->size_group = size_group;
  return e;
}

// Differs from a radio button in its state bits and in leaving the radio group as created, so it
// is not tied to others by this call.
pel* PanelBuilder::mAddCheckBox(int32_t ident, int row_mode, const char* text, int32_t size_group) {
  pel* e = mNewButton(ident, row_mode, text);
  e->state |= PEL_TAKES_INPUT | PEL_TOGGLE_LOOK;
  mSelectorLook(e, "UncheckedWinIcon", "CheckPressWinIcon", "CheckedWinIcon");
  e->size_group = size_group;
  return e;
}

pel* PanelBuilder::mAddButton(int32_t ident, int row_mode, const char* text, int32_t size_group, int top_margin,
                              int icon) {
  require(text);
  pel* e = mPlaced(record_->mAddPushButton(element_, ident, text), row_mode);
  // The margin always replaces the created one and is held within a byte: -5 becomes 0 and 300
  // becomes 255.
  e->margin[2] = static_cast<uint8_t>(std::clamp(top_margin, 0, 255));
  if (icon != 0) set_icon(e, icon);
  e->size_group = size_group;
  return e;
}

pel* PanelBuilder::mAddButton(int32_t ident, int row_mode, const char* text, int32_t size_group) {
  return mAddButton(ident, row_mode, text, size_group, BUTTON_TOP_MARGIN, 0);
}

// A name that the icon table does not know gives 0, which mAddButton treats as no icon, so the
// button is still made and keeps the icon it was created with.
pel* PanelBuilder::mAddNamedButton(int32_t ident, int row_mode, const char* text, const char* icon,
                                   int32_t size_group, int top_margin) {
  return mAddButton(ident, row_mode, text, size_group, top_margin, named_icon(icon));
}

// This and the four operations after it fix only the text and the icon. What a press does is left
// to the panel that handles the ident.
pel* PanelBuilder::mAddApplyButton(int32_t ident, int row_mode, int32_t size_group, int top_margin) {
  return mAddNamedButton(ident, row_mode, "Apply", "ApplyIcon", size_group, top_margin);
}
pel* PanelBuilder::mAddDoneButton(int32_t ident, int row_mode, int32_t size_group, int top_margin) {
  return mAddNamedButton(ident, row_mode, "Done", "DoneIcon", size_group, top_margin);
}
pel* PanelBuilder::mAddCancelButton(int32_t ident, int row_mode, int32_t size_group, int top_margin) {
  return mAddNamedButton(ident, row_mode, "Cancel", "CancelIcon", size_group, top_margin);
}
pel* PanelBuilder::mAddHelpButton(int32_t ident, int row_mode, int32_t size_group, int top_margin) {
  return mAddNamedButton(ident, row_mode, "Help", "HelpIcon", size_group, top_margin);
}
pel* PanelBuilder::mAddPrintButton(int32_t ident, int row_mode, int32_t size_group, int top_margin) {
  return mAddNamedButton(ident, row_mode, "Print", "PrintIcon", size_group, top_margin);
}

// Starts from a toggle button and gives it the state, border and frame of a push button by hand,
// with a boxed background. Compare mAddLabelButton, which starts from a real push button and
// changes mainly its font and alignment.
pel* PanelBuilder::mAddStyledButton(int32_t ident, int row_mode, const char* text, int32_t size_group,
                                    int top_margin, int icon) {
  pel* e = mNewButton(ident, row_mode, text);
  // Unlike in mAddButton, a margin of 0 or less keeps the one the element was created with.
  if (top_margin > 0) e->margin[2] = static_cast<uint8_t>(std::min(top_margin, 255));
  // The icon is written even when it is 0, which replaces the one from the creation call.
  set_icon(e, icon);
  // The later set_align call names no icon word, so this value survives it.
  e->align[2] = ALIGN_ICON_LEFT;
  e->border = 1;
  e->state |= PEL_PUSH_BUTTON | PEL_TAKES_INPUT;
  e->border_style = PEL_BORDER_PUSH;
  e->style = PEL_FRAME_PUSH;
  e->mSetBackgroundColor(TAG_BOXED_BACKGROUND);
  // The frame colour stays the one a push button has.
  set_align(e, ALIGN_PUSH_BUTTON, ALIGN_CENTRED_MIDDLE);
  e->size_group = size_group;
  return e;
}

pel* PanelBuilder::mAddLabelButton(int32_t ident, int row_mode, const char* text, int32_t size_group,
                                   int top_margin, int icon) {
  require(text);
  pel* e = mPlaced(record_->mAddPushButton(element_, ident, text), row_mode);
  e->font = FONT_LABEL_BUTTON;
  if (top_margin > 0) e->margin[2] = static_cast<uint8_t>(std::min(top_margin, 255));
  set_icon(e, icon);
  e->align[2] = ALIGN_ICON_LEFT;
  set_align(e, ALIGN_CENTRED_MIDDLE);
  e->size_group = size_group;
  return e;
}

pel* PanelBuilder::mAddIconButton(int32_t ident, int row_mode, const char* text, int icon, int32_t size_group) {
  pel* e = mNewButton(ident, row_mode, text);
  set_icon(e, icon);
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_CENTRED_MIDDLE, ALIGN_ICON_LEFT);
  e->size_group = size_group;
  return e;
}

// Takes icon, message and, without a text of its own, the label from the main menu entry of the
// function code, so button and menu agree. A code that is not in the main menu throws, even if a
// text is given.
pel* PanelBuilder::mAddCommandButton(int32_t ident, int row_mode, const char* text, int32_t function_code,
                                     int32_t size_group, bool ellipsis) {
  const MenuItemDesc* item = skmenu_find_item(skmenu_main_menu(), static_cast<uint32_t>(function_code));
  if (!item) fail();
  const char* label = text ? text : item->label;
  // Checks the menu's label as well, since it is used when the caller gives no text.
  require(label);
  pel* e = mPlaced(record_->mAddToggleButton(element_, ident, label), row_mode);
  set_icon(e, item->icon);
  e->code[0] = e->code[1] = function_code;
  // An entry without a guide text shows its label as the message.
  e->mSetMessage(item->guide_text ? item->guide_text : item->label);
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_CENTRED_MIDDLE, ALIGN_ICON_LEFT);
  if (ellipsis) e->state |= PEL_ELLIPSIS;
  e->size_group = size_group;
  return e;
}

// Gives the button the look of a tab. The one group number ties the tabs together as a choice and
// also gives them one size.
pel* PanelBuilder::mAddGroupToggle(int32_t ident, int row_mode, const char* text, int32_t group, int32_t value) {
  pel* e = mNewButton(ident, row_mode, text);
  e->border = 1;
  e->state |= PEL_SELECTABLE;
  set_align(e, ALIGN_LEFT_TOP, ALIGN_CENTRED_MIDDLE);
  e->style = PEL_FRAME_TAB;
  // No margin below, so the tab touches what follows beneath it; with the container's background
  // in its state colours, a chosen tab merges with that ground.
  e->margin[3] = 0;
  e->mSetBackgroundColor(TAG_TAB_BACKGROUND);
  for (int slot : STATE_SLOTS) e->color[slot] = element_->color[PEL_COLOR_BACKGROUND];
  e->radio_group = group;
  e->size_group = group;
  e->value = value;
  return e;
}

// A button made to look like mere text: disabled, without border or frame and in the container's
// colours. The slot group puts the labels of one group in the same place, as with the page frames.
pel* PanelBuilder::mAddGroupLabel(int32_t ident, int row_mode, const char* text, int32_t group, int32_t value) {
  pel* e = mNewButton(ident, row_mode, text);
  e->state |= PEL_DISABLED;
  set_align(e, ALIGN_LEFT_TOP, ALIGN_LEFT_TOP);
  e->border = 0;
  e->style = 0;
  e->border_style = 0;
  e->font = FONT_GROUP;
  take_colours(e, element_);
  e->radio_group = group;
  e->slot_group = group;
  e->size_group = group;
  e->value = value;
  return e;
}

pel* PanelBuilder::mAddColorSwatch(int32_t ident, int row_mode, const char* text, const ColorSpec& colour,
                                   int32_t group, int32_t value) {
  pel* e = mNewButton(ident, row_mode, text);
  // The swatch only displays its colour, so input is taken away and the element is disabled as
  // well.
  e->state &= ~PEL_TAKES_INPUT;
  e->state |= PEL_DISABLED;
  set_align(e, ALIGN_FILL_TOP, ALIGN_LEFT_MIDDLE);
  e->border = 0;
  e->style = 0;
  e->border_style = PEL_BORDER_SWATCH;
  // Where slots coincide the later write wins, so the text colour is set after this loop and not
  // before it.
  for (int slot = 0; slot < 3; ++slot) e->color[slot] = colour;
  e->color[PEL_COLOR_TEXT] = automatic_text_colour();
  e->font = FONT_GROUP;
  for (int slot : STATE_SLOTS) e->color[slot] = element_->color[PEL_COLOR_BACKGROUND];
  e->radio_group = group;
  e->slot_group = group;
  e->size_group = group;
  e->value = value;
  return e;
}

pel* PanelBuilder::mAddCellButton(int32_t ident, int row_mode, const char* text, int32_t width_group,
                                  int32_t radio_group) {
  pel* e = mNewButton(ident, row_mode, text);
  take_colours(e, element_);
  // Must follow the copy above, which has just written the container's text colour into this slot.
  e->color[PEL_COLOR_TEXT] = automatic_text_colour();
  zero_margins(e);
  e->margin[3] = 3;
  e->border_style = PEL_BORDER_RAISED;
  set_align(e, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE, ALIGN_LEFT_MIDDLE);
  e->radio_group = radio_group;
  e->width_group = width_group;
  return e;
}

// The same cell for display only: it belongs to no radio group and takes no input.
pel* PanelBuilder::mAddCellButton(int32_t ident, int row_mode, const char* text, int32_t width_group) {
  pel* e = mAddCellButton(ident, row_mode, text, width_group, 0);
  e->state &= ~PEL_TAKES_INPUT;
  return e;
}

pel* PanelBuilder::mAddButtonWindow(int32_t ident, int row_mode, int width, int height, const char* label,
                                    int32_t size_group, int icon) {
  pel* e = mPlaced(record_->mAddButtonWindow(element_, ident, width, height, 0, label), row_mode);
  set_align(e, ALIGN_LEFT_MIDDLE);
  if (icon != 0) set_icon(e, icon);
  e->size_group = size_group;
  return e;
}

// The stripe depends on the row that mPlaced has given the element, not on the number of items:
// row 1 gets the odd tag 203, row 2 the even tag 202, and items side by side in one row share a
// background.
pel* PanelBuilder::mAddListRow(int32_t ident, int row_mode, const char* text, int32_t group, int icon, int font) {
  require(text);
  pel* e = mPlaced(record_->mAddListItem(element_, ident, text), row_mode);
  set_icon(e, icon);
  e->font = font;
  e->color[PEL_COLOR_TEXT] = automatic_text_colour();
  zero_margins(e);
  set_align(e, ALIGN_LIST_ROW, ALIGN_LEFT_MIDDLE, ALIGN_ICON_LEFT);
  // Alternate rows are told apart by their background.
  int tag = e->row % 2 == 0 ? TAG_ROW_EVEN : TAG_ROW_ODD;
  e->mSetBackgroundColor(tag);
  for (int slot : BEVEL_SLOTS) e->color[slot] = ColorSpec::mFromTag(tag);
  e->extra_flags |= STYLE_LIST_ROW;
  e->radio_group = group;
  return e;
}

// ---- other elements ----

pel* PanelBuilder::mAddHorizontalScrollBar(int32_t ident, int row_mode, ScrollRange* range) {
  pel* e = mPlaced(pnl_add_scroll_bar(record_, element_, ident, range, true), row_mode);
  e->packing[0] = 0;
  zero_margins(e);
  return e;
}

// A range is required from the start here; mSetScrollRange can exchange it later.
pel* PanelBuilder::mAddVerticalScrollBar(int32_t ident, int row_mode, ScrollRange* range) {
  require(range);
  pel* e = mPlaced(pnl_add_scroll_bar(record_, element_, ident, range, false), row_mode);
  e->packing[0] = 0;
  zero_margins(e);
  return e;
}

pel* PanelBuilder::mAddDrawingArea(int32_t ident, int row_mode, int width, int height, int mode) {
  pel* e = mPlaced(record_->mAddGraphicsFrame(element_, ident, width, height, mode), row_mode);
  set_align(e, ALIGN_LEFT_MIDDLE);
  return e;
}

// A depth of 24 selects the colour mode 4; other depths, such as 8, select the grey mode 2.
pel* PanelBuilder::mAddImageArea(int32_t ident, int row_mode, int width, int height, int depth) {
  return mAddDrawingArea(ident, row_mode, width, height,
                         depth == COLOUR_DEPTH ? DRAWING_MODE_COLOUR : DRAWING_MODE_GREY);
}

// The picture's size is read first because the area is created with it. If that fails, an empty
// area of 20 by 20 is added and the failure logged, so the ident exists and the layout holds.
pel* PanelBuilder::mAddJpegImage(int32_t ident, int row_mode, const char* path) {
  require(path);
  int width = 0, height = 0;
  bool read = panel_picture_size(path, &width, &height);
  if (!read) {
    width = height = JPEG_FALLBACK_SIZE;
    dbg_printf("Unable to open jpeg file: %s\n", path);
  }
  pel* e = mAddDrawingArea(ident, row_mode, width, height, DRAWING_MODE_PICTURE);
  if (read) pel_set_picture(e, path);
  return e;
}

// ---- changing and reading ----

void PanelBuilder::mClearList() {
  // Does nothing on an element that is no container. The row counter is not touched here, so rows
  // added through the same element afterwards go on from the old count.
  if (!element_ || !pel::mIsContainer(element_)) return;
  // Runs from the last child to the first and relies on pel_remove_child to lower the count;
  // without that the loop would not end.
  while (element_->child_count > 0) {
    pel* child = element_->children[element_->child_count - 1];
    // Unlinked before it is deleted, so the container does not point to a deleted child.
    pel_remove_child(element_, child);
    panel_delete_pel(record_, child);
  }
}

// Hides the embedded windows of the element and of everything below it, before mRemoveElement
// deletes the elements they belong to.
void PanelBuilder::mReleaseWindows(pel* e) {
  if (!e) return;
  if (pel_has_window(e)) pel::mShowEmbedded(e, false);
  for (int i = 0; i < e->child_count; ++i) mReleaseWindows(e->children[i]);
}

// Needs a builder that knows its parent. Afterwards, pointers and other builders that refer to the
// element or to its children must not be used.
void PanelBuilder::mRemoveElement() {
  if (!parent_element_ || !element_) return;
  // Copied now, because the rectangle is needed for the redraw after the element is gone.
  Imgbox where = element_->rect;
  mReleaseWindows(element_);
  pel_remove_child(element_->parent, element_);
  panel_delete_pel(record_, element_);
  // From here on the operations that test the element do nothing, and copying the builder throws.
  element_ = nullptr;
  if (panel_can_draw(record_, nullptr)) panel_draw_region(record_, where);
}

void PanelBuilder::mRefresh(bool full) {
  if (panel_) panel_->mRefreshControl(ident_, full);
}

// Places the children again and draws; the flag is ignored and sizes are not computed afresh,
// which is what mMeasure does.
void PanelBuilder::mRedrawContainer(bool) {
  if (!element_) return;
  record_->mPlaceChildren(element_);
  panel_redraw_pel(record_, element_);
}

// Not a mere query: the old layout is dropped and the computed size stays in the element. Either
// pointer may be null, and without an element the outputs keep their values.
void PanelBuilder::mMeasure(int* width, int* height) {
  if (!element_) return;
  pel_reset_layout(element_);
  record_->mComputeElementSize(element_);
  if (width) *width = element_->width;
  if (height) *height = element_->height;
}

void PanelBuilder::mSetMaxWidth(int width) {
  if (element_) element_->max_width = width;
}

void PanelBuilder::mSetMaxHeight(int height) {
  if (element_) element_->max_height = height;
}

// Sets the offset, it does not add to it: calling twice with y = -20 leaves -20. Children added
// later do not get it.
void PanelBuilder::mSetChildOffset(int x, int y) {
  if (!element_) return;
  for (int i = 0; i < element_->child_count; ++i) {
    element_->children[i]->content_offset[0] = x;
    element_->children[i]->content_offset[1] = y;
  }
  panel_redraw_pel(record_, element_);
}

// The element owns its own copy, so the vector may go after the call. An empty vector leaves a
// null pointer and a count of 0.
void PanelBuilder::mSetRowValues(const std::vector<int16_t>& values) {
  if (!element_ || !pel::mIsContainer(element_)) return;
  // The copy is made before the old values go, so a failed allocation
  // leaves them as they were.
  int16_t* copy = nullptr;
  if (!values.empty()) {
    copy = static_cast<int16_t*>(pel_calloc(values.size(), sizeof(int16_t)));
    std::memcpy(copy, values.data(), values.size() * sizeof(int16_t));
  }
  std::free(element_->list_values);
  element_->list_values = copy;
  element_->list_value_count = static_cast<int32_t>(values.size());
}

void PanelBuilder::mSetScrollRange(int32_t ident, ScrollRange* range) {
  pel* bar = pnl_find(record_, ident);
  ScrollBarRecord* r = scrollbar_record(bar);
  if (!r) return;
  // The bar keeps the address only, so the range must outlive it or be replaced. A null range is
  // stored too, but the callback stays and the bar is not updated.
  r->range = range;
  if (range) {
    // Makes the bar follow the range from now on; the update below brings it in line with the new
    // values at once.
    r->callback = scrollbar_follow_range;
    scrollbar_update(record_, r, bar);
  }
}

bool PanelBuilder::mIsScrolling() const { return list_scroll_bar_shown(element_); }

// Does not choose between hidden and shown: it reads the bit already in the element's state and
// passes the same value on, so the caller sets or clears PEL_HIDDEN beforehand.
void PanelBuilder::mApplyHidden(bool redraw) {
  if (!element_) return;
  pel_change_flags(record_, element_, (element_->state & PEL_HIDDEN) != 0, redraw, PEL_HIDDEN);
}

// The data has no type here; the caller must know the element's kind before casting it.
void* PanelBuilder::mGetData() const { return element_ ? element_->type_data : nullptr; }

// Searches the complete record, not just the children of this builder's element, and gives null
// without a record.
pel* PanelBuilder::mGetControl(int32_t ident) const { return record_ ? pnl_find(record_, ident) : nullptr; }
