// Answers the toolkit's alerts on the headless screen: each scripted answer
// waits until an alert's modal run has started (input served while its
// window settles would be polled away), notes what the alert says and
// clicks the button of the given index.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/alert_panel.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "testing/alert_steps.h"
#include "window/panels/panel_desc.h"

namespace alert_answers {

// The buttons of a Yes/No question.
constexpr int YES = 0, NO = 1;

// What the answered alerts said: the message, and "\n" and the detail
// when there is one.
inline std::vector<std::string>& shown() {
  static std::vector<std::string> texts;
  return texts;
}

// The icons of the answered alerts, in the same order.
inline std::vector<int>& shown_icons() {
  static std::vector<int> icons;
  return icons;
}

// The message of the alert on top, "" when none is.
inline std::string message_on_top() {
  pnl* p = atest::alert_on_top() ? atest::top_panel() : nullptr;
  pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
  return m && m->text ? m->text : "";
}

// Notes what the alert of a panel says, and its icon; returns the text.
inline std::string note_shown(pnl* p) {
  std::string text;
  if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) text = m->text ? m->text : "";
  if (pel* d = pnl_find(p, ALERT_ID_DETAIL); d && d->text && *d->text) text += std::string("\n") + d->text;
  shown().push_back(text);
  const pel* icon = pnl_find(p, ALERT_ID_ICON);
  shown_icons().push_back(icon ? icon->image[0] : ALERT_ICON_NONE);
  return text;
}

// Scripts the answer to the next alert; call it before what asks. With a
// message, the alert answered is the next one whose message begins with
// it (another asked first is left to its own answer).
inline void answer_next(int button_index, const std::string& message = {}) {
  int depth = gfx_cursor_depth();
  atest::when(
      [depth, message] {
        return gfx_cursor_depth() > depth && atest::alert_on_top() &&
               (message.empty() || message_on_top().rfind(message, 0) == 0);
      },
      [button_index] {
        pnl* p = atest::top_panel();
        const std::string text = note_shown(p);
        if (!pnl_find(p, ALERT_ID_FIRST_BUTTON + button_index)) {
          ADD_FAILURE() << "the alert \"" << text << "\" has no button " << button_index;
          plat::headless::key(plat::vk::Escape);
          return;
        }
        plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button_index));
      });
}

// Scripts the answers to alerts that follow one another: each is clicked
// on the first alert whose text (message and detail) differs from the one
// answered before it, so that questions under one message are told apart
// by their details.
inline void answer_in_turn(std::vector<int> buttons, std::string previous = {}, int depth = -1) {
  if (buttons.empty()) return;
  if (depth < 0) depth = gfx_cursor_depth();
  atest::when(
      [depth, previous] {
        if (gfx_cursor_depth() <= depth || !atest::alert_on_top()) return false;
        pnl* p = atest::top_panel();
        pel* m = pnl_find(p, ALERT_ID_MESSAGE);
        pel* d = pnl_find(p, ALERT_ID_DETAIL);
        std::string text = m && m->text ? m->text : "";
        if (d && d->text && *d->text) text += std::string("\n") + d->text;
        return text != previous;
      },
      [buttons, depth] {
        pnl* p = atest::top_panel();
        const std::string text = note_shown(p);
        std::vector<int> rest(buttons.begin() + 1, buttons.end());
        answer_in_turn(rest, text, depth);
        plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + buttons.front()));
      });
}

}  // namespace alert_answers
