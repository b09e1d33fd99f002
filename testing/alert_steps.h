// Answers for panels that run modally on the headless screen (alerts,
// prompts, query panels): each answer is a step that waits until the run
// takes events, since input served while the panel's window settles would
// be polled away. A run that never starts fails the test instead of
// waiting on.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "panels/alert_panel.h"
#include "platform/headless.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_scrolling.h"
#include "window/windows/window_events.h"
#include "testing/window_fixture.h"

namespace atest {

// The panel on top: a popup that came up over the window running modally
// on top (it runs its own loop without joining the modal windows), else
// that window's panel, else the one whose window came up last.
inline pnl* top_panel() {
  gfxwin* modal = gfx_modal_top();
  pnl* found = nullptr;
  pnl* modalPanel = nullptr;
  for (pnl* p : panel_live_panels()) {
    if (!p->window || !p->window->win) continue;
    if (modal && p->window->win == modal) {
      modalPanel = p;
      continue;
    }
    if (modalPanel && (p->options & PNL_OPTION_NON_MODAL)) return p;
    found = p;
  }
  return modalPanel ? modalPanel : found;
}

// Whether the top panel is an alert: its message and its first button (a
// dialog's own idents may take the message's number).
inline bool alert_on_top() {
  pnl* p = top_panel();
  if (!p) return false;
  // A tool's frames may take those numbers too (a titled frame as the
  // message, a frame as the first button): an alert's are a label and a
  // button.
  // (A login panel has a label and a button there too, but a text field
  // where an alert has its message's frame.)
  const pel* frame = pnl_find(p, ALERT_ID_MESSAGE_FRAME);
  const pel* message = pnl_find(p, ALERT_ID_MESSAGE);
  const pel* button = pnl_find(p, ALERT_ID_FIRST_BUTTON);
  return frame && frame->kind == PEL_FRAME && message && message->kind == PEL_LABEL && button &&
         button->kind == PEL_BUTTON;
}

constexpr int kMaxWaits = 500;

// A step waiting for its moment. The queued call holds it, and nothing in it
// holds itself: a step still waiting when the run ends goes with the queue.
struct WaitingStep {
  std::function<bool()> ready;
  std::function<void()> step;
  int tries = 0;
  int max_tries = kMaxWaits;
};

inline void try_step(const std::shared_ptr<WaitingStep>& waiting) {
  if (!waiting->ready()) {
    if (++waiting->tries > waiting->max_tries) {
      ADD_FAILURE() << "the step's moment never came";
      return;
    }
    plat::headless::pause(10);
    plat::headless::call([waiting] { try_step(waiting); });
    return;
  }
  std::function<void()> run = std::move(waiting->step);
  waiting->ready = nullptr;
  run();
}

// Runs the step once ready() holds, looking again every 10 ms of the
// headless clock; a wait that never ends fails the test. A moment that
// comes after long waits of the program (a cutter's moves) may be given
// more looks.
inline void when(std::function<bool()> ready, std::function<void()> step, int max_waits = kMaxWaits) {
  auto waiting = std::make_shared<WaitingStep>(WaitingStep{std::move(ready), std::move(step), 0, max_waits});
  plat::headless::call([waiting] { try_step(waiting); });
}

// Runs the step once a modal run has started (it pushes its cursor as it
// starts).
inline void once_running(std::function<void()> step) {
  int depth = gfx_cursor_depth();
  when([depth] { return gfx_cursor_depth() > depth && top_panel(); }, std::move(step));
}

inline void key_once_running(int vk) {
  once_running([vk] { plat::headless::key(vk); });
}

// The screen point of an element's middle in the panel, scrolled into
// view first as a user would in a panel larger than the screen.
inline plat::Point middle_in(pnl* p, int32_t ident) {
  pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!e) return {-1, -1};
  panel_scroll_into_view(p, e);
  return window_screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                             (e->rect.first.y + e->rect.last.y) / 2);
}
// The screen point of an element's middle in the top panel.
inline plat::Point middle_of(int32_t ident) { return middle_in(top_panel(), ident); }

// Once the panel is up: clicks the element, then the next step.
inline void click_then(int32_t ident, std::function<void()> next = nullptr) {
  once_running([ident, next] {
    plat::headless::click(middle_of(ident));
    if (next) next();
  });
}

// The ident of the top panel's first element that shows the text; -1 when
// none does.
inline int32_t ident_showing(const char* text) {
  pnl* p = top_panel();
  if (!p) return -1;
  for (pel* e : p->mAllPels())
    if (e->text && std::strcmp(e->text, text) == 0) return e->ident;
  return -1;
}

// Once the panel is up: clicks the element that shows the text.
inline void click_text_then(const char* text, std::function<void()> next = nullptr) {
  once_running([text, next] {
    int32_t ident = ident_showing(text);
    EXPECT_GE(ident, 0) << "nothing shows " << text;
    plat::headless::click(middle_of(ident));
    if (next) next();
  });
}

// What an alert showed, noted before its answer is scripted.
struct Shown {
  std::string title, message, detail;
  int icon = -1;
  int32_t default_ident = -1;
  std::vector<std::string> buttons;
};
inline void note_then(Shown* out, std::function<void()> answer) {
  once_running([out, answer] {
    pnl* p = top_panel();
    ASSERT_NE(p, nullptr);
    out->title = p->title.value_or("");
    if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) out->message = m->text ? m->text : "";
    if (pel* d = pnl_find(p, ALERT_ID_DETAIL)) out->detail = d->text ? d->text : "";
    if (pel* i = pnl_find(p, ALERT_ID_ICON)) out->icon = i->image[0];
    for (int k = 0; k < ALERT_MAX_BUTTONS; ++k)
      if (pel* b = pnl_find(p, ALERT_ID_FIRST_BUTTON + k); b && b->text) out->buttons.push_back(b->text);
    out->default_ident = p->default_ident;
    answer();
  });
}

}  // namespace atest
