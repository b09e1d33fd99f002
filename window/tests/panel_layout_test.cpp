// The toolkit's layout: rectangles of hand-computed cases (every element of
// a fixed size, so that no font is measured), groups, fills, slot groups,
// lists, relayout after a resize, and the element tree's own operations.
#include "window/panels/panel_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "testing/panel_fixture.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"

namespace {

// Corners are inclusive pixels and y grows upwards, so bottom is at most top and a width is right
// - left + 1: (10,10)-(59,19) is 50 wide and 10 high. The defaulted comparison needs all four
// edges to match exactly.
struct Box {
  int left, bottom, right, top;
  bool operator==(const Box&) const = default;
};
// GoogleTest finds this operator through the type's namespace and prints both boxes readably when
// a comparison fails.
std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "(" << b.left << "," << b.bottom << ")-(" << b.right << "," << b.top << ")";
}
Box box_of(const pel* e) { return {e->rect.first.x, e->rect.first.y, e->rect.last.x, e->rect.last.y}; }

class PanelLayout : public PanelTest {};

// The root frame has an inset of 8 and no margins; every element made by
// mAddElement has margins of 2 and is centred at the top of its row.
TEST_F(PanelLayout, RectanglesOfTheLayoutCases) {
  struct Case {
    const char* name;
    std::function<void(pnl*)> build;
    // Elements missing from the map are not checked, as with ident 2 in the collapsed case. Ident
    // 0 must be in each map, because the loop below reads the panel's size from at(0).
    std::map<int32_t, Box> expected;  // ident 0 is the root
  };
  const std::vector<Case> cases = {
      {"a collapsed element takes no room",
       [](pnl* p) {
         // Row 0 is the topmost row. With the middle row gone the height is 14 + 14 + 2 * 8 = 44.
         // The 40 wide element is centred over the 50 wide one, so it starts at 10 + (50 - 40) / 2
         // = 15.
         sized(p->mAddSpacer(p->root, 1, 0, 0), 40, 10)->row = 0;
         pel* b = sized(p->mAddSpacer(p->root, 2, 0, 0), 30, 20);
         b->row = 1;
         b->state |= PEL_COLLAPSED;
         sized(p->mAddSpacer(p->root, 3, 0, 0), 50, 10)->row = 2;
       },
       {{0, {0, 0, 69, 43}}, {1, {15, 24, 54, 33}}, {3, {10, 10, 59, 19}}}},
      {"a hidden element keeps its room",
       [](pnl* p) {
         sized(p->mAddSpacer(p->root, 1, 0, 0), 40, 10)->row = 0;
         pel* b = sized(p->mAddSpacer(p->root, 2, 0, 0), 30, 20);
         b->row = 1;
         // Unlike a collapsed element, this one still adds its 20 + 4 to the height, 68 instead of
         // 44, and still gets a rectangle of its own.
         b->state |= PEL_HIDDEN;
         sized(p->mAddSpacer(p->root, 3, 0, 0), 50, 10)->row = 2;
       },
       {{0, {0, 0, 69, 67}}, {1, {15, 48, 54, 57}}, {2, {20, 24, 49, 43}}, {3, {10, 10, 59, 19}}}},
      {"a size group takes the largest width and height",
       [](pnl* p) {
         // Width and height are maximised separately, 40 from one element and 30 from the other,
         // so both become 40 by 30, a size neither had. The panel is then 2 * 44 + 16 = 104 wide.
         sized(p->mAddSpacer(p->root, 1, 0, 0), 40, 10)->size_group = 7;
         sized(p->mAddSpacer(p->root, 2, 0, 0), 20, 30)->size_group = 7;
       },
       {{0, {0, 0, 103, 49}}, {1, {10, 10, 49, 39}}, {2, {54, 10, 93, 39}}}},
      {"a lone child with fill width and height fills the inner box",
       [](pnl* p) {
         p->root->min_width = 100;
         p->root->min_height = 60;
         // The fill reaches the root's inner edge less its own margin: 8 + 2 = 10 on the left and
         // 99 - 8 - 2 = 89 on the right.
         sized(p->mAddSpacer(p->root, 1, 0, 0), 10, 10)->align[0] = PEL_ALIGN_FILL_WIDTH | PEL_ALIGN_FILL_HEIGHT;
       },
       {{0, {0, 0, 99, 59}}, {1, {10, 10, 89, 49}}}},
      {"label | fill field | right button",
       [](pnl* p) {
         p->root->min_width = 200;
         sized(p->mAddSpacer(p->root, 1, 0, 0), 30, 10)->align[0] = PEL_ALIGN_LEFT;
         // Two margins of 2 lie between neighbours. The fill therefore starts at 39 + 4 + 1 = 44
         // and ends at 165 - 4 - 1 = 160.
         sized(p->mAddSpacer(p->root, 2, 0, 0), 20, 10)->align[0] = PEL_ALIGN_FILL_WIDTH;
         sized(p->mAddSpacer(p->root, 3, 0, 0), 25, 10)->align[0] = PEL_ALIGN_RIGHT;
       },
       {{0, {0, 0, 199, 29}}, {1, {10, 10, 39, 19}}, {2, {44, 10, 160, 19}}, {3, {165, 10, 189, 19}}}},
      // The fill's edges stop at the plain neighbours of its run, as those of
      // a dialog's plot frame stop at the column of its buttons beside it.
      {"fill field beside a plain neighbour in the centre",
       [](pnl* p) {
         p->root->min_width = 200;
         // The run is first centred at its natural size: 24 + 34 = 58 of the 184 inner pixels, so
         // it starts at 8 + 63 = 71. The fill would then be 73 to 92; only its outer edge moves,
         // out to 10, while the plain neighbour stays at 97.
         sized(p->mAddSpacer(p->root, 1, 0, 0), 20, 10)->align[0] = PEL_ALIGN_FILL_WIDTH;
         sized(p->mAddSpacer(p->root, 2, 0, 0), 30, 10);
       },
       {{0, {0, 0, 199, 29}}, {1, {10, 10, 92, 19}}, {2, {97, 10, 126, 19}}}},
      {"plain neighbour | fill field in the centre",
       [](pnl* p) {
         p->root->min_width = 200;
         // The same run mirrored: the plain element keeps its centred place at 73, and the fill
         // grows from its natural end at 126 to 189.
         sized(p->mAddSpacer(p->root, 1, 0, 0), 30, 10);
         sized(p->mAddSpacer(p->root, 2, 0, 0), 20, 10)->align[0] = PEL_ALIGN_FILL_WIDTH;
       },
       {{0, {0, 0, 199, 29}}, {1, {73, 10, 102, 19}}, {2, {107, 10, 189, 19}}}},
      {"slot-group mates share one place",
       [](pnl* p) {
         // The shared place is as wide as the wider mate, 30 + 4, and the narrower one sits at its
         // left edge. The third element follows at 44, where it would stand if ident 2 did not
         // exist.
         sized(p->mAddSpacer(p->root, 1, 0, 0), 30, 10)->slot_group = 4;
         sized(p->mAddSpacer(p->root, 2, 0, 0), 20, 10)->slot_group = 4;
         sized(p->mAddSpacer(p->root, 3, 0, 0), 10, 10);
       },
       {{0, {0, 0, 63, 29}}, {1, {10, 10, 39, 19}}, {2, {10, 10, 29, 19}}, {3, {44, 10, 53, 19}}}},
      {"a list frame with one item per row makes every item as wide as the widest",
       [](pnl* p) {
         pel* list = p->mAddListFrame(p->root, 5, 0);
         // Items have no margins between them, and they share the greatest height as well as the
         // greatest width: each is 60 by 12 although two asked for a height of 10. The list is 3 *
         // 12 + 4 = 40 high, with 16 pixels above it in the root but 10 below.
         sized(p->mAddListItem(list, 6, nullptr), 40, 10);
         sized(p->mAddListItem(list, 7, nullptr), 60, 12);
         sized(p->mAddListItem(list, 8, nullptr), 20, 10);
       },
       {{0, {0, 0, 83, 65}},
        {5, {10, 10, 73, 49}},
        {6, {12, 36, 71, 47}},
        {7, {12, 24, 71, 35}},
        {8, {12, 12, 71, 23}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own panel, since the cases reuse the same idents.
    pnl* p = panel();
    c.build(p);
    panel_layout(p);
    EXPECT_TRUE(p->state & PNL_LAID_OUT);
    for (const auto& [ident, want] : c.expected) {
      SCOPED_TRACE(ident);
      pel* e = p->mFindPel(ident);
      // A missing element ends the whole test here, so the cases after it do not run; a wrong
      // rectangle only records a failure and goes on.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(box_of(e), want);
    }
    // The expected edges are inclusive, so the size is one more than the root's right and top.
    EXPECT_EQ(p->panel_width, c.expected.at(0).right + 1);
    EXPECT_EQ(p->panel_height, c.expected.at(0).top + 1);
  }
}

TEST_F(PanelLayout, AListFrameWithAScrollBarShowsItsVisibleRowsAtAPitch) {
  pnl* p = panel();
  pel* list = p->mAddListFrame(p->root, 5, 0);
  for (int i = 0; i < 4; ++i) sized(p->mAddListItem(list, 6 + i, nullptr), 40, 10);
  // The bar is created without a parent and reaches the list through this pointer, so it is not
  // one of the rows. The list's width is 2 + 40 + 2 + 12 + 2 = 58, and two rows of 10 with the
  // insets make it 24 high.
  list->scroll_bar = sized(p->mAddVerticalScrollBar(nullptr, 20, 4), 12, 20);
  list->visible_rows = 2;
  // Rows count from 0, so the rows shown are 1 and 2, idents 7 and 8; 6 and 9 are still children
  // but are flagged hidden.
  list->first_row = 1;
  panel_layout(p);
  EXPECT_EQ(box_of(list), (Box{10, 10, 67, 33}));
  EXPECT_EQ(box_of(list->scroll_bar), (Box{54, 12, 65, 31}));
  EXPECT_EQ(list->last_row, 2);
  EXPECT_EQ(list->row_pitch, 10);
  EXPECT_EQ(box_of(p->mFindPel(7)), (Box{12, 22, 51, 31}));
  EXPECT_EQ(box_of(p->mFindPel(8)), (Box{12, 12, 51, 21}));
  for (int ident : {6, 9}) EXPECT_TRUE(p->mFindPel(ident)->state & PEL_TREE_HIDDEN) << ident;
  for (int ident : {7, 8}) EXPECT_FALSE(p->mFindPel(ident)->state & PEL_TREE_HIDDEN) << ident;
  // Scrolled to the end: the last row shown is the last child, not past it.
  list->first_row = 3;
  // Scrolling needs only a new placement, not new sizes. First row 3 plus two visible rows would
  // give 4 as the last, which is held to 3.
  p->mPlaceAll();
  EXPECT_EQ(list->last_row, 3);
  EXPECT_FALSE(p->mFindPel(9)->state & PEL_TREE_HIDDEN);
  EXPECT_TRUE(p->mFindPel(7)->state & PEL_TREE_HIDDEN);
}

TEST_F(PanelLayout, GroupsAndTheirFlags) {
  pnl* p = panel();
  pel* a = sized(p->mAddSpacer(p->root, 1, 0, 0), 30, 10);
  pel* b = sized(p->mAddSpacer(p->root, 2, 0, 0), 20, 25);
  pel* c = sized(p->mAddSpacer(p->root, 3, 0, 0), 10, 10);
  // Each group kind evens out one dimension only: a and b share the width 30, b and c the height
  // 25, and c keeps its width of 10.
  a->width_group = b->width_group = 1;
  b->height_group = c->height_group = 2;
  a->slot_group = c->slot_group = 3;
  panel_layout(p);
  EXPECT_EQ(a->width, 30);
  EXPECT_EQ(b->width, 30);
  EXPECT_EQ(b->height, 25);
  EXPECT_EQ(c->height, 25);
  EXPECT_EQ(c->width, 10);
  // c shares a's place and is not counted again.
  EXPECT_FALSE(a->layout_flags & PEL_LAYOUT_SLOT_COUNTED);
  EXPECT_TRUE(c->layout_flags & PEL_LAYOUT_SLOT_COUNTED);
  EXPECT_EQ(c->rect.first.x, a->rect.first.x);
  // A lone group member is left as it is.
  pnl* q = panel();
  pel* lone = sized(q->mAddSpacer(q->root, 1, 0, 0), 30, 10);
  lone->size_group = 9;
  // The false result says that no size was changed, as one member has nobody to be matched with.
  EXPECT_FALSE(q->mSizeElementsBasedOnGroups());
  q->mComputeLayout();
  EXPECT_EQ(lone->width, 30);
}

TEST_F(PanelLayout, FillsAreFlaggedAndPlacingForgetsTheFlag) {
  pnl* p = panel();
  p->root->min_width = 120;
  pel* fill = sized(p->mAddSpacer(p->root, 1, 0, 0), 20, 10);
  fill->align[0] = PEL_ALIGN_FILL_WIDTH;
  panel_layout(p);
  EXPECT_TRUE(fill->layout_flags & PEL_LAYOUT_STRETCHED);
  fill->align[0] = PEL_ALIGN_CENTRE;
  // Placing without recomputing sizes must start from the natural width of 20, so a stretched
  // rectangle may not leak into the element's stored width.
  p->mPlaceAll();
  EXPECT_FALSE(fill->layout_flags & PEL_LAYOUT_STRETCHED);
  EXPECT_EQ(fill->rect.last.x - fill->rect.first.x + 1, 20);
}

TEST_F(PanelLayout, ContainersNestAndTitledFramesMakeRoomForTheTitle) {
  pnl* p = panel();
  pel* frame = p->mAddFrame(p->root, 1, 0);
  pel* inner = sized(p->mAddSpacer(frame, 2, 0, 0), 40, 20);
  pel* titled = p->mAddTitledFrame(p->root, 3, 0, "Options");
  titled->row = 1;
  pel* in_titled = sized(p->mAddSpacer(titled, 4, 0, 0), 10, 10);
  panel_layout(p);
  // The frame's inset is its inner space (2); its child sits inside it.
  EXPECT_EQ(frame->width, 44 + 4);
  // The child's 20 plus its two margins of 2 gives 24, and the frame's inset on both sides adds 4;
  // the width is built likewise from 40.
  EXPECT_EQ(frame->height, 24 + 4);
  EXPECT_GE(inner->rect.first.x, frame->rect.first.x + 2);
  EXPECT_LE(inner->rect.last.y, frame->rect.last.y - 2);
  // The title's height lies above the children, and the frame is at least
  // the title's width and 10 more.
  EXPECT_GT(titled->content_height, 0);
  EXPECT_GE(titled->width, titled->content_width + 10);
  // Going down from the frame's top come the inset, the title and then the child's own top margin
  // of 2.
  EXPECT_LE(in_titled->rect.last.y, titled->rect.last.y - pel_inset(titled) - titled->content_height - 2);
}

TEST_F(PanelLayout, MeasuredElementsGrowWithTheirTextAndKeepTheirBounds) {
  pnl* p = panel();
  // These sizes depend on the font, so the checks compare elements with each other or with their
  // measured content instead of fixed numbers.
  pel* small = p->mAddLabel(p->root, 1, "ab");
  pel* large = p->mAddLabel(p->root, 2, "abcdefghijklmnop");
  large->row = 1;
  pel* push = p->mAddPushButton(p->root, 3, "OK");
  push->row = 2;
  pel* blank = p->mAddLabel(p->root, 4, "   ");
  blank->row = 3;
  panel_layout(p);
  EXPECT_GT(large->width, small->width);
  EXPECT_GT(small->content_width, 0);
  EXPECT_EQ(small->width, small->content_width + 2 * pel_inset(small));
  // The push button's minimum size.
  EXPECT_GE(push->width, 79);
  EXPECT_GE(push->height, 16);
  EXPECT_EQ(blank->content_width, 0);
  EXPECT_EQ(blank->content_height, 0);
}

TEST_F(PanelLayout, ResettingForgetsSizesAndPositions) {
  pnl* p = panel();
  pel* a = sized(p->mAddSpacer(p->root, 1, 0, 0), 30, 10);
  panel_layout(p);
  // Without a real size first, the zero checks after the reset would prove nothing.
  ASSERT_GT(p->panel_width, 0);
  p->mResetLayout();
  EXPECT_FALSE(p->state & PNL_LAID_OUT);
  EXPECT_EQ(p->panel_width, 0);
  EXPECT_EQ(a->width, 0);
  EXPECT_EQ(box_of(a), (Box{0, 0, 0, 0}));
  // Laid out again from the fixed sizes.
  panel_layout(p);
  EXPECT_EQ(a->width, 30);
}

TEST_F(PanelLayout, ManyRowsAreEachPlacedBelowTheLast) {
  // More children than a 16-bit count holds, one per row.
  constexpr int kRows = 40000;
  pnl* p = panel();
  pel* list = p->mAddFrame(p->root, 1, 0);
  for (int i = 0; i < kRows; ++i) {
    pel* e = sized(p->mAddSpacer(list, 100 + i, 0, 0), 10, 1);
    // Row numbers are 16 bits wide, so they wrap at 30000 to stay below 32767. Children 30000 to
    // 39999 thereby join rows 0 to 9999 as second members.
    e->row = static_cast<int16_t>(i % 30000);
    // With no vertical margins each row is exactly 1 pixel high, which makes the expected height
    // simply the 30000 rows plus the insets.
    e->margin[2] = e->margin[3] = 0;
  }
  ASSERT_EQ(list->child_count, kRows);
  panel_layout(p);
  // Rows share numbers past 30000: those children stand side by side.
  EXPECT_EQ(list->height, 30000 + 2 * pel_inset(list));
  pel* first = p->mFindPel(100);
  pel* next = p->mFindPel(101);
  pel* mate = p->mFindPel(100 + 30000);
  EXPECT_EQ(next->rect.last.y, first->rect.first.y - 1);
  EXPECT_EQ(mate->rect.last.y, first->rect.last.y);
  EXPECT_GT(mate->rect.first.x, first->rect.last.x);
}

TEST_F(PanelLayout, AResizeLaysThePanelOutAgain) {
  pnl* p = panel();
  pel* fill = sized(p->mAddSpacer(p->root, 1, 0, 0), 20, 10);
  fill->align[0] = PEL_ALIGN_FILL_WIDTH;
  sized(p->mAddSpacer(p->root, 2, 0, 0), 30, 10)->row = 1;
  ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20), 0);
  settle();
  ASSERT_EQ(p->window->win->width, p->panel_width);
  EXPECT_EQ(fill->rect.last.x, p->panel_width - 1 - 8 - 2);
  // The user makes the window 100 pixels wider.
  plat::Rect outer = plat::windowRect(p->window->win->handle);
  // The outer rectangle includes the window's borders; these do not change, so the inside grows by
  // the same 100 pixels.
  outer.right += 100;
  plat::headless::userMoveResize(p->window->win->handle, outer);
  plat::headless::pause(1);
  settle();
  // The panel's own width keeps its computed value after the resize, and the rectangles follow the
  // window instead.
  ASSERT_EQ(p->window->win->width, p->panel_width + 100);
  EXPECT_EQ(fill->rect.last.x, p->panel_width + 100 - 1 - 8 - 2);
  EXPECT_EQ(p->root->rect.last.x, p->panel_width + 100 - 1);
}

TEST_F(PanelLayout, ALaterChangeIsLaidOutBeforeTheNextDraw) {
  pnl* p = panel();
  pel* a = sized(p->mAddSpacer(p->root, 1, 0, 0), 30, 10);
  pel* b = sized(p->mAddSpacer(p->root, 2, 0, 0), 30, 40);
  b->row = 1;
  ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20), 0);
  settle();
  int tall = p->window->win->height;
  panel_collapse_element(p, 2, true, true);
  settle();
  // The collapsed row takes its margins with it, 40 + 2 + 2 = 44. The element above it drops from
  // 54 to the bottom place at 10.
  EXPECT_EQ(p->window->win->height, tall - 44);
  EXPECT_EQ(a->rect.first.y, 8 + 2);
}

}  // namespace
