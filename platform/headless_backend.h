// The headless backend's record. Internal to platform/; tests use headless.h.
#pragma once
#include <deque>
#include <functional>
#include <vector>

#include "platform/backend.h"
#include "platform/headless.h"

namespace plat {

// Holds the state behind the headless functions: the virtual clock, the script of input closures,
// the beep count and the message box records. The message loop drives it through wait() and
// poll(), while tests fill it through push() and the setters.
class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(Size screen) : screen_(screen) {}
  const char* name() const override { return "headless"; }
  Size screenSize() const override { return screen_; }
  Rect workArea() const override { return {0, 0, screen_.width, screen_.height}; }
  uint64_t now() override { return clock_; }
  void sleep(uint32_t ms) override {
    // Time that passes may bring a timer due, so the run of empty polls starts over.
    clock_ += ms;
    emptyPolls_ = 0;
  }
  void wait(std::optional<uint64_t> deadline) override;
  bool poll() override;
  void beep() override { ++beeps_; }

  void setScreen(Size s) { screen_ = s; }
  // Leaves the empty-poll count alone, unlike sleep().
  void advance(uint32_t ms) { clock_ += ms; }
  void setLimit(uint32_t ms) { limit_ = ms; }
  void push(std::function<void()> item) { script_.push_back(std::move(item)); }
  size_t pending() const { return script_.size(); }
  int beeps() const { return beeps_; }
  // Feeds in the next scripted item; false when there is none.
  bool feed();

  bool interactiveBoxes = false;
  std::deque<int> boxAnswers;
  std::vector<headless::MessageBoxRecord> boxes;

 private:
  [[noreturn]] void starve(const std::string& why);

  Size screen_;
  uint64_t clock_ = 0;
  // The clock when the last item was fed; wait() accepts deadlines up to limit_ past it.
  uint64_t lastInput_ = 0;
  uint64_t limit_ = 10 * 60 * 1000;
  uint64_t emptyPolls_ = 0;
  std::deque<std::function<void()>> script_;
  int beeps_ = 0;
};

}  // namespace plat
