// Gel spots for the detection's tests: made on a headless window layer
// (the edits show the busy cursor), with the alerts they raise collected.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/services/command_services.h"

namespace dettest {

struct AlertLog : CommandServices {
  std::vector<std::string> texts;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    texts.push_back(std::string(message ? message : "") + (detail ? std::string(" / ") + detail : ""));
  }
};

// The smallest pool the memory manager accepts.
constexpr std::size_t kDetTestPool = 104857600;

class GelSpotsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kDetTestPool, dir_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    app_set_commands(&alerts);
  }
  void TearDown() override {
    app_set_commands(nullptr);
    qvm_shutdown();
    WindowTest::TearDown();
  }

  // Gel spots with room for capacity spots (at least 500) and n of them in
  // use, in a frame of 0..1000 with a pixel step of 1.
  static GelSpotsPtr make_spots(int n, int capacity = 0) {
    GelSpotsPtr gs(gsp_create());
    EXPECT_NE(gs, nullptr);
    EXPECT_GE(gs->mAllocSpotArrays(std::max(n, capacity), 0), n);
    gs->totspots = int16_t(n);
    gs->fstx = gs->fsty = 0;
    gs->lasx = gs->lasy = 1000;
    gs->xinc = gs->yinc = 1;
    return gs;
  }

  static void place(GelSpots* gs, int i, float x, float y, float sig = 2, float height = 10,
                    uint32_t set = GSP_VALID) {
    gs->xcrd[i] = gs->orig_xcrd[i] = x;
    gs->ycrd[i] = gs->orig_ycrd[i] = y;
    gs->xsig[i] = gs->ysig[i] = sig;
    gs->hgt[i] = height;
    gs->bstdpm[i] = float(M_PI * sig * sig * height);
    gs->set[i] = set;
  }

  // n random valid spots in the frame, seeded.
  static GelSpotsPtr random_spots(int n, unsigned seed, float lo = 0, float hi = 1000) {
    GelSpotsPtr gs = make_spots(n);
    gs->fstx = gs->fsty = lo;
    gs->lasx = gs->lasy = hi;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(lo, hi);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int i = 0; i < n; ++i)
      place(gs.get(), i, at(rng), at(rng), 2, 10, kind(rng) == 0 ? GSP_CANCELLED : GSP_VALID);
    return gs;
  }

  AlertLog alerts;

 private:
  TempDir dir_;
};

}  // namespace dettest
