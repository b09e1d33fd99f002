// The overlays in the audit trail: moving and deleting overlays of an image
// leaves entries of category 205 on its trail, described by kind, with the
// area the overlay covers in the window that shows the image; and matrices
// and volumes described from the tree; text overlays with their text, and
// the entry their properties add; the entries of the overlay clipboard.
#include "security/audit_overlays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "overlays/overlay_clipboard.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/text_overlay.h"
#include "security/tests/audit_fixture.h"
#include "testing/overlay_shapes.h"
#include "testing/window_test_util.h"
#include "window/graphics/graphics_startup.h"
#include "window/startup/layer_reset.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"

namespace {

using ovtest::BoxShape;
using ovtest::LabelledBox;
using ovtest::GroupShape;

// CImageRect takes its sides as top, left, right, bottom. This helper takes the low corner and
// then the high one, so box(4, 8, 12, 16) makes CImageRect(16, 4, 12, 8), with left 4, bottom 8,
// right 12 and top 16.
CImageRect box(int left, int bottom, int right, int top) { return CImageRect(top, left, right, bottom); }

// The body is empty because only the address matters here: show_image registers it as the window
// claim callback and then adds the image's claim with the same function, which marks that claim as
// a window's.
void window_claim(int, Wsitem*, void*) {}

// Each test starts with a new image and its overlay root, and with no window. A test that needs
// positions calls show_image itself, and window_layer then tells TearDown that there is a graphics
// layer to take down as well.
class AuditOverlays : public audittest::AuditTest {
 protected:
  void SetUp() override {
    AuditTest::SetUp();
    audit_install_overlay_services();
    image = new_image();
    // The root is borrowed from the image and is not deleted by the fixture; it must not be used
    // after image.reset().
    root = COverlayFindRoot(image.get());
    ASSERT_NE(root, nullptr);
  }
  // The image goes first, because its claim may still carry a plain pointer to the window that is
  // closed further down. The services and the claim callback are process-wide, so they are set
  // back to null here and do not reach into the next test.
  void TearDown() override {
    image.reset();
    text_overlays_reset_state();
    audit_set_overlay_services(nullptr);
    overlay_set_audit_services(nullptr);
    ws_set_window_claim_callback(nullptr);
    // Only show_image starts the graphics layer, so tests without a window skip this part. The
    // windows are closed before their owner lets go of the Gvrwin, and the layer is reset last,
    // when nothing uses it.
    if (window_layer) {
      gfx_close_all_windows();
      shown.reset();
      skel_reset_window_layer();
    }
    AuditTest::TearDown();
  }
  // Returns null both when the image has no trail yet and when its trail is empty. The tests call
  // it again after each command, since a pointer fetched earlier stays with the older entry.
  const AuditTrailEntry* last_entry() const {
    AuditTrail* t = image->mGetAuditTrail();
    return t && t->mEntryCount() > 0 ? t->mEntry(t->mEntryCount() - 1) : nullptr;
  }
  // A window showing the image, whose image pixels are 2.5 world units.
  Gvrwin* show_image() {
    plat::headless::install({1000, 800});
    // Over the pinned fonts: the system's own configuration is not read.
    wtest::ensureFonts();
    wtest::resetColors();
    skel_init_graphics();
    // Set before the window is made, so that TearDown undoes the graphics start even if the rest
    // of this method does not finish.
    window_layer = true;
    Imgbox at{{10, 10}, {300, 300}};
    shown = std::make_unique<Gvrwin>("gel", &at, 0x1, 13);
    Gvrwin* w = shown.get();
    crd_system image_system;
    image_system.origin_x = 100;
    image_system.origin_y = 200;
    // The inverse must agree with the size: 1 / 2.5 = 0.4. With the origin, pixel x = 4 lies at
    // 100 + 2.5 * 4 = 110 and pixel y = 8 at 200 + 2.5 * 8 = 220.
    image_system.size_x = image_system.size_y = 2.5f;
    image_system.inverse_x = image_system.inverse_y = 0.4f;
    vgi_set_view(w->gc, &image_system, nullptr);
    ws_set_window_claim_callback(&window_claim);
    // The claim ties the image to this window and carries w as its data. An image without such a
    // claim gets entries with an empty position text, as the first test checks.
    image->mAddClaim(&window_claim, w, WS_CLAIM_WATCH, "window");
    return w;
  }
  std::unique_ptr<audittest::DocImage> image;
  CRootOverlay* root = nullptr;
  bool window_layer = false;
  std::unique_ptr<Gvrwin> shown;
};

// Each round moves one overlay and then deletes it, so the root is empty again before the next
// kind and every round adds exactly two entries. The three closed shapes share one type line, both
// line kinds share another, and a composite has none.
TEST_F(AuditOverlays, MovesAndDeletionsAreEntriesDescribingTheOverlay) {
  struct Case {
    OverlayKind kind;
    const char* type;  // the details' line, or none
  } cases[] = {
      {OverlayKind::FreeHand, "Type: Spot Contour Overlay"},
      {OverlayKind::Round, "Type: Spot Contour Overlay"},
      {OverlayKind::RectWellFrame, "Type: Spot Contour Overlay"},
      {OverlayKind::Line, "Type: Line Overlay"},
      {OverlayKind::LineWellFrame, "Type: Line Overlay"},
      {OverlayKind::Composite, nullptr},
  };
  for (const Case& c : cases) {
    auto* shape = new BoxShape(root, box(0, 0, 4, 4), "shape", c.kind);
    // Both commands below act on the selected overlays of the root, so without this they would
    // find nothing to move or delete.
    shape->mSelect(nullptr);
    COverlayTranslateSelected(root, CImageDistance(CImagePoint(0, 0), CImagePoint(2, 1)));
    const AuditTrailEntry* moved = last_entry();
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->mGetDescription(), "Overlay Moved");
    EXPECT_EQ(moved->m_filter, OVERLAY_AUDIT_CATEGORY);
    EXPECT_EQ(moved->mGetPositionText(), "") << "no window shows the image";
    // With no window there is no position line, and the type comes first, at index 0. For the
    // composite, index 0 has no line and reads as an empty string.
    EXPECT_EQ(moved->mGetDetailLine(0), c.type ? c.type : "");
    COverlayDeleteSelected(root);
    EXPECT_EQ(last_entry()->mGetDescription(), "Overlay Deleted");
    EXPECT_EQ(last_entry()->m_filter, OVERLAY_AUDIT_CATEGORY);
    EXPECT_EQ(root->mGetChildCount(), 0);
  }
  // Two entries for each of the six kinds make 12; a command that wrote a second entry for the
  // same overlay would show up here.
  EXPECT_EQ(image->mGetAuditTrail()->mEntryCount(), 2u * std::size(cases));
}

TEST_F(AuditOverlays, TheAreaIsWhereTheImagesWindowShowsTheOverlay) {
  show_image();
  auto* shape = new BoxShape(root, box(4, 8, 12, 16), "shape");
  shape->mSelect(nullptr);
  COverlayDeleteSelected(root);
  const AuditTrailEntry* e = last_entry();
  ASSERT_NE(e, nullptr);
  // Pixel centres: x 100 + 2.5 * 4 = 110 to 130, y 200 + 2.5 * 8 = 220 to
  // 240, shown in millimetres.
  EXPECT_EQ(e->mGetPositionText(), "Position(mm): (11.00,22.00),(13.00,24.00)");
  EXPECT_EQ(e->mGetDetailLine(1), "Type: Spot Contour Overlay");
}

// The frame between the two volumes shows that children are told apart by kind: it counts as a
// child of the matrix, but only a volume can be named as the first one, and A1 comes before A2.
TEST_F(AuditOverlays, MatricesNameTheirFirstVolume) {
  auto* matrix = new GroupShape(root, "matrix", OverlayKind::Matrix);
  new GroupShape(matrix, "A1", OverlayKind::Volume);
  new BoxShape(matrix, box(0, 0, 1, 1), "frame", OverlayKind::RectWellFrame);
  new GroupShape(matrix, "A2", OverlayKind::Volume);
  AuditEntryDetails d;
  d.mAddVolumeMatrix(matrix);
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(d.lines[1], "First Volume: A1");
  // The tree services answer for a null overlay too, with no children and the kind Other, so a
  // caller need not test the pointer first.
  AuditOverlayServices& tree = audit_tree_overlay_services();
  EXPECT_EQ(tree.mChildCount(matrix), 3);
  EXPECT_EQ(tree.mChildCount(nullptr), 0);
  EXPECT_EQ(tree.mKind(matrix), AuditOverlayKind::Matrix);
  EXPECT_EQ(tree.mKind(matrix->mChildAt(0)), AuditOverlayKind::Volume);
  EXPECT_EQ(tree.mKind(nullptr), AuditOverlayKind::Other);
}

// Takes the place of the properties panel and answers at once. A result of 0 ends the properties
// with OK, which is what lets an entry be written.
int properties_ok(CTextOverlay*, Gvrwin*, vgc*) { return 0; }
// The answer 1 counts as a cancelled panel, after which no entry is expected.
int properties_cancelled(CTextOverlay*, Gvrwin*, vgc*) { return 1; }

TEST_F(AuditOverlays, VolumesAreEnteredWithTheirLabelsAndRelabelsAsAChange) {
  auto* volume = new LabelledBox(root, box(4, 8, 12, 16), "U3");
  // No window is open in this test, and these numbers differ from the volume's own box, so the
  // position text can only come from this rectangle. Its units are tenths of a millimetre: left 2
  // and bottom 4 read as (0.20,0.40), right 6 and top 8 as (0.60,0.80).
  const CRealRect area(8, 2, 6, 4);  // {top, left, right, bottom}
  struct Case {
    bool label_line;
    const char* detail;
  } cases[] = {{false, "Volume Label: U3"}, {true, "U3"}};
  for (const Case& c : cases) {
    // The last argument chooses the form of the label's line: false gives it the "Volume Label: "
    // prefix, true leaves the bare label.
    audit_overlay_entries().mAuditCommandVolume(image.get(), 8010, OVERLAY_AUDIT_CATEGORY, area, volume, c.label_line);
    const AuditTrailEntry* e = last_entry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_filter, OVERLAY_AUDIT_CATEGORY);
    EXPECT_EQ(e->mGetPositionText(), "Position(mm): (0.20,0.40),(0.60,0.80)");
    EXPECT_EQ(e->mGetDetailLine(1), c.detail);
  }
  // This only records a change and takes both labels as texts. The volume itself keeps the label
  // U3, which is why the properties entry further down still ends with it.
  audit_overlay_entries().mAuditVolumeRelabel(image.get(), volume, "U3", "Std1");
  const AuditTrailEntry* e = last_entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mGetDescription(), "Volume Property");
  EXPECT_EQ(e->mGetDetailLine(e->mDetailCount() - 1), "Label changed from 'U3' to 'Std1'");
  // The properties: their lines, then the volume's label.
  audit_overlay_entries().mAuditVolumeProperties(
      image.get(), volume, {overlay_audit_change_line("Type", "Unknown", "Standard"), "Concentration: 2.0000000000"});
  e = last_entry();
  EXPECT_EQ(e->mGetDescription(), "Volume Property");
  EXPECT_EQ(e->m_filter, OVERLAY_AUDIT_CATEGORY);
  // Checked first because the lines are counted from the end: with fewer than three, n - 3 would
  // be negative.
  ASSERT_GE(e->mDetailCount(), 3);
  const int n = e->mDetailCount();
  EXPECT_EQ(e->mGetDetailLine(n - 3), "Type changed from 'Unknown' to 'Standard'");
  EXPECT_EQ(e->mGetDetailLine(n - 2), "Concentration: 2.0000000000");
  EXPECT_EQ(e->mGetDetailLine(n - 1), "Volume Label: U3");
}

// Only the first line of the text reaches the entry. The text is cut at the line break, and the
// dots tell that more followed.
TEST_F(AuditOverlays, TextOverlaysAreDescribedByTheirText) {
  auto* text = createTextOverlay(root, box(0, 0, 4, 4), nullptr, "Hello\r\nsecond line", 0);
  text->mSelect(nullptr);
  COverlayDeleteSelected(root);
  const AuditTrailEntry* e = last_entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mGetDetailLine(0), "Type: Text Overlay");
  EXPECT_EQ(e->mGetDetailLine(1), "Text: Hello...");
}

// An entry needs three things: the panel ended with OK, the text does not sit under a volume, and
// its defaults kind is not that of the automatic label. An empty text still makes an entry, with
// nothing on the text line. The long text has 43 characters, of which 34 are kept before the dots.
TEST_F(AuditOverlays, TextPropertiesEndedWithOkAreAnEntryWithTheText) {
  Gvrwin* w = show_image();
  w->mGetSlot(SLOT_CURRENT)->item = image.get();
  struct Case {
    const char* what;
    TextOverlayPropertiesPanel panel;
    const char* text;
    bool label;        // under a volume
    int32_t defaults;  // the kind of defaults it takes
    const char* detail;  // the text line, or no entry
  } cases[] = {
      {"OK", properties_ok, "Hello", false, TEXT_DEFAULTS_OVERLAY, "Text: Hello"},
      {"OK on a long text", properties_ok, "0123456789012345678901234567890123456789xyz", false,
       TEXT_DEFAULTS_OVERLAY, "Text: 0123456789012345678901234567890123..."},
      {"OK on an empty text", properties_ok, "", false, TEXT_DEFAULTS_OVERLAY, ""},
      {"OK on a user label", properties_ok, "Hello", false, TEXT_DEFAULTS_VOLUME_USER_LABEL, "Text: Hello"},
      {"Cancel", properties_cancelled, "Hello", false, TEXT_DEFAULTS_OVERLAY, nullptr},
      {"OK on a volume's label", properties_ok, "Hello", true, TEXT_DEFAULTS_OVERLAY, nullptr},
      {"OK on the label template", properties_ok, "Hello", false, TEXT_DEFAULTS_VOLUME_AUTO_LABEL, nullptr},
  };
  for (const Case& c : cases) {
    text_overlay_set_properties_panel(c.panel);
    CCompositeOverlay* parent = root;
    if (c.label) parent = new GroupShape(root, "volume", OverlayKind::Volume);
    CTextOverlayPC* text = createTextOverlay(parent, box(4, 8, 12, 16), w->gc, c.text, 0);
    text->mSetDefaultsKind(c.defaults);
    AuditTrail* trail = image->mGetAuditTrail();
    // An image may have no trail before its first entry, so a null trail counts as zero entries,
    // and the trail is fetched again after the call.
    const std::size_t before = trail ? trail->mEntryCount() : 0;
    text->mShowProperties(w, w->gc);
    trail = image->mGetAuditTrail();
    const std::size_t after = trail ? trail->mEntryCount() : 0;
    if (!c.detail) {
      EXPECT_EQ(after, before) << c.what;
    } else {
      ASSERT_EQ(after, before + 1) << c.what;
      const AuditTrailEntry* e = last_entry();
      EXPECT_EQ(e->m_filter, OVERLAY_AUDIT_CATEGORY) << c.what;
      // The laid-out box in the window's real units, in millimetres.
      const CRealRect area(text->mGetBounds(), w->gc->view.image);
      EXPECT_EQ(e->mGetPositionText(), audit_position_text(area.m_left, area.m_bottom, area.m_right, area.m_top))
          << c.what;
      // The comparison above would also hold if both texts were empty; this makes sure that a
      // position was really written.
      EXPECT_NE(e->mGetPositionText(), "") << c.what;
      EXPECT_EQ(e->mGetDetailLine(1), c.detail) << c.what;
    }
    // The volume owns the text below it, so deleting the parent ends both, and deleting the text
    // as well would free it twice.
    if (c.label)
      delete parent;
    else
      delete text;
  }
}

// The steps depend on their order: the paste takes what the copy before it left on the clipboard.
// Both overlays are selected once at the start, and the copy still counts two after the
// duplication.
TEST_F(AuditOverlays, CopiesPastesAndDuplicatesAreEntriesWithTheirDetails) {
  Gvrwin* w = show_image();
  w->mGetSlot(SLOT_CURRENT)->item = image.get();
  auto* shape = new BoxShape(root, box(4, 8, 12, 16), "shape", OverlayKind::Line);
  auto* volume = new LabelledBox(root, box(20, 20, 24, 24));
  shape->mSelect(nullptr);
  volume->mSelect(nullptr);
  struct Step {
    const char* what;
    void (*run)(CRootOverlay* root, Gvrwin* w);
    std::vector<std::string> lines;  // the first entry's detail lines
  };
  const Step steps[] = {
      {"Overlay Duplicated", [](CRootOverlay* r, Gvrwin* win) { duplicateSelectedOverlays(r, win); },
       // Pixel centres 100 + 2.5 * 20 = 150 to 160 and 200 + 2.5 * 20 = 250 to 260.
       {"Position(mm): (15.00,25.00),(16.00,26.00)", "Cloned from: Spot 7"}},
      {"Overlays Copied To Clipboard", [](CRootOverlay* r, Gvrwin* win) { copySelectedOverlays(r, win->gc); },
       {"2 Overlays Copied"}},
      {"Overlays Pasted From Clipboard", [](CRootOverlay* r, Gvrwin* win) { pasteOverlays(r, win->gc); },
       {"2 Overlays Pasted"}},
  };
  for (const Step& s : steps) {
    AuditTrail* trail = image->mGetAuditTrail();
    const std::size_t before = trail ? trail->mEntryCount() : 0;
    s.run(root, w);
    trail = image->mGetAuditTrail();
    ASSERT_NE(trail, nullptr) << s.what;
    ASSERT_GT(trail->mEntryCount(), before) << s.what;
    // A step may add several entries. The count taken before it ran is the index of the first new
    // one.
    const AuditTrailEntry* e = trail->mEntry(before);
    EXPECT_EQ(e->mGetDescription(), s.what);
    EXPECT_EQ(e->m_filter, OVERLAY_AUDIT_CATEGORY) << s.what;
    for (uint32_t i = 0; i < s.lines.size(); ++i) EXPECT_EQ(e->mGetDetailLine(i), s.lines[i]) << s.what;
  }
  // The duplicate of the line is described as a line, and covers its area.
  const AuditTrailEntry* line_copy = image->mGetAuditTrail()->mEntry(1);
  // The trail was empty before the duplication, so its entries are 0 and 1. The volume's comes
  // first, although the line was added to the root before it.
  EXPECT_EQ(line_copy->mGetDescription(), "Overlay Duplicated");
  EXPECT_EQ(line_copy->mGetDetailLine(1), "Type: Line Overlay");
  EXPECT_NE(line_copy->mGetPositionText(), "");
  // The clipboard is not part of the image and would keep its overlays for the next test.
  overlay_clipboard_reset();
}

}  // namespace
