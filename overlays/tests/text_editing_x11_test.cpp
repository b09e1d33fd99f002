// A panel's text editor as a user meets it under a window manager: the
// rich-edit control over the element's window takes a click and typing from
// the X server, and the panel hands the typed text back to its caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlays/text_editing.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "platform/geometry.h"
#include "platform/window.h"
#include "testing/xvfb.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "testing/panel_x11_fixture.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

// How long the server and the program may take to pass the typing on.
constexpr int kTypingWaitMs = 5000;
constexpr int kServeStepMs = 100;

class NotesPanel : public CPanel {
 public:
  std::string notes = "Gel 4";
  void mBuildControls() override {
    PanelBuilder b(this);
    b.mAddTextEditor(1, ROW_NEW, &notes, 4, 30);
  }
};

TEST_F(X11Test, APanelsTextEditorTakesTheUsersClickAndTyping) {
  GV_SKIP_WITHOUT_X11();
  if (!gvtest::haveProgram("xdotool")) GTEST_SKIP() << "xdotool is missing";
  text_editing_install_services();
  NotesPanel panel;
  panel.mShow(PNL_OPEN_MODELESS);
  serve(500);
  pnl* record = panel.mGetRecord();
  pel* e = pnl_find(record, 1);
  ASSERT_TRUE(e && e->embedded && e->embedded->win);
  std::vector<plat::Window*> controls = plat::childWindows(e->embedded->win->handle);
  ASSERT_EQ(controls.size(), 1u);
  // The far right of the first line puts the caret after "Gel 4".
  plat::Rect box = plat::clientScreenRect(controls.front());
  const std::string display = xvfb.display();
  gvtest::runTool({"xdotool", "mousemove", std::to_string(box.right - 8), std::to_string(box.top + 6), "click", "1"},
                  display);
  serve(300);
  gvtest::runTool({"xdotool", "type", "--delay", "30", " lane 2"}, display);
  const std::string wanted = "Gel 4 lane 2";
  for (int waited = 0; waited < kTypingWaitMs && panel.notes != wanted; waited += kServeStepMs) {
    serve(kServeStepMs);
    panel_fetch_editor_texts(record);
  }
  EXPECT_EQ(panel.notes, wanted);
  screenshot("text_editor_x11");
  panel.mClose();
  texteditor_set_factory(nullptr);
}

}  // namespace
