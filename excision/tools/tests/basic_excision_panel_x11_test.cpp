// The manual excision panel on a real X server: opened by its menu command
// with the cutter image shown, a second opening refused, and a click of
// "Add/move cut" on the image placing a request where the user clicked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "excision/tools/basic_excision_panel.h"
#include "excision/tools/tests/manual_excision_world.h"
#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "shell/mouse_buttons.h"
#include "testing/clicking_alerts.h"
#include "testing/panel_run.h"
#include "testing/recorded_alerts.h"
#include "testing/shown_scans.h"
#include "testing/window_fixture.h"
#include "testing/x11_desktop_fixture.h"
#include "testing/x11_driver.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/tests/windowed_fixture.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

using namespace manual_excision_test;

constexpr uint32_t kCommandFlags = 0x230;

class X11ManualExcision : public X11DesktopTest<wstest::WindowedWorksetTest>, public ManualExcisionWorld {
 protected:
  void SetUp() override {
    X11DesktopTest<wstest::WindowedWorksetTest>::SetUp();
    if (skipped()) return;
    set_up();
    app_set_commands(&commands_);
    set_up_excision();
    for (int32_t code : {int32_t(CMD_BASIC_EXCISION), int32_t(CMD_BASIC_EXCISION_ADD_CUT),
                         int32_t(CMD_BASIC_EXCISION_REMOVE_CUT), int32_t(CMD_BASIC_EXCISION_DATA_AREA)})
      table_.push_back({code, &basic_excision_command, 0, kCommandFlags, 0});
    fun_table_register(table_.data(), int(table_.size()));
    mouse_reset();
  }
  void TearDown() override {
    if (!skipped()) {
      delete CBasicExcisionPanel::sOpenPanel();
      mouse_reset();
      fun_commands_reset();
      tear_down();
    }
    X11DesktopTest<wstest::WindowedWorksetTest>::TearDown();
  }
  int run(int32_t code) {
    CommandRecord r{};
    r.code = code;
    r.origin = FUN_ORIGIN_MENU;
    return basic_excision_command(&r);
  }
  // The panel opened by its command, the cutter image shown.
  CBasicExcisionPanel* open_with_image() {
    EXPECT_EQ(run(CMD_BASIC_EXCISION), 0);
    CBasicExcisionPanel* p = CBasicExcisionPanel::sOpenPanel();
    if (!p) return nullptr;
    serve(300);
    p->mSetCutterImage(
        gvtest::workset_item(gvtest::scan_of(kSide, kSide, 2, [](int, int) { return kBackground; }), "cutter image"),
        true);
    p->mSetSnapToPeak(false);
    p->mUpdateControls();
    serve(300);
    return p;
  }
  // Where a real point of the panel's image lies on the screen.
  static plat::Point at(CBasicExcisionPanel* p, float x, float y) {
    Gvrwin* w = p->mImageWindow();
    const Imgloc pixel = vgi_world_to_pixel(w->gc, x, y);
    return window_screen_point(w, pixel.x, pixel.y);
  }

  std::vector<FunctionTableEntry> table_;
  gvtest::ClickingAlerts commands_;
};

TEST_F(X11ManualExcision, TheManualExcisionPanelPlacesARequestWhereTheUserClicks) {
  GV_SKIP_WITHOUT_X11();
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr) << testing::PrintToString(commands_.alerts);

  commands_.alerts.clear();
  EXPECT_EQ(run(CMD_BASIC_EXCISION), 0);
  EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), p);
  EXPECT_EQ(commands_.alerts, std::vector<std::string>{std::string(kBexDialogExistsText) + "|"});

  ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_ADD_CUT);
  ASSERT_EQ(mouse_get_button_command(0), CMD_BASIC_EXCISION_ADD_CUT);
  ASSERT_NE(p->mImageWindow(), nullptr);
  const plat::Point screen = at(p, 120, 80);
  gvtest::X11Driver user(xvfb.display());
  ASSERT_TRUE(user.ok()) << user.why();
  user.click(screen.x, screen.y);
  serve(600);
  screenshot("manual_excision_panel");
  ASSERT_EQ(p->mRequests().mCountRequests(), 1) << testing::PrintToString(commands_.alerts);
  const CRealPoint placed = p->mRequests().mRequests()[0]->mGetPoint();
  EXPECT_NEAR(placed.m_x, 120, 1.5);
  EXPECT_NEAR(placed.m_y, 80, 1.5);
}

// Boxes drawn with the tools: "Add/move cut" makes a box request of a box
// larger than the cut diameter and a point at the centre of a smaller one;
// "Data area" keeps the part of its box that lies on the image.
TEST_F(X11ManualExcision, BoxesDrawnOnTheImageBecomeRequestsAndTheDataArea) {
  GV_SKIP_WITHOUT_X11();
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr) << testing::PrintToString(commands_.alerts);
  ASSERT_NE(p->mImageWindow(), nullptr);
  gvtest::X11Driver user(xvfb.display());
  ASSERT_TRUE(user.ok()) << user.why();
  auto draw = [&](int32_t tool, CRealPoint from, CRealPoint to) {
    ptest::deliver(p->mGetRecord(), CE_ACTION, tool);
    const plat::Point a = at(p, from.m_x, from.m_y), b = at(p, to.m_x, to.m_y);
    user.drag(a.x, a.y, b.x, b.y);
    serve(600);
  };
  CExcisionRequestList& list = p->mRequests();
  draw(BEX_ADD_CUT, {60, 200}, {120, 160});
  ASSERT_EQ(list.mCountRequests(), 1) << testing::PrintToString(commands_.alerts);
  const CExcisionRequest& box = *list.mRequests()[0];
  EXPECT_TRUE(box.mIsBoxRequest());
  EXPECT_NEAR(box.mGetRect().m_left, 60, 2);
  EXPECT_NEAR(box.mGetRect().m_right, 120, 2);
  EXPECT_NEAR(box.mGetRect().m_top, 200, 2);
  EXPECT_NEAR(box.mGetRect().m_bottom, 160, 2);
  // 6 x 4 units, under the cut diameter of 10 both ways.
  draw(BEX_ADD_CUT, {200, 100}, {206, 96});
  ASSERT_EQ(list.mCountRequests(), 2);
  const CExcisionRequest& point = *list.mRequests()[1];
  EXPECT_FALSE(point.mIsBoxRequest());
  EXPECT_NEAR(point.mGetPoint().m_x, 203, 2);
  EXPECT_NEAR(point.mGetPoint().m_y, 98, 2);
  // The data area from inside the image to beyond its right edge.
  draw(BEX_DATA_AREA, {250, 120}, {kSide + 40, 60});
  const CRealRect area = p->mDataArea();
  EXPECT_NEAR(area.m_left, 250, 2);
  EXPECT_NEAR(area.m_bottom, 60, 2);
  EXPECT_NEAR(area.m_top, 120, 2);
  EXPECT_LE(area.m_right, kSide + 1);
  EXPECT_GE(area.m_right, kSide - 2);
  screenshot("manual_excision_boxes");
}

}  // namespace
