// The sub-window grid dialog: the shapes it proposes for a count of
// windows, rows or columns, the limits it refuses with, its part buttons,
// the preview's proportions and what Apply puts into the sub-windows.
#include "shell/subwin_grid_dialog.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/panel_fixture.h"
#include "testing/thrown_text.h"
#include "window/services/command_services.h"
#include "window/windows/window_types.h"

namespace {

// Records each alert's message in the order raised, with a null message kept as an empty string.
// The tests compare the whole list, so an extra or missing alert fails them as surely as a wrong
// text.
struct SubwinAlerts : CommandServices {
  std::vector<std::string> texts;
  void mAlert(int, const char* message, const char*, Gvrwin*) override { texts.push_back(message ? message : ""); }
};

// Items are addresses of this test's own storage; the lists watch them
// without asking anyone.
struct SubwinWatchAll : ItemListServices {
  bool mWatch(Wsitem*, ws_watch_callback, void*) override { return true; }
};

// Stands in for the document's contents: the tests fill in parts, files and labels, and the
// dialog's effects come back in shown and cleared in the order they were made. A lookup of an item
// with no entry gives an empty label or file list, because the map's operator[] creates one.
struct SubwinFakeWorkset : SubwinGridServices {
  Wsitem* document = nullptr;
  std::vector<Wsitem*> parts;
  std::map<Wsitem*, std::vector<Wsitem*>> files;
  std::map<Wsitem*, std::string> labels;
  std::vector<std::pair<Wsitem*, Gvrwin*>> shown;
  std::vector<Gvrwin*> cleared;
  // Only the configured document has parts; asking for the parts of a part gives an empty list.
  std::vector<Wsitem*> mParts(Wsitem* d) override { return d == document ? parts : std::vector<Wsitem*>{}; }
  std::string mPartLabel(Wsitem* p) override { return labels[p]; }
  std::vector<Wsitem*> mFiles(Wsitem* i) override { return files[i]; }
  std::string mDisplayName(Wsitem*) override { return "Gel study"; }
  void mShowInWindow(Wsitem* f, Gvrwin* w, bool) override { shown.push_back({f, w}); }
  void mClearWindow(Gvrwin* w) override { cleared.push_back(w); }
};

class SubwinGridTest : public PanelTest {
 protected:
  // The remembered state is reset before each test because the first test expects a new dialog to
  // start at 2 x 2, whatever shape an earlier test had set.
  void SetUp() override {
    PanelTest::SetUp();
    app_set_commands(&alerts);
    item_list_set_services(&watch_all);
    subwin_grid_set_services(&workset);
    SubwinGridDialog::mResetRemembered();
  }
  // The services are members of this fixture and the count check is a local of one test, so the
  // global pointers to them are withdrawn here before the fixture's storage goes.
  void TearDown() override {
    subwin_grid_set_services(nullptr);
    window_count_set_check(nullptr);
    item_list_set_services(nullptr);
    app_set_commands(nullptr);
    PanelTest::TearDown();
  }
  // Turns a slot of storage into an opaque handle: the address is an identity only and there is no
  // Wsitem behind it, so it must not be dereferenced. The highest slot used is 100 + 299 = 399,
  // within the 512 available.
  Wsitem* item(int i) { return reinterpret_cast<Wsitem*>(&storage[i]); }
  // A document of two parts, with 3 and 300 files.
  void two_parts() {
    workset.document = item(0);
    workset.parts = {item(1), item(2)};
    workset.labels[item(1)] = "Experiment with a long name";
    workset.labels[item(2)] = "Scan";
    for (int i = 0; i < 3; ++i) workset.files[item(1)].push_back(item(10 + i));
    for (int i = 0; i < 300; ++i) workset.files[item(2)].push_back(item(100 + i));
    // The document's own list is the 3 files followed by the 300, which gives the "All" button its
    // 303 items.
    workset.files[item(0)] = workset.files[item(1)];
    workset.files[item(0)].insert(workset.files[item(0)].end(), workset.files[item(2)].begin(),
                                  workset.files[item(2)].end());
  }
  // The dialog of that document, built for a group.
  std::unique_ptr<SubwinGridDialog> two_part_dialog(WindowGroup* group) {
    two_parts();
    auto d = std::make_unique<SubwinGridDialog>(workset.document);
    // Items are collected before the build, since the buttons made for the group show the parts
    // and their file counts.
    d->mCollectItems();
    d->mBuild(group);
    return d;
  }
  // Corners are inclusive, hence the - 1: a width of 400 runs from 10 to 409 on the screen, and
  // the tiled box from 0 to 399.
  WindowGroup* document_group(int width, int height) {
    Gvrwin* doc = window(10, 10, 10 + width - 1, 10 + height - 1, 0x1, WT_DOCUMENT);
    return doc->mTileGroup({{0, 0}, {width - 1, height - 1}}, 1, 1, false, 0, WT_TILE);
  }

  SubwinAlerts alerts;
  SubwinWatchAll watch_all;
  SubwinFakeWorkset workset;
  int storage[512] = {};
  PlacementDesc here{};
};

TEST_F(SubwinGridTest, TypedWindowCountsGiveTheGridShape) {
  SubwinGridDialog d(nullptr);
  // Rows and columns are packed into one number, so 22 reads as 2 x 2; this is unambiguous only
  // while there are fewer than 10 columns.
  EXPECT_EQ(d.mRows() * 10 + d.mColumns(), 22);  // 2 x 2 and 4 at the start
  EXPECT_EQ(d.mWindows(), 4);
  // Each expected shape has the whole part of the square root as its rows and just enough columns
  // to hold the count: for 10, 3 rows and 10 / 3 rounded up, 4 columns.
  const struct {
    int windows, rows, columns;
  } cases[] = {{5, 2, 3}, {7, 2, 4}, {1, 1, 1}, {225, 15, 15}, {10, 3, 4}};
  for (const auto& c : cases) {
    EXPECT_TRUE(d.mWindowsEntered(c.windows, here));
    EXPECT_EQ(d.mRows(), c.rows) << c.windows;
    EXPECT_EQ(d.mColumns(), c.columns) << c.windows;
    // The count stays as typed even where the grid has more cells: 5 windows in 2 x 3 leave one
    // cell over.
    EXPECT_EQ(d.mWindows(), c.windows);
  }
  EXPECT_TRUE(alerts.texts.empty());
  // The product of a shape that came from the field changes nothing.
  EXPECT_FALSE(d.mWindowsEntered(12, here));
  // The last case left 10 windows in a 3 x 4 grid, so 12 is just that grid's product and the count
  // must stay at 10.
  EXPECT_EQ(d.mWindows(), 10);
  EXPECT_EQ(d.mRows() * 10 + d.mColumns(), 34);
}

TEST_F(SubwinGridTest, OutOfRangeCountsAreRefusedWithTheirLimits) {
  SubwinGridDialog d(nullptr);
  // Sets a 2 x 3 shape that differs from the starting one, so that the refusals below can be seen
  // to keep it.
  d.mWindowsEntered(5, here);
  EXPECT_FALSE(d.mRowsEntered(16, here));
  EXPECT_FALSE(d.mColumnsEntered(0, here));
  EXPECT_FALSE(d.mWindowsEntered(226, here));
  EXPECT_EQ(alerts.texts, (std::vector<std::string>{"Number of rows must be from 1 to 15.",
                                                    "Number of columns must be from 1 to 15.",
                                                    "Number of windows must be from 1 to 225."}));
  EXPECT_EQ(d.mRows(), 2);  // the shape is kept
  EXPECT_EQ(d.mColumns(), 3);
  EXPECT_TRUE(d.mRowsEntered(15, here));
  // Entering rows makes the count the product again: 15 x 3 = 45 replaces the typed 5.
  EXPECT_EQ(d.mWindows(), 45);
  // The free function applies the same limit and raises the same alert without a dialog; back() is
  // used because three alerts are already recorded.
  EXPECT_FALSE(checkWindowCount(240, here));
  EXPECT_EQ(alerts.texts.back(), "Number of windows must be from 1 to 225.");
}

TEST_F(SubwinGridTest, RowsAndColumnsPassTheViewingToolsCountCheck) {
  struct AtMostTwenty : WindowCountCheck {
    bool mCheck(int n, const PlacementDesc&) override { return n <= 20; }
  } check;
  window_count_set_check(&check);
  SubwinGridDialog d(nullptr);
  // From 2 x 3, 7 rows would make 21 windows, one over the check's limit, while 10 columns make
  // exactly 20 and pass.
  d.mQuickConfig(SUBWIN_QUICK_2X3);
  EXPECT_FALSE(d.mRowsEntered(7, here));  // 21 windows
  EXPECT_EQ(d.mRows(), 2);
  EXPECT_TRUE(d.mColumnsEntered(10, here));
  EXPECT_EQ(d.mWindows(), 20);
}

TEST_F(SubwinGridTest, QuickButtonsSetTheirShapes) {
  SubwinGridDialog d(nullptr);
  // The last ident belongs to none of the listed buttons and must give 1 x 1. It follows 2 x 3, so
  // a shape merely left over would fail.
  const struct {
    int32_t ident;
    int rows, columns;
  } cases[] = {{SUBWIN_QUICK_1X1, 1, 1}, {SUBWIN_QUICK_1X2, 1, 2}, {SUBWIN_QUICK_2X1, 2, 1},
               {SUBWIN_QUICK_1X3, 1, 3}, {SUBWIN_QUICK_3X1, 3, 1}, {SUBWIN_QUICK_2X2, 2, 2},
               {SUBWIN_QUICK_2X3, 2, 3}, {999, 1, 1}};
  for (const auto& c : cases) {
    d.mQuickConfig(c.ident);
    EXPECT_EQ(d.mRows(), c.rows) << c.ident;
    EXPECT_EQ(d.mColumns(), c.columns) << c.ident;
    EXPECT_EQ(d.mWindows(), c.rows * c.columns);
  }
}

TEST_F(SubwinGridTest, PartButtonsCountTheirFilesAndAPartOf300Proposes225) {
  auto dialog = two_part_dialog(document_group(400, 300));
  SubwinGridDialog& d = *dialog;
  EXPECT_EQ(d.mButtonCount(), 3);
  // The long label is cut to "Experiment with" so that the count fits on a second line.
  EXPECT_EQ(d.mButtonTexts(), (std::vector<std::string>{"Experiment with\n(3 items)", "Scan\n(300 items)",
                                                        "All\n(303 items)"}));
  d.mChooseButton(1);
  // 300 files exceed the largest grid, so the proposal stops at 15 x 15 = 225.
  EXPECT_EQ(d.mWindows(), 225);
  EXPECT_EQ(d.mRows(), 15);
  EXPECT_EQ(d.mColumns(), 15);
  EXPECT_EQ(d.mChosenItem(), item(2));
  d.mChooseButton(2);
  EXPECT_EQ(d.mChosenItem(), nullptr);  // "All"
}

TEST_F(SubwinGridTest, DocumentsWithoutPartsAndZeroSizedWindowsEndTheCommand) {
  workset.document = item(0);
  SubwinGridDialog none(item(0));
  none.mCollectItems();
  // The document is known but has no parts, so the build must throw; the text is left open here,
  // and thrown_text's "(nothing thrown)" is the one result that fails.
  EXPECT_NE(thrown_text([&] { none.mBuild(document_group(300, 200)); }), "(nothing thrown)");
  SubwinGridDialog bare(nullptr);
  EXPECT_EQ(thrown_text([&] { bare.mBuild(nullptr); }), "Zero-sized window");
}

TEST_F(SubwinGridTest, ApplyFillsTheSubWindowsAndEmptiesTheRest) {
  WindowGroup* group = document_group(400, 300);
  auto dialog = two_part_dialog(group);
  SubwinGridDialog& d = *dialog;
  // Three files give one row, the whole part of the square root of 3, and three columns.
  d.mChooseButton(0);  // 3 files: 1 x 3
  EXPECT_EQ(d.mRows() * 10 + d.mColumns(), 13);
  // Four windows make a 2 x 2 grid with one window too many for the 3 files, which is the one
  // Apply has to clear.
  d.mWindowsEntered(4, here);  // more windows than files
  d.mApply(group);
  ASSERT_EQ(group->mCount(), 4);
  // The size is asserted first because the loop indexes the list.
  ASSERT_EQ(workset.shown.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(workset.shown[std::size_t(i)].first, item(10 + i));
    EXPECT_EQ(workset.shown[std::size_t(i)].second, group->mMember(i));
  }
  EXPECT_EQ(workset.cleared, (std::vector<Gvrwin*>{group->mMember(3)}));
}

TEST_F(SubwinGridTest, PreviewHasTheWindowsProportionsAndDrawsTheGrid) {
  WindowGroup* group = document_group(400, 300);
  auto dialog = two_part_dialog(group);
  SubwinGridDialog& d = *dialog;
  d.mOpen();
  d.mShow(PNL_OPEN_MODELESS);
  settle();
  int w = 0, h = 0;
  // The preview is 100 wide and its height follows the 400 x 300 group: 100 * 300 / 400 = 75.
  d.mGetControlWindowSize(SUBWIN_PREVIEW, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 75);
  d.mQuickConfig(SUBWIN_QUICK_2X3);
  // Lets the redraw for the new shape happen before the pixels are read.
  settle();
  Gvrwin* preview = d.mGetControlWindow(SUBWIN_PREVIEW);
  ASSERT_NE(preview, nullptr);
  plat::Surface s = plat::headless::windowPixels(preview->win->handle);
  // Flips y, so that 0 means the last row of the surface.
  auto px = [&](int x, int y) { return s.pixel(x, s.height() - 1 - y, plat::defaultPalette()); };
  int pw = s.width(), ph = s.height();
  // The samples keep clear of the other lines: in a 100 x 75 preview of 2 x 3 cells the column
  // line is at x = 33, the row line at y = 37, and (16, 18) lies inside a cell.
  EXPECT_EQ(px(pw / 3, ph / 4), wtest::tagColor(202));      // a column line
  EXPECT_EQ(px(pw / 6, ph / 2), wtest::tagColor(202));      // the row line
  EXPECT_EQ(px(pw / 6, ph / 4), wtest::tagColor(214));      // inside a cell
  EXPECT_EQ(px(0, ph / 4), wtest::tagColor(201));           // the frame
  EXPECT_NE(d.mGetRecord()->title.value_or("").find("Configure Sub-Windows for Gel study"), std::string::npos);
  d.mClose();
}

}  // namespace
