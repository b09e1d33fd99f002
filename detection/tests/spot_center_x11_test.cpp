// The spot centre test dialog as a user sees it under a window manager: a
// small synthetic gel in its document window with the spot centres and
// their traced lassos drawn over it, the outline of one clicked spot, and
// the dialog beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "detection/peak_analysis.h"
#include "detection/spot_center_panel.h"
#include "foundation/coordinate_systems.h"
#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "panels/text_fields.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"

// Paints a generated gel into a scan item, opens it as a document, and drives the spot centre
// command, its dialog and the lasso test command with hand-built events and records. The memory
// manager, services and hooks are set up before the first item exists. The generator's own spot
// list then serves as the truth for where to click. Teardown closes the windows before the
// workset, the memory and the service pointers go.
TEST_F(X11Test, SpotCenterDialogOverASyntheticGel) {
  GV_SKIP_WITHOUT_X11();
  wstest::WorksetEnv env;
  env.install();
  TempDir dir{"spot_center_x11"};
  // A manager left set up earlier in the process is shut down first, so the setup below starts
  // afresh in this test's directory.
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(std::size_t(104857600), dir.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  ws_install_services();
  imaging_install_services();
  textfield_install_hooks();
  spot_center_install();
  {
    gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(7);
    o.width = 240;
    o.height = 200;
    o.spot_count = 14;
    o.min_height = 3000;
    o.min_sigma = 3;
    o.max_sigma = 6;
    const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(o);
    std::unique_ptr<ScanImage> s(scn_new(gel.width, gel.height, 2, gel.width * 0.1f, gel.height * 0.1f));
    ASSERT_EQ(s->mAllocPixels(), 0);
    std::copy(gel.pixels.begin(), gel.pixels.end(), s->pix16);
    s->mReleasePixels(true, true);
    // The item takes the scan over from the unique_ptr; gel keeps its own pixels and spot list,
    // which the click below still needs.
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, "synthetic gel", 1, 1, 1);
    item->mAttachToRoot(false);
    {
      // The contrast a gel opened from a file gets.
      ImageAccess access(item);
      scn_auto_display_range(access, &item->mGetScanImage()->h.imgstate);
    }
    Gvrwin* doc = item->mOpenWindow();
    ASSERT_NE(doc, nullptr);
    doc->mSetScreenRect(Imgbox{{20, 300}, {519, 759}});
    serve(400);
    // Commands are aimed at the first member of the document's group, not at the document window
    // itself.
    Gvrwin* w = doc->group ? doc->group->mMember(0) : nullptr;
    ASSERT_NE(w, nullptr);

    CommandRecord open{};
    open.code = CMD_SPOT_CENTER;
    open.window = w;
    ASSERT_EQ(spot_center_command(&open), 0);
    CSpotCenterPanel* d = CSpotCenterPanel::mOpenDialog();
    ASSERT_NE(d, nullptr);
    // Beside the document window rather than over it.
    Gvrwin* panel_window = d->mGetRecord()->window;
    ASSERT_NE(panel_window, nullptr);
    const Imgbox box = panel_window->win->screen_box;
    // Only x changes: the panel keeps its width, height and top, and starts at 560, 41 pixels
    // right of the document's edge at 519.
    panel_window->mSetScreenRect(Imgbox{{560, box.first.y}, {560 + box.last.x - box.first.x, box.last.y}});
    for (int32_t ident : {SCP_CALCULATE_LASSOS, SCP_SPOT_LASSOS, SCP_SPOT_CENTROIDS}) {
      d->mSetChecked(ident, true);
      ptest::deliver(d->mGetRecord(), CE_ACTION, ident);
    }
    ptest::deliver(d->mGetRecord(), CE_ACTION, SCP_TEST);
    serve(600);
    EXPECT_GE(d->mEngine().mSpotCount(), 8u);
    // The lasso tool on the first spot of the truth (pixel centres at i + 0.5).
    const crd_system& im = w->gc->view.image;
    // Taking off 0.5 turns a pixel centre into an index, so x = 100.5 becomes 100; reference, size
    // and origin then make it a world position, which the window's view maps to the screen pixel
    // clicked.
    const Crdloc world{float(im.origin_x + (gel.spots[0].x - 0.5 - im.reference_x) * im.size_x),
                       float(im.origin_y + (gel.spots[0].y - 0.5 - im.reference_y) * im.size_y)};
    const Imgloc click = crd_real_to_pixel(world, w->gc->view.window);
    CommandRecord lasso{};
    lasso.code = CMD_SPOT_CENTER_LASSO_TEST;
    lasso.window = w;
    lasso.x = click.x;
    lasso.y = click.y;
    EXPECT_EQ(spot_center_command(&lasso), 0);
    serve(300);
    plat::Surface shot = screenshot("spot_center_dialog");
    EXPECT_GT(shot.width(), 0);
    spot_center_reset();
    EXPECT_EQ(CSpotCenterPanel::mOpenDialog(), nullptr);
  }
  // Queued closes have to run while the workset and its memory still exist.
  gfx_close_all_windows();
  gvrwin_run_queued_closes();
  env.uninstall();
  qvm_shutdown();
  image_render_set_services(nullptr);
  image_set_services(nullptr);
  workset_set_services(nullptr);
}
