// The workset's name index: after every kind of change to the tree it holds
// exactly the items a walk from the root meets, and the searches that use it
// find what a walk over the whole tree finds, in the same order.
#include <string>
#include <vector>

#include "workset/tests/workset_fixture.h"
#include "workset/items/tree_walk.h"
#include "workset/items/workset_state.h"

namespace {

using wstest::attached;
using wstest::document;
using wstest::WorksetTest;

class NameIndex : public WorksetTest {
 protected:
  // Every item the root reaches is indexed under its name, and nothing else.
  void expectIndexMatchesTree() {
    auto& names = ws_state().names;
    std::size_t reached = 0;
    ws_walk(ws_root_item(), true, [&](Wsitem* i) {
      ++reached;
      auto [first, last] = names.equal_range(i->mName());
      int hits = 0;
      for (auto it = first; it != last; ++it) hits += it->second == i;
      EXPECT_EQ(hits, 1) << i->mDisplayName();
      return WsWalk::Continue;
    });
    EXPECT_EQ(names.size(), reached);
  }
  // The search by a walk over the whole tree, as it was before the index.
  static Wsitem* walked(const WsQuery& q) {
    return ws_find(ws_root_item(), true, [&q](const Wsitem* i) { return i->mMatchesQuery(q); });
  }
  void expectSameAnswers() {
    const char* names[] = {"A", "B", "C", "D", "Renamed", "Workset Root Item", "none"};
    for (const char* name : names)
      for (int32_t type : {0, int(WS_KIND_SCAN), int(WS_KIND_FILTERED), int(WS_KIND_GEL),
                           int(WS_KIND_VERSION), int(WS_KIND_EXPERIMENT)})
        for (int version : {0, 1, 2}) {
          WsQuery q;
          q.type = type;
          q.name = name;
          q.version = version;
          EXPECT_EQ(ws_root_item()->mFindByQuery(q), walked(q))
              << name << " type " << type << " version " << version;
        }
  }
};

TEST_F(NameIndex, FollowsAttachDetachRenameRegroupAndDeletion) {
  attached(WS_KIND_SCAN, "A", 1);
  WsFileItem* a_filtered = attached(WS_KIND_FILTERED, "A", 1);
  WsFileItem* a2 = attached(WS_KIND_SCAN, "A", 2);
  WsFileItem* b = attached(WS_KIND_SCAN, "B", 1);
  // An experiment with its own gel: two items named "A" at different depths,
  // the walk meets the one under the root's first gel first.
  auto* exp = new Wsitem(WS_KIND_EXPERIMENT, 0, "C", 1, 1, 1, 0);
  exp->mAttachToRoot(false);
  WsFileItem* member = document(WS_KIND_SCAN, "A", 1);
  member->mAttachTo(exp, false);
  expectIndexMatchesTree();
  expectSameAnswers();

  // A subtree that leaves the tree leaves the index, and comes back with it.
  exp->mDetach();
  expectIndexMatchesTree();
  expectSameAnswers();
  exp->mAttachToRoot(false);
  expectIndexMatchesTree();
  expectSameAnswers();

  // Renames in and out of the tree; a detached item's rename is not indexed.
  b->mSetName("Renamed");
  a2->mDetach();
  a2->mSetName("D");
  expectIndexMatchesTree();
  a2->mAttachToRoot(false);
  expectIndexMatchesTree();
  expectSameAnswers();

  // A file name parsed again renames the item in place.
  a_filtered->mSetFileName("D v2.gim");
  a_filtered->mParseFileName();
  EXPECT_EQ(a_filtered->mName(), "D");
  expectIndexMatchesTree();
  expectSameAnswers();

  // The gel node takes the name of its last document when that is renamed.
  a_filtered->mRenameGel(false, false);
  expectIndexMatchesTree();
  expectSameAnswers();

  // Deleting items and whole groups, and the sweep of empty groups.
  ws_delete_item(member);
  ws_delete_item(b);
  ws_remove_empty_groups(nullptr);
  expectIndexMatchesTree();
  expectSameAnswers();
  ws_delete_item(exp);
  expectIndexMatchesTree();
  expectSameAnswers();

  ws_reset_state();
  EXPECT_TRUE(ws_state().names.empty());
  ws_root_item();
  expectIndexMatchesTree();
}

// Gel and version nodes found through the index are those the loop over
// the parent's children found: the first of that name in child order.
TEST_F(NameIndex, GelAndVersionNodesAreTheFirstOfTheirNameInChildOrder) {
  Wsitem* root = ws_root_item();
  WsFileItem* first = attached(WS_KIND_SCAN, "A", 1);
  Wsitem* gel = first->mParentNode()->mParentNode();
  // A second gel node of the same name (as a regroup leaves one) comes after
  // the first; the next image of that name still joins the first.
  auto* later_gel = new Wsitem(WS_KIND_GEL, 0, first, 0);
  later_gel->mAppendTo(root);
  WsFileItem* next = attached(WS_KIND_FILTERED, "A", 1);
  EXPECT_EQ(next->mParentNode()->mParentNode(), gel);
  EXPECT_EQ(next->mParentNode(), first->mParentNode());
  // Moving the first gel behind the second makes the second the first.
  gel->mDetach();
  gel->mAppendTo(root);
  WsFileItem* third = attached(WS_KIND_GAUSSIAN, "A", 1);
  EXPECT_EQ(third->mParentNode()->mParentNode(), later_gel);
  expectIndexMatchesTree();
  expectSameAnswers();
}

}  // namespace

namespace {

// The sweep of empty groups looks only at groups that joined the tree or
// lost a child, and finds every empty one however it was emptied.
TEST_F(NameIndex, TheSweepFindsEveryGroupEmptiedAnyWay) {
  Wsitem* root = ws_root_item();
  // Emptied by a deletion, by a move to another gel, by clearing its
  // children; one put in empty; one kept.
  ws_delete_item(attached(WS_KIND_SCAN, "deleted"));
  WsFileItem* moved = attached(WS_KIND_SCAN, "moved");
  Wsitem* stays = attached(WS_KIND_SCAN, "stays")->mParentNode();
  moved->mAppendTo(stays);
  WsFileItem* cleared = attached(WS_KIND_SCAN, "cleared");
  cleared->mParentNode()->mDeleteChildren();
  auto* bare = new Wsitem(WS_KIND_GEL, 0, "bare", 1, 1, 1, 0);
  bare->mAppendTo(root);
  Wsitem* kept = attached(WS_KIND_SCAN, "kept")->mParentNode();
  kept->mSetFlags(WS_NO_DELETE);
  kept->mDeleteChildren();
  // A detached experiment is swept by a walk of its own.
  auto* exp = new Wsitem(WS_KIND_EXPERIMENT, 0, "E", 1, 1, 1, 0);
  exp->mAttachToRoot(false);
  WsFileItem* member = document(WS_KIND_SCAN, "member");
  member->mAttachTo(exp, false);
  exp->mDetach();
  ws_delete_item(member);

  ws_remove_empty_groups(nullptr);
  std::vector<std::string> groups;
  ws_walk(root, true, [&](Wsitem* i) {
    if (i->mIsKind(WS_KIND_GEL, 0) || i->mIsKind(WS_KIND_VERSION, 0))
      groups.push_back(i->mName() + (i->mIsKind(WS_KIND_GEL, 0) ? " gel" : " version"));
    return WsWalk::Continue;
  });
  EXPECT_EQ(groups, (std::vector<std::string>{"stays gel", "stays version", "kept gel", "kept version"}));
  expectIndexMatchesTree();
  EXPECT_EQ(exp->mCountByType(WS_KIND_VERSION, 0), 1) << "outside the tree until swept itself";
  ws_remove_empty_groups(exp);
  EXPECT_EQ(exp->mCountByType(WS_KIND_VERSION, 0), 0);
  ws_delete_item(exp);
  // What stays a candidate is only what the sweep may look at again.
  for (Wsitem* g : ws_state().group_candidates) {
    EXPECT_TRUE(g->mIsInWorkset());
    EXPECT_EQ(g->mCountChildren(), 0) << g->mDisplayName();
  }
}

}  // namespace
