// Scripted answers to panels that run modally on the headless screen. Input
// served while a panel's window settles is polled away there, so each step
// waits until the modal run takes events (the run pushes its cursor as it
// starts); a run that never starts fails the test instead of waiting on.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "platform/headless.h"
#include "platform/window.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"

namespace modal_steps {

// The panel whose window came up last.
inline pnl* top() {
  pnl* found = nullptr;
  for (pnl* p : panel_live_panels())
    if (p->window && p->window->win) found = p;
  return found;
}

constexpr int kMaxWaits = 500;

// Runs the step once ready() holds, looking again every 10 ms of the
// headless clock; a wait that never ends fails the test.
inline void when(std::function<bool()> ready, std::function<void()> step) {
  auto wait = std::make_shared<std::function<void()>>();
  auto tries = std::make_shared<int>(0);
  *wait = [ready, step, wait, tries] {
    if (!ready()) {
      if (++*tries > kMaxWaits) {
        *wait = nullptr;
        ADD_FAILURE() << "the step's moment never came";
        return;
      }
      plat::headless::pause(10);
      plat::headless::call(*wait);
      return;
    }
    std::function<void()> run = step;
    *wait = nullptr;  // no cycle keeps it; nothing of it is touched after this
    run();
  };
  plat::headless::call(*wait);
}

inline void once_running(std::function<void()> step) {
  int depth = gfx_cursor_depth();
  when([depth] { return gfx_cursor_depth() > depth && top(); }, std::move(step));
}

inline void key_once_running(int vk) {
  once_running([vk] { plat::headless::key(vk); });
}

// The screen point of an element's middle in the top panel.
inline plat::Point middle_of(int32_t ident) {
  pnl* p = top();
  pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!e) return {-1, -1};
  // Window points count y up, the screen's y down.
  const int hs = plat::screenSize().height;
  const Imgloc& origin = p->window->win->screen_box.first;
  return {origin.x + (e->rect.first.x + e->rect.last.x) / 2,
          hs - (origin.y + (e->rect.first.y + e->rect.last.y) / 2) - 1};
}

// The ident of the top panel's first element that shows the text; -1 when
// none does.
inline int32_t ident_showing(const char* text) {
  pnl* p = top();
  if (!p) return -1;
  for (pel* e : p->mAllPels())
    if (e->text && std::strcmp(e->text, text) == 0) return e->ident;
  return -1;
}

// Once the top panel runs: clicks the element, then the next step.
inline void click_then(int32_t ident, std::function<void()> next = nullptr) {
  once_running([ident, next] {
    plat::headless::click(middle_of(ident));
    if (next) next();
  });
}

// Once the top panel runs: clicks the element that shows the text.
inline void click_text_then(const char* text, std::function<void()> next = nullptr) {
  once_running([text, next] {
    int32_t ident = ident_showing(text);
    EXPECT_GE(ident, 0) << "nothing shows " << text;
    plat::headless::click(middle_of(ident));
    if (next) next();
  });
}

}  // namespace modal_steps
