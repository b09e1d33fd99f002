// Two small gels made an experiment of two open gels, windows to show them
// on the headless screen, and a canvas whose pixels are gel units, for the
// tests of the match display tools, overlays and comparisons.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"
#include "matching/tests/gel_pair_experiment.h"
#include "matching/match_symbols.h"
#include "matching/spot_match_list.h"
#include "shell/preferences.h"
#include "testing/panel_fixture.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/services/command_services.h"

namespace mdtest {

struct AlertLog : CommandServices {
  std::vector<std::string> texts;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    texts.push_back(std::string(message ? message : "") + (detail ? std::string(" / ") + detail : ""));
  }
};

// Whether a pixel is drawn in a colour tag: its colour, or (text edges are
// blended with the black background) that colour darkened.
inline bool ink_is(plat::Rgb p, int tag) {
  plat::Rgb c = wtest::tagColor(tag);
  if (p == c) return true;
  int pm = std::max({int(p.r), int(p.g), int(p.b)}), cm = std::max({int(c.r), int(c.g), int(c.b)});
  if (pm == 0 || cm == 0 || pm * 100 < cm * 15 || pm > cm) return false;
  auto near = [&](int pv, int cv) { return std::abs(pv - cv * pm / cm) <= 12; };
  return near(p.r, c.r) && near(p.g, c.g) && near(p.b, c.b);
}
// The pixels of a colour tag within r of (x, y) on a canvas.
inline int ink_near(const wtest::Canvas& c, int tag, int x, int y, int r) {
  int n = 0;
  for (int yy = y - r; yy <= y + r; ++yy)
    for (int xx = x - r; xx <= x + r; ++xx) n += ink_is(c.at(xx, yy), tag);
  return n;
}
inline int ink_count(const wtest::Canvas& c, int tag) { return ink_near(c, tag, c.width / 2, c.height / 2, std::max(c.width, c.height)); }

class MatchDisplayTest : public PanelTest {
 protected:
  static constexpr std::size_t kPool = 104857600;
  static constexpr int kWidth = 400, kHeight = 300;

  void SetUp() override {
    PanelTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    app_set_commands(&alerts);
    saved_prefs_ = user_preferences().gel;
    user_preferences().gel.highlight_matches = true;
    user_preferences().gel.show_landmark_symbol = true;
    canvas = std::make_unique<wtest::Canvas>(kWidth, kHeight);
    vgi_clear(canvas->g, TAG_FIXED_BLACK);
  }
  void TearDown() override {
    pairs_.clear();
    gels_.clear();
    canvas.reset();
    user_preferences().gel = saved_prefs_;
    app_set_commands(nullptr);
    PanelTest::TearDown();
    qvm_shutdown();
  }

  // A gel of the given spots in a kWidth x kHeight frame, with its x order.
  GelSpots* gel(const std::vector<gvmatch::TestSpot>& spots, const char* name, float width = kWidth,
                float height = kHeight) {
    GelSpotsPtr g(gsp_create());
    EXPECT_GE(g->mAllocSpotArrays(int(spots.size()), 0), int(spots.size()));
    g->totspots = int16_t(spots.size());
    g->fstx = g->fsty = 0;
    g->lasx = width;
    g->lasy = height;
    g->xinc = g->yinc = 1;
    g->gim_nxpix = uint32_t(width);
    g->gim_nypix = uint32_t(height);
    snprintf(g->name, sizeof g->name, "%s", name);
    for (size_t i = 0; i < spots.size(); ++i) {
      const gvmatch::TestSpot& s = spots[i];
      g->xcrd[i] = g->orig_xcrd[i] = s.x;
      g->ycrd[i] = g->orig_ycrd[i] = s.y;
      g->xsig[i] = s.xsig;
      g->ysig[i] = s.ysig;
      g->hgt[i] = s.hgt;
      g->set[i] = s.set;
    }
    gsp_build_xindex(g.get());
    gels_.push_back(std::move(g));
    return gels_.back().get();
  }
  GelPairExperiment* pair(GelSpots* master, GelSpots* member, const char* name) {
    pairs_.push_back(std::make_unique<GelPairExperiment>(master, member, name));
    pairs_.back()->mInstall();
    return pairs_.back().get();
  }
  void clear() { vgi_clear(canvas->g, TAG_FIXED_BLACK); }
  int ink(int tag, float x, float y, int r = 8) const { return ink_near(*canvas, tag, int(x), int(y), r); }
  Imgbox all() const { return {{0, 0}, {kWidth - 1, kHeight - 1}}; }

  AlertLog alerts;
  std::unique_ptr<wtest::Canvas> canvas;

 private:
  TempDir scratch_{"match_display"};
  std::vector<GelSpotsPtr> gels_;
  std::vector<std::unique_ptr<GelPairExperiment>> pairs_;
  GelDisplayPrefs saved_prefs_{};
};

}  // namespace mdtest
