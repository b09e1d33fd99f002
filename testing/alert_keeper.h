// Answers every alert of a run on the headless screen with its buttons in
// turn (the first once the list is used up) and keeps what each said, so
// that nothing of the run waits on a panel nobody sees.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panels/alert_panel.h"
#include "platform/headless.h"
#include "testing/alert_steps.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_desc.h"

namespace akeep {

struct AlertKeeper {
  // The buttons pressed, in turn; the first button once they are used up.
  std::vector<int> answers;
  std::vector<std::string> shown;
  bool stopped = false;
  pnl* answered = nullptr;
};
inline void keep_answering(std::shared_ptr<AlertKeeper> keeper) {
  if (keeper->stopped) return;
  pnl* p = atest::top_panel();
  if (atest::alert_on_top() && p != keeper->answered && gfx_cursor_depth() > 0) {
    std::string text;
    if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) text = m->text ? m->text : "";
    if (pel* d = pnl_find(p, ALERT_ID_DETAIL); d && d->text && *d->text) text += std::string("\n") + d->text;
    keeper->shown.push_back(text);
    keeper->answered = p;
    int button = 0;
    if (!keeper->answers.empty()) {
      button = keeper->answers.front();
      keeper->answers.erase(keeper->answers.begin());
    }
    plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
  }
  if (p != keeper->answered) keeper->answered = nullptr;
  plat::headless::pause(10);
  plat::headless::call([keeper] { keep_answering(keeper); });
}

// The run is over and no alert may have come.
inline void stop_expecting_none(AlertKeeper& keeper) {
  keeper.stopped = true;
  std::string all;
  for (const std::string& text : keeper.shown) all += text + "\n";
  if (!keeper.shown.empty()) ADD_FAILURE() << all;
}

}  // namespace akeep
