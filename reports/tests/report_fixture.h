// What the report tests share: the headless window layer with the reports'
// services installed, alerts and event-log entries recorded, the printer
// dialogs answered by a script, only the "PDF file" printer, and reports
// made for the test (numbered tables, a report of given band sizes).
#pragma once
#include <gtest/gtest.h>
#include <syslog.h>

#include <memory>
#include <string>
#include <vector>

#include "panels/text_fields.h"
#include "platform/dialogs.h"
#include "platform/printing.h"
#include "reports/event_log.h"
#include "reports/printers.h"
#include "reports/report.h"
#include "reports/reports_install.h"
#include "reports/table_reports.h"
#include "testing/panel_fixture.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"

namespace rtest {

struct LogRecord {
  std::string ident;
  int priority;
  std::string message;
};

struct SinkLog : EventLogSink {
  std::vector<LogRecord> records;
  void mWrite(const std::string& ident, int priority, const std::string& message) override {
    records.push_back({ident, priority, message});
  }
};

constexpr int kInfo = LOG_USER | LOG_INFO;

// The print dialog and page setup answered as a user would.
struct ScriptedPrinterDialogs : PrinterDialogs {
  bool accept = true;
  std::string printer = plat::kPdfPrinterName;
  bool all = true;
  int32_t from = 1, to = 1;
  int copies = 1;
  std::string pdf;
  PrinterSettings settings;
  int prints = 0, setups = 0;
  PrintDialogRequest asked;

  bool mPrintDialog(Gvrwin*, PrintDialogRequest* r) override {
    ++prints;
    asked = *r;
    if (!accept) return false;
    r->printer = printer;
    r->all = all;
    if (!all) r->from = from, r->to = to;
    r->settings.copies = copies;
    return true;
  }
  bool mPageSetup(Gvrwin*, PrinterSelection* s) override {
    ++setups;
    if (!accept) return false;
    s->name = printer;
    s->settings = settings;
    return true;
  }
  std::string mPdfFileName(Gvrwin*, const std::string&) override { return pdf; }
};

// Cell (i, j) is "r<i+1>c<j+1>".
inline std::unique_ptr<ReportTable> numbered_table(int rows, int columns, const std::string& title) {
  auto t = std::make_unique<ReportTable>(rows, columns);
  t->m_title = title;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) t->mSetCell(i, j, "r" + std::to_string(i + 1) + "c" + std::to_string(j + 1));
  return t;
}

inline std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The rows Python's csv module read from a delimited text ("comma" or
// "tab"): each a list of UTF-8 fields; none, the reason in why, when the
// system's Python cannot run the reader.
inline std::vector<std::vector<std::string>> python_rows(const std::string& mode, const std::string& text,
                                                         std::string* why) {
  std::string output;
  pyrun::RunStatus s = pyrun::run(pyrun::source_file("reports/tests/read_csv.py"), mode, text, &output, why);
  std::vector<std::vector<std::string>> rows;
  if (s != pyrun::kOk) return rows;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    std::string line = output.substr(start, end - start);
    std::vector<std::string> fields;
    size_t f = 0;
    for (;;) {
      size_t blank = line.find(' ', f);
      fields.push_back(from_hex(line.substr(f, blank == std::string::npos ? std::string::npos : blank - f)));
      if (blank == std::string::npos) break;
      f = blank + 1;
    }
    rows.push_back(fields);
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return rows;
}

// The script's answer of the save dialog.
inline void answer_save(const std::string& path) {
  plat::DialogAnswer a;
  a.ok = true;
  a.directory = path.substr(0, path.find_last_of('/'));
  a.names = {path.substr(path.find_last_of('/') + 1)};
  plat::scriptDialogAnswer(a);
}

// An export of the whole report to a file, with the separator.
inline bool export_to(CReport* r, const std::string& path, const char* separator) {
  r->m_exporter.m_requested = true;
  r->m_exporter.m_destination_kind = STREAM_FILE;
  r->m_exporter.mSetSeparator(separator);
  answer_save(path);
  return r->mExport();
}

// A report of given band sizes, without margins, whose cells are one text
// per body cell.
class BandReport : public CReport {
 public:
  std::vector<int32_t> header, rows, footer, fixed, columns;
  uint32_t row_mask = REPORT_SHOWN_EVERYWHERE;
  void mLayout(vgc*) override {
    for (int32_t s : header) mAddHeaderRows(s, 1, REPORT_SHOWN_EVERYWHERE);
    for (int32_t s : rows) mAddBodyRows(s, 1, row_mask);
    for (int32_t s : footer) mAddFooterRows(s, 1, REPORT_SHOWN_EVERYWHERE);
    for (int32_t s : fixed) mAddFixedColumns(s, 1, REPORT_SHOWN_EVERYWHERE);
    for (int32_t s : columns) mAddBodyColumns(s, 1, REPORT_SHOWN_EVERYWHERE);
  }
  void mBuildCells(vgc* g) override {
    for (int32_t i = mPageFirstRow(); i >= 0 && i <= mPageLastRow(); ++i)
      for (int32_t j = mPageFirstColumn(); j >= 0 && j <= mPageLastColumn(); ++j) {
        CReportCellDesc d;
        CWindowRect r = mCellRect(REPORT_BODY_ROWS, i, REPORT_BODY_COLUMNS, j);
        d.top = r.m_top, d.left = r.m_left, d.right = r.m_right, d.bottom = r.m_bottom;
        d.text = std::to_string(i) + ":" + std::to_string(j);
        d.flags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_BORDER;
        mAddTextCell(g, d, mMakeCellIndex(i, j));
      }
  }
  int32_t mGetCellMargin(vgc*) override { return 0; }
};

class ReportTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    textfield_install_hooks();
    reports_install_services();
    app_set_commands(&commands);
    app_set_shell(&shell);
    eventlog_set_sink(&log);
    printer_set_dialogs(&dialogs);
    plat::clearDialogScript();
    plat::overridePrinters({});
    app_flags_clear(APP_CFR_MODE | APP_DEVELOPER);
    // Pages of 150 dots per inch: the same layout and text as at 300, with
    // pictures a quarter of the size to write.
    printer_selection().settings.resolution = kTestResolution;
  }
  static constexpr int kTestResolution = 150;
  void TearDown() override {
    // A report deleted takes its window with it.
    while (!CReport::mOpenReports().empty()) delete CReport::mOpenReports().back();
    reports_reset();
    app_flags_clear(APP_CFR_MODE | APP_DEVELOPER);
    app_set_commands(nullptr);
    app_set_shell(nullptr);
    plat::clearPrinterOverride();
    plat::clearDialogScript();
    PanelTest::TearDown();
  }

  // Opens a report in its window and lets the window draw.
  CReport* open(CReport* report) {
    CReport* r = CReport::mOpen(report);
    settle();
    return r;
  }
  // A report laid out in a plain window of the given size, without a report
  // window.
  Gvrwin* page_window(CReport* r, int width, int height) {
    Gvrwin* w = window(0, 0, width - 1, height - 1);
    r->m_drawing_window = w;
    return w;
  }
  static void answer_save(const std::string& path) { rtest::answer_save(path); }
  static bool export_to(CReport* r, const std::string& path, const char* separator) {
    return rtest::export_to(r, path, separator);
  }

  wtest::FakeCommands commands;
  wtest::FakeShell shell;
  SinkLog log;
  ScriptedPrinterDialogs dialogs;
  TempDir dir{"reports"};
};

}  // namespace rtest
