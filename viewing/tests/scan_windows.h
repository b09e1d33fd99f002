// Scans shown in the image windows of the viewing tests: a headless screen
// with the workset, a scan item of a scan put into a window slot and the
// window's view fitted to it, and command records at a window point.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinates.h"
#include "testing/shown_scans.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_types.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/windowed_fixture.h"

namespace viewtest {

using gvtest::scan_of;

class ScanWindowTest : public wstest::WindowedWorksetTest {
 protected:
  // A 400 x 300 image window (flags 0x4000001: a colour window).
  Gvrwin* image_window(uint32_t flags = 0x1) {
    return window(100, 100, 499, 399, flags, flags & 0x4000000 ? WT_PANEL_IMAGE : WT_TILE);
  }
  // The scan shown in the slot, the view fitted to it.
  void show(Gvrwin* w, std::unique_ptr<ScanImage> scan, int slot = SLOT_GREY) {
    WsScnFileItem* item = gvtest::workset_item(std::move(scan), "scan " + std::to_string(slot));
    w->mAssignItem(item, SLOT_CLAIM_HOLD, slot);
    w->current_slot = slot;
    if (w->gc && w->gc->kind == VGC_WINDOW_RGB) {
      panel_reset_image_view(w);
    } else {
      EXPECT_TRUE(panel_setup_image_view(w));
      EXPECT_EQ(vgi_fit_image(w->gc, 1, 1.0), 0);
    }
    settle();
  }
  static CommandRecord record(int32_t code, Gvrwin* w, Imgloc at) {
    CommandRecord r{};
    r.code = code;
    r.window = w;
    r.origin = FUN_ORIGIN_MENU;
    r.x = at.x;
    r.y = at.y;
    r.has_point = true;
    return r;
  }
  std::vector<std::string> alert_texts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message);
    return out;
  }
};

}  // namespace viewtest
