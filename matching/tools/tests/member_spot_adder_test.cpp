// Adding one member spot to the master: where it lands, when its place is
// taken, the slot it takes, the growth of the master frame, the lasso that
// comes with it, the refusals, and taking an added spot out again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detection/lasso.h"
#include "foundation/exceptions.h"
#include "matching/tools/member_spot_adder.h"
#include "matching/tools/tests/adder_fixture.h"

namespace {

using addtest::TestSpot;

// The member is the master moved by this much.
constexpr float kShiftX = 7, kShiftY = -4;
constexpr int kGrid = 100;

class MemberAdderTest : public addtest::AdderTest {
 protected:
  // A master of a 10 x 10 grid of spots 40 units apart from (100, 100)
  // with the extra master spots; one member, the grid moved by the shift
  // and the extra member spots after it, the first `pairs` grid spots
  // matched to theirs.
  void grid(const std::vector<TestSpot>& extraMember, const std::vector<TestSpot>& extraMaster = {},
            int pairs = kGrid, float memberSize = 1000) {
    make_experiment();
    std::vector<TestSpot> m = msmtest::grid_spots(kGrid);
    std::vector<TestSpot> b = msmtest::grid_spots(kGrid, kShiftX, kShiftY);
    m.insert(m.end(), extraMaster.begin(), extraMaster.end());
    for (TestSpot s : extraMember) b.push_back(s);
    master_ = master(m);
    member_ = member(b, memberSize);
    SpotMatchList* list = master_list(1);
    for (int i = 0; i < pairs; ++i) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    show();
  }
  // The member position whose master position is (x, y).
  static TestSpot at(float x, float y, uint32_t set = GSP_VALID) {
    TestSpot s{x + kShiftX, y + kShiftY};
    s.set = set;
    return s;
  }
  std::unique_ptr<MemberSpotAdder> adder() {
    return std::make_unique<MemberSpotAdder>(set_.get(), member_, set_->mGetMemberSubwindow(0), kCode);
  }

  static constexpr int32_t kCode = 4500;
  GelSpots* master_ = nullptr;
  GelSpots* member_ = nullptr;
};

// The cases of one behaviour, each on an experiment of its own.
template <class Case>
class MemberAdderCases : public MemberAdderTest, public testing::WithParamInterface<Case> {};

using MarkCases = MemberAdderCases<uint32_t>;

TEST_P(MarkCases, AnAddedSpotIsCopiedToItsMasterPlaceMarkedMatchedAndNumbered) {
  {
    const uint32_t mark = GetParam();
    struct {
      uint32_t mark;
    } c{mark};
    // The source spot carries marks a new master spot does not take over.
    grid({at(120, 120, GSP_VALID | GSP_ANNOTATED | GSP_MR_MARKER | GSP_COMBINED | GSP_LOW_QUALITY)});
    member_->comb_link[kGrid] = 3;
    auto a = adder();
    const int before = master_->totspots;
    a->mSelectSpot(kGrid);
    ASSERT_TRUE(a->mIsMapped());
    EXPECT_TRUE(a->mIsInsideMaster());
    EXPECT_FALSE(a->mIsTooClose());
    ASSERT_TRUE(a->mAddSpot(c.mark, nullptr));
    const int slot = a->mNewMasterSpot();
    EXPECT_EQ(slot, before);
    EXPECT_EQ(master_->totspots, before + 1);
    EXPECT_NEAR(master_->xcrd[slot], 120, 0.01);
    EXPECT_NEAR(master_->ycrd[slot], 120, 0.01);
    EXPECT_EQ(master_->orig_xcrd[slot], master_->xcrd[slot]);
    EXPECT_EQ(master_->set[slot], c.mark | GSP_VALID);
    EXPECT_EQ(master_->comb_link[slot], -1);
    EXPECT_FLOAT_EQ(master_->hgt[slot], member_->hgt[kGrid]);
    EXPECT_TRUE(member_->set[kGrid] & kAdderAddedToBit);
    SpotMatchList* list = set_->mGetMasterMatchList(1);
    EXPECT_EQ(list->mGetMatch(slot), kGrid);
    EXPECT_EQ(list->mGetKind(slot), SPOT_MATCH_AUTOMATIC);
    EXPECT_EQ(list->mGetScore(slot), kSpotMatchScoreAutomatic);
    // A standard spot number of its own, unlike any other.
    EXPECT_GT(master_->sspnum[slot], 0);
    for (int i = 0; i < slot; ++i) ASSERT_NE(master_->sspnum[i], master_->sspnum[slot]);
    EXPECT_FALSE(gsp_xindex_unsorted(master_));
    EXPECT_FALSE(gsp_yindex_unsorted(master_));
    EXPECT_TRUE(set_->m_flags & MSET_CHANGED);
    // The same place again is taken now.
    a->mSelectSpot(kGrid);
    EXPECT_TRUE(a->mIsTooClose());
    EXPECT_FALSE(a->mAddSpot(c.mark, nullptr));
    EXPECT_EQ(master_->totspots, before + 1);
  }
}
INSTANTIATE_TEST_SUITE_P(Marks, MarkCases, testing::Values(kAdderAutoAddedBit, kAdderAddedBit));

struct PlaceCase {
  const char* what;
  float dx;  // of the master spot from the added place
  uint32_t masterSet;
  bool added;
};
using PlaceCases = MemberAdderCases<PlaceCase>;

TEST_P(PlaceCases, APlaceIsTakenOnlyByAValidMasterSpotWithinTheSpotsExtent) {
  const PlaceCase& c = GetParam();
  TestSpot there{120 + c.dx, 120};
  there.set = c.masterSet;
  grid({at(120, 120)}, {there});
  auto a = adder();
  a->mSelectSpot(kGrid);
  EXPECT_EQ(a->mIsTooClose(), !c.added);
  EXPECT_EQ(a->mAddSpot(kAdderAutoAddedBit, nullptr), c.added);
}
INSTANTIATE_TEST_SUITE_P(Places, PlaceCases,
                         testing::Values(PlaceCase{"valid, beside", 2, GSP_VALID, false},
                                         PlaceCase{"valid, beyond the extent", 6, GSP_VALID, true},
                                         PlaceCase{"placed by hand", 2, GSP_VALID | GSP_MANUALLY_PLACED, true},
                                         PlaceCase{"no data", 2, GSP_NO_DATA, true},
                                         PlaceCase{"cancelled", 2, GSP_CANCELLED, true}));

TEST_F(MemberAdderTest, AFreedSlotAtOrAboveTheSourceMembersCountIsTakenBeforeTheColumnsGrow) {
  // Slots 3 and 105 hold no data; the master was made from the member, so
  // only slots from the member's spot count on are free for new spots.
  std::vector<TestSpot> extraMaster;
  for (int k = 0; k < 8; ++k) extraMaster.push_back({600 + 40.0f * float(k), 600});
  grid({at(120, 120), at(160, 120)}, extraMaster);
  master_->set[3] = GSP_NO_DATA;
  master_->set[105] = GSP_NO_DATA;
  master_->from_gsp_id = member_->m_gspId;
  ASSERT_EQ(set_->mGetMasterSourceSpotCount(), member_->totspots);
  ASSERT_EQ(member_->totspots, 102);
  const int total = master_->totspots;
  auto a = adder();
  a->mSelectSpot(kGrid);
  ASSERT_TRUE(a->mAddSpot(kAdderAutoAddedBit, nullptr));
  EXPECT_EQ(a->mNewMasterSpot(), 105);
  EXPECT_EQ(master_->totspots, total);
  EXPECT_NEAR(master_->xcrd[105], 120, 0.01);
  a->mSelectSpot(kGrid + 1);
  ASSERT_TRUE(a->mAddSpot(kAdderAutoAddedBit, nullptr));
  EXPECT_EQ(a->mNewMasterSpot(), total) << "slot 3 lies below the source's spots";
  EXPECT_EQ(master_->totspots, total + 1);
  EXPECT_EQ(master_->set[3], GSP_NO_DATA);
}

struct FrameCase {
  float outside;  // master x of the spot farthest out
  bool grows;
};
using FrameCases = MemberAdderCases<FrameCase>;

TEST_P(FrameCases, TheFrameGrowsOnlyBeyondTenUnitsAndMovesEveryMasterSpotAlike) {
  {
    const FrameCase c = GetParam();
    grid({at(c.outside, 300), at(-5, 340)});
    auto a = adder();
    const std::vector<float> xs(master_->xcrd, master_->xcrd + master_->totspots);
    const std::vector<float> ys(master_->ycrd, master_->ycrd + master_->totspots);
    a->mSelectSpot(kGrid);
    ASSERT_TRUE(a->mIsMapped());
    EXPECT_FALSE(a->mIsInsideMaster());
    const CRealRect needed = a->mNeededMasterBounds();
    EXPECT_NEAR(needed.m_left, c.outside, 0.05);
    EXPECT_EQ(a->mConfirmExpansion(needed, a->mMasterBounds(), true, nullptr), c.grows);
    if (!c.grows) {
      // No growth: the spot outside is refused, nothing changes.
      EXPECT_FALSE(a->mAddSpot(kAdderAutoAddedBit, nullptr));
      EXPECT_EQ(master_->totspots, kGrid);
      return;
    }
    a->mExpandMaster(needed);
    const float dx = -c.outside;
    EXPECT_EQ(master_->fstx, 0);
    EXPECT_EQ(master_->fsty, 0);
    EXPECT_NEAR(master_->lasx, 1000 + dx, 0.05);
    EXPECT_NEAR(master_->std_offset_x, dx, 0.05);
    EXPECT_NEAR(master_->img_size_x, (1000 + dx) * 0.1f, 0.01);
    for (int i = 0; i < kGrid; ++i) {
      ASSERT_NEAR(master_->xcrd[i] - xs[std::size_t(i)], dx, 0.05) << i;
      ASSERT_FLOAT_EQ(master_->ycrd[i], ys[std::size_t(i)]) << i;
      ASSERT_EQ(master_->orig_xcrd[i], xs[std::size_t(i)]);
    }
    EXPECT_FALSE(gsp_xindex_unsorted(master_));
    // The mapper follows the moved master: the second spot lands inside.
    a->mSelectSpot(kGrid + 1);
    EXPECT_TRUE(a->mIsInsideMaster());
    EXPECT_NEAR(a->mMasterPosition().m_x, -5 + dx, 0.05);
    ASSERT_TRUE(a->mAddSpot(kAdderAutoAddedBit, nullptr));
    a->mSelectSpot(kGrid + 1);
    EXPECT_TRUE(a->mIsTooClose());
  }
}
INSTANTIATE_TEST_SUITE_P(Frames, FrameCases, testing::Values(FrameCase{-10, false}, FrameCase{-15, true}));

TEST_F(MemberAdderTest, TheUserMayRefuseToGrowTheMaster) {
  grid({at(-40, 300)});
  auto a = adder();
  a->mSelectSpot(kGrid);
  dialogs.answers = {false};
  EXPECT_THROW(a->mConfirmExpansion(a->mNeededMasterBounds(), a->mMasterBounds(), false, nullptr),
               CTLCanceledException);
  EXPECT_EQ(dialogs.questions,
            (std::vector<std::string>{"The Master must be expanded to\naccommodate the added spots. Is this OK?|"}));
  dialogs.answers = {false};
  EXPECT_FALSE(a->mPrepare(kGrid, nullptr));
  EXPECT_EQ(master_->lasx, 1000);
  dialogs.answers = {true};
  EXPECT_TRUE(a->mPrepare(kGrid, nullptr));
  EXPECT_NEAR(master_->lasx, 1040, 0.05);
  // Selected again, the spot lies on the grown frame's left edge.
  a->mSelectSpot(kGrid);
  EXPECT_NEAR(a->mMasterPosition().m_x, 0, 0.05);
}

using PairCountCases = MemberAdderCases<int>;

TEST_P(PairCountCases, WithFewerThanFourPairsNoPlaceIsKnownAndTheAddIsRefused) {
  const int pairs = GetParam();
  grid({at(120, 120)}, {}, pairs);
  auto a = adder();
  EXPECT_FALSE(a->mCanMap());
  a->mSelectSpot(kGrid);
  EXPECT_FALSE(a->mIsMapped());
  EXPECT_FALSE(a->mIsInsideMaster()) << "(0, 0) is no answer";
  EXPECT_FALSE(a->mAddSpot(kAdderAutoAddedBit, nullptr));
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"Unable to add spot.|Not enough matches to place the spot."}));
  EXPECT_EQ(master_->totspots, kGrid);
  EXPECT_FALSE(member_->set[kGrid] & kAdderAddedToBit);
}
INSTANTIATE_TEST_SUITE_P(Pairs, PairCountCases, testing::Values(0, 3));

TEST_F(MemberAdderTest, WithoutMatchedPairsTheMembersFrameLiesWhereTheMastersDoes) {
  // A larger member frame: no mean offset, no NaN.
  grid({at(120, 120)}, {}, 0, 1300);
  EXPECT_EQ(adder()->mNeededMasterBounds(), CRealRect(1300, 0, 1300, 0));
}

struct LassoCase {
  const char* what;
  float x;  // master x of the spot
  bool lasso;
};
using LassoCases = MemberAdderCases<LassoCase>;

TEST_P(LassoCases, ALassoMovesWithItsSpotOrIsDroppedWhenItsPlaceLiesOutsideAnImage) {
  {
    const LassoCase& c = GetParam();
    grid({at(c.x, 300, GSP_VALID | GSP_LASSO)});
    CLasso lasso;
    int32_t px = 0, py = 0;
    if (member_->mCoordToPixel(member_->xcrd[kGrid], member_->ycrd[kGrid], &px, &py) != 0) px = py = 5;
    lasso.mMakeCircle(CImagePoint(px, py), 3);
    member_->mSetLasso(kGrid, &lasso);
    auto a = adder();
    a->mSelectSpot(kGrid);
    bool added = false;
    ASSERT_NO_THROW(added = a->mAddSpot(kAdderAutoAddedBit, nullptr));
    ASSERT_TRUE(added);
    const int slot = a->mNewMasterSpot();
    CLasso* moved = master_->mGetLasso(slot);
    EXPECT_EQ(moved != nullptr, c.lasso);
    EXPECT_EQ((master_->set[slot] & GSP_LASSO) != 0, c.lasso);
    if (moved) {
      int32_t qx = 0, qy = 0;
      ASSERT_EQ(master_->mCoordToPixel(master_->xcrd[slot], master_->ycrd[slot], &qx, &qy), 0);
      EXPECT_EQ(moved->m_start.m_x - lasso.m_start.m_x, qx - px);
      EXPECT_EQ(moved->m_start.m_y - lasso.m_start.m_y, qy - py);
    }
    EXPECT_NE(member_->mGetLasso(kGrid), nullptr) << "the source keeps its own";
  }
}
// The second spot lies right of the member's last pixel, but inside the
// master.
INSTANTIATE_TEST_SUITE_P(Lassos, LassoCases,
                         testing::Values(LassoCase{"inside both images", 120, true},
                                         LassoCase{"outside the member's image", 996, false}));

TEST_F(MemberAdderTest, RemovingAnAddedSpotFreesItsSlotItsNumberAndTheFirstAddedToMark) {
  // A second member matches the same place; its spot carries the mark too.
  grid({at(120, 120)});
  GelSpots* second = member(msmtest::grid_spots(kGrid, kShiftX, kShiftY), 1000);
  second->totspots = int16_t(kGrid);
  auto a = adder();
  a->mSelectSpot(kGrid);
  ASSERT_TRUE(a->mAddSpot(kAdderAutoAddedBit, nullptr));
  const int slot = a->mNewMasterSpot();
  const int32_t number = master_->sspnum[slot];
  SpotMatchList* other = master_list(2);
  other->mSetMatch(slot, 7, SPOT_MATCH_AUTOMATIC, 1);
  second->set[7] |= kAdderAddedToBit;

  MemberSpotAdder lean(set_.get(), kCode);
  lean.mRemoveMasterSpot(slot);
  EXPECT_EQ(master_->set[slot], GSP_NO_DATA);
  EXPECT_EQ(lean.mNewMasterSpot(), -1);
  EXPECT_FALSE(member_->set[kGrid] & kAdderAddedToBit);
  EXPECT_TRUE(second->set[7] & kAdderAddedToBit) << "only the first member's mark goes";
  EXPECT_EQ(set_->mGetMasterMatchList(1)->mGetMatch(slot), -1);
  EXPECT_EQ(other->mGetMatch(slot), -1);
  // The slot and the number are taken by the next spot added there.
  a->mSelectSpot(kGrid);
  ASSERT_TRUE(a->mAddSpot(kAdderAutoAddedBit, nullptr));
  EXPECT_EQ(a->mNewMasterSpot(), slot);
  EXPECT_EQ(master_->sspnum[slot], number);
}

TEST_F(MemberAdderTest, AnAdderNeedsAnExperimentWithAMasterAndTheMembersList) {
  make_experiment();
  EXPECT_THROW(MemberSpotAdder(nullptr, 1), CTLException);
  EXPECT_THROW(MemberSpotAdder(set_.get(), 1), CTLException) << "no master";
  master(msmtest::grid_spots(10));
  GelSpots* b = member(msmtest::grid_spots(10));
  EXPECT_THROW(MemberSpotAdder(set_.get(), b, nullptr, 1), CTLException) << "no list";
  EXPECT_THROW(MemberSpotAdder(set_.get(), nullptr, nullptr, 1), CTLException);
  master_list(1);
  EXPECT_NO_THROW(MemberSpotAdder(set_.get(), b, nullptr, 1));
  EXPECT_NO_THROW(MemberSpotAdder(set_.get(), 1));
}

}  // namespace
