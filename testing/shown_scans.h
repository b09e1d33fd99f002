// Scans of given pixels in the workset, shown in document windows as File >
// Open shows them: for tests of the tools that work on an image window.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace gvtest {

// Pixels of the scans, in millimetres.
constexpr float kShownScanPixelMm = 0.1f;

// A scan of width x height pixels of 1 or 2 bytes, 0.1 mm each, pixel
// value(column, row); value is called row by row.
template <class F>
std::unique_ptr<ScanImage> scan_of(int width, int height, int bytes, F value) {
  std::unique_ptr<ScanImage> s(scn_new(width, height, bytes, width * kShownScanPixelMm, height * kShownScanPixelMm));
  EXPECT_EQ(s->mAllocPixels(), 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const std::size_t i = std::size_t(r) * std::size_t(width) + std::size_t(c);
      if (bytes == 2) s->pix16[i] = uint16_t(value(c, r));
      else s->pix8[i] = uint8_t(value(c, r));
    }
  s->mReleasePixels(true, true);
  return s;
}

// The scan as a 2-D gel scan item under the workset's root.
inline WsScnFileItem* workset_item(std::unique_ptr<ScanImage> scan, const std::string& name) {
  auto* item = new WsScnFileItem(scan.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
  item->mAttachToRoot(false);
  return item;
}

// A 2-D gel scan of the pixels (row by row; 8-bit for a top of 255 or
// less, else 16-bit) whose largest pixel value is the top, under the
// workset's root.
inline WsScnFileItem* workset_scan(const std::vector<uint16_t>& values, int width, int height, uint32_t top,
                                   const std::string& name = "scan") {
  std::unique_ptr<ScanImage> s =
      scan_of(width, height, top > 255 ? 2 : 1, [&](int c, int r) { return values[std::size_t(r) * width + c]; });
  s->h.qinf.scanner_maxpix = uint16_t(top);
  return workset_item(std::move(s), name);
}

// The window that shows the item in its document window; null when none
// opened.
inline Gvrwin* shown_item_window(WsScnFileItem* item) {
  Gvrwin* doc = item->mOpenWindow();
  EXPECT_NE(doc, nullptr);
  return doc && doc->group ? doc->group->mMember(0) : nullptr;
}

}  // namespace gvtest
