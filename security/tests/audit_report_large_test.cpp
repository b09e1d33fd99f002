// The audit report of a long-lived document: three files, 20,000 entries
// with detail lines and multi-line comments (about 48,000 rows, more than
// 16-bit row numbers hold), paged to its last entry, printed to the "PDF
// file" printer and read back with pdftotext, and exported as tab-delimited
// text that Python's csv reads: every entry in time order across the files,
// ties in the files' order. Both files stay in the test output.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "security/tests/audit_report_fixture.h"
#include "testing/audit_documents.h"
#include "testing/command_output.h"
#include "testing/python_runner.h"
#include "testing/test_output.h"

namespace {

using audittest::AuditReportTest;

constexpr int kFiles = 3;
constexpr int kEntries = 20000;

bool have_poppler() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(AuditReportTest, ALongDocumentsReportPagesToItsLastEntryPrintsAndExportsInTimeOrder) {
  gvtest::SeededAuditDocument d = gvtest::seed_audit_document("gel 9", kFiles, kEntries, kFirstTime);
  ASSERT_EQ(d.files.size(), size_t(kFiles));
  ASSERT_NE(d.document, nullptr);
  auto start = std::chrono::steady_clock::now();
  CAuditReport* r = open_report(d.files[0]);
  ASSERT_NE(r, nullptr);
  std::cout << "[ TIME ] open " << seconds_since(start) << " s\n";
  ASSERT_EQ(r->mDocument(), d.document);
  ASSERT_EQ(r->mEntries().size(), size_t(kEntries));
  const int32_t rows = r->mBodyRows();
  EXPECT_GT(rows, 32767) << "more rows than 16 bits count";

  // The last page holds the last entry's rows.
  r->mGoToPage(REPORT_ID_LAST_PAGE);
  build(r);
  CReportPage* last = r->mCurrentPage();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->m_last_row, rows - 1);
  uint32_t line = 0;
  const AuditTrailEntry* final_entry = r->mEntryOfRow(rows - 1, &line);
  ASSERT_NE(final_entry, nullptr);
  EXPECT_EQ(final_entry, r->mEntries().back());
  const std::string final_description = final_entry->mGetDescription();

  // Printed: every column on one page across, the long texts wrapped onto
  // more rows; the pages of the last entry print, as a user prints a range;
  // the title and the column names head every page. All the pages print
  // too, but take a minute in the PDF printer's compression.
  int32_t print_pages = 0, across = 0, final_page = 0;
  {
    ReportModeScope preview(r, REPORT_MODE_PREVIEW);
    ASSERT_EQ(r->mFormat(), 0);
    print_pages = r->mPageCount();
    const int32_t last_band = r->mPage(print_pages)->m_first_row;
    for (int32_t p = print_pages; p >= 1 && r->mPage(p)->m_first_row == last_band; --p) ++across;
    // The page where the last entry's rows begin (on paper its texts wrap).
    int32_t first_row = r->mBodyRows() - 1;
    while (first_row > 0 && r->mEntryOfRow(first_row - 1, nullptr) == final_entry) --first_row;
    final_page = r->mFindPage(first_row, 0)->m_number;
  }
  ASSERT_EQ(r->mFormat(), 0);
  ASSERT_GT(print_pages, 100);
  ASSERT_EQ(across, 1) << "the seven columns fit the page across, their long texts wrapped";
  dialogs.pdf = gvtest::testOutputPath("audit_report_20000.pdf");
  dialogs.all = false;
  dialogs.from = final_page;
  dialogs.to = print_pages;
  std::remove(dialogs.pdf.c_str());
  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(r->mPrintAllPages());
  EXPECT_EQ(r->m_printer.mPagesPrinted(), print_pages - final_page + 1);
  std::cout << "[ TIME ] print pages " << dialogs.from << " to " << dialogs.to << " " << seconds_since(start)
            << " s\n";

  // Exported.
  const std::string txt = gvtest::testOutputPath("audit_report_20000.txt");
  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(export_to(r, txt, kExportTab));
  std::cout << "[ TIME ] export " << seconds_since(start) << " s\n";

  std::string names;
  for (WsScnFileItem* f : d.files) names += (names.empty() ? "" : "|") + f->mGetFileName();
  std::string output, why;
  const pyrun::RunStatus run = pyrun::run(pyrun::source_file("security/tests/audit_report_export.py"), names,
                                          read_file_text(txt), &output, &why);
  if (run == pyrun::kUnavailable) {
    std::cout << "[ SKIP ] " << why << "\n";
  } else {
    ASSERT_EQ(run, pyrun::kOk) << why;
    EXPECT_NE(output.find("title Audit Report - not sealed\n"), std::string::npos) << output;
    EXPECT_NE(output.find("columns Time|User|Description|Detail|Comment|File|Application Version\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("entries 20000\n"), std::string::npos) << output;
    EXPECT_NE(output.find("order ok\n"), std::string::npos) << output;
    EXPECT_NE(output.find("per_file 6667 6667 6666\n"), std::string::npos) << output;
    EXPECT_NE(output.find("long 4000\n"), std::string::npos) << "every long line whole\n" << output;
    EXPECT_NE(output.find("last " + final_description + "\n"), std::string::npos) << output;
  }

  if (!have_poppler()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const std::string printed = command_output("pdftotext -layout '" + dialogs.pdf + "' -");
  EXPECT_NE(printed.find("Audit Report - not sealed"), std::string::npos) << printed;
  for (const char* name : {"Time", "User", "Description", "Detail", "Comment", "File", "Application Version"})
    EXPECT_NE(printed.find(name), std::string::npos) << name;
  // Its description may wrap: each of its words.
  for (size_t at = 0, end = 0; at < final_description.size(); at = end + 1) {
    end = std::min(final_description.find(' ', at), final_description.size());
    EXPECT_NE(printed.find(final_description.substr(at, end - at)), std::string::npos) << printed;
  }
  EXPECT_NE(printed.find("page " + std::to_string(print_pages) + " of " + std::to_string(print_pages)),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("page 1 of"), std::string::npos) << "only the range printed";
}

}  // namespace
