/*
 * Ties a multi-line editor to a graphics frame element and carries text between it and the
 * caller's storage. texteditor_create makes a record, gets an editor from the installed factory or
 * the plain one, and hangs the record on the element; the window's draw and event callbacks then
 * reach the editor through that record. Text goes in at creation and through texteditor_set_text,
 * and comes back only when panel_fetch_editor_texts walks the element tree. The plain editor works
 * on its own copy, a single string with a byte index as caret, and derives its lines from it anew
 * whenever it needs them.
 */
#include "panels/text_editors.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "panels/text_fields.h"
#include "platform/system.h"
#include "platform/window.h"
#include "window/commands/keysyms.h"
#include "window/graphics/device_record.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/element_drawing.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_windows.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_events.h"

namespace {

struct TextEditorModuleState {
  rich_text_factory factory = nullptr;
};
// Shared by all panels. A change of factory touches only editors made afterwards; those already on
// an element stay as they are.
TextEditorModuleState g_text_editors;

constexpr int TE_MARGIN = 2;    // pixels between the window's edge and the text
constexpr int TE_CARET_SLOT = 10;

// The plain editor: the text as one string with a caret index into it; the
// lines are the pieces between line ends.
class PlainTextEditor final : public RichTextEditor {
 public:
  PlainTextEditor(const std::string& text, pel* element) : text_(text), element_(element) {}

  void mTakeFocus() override {
    Gvrwin* w = element_ ? element_->embedded : nullptr;
    // Before the panel has a native window there is nothing to focus, and the call does nothing.
    if (w && w->win && w->win->handle) plat::setFocus(w->win->handle);
  }
  void mSetText(const std::string& text) override {
    text_ = text;
    // The caret keeps its index if the new text is long enough: from 12 it drops to 5 in a text of
    // five characters. The view restarts at the first line, but the redraw scrolls on if the caret
    // lies below it.
    caret_ = std::min(caret_, text_.size());
    first_line_ = 0;
    redraw();
  }
  std::string mGetText() const override { return text_; }

  int mHandleEvent(PanelEvent* e) override {
    if (e->type == PE_BUTTON_PRESS) {
      mTakeFocus();
      caret_ = position_at(e->gc, e->x, e->y);
      redraw();
      return HANDLER_STOP;
    }
    if (e->type != PE_KEY_PRESS) return HANDLER_GO_ON;
    uint32_t k = e->keysym;
    if (k == uint32_t(XK_Tab) || k == uint32_t(XK_ISO_Left_Tab) || k == uint32_t(XK_Escape)) return HANDLER_GO_ON;
    // A key the editor has no use for goes on to the panel, and nothing is redrawn.
    if (!key(e)) return HANDLER_GO_ON;
    redraw();
    return HANDLER_STOP;
  }

  int mDraw(PanelEvent* e) override {
    if (e->type != PE_REDRAW && e->type != PE_EXPOSE) return HANDLER_GO_ON;
    draw(e->gc);
    // Goes on even after drawing, so a draw event is never claimed as taken.
    return HANDLER_GO_ON;
  }

 private:
  // There is always at least one line, which lets callers use size() - 1. Empty text gives (0, 0),
  // and "ab\n" gives (0, 2) and (3, 0), the empty line after the last line end.
  std::vector<std::pair<size_t, size_t>> lines() const {  // start, length
    std::vector<std::pair<size_t, size_t>> v;
    size_t start = 0;
    for (;;) {
      size_t end = text_.find('\n', start);
      if (end == std::string::npos) {
        v.emplace_back(start, text_.size() - start);
        return v;
      }
      v.emplace_back(start, end - start);
      start = end + 1;
    }
  }
  size_t line_of(size_t at) const {
    auto ls = lines();
    for (size_t i = 0; i < ls.size(); ++i)
      if (at <= ls[i].first + ls[i].second) return i;
    return ls.size() - 1;
  }
  static void beep() { app_commands().mBeep(); }

  // Moves to the same column of the line before or after.
  void vertical(int by) {
    auto ls = lines();
    size_t l = line_of(caret_);
    long to = long(l) + by;
    if (to < 0 || to >= long(ls.size())) {
      beep();
      return;
    }
    size_t column = caret_ - ls[l].first;
    // A shorter line pulls the caret to its end: column 7 becomes 3 on a line of three characters.
    // The old column is not remembered, so the next move starts from 3.
    caret_ = ls[size_t(to)].first + std::min(column, ls[size_t(to)].second);
  }

  // True means the key was used up, even when it only beeped; false is kept for keys unknown here,
  // which mHandleEvent passes on.
  bool key(const PanelEvent* e) {
    uint32_t k = e->keysym;
    unsigned char c = e->text_length ? static_cast<unsigned char>(e->text[0]) : 0;
    // The lines as they were before the key. Home and End may use them because they change no
    // text; an edit makes them stale.
    auto ls = lines();
    size_t l = line_of(caret_);
    if (k == uint32_t(XK_Return) || k == uint32_t(XK_KP_Enter)) {
      text_.insert(caret_++, 1, '\n');
    } else if (k == uint32_t(XK_BackSpace)) {
      if (caret_ == 0) beep();
      else text_.erase(--caret_, 1);
    } else if (k == uint32_t(XK_Delete)) {
      if (caret_ >= text_.size()) beep();
      else text_.erase(caret_, 1);
    } else if (k == uint32_t(XK_Left)) {
      if (caret_ == 0) beep();
      else --caret_;
    } else if (k == uint32_t(XK_Right)) {
      if (caret_ >= text_.size()) beep();
      else ++caret_;
    } else if (k == uint32_t(XK_Up) || k == uint32_t(XK_Down)) {
      vertical(k == uint32_t(XK_Up) ? -1 : 1);
    } else if (k == uint32_t(XK_Home)) {
      caret_ = ls[l].first;
    } else if (k == uint32_t(XK_End)) {
      caret_ = ls[l].first + ls[l].second;
    } else if (e->mIsCopyKey()) {
      // There is no selection in this editor, so copy takes the whole text.
      plat::setClipboardText(text_);
    } else if (e->mIsPasteKey()) {
      std::string clip = plat::clipboardText();
      std::string kept;
      // Line ends stay and other control characters are dropped: "a\r\nb" goes in as "a\nb" and
      // moves the caret by three.
      for (char ch : clip)
        if (ch == '\n' || textfield_is_printable(static_cast<unsigned char>(ch))) kept += ch;
      text_.insert(caret_, kept);
      caret_ += kept.size();
    } else if (textfield_is_printable(c)) {
      // A character typed with a command modifier is refused with a beep but still counts as used,
      // so the panel does not see it.
      if (e->state & TEXTFIELD_COMMAND_MODIFIERS) {
        beep();
        return true;
      }
      text_.insert(caret_++, 1, static_cast<char>(c));
    } else {
      return false;
    }
    return true;
  }

  vgc* gc() const {
    Gvrwin* w = element_ ? element_->embedded : nullptr;
    return w ? w->gc : nullptr;
  }
  void redraw() {
    if (vgc* g = gc()) {
      draw(g);
      vgi_invalidate(g, g->drawable_box);
    }
  }

  int line_height(vgc* g) const { return std::max(1, g->font.height); }

  // The caret's line is kept in view.
  void scroll_to_caret(vgc* g) {
    int rows = std::max(1, (g->drawable_box.last.y - g->drawable_box.first.y + 1 - 2 * TE_MARGIN) / line_height(g));
    size_t l = line_of(caret_);
    if (l < first_line_) first_line_ = l;
    if (l >= first_line_ + size_t(rows)) first_line_ = l - size_t(rows) + 1;
  }

  size_t position_at(vgc* g, int x, int y) {
    if (!g) return caret_;
    // Widths and the line height depend on the font, so it is selected before anything is
    // measured.
    panel_select_font(g, element_);
    auto ls = lines();
    // The box's last.y is its upper edge, so rows count downwards from it. A click above the text
    // takes the first shown line, one below it the last line.
    int top = g->drawable_box.last.y - TE_MARGIN;
    long row = (top - y) / line_height(g);
    size_t l = std::min(ls.size() - 1, first_line_ + size_t(std::max(0L, row)));
    std::string line = text_.substr(ls[l].first, ls[l].second);
    int dx = x - (g->drawable_box.first.x + TE_MARGIN);
    size_t best = 0;
    for (size_t i = 1; i <= line.size(); ++i) {
      int w = vgi_text_width(g, line.substr(0, i).c_str());
      int prev = vgi_text_width(g, line.substr(0, i - 1).c_str());
      // The nearer gap wins: with edges at 20 and 30, a click at 24 lands before the character and
      // one at 26 after it. Left of the text this gives column 0.
      if (w >= dx) return ls[l].first + (dx - prev <= w - dx ? i - 1 : i);
      best = i;
    }
    return ls[l].first + best;
  }

  void draw(vgc* g) {
    if (!g || !element_) return;
    panel_select_font(g, element_);
    // Must follow the font selection, as the number of visible rows comes from the line height,
    // and precede the loop, which starts at first_line_.
    scroll_to_caret(g);
    vgc_color saved = vgi_set_color_spec(g, element_->color[PEL_COLOR_BACKGROUND]);
    vgi_fill_rect_r(g, g->drawable_box);
    auto ls = lines();
    int h = line_height(g);
    int left = g->drawable_box.first.x + TE_MARGIN;
    int top = g->drawable_box.last.y - TE_MARGIN;
    size_t caret_line = line_of(caret_);
    vgi_set_color_spec(g, pel_get_text_colour(element_, element_->color[PEL_COLOR_BACKGROUND]));
    for (size_t i = first_line_; i < ls.size(); ++i) {
      int row_top = top - int(i - first_line_) * h;
      // A row that would not fit completely above the bottom edge is left out.
      if (row_top - h + 1 < g->drawable_box.first.y) break;
      int baseline = row_top - g->font.ascent + 1;
      std::string line = text_.substr(ls[i].first, ls[i].second);
      // One space for each control character keeps the length, so the caret's index still fits the
      // drawn line.
      for (char& ch : line)
        if (!textfield_is_printable(static_cast<unsigned char>(ch))) ch = ' ';
      vgi_text(g, left, baseline, line.c_str());
      if (i == caret_line) {
        int cx = left + vgi_text_width(g, line.substr(0, caret_ - ls[i].first).c_str());
        vgi_set_color_spec(g, element_->color[TE_CARET_SLOT]);
        vgi_line(g, cx, row_top - h + 1, cx, row_top + 1);
        // Lines below the caret's are still to be drawn, so the text colour is put back.
        vgi_set_color_spec(g, pel_get_text_colour(element_, element_->color[PEL_COLOR_BACKGROUND]));
      }
    }
    vgi_restore_color(g, saved);
  }

  std::string text_;
  // Not owned: the element holds the record, and the record holds this editor.
  pel* element_;
  size_t caret_ = 0;
  size_t first_line_ = 0;
};

// What the caller holds now: the buffer up to its size, the string, or
// nothing.
std::string te_caller_text(const TextEditorRecord* r) {
  // The length stops at size, so a buffer without a terminator is not read past its end. The
  // buffer goes before the string.
  if (r->buffer && r->size > 0) return {r->buffer, strnlen(r->buffer, size_t(r->size))};
  if (r->source) return *r->source;
  return {};
}

int te_draw(PanelEvent* e, HandlerEntry* entry) {
  auto* r = static_cast<TextEditorRecord*>(entry->owner);
  return r && r->editor ? r->editor->mDraw(e) : HANDLER_GO_ON;
}
int te_events(PanelEvent* e, HandlerEntry* entry) {
  auto* r = static_cast<TextEditorRecord*>(entry->owner);
  return r && r->editor ? r->editor->mHandleEvent(e) : HANDLER_GO_ON;
}

template <class F>
void te_each_editor(pel* e, F&& f) {
  // Visits the element and then its children. f is handed down as the same object, so what it
  // counts adds up over the whole tree.
  if (!e) return;
  if (texteditor_record(e)) f(e);
  for (int i = 0; i < e->child_count; ++i) te_each_editor(e->children[i], f);
}

}  // namespace

void texteditor_set_factory(rich_text_factory factory) { g_text_editors.factory = factory; }

std::unique_ptr<RichTextEditor> texteditor_plain(const std::string& text, pel* element, Gvrwin*) {
  return std::make_unique<PlainTextEditor>(text, element);
}

std::unique_ptr<RichTextEditor> createRichTextPel(const std::string& text, pel* element, Gvrwin* child) {
  return (g_text_editors.factory ? g_text_editors.factory : texteditor_plain)(text, element, child);
}

TextEditorRecord* texteditor_record(const pel* e) {
  if (!e || e->kind != PEL_GRAPHICS_FRAME) return nullptr;
  // A graphics frame may carry other type data or none; the cast answers null for both.
  return dynamic_cast<TextEditorRecord*>(e->type_data);
}

TextEditorRecord* texteditor_create(pel* e, char* buffer, int32_t size, std::string* source) {
  if (!e || e->kind != PEL_GRAPHICS_FRAME) return nullptr;
  auto r = std::make_unique<TextEditorRecord>();
  // A buffer counts only with a positive size, and then the string is ignored. Without either, the
  // editor starts empty.
  r->buffer = buffer && size > 0 ? buffer : nullptr;
  r->size = r->buffer ? size : 0;
  r->source = r->buffer ? nullptr : source;
  r->editor = createRichTextPel(te_caller_text(r.get()), e, e->embedded);
  if (!r->editor) return nullptr;
  // The old record goes only once the new editor exists, so a failing factory leaves the element
  // as it was. The element then owns the new record.
  delete e->type_data;
  e->type_data = r.release();
  // Both callbacks hold the record's bare pointer, so they have to be set again whenever the
  // record is replaced.
  pel_set_window_draw_callback(e, te_draw, e->type_data, 0);
  pel_set_window_event_callback(e, te_events, e->type_data, 0);
  return texteditor_record(e);
}

void texteditor_set_text(pel* e) {
  TextEditorRecord* r = texteditor_record(e);
  if (!r) return;
  r->editor->mSetText(te_caller_text(r));
  r->changed = false;
}

void texteditor_focus(pnl*, pel* e) {
  if (TextEditorRecord* r = texteditor_record(e)) r->editor->mTakeFocus();
}

int panel_fetch_editor_texts(pnl* p) {
  if (!p) return 0;
  int changed = 0;
  te_each_editor(p->root, [&](pel* e) {
    TextEditorRecord* r = texteditor_record(e);
    std::string text = r->editor->mGetText();
    // Compared with what the caller holds now, not with the text last set. An editor without
    // buffer or string still counts as changed when it has text, though nothing is stored.
    r->changed = text != te_caller_text(r);
    if (!r->changed) return;
    ++changed;
    if (r->buffer) {
      // The caller's buffer keeps its size: the text is cut to fit it.
      size_t n = std::min(text.size(), size_t(r->size - 1));
      std::memcpy(r->buffer, text.data(), n);
      r->buffer[n] = '\0';
    } else if (r->source) {
      *r->source = text;
    }
  });
  return changed;
}
