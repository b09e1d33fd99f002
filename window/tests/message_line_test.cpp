/*
 * Checks the message line: when a text is shown, when it beeps or waits, the stack of pushed
 * texts, the callback, the table of message codes and the progress texts. The line keeps its state
 * between calls, so the fixture resets it before and after each test. Fake commands replace the
 * shell and count what the line asks of it.
 */
#include "window/commands/message_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "testing/window_service_fakes.h"
#include "testing/window_test_util.h"
#include "window/startup/layer_reset.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_pump.h"

namespace {

// Counts redraws and waits instead of doing them, so a message that waits costs the test no time.
// Clearing the window flag plays a program without a message line.
struct LineCommands : wtest::FakeCommands {
  bool window = true;
  int redraws = 0, waits = 0;
  bool mMessageLineWindow() override { return window; }
  void mRedrawMessageLine() override { ++redraws; }
  void mWaitSeconds(int) override { ++waits; }
};

struct MessageLine : ::testing::Test {
  wtest::CommandFixture fx;
  LineCommands commands;
  void SetUp() override {
    app_set_commands(&commands);
    skel_msg_reset();
    skel_msg_set_available(true);
  }
  void TearDown() override {
    skel_msg_reset();
    // Drops the fake clock that the progress test installs.
    skel_progress_set_clock(nullptr);
    // A wait ran the event loop on a backend of the test's own: the window
    // layer goes back to how the next test finds it.
    skel_reset_window_layer();
  }
  // Turns a null text into an empty one for easy comparison; tests that care about the difference
  // ask skel_msg_text() directly.
  std::string text() { return skel_msg_text() ? skel_msg_text() : ""; }
};

// Both cases leave no text, but the result differs: -1 when the line is not available, 0 when it
// only lacks a window.
TEST_F(MessageLine, NotAvailableOrNoWindow) {
  skel_msg_set_available(false);
  EXPECT_EQ(skel_show_msg("x", MSG_INFO), -1);
  skel_msg("x");
  EXPECT_EQ(skel_msg_text(), nullptr);
  skel_msg_set_available(true);
  commands.window = false;
  EXPECT_EQ(skel_show_msg("x", MSG_INFO), 0);
  EXPECT_EQ(skel_msg_text(), nullptr);
  commands.window = true;
  skel_msgf("%d files", 3);
  EXPECT_EQ(text(), "3 files");
  EXPECT_EQ(skel_msg_kind(), MSG_INFO);
  skel_clear_msg();
  EXPECT_EQ(skel_msg_text(), nullptr);
  EXPECT_EQ(skel_msg_kind(), MSG_CLEARED);
}

TEST_F(MessageLine, ErrorsBeepOnlyWithThePreferenceFatalAlways) {
  wtest::DebugCapture debug;
  skel_error_msg("bad");
  EXPECT_EQ(commands.beeps, 0);
  fx.shell.prefs["beep on warning"] = "On";  // read like every switch
  skel_error_msgf("bad %s", "file");
  EXPECT_EQ(commands.beeps, 1);
  EXPECT_EQ(commands.waits, 1);
  fx.shell.prefs.clear();
  skel_show_msg("gone", MSG_FATAL);
  EXPECT_EQ(commands.beeps, 2);
  // The first error is missing here: without the preference it was neither beeped nor logged.
  EXPECT_EQ(debug.text(), "bad file\ngone\n");
}

// Without a shell of its own the line waits on the backend's clock and lets
// waiting events through while a long operation reports its progress.
TEST_F(MessageLine, DefaultWaitAndProgressPollUseTheEventLoop) {
  // Does not override the wait, so the default one runs and moves the backend's clock.
  struct OwnLine : wtest::FakeCommands {
    bool mMessageLineWindow() override { return true; }
  } own;
  app_set_commands(&own);
  plat::headless::install({1000, 800});
  skel_poll_reset();
  gfx_set_quit_state(0);
  uint64_t start = plat::headless::now();
  skel_show_msg("gone", MSG_FATAL);
  EXPECT_GE(plat::headless::now(), start + 1000);

  // Starts at -1 so that the expected 0 can come only from the queued call.
  int value_seen = -1;
  plat::headless::call([&] { value_seen = skel_poll_value(); });
  skel_progress_msg_poll("Detection", 0, 0.1f, 10);
  EXPECT_EQ(value_seen, 0) << "the poll ran the waiting step, commands not allowed";
  EXPECT_EQ(plat::headless::pendingInput(), 0u);
  EXPECT_EQ(text(), "Detection is 0% complete.");
  // The local commands object is about to go out of scope, so the fixture's own takes its place
  // again.
  app_set_commands(&commands);
}

TEST_F(MessageLine, TwentyOnePushesAndPops) {
  skel_msg("before");
  // Each push saves the text it replaces, up to 20 of them: "before" and texts 1 to 19. Push 21
  // still shows its text but saves nothing, so text 20 is lost and the first pop goes from 21 to
  // 19.
  for (int i = 1; i <= 21; ++i) skel_push_msg(("text " + std::to_string(i)).c_str(), MSG_INFO);
  EXPECT_EQ(text(), "text 21");
  for (int i = 19; i >= 1; --i) {
    skel_pop_msg();
    EXPECT_EQ(text(), "text " + std::to_string(i));
  }
  skel_pop_msg();
  EXPECT_EQ(text(), "before");
  // With the stack empty, a pop clears the line.
  skel_pop_msg();
  EXPECT_EQ(skel_msg_text(), nullptr);
}

// Global because the callback is a plain function; the test empties it first.
std::vector<std::string> g_seen;
void take_text(void*, const char* text, int) { g_seen.push_back(text ? text : "(none)"); }

TEST_F(MessageLine, CallbackTakesTextsWithOrWithoutTheOwnDisplay) {
  g_seen.clear();
  skel_msg("old");
  skel_msg_set_callback(take_text, nullptr, false);
  EXPECT_EQ(skel_msg_text(), nullptr);
  skel_msg("one");
  skel_error_msg("two");
  // Exactly two entries: installing the callback cleared "old" from the line without reporting
  // anything.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(skel_msg_text(), nullptr);
  skel_msg_set_callback(take_text, nullptr, true);
  skel_msg("three");
  EXPECT_EQ(text(), "three");
  EXPECT_EQ(g_seen.back(), "three");
}

TEST_F(MessageLine, MessageCodesSortLookUpAndReportDuplicates) {
  wtest::DebugCapture debug;
  MessageCode rows[] = {{4502, "Spot %d not found.", "NOSPOT", 2},
                        {4500, "Detection done.", "DONE", 1},
                        {4502, "again", "DUP", 3}};
  EXPECT_EQ(skel_register_msgs(rows, 3), 4502);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Duplicate message code:  4502, position = 2.");
  EXPECT_EQ(debug.text(), "Duplicate message code:  4502, position = 2.\n");
  ASSERT_NE(lookup_msg(4500), nullptr);
  EXPECT_STREQ(lookup_msg(4500)->key, "DONE");
  // An unknown code gives null and also raises an alert.
  EXPECT_EQ(lookup_msg(4501), nullptr);
  EXPECT_EQ(commands.alerts.back().message, "lookup_msg():  Unknown code 4501.");
  // The trailing 17 fills the %d of the message, and the row's severity 2 selects the alert kind.
  skel_alert_msg("detail", 4502, 17);
  EXPECT_EQ(commands.alerts.back().message, "Spot 17 not found.");
  EXPECT_EQ(commands.alerts.back().kind, ALERT_ALERT);
  EXPECT_EQ(commands.alerts.back().detail, "detail");
  const int kinds[][2] = {{0, ALERT_MESSAGE}, {1, ALERT_INFO}, {2, ALERT_ALERT}, {3, ALERT_ERROR}, {4, ALERT_FATAL}};
  for (const auto& k : kinds) EXPECT_EQ(msg_alert_kind(k[0]), k[1]);
}

// Milliseconds since the previous progress call, not since the start.
long g_fake_elapsed = 0;
long fake_clock() { return g_fake_elapsed; }

TEST_F(MessageLine, ProgressTexts) {
  skel_progress_set_clock(fake_clock);
  EXPECT_EQ(skel_progress_msg("Detection", 0, 0.1f, 10), 1);
  EXPECT_EQ(text(), "Detection is 0% complete.");
  struct Case {
    int n;
    float x;
    long ms;
    const char* text;
  } cases[] = {
      {5, 0.1f, 10000, "Detection is 50% complete.  Done in 10 seconds."},
      {1, 0.5f, 0, "Detection is 50% complete.  Done in 10 seconds."},
      {1, 0.5f, 3715000, "Detection is 50% complete.  Done in 1 hour 2 minutes 5 seconds."},
      {1, 1.0f, 5000, "Detection is 100% complete.  Done in 1 second."},
  };
  // The times add up over the cases, and the time left is total x (1 - done) / done. The third
  // case has 10 + 0 + 3715 = 3725 seconds at 50%, so 3725 remain: 1 hour 2 minutes 5 seconds. At
  // 100% nothing remains, but the text still says 1 second.
  for (const Case& c : cases) {
    g_fake_elapsed = c.ms;
    skel_progress_msg("Detection", c.n, c.x, 10);
    EXPECT_EQ(text(), c.text) << c.ms;
  }
  // 5 steps of 0.1 of 10 units: report next at 6 x 10 x 0.1.
  g_fake_elapsed = 0;
  EXPECT_EQ(skel_progress_msg("Detection", 5, 0.1f, 10), 6);
}

}  // namespace
