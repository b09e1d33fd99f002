// Rubber bands, moved and reshaped boxes and rubber lines driven by scripted
// pointer input on the headless screen: the window's pixels come back
// exactly, and the tools' results for clicks, drags, square drags and
// Escape; the line map's blocks; the world-coordinate forms; the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/input.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/keysyms.h"
#include "window/commands/message_line.h"
#include "window/images/interactive_drawing.h"

namespace {

// Fixture for the pointer-driven tools. Each test first queues the pointer and key steps, then
// calls the tool, which consumes them while it runs; scripting after the call would be too late.
// The picture taken in SetUp() is the reference that every later pixel check compares with, so a
// test must not draw on the window for good.
class RubberBand : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    w = window(100, 100, 299, 249);
    g = w->gc;
    ASSERT_NE(g, nullptr);
    // A busy picture, so that a band that restores the wrong pixels shows.
    for (int x = 0; x < g->pixel_width; x += 3) {
      // x advances by 3, so x % 4 runs 0, 3, 2, 1 and neighbouring stripes differ in colour. A
      // band put back a few columns off therefore changes pixels.
      vgi_set_color(g, TAG_FIXED_RED + x % 4);
      vgi_fill_rect(g, x, 0, x + 2, g->pixel_height - 1);
    }
    vgi_set_color(g, TAG_FIXED_BLACK);
    // The stripes look the same in every row; the diagonal makes rows differ too, so a vertical
    // slip in restoring shows as well.
    vgi_line(g, 0, 0, g->pixel_width - 1, g->pixel_height - 1);
    settle();
    // Taken only after settle(), so that the drawing above has reached the window before it
    // becomes the reference.
    before = plat::headless::windowPixels(w->win->handle);
  }
  // Converts from the window's own pixels, the coordinates in which the tools take and return
  // points, to the screen coordinates that the scripted pointer needs.
  plat::Point at(int x, int y) const { return screen_point(w, x, y); }
  // Presses at the start (so the tool starts with the button held) and
  // scripts the rest of the drag.
  void press(int x, int y) {
    plat::headless::move(at(x, y));
    plat::headless::press(at(x, y));
    // The press has to be handled before the tool is called, otherwise the tool would not find the
    // button already held.
    settle();
  }
  bool unchanged() const { return same(plat::headless::windowPixels(w->win->handle)); }
  bool same(const plat::Surface& now) const {
    // The size is compared first because std::equal reads as many bytes from before as now has.
    return now.byteSize() == before.byteSize() &&
           std::equal(now.bits(), now.bits() + now.byteSize(), before.bits());
  }
  // Presses at the start, moves through the points, optionally presses
  // Escape, and releases at the last point; a step can look at the window
  // after the first move.
  void script(Imgloc start, const std::vector<Imgloc>& moves, bool escape,
              std::function<void()> mid = nullptr) {
    press(start.x, start.y);
    for (std::size_t i = 0; i < moves.size(); ++i) {
      plat::headless::move(at(moves[i].x, moves[i].y));
      // mid runs while the tool is inside its drag, so it sees the band on the window. With no
      // moves it never runs, and the release falls on the start point.
      if (i == 0 && mid) plat::headless::call(mid);
    }
    if (escape) plat::headless::key(0x1B);
    Imgloc last = moves.empty() ? start : moves.back();
    plat::headless::release(at(last.x, last.y));
  }
  // Pixels that differ from the picture before.
  std::vector<Imgloc> changed(const plat::Surface& now) const {
    std::vector<Imgloc> out;
    // Surface rows count from the top while Imgloc counts from the bottom, hence the flip: in a
    // window 150 pixels high, row 0 becomes y = 149.
    for (int y = 0; y < now.height(); ++y)
      for (int x = 0; x < now.width(); ++x)
        if (now.pixel(x, y, plat::defaultPalette()) != before.pixel(x, y, plat::defaultPalette()))
          out.push_back({x, now.height() - 1 - y});
    return out;
  }
  Gvrwin* w = nullptr;
  vgc* g = nullptr;
  plat::Surface before;
};

TEST_F(RubberBand, ADragGivesItsBoxAndLeavesThePixelsAsTheyWere) {
  press(20, 30);
  bool sawBand = false;
  plat::headless::move(at(60, 50));
  plat::headless::move(at(90, 110));
  plat::headless::call([&] {
    // Mid-drag the band is on the window in the band colour.
    plat::Surface mid = plat::headless::windowPixels(w->win->handle);
    // The flag starts out false, so the check after the call also fails if this step was never
    // reached during the drag.
    sawBand = !std::equal(mid.bits(), mid.bits() + mid.byteSize(), before.bits());
  });
  plat::headless::move(at(80, 100));
  plat::headless::release(at(80, 100));
  Imgbox box;
  EXPECT_EQ(vgi_rubber_band(w, g, &box, {20, 30}, 0, false), 0);
  EXPECT_TRUE(sawBand);
  EXPECT_EQ(box.first.x, 20);
  EXPECT_EQ(box.first.y, 30);
  EXPECT_EQ(box.last.x, 80);
  EXPECT_EQ(box.last.y, 100);
  settle();
  EXPECT_TRUE(unchanged());
}

// One drag for vgi_rubber_band. The result is 0 for a usable box, -2 for a click without movement,
// and -1 for a box that ends too small or for Escape.
struct BandCase {
  const char* name;
  std::vector<Imgloc> moves;  // after the press at (50, 50); released at the last
  bool square;
  bool escape;
  int result;
  Imgbox box;
};

TEST_F(RubberBand, ClicksShrinksSquaresAndEscape) {
  // In a square drag the larger movement sets both sides: (+30, +5) from (50, 50) gives (80, 80),
  // and (-5, -30) gives (20, 20). The box comes back with its lower-left corner first, whichever
  // way the drag went. Shrinking back to 50..52 leaves 3 pixels a side and is refused, though the
  // box is still filled in. A point beyond the window, such as x = 400, is returned as it is and
  // not clipped.
  const BandCase cases[] = {
      {"a click", {{50, 50}}, false, false, -2, {{50, 50}, {50, 50}}},
      {"grows to 20 and back to 3", {{70, 70}, {52, 52}}, false, false, -1, {{50, 50}, {52, 52}}},
      {"square drag by (+30, +5)", {{80, 55}}, true, false, 0, {{50, 50}, {80, 80}}},
      {"square drag by (-5, -30)", {{45, 20}}, true, false, 0, {{20, 20}, {50, 50}}},
      {"a drag up and to the left", {{10, 5}}, false, false, 0, {{10, 5}, {50, 50}}},
      {"escape", {{90, 90}}, false, true, -1, {{50, 50}, {90, 90}}},
      {"past the window's edge", {{400, 60}}, false, false, 0, {{50, 50}, {400, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    press(50, 50);
    for (const Imgloc& p : c.moves) plat::headless::move(at(p.x, p.y));
    if (c.escape) plat::headless::key(0x1B);
    plat::headless::release(at(c.moves.back().x, c.moves.back().y));
    Imgbox box;
    EXPECT_EQ(vgi_rubber_band(w, g, &box, {50, 50}, 0, c.square), c.result);
    // After Escape only the result and the restored pixels are checked, not the box.
    if (!c.escape) {
      EXPECT_EQ(box.first.x, c.box.first.x);
      EXPECT_EQ(box.first.y, c.box.first.y);
      EXPECT_EQ(box.last.x, c.box.last.x);
      EXPECT_EQ(box.last.y, c.box.last.y);
    }
    settle();
    EXPECT_TRUE(unchanged());
  }
}

// A message line that keeps what it is shown.
struct MessageLineOn {
  struct Commands : wtest::FakeCommands {
    bool mMessageLineWindow() override { return true; }
  } commands;
  // Declared after commands, so it is destroyed first and commands is still alive while it goes.
  wtest::CommandFixture fx;
  MessageLineOn() {
    app_set_commands(&commands);
    skel_msg_reset();
    skel_msg_set_available(true);
  }
  ~MessageLineOn() {
    skel_msg_reset();
    skel_msg_set_available(false);
  }
};

TEST_F(RubberBand, RefusedOffScreenAndOutsideTheWindow) {
  // For a bitmap the cursor check answers true and the band is refused all the same, so that
  // refusal does not come from the pointer's position.
  MessageLineOn line;
  wtest::Canvas bitmap(30, 30);
  Imgbox box;
  EXPECT_EQ(vgi_rubber_band(w, bitmap.g, &box, {1, 1}, 0, false), -1);
  EXPECT_TRUE(vgi_cursor_in_active_window(bitmap.g));

  // The pointer seen last in the window; then in another window, left of and
  // below this one, and then above and right of it; then back in.
  Gvrwin* other = window(10, 10, 60, 60);
  Gvrwin* beyond = window(320, 270, 360, 310);
  struct Place {
    Gvrwin* in;
    int x, y;
    bool inside;
  } places[] = {{w, 10, 12, true}, {other, 20, 20, false}, {beyond, 5, 5, false},
                {w, 0, 0, true}, {w, 199, 149, true},
                // Off every window: the window hears only that the pointer left.
                {w, -60, 170, false}, {w, 5, 5, true}, {w, 250, -40, false}};
  for (const Place& at_ : places) {
    SCOPED_TRACE(testing::Message() << at_.x << "," << at_.y << (at_.inside ? " inside" : " outside"));
    plat::headless::move(screen_point(at_.in, at_.x, at_.y));
    settle();
    Imgloc rel;
    ASSERT_EQ(vgi_pointer_in_window(g, &rel), 0);
    // The expected point is relative to w's corner even when the pointer is over another window.
    // For (20, 20) in other, whose corner is at 10 against 100 for w, that is 10 + 20 - 100 = -70
    // on both axes.
    Imgloc want{at_.in->win->screen_box.first.x + at_.x - w->win->screen_box.first.x,
                at_.in->win->screen_box.first.y + at_.y - w->win->screen_box.first.y};
    EXPECT_EQ(rel.x, want.x);
    EXPECT_EQ(rel.y, want.y);
    EXPECT_EQ(vgi_cursor_in_active_window(g), at_.inside);
    if (at_.inside) continue;
    // Clears the text left by the previous place, so the message found below must come from this
    // call.
    skel_clear_msg();
    int beeps = plat::headless::beepCount();
    EXPECT_EQ(vgi_rubber_band(w, g, &box, {1, 1}, 0, false), -1);
    EXPECT_EQ(plat::headless::beepCount(), beeps + 1);
    ASSERT_NE(skel_msg_text(), nullptr);
    EXPECT_STREQ(skel_msg_text(), "Cursor not in active window!");
    // The other tools refuse with a beep alone.
    Imgloc end{50, 50};
    EXPECT_EQ(vgi_rubber_line(w, g, {1, 1}, &end, 0), -1);
    Imgbox moved{{10, 10}, {40, 40}};
    EXPECT_EQ(vgi_move_box(w, g, &moved, 0), -1);
    EXPECT_EQ(moved.first.x, 10);
    // One beep from the band plus one each from the line and the move makes three; only the band
    // also writes a message.
    EXPECT_EQ(plat::headless::beepCount(), beeps + 3);
    EXPECT_TRUE(unchanged());
  }

  // The pointer ended outside the window in the loop above; this brings it back in with the button
  // held, which the position and button checks need.
  press(10, 12);
  Imgloc p;
  ASSERT_EQ(vgi_pointer_pixel(g, &p), 0);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 12);
  EXPECT_EQ(vgi_button_state(g) & 0x100, 0x100u);
  EXPECT_EQ(vgi_pointer_pixel(bitmap.g, &p), -1);
  plat::headless::release(at(10, 12));
  settle();
}

// Compares the coordinates one by one, so a failure names the one that is off. The failure is
// reported from here, so a caller that loops over cases needs a SCOPED_TRACE to tell which one
// failed.
void expectBox(const Imgbox& got, const Imgbox& want) {
  EXPECT_EQ(got.first.x, want.first.x);
  EXPECT_EQ(got.first.y, want.first.y);
  EXPECT_EQ(got.last.x, want.last.x);
  EXPECT_EQ(got.last.y, want.last.y);
}

TEST_F(RubberBand, MovingABoxKeepsItsSizeAndEscapeKeepsItsPlace) {
  Imgbox box{{40, 40}, {70, 60}};
  bool sawBand = false;
  script({50, 50}, {{60, 70}, {80, 90}}, false, [&] {
    // The band's first corner follows the pointer: (40, 40) + (10, 20).
    plat::Surface mid = plat::headless::windowPixels(w->win->handle);
    // The image row y = 60 as a surface row counted from the top: 150 - 1 - 60 = 89.
    int y = mid.height() - 1 - 60;
    sawBand = mid.pixel(50, y, plat::defaultPalette()) == wtest::tagColor(202);
  });
  EXPECT_EQ(vgi_move_box(w, g, &box, 0), 0);
  EXPECT_TRUE(sawBand);
  // Only the pointer's travel counts: from (50, 50) to (80, 90) is (+30, +40), which takes (40,
  // 40) to (70, 80) and (70, 60) to (100, 100).
  expectBox(box, {{70, 80}, {100, 100}});
  settle();
  EXPECT_TRUE(unchanged());

  script({50, 50}, {{90, 90}}, true);
  EXPECT_EQ(vgi_move_box(w, g, &box, 0), -1);
  expectBox(box, {{70, 80}, {100, 100}});
  settle();
  EXPECT_TRUE(unchanged());

  // The layer learns where the pointer is from the window it is over.
  Gvrwin* other = window(600, 100, 699, 199);
  plat::headless::move(screen_point(other, 50, 50));
  settle();
  int beeps = plat::headless::beepCount();
  EXPECT_EQ(vgi_move_box(w, g, &box, 0), -1);
  Imgloc end{1, 1};
  EXPECT_EQ(vgi_rubber_line(w, g, {0, 0}, &end, 0), -1);
  Imgbox shaped = box;
  EXPECT_EQ(vgi_rubber_band_shape(w, g, &shaped, {71, 81}, 0, 0), -1);
  Crdbox real;
  EXPECT_EQ(vgi_rubber_band_world(w, g, &real, {1, 1}, 0), -1);
  // The four refused calls beep once each. The bitmap call below comes after the count and is not
  // part of it.
  EXPECT_EQ(plat::headless::beepCount(), beeps + 4);
  expectBox(shaped, box);
  wtest::Canvas bitmap(30, 30);
  EXPECT_EQ(vgi_move_box(w, bitmap.g, &box, 0), -1);
}

struct ShapeCase {
  const char* name;
  Imgbox box;
  // 0 moves the grabbed sides freely, 1 keeps the box square, and 2 keeps its ratio of width to
  // height.
  int kind;
  Imgloc grab;
  Imgloc to;  // released here, no Escape
  int result;
  Imgbox want;
};

TEST_F(RubberBand, ReshapingByThePartUnderThePointer) {
  const Imgbox sq{{40, 40}, {99, 99}};  // 60 x 60: the sixths are 10 pixels
  // The ratio is 60 / 30 = 2, applied to the distance between the corners, with the larger pointer
  // movement leading. Moving by (+21, +4) takes the right side to 120, a distance of 80, so the
  // top is 40 + 80 / 2 = 80. Moving by (+2, +40) takes the top to 109, a distance of 69, so the
  // right side is 40 + 2 * 69 = 178.
  const Imgbox wide{{40, 40}, {99, 69}};  // 60 x 30
  // The grabbed part moves by the pointer's travel rather than jumping to the pointer: from (42,
  // 42) to (30, 20) is (-12, -22), so the corner (40, 40) goes to (28, 18). A grabbed side ignores
  // travel along itself: the left side dragged by (-22, +20) only changes x to 18. In the 3 x 3
  // box even a grab at the upper-right pixel moves the lower-left corner.
  const ShapeCase cases[] = {
      {"lower-left corner", sq, 0, {42, 42}, {30, 20}, 0, {{28, 18}, {99, 99}}},
      {"upper-left corner", sq, 0, {42, 97}, {50, 120}, 0, {{48, 40}, {99, 122}}},
      {"left side", sq, 0, {42, 70}, {20, 90}, 0, {{18, 40}, {99, 99}}},
      {"lower-right corner", sq, 0, {97, 42}, {120, 30}, 0, {{40, 28}, {122, 99}}},
      {"upper-right corner", sq, 0, {97, 97}, {110, 130}, 0, {{40, 40}, {112, 132}}},
      {"right side", sq, 0, {97, 70}, {130, 10}, 0, {{40, 40}, {132, 99}}},
      {"bottom side", sq, 0, {70, 42}, {10, 20}, 0, {{40, 18}, {99, 99}}},
      {"top side", sq, 0, {70, 97}, {10, 120}, 0, {{40, 40}, {99, 122}}},
      {"the middle moves the box", sq, 0, {70, 70}, {80, 60}, 0, {{50, 30}, {109, 89}}},
      {"square by (+30, +5)", sq, 1, {97, 97}, {127, 102}, 0, {{40, 40}, {129, 129}}},
      {"square to the lower left", sq, 1, {42, 42}, {22, 37}, 0, {{20, 20}, {99, 99}}},
      {"ratio, mostly across", wide, 2, {97, 67}, {118, 71}, 0, {{40, 40}, {120, 80}}},
      {"ratio, mostly up", wide, 2, {97, 67}, {99, 107}, 0, {{40, 40}, {178, 109}}},
      {"a 3 x 3 box moves its lower-left corner", {{50, 50}, {52, 52}}, 0, {52, 52}, {42, 42},
       0, {{40, 40}, {52, 52}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.grab, {c.to}, false);
    Imgbox box = c.box;
    EXPECT_EQ(vgi_rubber_band_shape(w, g, &box, c.grab, 0, c.kind), c.result);
    expectBox(box, c.want);
    settle();
    EXPECT_TRUE(unchanged());
  }
}

TEST_F(RubberBand, ReshapingThatDoesNothingOrIsCancelled) {
  const Imgbox sq{{40, 40}, {99, 99}};
  Imgbox box = sq;
  // A square grabbed at its left side: nothing to do.
  press(42, 70);
  // No release has been scripted yet, so this call and the next must return at once instead of
  // waiting for the drag to end.
  EXPECT_EQ(vgi_rubber_band_shape(w, g, &box, {42, 70}, 0, 1), 0);
  expectBox(box, sq);
  // A ratio of a box without width.
  Imgbox flat{{50, 50}, {40, 60}};
  // Here last.x = 40 lies left of first.x = 50, so there is no positive width to form a ratio
  // from.
  EXPECT_EQ(vgi_rubber_band_shape(w, g, &flat, {45, 55}, 0, 2), -1);
  plat::headless::release(at(42, 70));
  settle();
  script({97, 97}, {{120, 120}}, true);
  EXPECT_EQ(vgi_rubber_band_shape(w, g, &box, {97, 97}, 0, 0), -1);
  expectBox(box, sq);
  settle();
  EXPECT_TRUE(unchanged());
}

TEST_F(RubberBand, ARubberLineFollowsThePointerAndLeavesNoTrace) {
  vgi_set_color(g, TAG_FIXED_WHITE);
  Imgloc end{30, 40};
  std::size_t midChanged = 0;
  script({30, 40}, {{150, 120}, {160, 130}}, false,
         [&] { midChanged = changed(plat::headless::windowPixels(w->win->handle)).size(); });
  // The line is fixed at (20, 20). end goes in as the moving end, where the pointer was pressed,
  // and comes out as the last pointer position.
  EXPECT_EQ(vgi_rubber_line(w, g, {20, 20}, &end, 0), 0);
  // The line spans 131 columns, but changed() does not count a pixel that already had the colour
  // drawn there, so the bound is well below that.
  EXPECT_GT(midChanged, 60u);  // the line from (20, 20) to (150, 120) shows
  EXPECT_EQ(end.x, 160);
  EXPECT_EQ(end.y, 130);
  // The tool must not leave its map of saved blocks attached to the context.
  EXPECT_EQ(g->line_map, nullptr);
  settle();
  EXPECT_TRUE(unchanged());

  // To beyond the window's edge, and cancelled.
  end = {50, 50};
  script({50, 50}, {{400, 60}, {-30, 200}}, false);
  EXPECT_EQ(vgi_rubber_line(w, g, {20, 20}, &end, 0), 0);
  // Like the band, the line returns a point outside the window unclipped.
  EXPECT_EQ(end.x, -30);
  settle();
  EXPECT_TRUE(unchanged());
  end = {50, 50};
  script({50, 50}, {{100, 60}}, true);
  EXPECT_EQ(vgi_rubber_line(w, g, {20, 20}, &end, 0), -1);
  EXPECT_EQ(end.x, 50);
  settle();
  EXPECT_TRUE(unchanged());

  wtest::Canvas bitmap(30, 30);
  EXPECT_EQ(vgi_rubber_line(w, bitmap.g, {1, 1}, &end, 0), -1);
}

// The map is a row of 48 x 48 blocks laid along a line, whose pixels are saved before the line is
// drawn and put back afterwards. Each case runs that cycle of arrange, save, draw and restore, and
// must end on the untouched picture, because the next case compares with the same reference.
TEST_F(RubberBand, LineMapBlocksCoverWhatTheLineDraws) {
  struct Case {
    Imgbox line;
    int count_at_least;
  };
  // The cases cover flat and steep, rising and falling, reversed, single-point and partly outside
  // lines. The last one lies wholly outside the window, so it may need no block at all.
  const Case cases[] = {
      {{{10, 10}, {190, 60}}, 4},    {{{10, 140}, {190, 100}}, 4}, {{{30, 5}, {60, 145}}, 3},
      {{{150, 145}, {100, 2}}, 3},   {{{0, 75}, {199, 75}}, 4},    {{{100, 0}, {100, 149}}, 3},
      {{{0, 0}, {149, 149}}, 3},     {{{-50, -20}, {250, 170}}, 4}, {{{190, 60}, {10, 10}}, 4},
      {{{50, 50}, {50, 50}}, 1},     {{{-100, -100}, {-10, -50}}, 0},
  };
  vgi_linemap* map = vgi_new_linemap(g);
  ASSERT_NE(map, nullptr);
  // Blocks advance by 45 pixels along the line, so they overlap a little. The division is in
  // integers: 22 + 3 = 25.
  EXPECT_EQ(map->capacity, 1000 / 45 + 3);
  vgi_set_color(g, TAG_FIXED_WHITE);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line.first.x << "," << c.line.first.y << " - " << c.line.last.x
                                    << "," << c.line.last.y);
    EXPECT_EQ(vgi_arrange_linemap(g, map, c.line.first.x, c.line.first.y, c.line.last.x, c.line.last.y), 0);
    EXPECT_GE(map->count, c.count_at_least);
    EXPECT_LE(map->count, map->capacity);
    for (int i = 0; i < map->count; ++i) {
      const Imgloc& b = map->blocks[i];
      // Every block must lie wholly within the 200 x 150 window, so its corner can be at most
      // (152, 102); near an edge it has to be pushed inwards.
      EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + 47 <= 199 && b.y + 47 <= 149) << "block " << i;
    }
    vgi_save_linemap(g, map);
    vgi_line(g, c.line.first.x, c.line.first.y, c.line.last.x, c.line.last.y);
    for (const Imgloc& p : changed(plat::headless::windowPixels(w->win->handle))) {
      bool inside = false;
      for (int i = 0; i < map->count && !inside; ++i) {
        const Imgloc& b = map->blocks[i];
        inside = p.x >= b.x && p.x < b.x + 48 && p.y >= b.y && p.y < b.y + 48;
      }
      // A pixel outside the blocks would not be saved, and the line would leave a trace there.
      EXPECT_TRUE(inside) << "pixel " << p.x << "," << p.y;
    }
    vgi_restore_linemap(g, map);
    EXPECT_TRUE(unchanged());
  }
  // The first block of a rising and of a falling line, and the next one
  // from the far column of the first.
  vgi_arrange_linemap(g, map, 10, 10, 190, 60);
  // Column 10 less the margin of 2.
  EXPECT_EQ(map->blocks[0].x, 8);
  EXPECT_EQ(map->blocks[0].y, 8);
  EXPECT_EQ(map->blocks[1].x, 53);  // column 55, less the margin
  // Adding 90, half of the divisor 180, rounds to nearest: 2340 / 180 = 13, so the row is 23 and
  // the block starts at 21.
  EXPECT_EQ(map->blocks[1].y, 21);  // row 10 + (45 * 50 + 90) / 180, less the margin
  vgi_arrange_linemap(g, map, 10, 140, 190, 100);
  EXPECT_EQ(map->blocks[0].x, 8);
  // On a falling line the margin lies above the start: the block's top row is 140 + 2 = 142, so
  // its lowest is 142 - 47 = 95.
  EXPECT_EQ(map->blocks[0].y, 95);

  wtest::DebugCapture debug;
  // The same line needed at least four blocks above. With room for two, the arranging must stop at
  // the capacity and report it rather than write on.
  map->capacity = 2;
  vgi_arrange_linemap(g, map, 0, 75, 199, 75);
  EXPECT_EQ(map->count, 2);
  EXPECT_EQ(debug.text(), "Overrun in vgi_arrange_linemap().");
  vgi_free_linemap(map);
}

struct Recorded {
  std::vector<std::pair<int, Crdloc>> calls;
};

// Stores a copy of the point with its phase, so the record keeps each position as it was at the
// time of the call.
int recordWorld(int phase, Gvrwin*, vgc*, void* record, Crdloc* point) {
  static_cast<Recorded*>(record)->calls.push_back({phase, *point});
  return 0;
}

TEST_F(RubberBand, WorldFormsConvertThroughTheWindowSystem) {
  crd_system world{};
  world.origin_x = 100, world.origin_y = 200;
  // A pixel is 0.5 wide and 0.25 high in world units; with unequal scales, mixed-up axes would
  // give wrong results.
  world.size_x = 0.5f, world.size_y = 0.25f;
  vgi_set_view(g, nullptr, &world);
  // Reads the view's window system at each call, so it is only meaningful after vgi_set_view()
  // above.
  auto real = [&](int x, int y) { return crd_pixel_to_real(Imgloc{x, y}, g->view.window); };

  // A band from the world point of pixel (20, 30) to pixel (80, 100).
  script({20, 30}, {{80, 100}}, false);
  Crdbox box;
  EXPECT_EQ(vgi_rubber_band_world(w, g, &box, real(20, 30), 0), 0);
  EXPECT_FLOAT_EQ(box.first.x, real(20, 30).x);
  EXPECT_FLOAT_EQ(box.first.y, real(20, 30).y);
  EXPECT_FLOAT_EQ(box.last.x, real(80, 100).x);
  EXPECT_FLOAT_EQ(box.last.y, real(80, 100).y);
  settle();
  EXPECT_TRUE(unchanged());

  // Moving a real box by (+10, -5) pixels.
  Crdbox moving{real(40, 40), real(60, 50)};
  script({50, 45}, {{60, 40}}, false);
  EXPECT_EQ(vgi_move_box_world(w, g, &moving, 0), 0);
  // The box moves from (40, 40)-(60, 50) to (50, 35)-(70, 45) in pixels.
  EXPECT_FLOAT_EQ(moving.first.x, real(50, 35).x);
  EXPECT_FLOAT_EQ(moving.last.y, real(70, 45).y);
  settle();
  EXPECT_TRUE(unchanged());

  // A world drag keeps the point's fraction of a pixel and hands the
  // callback world points.
  Crdloc p{real(30, 30).x + 0.1f, real(30, 30).y};
  // vgi_drag_world() updates p in place, so the starting point is kept for the comparison.
  Crdloc start = p;
  Recorded rec;
  script({30, 30}, {{40, 35}}, false);
  EXPECT_EQ(vgi_drag_world(w, g, &p, recordWorld, &rec, 0, 1), 0);
  // The drag is (+10, +5) pixels, or (+5, +1.25) in world units. The 0.1 added to x is a fifth of
  // a pixel; snapping to whole pixels would miss by far more than the tolerance.
  EXPECT_NEAR(p.x, start.x + 10 * 0.5f, 1e-4);
  EXPECT_NEAR(p.y, start.y + 5 * 0.25f, 1e-4);
  ASSERT_GE(rec.calls.size(), 3u);
  // Phase 1 comes first, with the starting point, and phase 2 last, with the final one; at least
  // one more call lies between them.
  EXPECT_EQ(rec.calls.front().first, 1);
  EXPECT_NEAR(rec.calls.front().second.x, start.x, 1e-4);
  EXPECT_EQ(rec.calls.back().first, 2);
  EXPECT_NEAR(rec.calls.back().second.x, p.x, 1e-4);
  settle();

  // The pointer goes to a world point, and comes back as one.
  vgi_warp_cursor(g, real(70, 20).x, real(70, 20).y);
  settle();
  Crdloc here;
  ASSERT_EQ(vgi_pointer_world(g, &here), 0);
  EXPECT_FLOAT_EQ(here.x, real(70, 20).x);
  EXPECT_FLOAT_EQ(here.y, real(70, 20).y);
  // Compares the pointer in screen coordinates too, so an error that cancels out between the two
  // world conversions would still show.
  EXPECT_EQ(plat::input::pointer().x, at(70, 20).x);
  EXPECT_EQ(plat::input::pointer().y, at(70, 20).y);
}

struct Positions {
  std::vector<Imgloc> seen;
};

int recordPosition(void* user, int x, int y) {
  static_cast<Positions*>(user)->seen.push_back({x, y});
  return 0;
}

TEST_F(RubberBand, ADragLoopWithoutAButtonWaitsForOne) {
  plat::headless::move(at(10, 10));
  settle();
  // The mask includes the 0x100 bit that a press sets; the loop must start with no button down.
  ASSERT_EQ(vgi_button_state(g) & 0x700, 0u);
  for (Imgloc p : {Imgloc{20, 20}, Imgloc{30, 25}}) plat::headless::move(at(p.x, p.y));
  plat::headless::press(at(40, 30));
  plat::headless::move(at(50, 35));
  plat::headless::release(at(50, 35));
  Positions pos;
  EXPECT_EQ(vgi_drag_loop(g, w, recordPosition, &pos, 0, 1), 0);
  // The moves to (20, 20) and (30, 25) come before the press and are not reported. The press at
  // (40, 30) gives the first position and the move to (50, 35) the second; the release at that
  // same point adds none.
  ASSERT_EQ(pos.seen.size(), 2u);
  EXPECT_EQ(pos.seen[0].x, 40);
  EXPECT_EQ(pos.seen[1].x, 50);
  wtest::Canvas bitmap(30, 30);
  EXPECT_EQ(vgi_drag_loop(bitmap.g, w, recordPosition, &pos, 0, 1), -1);
}

}  // namespace
