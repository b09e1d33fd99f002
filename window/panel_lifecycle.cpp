/*
 * Runs a panel from opening to closing: it lays out the elements, creates the window and turns
 * window events into control events. Those wait in a small queue inside the panel, filled by
 * panel_handle_event through panel_push_event. A panel with a callback gets them from
 * panel_sync_dispatch after each window event; one without a callback is driven by panel_run,
 * which returns with one entry in frame 0. panel_open must come before panel_run, and panel_close
 * frees the panel itself.
 */
#include "window/panel_lifecycle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/debug_log.h"
#include "platform/window.h"
#include "window/command_services.h"
#include "window/command_table.h"
#include "window/event_routing.h"
#include "window/fonts.h"
#include "window/gvrwin.h"
#include "window/icon_table.h"
#include "window/panel_drawing.h"
#include "window/panel_event.h"
#include "window/text.h"
#include "window/window_types.h"

namespace {

// panel_drawing.cpp defines the same bit to choose face colours; the values must agree.
constexpr uint32_t PNL_INACTIVE = 0x20;
// Set by panel_open when it makes the window modal, so that panel_close undoes this only where it
// was done.
constexpr uint32_t PNL_HOLDS_MODAL = 0x40;

// The size an element needs, and the rectangles of a container's rows.
void measure(pel* e, int* w, int* h) {
  int font = pel::mGetFont(e);
  int text_w = e->text && *e->text ? static_cast<int>(gfx_text_width(font, e->text) + 0.5) : 0;
  const IconImage* icon = e->image[0] > 0 ? icon_image(e->image[0]) : nullptr;
  int icon_w = icon ? icon->width + (text_w ? 2 : 0) : 0;
  int icon_h = icon ? icon->height : 0;
  // The padding counts twice in the width and once in the height: a button with a text 40 pixels
  // wide and no icon becomes at least 56 wide.
  int pad = e->kind == PEL_BUTTON || e->kind == PEL_TEXT_INPUT || e->kind == PEL_TEXT_FIELD ? 8 : 2;
  *w = std::max(e->width, text_w + icon_w + 2 * pad);
  *h = std::max(e->height, std::max(gfx_font_height(font), icon_h) + pad);
  // An input field is made wide enough for its number of visible characters, measured by the digit
  // 8.
  if (e->kind == PEL_TEXT_INPUT && e->visible > 0)
    *w = std::max(*w, static_cast<int>(gfx_text_width(font, "8") * e->visible) + 2 * pad);
}

void layout_container(pel* frame, int x0, int top, int* out_w, int* out_h);

void element_size(pel* e, int* w, int* h) {
  if (pel::mIsContainer(e)) {
    // A container's size is found by laying it out at the origin. The rectangles this gives its
    // children are provisional; layout_container places them again once the position is known.
    layout_container(e, 0, 0, w, h);
  } else {
    measure(e, w, h);
  }
}

// Places the children of a frame below its top-left corner (x0, top), y up.
void layout_container(pel* frame, int x0, int top, int* out_w, int* out_h) {
  // For example, one 50 by 20 child without margins at (0, 0) gets x 4 to 53 and y -23 to -4; the
  // frame then needs 58 by 28, which is 4 pixels of space on every side.
  int y = top;
  int widest = 0;
  int i = 0;
  while (i < frame->child_count) {
    int row = frame->children[i]->row;
    int x = x0 + 4;
    int tallest = 0;
    int j = i;
    // A row is a run of neighbouring children with the same row number; the same number further on
    // starts another row.
    for (; j < frame->child_count && frame->children[j]->row == row; ++j) {
      pel* c = frame->children[j];
      // Hidden children take no space and keep their old rectangle.
      if (c->state & PEL_INVISIBLE_BITS) continue;
      int w, h;
      element_size(c, &w, &h);
      x += c->margin[0];
      // The margins are used in the order left, right, top, bottom.
      int cy = y - 4 - c->margin[2];
      c->rect = {{x, cy - h + 1}, {x + w - 1, cy}};
      if (pel::mIsContainer(c)) {
        int ww, hh;
        // The second pass over a nested container, now with its real corner.
        layout_container(c, x, cy, &ww, &hh);
      }
      // measure takes this stored size as a minimum, so a later layout does not make the element
      // smaller.
      c->width = w, c->height = h;
      x += w + c->margin[1] + 4;
      tallest = std::max(tallest, h + c->margin[2] + c->margin[3]);
    }
    widest = std::max(widest, x - x0);
    y -= tallest + 4;
    i = j;
  }
  *out_w = std::max(widest, 8);
  *out_h = std::max(top - y + 4, 8);
}

// Rectangles are absolute and not relative to the parent, so a shift must reach every descendant.
void move_tree(pel* e, int dx, int dy) {
  e->rect.first.x += dx, e->rect.last.x += dx, e->rect.first.y += dy, e->rect.last.y += dy;
  for (int i = 0; i < e->child_count; ++i) move_tree(e->children[i], dx, dy);
}

int draw_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* p = static_cast<pnl*>(entry->owner);
  if (e->type == PE_REDRAW || e->type == PE_EXPOSE) panel_draw_all(p);
  return HANDLER_GO_ON;
}

// Installed only for panels with a callback. It queues what the event means, then delivers the
// queue.
int event_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* p = static_cast<pnl*>(entry->owner);
  if (e->type == PE_REMOVED) return HANDLER_GO_ON;
  if (panel_handle_event(p, e) == 1 && p->sync) {
    // The type is saved before the callbacks run, and the panel is not used after them, since a
    // callback may close it.
    int type = e->type;
    panel_sync_dispatch(p);
    if (type != PE_CLOSE) fun_run_queue();
  }
  return HANDLER_STOP;
}

bool accepts_text(const pel* e) { return e && e->kind == PEL_TEXT_INPUT; }

void redraw(pnl* p, pel* e) {
  if (p->window && p->window->gc) {
    if (e) panel_draw_pel_generic(p, p->window->gc, e);
    panel_draw_all(p);
  }
}

// The focus itself stays where it is. Return in a panel without a default element is reported as
// CE_TEXT_RETURN, every other case as CE_TEXT_COMMIT.
void commit_focus(pnl* p, bool with_return) {
  pel* f = p->focus;
  if (!f) return;
  bool no_default = p->default_ident < 0;
  panel_push_event(p, with_return && no_default ? CE_TEXT_RETURN : CE_TEXT_COMMIT, nullptr, f->kind,
                   f->ident, 0);
}

// Both edges of a rectangle count as inside. The deepest match is returned, or the container
// itself when no child is hit; disabled elements are found too, so that the caller can beep.
pel* hit_below(pel* e, int x, int y) {
  if (!e || (e->state & PEL_INVISIBLE_BITS)) return nullptr;
  if (x < e->rect.first.x || x > e->rect.last.x || y < e->rect.first.y || y > e->rect.last.y)
    return nullptr;
  for (int i = 0; i < e->child_count; ++i)
    if (pel* h = hit_below(e->children[i], x, y)) return h;
  return e;
}

bool is_action_kind(const pel* e) {
  return e && (e->kind == PEL_BUTTON || e->kind == PEL_CHOICE || e->kind == PEL_LIST_ITEM ||
               e->kind == PEL_BUTTON_WINDOW);
}

// Acts for a key as a click would, without the pressed look; an unknown ident does nothing.
void trigger(pnl* p, int32_t ident, const PanelEvent* e) {
  pel* d = pnl_find(p, ident);
  if (!d) return;
  if (d->state & PEL_DISABLED) {
    app_commands().mBeep();
    return;
  }
  panel_push_event(p, CE_ACTION, e, d->kind, d->ident, 0);
}

}  // namespace

// Lays the tree out downwards from y 0, then lifts it: with a height of 28 the children move up by
// 27, so a child at -23 to -4 ends at 4 to 23 inside a root of 0 to 27.
void panel_layout(pnl* p) {
  int w, h;
  pel* r = p->root;
  layout_container(r, 0, 0, &w, &h);
  // The root's own box runs from (0, 0); its children were placed below y 0.
  for (int i = 0; i < r->child_count; ++i) move_tree(r->children[i], 0, h - 1);
  r->rect = {{0, 0}, {w - 1, h - 1}};
  r->width = w, r->height = h;
}

pel* panel_hit(pnl* p, int x, int y) { return p ? hit_below(p->root, x, y) : nullptr; }

void panel_set_title(pnl* p, const char* text) {
  if (!p) return;
  // The old title is freed before the new text is copied, so text must not point into the old
  // title.
  std::free(p->title);
  p->title = text ? ::strdup(text) : nullptr;
}

int panel_open(pnl* p, panel_sync_callback callback, void* data, uint32_t flags) {
  if (!p) return -1;
  p->sync = callback;
  p->sync_data = data;
  p->open_flags = flags | 0x4000000;
  if (!p->title) panel_set_title(p, app_commands().mProductName());
  // The default mark is set before the first drawing, which shows it as a frame.
  if (pel* d = pnl_find(p, p->default_ident)) d->state |= PEL_DEFAULT;
  panel_layout(p);
  plat::Size screen = plat::screenSize();
  int w = p->root->width, h = p->root->height;
  // Centres the window: a panel 200 wide on a screen 1000 wide covers x 400 to 599.
  Imgbox box{{(screen.width - w) / 2, (screen.height - h) / 2},
             {(screen.width - w) / 2 + w - 1, (screen.height - h) / 2 + h - 1}};
  // One common bit is enough: PNL_OPEN_PLAIN (0x8) lies within 0xe8 and gives a modal dialog,
  // PNL_OPEN_MODELESS (0x2) does not.
  int type = (flags & PNL_OPEN_RUN_MODES) ? WT_MODAL_DIALOG : WT_MODELESS_DIALOG;
  p->window = new Gvrwin(p->title, &box, 0x1, type);
  if (!p->window->win) {
    // On failure only the window object is deleted; the panel still belongs to the caller.
    delete p->window;
    p->window = nullptr;
    return -1;
  }
  p->window->mAddDrawHandler(draw_handler, p, 0);
  // With a callback the panel lives on window events. Without one the window may become modal, and
  // the caller is expected to fetch entries through panel_run.
  if (callback) {
    p->window->mPushEventHandler(event_handler, p, 0);
  } else if ((flags & PNL_OPEN_RUN_MODES) && !(flags & 0x10000)) {
    skel_modal_window(p->window, true, true);
    p->state |= PNL_HOLDS_MODAL;
  }
  p->window->mShowHide(true);
  panel_draw_all(p);
  return 0;
}

int panel_open_modeless(pnl* p, panel_sync_callback callback, void* data) {
  return panel_open(p, callback, data, PNL_OPEN_MODELESS);
}

int panel_open_plain(pnl* p) { return panel_open(p, nullptr, nullptr, PNL_OPEN_PLAIN); }

void panel_close(pnl* p) {
  if (!p) return;
  if (p->window) {
    // The handlers hold the panel as their owner, so they are removed before the window and the
    // panel go. This test mirrors the one in panel_open, so sync must not be cleared or set in
    // between.
    if (p->sync) p->window->mRemoveEventHandler(event_handler, p);
    if (p->state & PNL_HOLDS_MODAL) {
      skel_end_modal(p->window);
      skel_modal_window(p->window, false, false);
    }
    p->window->mRemoveDrawHandler(draw_handler, p);
    delete p->window;
    p->window = nullptr;
  }
  pnl_free(p);
}

// Returns 1 when the entry was queued and 0 when it was dropped because the queue is full.
int panel_push_event(pnl* p, int32_t kind, const PanelEvent* e, int32_t value, int32_t ident,
                     int32_t extra) {
  if (!p) return 0;
  if (p->queue_count >= PANEL_QUEUE_SIZE) {
    dbg_printf("%s(): The panel event queue is full.\n", dbg_default_tag);
    dbg_printf("%s(): panel event stack is full.\n", dbg_default_tag);
    return 0;
  }
  // The newest entry sits in frame 2; older ones move down.
  std::memmove(&p->frames[3], &p->frames[2], sizeof(ControlEvent) * static_cast<std::size_t>(p->queue_count));
  // Entries made without a window event carry -1 as their button.
  p->frames[2] = {ident, kind, value, static_cast<int16_t>(e ? e->button : -1), 0, 0, extra};
  if (e && kind == 14) p->frames[2].width = e->width, p->frames[2].height = e->height;
  ++p->queue_count;
  return 1;
}

// Moves the oldest entry to frame 0, where the reader finds it. With three entries waiting in
// frames 2 to 4, frame 4 is taken. The frames array therefore needs PANEL_QUEUE_SIZE + 2 places.
static bool take_oldest(pnl* p) {
  if (p->queue_count == 0) return false;
  p->frames[0] = p->frames[1 + p->queue_count];
  --p->queue_count;
  return true;
}

// Delivers entries, oldest first, until the queue is empty, including those the callback adds
// meanwhile. Answer 1 stops at once and leaves the panel untouched, so a callback that closed the
// panel must return it. Answer 4 discards the remaining entries; 2, 3 and 5 are remembered, and
// the last of them is the result.
int panel_sync_dispatch(pnl* p) {
  int result = 0;
  while (p && p->sync && take_oldest(p)) {
    int r = p->sync(p, p->sync_data);
    if (r == 1) return 1;
    if (r == 4) {
      while (take_oldest(p)) {
      }
      break;
    }
    if (r == 2 || r == 3 || r == 5) result = r;
  }
  return result;
}

int panel_send_quit(pnl* p, int32_t exit_code) {
  if (!p) return -1;
  panel_push_event(p, CE_QUIT, nullptr, 0, -1, exit_code);
  // Without a callback the entry stays in the queue, where panel_run finds it.
  if (p->sync) return panel_sync_dispatch(p);
  dbg_printf("%s(): unable to send quit event to sync panel.\n", dbg_default_tag);
  return 0;
}

int panel_handle_event(pnl* p, PanelEvent* e) {
  if (!p || !e) return 0;
  // The count shows at the end whether anything was queued; event_handler dispatches only if so.
  int before = p->queue_count;
  switch (e->type) {
    case PE_CLOSE:
      // The text is committed before the quit entry, so the reader learns of the last input first.
      commit_focus(p, false);
      panel_push_event(p, CE_QUIT, e, 0, -1, 0);
      return 1;
    case PE_MENU_COMMAND:
      if (e->function_code == 7540 || e->function_code == 134) {
        panel_push_event(p, CE_QUIT, e, 0, -1, 0);
        return 1;
      }
      return 0;
    case PE_ACTIVATE:
      // The bit must change before the redraw, which takes the face colours from it.
      p->state &= ~PNL_INACTIVE;
      redraw(p, nullptr);
      panel_push_event(p, CE_ACTIVE, e, 0, -1, 0);
      return 1;
    case PE_DEACTIVATE:
      p->state |= PNL_INACTIVE;
      redraw(p, nullptr);
      panel_push_event(p, CE_INACTIVE, e, 0, -1, 0);
      return 1;
    case PE_BUTTON_PRESS: {
      pel* h = panel_hit(p, e->x, e->y);
      if (!h) return 0;
      if (h->state & PEL_DISABLED) {
        app_commands().mBeep();
        return 0;
      }
      if (accepts_text(h)) {
        // Moving the focus to another field commits the one that is left.
        if (p->focus && p->focus != h) commit_focus(p, false);
        p->focus = h;
        if (e->mIsRightButton()) panel_push_event(p, CE_RIGHT_PRESS, e, h->kind, h->ident, 0);
        redraw(p, h);
      } else if (is_action_kind(h)) {
        // A press only arms the element; the action follows on release.
        p->pressed = h;
        h->state |= PEL_PRESSED;
        redraw(p, h);
        if (e->mIsRightButton()) panel_push_event(p, CE_RIGHT_PRESS, e, h->kind, h->ident, 0);
      }
      break;
    }
    case PE_BUTTON_RELEASE: {
      pel* pressed = p->pressed;
      // Cleared first, so a release without an armed element ends here.
      p->pressed = nullptr;
      if (!pressed) return 0;
      pressed->state &= ~PEL_PRESSED;
      pel* h = panel_hit(p, e->x, e->y);
      // Releasing the pointer elsewhere cancels the click, and the right button does not trigger
      // an action.
      if (h == pressed && !e->mIsRightButton()) {
        // Toggled before the action is queued, so the reader already sees the new state.
        if (pressed->state & PEL_TOGGLE_LOOK) pressed->state ^= PEL_ON;
        p->current = pressed;
        panel_push_event(p, CE_ACTION, e, pressed->kind, pressed->ident, 0);
      }
      redraw(p, pressed);
      break;
    }
    case PE_KEY_PRESS: {
      uint32_t k = e->keysym;
      if (k == 0xFF1B) {  // Escape
        if (p->cancel_ident >= 0 && pnl_find(p, p->cancel_ident))
          trigger(p, p->cancel_ident, e);
        else if (p->focus)
          panel_push_event(p, CE_TEXT_ESCAPE, e, p->focus->kind, p->focus->ident, 0);
        else
          panel_push_event(p, CE_ESCAPE, e, 0, -1, 0);
      } else if (k == 0xFF0D || k == 0xFF8D) {  // Return
        // The field is committed before the default element acts, so its text arrives first:
        // CE_TEXT_COMMIT, then CE_ACTION.
        if (p->focus) commit_focus(p, true);
        if (p->default_ident >= 0) trigger(p, p->default_ident, e);
        else if (!p->focus) app_commands().mBeep();
      } else if (p->focus && e->text_length > 0) {
        std::string t = p->focus->text ? p->focus->text : "";
        unsigned char c = static_cast<unsigned char>(e->text[0]);
        if (k == 0xFF08) {
          if (!t.empty()) t.pop_back();
        } else if (c >= 32) {
          t += static_cast<char>(c);
          // The entry is queued before the text is set, but it is read only after this method
          // returns, when the field already holds the new character.
          if (p->focus->extra_flags & 0x100)
            panel_push_event(p, CE_CHARACTER, e, p->focus->kind, p->focus->ident, c);
        }
        p->focus->mSetText(t.c_str());
        redraw(p, p->focus);
      } else if (!p->focus) {
        app_commands().mBeep();
      }
      break;
    }
    default:
      return 0;
  }
  return p->queue_count > before ? 1 : 0;
}

int panel_run(pnl* p, int /*mode*/) {
  if (!p || !p->window) return -1;
  // Entries already waiting end the loop at once, without reading a window event.
  while (p->queue_count == 0) {
    PanelEvent e{};
    int t = skel_next_event(p->window, &e, 2);
    if (t == -2) {
      panel_push_event(p, CE_QUIT, nullptr, 0, -1, 8192);
      break;
    }
    if (t < 0) continue;
    if (!p->window) return -1;
    if (e.window == p->window) {
      panel_handle_event(p, &e);
    } else if (e.type == PE_BUTTON_PRESS || e.type == PE_KEY_PRESS) {
      // Input in another window ends a panel with this option; otherwise it is refused with a
      // beep.
      if (p->options & PNL_OPTION_NON_MODAL) {
        panel_push_event(p, CE_QUIT, &e, 0, -1, 0);
      } else {
        app_commands().mBeep();
        dbg_printf("%s(): event from another window.\n", dbg_default_tag);
      }
    } else if (e.window) {
      // Other events, such as redraws, go to their own windows, which keep working while this loop
      // runs.
      skel_dispatch_event(e.window, &e);
    }
  }
  take_oldest(p);
  return 0;
}

int panel_run_modal(pnl* p) { return panel_run(p, 0); }
