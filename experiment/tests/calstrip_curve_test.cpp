// The calibration curve of a strip: the table of strips of every depth
// against NumPy's interpolation through the measured segments, the decay
// factor against its closed form in Python, and the refusals of the set-up
// and of the build, each with its text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/tests/calstrip_fixture.h"
#include "foundation/name_tables.h"
#include "testing/python_runner.h"

namespace {

using namespace caltest;

struct CurvePoint {
  int level;
  double q;
};

// The reference script's values, one a line.
std::vector<double> reference(const char* script, const char* mode, const std::string& input, std::string* why) {
  std::string output;
  if (pyrun::run(pyrun::source_file(script), mode, input, &output, why) != pyrun::kOk) return {};
  std::vector<double> values;
  std::istringstream in(output);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

bool near(double got, double want, double relative) {
  return std::fabs(got - want) <= relative * std::max(std::fabs(want), 1e-12);
}

struct CurveCase {
  const char* name;
  int bits;
  double background;
  std::vector<double> od;      // the boxes, left to right
  std::vector<double> counts;  // the record's activity of each
  int16_t detection, isotope;
  // The boxes the curve passes through, in order; the others are left out
  // (excluded, or beyond the steep end).
  std::vector<int> through;
  int excluded = -1;
  // The last box is saturated: the curve goes on along its last piece.
  bool saturated = false;
};

class CalstripCurve : public CalstripTest {
 protected:
  // A strip of the case measured as the gel record's application measures
  // it, its counts from the record "B7".
  CalstripData* measured(const CurveCase& c, WsScnFileItem** out) {
    const StripShape strip_shape{c.bits, 3.0, c.background, c.od};
    const uint32_t run = kReferenceDate + 3 * kDay, start = run + kDay / 2;
    WsScnFileItem* strip = addStrip(strip_shape, gel_record(c.detection, c.isotope, run, start, 4.0f));
    writeRecord("B7", keyword_record("B7", c.detection, c.isotope, kReferenceDate, c.counts));
    CalstripData* cal = boxed(strip, int(c.od.size()), "B7");
    EXPECT_EQ(calstrip_measure(cal, strip->mGetScanImage(), nullptr), 0) << dialogs_.last();
    *out = strip;
    return cal;
  }
};

// Levels and counts of the strip's boxes, and the curve through them from
// the background: the straight pieces numpy.interp draws through the same
// points, flat beyond the last, or along the last piece when the darkest
// box is saturated. The 16-bit strip's table lives in the large memory.
TEST_F(CalstripCurve, StripsOfEveryDepthGiveTheTableNumpyInterpGives) {
  if (!pyrun::python_available()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  const CurveCase cases[] = {
      {"8-bit silver stain, six steps", 8, 0.12, {0.3, 0.55, 0.85, 1.2, 1.65, 2.2},
       {300, 700, 1250, 1950, 2900, 4100}, CAL_DETECT_SILVER, 0, {0, 1, 2, 3, 4, 5}},
      {"12-bit autoradiograph of 35S, decay corrected", 12, 0.05, {0.25, 0.6, 1.0, 1.5, 2.1},
       {500, 1400, 2600, 4300, 6500}, CAL_DETECT_AUTORAD, 5, {0, 1, 2, 3, 4}},
      {"16-bit fluorograph of 3H", 16, 0.2, {0.4, 0.8, 1.3, 1.9, 2.6}, {800, 2100, 3900, 6200, 9100},
       CAL_DETECT_FLUOR, 1, {0, 1, 2, 3, 4}},
      {"8-bit strip whose darkest box is saturated", 8, 0.1, {0.3, 0.6, 1.0, 3.0}, {300, 800, 1500, 2500},
       CAL_DETECT_SILVER, 0, {0, 1, 2}, -1, true},
      {"8-bit strip ten times steeper at its fourth step: the curve ends there", 8, 0.1,
       {0.3, 0.6, 1.0, 1.05, 1.6}, {300, 700, 1200, 2600, 4200}, CAL_DETECT_SILVER, 0, {0, 1, 2, 3}},
      {"12-bit strip with its second step switched off", 12, 0.1, {0.3, 0.55, 0.85, 1.2},
       {300, 700, 1250, 1950}, CAL_DETECT_COOMASS, 0, {0, 2, 3}, 1},
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(c.name);
    WsScnFileItem* strip = nullptr;
    CalstripData* cal = measured(c, &strip);
    const StripShape strip_shape{c.bits, 3.0, c.background, c.od};
    const int top = top_of(c.bits);
    ASSERT_EQ(cal->scanner_maxpix, top);
    // The background is the scan's background value, which lies just below
    // the values of most pixels.
    const int background = strip->mGetScanImage()->h.bkgd_pix;
    EXPECT_EQ(cal->bkg_den, background);
    EXPECT_LE(background, od_value(strip_shape, c.background));
    EXPECT_GE(background, od_value(strip_shape, c.background) - top / 255 - 1);
    ASSERT_EQ(cal->num_segs, int(c.od.size()));
    for (int k = 0; k < int(c.od.size()); ++k) {
      EXPECT_EQ(cal->cda_seg[k].seg_num, k + 1);
      EXPECT_EQ(cal->cda_seg[k].avg_den, od_value(strip_shape, c.od[k])) << "box " << k;
      EXPECT_FLOAT_EQ(cal->cda_seg[k].known_qty, float(c.counts[k]));
    }
    if (c.excluded >= 0) cal->cda_seg[c.excluded].flag |= CAL_SEG_EXCLUDED;

    std::string why;
    const float* table = calstrip_claim_curve(cal, &why);
    ASSERT_NE(table, nullptr) << why;
    EXPECT_EQ(calstrip_table_is_large(cal), top > 8191);

    std::vector<CurvePoint> points = {{cal->bkg_den, 0}};
    for (int k : c.through) points.push_back({cal->cda_seg[k].avg_den, double(cal->decay_fact) * c.counts[k]});
    std::string input;
    char line[96];
    for (const CurvePoint& p : points) {
      std::snprintf(line, sizeof line, "s %d %.17g\n", p.level, p.q);
      input += line;
    }
    for (int l = 0; l <= top; ++l) {
      std::snprintf(line, sizeof line, "%s %d\n", c.saturated && l > points.back().level ? "e" : "q", l);
      input += line;
    }
    const std::vector<double> want = reference("experiment/tests/numpy_interp.py", "interp", input, &why);
    if (want.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(want.size(), std::size_t(top) + 1);
    int wrong = 0;
    for (int l = 0; l <= top; ++l)
      if (!near(table[l], want[std::size_t(l)], 1e-6) && ++wrong <= 5)
        ADD_FAILURE() << "level " << l << ": " << table[l] << ", numpy.interp " << want[std::size_t(l)];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cal->sat_den, c.saturated ? top : points.back().level);
    EXPECT_NEAR(cal->sat_quan, want.back(), 1e-6 * want.back());
    calstrip_release_curve(cal);
    EXPECT_EQ(calstrip_curve_claims(cal), 0) << "the last release frees the table";
    ws_delete_item(strip);
  }
}

// The activity the strip gave during the exposure over what the gel's
// isotope gave, from the strip's reference date, the gel run and the
// exposure: the closed form computed in Python, for strips and gels of
// 32P, 35S and 125I, short and long exposures, long after the reference.
TEST_F(CalstripCurve, DecayFactorIsTheClosedFormInPython) {
  if (!pyrun::python_available()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  struct DecayCase {
    const char* name;
    int16_t strip_isotope, gel_isotope;
    uint32_t run_after, start_after;  // seconds after the reference date
    float length;                     // days
  };
  const DecayCase cases[] = {
      {"32P strip and gel, a day's exposure a week on", 3, 3, 7 * kDay, 7 * kDay + 3600, 1.0f},
      {"35S strip, 32P gel, two weeks' exposure", 5, 3, 20 * kDay, 21 * kDay, 14.0f},
      {"125I strip and gel, the exposure on the run day", 6, 6, 2 * kDay + 5400, 2 * kDay + 5400, 0.25f},
      {"35S strip half a year old, 35S gel", 5, 5, 180 * kDay, 182 * kDay + 7200, 30.5f},
      {"125I strip, 35S gel", 6, 5, 45 * kDay, 46 * kDay, 3.75f},
  };
  std::string input;
  std::vector<double> got;
  for (const DecayCase& c : cases) {
    SCOPED_TRACE(c.name);
    CalstripData cal{};
    cal.isotop = c.strip_isotope;
    cal.count_date = int32_t(kReferenceDate);
    const ScnCalibInfo gel = gel_record(CAL_DETECT_AUTORAD, c.gel_isotope, kReferenceDate + c.run_after,
                                        kReferenceDate + c.start_after, c.length);
    double factor = 0;
    ASSERT_EQ(calstrip_decay_factor(&cal, gel, nullptr, &factor), 0) << dialogs_.last();
    EXPECT_EQ(cal.decay_fact, float(factor)) << "the data keep the factor";
    got.push_back(factor);
    char line[160];
    std::snprintf(line, sizeof line, "%.9g %.9g %u %u %u %.9g\n", double(*isotope_half_life(c.strip_isotope)),
                  double(*isotope_half_life(c.gel_isotope)), kReferenceDate, gel.gel_run_date, gel.xpo_start_date,
                  double(c.length));
    input += line;
  }
  std::string why;
  const std::vector<double> want = reference("experiment/tests/calstrip_decay.py", "decay", input, &why);
  if (want.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(near(got[i], want[i], 1e-9)) << cases[i].name << ": " << got[i] << ", Python " << want[i];
}

// Every check of the set-up and of the decay factor refuses with its own
// text and leaves the factor as it was; an exposure of no length counts
// as a missing one.
TEST_F(CalstripCurve, SetUpRefusalsNameWhatIsMissingOrOutOfOrder) {
  const uint32_t run = kReferenceDate + 10 * kDay, start = run + kDay;
  struct SetupCase {
    const char* name;
    int16_t strip_isotope;
    ScnCalibInfo gel;
    const char* alert;
  };
  const SetupCase cases[] = {
      {"no gel run date", 5, gel_record(CAL_DETECT_AUTORAD, 5, 0, start, 2), "Date missing from gel data record.|"},
      {"no exposure start", 5, gel_record(CAL_DETECT_FLUOR, 5, run, 0, 2), "Date missing from exposure data record.|"},
      {"no exposure length", 5, gel_record(CAL_DETECT_AUTORAD, 5, run, start, 0),
       "Length of exposure missing\nfrom exposure data record.|"},
      {"a strip isotope without a half-life", 0, gel_record(CAL_DETECT_AUTORAD, 5, run, start, 2),
       "Calstrip isotope is invalid.|"},
      {"a gel isotope outside the table", 5, gel_record(CAL_DETECT_AUTORAD, 17, run, start, 2),
       "Sample isotope is invalid.|"},
      {"the strip's date after the exposure start", 5,
       gel_record(CAL_DETECT_AUTORAD, 5, kReferenceDate - 3 * kDay, kReferenceDate - kDay, 2),
       "Unable to proceed.|Calstrip date after Gel run date."},
      {"the exposure before the gel run", 5, gel_record(CAL_DETECT_AUTORAD, 5, start, run, 2),
       "Unable to proceed.|Gel run date after exposure start date."},
      {"an exposure of negative length", 5, gel_record(CAL_DETECT_AUTORAD, 5, run, start, -1),
       "Unable to proceed.|Exposure start date after exposure end date."},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.name);
    WsScnFileItem* strip = addStrip(StripShape{8, 3.0, 0.1, {0.4, 0.9}}, c.gel);
    writeRecord("B9", keyword_record("B9", CAL_DETECT_AUTORAD, c.strip_isotope, kReferenceDate, {100, 300}));
    CalstripData* cal = boxed(strip, 2, "B9");
    cal->decay_fact = 0.5f;
    dialogs_.alerts.clear();
    EXPECT_EQ(calstrip_setup(cal, strip->mGetScanImage(), nullptr), -1);
    EXPECT_EQ(dialogs_.alerts, std::vector<std::string>{c.alert});
    EXPECT_EQ(cal->decay_fact, 0.5f);
    ws_delete_item(strip);
  }
  // Without decay the factor stands as it is; the triplet strip is not set up.
  WsScnFileItem* strip = addStrip(StripShape{8, 3.0, 0.1, {0.4}}, gel_record(CAL_DETECT_SILVER, 0, 0, 0, 0));
  writeRecord("B9", keyword_record("B9", CAL_DETECT_SILVER, 0, kReferenceDate, {100}));
  CalstripData* cal = boxed(strip, 1, "B9");
  dialogs_.alerts.clear();
  EXPECT_EQ(calstrip_setup(cal, strip->mGetScanImage(), nullptr), 0);
  EXPECT_FLOAT_EQ(cal->decay_fact, 0.0001f);
  strip->mGetScanImage()->h.cal.calfmt = CAL_TYPE_TRIPLET;
  EXPECT_EQ(calstrip_setup(cal, strip->mGetScanImage(), nullptr), -1);
  EXPECT_TRUE(dialogs_.alerts.empty());
}

// A curve that cannot be built says why, after the claim's own line, and
// leaves no table behind.
TEST_F(CalstripCurve, CurvesThatCannotBeBuiltSayWhy) {
  const char* kClaim = "\nUnable to claim calibration table.\n";
  struct Segment {
    int level;
    float counts;
  };
  struct BuildCase {
    const char* name;
    int background;
    std::vector<Segment> segments;  // left to right
    std::string reason;
  };
  const BuildCase cases[] = {
      {"a box lighter than the background", 40, {{26, 100}, {90, 300}},
       "The background density is darker than a segment density.\n"},
      {"density falls while counts rise", 9, {{34, 100}, {102, 300}, {77, 500}},
       "The segment density decreases while the counts increase;\ncalibration cannot proceed.\n"},
      {"equal counts at different levels", 9, {{34, 100}, {77, 250}, {128, 250}},
       "The segment density decreases while the counts increase;\ncalibration cannot proceed.\n"},
      {"every box at the background level", 30, {{30, 100}, {30, 300}}, "No non-background segments.\n"},
      {"the only box saturated", 9, {{255, 100}}, "No non-saturated segments.\n"},
      // A rise of one count in ten thousand over 180 levels on top of a
      // million: the float table cannot tell the levels apart.
      {"a rise the float table cannot hold", 9, {{20, 1e10f}, {200, 1e10f + 1e4f}},
       "Misshapen calib. curve at index 20.\n"},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    CalstripData cal{};
    cal.calfmt = CAL_TYPE_USER;
    cal.scanner_maxpix = 255;
    cal.bkg_den = c.background;
    cal.decay_fact = kCalNoDecayFactor;
    for (std::size_t k = 0; k < c.segments.size(); ++k) {
      CdaSegment& s = cal.cda_seg[k];
      s.flag = CAL_SEG_DEFINED;
      s.xl = 10.0f * float(k + 1);
      s.xr = s.xl + 5;
      s.yb = 1;
      s.yt = 4;
      s.avg_den = c.segments[k].level;
      s.known_qty = c.segments[k].counts;
    }
    cal.avg_slope = 1;
    std::string why = "earlier text\n";
    EXPECT_EQ(calstrip_claim_curve(&cal, &why), nullptr);
    EXPECT_EQ(why, "earlier text\n" + std::string(kClaim) + c.reason + "Build failed.\n");
    EXPECT_EQ(calstrip_curve_claims(&cal), 0);
    EXPECT_FALSE(calstrip_table_is_large(&cal));
  }
  CalstripData empty{};
  empty.scanner_maxpix = 255;
  std::string why;
  EXPECT_EQ(calstrip_claim_curve(&empty, &why), nullptr);
  EXPECT_EQ(why, std::string(kClaim) + "No segments have been defined.");
}

// Claims share one table; it goes with the last release and is built
// again (from the segments as they are then) on the next claim.
TEST_F(CalstripCurve, ClaimsShareOneTableTheLastReleaseFreesIt) {
  WsScnFileItem* strip = addStrip(StripShape{8, 3.0, 0.1, {0.4, 0.9, 1.6}}, gel_record(CAL_DETECT_SILVER, 0, 0, 0, 0));
  writeRecord("B3", keyword_record("B3", CAL_DETECT_SILVER, 0, kReferenceDate, {100, 300, 600}));
  CalstripData* cal = boxed(strip, 3, "B3");
  ASSERT_EQ(calstrip_measure(cal, strip->mGetScanImage(), nullptr), 0);
  std::string why;
  float* first = calstrip_claim_curve(cal, &why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_EQ(calstrip_claim_curve(cal, &why), first);
  EXPECT_EQ(calstrip_curve_claims(cal), 2);
  const float before = first[cal->cda_seg[2].avg_den];
  calstrip_release_curve(cal);
  EXPECT_EQ(calstrip_curve_claims(cal), 1);
  calstrip_release_curve(cal);
  EXPECT_EQ(calstrip_curve_claims(cal), 0);
  cal->cda_seg[2].flag |= CAL_SEG_EXCLUDED;
  float* again = calstrip_claim_curve(cal, &why);
  ASSERT_NE(again, nullptr) << why;
  EXPECT_LT(again[cal->cda_seg[2].avg_den], before) << "built again without the switched-off box";
  calstrip_release_curve(cal);
}

}  // namespace
