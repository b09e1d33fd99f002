// Alerts run modally on the headless screen: every answer is scripted, so a
// run that waited for input nobody gave would fail as starvation.
#include "panels/alert_panel.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "panels/scroll_bars.h"
#include "platform/message.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "window/graphics/cursors.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"

namespace {


class AlertPanel : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    scrollbar_install_hooks();
  }
  void TearDown() override {
    toolkit_dialog_hooks() = ToolkitDialogHooks{};
    PanelTest::TearDown();
  }

  // The answers wait for the modal run (testing/alert_steps.h).
  static pnl* top() { return atest::top_panel(); }
  static void once_running(std::function<void()> step) { atest::once_running(std::move(step)); }
  static void key_once_running(int vk) { atest::key_once_running(vk); }
  static plat::Point middle_of(int32_t ident) { return atest::middle_of(ident); }
  static void click_then(int32_t ident, std::function<void()> next = nullptr) {
    atest::click_then(ident, std::move(next));
  }
  using Shown = atest::Shown;
  static void note_then(Shown* out, std::function<void()> answer) { atest::note_then(out, std::move(answer)); }
};

// The choice list's rows follow its first ident and the list's own frames.
constexpr int32_t kFirstChoiceRow = static_cast<int32_t>(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW;

const char* const kThree[] = {"Save", "Done", "Discard"};

// The result of each way out of an alert: the pressed button's index, the
// default button on Return, -2 for Escape and the close box.
TEST_F(AlertPanel, RunsModallyAndAnswersThePressedButtonEscapeAndCloseGiveMinusTwo) {
  struct Case {
    const char* name;
    std::function<int()> run;
    std::function<void()> answer;
    int expected;
  };
  auto key = [](int vk) { return [vk] { key_once_running(vk); }; };
  auto close_box = [] { once_running([] { plat::headless::close(top()->window->win->handle); }); };
  const Case cases[] = {
      {"yes/no default No, Return", [] { return alert_query_yes_no("Save?", nullptr, 1, nullptr); },
       key(plat::vk::Return), 1},
      {"yes/no, Escape", [] { return alert_query_yes_no("Save?", nullptr, 1, nullptr); }, key(plat::vk::Escape),
       PANEL_RESULT_CLOSED},
      {"default 5 of 3 is the first", [] { return alert_run(3, "Three", nullptr, kThree, 3, 5, nullptr); },
       key(plat::vk::Return), 0},
      {"third button clicked", [] { return alert_run(3, "Three", nullptr, kThree, 3, 0, nullptr); },
       [] { click_then(ALERT_ID_FIRST_BUTTON + 2); }, 2},
      {"close box", [] { return alert_show("Closed", "by its box", nullptr); }, close_box, PANEL_RESULT_CLOSED},
      {"plain run, Yes clicked", [] { return alert_run_plain(2, "Plain", nullptr, kThree, 2, 1, nullptr); },
       [] { click_then(ALERT_ID_FIRST_BUTTON); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.answer();
    EXPECT_EQ(c.run(), c.expected);
    plat::headless::runUntilIdle();  // the last key's release
    EXPECT_EQ(top(), nullptr) << "the alert's window stayed";
  }
}

// What an alert shows: the kind's icon (none for a message), the program's
// name as its title, the message and detail, the default button.
TEST_F(AlertPanel, ShowsTheKindsIconItsTextsAndTheDefaultButton) {
  struct Case {
    int kind;
    int icon;
  };
  // Kinds outside the table take its nearest end instead of reading past it.
  const Case cases[] = {{0, 0}, {1, 188}, {2, 204}, {3, 176}, {4, 186}, {5, 186}, {-4, 0}, {16, 186}, {99, 186}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(alert_kind_icon(c.kind), c.icon);
    Shown shown;
    note_then(&shown, [] { plat::headless::key(plat::vk::Return); });
    EXPECT_EQ(alert_kind(c.kind, "Message text", "Detail text", nullptr), 0);
    EXPECT_EQ(shown.icon, c.icon);
    EXPECT_EQ(shown.title, "Gelvara");
    EXPECT_EQ(shown.message, "Message text");
    EXPECT_EQ(shown.detail, "Detail text");
    EXPECT_EQ(shown.default_ident, ALERT_ID_FIRST_BUTTON);
  }
}

TEST_F(AlertPanel, ButtonIconsByNameAndButtonWidths) {
  struct Icon {
    const char* name;
    int icon;
  };
  for (const Icon& c : {Icon{"ok", 311}, {"YES", 311}, {"Done", 311}, {"No", 322}, {"cancel", 304},
                        {"Apply", 302}, {"help", 317}, {"Save", 0}, {"", 0}, {nullptr, 0}}) {
    SCOPED_TRACE(c.name ? c.name : "null");
    EXPECT_EQ(alert_button_icon(c.name), c.icon);
  }
  struct Width {
    int buttons;
    bool cancel;
    int help;
    int width;
  };
  for (const Width& c : {Width{3, false, 0, 80}, {5, true, 0, 43}, {1, true, 7, 80}, {0, false, 0, 0},
                         {12, false, 0, 21}}) {
    SCOPED_TRACE(c.buttons);
    CAlertPanel alert;
    for (int i = 0; i < c.buttons; ++i) alert.mAddButton("B", 0, i, false);
    alert.mShowCancel(c.cancel);
    alert.mSetHelpTopic(c.help);
    alert.mBuildControls();
    EXPECT_EQ(alert.mButtonWidth(), c.width);
    pnl* r = alert.mGetRecord();
    EXPECT_EQ(pnl_find(r, ALERT_ID_CANCEL) != nullptr, c.cancel);
    EXPECT_EQ(pnl_find(r, ALERT_ID_HELP) != nullptr, c.help != 0);
  }
}

// Button indexes and entries that would take the idents of the entries or
// of the choice list are refused; the ones below the limits are built.
TEST_F(AlertPanel, RefusesButtonsAndEntriesWhoseIdentsWouldCollide) {
  CAlertPanel alert;
  EXPECT_TRUE(alert.mAddButton("Last", 0, ALERT_MAX_BUTTONS - 1, false));
  EXPECT_FALSE(alert.mAddButton("Entry's", 0, ALERT_MAX_BUTTONS, false));
  EXPECT_FALSE(alert.mAddButton("Negative", 0, -1, false));
  for (int i = 0; i < ALERT_MAX_ENTRIES; ++i) EXPECT_TRUE(alert.mAddEntry(i, "Entry", "", 4, 0)) << i;
  EXPECT_FALSE(alert.mAddEntry(99, "List's", "", 4, 0));
  alert.mSetChoiceList({"one", "two"}, 2, 10);
  alert.mBuildControls();
  pnl* r = alert.mGetRecord();
  // The last entry's text input and the list's rows keep their own idents.
  pel* last_input = pnl_find(r, ALERT_ID_FIRST_ENTRY + 1 + 3 * (ALERT_MAX_ENTRIES - 1));
  ASSERT_NE(last_input, nullptr);
  EXPECT_EQ(last_input->kind, PEL_TEXT_INPUT);
  ASSERT_NE(pnl_find(r, kFirstChoiceRow), nullptr);
  EXPECT_STREQ(pnl_find(r, kFirstChoiceRow)->text, "one");
  EXPECT_EQ(alert.mGetEntryText(99), nullptr);
  EXPECT_EQ(pnl_find(r, ALERT_ID_FIRST_BUTTON + ALERT_MAX_BUTTONS - 1)->kind, PEL_BUTTON);
}

// A choice list row sets the result to its index and ends the run; an
// entry's choice button whose chooser is closed leaves the entry's text.
TEST_F(AlertPanel, AChoiceListRowGivesItsIndexAClosedChooserLeavesTheEntry) {
  CAlertPanel alert;
  alert.mShowCancel(false);
  alert.mAddEntry(7, "Unit", "mm", 6, 0, {"pixels", "millimetres"});
  alert.mSetChoiceList({"first", "second", "third"}, 3, 12);
  int row_answer = 0, pick_answer = -1;
  // Scripted input may be served while the window settles, before the run
  // takes events: the step waits for the run.
  once_running([&] {
    PlacementDesc placement{};
    placement.mClear();
    // The chooser is up next: closed without a choice.
    key_once_running(plat::vk::Escape);
    ControlEvent pick{};
    pick.kind = CE_ACTION;
    pick.ident = ALERT_ID_FIRST_ENTRY + 2;
    pick_answer = alert.mOnControlEvent(pick, placement);
    ControlEvent row{};
    row.kind = CE_ACTION;
    row.ident = kFirstChoiceRow + 2;
    row_answer = alert.mOnControlEvent(row, placement);
    EXPECT_EQ(alert.mModalResult(), 2);
    plat::headless::key(plat::vk::Return);
  });
  alert.mRun();
  EXPECT_EQ(pick_answer, PANEL_GO_ON);
  EXPECT_EQ(row_answer, PANEL_END_MODAL);
  EXPECT_STREQ(alert.mGetEntryText(7), "mm");
  plat::headless::runUntilIdle();  // the last key's release
}

// The same by the pointer: a row of the choice list clicked, and a choice
// picked from an entry's chooser.
TEST_F(AlertPanel, ClickingAChoiceRowOrAChooserRowAnswersOrReplacesTheText) {
  {
    CAlertPanel alert;
    alert.mShowCancel(false);
    alert.mSetChoiceList({"first", "second", "third"}, 3, 12);
    click_then(kFirstChoiceRow + 1);
    EXPECT_EQ(alert.mRun(), 1);
  }
  CAlertPanel alert;
  alert.mAddEntry(7, "Unit", "mm", 6, 0, {"pixels", "millimetres"});
  alert.mAddButton("OK", ALERT_ICON_DONE, 0, true);
  alert.mShowCancel(false);
  // The chooser's rows follow its list's first ident.
  // Return goes to the alert once the chooser has closed.
  click_then(ALERT_ID_FIRST_ENTRY + 2, [] {
    click_then(POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + 1, [] { plat::headless::key(plat::vk::Return); });
  });
  EXPECT_EQ(alert.mRun(), 0);
  EXPECT_STREQ(alert.mGetEntryText(7), "millim");  // cut to the entry's length
}

// The detail and the errno text share 1,024 bytes with their terminator:
// characters come off the longer of the two.
TEST_F(AlertPanel, SystemErrorDetailFitsInto1024Bytes) {
  const std::string long_detail(1100, 'd'), error40(40, 'e');
  struct Case {
    const char* name;
    std::string detail, error, expected;
  };
  const Case cases[] = {
      {"long detail", long_detail, error40, std::string(1023 - 10 - 40, 'd') + "\n\nReason: " + error40},
      {"both long, tie goes off the error", std::string(800, 'd'), std::string(800, 'e'),
       std::string(507, 'd') + "\n\nReason: " + std::string(506, 'e')},
      {"no error", "Only detail", "", "Only detail"},
      {"no detail", "", "No such file", "No such file"},
      {"fits", "Cannot write.", "Disk full", "Cannot write.\n\nReason: Disk full"},
      {"long detail alone", long_detail, "", std::string(1023, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown = alert_system_error_detail(c.detail.c_str(), c.error.c_str());
    EXPECT_EQ(shown, c.expected);
    EXPECT_LE(shown.size() + 1, ALERT_SYSTEM_ERROR_SIZE);
  }
  // The run shows the current error's text as the reason.
  errno = ENOENT;
  std::string reason = errno_text(errno_code());
  Shown shown;
  note_then(&shown, [] { plat::headless::key(plat::vk::Return); });
  EXPECT_EQ(alert_system_error("Cannot open.", long_detail.c_str(), nullptr), 0);
  EXPECT_EQ(shown.icon, ALERT_ICON_ALERT);
  EXPECT_EQ(shown.detail.size(), 1023u);
  EXPECT_EQ(shown.detail.substr(shown.detail.size() - reason.size()), reason);
}

// A prompt writes the caller's buffer only when its button ends it.
TEST_F(AlertPanel, APromptWritesTheCallersBufferOnlyOnItsButton) {
  struct Case {
    const char* name;
    bool kind_form;
    int answer_key;
    int expected;
    const char* buffer_after;
  };
  const Case cases[] = {
      {"prompt, Apply", false, plat::vk::Return, 0, "Gel A2"},
      {"prompt, Escape", false, plat::vk::Escape, PANEL_RESULT_CLOSED, "Gel A"},
      {"kind prompt, OK", true, plat::vk::Return, 0, "Gel A2"},
      {"kind prompt, Escape", true, plat::vk::Escape, PANEL_RESULT_CLOSED, "Gel A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[16] = "Gel A";
    buffer[10] = 'x';  // beyond the prompt's length: never touched
    int key = c.answer_key;
    // The entry's own text changes; the caller's buffer only on the copy back.
    once_running([key, &buffer] {
      pnl* p = top();
      ASSERT_NE(p, nullptr);
      pel* input = pnl_find(p, ALERT_ID_FIRST_ENTRY + 1);
      ASSERT_NE(input, nullptr);
      ASSERT_NE(input->text_address, buffer);
      std::strcat(input->text_address, "2");
      EXPECT_STREQ(buffer, "Gel A");
      plat::headless::key(key);
    });
    int result = c.kind_form ? alert_prompt_text_kind(2, "Name", "The gel's name", buffer, 8, nullptr)
                             : alert_prompt_text("Name", nullptr, buffer, 8, nullptr);
    EXPECT_EQ(result, c.expected);
    EXPECT_STREQ(buffer, c.buffer_after);
    EXPECT_EQ(buffer[10], 'x');
  }
  // An initial text is copied in first, cut to the length.
  char buffer[8] = "old";
  key_once_running(plat::vk::Escape);
  EXPECT_EQ(alert_prompt_text("Name", "a much longer name", buffer, 4, nullptr), PANEL_RESULT_CLOSED);
  EXPECT_STREQ(buffer, "a mu");
}

// The window layer's alert stand-ins show the alert once the toolkit
// installed its hook, and keep their old behaviour before.
TEST_F(AlertPanel, TheWindowLayersAlertsShowTheAlertOnceInstalled) {
  CommandServices defaults;
  app_set_commands(&defaults);
  defaults.mAlert(ALERT_ERROR, "Not shown", nullptr, nullptr);  // nothing installed: nothing opens
  EXPECT_EQ(top(), nullptr);

  alert_install_hooks();
  Shown from_services, from_text;
  note_then(&from_services, [] { plat::headless::key(plat::vk::Return); });
  app_commands().mAlert(ALERT_INFO, "Hierarchy", "dumped", nullptr);
  note_then(&from_text, [] { plat::headless::key(plat::vk::Escape); });
  skel_alert_text("Cannot open the file.");
  app_set_commands(nullptr);
  EXPECT_EQ(from_services.message, "Hierarchy");
  EXPECT_EQ(from_services.detail, "dumped");
  EXPECT_EQ(from_services.icon, ALERT_ICON_INFO);
  EXPECT_EQ(from_text.message, "Cannot open the file.");
  EXPECT_EQ(from_text.icon, ALERT_ICON_ERROR);
  plat::headless::runUntilIdle();  // the last key's release
}

// The window layer's Yes/No questions (the file dialog's "Create it?")
// become query alerts: Yes answers 0, No 1, Escape -2.
TEST_F(AlertPanel, TheWindowLayersQuestionsAreQueryAlertsOnceInstalled) {
  EXPECT_EQ(toolkit_dialog_hooks().ask_yes_no, nullptr);
  alert_install_hooks();
  ASSERT_NE(toolkit_dialog_hooks().ask_yes_no, nullptr);
  struct Case {
    int key;
    int answer;
  };
  for (Case c : {Case{plat::vk::Return, 0}, Case{plat::vk::Escape, -2}}) {
    SCOPED_TRACE(c.key);
    Shown shown;
    note_then(&shown, [c] { plat::headless::key(c.key); });
    EXPECT_EQ(toolkit_dialog_hooks().ask_yes_no("\"x.gel\" does not exist.", "Create it?", nullptr), c.answer);
    EXPECT_EQ(shown.message, "\"x.gel\" does not exist.");
    EXPECT_EQ(shown.detail, "Create it?");
    EXPECT_EQ(shown.icon, ALERT_ICON_QUERY);
    plat::headless::runUntilIdle();
  }
}

}  // namespace
