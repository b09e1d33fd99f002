// Panels built from static descriptions: each row of a description sets one
// attribute of one element; an attribute-2 row starts a new element.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "window/panels/panel_elements.h"
#include "window/windows/placement.h"

// The panel record's part that the window layer builds and reads. The panel
// toolkit keeps its own state beside it.
class Gvrwin;
struct PanelEvent;
struct pnl;

// One entry of a panel's own event queue.
struct ControlEvent {
  int32_t ident;
  int32_t kind;
  int32_t value;
  int16_t button;
  int32_t width, height;
  int32_t extra;
};

constexpr int PANEL_FRAMES = 51;  // 0 the entry handled, 1 pending, 2 to 50 the queue
constexpr int PANEL_QUEUE_SIZE = PANEL_FRAMES - 2;

using panel_sync_callback = int (*)(pnl* p, void* data);

struct pnl {
  pel* root;
  char* title;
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
  std::map<int32_t, pel*>* control_map;  // the first element made with an ident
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
  pel** command_pels;           // elements with a function code
  int32_t command_count;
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
  bool relayout_pending, redraw_pending;
  int32_t drawn_width, drawn_height;
  const struct PlacementPanel* placed;
};

pnl* pnl_new();
// Frees the record and its element tree.
void pnl_free(pnl* p);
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

// Attribute codes the builders read most.
enum : uint32_t {
  PD_END = 1, PD_TYPE = 2, PD_ROW = 3, PD_PARENT = 4, PD_TEXT = 20, PD_ICON = 21,
  PD_FONT = 27, PD_MESSAGE = 30, PD_FUNCODE = 32, PD_VALUE = 34,
};

pnl* panel_create_from_desc(const panel_desc* desc, int32_t* row);
int panel_build(pnl* p, const panel_desc* desc, int32_t* row);
pel* panel_build_pels(pnl* p, const panel_desc* desc, int index);
panel_desc_row* panel_desc_find(const panel_desc* desc, int32_t ident, uint32_t attribute);
int panel_desc_set_int(panel_desc* desc, int32_t ident, uint32_t attribute, int32_t value);
int panel_desc_set_ptr(panel_desc* desc, int32_t ident, uint32_t attribute, const void* value);
int panel_desc_set_text(panel_desc* desc, int32_t ident, const char* text);
int panel_desc_set_text_value(panel_desc* desc, int32_t ident, const char* text, int32_t value);
