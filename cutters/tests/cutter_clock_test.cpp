// The cutters' time scale: only a positive number stretches their waits.
#include "cutters/cutter_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_env.h"

namespace {

// Sets the scale variable anew for each case and checks the factor and a scaled wait, which passes
// only if the scale is read at each call, not kept from the first.
TEST(CutterClock, OnlyAPositiveScaleStretchesTheWaits) {
  struct Case {
    std::optional<std::string> scale;
    double factor;
  };
  // A number with trailing text, as in "2x", counts as no number, and infinity falls back to 1
  // although it is positive.
  const std::vector<Case> cases = {{std::nullopt, 1},  {"", 1},    {"0.01", 0.01}, {"2.5", 2.5},
                                   {"0", 1},           {"-3", 1},  {"fast", 1},    {"2x", 1},
                                   {"inf", 1},         {"nan", 1}};
  for (const Case& c : cases) {
    ScopedEnv env("GELVARA_CUTTER_TIME_SCALE", c.scale);
    EXPECT_DOUBLE_EQ(cutter_time_scale(), c.factor) << c.scale.value_or("(unset)");
    EXPECT_EQ(cutter_scaled_ms(12000), uint64_t(12000 * c.factor)) << c.scale.value_or("(unset)");
  }
  ScopedEnv env("GELVARA_CUTTER_TIME_SCALE", "0.001");
  // 400 * 0.001 is 0.4, which is cut to 0.
  EXPECT_EQ(cutter_scaled_ms(400), 0u) << "a wait shorter than a millisecond is none";
  // The result is unsigned, so a negative wait must end at 0 and not wrap to a huge one.
  EXPECT_EQ(cutter_scaled_ms(-5), 0u);
}

}  // namespace
