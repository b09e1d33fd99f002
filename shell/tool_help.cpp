// The tool help of panel elements: the window layer reports hovers, presses
// and its tooltip timer; each panel runs the tool-help state machine, whose
// tips are small top-level windows beside or above their elements.
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "foundation/debug_log.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "shell/main_header.h"
#include "window/commands/message_line.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"

namespace {

// One panel's tool help: its state, its tip window and text, the element
// whose help text is showing.
struct TipRecord {
  // The record has no destructor that deletes the window, so whoever drops a record calls
  // tiph_delete_window first.
  ToolHelpState tip;
  Gvrwin* window = nullptr;  // owned; nulled when the window goes first
  std::string text;
  pel* current_help = nullptr;
};

// Records come and go with the tips, while the help output idents are kept apart so that they
// outlast a panel's return to rest. A map keeps its nodes in place as others come and go, which
// the draw handler relies on: it holds a record's address.
struct ToolHelpModule {
  std::map<const pnl*, TipRecord> panels;
  std::map<const pnl*, int32_t> help_outputs;
};
ToolHelpModule g_tool_help;

TipRecord& tiph_record(pnl* p) { return g_tool_help.panels[p]; }

// Looks without creating, unlike tiph_record, so that a mere query leaves no record behind.
TipRecord* tiph_find(const pnl* p) {
  auto it = g_tool_help.panels.find(p);
  return it == g_tool_help.panels.end() ? nullptr : &it->second;
}

// The field is cleared before the delete, so a PE_REMOVED arriving meanwhile finds no window of
// the record to match.
void tiph_delete_window(TipRecord& r) {
  Gvrwin* w = r.window;
  r.window = nullptr;
  delete w;
}

// Carries out what the state machine decides for one panel. Timers need the native window's
// handle, and without one these calls do nothing.
class PanelTipActions : public TipActions {
 public:
  explicit PanelTipActions(pnl* p) : p_(p) {}
  bool mShow() override { return tip_show(p_); }
  void mHide() override { tip_hide(p_); }
  void mStartTimer(uint32_t id, uint32_t milliseconds) override {
    if (p_->window && p_->window->win && p_->window->win->handle)
      plat::setTimer(p_->window->win->handle, id, milliseconds);
  }
  void mStopTimer(uint32_t id) override {
    if (p_->window && p_->window->win && p_->window->win->handle) plat::killTimer(p_->window->win->handle, id);
  }

 private:
  pnl* p_;
};

// Runs one event through the panel's state machine, creating the record if needed. The record may
// be erased on return, so callers must look it up again instead of keeping a pointer or reference
// across this call.
void tiph_event(pnl* p, int event) {
  TipRecord& r = tiph_record(p);
  PanelTipActions actions(p);
  tip_event(&r.tip, &actions, event);
  // A panel at rest keeps nothing.
  if (r.tip.state == TIP_IDLE && !r.window && !r.current_help) g_tool_help.panels.erase(p);
}

bool tiph_has_text(const pel* e) { return e && e->message && *e->message && !pel::mIsContainer(e); }

// The state is copied out before any event because the record may be erased by one.
void tiph_hover(pnl* p, pel* e) {
  if (!p) return;
  TipRecord* r = tiph_find(p);
  int state = r ? r->tip.state : TIP_IDLE;
  if (!tiph_has_text(e)) {
    // Between elements a shown tip goes, and the next one still comes at
    // once.
    p->tooltip_pel = nullptr;
    if (state == TIP_SHOWN) tiph_event(p, TIP_EVENT_PRESS);
    else if (state == TIP_WAITING) tiph_event(p, TIP_EVENT_STOP);
    return;
  }
  // Set before the events, since tip_show takes its element from here.
  p->tooltip_pel = e;
  if (state == TIP_SHOWN) tiph_event(p, TIP_EVENT_PRESS);
  tiph_event(p, TIP_EVENT_HOVER);
  // Comes after the events, because hiding the old tip clears the help text. The help text does
  // not wait for the tip's timer.
  panel_show_help_text(p, e);
}

// A press or release only passes through the state machine, while other events also forget the
// hovered element and drop the whole record.
void tiph_cancel(pnl* p, int event_type) {
  if (!p || !tiph_find(p)) return;
  // A release belongs to its press.
  bool press = event_type == PE_BUTTON_PRESS || event_type == PE_BUTTON_RELEASE;
  tiph_event(p, press ? TIP_EVENT_PRESS : TIP_EVENT_STOP);
  if (!press) {
    p->tooltip_pel = nullptr;
    // Looked up afresh, since the event may have erased the record. It survives when current_help
    // is still set, for example.
    if (TipRecord* r = tiph_find(p)) {
      tiph_delete_window(*r);
      r->current_help = nullptr;
    }
    g_tool_help.panels.erase(p);
  }
}

void tiph_timer(pnl* p) {
  // A timer message arriving after the record is gone is ignored and creates nothing.
  if (p && tiph_find(p)) tiph_event(p, TIP_EVENT_TIMER);
}

// The element's box on the screen (y up).
Imgbox tiph_screen_box(const pnl* p, const pel* e) {
  // The caller has checked that the panel has a window. A window at (100, 200) and an element
  // corner at (10, 20) give (110, 220).
  const Imgbox& w = p->window->win->screen_box;
  return {{w.first.x + e->rect.first.x, w.first.y + e->rect.first.y},
          {w.first.x + e->rect.last.x, w.first.y + e->rect.last.y}};
}

}  // namespace

// Builds the tip window for the hovered element. It returns false when there is no window, or the
// element is missing, hidden or without text.
bool tip_show(pnl* p) {
  if (!p || !p->window || !p->window->win) return false;
  pel* e = p->tooltip_pel;
  if (!e || !pel_is_visible(e) || !tiph_has_text(e)) return false;
  TipRecord& r = tiph_record(p);
  tiph_delete_window(r);
  r.text = e->message;
  // Adding 0.5 before the cast rounds to the nearest pixel: 41.6 becomes 42, 41.4 becomes 41.
  int width = static_cast<int>(gfx_text_width(TIP_FONT, e->message) + 0.5) + TIP_PADDING;
  int height = gfx_font_height(TIP_FONT) + TIP_PADDING;
  plat::Size screen = plat::screenSize();
  Imgbox at = tiph_screen_box(p, e);
  int x = 0, y = 0;  // the tip's lower-left corner
  // Beside the element the tip goes right, or left if it would cross the screen's edge. It is
  // centred vertically: an element from y 100 to 120 and a height of 16 give 110 - 8 = 102.
  if (p->open_flags & TIP_BESIDE_FLAG) {
    x = at.last.x + TIP_SIDE_GAP;
    if (x + width > screen.width) x = at.first.x - TIP_SIDE_GAP - width;
    y = (at.first.y + at.last.y) / 2 - height / 2;
  } else {
    // Above the element the tip is shifted left to fit the screen's width, and goes below when
    // there is no room on top.
    x = std::min(at.first.x, screen.width - width);
    y = at.last.y + TIP_ABOVE_GAP;
    if (y + height > screen.height) y = at.first.y - TIP_BELOW_GAP - height;
  }
  x = std::max(0, x);
  // The inner max keeps the upper limit from going below 0 for a tip taller than the screen, as
  // std::clamp requires ordered limits.
  y = std::clamp(y, 0, std::max(0, screen.height - height));
  Imgbox box{{x, y}, {x + width - 1, y + height - 1}};
  // The unique_ptr deletes the window on the early return; after that the record owns it.
  auto window = std::make_unique<Gvrwin>("", &box, TIP_WINDOW_FLAGS, TIP_WINDOW_TYPE);
  if (!window->win) return false;
  window->mAddDrawHandler(&tip_draw_handler, &r, 0);
  r.window = window.release();
  r.window->mRedrawHandlers();
  return true;
}

// Leaves the record in place, because the state machine calls this while still working on the
// state inside it.
void tip_hide(pnl* p) {
  if (!p) return;
  if (TipRecord* r = tiph_find(p)) tiph_delete_window(*r);
  panel_show_help_text(p, nullptr);
}

void tip_start_timer(pnl* p, double seconds) {
  if (!p) return;
  TipRecord& r = tiph_record(p);
  PanelTipActions(p).mStartTimer(TIP_TIMER_ID, tip_interval_ms(seconds));
  r.tip.timer_running = true;
}

void tip_stop_timer(pnl* p) {
  TipRecord* r = tiph_find(p);
  if (!r || !r->tip.timer_running) return;
  PanelTipActions(p).mStopTimer(TIP_TIMER_ID);
  r->tip.timer_running = false;
}

int tip_draw_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* r = entry ? static_cast<TipRecord*>(entry->owner) : nullptr;
  if (!event || !r) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    // Closed with every window at shutdown: the record must not delete it.
    if (r->window == event->window) r->window = nullptr;
    return HANDLER_GO_ON;
  }
  if ((event->type != PE_REDRAW && event->type != PE_EXPOSE) || !event->gc) return HANDLER_GO_ON;
  vgc* g = event->gc;
  vgi_clear(g, TIP_BACKGROUND_COLOUR);
  vgi_set_font(g, TIP_FONT, 0, 0);
  vgc_color saved = vgi_set_color(g, TIP_FRAME_COLOUR);
  const Imgbox& b = g->drawable_box;
  vgi_rect(g, b.first.x, b.first.y, b.last.x, b.last.y);
  // y up: the text's line sits its spacing below the top.
  vgi_text(g, 2, b.last.y - (g->font.line_spacing + 2) + g->font.descent, r->text.c_str());
  vgi_restore_color(g, saved);
  return HANDLER_GO_ON;
}

// Null for a panel without a record. The pointer is valid only until the record is erased, so it
// should not be kept across events.
const ToolHelpState* tip_state(const pnl* p) {
  const TipRecord* r = tiph_find(p);
  return r ? &r->tip : nullptr;
}

Gvrwin* tip_window(const pnl* p) {
  const TipRecord* r = tiph_find(p);
  return r ? r->window : nullptr;
}

void panel_set_help_output(pnl* p, int32_t ident) {
  if (!p) return;
  if (ident) g_tool_help.help_outputs[p] = ident;
  else g_tool_help.help_outputs.erase(p);
}

// Shows an element's help in the panel's output element, if one is set, and on the message line. A
// null element or an empty message clears them instead.
void panel_show_help_text(pnl* p, pel* e) {
  if (!p) return;
  TipRecord* r = tiph_find(p);
  // Help already showing is not written again, and an element flagged for no help leaves the
  // present text standing.
  if (e && ((e->state & TIP_NO_HELP_FLAGS) || (r && r->current_help == e))) return;
  pel* output = nullptr;
  auto it = g_tool_help.help_outputs.find(p);
  if (it != g_tool_help.help_outputs.end()) {
    output = panel_find_pel(p, it->second);
    if (!output || output->kind != TIP_TEXT_OUTPUT_KIND) {
      dbg_printf("%s(): help_disp_ident is not TextOutput.\n", "panel_show_help_text");
      output = nullptr;
    }
  }
  if (e && e->message && *e->message) {
    if (output) output->mSetText(e->message);
    skel_msg(e->message);
    // A set current_help also keeps tiph_event from erasing the record.
    tiph_record(p).current_help = e;
  } else {
    if (output) output->mSetText("");
    // The message line is cleared only if this panel's help was put there, so other messages stay.
    if (r && r->current_help) {
      skel_clear_msg();
      r->current_help = nullptr;
    }
  }
  if (output) panel_redraw_pel(p, output);
}

void tip_install_hooks(bool on) {
  PanelTooltipHooks& h = panel_tooltip_hooks();
  if (on) {
    h = {&tiph_hover, &tiph_cancel, &tiph_timer};
    return;
  }
  h = {};
  // Without the hooks nothing would end the tips still shown.
  for (auto& [panel, record] : g_tool_help.panels) tiph_delete_window(record);
  // Emptied only after the windows are deleted, as the records hold the pointers to them. The help
  // outputs go too, so panels must set them again after the hooks are reinstalled.
  g_tool_help = ToolHelpModule{};
}
