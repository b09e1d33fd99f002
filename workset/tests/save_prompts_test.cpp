// The questions of saving and closing as the program asks them: query
// alerts whose buttons say what they do.
#include <gtest/gtest.h>

#include "panels/alert_panel.h"
#include "panels/scroll_bars.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "window/services/command_services.h"
#include "workset/services/question_services.h"
#include "workset/services/save_prompts.h"

namespace {

class SavePrompts : public PanelTest {
 protected:
  // The base fixture goes first, then the scroll bar and alert hooks, then the prompts, whose
  // questions are shown as alerts.
  void SetUp() override {
    PanelTest::SetUp();
    scrollbar_install_hooks();
    alert_install_hooks();
    ws_register_save_prompts();
  }
  // The question services and dialog hooks are shared by the whole program, so both are put back
  // before the base fixture goes down; otherwise later tests would inherit them.
  void TearDown() override {
    ws_set_question_services(nullptr);
    toolkit_dialog_hooks() = ToolkitDialogHooks{};
    PanelTest::TearDown();
  }
};

TEST_F(SavePrompts, QuestionsAreQueryAlertsWithTheirOwnButtons) {
  atest::Shown replace;
  // The answer is set up before the question, because mAskReplace returns only once the alert is
  // answered. Return picks Replace and gives true; Escape, further down, gives false.
  atest::note_then(&replace, [] { plat::headless::key(plat::vk::Return); });
  EXPECT_TRUE(ws_question_services().mAskReplace("Save As", "\"gel.gsc\" already exists."));
  EXPECT_EQ(replace.message, "\"gel.gsc\" already exists.");
  EXPECT_EQ(replace.buttons, (std::vector<std::string>{"Replace", "Cancel"}));
  EXPECT_EQ(replace.icon, ALERT_ICON_QUERY);
  plat::headless::runUntilIdle();

  atest::Shown cancelled;
  atest::note_then(&cancelled, [] { plat::headless::key(plat::vk::Escape); });
  EXPECT_FALSE(ws_question_services().mAskReplace("Save As", "Again?"));
  plat::headless::runUntilIdle();

  struct Case {
    int button;  // index of the button clicked
    int answer;
  };
  for (Case c : {Case{0, WS_ANSWER_FIRST}, Case{1, WS_ANSWER_SECOND}, Case{2, WS_ANSWER_CANCEL}}) {
    SCOPED_TRACE(c.button);
    atest::Shown three;
    // Button identifiers run on from ALERT_ID_FIRST_BUTTON, so index 2 clicks Cancel, a button the
    // service adds itself after the two labels passed in.
    atest::note_then(&three, [c] { plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + c.button)); });
    EXPECT_EQ(ws_question_services().mAskThreeWay("Save As", "A file of that name exists.", "Replace",
                                                  "Change name"),
              c.answer);
    EXPECT_EQ(three.buttons, (std::vector<std::string>{"Replace", "Change name", "Cancel"}));
    plat::headless::runUntilIdle();
  }
}

}  // namespace
