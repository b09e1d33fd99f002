/*
 * Opens a panel filled with ready-made threshold, count and quantity texts, closes it through a
 * pushed Done event and checks what it displayed. The panel subclass does its work in the
 * after-open hook, because the modal run hands control back to the test only once the panel has
 * closed.
 */
#include "detection/low_quantity_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/png_writer.h"
#include "testing/test_output.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"

namespace {

class LowQuantityPanels : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  void TearDown() override {
    // The panel state is reset while the window fixture is still up; the base class takes that
    // down next.
    panel_base_reset();
    WindowTest::TearDown();
  }
};

// Presses Done once open, keeping the texts and a picture of the panel.
class LqpPressingDone : public LowQuantityPanel {
 public:
  using LowQuantityPanel::LowQuantityPanel;
  std::vector<std::string> shown;
  void mAfterOpen() override {
    pnl* p = mGetRecord();
    for (pel* e : p->mAllPels())
      if (e && e->text) shown.push_back(e->text);
    if (p->window)
      plat::writePng(gvtest::testOutputPath("low_quantity_panel.png"),
                     plat::headless::windowPixels(p->window->win->handle), *gfx_palette());
    // Pushed after the texts and the picture are taken, since it ends the modal run. Its id is the
    // modal result the test expects.
    panel_push_event(p, CE_ACTION, nullptr, 0, LOW_QUANTITY_DONE, 0);
  }
};

TEST_F(LowQuantityPanels, ShowsTheSetAgainstTheValidSpotsAndDoneCloses) {
  LowQuantityTexts t;
  t.threshold = "120.0 OD";
  t.count_in_set = "3 spots";
  t.count_valid = "4 spots";
  t.count_percent = "75 %";
  t.quantity_in_set = "210.0 OD";
  t.quantity_valid = "360.0 OD";
  t.quantity_percent = "58 %";
  PlacementDesc where{};
  where.mClear();
  where.mCentreOnScreen();
  LqpPressingDone panel(t, &where);
  panel.mRunModal(8);
  EXPECT_EQ(panel.mModalResult(), LOW_QUANTITY_DONE);
  // Texts are matched whole and in no particular order: four fixed labels and the seven values
  // passed in.
  for (const char* text : {"Threshold:", "120.0 OD", "Spots in Set", "All Valid Spots", "Percent", "3 spots",
                           "4 spots", "75 %", "210.0 OD", "360.0 OD", "58 %"})
    EXPECT_NE(std::find(panel.shown.begin(), panel.shown.end(), text), panel.shown.end()) << text;
}

}  // namespace
