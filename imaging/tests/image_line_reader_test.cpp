// The line reader: averaging across the line width, its border limits and
// their diagnostics, the value table with inversion, the whole-image cache
// (which must read exactly what the direct reads do) and the centroid.
#include "imaging/image_line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/pixel_images.h"
#include "testing/window_test_util.h"

namespace {

class LineReaderTest : public gvtest::PixelImageTest {};

// Distinct values everywhere: v = 100 x + 7 y (+ a wobble), in 16 bits.
double line_reader_value(int x, int y) { return 100.0 * x + 7.0 * y + (x * y) % 5; }

TEST(LineWidthKindTest, WidthsOfTheKinds) {
  // Inside 0 to 3 the width is 2 * kind + 1. Kinds outside that range get the width of the nearest
  // end: -1 gives 1 and 9 gives 7.
  const int cases[][2] = {{0, 1}, {1, 3}, {2, 5}, {3, 7}, {-1, 1}, {9, 7}};
  for (auto [kind, width] : cases) EXPECT_EQ(line_width_of_kind(kind), width) << kind;
}

TEST_F(LineReaderTest, BorderLinesAreRefusedWithTheirDiagnostic) {
  auto image = makeImage(20, 16, true, line_reader_value);
  ImageReadClaim claim(image.get());
  struct Case {
    int kind, line;
    bool column, ok;
  };
  // A line is readable when its whole width lies inside the image: kind <= line < size - kind.
  // Kind 1 on 16 rows allows 1 to 14, and on 20 columns 1 to 18.
  const Case cases[] = {
      {0, 0, false, true},   {0, 15, false, true},  {0, 16, false, false}, {0, -1, true, false},
      {1, 0, false, false},  {1, 1, false, true},   {1, 14, false, true},  {1, 15, false, false},
      {3, 2, false, false},  {3, 3, false, true},   {3, 12, false, true},  {3, 13, false, false},
      {1, 0, true, false},   {1, 1, true, true},    {1, 18, true, true},   {1, 19, true, false},
      {2, 1, true, false},   {2, 2, true, true},    {2, 17, true, true},   {2, 18, true, false},
  };
  for (const Case& c : cases) {
    ImageLineReader reader;
    ASSERT_EQ(reader.mAttach(image.get(), c.kind, false), 0);
    // The capture starts after the attach and is new for each case, so it holds the text of this
    // one read; a read that succeeds has to leave it empty.
    wtest::DebugCapture capture;
    const int result = c.column ? reader.mReadColumn(c.line) : reader.mReadRow(c.line);
    const std::string expected = c.ok ? ""
                                 : c.column ? "mReadColumn(): bad x value(" + std::to_string(c.line) + ")\n"
                                            : "mReadRow(): bad y value(" + std::to_string(c.line) + ")\n";
    EXPECT_EQ(result, c.ok ? 0 : -1) << c.kind << " " << c.line << " " << c.column;
    EXPECT_EQ(capture.text(), expected) << c.kind << " " << c.line << " " << c.column;
  }
}

TEST_F(LineReaderTest, LinesAreRoundedMeansAcrossTheWidthWithOrWithoutTheCache) {
  auto image = makeImage(23, 17, true, line_reader_value);
  ImageReadClaim claim(image.get());
  for (int kind = 0; kind <= 3; ++kind) {
    ImageLineReader direct, cached;
    ASSERT_EQ(direct.mAttach(image.get(), kind, false), 0);
    ASSERT_EQ(cached.mAttach(image.get(), kind, false), 0);
    cached.mSetCaching(true);
    // The width in lines. The loops below start at kind and stop kind short of the far edge, so
    // that every averaged line exists: kind 3 on 17 rows runs from 3 to 13.
    const int n = 2 * kind + 1;
    for (int y = kind; y < 17 - kind; ++y) {
      ASSERT_EQ(direct.mReadRow(y), 0);
      ASSERT_EQ(cached.mReadRow(y), 0);
      ASSERT_EQ(direct.mLength(), 23);
      for (int x = 0; x < 23; ++x) {
        int sum = 0;
        for (int k = y - kind; k <= y + kind; ++k) sum += int(std::round(line_reader_value(x, k)));
        // Adding n / 2 before the integer division rounds to the nearest value, and as n is odd
        // there are no ties. For kind 1 at x 1, y 5 the sum is 132 + 135 + 143 = 410, and 411 / 3
        // gives 137 where plain division would give 136.
        EXPECT_EQ(direct.mBuffer()[x], (sum + n / 2) / n) << kind << " " << x << "," << y;
        EXPECT_EQ(cached.mBuffer()[x], direct.mBuffer()[x]);
      }
    }
    for (int x = kind; x < 23 - kind; ++x) {
      ASSERT_EQ(direct.mReadColumn(x), 0);
      ASSERT_EQ(cached.mReadColumn(x), 0);
      // A column has one value for each of the 17 rows, a row one for each of the 23 columns, so
      // the same reader changes its length between the two loops.
      ASSERT_EQ(direct.mLength(), 17);
      for (int y = 0; y < 17; ++y) {
        int sum = 0;
        for (int k = x - kind; k <= x + kind; ++k) sum += int(std::round(line_reader_value(k, y)));
        EXPECT_EQ(direct.mBuffer()[y], (sum + n / 2) / n) << kind << " " << x << "," << y;
        EXPECT_EQ(cached.mBuffer()[y], direct.mBuffer()[y]);
      }
    }
  }
}

// The values are the image's quantity table entries (an 8-bit scan's
// table spreads its 256 levels over 16 bits; a 16-bit scan's is the
// identity), inverted within the smallest full range that holds them.
TEST_F(LineReaderTest, ValueTableAndInversion) {
  struct Case {
    bool sixteen, invert;
    uint32_t pixel;
    uint16_t value;
  };
  // Inversion is 65535 minus the table entry: 65535 - 1234 = 64301. For the 8-bit level 200 the
  // entry is 200 * 257 = 51400, and 65535 - 51400 = 14135, which is 55 * 257.
  const Case cases[] = {
      {true, false, 0, 0},          {true, false, 1234, 1234},    {true, false, 65535, 65535},
      {true, true, 0, 65535},       {true, true, 1234, 64301},    {true, true, 65535, 0},
      {false, false, 200, 200 * 257}, {false, true, 200, 55 * 257}, {false, true, 0, 65535},
      {false, false, 300, 65535},  // beyond the table: its last entry
  };
  for (const Case& c : cases) {
    auto image = makeImage(8, 8, c.sixteen, [](int x, int y) { return 3.0 * x + y; });
    ImageLineReader reader;
    // No pixels are claimed in this loop: the attach and mValue() have to work without a claim,
    // unlike the line reads.
    ASSERT_EQ(reader.mAttach(image.get(), 0, c.invert), 0);
    EXPECT_EQ(reader.mValue(c.pixel), c.value) << c.sixteen << c.invert << " " << c.pixel;
  }
  // The lines read come through the table; the reader gives the quantity
  // table back.
  auto image = makeImage(8, 8, false, [](int x, int y) { return 3.0 * x + y; });
  ImageReadClaim claim(image.get());
  ImageLineReader reader;
  ASSERT_EQ(reader.mAttach(image.get(), 0, true), 0);
  EXPECT_EQ(image->mReleaseQtyTable(), 0);
  ASSERT_EQ(reader.mReadRow(2), 0);
  // Row 2 holds the pixels 3 * x + 2, so x = 1 is level 5, table entry 1285 and inverted value
  // 64250.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(reader.mBuffer()[x], 65535 - 257 * (3 * x + 2));
}

TEST_F(LineReaderTest, AttachAndReadFailures) {
  ImageLineReader reader;
  wtest::DebugCapture capture;
  EXPECT_EQ(reader.mAttach(nullptr, 1, false), -1);
  auto image = makeImage(8, 8, true, [](int, int) { return 5.0; });
  // The attach refuses a kind above 3, although line_width_of_kind() gives such a kind the widest
  // width.
  EXPECT_EQ(reader.mAttach(image.get(), 4, false), -1);
  // The same reader can still be attached after two refused attempts.
  EXPECT_EQ(reader.mAttach(image.get(), 1, false), 0);
  // Pixels not claimed: nothing to read.
  EXPECT_EQ(reader.mReadRow(3), -1);
  EXPECT_EQ(reader.mBuffer(), nullptr);
  // The capture spans all the failing calls above, so the message is searched for and not compared
  // with the whole text.
  EXPECT_NE(capture.text().find("bad line width kind(4)"), std::string::npos) << capture.text();
}

TEST_F(LineReaderTest, CentroidOfTheLineBetweenTwoIndices) {
  const std::vector<double> line = {0, 0, 10, 20, 10, 0, 0, 30};
  // All three rows are the same, so the mean over three rows that kind 1 takes for row 1 leaves
  // the values as they are in the list.
  auto image = makeImage(8, 3, true, [&](int x, int) { return line[size_t(x)]; });
  ImageLineReader reader;
  EXPECT_EQ(reader.mCentroid(0, 3), 0.0f);  // no buffer yet
  ImageReadClaim claim(image.get());
  ASSERT_EQ(reader.mAttach(image.get(), 1, false), 0);
  ASSERT_EQ(reader.mReadRow(1), 0);
  struct Case {
    int from, to;
    float centroid;
  };
  // The centroid is the mean index weighted by the values, both ends included and in either order:
  // from 1 to 5 it is (2 * 10 + 3 * 20 + 4 * 10) / 40 = 3. An index outside 0 to 7 gives 0.
  const Case cases[] = {
      {1, 5, 3.0f}, {5, 1, 3.0f}, {2, 3, (2 * 10 + 3 * 20) / 30.0f}, {7, 7, 7.0f},
      {0, 8, 0.0f}, {-1, 3, 0.0f}, {5, 6, 5.5f},  // zeros: the middle of the range
      {0, 7, (2 * 10 + 3 * 20 + 4 * 10 + 7 * 30) / 70.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(reader.mCentroid(c.from, c.to), c.centroid) << c.from << " " << c.to;
}

}  // namespace
