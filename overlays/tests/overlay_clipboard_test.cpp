// The overlay clipboard between two images of one window: a copy with
// nothing selected keeps what the clipboard holds, pastes between equal
// and different pixel sizes (positions scaled, the warning shown), round
// overlays refused on pixels that are not square, duplicates left on top
// of their originals with the selection moved to them, the auto-label
// template made once, and the entries each records on the image.
#include "overlays/overlay_clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "overlays/line_overlay.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_services.h"
#include "overlays/overlay_visitors.h"
#include "overlays/text_overlay.h"
#include "testing/overlay_shapes.h"
#include "testing/window_fixture.h"
#include "window/graphics/vgc.h"
#include "window/services/app_services.h"
#include "workset/tests/workset_fixture.h"

namespace {

using ovtest::BoxShape;
using ovtest::LabelledBox;

// The arguments go left, bottom, right, top, while CImageRect takes top, left, right, bottom. In
// box(10, 20, 12, 22) the bottom is 20 and the top 22, since y grows upwards here.
CImageRect box(int left, int bottom, int right, int top) { return CImageRect(top, left, right, bottom); }

// The overlay each entry was given, as the audit trail would describe it.
struct SeenEntries : OverlayAuditServices {
  struct Entry {
    std::string description;
    // Compared by address, to tell a copy from its original; the tree keeps the overlay.
    const COverlay* overlay;
    std::string line;
  };
  // The category is folded into the description, so one comparison such as "Overlay Duplicated
  // [205]" checks both. The line stays empty, as an overlay without an extra line is expected to
  // show.
  void mAuditOverlay(Wsitem*, const char* description, int category, const COverlay* overlay) override {
    seen.push_back({description + (" [" + std::to_string(category) + "]"), overlay, {}});
  }
  void mAuditOverlayLine(Wsitem*, const char* description, int category, const COverlay* overlay,
                         const std::string& line) override {
    seen.push_back({description + (" [" + std::to_string(category) + "]"), overlay, line});
  }
  std::vector<Entry> seen;
};

// One window showing one of two filtered images at a time.
class OverlayClipboard : public WindowTest, protected wstest::WorksetEnv {
 protected:
  // The services are in place before the window and the items are made. Ending with show(first, 2,
  // 2) means overlay_window_root(w) at the start of each test gives the first image's tree at 2 x
  // 2.
  void SetUp() override {
    WindowTest::SetUp();
    install();
    overlays_install_tree_services();
    w = window(100, 100, 499, 499);
    first = wstest::attached(WS_KIND_FILTERED, "first");
    second = wstest::attached(WS_KIND_FILTERED, "second");
    show(first, 2, 2);
  }
  // The clipboard and the audit services are global and would reach into the next test. A
  // SeenEntries is local to its test body and already gone by now, so its pointer has to be
  // dropped here. The slot is emptied before uninstall(), so the window no longer refers to an
  // item by then.
  void TearDown() override {
    overlay_clipboard_reset();
    overlay_set_audit_services(nullptr);
    w->mGetSlot(SLOT_CURRENT)->item = nullptr;
    overlays_reset_state();
    uninstall();
    WindowTest::TearDown();
  }
  // Shows the image at the pixel size; answers its tree.
  CRootOverlay* show(Wsitem* image, float x, float y) {
    w->mGetSlot(SLOT_CURRENT)->item = image;
    // The pixel size is set on the window's one vgc, which serves both images. By the time of a
    // paste it holds the destination's size, so the source's size has to come from the time of the
    // copy.
    ovtest::set_view_pixel_size(w->gc, x, y, 0);
    return overlay_window_root(w);
  }
  // The tree holds one selected overlay alone; answers it.
  static BoxShape* only_selected(CRootOverlay* tree) {
    // Clears what an earlier case pasted, so that each case counts from one child.
    tree->mDeleteChildren();
    auto* there = new BoxShape(tree, box(1, 1, 3, 3), "there");
    there->mSelect(nullptr);
    return there;
  }
  static std::vector<std::string> entries(const Wsitem* image) {
    // An image without a trail reads as one with no entries.
    const AuditTrail* t = image->mGetAuditTrail();
    return t ? wstest::fake(t)->entries : std::vector<std::string>{};
  }
  std::vector<std::string> alerts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message);
    return out;
  }

  Gvrwin* w = nullptr;
  Wsitem* first = nullptr;
  Wsitem* second = nullptr;
};

TEST_F(OverlayClipboard, ACopyWithNothingSelectedKeepsTheClipboard) {
  CRootOverlay* root = overlay_window_root(w);
  auto* a = new BoxShape(root, box(10, 10, 20, 20), "a");
  new BoxShape(root, box(30, 30, 40, 40), "b");
  a->mSelect(nullptr);
  copySelectedOverlays(root, w->gc);
  EXPECT_EQ(overlay_clipboard_count(), 1);
  EXPECT_EQ(entries(first), std::vector<std::string>{"Overlays Copied To Clipboard [205] / 1 Overlays Copied"});
  a->mDeselect();
  // The same call as above, now with an empty selection: it neither empties the clipboard nor
  // records an entry.
  copySelectedOverlays(root, w->gc);
  EXPECT_EQ(overlay_clipboard_count(), 1) << "nothing selected: the clipboard keeps its copy";
  EXPECT_EQ(entries(first).size(), 1u);
  // The copy is its own: the original going leaves the clipboard whole.
  delete a;
  CRootOverlay* other = show(second, 2, 2);
  EXPECT_EQ(pasteOverlays(other, w->gc), 1);
  EXPECT_EQ(other->mDirectChildCount(), 1);
  EXPECT_EQ(other->mChildAt(0)->mGetBounds(), box(10, 10, 20, 20));
}

TEST_F(OverlayClipboard, PastesKeepOrScalePositionsByThePixelSizes) {
  struct Case {
    const char* name;
    // A position is multiplied by the source's size and divided by this one, each axis by itself.
    // For "narrower only" the start (10, 20) is real (20, 40), which gives 20 / 1 = 20 and 40 / 2
    // = 20.
    float x, y;  // the destination's pixel size; the source's is 2 x 2
    CImagePoint front_start, front_end;
    bool warned;
  };
  // A line from (10, 20) to (30, 40) lies at real (20, 40) to (60, 80).
  const Case cases[] = {
      {"equal sizes", 2, 2, {10, 20}, {30, 40}, false},
      {"twice as large", 4, 4, {5, 10}, {15, 20}, true},
      {"narrower only", 1, 2, {20, 20}, {60, 40}, true},
  };
  CRootOverlay* root = overlay_window_root(w);
  // A new overlay goes to the front of its siblings, so the line made second is child 0 and this
  // one child 1.
  auto* back = new CLineOverlay(root, {100, 100}, {120, 100});
  auto* front = new CLineOverlay(root, {10, 20}, {30, 40});
  back->mSelect(nullptr);
  front->mSelect(nullptr);
  // One copy serves all the pastes below, as pasting leaves the clipboard filled.
  copySelectedOverlays(root, w->gc);
  ASSERT_EQ(overlay_clipboard_count(), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands.alerts.clear();
    CRootOverlay* target = show(second, c.x, c.y);
    BoxShape* there = only_selected(target);
    EXPECT_EQ(pasteOverlays(target, w->gc), 2);
    // The overlay already there and the two pasted ones, which lie in front of it as children 0
    // and 1.
    ASSERT_EQ(target->mDirectChildCount(), 3);
    const auto* pasted_front = dynamic_cast<CLineOverlay*>(target->mChildAt(0));
    const auto* pasted_back = dynamic_cast<CLineOverlay*>(target->mChildAt(1));
    ASSERT_NE(pasted_front, nullptr);
    ASSERT_NE(pasted_back, nullptr);
    EXPECT_EQ(pasted_front->mStart(), c.front_start) << "the order of the source holds";
    EXPECT_EQ(pasted_front->mEnd(), c.front_end);
    EXPECT_TRUE(pasted_front->mIsSelected());
    EXPECT_TRUE(pasted_back->mIsSelected());
    EXPECT_FALSE(there->mIsSelected()) << "the paste is selected alone";
    // One warning for the whole paste, though two overlays were scaled.
    EXPECT_EQ(alerts(), c.warned ? std::vector<std::string>{"Cannot guarantee perfect copy."}
                                 : std::vector<std::string>{});
  }
  // A second paste adds a second set; each paste is recorded on its image.
  CRootOverlay* target = show(second, 2, 2);
  EXPECT_EQ(pasteOverlays(target, w->gc), 2);
  // show() does not clear the tree, so the three overlays of the last case are still there: 3 + 2
  // = 5.
  EXPECT_EQ(target->mDirectChildCount(), 5);
  // Child 2 is the front line of the previous paste, selected until this one took the selection
  // over.
  EXPECT_FALSE(target->mChildAt(2)->mIsSelected());
  // Three cases and the paste after them make four entries, each counting only its own two
  // overlays.
  const std::vector<std::string> pasted(4, "Overlays Pasted From Clipboard [205] / 2 Overlays Pasted");
  EXPECT_EQ(entries(second), pasted);
  EXPECT_EQ(entries(first), std::vector<std::string>{"Overlays Copied To Clipboard [205] / 2 Overlays Copied"});
}

TEST_F(OverlayClipboard, APastedTextKeepsItsTextAndScalesItsAnchor) {
  CRootOverlay* root = overlay_window_root(w);
  // With left 10 and top 22 the anchor is (10, 22), which at 2 units a pixel is real (20, 44).
  CTextOverlayPC* text = createTextOverlay(root, box(10, 20, 12, 22), w->gc, "Hello", 0);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->mGetAnchor(), CImagePoint(10, 22)) << "the top-left corner of the box given";
  text->mSelect(nullptr);
  copySelectedOverlays(root, w->gc);
  CRootOverlay* target = show(second, 4, 4);
  EXPECT_EQ(pasteOverlays(target, w->gc), 1);
  ASSERT_EQ(target->mDirectChildCount(), 1);
  auto* pasted = dynamic_cast<CTextOverlay*>(target->mChildAt(0));
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->mGetText(), "Hello");
  // Real (20, 44) at 4 units a pixel.
  EXPECT_EQ(pasted->mGetAnchor(), CImagePoint(5, 11));
  EXPECT_TRUE(pasted->mIsSelected());
}

TEST_F(OverlayClipboard, RoundOverlaysAreRefusedOnPixelsThatAreNotSquare) {
  struct Case {
    const char* name;
    float x, y;
    std::vector<std::string> alerts;
    int pasted;
  };
  // 2.001 and 2.004 agree to two decimals and pass as square, but differ from the source's 2, so
  // the warning still comes. The refused case has to stay last, because the check of the alert's
  // detail after the loop reads what it left behind.
  const Case cases[] = {
      {"square", 2, 2, {}, 2},
      {"square to two decimals", 2.001f, 2.004f, {"Cannot guarantee perfect copy."}, 2},
      {"not square", 2, 2.5f, {"Not possible to copy"}, 0},
  };
  CRootOverlay* root = overlay_window_root(w);
  // One round overlay is enough to refuse the whole paste: the plain box beside it is not pasted
  // either.
  new BoxShape(root, box(10, 10, 20, 20), "round", OverlayKind::Round);
  new BoxShape(root, box(30, 30, 40, 40), "square");
  COverlaySelectAll(root, nullptr);
  copySelectedOverlays(root, w->gc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands.alerts.clear();
    CRootOverlay* target = show(second, c.x, c.y);
    BoxShape* there = only_selected(target);
    EXPECT_EQ(pasteOverlays(target, w->gc), c.pasted);
    EXPECT_EQ(target->mDirectChildCount(), 1 + c.pasted);
    EXPECT_EQ(there->mIsSelected(), c.pasted == 0) << "a refused paste changes nothing";
    // The refusal comes in place of the warning, not in addition to it.
    EXPECT_EQ(alerts(), c.alerts);
  }
  // Calling back() on an empty vector is undefined, so the test stops here if no alert came.
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().detail,
            "The pixel dimensions in the destination image are different in x and y \n"
            "and there are round overlays in the clipboard.");
}

TEST_F(OverlayClipboard, DuplicatesLieOnTopWithTheSelectionMovedToThem) {
  SeenEntries audit;
  overlay_set_audit_services(&audit);
  CRootOverlay* root = overlay_window_root(w);
  // Made first, the volume lies at the back: the order from the front is shape, unselected,
  // volume.
  auto* volume = new LabelledBox(root, box(50, 50, 60, 60));
  new BoxShape(root, box(30, 30, 40, 40), "unselected");
  auto* shape = new BoxShape(root, box(10, 10, 20, 20), "shape");
  shape->mSelect(nullptr);
  volume->mSelect(nullptr);
  // The shape is copied first and put in front, then the volume's copy in front of that. The tree
  // then reads volume copy, shape copy, shape, unselected, volume.
  duplicateSelectedOverlays(root, w);
  ASSERT_EQ(root->mDirectChildCount(), 5);
  // Taken front first, each copy went to the front: the volume's is first.
  COverlay* volume_copy = root->mChildAt(0);
  COverlay* shape_copy = root->mChildAt(1);
  EXPECT_EQ(volume_copy->mGetBounds(), volume->mGetBounds());
  EXPECT_EQ(shape_copy->mGetBounds(), shape->mGetBounds());
  EXPECT_TRUE(volume_copy->mIsSelected());
  EXPECT_TRUE(shape_copy->mIsSelected());
  EXPECT_FALSE(volume->mIsSelected());
  EXPECT_FALSE(shape->mIsSelected());
  EXPECT_EQ(COverlayCountSelected(root), 2);
  // The entries follow the order of copying, so the shape's comes first although its copy ends up
  // second in the tree.
  ASSERT_EQ(audit.seen.size(), 2u);
  EXPECT_EQ(audit.seen[0].description, "Overlay Duplicated [205]");
  EXPECT_EQ(audit.seen[0].overlay, shape_copy) << "the copy is described";
  EXPECT_EQ(audit.seen[0].line, "");
  EXPECT_EQ(audit.seen[1].overlay, volume_copy);
  EXPECT_EQ(audit.seen[1].line, "Cloned from: Spot 7");
  // A window showing no item duplicates without entries.
  w->mGetSlot(SLOT_CURRENT)->item = nullptr;
  // The tree is passed directly, as the window no longer leads to it. The two copies are what is
  // selected now, so they are duplicated in turn: 5 + 2 = 7.
  duplicateSelectedOverlays(root, w);
  EXPECT_EQ(root->mDirectChildCount(), 7);
  EXPECT_EQ(audit.seen.size(), 2u);
}

TEST_F(OverlayClipboard, TheLabelTemplateIsMadeOnce) {
  CRootOverlay* root = overlay_window_root(w);
  new BoxShape(root, box(10, 10, 20, 20), "a");
  // The first call makes the template and puts it into the tree as a child of the root; later
  // calls answer the same one.
  CAutoRenameTemplatePC* made = root->mGetLabelTemplate();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->mGetText(), "Auto Label Template Text");
  EXPECT_EQ(made->mGetParent(), root);
  new BoxShape(root, box(30, 30, 40, 40), "b");
  EXPECT_EQ(root->mGetLabelTemplate(), made);
  // Two boxes and the template, which counts as a direct child.
  EXPECT_EQ(root->mDirectChildCount(), 3);
  // Never selected, it is never copied.
  COverlaySelectAll(root, nullptr);
  copySelectedOverlays(root, w->gc);
  // The tree has three children, but selecting all passes over the template, so only the boxes are
  // copied.
  EXPECT_EQ(overlay_clipboard_count(), 2);
}

}  // namespace
