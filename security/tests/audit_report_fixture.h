// What the audit report tests share: the report framework on the headless
// screen (reports/tests), the workset's and the audit trails' own services,
// scans of one document (a version group of several files) shown in the
// windows of the program, and trails seeded with entries at given times.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "reports/tests/report_fixture.h"
#include "security/audit_details.h"
#include "security/audit_install.h"
#include "security/audit_report.h"
#include "security/audit_trail.h"
#include "security/current_user.h"
#include "shell/install_paths.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/windows/event_routing.h"
#include "workset/items/workset_state.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/audit_services.h"
#include "workset/workset_install.h"

namespace audittest {

class AuditReportTest : public rtest::ReportTest {
 protected:
  // The smallest pool the large memory manager accepts.
  static constexpr std::size_t kPool = 104857600;
  // 2023-11-14 22:13:20 UTC: the seeded entries' times count from here.
  static constexpr uint32_t kFirstTime = 1700000000;

  void SetUp() override {
    ReportTest::SetUp();
    ws_reset_state();
    ws_type_reset();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kPool, scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    ws_install_services();
    commands.menu[kAuditSignFunction] = MenuItemInfo{"Sign File", 1, 1};
    commands.menu[kAuditReportCommand] = MenuItemInfo{"Audit Report...", 1, 1};
    security_set_current_user({"jdoe", "Jane Doe"});
    audit_install_services();
    saved_prm_dir_ = install_paths().user_prm_dir;
    install_paths().user_prm_dir = settings.root();
  }
  void TearDown() override {
    while (!CReport::mOpenReports().empty()) delete CReport::mOpenReports().back();
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
    ws_reset_state();
    ws_type_reset();
    install_paths().user_prm_dir = saved_prm_dir_;
    ws_set_audit_services(nullptr);
    security_current_user_reset();
    image_render_set_services(nullptr);
    image_set_services(nullptr);
    workset_set_services(nullptr);
    qvm_shutdown();
    ReportTest::TearDown();
  }

  // A 100 x 100 scan of 0.1 mm pixels in the workset, with an empty trail;
  // scans of one name and version are files of one document.
  WsScnFileItem* scan(const std::string& name, int channel = 1) {
    std::unique_ptr<ScanImage> s(scn_new(100, 100, 2, 10.0f, 10.0f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    s->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, channel, 1, 1);
    item->mAttachToRoot(false);
    item->mLoadAuditTrail();
    return item;
  }
  // An entry at a time, with detail lines and a comment.
  static AuditTrailEntry* add(WsScnFileItem* item, uint32_t time, const std::string& description, int category,
                              const std::vector<std::string>& details = {}, const std::string& comment = "") {
    AuditTrail* t = item->mGetAuditTrail();
    t->mAddEntry(description.c_str(), category, AuditEntryDetails::mFromLines(details));
    AuditTrailEntry* e = t->mEntry(t->mEntryCount() - 1);
    e->m_time = time;
    if (!comment.empty()) e->mSetComment(comment.c_str());
    return e;
  }
  // The window that shows the item, as its commands get it.
  static Gvrwin* shown(WsScnFileItem* item) {
    item->mOpenWindow();
    settle();
    return item->mFindWindow(true);
  }
  // The report of the document of the item, opened as the command opens it.
  CAuditReport* open_report(WsScnFileItem* item) {
    return static_cast<CAuditReport*>(open(new CAuditReport(shown(item))));
  }
  // The texts of the cells of the current page in the order made.
  static std::vector<std::string> texts(CReport* r) {
    std::vector<std::string> out;
    if (!r->mCurrentPage()) return out;
    for (auto& c : r->mCurrentPage()->m_cells)
      if (auto* t = dynamic_cast<CReportTextCell*>(c.get())) out.push_back(t->m_text);
    return out;
  }
  static CReportTextCell* cell_at(CReport* r, ReportCellIndex index) {
    if (!r->mCurrentPage()) return nullptr;
    for (auto& c : r->mCurrentPage()->m_cells)
      if (c->m_index == index) return dynamic_cast<CReportTextCell*>(c.get());
    return nullptr;
  }
  // Builds the cells of the current page (as its drawing does).
  static void build(CReport* r) {
    if (r->mCurrentPage()) r->mCurrentPage()->mSetBuilt(false);
    r->mDrawPage();
  }
  static ReportCellIndex index_of(int32_t row, int32_t column) { return CReport::mMakeCellIndex(row, column); }
  // The body cell, built on the page that holds it.
  static CReportTextCell* body_cell(CReport* r, int32_t row, int32_t column) {
    CReportPage* page = r->mFindPage(row, column);
    if (!page || !page->mHoldsRow(row) || !page->mHoldsColumn(column)) return nullptr;
    r->mSetCurrentPage(page);
    build(r);
    return cell_at(r, index_of(row, column));
  }

  TempDir scratch{"audit_report_memory"};
  TempDir settings{"audit_report_settings"};
  std::string saved_prm_dir_;
};

}  // namespace audittest
