// Item claims: the records, the order and the rules of notification, and
// which release deletes what.
#include <algorithm>

#include "workset/tests/workset_fixture.h"

namespace {

using wstest::attached;
using wstest::Claimant;
using wstest::document;
using wstest::WorksetTest;
using Log = std::vector<std::string>;

class ItemClaims : public WorksetTest {
 protected:
  // Whether an item is still in the tree.
  static bool alive(const Wsitem* item) {
    return ws_find(ws_root_item(), true, [item](const Wsitem* i) { return i == item; }) != nullptr;
  }
  static long count(const Log& log, const std::string& line) {
    return std::count(log.begin(), log.end(), line);
  }
};

TEST_F(ItemClaims, OneClaimPerCallbackAndOwner) {
  WsFileItem* item = attached(WS_KIND_FILTERED, "g");
  Claimant a("a"), b("b"), c("c");
  EXPECT_EQ(item->mAddClaim(nullptr, &a, WS_CLAIM_HOLD, "x"), 0);
  EXPECT_NE(item->mAddClaim(&Claimant::callback, &a, WS_CLAIM_WATCH, "x"), 0);
  EXPECT_NE(item->mAddClaim(&Claimant::callback, &a, WS_CLAIM_HOLD, "x"), 0);
  EXPECT_EQ(item->mClaimCount(), 1);
  EXPECT_TRUE(item->mClaimMatches(0, &Claimant::callback, &a, WS_CLAIM_WATCH));  // kind kept
  EXPECT_FALSE(item->mClaimMatches(0, nullptr, nullptr, WS_CLAIM_HOLD));
  EXPECT_EQ(item->mCountHolds(false), 0);
  b.hold(item);
  EXPECT_EQ(item->mFindClaimOwner(&Claimant::callback, nullptr), &a);
  EXPECT_EQ(item->mFindClaimOwner(&Claimant::callback, &b), &b);
  a.release(item);
  a.release(item);
  EXPECT_EQ(item->mClaimCount(), 1);
  EXPECT_EQ(item->mClaimOwnerAt(0), nullptr);  // a free entry...
  c.watch(item);
  EXPECT_EQ(item->mClaimOwnerAt(0), &c);  // ...that the next claim takes
  EXPECT_EQ(item->mClaimAt(2), nullptr);
  EXPECT_EQ(item->mClaimOwnerAt(-1), nullptr);
  c.release(item);
  b.release(item);
}

TEST_F(ItemClaims, AClaimMadeDuringAWalkHearsOnlyTheNextEvent) {
  WsFileItem* item = attached(WS_KIND_FILTERED, "g");
  Log log;
  Claimant late{"late", &log};
  Claimant first{"first", &log, [&](int, Wsitem* i) { late.hold(i); }};
  first.watch(item);
  item->mNotifyClaims(WS_EVENT_CHANGED, false);
  EXPECT_EQ(log, (Log{"first:2"}));
  item->mNotifyClaims(WS_EVENT_WRITTEN, false);
  EXPECT_EQ(log, (Log{"first:2", "first:3", "late:3"}));
  item->mNotifyClaims(0, false);
  EXPECT_EQ(log.size(), 3u);
  first.release(item);
  late.release(item);  // the last hold: the group goes
  EXPECT_FALSE(alive(item));
}

TEST_F(ItemClaims, AChangeClimbsToTheGelButNotToTheRoot) {
  WsFileItem* scan = attached(WS_KIND_SCAN, "g");
  Wsitem* version = scan->mParentNode();
  Wsitem* gel = version->mParentNode();
  Log log;
  std::vector<bool> quiet;
  auto note_quiet = [&](int, Wsitem* i) { quiet.push_back(i->mGetFlagWord() & WS_NO_UPD_DSP); };
  Claimant r{"root", &log}, g{"gel", &log, note_quiet}, v{"version", &log, note_quiet}, s{"scan", &log};
  r.watch(ws_root_item());
  g.watch(gel);
  v.watch(version);
  s.watch(scan);
  scan->mSetFlags(WS_NO_UPD_DSP);
  scan->mNotifyClaims(WS_EVENT_CHANGED, true);
  EXPECT_EQ(log, (Log{"gel:2", "version:2", "scan:2"}));
  // The parents skip display updates while the change passes, and only then.
  EXPECT_EQ(quiet, (std::vector<bool>{true, true}));
  EXPECT_FALSE(gel->mGetFlagWord() & WS_NO_UPD_DSP);
  EXPECT_FALSE(version->mGetFlagWord() & WS_NO_UPD_DSP);
  log.clear();
  scan->mNotifyClaims(WS_EVENT_CHANGED, false);
  EXPECT_EQ(log, (Log{"scan:2"}));
  // Documents entering or leaving the tree change the workset.
  log.clear();
  WsFileItem* other = attached(WS_KIND_FILTERED, "h");
  other->mDetach();
  delete other;
  EXPECT_EQ(log, (Log{"root:2", "root:2"}));
  ws_destroy_root();
}

TEST_F(ItemClaims, TheLastHoldDeletesTheVersionGroup) {
  WsFileItem* filtered = attached(WS_KIND_FILTERED, "g");
  WsFileItem* scan = attached(WS_KIND_SCAN, "g");
  WsFileItem* gaussian = attached(WS_KIND_GAUSSIAN, "g");
  WsFileItem* elsewhere = attached(WS_KIND_SCAN, "h");
  Wsitem* version = filtered->mParentNode();
  Log log;
  Claimant viewer("viewer"), second("second");
  Claimant fw{"filtered", &log}, sw{"scan", &log}, gw{"gaussian", &log}, vw{"version", &log};
  fw.watch(filtered);
  sw.watch(scan);
  gw.watch(gaussian);
  vw.watch(version);
  viewer.hold(filtered);
  second.hold(scan);
  viewer.release(filtered);
  EXPECT_TRUE(alive(filtered));  // the scan is still held
  second.release(scan);
  EXPECT_FALSE(alive(version));
  EXPECT_TRUE(alive(elsewhere));
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (Log{"filtered:1", "gaussian:1", "scan:1", "version:1"}));
  // The gel node stays until empty groups are removed.
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_GEL, 0), 2);
  ws_remove_empty_groups(nullptr);
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_GEL, 0), 1);
}

TEST_F(ItemClaims, ReleasesThatKeepTheGroup) {
  struct Case {
    const char* what;
    uint32_t flags;
    int kind;
  } cases[] = {{"a watch", 0, WS_CLAIM_WATCH},
               {"a temporary item", WS_TEMPORARY, WS_CLAIM_HOLD},
               {"an item not to delete", WS_NO_DELETE, WS_CLAIM_HOLD}};
  for (const Case& c : cases) {
    WsFileItem* item = attached(WS_KIND_FILTERED, c.what);
    item->mSetFlags(c.flags);
    Claimant user("user");
    item->mAddClaim(&Claimant::callback, &user, c.kind, "user");
    user.release(item);
    EXPECT_TRUE(alive(item)) << c.what;
  }
}

TEST_F(ItemClaims, InAnExperimentTheWholeExperimentGoesWithItsLastHold) {
  auto* exp = new Wsitem(WS_KIND_EXPERIMENT, 0, "Study", 1, 1, 1, 0);
  exp->mAttachToRoot(false);
  WsFileItem* a = document(WS_KIND_SCAN, "a");
  a->mAttachTo(exp, false);
  WsFileItem* b = document(WS_KIND_SCAN, "b");
  b->mAttachTo(exp, false);
  Claimant ha("a"), hb("b");
  ha.hold(a);
  hb.hold(b);
  ha.release(a);
  EXPECT_TRUE(alive(a));
  hb.release(b);
  EXPECT_FALSE(alive(exp));
  EXPECT_EQ(ws_root_item()->mCountChildren(), 0);
}

TEST_F(ItemClaims, EveryClaimantHearsTheDestructionOnce) {
  WsFileItem* item = attached(WS_KIND_FILTERED, "g");
  Log log;
  Claimant quits{"quits", &log}, plain{"plain", &log}, holder{"holder", &log}, late{"late", &log};
  int refused = -1;
  // Claimants forget the item, some by giving up their claim, and a claim
  // made on an item that is going is refused.
  quits.act = [&](int event, Wsitem* i) {
    if (event == WS_EVENT_DESTROYED) {
      quits.release(i);
      refused = i->mAddClaim(&Claimant::callback, &late, WS_CLAIM_WATCH, "late");
    }
  };
  quits.watch(item);
  plain.watch(item);
  holder.hold(item);
  ws_delete_item(item);
  EXPECT_EQ(refused, 0);
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (Log{"holder:1", "plain:1", "quits:1"}));
}

// A claimant of a version node that lets go of the last hold on one of its
// documents while the node tells its claimants: the group is deleted once
// the walk is over, not under it.
TEST_F(ItemClaims, AHoldReleasedInACallbackWaitsForTheWalkToEnd) {
  WsFileItem* filtered = attached(WS_KIND_FILTERED, "g");
  WsFileItem* scan = attached(WS_KIND_SCAN, "g");
  Wsitem* version = filtered->mParentNode();
  Log log;
  Claimant panel{"panel", &log};
  Claimant after{"after", &log};
  bool alive_in_walk = false;
  Claimant closer{"closer", &log, [&](int event, Wsitem*) {
                    if (event != WS_EVENT_CHANGED) return;
                    panel.release(filtered);
                    alive_in_walk = alive(version);
                  }};
  panel.hold(filtered);
  closer.watch(version);
  after.watch(version);
  scan->mMarkLightChange();
  EXPECT_TRUE(alive_in_walk);
  EXPECT_FALSE(alive(version));
  // Everyone of the walk was told of the change first, and of the end once.
  EXPECT_EQ(count(log, "closer:2"), 1);
  EXPECT_EQ(count(log, "after:2"), 1);
  EXPECT_EQ(count(log, "after:1"), 1);
  EXPECT_EQ(count(log, "closer:1"), 1);
  EXPECT_EQ(count(log, "panel:1"), 0);  // it had let go already
  EXPECT_LT(std::find(log.begin(), log.end(), "after:2"), std::find(log.begin(), log.end(), "after:1"));
}

// A panel on one document closes when the document goes and lets go of its
// hold on a document of another gel: that group goes after the first.
TEST_F(ItemClaims, AHoldReleasedWhileAnItemIsDestroyedWaitsForTheDestruction) {
  WsFileItem* a = attached(WS_KIND_FILTERED, "a");
  WsFileItem* b = attached(WS_KIND_FILTERED, "b");
  WsFileItem* b_scan = attached(WS_KIND_SCAN, "b");
  Log log;
  Claimant user("user");
  Claimant bw{"b", &log}, sw{"b scan", &log};
  Claimant panel("panel", &log);
  panel.act = [&](int event, Wsitem* item) {
    if (event != WS_EVENT_DESTROYED || item != a) return;
    panel.release(b);
    // The other group is still there while the first goes.
    log.push_back(alive(b) ? "b still there" : "b gone early");
  };
  panel.watch(a);
  panel.hold(b);
  user.hold(a);
  bw.watch(b);
  sw.watch(b_scan);
  user.release(a);
  EXPECT_FALSE(alive(a));
  EXPECT_FALSE(alive(b));
  EXPECT_EQ(log.front(), "panel:1");
  EXPECT_EQ(log[1], "b still there");
  EXPECT_EQ(count(log, "b:1"), 1);
  EXPECT_EQ(count(log, "b scan:1"), 1);
}

TEST_F(ItemClaims, ListsLetGoOfDestroyedItems) {
  WsFileItem* a = attached(WS_KIND_FILTERED, "a");
  WsFileItem* b = attached(WS_KIND_FILTERED, "b");
  WsFileItem* c = attached(WS_KIND_FILTERED, "c");
  WsItemList holes(true), dense(false);
  for (Wsitem* i : {static_cast<Wsitem*>(a), static_cast<Wsitem*>(b), static_cast<Wsitem*>(c)}) {
    holes.mAdd(i);
    dense.mAdd(i);
  }
  holes.mAdd(a);
  EXPECT_EQ(a->mClaimCount(), 2);
  ws_delete_item(b->mGetTopItem());
  EXPECT_EQ(holes.mSize(), 3);
  EXPECT_EQ(holes.mAt(1), nullptr);
  EXPECT_EQ(holes.mCountItems(), 2);
  EXPECT_EQ(dense.mSize(), 2);
  {
    WsItemList copy(holes);
    EXPECT_EQ(copy.mSize(), 2);
    EXPECT_EQ(a->mClaimCount(), 3);
  }
  EXPECT_EQ(a->mClaimCount(), 2);
  holes.mReleaseAll();
  EXPECT_EQ(a->mClaimCount(), 1);
  dense.mSortWorksetOrder();
  EXPECT_EQ(dense.mAt(0), a);
}

}  // namespace
