/*
 * Builds a tree of panel elements from a flat table of attribute rows. A type row starts an
 * element, and the rows after it, up to the next type row, belong to it. panel_build walks the
 * table once: at a type row panel_build_pels looks ahead for what creation needs, applies the
 * presets of the type and attaches the element, and the later rows then go through apply and
 * override the presets. Parents are looked up by ident among the elements already made, so a frame
 * must stand before its children in the table. The panel_desc functions at the end edit a table in
 * place, before it is built.
 */
#include "window/panels/panel_desc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_input.h"

namespace {

// Several types share one kind and then differ only in their tag, their presets and the two flags
// here.
struct TypeInfo {
  int kind;
  const char* tag;
  bool needs_text;  // created only with attribute 20
  // A PD_PARENT row overrides this flag, and the element is then added to the frame it names.
  bool no_parent;   // made outside any frame
};

// Element kind and tag of each description type 1 to 44.
TypeInfo type_info(int type) {
  // The default also catches numbers outside the table, so panel_build_pels checks the range
  // before it asks.
  switch (type) {
    case 1: case 2: case 4: case 6: return {PEL_FRAME, "FRM", false, false};
    case 5: return {PEL_TITLED_FRAME, "TFM", false, false};
    case 3: return {PEL_LIST_FRAME, "LST", false, true};
    case 8: case 9: return {PEL_BOX, "BOX", false, false};
    case 16: return {PEL_TEXT_INPUT, "PTI", true, true};
    case 17: return {PEL_TEXT_INPUT, "PTI", true, false};
    case 18: return {PEL_TEXT_FIELD, "PTO", true, true};
    case 20: return {PEL_TEXT_FIELD, "PTO", true, false};
    case 21: return {PEL_TEXT_EDITOR, "PTE", false, true};
    case 22: case 23: case 24: case 27: case 28: case 29: case 30: case 31:
      return {PEL_BUTTON, "BTN", false, false};
    case 25: return {PEL_BUTTON, "ACT", true, false};
    case 26: return {PEL_LIST_ITEM, "Pli", false, false};
    case 32: return {PEL_CHOICE, "PTB", false, false};
    case 33: return {PEL_CHOICE, "TAB", false, false};
    case 34: case 35: case 36: return {PEL_CHOICE, "PTB", false, true};
    case 37: return {PEL_SLIDER, "PSB", false, false};
    case 38: case 39: return {PEL_SCROLL_BAR, "PSB", false, false};
    case 40: return {PEL_GAUGE, "PGG", false, false};
    case 41: return {PEL_TEXT_LIST, "PST", false, false};
    case 42: case 43: case 44: return {PEL_GRAPHICS_FRAME, "PGF", false, false};
    default: return {PEL_LABEL, "STR", false, false};  // 7, 10 to 15, 19
  }
}

// Without a1 the second alignment keeps the value it had, and the third is not touched in either
// case.
void set_align(pel* e, int a0, int a1 = -1) {
  e->align[0] = static_cast<uint8_t>(a0);
  if (a1 >= 0) e->align[1] = static_cast<uint8_t>(a1);
}

void zero_margins(pel* e) { std::memset(e->margin, 0, sizeof e->margin); }

// A null name leaves that image as it was, which is how type 31 sets only its "on" image.
void set_images(pel* e, const char* normal, const char* pressed, const char* on) {
  const char* names[3] = {normal, pressed, on};
  // icon_number gives -1 for an unknown name, and the clamp turns that into image 0.
  for (int i = 0; i < 3; ++i)
    if (names[i]) e->image[i] = std::max(0, icon_number(names[i]));
}

void take_colors(pel* e, const pel* from) {
  if (from) std::memcpy(e->color, from->color, sizeof e->color);
}

// Sets state bits as well as images, while radio_look changes only the border and the images.
void check_box_look(pel* e) {
  e->state |= PEL_TAKES_INPUT | PEL_TOGGLE_LOOK;
  e->border = 0;
  set_images(e, "UncheckedWinIcon", "CheckPressWinIcon", "CheckedWinIcon");
}

void radio_look(pel* e) {
  e->border = 0;
  set_images(e, "RadioOffWinIcon", "RadioPressWinIcon", "RadioOnWinIcon");
}

// The presets of each type, before the element's own attributes apply.
void preset(pel* e, int type, const pel* root, const pel* parent) {
  // Runs straight after the element is made, so its text, creation data and attribute rows can all
  // replace what is set here. Types without a case, such as 3, 38 and 39, keep what pel::mNew gave
  // them.
  switch (type) {
    case 1: e->packing[0] = 0, e->packing[1] = 0, e->mSetFrameColor(247), set_align(e, 34), zero_margins(e); break;
    case 2: e->packing[0] = 0, e->packing[1] = 0, zero_margins(e), e->state |= PEL_SCROLLING_ROWS; break;
    case 4: e->packing[0] = 2, e->packing[1] = 2, e->style = 256, set_align(e, 42), zero_margins(e); break;
    case 5: e->packing[0] = 2, e->packing[1] = 1, set_align(e, 42); break;
    case 6: e->packing[0] = 10, e->packing[1] = 1, e->border = 2, set_align(e, 42), zero_margins(e); break;
    case 7: set_align(e, 34); break;
    case 8:
      // Types 8 and 9 mirror each other: 8 is 10 wide and 1 high with margins 2 and 3 set, 9 is 1
      // wide and 10 high with margins 0 and 1 set. A PD_LAYOUT5 or PD_LAYOUT6 row later replaces
      // the width or the height.
      e->mSetFrameColor(242), e->packing[1] = 1, set_align(e, 25), e->margin[2] = e->margin[3] = 10;
      e->style = 256, e->layout[6] = 2, e->width = 10, e->height = 1;
      break;
    case 9:
      e->mSetFrameColor(242), e->packing[1] = 1, set_align(e, 145), e->margin[0] = e->margin[1] = 10;
      e->style = 256, e->layout[5] = 2, e->width = 1, e->height = 10;
      break;
    case 10: set_align(e, 18), e->font = 27; break;
    case 11: set_align(e, 25), e->font = 25, e->mSetFrameColor(201), e->packing[1] = 1, e->margin[3] = 10; break;
    case 13: set_align(e, 18, 18), e->font = 30; break;
    case 14: set_align(e, 18, 18), e->font = 21; break;
    case 12: case 15: case 19: set_align(e, 18, 18), e->font = 27; break;
    case 16: case 18: set_align(e, 18, 18), e->value = 1; break;
    case 17: set_align(e, 18, 18), e->value = 1, e->input_mode |= PEL_INPUT_MATCH; break;
    case 20: e->mSetBackgroundColor(239), e->border = 4, e->value = 1; break;
    case 21: set_align(e, 18); break;
    case 22: case 23: set_align(e, 18, 17); break;
    case 24: set_align(e, 18, 17), e->state |= PEL_TOGGLE_LOOK; break;
    case 29: set_align(e, 18, 17), e->extra_flags |= PEL_EXTRA_REPEAT; break;
    case 25: e->margin[2] = 15; break;
    // The look is copied once, at creation. Rows of the parent that stand before this element have
    // already been applied and are included; later changes to the parent do not follow.
    case 26:
      // A list item looks like the rows of its list frame.
      if (parent) e->align[1] = parent->align[1], e->font = parent->font, e->color[0] = parent->color[0];
      break;
    case 27: take_colors(e, root), check_box_look(e); break;
    case 28: take_colors(e, root), radio_look(e); break;
    case 30:
      take_colors(e, root), set_align(e, 34, 17), e->packing[1] = 1, e->style = 512, e->margin[3] = 0;
      e->extra_flags |= PEL_EXTRA_RETURN_ON_ELEMENT;
      break;
    case 31:
      take_colors(e, root), e->margin[0] = e->margin[1] = e->margin[2] = 0, e->margin[3] = 2, e->border = 2;
      set_images(e, nullptr, nullptr, "CheckedWinIcon");
      break;
    case 32: e->value = 1; break;
    case 33: e->value = 1, e->margin[2] = 15; break;
    case 34:
      e->value = 1, set_align(e, 18, 18), e->align[2] = 18, e->font = 27, e->border |= 2;
      if (root) e->color[0] = root->color[0];
      break;
    case 35: e->value = 1, check_box_look(e); break;
    case 36: e->value = 1, radio_look(e); break;
    case 37: e->value = 50, e->visible = 120; break;
    case 40:
      // Both texts get a starting value because take_kind_data replaces them one at a time and
      // passes the other one back.
      e->mSetGaugeTexts("", "%.0f");
      e->gauge.minimum = 1, e->gauge.maximum = 100;
      e->gauge.values[0] = 5, e->gauge.values[1] = 0, e->gauge.values[2] = 150, e->gauge.values[3] = 13;
      break;
    case 41: e->visible = 20; break;
    // Types 42, 43 and 44 become drawing modes 0, 1 and 2.
    case 42: case 43: case 44: e->width = 100, e->height = 100, e->drawing_mode = type - 42; break;
    default: break;
  }
}

// The rows of the element that starts at index, up to the next element.
const panel_desc_row* element_attr(const panel_desc* d, int index, uint32_t attribute) {
  // Rows are matched by position, not by ident, and the first match wins. For attributes read at
  // creation a repeated row therefore has no effect, whereas in apply the last row wins.
  for (int i = index + 1; i < d->count; ++i) {
    const panel_desc_row& r = d->rows[i];
    if (r.attribute == PD_TYPE || r.attribute == PD_END) break;
    if (r.attribute == attribute) return &r;
  }
  return nullptr;
}

// Counts the PD_PARENT rows that name this ident in the whole table up to PD_END. A child that is
// later refused is counted too, so the result is room to reserve and not the number of children
// that will exist.
int count_children(const panel_desc* d, int32_t ident) {
  int n = 0;
  for (int i = 0; i < d->count && d->rows[i].attribute != PD_END; ++i)
    if (d->rows[i].attribute == PD_PARENT && d->rows[i].value == ident) ++n;
  return n;
}

// Only decides which rows are worth a log line when there is no element to apply them to.
bool layout_attribute(uint32_t a) {
  return (a >= PD_LAYOUT4 && a <= PD_LAYOUT6) || (a >= PD_PACKING1 && a <= PD_ON);
}

// The -1 tells apply that the attribute is not a layout value and that it should go on to the
// other groups.
int layout_slot(uint32_t a) {
  switch (a) {
    case PD_LAYOUT0: return 0;
    case PD_LAYOUT1: return 1;
    case PD_LAYOUT2: return 2;
    case PD_LAYOUT3: return 3;
    case PD_LAYOUT4: return 4;
    case PD_LAYOUT5: return 5;
    case PD_LAYOUT6: return 6;
    default: return -1;
  }
}

// Attributes that only matter at creation; later rows of them change nothing.
bool creation_only(uint32_t a) {
  // The values of these rows are picked up by the look-ahead in panel_build_pels and
  // take_kind_data, so panel_build passes over them. The gauge test needs the gauge attributes to
  // be numbered without foreign ones between the label and the last value.
  switch (a) {
    case PD_ROW: case PD_PARENT: case PD_GRAPHICS_WIDTH: case PD_GRAPHICS_HEIGHT: case PD_TEXT:
    case PD_SCROLL_RECORD: case PD_TEXT_MATCH: case PD_TEXT_ADDRESS: case PD_VALUE:
    case PD_VISIBLE_CHARS: case PD_TEXT_LIST_ROWS: case PD_LIST_ROWS: case PD_FRAME_VALUE:
    case PD_EDITOR_VALUE1: case PD_EDITOR_VALUE2: case PD_SLIDER_POSITION: case PD_SLIDER_LENGTH:
    case PD_INPUT_MODE1: case PD_INPUT_MODE2:
      return true;
    default:
      return a >= PD_GAUGE_LABEL && a <= PD_GAUGE_VALUE_LAST;
  }
}

// Called once per row in table order. Most cases assign, so a later row replaces an earlier one,
// but PD_MARKED and PD_EXTRA_FLAGS only add bits and a zero there clears nothing.
void apply(pel* e, const panel_desc_row& r) {
  uint32_t a = r.attribute;
  int32_t v = r.value;
  int slot = layout_slot(a);
  if (slot >= 0) {
    e->layout[slot] = v;
    // A box also takes its size from these two slots: a PD_LAYOUT5 of 3 sets both layout[5] and
    // the width to 3.
    if (e->kind == PEL_BOX && a == PD_LAYOUT5) e->width = v;
    if (e->kind == PEL_BOX && a == PD_LAYOUT6) e->height = v;
    return;
  }
  if (a >= PD_COLOR_FIRST && a <= PD_COLOR_LAST) {
    // The colour attributes are numbered in sequence but their slots are not: PD_COLOR_FIRST + 2
    // sets color[4]. If the attribute range grows, this list must grow with it, because missing
    // entries would be 0 and write to color[0].
    static const int slots[PD_COLOR_LAST - PD_COLOR_FIRST + 1] = {0, 3, 4, 5, 6, 9, 11, 12, 14, 18};
    e->color[slots[a - PD_COLOR_FIRST]] = ColorSpec::mFromTag(v);
    return;
  }
  switch (a) {
    case PD_CLIENT_SCROLLBAR:
      if (!pel::mIsContainer(e)) dbg_printf("%s(): ClientScrollbar on non-frame.\n", dbg_default_tag);
      else e->visible = v;
      break;
    case PD_PACKING1: e->packing[0] = static_cast<uint16_t>(v); break;
    case PD_PACKING2: e->packing[1] = static_cast<uint16_t>(v); break;
    case PD_LINK: e->link_target = v; break;
    // This row and the set and clear state rows change initial_state together with state;
    // PD_MARKED and PD_SENSITIVE change state alone.
    case PD_ON:
      if (v) e->state |= PEL_ON, e->initial_state |= PEL_ON;
      else e->state &= ~PEL_ON, e->initial_state &= ~PEL_ON;
      break;
    case PD_MARKED: if (v) e->state |= PEL_MARKED; break;
    // The three attributes must stay numbered in this order, since the difference is the index: 0
    // normal, 1 pressed, 2 on, as in set_images. The function code, alignment and margin cases
    // below depend on their numbering in the same way.
    case PD_ICON: case PD_PRESSED_ICON: case PD_ON_ICON: e->image[a - PD_ICON] = v; break;
    case PD_FONT: e->font = v; break;
    case PD_USER_DATA: e->user_data = const_cast<void*>(r.pointer); break;
    case PD_MESSAGE: e->mSetMessage(static_cast<const char*>(r.pointer)); break;
    case PD_USER2: e->user2 = const_cast<void*>(r.pointer); break;
    case PD_FUNCODE: case PD_FUNCODE2: e->code[a - PD_FUNCODE] = v; break;
    case PD_ALIGN1: case PD_ALIGN2: case PD_ALIGN3: e->align[a - PD_ALIGN1] = static_cast<uint8_t>(v); break;
    // Given in hundredths: 25 becomes 0.25.
    case PD_FRACTION: e->fraction = static_cast<float>(v) * 0.01f; break;
    case PD_MARGIN_LEFT: case PD_MARGIN_RIGHT: case PD_MARGIN_TOP: case PD_MARGIN_BOTTOM:
      e->margin[a - PD_MARGIN_LEFT] = static_cast<uint8_t>(v); break;
    // Writes the low byte of v to every margin, so single margin rows must come after this one to
    // have an effect.
    case PD_MARGINS: std::memset(e->margin, v, sizeof e->margin); break;
    case PD_SET_STATE: e->state |= static_cast<uint32_t>(v), e->initial_state |= static_cast<uint32_t>(v); break;
    case PD_CLEAR_STATE: e->state &= ~static_cast<uint32_t>(v), e->initial_state &= ~static_cast<uint32_t>(v); break;
    // The sense is reversed: a non-zero value clears the disabled bits and zero sets them.
    case PD_SENSITIVE: if (v) e->state &= ~PEL_DISABLED_BITS; else e->state |= PEL_DISABLED_BITS; break;
    case PD_EXTRA_FLAGS: e->extra_flags |= static_cast<uint32_t>(v); break;
    case PD_BORDER: e->border = static_cast<int16_t>(v); break;
    case PD_STYLE: e->style = static_cast<int16_t>(v); break;
    default: break;
  }
}

// What the element's kind keeps from its description at creation.
void take_kind_data(pel* e, const panel_desc* d, int index) {
  // A missing row and a row with a null pointer look the same through this helper. Where the
  // difference matters, element_attr is asked directly.
  auto pointer_of = [&](uint32_t a) -> void* {
    const panel_desc_row* r = element_attr(d, index, a);
    return r ? const_cast<void*>(r->pointer) : nullptr;
  };
  auto text_of = [&](uint32_t a) { return static_cast<const char*>(pointer_of(a)); };
  // Without a row the target is left alone, so the preset survives.
  auto int_of = [&](uint32_t a, int32_t* out) {
    if (const panel_desc_row* r = element_attr(d, index, a)) *out = r->value;
  };
  switch (e->kind) {
    case PEL_TEXT_INPUT:
      e->mSetMatchText(text_of(PD_TEXT_MATCH));
      // Only the presence of the row counts, not its value, and the first mode wins when both are
      // given. The bit is added to the match bit that type 17 has from its preset.
      if (element_attr(d, index, PD_INPUT_MODE1)) e->input_mode |= PEL_INPUT_MODE_1;
      else if (element_attr(d, index, PD_INPUT_MODE2)) e->input_mode |= PEL_INPUT_MODE_2;
      break;
    case PEL_TEXT_EDITOR:
    case PEL_CHOICE:
      // The text at the address is what the element shows (a choice its
      // lines), unless the description gives a text of its own.
      e->text_address = static_cast<char*>(pointer_of(PD_TEXT_ADDRESS));
      // A PD_TEXT row blocks this even when its pointer is null; the element then keeps the empty
      // text set in panel_build_pels.
      if (e->text_address && !element_attr(d, index, PD_TEXT)) e->mSetText(e->text_address);
      if (e->kind == PEL_TEXT_EDITOR)
        int_of(PD_EDITOR_VALUE1, &e->editor_values[0]), int_of(PD_EDITOR_VALUE2, &e->editor_values[1]);
      break;
    case PEL_SCROLL_BAR:
      e->scroll_record = pointer_of(PD_SCROLL_RECORD);
      break;
    case PEL_GAUGE:
      // A label row with a null pointer empties the label, whereas a null format leaves the preset
      // format in place.
      if (element_attr(d, index, PD_GAUGE_LABEL))
        e->mSetGaugeTexts(text_of(PD_GAUGE_LABEL) ? text_of(PD_GAUGE_LABEL) : "", e->gauge.format);
      if (text_of(PD_GAUGE_FORMAT)) e->mSetGaugeTexts(e->gauge.label, text_of(PD_GAUGE_FORMAT));
      int_of(PD_GAUGE_MINIMUM, &e->gauge.minimum);
      int_of(PD_GAUGE_MAXIMUM, &e->gauge.maximum);
      for (uint32_t a = PD_GAUGE_VALUE_FIRST; a <= PD_GAUGE_VALUE_LAST; ++a)
        int_of(a, &e->gauge.values[a - PD_GAUGE_VALUE_FIRST]);
      break;
    default:
      break;
  }
}

}  // namespace

// The root is entered in the map like other elements, which also makes the panel its owner. The
// caller owns the result and gives it back through pnl_free.
pnl* pnl_new() {
  auto p = std::make_unique<pnl>();
  p->root = pel::mNew(PEL_FRAME, "FRM", -2);
  p->default_ident = p->cancel_ident = -1;
  p->mEnterPel(p->root);
  return p.release();
}

void pnl_free(pnl* p) {
  if (!p) return;
  // The tree goes without taking its elements out of the map one by one.
  p->control_map.clear();
  pel::mFreeTree(p->root);
  delete p;
}

// Depth first, the element itself before its children, so the first match in tree order is
// returned. Unlike collect_below it does not look into parts.
static pel* find_below(pel* e, int32_t ident) {
  if (!e) return nullptr;
  if (e->ident == ident) return e;
  for (int i = 0; i < e->child_count; ++i)
    if (pel* f = find_below(e->children[i], ident)) return f;
  return nullptr;
}

// The root has its own ident here and is returned without a search. Otherwise the map is tried
// first and the tree is walked only when it has no entry.
pel* pnl_find(const pnl* p, int32_t ident) {
  if (!p) return nullptr;
  if (ident == PD_ROOT) return p->root;
  if (pel* e = p->mFindPel(ident)) return e;
  // Elements attached by hand, without entering them in the map.
  return find_below(p->root, ident);
}

// emplace does not replace an entry: with a duplicate ident the first element stays in the map,
// and the second is neither entered nor given an owner here. Lookups by that ident then return the
// first.
void pnl::mEnterPel(pel* e) {
  if (e && control_map.emplace(e->ident, e).second) e->owner = this;
}

void pnl::mForgetPel(pel* e) {
  if (!e) return;
  if (e->owner == this) e->owner = nullptr;
  // The entry under this ident may belong to another element with the same ident, so it is erased
  // only when it points to e itself.
  auto at = control_map.find(e->ident);
  if (at != control_map.end() && at->second == e) {
    control_map.erase(at);
    return;
  }
  // Its ident was changed after it was entered.
  std::erase_if(control_map, [e](const auto& entry) { return entry.second == e; });
}

pel* pnl::mFindPel(int32_t ident) const {
  auto it = control_map.find(ident);
  return it == control_map.end() ? nullptr : it->second;
}

static void collect_below(pel* e, std::vector<pel*>* out, const std::map<int32_t, pel*>& map) {
  if (!e) return;
  auto it = map.find(e->ident);
  // An element the map holds under its ident has already been listed by mAllPels. The pointer is
  // compared too, so that an element whose ident belongs to another one is still added.
  if (it == map.end() || it->second != e) out->push_back(e);
  for (int i = 0; i < e->child_count; ++i) collect_below(e->children[i], out, map);
  for (pel* part : e->parts) collect_below(part, out, map);
}

// Mapped elements come first, in ident order, including those not attached to the tree. Those
// found only by walking from the root follow in tree order.
std::vector<pel*> pnl::mAllPels() const {
  std::vector<pel*> all;
  for (const auto& [ident, e] : control_map) all.push_back(e);
  collect_below(root, &all, control_map);
  return all;
}

// All checks come before pel::mNew, so a refused element returns null with nothing to undo: no map
// entry, no child and no row used.
pel* panel_build_pels(pnl* p, const panel_desc* d, int index) {
  const panel_desc_row& row = d->rows[index];
  int type = row.value;
  int32_t ident = row.ident;
  if (type < 1 || type > PDT_LAST) {
    dbg_printf("%s(): Ident %d: bad element type: %d\n", dbg_default_tag, ident, type);
    return nullptr;
  }
  TypeInfo info = type_info(type);
  pel* parent = p->root;
  if (const panel_desc_row* pr = element_attr(d, index, PD_PARENT)) {
    parent = pnl_find(p, pr->value);
    if (!parent) {
      dbg_printf("%s(): Ident %d: parent element does not exist, parent %d\n", dbg_default_tag, ident,
                 pr->value);
      return nullptr;
    }
    // Relies on the frame kinds being numbered together, from PEL_FRAME to PEL_LIST_FRAME.
    if (parent->kind < PEL_FRAME || parent->kind > PEL_LIST_FRAME) {
      dbg_printf("%s(): Ident %d: non-frame specified as parent\n", dbg_default_tag, ident);
      return nullptr;
    }
  } else if (type == PDT_LIST_ITEM) {
    return nullptr;  // a list item needs its list frame
  }
  const panel_desc_row* text = element_attr(d, index, PD_TEXT);
  if (info.needs_text && (!text || !text->pointer)) return nullptr;
  const panel_desc_row* match = element_attr(d, index, PD_TEXT_MATCH);
  if (type == PDT_TEXT_INPUT_MATCH && (!match || !match->pointer)) {
    dbg_printf("%s(): PD_TextInputMatch: (nil) PD_TextMatchCtl: ident %d\n", dbg_default_tag, ident);
    return nullptr;
  }
  const panel_desc_row* address = element_attr(d, index, PD_TEXT_ADDRESS);
  if ((type == PDT_TEXT_EDITOR || (type >= PDT_CHOICE && type <= PDT_TEXT_RADIO_BUTTON)) &&
      (!address || !address->pointer)) {
    if (type == PDT_TEXT_EDITOR) dbg_printf("%s(); PD_TextAddr (nil) to TextEditor: ident %d\n", dbg_default_tag, ident);
    if (type == PDT_TEXT_CHECK_BOX) dbg_printf("%s(): PDT_TextCheckBox: (nil) PD_TextAddr: ident %d\n", dbg_default_tag, ident);
    if (type == PDT_TEXT_RADIO_BUTTON) dbg_printf("%s(): PDT_TextRadioButton: (nil) PD_TextAddr: ident %d\n", dbg_default_tag, ident);
    return nullptr;
  }
  const panel_desc_row* record = element_attr(d, index, PD_SCROLL_RECORD);
  if ((type == PDT_SCROLL_BAR2 || type == PDT_SCROLL_BAR) && (!record || !record->pointer)) return nullptr;

  pel* e = pel::mNew(info.kind, info.tag, ident);
  // Entered at once because an element made without a parent is not in the tree yet, and until
  // panel_build ends the map is how pnl_find can reach it.
  p->mEnterPel(e);
  preset(e, type, p->root, parent);
  // Must come before take_kind_data, which may replace the empty text with the one at
  // PD_TEXT_ADDRESS.
  e->mSetText(text && text->pointer ? static_cast<const char*>(text->pointer) : "");
  if (pel::mIsContainer(e)) {
    int children = count_children(d, ident);
    if (children > 0) {
      // Room for every child the table declares is reserved in one go, before any of them is made.
      e->children = static_cast<pel**>(pel_calloc(static_cast<std::size_t>(children), sizeof(pel*)));
      e->child_capacity = static_cast<int16_t>(children);
    }
    if (type == PDT_LIST_FRAME) e->visible = children;  // the rows, unless PD_LIST_ROWS says otherwise
  }
  // The order of this list decides, not the order in the table, because several attributes share a
  // field. With PD_VALUE 3 and PD_SLIDER_POSITION 40 the value ends as 40 wherever the two rows
  // stand.
  for (uint32_t a : {PD_VALUE, PD_VISIBLE_CHARS, PD_GRAPHICS_WIDTH, PD_GRAPHICS_HEIGHT, PD_TEXT_LIST_ROWS,
                     PD_LIST_ROWS, PD_FRAME_VALUE, PD_SLIDER_POSITION, PD_SLIDER_LENGTH}) {
    const panel_desc_row* r = element_attr(d, index, a);
    if (!r) continue;
    if (a == PD_VALUE) e->value = r->value;
    if (a == PD_VISIBLE_CHARS || a == PD_TEXT_LIST_ROWS || a == PD_LIST_ROWS || a == PD_SLIDER_LENGTH)
      e->visible = r->value;
    if (a == PD_FRAME_VALUE) e->value = r->value;
    if (a == PD_SLIDER_POSITION) e->value = r->value;
    if (a == PD_GRAPHICS_WIDTH) e->width = r->value;
    if (a == PD_GRAPHICS_HEIGHT) e->height = r->value;
  }
  take_kind_data(e, d, index);
  // The row: -1 the parent's next row, -2 the same row, else that row.
  int row_value = -1;
  // For example, with next_row at 0 an element without PD_ROW lands on row 1, one with -2 joins it
  // on row 1, one with 5 goes to row 5, and the next without PD_ROW gets 6.
  if (const panel_desc_row* rr = element_attr(d, index, PD_ROW)) row_value = rr->value;
  if (row_value == -1)
    ++parent->next_row;
  else if (row_value != -2)
    parent->next_row = static_cast<int16_t>(row_value);
  // An element made outside any frame goes through this as well, and so moves the root's row
  // counter.
  e->row = parent->next_row;
  // A null parent is the sign by which panel_build collects the element to hand it to the root at
  // the end.
  if (!info.no_parent || element_attr(d, index, PD_PARENT)) pel::mAddChild(parent, e);
  else e->parent = nullptr;
  return e;
}

// Returns -1 for a null argument or for PD_VISIBLE_ROWS on something other than a list frame. A
// refused element ends the walk, but the result is still 0 and the elements made before it stay.
int panel_build(pnl* p, const panel_desc* d, int32_t* row) {
  if (!p || !d) return -1;
  // Rows are counted on from the caller's value: with *row at 4, the first root element without
  // PD_ROW lands on row 5. A null row starts from 0.
  p->root->next_row = static_cast<int16_t>(row ? *row : 0);
  pel* current = nullptr;
  std::vector<pel*> loose;
  for (int i = 0; i < d->count; ++i) {
    const panel_desc_row& r = d->rows[i];
    // A row with the root's ident needs no type row before it; it and the rows after it go to the
    // root until the next type row.
    if (r.ident == PD_ROOT) current = p->root;
    uint32_t a = r.attribute;
    // An unknown attribute costs only its own row; the walk goes on.
    if (a < PD_END || a > PD_LAST || a == PD_UNUSED_58 || (a >= PD_UNUSED_FIRST && a <= PD_UNUSED_LAST)) {
      dbg_printf("%s(): Unknown attr in panel_desc: %d\n", dbg_default_tag, static_cast<int>(a));
      continue;
    }
    if (a == PD_END) break;
    if (a == PD_TYPE) {
      current = panel_build_pels(p, d, i);
      if (!current) break;
      if (!current->parent) loose.push_back(current);
      continue;
    }
    if (!current) {
      if (layout_attribute(a)) dbg_printf("%s(): %s pel is nil.\n", dbg_default_tag, std::to_string(a).c_str());
      continue;
    }
    if (a == PD_VISIBLE_ROWS) {
      if (current->kind != PEL_LIST_FRAME) {
        if (row) *row = p->root->next_row;
        return -1;
      }
      // Replaces the count of declared children that panel_build_pels set for a list frame.
      current->visible = r.value;
      continue;
    }
    if (creation_only(a)) continue;
    apply(current, r);
  }
  // Elements made outside any frame are adopted by the root when the panel is
  // laid out; until then the root holds them so that nothing is lost.
  for (pel* e : loose)
    if (!e->parent) pel::mAddChild(p->root, e);
  // Hands back the last row used in the root, so a further panel_build with the same variable
  // continues below this one.
  if (row) *row = p->root->next_row;
  return 0;
}

// The row is required here, though panel_build accepts null. The result of the build is not passed
// on: the caller gets, and owns, a panel with whatever was made.
pnl* panel_create_from_desc(const panel_desc* d, int32_t* row) {
  if (!d || !row) return nullptr;
  pnl* p = pnl_new();
  panel_build(p, d, row);
  return p;
}

// A row marked PD_SAME takes the ident of the last row that named one. With a type row of ident 7
// followed by a PD_SAME text row, asking for 7 and PD_TEXT finds the second. The pointer leads
// into the table itself, so writing through it changes the description.
panel_desc_row* panel_desc_find(const panel_desc* d, int32_t ident, uint32_t attribute) {
  if (!d) return nullptr;
  int32_t last = PD_SAME;
  for (int i = 0; i < d->count; ++i) {
    panel_desc_row& r = d->rows[i];
    if (r.attribute == PD_END) break;
    if (r.ident != PD_SAME) last = r.ident;
    if (last == ident && r.attribute == attribute) return &r;
  }
  return nullptr;
}

// Changes an existing row only. When the description has none for this attribute nothing is added
// and the result is -1.
int panel_desc_set_int(panel_desc* d, int32_t ident, uint32_t attribute, int32_t value) {
  panel_desc_row* r = panel_desc_find(d, ident, attribute);
  if (!r) return -1;
  r->value = value;
  return 0;
}

// Stores the pointer and not a copy of what it points to, so the data must still exist when the
// panel is built.
int panel_desc_set_ptr(panel_desc* d, int32_t ident, uint32_t attribute, const void* value) {
  panel_desc_row* r = panel_desc_find(d, ident, attribute);
  if (!r) return -1;
  r->pointer = value;
  return 0;
}

int panel_desc_set_text(panel_desc* d, int32_t ident, const char* text) {
  return panel_desc_set_ptr(d, ident, PD_TEXT, text);
}

// The text is written first, so a missing PD_VALUE row gives -1 with the text already changed.
int panel_desc_set_text_value(panel_desc* d, int32_t ident, const char* text, int32_t value) {
  if (panel_desc_set_text(d, ident, text) != 0) return -1;
  return panel_desc_set_int(d, ident, PD_VALUE, value);
}
