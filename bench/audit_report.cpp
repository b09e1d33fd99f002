// The audit report of a long-lived document: three files of one document,
// 20,000 entries with detail lines and multi-line comments (about 48,000
// rows). Formatted for the report window (the entries merged, every row and
// column measured, the pages split), and exported as tab-delimited text to
// a file: the whole of "Export To Spreadsheet" (formatting in the export
// mode, every cell made and written, the file synced and put in place, the
// window's formatting again).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/report_bench.h"
#include "foundation/large_memory.h"
#include "platform/dialogs.h"
#include "security/audit_install.h"
#include "security/audit_report.h"
#include "security/current_user.h"
#include "testing/audit_documents.h"
#include "window/windows/gvrwin.h"
#include "workset/workset_install.h"

namespace {

constexpr int kFiles = 3, kEntries = 20000;
constexpr uint32_t kFirstTime = 1700000000;
constexpr uint32_t kShown = 0x1;
constexpr std::size_t kPool = std::size_t(512) << 20;

using benchreports::scratch;

// The document, made once.
Wsitem* document() {
  static Wsitem* made = [] {
    benchreports::set_up();
    if (!qvm_is_setup() && qvm_setup(kPool, scratch("").c_str(), nullptr, nullptr, nullptr, nullptr)) std::abort();
    ws_install_services();
    security_set_current_user({"bench", "Bench User"});
    audit_install_services();
    gvtest::SeededAuditDocument d = gvtest::seed_audit_document("bench gel", kFiles, kEntries, kFirstTime);
    if (!d.document || d.entries != kEntries) std::abort();
    return d.document;
  }();
  return made;
}

// A report of the document laid out in a plain window of the report
// window's first size.
struct Laid {
  std::unique_ptr<Gvrwin> window;
  std::unique_ptr<CAuditReport> report;
  Laid() {
    Imgbox box{{100, 50}, {599, 549}};
    window = std::make_unique<Gvrwin>("audit report", &box, kShown, 0);
    report = std::make_unique<CAuditReport>(nullptr);
    report->mAttachDocument(document());
    report->m_drawing_window = window.get();
  }
  ~Laid() { report->m_drawing_window = nullptr; }
};

// A new report formatted: the entries merged, the clock texts made, every
// column measured, the pages split (as when the report opens, or after a
// trail changed).
void BM_AuditReportFormat(benchmark::State& state) {
  document();
  int32_t rows = 0, pages = 0;
  for (auto _ : state) {
    Laid laid;
    if (laid.report->mFormat() != 0) std::abort();
    rows = laid.report->mBodyRows();
    pages = laid.report->mPageCount();
  }
  state.counters["rows"] = double(rows);
  state.counters["pages"] = double(pages);
}
BENCHMARK(BM_AuditReportFormat)->Unit(benchmark::kMillisecond);

// The same report formatted again with no trail changed (a resized window).
void BM_AuditReportReformat(benchmark::State& state) {
  Laid laid;
  for (auto _ : state)
    if (laid.report->mFormat() != 0) std::abort();
}
BENCHMARK(BM_AuditReportReformat)->Unit(benchmark::kMillisecond);

void BM_AuditReportTabExport(benchmark::State& state) {
  Laid laid;
  if (laid.report->mFormat() != 0) std::abort();
  const std::string path = scratch("gv_bench_audit_report_export.txt");
  const plat::DialogAnswer answer = benchreports::save_answer(path);
  for (auto _ : state) {
    laid.report->m_exporter.m_requested = true;
    laid.report->m_exporter.mSetSeparator(kExportTab);
    plat::scriptDialogAnswer(answer);
    if (!laid.report->mExport()) std::abort();
  }
  std::remove(path.c_str());
  state.counters["entries"] = double(laid.report->mEntries().size());
}
BENCHMARK(BM_AuditReportTabExport)->Unit(benchmark::kMillisecond);

}  // namespace
