/*
 * Checks how a raw spot quantity turns into a normalised one, first through free functions fed
 * plain numbers, then through a MatchSet. The raw value is multiplied by the pipetting factor,
 * divided by the member's denominator and scaled by the unit code; method 0 skips the division and
 * method 7 uses a curve instead. The experiment tests share a fixture that plants the raw value
 * and the denominator on member 1, so expected numbers can be worked out by hand. The last test
 * puts multichannel corrections on top.
 */
#include "experiment/match_set_quantities.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "experiment/tests/match_set_lookups_fixture.h"

namespace {

TEST(NormNames, MethodsAndUnitsWithAndWithoutCompensation) {
  const char* methods[] = {"Un-normalized", "Analysis Set", "All valid spots", "Total density on Gel Image",
                           "Specified denominator", "Counts Loaded", "Mean log ratios", "Local regression"};
  for (int m = 0; m < 8; ++m) EXPECT_STREQ(mset_norm_method_name(m), methods[m]);
  EXPECT_STREQ(mset_norm_method_name(8), "n.a.");
  EXPECT_STREQ(mset_norm_method_name(-1), "n.a.");

  // The low bits hold the unit code and 0x10 adds the prefix: 0x12 is 0x10 | 2 and reads
  // "(comp)%". Code 3 shows the caller's own text, with a blank after the prefix that the other
  // names lack, and the unknown code 7 gets no prefix.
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
  // The compensation bit plays no part in the scale: 0x12 scales by 100, just as 2 does.
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_PERCENT | MSET_UNITS_COMPENSATED, 5), 100.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_USER, 5), 5.0f);
  // A user scale counts only when positive; 0 and -2 fall back to 1, so a quantity is neither
  // wiped out nor turned negative.
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_USER, 0), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_USER, -2), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_NORM, 5), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_K, 5), 1.0f);
  EXPECT_EQ(mset_norm_scale(MSET_UNITS_M, 5), 1.0f);
}

// A raw quantity of 0.5 on a member with denominator 10, by method.
TEST(NormalisedQuantity, EveryMethodOnTheSameSpot) {
  const float scale = mset_norm_scale(MSET_UNITS_PERCENT, 0);
  // Method 0 gives 0.5 x 100 = 50 without the denominator; methods 1 to 6 give 0.5 / 10 x 100 = 5,
  // and a factor of 2 makes that 10. Method 8 lies past the known ones and behaves like method 0.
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
  // NaN fails every ordered comparison, so a plain test for d <= 0 would let it through, and
  // dividing by -0.0 would give minus infinity. Both must end in the marker value, which has to be
  // finite itself.
  for (float d : {0.0f, -1.0f, -0.0f, std::nanf("")}) {
    float q = mset_normalise_quantity(0.5f, MSET_NORM_SPECIFIED, 1, d, nullptr, 100);
    EXPECT_EQ(q, kMsetNoQuantity) << d;
    EXPECT_TRUE(std::isfinite(q));
  }
  // Methods without a denominator do not look at it.
  EXPECT_EQ(mset_normalise_quantity(0.5f, MSET_NORM_NONE, 1, 0, nullptr, 100), 50.0f);
}

TEST(NormalisedQuantity, TheCurveCorrectsOnTheLogScale) {
  // log10 corrections: -1 at x = 0, +1 at x = 2, the same line beyond.
  NormalizationCurve curve;
  // The curve takes x = log10 of the quantity and adds y, so the result is 10^(x + y). For 1000, x
  // is 3, the line runs on to y = 2, and 10^5 comes out.
  curve.m_x = {0, 2};
  curve.m_y = {-1, 1};
  EXPECT_NEAR(curve.mCorrect(10.0f), 10.0f, 1e-4);           // x 1, y 0
  EXPECT_NEAR(curve.mCorrect(1.0f), 0.1f, 1e-6);             // x 0, y -1
  EXPECT_NEAR(curve.mCorrect(1000.0f), 100000.0f, 1.0);      // x 3, y 2
  EXPECT_NEAR(curve.mCorrect(0.01f), 0.00001f, 1e-10);       // x -2, y -3
  // The curve leaves 10 as it is and the scale makes it 1000. The denominator of 0 does not matter
  // because method 7 does not divide.
  EXPECT_NEAR(mset_normalise_quantity(10.0f, MSET_NORM_LOCAL_REGRESSION, 1, 0, &curve, 100), 1000.0f, 1e-2);
  NormalizationCurve empty;
  EXPECT_EQ(empty.mCorrect(3.0f), 3.0f);
}

}  // namespace

// ---- on an experiment ----

namespace {

class Quantities : public ExperimentTest {
 protected:
  // Writes both values straight into spot 0 and member 1 without checking them, so a test can pass
  // a denominator of 0. Method and units are left to the caller.
  MatchSet& one_member(float raw, float denom) {
    MatchSet& set = make(1);
    GelSpots* gs = set.mGetMemberGelSpots(1);
    gs->bstdpm[0] = raw;
    set.mFindMember(1)->m_normDenom = denom;
    return set;
  }
};

TEST_F(Quantities, TheDocumentedSpotGivesFiveUnderPercent) {
  MatchSet& set = one_member(0.5f, 10);
  set.m_norm_method = MSET_NORM_VALID_SPOTS;
  set.mSetNormUnits(MSET_UNITS_PERCENT, false);
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 0, false), 5.0f);
  set.mSetNormUnits(MSET_UNITS_M, false);
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 0, false), 0.05f);
  // Compensation takes the gel record's factor.
  set.mGetMemberGelRecord(1)->norm_comp_factor = 2;
  // Passing true sets 0x10 beside code 2, and the gel record's factor enters: 0.5 x 2 / 10 x 100 =
  // 10.
  set.mSetNormUnits(MSET_UNITS_PERCENT, true);
  EXPECT_EQ(set.mGetNormUnits(0), 0x12);
  EXPECT_EQ(set.mGetNormUnits(MSET_UNITS_CODE_MASK), 2);
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 0, false), 10.0f);
  EXPECT_EQ(set.mGetNormUnitsText(), "(comp)%");
  EXPECT_FLOAT_EQ(set.mGetPipettingFactor(0), 1.0f);  // the master never
  // The getter reads a factor of 0 as 1, yet the check still refuses it and raises an alert.
  set.mGetMemberGelRecord(1)->norm_comp_factor = 0;
  EXPECT_FLOAT_EQ(set.mGetPipettingFactor(1), 1.0f);
  EXPECT_FALSE(set.mCheckPipettingFactors(nullptr));
  EXPECT_EQ(alerts_.texts.back(),
            "Unable to proceed|Invalid pipetting error compensation number,\nplease re-normalize Experiment.\n");
}

TEST_F(Quantities, EveryUnitCodeScalesTheSameQuantity) {
  MatchSet& set = one_member(0.5f, 10);
  set.m_norm_method = MSET_NORM_SPECIFIED;
  set.m_norm_scale = 1000;
  // Indexed by unit code: the quotient 0.5 / 10 = 0.05 times 1, 1000000, 100, the user scale 1000,
  // then 1 for the last three. The array must have an entry for each code up to MSET_UNITS_M.
  float expected[] = {0.05f, 50000.0f, 5.0f, 50.0f, 0.05f, 0.05f, 0.05f};
  for (int code = 0; code <= MSET_UNITS_M; ++code) {
    set.mSetNormUnits(code, false);
    EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 0, false), expected[code]) << code;
  }
}

TEST_F(Quantities, InvalidOrMissingSpotsHaveNoneAndAZeroDenominatorIsReported) {
  MatchSet& set = one_member(0.5f, 0);
  set.m_norm_method = MSET_NORM_VALID_SPOTS;
  set.mSetNormUnits(MSET_UNITS_PERCENT, false);
  EXPECT_EQ(set.mGetSpotQuantity(1, 0, false), kMsetNoQuantity);
  EXPECT_EQ(set.mGetMemberDetectionLimit(1), kMsetNoQuantity);
  // Clearing the flags removes the valid bit. Validity is judged before the denominator, so the
  // answer changes from the marker to 0 although the denominator is still 0.
  set.mGetMemberGelSpots(1)->set[0] = 0;
  EXPECT_EQ(set.mGetSpotQuantity(1, 0, false), 0.0f);
  EXPECT_EQ(set.mGetSpotQuantity(1, 99, false), 0.0f);
  EXPECT_EQ(set.mGetSpotQuantity(7, 0, false), 0.0f);

  EXPECT_FALSE(set.mValidateNormalization(nullptr));
  EXPECT_TRUE(alerts_.texts.empty());  // no placement, no alert
  // Unlike mValidateNormalization, this check acts on a failure: it resets method and units to 0
  // and raises both alerts.
  EXPECT_FALSE(set.mCheckNormalization());
  EXPECT_EQ(set.m_norm_method, 0);
  EXPECT_EQ(set.m_norm_units, 0);
  ASSERT_EQ(alerts_.texts.size(), 2u);
  EXPECT_EQ(alerts_.texts[0], "Unable to normalize |Not all the member gels' normalization denominators\nare non-zero.");
  EXPECT_EQ(alerts_.texts[1], "Normalization is being disabled.|Run the Normalization tool to correct the problem.");
}

TEST_F(Quantities, LocalRegressionUsesTheCurveOrTheScaledRawQuantity) {
  MatchSet& set = one_member(10.0f, 1);
  set.m_norm_method = MSET_NORM_LOCAL_REGRESSION;
  set.mSetNormUnits(MSET_UNITS_PERCENT, false);
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 0, false), 1000.0f);
  // Validation fails without a curve even though a quantity of 10 x 100 = 1000 still comes out.
  EXPECT_FALSE(set.mValidateNormalization(nullptr));
  auto curve = std::make_unique<NormalizationCurve>();
  curve->m_x = {0, 2};
  curve->m_y = {1, 1};  // ten times everywhere
  set.mSetMemberNormCurve(1, std::move(curve));
  EXPECT_NEAR(set.mGetSpotQuantity(1, 0, false), 10000.0f, 0.1);
  EXPECT_TRUE(set.mValidateNormalization(nullptr));
  EXPECT_EQ(set.mGetMemberNormDenom(1), 1.0f);  // method 7 has no denominators
}

TEST_F(Quantities, OlderFilesRebuildTheirNormalisationFromTheBasis) {
  MatchSet& set = one_member(0.5f, 1);
  set.m_desc_ver = 3.0f;
  set.m_norm_basis = 2;
  // For this version 3 file, basis 2 becomes method 2 and the denominator is rebuilt from
  // norm_totspots, so 20 replaces the 1 set above.
  set.mGetMemberGelRecord(1)->norm_totspots = 20;
  EXPECT_TRUE(set.mCheckNormalization());
  EXPECT_EQ(set.m_norm_method, 2);
  EXPECT_FLOAT_EQ(set.mFindMember(1)->m_normDenom, 20.0f);

  set.m_norm_basis = 5;
  set.m_norm_units = 2;
  // Basis 5 is refused in the old file, so the method 2 left over from the first half is reset
  // instead of kept.
  EXPECT_FALSE(set.mCheckNormalization());
  EXPECT_EQ(set.m_norm_method, 0);
  EXPECT_EQ(set.m_norm_units, 0);
  EXPECT_EQ(alerts_.texts.back(),
            "Normalization method 'Counts loaded from Gel Record' not support anymore.|Normalization will be "
            "disabled.\nRun the Normalization tool to correct the problem.");

  // A version 4 file with basis 5 keeps what it has.
  set.m_desc_ver = 4.0f;
  set.m_norm_basis = 5;
  set.m_norm_method = 2;
  EXPECT_TRUE(set.mCheckNormalization());
  EXPECT_EQ(set.m_norm_method, 2);
}

TEST_F(Quantities, CommonQuantityUnitsAndTheirBoundedText) {
  MatchSet& set = make(2);
  for (int n = 1; n <= 2; ++n) {
    GspGelRecord* g = set.mGetMemberGelRecord(n);
    g->quan_units = kMsetQuanUnitsUser;
    // A full field without its terminator, as a damaged file may give.
    std::memcpy(g->quan_units_text, "micrograms per lane", sizeof g->quan_units_text);
  }
  EXPECT_EQ(set.mUpdateQuanUnits(), 0);
  EXPECT_EQ(set.m_quan_units, kMsetQuanUnitsUser);
  // 16 characters and the terminator in the 17 bytes.
  EXPECT_EQ(std::string(set.m_quan_units_text), std::string("micrograms per lane").substr(0, 16));
  EXPECT_EQ(set.mGetQuanUnitsText(), "micrograms per l");

  set.mGetMemberGelRecord(2)->quan_units = 1;
  // One member with a different unit is enough to leave no common one: the result is -1 and the
  // experiment's unit is cleared.
  EXPECT_EQ(set.mUpdateQuanUnits(), -1);
  EXPECT_EQ(set.m_quan_units, 0);
  // The setter returns the unit it replaces, first 0 and then 3.
  EXPECT_EQ(set.mSetQuanUnits(3), 0);
  EXPECT_EQ(set.mSetQuanUnits(0), 3);
}

}  // namespace

namespace {

// A setup whose factors name the spot they were asked for.
struct FakeChannels : ExperimentMultichannel {
  bool pixel = false, spot = false;
  int entries = 0;
  int mEntryCount() const override { return entries; }
  bool mIsPixelNormalizationEnabled() const override { return pixel; }
  bool mIsNormalizationEnabled() const override { return spot; }
  float mPixelRatio(int16_t member, int s, bool divide, bool times1000) override {
    // The number identifies the request: 1001 means member 1, spot 1 with both flags set, while -5
    // gives away a call with other flags.
    return divide && times1000 ? float(1000 * member + s) : -5.0f;
  }
  float mSpotToSpotFactor(int16_t, int) override { return 3.0f; }
};

TEST_F(Quantities, MultichannelCorrectionsApplyOnlyWhenWantedAndSwitchedOn) {
  MatchSet& set = one_member(0.5f, 10);
  set.m_norm_method = MSET_NORM_VALID_SPOTS;
  set.mSetNormUnits(MSET_UNITS_PERCENT, false);
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 0, false), 5.0f);  // no multichannel setup
  auto setup = std::make_unique<FakeChannels>();
  // Taken before ownership moves to the set; the object keeps its address, so the test can go on
  // switching it.
  FakeChannels& channels = *setup;
  set.m_multichannel = std::move(setup);
  channels.pixel = channels.spot = true;
  EXPECT_FALSE(set.mIsMultiplex());
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 0, false), 5.0f);  // a setup without gels
  channels.entries = 2;
  EXPECT_TRUE(set.mIsMultiplex());
  set.mGetMemberGelSpots(1)->set[2] = 0;
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 2, false), 0.0f);  // invalid before anything else
  set.mGetMemberGelSpots(1)->bstdpm[1] = 0.5f;
  // With both corrections on, the pixel ratio replaces the quantity and the spot factor of 3 is
  // not applied. Passing true as the last argument skips the corrections and gives 5 again.
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 1, false), 1001.0f);
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 1, true), 5.0f);
  channels.pixel = false;
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 1, false), 15.0f);
  // The marker must come back without the factor of 3, or a caller comparing with kMsetNoQuantity
  // would miss it.
  set.mFindMember(1)->m_normDenom = 0;
  EXPECT_EQ(set.mGetSpotQuantity(1, 1, false), kMsetNoQuantity);  // not -3
  set.m_norm_method = MSET_NORM_NONE;  // no corrections: raw x 100
  EXPECT_FLOAT_EQ(set.mGetSpotQuantity(1, 1, false), 50.0f);
}

}  // namespace
