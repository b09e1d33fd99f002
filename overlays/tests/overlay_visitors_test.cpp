// Visiting the overlay tree: the order and the stop flag, overlays deleted
// while they or their siblings are visited (never visited or drawn again,
// boxes refitted once), a visit cut short by an exception, and every visitor
// of the system through its entry function: counting, finding, selecting,
// moving, aligning and deleting, with the audit entries the user's changes
// leave on the image.
#include "overlays/overlay_visitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "testing/overlay_shapes.h"
#include "testing/window_test_util.h"
#include "workset/tests/workset_fixture.h"

namespace {

using ovtest::BoxShape;
using ovtest::GroupShape;

// Takes the edges in left, bottom, right, top order and hands them to CImageRect in its own order:
// top, left, right, bottom. Calling CImageRect directly with this order would swap the edges.
CImageRect box(int left, int bottom, int right, int top) { return CImageRect(top, left, right, bottom); }

// Tells overlays apart by their dynamic type. Whatever is neither a BoxShape nor a GroupShape
// reads "root", so an overlay of a third type would pass for the root in the expected lists.
std::string name_of(const COverlay* o) {
  if (const auto* b = dynamic_cast<const BoxShape*>(o)) return b->name;
  if (const auto* g = dynamic_cast<const GroupShape*>(o)) return g->name;
  return "root";
}

// Records every visit; may act on the overlay visited.
struct Recorder : CForEachOverlay {
  std::vector<std::string> seen;
  std::function<void(COverlay*)> act;
  // A negative value means the visit is never stopped from here.
  int stop_after = -1;
  void note(COverlay* o) {
    seen.push_back(name_of(o));
    // The name is recorded first because act may delete the overlay; nothing after this call
    // touches o.
    if (act) act(o);
    // The flag goes up after the recording, so the overlay that raises it still counts: with
    // stop_after 2, seen ends as c, b.
    if (stop_after >= 0 && int(seen.size()) >= stop_after) m_stop = true;
  }
  // Both hooks lead to note(), so one recorder serves mForEach and mForEachModify and their orders
  // can be compared directly.
  void mVisit(COverlay* o) override { note(o); }
  void mVisitModify(COverlay* o) override { note(o); }
};

// The audit entries the overlay operations ask for.
struct AuditLog : OverlayAuditServices {
  std::vector<std::string> entries;
  // The name is copied into the entry during the call, so entries stay readable after the overlay
  // is deleted. A null item is spelled out in the text, which makes a comparison with a plain
  // entry fail.
  void mAuditOverlay(Wsitem* item, const char* description, int category, const COverlay* overlay) override {
    entries.push_back(std::string(description) + " [" + std::to_string(category) + "] " + name_of(overlay) +
                      (item ? "" : " without item"));
  }
};

// root: g (the back) holding a and b, then c at the front.
struct Tree {
  // Declaration order is construction order: root has to exist before g and c, and g before a and
  // b, because each constructor is given its parent.
  CRootOverlay root;
  GroupShape* g = new GroupShape(&root, "g");
  BoxShape* a = new BoxShape(g, box(0, 0, 10, 10), "a");
  BoxShape* b = new BoxShape(g, box(20, 0, 30, 10), "b");
  BoxShape* c = new BoxShape(&root, box(50, 50, 60, 60), "c");
};

// Children are visited in the reverse of the order they were added, and a group only after its
// children, so root comes last of the five.
TEST(OverlayVisits, ChildrenFrontFirstThenTheGroupAndTheStopFlagEndsThem) {
  Tree t;
  Recorder all;
  t.root.mForEach(all);
  EXPECT_EQ(all.seen, (std::vector<std::string>{"c", "b", "a", "g", "root"}));
  Recorder modifying;
  t.root.mForEachModify(modifying);
  EXPECT_EQ(modifying.seen, all.seen);
  // The stop has to hold across levels: n = 2 stops inside g and must skip a, and also g and root,
  // whose own visits would come after their children. n = 4 stops at g and leaves out only root.
  for (int n = 1; n <= 4; ++n) {
    Recorder first;
    first.stop_after = n;
    t.root.mForEachModify(first);
    // A stopped visit must equal the first n names of the full one, neither reordered nor one too
    // long.
    EXPECT_EQ(first.seen, std::vector<std::string>(all.seen.begin(), all.seen.begin() + n));
  }
  // A visitor of the other kind does nothing.
  CCountSelected count;
  // With a selected, the zero below can only come from the counter ignoring the modifying pass,
  // not from an empty selection.
  t.a->mSelect(nullptr);
  t.root.mForEachModify(count);
  EXPECT_EQ(count.m_count, 0);
  t.root.mForEach(count);
  EXPECT_EQ(count.m_count, 1);
}

// Each row names the overlay whose visit triggers the deletion, the one deleted, and the names
// then seen. An overlay already visited, or being visited, keeps its place in the list because it
// was recorded beforehand; only a victim still ahead drops out.
TEST(OverlayVisits, AnOverlayDeletedDuringTheVisitIsNeverVisitedOrDrawnAgain) {
  struct Case {
    const char* what;
    const char* deletes;  // the overlay whose visit deletes
    const char* victim;
    std::vector<std::string> seen;
  } cases[] = {
      {"itself", "b", "b", {"c", "b", "a", "g", "root"}},
      {"a sibling not visited yet", "b", "a", {"c", "b", "g", "root"}},
      {"a sibling visited already", "a", "b", {"c", "b", "a", "g", "root"}},
      {"one in another group", "c", "a", {"c", "b", "g", "root"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Tree t;
    // g is left out because only boxes are victims here.
    BoxShape* by_name[] = {t.a, t.b, t.c};
    BoxShape* victim = nullptr;
    for (BoxShape* s : by_name)
      if (s->name == k.victim) victim = s;
    wtest::Canvas canvas(100, 100);
    Recorder r;
    int drawn_after = -1;
    r.act = [&](COverlay* o) {
      // victim turns null after the deletion, so the same pointer cannot be deleted a second time.
      // This test comes after note() has stored the name, so o is still valid when name_of reads
      // it.
      if (name_of(o) != k.deletes || !victim) return;
      delete victim;
      victim = nullptr;
      // The rest of the tree draws and counts without it at once.
      t.root.mDraw(canvas.g);
      // The count is taken while the visit is still running, which shows that the victim leaves
      // the tree's count at once and not when the traversal ends.
      drawn_after = t.root.mGetChildCount();
    };
    t.root.mForEachModify(r);
    EXPECT_EQ(r.seen, k.seen);
    // mGetChildCount counts all descendants: g, a, b and c make four, less the victim leaves
    // three. The initial -1 would remain if the deleting visit never came.
    EXPECT_EQ(drawn_after, 3);
    EXPECT_EQ(t.root.mGetChildCount(), 3);
    EXPECT_TRUE(t.root.mIsModified());
  }
}

TEST(OverlayVisits, DeletingManyDuringOneVisitLeavesTheRestVisitedOnceAndFitted) {
  CRootOverlay root;
  auto* g = new GroupShape(&root, "g");
  std::vector<BoxShape*> shapes;
  // Each shape is 5 wide, starts 10 further right and is one taller than the one before. Shape 39
  // therefore spans 390 to 395 with its top at 44, and alone sets the right and top edges of the
  // union.
  for (int i = 0; i < 40; ++i) shapes.push_back(new BoxShape(g, box(i * 10, 0, i * 10 + 5, 5 + i), std::to_string(i)));
  // Every third one, the last among them: it held the union's right and top
  // edges.
  for (int i = 0; i < 40; i += 3) shapes[std::size_t(i)]->mSelect(nullptr);
  Recorder r;
  CDeleteSelected del;
  // The deleting visitor is driven from inside the recorder, so each overlay is noted and then
  // deleted within the same visit. That is why the deleted shapes still appear in r.seen.
  r.act = [&](COverlay* o) { del.mVisitModify(o); };
  root.mForEachModify(r);
  std::vector<std::string> expected;
  for (int i = 39; i >= 0; --i) expected.push_back(std::to_string(i));
  expected.push_back("g");
  expected.push_back("root");
  EXPECT_EQ(r.seen, expected);
  // The selected ones are 0, 3, 6 and so on to 39, which makes 14 of the 40.
  EXPECT_EQ(g->mDirectChildCount(), 40 - 14);
  // Shape 1 is now the leftmost, from 10, and shape 38 the last, with its right edge at 385 and
  // its top at 43. A box not refitted would still show 0, 395 and 44.
  EXPECT_EQ(g->mGetBounds(), box(10, 0, 385, 43));
  EXPECT_EQ(root.mGetBounds(), g->mGetBounds());
  EXPECT_EQ(COverlayCountSelected(&root), 0);
  // Every visit again sees each of them once.
  Recorder again;
  root.mForEachModify(again);
  // The 26 shapes left, and g and root.
  EXPECT_EQ(again.seen.size(), 26u + 2);
}

TEST(OverlayVisits, AGroupAskedToDeleteItselfGoesWhenItsVisitEnds) {
  Tree t;
  CDeleteSelected del;
  // A selected matrix is deleted whole, after its members were visited.
  auto* matrix = new GroupShape(&t.root, "matrix", OverlayKind::Matrix);
  new BoxShape(matrix, box(100, 100, 110, 110), "well");
  matrix->mSelect(nullptr);
  Recorder r;
  r.act = [&](COverlay* o) {
    // o is read again after the deletion request. That holds only because the matrix is the sole
    // selected overlay and a group under visit lives until its visit ends; a selected box could be
    // gone by the next line.
    del.mVisitModify(o);
    if (name_of(o) == "matrix") {
      // g, a, b, c, the matrix and its well make six.
      EXPECT_EQ(t.root.mGetChildCount(), 6) << "still there during its own visit";
    }
  };
  t.root.mForEachModify(r);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"well", "matrix", "c", "b", "a", "g", "root"}));
  EXPECT_EQ(t.root.mDirectChildCount(), 2);
  // The union of g, from 0,0 to 30,10, and c, from 50,50 to 60,60. The matrix had stretched it to
  // 110, so its removal must refit the root.
  EXPECT_EQ(t.root.mGetBounds(), box(0, 0, 60, 60));
  // Started at the group itself, the traversal says it is gone.
  auto* other = new GroupShape(&t.root, "other", OverlayKind::Matrix);
  new BoxShape(other, box(1, 1, 2, 2), "w");
  other->mSelect(nullptr);
  // A true result means the start overlay itself was deleted, so the caller must not use the
  // pointer again.
  EXPECT_TRUE(COverlayDeleteSelected(other));
  EXPECT_EQ(t.root.mDirectChildCount(), 2);
  EXPECT_FALSE(COverlayDeleteSelected(&t.root)) << "the root stays";
}

// The exception leaves from two levels down, with both g and root under visit and b just deleted.
// Both groups must end their visiting state while the exception passes through, and b's removal
// must still be completed.
TEST(OverlayVisits, AVisitCutShortByAnExceptionLeavesTheGroupsAsBefore) {
  Tree t;
  Recorder r;
  r.act = [&](COverlay* o) {
    if (name_of(o) == "b") {
      delete o;
      throw std::runtime_error("stop");
    }
  };
  EXPECT_THROW(t.root.mForEachModify(r), std::runtime_error);
  // A group left marked as visiting would go on treating removals as if a traversal were running.
  EXPECT_FALSE(t.g->mIsVisiting());
  EXPECT_FALSE(t.root.mIsVisiting());
  EXPECT_EQ(t.g->mDirectChildCount(), 1);
  // Removals are immediate again.
  delete t.a;
  EXPECT_EQ(t.g->mDirectChildCount(), 0);
  // g and c remain; g stays in the tree although it is now empty.
  EXPECT_EQ(t.root.mGetChildCount(), 2);
  Recorder after;
  t.root.mForEachModify(after);
  EXPECT_EQ(after.seen, (std::vector<std::string>{"c", "g", "root"}));
}

// The inner traversal runs over the whole tree while the outer one stands at b inside g. It
// deletes c, which the outer visit has passed, and a, which it has not reached, so the outer list
// lacks only a.
TEST(OverlayVisits, AVisitInsideAVisitCounts) {
  Tree t;
  t.a->mSelect(nullptr);
  t.c->mSelect(nullptr);
  Recorder outer;
  bool inner_done = false;
  outer.act = [&](COverlay* o) {
    if (name_of(o) != "b" || inner_done) return;
    inner_done = true;
    // False, because the start overlay is the root and survives.
    EXPECT_FALSE(COverlayDeleteSelected(&t.root));
  };
  t.root.mForEachModify(outer);
  EXPECT_EQ(outer.seen, (std::vector<std::string>{"c", "b", "g", "root"}));
  EXPECT_EQ(t.root.mGetChildCount(), 2);
  // Only b is left, so g and root shrink to its box.
  EXPECT_EQ(t.root.mGetBounds(), box(20, 0, 30, 10));
}

// The visitors through their entry functions, on a tree of an image item so
// that changes are recorded.
class OverlayVisitors : public wstest::WorksetTest {
 protected:
  void SetUp() override {
    WorksetTest::SetUp();
    // The audit services are set before the item gets its overlays, so entries made at any later
    // point of the test reach the log.
    overlay_set_audit_services(&audit);
    item = wstest::attached(WS_KIND_FILTERED, "gel");
    root = COverlayFindRoot(item);
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override {
    // The log is a member of this fixture and dies with it, so the services must let go of it
    // first.
    overlay_set_audit_services(nullptr);
    WorksetTest::TearDown();
  }
  AuditLog audit;
  Wsitem* item = nullptr;
  CRootOverlay* root = nullptr;
  wtest::Canvas canvas{200, 200};  // image pixels are window pixels
};

TEST_F(OverlayVisitors, WithNothingSelectedNothingHappens) {
  auto* a = new BoxShape(root, box(0, 0, 10, 10), "a");
  auto* m = new GroupShape(root, "m", OverlayKind::Matrix);
  new BoxShape(m, box(20, 20, 30, 30), "w");
  EXPECT_EQ(COverlayCountSelected(root), 0);
  EXPECT_EQ(COverlayCountSelectedVolumes(root), 0);
  EXPECT_EQ(COverlayCountSelectedMatrices(root), 0);
  EXPECT_EQ(COverlayFindSelected(root), nullptr);
  // Without a selection the box is a default one, so callers have to look at valid before using
  // it.
  const OverlaySelectedBounds none = COverlaySelectedBounds(root);
  EXPECT_FALSE(none.valid);
  EXPECT_EQ(none.box, CImageRect());
  COverlayTranslateSelected(root, CImageDistance(CImagePoint(0, 0), CImagePoint(5, 5)));
  // Goes through the alignment kinds 0 to 5; 6 is the value the alignment test uses as an unknown
  // one.
  for (int kind = 0; kind <= 5; ++kind) COverlayAlignSelected(root, canvas.g, kind);
  COverlayDeleteSelected(root);
  COverlayDeselectAll(root, canvas.g, true);
  EXPECT_EQ(a->mGetBounds(), box(0, 0, 10, 10));
  EXPECT_EQ(root->mGetChildCount(), 3);
  EXPECT_TRUE(audit.entries.empty());
  EXPECT_FALSE(COverlayHasRoundOverlay(root));
  EXPECT_FALSE(COverlayHasRoundOverlay(nullptr));
  new BoxShape(m, box(0, 0, 1, 1), "round", OverlayKind::Round);
  // The round overlay is neither selected nor a direct child of the root: the search goes down
  // into the matrix and ignores selection.
  EXPECT_TRUE(COverlayHasRoundOverlay(root));
}

TEST_F(OverlayVisitors, CountsStartWithTheStartOverlayAndTellKindsApart) {
  auto* m = new GroupShape(root, "m", OverlayKind::Matrix);
  auto* v = new GroupShape(m, "v", OverlayKind::Volume);
  auto* shape = new BoxShape(v, box(0, 0, 5, 5), "shape");
  new BoxShape(m, box(10, 10, 15, 15), "other");
  auto* loose = new BoxShape(root, box(40, 40, 45, 45), "loose");
  m->mSelect(nullptr);
  shape->mSelect(nullptr);
  loose->mSelect(nullptr);
  // The count includes the overlay it starts from, so m counts along with shape; v and other are
  // not selected.
  EXPECT_EQ(COverlayCountSelected(m), 2) << "the matrix and its selected shape";
  EXPECT_EQ(COverlayCountSelected(root), 3);
  EXPECT_EQ(COverlayCountSelectedMatrices(root), 1);
  EXPECT_EQ(COverlayCountSelectedVolumes(root), 0) << "this volume does not answer for its shape";
  EXPECT_EQ(COverlayFindSelected(root), loose) << "the first in visiting order";
  const OverlaySelectedBounds b = COverlaySelectedBounds(root);
  EXPECT_TRUE(b.valid);
  // The matrix spans its two shapes, 0 to 15, and loose ends at 45, so the union runs from 0 to
  // 45.
  EXPECT_EQ(b.box, box(0, 0, 45, 45));
  COverlayDeselectAll(root, canvas.g, false);
  EXPECT_EQ(COverlayCountSelected(root), 0);
  EXPECT_TRUE(COverlaySelectAll(root, canvas.g) == false);
  // shape, other, loose and m make four; v is the one overlay below the root left unselected.
  EXPECT_EQ(COverlayCountSelected(root), 4) << "every leaf and the matrix; volumes stay as they are";
}

TEST_F(OverlayVisitors, MovesAreRecordedOnTheImageExceptInsideAMatrix) {
  auto* a = new BoxShape(root, box(0, 0, 10, 10), "a");
  auto* b = new BoxShape(root, box(20, 0, 30, 10), "b");
  auto* m = new GroupShape(root, "m", OverlayKind::Matrix);
  auto* well = new BoxShape(m, box(50, 50, 60, 60), "well");
  a->mSelect(nullptr);
  well->mSelect(nullptr);
  m->mSelect(nullptr);
  // A move by nothing must leave no entry, or the image's history would list changes that never
  // happened.
  COverlayTranslateSelected(root, CImageDistance(CImagePoint(0, 0), CImagePoint(0, 0)));
  EXPECT_TRUE(audit.entries.empty());
  COverlayTranslateSelected(root, CImageDistance(CImagePoint(0, 0), CImagePoint(3, -2)));
  EXPECT_EQ(a->mGetBounds(), box(3, -2, 13, 8));
  EXPECT_EQ(b->mGetBounds(), box(20, 0, 30, 10));
  // The well moves by 3 and -2 once, although both it and its matrix are selected. Were the matrix
  // moved as well, the well would be shifted twice, to 56 and 46.
  EXPECT_EQ(well->mGetBounds(), box(53, 48, 63, 58));
  EXPECT_EQ(m->mGetBounds(), box(53, 48, 63, 58)) << "the matrix follows its wells, it is not moved itself";
  // The well moved too but leaves no entry, because it lies inside a matrix.
  EXPECT_EQ(audit.entries, (std::vector<std::string>{"Overlay Moved [205] a"}));
  EXPECT_EQ(root->mGetBounds(), box(3, -2, 63, 58));
}

TEST_F(OverlayVisitors, AlignmentMovesTheOthersOntoTheFirstSelected) {
  struct Case {
    // The other box is 6 wide and 4 high, and the reference spans 10 to 20 by 10 to 25. Aligning
    // right puts the right edge at 20 and the left at 14. The vertical centre is 17.5, so a box 4
    // high would start at 15.5; it lands on whole pixels, 15 to 19. An unknown kind moves nothing.
    int32_t kind;
    CImageRect moved;
  } cases[] = {
      {OVERLAY_ALIGN_LEFT, box(10, 40, 16, 44)},
      {OVERLAY_ALIGN_TOP, box(30, 21, 36, 25)},
      {OVERLAY_ALIGN_RIGHT, box(14, 40, 20, 44)},
      {OVERLAY_ALIGN_BOTTOM, box(30, 10, 36, 14)},
      {OVERLAY_ALIGN_HORIZONTAL_CENTER, box(12, 40, 18, 44)},
      {OVERLAY_ALIGN_VERTICAL_CENTER, box(30, 15, 36, 19)},
      {6, box(30, 40, 36, 44)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each row starts from an empty tree, since the row before moved its shapes.
    root->mDeleteChildren();
    // The first selected in visiting order is the one added last.
    auto* other = new BoxShape(root, box(30, 40, 36, 44), "other");
    auto* reference = new BoxShape(root, box(10, 10, 20, 25), "reference");
    auto* m = new GroupShape(root, "m", OverlayKind::Matrix);
    // The well is selected and visited before the reference, so it would become the reference
    // itself if the search did not pass over matrices.
    auto* well = new BoxShape(m, box(100, 100, 104, 104), "well");
    other->mSelect(nullptr);
    reference->mSelect(nullptr);
    well->mSelect(nullptr);
    // Logging is on only around this call, so the captured text comes from the alignment alone.
    log_set_logging(true);
    wtest::DebugCapture capture;
    COverlayAlignSelected(root, canvas.g, c.kind);
    log_set_logging(false);
    EXPECT_EQ(reference->mGetBounds(), box(10, 10, 20, 25));
    EXPECT_EQ(other->mGetBounds(), c.moved);
    EXPECT_EQ(well->mGetBounds(), box(100, 100, 104, 104)) << "matrices are never aligned";
    // Checked both ways: the message must appear for kind 6 and must be absent for the six known
    // kinds.
    EXPECT_EQ(capture.text().find("Unexpected case in switch: CAlignSelected::operator()\n") != std::string::npos,
              c.kind == 6);
  }
  // One selected overlay is its own reference: nothing moves.
  root->mDeleteChildren();
  auto* alone = new BoxShape(root, box(30, 40, 36, 44), "alone");
  new BoxShape(root, box(0, 0, 1, 1), "unselected");
  alone->mSelect(nullptr);
  COverlayAlignSelected(root, canvas.g, OVERLAY_ALIGN_LEFT);
  EXPECT_EQ(alone->mGetBounds(), box(30, 40, 36, 44));
}

// The second band reaches from 5 to 40 across. cut runs on to 45 and stays out; touching runs
// exactly from 5 to 40 and is taken.
TEST_F(OverlayVisitors, ARubberBandSelectsWhatLiesWhollyInsideIt) {
  auto* inside = new BoxShape(root, box(10, 10, 20, 20), "inside");
  auto* cut = new BoxShape(root, box(25, 10, 45, 20), "cut");
  auto* touching = new BoxShape(root, box(5, 5, 40, 8), "touching");
  COverlaySelectInRect(root, nullptr, CWindowRect(30, 0, 40, 0));
  EXPECT_EQ(COverlayCountSelected(root), 0) << "nothing without a vgc";
  COverlaySelectInRect(root, canvas.g, CWindowRect(30, 5, 40, 5));
  EXPECT_TRUE(inside->mIsSelected());
  EXPECT_FALSE(cut->mIsSelected());
  EXPECT_TRUE(touching->mIsSelected()) << "edges count as inside";
}

TEST_F(OverlayVisitors, DeletionsAreRecordedLeafByLeaf) {
  auto* a = new BoxShape(root, box(0, 0, 10, 10), "a");
  auto* b = new BoxShape(root, box(20, 0, 30, 10), "b");
  auto* m = new GroupShape(root, "m", OverlayKind::Matrix);
  new BoxShape(m, box(50, 50, 60, 60), "well");
  auto* kept = new BoxShape(root, box(0, 40, 5, 45), "kept");
  a->mSelect(nullptr);
  m->mSelect(nullptr);
  COverlayDeleteSelected(root);
  // The matrix goes with its well, but neither leaves an entry; only the loose leaf does.
  EXPECT_EQ(audit.entries, (std::vector<std::string>{"Overlay Deleted [205] a"}));
  EXPECT_EQ(root->mGetChildCount(), 2);
  // Index 0 is the front, the child added last, so kept comes before b.
  EXPECT_EQ(root->mChildAt(0), kept);
  EXPECT_EQ(root->mChildAt(1), b);
  // The cancelled ones by the same rule.
  b->mSetCancelled(true);
  COverlayDeleteCancelled(root);
  EXPECT_EQ(audit.entries.back(), "Overlay Deleted [205] b");
  EXPECT_EQ(root->mGetChildCount(), 1);
  EXPECT_EQ(root->mGetBounds(), box(0, 40, 5, 45));
  // Without an image item the overlay goes all the same, unrecorded.
  CRootOverlay loose;
  (new BoxShape(&loose, box(0, 0, 1, 1), "x"))->mSelect(nullptr);
  COverlayDeleteSelected(&loose);
  EXPECT_EQ(loose.mGetChildCount(), 0);
  // Still the two entries for a and b; the overlay deleted from the loose root added none.
  EXPECT_EQ(audit.entries.size(), 2u);
}

TEST_F(OverlayVisitors, LabelsWellsAndUngroupingReachTheirGroups) {
  auto* v1 = new GroupShape(root, "v1", OverlayKind::Volume);
  auto* m = new GroupShape(root, "m", OverlayKind::Matrix);
  auto* v2 = new GroupShape(m, "v2", OverlayKind::Volume);
  auto* reference = new BoxShape(v2, box(0, 0, 9, 5), "reference");
  auto* well = new BoxShape(v1, box(100, 100, 102, 102), "well");
  COverlayShowVolumeLabels(root, canvas.g);
  EXPECT_EQ(std::count(v1->events.begin(), v1->events.end(), "label shown"), 1);
  // v2 sits inside the matrix, so the labels have to reach volumes at any depth here, and each of
  // them just once.
  EXPECT_EQ(std::count(v2->events.begin(), v2->events.end(), "label shown"), 1);
  EXPECT_EQ(std::count(m->events.begin(), m->events.end(), "label shown"), 0);
  CResizeAllWells resize(reference);
  root->mForEachModify(resize);
  // The centre is 101, 101 and the new size 9 by 5. Half of each in whole pixels is 4 and 2, so
  // the box starts at 97, 99 and ends at 106, 104.
  EXPECT_EQ(well->mGetBounds(), box(97, 99, 106, 104)) << "the reference's size about the well's own centre";
  EXPECT_EQ(reference->mGetBounds(), box(0, 0, 9, 5));
  CUngroupAllSelectedMatrix ungroup;
  root->mForEachModify(ungroup);
  // The matrix is not selected yet, so the visit must pass it by; the same visitor object is used
  // again after the selection.
  EXPECT_EQ(std::count(m->events.begin(), m->events.end(), "ungrouped"), 0);
  m->mSelect(nullptr);
  root->mForEachModify(ungroup);
  EXPECT_EQ(std::count(m->events.begin(), m->events.end(), "ungrouped"), 1);
  const CImageRect before = root->mGetBounds();
  COverlayShowVolumeMasks(root, canvas.g);
  COverlayHideVolumeMasks(root, canvas.g);
  // Showing and hiding the masks must not change the boxes.
  EXPECT_EQ(root->mGetBounds(), before);
  // The point lies in the well after its resizing; without a root the test finds nothing.
  EXPECT_EQ(COverlayHitTest(root, canvas.g, CWindowPoint(101, 101)), well);
  EXPECT_EQ(COverlayHitTest(nullptr, canvas.g, CWindowPoint(101, 101)), nullptr);
}

TEST_F(OverlayVisitors, ResettingTheMarksClearsTheWholeTree) {
  auto* g = new GroupShape(root, "g");
  auto* a = new BoxShape(g, box(0, 0, 1, 1), "a");
  new BoxShape(root, box(5, 5, 6, 6), "b");
  EXPECT_TRUE(root->mIsModified());
  COverlayResetModified(root);
  EXPECT_FALSE(root->mIsModified());
  EXPECT_FALSE(g->mIsModified());
  EXPECT_FALSE(a->mIsModified());
  // A change to a leaf two levels down has to travel up to the root, even after all marks were
  // cleared.
  a->mTranslate(1, 1);
  EXPECT_TRUE(root->mIsModified());
}

}  // namespace
