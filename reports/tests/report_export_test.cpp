// Report export: the delimited text read back through Python's csv module,
// quoting and blanks in place of separators, UTF-8 files, one line a row;
// a write that fails on a full disk, fresh file names made exclusively,
// lines longer than any fixed buffer, and a text report of 40,000 lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/text_encoding.h"
#include "reports/output_streams.h"
#include "reports/tests/report_fixture.h"
#include "testing/child_process.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/test_output.h"

namespace {

using rtest::python_rows;

class ReportExport : public rtest::ReportTest {
 protected:
  // A table report laid out in a plain window.
  CTableReport* table(std::unique_ptr<ReportTable> t) {
    auto* r = new CTableReport(std::move(t), nullptr);
    owned_reports.emplace_back(r);
    page_window(r, 600, 500);
    return r;
  }
  std::vector<std::unique_ptr<CReport>> owned_reports;
  void TearDown() override {
    owned_reports.clear();
    rtest::ReportTest::TearDown();
  }
};

// Texts as the program holds them (Windows-1252: 0xb5 the micro sign, 0xe9
// an e with acute).
const std::vector<std::string> kTricky = {"a,b", "say \"hi\"", "tab\there", "line\nbreak", "cr\r\nlf", "5 \xb5g",
                                          "caf\xe9", ""};

TEST_F(ReportExport, CommaAndTabExportsReadBackThroughPythonsCsv) {
  auto t = std::make_unique<ReportTable>(2, int(kTricky.size()));
  t->m_title = "Tricky, \"cells\"";
  for (size_t j = 0; j < kTricky.size(); ++j) {
    t->mSetCell(0, int(j), kTricky[j]);
    t->mSetCell(1, int(j), "plain " + std::to_string(j));
  }
  CTableReport* r = table(std::move(t));
  struct Case {
    const char* mode;
    const char* separator;
    std::vector<std::string> row;  // what the first row reads back as
  };
  const Case cases[] = {
      {"comma", kExportComma, kTricky},
      {"tab", kExportTab, {"a,b", "say \"hi\"", "tab here", "line break", "cr  lf", "5 \xb5g", "caf\xe9", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = dir.path(std::string("tricky-") + c.mode + ".txt");
    ASSERT_TRUE(export_to(r, path, c.separator));
    const std::string text = read_file_text(path);
    EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos) << "the file is UTF-8";
    EXPECT_EQ(text.find('\xe9'), std::string::npos);
    EXPECT_NE(text.substr(text.size() - 2), "\r\n") << "no line end after the last field";
    std::string why;
    auto rows = python_rows(c.mode, text, &why);
    if (rows.empty() && !why.empty()) GTEST_SKIP() << why;
    // The title line, the two table rows, the date and page line.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], std::vector<std::string>{cp1252_to_utf8("Tricky, \"cells\"")});
    std::vector<std::string> want;
    for (const std::string& s : c.row) want.push_back(cp1252_to_utf8(s));
    EXPECT_EQ(rows[1], want);
    EXPECT_EQ(rows[2][7], "plain 7");
    ASSERT_EQ(rows[3].size(), 2u);
    EXPECT_EQ(rows[3][1], "page 1 of 1");
  }
}

// A table with headers exports a line of the corner and the headers, each
// row with its header first; the separators persist, the request does not.
TEST_F(ReportExport, HeadersLeadTheirLinesAndEachExportIsRequestedAnew) {
  auto t = rtest::numbered_table(2, 2, "Volumes");
  t->m_has_column_headers = t->m_has_row_headers = true;
  t->m_row_header_title = "Spot";
  t->mSetColumnHeader(0, "Gel A");
  t->mSetColumnHeader(1, "Gel B");
  t->mSetRowHeader(0, "101");
  t->mSetRowHeader(1, "102");
  CTableReport* r = table(std::move(t));
  const std::string path = dir.path("headers.txt");
  ASSERT_TRUE(export_to(r, path, kExportTab));
  std::string text = read_file_text(path);
  EXPECT_EQ(text.substr(0, text.rfind("\r\n")),
            "Volumes\r\nSpot\tGel A\tGel B\r\n101\tr1c1\tr1c2\r\n102\tr2c1\tr2c2");
  EXPECT_FALSE(r->m_exporter.m_requested);
  EXPECT_EQ(r->m_exporter.m_field_separator, kExportTab);
  EXPECT_FALSE(r->mExport()) << "not requested";
  // The suggested names count up, also past a cancelled dialog.
  EXPECT_EQ(plat::dialogRecords().back().save.fileName, "Export Data (1)");
  r->m_exporter.m_requested = true;
  plat::scriptDialogCancel();
  EXPECT_FALSE(r->mExport());
  EXPECT_EQ(plat::dialogRecords().back().save.fileName, "Export Data (2)");
  EXPECT_EQ(plat::dialogRecords().back().save.title, "Saving Export File");
  EXPECT_EQ(r->mCurrentMode(), REPORT_MODE_SCREEN);
}

// On a full disk (a child whose files may not grow past 16 KB) the export
// fails as a whole: the old file stays byte for byte, the user is told the
// path and the reason, and no export is recorded.
TEST_F(ReportExport, AFailingWriteKeepsTheOldFileAndRecordsNoExport) {
  const std::string path = dir.path("volumes.xls");
  const std::string old = "the export of last week\r\nwith its \xe9 bytes\r\n";
  write_file_text(path, old);
  app_flags_set(APP_CFR_MODE);
  CTableReport* r = table(rtest::numbered_table(3000, 12, "Volumes"));
  const int status = exit_status_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {16384, 16384};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
    if (export_to(r, path, kExportComma)) return 10;
    if (commands.alerts.size() != 1) return 11;
    if (commands.alerts[0].message.find(path) == std::string::npos) return 12;
    if (commands.alerts[0].detail != std::strerror(EFBIG)) return 13;
    if (!log.records.empty()) return 14;
    return 0;
  });
  EXPECT_EQ(status, 0) << "10 exported, 11 no alert, 12 no path, 13 no reason, 14 recorded";
  EXPECT_EQ(read_file_text(path), old);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.root())) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "the temporary is gone";
  // The same export with room to write replaces the file, and is recorded.
  ASSERT_TRUE(export_to(r, path, kExportComma));
  EXPECT_EQ(read_file_text(path).substr(0, 19), "Volumes\r\nr1c1,r1c2,");
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].message, "\nData Exported To File\nPath To Export File: " + path +
                                        "\nReport Exported: Volumes\n");
}

// Output without a path takes a fresh name, made for this stream alone: a
// name that exists, even as a link to nowhere, is skipped and never written.
TEST_F(ReportExport, FreshNamesAreMadeExclusively) {
  shell.prefs["home path"] = dir.root();
  write_file_text(dir.path("rep1"), "somebody's");
  ASSERT_EQ(::symlink(dir.path("elsewhere").c_str(), dir.path("rep101").c_str()), 0);
  OutputStream* s = dst_open(STREAM_FILE, nullptr, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->path, dir.path("rep201"));
  EXPECT_EQ(s->document_name, "Gelvara");
  {
    CFileDest d(s);
    EXPECT_TRUE(d.mWritef("%s %d", "spots", 12));
  }
  EXPECT_EQ(stream_free(s, true), 0);
  EXPECT_EQ(read_file_text(dir.path("rep201")), "spots 12");
  EXPECT_EQ(read_file_text(dir.path("rep1")), "somebody's");
  EXPECT_FALSE(std::filesystem::exists(dir.path("elsewhere")));
  // A stream given up leaves nothing of its own behind.
  OutputStream* dropped = dst_open(STREAM_FILE, nullptr, nullptr, nullptr);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->path, dir.path("rep301"));
  stream_discard(dropped);
  EXPECT_FALSE(std::filesystem::exists(dir.path("rep301")));
  // Printers are opened with dst_open_win only; the destinations need their
  // stream's kind.
  EXPECT_EQ(dst_open(STREAM_PRINTER, nullptr, nullptr, nullptr), nullptr);
  OutputStream* clip = dst_open(STREAM_CLIPBOARD, nullptr, "doc", nullptr);
  EXPECT_THROW(CFileDest{clip}, CTLException);
  stream_free(clip, false);
}

TEST_F(ReportExport, ALineLongerThanAnyFixedBufferIsWrittenWhole) {
  const std::string path = dir.path("long.txt");
  OutputStream* s = dst_open(STREAM_FILE, path.c_str(), nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  const std::string line(100000, 'x');
  {
    CFileDest d(s);
    ASSERT_TRUE(d.mPrintf("%s|%d", line.c_str(), 7));
    EXPECT_EQ(d.mBuffer().size(), line.size() + 2);
    EXPECT_TRUE(d.mWriteBuffer());
    ASSERT_TRUE(d.mPrintf("%s", "end"));
    EXPECT_TRUE(d.mWriteBuffer());
  }
  ASSERT_EQ(stream_free(s, true), 0);
  EXPECT_EQ(read_file_text(path), line + "|7end");
}

TEST_F(ReportExport, ATextReportOf40000LinesShowsAndExportsEveryLine) {
  auto* r = new CTextReport("Experiment Log - big", nullptr);
  owned_reports.emplace_back(r);
  std::string text, expected;
  for (int i = 1; i <= 40000; ++i) {
    text += "line " + std::to_string(i) + "\r\n";
    expected += (i > 1 ? "\r\n" : "") + std::string("line ") + std::to_string(i);
  }
  text.pop_back();
  text.pop_back();
  r->mAddText(text);
  ASSERT_EQ(r->m_lines.size(), 40000u);
  page_window(r, 600, 500);
  ASSERT_EQ(r->mFormat(), 0);
  ASSERT_GT(r->mPageCount(), 1000);
  EXPECT_EQ(r->mPage(r->mPageCount())->m_last_row, 39999);
  int32_t covered = 0;
  for (int32_t n = 1; n <= r->mPageCount(); ++n) covered += r->mPage(n)->m_last_row - r->mPage(n)->m_first_row + 1;
  EXPECT_EQ(covered, 40000);
  // The title, date and page texts are for paper; the export is the lines.
  const std::string path = dir.path("log.txt");
  ASSERT_TRUE(export_to(r, path, kExportTab));
  EXPECT_EQ(read_file_text(path), expected);
}

TEST(TextReportLines, BreaksAreLineFeedsOrLoneCarriageReturns) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\n", {"one", "two", ""}},
      {"one\rtwo", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two", ""}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"", {""}},
      {"plain", {"plain"}},
  };
  for (const auto& c : cases) {
    CTextReport r("t", nullptr);
    r.mAddText(c.text);
    EXPECT_EQ(r.m_lines, c.lines) << c.text;
  }
}

}  // namespace
