// A user answering a modal panel that the code under test runs on a real X
// server: a thread of the test's own, with its own connection to the server
// (testing/x11_driver.h), waits for the panel's window by its title, keeps
// a shot of it, takes an optional step of its own (what the user puts right
// before answering: nothing of the program's), and clicks a point of the
// window's client area. The point comes from a twin of the panel that the
// test lays out on its own thread before the run (ModalAnswer::sOffsetOf).
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/surface.h"
#include "testing/alert_steps.h"
#include "testing/x11_driver.h"
#include "window/panels/panel_desc.h"

namespace gvtest {

class ModalAnswer {
 public:
  static constexpr double kWindowWaitSeconds = 30;
  static constexpr int kSettleMs = 300;

  struct Offset {
    int x = -1, y = -1;
  };

  // Where the element's middle lies in the client area of the panel's
  // window, the panel shown (modeless) under its title.
  static Offset sOffsetOf(X11Driver& driver, pnl* panel, int32_t ident, const std::string& title) {
    const plat::Point at = atest::middle_in(panel, ident);
    const std::optional<ScreenWindow> w = driver.window(title);
    if (!w) return {};
    return {at.x - w->box.x, at.y - w->box.y};
  }

  ModalAnswer(const std::string& display, std::string title, Offset at, std::function<void()> before_click = nullptr)
      : title_(std::move(title)),
        at_(at),
        before_(std::move(before_click)),
        thread_([this, display] { answer(display); }) {}
  ~ModalAnswer() { join(); }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // After join: whether the window came and was clicked, and its shot then.
  bool answered() const { return answered_; }
  const plat::Surface& shot() const { return shot_; }
  const ScreenBox& box() const { return box_; }

 private:
  void answer(const std::string& display) {
    X11Driver driver(display);
    if (!driver.ok()) return;
    const std::optional<ScreenWindow> w = driver.waitForWindow(title_, kWindowWaitSeconds);
    if (!w) return;
    driver.settle(kSettleMs);
    box_ = driver.whereIs(*w);
    shot_ = driver.windowPixels(*w);
    if (before_) before_();
    driver.click(box_.x + at_.x, box_.y + at_.y);
    driver.settle();
    answered_ = true;
  }

  std::string title_;
  Offset at_;
  std::function<void()> before_;
  plat::Surface shot_;
  ScreenBox box_;
  bool answered_ = false;
  std::thread thread_;
};

// A user answering a run of modal panels of one title in turn, as
// ModalAnswer answers one: each window waited for, its shot kept, the
// optional step taken (with the answer's index), the point clicked, and
// the window waited out before the next. The points are known before the
// run; answered() counts the windows clicked. With sizes, only a window of
// the title whose client area has the size of the same index counts (other
// panels of the same title, a progress panel say, come and go unanswered).
class ModalAnswers {
 public:
  static constexpr double kWindowGoneSeconds = 10;

  ModalAnswers(const std::string& display, std::string title, std::vector<ModalAnswer::Offset> at,
               std::function<void(std::size_t)> before_click = nullptr, std::vector<ScreenBox> sizes = {},
               double wait_seconds = ModalAnswer::kWindowWaitSeconds)
      : title_(std::move(title)),
        wait_seconds_(wait_seconds),
        at_(std::move(at)),
        before_(std::move(before_click)),
        sizes_(std::move(sizes)),
        thread_([this, display] { answer(display); }) {}
  ~ModalAnswers() { join(); }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // After join: how many windows came and were clicked, and their shots.
  std::size_t answered() const { return shots_.size(); }
  const std::vector<plat::Surface>& shots() const { return shots_; }

 private:
  void answer(const std::string& display) {
    X11Driver driver(display);
    if (!driver.ok()) return;
    for (std::size_t i = 0; i < at_.size(); ++i) {
      std::optional<ScreenWindow> w;
      if (i < sizes_.size()) {
        waitFor(
            [&] {
              for (const ScreenWindow& s : driver.windows())
                if (s.title == title_ && s.box.width == sizes_[i].width && s.box.height == sizes_[i].height) w = s;
              return w.has_value();
            },
            wait_seconds_);
      } else {
        w = driver.waitForWindow(title_, wait_seconds_);
      }
      if (!w) return;
      driver.settle(ModalAnswer::kSettleMs);
      const ScreenBox box = driver.whereIs(*w);
      plat::Surface shot = driver.windowPixels(*w);
      if (before_) before_(i);
      driver.click(box.x + at_[i].x, box.y + at_[i].y);
      shots_.push_back(std::move(shot));
      if (!waitFor(
              [&] {
                for (const ScreenWindow& s : driver.windows())
                  if (s.id == w->id) return false;
                return true;
              },
              kWindowGoneSeconds))
        return;
    }
  }

  std::string title_;
  double wait_seconds_;
  std::vector<ModalAnswer::Offset> at_;
  std::function<void(std::size_t)> before_;
  std::vector<ScreenBox> sizes_;
  std::vector<plat::Surface> shots_;
  std::thread thread_;
};

}  // namespace gvtest
