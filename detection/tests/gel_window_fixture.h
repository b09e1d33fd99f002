// A gel as a user has it open: a workset with the program's services, a
// gel image painted from known spots in its gel, shown in a document
// window. For the tests of the detection's commands and panels.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detection/detect_test_panel.h"
#include "detection/detect_wizard.h"
#include "detection/detection_install.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/spot_edit_commands.h"
#include "detection/tests/spot_tools_fixture.h"
#include "shell/context_check.h"
#include "workset/services/gel_spots_services.h"
#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "panels/text_fields.h"
#include "testing/panel_fixture.h"
#include "testing/panel_run.h"
#include "testing/temp_dir.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "window/commands/command_table.h"
#include "window/skmenu/menu_services.h"
#include "window/startup/startup.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"

namespace gwtest {

// mShowInWindow's mode that sets the view up for a new document.
constexpr int kGwPrepareView = 1;

// A spot painted as h exp(-((X - x)/s)^2 - ((Y - y)/s)^2), in pixels with
// the centre of pixel i at i + 0.5 and y from the first row.
struct PaintedSpot {
  double x, y, s, h;
  double volume() const { return M_PI * h * s * s; }
};

// The pixels of a gel: a background rising to the right, the spots, and a
// little noise of a fixed sequence.
inline std::vector<uint16_t> paint_gel(int width, int height, const std::vector<PaintedSpot>& spots) {
  std::vector<uint16_t> pixels(std::size_t(width) * std::size_t(height));
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double v = 300 + 100.0 * x / width;
      for (const PaintedSpot& s : spots) {
        const double dx = (x + 0.5 - s.x) / s.s, dy = (y + 0.5 - s.y) / s.s;
        if (dx * dx + dy * dy < 40) v += s.h * std::exp(-dx * dx - dy * dy);
      }
      // Read noise and shot noise as a scanner gives them (a sum of four
      // uniform draws is near enough Gaussian).
      double u = 0;
      for (int k = 0; k < 4; ++k) {
        state = state * 1664525u + 1013904223u;
        u += double(state >> 8) / double(1u << 24) - 0.5;
      }
      v += u * std::sqrt(3.0) * std::sqrt(9.0 + 0.05 * v);
      pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = uint16_t(std::clamp(v, 0.0, 65535.0));
    }
  return pixels;
}

class GelWindowTest : public PanelTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    WorksetEnv::install();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(std::size_t(104857600), pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    ws_install_services();
    imaging_install_services();
    textfield_install_hooks();
    // The detection's services and commands as the program installs them.
    detection_install_services();
  }
  void TearDown() override {
    det_wizard_reset();
    det_test_panel_reset();
    fun_table_register(nullptr, 0);
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
    ws_set_gel_spots_claim_callback(nullptr);
    // What the program's installers set goes back to the defaults.
    ws_set_gel_spots_services(nullptr);
    ctx_reset();
    menu_set_services(nullptr);
    WorksetEnv::uninstall();
    qvm_shutdown();
    image_render_set_services(nullptr);
    image_set_services(nullptr);
    workset_set_services(nullptr);
    PanelTest::TearDown();
  }

  // A gel image of the painted spots in a new gel, shown in its document
  // window; the window that shows it.
  Gvrwin* open_gel(int width, int height, const std::vector<PaintedSpot>& spots, const char* name = "gelW") {
    return open_gel_pixels(width, height, paint_gel(width, height, spots), name);
  }
  Gvrwin* open_gel_pixels(int width, int height, const std::vector<uint16_t>& pixels, const char* name = "gelW") {
    auto* gel = new Wsitem(WS_KIND_GEL, 0, name, 1, 1, 1, 0);
    gel->mAttachToRoot(false);
    image = new GelImage(width, height, width * 0.1f, height * 0.1f);
    gim = new WsGimFileItem(image, GIM_SUB_OF_SCAN, name, 1, 1, 1, WS_CREATE_NEW);
    gim->mAppendTo(gel);
    gim->mBuildFileName(true);
    EXPECT_EQ(image->mAllocPixels(), 0);
    image->mClaimPixels(false);
    std::copy(pixels.begin(), pixels.end(), image->pixels);
    image->mReleasePixels(true, false);
    Gvrwin* doc = gvrwin_new_document(gim->mDisplayName().c_str(), nullptr);
    EXPECT_NE(doc, nullptr);
    if (doc) gim->mShowInWindow(doc, kGwPrepareView, SLOT_CLAIM_HOLD);
    settle();
    window = doc && doc->group ? doc->group->mMember(0) : doc;
    return window;
  }

  // A scan of the pixels (a gel as a TIFF opens), shown in its document
  // window; the window that shows it.
  Gvrwin* open_scan(int width, int height, const std::vector<uint16_t>& pixels, const char* name = "scanW") {
    std::unique_ptr<ScanImage> s(scn_new(width, height, 2, width * 0.1f, height * 0.1f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    std::copy(pixels.begin(), pixels.end(), s->pix16);
    s->mReleasePixels(true, true);
    scan = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    scan->mAttachToRoot(false);
    // As a file opens: the gel's document window with the scan in its
    // first member.
    Gvrwin* doc = scan->mOpenWindow();
    EXPECT_NE(doc, nullptr);
    settle();
    window = doc && doc->group ? doc->group->mMember(0) : doc;
    return window;
  }

  // The function table as the program builds it from the menus and the
  // installed commands, with some codes answered by the test's handlers.
  void build_function_table(const std::vector<FunctionTableEntry>& overrides = {}) {
    skel_register_function_table();
    table.clear();
    for (int i = 0; i < fun_table_count(); ++i) {
      FunctionTableEntry row = *fun_table_row(i);
      for (const FunctionTableEntry& o : overrides)
        if (o.code == row.code) row = o;
      table.push_back(row);
    }
    for (const FunctionTableEntry& o : overrides)
      if (!fun_table_find(o.code)) table.push_back(o);
    fun_table_register(table.data(), int(table.size()));
  }

  // Gel spots beside the gel image with one spot at each painted centre,
  // fitted as an edit's pending fits are, and shown in the window.
  WsGspFileItem* place_spots(const std::vector<PaintedSpot>& spots) {
    WsGspFileItem* item = gsp_item_from_detection(gim);
    if (!item) return nullptr;
    GelSpots* gs = item->mGetGelSpots();
    if (gs->mAllocSpotArrays(int(spots.size()), 0) < 0) return nullptr;
    gs->totspots = int16_t(spots.size());
    for (std::size_t i = 0; i < spots.size(); ++i) {
      const Crdloc at = real_of(spots[i].x, spots[i].y);
      gs->xcrd[i] = gs->orig_xcrd[i] = at.x;
      gs->ycrd[i] = gs->orig_ycrd[i] = at.y;
      gs->set[i] = GSP_NORMAL | GSP_VALID | GSP_NO_DATA | GSP_UNFIT;
      gs->match_link[i] = kGspMatchLinkFill;
      gs->match_code[i] = kGspMatchCodeFill;
      gs->comb_link[i] = -1;
    }
    EXPECT_EQ(gsp_fit_gaussians(gim, gs, nullptr, GSP_FIT_PENDING), int(spots.size()));
    gsp_build_xindex(gs);
    item->mShowInWindow(window, 0, WS_CLAIM_WATCH);
    settle();
    return item;
  }

  // Where a painted position lies in the gel image's coordinates.
  Crdloc real_of(double px, double py) const {
    CRealPoint origin, one;
    image->mPixelToReal(0, 0, &origin.m_x, &origin.m_y);
    image->mPixelToReal(1, 1, &one.m_x, &one.m_y);
    return {float(origin.m_x + (px - 0.5) * (one.m_x - origin.m_x)),
            float(origin.m_y + (py - 0.5) * (one.m_y - origin.m_y))};
  }
  // The real area of one pixel.
  double pixel_area() const {
    CRealPoint origin, one;
    image->mPixelToReal(0, 0, &origin.m_x, &origin.m_y);
    image->mPixelToReal(1, 1, &one.m_x, &one.m_y);
    return std::fabs(double(one.m_x - origin.m_x) * double(one.m_y - origin.m_y));
  }

  // A command at an image point of the window, as a mouse button runs it.
  CommandRecord at(int32_t code, const Crdloc& real, int32_t origin = FUN_ORIGIN_MOUSE) const {
    CommandRecord c{};
    c.code = code;
    c.window = window;
    c.origin = origin;
    c.real = real;
    c.has_point = true;
    return c;
  }

  // The valid spot nearest a real point, or -1.
  static int nearest(const GelSpots* gs, const Crdloc& p, float reach = 20) {
    int best = -1;
    double d = 1e30;
    for (int i = 0; i < gs->totspots; ++i) {
      if (!gs->mIsValidSpot(i)) continue;
      const double e = std::hypot(gs->xcrd[i] - p.x, gs->ycrd[i] - p.y);
      if (e < d && e <= reach) {
        d = e;
        best = i;
      }
    }
    return best;
  }

  TempDir pool{"gel_window"};
  std::vector<FunctionTableEntry> table;
  WsScnFileItem* scan = nullptr;
  GelImage* image = nullptr;
  WsGimFileItem* gim = nullptr;
  Gvrwin* window = nullptr;
  sptest::Dialogs dialogs;
};

}  // namespace gwtest
