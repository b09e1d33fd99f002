// Annotations carried between the experiments of a higher-level experiment
// of three members: the spots mapped through the master match lists
// (master to member, member to master, member to member), invalid and
// unmatched partners left out, the refusals of the member choices, and the
// replace questions with Replace, Leave and Cancel, what each leaves in To,
// what it counts and the audit entry it writes.
#include "annotations/annotation_transfer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/tests/analysis_fixture.h"
#include "annotations/annotations_install.h"
#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "workset/items/file_item.h"

namespace {

constexpr int kSpots = 10;
// Member m's master spot i carries the number m * 1000 + i + 1; the
// higher-level master's spot i the number 100 + i.
constexpr int kMemberBase = 1000;
constexpr int kTopBase = 100;

class AuditedItem : public WsFileItem {
 public:
  explicit AuditedItem(const char* name) : WsFileItem(WS_KIND_EXPERIMENT, 1, name, 1, 1, 1, 0) {}
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    std::string line = std::to_string(code) + "/" + std::to_string(category);
    for (const std::string& d : details) line += "|" + d;
    audits.push_back(line);
  }
  std::vector<std::string> audits;
};

class AnnotationTransfer : public AnalysisSetTest {
 protected:
  // Member 1 matches master spots 0 to 7 to its own spots 0 to 7; member 2
  // matches master spot i to its spot 9 - i, its spot 4 not a valid spot;
  // member 3 matches nothing.
  void SetUp() override {
    AnalysisSetTest::SetUp();
    annotations_install_services();
    top_ = &mExperiment(kSpots);
    top_->m_item = &items_[0];
    for (int i = 0; i < kSpots; ++i) top_->mGetGelSpots(0)->sspnum[i] = kTopBase + i;
    std::vector<std::pair<int, int>> pairs[4];
    for (int i = 0; i < 8; ++i) pairs[1].push_back({i, i});
    for (int i = 0; i < kSpots; ++i) pairs[2].push_back({i, kSpots - 1 - i});
    for (int m = 1; m <= 3; ++m) {
      MatchSet& child = mExperiment(kSpots);
      child.m_item = &items_[m];
      child.m_dataDirectory = scratch_.root();
      for (int i = 0; i < kSpots; ++i) child.mGetGelSpots(0)->sspnum[i] = m * kMemberBase + i + 1;
      EXPECT_EQ(mAddMember(*top_, child.mGetGelSpots(0), pairs[m], &child), m);
      members_[m] = &child;
    }
    members_[0] = top_;
    members_[2]->mGetGelSpots(0)->set[4] = 0;
  }
  void TearDown() override {
    annotations_uninstall_services();
    AnalysisSetTest::TearDown();
  }

  CSpotAnnotStore& store(int m) { return *annot_store_of(members_[m]); }
  // A fresh category of the member with the entries (spot, text) in order.
  CSpotAnnotCategory& category(int m, const char* name, const char* desc,
                               const std::vector<std::pair<int, std::string>>& entries) {
    CSpotAnnotCategory* c = store(m).mAddCategory(name, desc, 0);
    for (const auto& [spot, text] : entries) {
      const GelSpots* gs = members_[m]->mGetGelSpots(0);
      const int32_t key = spot >= 0 && spot < kSpots ? gs->sspnum[spot] : 99999;
      c->mSetAnnotation(key, spot, text.c_str());
    }
    return *c;
  }
  void clear(int m) {
    while (store(m).mCount() > 0) store(m).mRemoveCategory(store(m).mCategoryAt(0));
    members_[m]->mSetChanged(false, false);
    items_[m].audits.clear();
  }
  // Entries by spot, with each key checked against the spot's number.
  std::map<int, std::string> texts(int m, const char* name) {
    std::map<int, std::string> out;
    const CSpotAnnotCategory* c = store(m).mFindCategory(name);
    if (!c) return out;
    for (int i = 0; i < c->mCount(); ++i) {
      const CSpotAnnotation* e = c->mEntryAt(i);
      if (e->m_spotnum >= 0 && e->m_spotnum < kSpots) {
        EXPECT_EQ(e->m_key, members_[m]->mGetGelSpots(0)->sspnum[e->m_spotnum]);
      }
      out[e->m_spotnum] = e->mGetText();
    }
    return out;
  }
  std::unique_ptr<CTransferAnnot> panel(int from, int to) {
    auto p = std::make_unique<CTransferAnnot>(top_);
    EXPECT_TRUE(p->mSelectFrom(from, nullptr));
    EXPECT_TRUE(p->mSelectTo(to));
    p->mCheckExperiments(nullptr);
    return p;
  }
  bool changed(int m) const { return (members_[m]->m_flags & MSET_CHANGED) != 0; }

  MatchSet* top_ = nullptr;
  MatchSet* members_[4] = {};
  AuditedItem items_[4] = {AuditedItem("all"), AuditedItem("one"), AuditedItem("two"), AuditedItem("three")};
};

TEST_F(AnnotationTransfer, SpotsMapThroughTheMasterMatchLists) {
  for (int m = 0; m <= 3; ++m) category(m, "Names", "", {{0, "x"}});
  const struct Case {
    int from, to;
    std::vector<std::pair<int, int>> spots;  // From spot, To spot
    const char* matched;
  } cases[] = {
      {0, 1, {{2, 2}, {8, -1}}, "8"},
      {1, 0, {{3, 3}, {9, -1}}, "8"},
      {1, 2, {{3, 6}, {5, 4}, {9, -1}}, "8"},
      {2, 1, {{6, 3}, {0, -1}}, "8"},
      {0, 2, {{0, 9}}, "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from * 10 + c.to);
    auto p = panel(c.from, c.to);
    EXPECT_TRUE(p->mValid());
    for (auto [from, to] : c.spots) EXPECT_EQ(p->mMapSpot(from), to) << from;
    EXPECT_STREQ(p->mMatchedText(), c.matched);
    EXPECT_STREQ(p->mFromTotalText(), "10");
  }
  EXPECT_TRUE(messages_.texts.empty());

  // The refusals: no partner at all, the same member twice, a From without
  // annotations (which keeps the earlier From).
  auto p = panel(3, 1);
  EXPECT_FALSE(p->mValid());
  ASSERT_TRUE(p->mSelectTo(3));
  p->mCheckExperiments(nullptr);
  EXPECT_FALSE(p->mValid());
  clear(2);
  EXPECT_FALSE(p->mSelectFrom(2, nullptr));
  EXPECT_STREQ(p->mFromName(), "three (Experiment)");
  EXPECT_EQ(messages_.texts, (std::vector<std::string>{kAtrUnmatched, std::string(kAtrSame) + "\n" + kAtrSameDetail,
                                                       kAtrNoAnnotations}));
}

// Member 1's entries: spot 3 (member 2's 6), spot 5 (the master's 5,
// member 2's invalid 4), spot 9 (no partner), an index before and one
// beyond the master.
TEST_F(AnnotationTransfer, EntriesReachTheMatchedValidSpotsOnly) {
  category(1, "Names", "who", {{3, "three"}, {5, "five"}, {9, "nine"}, {-1, "lost"}, {kSpots + 3, "beyond"}});
  category(0, "Names", "who", {{2, "two"}, {8, "eight"}});
  const struct Case {
    int from, to;
    std::map<int, std::string> carried;
    int counted;
  } cases[] = {
      {1, 2, {{6, "three"}}, 1},
      {1, 0, {{3, "three"}, {5, "five"}}, 2},
      // Back to member 1: its own spots 3 and 5 hold the same texts, which
      // count as transferred.
      {0, 1, {{2, "two"}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from * 10 + c.to);
    messages_.texts.clear();
    items_[c.to].audits.clear();
    auto p = panel(c.from, c.to);
    p->mSetReplaceCategories(false);
    std::map<int, std::string> after = texts(c.to, "Names");
    after.insert(c.carried.begin(), c.carried.end());
    ASSERT_TRUE(p->mTransfer(nullptr));
    EXPECT_EQ(texts(c.to, "Names"), after);
    const int carried = c.counted;
    EXPECT_EQ(messages_.texts, std::vector<std::string>{std::string(kAtrCompleted) +
                                                        "\n  Categories transferred = 1\n  Entries transferred = " +
                                                        std::to_string(carried)});
    EXPECT_EQ(items_[c.to].audits, std::vector<std::string>{"1513/403|From: " + items_[c.from].mName() + "|To: " +
                                                            items_[c.to].mName() + "|All Categories"});
    EXPECT_TRUE(changed(c.to));
    EXPECT_STREQ(store(c.to).mFindCategory("Names")->m_text.desc, "who");
  }
}

// From (member 1) holds spots 2, 3 and 1 in that order: member 2's spots 7
// (new), 6 (another text in To) and 8 (the same text in To). To's category
// has another case, and an entry of its own at spot 0.
TEST_F(AnnotationTransfer, ReplaceLeaveAndCancel) {
  using alert_answers::shown;
  enum { REPLACE = ATR_ANSWER_REPLACE, LEAVE = ATR_ANSWER_LEAVE, CANCEL = ATR_ANSWER_CANCEL };
  category(1, "Names", "who", {{2, "two"}, {3, "three"}, {1, "one"}});
  const std::string kCategoryQuestion =
      "Do you want to replace the category\n 'names/old'?\nTo delete the current category and replace it press "
      "'Replace'\nTo leave the current category and copy the entries press 'Leave'";
  const std::string kEntryQuestion =
      "Do you want to replace the entry for spot 0207?\nCurrent entry:\nold six\n\nNew entry:\nthree\n\nTo replace "
      "the current entry press 'Replace'\nTo leave the current entry press 'Leave'";
  const std::map<int, std::string> rebuilt = {{6, "three"}, {7, "two"}, {8, "one"}};
  const struct Case {
    const char* what;
    bool replaceCategories, replaceEntries, confirm;
    std::vector<int> answers;
    std::vector<std::string> questions;
    bool done;
    int entries;
    std::map<int, std::string> after;
    const char* audit;  // after "From: one|To: two|"; null for none
  } cases[] = {
      {"rebuilt unasked", true, true, false, {}, {}, true, 3, rebuilt, "All Categories"},
      {"rebuilt", true, true, true, {REPLACE}, {kCategoryQuestion}, true, 3, rebuilt, "All Categories"},
      {"left, entry replaced", true, true, true, {LEAVE, REPLACE}, {kCategoryQuestion, kEntryQuestion}, true, 3,
       {{0, "mine"}, {6, "three"}, {7, "two"}, {8, "one"}}, "All Categories"},
      {"left, entry left", true, true, true, {LEAVE, LEAVE}, {kCategoryQuestion, kEntryQuestion}, true, 2,
       {{0, "mine"}, {6, "old six"}, {7, "two"}, {8, "one"}}, "All Categories"},
      {"cancelled after an entry", true, true, true, {LEAVE, CANCEL}, {kCategoryQuestion, kEntryQuestion}, false, 1,
       {{0, "mine"}, {6, "old six"}, {7, "two"}, {8, "one"}}, "All Categories|Cancelled"},
      {"cancelled at once", true, true, true, {CANCEL}, {kCategoryQuestion}, false, 0,
       {{0, "mine"}, {6, "old six"}, {8, "one"}}, nullptr},
      {"merged, entries kept", false, false, true, {}, {}, true, 2,
       {{0, "mine"}, {6, "old six"}, {7, "two"}, {8, "one"}}, "All Categories"},
      {"merged, entries replaced", false, true, false, {}, {}, true, 3,
       {{0, "mine"}, {6, "three"}, {7, "two"}, {8, "one"}}, "All Categories"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear(2);
    category(2, "names", "old", {{6, "old six"}, {8, "one"}, {0, "mine"}});
    messages_.texts.clear();
    shown().clear();
    auto p = panel(1, 2);
    p->mSetReplaceCategories(c.replaceCategories);
    p->mSetReplaceEntries(c.replaceEntries);
    p->mSetConfirm(c.confirm);
    alert_answers::answer_in_turn(c.answers);
    EXPECT_EQ(p->mTransfer(nullptr), c.done);
    EXPECT_EQ(shown(), c.questions);
    EXPECT_EQ(texts(2, "names"), c.after);
    EXPECT_EQ(p->mEntriesTransferred(), c.entries);
    if (c.audit) {
      EXPECT_EQ(items_[2].audits, std::vector<std::string>{std::string("1513/403|From: one|To: two|") + c.audit});
    } else {
      EXPECT_TRUE(items_[2].audits.empty());
    }
    EXPECT_EQ(changed(2), c.audit != nullptr);
    EXPECT_EQ(messages_.texts.size(), c.done ? 1u : 0u) << "no message after a Cancel";
    if (c.done || c.entries == 0) continue;
    // Done again counts on from the cancelled run.
    p->mSetConfirm(false);
    messages_.texts.clear();
    ASSERT_TRUE(p->mTransfer(nullptr));
    EXPECT_EQ(texts(2, "names"), rebuilt);
    EXPECT_EQ(messages_.texts, std::vector<std::string>{std::string(kAtrCompleted) +
                                                        "\n  Categories transferred = 2\n  Entries transferred = 4"});
  }
}

// The options as the panel shows them: replacing categories replaces their
// entries (shown checked and fixed), the question only with something to
// replace, Done only with From, To and a category to run.
TEST_F(AnnotationTransfer, TheOptionsShowWhatTheyDecide) {
  category(1, "Names", "", {{3, "three"}});
  auto* p = new CTransferAnnot(top_);
  p->mShowDefault(false);
  settle();
  p->mUpdateControls();
  EXPECT_FALSE(p->mIsEnabled(ATR_DONE)) << "no From and To";
  ASSERT_TRUE(p->mSelectFrom(1, nullptr));
  ASSERT_TRUE(p->mSelectTo(2));
  p->mCheckExperiments(nullptr);
  const struct Case {
    bool replaceCategories, replaceEntries, confirm, all;
    // Shown: replace entries checked and enabled, confirm checked and
    // enabled, Done enabled.
    bool entries, entriesEnabled, confirmShown, confirmEnabled, done;
  } cases[] = {
      {true, false, true, true, true, false, true, true, true},
      {false, true, true, true, true, true, true, true, true},
      {false, false, true, true, false, true, false, false, true},
      {false, false, false, false, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    p->mSetReplaceCategories(c.replaceCategories);
    p->mSetReplaceEntries(c.replaceEntries);
    p->mSetConfirm(c.confirm);
    p->mSetAllCategories(c.all);
    p->mUpdateControls();
    EXPECT_EQ(p->mIsChecked(ATR_REPLACE_ENTRIES), c.entries);
    EXPECT_EQ(p->mIsEnabled(ATR_REPLACE_ENTRIES), c.entriesEnabled);
    EXPECT_EQ(p->mIsChecked(ATR_CONFIRM), c.confirmShown);
    EXPECT_EQ(p->mIsEnabled(ATR_CONFIRM), c.confirmEnabled);
    EXPECT_EQ(p->mIsEnabled(ATR_DONE), c.done) << "a specified category not yet chosen";
    EXPECT_EQ(p->mIsEnabled(ATR_CATEGORY_PICK), !c.all);
  }
  ptest::deliver(p->mGetRecord(), CE_ACTION, ATR_CANCEL);
}

// A specified category goes alone; without one nothing runs.
TEST_F(AnnotationTransfer, ASpecifiedCategoryGoesAlone) {
  category(1, "Names", "", {{3, "three"}});
  CSpotAnnotCategory& notes = category(1, "Notes", "", {{3, "note"}});
  auto p = panel(1, 2);
  p->mSetAllCategories(false);
  EXPECT_FALSE(p->mTransfer(nullptr));
  EXPECT_TRUE(items_[2].audits.empty());
  p->mSelectCategory(&notes);
  ASSERT_TRUE(p->mTransfer(nullptr));
  EXPECT_EQ(texts(2, "Notes"), (std::map<int, std::string>{{6, "note"}}));
  EXPECT_EQ(store(2).mFindCategory("Names"), nullptr);
  EXPECT_EQ(items_[2].audits, std::vector<std::string>{"1513/403|From: one|To: two|Category: Notes"});
  // Choosing From again forgets the category.
  ASSERT_TRUE(p->mSelectFrom(1, nullptr));
  EXPECT_STREQ(p->mCategoryName(), "");
}

}  // namespace
