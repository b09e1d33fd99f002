// The image kind selection and the image chooser over an experiment's
// items: the starting kind when scans or filtered images are missing, the
// kinds' matching, the chooser's size, its picks (an image, the clear row,
// Cancel) through clicks on its rows, a kind picked from the popup of names,
// and warped rows in their gel's colour.
#include "viewing/tools/image_choosers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "panels/multi_select_list.h"
#include "platform/headless.h"
#include "testing/alert_steps.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/file_item.h"

namespace {

using msmtest::grid_spots;

// A kind by its type and subtype, as the tools pass them.
ImageKind kind(int32_t type, int16_t subtype) { return ImageKind{type, subtype, "", false}; }

class ImageChoosers : public msmtest::MatchingExperimentTest {
 protected:
  // A bare image item of the kind under the experiment (or the parent).
  Wsitem* image(int32_t type, int16_t subtype, const std::string& name, Wsitem* parent = nullptr) {
    auto* item = new WsFileItem(type, subtype, name, 1, 1, 1, 0);
    item->mAttachTo(parent ? parent : item_, false);
    return item;
  }
  std::vector<std::string> names(const WsItemList& list) {
    std::vector<std::string> out;
    for (Wsitem* i : list.mItems())
      if (i) out.push_back(i->mName());
    return out;
  }
  std::vector<std::string> collected(ItemTypeSelectionComp& kinds) {
    WsItemList list;
    kinds.mCollectItems(list);
    return names(list);
  }
  // A chooser's panel that only hosts a kind selection.
  struct Host : CPanel {
    void mBuildControls() override {}
  };
};

// The selection starts on Scan, then Filtered, then Gaussian whether or not
// the experiment has Gaussian images.
TEST_F(ImageChoosers, StartsOnTheFirstKindWithImages) {
  struct Case {
    const char* name;
    bool scan, filtered, gaussian;
    int row;
  } cases[] = {
      {"every kind", true, true, true, IMAGE_KIND_SCAN},
      {"no scans", false, true, true, IMAGE_KIND_FILTERED},
      {"only Gaussian images", false, false, true, IMAGE_KIND_GAUSSIAN},
      {"no images at all", false, false, false, IMAGE_KIND_GAUSSIAN},
      // A warped scan is no scan.
      {"only a warped scan", false, false, false, IMAGE_KIND_GAUSSIAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_experiment();
    if (c.scan) image(WS_KIND_SCAN, 2, "gel1");
    if (c.filtered) image(WS_KIND_FILTERED, 2, "gel1");
    if (c.gaussian) image(WS_KIND_GAUSSIAN, 2, "gel1");
    if (std::string(c.name) == "only a warped scan") image(WS_KIND_SCAN, 8, "gel1");
    Host host;
    ItemTypeSelectionComp kinds(&host, 2000, item_);
    EXPECT_EQ(kinds.mRow(), c.row);
    EXPECT_STREQ(kinds.mNameText(), image_kind_table()[std::size_t(c.row)].name.c_str());
    ws_delete_item(item_);
  }
}

// Each kind collects its own items depth first (temporary ones too); All
// takes every image item; a kind without a row
// leaves the selection alone; every name fits the 16-character field.
TEST_F(ImageChoosers, KindsCollectTheirItems) {
  make_experiment();
  Wsitem* gel = image(WS_KIND_SCAN, 2, "scan A");
  image(WS_KIND_FILTERED, 2, "filtered A");
  image(WS_KIND_SCAN, 8, "warped scan A");
  image(WS_KIND_GAUSSIAN, 2, "spots A");
  Wsitem* warpedSpots = image(WS_KIND_GAUSSIAN, 4, "warped spots A");
  warpedSpots->mSetFlags(WS_TEMPORARY);
  image(WS_KIND_FILTERED, 3, "warped filtered B");
  image(WS_KIND_SCAN, 2, "scan under A", gel);
  Host host;
  ItemTypeSelectionComp kinds(&host, 2000, item_);
  struct Case {
    int row;
    std::vector<std::string> items;
  } cases[] = {
      {IMAGE_KIND_SCAN, {"scan A", "scan under A"}},
      {IMAGE_KIND_WARPED_SCAN, {"warped scan A"}},
      {IMAGE_KIND_FILTERED, {"filtered A"}},
      {IMAGE_KIND_WARPED_FILTERED, {"warped filtered B"}},
      {IMAGE_KIND_GAUSSIAN, {"spots A"}},
      {IMAGE_KIND_WARPED_GAUSSIAN, {"warped spots A"}},
      {IMAGE_KIND_ALL,
       {"scan A", "scan under A", "filtered A", "warped scan A", "spots A", "warped spots A",
        "warped filtered B"}},
  };
  for (const Case& c : cases) {
    const ImageKind& k = image_kind_table()[std::size_t(c.row)];
    SCOPED_TRACE(k.name);
    EXPECT_LE(k.name.size(), std::size_t(ItemTypeSelectionComp::kNameChars));
    kinds.mSetKind(k);
    EXPECT_EQ(kinds.mRow(), c.row);
    EXPECT_EQ(kinds.mGetKind().warped, k.name.rfind("Warped", 0) == 0);
    EXPECT_EQ(collected(kinds), c.items);
  }
  kinds.mSetKind(kind(WS_KIND_GAUSSIAN, 2));
  kinds.mSetKind(kind(WS_KIND_SCAN, 5));
  EXPECT_EQ(kinds.mRow(), IMAGE_KIND_GAUSSIAN);
  EXPECT_FALSE(kinds.mSetKindByName("Warped"));
  EXPECT_EQ(kinds.mRow(), IMAGE_KIND_GAUSSIAN);
}

// Visible rows: the matching images and the clear row, at most 20; width:
// the longest name of the listed kinds' images that are not temporary,
// plus 5.
TEST_F(ImageChoosers, ChooserSizeFollowsTheImages) {
  struct Case {
    int images;
    bool clear;
    int rows;
  } cases[] = {{3, true, 4}, {3, false, 3}, {30, true, 20}, {19, true, 20}, {0, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.images) + (c.clear ? " and the clear row" : ""));
    make_experiment();
    for (int i = 0; i < c.images; ++i) image(WS_KIND_SCAN, 2, "gel " + std::to_string(i));
    const Wsitem* filtered = image(WS_KIND_FILTERED, 2, "a filtered image of a long name");
    image(WS_KIND_SCAN, 8, "a temporary warped scan of a longer name")->mSetFlags(WS_TEMPORARY);
    PlacementDesc at{};
    at.mCentreOnScreen();
    ImageChooser chooser(item_, kind(WS_KIND_SCAN, 2), c.clear, at);
    EXPECT_EQ(chooser.mVisibleRows(), c.rows);
    std::size_t longest = 0;
    for (const Wsitem* i : {static_cast<const Wsitem*>(item_), filtered})
      longest = std::max(longest, i->mDisplayName().size());
    EXPECT_EQ(chooser.mWidthChars(), int(longest) + 5);
    ws_delete_item(item_);
  }
}

class ChooserRuns : public ImageChoosers {
 protected:
  void SetUp() override {
    ImageChoosers::SetUp();
    make_experiment();
    scanA_ = image(WS_KIND_SCAN, 2, "scan A");
    scanB_ = image(WS_KIND_SCAN, 2, "scan B");
    filtered_ = image(WS_KIND_FILTERED, 2, "filtered B");
    at_.mCentreOnScreen();
  }
  struct Result {
    Wsitem* chosen;
    bool clear;
    std::vector<std::string> rows;
    ImageKind kind;
  };
  // Runs a chooser of scans, with the clear row, and the scripted steps.
  Result run(std::function<void()> steps) {
    ImageChooser chooser(item_, kind(WS_KIND_SCAN, 2), true, at_);
    steps();
    chooser.mRunModal(0);
    Result r{chooser.mChosen(), chooser.mClearChosen(), {}, chooser.mGetKind()};
    for (int i = 0; chooser.mList() && i < chooser.mList()->mRowCount(); ++i)
      r.rows.push_back(chooser.mList()->mGetRowText(i));
    return r;
  }
  Wsitem *scanA_ = nullptr, *scanB_ = nullptr, *filtered_ = nullptr;
  PlacementDesc at_{};
};

TEST_F(ChooserRuns, PickingARowChoosesItsImage) {
  const Result r = run([this] { atest::click_text_then(scanB_->mDisplayName().c_str()); });
  EXPECT_EQ(r.chosen, scanB_);
  EXPECT_FALSE(r.clear);
  EXPECT_EQ(r.rows, (std::vector<std::string>{scanA_->mDisplayName(), scanB_->mDisplayName(), "Clear this channel"}));
}

TEST_F(ChooserRuns, TheClearRowChoosesNoImage) {
  const Result r = run([] { atest::click_text_then("Clear this channel"); });
  EXPECT_EQ(r.chosen, nullptr);
  EXPECT_TRUE(r.clear);
}

TEST_F(ChooserRuns, CancelChoosesNothing) {
  const Result r = run([] { atest::click_then(ImageChooser::kCancelIdent); });
  EXPECT_EQ(r.chosen, nullptr);
  EXPECT_FALSE(r.clear);
}

// The pick button's popup of names changes the kind, and the list is made
// again of the new kind's images.
TEST_F(ChooserRuns, ThePopupOfNamesChangesTheKindAndTheList) {
  const std::string filtered = filtered_->mDisplayName();
  const Result r = run([&filtered] {
    atest::click_then(ImageChooser::kKindIdent + ItemTypeSelectionComp::kPickButton, [&filtered] {
      // The popup offers the names; once it is gone the list shows the new kind.
      atest::when([] { return atest::ident_showing("Warped Filtered") >= 0; },
                  [&filtered] {
                    // The popup takes its row as the list's action event.
                    panel_push_event(atest::top_panel(), CE_ACTION, nullptr, 0, atest::ident_showing("Filtered"), 0);
                    atest::when([&filtered] { return atest::ident_showing(filtered.c_str()) >= 0; },
                                [&filtered] { plat::headless::click(atest::middle_of(atest::ident_showing(filtered.c_str()))); });
                  });
    });
  });
  EXPECT_EQ(r.kind.type, WS_KIND_FILTERED);
  EXPECT_EQ(r.kind.subtype, 2);
  EXPECT_EQ(r.chosen, filtered_);
  EXPECT_EQ(r.rows, (std::vector<std::string>{filtered, "Clear this channel"}));
}

// Inside an experiment a warped image's row takes the colour of its gel's
// plain item; rows of gels without a colour keep the list's own.
TEST_F(ImageChoosers, WarpedRowsTakeTheirGelsColour) {
  constexpr int kGelColour = 205;
  make_experiment();
  add_master(grid_spots(4));
  GelSpots* first = add_member(grid_spots(4));
  add_member(grid_spots(4));
  set_->mGetMember(1)->m_backgroundTag = kGelColour;
  Wsitem* plain = set_->mGetMemberGspItem(1);
  ASSERT_NE(plain, nullptr);
  Wsitem* warped = image(WS_KIND_GAUSSIAN, 4, first->name);
  Wsitem* otherWarped = image(WS_KIND_GAUSSIAN, 4, "member 2");
  EXPECT_EQ(image_plain_item(warped), plain);
  EXPECT_EQ(image_colour_tag(item_, warped), kGelColour);
  EXPECT_EQ(image_colour_tag(item_, otherWarped), IMAGE_NO_COLOUR_TAG);

  Host host;
  ItemTypeSelectionComp kinds(&host, 2000, item_);
  CMultiSelectList list(&host, 1000, 5, 20, false, 0);
  const ColorSpec plainRow = list.mRow(list.mAddRow("unused", 0))->colour;
  list.mClearRows();
  WsItemList items;
  kinds.mSetKind(kind(WS_KIND_GAUSSIAN, 4));
  kinds.mFillList(list, items);
  ASSERT_EQ(list.mRowCount(), 2);
  EXPECT_EQ(items.mAt(int(list.mGetRowData(0))), warped);
  EXPECT_EQ(list.mRow(0)->colour, ColorSpec::mFromTag(kGelColour));
  EXPECT_EQ(list.mRow(1)->colour, plainRow);
  kinds.mSetKind(kind(WS_KIND_GAUSSIAN, 2));
  list.mClearRows();
  kinds.mFillList(list, items);
  ASSERT_EQ(list.mRowCount(), 2);
  EXPECT_EQ(list.mRow(0)->colour, ColorSpec::mFromTag(kGelColour));
}

}  // namespace
