/*
 * Checks how a display range given in pixel values is kept in an ImgState, both as limits and as
 * fractions of the range top. One test sets ranges and reads them back through transform_limits,
 * one passes arguments that must be refused, and one lets a scripted histogram supply the two
 * limits. Each case starts from a fresh ImgState, so the cases do not depend on their order.
 */
#include "imaging/display_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/display_transforms.h"

namespace {

// A histogram that answers fixed clip values and records the fractions it
// was asked with.
struct FixedHistogram {
  int low, high;
  // Both start at -1, so finding 0.0 afterwards proves that the clip function was really called.
  double askedLow = -1, askedHigh = -1;
  int mLowClipValue(double fraction) {
    askedLow = fraction;
    return low;
  }
  int mHighClipValue(double fraction) {
    askedHigh = fraction;
    return high;
  }
};

}  // namespace

TEST(DisplayRange, SetRangeStoresFractionsAndLimits) {
  struct Case {
    const char* what;
    double low, high, maximum;
    float lowFrac, highFrac, mincon, maxcon;
  };
  const Case cases[] = {
      {"the whole 8-bit range", 0, 255, 255, 0, 1, 0, 255},
      {"a part of a 12-bit range", 1000, 3000, 4095, float(1000.0 / 4095), float(3000.0 / 4095),
       1000, 3000},
      {"values beyond the maximum are limited", -50, 70000, 65535, 0, 1, 0, 65535},
      {"high below low trade places", 300, 100, 1000, 0.1f, 0.3f, 100, 300},
      {"a range of one value", 7, 7, 255, float(7.0 / 255), float(7.0 / 255), 7, 7},
  };
  for (const Case& c : cases) {
    ImgState s;
    s.state = 0x2000;  // display options are kept
    ASSERT_EQ(imgstate_set_range(&s, c.low, c.high, c.maximum), 0) << c.what;
    EXPECT_FLOAT_EQ(s.low_frac, c.lowFrac) << c.what;
    EXPECT_FLOAT_EQ(s.high_frac, c.highFrac) << c.what;
    EXPECT_EQ(s.mincon, c.mincon) << c.what;
    EXPECT_EQ(s.maxcon, c.maxcon) << c.what;
    EXPECT_EQ(s.state, 0x2000u | ImgState::FRACTIONS_SET) << c.what;
    // The transforms read the same limits back from the fractions.
    float low = -1, high = -1;
    // A float cannot hold 1000 / 4095 exactly; the exact comparison below still holds because
    // transform_limits rounds its results to whole values.
    transform_limits(s, uint32_t(c.maximum), &low, &high);
    EXPECT_EQ(low, s.mincon) << c.what;
    EXPECT_EQ(high, s.maxcon) << c.what;
  }
}

TEST(DisplayRange, SetRangeRefusesWhatHasNoRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double bad[][3] = {{0, 10, 0}, {0, 10, -5}, {0, 10, nan}, {0, 10, inf}, {nan, 10, 100},
                           {0, nan, 100}, {-inf, 10, 100}};
  for (const auto& b : bad) {
    ImgState s;
    // Marks that a refused call must leave alone: writing a field before a later argument is found
    // bad would change them.
    s.mSetLowFrac(0.2);
    s.mincon = 42;
    const ImgState before = s;
    EXPECT_EQ(imgstate_set_range(&s, b[0], b[1], b[2]), -1) << b[0] << " " << b[1] << " " << b[2];
    EXPECT_EQ(s.low_frac, before.low_frac);
    EXPECT_EQ(s.mincon, before.mincon);
    EXPECT_EQ(s.state, before.state);
  }
  EXPECT_EQ(imgstate_set_range(nullptr, 0, 1, 1), -1);
}

TEST(DisplayRange, AutoRangeTakesTheHistogramsOwnClipValues) {
  struct Case {
    int low, high;
    double top;
    float mincon, maxcon;
  };
  const Case cases[] = {
      {12, 243, 255, 12, 243},
      {0, 4095, 4095, 0, 4095},
      {250, 4000, 4095, 250, 4000},
      {900, 900, 4095, 900, 900},       // a flat image
      {10, 70000, 65535, 10, 65535},    // limited to the range top
  };
  for (const Case& c : cases) {
    FixedHistogram h{c.low, c.high};
    ImgState s;
    ASSERT_EQ(imgstate_auto_range(&s, h, c.top), 0);
    EXPECT_EQ(h.askedLow, 0.0);  // 0: the histogram's own fraction
    EXPECT_EQ(h.askedHigh, 0.0);
    EXPECT_EQ(s.mincon, c.mincon);
    EXPECT_EQ(s.maxcon, c.maxcon);
    // The fractions follow the limited values, not the histogram's answer: 70000 of 65535 is first
    // cut to 65535 and so gives 1.
    EXPECT_FLOAT_EQ(s.low_frac, float(c.mincon / c.top));
    EXPECT_FLOAT_EQ(s.high_frac, float(c.maxcon / c.top));
  }
  FixedHistogram h{1, 2};
  ImgState s;
  EXPECT_EQ(imgstate_auto_range(&s, h, 0), -1);
}
