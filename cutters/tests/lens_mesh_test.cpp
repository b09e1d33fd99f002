// The lens correction mesh: resampling a barrel-distorted mesh agrees with
// scipy.ndimage.map_coordinates (order 1) at the mesh's camera positions on
// the interior pixels, a uniform offset moves the image by whole pixels,
// and meshes that cannot locate a position are refused and leave the image
// as it was.
#include "cutters/lens_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "testing/file_text.h"
#include "testing/pixel_images.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"

namespace {

// Builds lens correction meshes, resamples synthetic images through them and compares the output
// pixel by pixel with a reference. A mesh pairs ideal points with the camera positions that show
// them, so an output pixel is looked up at its ideal position and its value read from the source
// at the matching camera position. One reference is a Python script fed through raw files in a
// temporary directory; the other is the source image itself, shifted by whole pixels. Refused
// meshes are checked by an output whose prefilled value must survive.
constexpr int kWidth = 160, kHeight = 120;

// A mesh of rows x columns ideal points on a regular grid, each shown by
// the camera where camera(ideal) puts it.
CLensMesh grid_mesh(int rows, int columns, const std::function<CRealPoint(const CRealPoint&)>& camera) {
  // The points stop short of the image edges: 5 rows by 6 columns span x 10 to 150 and y 8 to 112
  // in a 160 by 120 image. Pixels outside that span therefore exercise positions beyond the
  // outermost points.
  constexpr float kLeft = 10, kTop = 8, kStepX = 28, kStepY = 26;
  CLensMesh mesh(rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const CRealPoint ideal(kLeft + kStepX * float(c), kTop + kStepY * float(r));
      mesh.mSetPoint(r, c, ideal, camera(ideal));
    }
  return mesh;
}

// Barrel distortion about the image centre moving the corners about 4 pixels.
CRealPoint barrel(const CRealPoint& p) {
  constexpr double kStrength = 4.0 / (100.0 * 100.0 * 100.0);
  const double dx = p.m_x - kWidth / 2.0, dy = p.m_y - kHeight / 2.0, r2 = dx * dx + dy * dy;
  return CRealPoint(float(kWidth / 2.0 + dx * (1 + kStrength * std::sqrt(r2))),
                    float(kHeight / 2.0 + dy * (1 + kStrength * std::sqrt(r2))));
}

// Widens either depth to one type so that comparisons need no branch. The tests claim the image's
// buffer for reading before calling this, and x and y are not range checked here.
uint32_t pixel(ImageAccess& image, int x, int y) {
  return image.mIsSixteenBit() ? static_cast<const uint16_t*>(image.mRow(y))[x]
                               : static_cast<const uint8_t*>(image.mRow(y))[x];
}

// Supplies the two images each resampling needs, both kWidth by kHeight and of the same depth: a
// textured source and a flat output.
class LensMesh : public gvtest::PixelImageTest {
 protected:
  // A stage image: smooth shading, a grid of dark lines and noise.
  std::unique_ptr<ImageAccess> stage(bool sixteen_bit, unsigned seed = 5) {
    // A fixed default seed makes repeated calls give the same noise, so a failure can be
    // reproduced.
    std::mt19937 random(seed);
    // The peak leaves headroom for the noise: at 8 bits the brightest shading is 240 with a
    // deviation of 2.4, so 255 is more than six deviations away.
    const double top = sixteen_bit ? 60000 : 240;
    std::normal_distribution<double> noise(0, top / 100);
    return makeImage(kWidth, kHeight, sixteen_bit, [&](int x, int y) {
      // Lines repeat every 17 columns but every 13 rows, so a shift along the wrong axis or by the
      // wrong amount does not land on the same pattern.
      const double line = (x % 17 < 2 || y % 13 < 2) ? 0.4 : 1.0;
      return top * line * (0.7 + 0.3 * std::sin(x / 23.0) * std::cos(y / 19.0)) + noise(random);
    });
  }
  // The value 7 lies far below the stage shading, which lets a test tell an untouched pixel from a
  // resampled one.
  std::unique_ptr<ImageAccess> blank(bool sixteen_bit) {
    return makeImage(kWidth, kHeight, sixteen_bit, [](int, int) { return 7.0; });
  }
};

// The script gets the same camera positions that the mesh reports through mSourcePoint, so this
// checks the interpolation at those positions, not the mesh's choice of them.
TEST_F(LensMesh, ResamplingAgreesWithMapCoordinatesOnInteriorPixels) {
  const CLensMesh mesh = grid_mesh(5, 6, barrel);
  ASSERT_TRUE(mesh.mIsUsable());
  for (bool sixteen_bit : {true, false}) {
    SCOPED_TRACE(sixteen_bit ? "16-bit" : "8-bit");
    auto source = stage(sixteen_bit);
    auto output = blank(sixteen_bit);
    ASSERT_TRUE(mesh.mResample(*output, *source, [](int, int) {}));

    TempDir dir("lensmesh");
    const int bytes = sixteen_bit ? 2 : 1;
    // The points are sized up front because they are filled by offset: one x, y pair of doubles
    // per pixel, row by row. The image bytes are appended instead, since their number depends on
    // the depth.
    std::vector<uint8_t> raw, points(std::size_t(kWidth) * kHeight * 2 * sizeof(double));
    source->mClaimBuffer(ACCESS_READ);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t v = pixel(*source, x, y);
        raw.push_back(uint8_t(v & 0xff));
        // Sixteen-bit samples go low byte first whatever the host's own order: 0x1234 is written
        // as 34 then 12.
        if (bytes == 2) raw.push_back(uint8_t(v >> 8));
      }
    source->mReleaseBuffer(false);
    std::vector<CRealPoint> at(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Positions are in pixel edge coordinates, where pixel 0 covers 0 to 1, so the half steps
        // to the pixel's centre.
        const CRealPoint s = mesh.mSourcePoint(CRealPoint(float(x + 0.5), float(y + 0.5)));
        at[std::size_t(y) * kWidth + x] = s;
        const double xy[2] = {s.m_x, s.m_y};
        std::memcpy(&points[(std::size_t(y) * kWidth + x) * sizeof xy], xy, sizeof xy);
      }
    const std::string image_path = dir.path("image.raw"), points_path = dir.path("points.raw"),
                      result_path = dir.path("result.raw");
    ASSERT_TRUE(write_file_bytes(image_path, raw));
    ASSERT_TRUE(write_file_bytes(points_path, points));
    std::string out, why;
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("cutters/tests/lens_mesh_oracle.py"), "resample",
                   std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(bytes) + " " +
                       image_path + " " + points_path + " " + result_path + "\n",
                   &out, &why);
    // Without Python the whole test is skipped, not failed. The skip returns from the body, so the
    // 8-bit pass does not run either.
    if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
    ASSERT_EQ(status, pyrun::kOk) << why;
    const std::vector<uint8_t> result = read_file_bytes(result_path);
    ASSERT_EQ(result.size(), std::size_t(kWidth) * kHeight * sizeof(double));
    std::vector<double> reference(std::size_t(kWidth) * kHeight);
    std::memcpy(reference.data(), result.data(), result.size());

    output->mClaimBuffer(ACCESS_READ);
    int interior = 0, off = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const CRealPoint s = at[std::size_t(y) * kWidth + x];
        // Interior: source columns 1 to W - 2 and rows 1 to H - 2.
        const double column = std::trunc(s.m_x - 0.5), row = std::trunc(s.m_y - 0.5);
        // Column and row are the upper left of the four source pixels that linear interpolation
        // blends. At x 159.4 the column is 158 and its neighbour 159 still exists; at 159.5 it is
        // 159, with no neighbour to the right, so the pixel is left out.
        if (column < 1 || column > kWidth - 2 || row < 1 || row > kHeight - 2) continue;
        ++interior;
        const double ours = pixel(*output, x, y), theirs = reference[std::size_t(y) * kWidth + x];
        // One grey level is allowed for rounding to whole values. Every larger difference is
        // counted, but only the first five are printed, so a broken mesh does not flood the log.
        if (std::abs(ours - theirs) > 1 && ++off <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << ours << " against " << theirs;
      }
    output->mReleaseBuffer(false);
    EXPECT_EQ(off, 0);
    // Guards against passing with hardly anything compared: more than 17280 of the 19200 pixels
    // must be interior.
    EXPECT_GT(interior, kWidth * kHeight * 9 / 10);
  }
}

// Offsets of (+2, 0) move the content 2 pixels to the right, (0, +3) 3 rows
// down; the columns and rows they uncover take the source's first column
// or row. A zero offset gives the image back.
TEST_F(LensMesh, UniformOffsetsShiftByWholePixels) {
  struct Case {
    float dx, dy;
  } const cases[] = {{2, 0}, {0, 3}, {0, 0}};
  for (const Case& c : cases)
    for (bool sixteen_bit : {true, false}) {
      SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + (sixteen_bit ? " 16-bit" : " 8-bit"));
      // The offset is subtracted because the mesh says where to read. To move content 2 pixels
      // right, output x 10 must read source x 8.
      const CLensMesh mesh =
          grid_mesh(4, 5, [&](const CRealPoint& p) { return CRealPoint(p.m_x - c.dx, p.m_y - c.dy); });
      auto source = stage(sixteen_bit);
      auto output = blank(sixteen_bit);
      ASSERT_TRUE(mesh.mResample(*output, *source));
      source->mClaimBuffer(ACCESS_READ);
      output->mClaimBuffer(ACCESS_READ);
      int wrong = 0;
      // Equality is exact here, since whole-pixel shifts land on source pixel centres and need no
      // blending. With dx 2, output column 1 would read column -1 and is held at column 0. The
      // mesh points end at x 122 and y 86, so the shift must also hold beyond them.
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          if (pixel(*output, x, y) != pixel(*source, std::max(0, x - int(c.dx)), std::max(0, y - int(c.dy))) &&
              ++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y;
      output->mReleaseBuffer(false);
      source->mReleaseBuffer(false);
      EXPECT_EQ(wrong, 0);
    }
}

// Meshes that cannot locate a position are refused: the image stays as it
// was.
TEST_F(LensMesh, MeshesThatCannotLocateAPositionAreRefused) {
  const auto shifted = [](const CRealPoint& p) { return CRealPoint(p.m_x - 1, p.m_y + 1); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case carries a function, not a mesh, so the mesh is built inside the loop under its own
  // trace label.
  struct Case {
    const char* what;
    std::function<CLensMesh()> make;
  } const cases[] = {
      {"one row", [&] { return grid_mesh(1, 6, shifted); }},
      {"one column", [&] { return grid_mesh(5, 1, shifted); }},
      {"two columns at one x",
       [&] {
         CLensMesh m = grid_mesh(3, 3, shifted);
         // Moves the middle point's ideal x from 38 to 10, the x of its left neighbour, so that
         // row has no width between the two columns.
         m.mSetPoint(1, 1, CRealPoint(m.mGetCell(1, 0)->ideal.m_x, m.mGetCell(1, 1)->ideal.m_y), {});
         return m;
       }},
      {"two rows at one y",
       [&] {
         CLensMesh m = grid_mesh(3, 3, shifted);
         // Moves this point's ideal y from 34 to 8, the y of the point above it, so the first
         // column has no height between rows 0 and 1.
         m.mSetPoint(1, 0, CRealPoint(m.mGetCell(1, 0)->ideal.m_x, m.mGetCell(0, 0)->ideal.m_y), {});
         return m;
       }},
      {"a point not set",
       [&] {
         CLensMesh m(3, 3);
         // Fills all points but row 2, column 1. A single gap is enough for refusal.
         for (int r = 0; r < 3; ++r)
           for (int c = 0; c < 3; ++c)
             if (r != 2 || c != 1) m.mSetPoint(r, c, CRealPoint(10.f * c, 10.f * r), {});
         return m;
       }},
      {"a camera point not a number",
       [&] {
         CLensMesh m = grid_mesh(3, 3, shifted);
         // The ideal position stays valid and only the camera x is not a number, so checking the
         // ideal grid alone would miss it.
         m.mSetPoint(2, 2, m.mGetCell(2, 2)->ideal, CRealPoint(nan, 4));
         return m;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CLensMesh mesh = c.make();
    EXPECT_FALSE(mesh.mIsUsable());
    auto source = stage(true);
    auto output = blank(true);
    EXPECT_FALSE(mesh.mResample(*output, *source));
    output->mClaimBuffer(ACCESS_READ);
    // The source is about 47900 at this pixel before noise, so a resampling that ran despite the
    // refusal would show.
    EXPECT_EQ(pixel(*output, kWidth / 2, kHeight / 2), 7u);
    output->mReleaseBuffer(false);
  }
  EXPECT_THROW(CLensMesh(0, 4), CTLException);
  EXPECT_THROW(CLensMesh(4, 0), CTLException);
  // Points given outside the mesh change nothing.
  CLensMesh mesh(2, 2);
  // Row 2 is one past the end and column -1 one before the start. Both calls must return quietly,
  // and point 0, 0 must stay unset.
  mesh.mSetPoint(2, 0, {1, 1}, {});
  mesh.mSetPoint(0, -1, {1, 1}, {});
  EXPECT_EQ(mesh.mGetCell(2, 0), nullptr);
  EXPECT_FALSE(mesh.mGetCell(0, 0)->set);
  EXPECT_TRUE(CLensMesh().mIsComplete());
}

}  // namespace
