// Gel images through image processing as the program installs it: old
// files stored row by row from the top or column by column come out in the
// standard layout, and the gel image of a scan is its pixels looked up in
// the scan's quantity table (checked against NumPy).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/imaging_install.h"
#include "imaging/tests/imaging_fixture.h"
#include "imaging/tests/numpy_reference.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "workset/tests/scan_fixture.h"

namespace {

using GelImageLayouts = imagingtest::ImagingScanTest;

// Builds a file as a text header padded to 512 bytes, then the values as 16 bits each. `format`
// goes into the header only; the values are written in the order given, so the caller decides what
// that order means.
std::string gil_old_file(int nx, int ny, int format, const std::vector<uint16_t>& stored) {
  std::string out = "copyright = Tovalin Gel Image\nbyte order = 0\ndata offset = 512\nx pixels = " +
                    std::to_string(nx) + "\ny pixels = " + std::to_string(ny) +
                    "\nimage size x = 10\nimage size y = 10\ndata format = " + std::to_string(format) + "\n";
  // The pixels must start exactly at the data offset the header names.
  out.resize(512, '\0');
  for (uint16_t v : stored) {
    // Low byte first, written out by hand so that the file is the same whatever the host's byte
    // order.
    out += char(v & 0xff);
    out += char(v >> 8);
  }
  return out;
}

}  // namespace

TEST_F(GelImageLayouts, OldFilesOfEveryLayoutComeOutRowByRow) {
  const int nx = 5, ny = 3;
  std::vector<uint16_t> stored(nx * ny);
  // The values run from 10 to 24 without repeats, so a pixel put in the wrong place shows up as a
  // wrong value.
  for (int i = 0; i < nx * ny; ++i) stored[std::size_t(i)] = uint16_t(10 + i);
  for (int format : {2, 1, 0}) {
    SCOPED_TRACE(format);
    const std::string name = "layout" + std::to_string(format) + ".gim";
    wstest::write_file(dir.path(name), gil_old_file(nx, ny, format, stored));
    std::unique_ptr<Wsitem> item(gim_open_item(0, dir.root().c_str(), name.c_str()));
    GelImage* g = item->mGetGelImage();
    ASSERT_EQ(g->mClaimPixels(false), 0);
    for (int r = 0; r < ny; ++r)
      for (int c = 0; c < nx; ++c) {
        // Format 1 holds the rows in the opposite order, format 0 holds
        // nx columns of ny values.
        const int from = format == 2 ? r * nx + c : format == 1 ? (ny - 1 - r) * nx + c : c * ny + r;
        EXPECT_EQ(g->pixels[r * nx + c], stored[std::size_t(from)]) << r << "," << c;
      }
    g->mReleasePixels(false, false);
    // The header describes the layout in memory after the claim, not the one in the file; the
    // conversion flag alone tells that the two differed.
    EXPECT_EQ(g->h.data_fmt, GIM_FMT_STANDARD);
    EXPECT_EQ((g->conversion_flags & GIM_CONVERTED) != 0, format != 2);
  }
}

TEST_F(GelImageLayouts, GelImageOfAScanIsItsQuantityTableLookup) {
  const int nx = 40, ny = 25;
  std::unique_ptr<ScanImage> scan(scn_new(nx, ny, 2, 4.f, 2.5f));
  // No formula, and intensity on both sides.
  scan->h.formula.type = SCN_NO_FORMULA;
  scan->h.qinf.scanner_units = SCN_UNITS_INTENSITY;
  scan->h.qinf.qty_units = SCN_UNITS_INTENSITY;
  scan->h.qinf.scanner_maxpix = 5000;
  scan->h.qinf.scanner_maxqty = 1000.f;
  scan->h.qinf.qty_range = 1000.f;
  ASSERT_EQ(scan->mAllocPixels(), 0);
  // Values past the scanner's range too: they take the table's top.
  for (int i = 0; i < nx * ny; ++i) scan->pix16[i] = uint16_t((i * 7919) % 6000);
  scan->mReleasePixels(true, true);
  // The item takes the scan over from the unique_ptr, so from here on the scan is reached through
  // the item.
  auto* scan_item = new WsScnFileItem(scan.release(), SCN_SUB_RAW_2D, "gelQ", 1, 1, 1);
  scan_item->mAttachToRoot(false);
  ScanImage* s = scan_item->mGetScanImage();

  std::string report;
  WsGimFileItem* item = gim_make_item_from_scan(scan_item, &report);
  ASSERT_NE(item, nullptr) << report;
  GelImage* g = item->mGetGelImage();

  npref::Line line;
  ASSERT_EQ(s->mClaimPixels(false), 0);
  // The script's input line is the image, then the table's length, then its entries.
  npref::append_image(&line, std::vector<uint16_t>(s->pix16, s->pix16 + nx * ny), nx, ny);
  s->mReleasePixels(false, false);
  uint16_t* table = scn_claim_qty_table(s);
  ASSERT_NE(table, nullptr);
  // Copied because the table is given back at once, while the entries are needed for the script
  // and for the header checks.
  const std::vector<uint16_t> entries(table, table + s->qty_table_len);
  scn_release_qty_table(s);
  line.push_back(int64_t(entries.size()));
  line.insert(line.end(), entries.begin(), entries.end());
  const npref::Result ref = npref::run("lookup", {line});
  // A script that ran and failed fails the test; one that could not be run skips it.
  ASSERT_FALSE(ref.failed) << ref.reason;
  if (!ref.available) GTEST_SKIP() << ref.reason;
  ASSERT_EQ(ref.lines.size(), 1u);
  ASSERT_EQ(ref.lines[0].size(), std::size_t(nx * ny));

  ASSERT_EQ(g->mClaimPixels(false), 0);
  for (int i = 0; i < nx * ny; ++i) ASSERT_EQ(g->pixels[i], ref.lines[0][std::size_t(i)]) << i;
  g->mReleasePixels(false, false);
  // Looks a pixel value up as the image does, with values past the end of the table taking its
  // last entry.
  auto at = [&](int v) { return entries[std::size_t(std::min<int>(v, int(entries.size()) - 1))]; };
  // The header's densities are in the gel image's units, so each is the scan's pixel value put
  // through the same table.
  EXPECT_EQ(g->h.mrgminden[0], at(s->h.min_pix));
  EXPECT_EQ(g->h.mrgmaxden[0], at(s->h.max_pix));
  EXPECT_EQ(g->h.sat_den, at(s->h.max_pix));
  EXPECT_EQ(g->h.pix_at_max_OD, at(s->h.max_pix));
  EXPECT_EQ(g->h.bkg_den, at(s->h.bkgd_pix));
  EXPECT_FLOAT_EQ(g->h.hgt_to_den, float(1.0 / s->qty_factor));
  EXPECT_TRUE(item->mHasChanges(WS_MOD_DATA));

  // Made again, the new gel image replaces the old one.
  WsGimFileItem* again = gim_make_item_from_scan(scan_item, &report);
  // `item` and `g` belong to the replaced image and are not used after this point.
  ASSERT_NE(again, nullptr) << report;
  EXPECT_EQ(scan_item->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0), again);
  int count = 0;
  // Counts the gel images beside the scan: a second one would mean the old image was left in the
  // tree.
  for (int i = 0; i < scan_item->mParentNode()->mChildCount(); ++i)
    count += scan_item->mParentNode()->mChildAt(i)->mType() == WS_KIND_FILTERED;
  EXPECT_EQ(count, 1);
  ws_delete_item(scan_item);
  ws_delete_item(again);
}
