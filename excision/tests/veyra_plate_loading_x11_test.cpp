// The plate loading panel as a user sees it: the carrier picture with the
// position to load outlined, moving on from the back right position to the
// back left one once the barcode is confirmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "excision/veyra_plate_loading_panel.h"
#include "platform/surface.h"
#include "shell/install_paths.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/recorded_alerts.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

constexpr int kOutlineColour = 206;

CAmbrovaPlate entry(uint16_t number, const char* name, const char* barcode) {
  CAmbrovaPlate plate(MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS);
  plate.mSetPlateNumber(number);
  plate.mSetName(name);
  plate.mSetBarcode(barcode);
  plate.m_inUse = number > 0;
  return plate;
}

// The box of the screen's pixels in the outline colour: left, top, right,
// bottom (screen rows from the top); all -1 when there is none.
std::vector<int> outline_box(const plat::Surface& screen) {
  std::vector<int> box = {-1, -1, -1, -1};
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      if (!(screen.pixel(x, y, plat::defaultPalette()) == wtest::tagColor(kOutlineColour))) continue;
      if (box[0] < 0) box = {x, y, x, y};
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
  return box;
}

TEST_F(X11Test, ThePlateLoadingPanelOutlinesEachPositionOnTheCarrier) {
  GV_SKIP_WITHOUT_X11();
  TempDir pictures;
  const InstallPaths saved = install_paths();
  install_paths().fixed_prm_dir = pictures.root();
  std::filesystem::copy_file(std::string(GV_SOURCE_DIR) + "/data/pictures/carrier.jpg",
                             pictures.path(CVeyraPlateLoadingPanel::kPictureName));
  gvtest::RecordedAlerts alerts;
  app_set_commands(&alerts);

  auto* panel = new CVeyraPlateLoadingPanel(
      nullptr, {entry(0, "", ""), entry(1, "Liver A", "BC-0001"), entry(0, "", ""), entry(3, "Liver B", "")});
  panel->mShow(PNL_OPEN_MODELESS);
  serve(300);
  const std::vector<int> back_right = outline_box(screenshot("veyra_plate_loading_back_right"));
  pel* input = panel_find_pel(panel->mGetRecord(), VPL_CONFIRM);
  ASSERT_NE(input, nullptr);
  input->mSetText("BC-0002");
  ptest::deliver(panel->mGetRecord(), CE_ACTION, VPL_NEXT);
  serve(100);
  EXPECT_EQ(alerts.alerts, std::vector<std::string>{std::string(CVeyraPlateLoadingPanel::kMismatchText) + "|"});
  EXPECT_EQ(panel->mCurrentPosition(), 1);
  input->mSetText("BC-0001");
  ptest::deliver(panel->mGetRecord(), CE_ACTION, VPL_NEXT);
  serve(300);
  const std::vector<int> back_left = outline_box(screenshot("veyra_plate_loading_back_left"));
  EXPECT_EQ(panel->mCurrentPosition(), 3);

  // The outlines' extents on the picture (the "A1" beside the fourth corner
  // stays inside them): back right 151..242 x 146..198, back left 48..143 x
  // 148..201, so the second box lies 103 pixels further left.
  ASSERT_GE(back_right[0], 0);
  ASSERT_GE(back_left[0], 0);
  EXPECT_EQ(back_right[2] - back_right[0], 242 - 151);
  EXPECT_EQ(back_right[3] - back_right[1], 198 - 146);
  EXPECT_EQ(back_left[2] - back_left[0], 143 - 48);
  EXPECT_EQ(back_left[3] - back_left[1], 201 - 148);
  EXPECT_EQ(back_right[0] - back_left[0], 151 - 48);
  delete panel;
  app_set_commands(nullptr);
  install_paths() = saved;
}

}  // namespace
