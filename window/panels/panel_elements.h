// Panel elements: one node of a panel's element tree, with its kind, ident,
// layout values, colours, texts and, for frames and list frames, its
// children.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"
#include "window/graphics/color_table.h"

// Element kinds.
enum : int32_t {
  PEL_FRAME = 1, PEL_TITLED_FRAME = 2, PEL_LIST_FRAME = 3, PEL_BOX = 4, PEL_LABEL = 5,
  PEL_TEXT_INPUT = 6, PEL_TEXT_FIELD = 7, PEL_TEXT_LIST = 8, PEL_BUTTON = 9, PEL_CHOICE = 10,
  PEL_TEXT_EDITOR = 11, PEL_LIST_ITEM = 12, PEL_BUTTON_WINDOW = 13, PEL_SCROLL_BAR = 14,
  PEL_SLIDER = 18, PEL_GAUGE = 22, PEL_GRAPHICS_FRAME = 23,
};

// State flags. An element is visible while none of PEL_HIDDEN_SELF,
// PEL_COLLAPSED and PEL_HIDDEN is set, and takes input while PEL_TAKES_INPUT
// is set and none of PEL_CURRENT, PEL_HIDDEN_SELF, PEL_DISABLED,
// PEL_COLLAPSED and PEL_HIDDEN is. Disabling sets PEL_DISABLED together with
// PEL_DISABLED_MARK.
enum : uint32_t {
  PEL_TAKES_INPUT = 0x1, PEL_ON = 0x2, PEL_PRESSED = 0x4, PEL_CURRENT_MARK = 0x8,
  PEL_CURRENT = 0x10, PEL_HIDDEN_SELF = 0x20, PEL_DISABLED = 0x40, PEL_COLLAPSED = 0x80,
  PEL_TOGGLE_LOOK = 0x200, PEL_SCROLLING_ROWS = 0x400, PEL_DEFAULT = 0x8000,
  PEL_MARKED = 0x10000, PEL_DISABLED_MARK = 0x20000, PEL_HOVER = 0x40000,
  PEL_SPLITTER = 0x400000, PEL_HIDDEN = 0x1000000,
  PEL_DISABLED_BITS = PEL_DISABLED | PEL_DISABLED_MARK,
  PEL_INVISIBLE_BITS = PEL_HIDDEN_SELF | PEL_COLLAPSED | PEL_HIDDEN,
};

// Second flag word and list selection modes.
enum : uint32_t { PEL2_REFIT = 0x8 };
enum : int32_t { PEL_LIST_SINGLE = 0x1 };

inline bool pel_is_visible_state(uint32_t state) { return (state & PEL_INVISIBLE_BITS) == 0; }
inline bool pel_takes_input_state(uint32_t state) {
  return (state & PEL_TAKES_INPUT) && !(state & (PEL_CURRENT | PEL_DISABLED | PEL_INVISIBLE_BITS));
}

// Colour slots (0-based indexes of the nineteen).
enum : int {
  PEL_COLOR_BACKGROUND = 0, PEL_COLOR_PRESSED = 3, PEL_COLOR_DISABLED = 7, PEL_COLOR_TEXT = 9,
  PEL_COLOR_FRAME = 18, PEL_COLOR_COUNT = 19,
};

constexpr int PEL_FONT_INHERIT = 36;

// The embedded window of a graphics frame or button window: a window group
// (2 or 4), a frame that tracks edits (0x10), a picture (0x20).
enum : uint32_t {
  PEL_WINDOW_GROUP = 0x2, PEL_WINDOW_GROUP_TILED = 0x4, PEL_WINDOW_TRACKS_EDITS = 0x10,
  PEL_WINDOW_PICTURE = 0x20,
};
constexpr int PEL_MAX_COLUMNS = 16;

// Modes of a text input: the first (attribute 82) or the second (83) entry
// mode, and the bit of an input checked against its match text.
enum : uint32_t { PEL_INPUT_MODE_1 = 0x1, PEL_INPUT_MODE_2 = 0x2, PEL_INPUT_MATCH = 0x20 };

// A gauge's label and number format (owned) with its range and the four
// further values its description gives (attributes 78 to 81).
struct PelGauge {
  char* label;
  char* format;
  int32_t minimum, maximum;
  int32_t values[4];
};
class Gvrwin;
struct pnl;
struct PanelEvent;
struct HandlerEntry;
using pel_window_callback = int (*)(PanelEvent* event, HandlerEntry* entry);

// The C allocations of element records, their texts and child lists:
// zeroed, freed with std::free, and throwing std::bad_alloc instead of
// returning null.
void* pel_calloc(std::size_t count, std::size_t size);
char* pel_strdup(const char* text);

struct pel {
  pel* parent;
  int16_t row;
  uint32_t extra_flags;
  uint8_t align[3];
  pel* linked;
  int32_t hover_group;
  int32_t layout[7];  // attributes 14, 16, 15, 13, 5, 7, 8
  uint16_t packing[2];
  int16_t style;
  uint8_t margin[4];  // left, right, top, bottom
  int32_t image[3];   // icon numbers: normal, pressed, on
  void* user_data;
  char* message;
  void* user2;
  int32_t code[2];
  float fraction;
  int32_t kind;
  char tag[4];
  int32_t ident;
  ColorSpec color[PEL_COLOR_COUNT];
  int32_t font;
  int16_t border;
  Imgbox rect;
  int32_t width, height;
  int32_t saved_width, saved_height;
  uint32_t state;
  int16_t next_row;
  int32_t value, visible;
  char* text;
  // Children of frames and list frames.
  int16_t child_count, child_capacity;
  pel** children;
  int32_t position;  // in the parent's list, -1 when none
  // Radio groups, links and the kind data that the state calls by ident
  // keep consistent.
  int32_t radio_group;      // 0: none
  int32_t link_target;      // ident of the element shown while this one is on; 0 none
  pel* back_link;           // the element whose link points here
  uint32_t flags2;          // second flag word: PEL2_REFIT a text input waits to refit its text
  uint32_t initial_state;   // the state bits its description gave (PEL_ON: initially on)
  int32_t selection_mode;   // list frames: PEL_LIST_SINGLE marks the chosen entry on, else selected
  int32_t current_index;    // list frames: position of the current entry, -1 none
  Gvrwin* embedded;         // the window of a button window or graphics frame
  pel* parts[3];            // the arrows and thumb of a slider
  pnl* owner;               // the panel whose control map holds it, so that freeing it leaves no entry behind
  // Text inputs: typed into since the last commit.
  bool text_changed;
  // Drawing: the embedded window of a graphics frame or button window
  // (kinds 23 and 13) with what it shows and forwards, the columns of a
  // list frame's tabbed rows, and the underline and shadow of texts.
  uint32_t window_flags;  // PEL_WINDOW_...
  int32_t picture_file;   // the file pel_set_picture gave, 0 none
  Imgbox embedded_rect;
  pel_window_callback draw_callback, event_callback;
  void* draw_owner;
  void* event_owner;
  int32_t draw_user, event_user;
  int16_t column_count;  // tab stops of a list frame, pixels from its left
  int16_t column_stops[PEL_MAX_COLUMNS];
  uint8_t underline;
  // Kind data that a description gives at creation: the scroll-bar record
  // of a scroll bar and the text address of a text editor or choice (both
  // the caller's, never freed here), the match text (owned) and modes of a
  // text input, the two values of a text editor, a gauge's record, and the
  // mode (0 to 2) of a graphics frame's drawing window.
  void* scroll_record;
  char* text_address;
  char* match_text;
  uint32_t input_mode;       // PEL_INPUT_...
  int32_t editor_values[2];  // attributes 40 and 41
  PelGauge gauge;
  int32_t drawing_mode;

  static pel* mInit(pel* e, int32_t kind, const char* tag, int32_t ident);
  static pel* mNew(int32_t kind, const char* tag, int32_t ident);
  // Frees the element and its texts and takes it out of its panel's control
  // map; its children are left without a parent.
  static void mFree(pel* e);
  // Frees the element and everything below it.
  static void mFreeTree(pel* e);
  static bool mIsContainer(const pel* e) { return e && e->kind >= 1 && e->kind <= 3; }

  void mSetBackgroundColor(int tag) { color[0] = ColorSpec::mFromTag(tag); }
  void mSetPressedColor(int tag) { color[3] = ColorSpec::mFromTag(tag); }
  void mSetColor5(int tag) { color[4] = ColorSpec::mFromTag(tag); }
  void mSetColor6(int tag) { color[5] = ColorSpec::mFromTag(tag); }
  void mSetColor7(int tag) { color[6] = ColorSpec::mFromTag(tag); }
  void mSetDisabledColor(int tag) { color[7] = ColorSpec::mFromTag(tag); }
  void mSetColor9(int tag) { color[8] = ColorSpec::mFromTag(tag); }
  void mSetTextColor(int tag) { color[9] = ColorSpec::mFromTag(tag); }
  void mSetColor11(int tag) { color[10] = ColorSpec::mFromTag(tag); }
  void mSetColor12(int tag) { color[11] = ColorSpec::mFromTag(tag); }
  void mSetColor13(int tag) { color[12] = ColorSpec::mFromTag(tag); }
  void mSetColor15(int tag) { color[14] = ColorSpec::mFromTag(tag); }
  void mSetColor16(int tag) { color[15] = ColorSpec::mFromTag(tag); }
  void mSetColor17(int tag) { color[16] = ColorSpec::mFromTag(tag); }
  void mSetColor18(int tag) { color[17] = ColorSpec::mFromTag(tag); }
  void mSetFrameColor(int tag) { color[18] = ColorSpec::mFromTag(tag); }

  bool mHasHelp() const;
  // The message, else the menu text of the function code, else "no help".
  std::string mHelpText() const;
  static void mAddChild(pel* container, pel* child);
  static void mDetach(pel* child);
  static void mRestoreSize(pel* e);
  static bool mColorsDiffer(const pel* e);
  static void mSetFont(pel* e, int32_t font);
  // The element's font; 36 means the parent's, and the search ends at font 1.
  static int32_t mGetFont(const pel* e);
  // Shows or hides the element's embedded window: the members and base
  // window of its group when it has one, else the window itself.
  static void mShowEmbedded(pel* e, bool show);
  void mSetText(const char* t);
  void mSetMessage(const char* t);
  void mSetMatchText(const char* t);
  void mSetGaugeTexts(const char* label, const char* format);
};
