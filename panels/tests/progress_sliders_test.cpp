// Sliders, gauges, the progress meter and the progress panel on the
// headless screen, whose clock moves only when a test moves it.
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "panels/progress_panel.h"
#include "panels/scroll_bars.h"
#include "panels/sliders_gauges.h"
#include "platform/message.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

class ValueElements : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    scrollbar_install_hooks();
    slider_gauge_install_hooks();
  }
  void TearDown() override {
    progress_hooks_reset();
    toolkit_dialog_hooks() = ToolkitDialogHooks{};
    app_set_commands(nullptr);
    PanelTest::TearDown();
  }

  // A slider placed over a box of the given width.
  pel* slider(pnl* p, int width, float value) {
    pel* e = p->mAddSlider(p->root, 5, 0, 0, false);
    slider_create(e, 0, value, false);
    e->rect = {{0, 0}, {width - 1, 17}};
    slider_layout(e);
    return e;
  }
  // An open panel with one gauge of a 150 x 13 bar.
  pel* open_gauge(pnl* p, float fraction) {
    pel* e = p->mAddGauge(p->root, 7, "", "", 0, 0, 0, 0.0f, 0, 0);
    GaugeRecord d;
    d.bar_width = 150;
    d.bar_height = 13;
    d.fraction = fraction;
    gauge_create(e, d);
    EXPECT_EQ(panel_open_plain(p), 0);
    settle();
    return e;
  }
  static pnl* shown_record(CPanel& panel) {
    pnl* r = panel.mGetRecord();
    return r && r->window ? r : nullptr;
  }
  // The screen point of an element's middle.
  static plat::Point middle_of(pnl* p, int32_t ident) {
    pel* e = pnl_find(p, ident);
    if (!e || !p->window) return {-1, -1};
    return screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2, (e->rect.first.y + e->rect.last.y) / 2);
  }
};

TEST_F(ValueElements, SliderValuesAndStepsAreKeptInRange) {
  struct Case {
    float created, expected;
  };
  pnl* p = panel();
  for (const Case& c : {Case{1.3f, 0.5f}, {-0.1f, 0.5f}, {0.333f, 0.33f}, {1.0f, 1.0f}, {0.0f, 0.0f}}) {
    SCOPED_TRACE(c.created);
    pel* e = p->mAddSlider(p->root, 1, 0, 0, false);
    SliderRecord* r = slider_create(e, 0, c.created, false);
    EXPECT_NEAR(r->value, c.expected, 1e-6);
    EXPECT_EQ(r->track_length, SLIDER_TRACK_LENGTH);
    p->mDeletePel(e);
  }
  pel* e = p->mAddSlider(p->root, 2, 40, 0, true);
  slider_create(e, 40, 0.2f, true);
  slider_natural_size(e);
  EXPECT_EQ(e->height - e->width, 18 - 40);
  // A step of 0 becomes 0.01 when a value is set; values outside 0..1 are
  // not taken.
  panel_set_slider_step(p, 2, 0.0f);
  panel_set_slider_value(p, 2, 0.456f);
  EXPECT_NEAR(panel_get_slider_value(p, 2), 0.46f, 1e-6);
  EXPECT_FLOAT_EQ(slider_record(e)->step, 0.01f);
  panel_set_slider_value(p, 2, 1.5f);
  EXPECT_NEAR(panel_get_slider_value(p, 2), 0.46f, 1e-6);
  EXPECT_EQ(panel_get_slider_value(p, 99), 0.0f);
}

// Dragging past the right end sets 1 and reports one change; further drags
// report none. A click on the lower track at 0 changes nothing, on the
// upper one it steps up.
TEST_F(ValueElements, SliderDragsAndTrackClicks) {
  pnl* p = panel();
  pel* e = slider(p, 130, 0.5f);
  SliderRecord* r = slider_record(e);
  int knob = r->knob.rect.first.x;
  EXPECT_EQ(knob, static_cast<int>(0.5f * (130 - 4 - 10)) + 2);  // inset 2
  EXPECT_FALSE(slider_track_pointer(p, nullptr, &r->knob, knob + 3, SLIDER_PRESS_KNOB));
  EXPECT_TRUE(slider_track_pointer(p, nullptr, &r->knob, knob + 3 + 500, SLIDER_DRAG));
  EXPECT_FLOAT_EQ(r->value, 1.0f);
  EXPECT_FALSE(slider_track_pointer(p, nullptr, &r->knob, knob + 3 + 600, SLIDER_DRAG));
  EXPECT_TRUE(slider_track_pointer(p, nullptr, &r->knob, knob + 3 - 29, SLIDER_DRAG));  // back inside
  EXPECT_GT(r->value, 0.0f);
  EXPECT_LT(r->value, 1.0f);

  panel_set_slider_value(p, 5, 0.0f);
  EXPECT_FALSE(slider_track_pointer(p, nullptr, &r->below, 3, SLIDER_CLICK_TRACK));
  EXPECT_FLOAT_EQ(r->value, 0.0f);
  EXPECT_TRUE(slider_track_pointer(p, nullptr, &r->above, 100, SLIDER_CLICK_TRACK));
  EXPECT_FLOAT_EQ(r->value, 0.01f);
}

// A slider whose track leaves the knob no room to move never divides by
// zero: a drag takes the nearer end.
TEST_F(ValueElements, ASliderOnATrackTooShortToMoveNeverDividesByZero) {
  for (int width : {14, 10, 4}) {
    SCOPED_TRACE(width);
    pnl* p = panel();
    pel* e = slider(p, width, 0.5f);
    SliderRecord* r = slider_record(e);
    int knob = r->knob.rect.first.x;
    slider_track_pointer(p, nullptr, &r->knob, knob, SLIDER_PRESS_KNOB);
    slider_track_pointer(p, nullptr, &r->knob, knob, SLIDER_DRAG);
    EXPECT_TRUE(r->value == 0.0f || r->value == 1.0f) << r->value;
    slider_track_pointer(p, nullptr, &r->knob, knob - 5, SLIDER_DRAG);
    EXPECT_FLOAT_EQ(r->value, 0.0f);
  }
}

// The bar never shrinks by less than a tenth unless forced; 0.995 and more
// is full; nothing changes without a graphics context.
TEST_F(ValueElements, GaugeFractionsKeepToTheirRules) {
  struct Case {
    float before, set;
    bool forced;
    float shown;
  };
  const Case cases[] = {
      {0.52f, 0.5f, false, 0.52f}, {0.52f, 0.4f, false, 0.4f}, {0.0f, 0.996f, false, 1.0f},
      {0.3f, 1.7f, false, 1.0f},   {0.52f, 0.5f, true, 0.5f},  {0.5f, -2.0f, false, 0.0f},
      {0.2f, 0.6f, false, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.set));
    pnl* p = panel();
    pel* e = open_gauge(p, c.before);
    gauge_set_fraction(p, c.forced, e, c.set);
    EXPECT_FLOAT_EQ(gauge_record(e)->fraction, c.shown);
    panel_close(p);
  }
  pnl* closed = panel();
  pel* e = closed->mAddGauge(closed->root, 7, "", "", 0, 0, 0, 0.0f, 0, 0);
  gauge_create(e, GaugeRecord{});
  panel_set_gauge(closed, 7, 0.7f);
  EXPECT_FLOAT_EQ(gauge_record(e)->fraction, 0.0f);
}

// The bar's filled part, in its gradient from the bottom up, ends at
// left + 4 + round(fraction x (width - 8)); the rest is white.
TEST_F(ValueElements, AGaugeDrawsItsBarToTheFraction) {
  pnl* p = panel();
  pel* e = open_gauge(p, 0.5f);
  const GaugeRecord& r = *gauge_record(e);
  int end = gauge_bar_end(r);
  EXPECT_EQ(end, r.bar.first.x + 4 + static_cast<int>(std::lround(0.5 * (r.bar.last.x - r.bar.first.x - 8))));
  plat::Surface s = pixels(p);
  int y = r.bar.first.y + 3;
  plat::Rgb filled = at(s, r.bar.first.x + 5, y);
  EXPECT_EQ(filled.r, 0x8C);
  EXPECT_EQ(filled.g, 0xC8);
  EXPECT_EQ(filled.b, 0x98);
  plat::Rgb second = at(s, r.bar.first.x + 5, y + 1);
  EXPECT_EQ(second.r, 0x82);
  plat::Rgb rest = at(s, end + 3, y);
  EXPECT_EQ(rest.r, 0xFF);
  EXPECT_EQ(rest.g, 0xFF);
  EXPECT_EQ(rest.b, 0xFF);
}

TEST_F(ValueElements, GaugeDescriptions) {
  struct Case {
    double bytes;
    const char* unit;
    float maximum;
  };
  for (const Case& c : {Case{2.5e6, "Mb transferred", 2.5f}, {1000001, "Mb transferred", 1.000001f},
                        {1000000, "kb transferred", 1000.0f}, {1500, "kb transferred", 1.5f},
                        {1000, "bytes transferred", 1000.0f}}) {
    SCOPED_TRACE(c.bytes);
    GaugeRecord d;
    gauge_desc_init_bytes(&d, c.bytes);
    EXPECT_EQ(d.unit, c.unit);
    EXPECT_FLOAT_EQ(d.maximum, c.maximum);
    EXPECT_EQ(d.tick_format, "%.2f");
    EXPECT_EQ(d.ticks, 4);
  }
  GaugeRecord percent;
  gauge_desc_init_percent(&percent);
  EXPECT_EQ(percent.unit, "% completed");
  EXPECT_EQ(percent.bar_width, 150);
  EXPECT_EQ(percent.bar_height, 13);
  EXPECT_FLOAT_EQ(percent.maximum, 100.0f);
}

// A meter with a show delay has no window until the delay passed; its Stop
// button makes the next update answer 0 and gets its normal look back.
TEST_F(ValueElements, AProgressMeterWaitsForItsDelayAndReportsItsStopButton) {
  GaugeRecord d;
  gauge_desc_init_percent(&d);
  d.show_delay = 5000;
  const char* const stop[] = {"Stop"};
  pnl* p = progress_meter_open("Matching", d, stop, 1, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->window, nullptr);
  EXPECT_EQ(progress_meter_update(p, 0.1f), -1);
  plat::headless::advance(4000);
  EXPECT_EQ(progress_meter_update(p, 0.2f), -1);
  EXPECT_EQ(p->window, nullptr);
  plat::headless::advance(1000);
  EXPECT_EQ(progress_meter_update(p, 0.3f), -1);
  ASSERT_NE(p->window, nullptr);
  settle();
  plat::headless::click(middle_of(p, PROGRESS_METER_FIRST_BUTTON));
  EXPECT_EQ(progress_meter_update(p, 0.4f), 0);
  EXPECT_EQ(pnl_find(p, PROGRESS_METER_FIRST_BUTTON)->color[PEL_COLOR_BACKGROUND], ColorSpec::mFromTag(239));
  EXPECT_EQ(progress_meter_update(p, 0.5f), -1);
  EXPECT_FLOAT_EQ(gauge_record(pnl_find(p, PROGRESS_METER_GAUGE))->fraction, 0.5f);
  progress_meter_close(p);
  EXPECT_FALSE(panel_is_live(p));
}

// With a gauge and a 5 s delay, a fraction of 0.05 two seconds in opens the
// panel (the work looks long); 0.2 waits for the 5 s.
TEST_F(ValueElements, AProgressPanelWithADelayOpensEarlyOnlyForLongWork) {
  struct Case {
    float fraction;
    bool shown_at_2s;
  };
  for (const Case& c : {Case{0.05f, true}, {0.2f, false}}) {
    SCOPED_TRACE(c.fraction);
    CProgressIndicator progress(true);
    progress.mSetShowDelay(5);
    progress.mOpen(nullptr, false);
    EXPECT_FALSE(progress.mShown());
    plat::headless::advance(2000);
    EXPECT_FALSE(progress.mSetFraction(c.fraction));
    EXPECT_EQ(progress.mShown(), c.shown_at_2s);
    plat::headless::advance(3000);
    progress.mSetFraction(c.fraction);
    EXPECT_TRUE(progress.mShown());
    EXPECT_NE(shown_record(progress), nullptr);
    progress.mClose();
    EXPECT_FALSE(progress.mShown());
  }
}

TEST_F(ValueElements, ProgressPanelCountsLinesAndItsCounterText) {
  CProgressIndicator progress(true);
  progress.mAddLine(500);
  progress.mAddLineWithId(3, 10);
  progress.mSetCounterLabel("Spots");
  progress.mOpen(nullptr, false);
  ASSERT_TRUE(progress.mShown());
  EXPECT_EQ(progress.mLines()[0].max_length, PROGRESS_LINE_MAX);
  // Cut to the line's length; an unknown id changes nothing.
  progress.mSetLineText(3, "a line longer than ten");
  EXPECT_STREQ(progress.mLines()[1].text, "a line lon");
  progress.mSetLineText(9, "nowhere");
  progress.mPrintMessage("%d of %d", 3, 7);
  EXPECT_STREQ(progress.mLines()[0].text, "3 of 7");
  progress.mPrintMessage("%s", "");
  EXPECT_STREQ(progress.mLines()[0].text, "3 of 7");
  // A total of 0 sets the fraction 0.
  progress.mSetFraction(0.6f);
  EXPECT_FALSE(progress.mSetCount(3, 0));
  EXPECT_FLOAT_EQ(gauge_record(pnl_find(progress.mGetRecord(), PROGRESS_ID_GAUGE))->fraction, 0.0f);
  // The counter's text holds any count: 10,000,000 and beyond.
  for (int count : {9999999, 10000000, INT_MAX, INT_MIN}) {
    progress.mSetCounterValue(count);
    EXPECT_EQ(progress.mCounterText(), std::to_string(count));
  }
  progress.mSetCounterValue(41);
  progress.mIncrementCount();
  EXPECT_STREQ(progress.mCounterText(), "42");
  progress.mClose();
}

// A press on a button is reported by every later progress call until the
// choice is forgotten; a panel without a gauge learns of it only through
// the animation.
TEST_F(ValueElements, AButtonPressIsReportedUntilTheChoiceIsReset) {
  for (bool gauge : {true, false}) {
    SCOPED_TRACE(gauge);
    CProgressIndicator progress(gauge);
    progress.mSetText("Detecting spots");
    progress.mAddButton("Stop");
    progress.mEnableAnimation();
    progress.mOpen(nullptr, false);
    pnl* r = shown_record(progress);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(progress.mSetFraction(0.1f));
    plat::headless::click(middle_of(r, PROGRESS_ID_FIRST_BUTTON));
    EXPECT_TRUE(progress.mAnimate());
    EXPECT_EQ(progress.mChosen(), 0);
    EXPECT_EQ(progress.mSetFraction(0.2f), gauge);
    EXPECT_EQ(progress.mSetCount(3, 10), gauge);
    EXPECT_TRUE(progress.mAnimate());
    progress.mResetChoice();
    EXPECT_FALSE(progress.mAnimate());
    EXPECT_FALSE(progress.mSetFraction(0.3f));
    // The animation shows the spinner frame of the stopwatch's 120 ms.
    plat::headless::advance(250);
    progress.mAnimate();
    EXPECT_EQ(pnl_find(r, PROGRESS_ID_ANIMATION)->image[0], 333 + 2);
    // Escape asks to stop as its button does; the panel stays its owner's
    // to delete.
    progress.mResetChoice();
    plat::headless::key(plat::vk::Escape);
    EXPECT_TRUE(progress.mAnimate());
    EXPECT_EQ(progress.mGetRecord(), r);
    progress.mClose();
  }
}

// Work that polls its progress throws CTLCanceledException once Stop was
// pressed; the panel that ran it goes on without an alert.
TEST_F(ValueElements, AStopPressCancelsTheWorkQuietly) {
  constexpr int32_t kStart = 3;
  // Input served while the window settles would be polled away: each step
  // waits for what it answers.
  using atest::when;
  struct WorkPanel : CPanel {
    int steps = 0;
    bool finished = false;
    void mBuildControls() override { PanelBuilder(this).mAddButton(kStart, ROW_NEW, "Start", 0); }
    int mOnControlEvent(ControlEvent& e, PlacementDesc&) override {
      if (e.ident != kStart) return PANEL_GO_ON;
      struct Finish {
        bool& flag;
        ~Finish() { flag = true; }
      } finish{finished};
      CProgressIndicator progress(true);
      progress.mAddButton("Stop");
      // Over a modal panel the progress panel takes the input itself.
      progress.mOpen(nullptr, true);
      for (steps = 0; steps < 1000; ++steps) {
        if (steps == 10) {
          plat::headless::click(middle_of(progress.mGetRecord(), PROGRESS_ID_FIRST_BUTTON));
          // The work panel is closed once the work ended.
          when([this] { return finished; }, [] { plat::headless::key(plat::vk::Escape); });
        }
        if (progress.mSetCount(steps, 1000)) throw CTLCanceledException();
      }
      return PANEL_GO_ON;
    }
  };
  wtest::FakeCommands commands;
  app_set_commands(&commands);
  WorkPanel work;
  when([&] { return work.mRunningModally(); },
       [&] {
         // Out of the way of the progress panel, which opens centred.
         work.mSetWindowPosition(20, 20);
         plat::headless::click(middle_of(work.mGetRecord(), kStart));
       });
  EXPECT_EQ(work.mRunModal(0x20), PANEL_RESULT_CLOSED);
  EXPECT_GE(work.steps, 10);
  EXPECT_LT(work.steps, 1000);
  EXPECT_TRUE(commands.alerts.empty());
}

// The window layer's progress stand-ins open the progress panel with a
// Stop button once the toolkit installed its hooks.
TEST_F(ValueElements, TheWindowLayersProgressOpensTheProgressPanel) {
  CommandServices defaults;
  app_set_commands(&defaults);
  defaults.mProgressOpen("Not shown");
  EXPECT_FALSE(defaults.mProgressCount(1, 2));
  progress_install_hooks();
  size_t before = panel_live_panels().size();
  app_commands().mProgressOpen("Window creation test");
  ASSERT_EQ(panel_live_panels().size(), before + 1);
  pnl* r = panel_live_panels().back();
  ASSERT_NE(r->window, nullptr);
  EXPECT_STREQ(pnl_find(r, PROGRESS_ID_MESSAGE)->text, "Window creation test");
  EXPECT_FALSE(app_commands().mProgressCount(5, 10));
  EXPECT_FLOAT_EQ(gauge_record(pnl_find(r, PROGRESS_ID_GAUGE))->fraction, 0.5f);
  EXPECT_STREQ(pnl_find(r, PROGRESS_ID_FIRST_BUTTON)->text, "Stop");
  plat::headless::click(middle_of(r, PROGRESS_ID_FIRST_BUTTON));
  EXPECT_TRUE(app_commands().mProgressCount(6, 10));
  app_commands().mProgressClose();
  EXPECT_EQ(panel_live_panels().size(), before);
}

}  // namespace
