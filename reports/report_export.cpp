/*
 * Collects the fields of one export as delimited text and sends them to a file or the clipboard.
 * The options panel writes the choices and m_requested into the exporter; mOpen then makes the
 * stream and the destination over it, mWriteField gathers fields in m_pending, and mClose flushes,
 * finishes and logs. mDiscard drops the export instead. The caller sets m_new_row_pending before
 * the field that begins a row. Ending an export resets its settings, but the separator, name and
 * file number carry over.
 */
#include "reports/report_export.h"

#include "foundation/text_encoding.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "reports/event_log.h"
#include "reports/print_dialogs.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"

namespace {

constexpr const char* kSaveTitle = "Saving Export File";
constexpr int kRadioSeparators = 2;
constexpr int kRadioDestination = 3;
constexpr int kButtonSizeGroup = 4;
constexpr int kButtonMargin = 15;

struct ExportFileType {
  const char* name;
  const char* extension;
};
constexpr ExportFileType kExportFileTypes[] = {{"Spreadsheet File", ".xls"}, {"Text File", ".txt"}};

// Bytes of fields collected before they go to the destination.
constexpr size_t kExportRun = 65536;

bool needs_quotes(const std::string& text) { return text.find_first_of(",\"\r\n") != std::string::npos; }

}  // namespace

CReportExporter::CReportExporter() = default;

CReportExporter::~CReportExporter() { mDiscard(); }

void CReportExporter::mResetExport() {
  m_pending.clear();
  m_write_failed = false;
  m_requested = false;
  m_open = false;
  m_destination_kind = STREAM_FILE;
  m_selection_only = false;
  m_at_start = false;
  m_new_row_pending = false;
}

// The number rises at each call, cancelled or not: with the default name the first suggestion is
// "Export Data (1)", the next "Export Data (2)".
std::string CReportExporter::mAskFileName() {
  std::string name = m_export_name + " (" + std::to_string(m_file_number) + ")";
  ++m_file_number;
  plat::SaveFileRequest request;
  request.title = kSaveTitle;
  request.fileName = name;
  for (const ExportFileType& t : kExportFileTypes)
    request.filters.push_back({std::string(t.name) + " (*" + t.extension + ")", std::string("*") + t.extension});
  plat::DialogAnswer answer = plat::dialogs().saveFile(request);
  if (!answer.ok || answer.names.empty() || answer.names[0].empty()) return {};
  std::string file = answer.names[0];
  // A name typed without an extension takes the chosen type's.
  const std::string base = file.substr(file.find_last_of('/') + 1);
  // Only the part after the last slash counts, so a dot in a folder name does not pass for an
  // extension: "report" with the second type becomes "report.txt", while "report.v2" stays.
  if (base.find('.') == std::string::npos) {
    const int chosen = answer.filterIndex >= 0 && answer.filterIndex < int(std::size(kExportFileTypes))
                           ? answer.filterIndex
                           : 0;
    file += kExportFileTypes[chosen].extension;
  }
  if (answer.directory.empty()) return file;
  return answer.directory.back() == '/' ? answer.directory + file : answer.directory + "/" + file;
}

bool CReportExporter::mOpen() {
  if (!m_requested) return m_open;
  m_new_row_pending = false;
  m_at_start = true;
  if (m_destination_kind == STREAM_CLIPBOARD) {
    m_stream.reset(dst_open(STREAM_CLIPBOARD, nullptr, nullptr, nullptr));
    if (m_stream) m_destination = std::make_unique<CClipboardDest>(m_stream.get());
  } else {
    std::string path = mAskFileName();
    if (!path.empty()) m_stream.reset(dst_open(STREAM_FILE, path.c_str(), nullptr, nullptr));
    // The destination is built on the stream's raw pointer, so wherever both are released the
    // destination goes first.
    if (m_stream && m_stream->file) m_destination = std::make_unique<CFileDest>(m_stream.get());
  }
  if (m_destination) {
    m_open = true;
    return true;
  }
  // This also clears m_requested, so a cancelled dialog is not shown again by the next mOpen.
  mDiscard();
  return false;
}

bool CReportExporter::mWriteField(const std::string& text) {
  if (!m_open || !m_destination) return false;
  // The separator goes before a field, not after it, so no row ends with one: in a tab export a,
  // b, then c with m_new_row_pending set give a, tab, b, line end, c.
  if (!m_at_start) m_pending += m_new_row_pending ? m_line_separator : m_field_separator;
  const std::string* field = &text;
  // Quotes are doubled inside the added pair: 5" pipe, red is written as "5"" pipe, red". A
  // separator other than comma and tab leaves the text as it is.
  if (m_field_separator == kExportComma && needs_quotes(text)) {
    m_field = "\"";
    for (char c : text) {
      if (c == '"') m_field += '"';
      m_field += c;
    }
    m_field += '"';
    field = &m_field;
  } else if (m_field_separator == kExportTab && text.find_first_of("\t\r\n") != std::string::npos) {
    m_field = text;
    for (char& c : m_field)
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    field = &m_field;
  }
  m_at_start = false;
  m_new_row_pending = false;
  // Files are UTF-8; the clipboard takes the program's own text.
  if (m_destination_kind == STREAM_CLIPBOARD) m_pending += *field;
  else m_pending += cp1252_to_utf8(*field);
  // Fields go to the destination in runs: one write a field costs more than
  // the field.
  return m_pending.size() < kExportRun || mFlush();
}

bool CReportExporter::mFlush() {
  // The run is dropped even when writing it fails, and the failure stays on record until
  // mResetExport, so later flushes answer false too.
  if (!m_pending.empty() && m_destination && !m_destination->mWriteBytes(m_pending.data(), m_pending.size()))
    m_write_failed = true;
  m_pending.clear();
  return !m_write_failed;
}

void CReportExporter::mLogExport(Wsitem* item, const std::string& text) {
  logExportSummary(item, m_stream.get(), text, "", "");
}

bool CReportExporter::mClose(Wsitem* item, const std::string& log_line) {
  bool ok = true;
  // The flush needs the destination and mLogExport is handed the stream, so the destination goes
  // after the flush and the stream last. Without an open export the settings are still reset and
  // the answer is true.
  if (m_open) {
    mFlush();
    m_destination.reset();
    ok = stream_finish(m_stream.get(), true);
    // Only an export that reached its file or the clipboard is recorded.
    if (ok) mLogExport(item, log_line);
    // release gives up the handle's ownership, so m_stream cannot free the stream a second time.
    stream_free(m_stream.release(), true);
  }
  mResetExport();
  return ok;
}

// Fields still in m_pending are dropped unwritten. The destructor comes here too, so an export
// left without mClose loses them.
void CReportExporter::mDiscard() {
  m_destination.reset();
  m_stream.reset();
  mResetExport();
}

// ---- the options panel ----

CExportOptionsPanel::CExportOptionsPanel(CReportExporter* exporter, bool selection_available,
                                         const PlacementDesc* placement)
    : m_exporter(exporter), m_selection_available(selection_available), m_placement(placement) {}

void CExportOptionsPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder separators = b.mAddTitledFrame(EXPORT_ID_SEPARATORS, ROW_NEW, "Field Separators", TITLED_FRAME_ETCHED);
  separators.mAddRadioButton(EXPORT_ID_TAB, ROW_NEW, "Tab Delimited", kRadioSeparators, 0);
  separators.mAddRadioButton(EXPORT_ID_COMMA, ROW_NEW, "Comma Delimited", kRadioSeparators, 0);
  PanelBuilder destination = b.mAddTitledFrame(EXPORT_ID_DESTINATION, ROW_NEW, "Export Destination", TITLED_FRAME_ETCHED);
  destination.mAddRadioButton(EXPORT_ID_FILE, ROW_NEW, "File", kRadioDestination, 0);
  destination.mAddRadioButton(EXPORT_ID_CLIPBOARD, ROW_NEW, "Clipboard", kRadioDestination, 0);
  b.mAddCheckBox(EXPORT_ID_SELECTION_ONLY, ROW_NEW, "Export Selection Only", 0);
  pel* done = b.mAddButton(EXPORT_ID_DONE, ROW_NEW, "Done", kButtonSizeGroup);
  pel* cancel = b.mAddButton(EXPORT_ID_CANCEL, ROW_SAME, "Cancel", kButtonSizeGroup);
  for (pel* e : {done, cancel}) e->margin[2] = kButtonMargin;
  mSetDefaultControl(EXPORT_ID_DONE);
  mSetCancelControl(EXPORT_ID_CANCEL);
}

void CExportOptionsPanel::mAfterBuild() {
  if (m_placement) mSetPlacement(m_placement);
  mSetTitle("Export Options");
  mEnableControl(EXPORT_ID_SELECTION_ONLY, m_selection_available);
}

// A modal panel is ended through the returned code; otherwise the panel deletes itself here, so a
// caller must return the answer at once and touch no member.
int CExportOptionsPanel::mCloseWith(int result) {
  mSetModalResult(result);
  if (pnl* p = mGetRecord()) p->state |= PNL_CLOSING;
  if (mRunningModally()) return PANEL_END_MODAL;
  delete this;
  return PANEL_STOP;
}

// Choices stay in the controls until Done; Cancel withdraws the request and leaves the exporter's
// other settings alone.
int CExportOptionsPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  report_select_clicked_radio(this, event);
  if (event.ident == EXPORT_ID_DONE) {
    if (m_exporter) {
      // With neither button checked the earlier separator stays.
      if (mIsChecked(EXPORT_ID_TAB)) m_exporter->m_field_separator = kExportTab;
      else if (mIsChecked(EXPORT_ID_COMMA)) m_exporter->m_field_separator = kExportComma;
      if (mIsChecked(EXPORT_ID_FILE)) m_exporter->m_destination_kind = STREAM_FILE;
      else if (mIsChecked(EXPORT_ID_CLIPBOARD)) m_exporter->m_destination_kind = STREAM_CLIPBOARD;
      m_exporter->m_selection_only = mIsChecked(EXPORT_ID_SELECTION_ONLY);
      m_exporter->m_requested = true;
    }
    return mCloseWith(0);
  }
  if (event.ident == EXPORT_ID_CANCEL) {
    if (m_exporter) m_exporter->m_requested = false;
    return mCloseWith(-1);
  }
  return PANEL_GO_ON;
}
