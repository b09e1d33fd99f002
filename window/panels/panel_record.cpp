// The panel record's own operations: the registry of live records, the
// element adders of the toolkit, and the deletion of elements.
// Declared in window/panels/panel_desc.h.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"

namespace {

// Every record that exists. It is not part of the layer's reset: a record
// outlives a fresh start only when its owner still holds it, and the owner
// frees it through pnl_free, which must still find it here.
struct RegistryState {
  // Raw pointers in order of creation. pnl_new adds a record once it is fully set up, and pnl_free
  // takes it out before any of it is freed.
  std::vector<pnl*> live;
};
RegistryState g_registry;

// Colour tags of the root frame and of the toolkit's elements.
constexpr int kRootBackground = 234;
constexpr int kRootText = 201;
constexpr int kRootInnerSpace = 8;
constexpr int kListColor = 202;
constexpr int kInputCaret = 207, kInputPressed = 239, kInputSelectedText = 246, kInputSelection = 237;
constexpr int kInputBackground = 202;
constexpr int kEditorCaret = 206;
constexpr int kPushBackground = 239;
constexpr int kScrollBackground = 238;
constexpr int32_t kPushMinWidth = 79, kPushMinHeight = 16;
constexpr int32_t kEditorColumnWidth = 8, kEditorRowHeight = 22;
constexpr int16_t kEditorMode = 17;
constexpr int32_t kSliderFlat = 1;  // the drawing mode of a slider with flat tracks

// Fonts of the element kinds.
enum : int32_t {
  FONT_LABEL = 10, FONT_LIST = 26, FONT_TITLE = 27, FONT_BUTTON = 28, FONT_PUSH = 29,
  FONT_INPUT = 30, FONT_GRAPHICS = 9, FONT_TEXT_LIST = 0,
};

// Alignments the adders give (bit sets of PEL_ALIGN_...).
constexpr uint8_t kAlignContainer = PEL_ALIGN_CENTRE;                                    // 1
// The number behind each line is the resulting bit set: CENTRE is 1 and BOTTOM adds 64, which
// makes 65.
constexpr uint8_t kAlignPush = PEL_ALIGN_CENTRE | PEL_ALIGN_BOTTOM;                     // 65
constexpr uint8_t kAlignListItem = PEL_ALIGN_LEFT | PEL_ALIGN_FILL_WIDTH;               // 10
constexpr uint8_t kAlignHorizontalBar = PEL_ALIGN_FILL_WIDTH | PEL_ALIGN_BOTTOM;        // 72
constexpr uint8_t kAlignVerticalBar = PEL_ALIGN_RIGHT | PEL_ALIGN_FILL_HEIGHT;          // 132
constexpr uint8_t kTextCentred = PEL_ALIGN_CENTRE | PEL_ALIGN_MIDDLE;                   // 17
constexpr uint8_t kTextListFrame = PEL_ALIGN_LEFT | PEL_ALIGN_MIDDLE;                   // 18
constexpr uint8_t kTextList = PEL_ALIGN_LEFT;                                           // 2

// Colour slots the adders fill besides the named ones.
enum : int {
  // Indexes into pel::color, used side by side with the PEL_COLOR_... slots, so a new value must
  // not collide with either set.
  SLOT_ON = 4, SLOT_STATE1 = 5, SLOT_STATE2 = 6, SLOT_SELECTION = 8, SLOT_CARET = 10,
  SLOT_SELECTED_TEXT = 11, SLOT_FURTHER = 13,
};

// A text input's frame is in the root's background, a text field's in its
// parent's.
void set_text_colors(pnl* p, pel* e, pel* parent, bool field) {
  // A field without a parent falls back to the root, so the record must already have its root
  // here.
  e->color[PEL_COLOR_FRAME] = (field && parent ? parent : p->root)->color[PEL_COLOR_BACKGROUND];
  e->font = FONT_INPUT;
  e->color[SLOT_CARET] = ColorSpec::mFromTag(kInputCaret);
  e->mSetPressedColor(kInputPressed);
  e->color[SLOT_SELECTED_TEXT] = ColorSpec::mFromTag(kInputSelectedText);
  e->color[SLOT_SELECTION] = ColorSpec::mFromTag(kInputSelection);
  e->mSetBackgroundColor(kInputBackground);
  // Copies the slot set one line above; moved before mSetBackgroundColor it would pick up the
  // background inherited from the parent instead.
  e->color[SLOT_FURTHER] = e->color[PEL_COLOR_BACKGROUND];
  // Unlike the frame colour, this one comes from the parent for inputs and fields alike.
  e->color[PEL_COLOR_DISABLED] = (parent ? parent : p->root)->color[PEL_COLOR_BACKGROUND];
}

}  // namespace

// Compares addresses and never reads through p, so it may be asked about a record that has already
// been freed. A new record that happens to get the same address counts as live.
bool panel_is_live(const pnl* p) {
  return p && std::find(g_registry.live.begin(), g_registry.live.end(), p) != g_registry.live.end();
}

// Hands out the registry's own vector, not a copy. pnl_new and pnl_free change it, so a loop that
// creates or frees panels must walk a copy.
const std::vector<pnl*>& panel_live_panels() { return g_registry.live; }

// Builds the record together with its root frame and hands ownership to the caller, who gives it
// back through pnl_free.
pnl* pnl_new() {
  auto p = std::make_unique<pnl>();
  p->default_ident = p->cancel_ident = -1;
  p->state = PNL_CANNOT_DRAW | PNL_NEW;
  // There is neither a parent nor a root yet, so mAddElement finds no background to pass on; the
  // root's colour has to be set before anything copies it.
  pel* root = p->mAddElement(nullptr, 0, PEL_FRAME, "FRM");
  root->mSetBackgroundColor(kRootBackground);
  p->root = root;
  // The container's state backgrounds are the root's own.
  p->mInitContainer(root, 0);
  root->mSetTextColor(kRootText);
  // Must follow mInitContainer, which gives every container a margin of 8 on one side.
  for (uint8_t& m : root->margin) m = 0;
  root->packing[0] = kRootInnerSpace;
  root->border = 0;
  g_registry.live.push_back(p.get());
  return p.release();
}

// Null and records no longer in the registry are ignored, so a second call for the same record
// does not free it twice.
void pnl_free(pnl* p) {
  if (!panel_is_live(p)) return;
  // Leaves the registry first, so panel_is_live already answers false while the tree is being
  // freed.
  std::erase(g_registry.live, p);
  // The tree goes without taking its elements out of the map one by one.
  p->control_map.clear();
  pel::mFreeTree(p->root);
  delete p;
}

// Common first step of the adders: creates the element, enters it in the control map, appends it
// to the parent and copies the background. With a null parent the element is known to the map
// only, until mAdoptOrphans hangs it under the root.
pel* pnl::mAddElement(pel* parent, int32_t ident, int32_t type, const char* tag) {
  pel* e = pel::mNew(type, tag, ident);
  mEnterPel(e);
  if (parent) pel::mAddChild(parent, e);
  // A parentless element takes the root's background, since the root is where mAdoptOrphans will
  // put it.
  pel* from = parent ? parent : root;
  if (from) e->color[PEL_COLOR_BACKGROUND] = from->color[PEL_COLOR_BACKGROUND];
  return e;
}

// Capacity only reserves room for children: 0, or a value not above the present capacity, leaves
// the array as it is, and it is never shrunk.
void pnl::mInitContainer(pel* e, int32_t capacity) {
  if (!e) return;
  e->align[0] = kAlignContainer;
  e->margin[2] = 8;
  // The state colours follow the root, not the direct parent, even where the parent has a
  // background of its own.
  const ColorSpec& back = (root ? root : e)->color[PEL_COLOR_BACKGROUND];
  for (int slot : {int(PEL_COLOR_PRESSED), int(SLOT_ON), int(SLOT_STATE1), int(SLOT_STATE2), int(PEL_COLOR_DISABLED)})
    e->color[slot] = back;
  // With room for 4, 3 children and a requested capacity of 10, a block of 10 is made and the 3
  // pointers move over; the children themselves stay where they are. The old block goes through
  // std::free, so child arrays must come from a matching allocator.
  if (capacity > e->child_capacity) {
    auto** grown = static_cast<pel**>(pel_calloc(static_cast<std::size_t>(capacity), sizeof(pel*)));
    for (int i = 0; i < e->child_count; ++i) grown[i] = e->children[i];
    std::free(e->children);
    e->children = grown;
    e->child_capacity = capacity;
  }
}

pel* pnl::mAddFrame(pel* parent, int32_t ident, int32_t capacity) {
  pel* e = mAddElement(parent, ident, PEL_FRAME, "FRM");
  mInitContainer(e, capacity);
  return e;
}

pel* pnl::mAddListFrame(pel* parent, int32_t ident, int32_t capacity) {
  pel* e = mAddElement(parent, ident, PEL_LIST_FRAME, "LST");
  mInitContainer(e, capacity);
  e->state |= PEL_SCROLLING_ROWS;
  // Set before items are added, because mAddElement copies the list's background into each item
  // when it is created.
  e->mSetBackgroundColor(kListColor);
  e->mSetTextColor(kListColor);
  e->mSetFrameColor(kListColor);
  e->font = FONT_LIST;
  e->align[0] = kAlignContainer;
  e->align[1] = kTextListFrame;
  return e;
}

pel* pnl::mAddTitledFrame(pel* parent, int32_t ident, int32_t capacity, const char* title) {
  pel* e = mAddElement(parent, ident, PEL_TITLED_FRAME, "TFM");
  mInitContainer(e, capacity);
  e->style = static_cast<int16_t>(PEL_FRAME_ETCHED);
  e->font = FONT_TITLE;
  if (title) e->mSetText(title);
  return e;
}

pel* pnl::mAddSpacer(pel* parent, int32_t ident, int32_t width, int32_t height) {
  pel* e = mAddElement(parent, ident, PEL_BOX, "BOX");
  // The current size is filled in along with the fixed one, so the spacer has its dimensions
  // before any layout has run.
  e->fixed_width = width;
  e->fixed_height = height;
  e->width = width;
  e->height = height;
  return e;
}

pel* pnl::mAddLabel(pel* parent, int32_t ident, const char* text) {
  pel* e = mAddElement(parent, ident, PEL_LABEL, "STR");
  e->font = FONT_LABEL;
  if (text) e->mSetText(text);
  return e;
}

namespace {
// Shared by inputs and fields. A null buffer is refused before the element exists, so nothing half
// made stays in the control map, and the caller gets null.
pel* text_box(pnl* p, pel* parent, int32_t ident, char* buffer, int32_t length, int32_t visible_chars,
              bool field) {
  if (!buffer) return nullptr;
  pel* e = field ? p->mAddElement(parent, ident, PEL_TEXT_FIELD, "PTO")
                 : p->mAddElement(parent, ident, PEL_TEXT_INPUT, "PTI");
  e->state = field ? PEL_NO_INPUT : PEL_TAKES_INPUT;
  e->border_style = field ? 0 : PEL_BORDER_SUNKEN;
  set_text_colors(p, e, parent, field);
  // Only the address is kept: the caller's buffer must last as long as the element uses it. The
  // value member carries the buffer length for this kind.
  e->text_address = buffer;
  e->value = length;
  e->visible = visible_chars;
  return e;
}
}  // namespace

pel* pnl::mAddTextInput(pel* parent, int32_t ident, char* buffer, int32_t length, int32_t visible_chars) {
  return text_box(this, parent, ident, buffer, length, visible_chars, false);
}

pel* pnl::mAddTextField(pel* parent, int32_t ident, char* buffer, int32_t length, int32_t visible_chars) {
  return text_box(this, parent, ident, buffer, length, visible_chars, true);
}

pel* pnl::mAddTextList(pel* parent, int32_t ident, const char* text, int32_t visible_rows) {
  if (!text) return nullptr;
  pel* e = mAddElement(parent, ident, PEL_TEXT_LIST, "PST");
  e->state = PEL_TAKES_INPUT;
  e->border_style = PEL_BORDER_SUNKEN;
  e->style = 0;
  e->border = 1;
  e->font = FONT_TEXT_LIST;
  e->align[1] = kTextList;
  e->mSetText(text);
  e->visible_rows = visible_rows;
  return e;
}

pel* pnl::mAddTextListOver(pel* parent, int32_t ident, const std::string* text, int32_t visible_rows,
                           int32_t columns) {
  if (!text) return nullptr;
  pel* e = mAddTextList(parent, ident, "", visible_rows);
  // The string is referred to by address, not copied, so it must outlive the list's use of it. The
  // cast only fits it into the non-const user2.
  e->user2 = const_cast<std::string*>(text);
  e->visible = columns;
  return e;
}

pel* pnl::mAddTextEditor(pel* parent, int32_t ident, char* buffer, int32_t rows, int32_t columns) {
  if (!buffer) return nullptr;
  pel* e = mAddElement(parent, ident, PEL_GRAPHICS_FRAME, "PTE");
  e->state = PEL_TAKES_INPUT;
  e->border_style = 0;
  e->border = 0;
  e->packing[0] = 0;
  e->color[SLOT_CARET] = ColorSpec::mFromTag(kEditorCaret);
  e->font = FONT_INPUT;
  e->text_address = buffer;
  // The size in characters becomes pixels: 80 columns give 640 and 25 rows give 550. Both must fit
  // 16 bits, which allows up to 4095 columns and 1489 rows.
  e->window_width = static_cast<int16_t>(columns * kEditorColumnWidth);
  e->window_height = static_cast<int16_t>(rows * kEditorRowHeight);
  e->drawing_mode = kEditorMode;
  return e;
}

pel* pnl::mAddToggleButton(pel* parent, int32_t ident, const char* text) {
  pel* e = mAddElement(parent, ident, PEL_BUTTON, "BTN");
  e->state = PEL_TAKES_INPUT;
  e->border_style = PEL_BORDER_RAISED;
  e->font = FONT_BUTTON;
  if (text) e->mSetText(text);
  return e;
}

namespace {
// Shared by push buttons and tab buttons, so a change here alters both.
void push_look(pel* e) {
  e->font = FONT_PUSH;
  e->min_width = kPushMinWidth;
  e->min_height = kPushMinHeight;
  e->border = 1;
  e->style = static_cast<int16_t>(PEL_FRAME_PUSH);
  e->align[0] = kAlignPush;
  e->align[1] = kTextCentred;
}
}  // namespace

pel* pnl::mAddPushButton(pel* parent, int32_t ident, const char* text) {
  pel* e = mAddElement(parent, ident, PEL_BUTTON, "ACT");
  push_look(e);
  // Adds the push bit to the border style the element was created with, where the other button
  // adders replace the style.
  e->border_style |= PEL_BORDER_PUSH;
  e->state = PEL_PUSH_BUTTON | PEL_TAKES_INPUT;
  e->mSetBackgroundColor(kPushBackground);
  if (text) e->mSetText(text);
  return e;
}

pel* pnl::mAddChoiceButton(pel* parent, int32_t ident, char** choice, int32_t chars) {
  if (!choice) return nullptr;
  pel* e = mAddElement(parent, ident, PEL_CHOICE, "PTB");
  e->state = PEL_TAKES_INPUT;
  e->border_style = PEL_BORDER_RAISED;
  e->font = FONT_BUTTON;
  // Stores the address of the caller's pointer, not the text, so that pointer variable must stay
  // valid as long as the button uses it.
  e->choice_text = choice;
  e->choice_chars = static_cast<int16_t>(chars);
  return e;
}

pel* pnl::mAddTabButton(pel* parent, int32_t ident, char** choice, int32_t chars) {
  if (!choice) return nullptr;
  pel* e = mAddElement(parent, ident, PEL_CHOICE, "TAB");
  push_look(e);
  e->choice_text = choice;
  e->choice_chars = static_cast<int16_t>(chars);
  return e;
}

pel* pnl::mAddListItem(pel* list, int32_t ident, const char* text) {
  pel* e = mAddElement(list, ident, PEL_LIST_ITEM, "Pli");
  // The item is already in the list at this point, so the count includes it and rows start at 1:
  // the third child gets row 3.
  if (list) e->row = list->child_count;
  e->state = PEL_SELECTABLE | PEL_TAKES_INPUT;
  e->font = FONT_LIST;
  for (uint8_t& m : e->margin) m = 0;
  e->align[1] = kTextCentred;
  e->align[0] = kAlignListItem;
  if (text) e->mSetText(text);
  return e;
}

// Items get consecutive idents and no text: first 100 and count 3 give 100, 101 and 102. A count
// of 0 leaves an empty list; capacity is independent of count.
pel* pnl::mAddListItems(pel* parent, int32_t ident, int32_t capacity, int32_t first, int32_t count) {
  pel* list = mAddListFrame(parent, ident, capacity);
  for (int32_t i = 0; i < count; ++i) mAddListItem(list, first + i, nullptr);
  return list;
}

pel* pnl::mAddButtonWindow(pel* parent, int32_t ident, int32_t width, int32_t height, int32_t mode,
                           const char* label) {
  pel* e = mAddElement(parent, ident, PEL_BUTTON_WINDOW, "PGB");
  e->state = PEL_SELECTABLE | PEL_TAKES_INPUT;
  e->border_style = PEL_BORDER_RAISED;
  e->font = FONT_BUTTON;
  e->window_width = static_cast<int16_t>(width);
  e->window_height = static_cast<int16_t>(height);
  e->drawing_mode = mode;
  if (label) e->mSetText(label);
  return e;
}

namespace {
// Both directions differ in alignment alone. The range is kept in the visible member.
pel* scroll_bar(pnl* p, pel* parent, int32_t ident, int32_t range, uint8_t align) {
  pel* e = p->mAddElement(parent, ident, PEL_SCROLL_BAR, "PSB");
  e->state = PEL_TAKES_INPUT;
  e->mSetBackgroundColor(kScrollBackground);
  e->border_style = 0;
  e->packing[0] = 0;
  e->font = FONT_INPUT;
  e->align[0] = align;
  e->visible = range;
  return e;
}
}  // namespace

pel* pnl::mAddScrollBar(pel* parent, int32_t ident, int32_t range) {
  return scroll_bar(this, parent, ident, range, kAlignHorizontalBar);
}

pel* pnl::mAddVerticalScrollBar(pel* parent, int32_t ident, int32_t range) {
  return scroll_bar(this, parent, ident, range, kAlignVerticalBar);
}

pel* pnl::mAddSlider(pel* parent, int32_t ident, int32_t track_length, int32_t value, bool flat) {
  pel* e = mAddElement(parent, ident, PEL_SLIDER, "PSL");
  e->state = PEL_TAKES_INPUT;
  e->font = FONT_INPUT;
  e->visible = track_length;
  e->value = value;
  // Otherwise the drawing mode stays as the element was created.
  if (flat) e->drawing_mode = kSliderFlat;
  return e;
}

pel* pnl::mAddGraphicsFrame(pel* parent, int32_t ident, int32_t width, int32_t height, int32_t mode) {
  pel* e = mAddElement(parent, ident, PEL_GRAPHICS_FRAME, "PGF");
  e->state = PEL_TAKES_INPUT;
  e->font = FONT_GRAPHICS;
  e->window_width = static_cast<int16_t>(width);
  e->window_height = static_cast<int16_t>(height);
  e->drawing_mode = mode;
  return e;
}

pel* pnl::mAddGauge(pel* parent, int32_t ident, const char* unit, const char* tick_format, int32_t minimum,
                    int32_t maximum, int32_t ticks, float fraction, int32_t bar_width, int32_t bar_height) {
  pel* e = mAddElement(parent, ident, PEL_GAUGE, "PGG");
  e->font = FONT_LABEL;
  e->mSetGaugeTexts(unit, tick_format);
  e->gauge.minimum = minimum;
  e->gauge.maximum = maximum;
  // The order of the three values is fixed: ticks, bar width, bar height. Whatever reads the gauge
  // must use the same indexes.
  e->gauge.values[0] = ticks;
  e->gauge.values[1] = bar_width;
  e->gauge.values[2] = bar_height;
  // Out-of-range fractions are pulled to the nearest end: 1.5 becomes 1 and -0.2 becomes 0.
  e->gauge.fraction = std::clamp(fraction, 0.0f, 1.0f);
  return e;
}

// Unlinks without freeing. The list is closed up in place in its old order: taking B out of A, B,
// C moves C to position 1, clears the third slot and leaves a count of 2.
void pel_remove_child(pel* container, pel* child) {
  if (!pel::mIsContainer(container) || !child) return;
  int kept = 0;
  for (int i = 0; i < container->child_count; ++i) {
    pel* c = container->children[i];
    if (c == child) continue;
    c->position = kept;
    container->children[kept++] = c;
  }
  // Clears the slots past the new end, so no stale pointer to the removed child stays in the
  // array.
  for (int i = kept; i < container->child_count; ++i) container->children[i] = nullptr;
  container->child_count = kept;
  // A child that belongs to another container keeps its parent and position.
  if (child->parent == container) {
    child->parent = nullptr;
    child->position = -1;
  }
}

namespace {
// Forgets every reference the record holds to one element.
void forget_references(pnl* p, pel* e) {
  // The mark flag goes with the pressed element, so it cannot outlast the element it describes.
  if (p->pressed == e) {
    p->pressed = nullptr;
    p->state &= ~PNL_CURRENT_MARKED;
  }
  // Any further element pointer added to the record needs an entry here, or it would dangle after
  // a deletion.
  for (pel** ref : {&p->focus, &p->current, &p->under_pointer, &p->drag_pressed, &p->splitter,
                    &p->splitter_pair[0], &p->splitter_pair[1], &p->tooltip_pel})
    if (*ref == e) *ref = nullptr;
  std::erase(p->command_pels, e);
  std::erase(p->focus_order, e);
}

// Each element is first dropped from the record's references and control map, then loses its
// children and scroll bar, and is freed last.
void delete_tree(pnl* p, pel* e) {
  forget_references(p, e);
  p->mForgetPel(e);
  // The children go from the end, so that no list is shifted.
  while (e->child_count > 0) {
    pel* c = e->children[e->child_count - 1];
    // The loop depends on this lowering child_count; it also takes the child out of the list
    // before it is freed.
    pel::mDetach(c);
    delete_tree(p, c);
  }
  // The bar hangs on its own member, which the loop over the children does not cover.
  if (e->scroll_bar) {
    pel* bar = e->scroll_bar;
    e->scroll_bar = nullptr;
    delete_tree(p, bar);
  }
  pel::mFree(e);
}
}  // namespace

void pnl::mDeletePel(pel* e) {
  if (!e) return;
  // The element leaves its parent's list first: an entry left behind would
  // point at freed memory the next time the parent is laid out or drawn.
  if (e->parent) pel_remove_child(e->parent, e);
  // Cleared before the tree is freed, so a later mAddElement finds no root rather than a freed
  // one.
  if (e == root) root = nullptr;
  delete_tree(this, e);
}

void panel_delete_pel(pnl* p, pel* e) {
  if (p) p->mDeletePel(e);
}

// Gives parentless elements a place in the tree, so that walks from the root, such as the freeing
// in pnl_free, reach them. Children of an orphan already have a parent and come along with it; a
// repeated call finds nothing new to move.
void pnl::mAdoptOrphans() {
  for (const auto& [ident, e] : control_map)
    if (e != root && !e->parent) pel::mAddChild(root, e);
}
