// The report viewer over a client of a fixed number of pages: the keys and
// buttons that page through it, the page field's refusals, printing the
// page shown and a range clamped to the report, and a close the client
// refuses.
#include "overlays/report_viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window.h"
#include "reports/tests/report_fixture.h"
#include "testing/panel_run.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_elements.h"
#include "window/windows/panel_event.h"

namespace {

// A report of `pages` pages that records which pages it drew where.
struct PagedClient {
  int pages = 7;
  // Zero lets the viewer go. Any other value refuses the close, and rpv_delete hands that value
  // back to its caller.
  int close_answer = 0;
  int closes = 0;
  std::vector<int> printed, shown;

  static int paginate(Gvrwin*, vgc*, void* data) { return static_cast<PagedClient*>(data)->pages; }
  // Sorts each drawn page by the kind of its graphics context: both printer kinds go to printed,
  // anything else to shown, so printing and screen drawing can be checked apart.
  static void draw(Gvrwin*, vgc* g, void* data, int page) {
    auto* c = static_cast<PagedClient*>(data);
    (g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB ? c->printed : c->shown).push_back(page);
  }
  static int close(void* data) {
    auto* c = static_cast<PagedClient*>(data);
    ++c->closes;
    return c->close_answer;
  }
  // The descriptor carries a bare pointer to this client, which the static callbacks cast back, so
  // the client must outlive the viewer. No export callback is set here.
  ReportViewerDesc desc() {
    ReportViewerDesc d;
    d.client_data = this;
    d.paginate = paginate;
    d.draw_page = draw;
    d.close = close;
    d.print_name = "paged report";
    d.width = 500;
    return d;
  }
};

class Viewer : public rtest::ReportTest {
 protected:
  // Also runs after a failed assertion, perhaps with close_answer still refusing, so the answer
  // goes back to 0 before the delete. A test that has deleted the viewer itself must null the
  // pointer first.
  void TearDown() override {
    if (viewer) {
      client.close_answer = 0;
      rpv_delete(viewer);
    }
    ReportTest::TearDown();
  }
  void open() {
    viewer = rpv_show_report(client.desc());
    ASSERT_NE(viewer, nullptr);
    settle();
  }
  // Calls the key handler directly and returns its answer, so a test can tell a consumed key from
  // one passed on.
  int key(uint32_t keysym) {
    PanelEvent e{};
    e.type = PE_KEY_PRESS;
    e.keysym = keysym;
    e.window = viewer->mGraphicsWindow();
    return viewer->mOnGraphicsKey(&e);
  }
  // Writes into the field's own buffer, then delivers the Return event that makes the viewer act
  // on the text.
  void type(const char* text) {
    pel* e = viewer->mGetRecord()->mFindPel(RPV_ID_PAGE);
    ASSERT_TRUE(e && e->text_address);
    std::strcpy(e->text_address, text);
    ptest::deliver(viewer->mGetRecord(), CE_TEXT_RETURN, RPV_ID_PAGE);
  }

  PagedClient client;
  ReportViewer* viewer = nullptr;
};

TEST_F(Viewer, KeysAndButtonsPageThroughTheReport) {
  open();
  EXPECT_EQ(viewer->mPageCount(), 7);
  EXPECT_EQ(viewer->mCurrentPage(), 1);
  EXPECT_FALSE(viewer->mIsEnabled(RPV_ID_FIRST));
  EXPECT_FALSE(viewer->mIsEnabled(RPV_ID_PREVIOUS));
  EXPECT_TRUE(viewer->mIsEnabled(RPV_ID_NEXT));
  struct Step {
    uint32_t keysym;
    int page;
  };
  // The steps build on each other: from page 1 they go to 2, 1, 7, 7, 1 and 1, so their order
  // matters.
  for (const Step& s : {Step{0xff56, 2} /* Page Down */, Step{0xff08, 1} /* BackSpace */, Step{0xff57, 7} /* End */,
                        Step{0x20, 7} /* space, not past the last */, Step{0xff50, 1} /* Home */,
                        Step{0xff55, 1} /* Page Up, not below the first */}) {
    EXPECT_EQ(key(s.keysym), HANDLER_STOP) << std::hex << s.keysym;
    EXPECT_EQ(viewer->mCurrentPage(), s.page) << std::hex << s.keysym;
  }
  EXPECT_EQ(key('a'), HANDLER_GO_ON);
  ptest::deliver(viewer->mGetRecord(), CE_ACTION, RPV_ID_LAST);
  EXPECT_EQ(viewer->mCurrentPage(), 7);
  EXPECT_FALSE(viewer->mIsEnabled(RPV_ID_NEXT));
  EXPECT_FALSE(viewer->mIsEnabled(RPV_ID_LAST));
  EXPECT_STREQ(viewer->mGetRecord()->mFindPel(RPV_ID_PAGE)->text_address, "7");
  ptest::deliver(viewer->mGetRecord(), CE_ACTION, RPV_ID_PREVIOUS);
  EXPECT_EQ(viewer->mCurrentPage(), 6);
  // Lets the pending redraw happen before the drawn pages are looked at.
  settle();
  ASSERT_FALSE(client.shown.empty());
  EXPECT_EQ(client.shown.back(), 6) << "the window draws the current page";

  type("3");
  EXPECT_EQ(viewer->mCurrentPage(), 3);
  // Page 9 of 7 raises the alert and leaves page 3 current.
  type("9");
  EXPECT_EQ(viewer->mCurrentPage(), 3);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "The report includes pages 1 to 7.");
  // Every refresh shows page 1 again.
  EXPECT_EQ(rpv_refresh(viewer, &client, false), 7);
  EXPECT_EQ(viewer->mCurrentPage(), 1);
}

TEST_F(Viewer, AOnePageReportRefusesPageTwo) {
  // Set before open, since the client is asked for its page count when the report is shown.
  client.pages = 1;
  open();
  // The graphics area: the descriptor's width, at most the screen's less
  // 10, and 4/5 of the screen's height.
  const plat::Size screen = plat::screenSize();
  EXPECT_EQ(viewer->mGraphicsWidth(), 500);
  EXPECT_EQ(viewer->mGraphicsHeight(), screen.height * 4 / 5);
  ReportViewerDesc wide = client.desc();
  wide.width = screen.width;
  EXPECT_EQ(ReportViewer(wide).mGraphicsWidth(), screen.width - 10);
  type("2");
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "The report has only one page.");
  EXPECT_FALSE(viewer->mIsEnabled(RPV_ID_NEXT));
  EXPECT_FALSE(viewer->mIsEnabled(RPV_ID_FIRST));
  EXPECT_EQ(viewer->mGetRecord()->mFindPel(RPV_ID_EXPORT), nullptr) << "no export callback, no button";
}

TEST_F(Viewer, PrintsThePageShownAndARangeClampedToTheReport) {
  open();
  dialogs.pdf = dir.path("viewer.pdf");
  // Moves to page 2, so that printing the current page can't be mistaken for printing the first.
  key(0xff56);
  EXPECT_EQ(viewer->mPrint(false), 1);
  EXPECT_EQ(client.printed, std::vector<int>{2});
  client.printed.clear();
  dialogs.all = false;
  // The range 0 to 99 is cut to 1 to 7, hence seven pages printed.
  dialogs.from = 0;
  dialogs.to = 99;
  EXPECT_EQ(viewer->mPrint(true), 7);
  EXPECT_EQ(client.printed, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(viewer->mCurrentPage(), 1) << "paginated again for the screen";
}

TEST_F(Viewer, AClientThatRefusesTheCloseKeepsTheViewer) {
  open();
  client.close_answer = 5;
  EXPECT_EQ(rpv_delete(viewer), 5);
  EXPECT_TRUE(panel_is_open(viewer->mGetRecord()));
  client.close_answer = 0;
  EXPECT_EQ(rpv_delete(viewer), 0);
  // Keeps TearDown from deleting the viewer a second time.
  viewer = nullptr;
  // The refused close and the accepted one each asked the client once.
  EXPECT_EQ(client.closes, 2);
}

}  // namespace
