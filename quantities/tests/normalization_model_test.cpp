// The normalisation model on experiments as laboratories make them: a
// seeded 20-gel experiment of 3,000 spots whose members differ from the
// reference gel by an intensity-dependent bias, with unmatched, saturated,
// invalid and empty spots; the methods beside NumPy; what validation says;
// and the audit lines of an apply.
#include "quantities/normalization_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "experiment/match_set_quantities.h"
#include "quantities/multiplex_gels.h"
#include "quantities/tests/normalization_reference.h"
#include "quantities/tests/quantity_experiment.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"

namespace {

using qtest::member_id;

// The bias of the members against the reference, in log10 units at A.
double bias(double a) { return 0.1 + 0.05 * (a - 2); }

using qtest::AuditedItem;

// One named set of master spots.
struct OneSet : ExperimentAnalysisSets {
  std::string name;
  // Indices of master spots, handed out by pointer, so a test that keeps hold of the OneSet can
  // edit the list after the experiment has taken ownership of it.
  std::vector<int32_t> spots;
  int mCount() const override { return 1; }
  const std::vector<int32_t>* mSpotList(int) const override { return &spots; }
  std::string mNameOf(int) const override { return name; }
  // The id stays the same however the list of spots is edited, so a total remembered by id alone
  // would go stale; SetTotalsFollowAnEditedSet depends on that.
  int64_t mSetId(int) const override { return 77; }
};

// Fixture that builds an experiment whose true bias and usable pairs are known, so that results
// can be held against what was put in. Members are numbered from 1 and member 1 is the reference
// gel; master spots are numbered from 0, and spot_of gives a member's own spot index for one of
// them. What big() makes stays in reference_ and usable_, which truth_pairs() and the tests read
// afterwards.
class Normalization : public qtest::QuantityExperimentTest {
 public:
  static constexpr int kGels = 20;
  static constexpr int kSpots = 3000;

  // The seeded experiment: what each member's spot of master spot i holds,
  // and which (reference, member) pairs a laboratory would trust.
  MatchSet& big(uint32_t seed = 2024) {
    MatchSet& set = make(kGels, kSpots, true, seed);
    // An apply writes its audit entry to the set's item; the set holds a bare pointer to this
    // fixture member, which TearDown takes away again.
    set.m_item = &item_;
    std::mt19937 rng(seed);
    // The noise is in natural log units, about 5 % of a quantity, and is divided by ln 10 below:
    // 0.05 becomes about 0.022 in log10.
    std::normal_distribution<double> level(2.0, 0.55), noise(0.0, 0.05);
    std::uniform_real_distribution<double> uniform(0, 1);
    reference_.assign(kSpots, 0);
    // One row more than there are gels, so that rows are indexed by the member number itself; row
    // 0 is not used.
    usable_.assign(std::size_t(kGels) + 1, std::vector<bool>(kSpots, true));
    GelSpots* ref = spots(1);
    for (int i = 0; i < kSpots; ++i) {
      // The clamp keeps reference quantities between about 2 and 7,900, so stray tails of the
      // normal cannot give extreme values.
      const double u = std::clamp(level(rng), 0.3, 3.9);
      reference_[std::size_t(i)] = float(std::pow(10.0, u));
      ref->bstdpm[spot_of(1, i)] = reference_[std::size_t(i)];
      for (int m = 2; m <= kGels; ++m) {
        // log10 q - u = bias(A) + e, A the pair's mean log10 quantity.
        const double e = noise(rng) / std::log(10.0);
        // The bias depends on A, which itself contains v, so v is found by repeated substitution.
        // Each step shrinks the error by a factor of 0.025, half the slope of the bias. With u = 2
        // and e = 0, v goes 2, 2.1, 2.1025, 2.10256 and settles at 2 + 0.1 / 0.975, so 20 steps
        // are ample.
        double v = u;
        for (int k = 0; k < 20; ++k) v = u + bias((u + v) / 2) + e;
        spots(m)->bstdpm[spot_of(m, i)] = float(std::pow(10.0, v));
      }
    }
    // Spots no pair may use, as detection and matching leave them.
    for (int m = 1; m <= kGels; ++m)
      for (int i = 0; i < kSpots; ++i) {
        // One draw settles the fate of a spot, so no spot gets two defects: 1 % are saturated, 1 %
        // lose their flags, 0.5 % hold zero and, in members other than the reference, 3.5 % are
        // unmatched. For the reference, a draw from 0.025 to 0.06 leaves the spot as it is.
        const double x = uniform(rng);
        const int s = spot_of(m, i);
        if (x < 0.01) {
          // The flag is added and the others are kept, so a saturated spot still counts in the
          // valid spot totals although it may not enter a pair.
          spots(m)->set[s] |= GSP_SATURATED;
        } else if (x < 0.02) {
          spots(m)->set[s] = 0;
        } else if (x < 0.025) {
          spots(m)->bstdpm[s] = 0;
        } else if (x < 0.06 && m > 1) {
          unmatch(m, i);
        } else {
          continue;
        }
        // Every pair has a reference side, so a spot spoiled in the reference is lost to all
        // members, while one spoiled in another member is lost to that member alone.
        if (m == 1)
          for (int k = 1; k <= kGels; ++k) usable_[std::size_t(k)][std::size_t(i)] = false;
        else
          usable_[std::size_t(m)][std::size_t(i)] = false;
      }
    return set;
  }

  // The pairs a member should give, from what was made.
  std::vector<std::pair<double, double>> truth_pairs(int m) {
    // Each pair is reference first, member second. For member 1 both sides are the same spot,
    // which gives the reference against itself.
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < kSpots; ++i)
      if (usable_[std::size_t(m)][std::size_t(i)])
        out.emplace_back(spots(1)->bstdpm[spot_of(1, i)], spots(m)->bstdpm[spot_of(m, i)]);
    return out;
  }

  void TearDown() override {
    // The set is still alive here and points at item_, so the pointer is cleared before the base
    // class takes the experiment down. A test may end without a set, hence the check.
    if (set_) set_->m_item = nullptr;
    images_.clear();
    qtest::QuantityExperimentTest::TearDown();
  }

  AuditedItem item_;
  std::vector<float> reference_;
  std::vector<std::vector<bool>> usable_;
  std::vector<std::unique_ptr<GelImage>> images_;
};

// Takes its argument by value because it sorts it. The list must not be empty: with n = 0 the even
// branch would read before its start.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

TEST_F(Normalization, LocalRegressionTakesOutAnIntensityDependentBias) {
  MatchSet& set = big();
  NormalizationModel model(&set);
  EXPECT_EQ(model.mReferenceMember(), 1);
  model.mSetMethod(MSET_NORM_LOCAL_REGRESSION);
  EXPECT_EQ(model.mGetScaleCode(), MSET_UNITS_NORM);
  std::string text;
  ASSERT_TRUE(model.mValidate(text)) << text;
  model.mApply();
  ASSERT_TRUE(set.mValidateNormalization(nullptr));

  // Log ratios of corrected quantity to reference, pooled over all members but the reference;
  // their median shows whether any offset is left after the correction.
  std::vector<double> logs;
  for (int m = 2; m <= kGels; ++m) {
    SCOPED_TRACE("member " + std::to_string(m));
    std::vector<double> as;
    for (int i = 0; i < kSpots; ++i) {
      if (!usable_[std::size_t(m)][std::size_t(i)]) continue;
      // q is the raw quantity, as the curve is a function of A before correction; the normalised
      // quantity is asked of the set on the next line.
      const double r = reference_[std::size_t(i)], q = spots(m)->bstdpm[spot_of(m, i)];
      logs.push_back(std::log10(set.mGetSpotQuantity(m, spot_of(m, i), false) / r));
      as.push_back(std::log10(std::sqrt(q * r)));
    }
    EXPECT_EQ(model.mGetRecord(m).fit.pairCount, int(as.size()));
    // The curve is minus the bias over the central 90 % of A.
    std::sort(as.begin(), as.end());
    // Integer arithmetic picks the ranks: of 2,000 sorted values, those at index 100 and 1900. The
    // ends are left out because few points support the local fit there.
    const double low = as[as.size() * 5 / 100], high = as[as.size() * 95 / 100];
    const NormalizationCurve* curve = set.mGetMemberNormCurve(m);
    ASSERT_NE(curve, nullptr);
    double worst = 0;
    for (int k = 0; k <= 50; ++k) {
      const double a = low + (high - low) * k / 50;
      // The curve is fitted to log10(reference / member), the opposite sign of the bias, so the
      // two should cancel. At A = 2 the bias is 0.1, the curve should be near -0.1, and the sum is
      // the error.
      worst = std::max(worst, std::fabs(curve->mEvaluate(a) + bias(a)));
    }
    EXPECT_LE(worst, 0.01);
  }
  const double centre = median(logs);
  EXPECT_LE(std::fabs(centre), 0.003) << centre;
  // The reference gel keeps its quantities.
  for (int i = 0; i < kSpots; i += 97) {
    // Row 2 stands in for the reference: it is false wherever the reference spot was spoiled. It
    // also skips spots spoiled only in member 2, which costs a few samples and nothing else.
    if (!usable_[2][std::size_t(i)]) continue;
    EXPECT_NEAR(set.mGetSpotQuantity(1, spot_of(1, i), false) / reference_[std::size_t(i)], 1.0, 1e-4) << i;
  }
}

TEST_F(Normalization, MeanLogRatioDenominatorsAreNumpys) {
  MatchSet& set = big(7);
  NormalizationModel model(&set);
  model.mSetMethod(MSET_NORM_MEAN_LOG_RATIOS);
  std::string text;
  ASSERT_TRUE(model.mValidate(text)) << text;
  model.mApply();
  std::vector<normref::Case> cases;
  // The reference is included, so its own denominator is compared as well; row m - 1 of the NumPy
  // result belongs to member m.
  for (int m = 1; m <= kGels; ++m) {
    std::vector<double> r, q;
    for (const auto& [a, b] : truth_pairs(m)) {
      r.push_back(a);
      q.push_back(b);
    }
    EXPECT_EQ(model.mGetRecord(m).pairCount, int(r.size())) << m;
    cases.push_back({{"r", r}, {"q", q}});
  }
  const normref::Result numpy = normref::run("logratio", cases);
  NORMREF_REQUIRE(numpy);
  ASSERT_EQ(numpy.rows.size(), std::size_t(kGels));
  for (int m = 1; m <= kGels; ++m) {
    const double expected = numpy.rows[std::size_t(m - 1)][0];
    EXPECT_NEAR(set.mFindMember(m)->m_normDenom / expected, 1.0, 1e-6) << m;
  }
  // Each ratio is 1 and each log 0, so the mean log ratio is 0 and the denominator is 1.
  EXPECT_NEAR(set.mFindMember(1)->m_normDenom, 1.0, 1e-7);  // the reference against itself
}

TEST_F(Normalization, SetAndValidSpotTotalsAreNumpySums) {
  MatchSet& set = big(9);
  auto sets = std::make_unique<OneSet>();
  sets->name = "Housekeeping";
  for (int i = 0; i < kSpots; i += 3) sets->spots.push_back(i);
  // A copy, because the unique_ptr is moved into the experiment on the next line and can no longer
  // be read through here.
  const std::vector<int32_t> chosen = sets->spots;
  set.m_analysisSets = std::move(sets);

  std::vector<normref::Case> cases;
  for (int m = 1; m <= kGels; ++m) {
    std::vector<double> valid, inSet;
    GelSpots* gs = spots(m);
    // Runs over the gel's own spots, not the master's, so valid spots without a match count too.
    for (int s = 0; s < gs->totspots; ++s)
      if (gs->set[s] & GSP_VALID) valid.push_back(gs->bstdpm[s]);
    for (int32_t i : chosen) {
      const int s = spot_of(m, i);
      // An unmatched spot keeps its flags and quantity, so being valid is not enough: the match
      // list must still lead from the master spot to this one.
      if ((gs->set[s] & GSP_VALID) && set.mGetMasterMatchList(m)->mGetMatch(i) == s) inSet.push_back(gs->bstdpm[s]);
    }
    // Two cases go in for each member, valid spots first, so member m reads rows 2(m - 1) and 2m -
    // 1; for member 3 these are rows 4 and 5.
    cases.push_back({{"values", valid}});
    cases.push_back({{"values", inSet}});
  }
  const normref::Result numpy = normref::run("sums", cases);
  NORMREF_REQUIRE(numpy);

  NormalizationModel model(&set);
  model.mSetEnabled(true);
  // The set is called "Housekeeping": the name is found whatever its case, and is stored after the
  // apply as it was typed here.
  model.mSetAnalysisSetName("HOUSEKEEPING");
  model.mSetMethod(MSET_NORM_ANALYSIS_SET);
  std::string text;
  ASSERT_TRUE(model.mValidate(text)) << text;
  for (int m = 1; m <= kGels; ++m) {
    const NormalizationMemberRecord& r = model.mGetRecord(m);
    const double valid = numpy.rows[std::size_t(2 * (m - 1))][0], inSet = numpy.rows[std::size_t(2 * m - 1)][0];
    EXPECT_NEAR(r.validQuantity / valid, 1.0, 1e-6) << m;
    EXPECT_NEAR(r.setQuantity / inSet, 1.0, 1e-6) << m;
    EXPECT_EQ(r.setSpotCount, int(cases[std::size_t(2 * m - 1)][0].second.size())) << m;
    // About 30 of the 3,000 spots in each gel were flagged saturated and kept valid.
    EXPECT_TRUE(r.hasSaturated) << m;
  }
  model.mApply();
  EXPECT_EQ(set.m_norm_method, MSET_NORM_ANALYSIS_SET);
  EXPECT_STREQ(set.m_norm_anlset_name, "HOUSEKEEPING");
  // The legacy gel record values follow, and the gel spots are changed.
  for (int m = 1; m <= kGels; ++m) {
    EXPECT_EQ(spots(m)->gel->norm_userset, set.mFindMember(m)->m_normDenom) << m;
    EXPECT_TRUE(spots(m)->changed) << m;
  }
  EXPECT_EQ(set.m_norm_basis, MSET_NORM_ANALYSIS_SET);
}

// The set's totals follow the set: spots added to it or taken out since
// the last computation (the set keeps its id) are summed afresh.
TEST_F(Normalization, SetTotalsFollowAnEditedSet) {
  MatchSet& set = big(13);
  auto owned = std::make_unique<OneSet>();
  // The raw pointer stays good after the move below, since the experiment then owns the same
  // object; the test edits the set through it.
  OneSet* sets = owned.get();
  sets->name = "Housekeeping";
  for (int i = 0; i < 30; ++i) sets->spots.push_back(i);
  set.m_analysisSets = std::move(owned);
  NormalizationModel model(&set);
  model.mSetEnabled(true);
  model.mSetAnalysisSetName("Housekeeping");
  model.mSetMethod(MSET_NORM_ANALYSIS_SET);
  auto total = [&](int m) {
    double sum = 0;
    int count = 0;
    for (int32_t i : sets->spots) {
      // Goes by the matches the experiment holds, so master spots without a partner in this member
      // give a negative index and are left out of both sum and count.
      const int j = set.mMemberSpotOfMasterSpot(m, i);
      if (j < 0) continue;
      sum += spots(m)->mGetSpotQuantity(j);
      ++count;
    }
    return std::make_pair(sum, count);
  };
  // The first round takes the 30 spots as they are, the second adds four to make 34, and the third
  // cuts the list to its first 10 and adds none.
  const std::vector<std::vector<int32_t>> edits = {{}, {30, 31, 32, 33}, {}};
  for (std::size_t e = 0; e < edits.size(); ++e) {
    SCOPED_TRACE("edit " + std::to_string(e));
    if (e == 2) sets->spots.resize(10);
    sets->spots.insert(sets->spots.end(), edits[e].begin(), edits[e].end());
    // The same model is asked again each time, so it must not answer from the totals of the
    // previous round.
    model.mCompute();
    for (int m = 1; m <= kGels; m += 7) {
      const auto [sum, count] = total(m);
      EXPECT_NEAR(model.mGetRecord(m).setQuantity / sum, 1.0, 1e-6) << m;
      EXPECT_EQ(model.mGetRecord(m).setSpotCount, count) << m;
    }
  }
}

TEST_F(Normalization, DensityTotalsOfEightTwelveAndSixteenBitImages) {
  MatchSet& set = make(3, 10);
  const int depths[] = {8, 12, 16};
  std::vector<normref::Case> cases;
  std::mt19937 rng(5);
  for (int m = 1; m <= 3; ++m) {
    auto image = std::make_unique<GelImage>(320 + 40 * m, 280, 160.0f + m, 140.0f);
    ASSERT_EQ(image->mAllocPixels(), 0);
    // Each gel gets its own calibration divisor, 2, 127.5 and 4, and its own width, so a factor
    // taken from the wrong gel shows in the totals.
    image->h.hgt_to_den = m == 2 ? 127.5f : 1.0f + m;
    const int top = (1 << depths[m - 1]) - 1;
    std::uniform_int_distribution<int> value(0, top);
    std::vector<double> pixels;
    const int count = image->h.nxpix * image->h.nypix;
    // A background with spots: dark on light in one gel, light on dark in another.
    for (int k = 0; k < count; ++k) {
      // Backgrounds fill the lowest eighth of the range, up to 31 of 255 for the 8-bit gel. The
      // first 40 of every 997 pixels are flipped to the top of the range as spots, and for member
      // 3 the whole image is then flipped again.
      int v = value(rng) / 8;
      if (k % 997 < 40) v = top - v;
      if (m == 3) v = top - v;
      image->pixels[k] = uint16_t(v);
      // The expected density is the stored pixel value times the pixel area over the calibration
      // divisor. Nothing is subtracted for background or turned round for the inverted gel.
      pixels.push_back(v * double(image->dx) * double(image->dy) / double(image->h.hgt_to_den));
    }
    cases.push_back({{"values", pixels}});
    // The member gets a plain pointer; images_ keeps the image alive until TearDown.
    set.mFindMember(m)->m_gim = image.get();
    images_.push_back(std::move(image));
  }
  const normref::Result numpy = normref::run("sums", cases);
  NORMREF_REQUIRE(numpy);
  NormalizationModel model(&set);
  model.mSetMethod(MSET_NORM_TOTAL_DENSITY);
  std::string text;
  ASSERT_TRUE(model.mValidate(text)) << text;
  for (int m = 1; m <= 3; ++m) {
    EXPECT_NEAR(model.mGetRecord(m).totalDensity / numpy.rows[std::size_t(m - 1)][0], 1.0, 1e-6) << m;
    EXPECT_EQ(model.mGetRecord(m).pixelCount, images_[std::size_t(m - 1)]->h.nxpix * 280);
  }
  // Without an image a member has no density, and the method cannot apply.
  set.mFindMember(2)->m_gim = nullptr;
  NormalizationModel without(&set);
  without.mSetMethod(MSET_NORM_TOTAL_DENSITY);
  EXPECT_FALSE(without.mValidate(text));
  EXPECT_EQ(text, kNormDenominatorsInvalid);
  EXPECT_EQ(without.mGetRecord(2).totalDensity, 0.0f);
  for (auto& image : images_) image->mReleasePixels(false, false);
}

TEST_F(Normalization, ValidationSaysWhatStopsTheApply) {
  const std::string zero = kNormDenominatorsInvalid;
  struct Case {
    const char* what;
    int method;
    // What the gels hold, then what is chosen on the model.
    void (*gels)(Normalization&);
    // This runs on the finished model, while the gels function runs before the model is built, so
    // that the model is built from the altered gels.
    void (*choose)(NormalizationModel&);
    std::string text;
  } cases[] = {
      {"a member without valid spots", MSET_NORM_VALID_SPOTS,
       [](Normalization& t) {
         for (int s = 0; s < 6; ++s) t.spots(3)->set[s] = 0;
       },
       [](NormalizationModel&) {}, zero},
      {"no analysis set of that name", MSET_NORM_ANALYSIS_SET, [](Normalization&) {},
       [](NormalizationModel& m) { m.mSetAnalysisSetName("nothing"); },
       "Unable to normalize based on Analysis Set.\nNo analysis set selected."},
      {"a typed denominator of 0", MSET_NORM_SPECIFIED, [](Normalization&) {},
       [](NormalizationModel& m) { m.mSetSpecifiedValue(2, 0); }, zero},
      {"an infinite typed denominator", MSET_NORM_SPECIFIED, [](Normalization&) {},
       [](NormalizationModel& m) { m.mSetSpecifiedValue(2, std::numeric_limits<float>::infinity()); }, zero},
      {"no counts loaded", MSET_NORM_COUNTS_LOADED, [](Normalization&) {}, [](NormalizationModel&) {}, zero},
      {"a member matched nowhere, mean log ratios", MSET_NORM_MEAN_LOG_RATIOS,
       [](Normalization& t) {
         for (int i = 0; i < 6; ++i) t.unmatch(3, i);
       },
       [](NormalizationModel&) {}, "Not enough spots matched to Member gel 3"},
      {"one pair, mean log ratios", MSET_NORM_MEAN_LOG_RATIOS,
       [](Normalization& t) {
         // Starts at 1, so exactly one pair is left: a single pair is refused just as none is.
         for (int i = 1; i < 6; ++i) t.unmatch(2, i);
       },
       [](NormalizationModel&) {}, "Not enough spots matched to Member gel 2"},
      {"negative quantities make no pairs", MSET_NORM_LOCAL_REGRESSION,
       [](Normalization& t) {
         // A negative quantity has no logarithm, so although the spots stay matched and valid none
         // of them makes a pair.
         for (int s = 0; s < 6; ++s) t.spots(3)->bstdpm[s] = -5;
       },
       [](NormalizationModel&) {}, "Not enough spots matched to Member gel 3"},
      {"a user scale of 0", MSET_NORM_VALID_SPOTS, [](Normalization&) {},
       [](NormalizationModel& m) {
         m.mSetScaleCode(MSET_UNITS_USER);
         m.mSetUserScale(0, "ng");
       },
       "Specified scale factor must be > 0.0."},
      {"an infinite user scale", MSET_NORM_VALID_SPOTS, [](Normalization&) {},
       [](NormalizationModel& m) {
         m.mSetScaleCode(MSET_UNITS_USER);
         m.mSetUserScale(std::numeric_limits<float>::infinity(), "ng");
       },
       "Specified scale factor must be > 0.0."},
      {"every method valid", MSET_NORM_LOCAL_REGRESSION, [](Normalization&) {}, [](NormalizationModel&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh experiment, so flags cleared or matches removed by one case do
    // not reach the next.
    make(3, 6, true, 3);
    // Positive quantities that differ between spots and members, for example 50 * 3 + 7 * 5 = 185
    // for spot 5 of member 3, so that a case fails only for the reason it names.
    for (int m = 1; m <= 3; ++m)
      for (int s = 0; s < 6; ++s) spots(m)->bstdpm[s] = float(50 * m + 7 * s);
    c.gels(*this);
    NormalizationModel model(set_.get());
    model.mSetMethod(c.method);
    c.choose(model);
    // Filled beforehand, so the valid case also shows that validation empties the text it is
    // given.
    std::string text = "stale";
    EXPECT_EQ(model.mValidate(text), c.text.empty());
    EXPECT_EQ(text, c.text);
  }
  // An experiment without members has nothing to normalise.
  MatchSet empty(false);
  EXPECT_THROW(NormalizationModel{&empty}, CTLException);
  EXPECT_THROW(NormalizationModel{nullptr}, CTLException);
}

TEST_F(Normalization, TheMultichannelCheckIsOfTheSetupTheApplyLeaves) {
  MatchSet& set = make(3, 6);
  MultiplexGelManager setup;
  setup.mAssignToGel({member_id(1), member_id(2), member_id(3)}, "A");
  // Only one internal standard is named, one short of the two that spot-to-spot normalisation
  // needs.
  setup.mAssignStandards({member_id(1)}, nullptr);
  setup.mSetNormalizationEnabled(true);
  set.mCopyMultiplexGels(setup);
  // Switching spot-to-spot off is not refused for the setup it leaves.
  NormalizationModel off(&set);
  off.mSetMethod(MSET_NORM_VALID_SPOTS);
  // Changes the model's choice only; the set keeps its setup switched on, which is why the second
  // model below still starts with spot-to-spot on.
  off.mSetSpotToSpot(false);
  std::string text;
  EXPECT_TRUE(off.mValidate(text)) << text;
  EXPECT_FALSE(off.mCheckMultichannel());
  NormalizationModel on(&set);
  on.mSetMethod(MSET_NORM_VALID_SPOTS);
  EXPECT_TRUE(on.mGetSpotToSpot());
  EXPECT_FALSE(on.mValidate(text));
  EXPECT_EQ(text, "Invalid Multichannel Experiment setup.\nAt least two internal standards are required to use\nthe "
                  "spot-to-spot normalization.");
  // A gel of the setup that is no member is named when the apply would use
  // the setup, and only then.
  EXPECT_FALSE(on.mReportSetupNotMembers(nullptr));
  MultiplexGelManager stranger(setup);
  // The id belongs to none of the three members, so gel B exists in the setup alone.
  stranger.mAssignToGel({0x901}, "B");
  set.mCopyMultiplexGels(stranger);
  NormalizationModel named(&set);
  NormalizationModel unused(&set);
  unused.mSetSpotToSpot(false);
  EXPECT_FALSE(unused.mReportSetupNotMembers(nullptr));
  // The answer must be queued before the call that raises the alert. The count of one below also
  // shows that the model with spot-to-spot off raised none.
  alert_answers::answer_next(0);
  EXPECT_TRUE(named.mReportSetupNotMembers(nullptr));
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_NE(alert_answers::shown()[0].find("\n- B (gel 0000000000000901)\n"), std::string::npos)
      << alert_answers::shown()[0];
  alert_answers::shown().clear();
  // An experiment of one gel per channel has no multichannel check to run.
  set.m_multichannel.reset();
  alert_answers::answer_next(0);
  on.mVerifyMultichannel(nullptr);
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0], "Invalid Multichannel Experiment setup.\nPlease use 'Configure Experiment' to "
                                       "setup the\nMultichannel Experiment.");
}

TEST_F(Normalization, ChoicesSetTheirScalesAndAQuantityOfZeroStaysZero) {
  MatchSet& set = make(2, 6);
  spots(2)->bstdpm[spot_of(2, 1)] = 0;
  NormalizationModel model(&set);
  model.mSetEnabled(true);
  EXPECT_EQ(model.mGetMethod(), MSET_NORM_VALID_SPOTS);
  EXPECT_EQ(model.mGetScaleCode(), MSET_UNITS_PPM);
  EXPECT_EQ(model.mWorkingCopy().m_norm_scale, 1000000.0f);
  EXPECT_EQ(set.m_norm_method, MSET_NORM_NONE);  // nothing before the apply
  for (int method = 1; method <= 7; ++method) {
    // Switched on before each choice of method, so the check after it shows that choosing a method
    // clears it again.
    model.mSetCompensation(true);
    model.mSetMethod(method);
    EXPECT_FALSE(model.mGetCompensation());
    EXPECT_EQ(model.mGetScaleCode(), method >= 6 ? MSET_UNITS_NORM : MSET_UNITS_PPM) << method;
  }
  model.mSetEnabled(false);
  EXPECT_EQ(model.mGetMethod(), MSET_NORM_NONE);
  for (int method = 0; method <= 7; ++method) {
    set.m_norm_method = method;
    // A nonzero denominator for both members, so a zero result comes from the spot and not from a
    // missing denominator.
    for (int m = 1; m <= 2; ++m) set.mSetMemberNormDenom(m, 4);
    if (method == MSET_NORM_LOCAL_REGRESSION) {
      auto curve = std::make_unique<NormalizationCurve>();
      // A flat curve at 0.5, which multiplies quantities by about 3.16. A quantity of zero has no
      // logarithm to look up on it and must still come out as exactly 0.
      curve->m_x = {0, 4};
      curve->m_y = {0.5f, 0.5f};
      set.mSetMemberNormCurve(2, std::move(curve));
    }
    EXPECT_EQ(set.mGetSpotQuantity(2, spot_of(2, 1), false), 0.0f) << method;
    EXPECT_GT(set.mGetSpotQuantity(2, spot_of(2, 2), false), 0.0f) << method;
  }
}

TEST_F(Normalization, AnApplyLogsWhatChanged) {
  MatchSet& set = make(2, 6);
  set.m_item = &item_;
  // Six spots of 200 make the total of 1200 that is expected as denominator after the first apply.
  for (int i = 0; i < 6; ++i) spots(2)->bstdpm[spot_of(2, i)] = 200;
  // Each call builds a new model on the same set, so its audit lines tell the difference from what
  // the previous apply left behind. The order of the calls below therefore matters.
  auto apply = [&](auto choose) {
    NormalizationModel model(&set);
    choose(model);
    std::string text;
    EXPECT_TRUE(model.mValidate(text)) << text;
    model.mApply();
    return model.mLastAuditLines();
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(apply([](NormalizationModel& m) { m.mSetEnabled(true); }),
            (Lines{"All valid spots", "Scaling: PPM (x1000000)"}));
  ASSERT_EQ(item_.entries.size(), 1u);
  EXPECT_EQ(item_.entries[0].description, "Normalize...");
  EXPECT_EQ(item_.entries[0].filter, 403);
  EXPECT_EQ(item_.entries[0].details, (Lines{"All valid spots", "Scaling: PPM (x1000000)"}));
  EXPECT_EQ(set.mFindMember(2)->m_normDenom, 1200.0f);
  EXPECT_EQ(spots(2)->gel->norm_totspots, 1200.0f);
  EXPECT_TRUE(set.m_flags & MSET_CHANGED);
  // The same again logs nothing and adds no entry.
  EXPECT_EQ(apply([](NormalizationModel& m) { m.mSetEnabled(true); }), Lines{});
  EXPECT_EQ(item_.entries.size(), 1u);

  EXPECT_EQ(apply([](NormalizationModel& m) {
              m.mSetMethod(MSET_NORM_SPECIFIED);
              m.mSetSpecifiedValue(1, 2.5f);
              m.mSetSpecifiedValue(2, 1e7f);
              m.mSetScaleCode(MSET_UNITS_PERCENT);
              m.mSetCompensation(true);
            }),
            (Lines{"Specified denominator", "'Unknown': 2.5", "'Unknown': 1e+07", "Scaling: Percent (x100)"}));
  // The compensation chosen goes with the percent scale.
  EXPECT_EQ(set.m_norm_units, MSET_UNITS_PERCENT | MSET_UNITS_COMPENSATED);
  EXPECT_EQ(set.m_norm_scale, 100.0f);
  // A typed value changed while the method stays is logged.
  EXPECT_EQ(apply([](NormalizationModel& m) {
              m.mSetMethod(MSET_NORM_SPECIFIED);
              m.mSetSpecifiedValue(2, 3.0f);
              m.mSetScaleCode(MSET_UNITS_PERCENT);
            }),
            (Lines{"'Unknown': 3"}));
  EXPECT_EQ(apply([](NormalizationModel& m) {
              m.mSetMethod(MSET_NORM_MEAN_LOG_RATIOS);
              m.mSetScaleCode(MSET_UNITS_USER);
              m.mSetUserScale(2.5f, "ng per lane long text");
            }),
            (Lines{"Mean log ratios", "User specified scaling", "Scale factor: 2.5", "Units: ng per lane long"}));
  // The units text is cut to 16 characters, and the audit line shows the cut text, not what was
  // typed.
  EXPECT_STREQ(set.m_norm_units_text, "ng per lane long");
  EXPECT_EQ(set.m_norm_scale, 2.5f);
  EXPECT_EQ(set.m_norm_basis, 0);
  EXPECT_NEAR(set.mFindMember(2)->m_normDenom, 2.0f, 1e-6);

  // Spot-to-spot switched in a multichannel experiment.
  MultiplexGelManager setup;
  setup.mAssignToGel({member_id(1), member_id(2)}, "A");
  set.mCopyMultiplexGels(setup);
  // The copied setup never had spot-to-spot on, so switching it off is no change; only the scale
  // differs, from 2.5 back to 1.
  EXPECT_EQ(apply([](NormalizationModel& m) {
              m.mSetMethod(MSET_NORM_MEAN_LOG_RATIOS);
              m.mSetScaleCode(MSET_UNITS_NORM);
              m.mSetSpotToSpot(false);
            }),
            (Lines{"Scaling: none (x1)"}));
  NormalizationModel spot(&set);
  spot.mSetMethod(MSET_NORM_MEAN_LOG_RATIOS);
  spot.mSetSpotToSpot(true);
  // Applied without validating, unlike the lambda above: the setup names no internal standards, so
  // validation would refuse spot-to-spot.
  spot.mApply();
  EXPECT_EQ(spot.mLastAuditLines(), (Lines{"Enabled multiplex spot normalization"}));
  EXPECT_TRUE(multiplex_manager_of(&set)->m_enableNormalization);

  auto sets = std::make_unique<OneSet>();
  sets->name = "Housekeeping";
  sets->spots = {0, 1, 2};
  set.m_analysisSets = std::move(sets);
  // The scale is set to the one already in force, so that only the new method and the switch of
  // spot-to-spot are logged.
  EXPECT_EQ(apply([](NormalizationModel& m) {
              m.mSetMethod(MSET_NORM_ANALYSIS_SET);
              m.mSetScaleCode(MSET_UNITS_NORM);
              m.mSetSpotToSpot(false);
              m.mSetAnalysisSetName("Housekeeping");
            }),
            (Lines{"Analysis Set: Housekeeping", "Disabled multiplex spot normalization"}));
  EXPECT_EQ(apply([](NormalizationModel& m) { m.mSetEnabled(false); }), (Lines{"Disabled normalization"}));
  EXPECT_EQ(set.m_norm_method, 0);
  EXPECT_EQ(set.m_norm_units, 0);
  EXPECT_EQ(set.m_norm_scale, 1.0f);
  // Nine applies were made, and the repeated one changed nothing and left no entry.
  EXPECT_EQ(item_.entries.size(), 8u);
  set.m_item = nullptr;
}

}  // namespace
