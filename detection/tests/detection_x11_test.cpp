// Detection from the menus as a new user meets it under a window manager:
// a synthetic gel TIFF opened from a fresh home, Edit > Spot > Detect Spots
// and the Detection Test Panel chosen as the menus run them, Detect, the
// spots shown; one spot removed and one added by a click, a box fitted
// again, the gel spots and the parameter set saved, and both opened again
// with the same spots. Screenshots of each stage go to the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
#include "foundation/coordinate_systems.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "panels/text_fields.h"
#include "platform/dialogs.h"
#include "shell/context_check.h"
#include "shell/file_opening.h"
#include "shell/mouse_buttons.h"
#include "testing/gel_tiff.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/scoped_env.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_handler.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/services/app_services.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/startup.h"
#include "window/windows/event_routing.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/services/gel_spots_services.h"
#include "workset/services/program_answers.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"

namespace {

// The image window of the document that shows an item of the kind.
Gvrwin* dx_window_showing(int kind) {
  for (Gvrwin* w : gfx_window_list(false)) {
    if (!w || !w->group) continue;
    for (int i = 0; i < w->group->mCount(); ++i)
      if (Gvrwin* m = w->group->mMember(i); m && m->mSlotItemType(SLOT_CURRENT) == kind) return m;
  }
  return nullptr;
}

// A command chosen from the menu bar, as the menu runs it for the window.
int dx_menu(int32_t code, Gvrwin* window) {
  PanelEvent e{};
  e.type = PE_MENU_COMMAND;
  e.function_code = uint32_t(code);
  e.window = window;
  const int r = skel_menu_command(&e);
  fun_run_queue();
  return r;
}

// The window pixel where the window shows an image position of its gel.
Imgloc dx_window_point(Gvrwin* w, const Crdloc& real) {
  return crd_real_to_pixel(real, w->gc->view.window);
}

// The valid spots of a gel, as (x, y, quantity) sorted.
std::vector<std::array<float, 3>> dx_spots(const GelSpots* gs) {
  std::vector<std::array<float, 3>> out;
  for (int i = 0; gs && i < gs->totspots; ++i)
    if (gs->mIsValidSpot(i)) out.push_back({gs->xcrd[i], gs->ycrd[i], gs->bstdpm[i]});
  std::sort(out.begin(), out.end());
  return out;
}

// How many pixels of the screen's window area carry the crosshairs' colour.
int dx_marks(const plat::Surface& shot, const Gvrwin* w) {
  const Imgbox box = w->win->screen_box;
  const int hs = shot.height();
  int n = 0;
  for (int y = std::max(0, hs - box.last.y - 1); y < std::min(hs, hs - box.first.y); ++y)
    for (int x = std::max(0, box.first.x); x <= std::min(shot.width() - 1, box.last.x); ++x) {
      const plat::Rgb c = plat::unpackRgb(shot.rawPixel(x, y));
      if (c.r > 200 && c.g > 160 && c.b < 80) ++n;
    }
  return n;
}

}  // namespace

TEST_F(X11Test, DetectionFromTheMenusOfANewUsersGel) {
  GV_SKIP_WITHOUT_X11();
  TempDir home("detection_x11_home");
  ScopedEnv home_env("HOME", home.mkdir("home"));
  ScopedEnv config_env("XDG_CONFIG_HOME", home.mkdir("config"));
  ScopedEnv data_env("XDG_DATA_HOME", home.mkdir("data"));
  wstest::WorksetEnv env;
  env.install();
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(std::size_t(209715200), home.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  ws_install_services();
  ws_install_program_answers();
  imaging_install_services();
  textfield_install_hooks();
  detection_install_services();
  ASSERT_EQ(skmenu_init(skmenu_main_bar()), 0);
  skel_register_function_table();
  // The spot tools' questions answered here: their alerts would wait.
  sptest::Dialogs dialogs;
  {
    gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(3);
    o.width = 360;
    o.height = 300;
    o.spot_count = 40;
    o.min_height = 2000;
    o.min_sigma = 3;
    o.max_sigma = 5;
    const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(o);
    const std::string tiff = home.write("synthetic gel.tif", gvtest::grey16TiffBytes(gel.width, gel.height, [&](int x, int y) {
      return gel.pixels[std::size_t(y) * std::size_t(gel.width) + std::size_t(x)];
    }));
    open_file_path(tiff);
    serve(500);
    Gvrwin* w = dx_window_showing(WS_KIND_SCAN);
    ASSERT_NE(w, nullptr) << "the TIFF did not open in a window";
    if (Gvrwin* doc = w->mGetDocumentWindow()) doc->mSetScreenRect(Imgbox{{20, 240}, {619, 839}});
    skel_set_active_window(w, false);
    serve(300);

    // Edit > Spot > Detect Spots is there and enabled with the gel in front.
    MenuItemDesc* detect = skmenu_find_item(skmenu_main_menu(), DET_CMD_DETECT_SPOTS);
    ASSERT_NE(detect, nullptr);
    EXPECT_EQ(skmenu_item_shown_state(detect), MENU_STATE_ENABLED);
    ASSERT_EQ(dx_menu(DET_CMD_DETECT_SPOTS, w), 0);
    CDetectWizard* wizard = CDetectWizard::mOpenWizard();
    ASSERT_NE(wizard, nullptr);
    serve(400);
    // The picks answer from the wizard while it is open.
    EXPECT_EQ(w->mMenuStateFromHook(DET_CMD_PICK_FAINT), int(MENU_STATE_ENABLED));
    // The image processing the program has: a step it lacks is switched off
    // as a user would, so that the detection runs here on any build.
    auto installed = [](int32_t code) {
      int n = 0;
      const SkelCommandHandler* rows = skel_added_command_handlers(&n);
      for (int i = 0; i < n; ++i)
        if (rows[i].code == code) return true;
      return false;
    };
    if (!installed(wizard->mSet().mSmoothCommand())) wizard->mSetChecked(DWZ_SMOOTH, false);
    if (!installed(wizard->mSet().mBackgroundCommand())) wizard->mSetChecked(DWZ_BACKGROUND, false);
    screenshot("detection_wizard_open");
    ptest::deliver(wizard->mGetRecord(), CE_ACTION, DWZ_DETECT);
    serve(600);
    ASSERT_EQ(w->mSlotItemType(SLOT_CURRENT), WS_KIND_GAUSSIAN) << wizard->mStatus();
    auto* item = static_cast<WsGspFileItem*>(gvrwin_slot_item(w));
    GelSpots* gs = item->mGetGelSpots();
    ASSERT_NE(gs, nullptr);
    EXPECT_GT(gs->mCountValidSpots(), 20) << wizard->mStatus();
    const plat::Surface shown = screenshot("detection_spots_shown");
    EXPECT_GT(dx_marks(shown, w), 100) << "no crosshairs over the gel";

    // The test panel from its menu entry, shown in the developer mode (a
    // developer's start turns it on): the
    // entry puts it on the mouse button, and a click in the gel opens it.
    app_flags_set(APP_DEVELOPER);
    ASSERT_EQ(dx_menu(DET_CMD_DETECTION_TEST_PANEL, w), 0);
    EXPECT_EQ(mouse_find_command_row(DET_CMD_DETECTION_TEST_PANEL), 0);
    Imgloc middle{w->gc->pixel_width / 2, w->gc->pixel_height / 2};
    ASSERT_EQ(fun_exec_cmd(DET_CMD_DETECTION_TEST_PANEL, w, &middle, FUN_ORIGIN_MOUSE, nullptr, nullptr), 0);
    CDetectTestPanel* test_panel = CDetectTestPanel::mOpenPanel();
    ASSERT_NE(test_panel, nullptr);
    if (Gvrwin* pw = test_panel->mGetRecord()->window) {
      const Imgbox b = pw->win->screen_box;
      pw->mSetScreenRect(Imgbox{{660, 40}, {660 + b.last.x - b.first.x, 40 + b.last.y - b.first.y}});
    }
    ptest::deliver(test_panel->mGetRecord(), CE_ACTION, DTP_DETECT);
    serve(800);
    EXPECT_NE(test_panel->mSpots(), nullptr) << test_panel->mCounts();
    screenshot("detection_test_panel");
    const void* closed = test_panel;
    ptest::deliver(test_panel->mGetRecord(), CE_ACTION, DTP_DONE);
    EXPECT_EQ(w->mFindDrawHandler(&CDetectTestPanel::mDrawHandler, closed), nullptr);
    serve(400);
    screenshot("detection_test_panel_closed");

    // Remove one spot by a click, add one where it was, fit a box again.
    // The victim is the spot farthest from its neighbours, so that the add
    // at its place lies in no other spot's outline.
    int victim = -1;
    double room = -1;
    for (int i = 0; i < gs->totspots; ++i) {
      if (!gs->mIsValidSpot(i) || gs->mTestSpotFlags(i, GSP_COMBINED)) continue;
      double nearest = 1e30;
      for (int j = 0; j < gs->totspots; ++j)
        if (j != i && gs->mIsValidSpot(j))
          nearest = std::min(nearest, std::hypot(gs->xcrd[j] - gs->xcrd[i], gs->ycrd[j] - gs->ycrd[i]) /
                                          (gs->xsig[j] + gs->ysig[j] + 1e-9));
      if (nearest > room) {
        room = nearest;
        victim = i;
      }
    }
    ASSERT_GE(victim, 0);
    const Crdloc at{gs->xcrd[victim], gs->ycrd[victim]};
    Imgloc click = dx_window_point(w, at);
    ASSERT_EQ(fun_exec_cmd(GSP_CMD_REMOVE_SPOT, w, &click, FUN_ORIGIN_MOUSE, nullptr, nullptr), 0);
    EXPECT_FALSE(gs->mIsValidSpot(victim));
    fun_exec_cmd(GSP_CMD_QUANTIFY_EDITED, w, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    const int before_add = gs->totspots;
    ASSERT_EQ(fun_exec_cmd(GSP_CMD_ADD_SPOT, w, &click, FUN_ORIGIN_MOUSE, nullptr, nullptr), 0)
        << (dialogs.alerts.empty() ? "" : dialogs.alerts.back());
    EXPECT_EQ(gs->totspots, before_add + 1);
    EXPECT_TRUE(gs->mIsValidSpot(before_add));
    dialogs.band = GSP_BAND_BOX;
    dialogs.band_box = {{at.x - 40, at.y - 40}, {at.x + 40, at.y + 40}};
    ASSERT_EQ(fun_exec_cmd(GSP_CMD_GAUSSIAN_FIT, w, &click, FUN_ORIGIN_MOUSE, nullptr, nullptr), 0);
    serve(400);
    screenshot("detection_spots_edited");
    const auto edited = dx_spots(gs);

    // Save the parameter set from the wizard and the gel spots with Save As.
    plat::scriptDialogAnswer({true, home.root(), {"my set.sdx"}, 0});
    ptest::deliver(wizard->mGetRecord(), CE_ACTION, DWZ_SAVE);
    const DetectionParameters used = wizard->mSet();
    ptest::deliver(wizard->mGetRecord(), CE_ACTION, DWZ_OK);
    plat::scriptDialogAnswer({true, home.root(), {"synthetic gel.gsp"}, 0});
    ASSERT_EQ(fun_exec_cmd(7520, w, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
    ASSERT_TRUE(file_exists(home.path("synthetic gel.gsp").c_str()));
    ASSERT_TRUE(file_exists(home.path("my set.sdx").c_str()));

    // Everything closed, both files opened again: the same spots and set.
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
    serve(200);
    open_file_path(home.path("synthetic gel.gsp"));
    serve(500);
    Gvrwin* again = dx_window_showing(WS_KIND_GAUSSIAN);
    ASSERT_NE(again, nullptr) << "the gel spots did not open";
    const GelSpots* reread = gvrwin_slot_item(again)->mGetGelSpots();
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(dx_spots(reread), edited);
    screenshot("detection_gel_spots_reopened");
    ASSERT_EQ(dx_menu(DET_CMD_DETECT_SPOTS, again), 0);
    CDetectWizard* reopened = CDetectWizard::mOpenWizard();
    ASSERT_NE(reopened, nullptr);
    plat::scriptDialogAnswer({true, home.root(), {"my set.sdx"}, 0});
    ptest::deliver(reopened->mGetRecord(), CE_ACTION, DWZ_LOAD);
    EXPECT_EQ(reopened->mSet(), used);
    EXPECT_EQ(reopened->mName(), "my set");
    serve(300);
    screenshot("detection_set_reopened");
    det_wizard_reset();
  }
  plat::clearDialogScript();
  gfx_close_all_windows();
  gvrwin_run_queued_closes();
  fun_table_register(nullptr, 0);
  skmenu_reset();
  ws_set_gel_spots_services(nullptr);
  ctx_reset();
  env.uninstall();
  qvm_shutdown();
  image_render_set_services(nullptr);
  image_set_services(nullptr);
  workset_set_services(nullptr);
  app_set_commands(nullptr);
  menu_set_services(nullptr);
}
