/*
 * Turns the cells of a spot-cut table into lines of delimited text and brings them to a file the
 * user chooses. The two commands at the end check their input and share one helper, which opens
 * the stream and passes it to cut_list_export_to_stream. There the table is walked gel by gel, a
 * CutListSource supplies the spot and gel names, and CutListWriter formats the fields while
 * remembering whether any write failed. Only when that memory is still good is the stream
 * finished; otherwise it is discarded.
 */
#include "excision/cut_list_export.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "detection/gel_spots.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "reports/output_streams.h"
#include "reports/print_request.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// The column order of the header and of every line.
constexpr const char* kCutListColumns[] = {"SSP", "Gel", "Quan.", "Qual.", "MTP", "Barcode",
                                           "Well#", "Run", "Status", "Cut Date", "Mr", "pI"};
// The cut date as day, month name and year.
constexpr unsigned kCutListDateLayout = TM_DATE_DMY_NAME;
constexpr std::size_t kCutListNumberBytes = 64;

// Searches the plates in order and returns the first with this number, or null. The pointer leads
// into the table's own plate list, so it must not be kept beyond a change to that list.
const CMicroTiterPlate* plate_of(const CSpotCutTable& table, uint16_t number) {
  for (const CMicroTiterPlate& p : table.mPlates())
    if (p.mGetPlateNumber() == number) return &p;
  return nullptr;
}

// Keeps the first eight characters of a delimiter and drops the rest.
std::string bounded(const std::string& text) { return text.substr(0, kCutListDelimiterMax); }

// Writes one line for a cell. The calls must stay in the order of kCutListColumns, and both
// branches of a choice must put exactly one field, or the values slip under the wrong headings.
void write_cell(CutListWriter& w, const CSpotCutTable& table, const CutListSpot& spot, const std::string& gel,
                const CSpotCutCell& cell) {
  char text[kCutListNumberBytes];
  w.mPutText(spot.ssp.c_str());
  w.mPutText(gel.c_str());
  w.mPutReal(cell.m_quantity);
  w.mPutInt(cell.m_quality);
  // A plate number the table has no plate for keeps its number; its name,
  // barcode and well stay empty.
  const CMicroTiterPlate* plate = plate_of(table, cell.m_mtp_number);
  w.mPutText(cut_list_plate_file_name(cell.m_mtp_number, plate ? plate->mGetName() : "").c_str());
  w.mPutText(plate ? plate->mGetBarcode() : "");
  w.mPutText(plate ? plate->mGetWellName(cell.m_well_number, 0).c_str() : "");
  w.mPutInt(cell.m_cutRunSerial);
  w.mPutText(spot_cut_status_text(cell.m_status, kSctAllBits).c_str());
  // A cut clock of 0 stands for a cell that was never cut.
  if (cell.m_cutClock) {
    std::snprintf(text, sizeof text, "%s", tm_format(cell.m_cutClock, kCutListDateLayout));
    w.mPutText(text);
  } else {
    w.mPutText(kCutListNoDate);
  }
  w.mPutReal(spot.mr);
  w.mPutReal(spot.pI);
  w.mEndLine();
}

// Columns form the outer loop, so all lines of one gel stand together and its name is looked up
// just once.
void write_list(CutListWriter& w, const CSpotCutTable& table, const CutListSource& source, uint16_t plate) {
  w.mPutHeader();
  for (uint32_t c = 0; c < table.mColumnCount(); ++c) {
    const std::string gel = source.mGelName(c);
    for (uint32_t r = 0; r < table.mRowCount(); ++r) {
      const CSpotCutCell& cell = table.mCell(r, c);
      // A cell is listed only if its status has at least one bit of the cut list mask and it has
      // been given a plate; plate number 0 means none.
      if (!(cell.m_status & kSctCutListMask) || cell.m_mtp_number == 0) continue;
      // Plate 0 switches this filter off and lists the cuts of every plate.
      if (plate && cell.m_mtp_number != plate) continue;
      write_cell(w, table, source.mSpot(table.m_rows[r].m_masterSpot), gel, cell);
    }
  }
}

}  // namespace

// ---- fields ----

std::string cut_list_field_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Works character by character: 5" gel, a tab and A become 5"" gel A. A carriage return followed
  // by a line feed gives two blanks, not one.
  for (char ch : text) {
    if (ch == '"')
      out += "\"\"";
    else if (ch == '\t' || ch == '\r' || ch == '\n')
      out += ' ';
    else
      out += ch;
  }
  return out;
}

std::string cut_list_plate_file_name(uint16_t plateNumber, const char* plateName) {
  return "(" + std::to_string(plateNumber) + ") " + (plateName ? plateName : "");
}

CutListWriter::CutListWriter(CDestination& out, const std::string& separator, const std::string& lineEnd)
    : m_out(out), m_separator(bounded(separator)), m_lineEnd(bounded(lineEnd)) {}

// Puts the separator before each field except the first of a line, so no line ends in a stray
// separator.
void CutListWriter::mPut(const std::string& field) {
  const std::string line = (m_lineStart ? std::string() : m_separator) + field;
  // The write stands before the && so that it is still tried after an earlier failure, while m_ok,
  // once false, stays false.
  m_ok = m_out.mWrite(line.c_str()) && m_ok;
  m_lineStart = false;
}

void CutListWriter::mPutText(const char* text) { mPut("\"" + cut_list_field_text(text ? text : "") + "\""); }

void CutListWriter::mPutInt(int value) { mPut(std::to_string(value)); }

// Four decimals and no quotes: 0.5 is written as 0.5000.
void CutListWriter::mPutReal(double value) {
  char text[kCutListNumberBytes];
  std::snprintf(text, sizeof text, "%.4f", value);
  mPut(text);
}

void CutListWriter::mEndLine() {
  m_ok = m_out.mWrite(m_lineEnd.c_str()) && m_ok;
  m_lineStart = true;
}

void CutListWriter::mPutHeader() {
  for (const char* h : kCutListColumns) mPutText(h);
  mEndLine();
}

// ---- the experiment's spots and gels ----

CutListSpot CutListExperimentSource::mSpot(int32_t masterSpot) const {
  CutListSpot s;
  const GelSpots* master = m_experiment.mGetGelSpots(0);
  // Without master spots the text stays empty and both numbers 0. An index outside the master's
  // spots, negative ones included, ends the same way.
  if (!master) return s;
  if (masterSpot >= 0 && masterSpot < master->totspots) {
    s.ssp = master->mGetSspText(masterSpot);
    s.mr = master->mGetSpotMr(masterSpot);
    s.pI = master->mGetSpotPi(masterSpot);
  }
  return s;
}

std::string CutListExperimentSource::mGelName(uint32_t column) const {
  if (column >= m_table.mColumnCount()) return kCutListUnknownGel;
  const CSpotCutGelColumn& col = m_table.m_cols[column];
  const int member = col.m_gelSpots ? m_experiment.mFindMemberBySpots(col.m_gelSpots) : -1;
  // Member 0 is the master and -1 marks a column with no gel spots; neither names a gel, so both
  // end as the unknown name.
  const Wsitem* item = member > 0 ? m_experiment.mGetMemberGimItem(member) : nullptr;
  return item ? item->mName() : kCutListUnknownGel;
}

// ---- the export ----

bool cut_list_export_to_stream(const CSpotCutTable& table, const CutListSource& source, uint16_t plate,
                               OutputStream* stream, const std::string& separator, const std::string& lineEnd,
                               Gvrwin* alertWindow) {
  // The handle holds the stream while writing may throw, and gives it up only after the try block,
  // when the code below decides between finishing and discarding it.
  OutputStreamHandle held(stream);
  if (!held) return false;
  bool written = false;
  try {
    // The destination and the writer live only inside the try block, so both are gone before the
    // stream is finished or discarded.
    CFileDest out(held.get());
    CutListWriter writer(out, separator, lineEnd);
    write_list(writer, table, source, plate);
    written = writer.mOk();
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kCutListFailedText, e.text(), alertWindow);
    return false;
  } catch (const std::exception&) {
    app_commands().mAlert(ALERT_ALERT, kCutListFailedText, "", alertWindow);
    return false;
  }
  // A failed write or commit: the stream's alert names the file, whose old
  // contents stay.
  OutputStream* s = held.release();
  if (!written) {
    // The path is copied first because the alert is shown after the discard, when the stream may
    // no longer be read.
    const std::string path = s->path;
    stream_discard(s);
    app_commands().mAlert(ALERT_ALERT, kCutListFailedText, path.c_str(), alertWindow);
    return false;
  }
  if (!stream_finish(s, true)) {
    stream_discard(s);
    return false;
  }
  stream_free(s, false);
  app_commands().mAlert(ALERT_MESSAGE, kCutListCompletedText, "", alertWindow);
  return true;
}

namespace {

// The shared part of both commands. It returns silently if the experiment, the default name, the
// master member or its spots are absent, before any file choice is shown.
void export_with_name(const CSpotCutTable& table, const MatchSet* experiment, uint16_t plate,
                      const std::string& defaultName, const PlacementDesc* placement) {
  if (!experiment || defaultName.empty() || !experiment->mGetMember(0) || !experiment->mGetGelSpots(0)) return;
  PrintRequestHandle request(printRequestNew());
  if (!request) return;
  request->format = PRINT_FORMAT_SPREADSHEET;
  request->destination = PRINT_DEST_FILE;
  request->allowed = PRINT_ALLOW_FILE;
  request->separator_choice = PRINT_SEPARATOR_TABS;
  printRequestFinish(request.get());
  request->file_name = defaultName;
  Gvrwin* window = placement ? placement->window : nullptr;
  OutputStream* stream = printRequestOpenStream(request.get(), kCutListTitle, placement);
  // The file choice cancelled: nothing written, nothing shown.
  if (!stream) return;
  const CutListExperimentSource source(*experiment, table);
  // Separator and line end are read from the request only now, after the user's choice. The stream
  // belongs to the called function from here on, whatever it returns.
  cut_list_export_to_stream(table, source, plate, stream, request->separator, request->line_end, window);
}

}  // namespace

void spot_cut_export_text(const CSpotCutTable& table, const MatchSet* experiment, const char* defaultName,
                          const PlacementDesc* placement) {
  export_with_name(table, experiment, 0, defaultName ? defaultName : "", placement);
}

void spot_cut_export_plate_text(const CSpotCutTable& table, const MatchSet* experiment, uint16_t plate,
                                const PlacementDesc* placement) {
  // Plate 0 is turned away here because write_list would take it as the whole table.
  const CMicroTiterPlate* p = plate ? plate_of(table, plate) : nullptr;
  if (!p) return;
  export_with_name(table, experiment, plate, cut_list_plate_file_name(plate, p->mGetName()), placement);
}
