// Edit mode on a private Xvfb: a program window holds the edit control, a
// user types into it through XTest (keys, shift selection, Return, cut and
// paste on the display's clipboard, a mouse drag) while the program formats
// the selection, and the runs read back are the ones the user made.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/geometry.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "platform/x11_backend.h"
#include "richtext/rich_text.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"
#include "testing/rich_text_runs.h"
#include "testing/x11_driver.h"
#include "testing/xvfb.h"

namespace {

using edittest::describe;
using edittest::stringOf;
using edittest::Style;

constexpr int kScreenW = 800, kScreenH = 600;
// How long the program may take to see what the user did.
constexpr int kServeMs = 3000;

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!xvfb.start(kScreenW, kScreenH, &why)) GTEST_SKIP() << "Xvfb cannot start: " << why;
    driver = std::make_unique<gvtest::X11Driver>(xvfb.display());
    if (!driver->ok()) GTEST_SKIP() << "no XTest on the server: " << driver->why();
    plat::installBackend(std::make_unique<plat::X11Backend>(xvfb.display()));
    plat::resetDesktop();
  }
  void TearDown() override {
    plat::resetDesktop();
    plat::headless::install();
    driver.reset();
  }

  // Serves the program's queue until done() holds (false when it never did).
  bool serveUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServeMs);
    for (;;) {
      plat::Msg m;
      while (plat::peekMessage(m, true)) {
        plat::translate(m);
        plat::dispatch(m);
      }
      dynamic_cast<plat::X11Backend&>(plat::backend()).flush();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  gvtest::Xvfb xvfb;
  std::unique_ptr<gvtest::X11Driver> driver;
};

std::string textOf(const CRichText& rt) {
  std::string t(std::size_t(rt.GetTextStringLength()) + 1, '\0');
  t.resize(std::size_t(rt.GetTextString(t.data(), int(t.size()))));
  return t;
}

TEST_F(X11Test, TypingSelectingFormattingAndPastingReadBackAsTheUsersRuns) {
  const Style bold{"Arial", 12, true, false, false, CRichTextCharFormat::EScriptType::Normal, 0x0000FF};
  const Style italic{"Times New Roman", 14, false, true, false, CRichTextCharFormat::EScriptType::Normal, 0x008000};
  Style boldItalic = italic;
  boldItalic.bold = true;

  plat::WindowSpec request;
  request.title = "Rich text";
  request.style = plat::style::Overlapped;
  request.outer = {100, 80, 600, 400};
  request.proc = plat::defaultProc;
  plat::Window* main = plat::createWindow(request);
  ASSERT_NE(main, nullptr);
  plat::showWindow(main, plat::ShowCmd::Show);

  CRichText rt;
  rt.SetTextString(stringOf({{"ab", bold}, {"cd", italic}}, 900, CRichTextStr::EAlignment::Centre));
  ASSERT_TRUE(rt.EnterEditMode(main, RECT{10, 10, 410, 210}));
  ASSERT_EQ(plat::childWindows(main).size(), 1u);
  plat::Window* ctrl = plat::childWindows(main).front();
  plat::Rect box = plat::clientScreenRect(ctrl);
  auto selection = [&] {
    long s = -1, e = -1;
    rt.GetSelection(&s, &e);
    return std::to_string(s) + ".." + std::to_string(e);
  };
  auto shows = [&](const std::string& text, const std::string& sel) {
    return serveUntil([&] { return textOf(rt) == text && selection() == sel; });
  };
  ASSERT_TRUE(serveUntil([&] { return plat::isVisible(ctrl); }));

  // A click in the control, then typing at the end of the text: the typed
  // characters take the italic run's format.
  driver->click(box.left + 20, box.top + 8);
  driver->key("ctrl+End");
  driver->type("xy");
  ASSERT_TRUE(shows("abcdxy", "6..6")) << textOf(rt) << " " << selection();
  driver->key("shift+Left");
  driver->key("shift+Left");
  ASSERT_TRUE(shows("abcdxy", "4..6")) << selection();

  // The program's buttons: bold, superscript, then undo of the superscript.
  rt.SetStyleBold(true);
  rt.SetScriptStyle(CRichText::EScriptType::Superscript);
  CHARFORMAT cf;
  rt.GetSelectionCharFormat(cf);
  EXPECT_EQ(cf.offset, CRichText::kScriptOffsetTwips);
  rt.OnEditUndo();
  rt.GetSelectionCharFormat(cf);
  EXPECT_EQ(cf.offset, 0);
  EXPECT_EQ(cf.effects & CHARFORMAT::kEffectBold, CHARFORMAT::kEffectBold);

  // Return after the selection is one line-break character.
  driver->key("Right");
  driver->key("Return");
  ASSERT_TRUE(shows("abcdxy\n", "7..7")) << textOf(rt);

  // Cut the first character and paste it at the end: plain text, which
  // takes the format before it.
  driver->key("ctrl+Home");
  driver->key("shift+Right");
  ASSERT_TRUE(shows("abcdxy\n", "0..1"));
  driver->key("ctrl+x");
  ASSERT_TRUE(shows("bcdxy\n", "0..0"));
  driver->key("ctrl+End");
  driver->key("ctrl+v");
  ASSERT_TRUE(shows("bcdxy\na", "7..7")) << textOf(rt);

  // A drag across the first line selects it up to its line break.
  driver->drag(box.left + 1, box.top + 8, box.right - 10, box.top + 8);
  EXPECT_TRUE(shows("bcdxy\na", "0..5")) << selection();

  rt.ExitEditMode();
  EXPECT_TRUE(plat::childWindows(main).empty());
  CRichTextStr want = stringOf({{"b", bold}, {"cd", italic}, {"xy\na", boldItalic}}, 900,
                               CRichTextStr::EAlignment::Centre);
  EXPECT_EQ(rt.GetRichTextStr(), want) << describe(rt.GetRichTextStr()) << "wanted\n" << describe(want);
}

}  // namespace
