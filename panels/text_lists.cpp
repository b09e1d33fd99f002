/*
 * Shows a run of consecutive lines from a text through one inner label, with a scroll bar beside
 * it. The text is either the record's own copy or a string the caller keeps. The record hangs on
 * the element as its type data and holds the line range that sizing, placing, drawing and
 * scrolling share, so a create function has to run first. Drawing recounts the lines, corrects the
 * range, fills the label, draws it and empties it again. Scrolling only moves the range, then
 * places and redraws the list.
 */
#include "panels/text_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/line_reader.h"
#include "panels/list_frames.h"
#include "panels/scroll_bars.h"
#include "window/graphics/text.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"

namespace {

constexpr uint8_t LABEL_ALIGN = 42;
constexpr uint16_t LABEL_INNER_SPACE = 2;

// The caller's string wins over the own copy, and the result is never null.
const char* text_of(const TextListRecord* r) {
  if (r->source) return r->source->c_str();
  return r->text ? r->text : "";
}

// Where line n (0-based) of a text starts; the text's end when it has fewer.
const char* line_start(const char* text, int n) {
  // Each line end passed uses up one of n, so n = 1 in "a\nb" stops at "b"; n of 0 or less returns
  // the start.
  for (; n > 0 && *text; ++text)
    if (*text == '\n') --n;
  return text;
}

// Corners are inclusive: x from 10 to 19 is 10 wide.
int width_of(const Imgbox& b) { return b.last.x - b.first.x + 1; }

}  // namespace

// "a\nb" and "a\nb\n" both count 2. The early return for an empty text also keeps p[-1] below
// inside the buffer.
int text_line_count(const char* text) {
  if (!text || !*text) return 0;
  int lines = 0;
  const char* p = text;
  for (; *p; ++p)
    if (*p == '\n') ++lines;
  if (p[-1] != '\n') ++lines;
  return lines;
}

// The source string stays the caller's and is not freed here.
TextListRecord::~TextListRecord() {
  std::free(text);
  std::free(label.text);
}

namespace {

// Replaces the element's previous type data, so earlier pointers to it become invalid. The empty
// braces zero the fields, which have no initialisers; both create functions rely on that for what
// they leave unset.
TextListRecord* attach(pel* list) {
  auto* r = new TextListRecord{};
  delete list->type_data;
  list->type_data = r;
  return r;
}

}  // namespace

TextListRecord* textlist_record(const pel* list) {
  if (!list || list->kind != PEL_TEXT_LIST) return nullptr;
  return dynamic_cast<TextListRecord*>(list->type_data);
}

void textlist_init_label(TextListRecord* r, pel* list) {
  pel::mInit(&r->label, PEL_LABEL, "ste", TEXT_LIST_LABEL_IDENT);
  std::memcpy(r->label.color, list->color, sizeof r->label.color);
  r->label.parent = list;
  r->label.packing[0] = LABEL_INNER_SPACE;
  r->label.border = 0;
  r->label.border_style = 0;
  r->label.align[0] = LABEL_ALIGN;
}

// The text must not point into the list's present record, because attach frees that before the
// copy is made.
TextListRecord* textlist_create(pel* list, const char* text, int visible_rows) {
  if (!list || !text) return nullptr;
  TextListRecord* r = attach(list);
  std::size_t n = std::strlen(text);
  // Room for the text, the added line end and the terminator: "ab" takes 4 bytes.
  r->text = static_cast<char*>(pel_calloc(n + 2, 1));
  str_trim_controls_copy(r->text, text, n + 1);
  std::strcat(r->text, "\n");
  r->total_lines = text_line_count(r->text);
  r->visible_rows = visible_rows;
  r->first_line = 0;
  r->last_line = std::min(visible_rows, r->total_lines) - 1;
  textlist_init_label(r, list);
  return r;
}

// Only the pointer is kept, so the string must outlive the record.
TextListRecord* textlist_create_for_string(pel* list, const std::string* source, int rows, int columns) {
  if (!list || !source) return nullptr;
  TextListRecord* r = attach(list);
  r->source = source;
  r->visible_rows = rows;
  r->columns = columns;
  r->total_lines = text_line_count(source->c_str());
  // Inclusive, so 3 rows over 10 lines give 2, and an empty string gives -1.
  r->last_line = std::min(rows, r->total_lines) - 1;
  textlist_init_label(r, list);
  return r;
}

void textlist_natural_size(pnl* p, TextListRecord* r, pel* list, int inset) {
  if (!r || !list) return;
  int font = pel::mGetFont(list);
  int digit_w = 0, digit_h = 0;
  vgi_digit_size(&digit_w, &digit_h, font);
  int text_w, text_h;
  if (r->source) {
    // Sized as if the string had one line more than it shows, so that the
    // bar has its room whatever the string holds at the next draw.
    if (!list->scroll_bar) pnl_set_visible_rows(p, list, r->visible_rows);
    list_set_bar_hidden(list->scroll_bar, false);
    text_h = r->visible_rows * digit_h;
    text_w = r->columns * digit_w;
  } else {
    pnl_show_scroll_bar(p, list, r->visible_rows);
    int h = 0, w = 0, lines = 0, longest = 0;
    vgi_text_block_extent(font, 1.0, r->text ? r->text : "", &h, &w, &lines, &longest);
    // A measured height of 45 for 3 lines gives 15 each, so 2 visible rows take 30. With no lines
    // the digit height stands in and the division is avoided.
    double per_line = lines > 0 ? static_cast<double>(h) / lines : digit_h;
    text_h = static_cast<int>(std::lround(per_line * std::min(lines, r->visible_rows)));
    text_w = w;
  }
  int w = text_w + 2 * inset, h = text_h + 2 * inset;
  if (list_scroll_bar_shown(list)) {
    pel* bar = list->scroll_bar;
    scrollbar_natural_size(bar);
    w += bar->margin[0] + bar->width;
    h = std::max(h, bar->height);
  }
  r->label.width = w;
  r->label.height = h;
  // The inset counts twice, once inside the label and once around it: a text 100 wide with inset 2
  // and no bar gives a label of 104 and a list of 108.
  list->width = w + 2 * inset;
  list->height = h + 2 * inset;
}

void textlist_place(pel* list) {
  TextListRecord* r = textlist_record(list);
  if (!r) return;
  int i = pel_inset(list);
  Imgbox inner{{list->rect.first.x + i, list->rect.first.y + i}, {list->rect.last.x - i, list->rect.last.y - i}};
  r->label.rect = inner;
  if (list_scroll_bar_shown(list)) {
    pel* bar = list->scroll_bar;
    // The fallback reads the bar's old rectangle, so it must come before the next line overwrites
    // it.
    int bw = bar->width > 0 ? bar->width : width_of(bar->rect);
    bar->rect = {{inner.last.x - bw + 1, inner.first.y}, {inner.last.x, inner.last.y}};
    // With the inner edge at 99, a bar 10 wide and a margin of 2, the bar covers 90 to 99 and the
    // label ends at 87.
    r->label.rect.last.x = inner.last.x - bar->margin[0] - bw;
    scrollbar_set_range(scrollbar_record(bar), r->first_line, r->visible_rows, r->total_lines);
    scrollbar_layout(bar);
  }
}

void textlist_select_lines(const char* text, TextListRecord* r) {
  if (!r) return;
  if (!text) text = "";
  r->total_lines = text_line_count(text);
  // A string may have shrunk since the last draw; a start beyond its end goes back to the top.
  if (r->first_line >= r->total_lines || r->first_line < 0) r->first_line = 0;
  r->last_line = std::min(r->first_line + r->visible_rows - 1, r->total_lines - 1);
  const char* from = line_start(text, r->first_line);
  const char* to = line_start(from, std::max(0, r->last_line - r->first_line + 1));
  std::string shown(from, static_cast<std::size_t>(to - from));
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  r->label.mSetText(shown.c_str());
}

void textlist_draw(pnl* p, TextListRecord* r, vgc* g, pel* list) {
  if (!r || !list) return;
  textlist_select_lines(text_of(r), r);
  // Comes after the recount, since the caller's string may now need the bar or no longer need it;
  // an own copy keeps its line count.
  if (r->source) pnl_show_scroll_bar(p, list, r->visible_rows);
  if (g && panel_can_draw(p, list)) {
    pel& label = r->label;
    std::memcpy(label.color, list->color, sizeof label.color);
    label.align[1] = list->align[1];
    label.align[2] = list->align[2];
    label.font = pel::mGetFont(list);
    panel_draw_pel_generic(p, g, &label);
    if (ScrollBarRecord* b = scrollbar_record(list->scroll_bar)) scrollbar_draw(p, b, g, list->scroll_bar, true);
  }
  // The shown lines are made again at every draw.
  r->label.mSetText(nullptr);
}

bool textlist_scroll(pnl* p, pel* bar, ScrollBarRecord* b, int action, float fraction) {
  pel* list = bar ? bar->parent : nullptr;
  TextListRecord* r = textlist_record(list);
  if (!r || !b) return false;
  // The scroll works on a copy of the range, so the record stays unchanged when rows_scroll
  // returns false.
  RowView v{r->first_line, r->last_line, r->visible_rows, r->total_lines};
  if (!rows_scroll(&v, action, fraction, true)) return false;
  r->first_line = v.first;
  r->last_line = v.last;
  scrollbar_set_range(b, v.first, v.visible, v.total);
  textlist_place(list);
  // The flag is set only for this one redraw and must be cleared afterwards, or later redraws
  // would count as scrolling too.
  list->layout_flags |= PEL_LAYOUT_SCROLL_REDRAW;
  panel_redraw_pel(p, list);
  list->layout_flags &= ~PEL_LAYOUT_SCROLL_REDRAW;
  return true;
}

pel* pnl_add_text_list(pnl* p, pel* parent, int32_t ident, const char* text, int visible_rows) {
  if (!p || !text) return nullptr;
  pel* list = p->mAddTextList(parent, ident, text, visible_rows);
  if (!list) return nullptr;
  textlist_create(list, text, visible_rows);
  pnl_set_visible_rows(p, list, visible_rows);
  return list;
}

// The string must live as long as the list, which reads it at every draw.
pel* pnl_add_text_list_for_string(pnl* p, pel* parent, int32_t ident, const std::string* source, int rows,
                                  int columns) {
  if (!p || !source) return nullptr;
  pel* list = p->mAddTextListOver(parent, ident, source, rows, columns);
  if (!list) return nullptr;
  textlist_create_for_string(list, source, rows, columns);
  pnl_set_visible_rows(p, list, rows);
  return list;
}
