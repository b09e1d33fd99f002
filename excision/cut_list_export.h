// The cut list of a spot-cut table as delimited text: one line per cut that
// has a plate, with its spot, gel, quantity, plate, well, run, status and
// date, for the whole table or for one plate. Text fields are quoted, their
// own quotes doubled and their tabs and line breaks turned into blanks, so
// that every line has the twelve fields a spreadsheet expects. The file is
// written through a temporary that replaces the old one only when every
// write and the commit succeeded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class CDestination;
class CSpotCutTable;
class Gvrwin;
class MatchSet;
struct OutputStream;
struct PlacementDesc;

constexpr const char* kCutListTitle = "Export Cut List";
constexpr const char* kCutListCompletedText = "Export completed.";
constexpr const char* kCutListFailedText = "Unable to export.";
// The gel of a column without a gel image.
constexpr const char* kCutListUnknownGel = "<unknown>";
// The date of a cell never cut.
constexpr const char* kCutListNoDate = "--";
// The longest separator and line terminator taken from an export request.
constexpr std::size_t kCutListDelimiterMax = 8;

// What the list shows of a master spot, and the name of a column's gel.
struct CutListSpot {
  std::string ssp;
  float mr = 0, pI = 0;
};
class CutListSource {
 public:
  virtual ~CutListSource() = default;
  virtual CutListSpot mSpot(int32_t masterSpot) const = 0;
  virtual std::string mGelName(uint32_t column) const = 0;
};
// The experiment's: the master gel's spots (Mr and pI only for an index
// within them) and the gel image item of each linked column.
class CutListExperimentSource : public CutListSource {
 public:
  CutListExperimentSource(const MatchSet& experiment, const CSpotCutTable& table)
      : m_experiment(experiment), m_table(table) {}
  CutListSpot mSpot(int32_t masterSpot) const override;
  std::string mGelName(uint32_t column) const override;

 private:
  const MatchSet& m_experiment;
  const CSpotCutTable& m_table;
};

// The writer of one export: fields separated and lines ended as the export
// request says.
class CutListWriter {
 public:
  CutListWriter(CDestination& out, const std::string& separator, const std::string& lineEnd);
  // Quoted; a null text is empty.
  void mPutText(const char* text);
  void mPutInt(int value);
  void mPutReal(double value);
  void mEndLine();
  void mPutHeader();
  // Every write so far reached the destination.
  bool mOk() const { return m_ok; }

 private:
  void mPut(const std::string& field);

  CDestination& m_out;
  std::string m_separator, m_lineEnd;
  bool m_lineStart = true;
  bool m_ok = true;
};

// A text field's contents: quotes doubled, tabs, carriage returns and line
// feeds made blanks.
std::string cut_list_field_text(const std::string& text);
// "(2) A": the plate's default file name.
std::string cut_list_plate_file_name(uint16_t plateNumber, const char* plateName);

// Writes the list of every cut with a plate (plate 0) or of one plate into
// the stream and finishes it: true, and "Export completed." shown, when all
// of it reached the file; otherwise "Unable to export." (or the stream's own
// alert naming the file) and the old file stays. The stream is taken over.
bool cut_list_export_to_stream(const CSpotCutTable& table, const CutListSource& source, uint16_t plate,
                               OutputStream* stream, const std::string& separator, const std::string& lineEnd,
                               Gvrwin* alertWindow);

// The commands: the export request titled "Export Cut List" proposes the
// default name (for a plate "(n) name"); a cancelled choice writes and shows
// nothing. Nothing happens without an experiment, a name, the master member
// or its gel spots, or (for a plate) a plate of that number in the table.
void spot_cut_export_text(const CSpotCutTable& table, const MatchSet* experiment, const char* defaultName,
                          const PlacementDesc* placement);
void spot_cut_export_plate_text(const CSpotCutTable& table, const MatchSet* experiment, uint16_t plate,
                                const PlacementDesc* placement);
