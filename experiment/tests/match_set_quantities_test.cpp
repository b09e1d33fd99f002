#include "experiment/match_set_quantities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(NormNames, MethodsAndUnitsWithAndWithoutCompensation) {
  const char* methods[] = {"Un-normalized", "Analysis Set", "All valid spots", "Total density on Gel Image",
                           "Specified denominator", "Counts Loaded", "Mean log ratios", "Local regression"};
  for (int m = 0; m < 8; ++m) EXPECT_STREQ(mset_norm_method_name(m), methods[m]);
  EXPECT_STREQ(mset_norm_method_name(8), "n.a.");
  EXPECT_STREQ(mset_norm_method_name(-1), "n.a.");

  struct Case {
    int units;
    const char* name;
  } cases[] = {
      {0, "Un-norm"}, {1, "PPM"},  {2, "%"},    {3, "ng"},  {4, "Norm"}, {5, "K"},
      {6, "M"},       {7, "Unknown"}, {0x10, "(comp)Un-norm"}, {0x11, "(comp)PPM"}, {0x12, "(comp)%"},
      {0x13, "(comp) ng"}, {0x14, "(comp)Norm"}, {0x15, "(comp)K"}, {0x16, "(comp)M"}, {0x17, "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(mset_norm_units_name(c.units, "ng"), c.name) << c.units;
}

TEST(NormScale, ByUnitCode) {
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_UNNORM, 5), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_PPM, 5), 1000000.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_PERCENT | MSET_UNITS_COMPENSATED, 5), 100.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_USER, 5), 5.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_USER, 0), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_USER, -2), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_NORM, 5), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_K, 5), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_M, 5), 1.0f);
}

// A raw quantity of 0.5 on a member with denominator 10, by method.
TEST(NormalisedQuantity, EveryMethodOnTheSameSpot) {
  const float scale = mset_norm_scale(MSET_UNITS_PERCENT, 0);
  struct Case {
    int method;
    float factor;
    float expected;
  } cases[] = {
      {0, 1, 50},   {1, 1, 5}, {2, 1, 5}, {3, 1, 5}, {4, 1, 5}, {5, 1, 5}, {6, 1, 5},
      {2, 2, 10},  // pipetting compensation doubles it
      {7, 1, 50},  // no curve: the scaled raw quantity
      {8, 1, 50},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(mset_normalise_quantity(0.5f, c.method, c.factor, 10.0f, nullptr, scale), c.expected)
        << "method " << c.method;
  EXPECT_EQ(mset_normalise_quantity(0.5f, MSET_NORM_VALID_SPOTS, 1, 10.0f, nullptr,
                                    mset_norm_scale(MSET_UNITS_M, 0)),
            0.05f);
  EXPECT_EQ(mset_normalise_quantity(0, MSET_NORM_VALID_SPOTS, 1, 10.0f, nullptr, scale), 0.0f);
}

TEST(NormalisedQuantity, ADenominatorOfZeroOrLessGivesNoValueNeverInfinity) {
  for (float d : {0.0f, -1.0f, -0.0f, std::nanf("")}) {
    float q = mset_normalise_quantity(0.5f, MSET_NORM_SPECIFIED, 1, d, nullptr, 100);
    EXPECT_EQ(q, kMsetNoQuantity) << d;
    EXPECT_TRUE(std::isfinite(q));
  }
  // Methods without a denominator do not look at it.
  EXPECT_EQ(mset_normalise_quantity(0.5f, MSET_NORM_NONE, 1, 0, nullptr, 100), 50.0f);
}

TEST(NormalisedQuantity, TheCurveCorrectsOnTheLogScale) {
  // log10 corrections: -1 at x = 0, +1 at x = 2, linear between, held beyond.
  std::vector<float> x = {0, 2}, y = {-1, 1};
  MsetCurveView curve{x.data(), y.data(), x.size()};
  EXPECT_NEAR(mset_curve_correct(curve, 10.0f), 10.0f, 1e-4);       // x 1, y 0
  EXPECT_NEAR(mset_curve_correct(curve, 1.0f), 0.1f, 1e-6);         // x 0, y -1
  EXPECT_NEAR(mset_curve_correct(curve, 1000.0f), 10000.0f, 1e-1);  // held at +1
  EXPECT_NEAR(mset_curve_correct(curve, 0.01f), 0.001f, 1e-7);      // held at -1
  EXPECT_NEAR(mset_normalise_quantity(10.0f, MSET_NORM_LOCAL_REGRESSION, 1, 0, &curve, 100), 1000.0f, 1e-2);
  MsetCurveView empty;
  EXPECT_EQ(mset_curve_correct(empty, 3.0f), 3.0f);
}

}  // namespace
