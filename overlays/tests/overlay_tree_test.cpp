// The overlay tree: the order of a group's children (drawing, hits,
// inserting and reordering), boxes that follow the children through adds,
// moves and removals (checked against the plain union after every step of
// long random edits), the modified marks, selection through proxies,
// hovering, window rectangles and hit margins, and copies.
#include "overlays/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "testing/overlay_shapes.h"
#include "testing/window_test_util.h"
#include "window/graphics/cursors.h"

namespace {

using ovtest::BoxShape;
using ovtest::DrawLog;
using ovtest::GroupShape;

// A canvas whose image pixels are four window pixels wide: pixel p's centre
// is window 4p, its edges 4p - 2 and 4p + 2.
struct View {
  wtest::Canvas canvas{400, 400};
  View() {
    crd_system image;
    image.size_x = image.size_y = 4;
    // Each inverse is the reciprocal of its size, 1 / 4 = 0.25, and both are set by hand here;
    // change one and the other must follow, or the two directions of the mapping disagree.
    image.inverse_x = image.inverse_y = 0.25f;
    vgi_set_view(canvas.g, &image, nullptr);
  }
  vgc* g() const { return canvas.g; }
};

// Takes left, bottom, right, top, while the CImageRect constructor wants top, left, right, bottom:
// box(10, 5, 40, 20) becomes CImageRect(20, 10, 40, 5). Top is the larger y, as image y grows
// upward.
CImageRect box(int left, int bottom, int right, int top) { return CImageRect(top, left, right, bottom); }

// The union of the children's boxes as the tree defines it.
bool plain_union(const CCompositeOverlay& g, CImageRect* out) {
  // Until a child with bounds turns up there is no box to widen, so the first one is copied whole.
  // Starting from a zero rectangle would drag (0, 0) into the union. When no child has bounds,
  // *out is left as it was and the answer is false.
  bool any = false;
  for (int i = 0; i < g.mDirectChildCount(); ++i) {
    const COverlay* c = g.mChildAt(i);
    if (!c->mHasBounds()) continue;
    const CImageRect& b = c->mGetBounds();
    *out = any ? CImageRect(std::max(out->m_top, b.m_top), std::min(out->m_left, b.m_left),
                            std::max(out->m_right, b.m_right), std::min(out->m_bottom, b.m_bottom))
               : b;
    any = true;
  }
  return any;
}

void expect_fitted(const CCompositeOverlay& g, const std::string& where) {
  CImageRect u;
  // With no bounded child there is nothing to compare against: a group whose last child was
  // deleted keeps its former box, so an empty group is passed over rather than expected to be
  // zero.
  if (plain_union(g, &u)) {
    EXPECT_EQ(g.mGetBounds(), u) << where;
  }
  // Goes down into nested groups, so one call on the root checks the whole tree. A group's box
  // enters its parent's union as it stands, and the group itself is then checked against its own
  // children.
  for (int i = 0; i < g.mDirectChildCount(); ++i)
    if (const auto* sub = dynamic_cast<const CCompositeOverlay*>(g.mChildAt(i))) expect_fitted(*sub, where);
}

TEST(OverlayTree, TheOverlayAddedLastIsInFrontDrawnLastAndHitFirst) {
  View view;
  DrawLog log;
  CRootOverlay root;
  auto* a = new BoxShape(&root, box(10, 10, 30, 30), "a", OverlayKind::FreeHand, &log);
  auto* b = new BoxShape(&root, box(20, 20, 40, 40), "b", OverlayKind::FreeHand, &log);
  ASSERT_EQ(root.mDirectChildCount(), 2);
  EXPECT_EQ(root.mChildAt(0), b);
  EXPECT_EQ(root.mChildAt(1), a);
  // Two children take positions 0 and 1; the position just past the end answers null.
  EXPECT_EQ(root.mChildAt(2), nullptr);
  EXPECT_EQ(root.mGetChild(0), nullptr) << "the root answers no child by position";
  // Position 0 is the front, so drawing runs from the highest position down: a at 1 first, then b
  // at 0, which paints over it.
  root.mDraw(view.g());
  EXPECT_EQ(log, (DrawLog{"a", "b"}));
  // In the overlap the front one wins; outside it each its own.
  const auto at = [&](int x, int y) { return root.mHitTest(view.g(), CWindowPoint(4 * x, 4 * y)); };
  EXPECT_EQ(at(25, 25), b);
  EXPECT_EQ(at(12, 12), a);
  EXPECT_EQ(at(38, 38), b);
  EXPECT_EQ(at(60, 60), nullptr);
  // mHitBox takes image pixels, where the hit test above takes window points. (30, 30) is the
  // corner of a and lies inside b, so the front one answers; (10, 10) is the opposite corner of a,
  // and (9, 10) is one pixel outside it.
  EXPECT_EQ(root.mHitBox(view.g(), CImagePoint(25, 25)), b);
  EXPECT_EQ(root.mHitBox(view.g(), CImagePoint(30, 30)), b) << "bounds included";
  EXPECT_EQ(root.mHitBox(view.g(), CImagePoint(10, 10)), a);
  EXPECT_EQ(root.mHitBox(view.g(), CImagePoint(9, 10)), nullptr);

  // A hollow front shape lets the point through to the one behind.
  b->hollow = true;
  // (25, 25) is inside b but off its outline, so a behind it answers. (20, 25) is on b's left
  // edge, and b still wins there although a covers the point too.
  EXPECT_EQ(at(25, 25), a);
  EXPECT_EQ(at(20, 25), b);
  // Hidden overlays are not drawn but still take part in hits.
  a->mSetShown(false);
  // The log gathers over draws and still holds a and b from the first one.
  log.clear();
  root.mDraw(view.g());
  EXPECT_EQ(log, (DrawLog{"b"}));
  EXPECT_EQ(at(12, 12), a);
}

TEST(OverlayTree, ChildrenGoInFrontOfASiblingOrToTheBack) {
  struct Case {
    const char* what;
    int in_front_of;  // index into the shapes, -1 none, 9 a stranger
    std::vector<std::string> order;
    bool logged;
  } cases[] = {
      {"at the front", -1, {"new", "c", "b", "a"}, false},
      {"in front of the back one", 0, {"c", "b", "new", "a"}, false},
      {"in front of the front one", 2, {"new", "c", "b", "a"}, false},
      {"a sibling that is no child", 9, {"c", "b", "a", "new"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRootOverlay root, other;
    std::vector<BoxShape*> s;
    // Each new shape goes to the front, so the children read c, b, a from position 0, while s[0]
    // is a, the one at the back.
    for (const char* n : {"a", "b", "c"}) s.push_back(new BoxShape(&root, box(0, 0, 1, 1), n));
    auto* stranger = new BoxShape(&other, box(0, 0, 1, 1), "stranger");
    // Made without a parent, so that the mAddChild call under test is what links it into the tree.
    auto* added = new BoxShape(nullptr, box(5, 5, 6, 6), "new");
    // Logging is on just round the one mAddChild call, so the captured text tells whether that
    // call complained.
    log_set_logging(true);
    wtest::DebugCapture capture;
    root.mAddChild(added, c.in_front_of < 0 ? nullptr : c.in_front_of == 9 ? stranger : s[std::size_t(c.in_front_of)]);
    log_set_logging(false);
    std::vector<std::string> order;
    for (int i = 0; i < root.mDirectChildCount(); ++i) order.push_back(static_cast<BoxShape*>(root.mChildAt(i))->name);
    EXPECT_EQ(order, c.order);
    // The message is searched for letter by letter, newline included; a change to the logged
    // wording has to be made here as well.
    EXPECT_EQ(capture.text().find("behind is not in list. This will probably cause visual anomolies at best.\n") !=
                  std::string::npos,
              c.logged);
    EXPECT_EQ(added->mGetParent(), &root);
    // The place in the order does not affect the box: three shapes at 0..1 and the new one at 5..6
    // give 0..6, also when the sibling named was a stranger.
    EXPECT_EQ(root.mGetBounds(), box(0, 0, 6, 6));
  }
  // Reordering: in front of a sibling, or to the front.
  CRootOverlay root;
  auto* a = new BoxShape(&root, box(0, 0, 1, 1), "a");
  auto* b = new BoxShape(&root, box(0, 0, 1, 1), "b");
  auto* c = new BoxShape(&root, box(0, 0, 1, 1), "c");
  root.mReorderChild(c, a);
  EXPECT_EQ(root.mChildAt(0), b);
  EXPECT_EQ(root.mChildAt(1), c);
  // The order was b, c, a after the first move; a null sibling brings a from the back to position
  // 0.
  root.mReorderChild(a, nullptr);
  EXPECT_EQ(root.mChildAt(0), a);
  // Moving an overlay to another group puts it at that group's front.
  auto* g = new GroupShape(&root, "g");
  new BoxShape(g, box(0, 0, 1, 1), "inside");
  b->mSetParent(g);
  EXPECT_EQ(g->mChildAt(0), b);
  // Four direct children, a, b, c and g, less b, which now lives in g. The count on the next line
  // also takes in b and "inside": 3 + 2 = 5.
  EXPECT_EQ(root.mDirectChildCount(), 3);
  EXPECT_EQ(root.mGetChildCount(), 5) << "the root counts every overlay below it";
}

TEST(OverlayTree, BoxesFollowTheChildrenUpToTheRoot) {
  CRootOverlay root;
  auto* g = new GroupShape(&root, "g");
  auto* a = new BoxShape(g, box(10, 10, 20, 20));
  auto* b = new BoxShape(g, box(30, 5, 40, 15));
  auto* c = new BoxShape(&root, box(100, 100, 110, 110));
  // The steps share one tree and run in order, each starting from the boxes the last one left. For
  // example a, moved by (-5, 50), becomes (5, 60, 15, 70), and with b at (30, 5, 40, 15) the group
  // spans (5, 5, 40, 70).
  struct Step {
    const char* what;
    std::function<void()> act;
    CImageRect group, all;
  } steps[] = {
      {"as made", [] {}, box(10, 5, 40, 20), box(10, 5, 110, 110)},
      {"a child moves out", [&] { a->mTranslate(-5, 50); }, box(5, 5, 40, 70), box(5, 5, 110, 110)},
      {"a child shrinks inside", [&] { b->mSetBounds(box(31, 6, 32, 7)); }, box(5, 6, 32, 70), box(5, 6, 110, 110)},
      {"the top-level one grows", [&] { c->mSetBounds(box(90, 100, 200, 300)); }, box(5, 6, 32, 70),
       box(5, 6, 200, 300)},
      {"centred elsewhere", [&] { a->mCenterAt(0, 0); }, box(-5, -5, 32, 7), box(-5, -5, 200, 300)},
      {"a child deleted", [&] { delete b; }, box(-5, -5, 5, 5), box(-5, -5, 200, 300)},
      {"a group of nothing keeps its box", [&] { delete a; }, box(-5, -5, 5, 5), box(-5, -5, 200, 300)},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(g->mGetBounds(), s.group) << s.what;
    EXPECT_EQ(root.mGetBounds(), s.all) << s.what;
  }
  // Unlike deleting the last child by itself, mDeleteChildren makes the group forget its kept box
  // (-5, -5, 5, 5); otherwise the new child's box would be joined to it.
  g->mDeleteChildren();
  new BoxShape(g, box(1, 1, 2, 2));
  EXPECT_EQ(g->mGetBounds(), box(1, 1, 2, 2)) << "a new child after the old ones went";
  g->mDeleteChildren();
  EXPECT_EQ(g->mGetBounds(), CImageRect(0, 0, 0, 0));
  // The emptied group's zero box takes no part: joined in, it would pull the root's corner down to
  // (0, 0). What remains is c alone.
  EXPECT_EQ(root.mGetBounds(), box(90, 100, 200, 300));

  // Without auto-fit the box stays; switching it on refits at once.
  auto* h = new GroupShape(&root, "h");
  new BoxShape(h, box(0, 0, 4, 4));
  h->mSetAutoFit(false);
  new BoxShape(h, box(50, 50, 60, 60));
  EXPECT_EQ(h->mGetBounds(), box(0, 0, 4, 4));
  h->mSetAutoFit(true);
  EXPECT_EQ(h->mGetBounds(), box(0, 0, 60, 60));
  EXPECT_EQ(root.mGetBounds(), box(0, 0, 200, 300));
}

TEST(OverlayTree, LongRandomEditsKeepEveryBoxTheUnionOfItsChildren) {
  // The seed is fixed so that a rerun repeats the same edits and the step number in a failure can
  // be reached again.
  std::mt19937 random(20240611);
  CRootOverlay root;
  std::vector<CCompositeOverlay*> groups{&root};
  std::vector<COverlay*> leaves;
  // Gives 0 to n - 1. n must not be 0, as that would divide by zero.
  auto any = [&](int n) { return int(random() % unsigned(n)); };
  for (int step = 0; step < 3000; ++step) {
    const int op = any(10);
    CCompositeOverlay* where = groups[std::size_t(any(int(groups.size())))];
    // With no leaves yet, whatever was drawn becomes an add; the branches below pick a leaf with
    // any(size) and need at least one.
    if (op < 3 || leaves.empty()) {
      const int x = any(1000) - 500, y = any(1000) - 500;
      leaves.push_back(new BoxShape(where, box(x, y, x + any(50), y + any(50))));
    } else if (op == 3 && groups.size() < 12) {
      // The list stops at twelve groups, the root included. From then on a 3 fails this condition
      // and falls to the next branch, which moves a leaf. Groups are not deleted during the run,
      // so these pointers stay good.
      groups.push_back(new GroupShape(where));
    } else if (op < 6) {
      leaves[std::size_t(any(int(leaves.size())))]->mTranslate(any(41) - 20, any(41) - 20);
    } else if (op < 8) {
      COverlay* o = leaves[std::size_t(any(int(leaves.size())))];
      const CImageRect& b = o->mGetBounds();
      // Left and bottom shift by -4 to 4, right and top by 5 to 13, so the box cannot turn inside
      // out: even a box of equal edges ends at least 1 apart.
      o->mSetBounds(box(b.m_left + any(9) - 4, b.m_bottom + any(9) - 4, b.m_right + 5 + any(9), b.m_top + 5 + any(9)));
    } else if (op == 8) {
      const std::size_t k = std::size_t(any(int(leaves.size())));
      delete leaves[k];
      // The pointer leaves the list together with its overlay, or a later step could pick a
      // deleted one.
      leaves.erase(leaves.begin() + std::ptrdiff_t(k));
    } else {
      // Just leaves change parent, so no group can end up inside itself. The group drawn may be
      // the one the leaf is already in.
      leaves[std::size_t(any(int(leaves.size())))]->mSetParent(where);
    }
    expect_fitted(root, "step " + std::to_string(step));
    // Stops at the first bad step; later ones would start from a wrong box and bury the cause in
    // repeated reports.
    if (testing::Test::HasFailure()) break;
  }
}

TEST(OverlayTree, TheRootsMarkSaysWhetherAnythingBelowChanged) {
  CRootOverlay root;
  EXPECT_FALSE(root.mIsModified());
  auto* g = new GroupShape(&root);
  auto* a = new BoxShape(g, box(0, 0, 1, 1));
  auto* b = new BoxShape(g, box(2, 2, 3, 3));
  EXPECT_TRUE(a->mIsModified());
  EXPECT_TRUE(root.mIsModified());
  // A group stays marked while one child is.
  a->mSetModified(false);
  g->mSetModified(false);
  EXPECT_TRUE(g->mIsModified());
  // a was cleared before, so b is the last marked child and its clear travels up through the group
  // to the root.
  b->mSetModified(false);
  EXPECT_FALSE(g->mIsModified()) << "the last child's clear clears the group";
  EXPECT_FALSE(root.mIsModified()) << "and the root above it";
  b->mTranslate(1, 0);
  EXPECT_TRUE(g->mIsModified());
  EXPECT_TRUE(root.mIsModified());
  b->mSetModified(false);
  EXPECT_FALSE(root.mIsModified());
  // Removing the last modified child lets the group's clear hold.
  b->mTranslate(1, 0);
  g->mSetModified(false);
  EXPECT_TRUE(g->mIsModified());
  delete b;
  // The clear is asked for again after the delete: a is unmarked and b is gone, so no child holds
  // the group's mark up this time.
  g->mSetModified(false);
  EXPECT_FALSE(g->mIsModified());
}

TEST(OverlayTree, SelectionGoesToTheProxyAndDrawsOnce) {
  View view;
  CRootOverlay root;
  auto* volume = new GroupShape(&root, "volume", OverlayKind::Volume);
  auto* shape = new BoxShape(volume, box(10, 10, 20, 20), "shape");
  auto* label = new BoxShape(volume, box(10, 22, 20, 25), "label", OverlayKind::Text);
  label->mSetSelectionProxy(shape);
  label->mSelect(view.g());
  EXPECT_FALSE(label->mIsSelected()) << "the label never shows as selected";
  EXPECT_TRUE(shape->mIsSelected());
  EXPECT_EQ(shape->mGetColor(), OVERLAY_COLOR_SELECTED);
  EXPECT_EQ(shape->shape_draws, 1);
  EXPECT_EQ(shape->last_color, OVERLAY_COLOR_SELECTED);
  EXPECT_EQ(shape->handle_draws, 1);
  shape->mSelect(view.g());
  EXPECT_EQ(shape->shape_draws, 1) << "an overlay selected already is not drawn again";
  // mDeselect passes through the proxy as well and returns the overlay it really deselected, here
  // the shape.
  EXPECT_EQ(label->mDeselect(), shape);
  EXPECT_FALSE(shape->mIsSelected());
  EXPECT_EQ(shape->mGetColor(), OVERLAY_COLOR_NORMAL);
  // Hidden, or without a vgc: selected but not drawn.
  shape->mSetShown(false);
  shape->mSelect(view.g());
  // Without this the next mSelect would find the shape selected already and skip drawing for that
  // reason. Showing it again likewise leaves the null vgc as the one thing that holds the drawing
  // back.
  shape->mDeselect();
  shape->mSetShown(true);
  shape->mSelect(nullptr);
  EXPECT_EQ(shape->shape_draws, 1);
  // Groups are not selected themselves.
  root.mSelect(view.g());
  EXPECT_FALSE(root.mIsSelected());
  EXPECT_EQ(root.mDeselect(), nullptr);
}

TEST(OverlayTree, PropertiesGoToTheProxyOrTheGroupWhenTheyHaveThemOn) {
  CRootOverlay root;
  auto* volume = new GroupShape(&root, "volume", OverlayKind::Volume);
  auto* shape = new BoxShape(volume, box(0, 0, 5, 5));
  auto* other = new GroupShape(&root, "other", OverlayKind::Volume);
  auto* label = new BoxShape(volume, box(0, 7, 5, 9));
  label->mSetSelectionProxy(other);
  // Counts the requests a group has received since it was made, so an unchanged 1 below means that
  // the latest request did not reach it.
  const auto asked = [](const GroupShape* g) { return std::count(g->events.begin(), g->events.end(), "properties"); };
  shape->mEditProperties(nullptr, nullptr);
  EXPECT_EQ(asked(volume), 1) << "without a proxy, the group";
  label->mEditProperties(nullptr, nullptr);
  EXPECT_EQ(asked(other), 1) << "the proxy before the group";
  EXPECT_EQ(asked(volume), 1);
  volume->mSetPropertiesEnabled(false);
  shape->mEditProperties(nullptr, nullptr);
  EXPECT_EQ(asked(volume), 1) << "a group whose properties are off is not asked";
  volume->mSetPropertiesEnabled(true);
  // The group's properties are on again by now, so it is the shape's own switch that stops the
  // request.
  shape->mSetPropertiesEnabled(false);
  shape->mEditProperties(nullptr, nullptr);
  EXPECT_EQ(asked(volume), 1) << "nor is anyone for an overlay whose properties are off";
  label->mSetSelectionProxy(nullptr);
}

TEST(OverlayTree, HoveringFollowsThePointerAndEndsWithTheOverlay) {
  View view;
  CRootOverlay root;
  auto* a = new BoxShape(&root, box(10, 10, 20, 20), "a");
  auto* b = new BoxShape(&root, box(40, 40, 50, 50), "b");
  auto* label = new BoxShape(&root, box(60, 60, 70, 70), "label");
  label->mSetSelectionProxy(b);
  const auto at = [](int x, int y) { return CWindowPoint(4 * x, 4 * y); };
  EXPECT_EQ(overlay_hover_at(nullptr, view.g(), &root, at(15, 15)), a);
  EXPECT_TRUE(a->mIsHovered());
  EXPECT_EQ(a->mGetColor(), OVERLAY_COLOR_HOVERED);
  EXPECT_EQ(a->last_color, OVERLAY_COLOR_HOVERED);
  // Onto another through its proxy: the first is left and drawn back.
  b->mSelect(nullptr);
  // Draw counts add up, so the count is taken before the pointer leaves a; leaving must add
  // exactly one draw, the one that puts the normal colour back.
  const int a_draws = a->shape_draws;
  EXPECT_EQ(overlay_hover_at(nullptr, view.g(), &root, at(65, 65)), b);
  EXPECT_FALSE(a->mIsHovered());
  EXPECT_EQ(a->mGetColor(), OVERLAY_COLOR_NORMAL);
  EXPECT_EQ(a->shape_draws, a_draws + 1);
  EXPECT_TRUE(b->mIsHovered());
  EXPECT_FALSE(label->mIsHovered());
  // Off it: selected, it goes back to the selected colour.
  EXPECT_EQ(overlay_hover_at(nullptr, view.g(), &root, at(90, 90)), nullptr);
  EXPECT_EQ(b->mGetColor(), OVERLAY_COLOR_SELECTED);
  // A hidden overlay is not hovered; a hidden proxy ends the walk.
  a->mSetShown(false);
  EXPECT_EQ(overlay_hover_at(nullptr, view.g(), &root, at(15, 15)), nullptr);
  b->mSetShown(false);
  // The pointer is over the label, which is still shown, but hovering passes to its proxy b, and
  // that is hidden.
  EXPECT_EQ(overlay_hover_at(nullptr, view.g(), &root, at(65, 65)), nullptr);
  // The hovered overlay goes with the overlay.
  b->mSetShown(true);
  EXPECT_EQ(overlay_hover_at(nullptr, view.g(), &root, at(45, 45)), b);
  // The label still points at b as its proxy, so the link is cut before b is deleted.
  label->mSetSelectionProxy(nullptr);
  delete b;
  // The hovered overlay is kept outside the tree, so deleting it has to clear that pointer or it
  // would dangle.
  EXPECT_EQ(overlay_hovered(), nullptr);
}

TEST(OverlayTree, WindowRectanglesHitMarginsAndRubberBands) {
  View view;
  CRootOverlay root;
  auto* a = new BoxShape(&root, box(10, 10, 20, 20));
  // Pixels 10 to 20 reach from window 38 to 82.
  const CWindowRect plain = a->mGetWindowRect(view.g());
  EXPECT_EQ(plain, CWindowRect(82, 38, 82, 38));
  a->mSelect(nullptr);
  EXPECT_EQ(a->mGetWindowRect(view.g()), CWindowRect(87, 33, 87, 33)) << "5 more each side when selected";
  // Back to the plain box 38..82, from which the hits and bands below are reckoned.
  a->mDeselect();
  // The margin is 4 window pixels beyond the box: 38 - 4 = 34 and 82 + 4 = 86 hit, 33 and 87 miss.
  // It is square, as the corner point (86, 86) hits too.
  struct Hit {
    int x, y;
    bool hits;
  } hits[] = {{34, 60, true}, {33, 60, false}, {86, 86, true}, {87, 60, false}, {60, 34, true}, {60, 33, false}};
  for (const Hit& h : hits) EXPECT_EQ(a->mHitsPoint(view.g(), CWindowPoint(h.x, h.y)), h.hits) << h.x << "," << h.y;
  // Bands count by image pixels: one from 40 to 80 stops short of the window edges 38 and 82, yet
  // it holds the centres of pixels 10 and 20 and so takes the whole box.
  struct Band {
    CWindowRect rect;
    bool inside;
  } bands[] = {
      {CWindowRect(84, 36, 84, 36), true},    // round the box
      {CWindowRect(80, 40, 80, 40), true},    // the outer pixels' centres: still the whole box
      {CWindowRect(76, 44, 84, 36), false},   // cuts through it
      {CWindowRect(36, 84, 36, 84), true},    // drawn the other way round
      {CWindowRect(200, 100, 300, 90), false},
  };
  for (const Band& b : bands)
    EXPECT_EQ(a->mInsideWindowRect(view.g(), b.rect), b.inside)
        << b.rect.m_left << "," << b.rect.m_bottom << " " << b.rect.m_right << "," << b.rect.m_top;
}

TEST(OverlayTree, CopiesKeepTheOrderAndFitTheirBoxes) {
  CRootOverlay root;
  auto* g = new GroupShape(&root, "g");
  new BoxShape(g, box(0, 0, 5, 5), "back");
  new BoxShape(g, box(10, 10, 15, 15), "front");
  CRootOverlay other;
  COverlay* copy = g->mClone(&other);
  ASSERT_NE(copy, nullptr);
  auto* group = dynamic_cast<CCompositeOverlay*>(copy);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->mDirectChildCount(), 2);
  // Adding puts a child in front, so a copy that simply walked the children from position 0 would
  // come out reversed; the names show that the order survives.
  EXPECT_EQ(static_cast<BoxShape*>(group->mChildAt(0))->name, "front");
  EXPECT_EQ(static_cast<BoxShape*>(group->mChildAt(1))->name, "back");
  EXPECT_EQ(group->mGetBounds(), box(0, 0, 15, 15));
  EXPECT_TRUE(group->mAutoFit());
  // The second root was empty, so its box comes wholly from the copied group.
  EXPECT_EQ(other.mGetBounds(), box(0, 0, 15, 15));
  EXPECT_EQ(root.mClone(&other), nullptr) << "the root is never copied";
}

}  // namespace
