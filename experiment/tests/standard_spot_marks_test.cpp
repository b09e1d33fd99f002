#include "experiment/model/standard_spot_marks.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"

namespace {

// A master of 6 spots, a sample channel (member 1) and its internal
// standard (member 2), matched to the master by (master, member) pairs.
class StandardSpotMarks : public MatchMemoryTest {
 protected:
  GelSpots* gel(int count) {
    GelSpotsPtr g(gsp_create());
    EXPECT_GE(g->mAllocSpotArrays(count, kGspOptionNoGelRecord), 0);
    g->totspots = int16_t(count);
    for (int i = 0; i < count; ++i) g->set[i] = GSP_VALID;
    g->m_gspId = ++lastId_;
    gels_.push_back(std::move(g));
    return gels_.back().get();
  }
  void SetUp() override {
    MatchMemoryTest::SetUp();
    // The match lists live in the large memory set up above.
    holder_ = std::make_unique<MatchSet>(false);
  }
  void member(GelSpots* spots, const std::vector<std::pair<int, int>>& pairs) {
    auto m = std::make_unique<MatchSetMember>(holder_.get());
    m->m_gsp = spots;
    const int number = holder_->mAppendMember(std::move(m))->m_midx;
    SpotMatchList* list = holder_->mGetMatchList(0, number, true);
    list->mResize(8);
    for (auto [i, j] : pairs) list->mSetMatchBySymbol(i, j, 'a');
  }
  void TearDown() override {
    holder_.reset();
    gels_.clear();
    MatchMemoryTest::TearDown();
  }

  int64_t lastId_ = 500;
  std::vector<GelSpotsPtr> gels_;
  std::unique_ptr<MatchSet> holder_;
};

TEST_F(StandardSpotMarks, SpotZeroIsMarkedAsAnyOther) {
  holder_->m_master = std::make_unique<MatchSetMaster>(holder_.get());
  holder_->m_master->m_gsp = gel(6);
  GelSpots* sample = gel(6);
  GelSpots* standard = gel(6);
  member(sample, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  member(standard, {{0, 5}, {2, 2}, {4, 1}});
  standard->set[1] &= ~GSP_VALID;     // the standard's partner of master 4 is not in use
  sample->set[3] &= ~GSP_VALID;       // nor the sample's spot 3
  holder_->mGetGelSpots(0)->set[1] |= 0x200000;  // a quantity graph page's selection

  std::vector<uint8_t> present, absent;
  EXPECT_TRUE(mset_mark_spots_for_standard(*holder_, 2, 1, true, present));
  EXPECT_EQ(mset_marked_spots(present), (std::vector<int32_t>{0, 2}));
  EXPECT_TRUE(mset_mark_spots_for_standard(*holder_, 2, 1, false, absent));
  EXPECT_EQ(mset_marked_spots(absent), (std::vector<int32_t>{1, 4}));
  // The set words are the graph page's, untouched.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(holder_->mGetGelSpots(0)->set[i], GSP_VALID | (i == 1 ? 0x200000u : 0u)) << i;

  // Without a standard's gel nothing is marked.
  std::vector<uint8_t> none;
  EXPECT_FALSE(mset_mark_spots_for_standard(*holder_, 3, 1, true, none));
  EXPECT_TRUE(mset_marked_spots(none).empty());
}

}  // namespace
