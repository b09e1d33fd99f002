/*
 * Checks how an image state keeps its values together with the flag bits in `state` that say which
 * values were set. Setters clamp their argument and raise a flag, validation puts a state without
 * flags or with bad fractions back to its defaults, and merges take over another state's values
 * and return whether anything changed. The steps of a test build on each other, so their order
 * matters.
 */
#include "foundation/image_state.h"

#include <gtest/gtest.h>

namespace {

const Imgbox kBox{{1, 2}, {30, 40}};
const Imgbox kZero{{0, 0}, {0, 0}};

TEST(ImgState, SettersClampAndSetTheirFlags) {
  ImgState s;
  s.mSetAspect(0);
  EXPECT_EQ(s.aspect, 1.0);
  EXPECT_EQ(s.state, ImgState::ASPECT_SET);
  s.mSetAspect(1000);
  EXPECT_EQ(s.aspect, 100.0);
  s.mSetAspect(0.001);
  EXPECT_EQ(s.aspect, 0.01);
  s.mSetGamma(0.1);
  EXPECT_EQ(s.gamma, 0.25f);
  s.mSetGamma(9);
  EXPECT_EQ(s.gamma, 4.0f);
  s.mSetLowFrac(-1);
  s.mSetHighFrac(2);
  EXPECT_EQ(s.low_frac, 0.0f);
  EXPECT_EQ(s.high_frac, 1.0f);
  EXPECT_EQ(s.state, ImgState::ASPECT_SET | ImgState::GAMMA_SET | ImgState::FRACTIONS_SET);
  s.mSetIn(kZero);
  EXPECT_FALSE(s.state & ImgState::IN_SET);
  s.mSetIn(kBox);
  EXPECT_TRUE(s.state & ImgState::IN_SET);
  s.mSetIn(kZero);  // an all-zero box leaves the flag
  EXPECT_TRUE(s.state & ImgState::IN_SET);
  s.mReset();
  EXPECT_EQ(s.state, 0u);
  EXPECT_EQ(s.high_frac, 1.0f);
  EXPECT_EQ(s.gamma, 1.0f);
}

TEST(ImgState, ValidateResetsStatesWithoutFlagsOrWithBadFractions) {
  ImgState s;
  // True means the state was reset: a new one has no flags, while after mSetGamma a single flag
  // keeps it.
  EXPECT_TRUE(s.mValidate());
  s.mSetGamma(2);
  EXPECT_FALSE(s.mValidate());
  EXPECT_EQ(s.gamma, 2.0f);
  s.high_frac = 1.2f;  // as a damaged file may hold it
  EXPECT_TRUE(s.mValidate());
  EXPECT_EQ(s.state, 0u);
  EXPECT_EQ(s.gamma, 1.0f);
}

TEST(ImgState, MergesReportChanges) {
  ImgState a, b;
  EXPECT_FALSE(a.mMergeIn(b));
  b.mSetIn(kBox);
  EXPECT_TRUE(a.mMergeIn(b));
  EXPECT_FALSE(a.mMergeIn(b));
  EXPECT_EQ(a.in.last.y, 40);

  EXPECT_FALSE(a.mMergeGamma(b));  // neither has it: gamma 1, flag set
  EXPECT_TRUE(a.state & ImgState::GAMMA_SET);
  b.mSetGamma(1.0 + 1.0 / 65535);
  a.gamma = 1.0f;
  // Rounding can put the stored step on either side of the 1/65535 threshold, so the expectation
  // is computed from the two gammas.
  float step = b.gamma - a.gamma;
  EXPECT_EQ(a.mMergeGamma(b), step > 1.0f / 65535);

  a.mReset();
  b.mReset();
  EXPECT_FALSE(a.mMergeFractions(b));
  EXPECT_EQ(a.state, ImgState::FRACTIONS_SET);
  b.mSetLowFrac(0.25);
  EXPECT_TRUE(a.mMergeFractions(b));
  EXPECT_EQ(a.low_frac, 0.25f);
  EXPECT_FALSE(a.mMergeFractions(b));

  b.state |= 0x300;
  EXPECT_TRUE(a.mMergeFlags(b, 0x7f00));
  EXPECT_EQ(a.state & 0x7f00, 0x300u);
  EXPECT_FALSE(a.mMergeFlags(b, 0x7f00));

  ImgState c;
  // The first box is stored without counting as a change; a later, different one counts, even the
  // all-zero box.
  EXPECT_FALSE(c.mUpdateOut(kBox));
  EXPECT_TRUE(c.state & ImgState::OUT_SET);
  EXPECT_FALSE(c.mUpdateOut(kBox));
  EXPECT_TRUE(c.mUpdateOut(kZero));

  ImgState d, e;
  e.mSetAspect(3);
  d.mCopyAspect(e);
  EXPECT_EQ(d.aspect, 3.0);
  d.mCopyFractions(ImgState{});
  EXPECT_EQ(d.high_frac, 1.0f);
  EXPECT_TRUE(d.state & ImgState::FRACTIONS_SET);
}

}  // namespace
