// Panels built from static descriptions: each row of a description sets one
// attribute of one element; an attribute-2 row starts a new element.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "window/panels/panel_elements.h"
#include "window/windows/placement.h"

// The panel record's part that the window layer builds and reads. The panel
// toolkit keeps its own state beside it.
class Gvrwin;
struct PanelEvent;
struct pnl;

// One entry of a panel's own event queue: the ident and entry kind (CE_...),
// the value (for element entries the element's kind), the button, a resize's
// size, the extra flags, and what the handlers of the toolkit read: the
// handler word, the element's kind, the modifier keys and the pointer
// position of the window event (y up).
struct ControlEvent {
  int32_t ident;
  int32_t kind;
  int32_t value;
  int16_t button;
  int32_t width, height;
  int32_t extra;
  int32_t handler;
  int32_t element_type;
  uint32_t keys;
  int32_t x, y;
};

constexpr int PANEL_FRAMES = 51;  // 0 the entry handled, 1 pending, 2 to 50 the queue
constexpr int PANEL_QUEUE_SIZE = PANEL_FRAMES - 2;

using panel_sync_callback = int (*)(pnl* p, void* data);

// Made by pnl_new (zeroed) and freed by pnl_free, which frees the element
// tree; the map, the title and the command list free themselves.
struct pnl {
  pel* root;
  std::optional<std::string> title;  // none until set
  uint32_t open_flags;
  uint32_t state;
  uint32_t options;
  int32_t default_ident, cancel_ident;
  // Life cycle.
  Gvrwin* window;
  panel_sync_callback sync;
  void* sync_data;
  pel* focus;
  pel* current;
  pel* pressed;
  ControlEvent frames[PANEL_FRAMES];
  int32_t queue_count;
  bool holds_modal;
  // Elements by ident, and where the window was when the panel last closed.
  std::map<int32_t, pel*> control_map;  // the first element made with an ident
  Imgloc stored_position;                // outer lower-left corner on the screen
  bool position_stored;

  // Enters an element under its ident unless the ident has one already.
  void mEnterPel(pel* e);
  // Takes an element out of the map (freeing an element does this).
  void mForgetPel(pel* e);
  pel* mFindPel(int32_t ident) const;
  // The members of a radio group in control-map order.
  void mGetRadioGroup(std::vector<pel*>* out, int32_t group) const;
  // Every element: the control map in ident order, then those of the tree
  // that the map does not hold.
  std::vector<pel*> mAllPels() const;
  void mResolveLinks();
  // Pointer and key handling of the elements.
  pel* under_pointer;           // the element the pointer is over
  pel* drag_pressed;            // the draggable element pressed
  pel* splitter;                // the splitter whose edge zone the pointer is in
  pel* splitter_pair[2];        // the neighbours on either side of that edge
  pel* tooltip_pel;             // whose tooltip is pending or shown
  bool tooltip_shown;
  bool caret_visible;
  uint32_t pending_focus_move;  // PNL_FOCUS_NEXT ... PNL_FOCUS_DOWN
  int32_t hit_row, hit_row_ident;  // the list row the last hit test found
  std::vector<pel*> command_pels;  // elements with a function code
  uint32_t ignore_keys[8];      // keysyms that pass the panel untouched
  int32_t ignore_count;
  int (*key_hook)(pnl* p, PanelEvent* e);         // Help, F1 and Alt+H
  void (*timer_hook)(pnl* p, const PanelEvent* e);  // timers other than the panel's own
  int (*focus_move_hook)(pnl* p, uint32_t move);  // non-zero: the hook moved the focus
  // Where the window appears; kind 0 centres it on the screen.
  PlacementDesc placement;
  // Drawing: the window a panel drawn in another window sits in, the
  // scroll range of its own window (0: none), the size it was last drawn
  // at, a relayout or redraw still to come, and the placement whose leader
  // it draws.
  Gvrwin* parent_window;
  int32_t scroll_width, scroll_height;
  // A panel larger than the room its window has scrolls there: how far
  // its top left corner is scrolled out of the window (panel_scrolling.h).
  bool scrolls;
  int32_t scroll_x, scroll_y;
  bool relayout_pending, redraw_pending;
  int32_t drawn_width, drawn_height;
  const struct PlacementPanel* placed;
  // State flags A (PNL_A_...) beside the state flags C in state.
  uint32_t state_a;
  // Asked before the text focus moves from one input to another (either may
  // be null); true keeps the focus where it is.
  bool (*focus_filter)(pnl* p, pel* from, pel* to, void* argument);
  void* focus_filter_argument;
  // Asked before the panel handles a key; non-zero: the filter took it.
  int (*key_filter)(pnl* p, PanelEvent* e, void* argument);
  void* key_filter_argument;
  // Called for every timer of the panel's window that is not one of its own
  // (caret, tooltip, repeat, resize), in modal and modeless runs.
  void (*timer_callback)(void* panel, uint32_t timer_id);
  void* timer_panel;
  // The toolkit's layout: the panel size it computed and the minimum size.
  int32_t panel_width, panel_height;
  int32_t min_width, min_height;
  // The size the window's user gave it (0: none); the layout keeps to it.
  int32_t user_width, user_height;
  // True while the panel sizes its window to its layout: a resize heard
  // then is the panel's own, no size a user chose.
  bool sizing_window;
  // The optional order of the text inputs for focus moves.
  std::vector<pel*> focus_order;

  // Element adders: each makes an element under the parent (none: a
  // detached one), enters it in the control map and answers it, or null
  // when a required text or buffer is missing.
  pel* mAddElement(pel* parent, int32_t ident, int32_t type, const char* tag);
  void mInitContainer(pel* e, int32_t capacity);
  pel* mAddFrame(pel* parent, int32_t ident, int32_t capacity);
  pel* mAddListFrame(pel* parent, int32_t ident, int32_t capacity);
  pel* mAddTitledFrame(pel* parent, int32_t ident, int32_t capacity, const char* title);
  pel* mAddSpacer(pel* parent, int32_t ident, int32_t width, int32_t height);
  pel* mAddLabel(pel* parent, int32_t ident, const char* text);
  // Text inputs and fields over the caller's buffer of length bytes.
  pel* mAddTextInput(pel* parent, int32_t ident, char* buffer, int32_t length, int32_t visible_chars);
  pel* mAddTextField(pel* parent, int32_t ident, char* buffer, int32_t length, int32_t visible_chars);
  pel* mAddTextList(pel* parent, int32_t ident, const char* text, int32_t visible_rows);
  // Over the caller's string, read at each draw.
  pel* mAddTextListOver(pel* parent, int32_t ident, const std::string* text, int32_t visible_rows,
                        int32_t columns);
  pel* mAddTextEditor(pel* parent, int32_t ident, char* buffer, int32_t rows, int32_t columns);
  pel* mAddToggleButton(pel* parent, int32_t ident, const char* text);
  pel* mAddPushButton(pel* parent, int32_t ident, const char* text);
  pel* mAddChoiceButton(pel* parent, int32_t ident, char** choice, int32_t chars);
  pel* mAddTabButton(pel* parent, int32_t ident, char** choice, int32_t chars);
  pel* mAddListItem(pel* list, int32_t ident, const char* text);
  // A list frame of count items with idents first, first + 1, ... and no text.
  pel* mAddListItems(pel* parent, int32_t ident, int32_t capacity, int32_t first, int32_t count);
  pel* mAddButtonWindow(pel* parent, int32_t ident, int32_t width, int32_t height, int32_t mode,
                        const char* label);
  pel* mAddScrollBar(pel* parent, int32_t ident, int32_t range);
  pel* mAddVerticalScrollBar(pel* parent, int32_t ident, int32_t range);
  pel* mAddSlider(pel* parent, int32_t ident, int32_t track_length, int32_t value, bool flat);
  pel* mAddGraphicsFrame(pel* parent, int32_t ident, int32_t width, int32_t height, int32_t mode);
  pel* mAddGauge(pel* parent, int32_t ident, const char* unit, const char* tick_format, int32_t minimum,
                 int32_t maximum, int32_t ticks, float fraction, int32_t bar_width, int32_t bar_height);
  // Frees the element and what it owns (containers their children), takes
  // it out of its parent's list and the control map, and forgets it as the
  // pressed, pointer, focus or tooltip element.
  void mDeletePel(pel* e);
  // Appends every element of the control map without a parent to the root.
  void mAdoptOrphans();

  // Layout (panel_layout.h).
  void mComputeLayout();
  void mResetLayout();
  void mComputeElementSize(pel* e);
  void mLayoutContainer(pel* container, bool final_pass);
  bool mSizeElementsBasedOnGroups();
  void mSetMinimumWidth(int32_t width);
  void mPlaceAll();
  void mPlaceChildren(pel* container);
};

// Makes a record with its root frame (ident 0) and enters it in the registry
// of live panels.
pnl* pnl_new();
// Frees the record and its element tree and takes it out of the registry;
// a record that is not live is left alone.
void pnl_free(pnl* p);
inline pnl* panel_create() { return pnl_new(); }
// Whether the record exists (made and not yet freed), and every live record.
bool panel_is_live(const pnl* p);
const std::vector<pnl*>& panel_live_panels();
// Removes every occurrence of the child from the container's list.
void pel_remove_child(pel* container, pel* child);
void panel_delete_pel(pnl* p, pel* e);
inline bool pel_is_active(const pel* e) {
  return e && (e->state & PEL_TAKES_INPUT) &&
         !(e->state & (PEL_TREE_HIDDEN | PEL_HIDDEN | PEL_DISABLED | PEL_COLLAPSED | PEL_CURRENT));
}
inline bool pel_is_visible(const pel* e) { return e && pel_is_visible_state(e->state); }
inline bool pel_has_window(const pel* e) { return e && (e->kind == PEL_BUTTON_WINDOW || e->kind == PEL_GRAPHICS_FRAME); }
inline bool pel_is_container(const pel* e) { return pel::mIsContainer(e); }
inline bool pel_is_tree_hidden(const pel* e) { return !e || (e->state & PEL_TREE_HIDDEN); }
// The element of an ident (the root for -2), or null.
pel* pnl_find(const pnl* p, int32_t ident);

enum : int16_t { PD_SAME = -1, PD_ROOT = -2 };

struct panel_desc_row {
  int16_t ident;
  uint32_t attribute;
  int32_t value;
  const void* pointer;
};

struct panel_desc {
  panel_desc_row* rows;
  int32_t count;
};

// Attribute codes of description rows. The layout values go to the slots
// of pel::layout in the order 14, 16, 15, 13, 5, 7, 8.
enum : uint32_t {
  PD_END = 1, PD_TYPE = 2, PD_ROW = 3, PD_PARENT = 4,
  PD_LAYOUT4 = 5, PD_CLIENT_SCROLLBAR = 6, PD_LAYOUT5 = 7, PD_LAYOUT6 = 8,
  PD_GRAPHICS_WIDTH = 9, PD_GRAPHICS_HEIGHT = 10, PD_PACKING1 = 11, PD_PACKING2 = 12,
  PD_LAYOUT3 = 13, PD_LAYOUT0 = 14, PD_LAYOUT2 = 15, PD_LAYOUT1 = 16,
  PD_LINK = 17, PD_ON = 18, PD_MARKED = 19, PD_TEXT = 20,
  PD_ICON = 21, PD_PRESSED_ICON = 22, PD_ON_ICON = 23,
  PD_SCROLL_RECORD = 24, PD_TEXT_MATCH = 25, PD_TEXT_ADDRESS = 26, PD_FONT = 27, PD_USER_DATA = 28,
  PD_MESSAGE = 30, PD_USER2 = 31, PD_FUNCODE = 32, PD_FUNCODE2 = 33,
  PD_VALUE = 34, PD_VISIBLE_CHARS = 35, PD_VISIBLE_ROWS = 36, PD_TEXT_LIST_ROWS = 37,
  PD_LIST_ROWS = 38, PD_FRAME_VALUE = 39, PD_EDITOR_VALUE1 = 40, PD_EDITOR_VALUE2 = 41,
  PD_ALIGN1 = 42, PD_ALIGN2 = 43, PD_ALIGN3 = 44,
  PD_SLIDER_POSITION = 45, PD_FRACTION = 46, PD_SLIDER_LENGTH = 47,
  // Colour slots by tag: 48 background, 49 pressed, 53 text, 57 focus frame.
  PD_COLOR_FIRST = 48, PD_COLOR_LAST = 57,
  PD_UNUSED_58 = 58,
  PD_MARGIN_LEFT = 59, PD_MARGIN_RIGHT = 60, PD_MARGIN_TOP = 61, PD_MARGIN_BOTTOM = 62,
  PD_MARGINS = 63,
  PD_UNUSED_FIRST = 64, PD_UNUSED_LAST = 67,
  PD_SET_STATE = 68, PD_CLEAR_STATE = 69, PD_SENSITIVE = 70, PD_EXTRA_FLAGS = 71,
  PD_BORDER = 72, PD_STYLE = 73,
  PD_GAUGE_LABEL = 74, PD_GAUGE_FORMAT = 75, PD_GAUGE_MINIMUM = 76, PD_GAUGE_MAXIMUM = 77,
  PD_GAUGE_VALUE_FIRST = 78, PD_GAUGE_VALUE_LAST = 81,
  PD_INPUT_MODE1 = 82, PD_INPUT_MODE2 = 83,
  PD_LAST = 85,
};

// Description types (the value of a PD_TYPE row, 1 to 44) that the build
// treats on their own or that the window layer builds.
enum : int32_t {
  PDT_FRAME = 1, PDT_HORIZONTAL_RULE = 8, PDT_TOGGLE_BUTTON = 22, PDT_PUSH_BUTTON = 25,
  PDT_RETURN_TOGGLE = 30,
  PDT_LIST_FRAME = 3, PDT_TEXT_INPUT_MATCH = 17, PDT_TEXT_EDITOR = 21, PDT_LIST_ITEM = 26,
  PDT_CHOICE = 32, PDT_TEXT_CHECK_BOX = 35, PDT_TEXT_RADIO_BUTTON = 36, PDT_SCROLL_BAR2 = 38,
  PDT_SCROLL_BAR = 39, PDT_TEXT_LIST = 41, PDT_GRAPHICS_FRAME = 42, PDT_LAST = 44,
};

pnl* panel_create_from_desc(const panel_desc* desc, int32_t* row);
int panel_build(pnl* p, const panel_desc* desc, int32_t* row);
pel* panel_build_pels(pnl* p, const panel_desc* desc, int index);
panel_desc_row* panel_desc_find(const panel_desc* desc, int32_t ident, uint32_t attribute);
int panel_desc_set_int(panel_desc* desc, int32_t ident, uint32_t attribute, int32_t value);
int panel_desc_set_ptr(panel_desc* desc, int32_t ident, uint32_t attribute, const void* value);
int panel_desc_set_text(panel_desc* desc, int32_t ident, const char* text);
int panel_desc_set_text_value(panel_desc* desc, int32_t ident, const char* text, int32_t value);
