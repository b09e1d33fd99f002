// Scans of given pixels in the workset, shown in document windows as File >
// Open shows them: for tests of the tools that work on an image window.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace gvtest {

// A 2-D gel scan of the pixels (row by row; 8-bit for a top of 255 or
// less, else 16-bit) whose largest pixel value is the top, under the
// workset's root.
inline WsScnFileItem* workset_scan(const std::vector<uint16_t>& values, int width, int height, uint32_t top,
                                   const std::string& name = "scan") {
  const int bytes = top > 255 ? 2 : 1;
  std::unique_ptr<ScanImage> s(scn_new(width, height, bytes, width * 0.1f, height * 0.1f));
  EXPECT_EQ(s->mAllocPixels(), 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (bytes == 2) s->pix16[i] = values[i];
    else s->pix8[i] = uint8_t(values[i]);
  }
  s->h.qinf.scanner_maxpix = uint16_t(top);
  s->mReleasePixels(true, true);
  auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
  item->mAttachToRoot(false);
  return item;
}

// The window that shows the item in its document window; null when none
// opened.
inline Gvrwin* shown_item_window(WsScnFileItem* item) {
  Gvrwin* doc = item->mOpenWindow();
  EXPECT_NE(doc, nullptr);
  return doc && doc->group ? doc->group->mMember(0) : nullptr;
}

}  // namespace gvtest
