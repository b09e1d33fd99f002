// The quantity graph commands of the image windows on a real experiment
// shown in its sub-windows: "Pop-up Graph" at a spot, "Margin Graph" adding
// spots to one page on the master (the same spot twice is refused),
// "Column Graph" of the spots in view replaced by a fresh margin page, a
// member spot without master partner, and paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "experiment/tests/match_set_matching_fixture.h"
#include "panels/alert_panel.h"
#include "platform/headless.h"
#include "quantities/quan_graph_page.h"
#include "testing/alert_answers.h"
#include "viewing/tools/quantity_graph_commands.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

class QuantityGraphCommands : public msmtest::MatchingExperimentTest {
 protected:
  // A master and two members of a 4 x 4 grid of spots, matched spot for
  // spot except member 2's spot 5, which has no master partner.
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    alert_install_hooks();
    alert_answers::shown().clear();
    quantity_graph_commands_install();
    skel_register_function_table();
    make_experiment();
    std::vector<msmtest::TestSpot> grid;
    for (int i = 0; i < 16; ++i) grid.push_back({float(100 + 200 * (i % 4)), float(100 + 200 * (i / 4))});
    add_master(grid, 1000, 1000);
    for (int m = 1; m <= 2; ++m) {
      add_member(grid, 1000, 1000);
      SpotMatchList* list = set_->mGetOrCreateMasterMatchList(set_->mGetGelSpots(m), SPOT_MATCH_LIST_CREATE);
      for (int i = 0; i < 16; ++i)
        if (m == 1 || i != 5) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 50);
    }
    show();
  }
  void TearDown() override {
    fun_remove_hook(&column_graph_hook, nullptr);
    MatchingExperimentTest::TearDown();
  }
  QuanGraphPage* page_of(int gel) const { return QuanGraphPage::mFindInWindow(tiles_.at(std::size_t(gel))); }
  std::vector<int> selected(int gel) const {
    std::vector<int> out;
    if (QuanGraphPage* p = page_of(gel))
      for (int i = 0; i < p->mSelectedCount(); ++i) out.push_back(p->mGetSelectedSpot(i));
    return out;
  }
};

TEST_F(QuantityGraphCommands, PopUpAndMarginGraphs) {
  EXPECT_EQ(run(QGC_CMD_GRAPH_ADVANCE, 0, 100, 100), 0);  // no page: nothing to do
  ASSERT_EQ(run(QGC_CMD_POPUP_GRAPH, 1, 302, 501), 0) << testing::PrintToString(alert_texts());
  ASSERT_NE(page_of(1), nullptr);
  EXPECT_EQ(page_of(1)->m_mode, QGP_MODE_BESIDE);
  EXPECT_EQ(selected(1), std::vector<int>{9});
  // On the master a margin page gathers the spots clicked.
  ASSERT_EQ(run(QGC_CMD_MARGIN_GRAPH, 0, 100, 100), 0) << testing::PrintToString(alert_texts());
  ASSERT_EQ(run(QGC_CMD_MARGIN_GRAPH, 0, 700, 100), 0);
  EXPECT_EQ(page_of(0)->m_mode, QGP_MODE_COLUMNS);
  EXPECT_EQ(selected(0), (std::vector<int>{0, 3}));
  alert_answers::answer_next(0);
  ASSERT_EQ(run(QGC_CMD_MARGIN_GRAPH, 0, 700, 100), 0);
  EXPECT_EQ(selected(0), (std::vector<int>{0, 3}));
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"This spot is already selected"});
  // Paging stays on the one page.
  EXPECT_EQ(run(QGC_CMD_GRAPH_ADVANCE, 0, 100, 100), 0);
  EXPECT_EQ(page_of(0)->mCurrentPage(), 1);
  // Member 2's spot 5 has no master partner.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_EQ(run(QGC_CMD_POPUP_GRAPH, 2, 300, 300), 0);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"This spot is not matched."});
  EXPECT_EQ(page_of(2), nullptr);
}

TEST_F(QuantityGraphCommands, AColumnPageGivesWayToTheNextMarginGraph) {
  ASSERT_EQ(run(QGC_CMD_COLUMN_GRAPH, 0, 100, 100), 0) << testing::PrintToString(alert_texts());
  ASSERT_NE(page_of(0), nullptr);
  // The spots in view, the clicked one among them, in x order.
  const std::vector<int> column = selected(0);
  ASSERT_FALSE(column.empty());
  EXPECT_NE(std::find(column.begin(), column.end(), 0), column.end());
  const GelSpots* master = set_->mGetGelSpots(0);
  for (std::size_t k = 1; k < column.size(); ++k)
    EXPECT_LE(master->xcrd[column[k - 1]], master->xcrd[column[k]]) << k;
  ASSERT_EQ(run(QGC_CMD_MARGIN_GRAPH, 0, 500, 500), 0);
  EXPECT_EQ(selected(0), std::vector<int>{10});
  int pages = 0;
  for (HandlerEntry* e : tiles_.at(0)->mDrawHandlers()) pages += e->callback == &QuanGraphPage::mDrawHandler;
  EXPECT_EQ(pages, 1);
}

// A member's sub-window showing the member's scan or gel image, the gel
// spots beside it: the pop-up graph is drawn over the gel beside the spot.
TEST_F(QuantityGraphCommands, APopUpGraphIsDrawnOverTheScanOrGelImageBesideTheSpots) {
  constexpr int kSide = 200;
  GelSpots* spots = set_->mGetGelSpots(1);
  MatchSetMember* member = set_->mFindMember(1);
  // Beside the member's gel spots: the same name under the same item.
  auto* picture = new GelImage(kSide, kSide, 1000, 1000);
  ASSERT_EQ(picture->mAllocPixels(), 0);
  picture->mClaimPixels(false);
  std::fill(picture->pixels, picture->pixels + kSide * kSide, uint16_t{0});
  picture->mReleasePixels(true, false);
  auto* image = new WsGimFileItem(picture, GIM_SUB_OF_SCAN, spots->item->mName(), 1, 1, 1, WS_CREATE_NEW);
  image->mAttachTo(spots->item->mGetParent(), false);
  member->mSetGimItem(image);
  std::unique_ptr<ScanImage> pixels(scn_new(kSide, kSide, 2, 1000, 1000));
  ASSERT_EQ(pixels->mAllocPixels(), 0);
  std::fill(pixels->pix16, pixels->pix16 + kSide * kSide, uint16_t{0});
  pixels->mReleasePixels(true, true);
  auto* scan = new WsScnFileItem(pixels.release(), SCN_SUB_RAW_2D, spots->item->mName(), 1, 1, 1);
  scan->mAttachTo(spots->item->mGetParent(), false);
  member->mSetScanItem(scan);
  Gvrwin* tile = tiles_.at(1);
  for (Wsitem* shown : {static_cast<Wsitem*>(image), static_cast<Wsitem*>(scan)}) {
    SCOPED_TRACE(shown->mType());
    delete page_of(1);
    tile->mClearSlot(true, SLOT_GREY);
    tile->mAssignItem(shown, SLOT_CLAIM_WATCH, SLOT_GREY);
    settle();
    const plat::Surface before = plat::headless::windowPixels(tile->win->handle);
    ASSERT_EQ(run(QGC_CMD_POPUP_GRAPH, 1, 302, 501), 0) << testing::PrintToString(alert_texts());
    ASSERT_NE(page_of(1), nullptr);
    EXPECT_EQ(selected(1), std::vector<int>{9});
    settle();
    const plat::Surface after = plat::headless::windowPixels(tile->win->handle);
    ASSERT_EQ(after.width(), before.width());
    int changed = 0;
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x) changed += after.rawPixel(x, y) != before.rawPixel(x, y);
    EXPECT_GT(changed, 100) << "no graph drawn";
  }
  EXPECT_TRUE(alert_texts().empty()) << testing::PrintToString(alert_texts());
}

}  // namespace
