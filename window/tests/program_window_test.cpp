// The program window along the top of the screen, secondary windows raised
// by a click, the end of the session, and the closing of every window.
#include <gtest/gtest.h>

#include "testing/window_fixture.h"
#include "window/windows/program_window.h"
#include "window/windows/window_types.h"

namespace {

// Rows 571 to 600 inclusive make a strip 30 pixels high; y grows upwards, so 600 is its upper
// edge. The right edge keeps no fixed distance from the screen's: 790 on a width of 800, but 720
// on 640, past the screen.
TEST(ProgramWindowBox, AStripAlongTheTopOfTheScreen) {
  Imgbox b = skel_main_window_box(800, 600);
  EXPECT_EQ(b.first.x, 0);
  EXPECT_EQ(b.first.y, 571);
  EXPECT_EQ(b.last.x, 790);
  EXPECT_EQ(b.last.y, 600);
  EXPECT_EQ(skel_main_window_box(640, 480).last.x, 720);
}

class ProgramWindow : public WindowTest {
 protected:
  // Windows made while the program window exists are owned by it: they go
  // before it does.
  void TearDown() override {
    // Deletes from the back of the list, then empties it so that the base TearDown meets no
    // deleted pointers.
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) delete *it;
    owned_.clear();
    skel_close_windows();
    WindowTest::TearDown();
  }
};

int g_closes = 0;
int quit_on_close(PanelEvent* e, HandlerEntry*) {
  if (e->type == PE_CLOSE) {
    ++g_closes;
    skel_quit();
  }
  return 0;
}
int keep_on_close(PanelEvent* e, HandlerEntry*) {
  if (e->type == PE_CLOSE) ++g_closes;
  return 0;
}

TEST_F(ProgramWindow, MainWindowWithItsHeader) {
  ASSERT_EQ(skel_create_main_window(nullptr), 0);
  Gvrwin* main = skel_program_window();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(gfx_main_window(), main->win);
  EXPECT_EQ(main->mType(), WT_PROGRAM);
  EXPECT_EQ(plat::title(main->win->handle), "Gelvara");
  Gvrwin* header = skel_header_window();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->mType(), WT_HEADER);
  EXPECT_EQ(header->mParent(), main);
  EXPECT_EQ(header->win->box.last.y, main->win->height - 1);
  EXPECT_EQ(header->win->height, 30);
  // The width of 640 is taken as given, but the height of 0 is not: the default client height must
  // still come out positive.
  Imgres size{640, 0};
  skel_close_windows();
  ASSERT_EQ(skel_create_main_window(&size), 0);
  EXPECT_EQ(skel_default_client_size().x, 640);
  EXPECT_GT(skel_default_client_size().y, 0);
}

TEST_F(ProgramWindow, SessionEndsOnlyWhenTheCloseRequestQuits) {
  skel_create_main_window(nullptr);
  // This handler counts the close without calling skel_quit, so the session query is answered 0
  // and the program goes on.
  skel_program_window()->mPushEventHandler(keep_on_close, nullptr, 0);
  g_closes = 0;
  plat::Msg q;
  q.id = plat::MsgId::QueryEndSession;
  EXPECT_EQ(plat::send(gfx_main_window()->handle, q), 0);
  EXPECT_EQ(g_closes, 1);
  // Pushed after the counting handler, this one calls skel_quit during the query, which turns the
  // answer into 1 and the quit state into -2.
  skel_program_window()->mPushEventHandler(quit_on_close, nullptr, 0);
  EXPECT_EQ(plat::send(gfx_main_window()->handle, q), 1);
  EXPECT_EQ(gfx_quit_state(), -2);
  PanelEvent e;
  EXPECT_EQ(skel_next_event(nullptr, &e, 0), -2);  // every wait returns at once now
}

int g_presses = 0;
int count_presses(PanelEvent* e, HandlerEntry*) {
  if (e->type == PE_BUTTON_PRESS) ++g_presses;
  return 0;
}

TEST_F(ProgramWindow, APressInASecondaryWindowRaisesIt) {
  skel_create_main_window(nullptr);
  Gvrwin* first = window(100, 100, 299, 299);
  Gvrwin* second = window(200, 200, 399, 399);
  first->mPushEventHandler(count_presses, nullptr, 0);
  ASSERT_EQ(plat::topLevelWindows().front(), second->win->handle);
  g_presses = 0;
  // Ten pixels in from the first window's left edge is x 110, clear of the overlap that starts at
  // x 200, so the click reaches it although the second window is in front.
  plat::headless::click(screen_point(first, 10, 10));
  settle();
  EXPECT_EQ(g_presses, 1);
  EXPECT_EQ(plat::topLevelWindows().front(), first->win->handle);
  EXPECT_EQ(gfx_focus_window(), first->win);
}

TEST_F(ProgramWindow, ClosingTheWindowsTakesDocumentsGroupsAndTheProgramWindow) {
  skel_create_main_window(nullptr);
  gvrwin_new_document("A", nullptr);
  gvrwin_new_document("B", nullptr);
  EXPECT_EQ(gfx_window_groups().size(), 2u);
  // The documents are not in owned_, so this call has to remove them. TearDown calls it again with
  // nothing left to close.
  skel_close_windows();
  EXPECT_EQ(gfx_registered_count(), 0);
  EXPECT_TRUE(gfx_window_groups().empty());
  EXPECT_EQ(skel_program_window(), nullptr);
  EXPECT_EQ(gfx_main_window(), nullptr);
  EXPECT_EQ(gfx_root_window(), nullptr);
}

}  // namespace
