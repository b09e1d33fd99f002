// Answers every alert the headless screen shows for a while after it is
// armed, noting what
// each said, with the answer a function gives for its text: for tests whose
// tools may or may not speak (an information alert after an update).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panels/alert_panel.h"
#include "platform/headless.h"
#include "testing/alert_steps.h"
#include "window/panels/panel_desc.h"

namespace alert_sink {

struct State {
  bool on = false;
  int budget = 0;
  std::vector<std::string> texts;
  std::function<int(const std::string&)> answer;
};

// Looks this many times (10 ms of the headless clock apart) after the last
// alert, so that a test that waits for the input to run out ends.
constexpr int kLooks = 300;

inline void poll(const std::shared_ptr<State>& s) {
  if (!s->on || --s->budget < 0) return;
  if (gfx_cursor_depth() > 0 && atest::alert_on_top()) {
    s->budget = kLooks;
    pnl* p = atest::top_panel();
    std::string text;
    if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) text = m->text ? m->text : "";
    if (pel* d = pnl_find(p, ALERT_ID_DETAIL); d && d->text && *d->text) text += std::string("\n") + d->text;
    s->texts.push_back(text);
    const int index = s->answer ? s->answer(text) : 0;
    if (pnl_find(p, ALERT_ID_FIRST_BUTTON + index)) plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + index));
    else plat::headless::key(plat::vk::Escape);
  }
  plat::headless::pause(10);
  plat::headless::call([s] { poll(s); });
}

class Sink {
 public:
  // Arms the sink again for kLooks looks.
  void mStart() {
    const bool running = m_state->on && m_state->budget > 0;
    m_state->on = true;
    m_state->budget = kLooks;
    if (!running) plat::headless::call([s = m_state] { poll(s); });
  }
  void mStop() { m_state->on = false; }
  void mAnswer(std::function<int(const std::string&)> f) { m_state->answer = std::move(f); }
  const std::vector<std::string>& mTexts() const { return m_state->texts; }
  void mClear() { m_state->texts.clear(); }

 private:
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace alert_sink
