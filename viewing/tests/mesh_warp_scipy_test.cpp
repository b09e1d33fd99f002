// The mesh warp against an outside oracle: the same separable Hermite
// mapping evaluated in Python from the warp's node tables (SciPy's
// CubicHermiteSpline along every mesh line) drives
// scipy.ndimage.map_coordinates (order 1) through the same two passes. A
// 512 x 512 16-bit gel warped by a 10 x 10 mesh differs from it by at most
// one grey level inside the mesh, without bias.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testing/file_text.h"
#include "testing/pixel_images.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"
#include "viewing/distortion_mesh.h"
#include "viewing/mesh_warp.h"

namespace {

// Reads the input file (sizes, node tables, image path, result path),
// writes the warped image as little-endian doubles and "ok" to the output.
constexpr const char* kOracleScript = R"PY(
import sys
try:
    import numpy as np
    from scipy.interpolate import CubicHermiteSpline
    from scipy.ndimage import map_coordinates
except ImportError:
    sys.exit(3)

FLOOR = 0.01
STEP = 0.01

def den(d):
    d = np.asarray(d, dtype=float).copy()
    small = (d > -FLOOR) & (d <= FLOOR)
    d[small] = np.where(d[small] > 0, FLOOR, -FLOOR)
    return d

def slopes(xs, ys):
    n = len(xs)
    m = np.empty(n)
    m[0] = (ys[1] - ys[0]) / den([xs[1] - xs[0]])[0]
    m[-1] = (ys[-1] - ys[-2]) / den([xs[-1] - xs[-2]])[0]
    for i in range(1, n - 1):
        a, b, c = ys[i - 1], ys[i], ys[i + 1]
        if (a >= b <= c) or (a <= b >= c):
            m[i] = 0.0
        else:
            m[i] = (a - c) / den([xs[i - 1] - xs[i + 1]])[0]
    return m

def ascend(v):
    v = np.array(v, dtype=float)
    for i in range(1, len(v)):
        if not v[i] >= v[i - 1] + STEP:
            v[i] = v[i - 1] + STEP
    return v

def curve(xs, ys, count, identity):
    args = np.arange(count, dtype=float)
    out = CubicHermiteSpline(xs, ys, slopes(xs, ys))(args)
    lo, hi = args < xs[0], args >= xs[-1]
    out[lo] = ys[0] - xs[0] + args[lo] if identity else ys[0]
    out[hi] = ys[-1] - xs[-1] + args[hi] if identity else ys[-1]
    return out

def main():
    words = open(sys.argv[2]).read().split()
    rows, cols, sw, sh, ow, oh = (int(w) for w in words[:6])
    image_path, result_path = words[6], words[7]
    t = np.array(words[8:], dtype=float).reshape(4, rows, cols)
    sx, sy, tx, ty = t
    image = np.fromfile(image_path, dtype="<u2").reshape(sh, sw).astype(float)
    col_sx = np.array([curve(sy[:, c], sx[:, c], sh, False) for c in range(cols)])
    col_tx = np.array([curve(sy[:, c], tx[:, c], sh, False) for c in range(cols)])
    row_sy = np.array([curve(tx[r], sy[r], ow, False) for r in range(rows)])
    row_ty = np.array([curve(tx[r], ty[r], ow, False) for r in range(rows)])
    # First pass: every source row at the source x of each output column.
    px = np.array([curve(ascend(col_tx[:, y]), col_sx[:, y], ow, True) for y in range(sh)])
    py = np.repeat(np.arange(sh, dtype=float)[:, None], ow, axis=1)
    mid = map_coordinates(image, [py, np.clip(px, 0, sw - 1)], order=1, mode="nearest")
    # The intermediate image holds whole 16-bit levels.
    mid = np.floor(mid + 0.5)
    # Second pass: every intermediate column at the source row of each
    # output row.
    qy = np.array([curve(ascend(row_ty[:, x]), row_sy[:, x], oh, True) for x in range(ow)]).T
    qx = np.repeat(np.arange(ow, dtype=float)[None, :], oh, axis=0)
    out = map_coordinates(mid, [np.clip(qy, 0, sh - 1), qx], order=1, mode="nearest")
    out.astype("<f8").tofile(result_path)
    open(sys.argv[3], "w").write("ok\n")

main()
)PY";

// Warps a synthetic 16-bit gel with MeshWarp and compares the result, pixel by pixel, with the
// same mapping computed in Python. The test bends one of two regular meshes, sets up the warp, and
// hands the script the warp's own node tables together with the raw source image. The script's
// result comes back as a file of doubles, and only pixels inside the target mesh are compared.
// Taking the tables from the warp means that the interpolation and resampling are under test, not
// the way the tables were made.
class MeshWarpScipy : public gvtest::PixelImageTest {};

TEST_F(MeshWarpScipy, SixteenBitGelAgreesWithMapCoordinatesInsideTheMesh) {
  constexpr int kSize = 512;
  // A gel as a scanner gives it: dark spots on a light, uneven background
  // with noise, over most of the 16-bit range.
  std::mt19937 random(3);
  // The engine's sequence is fixed by its seed, but the standard leaves the distributions'
  // algorithms open, so the gel may differ between standard libraries. The script therefore gets
  // the image itself, not a recipe for it.
  std::uniform_real_distribution<double> where(10, kSize - 10), radius(2, 14), height(2000, 40000);
  std::normal_distribution<double> noise(0, 300);
  struct Spot {
    double x, y, s, h;
  };
  std::vector<Spot> spots;
  // The braces guarantee that the four draws happen from left to right; as arguments of a function
  // call their order would be open.
  for (int i = 0; i < 300; ++i) spots.push_back({where(random), where(random), radius(random), height(random)});
  std::vector<double> values(std::size_t(kSize) * kSize);
  // The background falls evenly from 60000 at the origin to 56934 at (511, 511), since 30 * 1022 /
  // 10 = 3066, before noise.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) values[std::size_t(y) * kSize + x] = 60000 - 30 * (x + y) / 10.0 + noise(random);
  // Each spot is subtracted only within three times its s. Centres lie as close as 10 pixels to
  // the border and the reach goes up to 42, so the ranges are clipped to keep the index inside the
  // image.
  for (const Spot& s : spots)
    for (int y = std::max(0, int(s.y - 3 * s.s)); y < std::min(kSize, int(s.y + 3 * s.s)); ++y)
      for (int x = std::max(0, int(s.x - 3 * s.s)); x < std::min(kSize, int(s.x + 3 * s.s)); ++x)
        values[std::size_t(y) * kSize + x] -= gvtest::gaussian_at(x, y, s.x, s.y, s.s, s.h);
  auto source = makeImage(kSize, kSize, true, [&](int x, int y) { return values[std::size_t(y) * kSize + x]; });
  auto output = makeImage(kSize, kSize, true, [](int, int) { return 0.0; });
  // Each mesh gets a blank image of its own; the pixels to warp are given to mSetup separately.
  auto blank = [&] { return makeImage(kSize, kSize, true, [](int, int) { return 0.0; }); };
  DistortionMesh from(blank(), 10, 10), to(blank(), 10, 10);
  from.mMakeRegularGrid(true);
  to.mMakeRegularGrid(true);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) {
      // Both new coordinates use the old x and y. Along a row the x shift changes by at most 9 /
      // 80 per pixel, and along a column the y shift by at most 7 / 70, so neighbouring nodes keep
      // their order. A node at (0, 0) would move to about (2.66, -7).
      const CRealPoint p = to.mGetNode(r, c);
      const double x = p.m_x, y = p.m_y;
      to.mSetNode(r, c, CRealPoint(float(x + 9 * std::sin(x / 80.0 + 0.3) * std::cos(y / 120.0)),
                                   float(y - 7 * std::cos(x / 95.0 - y / 70.0) + 0.02 * x)));
    }
  MeshWarp warp;
  warp.mSetup(from, to, source.get(), output.get(), nullptr, nullptr);
  ASSERT_TRUE(warp.mReady());
  // The script feeds target coordinates to CubicHermiteSpline, which accepts only strictly
  // increasing arguments, so a folded mesh would stop it.
  EXPECT_EQ(warp.mFoldCount(), 0);

  TempDir dir("meshwarp");
  const std::string image_path = dir.path("source.raw"), result_path = dir.path("result.raw");
  {
    source->mClaimBuffer(ACCESS_READ);
    std::vector<uint8_t> bytes;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Written low byte first whatever the host's order, as the script reads little-endian
        // words: 0x1234 becomes 34 12.
        const uint16_t v = static_cast<const uint16_t*>(source->mRow(y))[x];
        bytes.push_back(uint8_t(v & 0xff));
        bytes.push_back(uint8_t(v >> 8));
      }
    // Released before the assertion, which would leave the test at once on failure and keep the
    // buffer claimed.
    source->mReleaseBuffer(false);
    ASSERT_TRUE(write_file_text(image_path, std::string(bytes.begin(), bytes.end())));
  }
  const MeshNodeTable& n = warp.mNodes();
  // The script splits its input at white space and reads by position: mesh rows and columns,
  // source size, output size, the two paths, then the tables. The paths must therefore contain no
  // blanks.
  std::string input = std::to_string(n.rows) + " " + std::to_string(n.columns) + " " + std::to_string(kSize) +
                      " " + std::to_string(kSize) + " " + std::to_string(kSize) + " " + std::to_string(kSize) +
                      "\n" + image_path + "\n" + result_path + "\n";
  char number[40];
  // The script reshapes the numbers to four tables of rows by columns, so both the order of the
  // tables and their row-major layout matter.
  for (const std::vector<double>* table : {&n.source_x, &n.source_y, &n.target_x, &n.target_y})
    for (double v : *table) {
      // Seventeen significant digits bring a double back exactly, so both sides start from
      // identical nodes.
      std::snprintf(number, sizeof number, "%.17g ", v);
      input += number;
    }
  const std::string script = dir.write("mesh_warp_oracle.py", kOracleScript);
  std::string out, why;
  const pyrun::RunStatus status = pyrun::run(script, "warp", input, &out, &why);
  // Only an unavailable Python setup skips the test; another failure of the script fails it.
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  ASSERT_EQ(out, "ok\n");
  const std::vector<uint8_t> raw = read_file_bytes(result_path);
  // The size must be exact, because the copy below takes its length from the file. The bytes are
  // copied as they stand, which needs a host with little-endian 8-byte doubles.
  ASSERT_EQ(raw.size(), std::size_t(kSize) * kSize * sizeof(double));
  std::vector<double> reference(std::size_t(kSize) * kSize);
  std::memcpy(reference.data(), raw.data(), raw.size());

  // Inside the hull of the target mesh: the outer node rows and columns.
  double left = -1e9, right = 1e9, bottom = -1e9, top = 1e9;
  for (int r = 0; r < n.rows; ++r) {
    left = std::max(left, n.target_x[r * n.columns]);
    right = std::min(right, n.target_x[r * n.columns + n.columns - 1]);
  }
  for (int c = 0; c < n.columns; ++c) {
    bottom = std::max(bottom, n.target_y[c]);
    top = std::min(top, n.target_y[(n.rows - 1) * n.columns + c]);
  }
  output->mClaimBuffer(ACCESS_READ);
  double worst = 0, bias = 0;
  int inside = 0, off = 0;
  for (int y = int(std::ceil(bottom)); y <= int(top); ++y)
    for (int x = int(std::ceil(left)); x <= int(right); ++x) {
      const double ours = static_cast<const uint16_t*>(output->mRow(y))[x];
      // The script keeps the fractions of its second pass while the output holds whole levels, so
      // small differences are expected even where both agree.
      const double d = ours - reference[std::size_t(y) * kSize + x];
      worst = std::max(worst, std::abs(d));
      bias += d;
      ++inside;
      // The counter rises for each pixel that is off, but only the first five are printed.
      if (std::abs(d) > 1 && ++off <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << ours << " against "
                      << reference[std::size_t(y) * kSize + x];
    }
  output->mReleaseBuffer(false);
  // Guards against a rectangle so small that the comparison would prove little: at least 128000
  // pixels, nearly half of the image, must have been compared.
  ASSERT_GT(inside, 400 * 400 * 0.8);
  EXPECT_EQ(off, 0) << "pixels more than one level off";
  EXPECT_LE(worst, 1.0);
  // The signed mean catches what the limit per pixel lets through: cutting fractions off instead
  // of rounding would keep each pixel within one level yet shift the mean by about half a level.
  EXPECT_LT(std::abs(bias / inside), 0.02) << "the warp shifts levels";
  // Kept in the test report even when the test passes, so a slow drift towards the limits can be
  // followed.
  RecordProperty("worst_difference", std::to_string(worst));
  RecordProperty("mean_difference", std::to_string(bias / inside));
}

}  // namespace
