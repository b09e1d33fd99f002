// The alignment of a gel image with the cutter's camera image: the
// orientation maps and the image operations that undo them, the data box,
// the correlation against NumPy on bright 16-bit windows, the affine fit
// against numpy.linalg.lstsq, and the engine's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "detection/gel_spots.h"
#include "excision/excision_request.h"
#include "excision/image_alignment.h"
#include "foundation/coordinates.h"
#include "imaging/crop_image.h"
#include "imaging/imaging_install.h"
#include "testing/pixel_images.h"
#include "testing/python_runner.h"
#include "testing/synthetic_gels.h"
#include "workset/scans/image_access.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kTipRadiusMm = 0.75f;

// Pixel values of a smooth textured picture: bright, with a small spread.
double texture(double x, double y, double base, double spread) {
  // The bracket stays within plus or minus 1.5, so values lie within 1.5 spreads of the base:
  // 60000 with a spread of 40 gives 59940 to 60060, which leaves room for added noise below 65535.
  return base + spread * (std::sin(x * 0.21) * std::cos(y * 0.17) + 0.5 * std::sin((x + 2 * y) * 0.09));
}

// Reads the image row by row into one flat list, so pixel (x, y) is entry y * width + x. Eight-bit
// values are widened, which lets images of both depths be compared in the same way. The buffer is
// claimed before the first mRow and released after the last.
std::vector<uint16_t> pixels_of(ImageAccess& image) {
  const int w = int(image.mPixelCounts().m_width), h = int(image.mPixelCounts().m_height);
  std::vector<uint16_t> out;
  image.mClaimBuffer(ACCESS_READ);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.push_back(image.mIsSixteenBit() ? static_cast<const uint16_t*>(image.mRow(y))[x]
                                          : static_cast<const uint8_t*>(image.mRow(y))[x]);
  image.mReleaseBuffer(false);
  return out;
}

// The text form handed to the Python reference: one header line with width, height and pixel
// width, then all pixel values on a single line in the row order of pixels_of.
std::string image_lines(ImageAccess& image) {
  std::ostringstream s;
  s << "image " << image.mPixelCounts().m_width << " " << image.mPixelCounts().m_height << " "
    << image.mPixelWidth() << "\n";
  for (const uint16_t v : pixels_of(image)) s << v << " ";
  s << "\n";
  return s.str();
}

// Gel spots of the points, every one valid.
GelSpotsPtr spots_at(const std::vector<CRealPoint>& points, int64_t id) {
  GelSpotsPtr gs(gsp_create());
  const int n = int(points.size());
  // At least one slot is allocated, so an empty point list still gives valid arrays with totspots
  // 0.
  gs->mAllocSpotArrays(std::max(n, 1), kGspOptionNoGelRecord);
  for (int i = 0; i < n; ++i) {
    gs->xcrd[i] = gs->orig_xcrd[i] = points[std::size_t(i)].m_x;
    gs->ycrd[i] = gs->orig_ycrd[i] = points[std::size_t(i)].m_y;
    gs->hgt[i] = 1000;
    gs->xsig[i] = gs->ysig[i] = 2;
    // This is pi * xsig * ysig * hgt, that is pi * 2 * 2 * 1000, about 12566. It has to follow if
    // the height or the sigmas above are changed.
    gs->bstdpm[i] = float(kPi * 4 * 1000);
    gs->set[i] = GSP_VALID;
    gs->qual[i] = 50;
  }
  // The count is held in 16 signed bits, so a test must stay below 32768 points.
  gs->totspots = int16_t(n);
  gs->m_gspId = id;
  return gs;
}

// A point request whose cuts are the point and the further points.
CExcisionRequest request_at(const CRealPoint& point, const std::vector<CRealPoint>& further = {}) {
  // The point itself goes in as the first excision and the further points follow in the order
  // given. A request made without further points therefore still has one cut.
  CExcisionRequest r(point, kTipRadiusMm);
  r.mExcisions().push_back(CExcision(point, EXCISION_PLANNED));
  for (const CRealPoint& f : further) r.mExcisions().push_back(CExcision(f, EXCISION_PLANNED));
  return r;
}

// Replaces the engine's dialogs with hooks that record each message and answer at once, so a test
// can run through a question without a user and then check what was asked, told and reported.
class ImageAlignmentTest : public gvtest::PixelImageTest {
 protected:
  void SetUp() override {
    PixelImageTest::SetUp();
    imaging_install_services();
    alignment_reset_dialogs();
    // The hook reads answer through the fixture when the question comes, not when the hook is set,
    // so a test may change answer between two engines.
    alignment_dialogs().ask = [this](const char* message, const char*) {
      asked.push_back(message);
      return answer;
    };
    alignment_dialogs().inform = [this](const char* message, const char*) { informed.push_back(message); };
    alignment_dialogs().progress = [this](int done, int total) { progress.emplace_back(done, total); };
  }
  void TearDown() override {
    // The hooks hold a pointer to this fixture. They are taken out before it is destroyed, or a
    // later dialog call would reach a dead object.
    alignment_reset_dialogs();
    PixelImageTest::TearDown();
  }

  std::vector<std::string> asked, informed;
  // The (done, total) pairs in the order they were reported; the last one shows whether the run
  // came to its end.
  std::vector<std::pair<int, int>> progress;
  bool answer = true;
};

// ---- orientation ----

TEST_F(ImageAlignmentTest, EveryOrientationIsUndoneByTheStepsOfItsInverseMatrix) {
  using Op = OrientationOp;
  const std::vector<std::vector<Op>> sequences = {
      {},
      {Op::FlipHorizontal},
      {Op::FlipVertical},
      {Op::Rotate180},
      {Op::Rotate90Left},
      {Op::Rotate90Left, Op::Rotate90Left, Op::Rotate180},  // the identity again
      {Op::Rotate90Left, Op::FlipHorizontal},
      {Op::FlipVertical, Op::Rotate90Left},
      {Op::Rotate90Left, Op::Rotate90Left, Op::Rotate90Left},
      {Op::FlipHorizontal, Op::Rotate90Left, Op::FlipVertical},
  };
  // Unequal sides make a quarter turn visible, since 7 x 4 becomes 4 x 7. The values 100 * y + x
  // are all different, so a pixel that lands in the wrong place cannot match by chance.
  const int w = 7, h = 4;
  for (std::size_t k = 0; k < sequences.size(); ++k) {
    SCOPED_TRACE(k);
    auto image = makeImage(w, h, true, [](int x, int y) { return 100 * y + x; });
    const std::vector<uint16_t> original = pixels_of(*image);
    CImageOrientation o;
    o.mReset(w * 0.1, h * 0.1);
    for (const Op op : sequences[k]) {
      ASSERT_TRUE(orientation_apply(*image, op));
      o.mApply(op);
      // The centre is set again after each step from the image as it now is. A quarter turn swaps
      // the sides, so the size given to mReset would put the centre in the wrong place. The factor
      // 10 turns centimetres into the millimetres used by mReset.
      o.mSetOrientedCentre(image->mImageSizeCm().m_width * 10.0, image->mImageSizeCm().m_height * 10.0);
    }
    // The inverse is the inverse of the forward matrix.
    EXPECT_DOUBLE_EQ(o.a11 * o.b11 + o.a12 * o.b21, 1);
    EXPECT_DOUBLE_EQ(o.a11 * o.b12 + o.a12 * o.b22, 0);
    EXPECT_DOUBLE_EQ(o.a21 * o.b11 + o.a22 * o.b21, 0);
    EXPECT_DOUBLE_EQ(o.a21 * o.b12 + o.a22 * o.b22, 1);
    // Sequence 5 turns by 90 + 90 + 180 = 360 degrees, so the accumulated matrix has to come out
    // as the identity although three operations were applied.
    if (k == 5) {
      EXPECT_TRUE(o.mIsIdentity());
    }
    // Every pixel centre of the camera image lands on the oriented pixel
    // that now holds its value.
    image->mClaimBuffer(ACCESS_READ);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Pixel centres are mapped rather than corners: a centre is half a pixel from each border,
        // so a small rounding error cannot push floor into the neighbouring pixel.
        const CRealPoint to = o.mToOriented(CRealPoint(x + 0.5f, y + 0.5f), false);
        const int c = int(std::floor(to.m_x)), r = int(std::floor(to.m_y));
        ASSERT_TRUE(image->mContainsPoint(CImagePoint(c, r))) << x << "," << y;
        EXPECT_EQ(image->mPixelAtPoint(CImagePoint(c, r)), 100 * y + x);
        const CRealPoint back = o.mToCamera(to, false);
        EXPECT_FLOAT_EQ(back.m_x, x + 0.5f);
        EXPECT_FLOAT_EQ(back.m_y, y + 0.5f);
      }
    image->mReleaseBuffer(false);
    // The steps are derived from the inverse matrix alone, not from the recorded sequence. That is
    // enough to bring back the original, however many operations led to the matrix.
    for (const Op op : orientation_steps(o.b11, o.b12, o.b21, o.b22)) ASSERT_TRUE(orientation_apply(*image, op));
    // The width is checked as well because the flat list carries no shape: a 4 x 7 image also has
    // 28 values.
    EXPECT_EQ(image->mPixelCounts().m_width, uint32_t(w));
    EXPECT_EQ(pixels_of(*image), original);
  }
}

// ---- crop ----

TEST_F(ImageAlignmentTest, ACropKeepsTheBoxsPixelsAndPitchAndRefusesABoxOutside) {
  auto image = makeImage(40, 30, true, [](int x, int y) { return 1000 * y + x; });
  auto eight = makeImage(40, 30, false, [](int x, int y) { return (7 * y + x) % 256; });
  // The refused boxes each break one bound: 35 + 6 = 41 passes the 40 columns, 28 + 3 = 31 passes
  // the 30 rows, one starts at -1 and one has no width. The box {39, 29, 1, 1} is the last pixel
  // and must still be made.
  struct Case {
    int x, y, w, h;
    bool made;
  } cases[] = {{0, 0, 40, 30, true}, {5, 7, 10, 3, true}, {39, 29, 1, 1, true}, {35, 0, 6, 5, false},
               {-1, 0, 5, 5, false}, {0, 28, 5, 3, false}, {3, 3, 0, 4, false}};
  for (ImageAccess* source : {image.get(), eight.get()})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                   std::to_string(c.h));
      std::unique_ptr<ImageAccess> crop = crop_image(*source, c.x, c.y, c.w, c.h);
      ASSERT_EQ(crop != nullptr, c.made);
      if (!crop) continue;
      EXPECT_EQ(crop->mIsSixteenBit(), source->mIsSixteenBit());
      EXPECT_FLOAT_EQ(crop->mPixelWidth(), source->mPixelWidth());
      EXPECT_FLOAT_EQ(crop->mPixelHeight(), source->mPixelHeight());
      const std::vector<uint16_t> all = pixels_of(*source), part = pixels_of(*crop);
      ASSERT_EQ(part.size(), std::size_t(c.w * c.h));
      // Rows of the crop are c.w long while rows of the source are 40 long. For the box at (5, 7)
      // the first crop pixel is source entry 7 * 40 + 5 = 285, which holds 7005 in the 16-bit
      // image.
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          EXPECT_EQ(part[std::size_t(y * c.w + x)], all[std::size_t((c.y + y) * 40 + c.x + x)]);
    }
}

// ---- correlation ----

TEST_F(ImageAlignmentTest, CorrelationsOfBrightWindowsEqualNumpysCorrcoef) {
  // The expected values come from Python, so without an interpreter there is nothing to compare
  // with and the test is skipped, not failed.
  if (!pyrun::python_available()) GTEST_SKIP() << "no /usr/bin/python3";
  // Near 60000 grey with a spread of a few tens: single-precision sums of
  // 101 x 101 samples lose N sum(P^2) - sum(P)^2 entirely.
  gvtest::SyntheticRandom random(7);
  // Whole numbers from -10 to 10. The remainder is made a double before 10 is taken away, so the
  // result can go below zero even if the generator returns an unsigned type. The fixed seed gives
  // the same images on each run.
  auto noise = [&] { return double(random.next() % 21) - 10; };
  auto gel = makeImage(300, 260, true, [&](int x, int y) { return texture(x, y, 60000, 40) + noise(); });
  // The texture is moved by (27, 23) while the centred box starts at (30, 20), so gel point (150,
  // 130) truly lies at (147, 133) on the working copy. The second window below is close to that
  // place.
  auto cutter = makeImage(360, 300, true, [&](int x, int y) { return texture(x - 27.0, y - 23.0, 59000, 35) + noise(); });
  CImageAlignment engine(gel.get(), nullptr, cutter.get());
  ASSERT_TRUE(engine.mMakeWorkingCopy());
  ASSERT_TRUE(engine.mApplyDataBox());
  EXPECT_TRUE(asked.empty());
  const AlignPixelBox box = engine.mCropBox();
  // The margins are halved: (360 - 300) / 2 = 30 and (300 - 260) / 2 = 20. Both ends of the box
  // are inclusive, so 30 to 329 is 300 columns.
  EXPECT_EQ(box, (AlignPixelBox{30, 329, 20, 279}));
  struct Window {
    float px, py, qx, qy;
  } windows[] = {{150, 130, 150, 130}, {150, 130, 147.5f, 133.2f}, {60.3f, 55.8f, 63.1f, 52.4f},
                 {240, 200, 90, 70},   {120.5f, 99.5f, 124.4f, 96.6f}, {70, 190, 70, 190}};
  std::ostringstream input;
  // The script gets its input in this order: gel, camera image, crop box, then one line per
  // window. The reference needs the box because the second point of a window is given on the
  // cropped copy, not on the camera image.
  input << image_lines(*gel) << image_lines(*cutter) << "crop " << box.xmin << " " << box.ymin << " "
        << box.mWidth() << " " << box.mHeight() << "\n";
  // Nine significant digits bring a float back exactly, so both sides correlate at the same
  // fractional positions.
  input.precision(9);
  // The 50 at the end is the half window, giving 2 * 50 + 1 = 101 samples a side. It must agree
  // with kAlignHalfWindow, or the two results would cover different samples.
  for (const Window& w : windows) input << w.px << " " << w.py << " " << w.qx << " " << w.qy << " 50\n";
  std::string output, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("excision/tests/alignment_reference.py"), "corr", input.str(), &output, &why);
  // An unavailable Python environment skips the test; any other bad status is a failure and shows
  // the reason.
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream expected(output);
  for (const Window& w : windows) {
    double want = 0;
    ASSERT_TRUE(expected >> want);
    const double got = engine.mCorrelate(CRealPoint(w.px, w.py), CRealPoint(w.qx, w.qy), kAlignHalfWindow);
    EXPECT_NEAR(got, want, 1e-6) << w.px << "," << w.py << " against " << w.qx << "," << w.qy;
  }
}

// ---- the affine fit ----

TEST_F(ImageAlignmentTest, TheFitOfMatchedSpotsEqualsLstsqAndGivesTheTrueRotation) {
  if (!pyrun::python_available()) GTEST_SKIP() << "no /usr/bin/python3";
  struct Case {
    double degrees, scale, dx, dy;
  } cases[] = {{0, 1, 12, -7}, {1.5, 1.01, -30, 22}, {3, 0.99, 5, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    gvtest::SyntheticRandom random(11);
    // The true map is a rotation by t times the scale, plus a shift. In the first case it is a
    // pure shift, so a spot at (100, 200) goes to (112, 193) before the placement error is added.
    const double t = c.degrees * kPi / 180, ct = std::cos(t), st = std::sin(t);
    std::vector<CRealPoint> gel, copy;
    for (int i = 0; i < 220; ++i) {
      const double x = 50 + double(random.next() % 9000) / 10, y = 50 + double(random.next() % 9000) / 10;
      // A tenth of a pixel of placement error on the camera's side.
      const double ex = (double(random.next() % 201) - 100) / 1000, ey = (double(random.next() % 201) - 100) / 1000;
      gel.emplace_back(float(x), float(y));
      copy.emplace_back(float(c.scale * (ct * x - st * y) + c.dx + ex), float(c.scale * (st * x + ct * y) + c.dy + ey));
    }
    GelSpotsPtr a = spots_at(gel, 0x71001), b = spots_at(copy, 0x71002);
    // The spots reach out to nearly 950 while this flat image is 100 x 100 and serves as both gel
    // and camera image. The match works from the two spot lists, so the pixels play no part here.
    auto gelImage = makeImage(100, 100, true, [](int, int) { return 1000; });
    CImageAlignment engine(gelImage.get(), a.get(), gelImage.get());
    const int primary = engine.mMatchSpots(a.get(), b.get());
    ASSERT_GT(primary, kAlignFewestSpots);
    ASSERT_TRUE(engine.mAligned());
    EXPECT_TRUE(informed.empty());
    // Each pair is a gel position and its partner on the copy. The reference solves the same pairs
    // the engine fitted, so a difference in the coefficients comes from the solving and not from
    // the choice of pairs.
    const auto pairs = engine.mMatchedPairs();
    ASSERT_GT(pairs.size(), std::size_t(kAlignFewestSpots));
    std::ostringstream input;
    input.precision(9);
    for (const auto& [g, q] : pairs) input << g.m_x << " " << g.m_y << " " << q.m_x << " " << q.m_y << "\n";
    std::string output, why;
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("excision/tests/alignment_reference.py"), "lstsq", input.str(), &output, &why);
    if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
    ASSERT_EQ(status, pyrun::kOk) << why;
    std::istringstream expected(output);
    const AlignAffineFit& fit = engine.mFit();
    ASSERT_TRUE(fit.valid);
    // Each row is a constant followed by the factors of x and y. The tolerance is relative for
    // values above 1 and absolute below: a shift near -30 may differ by 3e-5, a factor near 0 by
    // 1e-6.
    for (const double* coefficients : {fit.x, fit.y})
      for (int k = 0; k < 3; ++k) {
        double want = 0;
        ASSERT_TRUE(expected >> want);
        EXPECT_NEAR(coefficients[k], want, 1e-6 * std::max(1.0, std::fabs(want)));
      }
    // For a scaled rotation both differences are 2 * scale * sin(t) and both sums 2 * scale *
    // cos(t), so the scale cancels. With 1.5 degrees and scale 1.01 the result is 1.5, up to the
    // placement error.
    const double rotation = std::atan2(fit.y[1] - fit.x[2], fit.x[1] + fit.y[2]) * 180 / kPi;
    EXPECT_NEAR(rotation, c.degrees, 0.1);
    // Pairs that are wrong would pull the fit: every pair is the true one.
    for (const auto& [g, q] : pairs) {
      // The true map without the placement error. That error is at most 0.1 on each axis, so 0.2
      // passes the right partners while a neighbouring spot taken by mistake would normally lie
      // much further off.
      const double u = c.scale * (ct * g.m_x - st * g.m_y) + c.dx, v = c.scale * (st * g.m_x + ct * g.m_y) + c.dy;
      EXPECT_NEAR(q.m_x, u, 0.2);
      EXPECT_NEAR(q.m_y, v, 0.2);
    }
  }
}

TEST_F(ImageAlignmentTest, CollinearOrTooFewPairsGiveAnInvalidFitThatMapsNothing) {
  EXPECT_FALSE(align_fit_affine({}).valid);
  // The points all have x equal to y, so the factors of x and y cannot be told apart and the
  // equations have no single solution. Three pairs are enough for an affine fit only when they are
  // not on one line.
  const std::vector<std::pair<CRealPoint, CRealPoint>> line = {{CRealPoint(1, 1), CRealPoint(2, 2)},
                                                               {CRealPoint(2, 2), CRealPoint(3, 3)},
                                                               {CRealPoint(3, 3), CRealPoint(4, 4)}};
  const AlignAffineFit fit = align_fit_affine(line);
  EXPECT_FALSE(fit.valid);
  // An invalid fit returns the point as it came, so a caller that maps without looking at valid
  // gets an unchanged position.
  EXPECT_EQ(fit.mMap(CRealPoint(5, 6)).m_x, 5);
  EXPECT_EQ(fit.mMap(CRealPoint(5, 6)).m_y, 6);
}

// ---- the engine's edge cases ----

TEST_F(ImageAlignmentTest, TheEnginesEdgeCases) {
  // A gel of 30 x 26 mm; the camera image of 36 x 30 mm, or smaller than the gel.
  auto gel = makeImage(300, 260, true, [](int x, int y) { return texture(x, y, 30000, 3000); });
  auto flatGel = makeImage(300, 260, true, [](int, int) { return 20000; });
  // The shift of (30, 20) equals the start of the centred box, so the cropped copy holds the gel's
  // own pixels and a matched window correlates as 1.
  auto camera = makeImage(360, 300, true, [](int x, int y) { return texture(x - 30.0, y - 20.0, 30000, 3000); });
  auto small = makeImage(200, 240, true, [](int x, int y) { return texture(x, y, 30000, 3000); });
  // Spots the matcher pairs: the camera copy's spots where the gel's are.
  std::vector<CRealPoint> points;
  // 37 shares no factor with 260, nor 53 with 220, so the 60 spots have 60 different columns and
  // 60 different rows. They stay within 20 to 279 and 20 to 239, inside the gel.
  for (int i = 0; i < 60; ++i) points.emplace_back(float(20 + (i * 37) % 260), float(20 + (i * 53) % 220));
  GelSpotsPtr gelSpots = spots_at(points, 0x72001), copySpots = spots_at(points, 0x72002);

  // One row per situation. A cut's expected camera position is its gel position plus the start of
  // the box, as 150 + 30 = 180 and 130 + 20 = 150. When the image is too small the box starts at
  // (0, 0) instead of at a negative centre, so the position stays (150, 130).
  struct Case {
    const char* name;
    ImageAccess* analysis;
    ImageAccess* cutter;
    bool manual;
    bool answer;
    bool applied;                // mApplyDataBox
    AlignPixelBox box;           // the data box
    bool asked;                  // the outside question
    bool match;                  // matched and fitted
    CRealPoint position;         // one cut
    float confidence;
    CRealPoint cutter_position;  // camera coordinates
  } cases[] = {
      {"centred box, matched", gel.get(), camera.get(), false, true, true, {30, 329, 20, 279}, false, true,
       CRealPoint(150, 130), 1, CRealPoint(180, 150)},
      {"box larger than the image, declined", gel.get(), small.get(), false, false, false, {0, 299, 0, 259}, true,
       false, CRealPoint(150, 130), 0, CRealPoint(0, 0)},
      {"box larger than the image, accepted", gel.get(), small.get(), false, true, true, {0, 299, 0, 259}, true,
       false, CRealPoint(150, 130), 0, CRealPoint(150, 130)},
      {"manual mode", gel.get(), camera.get(), true, true, true, {30, 329, 20, 279}, false, false,
       CRealPoint(150, 130), 0, CRealPoint(180, 150)},
      {"same image", camera.get(), camera.get(), false, true, true, {0, 359, 0, 299}, false, false,
       CRealPoint(150, 130), 0, CRealPoint(150, 130)},
      // The 0.4 mm window reaches within two pixels of the edge: both
      // candidates correlate as 0, the tie goes to the affine candidate.
      {"window at the edge", gel.get(), camera.get(), false, true, true, {30, 329, 20, 279}, false, true,
       CRealPoint(4.5f, 130), 0, CRealPoint(34.5f, 150)},
      {"uniform window", flatGel.get(), camera.get(), false, true, true, {30, 329, 20, 279}, false, true,
       CRealPoint(150, 130), -1, CRealPoint(180, 150)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    informed.clear();
    answer = c.answer;
    CImageAlignment engine(c.analysis, gelSpots.get(), c.cutter);
    engine.mSetAutoMode(!c.manual);
    // The box is there as soon as the engine is made, before a working copy exists. Declining the
    // question later does not alter this expectation.
    EXPECT_EQ(engine.mDataBox(), c.box);
    ASSERT_TRUE(engine.mMakeWorkingCopy());
    EXPECT_EQ(engine.mApplyDataBox(), c.applied);
    EXPECT_EQ(!asked.empty(), c.asked);
    // A declined box ends the case here: there is no cropped copy to align or to correlate on.
    if (!c.applied) continue;
    // Manual mode and the camera image itself make no fit and ask nothing.
    if (c.manual || c.analysis == c.cutter) {
      EXPECT_TRUE(engine.mAutoAlign());
      EXPECT_TRUE(informed.empty());
    }
    // The match is fed with made-up copy spots instead of going through mAutoAlign, so these cases
    // do not depend on what spot detection finds in the texture.
    if (c.match) engine.mMatchSpots(gelSpots.get(), copySpots.get());
    EXPECT_EQ(engine.mAligned(), c.match);
    const CExcisionRequest request = request_at(c.position);
    engine.mAlignCuts({c.position}, {&request});
    ASSERT_EQ(engine.mCuts().size(), 1u);
    const CAlignedCut& cut = engine.mCuts().front();
    // A 1 in the table stands for a nearly perfect correlation. The values 0 and -1 are set
    // results, for no usable window and for a window without variation, and must be exact.
    if (c.confidence == 1) {
      EXPECT_GT(cut.m_confidence, 0.99);
    } else {
      EXPECT_EQ(cut.m_confidence, c.confidence);
    }
    EXPECT_NEAR(cut.m_cutterPosition.m_x, c.cutter_position.m_x, 0.01);
    EXPECT_NEAR(cut.m_cutterPosition.m_y, c.cutter_position.m_y, 0.01);
    // The pair counts the cuts at or below the limit first and those above it second. With one
    // cut, a confidence of 0 or -1 gives (1, 0) and a good one gives (0, 1).
    EXPECT_EQ(engine.mCountByConfidence(0), std::make_pair(cut.m_confidence <= 0 ? 1 : 0, cut.m_confidence <= 0 ? 0 : 1));
  }
}

TEST_F(ImageAlignmentTest, AnAlignmentThatFindsTooLittleSaysWhatToDoAndLeavesTheCutsManual) {
  auto gel = makeImage(300, 260, true, [](int x, int y) { return texture(x, y, 30000, 3000); });
  auto flat = makeImage(360, 300, true, [](int, int) { return 20000; });
  std::vector<CRealPoint> points;
  for (int i = 0; i < 40; ++i) points.emplace_back(float(20 + (i * 37) % 260), float(20 + (i * 53) % 220));
  GelSpotsPtr gelSpots = spots_at(points, 0x74001);
  const std::vector<CRealPoint> three(points.begin(), points.begin() + 3);
  GelSpotsPtr fewSpots = spots_at(three, 0x74002);
  {
    // No spot on the camera image, however sensitive the search.
    CImageAlignment engine(gel.get(), gelSpots.get(), flat.get());
    ASSERT_TRUE(engine.mMakeWorkingCopy());
    ASSERT_TRUE(engine.mApplyDataBox());
    // True here does not mean that a fit was found: the call also returns true when it has only
    // told the user of the difficulty. mAligned is what tells the two apart.
    EXPECT_TRUE(engine.mAutoAlign());
    EXPECT_FALSE(engine.mAligned());
    EXPECT_EQ(informed, std::vector<std::string>{"Difficulty in auto-alignment."});
  }
  // Without this the message of the first engine would still be in the list and the exact
  // comparison below would fail.
  informed.clear();
  {
    // Three spots on one side are too few to match.
    CImageAlignment engine(gel.get(), gelSpots.get(), flat.get());
    EXPECT_EQ(engine.mMatchSpots(gelSpots.get(), fewSpots.get()), 0);
    EXPECT_FALSE(engine.mAligned());
    EXPECT_EQ(informed,
              std::vector<std::string>{"Difficulty in auto-alignment. Follow either of the two remedial steps:"});
    ASSERT_TRUE(engine.mMakeWorkingCopy());
    ASSERT_TRUE(engine.mApplyDataBox());
    const CExcisionRequest request = request_at(CRealPoint(100, 90));
    engine.mAlignCuts({CRealPoint(100, 90)}, {&request});
    // Without a fit the cut falls back on the box alone: (100 + 30, 90 + 20) = (130, 110). The
    // confidence of 0 marks it as not confirmed by the images.
    EXPECT_EQ(engine.mCuts().front().m_confidence, 0);
    EXPECT_EQ(engine.mCuts().front().m_cutterPosition, CRealPoint(130, 110));
  }
}

TEST_F(ImageAlignmentTest, CutsGoBeforeTheirNearestAndTheirFurtherPointsFollowTheInverseMatrix) {
  auto gel = makeImage(300, 260, true, [](int x, int y) { return texture(x, y, 30000, 3000); });
  // The sides are swapped against the gel's layout: 300 x 360 becomes 360 x 300 after the quarter
  // turn, and then the gel fits with the same margins of 30 and 20 as in the other tests.
  auto camera = makeImage(300, 360, true, [](int x, int y) { return texture(y, x, 30000, 3000); });
  const std::vector<uint16_t> acquired = pixels_of(*camera);
  CImageAlignment engine(gel.get(), nullptr, camera.get());
  // The camera image turned a quarter to the left, then the box centred.
  ASSERT_TRUE(engine.mOrient(OrientationOp::Rotate90Left));
  EXPECT_EQ(engine.mDataBox(), (AlignPixelBox{30, 329, 20, 279}));
  // In manual mode mAutoAlign needs no spots, which is why the engine could be made with a null
  // spot list. Positions then come from the box and the orientation alone, so they can be
  // predicted exactly.
  engine.mSetAutoMode(false);
  ASSERT_TRUE(engine.mOrient(OrientationOp::FlipVertical));
  // Taken after both orientation steps and before mMakeWorkingCopy, because that call turns the
  // camera image back to the way it was acquired.
  const std::vector<uint16_t> shown = pixels_of(*camera);
  ASSERT_TRUE(engine.mMakeWorkingCopy());
  // The copy keeps the user's view; the camera image shows as acquired, and
  // as the user had it again when the first step is entered anew.
  EXPECT_EQ(pixels_of(*engine.mCopyAccess()), shown);
  EXPECT_EQ(pixels_of(*camera), acquired);
  EXPECT_EQ(camera->mPixelCounts().m_width, 300u);
  ASSERT_TRUE(engine.mReorient());
  EXPECT_EQ(pixels_of(*camera), shown);
  EXPECT_EQ(camera->mPixelCounts().m_width, 360u);
  ASSERT_TRUE(engine.mApplyDataBox());
  ASSERT_TRUE(engine.mAutoAlign());
  // A, then B nearest to A, then C nearest to B: C, B, A.
  const CExcisionRequest a = request_at(CRealPoint(100, 100), {CRealPoint(106, 103)}),
                         b = request_at(CRealPoint(110, 100)), c = request_at(CRealPoint(112, 100));
  engine.mAlignCuts({CRealPoint(100, 100), CRealPoint(110, 100), CRealPoint(112, 100)}, {&a, &b, &c});
  ASSERT_EQ(engine.mCuts().size(), 3u);
  EXPECT_EQ(engine.mCuts()[0].m_gelPosition.m_x, 112);
  EXPECT_EQ(engine.mCuts()[1].m_gelPosition.m_x, 110);
  EXPECT_EQ(engine.mCuts()[2].m_gelPosition.m_x, 100);
  EXPECT_EQ(progress.back(), std::make_pair(3, 3));
  const CImageOrientation& o = engine.mOrientation();
  // The cut of request A, the first one handed in, which now stands last. It is the one with a
  // further point; the request's own point is not repeated in m_cutterPoints, hence the size of 1.
  const CAlignedCut& first = engine.mCuts()[2];
  ASSERT_EQ(first.m_cutterPoints.size(), 1u);
  // The further point keeps its place in the camera image.
  const CRealPoint expected = o.mToCamera(CRealPoint(106, 103), true);
  EXPECT_NEAR(first.m_cutterPoints[0].m_x, expected.m_x, 1e-3);
  EXPECT_NEAR(first.m_cutterPoints[0].m_y, expected.m_y, 1e-3);
  // Any gel position maps through its nearest point.
  const CRealPoint near = engine.mMapGelToCutter(CRealPoint(107, 104));
  const CRealPoint truth = o.mToCamera(CRealPoint(107, 104), true);
  EXPECT_NEAR(near.m_x, truth.m_x, 1e-3);
  EXPECT_NEAR(near.m_y, truth.m_y, 1e-3);
  // A cut moved as shown on the working copy.
  CAlignedCut moved = first;
  // The further point lies (6, 3) from its cut and keeps that distance when the cut moves: (120 +
  // 6, 90 + 3) = (126, 93) on the working copy. The move is made on a copy, so the engine's own
  // cut stays as it was.
  moved.mSetCutterPosition(o, CRealPoint(120, 90), 1);
  EXPECT_NEAR(moved.mDisplayPosition(o, 1).m_x, 120, 1e-3);
  EXPECT_NEAR(moved.mDisplayPosition(o, 1).m_y, 90, 1e-3);
  const CRealPoint movedPoint = o.mToCamera(CRealPoint(126, 93), true);
  EXPECT_NEAR(moved.m_cutterPoints[0].m_x, movedPoint.m_x, 1e-3);
  EXPECT_NEAR(moved.m_cutterPoints[0].m_y, movedPoint.m_y, 1e-3);
}

}  // namespace
