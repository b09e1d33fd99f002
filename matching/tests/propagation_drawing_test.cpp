// Propagation from one pair draws the symbols of its new matches in the
// two gels' windows, where those spots are in view.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"
#include "matching/propagation_matcher.h"
#include "matching/spot_match_list.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"

namespace {

using gvmatch::TestGel;
using gvmatch::TestSpot;

constexpr int kPdtSide = 200;

class PropagationDrawing : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(104857600, scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    manager = std::make_unique<SpotMatchListManager>(10);
  }
  void TearDown() override {
    manager.reset();
    qvm_shutdown();
    WindowTest::TearDown();
  }
  // A window showing the gel units from (x0, y0), one unit a pixel.
  Gvrwin* gelWindow(int screenX, float x0, float y0) {
    Gvrwin* w = window(screenX, 100, screenX + kPdtSide - 1, 100 + kPdtSide - 1);
    crd_system units;
    units.origin_x = x0, units.origin_y = y0;
    units.size_x = units.size_y = units.inverse_x = units.inverse_y = 1;
    vgi_set_view(w->gc, nullptr, &units);
    vgi_clear(w->gc, TAG_FIXED_BLACK);
    return w;
  }
  // The window pixels of the symbol colour, as a box (first x -1: none).
  static Imgbox symbolBox(Gvrwin* w) {
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const plat::Rgb colour = wtest::tagColor(PropagationMatcher::kSymbolTag);
    Imgbox b{{-1, -1}, {-1, -1}};
    for (int y = 0; y < kPdtSide; ++y)
      for (int x = 0; x < kPdtSide; ++x) {
        if (!(s.pixel(x, kPdtSide - 1 - y, *gfx_palette()) == colour)) continue;
        if (b.first.x < 0) b = {{x, y}, {x, y}};
        b.first.x = std::min(b.first.x, x), b.last.x = std::max(b.last.x, x);
        b.first.y = std::min(b.first.y, y), b.last.y = std::max(b.last.y, y);
      }
    return b;
  }

  TempDir scratch{"prop_draw"};
  std::unique_ptr<SpotMatchListManager> manager;
};

TEST_F(PropagationDrawing, NewMatchesAreMarkedInBothWindowsWhereInView) {
  // The seed at (500, 500) and one spot beside it; gel B is gel A moved by
  // (20, 10). Window A shows gel A from (400, 400), window B gel B from
  // (900, 900): the new match is in view of A only.
  std::vector<TestSpot> ga = {{500, 500}, {540, 520}};
  std::vector<TestSpot> gb = ga;
  for (TestSpot& s : gb) s.x += 20, s.y += 10;
  TestGel a(ga), b(gb);
  Gvrwin* windowA = gelWindow(50, 400, 400);
  Gvrwin* windowB = gelWindow(300, 900, 900);
  SpotMatchList& list = *manager->mGetList(1, 2, SPOT_MATCH_LIST_CREATE);
  list.mSetMatch(0, 0, SPOT_MATCH_MANUAL, 0);
  PropagationMatcher matcher(nullptr);
  ASSERT_EQ(matcher.mPropagateFrom(&list, a.indexed(), 0, b.indexed(), 0, windowA, windowB), 1);
  const Imgbox drawn = symbolBox(windowA);
  ASSERT_GE(drawn.first.x, 0) << "no symbol in window A";
  // Around the spot's pixel (140, 120), a character's size.
  EXPECT_NEAR((drawn.first.x + drawn.last.x) / 2.0, 140, 6) << drawn.first.x << ".." << drawn.last.x;
  EXPECT_NEAR((drawn.first.y + drawn.last.y) / 2.0, 120, 6) << drawn.first.y << ".." << drawn.last.y;
  EXPECT_LT(drawn.last.x - drawn.first.x, 20);
  EXPECT_LT(symbolBox(windowB).first.x, 0) << "a symbol out of view in window B";

  // Window B in view of gel B's spot (560, 530) at pixel (60, 30).
  list.mClearMatch(1);
  Gvrwin* nearB = gelWindow(550, 500, 500);
  vgi_clear(windowA->gc, TAG_FIXED_BLACK);
  ASSERT_EQ(matcher.mPropagateFrom(&list, a.get(), 0, b.get(), 0, windowA, nearB), 1);
  const Imgbox inB = symbolBox(nearB);
  ASSERT_GE(inB.first.x, 0) << "no symbol in window B";
  EXPECT_NEAR((inB.first.x + inB.last.x) / 2.0, 60, 6) << inB.first.x << ".." << inB.last.x;
  EXPECT_NEAR((inB.first.y + inB.last.y) / 2.0, 30, 6) << inB.first.y << ".." << inB.last.y;
  // Window A, cleared before, shows the symbol again at the same place.
  EXPECT_EQ(symbolBox(windowA).first.x, drawn.first.x);
  EXPECT_EQ(symbolBox(windowA).last.y, drawn.last.y);
}

}  // namespace
