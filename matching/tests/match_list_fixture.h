// Tests of matchers over lists of one manager: a fresh list of its own
// pair of ids for every call, optionally grown for gels of more spots.
#pragma once
#include <memory>

#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"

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

  std::unique_ptr<SpotMatchListManager> manager;

 private:
  int lists_ = 0;
};
