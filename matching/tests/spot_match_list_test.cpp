/*
 * Checks match lists between two gels and the manager that creates, finds, resizes, removes and
 * renames them. One entry array serves both directions: for a pair (i, j), entry i holds j as the
 * partner in B and entry j holds i as the partner in A, so an edit has to keep two entries in
 * step. Fixed cases pin down single rules, while a long random run applies the same edits to a
 * real list and to a simple model and compares them. List pointers taken from the manager go on
 * being used after its heap has grown and moved.
 */
#include "matching/spot_match_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "matching/tests/match_memory_fixture.h"

namespace {

// One id needs more than 32 bits and the other is negative, so an id that lost its upper half or
// its sign would fail the equality checks.
constexpr int64_t kGelA = 0x1234567890ABLL;
constexpr int64_t kGelB = -77;

using SpotMatchLists = MatchMemoryTest;

// Reads the raw entry rather than the getters, which could hide a leftover. The entry has two
// independent halves: the B fields, score and status belong to spot i of gel A, the A fields to
// spot i of gel B.
void expectUnmatched(const SpotMatchList& list, int i) {
  const SpotMatch& e = list.m_matches[i];
  EXPECT_EQ(e.m_spotInB, -1);
  EXPECT_EQ(e.m_aggrInB, -1);
  EXPECT_EQ(e.m_score, 999);
  EXPECT_EQ(e.m_status, SPOT_MATCH_NONE);
  EXPECT_EQ(e.m_spotInA, -1);
  EXPECT_EQ(e.m_aggrInA, -1);
}

TEST_F(SpotMatchLists, ANewListHasAThousandResetEntriesAndAnswersOutsideIt) {
  SpotMatchListManager manager(10);
  EXPECT_STREQ(manager.mHeap()->name, "SpotMatchListManager");
  char identity[32];
  // The expected label is the manager's own address in hex without a 0x prefix, which tells the
  // heaps of two managers apart.
  std::snprintf(identity, sizeof identity, "%lx", (unsigned long)(uintptr_t)&manager);
  EXPECT_STREQ(manager.mHeap()->auxname, identity);
  // For the argument 10 this comes to 3200 + 5216 = 8416 bytes.
  EXPECT_EQ(manager.mHeap()->size, 10u * 320 + 5216);

  SpotMatchList* list = manager.mGetList(kGelA, kGelB, SPOT_MATCH_LIST_CREATE);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->mGetCount(), 1000);
  EXPECT_EQ(list->m_gspIdA, kGelA);
  EXPECT_EQ(list->m_gspIdB, kGelB);
  EXPECT_EQ(list->m_flags, 1);
  EXPECT_EQ(list->m_last_edit_clock, 0u);
  EXPECT_STREQ(list->mGetMatchSettingsName(), "");
  for (int i = 0; i < 1000; ++i) expectUnmatched(*list, i);
  // Takes the indices next to both ends and some further out; 40000 does not even fit a signed
  // 16-bit index. The getters answer as for an unmatched spot instead of reading beyond the array.
  for (int i : {-1, 1000, 40000, -5}) {
    EXPECT_EQ(list->mGetMatch(i), -1);
    EXPECT_EQ(list->mGetReverseMatch(i), -1);
    EXPECT_FALSE(list->mHasMatch(i));
    EXPECT_FALSE(list->mHasReverseMatch(i));
    EXPECT_EQ(list->mGetScore(i), 999);
    EXPECT_FALSE(list->mIsFixed(i));
    EXPECT_FALSE(list->mIsLandmark(i));
    EXPECT_FALSE(list->mIsManualOrLandmark(i));
    EXPECT_EQ(list->mGetMatchSymbol(i), 'U');
    EXPECT_EQ(list->mGetReverseMatchSymbol(i), 'U');
  }
  // Inside the list the two directions differ for an unmatched spot: forward gives '?', reverse
  // gives 'U', the same sign as for an index outside.
  EXPECT_EQ(list->mGetMatchSymbol(3), '?');
  EXPECT_EQ(list->mGetReverseMatchSymbol(3), 'U');
  // The pair is ordered: (B, A) is another list.
  EXPECT_EQ(manager.mGetList(kGelA, kGelB, SPOT_MATCH_LIST_LOOKUP), list);
  // A lookup that finds nothing returns null and adds no list, so the count below is still 1.
  EXPECT_EQ(manager.mGetList(kGelB, kGelA, SPOT_MATCH_LIST_LOOKUP), nullptr);
  EXPECT_EQ(manager.mGetListCount(), 1);

  // The requested size is raised to at least 1000 and cut to at most 32767, the largest signed
  // 16-bit value: 10 gave 1000 above, 2500 is taken as it is, and 50000 becomes 32767.
  SpotMatchListManager big(2500);
  EXPECT_EQ(big.mGetList(1, 2, SPOT_MATCH_LIST_CREATE)->mGetCount(), 2500);
  SpotMatchListManager huge(50000);
  EXPECT_EQ(huge.mGetList(1, 2, SPOT_MATCH_LIST_CREATE)->mGetCount(), 32767);
}

// Starts from the pairs 2-5 and 4-7 and then sets 2-7. That has to dissolve both old pairs, so B
// spot 5 and A spot 4 end up free although neither is named in the call.
TEST_F(SpotMatchLists, SettingClearsTheOtherPairsOfBothSpots) {
  SpotMatchListManager manager(10);
  SpotMatchList& list = *manager.mGetList(kGelA, kGelB, SPOT_MATCH_LIST_CREATE);
  list.mSetMatch(2, 5, SPOT_MATCH_AUTOMATIC, 3);
  list.mSetMatch(4, 7, SPOT_MATCH_PROPAGATED, 2);
  EXPECT_NE(list.m_last_edit_clock, 0u);
  list.m_matches[2].m_aggrInB = 12;  // stored values that any operation resets
  list.mSetMatch(2, 7, SPOT_MATCH_MANUAL, 0);
  EXPECT_EQ(list.mGetMatch(2), 7);
  EXPECT_EQ(list.mGetReverseMatch(7), 2);
  EXPECT_EQ(list.m_matches[2].m_aggrInB, -1);
  EXPECT_EQ(list.mGetReverseMatch(5), -1);
  EXPECT_EQ(list.m_matches[5].m_aggrInA, -1);
  EXPECT_EQ(list.mGetMatch(4), -1);
  EXPECT_EQ(list.mGetScore(4), 999);
  EXPECT_EQ(list.mGetKind(4), SPOT_MATCH_NONE);
  EXPECT_TRUE(list.mIsFixed(2));
  EXPECT_TRUE(list.mIsManualOrLandmark(2));
  EXPECT_FALSE(list.mIsLandmark(2));

  // The same pair again changes only its kind and score.
  list.mSetMatch(2, 7, SPOT_MATCH_LANDMARK, 0);
  EXPECT_TRUE(list.mIsLandmark(2));
  EXPECT_EQ(list.mGetMatch(2), 7);
  EXPECT_EQ(list.mGetReverseMatch(7), 2);

  // Out of range or -1: nothing happens.
  list.mSetMatch(-1, 3, SPOT_MATCH_AUTOMATIC, 1);
  list.mSetMatch(2, 1000, SPOT_MATCH_AUTOMATIC, 1);
  list.mClearMatch(-1);
  list.mClearReverseMatch(1000);
  // The refused call with partner 1000 named spot 2 as well; the range check has to come before
  // any clearing, or the pair 2-7 would be gone here.
  EXPECT_EQ(list.mGetMatch(2), 7);

  // Clearing from the B side has to reset the A side's entry too, including its kind, or spot 2
  // would still count as fixed.
  list.mClearReverseMatch(7);
  EXPECT_FALSE(list.mHasMatch(2));
  EXPECT_FALSE(list.mHasReverseMatch(7));
  EXPECT_FALSE(list.mIsFixed(2));
}

TEST_F(SpotMatchLists, SymbolsAndSymbolKinds) {
  SpotMatchListManager manager(10);
  SpotMatchList& list = *manager.mGetList(kGelA, kGelB, SPOT_MATCH_LIST_CREATE);
  struct Case {
    char given;
    int kind, score;
    char shown;
  };
  // A typed letter only means "automatic, score 1"; which letter it was is not kept. The letter
  // shown comes from the gel A spot on both sides: B spot 40 would give 40 modulo 23 = 17, a 't',
  // but 'c' is expected.
  const Case cases[] = {
      {'a', SPOT_MATCH_AUTOMATIC, 1, 'c'},  // spot 25: 25 modulo 23 = 2
      {'*', SPOT_MATCH_MANUAL, 0, '*'},
      {'+', SPOT_MATCH_LANDMARK, 0, '+'},
      {'z', SPOT_MATCH_AUTOMATIC, 1, 'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    list.mSetMatchBySymbol(25, 40, c.given);
    EXPECT_EQ(list.mGetKind(25), c.kind);
    EXPECT_EQ(list.mGetScore(25), c.score);
    EXPECT_EQ(list.mGetMatchSymbol(25), c.shown);
    EXPECT_EQ(list.mGetReverseMatchSymbol(40), c.shown);
  }
  for (int kind : {SPOT_MATCH_PROPAGATED, SPOT_MATCH_ENGINE}) {
    list.mSetMatch(25, 40, kind, 4);
    EXPECT_EQ(list.mGetReverseMatchSymbol(40), 'c');
  }
  list.mSetMatch(25, 40, 4, 4);  // a kind no writer uses
  EXPECT_EQ(list.mGetMatchSymbol(25), '?');
  // The letters i, o and x are left out, which leaves 23. Fifty numbers run past the end twice; 49
  // gives index 3, a 'd'.
  const std::string letters = "abcdefghjklmnpqrstuvwyz";
  for (int n = 0; n < 50; ++n) EXPECT_EQ(spot_match_letter(n), letters[std::size_t(n % 23)]);
  // A spot number of -1 wins over the kind, while a real spot number with no kind gives '?'.
  EXPECT_EQ(spot_match_symbol(-1, SPOT_MATCH_AUTOMATIC), 'U');
  EXPECT_EQ(spot_match_symbol(0, SPOT_MATCH_NONE), '?');
}

// What the list must say: the pairs, each with its kind and score.
struct PairModel {
  // The defaults equal a reset list entry, so assigning Forward{} is the model's way of
  // unmatching.
  struct Forward {
    int b = -1, kind = 0, score = 999;
  };
  std::vector<Forward> a;
  // Kept as the inverse of a: b[j] is i exactly when a[i].b is j, and -1 when B spot j is free.
  std::vector<int> b;
  explicit PairModel(int n) : a(std::size_t(n)), b(std::size_t(n), -1) {}
  int n() const { return int(a.size()); }
  bool in(int i) const { return i >= 0 && i < n(); }
  // The reverse slot is freed first because its index is stored in the forward entry, which the
  // next line wipes.
  void clearA(int i) {
    if (!in(i) || a[std::size_t(i)].b < 0) return;
    b[std::size_t(a[std::size_t(i)].b)] = -1;
    a[std::size_t(i)] = Forward{};
  }
  void clearB(int j) {
    if (!in(j) || b[std::size_t(j)] < 0) return;
    a[std::size_t(b[std::size_t(j)])] = Forward{};
    b[std::size_t(j)] = -1;
  }
  // A new partner needs both clears, as i and j may each belong to another pair. With 2-5 and 4-7
  // present, set(2, 7, ...) frees B spot 5 through clearA and A spot 4 through clearB. For an
  // unchanged pair just kind and score are replaced.
  void set(int i, int j, int kind, int score) {
    if (!in(i) || !in(j)) return;
    if (a[std::size_t(i)].b != j) {
      clearA(i);
      clearB(j);
    }
    a[std::size_t(i)] = Forward{j, kind, score};
    b[std::size_t(j)] = i;
  }
  // The new slots of b need the explicit -1; a plain resize would fill them with 0, which reads as
  // matched to spot 0.
  void grow(int count) {
    if (count <= n()) return;
    a.resize(std::size_t(count));
    b.resize(std::size_t(count), -1);
  }
};

// Also takes indices outside the list, where both getters must give -1; the early return then
// keeps the direct array accesses below in range. A failed ASSERT leaves just this function, so
// callers wrap it in ASSERT_NO_FATAL_FAILURE.
void expectSame(const SpotMatchList& list, const PairModel& model, int i) {
  ASSERT_EQ(list.mGetMatch(i), model.in(i) ? model.a[std::size_t(i)].b : -1) << i;
  ASSERT_EQ(list.mGetReverseMatch(i), model.in(i) ? model.b[std::size_t(i)] : -1) << i;
  if (!model.in(i)) return;
  ASSERT_EQ(list.mGetKind(i), model.a[std::size_t(i)].kind) << i;
  ASSERT_EQ(list.mGetScore(i), model.a[std::size_t(i)].score) << i;
  ASSERT_EQ(list.m_matches[i].m_aggrInA, -1);
  ASSERT_EQ(list.m_matches[i].m_aggrInB, -1);
}

// Walks both directions, since a forward pass alone would miss a reverse entry whose supposed
// partner points elsewhere or nowhere.
void expectInverse(const SpotMatchList& list) {
  for (int i = 0; i < list.mGetCount(); ++i) {
    const int j = list.mGetMatch(i);
    if (j != -1) {
      ASSERT_EQ(list.mGetReverseMatch(j), i) << i;
    }
    const int k = list.mGetReverseMatch(i);
    if (k != -1) {
      ASSERT_EQ(list.mGetMatch(k), i) << i;
    }
  }
}

// Random setting and clearing on a few lists at once, with lists added and
// grown in between so that the heap grows and moves under them.
TEST_F(SpotMatchLists, BothSidesStayInverseThroughRandomEdits) {
  constexpr int kOperations = 100000;
  constexpr int kSpots = 1000;
  SpotMatchListManager manager(10);
  // A block right behind the heap keeps it from growing in place.
  void* blocker = qvm_alloc("test", "behind the heap", 4096);
  ASSERT_NE(blocker, nullptr);
  std::vector<SpotMatchList*> lists;
  std::vector<PairModel> models;
  std::set<const char*> bases{manager.mHeap()->base};
  // The fixed seed makes a failing run repeatable, and plain modulo is used because the standard
  // distributions may differ between libraries.
  std::mt19937 random(20261215);
  // The ids come from the current list count, giving (0, 1), (1, 2) and so on, so each call asks
  // for a new pair and gets a new list.
  auto addList = [&] {
    int64_t id = int64_t(lists.size());
    lists.push_back(manager.mGetList(id, id + 1, SPOT_MATCH_LIST_CREATE));
    models.emplace_back(lists.back()->mGetCount());
  };
  addList();
  addList();
  for (int op = 0; op < kOperations; ++op) {
    const std::size_t which = random() % lists.size();
    SpotMatchList& list = *lists[which];
    PairModel& model = models[which];
    // Now and then an index outside the list, or -1.
    auto spot = [&] {
      // About two draws in a thousand fall outside the list. The rest stay below 250, so spots are
      // reused often and many sets have to break up older pairs.
      const unsigned r = random() % 1000;
      if (r == 0) return -1;
      if (r == 1) return model.n() + int(random() % 3);
      return int(random() % unsigned(std::min(model.n(), kSpots / 4)));
    };
    const int i = spot(), j = spot();
    // Runs from 0 to 6, past the kinds in use, and the score reaches 999, the value of an
    // unmatched entry. Neither may decide whether a pair exists; the partner index does.
    const int kind = int(random() % 7);
    const int score = int(random() % 1000);
    switch (random() % 8) {
      case 0: case 1: case 2: case 3:
        list.mSetMatch(i, j, kind, score);
        model.set(i, j, kind, score);
        break;
      case 4: {
        static const char symbols[] = "*+ab";
        const char s = symbols[random() % 4];
        list.mSetMatchBySymbol(i, j, s);
        const int k = s == '*' ? 2 : s == '+' ? 3 : 1;
        model.set(i, j, k, k == 1 ? 1 : 0);
        break;
      }
      case 5: case 6:
        list.mClearMatch(i);
        model.clearA(i);
        break;
      default:
        list.mClearReverseMatch(j);
        model.clearB(j);
    }
    // Looks at the two drawn spots after each step to stay fast; damage to a former partner shows
    // up in the full sweep below.
    for (int s : {i, j}) ASSERT_NO_FATAL_FAILURE(expectSame(list, model, s));
    // Happens ten times. At step 9999 a third list is added and list 9999 modulo 3 = 0 grows from
    // 1000 to 1700. All lists are then swept, because a moving heap affects more than the resized
    // one.
    if (op % 10000 == 9999) {
      if (lists.size() < 8) addList();
      lists[op % lists.size()]->mResize(lists[op % lists.size()]->mGetCount() + 700);
      models[op % lists.size()].grow(lists[op % lists.size()]->mGetCount());
      bases.insert(manager.mHeap()->base);
      for (std::size_t l = 0; l < lists.size(); ++l) {
        ASSERT_NO_FATAL_FAILURE(expectInverse(*lists[l]));
        for (int s = 0; s < models[l].n(); ++s)
          ASSERT_NO_FATAL_FAILURE(expectSame(*lists[l], models[l], s));
      }
    }
  }
  // The lists were edited across moves of their heap.
  EXPECT_GT(bases.size(), 1u);
}

TEST_F(SpotMatchLists, ResizingGrowsOnlyAndAFullHeapLeavesTheListAsItWas) {
  SpotMatchListManager manager(10);
  SpotMatchList& list = *manager.mGetList(kGelA, kGelB, SPOT_MATCH_LIST_CREATE);
  // Pairs the last entry with the first, so a resize that copied too little would lose one half of
  // the pair.
  list.mSetMatch(999, 0, SPOT_MATCH_AUTOMATIC, 3);
  list.mResize(500);
  EXPECT_EQ(list.mGetCount(), 1000);
  list.mResize(1500);
  ASSERT_EQ(list.mGetCount(), 1500);
  EXPECT_EQ(list.mGetMatch(999), 0);
  EXPECT_EQ(list.mGetReverseMatch(0), 999);
  for (int i = 1000; i < 1500; ++i) expectUnmatched(list, i);
  list.mResize(40000);
  EXPECT_EQ(list.mGetCount(), 32767);

  // A locked heap cannot grow.
  SpotMatchList& other = *manager.mGetList(kGelB, kGelA, SPOT_MATCH_LIST_CREATE);
  other.mSetMatch(3, 4, SPOT_MATCH_MANUAL, 0);
  mm_set_locked(manager.mHeap(), 1, "test");
  try {
    // The failure has to come before the list is touched: the old count and both halves of the
    // pair 3-4 are checked afterwards.
    other.mResize(30000);
    FAIL() << "the resize should have failed";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "HA");
  }
  mm_set_locked(manager.mHeap(), 0, "test");
  EXPECT_EQ(other.mGetCount(), 1000);
  EXPECT_EQ(other.mGetMatch(3), 4);
  EXPECT_EQ(other.mGetReverseMatch(4), 3);
}

TEST_F(SpotMatchLists, TheManagerFindsResizesRemovesAndRenamesLists) {
  SpotMatchListManager manager(10);
  // List k joins gel k modulo 6 with gel 100 + k / 6, so list 13 is (1, 102). Even lists are
  // created with flags 5, odd ones with 1.
  std::vector<SpotMatchList*> made;
  for (int k = 0; k < 60; ++k)
    made.push_back(manager.mGetList(k % 6, 100 + k / 6, k % 2 ? 1 : 5));
  ASSERT_EQ(manager.mGetListCount(), 60);
  for (int k = 0; k < 60; ++k) {
    EXPECT_EQ(manager.mGetListAt(k), made[std::size_t(k)]);  // creation order
    EXPECT_EQ(manager.mGetList(k % 6, 100 + k / 6, 0), made[std::size_t(k)]);
  }
  EXPECT_EQ(manager.mGetListAt(60), nullptr);

  // Besides growing the lists, this sets the size for lists made later: (77, 78) below starts with
  // 1300. A list that is already larger, like the first with 1500, keeps its size.
  manager.mResizeAll(1200);
  EXPECT_EQ(manager.mGetReserveCount(), 1200u);
  made[0]->mResize(1500);
  manager.mResizeAll(1300);
  EXPECT_EQ(made[0]->mGetCount(), 1500);
  EXPECT_EQ(made[1]->mGetCount(), 1300);
  EXPECT_EQ(manager.mGetList(77, 78, 1)->mGetCount(), 1300);
  // Lists grown to the largest gels outgrow the heap, which moves with the
  // list vector in it while the lists are grown one by one.
  made[59]->mSetMatch(1299, 17, SPOT_MATCH_MANUAL, 0);
  SpotMatchListManager neighbour(10);  // a heap right after the first one
  const void* before = manager.mHeap()->base;
  manager.mResizeAll(SpotMatchList::kMaxEntries);
  EXPECT_NE(manager.mHeap()->base, before) << "the heap was expected to move";
  for (int k = 0; k < manager.mGetListCount(); ++k)
    ASSERT_EQ(manager.mGetListAt(k)->mGetCount(), SpotMatchList::kMaxEntries) << k;
  EXPECT_EQ(made[59]->mGetMatch(1299), 17);
  EXPECT_EQ(made[59]->mGetReverseMatch(17), 1299);

  // The flags are compared as a whole, not bit by bit: 5 contains the bit of 1, yet lists with 1
  // stay. Of 61 lists the 30 even ones go, leaving 31.
  manager.mRemoveByFlags(5);
  EXPECT_EQ(manager.mGetListCount(), 31);
  for (int k = 0; k < manager.mGetListCount(); ++k) EXPECT_NE(manager.mGetListAt(k)->m_flags, 5);
  // Of lists 6 to 11 the even ones are gone already, so 7, 9 and 11 are removed and 31 becomes 28.
  manager.mRemoveGel(101);  // gel B of lists 6 to 11
  EXPECT_EQ(manager.mGetListCount(), 28);
  EXPECT_EQ(manager.mGetList(1, 101, 0), nullptr);
  EXPECT_EQ(manager.mGetList(1, 100, 0), made[1]);

  // With the same gel on both sides, one rename changes the A id and leaves the B id at 9.
  SpotMatchList* same = manager.mGetList(9, 9, 1);
  EXPECT_TRUE(manager.mRenameGel(9, 10));
  EXPECT_EQ(same->m_gspIdA, 10);
  EXPECT_EQ(same->m_gspIdB, 9);
  EXPECT_TRUE(manager.mRenameGel(100, 200));
  EXPECT_EQ(made[1]->m_gspIdB, 200);
  EXPECT_FALSE(manager.mRenameGel(12345, 1));

  made[1]->mSetMatchSettingsName("Default Match Settings");
  made[1]->mSetMatchSettingsName("Tight");
  EXPECT_STREQ(made[1]->mGetMatchSettingsName(), "Tight");
}

TEST_F(SpotMatchLists, MissingOwnerOrHeapAreRefused) {
  try {
    SpotMatchList list(nullptr, 1, 2, 1);
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "HA");
  }
  // Ends the memory system the manager takes its heap from, so the constructor below has to throw
  // instead of leaving a manager without a heap.
  qvm_shutdown();
  try {
    SpotMatchListManager manager(10);
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Unable to setup SpotMatchListManager heap.");
  }
}

}  // namespace
