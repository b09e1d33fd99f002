// Small modal dialogs: a run ends by OK or the close box with its modal
// state gone, the placement mode picks the open flags, a handler that
// throws leaves nothing behind, and "Don't show me this dialog anymore."
// suppresses its own dialog class only, for the rest of the session.
#include "overlays/modal_panels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "testing/alert_steps.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"

namespace {

class ModalPanels : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  void SetUp() override {
    WindowTest::SetUp();
    modal_panels_reset();
  }
  void TearDown() override {
    modal_panels_reset();
    WindowTest::TearDown();
  }
  // Queues the steps a shown dialog takes: the clicks on the idents, then
  // OK (0: the close box). A dialog that never shows leaves them unrun.
  static void answer(CModalPanel* dialog, std::vector<int> clicks, int last, bool* shown) {
    plat::headless::call([=] {
      pnl* p = dialog->mPanel();
      *shown = p != nullptr;
      if (!p) return;
      for (int ident : clicks) plat::headless::click(atest::middle_in(p, ident));
      if (last) plat::headless::click(atest::middle_in(p, last));
      else plat::headless::close(p->window->win->handle);
    });
  }
};

TEST_F(ModalPanels, OkOrTheCloseBoxEndsTheMessageAndItsModalState) {
  for (int last : {int(CDontShowMeAnymoreDialog::kOk), 0}) {
    SCOPED_TRACE(last);
    CDontShowMeAnymoreDialog dialog("Warning", "Something to read.");
    bool shown = false;
    std::string title, message;
    bool locked = false;
    plat::headless::call([&] {
      pnl* p = dialog.mPanel();
      ASSERT_NE(p, nullptr);
      title = pnl_find(p, CDontShowMeAnymoreDialog::kTitle)->text;
      message = pnl_find(p, CDontShowMeAnymoreDialog::kMessage)->text;
      locked = fun_commands_locked();
    });
    answer(&dialog, {}, last, &shown);
    size_t live = panel_live_panels().size();
    EXPECT_EQ(dialog.mRun(), 5);
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, "Warning");
    EXPECT_EQ(message, "Something to read.");
    EXPECT_TRUE(locked) << "commands stay open while the dialog runs";
    EXPECT_FALSE(fun_commands_locked());
    EXPECT_EQ(dialog.mPanel(), nullptr);
    EXPECT_EQ(panel_live_panels().size(), live);
  }
}

TEST_F(ModalPanels, TheToggleSuppressesOnlyItsOwnDialogClass) {
  // Clicked once or twice (on, then off again), the toggle suppresses.
  for (int clicks : {1, 2}) {
    SCOPED_TRACE(clicks);
    modal_panels_reset();
    bool shown = false;
    {
      CDontShowMeAnymoreDialog first("Warning", "First.");
      answer(&first, std::vector<int>(clicks, CDontShowMeAnymoreDialog::kDontShow), CDontShowMeAnymoreDialog::kOk,
             &shown);
      EXPECT_EQ(first.mRun(), 5);
      EXPECT_TRUE(shown);
    }
    for (int again = 0; again < 2; ++again) {
      CDontShowMeAnymoreDialog later("Warning", "Later.");
      shown = false;
      answer(&later, {}, CDontShowMeAnymoreDialog::kOk, &shown);
      EXPECT_EQ(later.mRun(), 0);
      settle();  // the unused step runs now and finds no dialog
      EXPECT_FALSE(shown);
    }
    // The volume warning keeps a flag of its own.
    CVolumeOutsideDialog volume("Warning", "The volume object V1 is partly or entirely outside the image.");
    answer(&volume, {}, CDontShowMeAnymoreDialog::kOk, &shown);
    EXPECT_EQ(volume.mRun(), 5);
    EXPECT_TRUE(shown);
  }
  // Suppressing the volume warning leaves the message dialog showing.
  modal_panels_reset();
  bool shown = false;
  CVolumeOutsideDialog volume("Warning", "Outside.");
  answer(&volume, {CDontShowMeAnymoreDialog::kDontShow}, CDontShowMeAnymoreDialog::kOk, &shown);
  volume.mRun();
  CDontShowMeAnymoreDialog message("Warning", "Still shown.");
  answer(&message, {}, 0, &shown);
  EXPECT_EQ(message.mRun(), 5);
  EXPECT_TRUE(shown);
}

// A dialog of one button that ends by it, or throws from its handler.
constexpr int32_t kButton = 7;
panel_desc_row g_rows[] = {
    {kButton, PD_TYPE, PDT_PUSH_BUTTON, nullptr},
    {PD_SAME, PD_TEXT, 0, "Done"},
    {0, PD_END, 0, nullptr},
};
panel_desc g_desc{g_rows, static_cast<int32_t>(std::size(g_rows))};

class OneButton : public CModalPanel {
 public:
  OneButton(int32_t mode, bool throws) : CModalPanel(&g_desc, mode), throws_(throws) {}
  uint32_t flags = 0;
  void mAfterOpen(pnl* p) override { flags = p->open_flags & 0xff; }
  int mHandleEvent(pnl* p) override {
    if (p->frames[0].kind != CE_ACTION || p->frames[0].ident != kButton) return 0;
    if (throws_) throw std::runtime_error("handler failed");
    m_result = 3;
    panel_close(p);
    return 1;
  }

 private:
  bool throws_;
};

TEST_F(ModalPanels, PlacementModePicksTheOpenFlagsAndAThrowLeavesNothingOpen) {
  struct Case {
    int32_t mode;
    bool throws;
    uint32_t flags;
  };
  for (const Case& c : {Case{1, false, 0x20}, Case{0, false, 0x08}, Case{2, false, 0x08}, Case{1, true, 0x20}}) {
    SCOPED_TRACE(c.mode);
    OneButton dialog(c.mode, c.throws);
    bool shown = false;
    answer(&dialog, {}, kButton, &shown);
    size_t live = panel_live_panels().size();
    if (c.throws)
      EXPECT_THROW(dialog.mRun(), std::runtime_error);
    else
      EXPECT_EQ(dialog.mRun(), 3);
    EXPECT_TRUE(shown);
    EXPECT_EQ(dialog.flags, c.flags);
    EXPECT_FALSE(fun_commands_locked());
    EXPECT_EQ(dialog.mPanel(), nullptr);
    EXPECT_EQ(panel_live_panels().size(), live);
  }
}

}  // namespace
