// A focus run driven as a user drives it: a camera of the stage scene in
// the test's process, whose polls give the test its turn between passes to
// type into the panel, toggle the search or press Done.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutters/camera_control.h"
#include "cutters/camera_focus_panel.h"
#include "foundation/large_memory.h"
#include "testing/cutter_scene.h"
#include "testing/panel_run.h"
#include "testing/scene_camera.h"
#include "testing/temp_dir.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace cutter_test {

// The smallest pool the large memory manager accepts: the images live there.
inline constexpr std::size_t kFocusImagePool = 104857600;

class FocusRun {
 public:
  void start_memory() {
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kFocusImagePool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  }
  void stop_memory() {
    control_.reset();
    qvm_shutdown();
  }
  // A control over a camera of the scene whose sensor is 1600 x 1200.
  CCameraControl& make() {
    gvtest::CutterScene scene;
    scene.bias = 0;
    scene.falloff = 0;
    auto camera = std::make_unique<gvtest::SceneCamera>(scene);
    camera_ = camera.get();
    camera_->polls_exposing = 0;
    camera_->on_poll = [this] {
      // The first poll of each exposure.
      const size_t pass = camera_->exposures.size();
      if (pass == seen_) return;
      seen_ = pass;
      if (pass <= steps_.size() && steps_[pass - 1]) steps_[pass - 1](panel());
    };
    control_ = std::make_unique<CCameraControl>(std::move(camera), false);
    return *control_;
  }
  // What the user does during pass n (from 1), before its image arrives.
  void during_pass(size_t n, std::function<void(CCameraFocusPanel&)> step) {
    if (steps_.size() < n) steps_.resize(n);
    steps_[n - 1] = std::move(step);
  }
  bool run(uint16_t target, uint32_t longest) {
    seen_ = 0;
    return control_->mFocus(target, longest);
  }
  CCameraFocusPanel& panel() { return *control_->mGetFocusPanel(); }

  static void press(CCameraFocusPanel& p, int32_t ident) { ptest::deliver(p.mGetRecord(), CE_ACTION, ident); }
  static void toggle(CCameraFocusPanel& p, int32_t ident, bool on) {
    p.mSetChecked(ident, on);
    ptest::deliver(p.mGetRecord(), CE_ACTION, ident);
  }
  static void type(CCameraFocusPanel& p, int32_t ident, const char* text) {
    pel* input = panel_find_pel(p.mGetRecord(), ident);
    ASSERT_NE(input, nullptr);
    input->mSetText(text);
    ptest::deliver(p.mGetRecord(), CE_TEXT_RETURN, ident);
  }
  static std::string text(CCameraFocusPanel& p, int32_t ident) {
    const pel* e = panel_find_pel(p.mGetRecord(), ident);
    return e && e->text ? e->text : "";
  }

  TempDir pool_{"focus"};
  gvtest::SceneCamera* camera_ = nullptr;
  std::unique_ptr<CCameraControl> control_;
  std::vector<std::function<void(CCameraFocusPanel&)>> steps_;
  size_t seen_ = 0;
};

}  // namespace cutter_test
