// The document-window tools: the records and the palette's controls, the
// strip laid out along the document's top edge, switching tools on and off
// from the palette and from commands, restoring what a rebuilt layout lost
// and the tools kept across the sub-window panel's rebuild.
#include "overlays/document_window_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "overlays/overlay_tools.h"
#include "overlays/overlays_install.h"
#include "platform/headless.h"
#include "shell/mouse_buttons.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/skmenu/skmenu.h"
#include "testing/panel_fixture.h"
#include "viewing/configure_subwindows.h"
#include "viewing/subwindow_experiment.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

constexpr int32_t kTool = 9101, kToolProps = 9102, kOtherTool = 9103, kMouseTool = 9104, kPlainCommand = 9105,
                  kFailingTool = 9106, kCloseCommand = 9107;

// A window tool: puts its mark on every window of the command's group.
int g_tool_runs = 0;
int g_props_runs = 0;
int test_tool_command(CommandRecord* r) {
  ++g_tool_runs;
  WindowGroup* g = r->group;
  if (!g && r->window) g = r->window->mGetDocumentWindow() ? r->window->mGetDocumentWindow()->mGetGroup() : nullptr;
  for (int i = 0; g && i < g->mCount(); ++i)
    g->mMember(i)->mInstallEventHandler(new CSkelEventHandler(nullptr, r->code), true, nullptr, nullptr);
  return 0;
}
int test_props_command(CommandRecord*) { return ++g_props_runs, 0; }
// A tool with nothing to show on these windows.
int test_failing_tool(CommandRecord*) { return -1; }
// Closes the command's document.
int test_close_command(CommandRecord* r) {
  Gvrwin* doc = r->window ? r->window->mGetDocumentWindow() : nullptr;
  if (doc) gfx_close_window(doc, false);
  return 0;
}

struct Alerts : CommandServices {
  std::vector<std::string> texts;
  void mAlert(int, const char* message, const char*, Gvrwin*) override { texts.push_back(message ? message : ""); }
};

// Stands for a shown item in a slot: the tools count only windows showing
// something.
char g_shown_item;

class DocToolsTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    app_set_commands(&alerts);
    g_tool_runs = g_props_runs = 0;
    static FunctionTableEntry rows[] = {{kTool, &test_tool_command, 0, 0, 0},
                                        {kOtherTool, &test_tool_command, 0, 0, 0},
                                        {kToolProps, &test_props_command, 0, 0, 0},
                                        {kPlainCommand, &test_props_command, 0, 0, 0},
                                        {DOC_TOOL_CMD_HIDE_OVERLAYS, &test_props_command, 0, 0, 0},
                                        {kFailingTool, &test_failing_tool, 0, 0, 0},
                                        {kCloseCommand, &test_close_command, 0, 0, 0},
                                        {kMouseTool, &test_props_command, 0, 0, 0}};
    fun_table_register(rows, 8);
    document_tool_set_services(&overlays_document_tool_services());
  }
  void TearDown() override {
    // The stand-in items are nobody's to give back.
    for (Gvrwin* doc : gfx_window_list(false))
      for (int i = 0; doc->group && i < doc->group->mCount(); ++i) doc->group->mMember(i)->slots[0].item = nullptr;
    gfx_close_all_windows();
    document_tool_set_services(nullptr);
    app_set_commands(nullptr);
    PanelTest::TearDown();
  }
  // A document of two tiles, each showing an item.
  Gvrwin* document() {
    Gvrwin* doc = gvrwin_new_document("Gel", nullptr);
    doc->group->mRetile(1, 2);
    show_items(doc);
    return doc;
  }
  void show_items(Gvrwin* doc) {
    for (int i = 0; i < doc->group->mCount(); ++i) {
      Gvrwin* w = doc->group->mMember(i);
      w->slots[0].item = reinterpret_cast<Wsitem*>(&g_shown_item);
    }
  }
  static CDocumentWindowToolVec tool_set() {
    CDocumentWindowToolVec v;
    v.tools = {{DOC_TOOL_WINDOW, kTool, kToolProps},
               {DOC_TOOL_WINDOW, kFailingTool, 0},
               {DOC_TOOL_MOUSE, kMouseTool, 0},
               {DOC_TOOL_COMMAND, kPlainCommand, 0},
               {DOC_TOOL_SEPARATOR, 0, 0},
               {DOC_TOOL_RESTORE, 0, 0},
               {DOC_TOOL_CLEAR, 0, 0}};
    return v;
  }
  static int marked(Gvrwin* doc, int32_t code) {
    int n = 0;
    for (int i = 0; i < doc->group->mCount(); ++i)
      if (doc->group->mMember(i)->mFindEventHandlerObject(nullptr, code)) ++n;
    return n;
  }
  static void press(CDocumentWindowToolPalette* p, int32_t ident, bool on) {
    p->mSetChecked(ident, on);
    ControlEvent e{};
    e.ident = ident;
    PlacementDesc at{};
    at.mClear();
    p->mOnControlEvent(e, at);
  }
  static int run(int32_t code, Gvrwin* w, int32_t origin) {
    return fun_exec_cmd(code, w, nullptr, origin, nullptr, nullptr);
  }
  Alerts alerts;
};

TEST_F(DocToolsTest, RecordsStartOffAndAnIndexOutOfRangeThrows) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolManager* m = doc_tool_manager(doc);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->mCount(), 7);
  EXPECT_TRUE(doc->mHasDocumentTools());
  for (const CDocumentWindowTool& r : m->mRecords()) EXPECT_FALSE(r.active);
  EXPECT_TRUE(m->mClearPossible());
  EXPECT_FALSE(m->mRestorePossible());
  EXPECT_THROW(m->mRecord(7), CTLException);
  EXPECT_THROW(m->mSetActive(-1, true), CTLException);
  CDocumentWindowToolVec out;
  EXPECT_EQ(doc->mGetDocumentTools(&out), 7);
  EXPECT_EQ(out.tools[0].properties_code, kToolProps);
  // Without a manager there is nothing to give.
  Gvrwin* plain = window(10, 10, 200, 200);
  CDocumentWindowToolVec none;
  EXPECT_EQ(plain->mGetDocumentTools(&none), 0);
  EXPECT_FALSE(plain->mHasDocumentTools());
  EXPECT_EQ(plain->mActivateDocumentTools(), 0);
}

TEST_F(DocToolsTest, ThePalettesControlsAreTwoIdentsPerRecord) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolPalette* p = doc_tool_manager(doc)->mPalette();
  ASSERT_TRUE(p->mBuilt());
  pnl* record = p->mGetRecord();
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(panel_find_pel(record, 100 + 2 * i), nullptr);
    // Only the window tool with a properties code has its second button.
    EXPECT_EQ(panel_find_pel(record, 100 + 2 * i + 1) != nullptr, i == 0);
  }
  EXPECT_STREQ(panel_find_pel(record, 110)->message, "Restore selected overlays");
  EXPECT_STREQ(panel_find_pel(record, 112)->message, "Clear all overlays");
  EXPECT_STREQ(panel_find_pel(record, 101)->message, "Properties");
  EXPECT_EQ(panel_find_pel(record, 100)->code[0], kTool);
  EXPECT_EQ(panel_find_pel(record, 110)->image[0], 161);
  EXPECT_EQ(panel_find_pel(record, 112)->image[0], 131);
}

TEST_F(DocToolsTest, TheStripTakesTheTopOfTheAreaOnlyWhenThereAreTools) {
  Gvrwin* doc = document();
  const Imgbox area{{0, 0}, {doc->win->width - 1, doc->win->height - 1}};
  // A new document starts with the gel tools; without records the strip
  // goes and the content takes the whole area.
  ASSERT_TRUE(doc->mHasDocumentTools());
  EXPECT_EQ(doc_tool_manager(doc)->mRecord(0).function_code, 3502);
  doc->mSetDocumentTools(CDocumentWindowToolVec{}, false);
  const Imgbox whole = doc->mLayoutToolStrip(area);
  EXPECT_EQ(doc->group->base->win->height, doc->win->height);
  EXPECT_EQ(whole.last.y, area.last.y);
  EXPECT_EQ(doc_tool_manager(doc)->mStrip(), nullptr);

  doc->mSetDocumentTools(tool_set(), false);
  Gvrwin* strip = doc_tool_manager(doc)->mStrip();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->mType(), WT_DOC_TOOL_BASE);
  const Imgbox rest = doc->mLayoutToolStrip(area);
  const int strip_height = area.last.y - rest.last.y;
  EXPECT_GT(strip_height, 0);
  EXPECT_EQ(rest.first.y, 0);
  EXPECT_EQ(strip->win->height, strip_height);
  EXPECT_EQ(strip->win->width, doc->win->width);
  // The content's base keeps the rest.
  EXPECT_EQ(doc->group->base->win->height, rest.last.y + 1);
  // A tile's document window is the document, also through the strip.
  EXPECT_EQ(doc->group->mMember(1)->mGetDocumentWindow(), doc);
  // The palette is shown inside the strip.
  pnl* palette = doc_tool_manager(doc)->mPalette()->mGetRecord();
  ASSERT_NE(palette->window, nullptr);
  EXPECT_EQ(palette->window->mParent(), strip);

  // A bigger document: the strip moves to the new top, the content grows
  // below it.
  doc->mSetSize(doc->win->width + 40, doc->win->height + 60, true);
  settle();
  EXPECT_EQ(strip->win->screen_box.last.y, doc->win->screen_box.last.y);
  EXPECT_EQ(strip->win->width, doc->win->width);
  EXPECT_EQ(doc->group->base->win->height, doc->win->height - strip_height);
}

// The palette lies inside the strip and its buttons show there: a strip
// of nothing but its ground colour is what the user would see otherwise.
TEST_F(DocToolsTest, TheStripShowsThePalettesButtons) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolManager* m = doc_tool_manager(doc);
  Gvrwin* strip = m->mStrip();
  ASSERT_NE(strip, nullptr);
  pnl* palette = m->mPalette()->mGetRecord();
  ASSERT_NE(palette->window, nullptr);
  for (int grow : {0, 50}) {
    SCOPED_TRACE(grow);
    if (grow) doc->mSetSize(doc->win->width + grow, doc->win->height + grow, true);
    settle();
    const Imgbox& s = strip->win->screen_box;
    const Imgbox& p = palette->window->win->screen_box;
    EXPECT_EQ(p.first.x, s.first.x);
    EXPECT_EQ(p.last.y, s.last.y);
    EXPECT_LE(p.last.x, s.last.x);
    EXPECT_GE(p.first.y, s.first.y);
    // Nothing of the content lies under the strip.
    for (int i = 0; i < doc->group->mCount(); ++i)
      EXPECT_LT(doc->group->mMember(i)->win->screen_box.last.y, s.first.y) << "tile " << i;
    // What a tile shows is fitted to its drawing size: its own.
    for (int i = 0; i < doc->group->mCount(); ++i)
      EXPECT_EQ(doc->group->mMember(i)->gc->pixel_height, doc->group->mMember(i)->win->height) << "tile " << i;

    const plat::Surface client = plat::headless::windowPixels(doc->win->handle);
    const int strip_rows = strip->win->height;
    ASSERT_GT(strip_rows, 4);
    ASSERT_GE(client.height(), strip_rows);
    // The strip is wider than its buttons: its right end is its ground.
    const plat::Rgb ground = client.pixel(client.width() - 2, strip_rows / 2, plat::defaultPalette());
    int drawn = 0;
    for (int y = 0; y < strip_rows; ++y)
      for (int x = 0; x < client.width(); ++x)
        if (!(client.pixel(x, y, plat::defaultPalette()) == ground)) ++drawn;
    // Seven buttons and a separator, each with its bevel.
    EXPECT_GT(drawn, 7 * 2 * strip_rows / 2);
  }
}

// The experiment window's buttons show their menu labels, so the strip is
// wider than an ordinary window: on a narrower one its buttons wrap onto
// further rows, each wholly inside the window, a toggle beside its
// "Properties" button, and the tiles below the last row.
TEST_F(DocToolsTest, TheStripWrapsItsButtonsOntoRowsAsNarrowAsTheWindow) {
  static MenuItemDesc labels[] = {
      {"Configure Sub-Windows...", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"All Entire Images", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"Zoom Box", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"Show Crosshairs", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"Show Ellipses", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"Show Symbols", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"Show Distortion Mesh", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"Draw Analysis Sets", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"Show Spot Attributes", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
      {"Image Colors...", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0},
  };
  const int kinds[] = {DOC_TOOL_COMMAND, DOC_TOOL_COMMAND, DOC_TOOL_MOUSE, DOC_TOOL_WINDOW, DOC_TOOL_WINDOW,
                       DOC_TOOL_WINDOW,  DOC_TOOL_WINDOW,  DOC_TOOL_WINDOW, DOC_TOOL_WINDOW, DOC_TOOL_COMMAND};
  CDocumentWindowToolVec v;
  for (size_t i = 0; i < std::size(labels); ++i) {
    if (i == 3 || i == 9) v.tools.push_back({DOC_TOOL_SEPARATOR, 0, 0});
    CDocumentWindowTool t{kinds[i], kPlainCommand, kinds[i] == DOC_TOOL_WINDOW ? kToolProps : 0};
    t.menu_item = &labels[i];
    v.tools.push_back(t);
  }
  v.tools.push_back({DOC_TOOL_SEPARATOR, 0, 0});
  v.tools.push_back({DOC_TOOL_RESTORE, 0, 0});
  v.tools.push_back({DOC_TOOL_CLEAR, 0, 0});
  const int kImageColors = int(v.tools.size()) - 4;
  ASSERT_EQ(v.tools[size_t(kImageColors)].menu_item, &labels[9]);

  Gvrwin* doc = document();
  doc->mSetDocumentTools(v, false);
  CDocumentWindowToolManager* m = doc_tool_manager(doc);
  pnl* palette = m->mPalette()->mGetRecord();
  ASSERT_NE(palette->window, nullptr);
  int one_row = 0;
  // Wide enough for one row, an ordinary experiment window, narrow ones,
  // and wide again.
  for (int width : {2000, 740, 420, 260, 2000}) {
    SCOPED_TRACE(width);
    doc->mSetSize(width, 500, true);
    settle();
    const Imgbox& d = doc->win->screen_box;
    const Imgbox& s = m->mStrip()->win->screen_box;
    const Imgbox& p = palette->window->win->screen_box;
    EXPECT_EQ(s.first.x, d.first.x);
    EXPECT_EQ(s.last.x, d.last.x);
    EXPECT_EQ(s.last.y, d.last.y);
    EXPECT_GE(p.first.y, s.first.y) << "the palette lies below the strip's foot";
    std::vector<std::pair<int, int>> spans;  // the buttons' tops and feet
    for (size_t i = 0; i < v.tools.size(); ++i) {
      SCOPED_TRACE(i);
      const pel* e = panel_find_pel(palette, CDocumentWindowToolPalette::mButtonIdent(int(i)));
      ASSERT_NE(e, nullptr);
      EXPECT_GE(p.first.x + e->rect.first.x, d.first.x);
      EXPECT_LE(p.first.x + e->rect.last.x, d.last.x) << "past the window's right edge";
      EXPECT_GE(p.first.y + e->rect.first.y, s.first.y) << "below the strip";
      EXPECT_LE(p.first.y + e->rect.last.y, s.last.y);
      if (v.tools[i].kind != DOC_TOOL_SEPARATOR) {
        // A button left without its place after the resize takes no click.
        EXPECT_GT(e->rect.last.x - e->rect.first.x, 1) << "not placed";
        spans.emplace_back(e->rect.last.y, e->rect.first.y);
      }
      if (const pel* props = panel_find_pel(palette, CDocumentWindowToolPalette::mPropertiesIdent(int(i)))) {
        EXPECT_TRUE(props->rect.first.y <= e->rect.last.y && e->rect.first.y <= props->rect.last.y)
            << "the properties button left its toggle's row";
        EXPECT_LE(p.first.x + props->rect.last.x, d.last.x);
      }
    }
    // Rows from the top: a button wholly below the row above starts one.
    std::sort(spans.begin(), spans.end(), std::greater<>());
    size_t rows = 0;
    int row_foot = INT_MAX;
    for (const auto& [top, foot] : spans) {
      if (top < row_foot) ++rows, row_foot = foot;
      row_foot = std::min(row_foot, foot);
    }
    const int strip_height = s.last.y - s.first.y + 1;
    if (width == 2000) {
      EXPECT_EQ(rows, 1u);
      if (one_row) {
        EXPECT_EQ(strip_height, one_row) << "widened, the strip is one row again";
      }
      one_row = strip_height;
    } else {
      EXPECT_GT(rows, 1u);
      EXPECT_GT(strip_height, one_row) << "the strip did not grow by its rows";
    }
    // The tiles take what the rows leave.
    for (int i = 0; i < doc->group->mCount(); ++i)
      EXPECT_LT(doc->group->mMember(i)->win->screen_box.last.y, s.first.y) << "tile " << i;
    EXPECT_EQ(doc->group->base->win->height, doc->win->height - strip_height);
    // The last command button, which lay past the edge, takes a click there.
    const pel* colors = panel_find_pel(palette, CDocumentWindowToolPalette::mButtonIdent(kImageColors));
    const int runs = g_props_runs;
    plat::headless::click(screen_point(palette->window, (colors->rect.first.x + colors->rect.last.x) / 2,
                                       (colors->rect.first.y + colors->rect.last.y) / 2));
    settle();
    EXPECT_EQ(g_props_runs, runs + 1) << "a click on \"Image Colors...\" ran nothing";
  }
}

TEST_F(DocToolsTest, ToggleOnActivatesEveryTileAndOffRemovesTheTool) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolManager* m = doc_tool_manager(doc);
  CDocumentWindowToolPalette* p = m->mPalette();
  press(p, 100, true);
  EXPECT_TRUE(doc->mIsDocumentToolActive(kTool));
  EXPECT_EQ(g_tool_runs, 1);
  EXPECT_EQ(marked(doc, kTool), 2);
  EXPECT_TRUE(m->mClearPossible());
  EXPECT_TRUE(p->mIsEnabled(112));
  EXPECT_FALSE(p->mIsEnabled(110));
  press(p, 100, false);
  EXPECT_FALSE(doc->mIsDocumentToolActive(kTool));
  EXPECT_EQ(marked(doc, kTool), 0);
  EXPECT_FALSE(p->mIsChecked(100));
}

TEST_F(DocToolsTest, AMenuCommandSwitchesAnActiveToolOffAndAMouseButtonRunsIt) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolPalette* p = doc_tool_manager(doc)->mPalette();
  Gvrwin* tile = doc->group->mMember(0);
  // Off, from the menu: it is switched on and runs; the button follows.
  EXPECT_EQ(run(kTool, tile, FUN_ORIGIN_MENU), 0);
  EXPECT_EQ(g_tool_runs, 1);
  EXPECT_TRUE(p->mIsChecked(100));
  // On, from a mouse button: it runs again.
  EXPECT_EQ(run(kTool, tile, FUN_ORIGIN_MOUSE), 0);
  EXPECT_EQ(g_tool_runs, 2);
  // On, from the menu: switched off, the command refused.
  EXPECT_EQ(run(kTool, tile, FUN_ORIGIN_MENU), -1);
  EXPECT_EQ(g_tool_runs, 2);
  EXPECT_EQ(marked(doc, kTool), 0);
  EXPECT_FALSE(p->mIsChecked(100));
  // A command of no record passes; so does a tool's command in another
  // document's window.
  EXPECT_EQ(run(kPlainCommand, tile, FUN_ORIGIN_MENU), 0);
  Gvrwin* other = gvrwin_new_document("Other", nullptr);
  EXPECT_EQ(run(kTool, other->group->mMember(0), FUN_ORIGIN_MENU), 0);
  EXPECT_FALSE(doc->mIsDocumentToolActive(kTool));
}

TEST_F(DocToolsTest, AMouseToolTakesTheFirstButtonAndGivesItBack) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolPalette* p = doc_tool_manager(doc)->mPalette();
  press(p, 104, true);
  EXPECT_EQ(mouse_find_command_row(kMouseTool), 0);
  p->mUpdateControls();
  EXPECT_TRUE(p->mIsChecked(104));
  press(p, 104, false);
  EXPECT_LT(mouse_find_command_row(kMouseTool), 0);
  p->mUpdateControls();
  EXPECT_FALSE(p->mIsChecked(104));
}

TEST_F(DocToolsTest, AToolThatCouldNotGoOnDoesNotShowAsOn) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolPalette* p = doc_tool_manager(doc)->mPalette();
  press(p, 102, true);
  EXPECT_FALSE(doc->mIsDocumentToolActive(kFailingTool));
  EXPECT_FALSE(p->mIsChecked(102));
  run(kFailingTool, doc->group->mMember(0), FUN_ORIGIN_MENU);
  EXPECT_FALSE(doc->mIsDocumentToolActive(kFailingTool));
  EXPECT_FALSE(p->mIsChecked(102));
}

TEST_F(DocToolsTest, ACommandThatClosesItsDocumentLeavesNoHookBehind) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  for (int i = 0; i < doc->group->mCount(); ++i) doc->group->mMember(i)->slots[0].item = nullptr;
  EXPECT_EQ(run(kCloseCommand, doc->group->mMember(0), FUN_ORIGIN_MENU), 0);
  EXPECT_TRUE(gfx_window_list(false).empty());
  EXPECT_EQ(run(kPlainCommand, nullptr, FUN_ORIGIN_MENU), 0);
}

TEST_F(DocToolsTest, HideOverlaysOnlySwitchesTheToolsOff) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolManager* m = doc_tool_manager(doc);
  run(kTool, doc->group->mMember(0), FUN_ORIGIN_MENU);
  ASSERT_TRUE(doc->mIsDocumentToolActive(kTool));
  const int props_before = g_props_runs;
  EXPECT_EQ(run(DOC_TOOL_CMD_HIDE_OVERLAYS, doc->group->mMember(1), FUN_ORIGIN_MENU), -1);
  EXPECT_EQ(g_props_runs, props_before);
  EXPECT_FALSE(doc->mIsDocumentToolActive(kTool));
  EXPECT_FALSE(m->mClearPossible());
  EXPECT_FALSE(m->mRestorePossible());
}

TEST_F(DocToolsTest, ARebuiltLayoutEnablesRestoreWhichRunsTheLostToolsAgain) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolManager* m = doc_tool_manager(doc);
  CDocumentWindowToolPalette* p = m->mPalette();
  press(p, 100, true);
  ASSERT_EQ(marked(doc, kTool), 2);
  // The tiles go with their tools.
  doc->group->mRetile(2, 2);
  show_items(doc);
  EXPECT_EQ(marked(doc, kTool), 0);
  EXPECT_TRUE(m->mRestorePossible());
  EXPECT_TRUE(p->mIsEnabled(110));
  EXPECT_FALSE(p->mIsChecked(100));
  press(p, 110, true);
  EXPECT_EQ(marked(doc, kTool), 4);
  EXPECT_TRUE(p->mIsChecked(100));
  EXPECT_FALSE(m->mRestorePossible());
  // "Clear all overlays" turns every tool off and disables itself.
  press(p, 112, true);
  EXPECT_EQ(marked(doc, kTool), 0);
  EXPECT_FALSE(p->mIsChecked(100));
  EXPECT_FALSE(p->mIsEnabled(112));
  EXPECT_FALSE(p->mIsEnabled(110));
}

TEST_F(DocToolsTest, TheOtherButtonsRunTheirCommandsOrSayThereAreNoProperties) {
  Gvrwin* doc = document();
  doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolPalette* p = doc_tool_manager(doc)->mPalette();
  press(p, 101, true);  // properties of the first tool
  EXPECT_EQ(g_props_runs, 1);
  press(p, 106, true);  // the plain command button
  EXPECT_EQ(g_props_runs, 2);
  // A properties press of a tool without properties cannot come from the
  // palette; asked anyway, it says so.
  press(p, 103, true);  // the failing tool has no properties
  ASSERT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(alerts.texts[0], "No properties available.");
  // Idents below the first are not the palette's.
  press(p, 99, true);
  EXPECT_EQ(g_props_runs, 2);
}

// An experiment of three gels whose sub-windows the fake rebuilds.
struct FakeExperiment : SubwindowExperiment {
  Gvrwin* doc = nullptr;
  MatchSet* me() { return reinterpret_cast<MatchSet*>(this); }
  MatchSet* mLevelOneExperiment(Wsitem*) override { return me(); }
  Gvrwin* mDisplayWindow(MatchSet*) override { return doc; }
  int mMemberCount(MatchSet*) override { return 3; }
  Wsitem* mMemberImage(MatchSet*, int m) override { return reinterpret_cast<Wsitem*>(&g_shown_item + m); }
  Wsitem* mMasterSpots(MatchSet*) override { return reinterpret_cast<Wsitem*>(&g_shown_item); }
  void mArrangeSubwindows(MatchSet*, WindowGroup* g, int rows, int columns, const std::vector<Wsitem*>&,
                          int) override {
    g->mRetile(rows, columns);
    for (int i = 0; i < g->mCount(); ++i) g->mMember(i)->slots[0].item = reinterpret_cast<Wsitem*>(&g_shown_item);
  }
};

TEST_F(DocToolsTest, TheSubWindowPanelPutsTheToolsBackAfterTheRebuild) {
  FakeExperiment x;
  x.doc = document();
  subwindow_set_experiment(&x);
  x.doc->mSetDocumentTools(tool_set(), false);
  CDocumentWindowToolManager* m = doc_tool_manager(x.doc);
  m->mPalette();
  press(m->mPalette(), 100, true);
  ASSERT_EQ(marked(x.doc, kTool), 2);
  {
    ConfigureMsetSubwindows panel(x.me());
    panel.mSelectRow(0, true);
    panel.mSelectRow(1, true);
    panel.mSelectRow(2, true);
    panel.mSelectionChanged();
    panel.mSetPreserveView(false);
    panel.mApply();
  }
  show_items(x.doc);
  EXPECT_EQ(x.doc->group->mCount(), 4);
  EXPECT_EQ(doc_tool_manager(x.doc), m);
  EXPECT_EQ(m->mCount(), 7);
  EXPECT_TRUE(x.doc->mIsDocumentToolActive(kTool));
  EXPECT_EQ(marked(x.doc, kTool), 4);
  EXPECT_FALSE(x.doc->mIsDocumentToolActive(kFailingTool));
  for (int i = 0; i < 4; ++i) x.doc->group->mMember(i)->slots[0].item = nullptr;
  subwindow_set_experiment(nullptr);
}

}  // namespace

// The shape tools of the menus: run without a point they take the first
// mouse button; a press in a window that shows no image says that overlays
// are not supported there and makes nothing.
TEST_F(DocToolsTest, TheShapeToolsTakeTheFirstButtonAndNeedAnImage) {
  static FunctionTableEntry rows[] = {{OVERLAY_CMD_LINE_TOOL, &overlay_tool_command, 0, FUN_MOUSE_IMAGE1, 0},
                                      {OVERLAY_CMD_RECT_TOOL, &overlay_tool_command, 0, FUN_MOUSE_IMAGE1, 0},
                                      {OVERLAY_CMD_FREE_HAND_TOOL, &overlay_tool_command, 0, FUN_MOUSE_IMAGE1, 0},
                                      {OVERLAY_CMD_CONTOUR_TOOL, &overlay_tool_command, 0, FUN_MOUSE_IMAGE1, 0},
                                      {OVERLAY_CMD_CIRCLE_TOOL, &overlay_tool_command, 0, FUN_MOUSE_IMAGE1, 0}};
  fun_table_register(rows, 5);
  Gvrwin* doc = gvrwin_new_document("Gel", nullptr);
  for (const FunctionTableEntry& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(run(row.code, doc, FUN_ORIGIN_MENU), 0);
    EXPECT_EQ(mouse_find_command_row(row.code), kOverlayToolMouseRow);
    alerts.texts.clear();
    const Imgloc at{20, 20};
    EXPECT_EQ(fun_exec_cmd(row.code, doc, &at, FUN_ORIGIN_MOUSE, nullptr, nullptr), -1);
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], "Overlays not supported on this image.");
  }
  mouse_set_button_command(kOverlayToolMouseRow, 0, nullptr, 0, nullptr);
}
