// Experiments of gels as the normalisation meets them: a master made from
// member 1 (the reference gel) and members whose spots are matched to the
// master's in an order of their own, not every master spot matched in every
// member, on a headless screen whose alerts the test answers. The large
// memory manager runs for the gels' heaps and the match lists.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/large_memory.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "testing/alert_answers.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"

namespace qtest {

// An experiment item that keeps the audit entries it is given.
class AuditedItem : public WsFileItem {
 public:
  AuditedItem() : WsFileItem(WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0) {}
  void mAuditEntry(const char* description, int filter, const WsAuditDetails& details) override {
    entries.push_back({description ? description : "", filter, details});
  }
  struct Entry {
    std::string description;
    int filter;
    WsAuditDetails details;
  };
  std::vector<Entry> entries;
};

// Answers alerts that come one after the other, each with its button: the
// answer to the next waits until the alert answered has gone and another
// has come up in its place.
inline void answer_in_turn(std::vector<int> buttons, std::size_t next = 0) {
  if (next >= buttons.size()) return;
  const int depth = gfx_cursor_depth();
  auto gone = std::make_shared<bool>(next == 0);
  atest::when(
      [depth, gone, next] {
        if (!*gone) {
          *gone = gfx_cursor_depth() < depth;
          return false;
        }
        pnl* p = atest::top_panel();
        return gfx_cursor_depth() >= (next == 0 ? depth + 1 : depth) && p && pnl_find(p, ALERT_ID_MESSAGE);
      },
      [buttons, next] {
        alert_answers::note_shown(atest::top_panel());
        const int button = buttons[next];
        answer_in_turn(buttons, next + 1);
        plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
      });
}

// Gel spots ids: the master's, and member m's.
constexpr int64_t kMasterId = 0x4D00000001ll;
inline int64_t member_id(int m) { return 0x4700000000ll + m * 977; }

// The experiment a test builds, without a fixture of its own: tests that
// need another fixture (a real X server) hold one; QuantityExperimentTest
// is one.
class QuantityExperiment {
 public:
  static constexpr std::size_t kPool = 104857600;

  // The large memory manager over a scratch folder; false (the reason in
  // `why`) when it does not start.
  bool mStartMemory(std::string* why = nullptr) {
    if (qvm_is_setup()) qvm_shutdown();
    const char* failed = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    if (failed && why) *why = failed;
    return failed == nullptr;
  }
  // Members refer to the gels; the experiment goes first.
  void mStopMemory() {
    set_.reset();
    gels_.clear();
    if (qvm_is_setup()) qvm_shutdown();
  }

  // A master and members of `spots` spots each, every spot valid with
  // quantity 100 and pixel volume 1. Master spot i is spot i of member 1
  // and, with shuffled, a spot of its own place in the other members.
  MatchSet& make(int members, int spots, bool shuffled = true, uint32_t seed = 7) {
    set_ = std::make_unique<MatchSet>(false);
    set_->m_master = std::make_unique<MatchSetMaster>(set_.get());
    set_->m_master->m_gsp = gel(spots, kMasterId);
    set_->m_master->m_gsp->from_gsp_id = member_id(1);
    for (int m = 1; m <= members; ++m) {
      auto member = std::make_unique<MatchSetMember>(set_.get());
      member->m_gsp = gel(spots, member_id(m));
      member->m_name = "gel " + std::to_string(m);
      set_->mAppendMember(std::move(member));
    }
    set_->mReserveMatchLists(0);
    std::mt19937 rng(seed);
    order_.assign(std::size_t(members) + 1, {});
    for (int m = 1; m <= members; ++m) {
      std::vector<int>& order = order_[std::size_t(m)];
      order.resize(std::size_t(spots));
      std::iota(order.begin(), order.end(), 0);
      if (shuffled && m > 1) std::shuffle(order.begin(), order.end(), rng);
      for (int i = 0; i < spots; ++i) match(m, i, order[std::size_t(i)]);
    }
    return *set_;
  }

  GelSpots* gel(int spots, int64_t id) {
    GelSpotsPtr gs(gsp_create());
    EXPECT_GE(gs->mAllocSpotArrays(spots, 0), 0);
    gs->totspots = int16_t(spots);
    gs->m_gspId = id;
    for (int i = 0; i < spots; ++i) {
      gs->set[i] = GSP_VALID;
      gs->bstdpm[i] = 100;
      gs->pixel_ratio[i] = 1;
    }
    gs->gel->norm_comp_factor = 1;
    gels_.push_back(std::move(gs));
    return gels_.back().get();
  }

  GelSpots* spots(int m) { return set_->mGetMemberGelSpots(m); }
  // Member m's spot matched to master spot i, as made.
  int spot_of(int m, int i) const { return order_[std::size_t(m)][std::size_t(i)]; }

  void match(int m, int masterSpot, int memberSpot) {
    SpotMatchList* list = set_->m_matchLists->mGetList(kMasterId, member_id(m), SPOT_MATCH_LIST_CREATE);
    ASSERT_NE(list, nullptr);
    list->mSetMatch(masterSpot, memberSpot, SPOT_MATCH_AUTOMATIC, 1);
  }
  void unmatch(int m, int masterSpot) {
    SpotMatchList* list = set_->mGetMasterMatchList(m);
    ASSERT_NE(list, nullptr);
    list->mClearMatch(masterSpot);
  }

  TempDir scratch_{"quantity-memory"};
  std::vector<GelSpotsPtr> gels_;
  std::unique_ptr<MatchSet> set_;
  std::vector<std::vector<int>> order_;
};

class QuantityExperimentTest : public WindowTest, public QuantityExperiment {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    alert_install_hooks();
    alert_answers::shown().clear();
    std::string why;
    ASSERT_TRUE(mStartMemory(&why)) << why;
  }
  void TearDown() override {
    mStopMemory();
    WindowTest::TearDown();
  }
};

// An experiment file item, "liver.ms" in a folder, with nothing of its own
// to read or write.
class ExperimentFileItem : public WsFileItem {
 public:
  explicit ExperimentFileItem(const std::string& dir) : WsFileItem(WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0) {
    mSetDirectory(dir);
    mSetFileName("liver.ms");
  }
};

// The names of the entries of a folder, sorted.
inline std::vector<std::string> entry_names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qtest
