// An audit entry's area shown on its document's window: the view moves to
// it (zoomed in on request), one mark at a time, a document not shown is
// said so, and a mark outlives the entry it was made for.
#include "security/audit_highlight.h"

#include <memory>
#include <string>

#include "security/audit_details.h"
#include "security/audit_install.h"
#include "security/audit_trail.h"
#include "security/current_user.h"
#include "foundation/large_memory.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/app_flags.h"
#include "window/images/image_view.h"
#include "window/services/app_services.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/windows/event_routing.h"
#include "workset/items/workset_state.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/audit_services.h"
#include "workset/workset_install.h"

namespace {

// Scans shown in windows on the headless screen, with the workset's and
// the audit trails' own services.
class AuditHighlight : public WindowTest {
 protected:
  // The smallest pool the large memory manager accepts.
  static constexpr std::size_t kPool = 104857600;

  void SetUp() override {
    WindowTest::SetUp();
    ws_reset_state();
    ws_type_reset();
    app_flags_clear(0xffffffffu);
    app_set_shell(&shell);
    app_set_commands(&commands);
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kPool, scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    ws_install_services();
    security_set_current_user({"jdoe", "Jane Doe"});
    audit_install_services();
  }
  void TearDown() override {
    gfx_close_all_windows();
    for (Gvrwin* w : owned_) delete w;
    owned_.clear();
    gvrwin_run_queued_closes();
    ws_reset_state();
    ws_type_reset();
    ws_set_audit_services(nullptr);
    security_current_user_reset();
    image_render_set_services(nullptr);
    image_set_services(nullptr);
    workset_set_services(nullptr);
    app_set_commands(nullptr);
    app_set_shell(nullptr);
    app_flags_clear(0xffffffffu);
    qvm_shutdown();
    WindowTest::TearDown();
  }
  wtest::FakeShell shell;
  wtest::FakeCommands commands;
  TempDir scratch{"highlight_memory"};

  // A 200 x 200 scan of 0.1 mm pixels in the workset.
  WsScnFileItem* scan(const std::string& name) {
    std::unique_ptr<ScanImage> s(scn_new(200, 200, 2, 20.0f, 20.0f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    s->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    item->mAttachToRoot(false);
    item->mLoadAuditTrail();
    return item;
  }
  // An entry with a detail line and the area.
  const AuditTrailEntry* entry(WsScnFileItem* item, AuditEntryDetails details) {
    details.mAddLine("moved");
    AuditTrail* t = item->mGetAuditTrail();
    t->mAddEntry("Move", AUDIT_FILTER_IMAGE_OPERATIONS, details);
    return t->mEntry(t->mEntryCount() - 1);
  }
};

TEST_F(AuditHighlight, APointZoomsToItsScaleAndOneMarkAtATimeStays) {
  WsScnFileItem* item = scan("gel1");
  ASSERT_NE(item->mOpenWindow(), nullptr);
  // The window of the image itself, which the view of the document is.
  Gvrwin* w = item->mFindWindow(true);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->gc, nullptr);
  const AuditTrailEntry* point = entry(item, AuditEntryDetails(5.0f, 6.0f));
  const AuditTrailEntry* box = entry(item, AuditEntryDetails(2.0f, 3.0f, 8.0f, 9.0f));

  point->mHighlight(true);
  EXPECT_EQ(audit_highlight_count(), 1);
  const Crdscale size = view_pixel_size(w->gc);
  EXPECT_FLOAT_EQ(size.x, kHighlightPointScale);
  EXPECT_FLOAT_EQ(size.y, kHighlightPointScale);
  const Crdloc centre = view_centre(w->gc);
  EXPECT_NEAR(centre.x, 5.0f, kHighlightPointScale);
  EXPECT_NEAR(centre.y, 6.0f, kHighlightPointScale);

  // Without zoom the view pans to the rectangle's centre, keeping its scale.
  audit_highlight_entry(box, false);
  EXPECT_EQ(audit_highlight_count(), 1) << "the first mark went";
  EXPECT_FLOAT_EQ(view_pixel_size(w->gc).x, kHighlightPointScale);
  EXPECT_NEAR(view_centre(w->gc).x, 5.0f, kHighlightPointScale);
  EXPECT_NEAR(view_centre(w->gc).y, 6.0f, kHighlightPointScale);
  // Installing the same entry's mark again adds no second one.
  box->mInstallHighlight();
  EXPECT_EQ(audit_highlight_count(), 1);

  // An entry without an area takes the mark away and leaves the view.
  const AuditTrailEntry* plain = entry(item, AuditEntryDetails());
  audit_highlight_entry(plain, true);
  EXPECT_EQ(audit_highlight_count(), 0);
  EXPECT_FLOAT_EQ(view_pixel_size(w->gc).x, kHighlightPointScale);
}

TEST_F(AuditHighlight, ADocumentNotShownIsNamedAndTheMarksStay) {
  WsScnFileItem* shown = scan("shown");
  ASSERT_NE(shown->mOpenWindow(), nullptr);
  audit_highlight_entry(entry(shown, AuditEntryDetails(5.0f, 6.0f)), false);
  ASSERT_EQ(audit_highlight_count(), 1);
  WsScnFileItem* hidden = scan("hidden");
  audit_highlight_entry(entry(hidden, AuditEntryDetails(1.0f, 1.0f)), true);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, kHighlightUnable);
  EXPECT_EQ(commands.alerts.back().detail, "'hidden' is not displayed.");
  EXPECT_EQ(audit_highlight_count(), 1);
}

TEST_F(AuditHighlight, AMarkDrawsAfterItsEntryIsGoneAndGoesWithItsWindow) {
  WsScnFileItem* item = scan("gel2");
  ASSERT_NE(item->mOpenWindow(), nullptr);
  Gvrwin* w = item->mFindWindow(true);
  ASSERT_NE(w, nullptr);
  audit_highlight_entry(entry(item, AuditEntryDetails(2.0f, 3.0f, 8.0f, 9.0f)), true);
  ASSERT_EQ(audit_highlight_count(), 1);
  // A new trail in the item's place: the old entries are freed.
  item->mSetAuditTrail(ws_audit_services().mNewTrail(item));
  skel_redraw_all(w);
  settle();
  EXPECT_EQ(audit_highlight_count(), 1);
  gfx_close_all_windows();
  gvrwin_run_queued_closes();
  EXPECT_EQ(audit_highlight_count(), 0) << "the mark went with its window";
}

}  // namespace
