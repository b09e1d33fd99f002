// Volumes and their quantities: sums, counts, extremes, spread and rings of
// seeded 16-bit scans through a non-linear quantity table against NumPy and
// SciPy, the spread of values far past 2^53 in their squares, the Global
// and Local backgrounds, the concentrations of the unknowns through each
// kind of standard curve, and the labels the manager gives by type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "detection/lasso.h"
#include "foundation/unit_kinds.h"
#include "numerics/standard_curve.h"
#include "overlays/modal_panels.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/shape_overlays.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_quantifier.h"
#include "overlays/volumes/volume_report_manager.h"
#include "testing/python_runner.h"
#include "workset/items/workset_state.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/tests/scan_fixture.h"

namespace {

// Pixels of 0.125 mm: their sizes and areas are exact in floats.
constexpr float kCmPerPixel = 0.0125f;
constexpr double kPixelAreaMm2 = 0.125 * 0.125;
constexpr double kQuantityScale = 0.0025;
constexpr double kRelative = 1e-12;

std::vector<double> read_numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// The reference's numbers; empty only when NumPy or SciPy is missing (the
// test then skips). A reference that fails fails the test.
std::vector<double> run_oracle(const std::string& mode, const std::string& input, std::string* why) {
  std::string output;
  const pyrun::RunStatus s =
      pyrun::run(pyrun::source_file("overlays/tests/volume_quantities_reference.py"), mode, input, &output, why);
  EXPECT_NE(s, pyrun::kFailed) << "the reference failed: " << *why;
  return s == pyrun::kOk ? read_numbers(output) : std::vector<double>{};
}

void expect_relative(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, kRelative * std::max(1.0, std::fabs(want))) << what;
}

// The audit entries of relabelling.
struct Relabels : OverlayAuditServices {
  std::vector<std::string> entries;
  void mAuditVolumeRelabel(Wsitem*, const COverlay*, const std::string& old_label,
                           const std::string& new_label) override {
    entries.push_back(old_label + ">" + new_label);
  }
};

class Volumes : public scantest::ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    overlay_set_audit_services(&relabels);
    modal_panels_reset();
  }
  void TearDown() override {
    overlay_set_audit_services(nullptr);
    modal_panels_reset();
    volume_reports_reset_state();
    // The items' scans go before their memory manager does.
    ws_reset_state();
    ScanTest::TearDown();
  }

  // A scan item of w x h 16-bit pixels value(x, y) (y upwards) whose
  // quantity table is table(v) and whose scale is kQuantityScale; its tree.
  template <class Value, class Table>
  void makeImage(int w, int h, Value value, Table table) {
    ImageAccess access(1, UNIT_COUNTS, CImageSize(uint32_t(w), uint32_t(h)), CRealSize(w * kCmPerPixel, h * kCmPerPixel));
    access.mClaimBuffer(ACCESS_WRITE);
    pixels.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint16_t v = uint16_t(value(x, y));
        static_cast<uint16_t*>(access.mRow(y))[x] = v;
        pixels[size_t(y) * size_t(w) + size_t(x)] = v;
      }
    access.mReleaseBuffer(true);
    item = access.mMakeItem(nullptr, false);
    ASSERT_NE(item, nullptr);
    ScanImage* scan = item->mGetScanImage();
    scan->h.qinf.scanner_maxpix = kScnTableTop;
    uint16_t* t = scn_alloc_qty_table(scan);
    ASSERT_NE(t, nullptr);
    quantities.assign(size_t(scan->qty_table_len), 0);
    for (int v = 0; v < scan->qty_table_len; ++v) quantities[size_t(v)] = t[v] = uint16_t(table(v));
    scn_release_qty_table(scan);
    scan->qty_factor = kQuantityScale;
    width = w;
    height = h;
    root = COverlayFindRoot(item);
    ASSERT_NE(root, nullptr);
    manager = root->mGetContainer()->mGetManager();
    ASSERT_NE(manager, nullptr);
  }

  CVolumeOverlay* rectVolume(int left, int bottom, int right, int top, int32_t type = VOLUME_TYPE_UNKNOWN) {
    auto* shape = new CRotatedRectOverlay(root, CImageRect(top, left, right, bottom));
    CVolumeOverlay* v = createVolumeOverlay(root, nullptr, shape);
    if (v) v->mSetType(type);
    return v;
  }
  CVolumeOverlay* roundVolume(int x, int y, uint16_t r, int32_t type = VOLUME_TYPE_UNKNOWN) {
    CLasso circle;
    circle.mMakeCircle(CImagePoint(x, y), r);
    CVolumeOverlay* v = createVolumeOverlay(root, nullptr, new CRoundOverlay(root, circle));
    if (v) v->mSetType(type);
    return v;
  }

  // The oracle's description of a volume: its type, its mask's box and rows.
  static std::string describe(CVolumeOverlay* v) {
    const CMask* mask = v->mGetMask();
    const CImageRect b = mask->mGetBounds();
    std::string out = "{\"type\":" + std::to_string(v->mGetType()) + ",\"box\":[" + std::to_string(b.m_left) + "," +
                      std::to_string(b.m_bottom) + "," + std::to_string(b.m_right) + "," + std::to_string(b.m_top) +
                      "],\"mask\":[";
    for (int y = b.m_bottom; y <= b.m_top; ++y) {
      out += y > b.m_bottom ? ",\"" : "\"";
      for (int x = b.m_left; x <= b.m_right; ++x) out += mask->mInside(CImagePoint(x, y)) ? '1' : '0';
      out += "\"";
    }
    return out + "]}";
  }

  Relabels relabels;
  Wsitem* item = nullptr;
  CRootOverlay* root = nullptr;
  CVolumeReportManager* manager = nullptr;
  std::vector<uint16_t> pixels;
  std::vector<uint16_t> quantities;
  int width = 0, height = 0;
};

// A non-linear table: a power curve of the stored value.
uint16_t power_table(int v) { return uint16_t(std::lround(65535.0 * std::pow(v / 65535.0, 0.6))); }

TEST_F(Volumes, QuantitiesAndBackgroundsMatchNumpyAndScipy) {
  std::mt19937 rng(82);
  std::uniform_int_distribution<int> noise(0, 9000);
  makeImage(
      120, 90, [&](int x, int y) { return 20000 + 300 * ((x * 7 + y * 3) % 60) + noise(rng); }, power_table);
  std::vector<CVolumeOverlay*> volumes = {
      rectVolume(10, 10, 30, 25),
      roundVolume(70, 45, 12, VOLUME_TYPE_STANDARD),
      roundVolume(40, 60, 5),
      rectVolume(-1, -1, 8, 12, VOLUME_TYPE_BACKGROUND),  // one pixel past the corner: measured, clipped
      rectVolume(90, 60, 115, 85, VOLUME_TYPE_BACKGROUND),
      rectVolume(50, 80, 51, 81),  // a single pixel
      rectVolume(100, 5, 121, 20),  // past the right edge by one
  };
  auto* turned = new CRotatedRectOverlay(root, CImageRect(55, 20, 48, 35));
  ASSERT_TRUE(turned->mRotateTo(0.5));
  volumes.push_back(createVolumeOverlay(root, nullptr, turned));
  std::string input = "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                      ",\"scale\":" + std::to_string(kQuantityScale) + ",\"area\":0.015625,\"pixels\":[";
  for (size_t i = 0; i < pixels.size(); ++i) input += (i ? "," : "") + std::to_string(pixels[i]);
  input += "],\"table\":[";
  for (size_t i = 0; i < quantities.size(); ++i) input += (i ? "," : "") + std::to_string(quantities[i]);
  input += "],\"volumes\":[";
  for (size_t i = 0; i < volumes.size(); ++i) {
    ASSERT_NE(volumes[i], nullptr);
    input += (i ? "," : "") + describe(volumes[i]);
  }
  input += "]}";
  std::string why;
  const std::vector<double> want = run_oracle("quantities", input, &why);
  if (HasFailure()) return;
  if (want.empty()) GTEST_SKIP() << why;
  constexpr size_t kPerVolume = 7;
  ASSERT_EQ(want.size(), volumes.size() * (kPerVolume + 2) + 1);
  EXPECT_EQ(manager->mMmPerPixelX(), 0.125f);
  EXPECT_EQ(manager->mMmPerPixelY(), 0.125f);
  for (size_t i = 0; i < volumes.size(); ++i) {
    CVolumeOverlay* v = volumes[i];
    const double* w = &want[i * kPerVolume];
    const std::string at = "volume " + std::to_string(i) + " " + v->mGetLabel();
    expect_relative(v->mGetRawSum(), w[0], at + " raw sum");
    EXPECT_EQ(v->mGetPixelCount(), uint32_t(w[1])) << at;
    expect_relative(v->mGetMinimum(), w[2], at + " minimum");
    expect_relative(v->mGetMaximum(), w[3], at + " maximum");
    expect_relative(v->mGetStandardDeviation(), w[4], at + " standard deviation");
    expect_relative(v->mGetBackgroundSum(), w[5], at + " ring sum");
    EXPECT_EQ(v->mGetBackgroundPixelCount(), uint32_t(w[6])) << at;
    EXPECT_FALSE(v->mIsOutside()) << at;
    expect_relative(v->mGetVolume(), kPixelAreaMm2 * w[0], at + " volume");
  }
  const size_t tail = volumes.size() * kPerVolume;
  ASSERT_EQ(manager->mBackgroundMethod(), VOLUME_BACKGROUND_GLOBAL);
  expect_relative(manager->mGetGlobalBackground(), want[tail], "global background");
  for (size_t i = 0; i < volumes.size(); ++i)
    expect_relative(volumes[i]->mGetAdjustedVolume(), want[tail + 1 + 2 * i], "global adjusted " + std::to_string(i));
  manager->mSetBackgroundMethod(VOLUME_BACKGROUND_LOCAL);
  for (size_t i = 0; i < volumes.size(); ++i)
    expect_relative(volumes[i]->mGetAdjustedVolume(), want[tail + 2 + 2 * i], "local adjusted " + std::to_string(i));

  // A single pixel of value v: minimum = maximum, no spread.
  CVolumeOverlay* one = volumes[5];
  ASSERT_EQ(one->mGetPixelCount(), 1u);
  EXPECT_EQ(one->mGetMinimum(), one->mGetMaximum());
  EXPECT_EQ(one->mGetStandardDeviation(), 0.0);

  // Two pixels past the edge the volume is outside: all zero, the warning
  // (suppressed here) and the ring count kept.
  CVolumeOutsideDialog("", "").mSetDontShow(true);
  CVolumeOverlay* edge = volumes[6];
  const uint32_t ring = edge->mGetBackgroundPixelCount();
  edge->mShape()->mTranslate(1, 0);
  EXPECT_FALSE(edge->mStatisticsValid()) << "moving the shape invalidates";
  EXPECT_EQ(edge->mGetRawSum(), 0.0);
  EXPECT_TRUE(edge->mIsOutside());
  EXPECT_EQ(edge->mGetPixelCount(), 0u);
  EXPECT_EQ(edge->mGetMaximum(), 0.0);
  EXPECT_EQ(edge->mGetBackgroundPixelCount(), ring);
}

TEST_F(Volumes, AlternatingValuesOverSixteenMillionPixelsHaveASpreadOfOne) {
  constexpr int kSide = 4000;
  makeImage(
      kSide, kSide, [](int x, int y) { return (x + y) % 2 ? 65001 : 64999; }, [](int v) { return v; });
  CVolumeOverlay* v = rectVolume(0, 0, kSide, kSide);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->mGetPixelCount(), uint32_t(kSide) * uint32_t(kSide));
  EXPECT_FALSE(v->mIsOutside());
  EXPECT_DOUBLE_EQ(v->mGetStandardDeviation(), kQuantityScale * 1.0);
  EXPECT_DOUBLE_EQ(v->mGetRawSum(), kQuantityScale * 65000.0 * kSide * kSide);
  // The same sums taken apart: Σv² is far past 2^53.
  VolumeSums sums;
  sums.count = 16000000;
  sums.sum = uint64_t(65000) * sums.count;
  sums.squares = (VolumeWideSum(64999u * 64999u) + VolumeWideSum(65001u * 65001u)) * (sums.count / 2);
  EXPECT_DOUBLE_EQ(volume_standard_deviation(sums, 1.0), 1.0);
  EXPECT_EQ(volume_standard_deviation(VolumeSums{}, 1.0), 0.0);
}

TEST_F(Volumes, ConcentrationsFollowTheStandardCurveOfEachKind) {
  // A ramp in x: the same boxes further right hold more.
  makeImage(
      130, 40, [](int x, int y) { return 1000 + 400 * x + (y % 3); }, [](int v) { return v; });
  const double concentrations[] = {1.0, 2.7, 5.1, 8.4, 13.0};
  std::vector<CVolumeOverlay*> standards, unknowns;
  for (int i = 0; i < 5; ++i) {
    standards.push_back(rectVolume(5 + 24 * i, 10, 12 + 24 * i, 20, VOLUME_TYPE_STANDARD));
    standards.back()->mSetConcentration(concentrations[i]);
  }
  for (int i = 0; i < 3; ++i) unknowns.push_back(rectVolume(17 + 31 * i, 25, 24 + 31 * i, 35));
  rectVolume(60, 1, 64, 5, VOLUME_TYPE_BACKGROUND);
  manager->mSetRegressionType(CStandard::eLinear, true);
  std::vector<double> x, y, query;
  for (size_t i = 0; i < standards.size(); ++i) {
    x.push_back(standards[i]->mGetAdjustedVolume());
    y.push_back(concentrations[i]);
  }
  for (CVolumeOverlay* u : unknowns) query.push_back(u->mGetAdjustedVolume());
  ASSERT_TRUE(std::is_sorted(x.begin(), x.end()));
  ASSERT_GT(query.front(), x.front());
  ASSERT_LT(query.back(), x.back());
  const std::string points = "\"x\":" + pyrun::json_numbers(x) + ",\"y\":" + pyrun::json_numbers(y) +
                             ",\"query\":" + pyrun::json_numbers(query);
  struct Case {
    int kind;
    const char* oracle;
  } cases[] = {
      {CStandard::eLinear, "\"degree\":1"},
      {CStandard::eQuadratic, "\"degree\":2"},
      {CStandard::eCubic, "\"degree\":3"},
      {CStandard::ePointToPoint, "\"interp\":true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CStandard::mKindName(c.kind));
    std::string why;
    const std::vector<double> want = run_oracle("curves", "{" + points + "," + c.oracle + "}", &why);
    if (HasFailure()) return;
    if (want.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(want.size(), unknowns.size());
    manager->mSetRegressionType(c.kind, true);
    for (size_t i = 0; i < unknowns.size(); ++i)
      EXPECT_NEAR(unknowns[i]->mGetConcentration(), want[i], 1e-9 * std::fabs(want[i])) << unknowns[i]->mGetLabel();
  }
  // The spline and the logistic: the curve through the same points.
  for (int kind : {CStandard::eCubicSpline, CStandard::eLogistic}) {
    SCOPED_TRACE(CStandard::mKindName(kind));
    manager->mSetRegressionType(kind, true);
    CStandard curve;
    for (size_t i = 0; i < x.size(); ++i) curve.mAddPoint(x[i], y[i]);
    curve.m_kind = kind;
    const CInterpolate built(curve);
    for (size_t i = 0; i < unknowns.size(); ++i) {
      double at = 0;
      const bool ok = built.mEvaluate(query[i], at);
      EXPECT_TRUE(ok || kind == CStandard::eLogistic) << "the spline passes every standard";
      EXPECT_DOUBLE_EQ(unknowns[i]->mGetConcentration(), ok ? at : -1.0);
    }
  }
  // Too few standards for the kind: every unknown has none.
  delete standards[4];
  delete standards[3];
  for (int kind : {CStandard::eCubic, CStandard::eLogistic}) {
    manager->mSetRegressionType(kind, true);
    for (CVolumeOverlay* u : unknowns) EXPECT_EQ(u->mGetConcentration(), -1.0) << CStandard::mKindName(kind);
  }
  // Background volumes never have one.
  unknowns[0]->mSetType(VOLUME_TYPE_BACKGROUND);
  EXPECT_EQ(unknowns[0]->mGetConcentration(), -1.0);
}

TEST_F(Volumes, LabelsFollowTypesAndRemovalsInABatchLeaveNoVolumeBehind) {
  makeImage(
      60, 40, [](int x, int) { return 100 + x; }, [](int v) { return v; });
  CVolumeOverlay* a = rectVolume(2, 2, 8, 8);
  CVolumeOverlay* b = rectVolume(12, 2, 18, 8);
  CVolumeOverlay* c = rectVolume(22, 2, 28, 8);
  EXPECT_EQ(a->mGetLabel() + b->mGetLabel() + c->mGetLabel(), "U1U2U3");
  relabels.entries.clear();
  a->mSetType(VOLUME_TYPE_STANDARD);
  b->mSetType(VOLUME_TYPE_BACKGROUND);
  EXPECT_EQ(a->mGetLabel() + " " + b->mGetLabel() + " " + c->mGetLabel(), "Std1 B1 U1");
  EXPECT_EQ(relabels.entries, (std::vector<std::string>{"U1>Std1", "U2>U1", "U3>U2", "U2>U1", "U1>B1"}));
  // Std, then U, then B: the report's order.
  EXPECT_EQ(manager->mAllVolumes(), (std::list<CVolumeOverlay*>{a, c, b}));

  // Deleted in a batch: gone from every list at once, relabelled at its end.
  manager->mSetBatch(true);
  CVolumeOverlay* d = rectVolume(32, 2, 38, 8);
  delete b;
  EXPECT_EQ(std::count(manager->mAllVolumes().begin(), manager->mAllVolumes().end(), b), 0);
  manager->mInvalidate(true);
  manager->mRecompute();  // walks the list: a freed volume would be read here
  EXPECT_EQ(manager->mGetGlobalBackground(), 0.0) << "no Background volume is left";
  manager->mEndBatch();
  EXPECT_EQ(a->mGetLabel() + " " + c->mGetLabel() + " " + d->mGetLabel(), "Std1 U1 U2");
  EXPECT_EQ(manager->mAllVolumes(), (std::list<CVolumeOverlay*>{a, c, d}));

  // Deleting the shape deletes the volume; the others are named again.
  delete a->mShape();
  EXPECT_EQ(manager->mStandardCount(), 0);
  EXPECT_EQ(root->mDirectChildCount(), 2);
  EXPECT_EQ(c->mGetLabel() + " " + d->mGetLabel(), "U1 U2");
  // A copy measures again and joins the unknowns.
  c->mGetRawSum();
  auto* copy = static_cast<CVolumeOverlay*>(c->mClone(root));
  EXPECT_FALSE(copy->mStatisticsValid());
  EXPECT_EQ(copy->mGetLabel(), "U3");
  EXPECT_EQ(copy->mGetRawSum(), c->mGetRawSum());
}

}  // namespace
