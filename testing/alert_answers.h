// Answers the toolkit's alerts on the headless screen: each scripted answer
// waits until the alert's modal run has started (input served while its
// window settles would be polled away), notes what the alert says and
// clicks the button of the given index.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panels/alert_panel.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "platform/window.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"

namespace alert_answers {

// The buttons of a Yes/No question.
constexpr int YES = 0, NO = 1;

// What the answered alerts said: the message, and "\n" and the detail
// when there is one.
inline std::vector<std::string>& shown() {
  static std::vector<std::string> texts;
  return texts;
}

inline pnl* top_panel() {
  pnl* found = nullptr;
  for (pnl* p : panel_live_panels())
    if (p->window && p->window->win) found = p;
  return found;
}

// Scripts the answer to the next alert; call it before what asks.
inline void answer_next(int button_index) {
  constexpr int kMaxWaits = 500;
  int depth = gfx_cursor_depth();
  auto wait = std::make_shared<std::function<void()>>();
  auto tries = std::make_shared<int>(0);
  *wait = [depth, button_index, wait, tries] {
    pnl* p = top_panel();
    if (gfx_cursor_depth() <= depth || !p || !pnl_find(p, ALERT_ID_MESSAGE)) {
      if (++*tries > kMaxWaits) {
        *wait = nullptr;
        ADD_FAILURE() << "no alert came";
        return;
      }
      plat::headless::pause(10);
      plat::headless::call(*wait);
      return;
    }
    *wait = nullptr;  // no cycle keeps it; nothing of it is touched after this
    std::string text;
    if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) text = m->text ? m->text : "";
    if (pel* d = pnl_find(p, ALERT_ID_DETAIL); d && d->text && *d->text) text += std::string("\n") + d->text;
    shown().push_back(text);
    pel* button = pnl_find(p, ALERT_ID_FIRST_BUTTON + button_index);
    if (!button) {
      ADD_FAILURE() << "the alert \"" << text << "\" has no button " << button_index;
      plat::headless::key(plat::vk::Escape);
      return;
    }
    const Imgbox& s = p->window->win->screen_box;
    int hs = plat::screenSize().height;
    int x = s.first.x + (button->rect.first.x + button->rect.last.x) / 2;
    int y = s.first.y + (button->rect.first.y + button->rect.last.y) / 2;
    plat::headless::click({x, hs - y - 1});
  };
  plat::headless::call(*wait);
}

}  // namespace alert_answers
