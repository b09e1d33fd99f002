// The warped companions of a member in the workset: which are made and
// where, the warp on first display and again only after the member's spots
// or matches changed, saving beside the member's own files (never over
// them) and reading back, and their removal.
#include "matching/tools/warped_member_items.h"

#include <sys/stat.h>

#include "foundation/file_utils.h"
#include "matching/tools/tests/warp_fixture.h"
#include "shell/preferences.h"
#include "workset/items/image_file_item.h"

namespace {

using namespace warptest;

class WarpedItems : public MemberWarping {
 protected:
  void SetUp() override {
    MemberWarping::SetUp();
    savedPreference_ = user_preferences().gel.save_warped_images;
    user_preferences().gel.save_warped_images = false;
  }
  void afterWindowsClose() override {
    items_under_test_.mRemoveWarpedItems();
    MemberWarping::afterWindowsClose();
    ws_root_item()->mDeleteChildren();
    user_preferences().gel.save_warped_images = savedPreference_;
  }

  // A member of 260 spots with a scan and, when asked, a filtered image, all
  // of one gel in the workset, its list holding the true pairs.
  void gel(bool filtered) {
    pair_ = from_synthetic(gvmatch::SyntheticPair(260, 83, 0.1, 0.1, 520, 440), 520, 440);
    experiment(pair_, true, 2, filtered, true);
    intoWorkset();
    items_under_test_.mSetExperiment(set_.get());
  }

  // The positions a warp for matching gives the member's spots now.
  std::vector<float> expected_x() {
    MemberWarper w(set_.get());
    std::unique_ptr<Wsitem> warped(w.mWarpForMatching(1, nullptr, nullptr));
    EXPECT_NE(warped, nullptr);
    const GelSpots* gs = warped ? warped->mGetGelSpots() : nullptr;
    return gs ? std::vector<float>(gs->xcrd, gs->xcrd + gs->totspots) : std::vector<float>();
  }
  std::vector<float> warped_x() {
    Wsitem* item = items_under_test_.mCompanion(1, WS_KIND_GAUSSIAN);
    const GelSpots* gs = item ? item->mGetGelSpots() : nullptr;
    return gs ? std::vector<float>(gs->xcrd, gs->xcrd + gs->totspots) : std::vector<float>();
  }

  WarpedMemberItems items_under_test_;
  GelPair pair_;
  bool savedPreference_ = false;
};

// Each companion is a temporary sibling of its unwarped item with the gel's
// numbers and the warped subtype; a member without a filtered image gets
// two; a second ensure makes none; removal takes them and leaves the gel.
TEST_F(WarpedItems, CompanionsAreTemporarySiblingsOfTheirKind) {
  struct Case {
    const char* name;
    bool filtered;
    int companions;
  } cases[] = {{"scan, filtered image and gel spots", true, 3}, {"scan and gel spots", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    afterWindowsClose();
    gel(c.filtered);
    Wsitem* parent = member_->mGetParent();
    ASSERT_NE(parent, nullptr);
    const int before = parent->mChildCount();
    items_under_test_.mEnsureAllWarpedItems();
    items_under_test_.mEnsureWarpedItems(1);
    EXPECT_EQ(parent->mChildCount(), before + c.companions);
    const struct {
      int32_t type;
      int16_t subtype;
    } kinds[] = {{WS_KIND_GAUSSIAN, 4}, {WS_KIND_FILTERED, 3}, {WS_KIND_SCAN, 8}};
    int found = 0;
    for (const auto& k : kinds) {
      Wsitem* w = items_under_test_.mCompanion(1, k.type);
      if (!w) continue;
      ++found;
      EXPECT_EQ(w->mSubtype(), k.subtype);
      EXPECT_EQ(w->mGetParent(), parent);
      EXPECT_TRUE(w->mHasFlags(WS_TEMPORARY, false));
      EXPECT_EQ(w->mName(), member_->mName());
      EXPECT_EQ(w->mVersion(), member_->mVersion());
      EXPECT_TRUE(warped_is_companion(w));
      EXPECT_EQ(warped_companion_of(w), nullptr);
    }
    EXPECT_EQ(found, c.companions);
    EXPECT_EQ(items_under_test_.mCompanion(1, WS_KIND_FILTERED) != nullptr, c.filtered);

    items_under_test_.mRemoveWarpedItems();
    EXPECT_EQ(parent->mChildCount(), before);
    for (const auto& k : kinds) EXPECT_EQ(items_under_test_.mCompanion(1, k.type), nullptr);
    EXPECT_EQ(member_->mGetParent(), parent);
  }
}

// The first display warps the member as the warp for matching does, and
// stamps the warp; showing again without a change warps nothing; a moved
// member spot or a new match (either clock later than the stamp) warps
// again from the member's own positions.
TEST_F(WarpedItems, ShowingWarpsOnlyWhenTheStampIsOlder) {
  gel(true);
  items_under_test_.mEnsureWarpedItems(1);
  Wsitem* spots = items_under_test_.mCompanion(1, WS_KIND_GAUSSIAN);
  Wsitem* scan = items_under_test_.mCompanion(1, WS_KIND_SCAN);
  Wsitem* image = items_under_test_.mCompanion(1, WS_KIND_FILTERED);
  ASSERT_TRUE(spots && scan && image);
  GelSpots* member = member_->mGetGelSpots();
  // One true pair is left out, to be matched later.
  int later = 0;
  while (pair_.partner[std::size_t(later)] < 0) ++later;
  list_->mClearMatch(later);
  member->last_edit_clock = 1000;
  list_->m_last_edit_clock = 1200;

  items_under_test_.mRefreshWarpedItem(scan, nullptr);
  ASSERT_NE(spots->mGetGelSpots(), nullptr);
  ASSERT_NE(scan->mGetScanImage(), nullptr);
  ASSERT_NE(image->mGetGelImage(), nullptr);
  EXPECT_EQ(spots->mGetGelSpots()->last_edit_clock, 1200u);
  const std::vector<float> first = expected_x();
  ASSERT_EQ(warped_x(), first);
  EXPECT_NE(first[0], member->xcrd[0]);

  // No change: the warp stays (a mark on it survives).
  const float mark = -777.0f;
  spots->mGetGelSpots()->xcrd[0] = mark;
  for (Wsitem* shown : {spots, scan, image}) {
    items_under_test_.mRefreshWarpedItem(shown, nullptr);
    EXPECT_EQ(spots->mGetGelSpots()->xcrd[0], mark);
  }

  struct Case {
    const char* name;
    std::function<void()> change;
    uint32_t stamp;
  } cases[] = {
      {"a member spot moved",
       [&] {
         member->xcrd[5] += 4;
         member->last_edit_clock = 1300;
       },
       1300},
      {"a new match",
       [&] {
         list_->mSetMatch(later, pair_.partner[std::size_t(later)], SPOT_MATCH_AUTOMATIC, 1);
         list_->m_last_edit_clock = 1400;
       },
       1400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spots->mGetGelSpots()->xcrd[0] = mark;
    c.change();
    items_under_test_.mRefreshWarpedItem(spots, nullptr);
    EXPECT_EQ(spots->mGetGelSpots()->last_edit_clock, c.stamp);
    EXPECT_EQ(warped_x(), expected_x());
  }

  // Items that are no companions, and a member without a list, are left.
  spots->mGetGelSpots()->xcrd[0] = mark;
  member->last_edit_clock = 2000;
  items_under_test_.mRefreshWarpedItem(member_, nullptr);
  EXPECT_EQ(spots->mGetGelSpots()->xcrd[0], mark);
  set_->mDropMemberMatchLists(1);
  list_ = nullptr;
  items_under_test_.mRefreshWarpedItem(spots, nullptr);
  EXPECT_EQ(spots->mGetGelSpots()->xcrd[0], mark);
  EXPECT_FALSE(items_under_test_.mWarpMemberItems(1, nullptr));
}

// Without a companion or a list the warp is refused.
TEST_F(WarpedItems, WarpNeedsEveryCompanionAndTheList) {
  gel(true);
  EXPECT_FALSE(items_under_test_.mWarpMemberItems(1, nullptr));
  items_under_test_.mEnsureWarpedItems(1);
  ws_delete_item(items_under_test_.mCompanion(1, WS_KIND_FILTERED));
  EXPECT_FALSE(items_under_test_.mWarpMemberItems(1, nullptr));
  items_under_test_.mEnsureWarpedItems(1);
  EXPECT_TRUE(items_under_test_.mWarpMemberItems(1, nullptr));
  EXPECT_TRUE(alert_answers::shown().empty());
}

}  // namespace

namespace {

// With "save warped images" on, the warped gel spots go beside the member's
// file under their own name: the member's file keeps its bytes (a companion
// carries the member's file name, and the save skips the collision check).
// A companion shown without data is read back from that file while its
// stamp is current, not warped anew.
TEST_F(WarpedItems, SavedCompanionsGoBesideTheMemberAndAreReadBack) {
  pair_ = from_synthetic(gvmatch::SyntheticPair(260, 85, 0.1, 0.1, 520, 440), 520, 440);
  experiment(pair_, true);
  intoWorkset();
  items_under_test_.mSetExperiment(set_.get());
  member_->mSetDirectory(dir_.root());
  member_->mBuildFileName(false);
  member_->mSaveToFile();
  const std::string own = member_->mGetFullPath();
  ASSERT_EQ(member_->mGetFileName(), "member.mgs");
  const std::string bytes = wstest::read_file(own);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(warped_companion_path(member_), path_join(dir_.root(), "member.wgsp"));

  user_preferences().gel.save_warped_images = true;
  items_under_test_.mEnsureWarpedItems(1);
  Wsitem* spots = items_under_test_.mCompanion(1, WS_KIND_GAUSSIAN);
  ASSERT_NE(spots, nullptr);
  EXPECT_EQ(items_under_test_.mCompanion(1, WS_KIND_SCAN), nullptr);
  ASSERT_TRUE(items_under_test_.mWarpMemberItems(1, nullptr));
  EXPECT_EQ(wstest::read_file(own), bytes) << "the member's own file is untouched";
  const std::string saved = path_join(dir_.root(), "member.wgsp");
  ASSERT_TRUE(file_exists(saved.c_str()));
  EXPECT_EQ(spots->mGetFullPath(), saved);
  EXPECT_TRUE(spots->mHasFlags(WS_TEMPORARY, false));
  const std::vector<float> warped = warped_x();

  // The member moves without a later clock: a warp now would differ from
  // the file, which is what the display reads.
  member_->mGetGelSpots()->xcrd[5] += 10;
  dynamic_cast<WsImageFileItem*>(spots)->mFreeImageData();
  ASSERT_EQ(spots->mGetGelSpots(), nullptr);
  items_under_test_.mRefreshWarpedItem(spots, nullptr);
  ASSERT_NE(spots->mGetGelSpots(), nullptr);
  EXPECT_EQ(warped_x(), warped);
  EXPECT_EQ(spots->mGetGelSpots()->last_edit_clock, items_under_test_.mCurrentStamp(1));
}

}  // namespace
