// Experiments for the tests of analysis sets: a master and member gels with
// match lists, each experiment with its analysis set manager, on the
// headless screen (alerts are answered there) with the large memory
// manager the sets' heaps live in.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/large_memory.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "testing/alert_answers.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/services/command_services.h"

// The messages the sets show through the window layer (questions and
// choices run as panels and are answered there).
struct RecordedMessages : CommandServices {
  std::vector<std::string> texts;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    texts.push_back(std::string(message ? message : "") + (detail && *detail ? std::string("\n") + detail : ""));
  }
};

inline std::vector<int32_t> spots(const AnalysisSet& set) {
  if (!set.mHasSpotList()) return {};
  return std::vector<int32_t>(set.mGetSpotListBegin(), set.mGetSpotListEnd());
}

class AnalysisSetTest : public WindowTest {
 protected:
  static constexpr std::size_t kPool = 104857600;

  void SetUp() override {
    WindowTest::SetUp();
    alert_install_hooks();
    alert_answers::shown().clear();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    app_set_commands(&messages_);
  }

  MatchSet& mExperiment(int masterSpots) {
    auto set = std::make_unique<MatchSet>(false);
    set->m_master = std::make_unique<MatchSetMaster>(set.get());
    set->m_master->m_gsp = mGel(masterSpots);
    set->m_analysisSets = std::make_unique<AnalysisSetManager>(set.get());
    experiments_.push_back(std::move(set));
    return *experiments_.back();
  }

  GelSpots* mGel(int count) {
    GelSpotsPtr gel(gsp_create());
    EXPECT_GE(gel->mAllocSpotArrays(count, kGspOptionNoGelRecord), 0);
    gel->totspots = int16_t(count);
    // Detected spots are in use; matches are answered only for them.
    for (int i = 0; i < count; ++i) gel->set[i] = GSP_VALID;
    gel->m_gspId = ++lastId_;
    gels_.push_back(std::move(gel));
    return gels_.back().get();
  }

  // Adds a member gel (or child experiment) matched to the master by the
  // pairs (master spot, member spot).
  int mAddMember(MatchSet& set, GelSpots* gel, const std::vector<std::pair<int, int>>& pairs,
                 MatchSet* child = nullptr) {
    auto member = std::make_unique<MatchSetMember>(&set);
    member->m_gsp = gel;
    member->m_childMset = child;
    int number = set.mAppendMember(std::move(member))->m_midx;
    SpotMatchList* list = set.mGetMatchList(0, number, true);
    EXPECT_NE(list, nullptr);
    list->mResize(std::max<int>(set.mGetGelSpots(0)->totspots, gel->totspots));
    for (auto [i, j] : pairs) list->mSetMatchBySymbol(i, j, 'a');
    return number;
  }

  static AnalysisSetManager& manager(MatchSet& set) { return *aset_manager_of(&set); }

  template <typename Kind>
  static Kind& mAdd(MatchSet& set) {
    auto made = std::make_unique<Kind>(&manager(set), true);
    Kind& kind = *made;
    manager(set).mAddSet(std::move(made));
    return kind;
  }

  void TearDown() override {
    app_set_commands(nullptr);
    experiments_.clear();
    gels_.clear();
    qvm_shutdown();
    WindowTest::TearDown();
  }

  int64_t lastId_ = 1000;
  std::vector<GelSpotsPtr> gels_;
  std::vector<std::unique_ptr<MatchSet>> experiments_;
  TempDir scratch_{"asets"};
  RecordedMessages messages_;
};
