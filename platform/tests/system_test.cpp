// Message boxes, the error box, the clipboard and the beep.
#include <gtest/gtest.h>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/debug_output.h"
#include "platform/headless.h"
#include "platform/message_queue.h"
#include "platform/png_writer.h"
#include "platform/system.h"
#include "platform/window.h"

using namespace plat;

namespace {

class System : public ::testing::Test {
 protected:
  void SetUp() override { headless::install({800, 600}); }
  void TearDown() override { headless::install(); }
};

TEST_F(System, UnscriptedBoxesAreRecordedAndTakeTheirDefault) {
  EXPECT_EQ(messageBox(nullptr, "Save changes?", "Gel", mb::YesNoCancel | mb::IconQuestion), answer::Yes);
  EXPECT_EQ(messageBox(nullptr, "x", "Gel", mb::YesNoCancel | mb::DefaultButton3), answer::Cancel);
  headless::answerNextMessageBox(answer::No);
  EXPECT_EQ(messageBox(nullptr, "Save changes?", "Gel", mb::YesNoCancel), answer::No);
  ASSERT_EQ(headless::messageBoxes().size(), 3u);
  EXPECT_EQ(headless::messageBoxes()[2].text, "Save changes?");
  EXPECT_EQ(headless::messageBoxes()[2].answer, answer::No);
}

TEST_F(System, ErrorBoxBecomesTheLayersMessageBox) {
  clearErrorBoxes();
  errorBox("The program", "Unable to allocate 12 MB");
  ASSERT_EQ(errorBoxes().size(), 1u);
  ASSERT_EQ(headless::messageBoxes().size(), 1u);
  EXPECT_EQ(headless::messageBoxes()[0].caption, "The program");
  EXPECT_EQ(headless::messageBoxes()[0].text, "Unable to allocate 12 MB");
  EXPECT_TRUE(headless::messageBoxes()[0].flags & mb::IconError);
  clearErrorBoxes();
}

TEST_F(System, InteractiveBoxIsAModalWindowAnsweredByInput) {
  headless::setMessageBoxesInteractive(true);
  WindowSpec s;
  s.title = "Main";
  s.style = style::Overlapped;
  s.outer = {0, 0, 600, 400};
  Window* main = createWindow(s);
  showWindow(main, ShowCmd::Show);
  headless::call([&] {
    Window* box = activeWindow();
    ASSERT_NE(box, main);
    EXPECT_EQ(title(box), "Question");
    EXPECT_EQ(ownerWindow(box), main);
    EXPECT_FALSE(isEnabled(main));
    if (const char* keep = std::getenv("GELVARA_KEEP_BOX_PNG")) writePng(keep, headless::screenPixels());
    headless::key(vk::Tab);  // from Yes to No
    headless::call([box] {
      // Clicking the (disabled) owner does nothing; the box still waits.
      headless::click(clientToScreen(box, {-50, -50}));
      headless::key(vk::Return);
    });
  });
  EXPECT_EQ(messageBox(main, "Two lines\nof text", "Question", mb::YesNo | mb::IconWarning), answer::No);
  EXPECT_TRUE(isEnabled(main));
  EXPECT_EQ(activeWindow(), main);
  // A click on a button answers too; Escape gives Cancel where there is one.
  headless::call([] {
    Window* box = activeWindow();
    Rect c = clientRect(box);
    Point ok = clientToScreen(box, {c.width() / 2 - 40, c.bottom - 20});
    headless::click(ok);
  });
  EXPECT_EQ(messageBox(main, "Retry?", "Q", mb::OkCancel), answer::Ok);
  headless::call([] { headless::key(vk::Escape); });
  EXPECT_EQ(messageBox(main, "Retry?", "Q", mb::OkCancel), answer::Cancel);
  headless::call([] { headless::key('R'); });
  EXPECT_EQ(messageBox(main, "Retry?", "Q", mb::AbortRetryIgnore), answer::Retry);
  // No answer ever comes: the test fails with the box in the dump.
  try {
    messageBox(main, "Nobody answers", "Lonely", mb::Ok);
    FAIL() << "returned";
  } catch (const headless::StarvationError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Lonely\""), std::string::npos);
  }
}

TEST_F(System, ClipboardHoldsCp1252TextAsUtf8) {
  setClipboardText("Spot \x80 12 \xE9");
  EXPECT_EQ(clipboardText(), "Spot \x80 12 \xE9");
  EXPECT_EQ(backend().clipboard(), "Spot \xE2\x82\xAC 12 \xC3\xA9");
  // Infinity is not in cp1252, and a lone 0xFF is no UTF-8: both come in as
  // their escapes and go out again as they came.
  backend().setClipboard("\xE2\x88\x9E and \xC3\xBC and \xFF");
  EXPECT_EQ(clipboardText(), "[U+221E] and \xFC and [0xFF]");
  setClipboardText(clipboardText());
  EXPECT_EQ(backend().clipboard(), "\xE2\x88\x9E and \xC3\xBC and \xFF");
  EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(std::string("\x93quoted\x94"))), "\x93quoted\x94");
}

TEST_F(System, BeepsAreCounted) {
  beep();
  beep();
  EXPECT_EQ(headless::beepCount(), 2);
}

}  // namespace
