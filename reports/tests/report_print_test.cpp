// Printing: a 3,000 x 12 table report printed to the "PDF file" printer and
// read back with pdfinfo and pdftotext, pages 3 to 5 of it with their
// record, a print that fails when its document is written, the page range
// as the dialog and the formatting give it, page setup, and the records'
// texts byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/printing.h"
#include "window/commands/command_table.h"
#include "reports/tests/report_fixture.h"
#include "testing/file_text.h"
#include "testing/test_output.h"
#include "workset/items/wsitem.h"

namespace {

bool have_poppler() { return std::system("command -v pdfinfo >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") == 0; }

std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

int pdf_pages(const std::string& pdf) {
  std::string info = run_text("pdfinfo '" + pdf + "'");
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

class ReportPrint : public rtest::ReportTest {
 protected:
  CTableReport* open_volumes(int rows, int columns, Wsitem* item = nullptr) {
    return static_cast<CTableReport*>(open(new CTableReport(rtest::numbered_table(rows, columns, "Spot Volumes"), item)));
  }
};

TEST_F(ReportPrint, ALongTableReportPrintsToAPdfFileWithItsText) {
  CTableReport* r = open_volumes(3000, 12);
  ASSERT_NE(r, nullptr);
  dialogs.pdf = gvtest::testOutputPath("report_3000x12.pdf");
  std::remove(dialogs.pdf.c_str());
  ASSERT_TRUE(r->mPrintAllPages());
  EXPECT_EQ(dialogs.asked.max_page, r->mCountPrintPages());
  const int32_t pages = dialogs.asked.max_page;
  ASSERT_GT(pages, 40);
  EXPECT_EQ(r->m_printer.mPagesPrinted(), pages);
  // The window is back on its own page, in its own mode.
  EXPECT_EQ(r->mCurrentMode(), REPORT_MODE_SCREEN);
  EXPECT_EQ(r->mCurrentPage()->m_number, 1);
  ReportModeScope printer_layout(r, REPORT_MODE_PREVIEW);
  ASSERT_EQ(r->mFormat(), 0);
  ASSERT_EQ(r->mPageCount(), pages);
  // Its comma export, left beside it.
  ASSERT_TRUE(export_to(r, gvtest::testOutputPath("report_3000x12.csv"), kExportComma));
  if (!have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
  EXPECT_EQ(pdf_pages(dialogs.pdf), pages);
  const std::string first = run_text("pdftotext -layout -f 1 -l 1 '" + dialogs.pdf + "' -");
  EXPECT_NE(first.find("Spot Volumes"), std::string::npos) << first;
  EXPECT_NE(first.find("r1c1"), std::string::npos);
  // Twelve columns are wider than Letter: page 1 holds the first of them.
  const int32_t last_column = r->mPage(1)->m_last_column;
  EXPECT_GT(last_column, 2);
  EXPECT_NE(first.find("r1c" + std::to_string(last_column + 1)), std::string::npos);
  EXPECT_NE(first.find("page 1 of " + std::to_string(pages)), std::string::npos);
  const std::string last = run_text("pdftotext -layout -f " + std::to_string(pages) + " -l " + std::to_string(pages) +
                                    " '" + dialogs.pdf + "' -");
  EXPECT_NE(last.find("r3000c12"), std::string::npos);
}

TEST_F(ReportPrint, PagesThreeToFivePrintThreePagesAndRecordThem) {
  app_flags_set(APP_CFR_MODE);
  CTableReport* r = open_volumes(400, 3);
  dialogs.all = false;
  dialogs.from = 3;
  dialogs.to = 5;
  dialogs.copies = 2;
  dialogs.pdf = dir.path("three.pdf");
  ASSERT_TRUE(r->mPrintAllPages());
  EXPECT_EQ(printer_selection().settings.copies, 2);
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].ident, "Gelvara");
  EXPECT_EQ(log.records[0].priority, rtest::kInfo);
  EXPECT_EQ(log.records[0].message,
            "\nReport Printed\nPrinter Name: PDF file\nPages Printed: 3\nReport Title: Spot Volumes\n");
  if (!have_poppler()) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  EXPECT_EQ(pdf_pages(dialogs.pdf), 3);
  const std::string third = run_text("pdftotext -layout -f 1 -l 1 '" + dialogs.pdf + "' -");
  EXPECT_NE(third.find("page 3 of "), std::string::npos) << third;
}

// A document that cannot be written (its file is taken by a folder) is no
// print: the record says so with the reason, and counts no pages.
TEST_F(ReportPrint, APrintWhoseDocumentCannotBeWrittenIsRecordedAsFailed) {
  app_flags_set(APP_DEVELOPER);
  auto* item = new Wsitem(6, 0, "gel 12", 1, 1, 1, 0);
  CTableReport* r = open_volumes(30, 2, item);
  dialogs.pdf = dir.mkdir("taken.pdf");
  EXPECT_FALSE(r->mPrintAllPages());
  ASSERT_EQ(log.records.size(), 1u);
  const std::string name = item->mDisplayName();
  EXPECT_EQ(log.records[0].message, "\nReport Print Failed\nAssociated Item: " + name +
                                        "\nPrinter Name: PDF file\nPages Printed: 0\nReport Title: " + name +
                                        "\nReason: " + r->m_printer.mError() + "\n");
  EXPECT_NE(r->m_printer.mError().find("taken.pdf"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dialogs.pdf));
  // A print that never begins (the dialog cancelled) is not recorded at all.
  dialogs.accept = false;
  EXPECT_FALSE(r->mPrintAllPages());
  EXPECT_EQ(log.records.size(), 1u);
  EXPECT_EQ(r->mCurrentMode(), REPORT_MODE_SCREEN);
  delete item;
  settle();
}

TEST_F(ReportPrint, TheRangeFollowsTheDialogAndThePagesFormatted) {
  const struct {
    bool all;
    int32_t from, to;
    int32_t first, last;
  } cases[] = {{false, 0, 0, 1, 1}, {false, 7, 9, 5, 5}, {false, 4, 2, 2, 2}, {false, 2, 4, 2, 4}, {true, 0, 0, 1, 5}};
  for (const auto& c : cases) {
    CVirtualWinPrinter p;
    p.m_page_count = 5;
    dialogs.all = c.all;
    dialogs.from = c.from;
    dialogs.to = c.to;
    dialogs.pdf = dir.path("range.pdf");
    ASSERT_TRUE(p.mPrintDialog(window(0, 0, 9, 9)));
    EXPECT_EQ(p.m_first_page, c.first) << c.from << "-" << c.to;
    EXPECT_EQ(p.m_last_page, c.last) << c.from << "-" << c.to;
    std::vector<int32_t> pages;
    while (int32_t n = p.mNextPage()) pages.push_back(n);
    EXPECT_EQ(pages.size(), size_t(c.last - c.first + 1));
    EXPECT_EQ(p.mNextPage(), 0);
  }
  // The formatting's page count: all pages grow with it, a range beyond it
  // is cut to it.
  CPrinter all;
  dialogs.all = true;
  vgc* g = all.mBeginJob({window(0, 0, 9, 9), "job", 10, -1, -1});
  ASSERT_NE(g, nullptr);
  all.mSetPageCount(12);
  EXPECT_EQ(all.mGetLastPage(), 12);
  all.mAbortJob();
  CPrinter some;
  dialogs.all = false;
  dialogs.from = 4, dialogs.to = 9;
  ASSERT_NE(some.mBeginJob({window(0, 0, 9, 9), "job", 10, -1, -1}), nullptr);
  some.mSetPageCount(6);
  EXPECT_EQ(some.mGetFirstPage(), 4);
  EXPECT_EQ(some.mGetLastPage(), 6);
  EXPECT_EQ(some.mNextPage(), 4);
  EXPECT_EQ(some.mNewPage(), 0);
  EXPECT_EQ(some.mNextPage(), 5);
  EXPECT_EQ(some.mNewPage(), 0);
  EXPECT_EQ(some.mNextPage(), 6);
  EXPECT_EQ(some.mNewPage(), -1) << "after the last page nothing is issued";
  EXPECT_EQ(some.mNextPage(), 0);
  some.mAbortJob();
  EXPECT_FALSE(std::filesystem::exists(dialogs.pdf)) << "a dropped job writes nothing";
}

TEST_F(ReportPrint, PageSetupChangesTheSelectionAndReformatsEveryReport) {
  EXPECT_EQ(CPrinter().mGetPrinterName(), kPrinterNameUnavailable);
  CTableReport* r = open_volumes(100, 3);
  r->mTogglePreview();
  ASSERT_EQ(r->mCurrentMode(), REPORT_MODE_PREVIEW);
  const int32_t portrait = r->mPageCount();
  dialogs.settings.landscape = true;
  dialogs.settings.paper = 2;  // A4
  CommandRecord record{};
  record.window = r->m_drawing_window;
  EXPECT_EQ(cmd_page_setup(&record), 0);
  EXPECT_EQ(printer_selection().name, plat::kPdfPrinterName);
  EXPECT_TRUE(printer_selection().settings.landscape);
  EXPECT_GT(r->mPageCount(), portrait) << "landscape pages hold fewer rows";
  // Cancelled: nothing changes.
  dialogs.accept = false;
  const PrinterSelection before = printer_selection();
  EXPECT_EQ(cmd_page_setup(&record), -1);
  EXPECT_EQ(printer_selection().settings, before.settings);
  EXPECT_EQ(CPrinter().mGetPrinterName(), plat::kPdfPrinterName);
  // CUPS gets copies and collation as job options.
  PrinterSettings s;
  s.copies = 3;
  s.collate = false;
  EXPECT_EQ(printer_job_options(s),
            (std::vector<std::pair<std::string, std::string>>{{"copies", "3"}, {"collate", "false"}}));
}

}  // namespace
