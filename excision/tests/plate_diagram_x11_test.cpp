// The plate panels as a user sees them: the well diagram with a cut well
// and a skipped one drawn in their colours, a click that skips one more,
// the information line over well B,02, and the plate table listing the
// three plates 200 wells need.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "excision/plate_diagram.h"
#include "excision/plate_table_panel.h"
#include "panels/panel_table.h"
#include "platform/surface.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/recorded_alerts.h"
#include "testing/window_test_util.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

constexpr int kCutColour = 207;
constexpr int kSkippedColour = 205;

int pixels_of(const plat::Surface& screen, int tag) {
  int count = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      if (screen.pixel(x, y, plat::defaultPalette()) == wtest::tagColor(tag)) ++count;
  return count;
}

TEST_F(X11Test, TheWellDiagramDrawsCutAndSkippedWellsAndNamesTheWellUnderThePointer) {
  GV_SKIP_WITHOUT_X11();
  CAmbrovaPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  plate.mSetPlateNumber(1);
  plate.mSetName("Liver A");
  plate.m_inUse = 1;
  plate.mSetWellUsed(0);
  plate.mAddWellLabel(0, "SSP 1203");
  plate.mSetWellUsed(1);
  auto* panel = new CMicroTiterPlateDiagramPanel(&plate, true);
  panel->mShow(PNL_OPEN_MODELESS);
  serve(300);
  const plat::Surface before = screenshot("plate_diagram_two_used");
  const int cut = pixels_of(before, kCutColour);
  const int skipped = pixels_of(before, kSkippedColour);
  EXPECT_GT(cut, 0);
  EXPECT_GT(skipped, 0);
  // One ring of each: about as many pixels.
  EXPECT_NEAR(double(cut) / skipped, 1.0, 0.2);

  CMicroTiterPlateDiagram& diagram = panel->mDiagram();
  const MtpDiagramGeometry& g = diagram.mGeometry();
  ASSERT_GT(g.cellWidth, 0) << "the drawing measured the area";
  diagram.mPointAt(g.mCentre(1, 1));
  EXPECT_STREQ(diagram.mInfoText(), "Well B,02  Available");
  const pel* info = panel_find_pel(panel->mGetRecord(), int32_t(MTPD_DIAGRAM) + CMicroTiterPlateDiagram::kInfo);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->text, "Well B,02  Available");

  EXPECT_TRUE(diagram.mToggleAt(g.mCentre(1, 1)));
  diagram.mUpdate();
  serve(200);
  const plat::Surface after = screenshot("plate_diagram_three_used");
  EXPECT_EQ(pixels_of(after, kCutColour), cut);
  EXPECT_NEAR(double(pixels_of(after, kSkippedColour)) / skipped, 2.0, 0.3);
  delete panel;
}

TEST_F(X11Test, ThePlateTableListsThePlatesTwoHundredWellsNeed) {
  GV_SKIP_WITHOUT_X11();
  gvtest::RecordedAlerts alerts;
  app_set_commands(&alerts);
  auto* panel = new CMicroTiterPlateTablePanel("Liver set");
  panel->mSetRequirements(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 200);
  panel->mShow(PNL_OPEN_MODELESS);
  serve(300);
  screenshot("plate_table_three_plates");
  CPanelTable* table = panel->mTable();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->mRowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(std::string(table->mGetCellText(row, MTPT_COL_NAME)), "Plate00" + std::to_string(row + 1));
    EXPECT_EQ(std::string(table->mGetCellText(row, MTPT_COL_AVAILABLE)), "96");
    EXPECT_TRUE(table->mIsCellChecked(row, MTPT_COL_USE));
  }
  EXPECT_TRUE(panel->mIsEnabled(MTPT_DONE));
  EXPECT_FALSE(panel->mIsControlShown(MTPT_WARNING));
  // The inputs show the names, and a typed name of the default form is
  // refused with the stored name shown again.
  pel* name = table->mCellElement(0, MTPT_COL_NAME);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->text, "Plate001");
  name->mSetText("plate007");
  ptest::deliver(panel->mGetRecord(), CE_TEXT_COMMIT, table->mBodyIdent(0, MTPT_COL_NAME));
  serve(100);
  EXPECT_EQ(alerts.alerts, std::vector<std::string>{std::string(CMicroTiterPlateTablePanel::kNameTaken) + "|"});
  EXPECT_STREQ(table->mCellElement(0, MTPT_COL_NAME)->text, "Plate001");
  name->mSetText("Liver 1");
  ptest::deliver(panel->mGetRecord(), CE_TEXT_COMMIT, table->mBodyIdent(0, MTPT_COL_NAME));
  serve(100);
  EXPECT_STREQ(panel->mEntries()[0].mGetName(), "Liver 1");
  panel->mRemovePlate(2);
  serve(200);
  EXPECT_EQ(panel->mTable()->mRowCount(), 2);
  EXPECT_FALSE(panel->mIsEnabled(MTPT_DONE));
  EXPECT_TRUE(panel->mIsControlShown(MTPT_WARNING));
  screenshot("plate_table_too_few");
  delete panel;
  app_set_commands(nullptr);
}

}  // namespace
