// Workset items shown in windows: a headless screen with the window layer,
// the workset's stand-ins, its services as a start installs them, and a
// large-memory pool for the pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>

#include "foundation/large_memory.h"
#include "testing/window_fixture.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"

namespace wstest {

// The smallest pool the memory manager accepts.
constexpr std::size_t kWindowedPool = 104857600;

class WindowedWorksetTest : public WindowTest, protected WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kWindowedPool, dir_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    ws_install_services();
  }
  void TearDown() override {
    // The windows give their claims back before the items go.
    gfx_close_all_windows();
    for (Gvrwin* w : owned_) delete w;
    owned_.clear();
    gvrwin_run_queued_closes();
    afterWindowsClose();
    uninstall();
    qvm_shutdown();
    image_render_set_services(nullptr);
    image_set_services(nullptr);
    workset_set_services(nullptr);
    WindowTest::TearDown();
  }
  // What a test frees once no window shows it any more.
  virtual void afterWindowsClose() {}

  Scratch dir_;
};

}  // namespace wstest
