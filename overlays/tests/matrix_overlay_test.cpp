// Matrices of wells on a window's image of 0.1 mm pixels: the standard
// plates and their grid, a resize of one well reaching every well, a single
// column kept in its order by a layout along its line, selection, moves,
// deletes and alignment of the whole, clones and pastes, ungrouping, the refusals on
// pixels that are not square, and the builder's rows and columns.
#include "overlays/matrix_overlay.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "detection/lasso.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "overlays/overlay_clipboard.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_services.h"
#include "overlays/overlay_tools.h"
#include "overlays/overlay_visitors.h"
#include "overlays/shape_overlays.h"
#include "overlays/volume_overlay.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "platform/headless.h"
#include "testing/alert_steps.h"
#include "testing/overlay_shapes.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/workset_state.h"
#include "workset/scans/image_access.h"
#include "workset/tests/workset_fixture.h"

namespace {

// The smallest pool the large memory manager accepts.
constexpr std::size_t kMatrixImagePool = 104857600;
// 1200 x 800 pixels of 0.1 mm: real units (0.1 mm) are image pixels.
constexpr int kImageWidth = 1200, kImageHeight = 800;
// In centimetres, 1200 pixels at 0.01 make an image 12 cm wide, and 800 make it 8 cm high; SetUp
// passes those products to ImageAccess.
constexpr float kCmPerPixel = 0.01f;

// Half the extent is added to the left and bottom edges in integer arithmetic, so an odd extent
// rounds towards them. A box from 156 to 245 is 89 wide and gives 156 + 44 = 200. Expected centres
// in the tests rely on that rounding.
CImagePoint centre_of(const COverlay* o) {
  const CImageRect& b = o->mGetBounds();
  return CImagePoint(b.m_left + (b.m_right - b.m_left) / 2, b.m_bottom + (b.m_top - b.m_bottom) / 2);
}

int g_answer = 1;
int answer(const char*, const char*, Gvrwin*) { return g_answer; }

class Matrices : public WindowTest, protected wstest::WorksetEnv {
 protected:
  // The base window and the workset environment come first, then the overlay services and the
  // window, and last the image item in the current slot. The root overlay is asked for after the
  // item is in place.
  void SetUp() override {
    WindowTest::SetUp();
    install();
    overlays_install_tree_services();
    toolkit_dialog_hooks().ask_yes_no = &answer;
    w = window(100, 100, 699, 499);
    set_pixel_size(1, 1);
    // The memory manager is global and TearDown does not shut it down, so one left over from an
    // earlier test is closed here before setup with this test's own directory. A null return from
    // qvm_setup means success; anything else ends the setup.
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kMatrixImagePool, pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    scan = std::make_unique<ImageAccess>(1, UNIT_COUNTS, CImageSize(kImageWidth, kImageHeight),
                                         CRealSize(kImageWidth * kCmPerPixel, kImageHeight * kCmPerPixel));
    item = scan->mMakeItem(nullptr, false);
    ASSERT_NE(item, nullptr);
    w->mGetSlot(SLOT_CURRENT)->item = item;
    root = overlay_window_root(w);
    ASSERT_NE(root, nullptr);
  }
  // The slot lets go of the item before anything else is dismantled, and the overlay state is
  // reset while the window still exists. uninstall and the base TearDown come last, mirroring the
  // order of SetUp.
  void TearDown() override {
    w->mGetSlot(SLOT_CURRENT)->item = nullptr;
    toolkit_dialog_hooks().ask_yes_no = nullptr;
    overlay_clipboard_reset();
    overlay_tools_reset_state();
    overlays_reset_state();
    app_set_overlays(nullptr);
    uninstall();
    WindowTest::TearDown();
  }
  // Changes the pixel size of the view alone; SetUp makes it 1 by 1 so that coordinates given in
  // real units equal image pixels in the expectations.
  void set_pixel_size(float x, float y) { ovtest::set_view_pixel_size(w->gc, x, y); }
  // A matrix built straight on the window's view.
  CMatrixOverlay* build(const CRealRect& centres, float size, uint16_t rows, uint16_t columns, int32_t shape,
                        bool select = false) {
    return new CMatrixOverlay(root, w->gc, centres, size, rows, columns, select, shape);
  }
  // Joins message and detail with " / " and leaves a message without detail bare, so one string
  // comparison covers both parts and the order of the alerts.
  std::vector<std::string> alert_texts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message + (a.detail.empty() ? "" : " / " + a.detail));
    return out;
  }

  // Declared before the scan, so the scan is destroyed first, while the directory given to the
  // memory manager still exists.
  TempDir pool{"matrices"};
  std::unique_ptr<ImageAccess> scan;
  Gvrwin* w = nullptr;
  Wsitem* item = nullptr;
  CRootOverlay* root = nullptr;
};

// The expected grids fit the 1200 x 800 image. With 8 rows at pitch 90 the last centre is 685 - 7
// * 90 = 55, and with 16 rows at pitch 45 it is 730 - 15 * 45 = 55. The last columns lie at 55 +
// 11 * 90 = 1045 and 55 + 23 * 45 = 1090.
TEST_F(Matrices, AStandardPlateLaysItsWellsOnItsGrid) {
  struct Case {
    CMatrixOverlay* (*make)(Gvrwin*, int32_t);
    int rows, columns, top, pitch, radius;
  } cases[] = {
      {createMatrix96, 8, 12, 685, 90, 35},
      {createMatrix384, 16, 24, 730, 45, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows * c.columns);
    CMatrixOverlay* m = c.make(w, MATRIX_SHAPE_CIRCLE);
    ASSERT_NE(m, nullptr);
    // The extra child is the frame. It sits at index 0, ahead of the wells, which is why wells are
    // reached through mWell(row, column) and not by child index.
    EXPECT_EQ(m->mDirectChildCount(), c.rows * c.columns + 1);
    ASSERT_NE(m->mChildAt(0), nullptr);
    EXPECT_EQ(m->mChildAt(0)->mKind(), OverlayKind::RectWellFrame);
    EXPECT_TRUE(m->mIsSelected()) << "a new plate is selected";
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < c.columns; ++j) {
        CVolumeOverlay* well = m->mWell(i, j);
        ASSERT_NE(well, nullptr);
        auto* circle = dynamic_cast<CRoundOverlay*>(well->mShape());
        ASSERT_NE(circle, nullptr);
        // The first centre is the top-left corner of the centres rectangle.
        EXPECT_EQ(centre_of(circle), CImagePoint(55 + c.pitch * j, c.top - c.pitch * i))
            << i << ',' << j;
        EXPECT_EQ(circle->mRadius(), c.radius);
        EXPECT_TRUE(circle->mIsSelected());
        // Labelled row by row from the top left.
        EXPECT_EQ(well->mGetLabel(), "U" + std::to_string(i * c.columns + j + 1));
      }
    // Deleting the plate also takes it off the root. The next plate is expected to start at U1
    // again, and labels continue after those of matrices still present.
    delete m;
  }
  EXPECT_TRUE(commands.alerts.empty());
}

// A size change in one well makes the matrix lay out its wells afresh, whereas a plain translation
// does not. The test checks both: a radius set on well (3, 4) appears in the other 95, and a
// shifted well stays where it was put.
TEST_F(Matrices, ResizingOneWellResizesEveryWellAndAMoveChangesNothingElse) {
  CMatrixOverlay* m = createMatrix96(w, MATRIX_SHAPE_CIRCLE);
  ASSERT_NE(m, nullptr);
  auto* grown = dynamic_cast<CRoundOverlay*>(m->mWell(3, 4)->mShape());
  ASSERT_NE(grown, nullptr);
  grown->mSetCircle(40);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 12; ++j) {
      auto* circle = dynamic_cast<CRoundOverlay*>(m->mWell(i, j)->mShape());
      ASSERT_NE(circle, nullptr);
      EXPECT_EQ(circle->mRadius(), 40) << i << ',' << j;
      EXPECT_EQ(centre_of(circle), CImagePoint(55 + 90 * j, 685 - 90 * i)) << "back on the grid";
    }
  // A move of one well keeps its size: nothing else moves.
  m->mWell(0, 0)->mShape()->mTranslate(7, 3);
  // The grid centre (55, 685) moved by (7, 3) gives (62, 688). The neighbour still at 55 + 90 =
  // 145 shows that no layout ran.
  EXPECT_EQ(centre_of(m->mWell(0, 0)->mShape()), CImagePoint(62, 688));
  EXPECT_EQ(centre_of(m->mWell(0, 1)->mShape()), CImagePoint(145, 685));

  // Rectangular wells take the changed well's frame and angle.
  CMatrixOverlay* r = build(CRealRect(300, 100, 300, 100), 10, 3, 3, MATRIX_SHAPE_RECTANGLE);
  auto* cell = dynamic_cast<CRotatedRectOverlay*>(r->mWell(1, 1)->mShape());
  ASSERT_NE(cell, nullptr);
  // The rectangle's values read as top, left, right, bottom, so this frame is centred near (215,
  // 210), off the well's grid point (200, 200). The size is taken over by the other wells, but the
  // position is not: the loop below expects each centre back on the grid.
  ASSERT_TRUE(cell->mSetFrame(CImageRect(230, 170, 260, 190)));
  const CImageRect want = cell->mGetBounds();
  // The bounds come out one less than the frame asked for: 260 - 170 = 90 gives 89.
  EXPECT_EQ(want.m_right - want.m_left, 89);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const CImageRect& b = r->mWell(i, j)->mShape()->mGetBounds();
      EXPECT_EQ(b.m_right - b.m_left, want.m_right - want.m_left) << i << ',' << j;
      EXPECT_EQ(b.m_top - b.m_bottom, want.m_top - want.m_bottom);
      EXPECT_EQ(centre_of(r->mWell(i, j)->mShape()), CImagePoint(100 + 100 * j, 300 - 100 * i));
    }
}

TEST_F(Matrices, ASingleColumnKeepsItsOrderWhenLaidOutAlongItsLine) {
  // Twelve rows of one column: the wells stacked on the vertical centre
  // line, the first at the top, in square cells.
  CMatrixOverlay* m = build(CRealRect(700, 100, 140, 40), 10, 12, 1, MATRIX_SHAPE_RECTANGLE);
  // One row or one column gets a line for its frame, where a real grid gets a rectangle.
  ASSERT_EQ(m->mChildAt(0)->mKind(), OverlayKind::LineWellFrame);
  // Twelve centres between 700 and 40 are (700 - 40) / 11 = 60 apart, and x is the middle of 100
  // and 140. Checking the label with the centre ties each well's identity to its place, so a
  // reversed layout would fail.
  auto expect_column = [&](const char* when) {
    for (int i = 0; i < 12; ++i) {
      CVolumeOverlay* well = m->mWell(i, 0);
      ASSERT_NE(well, nullptr);
      EXPECT_EQ(centre_of(well->mShape()), CImagePoint(120, 700 - 60 * i)) << when << ' ' << i;
      EXPECT_EQ(well->mGetLabel(), "U" + std::to_string(i + 1)) << when;
    }
  };
  expect_column("built");
  const CImageRect& cell = m->mWell(0, 0)->mShape()->mGetBounds();
  // The two sides may differ by one pixel, which leaves room for rounding when the cell is placed.
  EXPECT_LE(std::abs((cell.m_right - cell.m_left) - (cell.m_top - cell.m_bottom)), 1) << "a square cell";
  // One well resized: the layout along the line keeps the first at the top.
  auto* resized = dynamic_cast<CRotatedRectOverlay*>(m->mWell(5, 0)->mShape());
  ASSERT_NE(resized, nullptr);
  ASSERT_TRUE(resized->mSetFrame(CImageRect(420, 100, 140, 380)));
  expect_column("resized");
  // Well 11 is the farthest below the resized well 5, so its height shows that the new size
  // travelled down the column. A frame from 380 to 420 gives bounds 39 high.
  const CImageRect& after = m->mWell(11, 0)->mShape()->mGetBounds();
  EXPECT_EQ(after.m_top - after.m_bottom, resized->mGetBounds().m_top - resized->mGetBounds().m_bottom);
  EXPECT_EQ(after.m_top - after.m_bottom, 39);
  // A frame whose start lies at the first well lays them out from there.
  auto* line = dynamic_cast<CLineOverlay*>(m->mChildAt(0));
  ASSERT_NE(line, nullptr);
  // The built line has its end at the first well and its start at the last. Both points are copied
  // out before mSetPoints overwrites them.
  const CImagePoint top = line->mEnd(), bottom = line->mStart();
  line->mSetPoints(top, bottom);
  // The layout is asked for explicitly here, so the check sees wells placed from the swapped line
  // and not their earlier positions.
  m->mFrame()->mLayoutWells();
  expect_column("line reversed");

  // One row: a line frame across, square cells.
  CMatrixOverlay* row = build(CRealRect(300, 100, 650, 200), 10, 1, 12, MATRIX_SHAPE_RECTANGLE);
  ASSERT_EQ(row->mChildAt(0)->mKind(), OverlayKind::LineWellFrame);
  // The row mirrors the column: (650 - 100) / 11 = 50 between centres, and y is the middle of 300
  // and 200.
  for (int j = 0; j < 12; ++j) EXPECT_EQ(centre_of(row->mWell(0, j)->mShape()), CImagePoint(100 + 50 * j, 250));
  const CImageRect& across = row->mWell(0, 0)->mShape()->mGetBounds();
  EXPECT_LE(std::abs((across.m_right - across.m_left) - (across.m_top - across.m_bottom)), 1);
}

TEST_F(Matrices, SelectingAWellSelectsTheMatrixAndUngroupingLeavesItsWells) {
  CMatrixOverlay* m = build(CRealRect(300, 100, 300, 100), 20, 2, 2, MATRIX_SHAPE_CIRCLE);
  EXPECT_FALSE(m->mIsSelected());
  // The selection starts at a shape two levels below the matrix and has to reach the matrix, the
  // sibling wells and the frame.
  m->mWell(1, 0)->mShape()->mSelect(w->gc);
  EXPECT_TRUE(m->mIsSelected());
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(m->mWell(i, j)->mShape()->mIsSelected());
  EXPECT_TRUE(m->mChildAt(0)->mIsSelected()) << "the frame too";

  // Answered No, nothing changes; Yes ungroups into four volumes in order.
  CommandRecord r{};
  r.code = OVERLAY_CMD_ARRAY_UNGROUP;
  r.window = w;
  r.origin = FUN_ORIGIN_MENU;
  g_answer = 1;
  // The command returns 0 whichever answer is given, so the tree under the root is what tells the
  // two outcomes apart.
  EXPECT_EQ(ungroupSelectedMatrices(&r), 0);
  ASSERT_EQ(root->mDirectChildCount(), 1);
  EXPECT_EQ(root->mChildAt(0), m);
  // An unselected matrix stays whole and goes on fitting its wells.
  CMatrixOverlay* other = build(CRealRect(700, 500, 700, 500), 10, 2, 2, MATRIX_SHAPE_CIRCLE);
  // Yes this time. The selected matrix is replaced by four volumes and the unselected one remains,
  // which makes five children; it is found last, behind the freed wells.
  g_answer = 0;
  EXPECT_EQ(ungroupSelectedMatrices(&r), 0);
  ASSERT_EQ(root->mDirectChildCount(), 5);
  EXPECT_EQ(root->mChildAt(4), other);
  EXPECT_TRUE(other->mAutoFit());
  delete other;
  ASSERT_EQ(root->mDirectChildCount(), 4);
  for (int i = 0; i < 4; ++i) {
    auto* volume = dynamic_cast<CVolumeOverlay*>(root->mChildAt(i));
    ASSERT_NE(volume, nullptr);
    // Index 0 is the front, so the labels run backwards: child 0 is U4 and child 3 is U1.
    EXPECT_EQ(volume->mGetLabel(), "U" + std::to_string(4 - i)) << "the first made at the back";
    EXPECT_FALSE(volume->mShape()->mIsSelected());
  }
  EXPECT_EQ(root->mCountBelow(), 8) << "four volumes with their shapes, no frame";
}

// The entries recorded for single overlays: description and kind.
struct OverlayEntries : OverlayAuditServices {
  std::vector<std::string> entries;
  // Condenses each record to one line, such as "Overlays Moved [205] matrix", so that a record
  // made for a single well would show as "other".
  void mAuditOverlay(Wsitem*, const char* description, int category, const COverlay* overlay) override {
    entries.push_back(std::string(description) + " [" + std::to_string(category) + "] " +
                      (overlay->mKind() == OverlayKind::Matrix ? "matrix" : "other"));
  }
};

TEST_F(Matrices, MovesAndDeletesTakeASelectedMatrixWholeAndAlignLeavesItAlone) {
  OverlayEntries seen;
  overlay_set_audit_services(&seen);
  CMatrixOverlay* m = build(CRealRect(300, 100, 300, 100), 20, 2, 2, MATRIX_SHAPE_CIRCLE, true);
  CLasso dot;
  dot.mMakeCircle(CImagePoint(600, 600), 5);
  // The parent takes the new overlay into its tree, so no pointer is kept. This circle is not
  // selected, and it has to survive the delete below.
  new CRoundOverlay(root, dot);
  const CImagePoint before = centre_of(m->mWell(0, 0)->mShape());
  // False reports that nothing was aligned, although the matrix is selected; the centre compared
  // next confirms it did not shift.
  EXPECT_FALSE(COverlayAlignSelected(root, w->gc, OVERLAY_ALIGN_LEFT));
  EXPECT_EQ(centre_of(m->mWell(0, 0)->mShape()), before);
  // A move takes every well along and is recorded once, for the matrix.
  COverlayTranslateSelected(root, CImageDistance(CImagePoint(0, 0), CImagePoint(10, -5)));
  EXPECT_EQ(centre_of(m->mWell(0, 0)->mShape()), CImagePoint(before.m_x + 10, before.m_y - 5));
  // Well (1, 1) starts 200 to the right of and 200 below well (0, 0), so the move by (10, -5) puts
  // it at +210 and -205 from the old first centre.
  EXPECT_EQ(centre_of(m->mWell(1, 1)->mShape()), CImagePoint(before.m_x + 210, before.m_y - 205));
  EXPECT_EQ(seen.entries, std::vector<std::string>{"Overlays Moved [205] matrix"});
  COverlayDeleteSelected(root);
  ASSERT_EQ(root->mDirectChildCount(), 1);
  EXPECT_EQ(root->mChildAt(0)->mKind(), OverlayKind::Round);
  EXPECT_EQ(seen.entries.back(), "Overlays Deleted [205] matrix");
  EXPECT_EQ(seen.entries.size(), 2u);
  // The recorder is a local of this test, so the global pointer to it is cleared before it goes
  // out of scope.
  overlay_set_audit_services(nullptr);
}

TEST_F(Matrices, ACloneIsAGridOfItsOwnLabelledAfterTheOthers) {
  CMatrixOverlay* m = build(CRealRect(300, 100, 300, 100), 20, 2, 2, MATRIX_SHAPE_CIRCLE);
  auto* copy = dynamic_cast<CMatrixOverlay*>(m->mClone(root));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->mIsWellFormed());
  ASSERT_NE(copy->mChildAt(0), nullptr);
  EXPECT_EQ(copy->mChildAt(0)->mKind(), OverlayKind::RectWellFrame);
  // The original holds U1 to U4, so the copy continues with U5 to U8. k / 2 is the row and k % 2
  // the column: k = 2 is well (1, 0), labelled U7.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(copy->mWell(k / 2, k % 2)->mGetLabel(), "U" + std::to_string(k + 5));
  // Copied to the clipboard and pasted, the matrix comes back whole.
  copy->mWell(0, 0)->mShape()->mSelect(w->gc);
  copySelectedOverlays(root, w->gc);
  // The count is of overlays pasted at the top level: one matrix, not its four wells. New overlays
  // go to the front, hence index 0 on the next line.
  EXPECT_EQ(pasteOverlays(root, w->gc), 1);
  auto* pasted = dynamic_cast<CMatrixOverlay*>(root->mChildAt(0));
  ASSERT_NE(pasted, nullptr);
  EXPECT_NE(pasted, copy);
  EXPECT_TRUE(pasted->mIsWellFormed());
  EXPECT_TRUE(pasted->mIsSelected()) << "a paste is selected";
  delete pasted;
  COverlayDeselectAll(root, w->gc, false);
  // Growing a well of the copy leaves the original alone.
  static_cast<CRoundOverlay*>(copy->mWell(0, 0)->mShape())->mSetCircle(30);
  EXPECT_EQ(static_cast<CRoundOverlay*>(copy->mWell(1, 1)->mShape())->mRadius(), 30);
  EXPECT_EQ(static_cast<CRoundOverlay*>(m->mWell(1, 1)->mShape())->mRadius(), 20);
}

// The builder tolerates a small difference that the two create functions refuse: at 1.006 they
// still alert, but the builder is not called, since nothing here is queued to answer its dialog.
// At 1.5 it refuses as well.
TEST_F(Matrices, PixelsThatAreNotSquareGetNoMatrix) {
  struct Case {
    float height;
    bool builder_refuses;
  } cases[] = {{1.5f, true}, {1.006f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    set_pixel_size(1, c.height);
    commands.alerts.clear();
    EXPECT_EQ(createMatrix96(w, MATRIX_SHAPE_CIRCLE), nullptr);
    EXPECT_EQ(createCustomMatrix(w, 3, 4, MATRIX_SHAPE_RECTANGLE), nullptr);
    if (c.builder_refuses) {
      CommandRecord r{};
      r.code = OVERLAY_CMD_ARRAY_TOOL;
      r.window = w;
      EXPECT_EQ(showMatrixBuilder(&r), 0);
    }
    const std::string refusal = "Unable to perform operation. / Pixel dimensions are different in x and y";
    // The parentheses build a vector of that many equal strings, three when the builder was called
    // and two otherwise. Alerts are cleared at the start of each case so that the counts do not
    // add up.
    EXPECT_EQ(alert_texts(), std::vector<std::string>(c.builder_refuses ? 3 : 2, refusal));
    EXPECT_EQ(root->mDirectChildCount(), 0);
  }
}

// The builder's panel made as a run makes it, its events handed over one by
// one.
class BuilderPanel : public CMatrixBuilderDialog {
 public:
  // Performs the opening steps without a modal loop: fill the description, create the panel from
  // it, then let the dialog finish its setup on the live panel. The panel pointer stays null if
  // creation fails, which the test asserts against.
  explicit BuilderPanel(Gvrwin* window) : CMatrixBuilderDialog(window) {
    int32_t extra = 0, row = 0;
    mPrepareDesc(m_description, &extra);
    panel = panel_create_from_desc(m_description, &row);
    if (panel) mAfterOpen(panel);
  }
  ~BuilderPanel() override {
    // An accepted OK can end the panel before the destructor runs, so it is closed here only if it
    // is still live.
    if (panel_is_live(panel)) panel_close(panel);
  }
  // The handler's answer to a control event of the element.
  int action(int32_t ident) {
    // The frame is wiped first so that no field of an earlier event carries over, then filled with
    // the kind and ident of the control.
    panel->frames[0] = ControlEvent{};
    panel->frames[0].kind = CE_ACTION;
    panel->frames[0].ident = ident;
    return mHandleEvent(panel);
  }
  void type(int32_t ident, const char* text) { pnl_find(panel, ident)->mSetText(text); }
  pnl* panel = nullptr;
};

TEST_F(Matrices, TheBuilderKeepsRowsOutsideOneToAHundredOutAndBuildsTheGridAsked) {
  BuilderPanel d(w);
  ASSERT_NE(d.panel, nullptr);
  EXPECT_TRUE(panel_element_is_on(d.panel, CMatrixBuilderDialog::k96));
  EXPECT_TRUE(panel_element_is_on(d.panel, CMatrixBuilderDialog::kCircular));
  EXPECT_EQ(d.action(CMatrixBuilderDialog::kCustom), 0);
  EXPECT_FALSE(panel_element_is_on(d.panel, CMatrixBuilderDialog::k96)) << "one array type at a time";
  const std::string rows_alert = "Rows should be an integer value between 1 and 100";
  const std::string columns_alert = "Cols should be an integer value between 1 and 100";
  // The pairs probe both sides of the limits: 0 and 101 fall just outside, 100 is the last value
  // allowed, and an empty column count is refused while 7 rows pass. The accepted pair comes last
  // because it ends the dialog and builds the matrix.
  struct Typed {
    const char* rows;
    const char* columns;
    std::string alert;  // empty: accepted
  } typed[] = {{"0", "2", rows_alert}, {"101", "2", rows_alert}, {"7", "", columns_alert}, {"100", "2", ""}};
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.rows);
    commands.alerts.clear();
    d.type(CMatrixBuilderDialog::kRows, t.rows);
    d.type(CMatrixBuilderDialog::kColumns, t.columns);
    if (!t.alert.empty()) {
      EXPECT_EQ(d.action(CMatrixBuilderDialog::kOk), 0) << "the dialog stays open";
      EXPECT_EQ(alert_texts(), std::vector<std::string>{t.alert});
      // Just the offending box is emptied, and nothing is built yet. Both boxes are typed again on
      // the next round.
      const int32_t emptied = t.alert == rows_alert ? CMatrixBuilderDialog::kRows : CMatrixBuilderDialog::kColumns;
      EXPECT_STREQ(pnl_find(d.panel, emptied)->text, "");
      EXPECT_EQ(root->mDirectChildCount(), 0);
      continue;
    }
    // 1 says the dialog is finished, where the refusals returned 0 and kept it open.
    EXPECT_EQ(d.action(CMatrixBuilderDialog::kOk), 1);
    EXPECT_TRUE(commands.alerts.empty());
  }
  auto* m = dynamic_cast<CMatrixOverlay*>(root->mChildAt(0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mRows(), 100);
  EXPECT_EQ(m->mColumns(), 2);
  EXPECT_EQ(m->mWell(0, 0)->mShape()->mKind(), OverlayKind::Round) << "circular unless asked";
}

TEST_F(Matrices, TheBuilderRunsFromItsClicks) {
  // "rows x cols" and "rectangular" clicked, rows "0" refused, then 12 x 1
  // built.
  CommandRecord r{};
  r.code = OVERLAY_CMD_ARRAY_TOOL;
  r.window = w;
  using MB = CMatrixBuilderDialog;
  // Starts as a value the box would not hold, so the empty string expected later proves that the
  // step ran and read the box.
  std::string rows_after_refusal = "?";
  bool custom_alone = false;
  // The steps are queued before showMatrixBuilder, which does not return until its dialog has
  // ended. Each inner call is queued after the clicks before it, so it sees their effect.
  plat::headless::call([&] {
    pnl* p = atest::top_panel();
    ASSERT_NE(p, nullptr);
    plat::headless::click(atest::middle_in(p, MB::kCustom));
    plat::headless::click(atest::middle_in(p, MB::kRectangular));
    plat::headless::call([&] {
      pnl* q = atest::top_panel();
      custom_alone = panel_element_is_on(q, MB::kCustom) && !panel_element_is_on(q, MB::k96) &&
                     panel_element_is_on(q, MB::kRectangular) && !panel_element_is_on(q, MB::kCircular);
      pnl_find(q, MB::kRows)->mSetText("0");
      pnl_find(q, MB::kColumns)->mSetText("1");
      plat::headless::click(atest::middle_in(q, MB::kOk));
      // The panel is looked up afresh in each step, because the locals of the enclosing step may
      // be gone by the time this one runs. The text is copied into a string before the box is
      // overwritten with 12.
      plat::headless::call([&] {
        pnl* t = atest::top_panel();
        rows_after_refusal = pnl_find(t, MB::kRows)->text;
        pnl_find(t, MB::kRows)->mSetText("12");
        plat::headless::click(atest::middle_in(t, MB::kOk));
      });
    });
  });
  EXPECT_EQ(showMatrixBuilder(&r), 0);
  EXPECT_TRUE(custom_alone) << "one choice of each frame on";
  EXPECT_EQ(rows_after_refusal, "");
  // A single alert in the list means that the second OK, with 12 and 1, was accepted without
  // complaint.
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"Rows should be an integer value between 1 and 100"});
  auto* m = dynamic_cast<CMatrixOverlay*>(root->mChildAt(0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mRows(), 12);
  EXPECT_EQ(m->mColumns(), 1);
  // The clicked shape reaches the wells: rectangular cells are RotatedRect overlays, while the
  // untouched default in the previous test gave Round.
  EXPECT_EQ(m->mWell(0, 0)->mShape()->mKind(), OverlayKind::RotatedRect);
}

}  // namespace
