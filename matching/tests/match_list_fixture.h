// Tests of matchers over lists of one manager: a fresh list of its own
// pair of ids for every call, optionally grown for gels of more spots.
#pragma once
#include <algorithm>
#include <memory>
#include <vector>

#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "testing/synthetic_gel_pair.h"

class MatchListsTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    manager = std::make_unique<SpotMatchListManager>(10);
  }
  void TearDown() override {
    manager.reset();
    MatchMemoryTest::TearDown();
  }
  SpotMatchList* newList(int size = 0) {
    ++lists_;
    SpotMatchList* list = manager->mGetList(lists_, 1000 + lists_, SPOT_MATCH_LIST_CREATE);
    if (size > 0) list->mResize(size);
    return list;
  }

  // A new list for the pair's gels holding the true pairs of the given
  // gel-A spots as landmarks.
  SpotMatchList& landmarkedList(const gvmatch::SyntheticPair& pair, const std::vector<int>& landmarks) {
    SpotMatchList& list = *newList(int(std::max(pair.a.size(), pair.b.size())));
    for (int i : landmarks) list.mSetMatch(i, pair.truth[std::size_t(i)], SPOT_MATCH_LANDMARK, 0);
    return list;
  }

  std::unique_ptr<SpotMatchListManager> manager;

 private:
  int lists_ = 0;
};
