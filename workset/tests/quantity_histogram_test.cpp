// Quantity tables of scans (linear, density, step tablet, gray response,
// formula tables), the gray-response store and the solver, and the counts and
// clip values of the image histogram.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "workset/scans/image_histogram.h"
#include "workset/scans/scan_image.h"
#include "workset/tests/scan_fixture.h"

namespace {

// Each test takes a scan from tableScan, changes the header fields it is about, and then claims
// the table. The header has to be complete before the claim, because the claim is what builds the
// table from it.
class Quantities : public scantest::ScanTest {
 protected:
  // A scan without pixels whose table is built from the given units and range.
  std::unique_ptr<ScanImage> tableScan(int bytes, int scanner_units, int qty_units, int maxpix,
                                       float maxqty) {
    std::unique_ptr<ScanImage> s(scn_new(4, 4, bytes, 0.4f, 0.4f));
    // Formula and step count are both switched off, so the table depends on units and range alone
    // until a test sets one of them.
    s->h.formula.type = SCN_NO_FORMULA;
    s->h.qinf.scanner_units = int16_t(scanner_units);
    s->h.qinf.qty_units = int16_t(qty_units);
    s->h.qinf.scanner_maxpix = uint16_t(maxpix);
    s->h.qinf.scanner_maxqty = maxqty;
    s->h.qinf.qty_range = maxqty;
    s->h.qinf.calstep_count = 0;
    return s;
  }
};

TEST_F(Quantities, LinearTablesStepByWholeUnitsUnlessTheFullScaleFallsTooShort) {
  struct Case {
    int bytes, maxpix;
    int probe;            // a pixel value to look up
    uint16_t entry;       // its table entry
    double full_scale;    // the factor is scanner_maxqty / full_scale
  };
  // The whole step is floor(65535 / maxpix), kept while step x maxpix reaches 61440. For 5000 that
  // is 13 and 65000; for 40000 it is 1 and only 40000, so the entries are spread over the full
  // 65535 instead.
  const Case cases[] = {
      {1, 255, 255, 65535, 65535},   // 255 x 257 reaches the top exactly
      {1, 255, 1, 257, 65535},
      {2, 4095, 4095, 65520, 65520}, // step 16, 65520 >= 61440
      {2, 4095, 100, 1600, 65520},
      {2, 5000, 5000, 65000, 65000}, // step 13
      {2, 5000, 7, 91, 65000},
      {2, 40000, 40000, 65535, 65535},  // 1 x 40000 is too short: fractional step
      {2, 40000, 3, 5, 65535},          // round(3 x 65535 / 40000) = round(4.915)
      {2, 40000, 20000, 32768, 65535},  // 32767.5 rounds to even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, top " << c.maxpix << ", v " << c.probe);
    auto s = tableScan(c.bytes, SCN_UNITS_INTENSITY, SCN_UNITS_INTENSITY, c.maxpix, 1000.f);
    uint16_t* t = scn_claim_qty_table(s.get());
    ASSERT_NE(t, nullptr);
    // One-byte scans get 256 entries whatever their top value, two-byte scans one for each value
    // up to it: 4096 entries for a top of 4095.
    EXPECT_EQ(s->qty_table_len, c.bytes == 1 ? 256 : c.maxpix + 1);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[c.probe], c.entry);
    // The factor turns a table entry back into a quantity. With a top of 4095 the last entry is
    // 65520, and 65520 x 1000 / 65520 gives the full 1000.
    EXPECT_DOUBLE_EQ(s->qty_factor, 1000.0 / c.full_scale);
    scn_release_qty_table(s.get());
  }
}

TEST_F(Quantities, EntriesBeyondTheScannerRangeHoldTheTop) {
  auto s = tableScan(1, SCN_UNITS_INTENSITY, SCN_UNITS_INTENSITY, 100, 50.f);
  uint16_t* t = scn_claim_qty_table(s.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[100], 65500);  // floor(65535 / 100) x 100 = 65500 >= 61440: step 655
  for (int v : {101, 200, 255}) EXPECT_EQ(t[v], 65535) << v;
  scn_release_qty_table(s.get());
}

TEST_F(Quantities, IntensityAsDensityWithoutStepsBecomesUncalibrated) {
  struct Case {
    int qty_units, becomes;
  };
  for (Case c : {Case{SCN_UNITS_OD, SCN_UNITS_OD_UNCAL}, Case{SCN_UNITS_RD, SCN_UNITS_RD_UNCAL}}) {
    SCOPED_TRACE(c.qty_units);
    auto s = tableScan(1, SCN_UNITS_INTENSITY, c.qty_units, 255, 3.f);
    // Cleared here so that the flag found set after the claim can only come from the claim, which
    // rewrites the units in the header.
    s->header_changed = false;
    uint16_t* t = scn_claim_qty_table(s.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s->h.qinf.qty_units, c.becomes);
    EXPECT_TRUE(s->header_changed);
    // Density: log10(b / (b - v)) x T / log10(b), b = 256.
    for (int v : {0, 1, 128, 255}) {
      const double b = 256;
      const double expect = std::nearbyint(std::log10(b / (b - v)) * 65535 / std::log10(b));
      EXPECT_EQ(t[v], uint16_t(expect)) << v;
    }
    EXPECT_DOUBLE_EQ(s->qty_factor, 3.0 / 65535);
    scn_release_qty_table(s.get());
  }
}

TEST_F(Quantities, BadStepTabletsAndConversionsAreAlertedAndLeaveZeros) {
  struct Case {
    const char* name;
    int scanner_units, qty_units;
    std::vector<int> raw;
    const char* text;  // start of the alert detail
  };
  const Case cases[] = {
      {"first raw 0", SCN_UNITS_INTENSITY, SCN_UNITS_OD, {0, 100}, "bad calcurve data: raw not increasing\n\n"},
      {"raw falls", SCN_UNITS_INTENSITY, SCN_UNITS_OD, {50, 40}, "bad calcurve data: raw not increasing\n\n"},
      {"steps on uncalibrated", SCN_UNITS_OD_UNCAL, SCN_UNITS_OD, {50, 100},
       "Unsupported unit conversion (from ODu to OD)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The alert list outlives a case, so it is emptied for the count of exactly one alert to hold
    // each time.
    commands.alerts.clear();
    auto s = tableScan(1, c.scanner_units, c.qty_units, 255, 2.f);
    s->h.qinf.calstep_count = uint16_t(c.raw.size());
    for (std::size_t k = 0; k < c.raw.size(); ++k) {
      s->h.qinf.calstep_raw[k] = uint16_t(c.raw[k]);
      s->h.qinf.calstep_qty[k] = float(k + 1) * 0.5f;
    }
    uint16_t* t = scn_claim_qty_table(s.get());
    // A refused tablet still yields a table, one that holds zeros, so the claim succeeds and has
    // to be released like any other.
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, "Unable to build scaling table");
    // rfind with position 0 matches only at the start, so this tests a prefix. The step listing
    // that may follow is left to the exact comparison further down.
    EXPECT_EQ(commands.alerts[0].detail.rfind(c.text, 0), 0u) << commands.alerts[0].detail;
    EXPECT_EQ(t[200], 0);
    scn_release_qty_table(s.get());
  }
  // The step listing names every step from 0.
  commands.alerts.clear();
  // The listing has three rows for two steps, because row 0 is the origin, raw 0 and quantity 0.
  // The first tablet step also has raw 0, which is no increase over the origin, and that is why
  // the curve is refused.
  auto s = tableScan(1, SCN_UNITS_INTENSITY, SCN_UNITS_OD, 255, 2.f);
  s->h.qinf.calstep_count = 2;
  s->h.qinf.calstep_raw[0] = 0;
  s->h.qinf.calstep_raw[1] = 100;
  s->h.qinf.calstep_qty[0] = 0.5f;
  s->h.qinf.calstep_qty[1] = 1.25f;
  scn_claim_qty_table(s.get());
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].detail,
            "bad calcurve data: raw not increasing\n\n"
            " 0)       0     0.00\n"
            " 1)       0     0.50\n"
            " 2)     100     1.25\n");
  scn_release_qty_table(s.get());
}

TEST_F(Quantities, StepTabletInterpolatesInLogSpaceBetweenSteps) {
  auto s = tableScan(1, SCN_UNITS_INTENSITY, SCN_UNITS_OD, 255, 2.f);
  s->h.qinf.qty_range = 2.f;
  s->h.qinf.calstep_count = 2;
  s->h.qinf.calstep_raw[0] = 100;
  s->h.qinf.calstep_raw[1] = 200;
  s->h.qinf.calstep_qty[0] = 0.5f;
  s->h.qinf.calstep_qty[1] = 1.5f;
  s->h.qinf.calstep_qty_offset = 0;
  uint16_t* t = scn_claim_qty_table(s.get());
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(commands.alerts.empty());
  const double T = 65535, sc = T / 2, b = 256;
  // Step quantities become table units by truncation: 0.5 x 32767.5 = 16383.75 gives 16383, and
  // 1.5 x 32767.5 = 49151.25 gives 49151.
  const double t1 = std::trunc(0.5 * sc), t2 = std::trunc(1.5 * sc);
  auto lg = [&](double v) { return std::log10(b / (b - v)); };
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[100], uint16_t(t1));
  EXPECT_EQ(t[200], uint16_t(t2));
  // Raw 150 lies half-way between the steps, but its logarithm is only about 0.38 of the way, so
  // the entry is near 28700 and not 32767, the middle of the two.
  EXPECT_EQ(t[150], uint16_t(std::trunc((lg(150) - lg(100)) / (lg(200) - lg(100)) * (t2 - t1) + t1)));
  // Below the first step the curve runs from the origin, so the share of t1 is simply lg(50) /
  // lg(100).
  EXPECT_EQ(t[50], uint16_t(std::trunc(lg(50) / lg(100) * t1)));
  EXPECT_EQ(s->h.qinf.qty_units, SCN_UNITS_OD);  // calibrated: stays OD
  EXPECT_DOUBLE_EQ(s->qty_factor, 2.0 / 65535);
  scn_release_qty_table(s.get());
}

TEST_F(Quantities, GrayResponsesScaleByTheirLastValueWithoutDividingByZero) {
  struct Case {
    const char* name;
    std::vector<uint16_t> gray;
    std::vector<uint16_t> table;  // the first entries
  };
  // In the rising curve 100 / 200 of 65535 is 32767.5, which rounds to 32768, and the value past
  // its end gets 65535. Where the last value is 0 the expected entries are still those of a
  // divisor of 200. With nothing but zeros the entries stay 0.
  const Case cases[] = {
      {"rising", {0, 100, 200}, {0, 32768, 65535, 65535}},
      {"ends in 0", {0, 100, 200, 0}, {0, 32768, 65535, 0}},
      {"all 0", {0, 0, 0}, {0, 0, 0, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = tableScan(1, SCN_UNITS_INTENSITY, SCN_UNITS_INTENSITY, 255, 1.f);
    ASSERT_EQ(scn_set_gray_response(s.get(), c.gray.data(), long(c.gray.size()), 0.5), 0);
    // The maximum quantity follows the last value even where that is 0: 200 x 0.5 = 100 for the
    // rising curve, 0 for the other two. The factor below must be finite all the same.
    EXPECT_FLOAT_EQ(s->h.qinf.scanner_maxqty, float(c.gray.back() * 0.5));
    uint16_t* t = scn_claim_qty_table(s.get());
    ASSERT_NE(t, nullptr);
    for (std::size_t v = 0; v < c.table.size(); ++v) EXPECT_EQ(t[v], c.table[v]) << v;
    EXPECT_TRUE(std::isfinite(s->qty_factor));
    scn_release_qty_table(s.get());
  }
}

TEST_F(Quantities, GrayResponseStoreCutsLongCurvesAndRefusesASecond) {
  auto s = tableScan(2, SCN_UNITS_INTENSITY, SCN_UNITS_INTENSITY, 4095, 1.f);
  std::vector<uint16_t> values(70000);
  // The values wrap at 65536, so the array ends in 4463 while the last value kept, at index 65535,
  // is 65535. The maximum quantity checked below therefore shows that the cut curve is used and
  // not the one passed in.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = uint16_t(i);
  ASSERT_EQ(scn_set_gray_response(s.get(), values.data(), long(values.size()), 1.0), 0);
  EXPECT_EQ(s->h.qinf.gray_response_len, 65536u);
  EXPECT_FLOAT_EQ(s->h.qinf.scanner_maxqty, 65535.f);
  uint16_t* g = scn_claim_gray_response(s.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g[65535], 65535);
  scn_release_gray_response(s.get(), false);
  // The scan has a curve by now, so even a short, well-formed one is turned down with -1.
  EXPECT_EQ(scn_set_gray_response(s.get(), values.data(), 10, 1.0), -1);
  EXPECT_EQ(scn_set_gray_response(nullptr, values.data(), 10, 1.0), -1);
  EXPECT_EQ(scn_set_gray_response(s.get(), nullptr, 10, 1.0), -1);
}

TEST_F(Quantities, FormulaTablesOfEightBitScans) {
  struct Case {
    int type;
    double c_pro, c_exp;
    int probe;
    double quantity;  // table[probe] x factor
  };
  const double e = 0.01;
  // Type 0 is c_pro x v, here 2 x 100. Type 2 multiplies that by exp(c_exp x v), and type 3 is
  // c_pro x (exp(c_exp x v) - 1). For type 7 the expected 2560 is 256 x 10, in which neither
  // constant appears.
  const Case cases[] = {
      {0, 2, 0, 100, 200},
      {2, 3, e, 100, 3 * 100 * std::exp(e * 100)},
      {3, 3, e, 100, 3 * std::expm1(e * 100)},
      {3, 3, e, 255, 3 * std::expm1(e * 255)},
      {7, 3, e, 10, 2560},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " v " << c.probe);
    auto s = tableScan(1, SCN_UNITS_INTENSITY, SCN_UNITS_INTENSITY, 255, 1.f);
    scn_set_formula(s.get(), c.type, SCN_UNITS_INTENSITY, c.c_pro, c.c_exp);
    uint16_t* t = scn_claim_qty_table(s.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 0);
    // One table unit of rounding at most.
    EXPECT_NEAR(t[c.probe] * s->qty_factor, c.quantity, s->qty_factor);
    scn_release_qty_table(s.get());
  }
}

TEST_F(Quantities, LinearFormulaWithItsConstantInTheWrongPlaceIsRepaired) {
  auto s = tableScan(1, SCN_UNITS_INTENSITY, SCN_UNITS_INTENSITY, 255, 1.f);
  // The constant 4 goes in as c_exp with c_pro 0. The claim has to move it to c_pro, mark the
  // header changed and raise one alert.
  scn_set_formula(s.get(), 0, SCN_UNITS_INTENSITY, 0, 4);
  s->header_changed = false;
  ASSERT_NE(scn_claim_qty_table(s.get()), nullptr);
  EXPECT_DOUBLE_EQ(s->h.formula.c_pro, 4);
  EXPECT_DOUBLE_EQ(s->h.formula.c_exp, 0);
  EXPECT_TRUE(s->header_changed);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message.rfind("A data problem in the header of this file has\n", 0), 0u);
  // With a factor of 4 / 256, 256 table units stand for a quantity of 4, which is one pixel value
  // under the repaired constant.
  EXPECT_DOUBLE_EQ(s->qty_factor, 4.0 / 256);
  scn_release_qty_table(s.get());
}

TEST_F(Quantities, NoScannerRangeGivesNoTable) {
  auto s = tableScan(1, SCN_UNITS_INTENSITY, SCN_UNITS_INTENSITY, 0, 1.f);
  // No pointer comes back, so there is no claim to release, and the table length stays 0.
  EXPECT_EQ(scn_claim_qty_table(s.get()), nullptr);
  EXPECT_EQ(s->qty_table_len, 0);
}

TEST_F(Quantities, CodeTableInvertsTheQuantityTable) {
  auto s = tableScan(1, SCN_UNITS_INTENSITY, SCN_UNITS_INTENSITY, 255, 1.f);
  s->h.qinf.scanner_maxpix = 255;
  // The code table is indexed by table entry, 0 to 65535, and gives a pixel value. Entries 0 and
  // 257 belong to values 0 and 1, and their middle is 128.5, so 128 still gives 0 and 129 gives 1.
  uint8_t* code = scn_code_table8(s.get());
  ASSERT_NE(code, nullptr);
  // table[v] = 257 v: the runs change half-way between neighbouring entries.
  EXPECT_EQ(code[0], 0);
  EXPECT_EQ(code[128], 0);
  EXPECT_EQ(code[129], 1);
  EXPECT_EQ(code[257], 1);
  EXPECT_EQ(code[65535], scn_max_pixel_value(s.get()) - 1);
  // Building the code table needs the quantity table, but the claim on it must be given back
  // before the call returns.
  EXPECT_EQ(s->qty_claims, 0);
}

TEST_F(Quantities, SolverFindsTheExponentialConstant) {
  // The equation is s x (exp(x r) - 1) / r = y. As r goes to 0 the left side goes to s x, so with
  // y = s x only r = 0 would fit, and 0 is also what the solver returns for a refusal.
  EXPECT_EQ(scn_solve_logxp1(1, 1, 1), 0);  // h = 1: refused
  struct Case {
    double x, y, s;
  };
  for (Case c : {Case{0.01, 300, 100}, Case{0.5, 10, 2}, Case{2, 100, 1}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.s);
    const double r = scn_solve_logxp1(c.x, c.y, c.s);
    ASSERT_NE(r, 0);
    // Puts the root back into the equation instead of comparing it with a stored number; the
    // tolerance is relative, one millionth of y.
    EXPECT_NEAR(c.s * std::expm1(c.x * r) / r, c.y, c.y * 1e-6);
  }
}

// ---------------------------------------------------------------------------
// Histogram

using Histograms = scantest::ScanTest;

TEST_F(Histograms, BinsFollowTheValueRange) {
  struct Case {
    int bins, range;
    uint32_t value;
    int bin;
  };
  // The bin is value x bins / range, rounded down: 4095 x 100 / 4096 = 99.98 gives 99 and 2048
  // gives 50. A value equal to the range is already outside and gives -1.
  const Case cases[] = {
      {100, 4096, 4095, 99}, {100, 4096, 0, 0},  {100, 4096, 2048, 50}, {100, 4096, 4096, -1},
      {256, 256, 255, 255},  {256, 256, 256, -1},
      {10, 1, 0, 0},  // one value: nothing to divide by
      {1, 5, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bins << " bins, range " << c.range << ", v " << c.value);
    ImageHistogram h(c.bins);
    h.mSetValueRange(c.range);
    EXPECT_EQ(h.mBinOfValue(c.value), c.bin);
  }
  // A bin no value maps to lies where it would be.
  ImageHistogram h(10);
  h.mSetValueRange(1);
  for (int bin : {0, 5, 9}) EXPECT_EQ(h.mValueOfBin(bin, HISTOGRAM_BIN_LAST), 0) << bin;
  uint8_t zero = 0;
  h.mAddPixels8(&zero, 1);
  EXPECT_EQ(h.mCount(0), 1u);
}

TEST_F(Histograms, ScanHistogramCountsEveryValue) {
  // 99 pixels of 0 and a single one of 255, so one pixel decides the upper clip value.
  auto scan = makeScan(10, 10, 1, [](int i) { return i == 37 ? 255 : 0; });
  scan->h.qinf.scanner_maxpix = 255;
  ImageHistogram h(scan.get());
  EXPECT_EQ(h.mBins(), 256);
  EXPECT_EQ(h.mValueOfBin(200, HISTOGRAM_BIN_LAST), 200);  // no value map
  struct Case {
    double fraction;
    int low, high;
  };
  // 100 pixels: 0.01 and 0.014 target 1 pixel, 0.015 rounds to 2, 0.5 targets 50.
  for (Case c : {Case{0.01, 0, 255}, Case{0.014, 0, 255}, Case{0.015, 0, 0}, Case{0.5, 0, 0}}) {
    SCOPED_TRACE(c.fraction);
    EXPECT_EQ(h.mLowClipValue(c.fraction), c.low);
    EXPECT_EQ(h.mHighClipValue(c.fraction), c.high);
  }
  EXPECT_EQ(h.mTotal(), 100u);
  EXPECT_EQ(h.mCount(255), 1u);
  EXPECT_EQ(h.mMean(), 3);  // 255 / 100 rounded
  EXPECT_EQ(h.mMaxCount(), 99u);
}

TEST_F(Histograms, ValueQuestions) {
  struct Case {
    const char* name;
    std::vector<uint16_t> values;
    int peak, mean_below, background;
  };
  // In the mixed case the mean of 4 counts as below itself: (10 x 2 + 5 x 4) / 15 = 2.67, rounded
  // to 3. Bin 2 is the first to pass 1 pixel, so the background is 1. With all pixels in bin 0
  // there is no bin before it, and the background stays 0.
  const Case cases[] = {
      {"all zero", std::vector<uint16_t>(20, 0), 0, 0, 0},
      // 10 x 2, 5 x 4, 5 x 10: mean 4.5 -> 4 (even)
      {"mixed", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 10, 10, 10, 10, 10}, 2, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scan = makeScan(int(c.values.size()), 1, 2,
                         [&](int i) { return c.values[std::size_t(i)]; });
    scan->h.qinf.scanner_maxpix = 15;
    ImageHistogram h(scan.get());
    EXPECT_EQ(h.mValue(HISTOGRAM_PEAK_BELOW_MEAN), c.peak);
    EXPECT_EQ(h.mValue(HISTOGRAM_MEAN_BELOW_MEAN), c.mean_below);
    // 5% of 20 is 1 pixel: the value is the bin before the one whose sum passes it.
    EXPECT_EQ(h.mValue(HISTOGRAM_BACKGROUND), c.background);
    // A question the histogram does not know is answered with 0.
    EXPECT_EQ(h.mValue(99), 0);
  }
}

TEST_F(Histograms, ClipValuesOfAnEmptyHistogramAreZero) {
  ImageHistogram h(16);
  // Clearing leaves the histogram marked as computed, so the questions below are answered from a
  // total of 0 pixels, and the mean must come out as 0 in spite of it.
  h.mClear();
  EXPECT_TRUE(h.mComputed());
  EXPECT_EQ(h.mLowClipValue(0.01), 0);
  EXPECT_EQ(h.mMeanBin(), 0);
  EXPECT_FALSE(h.mMoreAboveMean());
}

TEST_F(Histograms, QuantityOfAValueGoesThroughTheScanTable) {
  auto scan = makeScan(4, 4, 1, [](int i) { return i; });
  scan->h.formula.type = SCN_NO_FORMULA;
  scan->h.qinf.scanner_units = SCN_UNITS_INTENSITY;
  scan->h.qinf.qty_units = SCN_UNITS_INTENSITY;
  scan->h.qinf.scanner_maxpix = 255;
  scan->h.qinf.scanner_maxqty = 510;
  ImageHistogram h(scan.get());
  // Pixel 10 has table entry 2570 and the factor is 510 / 65535, which makes 20, or 2 for each
  // pixel value.
  EXPECT_DOUBLE_EQ(h.mQuantityOfValue(10), 10 * 257 * 510.0 / 65535);
  EXPECT_EQ(scan->qty_claims, 0);
}

// ---------------------------------------------------------------------------
// Pixels lowered to the scanner's range

TEST_F(Histograms, PixelsLoweredToTheScannerMaximumAreReleasedAsChanged) {
  struct Case {
    int maxpix;
    bool changed;
  };
  for (Case c : {Case{4000, true}, Case{4095, false}}) {
    SCOPED_TRACE(c.maxpix);
    // Only pixel 5 is above 4000; the others hold their own index, at most 63. A maximum of 4000
    // therefore lowers exactly one pixel, and 4095 lowers none.
    auto scan = makeScan(8, 8, 2, [](int i) { return i == 5 ? 4095 : i; });
    scan->h.qinf.scanner_maxpix = uint16_t(c.maxpix);
    // Clears the change marks left from filling the scan, so what is found afterwards was set by
    // the statistics.
    scan->mClearChanged();
    scn_compute_statistics(scan.get(), false);
    EXPECT_EQ(scn_is_data_changed(scan.get()), c.changed);
    ASSERT_NE(scan->pix_desc, nullptr);
    // A changed block must not be dropped and read back uncorrected.
    if (c.changed) {
      EXPECT_EQ(qvb_is_discardable(scan->pix_desc), 0);
    }
    // Claims the pixels again after the statistics have let go of them, so the value read is the
    // one that survived the release.
    ASSERT_EQ(scan->mClaimPixels(false), 0);
    EXPECT_EQ(scan->pix16[5], c.changed ? 4000 : 4095);
    scan->mReleasePixels(false, false);
    EXPECT_EQ(scan->h.max_pix, c.changed ? 4000 : 4095);
  }
}

}  // namespace
