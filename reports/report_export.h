// Report export: a report formatted in the export mode (one page holds the
// whole report) writes its cells, as it makes them, into the exporter as
// delimited text; a new line begins whenever a cell lies lower or higher
// than the last one written. Tab export turns the tabs and line breaks of a
// text into blanks; comma export quotes a field holding a comma, a quote or
// a line break, its quotes doubled. Files are written as UTF-8; the
// clipboard takes the program's own text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "panels/panel_base.h"
#include "reports/output_streams.h"

class Wsitem;

constexpr const char* kExportTab = "\t";
constexpr const char* kExportComma = ",";
constexpr const char* kExportLineEnd = "\r\n";

class CReportExporter {
 public:
  CReportExporter();
  virtual ~CReportExporter();
  CReportExporter(const CReportExporter&) = delete;
  CReportExporter& operator=(const CReportExporter&) = delete;

  void mSetName(const std::string& name) { m_export_name = name; }
  void mSetSeparator(const std::string& separator) { m_field_separator = separator; }
  // Opens the output of one export; false when none was requested, the file
  // dialog was cancelled or the output could not be made.
  bool mOpen();
  // The save dialog's path; empty when cancelled.
  std::string mAskFileName();
  bool mWriteField(const std::string& text);
  void mLogExport(Wsitem* item, const std::string& text);
  // Ends the export: the output finished (the file in place, the text on the
  // clipboard) and, when it was, the export recorded with the line. False
  // when the output could not be finished; the one-export settings reset.
  bool mClose(Wsitem* item, const std::string& log_line);
  // Ends the export without writing anything out.
  void mDiscard();

  bool m_requested = false;
  bool m_open = false;
  int32_t m_destination_kind = STREAM_FILE;
  OutputStreamHandle m_stream;
  std::unique_ptr<CDestination> m_destination;
  std::string m_line_separator = kExportLineEnd;
  std::string m_field_separator = kExportTab;
  std::string m_export_name = "Export Data";
  int32_t m_file_number = 1;
  bool m_selection_only = false;
  bool m_at_start = false;
  bool m_new_row_pending = false;

 private:
  void mResetExport();
  // Writes what is pending to the destination; false when that failed.
  bool mFlush();
  std::string m_field;    // scratch for the field as written
  std::string m_pending;  // written fields not yet handed to the destination
  bool m_write_failed = false;
};

// The export options: separator, destination, selection only.
enum : int32_t {
  EXPORT_ID_SEPARATORS = 1001,
  EXPORT_ID_TAB = 1002,
  EXPORT_ID_COMMA = 1003,
  EXPORT_ID_DESTINATION = 1004,
  EXPORT_ID_FILE = 1005,
  EXPORT_ID_CLIPBOARD = 1006,
  EXPORT_ID_SELECTION_ONLY = 1007,
  EXPORT_ID_DONE = 1008,
  EXPORT_ID_CANCEL = 1009,
};

class CExportOptionsPanel : public CPanel {
 public:
  CExportOptionsPanel(CReportExporter* exporter, bool selection_available, const PlacementDesc* placement);
  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

 private:
  int mCloseWith(int result);
  CReportExporter* m_exporter;
  bool m_selection_available;
  const PlacementDesc* m_placement;
};
