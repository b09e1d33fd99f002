// The event log's records, byte for byte through a test sink: the source,
// the facility and level, the leading line feed, the lines of an export,
// values whose control characters could forge a line, and the modes that
// keep records at all.
#include <gtest/gtest.h>

#include "reports/output_streams.h"
#include "window/services/app_services.h"
#include "reports/tests/report_fixture.h"
#include "workset/items/wsitem.h"

namespace {

class EventLog : public rtest::ReportTest {};

TEST_F(EventLog, EntriesAreInformationUnderTheSourceOrTheProductName) {
  eventlog_report("Failed Login\nUser: anna\n", "");
  eventlog_report("Settings Changed\n", "Gelvara Security");
  eventlog_report("caf\xe9\n", nullptr);
  ASSERT_EQ(log.records.size(), 3u);
  EXPECT_EQ(log.records[0].ident, "Gelvara");
  EXPECT_EQ(log.records[0].priority, rtest::kInfo);
  EXPECT_EQ(log.records[0].message, "\nFailed Login\nUser: anna\n");
  EXPECT_EQ(log.records[1].ident, "Gelvara Security");
  EXPECT_EQ(log.records[2].message, "\ncaf\xc3\xa9\n") << "UTF-8 in the log";
  // The window layer's own entries come here too.
  eventlog_report("CFR forced off");
  EXPECT_EQ(log.records.back().message, "\nCFR forced off");
}

TEST_F(EventLog, AClipboardExportOfAnItemHasItsTwoLinesAndTheReport) {
  auto* item = new Wsitem(6, 0, "gel 7", 1, 1, 1, 0);
  OutputStream* clip = dst_open(STREAM_CLIPBOARD, nullptr, nullptr, nullptr);
  logExportSummary(item, clip, "", "", "");
  EXPECT_TRUE(log.records.empty()) << "neither the regulated nor the verbose mode is on";
  app_flags_set(APP_DEVELOPER);
  logExportSummary(item, clip, "", "", "");
  logExportSummary(nullptr, nullptr, "Report Exported: x", "", "line 3");
  stream_free(clip, false);
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[0].message, "\nData Copied To Clipboard\nAssociated Item: " + item->mDisplayName() + "\n");
  EXPECT_EQ(log.records[1].message, "\nUnknown Export Type\nReport Exported: x\nline 3\n");
  // Ctrl+C of a report: the copy and the report's title.
  log.records.clear();
  auto* band = new rtest::BandReport;
  band->rows = {30};
  band->columns = {80};
  band->mSetTitle("Volumes");
  band->mSetItem(item, REPORT_CLAIM_WATCH);
  ASSERT_NE(open(band), nullptr);
  band->m_exporter.m_requested = true;
  band->m_exporter.m_destination_kind = STREAM_CLIPBOARD;
  ASSERT_TRUE(band->mExport());
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].message, "\nData Copied To Clipboard\nAssociated Item: " + item->mDisplayName() +
                                        "\nReport Exported: Volumes\n");
  delete item;
  settle();
}

TEST_F(EventLog, ControlCharactersOfInsertedValuesCannotForgeALine) {
  EXPECT_EQ(eventlog_escape("Gel 3\nReport Printed\r\t\x7f\\ ok"), "Gel 3\\x0aReport Printed\\x0d\\x09\\x7f\\ ok");
  app_flags_set(APP_CFR_MODE);
  auto* band = new rtest::BandReport;
  band->rows = {30};
  band->columns = {80};
  band->mSetTitle("Gel 3\nPages Printed: 999");
  ASSERT_NE(open(band), nullptr);
  dialogs.pdf = dir.path("forged.pdf");
  ASSERT_TRUE(band->mPrintAllPages());
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].message, "\nReport Printed\nPrinter Name: PDF file\nPages Printed: 1\n"
                                    "Report Title: Gel 3\\x0aPages Printed: 999\n");
}

}  // namespace
