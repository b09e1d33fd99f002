/*
 * Shows the listing of the key table in a modal panel with a scrolled window of text lines. The
 * constructor makes the text and its lines, mShow builds and opens the panel and registers the
 * draw and scroll handlers with the object as their owner, and mRun feeds events to the panel
 * until a control event or a close sets result_. Scrolling only moves top_ and asks for an expose;
 * the draw handler then paints from that line. The destructor undoes what mShow did, so the object
 * must outlive the panel's window handlers.
 */
#include "window/menus/keyboard_layout_panel.h"

#include <algorithm>

#include "foundation/debug_log.h"
#include "window/commands/key_table.h"
#include "window/commands/keysyms.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/menus/guide_panels.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {

// The panel that runs.
struct KeyboardLayoutState {
  KeyboardLayoutPanel* open = nullptr;
};
KeyboardLayoutState g_keyboard_layout;


// Clears the list's box with its background color before drawing, since the lines of the last
// scroll position would otherwise show through. It answers HANDLER_GO_ON in each case, so the
// redraw is not kept from other handlers.
int draw_lines(PanelEvent* e, HandlerEntry* entry) {
  if (e->type != PE_REDRAW && e->type != PE_EXPOSE) return HANDLER_GO_ON;
  auto* k = static_cast<KeyboardLayoutPanel*>(entry->owner);
  pnl* p = k->panel();
  pel* list = p ? pnl_find(p, KEYS_LIST) : nullptr;
  if (!list || !p->window || !p->window->gc) return HANDLER_GO_ON;
  vgc* g = p->window->gc;
  vgi_set_color_spec(g, list->color[PEL_COLOR_BACKGROUND]);
  vgi_fill_rect(g, list->rect.first.x, list->rect.first.y, list->rect.last.x, list->rect.last.y);
  guide_draw_lines(g, list, k->lines(), KeyboardLayoutPanel::kFont, k->top_line());
  vgi_invalidate(g, list->rect);
  return HANDLER_GO_ON;
}

// The wheel and the paging keys scroll the list.
int scroll_events(PanelEvent* e, HandlerEntry* entry) {
  auto* k = static_cast<KeyboardLayoutPanel*>(entry->owner);
  // Events are left alone unless this panel is the one registered as open, which mShow does before
  // it adds the handler.
  if (KeyboardLayoutPanel::mOpen() != k) return HANDLER_GO_ON;
  if (e->type == PE_WHEEL) {
    // A positive wheel delta moves three lines toward the start of the listing.
    k->mScroll(e->wheel_delta > 0 ? -3 : 3);
    return HANDLER_STOP;
  }
  if (e->type != PE_KEY_PRESS) return HANDLER_GO_ON;
  // A page is 29 of the 30 rows, so one line stays in view as a link between pages.
  int page = KeyboardLayoutPanel::kRows - 1;
  switch (e->keysym) {
    case XK_Prior: k->mScroll(-page); return HANDLER_STOP;
    case XK_Next: k->mScroll(page); return HANDLER_STOP;
    case XK_Up: k->mScroll(-1); return HANDLER_STOP;
    case XK_Down: k->mScroll(1); return HANDLER_STOP;
    // Home and End pass a distance far larger than the listing and leave it to mScroll to stop at
    // the ends.
    case XK_Home: k->mScroll(-1000000); return HANDLER_STOP;
    case XK_End: k->mScroll(1000000); return HANDLER_STOP;
    default: return HANDLER_GO_ON;
  }
}

int control_events(pnl* p, void* data) {
  auto* k = static_cast<KeyboardLayoutPanel*>(data);
  const ControlEvent& ce = p->frames[0];
  return k->mControlEvent(ce.kind, ce.ident) ? 1 : 0;
}

// A final newline adds no empty line, but empty lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace

KeyboardLayoutPanel* KeyboardLayoutPanel::mOpen() { return g_keyboard_layout.open; }

void keyboard_layout_reset() { reset_module_state(g_keyboard_layout); }

KeyboardLayoutPanel::KeyboardLayoutPanel() {
  keysym_list_layout(&text_);
  lines_ = split_lines(text_);
}

KeyboardLayoutPanel::~KeyboardLayoutPanel() {
  if (panel_) {
    if (panel_->window) {
      // Taking the window off the modal list ends the modal state it began.
      skel_modal_window(panel_->window, false, false);
      // Both handlers carry this object's address, so they come off while the window still exists.
      panel_->window->mRemoveDrawHandler(draw_lines, this);
      panel_->window->mRemoveEventHandler(scroll_events, this);
    }
    panel_close(panel_);
  }
  if (g_keyboard_layout.open == this) g_keyboard_layout.open = nullptr;
}

int KeyboardLayoutPanel::mShow() {
  panel_desc_row rows[] = {
      {KEYS_LIST, PD_TYPE, PDT_TEXT_LIST, nullptr}, {-1, PD_TEXT_LIST_ROWS, kRows, nullptr}, {-1, PD_FONT, kFont, nullptr},
      {KEYS_OK, PD_TYPE, PDT_PUSH_BUTTON, nullptr},   {-1, PD_TEXT, 0, "Ok"},   {-1, PD_ICON, ICON_DONE, nullptr},
      {KEYS_PRINT, PD_TYPE, PDT_PUSH_BUTTON, nullptr}, {-1, PD_TEXT, 0, "Print"}, {-1, PD_ICON, ICON_PRINT, nullptr},
      {-1, PD_ROW, -2, nullptr},         {0, PD_END, 0, nullptr},
  };
  panel_desc d{rows, static_cast<int32_t>(sizeof rows / sizeof rows[0])};
  int32_t row = 0;
  panel_ = panel_create_from_desc(&d, &row);
  if (!panel_) return -1;
  if (pel* list = pnl_find(panel_, KEYS_LIST)) {
    // Room for 70 letters M, rounded to the nearest pixel, plus 8 pixels.
    list->width = static_cast<int>(gfx_text_width(kFont, std::string(kColumns, 'M').c_str()) + 0.5) + 8;
    list->height = kRows * gfx_font_height(kFont) + 8;
    list->state &= ~PEL_TAKES_INPUT;
  }
  panel_->default_ident = KEYS_OK;
  panel_set_title(panel_, "Keyboard Layout");
  if (panel_open(panel_, control_events, this, PNL_OPEN_PLAIN) != 0) {
    // A panel that did not open is freed here and the pointer cleared, so the destructor does not
    // close it again.
    pnl_free(panel_);
    panel_ = nullptr;
    return -1;
  }
  g_keyboard_layout.open = this;
  panel_->window->mAddDrawHandler(draw_lines, this, 0);
  panel_->window->mPushEventHandler(scroll_events, this, 0);
  skel_modal_window(panel_->window, true, true);
  skel_expose_all(panel_->window);
  return 0;
}

// With 100 lines the last top line is 70, so a page down from 60 reaches 89 and is cut to 70. A
// listing of 30 lines or fewer stays at 0, and an unchanged top line causes no redraw.
void KeyboardLayoutPanel::mScroll(int lines) {
  int last = std::max(0, static_cast<int>(lines_.size()) - kRows);
  int top = std::clamp(top_ + lines, 0, last);
  if (top == top_) return;
  top_ = top;
  if (panel_ && panel_->window) skel_expose_all(panel_->window);
}

// Stores the outcome in result_, which ends the loop in mRun. "Print" ends the panel even when no
// report could be shown, after the alert.
bool KeyboardLayoutPanel::mControlEvent(int32_t kind, int32_t ident) {
  if (kind == CE_QUIT) {
    result_ = 0;
    return true;
  }
  if (kind != CE_ACTION) return false;
  if (ident == KEYS_OK) {
    result_ = KEYS_OK;
    return true;
  }
  if (ident == KEYS_PRINT) {
    result_ = KEYS_PRINT;
    if (!guide_services().mShowTextReport("Keyboard Layout", text_, kFont))
      app_commands().mAlert(ALERT_ALERT, "Keyboard Layout",
                            "The keyboard layout cannot be printed: no report window is available.",
                            panel_ ? panel_->window : nullptr);
    return true;
  }
  return false;
}

int KeyboardLayoutPanel::mRun() {
  // -1 stands for "still running"; the idents and the 0 of a close are never negative.
  result_ = -1;
  while (result_ < 0 && panel_ && panel_->window) {
    PanelEvent e{};
    int t = skel_next_event(panel_->window, &e, 0);
    // -2 from the event call ends the run like a close.
    if (t == -2) {
      result_ = 0;
      break;
    }
    // Events of other windows were served on the way; the panel's own go
    // through its handlers, the scrolling above the panel's.
    if (t >= 0 && e.window == panel_->window) skel_dispatch_event(panel_->window, &e);
  }
  return result_ < 0 ? 0 : result_;
}

// A second request while the panel is open does nothing. The panel object lives on the stack, so
// its destructor closes the panel on each way out.
int skel_show_keyboard_layout() {
  if (KeyboardLayoutPanel::mOpen()) return 0;
  KeyboardLayoutPanel k;
  if (k.mShow() != 0) return 0;
  k.mRun();
  return 0;
}

int skel_cmd_keyboard_layout(CommandRecord*) { return skel_show_keyboard_layout(); }
