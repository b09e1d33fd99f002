// Image access: real positions and pixels at the image's edges and beyond,
// rectangles normalised, new scans made through it and what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>

#include "foundation/exceptions.h"
#include "foundation/unit_kinds.h"
#include "workset/gel_images/gel_image.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"
#include "workset/scans/scan_text.h"
#include "workset/tests/scan_fixture.h"

using scantest::ScanTest;

TEST_F(ScanTest, RealPositionsFindTheirPixelsUpToTheImageEdges) {
  // 10 x 4 pixels over 1.0 x 0.4 mm: one real unit (0.1 mm) a pixel.
  auto scan = makeScan(10, 4, 1, [](int i) { return i; });
  WsScnFileItem item(scan.release(), SCN_SUB_RAW_2D, "gel", 1, 1, 1);
  ImageAccess a(&item);
  EXPECT_FLOAT_EQ(a.mPixelWidth(), 1.0f);
  EXPECT_FLOAT_EQ(a.mOrigin().m_x, 0.5f);
  struct Case {
    float x, y;
    int result, column, row;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0, 0},    {0.99f, 0.5f, 0, 0, 0}, {1.0f, 0.0f, 0, 1, 0},
      {10.0f, 4.0f, 0, 9, 3},   // the right and top edges belong to the last pixels
      {-0.1f, 1.0f, -1, 0, 1},  {10.5f, 1.0f, -1, 9, 1}, {3.0f, 4.5f, -1, 3, 3},
      {3.0f, -2.0f, -1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    int column = -7, row = -7;
    EXPECT_EQ(a.mRealToPixel(c.x, c.y, &column, &row), c.result);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(row, c.row);
    if (c.result == 0) {
      EXPECT_NO_THROW(a.mRealToPixelChecked(CRealPoint(c.x, c.y)));
    } else {
      EXPECT_THROW(a.mRealToPixelChecked(CRealPoint(c.x, c.y)), CTLException);
    }
  }
  float x = 0, y = 0;
  a.mPixelToReal(3, 2, &x, &y);
  EXPECT_FLOAT_EQ(x, 3.5f);
  EXPECT_FLOAT_EQ(y, 2.5f);
  const CRealPoint f = a.mRealToPixelF(CRealPoint(3.5f, 2.0f));
  EXPECT_FLOAT_EQ(f.m_x, 3.0f);
  EXPECT_FLOAT_EQ(f.m_y, 1.5f);
  // Corners given the wrong way round come back with left <= right and top >= bottom.
  const CRealRect r = a.mPixelRectToRealRect(CImageRect(1, 5, 2, 3));
  EXPECT_FLOAT_EQ(r.m_left, 2.5f);
  EXPECT_FLOAT_EQ(r.m_right, 5.5f);
  EXPECT_FLOAT_EQ(r.m_top, 3.5f);
  EXPECT_FLOAT_EQ(r.m_bottom, 1.5f);
  EXPECT_THROW(a.mRealRectToPixelRect(CRealRect(3.f, 1.f, 12.f, 0.f)), CTLException);
}

TEST_F(ScanTest, NewScanThroughImageAccess) {
  struct Refusal {
    int sixteen;
    CImageSize counts;
    const char* text;
  };
  for (const Refusal& c : {Refusal{0, CImageSize(0, 5), "npix.x <= 0"},
                           Refusal{0, CImageSize(5, 0), "npix.y <= 0"},
                           Refusal{2, CImageSize(5, 5), "Alloc scn header"}}) {
    try {
      ImageAccess a(c.sixteen, UNIT_INTENSITY, c.counts, CRealSize(1.f, 1.f));
      ADD_FAILURE() << c.text;
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), c.text);
    }
  }
  // The object owns its scan until an item takes it (a leak would show here).
  ImageAccess a(1, UNIT_INTENSITY, CImageSize(8, 3), CRealSize(0.8f, 0.3f));
  ScanImage* s = a.mScan();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(a.mWritten());
  EXPECT_EQ(s->h.bytes_per_pix, 2);
  EXPECT_NEAR(s->h.img_size_x, 8.0, 1e-5);
  EXPECT_DOUBLE_EQ(a.mScannerMaxQty(), 255.0);
  EXPECT_EQ(s->h.qinf.scanner_units, unit_to_code9(UNIT_INTENSITY));
  EXPECT_TRUE(std::regex_match(scn_get_text(s->h.creation_date, kScnDateChars),
                               std::regex(R"(\d\d-[A-Z][a-z][a-z]-\d{4} \d\d:\d\d)")))
      << scn_get_text(s->h.creation_date, kScnDateChars);
  a.mClaimBuffer(ACCESS_WRITE);
  static_cast<uint16_t*>(a.mRow(2))[7] = 4000;
  a.mReleaseBuffer(true);
  EXPECT_FALSE(a.mWritten());
  a.mImageChanged(false);
  EXPECT_EQ(a.mMaxPixel(), 4000);
  // Handed to an item, the scan is the item's.
  auto* item = new WsScnFileItem(a.mReleaseOwnScan(nullptr), SCN_SUB_RAW_2D, "new", 1, 1, 1);
  a.mReleaseOwnScan(item);
  EXPECT_EQ(item->mGetScanImage(), s);
  delete item;
}

// The pixel at an image point: row y, column x, 8-bit values as they are,
// and 0 outside the image, which mContainsPoint tells apart.
TEST_F(ScanTest, PixelAtPointReadsRowAndColumnAndIsZeroOutside) {
  for (int sixteen : {0, 1}) {
    SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
    ImageAccess a(sixteen, UNIT_INTENSITY, CImageSize(5, 3), CRealSize(0.5f, 0.3f));
    ASSERT_EQ(a.mClaimBuffer(ACCESS_WRITE), 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const int v = sixteen ? 1000 * y + x + 60000 - 2000 : 50 * y + x;
        if (sixteen)
          static_cast<uint16_t*>(a.mRow(y))[x] = uint16_t(v);
        else
          static_cast<uint8_t*>(a.mRow(y))[x] = uint8_t(v);
      }
    const int top = sixteen ? 60000 : 100;
    EXPECT_EQ(a.mPixelAtPoint(CImagePoint(4, 2)), top + 4);
    EXPECT_EQ(a.mPixelAtPoint(CImagePoint(1, 0)), sixteen ? 58001 : 1);
    for (const CImagePoint p : {CImagePoint(-1, 0), CImagePoint(5, 0), CImagePoint(0, 3), CImagePoint(0, -1)}) {
      EXPECT_FALSE(a.mContainsPoint(p));
      EXPECT_EQ(a.mPixelAtPoint(p), 0);
    }
    EXPECT_TRUE(a.mContainsPoint(CImagePoint(4, 2)));
    a.mReleaseBuffer(false);
  }
}

// The units name of an image into a buffer: a user-defined unit without a
// text of its own names the kind; a short buffer gets a terminated prefix.
TEST_F(ScanTest, UnitsNameOfAnImage) {
  ImageAccess user(1, UNIT_USER, CImageSize(4, 4), CRealSize(0.4f, 0.4f));
  char text[32];
  EXPECT_STREQ(user.mGetUnitsName(text, sizeof text, UNIT_TEXT_LONG), "User defined");
  EXPECT_STREQ(user.mGetUnitsName(text, sizeof text, 0), "User");
  ImageAccess od(1, UNIT_OD, CImageSize(4, 4), CRealSize(0.4f, 0.4f));
  EXPECT_STREQ(od.mGetUnitsName(text, sizeof text, UNIT_TEXT_LONG), "Optical Density");
  char small[6] = "xxxxx";
  EXPECT_STREQ(od.mGetUnitsName(small, 4, UNIT_TEXT_LONG), "Opt");
  EXPECT_EQ(small[4], 'x');
  EXPECT_EQ(od.mGetUnitsName(nullptr, 4, 0), nullptr);
}

// A gel image names its unit in the gel images' code set (0..11, where 9
// stands for the user's own text): the access reads its kind and text from
// there, also for a gel image made from a scan, whose unit it takes over.
TEST_F(ScanTest, AGelImagesUnitAndItsUserTextReachTheAccess) {
  struct Case {
    int16_t code;
    const char* text;
    int kind;
    const char* name;
  } cases[] = {
      {9, "ng/spot", UNIT_USER, "ng/spot"},
      {9, "   ", UNIT_USER, "User defined"},
      {2, "OD", UNIT_OD, "Optical Density"},
      {1, "DPM", UNIT_DPM, "Disintegrations per minute"},
      {11, "CNT/mm2", UNIT_COUNTS, "Counts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GelImage g(4, 3, 0.4f, 0.3f);
    g.h.cal.units = c.code;
    std::strncpy(g.h.cal.units_text, c.text, sizeof g.h.cal.units_text - 1);
    ImageAccess a(&g);
    EXPECT_EQ(a.mUnitKind(), c.kind);
    EXPECT_EQ(a.mGetUnitsName(true), c.name);
  }
  struct FromScan {
    int scan_units, kind;
    const char* name;
  } from_scans[] = {
      {SCN_UNITS_OD, UNIT_OD, "OD"},
      {SCN_UNITS_PSL, UNIT_PSL, "PSL/mm2"},
      {SCN_UNITS_INTENSITY, UNIT_INTENSITY, "INT"},
      {SCN_UNITS_RD_UNCAL, UNIT_RD_UNCALIBRATED, "RDu"},
      {SCN_UNITS_COUNTS, UNIT_COUNTS, "CNT/mm2"},
  };
  for (const FromScan& c : from_scans) {
    SCOPED_TRACE(c.name);
    auto scan = makeScan(4, 3, 1, [](int i) { return i; });
    scn_set_qty_units(scan.get(), c.scan_units, true);
    GelImage g(4, 3, 0.4f, 0.3f);
    gim_copy_scan_calibration(&g, scan.get());
    EXPECT_EQ(ImageAccess(&g).mUnitKind(), c.kind);
    EXPECT_EQ(gim_unit_name(&g), c.name);
  }
}

// The local peak a click snaps to: the climb over the eight neighbours,
// the middle of a plateau, and the climbs that give up (too far, or into
// the two outer rows or columns), which leave the pixel as it was.
TEST_F(ScanTest, ALocalPeakIsClimbedToWithinItsReach) {
  constexpr int kSide = 20, kReach = 5, kBackground = 100;
  struct Blob {
    int x0, y0, x1, y1, value;  // a box of one value over the background
  };
  struct Case {
    const char* name;
    std::vector<Blob> blobs;
    CImagePoint start;
    bool found;
    CImagePoint peak;
  };
  // A hill falling by 10 a pixel away from (10, 9), Chebyshev distance.
  const auto hill = [](int cx, int cy) {
    std::vector<Blob> b;
    for (int r = 8; r >= 0; --r) b.push_back({cx - r, cy - r, cx + r, cy + r, 1000 - 10 * r});
    return b;
  };
  const Case cases[] = {
      {"climbs diagonally", hill(10, 9), CImagePoint(7, 12), true, CImagePoint(10, 9)},
      {"four steps away is within reach", hill(10, 9), CImagePoint(6, 9), true, CImagePoint(10, 9)},
      {"the fifth step is too far", hill(10, 9), CImagePoint(5, 9), false, CImagePoint(5, 9)},
      {"a peak in the second row is refused", hill(10, 1), CImagePoint(10, 4), false, CImagePoint(10, 4)},
      {"a start on the outer rows is refused", hill(10, 9), CImagePoint(10, 1), false, CImagePoint(10, 1)},
      {"a plateau gives the middle of its row, then of that column",
       {{6, 8, 10, 9, 900}, {11, 8, 11, 8, 895}, {8, 10, 8, 12, 892}},
       CImagePoint(6, 8),
       true,
       CImagePoint(8, 10)},
      {"values below 0.99 of the peak end the run", {{6, 8, 10, 8, 900}, {11, 8, 12, 8, 890}}, CImagePoint(7, 8),
       true, CImagePoint(8, 8)},
      {"a tie goes to the east before the north", {{9, 9, 9, 9, 500}, {10, 9, 10, 9, 600}, {9, 10, 9, 10, 600}},
       CImagePoint(9, 9), true, CImagePoint(10, 9)},
      {"a tie goes to the north before the south", {{9, 9, 9, 9, 500}, {9, 8, 9, 8, 600}, {9, 10, 9, 10, 600}},
       CImagePoint(9, 9), true, CImagePoint(9, 10)},
  };
  for (int sixteen : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sixteen ? " (16-bit)" : " (8-bit)"));
      // 8-bit pixels hold the values scaled to fit, the shares kept.
      const auto scaled = [&](int v) { return sixteen ? v : v / 4; };
      ImageAccess a(sixteen, UNIT_INTENSITY, CImageSize(kSide, kSide), CRealSize(2.0f, 2.0f));
      ASSERT_EQ(a.mClaimBuffer(ACCESS_WRITE), 0);
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          int v = kBackground;
          for (const Blob& b : c.blobs)
            if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) v = b.value;
          if (sixteen)
            static_cast<uint16_t*>(a.mRow(y))[x] = uint16_t(scaled(v));
          else
            static_cast<uint8_t*>(a.mRow(y))[x] = uint8_t(scaled(v));
        }
      a.mReleaseBuffer(true);
      CImagePoint p = c.start;
      EXPECT_EQ(a.mFindLocalPeak(&p, kReach), c.found);
      EXPECT_EQ(p, c.peak);
      EXPECT_FALSE(a.mIsBufferClaimed());
    }
  }
}
