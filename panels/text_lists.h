// Text lists ("PST"): a window of lines of a text, shown through an inner
// line label, with a vertical scroll bar when the lines do not fit.
#pragma once
#include <cstdint>
#include <string>

#include "window/panels/panel_desc.h"

struct vgc;
struct ScrollBarRecord;

constexpr int32_t TEXT_LIST_LABEL_IDENT = 1;

struct TextListRecord : PelTypeData {
  pel label;           // "ste"
  char* text;          // the own copy of the text, or null
  const std::string* source;  // the caller's string, or null
  int32_t columns;
  int32_t total_lines;
  int32_t visible_rows;
  int32_t first_line;
  int32_t last_line;

  ~TextListRecord() override;
};

TextListRecord* textlist_record(const pel* list);

// The record is the text list's own and is freed with it; its scroll bar
// is the element's scroll_bar, as a list frame's.
// Over a copy of the text, its trailing blanks and control characters
// dropped and a line end added.
TextListRecord* textlist_create(pel* list, const char* text, int visible_rows);
// Over the caller's string, read again at each draw.
TextListRecord* textlist_create_for_string(pel* list, const std::string* source, int rows, int columns);
void textlist_init_label(TextListRecord* r, pel* list);
// Sets the natural size of the text list (and shows or hides its bar).
void textlist_natural_size(pnl* p, TextListRecord* r, pel* list, int inset);
// Places the inner label and the bar inside the text list's rectangle.
void textlist_place(pel* list);
// Puts the shown lines of a text into the inner label.
void textlist_select_lines(const char* text, TextListRecord* r);
void textlist_draw(pnl* p, TextListRecord* r, vgc* g, pel* list);

// Text lists of the panel under the parent, with their records and the
// rows they show.
pel* pnl_add_text_list(pnl* p, pel* parent, int32_t ident, const char* text, int visible_rows);
pel* pnl_add_text_list_for_string(pnl* p, pel* parent, int32_t ident, const std::string* source, int rows,
                                  int columns);

bool textlist_scroll(pnl* p, pel* bar, ScrollBarRecord* r, int action, float fraction);

// The number of lines of a text: the line ends, and one more for a last
// line without one.
int text_line_count(const char* text);
