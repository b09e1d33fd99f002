// "Import Annotations..." (1579): a modeless panel that reads a delimited
// text file (comma or tab) whose first column holds SSP numbers in their
// four-digit form and whose other columns the user relates to annotation
// categories: every related field of a line becomes, or after a question
// replaces, the entry of that spot in that category.
//
// Lines are read whole, however long. Fields keep their positions: an
// empty field is a column that holds nothing, so "12,,abc" gives abc to the
// third column. Leading spaces of a field are dropped, trailing ones kept.
// An SSP field outside 0 to 9999 addresses no spot; a line whose SSP field
// reads as 0 would file its entries under the key 0, which stands for every
// spot without a number: such lines are refused and named.
//
// A file written by "Export Annotations..." (category, SSP, the text in
// double quotes, tab-delimited, no header) is recognised from its first
// line and imported as it was written, whatever the delimiter and header
// options say: each row's entry goes into the category of its name, made
// when the experiment has none, at the spot of its SSP in either written
// form (2305 or 23105). A text holding line breaks spans lines up to its
// closing quote.
//
// The relations, the delimiter and the two options go to and come from a
// small settings file ("1.0", the delimiter, "1"/"0" twice, CR LF, then one
// line "<position>,<category>" or "<position>,-" for each position 1 to
// 255), written beside the old one and put in place when complete.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class CMultiSelectList;
class CSpotAnnotCategory;
class CSpotAnnotStore;
class GelSpots;
class MatchSet;
class Wsitem;
struct CommandRecord;

constexpr int32_t kAnnotImportCommand = 1579;
constexpr int kAimHelpTopic = 50604;
// Positions a line's fields can carry entries from; position 0 is the SSP.
constexpr int kAimColumns = 256;
constexpr char kAimComma = ',';
constexpr char kAimTab = '\t';
// The largest four-digit SSP field.
constexpr int32_t kAimMaxSspField = 9999;
// What annot_import_spot_field answers for a field that addresses no spot.
constexpr int32_t kAimNoSpot = -1;

enum : int32_t {
  AIM_FRAME_RELATE = 101,
  AIM_FRAME_CATEGORY = 102,
  AIM_FILE_LABEL = 103,
  AIM_FILE = 104,
  AIM_FILE_PICK = 105,
  AIM_HEADER_LABEL = 106,
  AIM_HEADER = 107,
  AIM_FIRST_LABEL = 108,
  AIM_FIRST = 109,
  AIM_HAS_HEADER = 110,
  AIM_CONFIRM = 111,
  AIM_DELIMITER_FRAME = 112,
  AIM_COMMA = 113,
  AIM_TAB = 114,
  AIM_RELATE_TITLE = 115,
  AIM_LIST_FRAME = 116,
  AIM_CATEGORY_TITLE = 117,
  AIM_CATEGORY = 118,
  AIM_CATEGORY_PICK = 119,
  AIM_ADD = 500,
  AIM_STANDARD = 503,
  AIM_SHOW_DESC = 504,
  AIM_LOAD = 505,
  AIM_SAVE = 506,
  AIM_IMPORT = 507,
  AIM_CANCEL = 508,
  AIM_HELP = 509,
  AIM_LIST_FIRST = 2000,
};

inline constexpr const char* kAimCannotOpen = "Unable to open file";
inline constexpr const char* kAimStartFailed = "Unable to import annotations.";
inline constexpr const char* kAimNoMaster = "There is no master for this Experiment.";
inline constexpr const char* kAimConfirmTitle = "Confirm Overwrite";
inline constexpr const char* kAimCountText = "%d annotations were added or changed";
inline constexpr const char* kAimNoKey = "Spots without an SSP number cannot carry annotations; these lines were not imported:";
inline constexpr const char* kAimCannotSave = "Unable to save the import settings.";
inline constexpr const char* kAimSettingsName = "annotSettings.txt";
inline constexpr const char* kAimSettingsVersion = "1.0";
inline constexpr const char* kAimClear = "<clear>";

// The fields of a line at their positions (at most kAimColumns); the line
// end is not part of the last. Empty when the line holds no text at all.
std::vector<std::string> annot_import_split(const std::string& line, char delimiter);
// The SSP number a first field addresses: its leading digits in the
// four-digit form, expanded; 0 when it does not start with a digit;
// kAimNoSpot for a number beyond kAimMaxSspField.
int32_t annot_import_spot_field(const std::string& field);
// Reads one whole line without its LF; false at the end of the file.
bool annot_read_line(std::FILE* file, std::string* line);

// A row of an exported file: category, the SSP as written, the text.
struct AnnotExportedRow {
  std::string category;
  std::string spot;
  std::string text;
};
enum class AnnotRowRead {
  kNotARow,
  // A row whose text has not reached its closing quote yet: the next line
  // belongs to it.
  kOpen,
  kRow,
};
// Reads the text of one exported row (its lines joined by LF, the last
// without its line end). A row's category is not a number, its SSP field is
// four or five digits with an optional "R", its text stands in double
// quotes after the second tab.
AnnotRowRead annot_import_exported_row(const std::string& text, AnnotExportedRow* row);

// What a settings file holds.
struct AnnotImportSettings {
  char delimiter = kAimComma;
  bool header = true;
  bool confirm = true;
  // The category name of each position; empty for none. Position 0 unused.
  std::array<std::string, kAimColumns> names;
};
std::string annot_import_settings_text(const AnnotImportSettings& settings);
// Reads the text of a settings file into the settings: lines that are not
// there keep the names given.
void annot_import_parse_settings(const std::string& text, AnnotImportSettings* settings);

class CImportAnnotations : public CPanel {
 public:
  // CTLException kAimNoMaster without master spots, "HA" without an
  // experiment, spots, store or item.
  explicit CImportAnnotations(MatchSet* experiment);
  ~CImportAnnotations() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The file chooser, then mOpenPath.
  void mOpenFile(const PlacementDesc* placement);
  // Opens the file to import in place of the one before; false (with the
  // alert) when it cannot be read.
  bool mOpenPath(const std::string& path, const PlacementDesc* placement);
  void mReadFileStart(bool resetRelations);
  void mBuildColumnList();
  void mSelectColumn(int row);
  void mChooseColumnCategory(const PlacementDesc* placement);
  // Relates the selected column to the first category of the name (any
  // case).
  void mRelateColumnToCategory(const char* name);
  // Relates a position (1 to kAimColumns - 1) to a category, or to none.
  void mRelate(int position, CSpotAnnotCategory* category);
  CSpotAnnotCategory* mRelation(int position) const;
  bool mConfirmOverwrite(const std::string& spot, const char* oldText, const std::string& newText,
                         const PlacementDesc* placement);
  // Imports the whole file; the count of entries made or replaced, -1
  // without a file.
  int mImport(const PlacementDesc* placement);
  void mSaveSettings(const PlacementDesc* placement);
  void mLoadSettings(const PlacementDesc* placement);
  // What those two do once a path is known; saving answers false (with the
  // alert naming the file) when the file could not be written.
  bool mSaveSettingsTo(const std::string& path, const PlacementDesc* placement);
  void mLoadSettingsFrom(const std::string& path);

  void mSetDelimiter(char delimiter);
  void mSetFirstLineIsHeader(bool on);
  void mSetConfirmOverwrites(bool on) { m_confirm = on; }
  const std::vector<std::string>& mColumnNames() const { return m_columnNames; }
  const char* mHeaderLine() const { return m_headerLine; }
  const char* mFirstDataLine() const { return m_firstLine; }
  const char* mCategoryField() const { return m_categoryField; }
  char mDelimiter() const { return m_delimiter; }
  bool mFirstLineIsHeader() const { return m_header; }
  // Whether the open file was written by the export.
  bool mIsExportedFile() const { return m_exported; }
  bool mConfirmOverwrites() const { return m_confirm; }
  CMultiSelectList* mColumnList() const { return m_list.get(); }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  bool mRelatable(int position) const { return !m_exported && position >= 1 && position < kAimColumns; }
  // The exported file's rows into the categories they name.
  int mImportExportedRows(const PlacementDesc* placement);
  void mShowSelectedColumnCategory();
  std::string mCategoryText(const CSpotAnnotCategory& category) const;
  void mClearRelations();

  MatchSet* m_experiment;
  Wsitem* m_experimentItem = nullptr;
  CSpotAnnotStore* m_store = nullptr;
  GelSpots* m_master = nullptr;
  bool m_standardSet = false;
  bool m_showDescription = false;
  bool m_header = true;
  bool m_confirm = true;
  char m_delimiter = kAimComma;
  std::unique_ptr<std::FILE, FileCloser> m_file;
  std::string m_path;
  bool m_exported = false;
  std::vector<std::string> m_columnNames;
  std::unique_ptr<CMultiSelectList> m_list;
  int m_selectedColumn = -1;
  char m_fileField[261] = {};
  char m_headerLine[256] = {};
  char m_firstLine[256] = {};
  char m_categoryField[256] = {};
  // A relation names its category; the store re-sorting its list leaves it.
  std::array<CSpotAnnotCategory*, kAimColumns> m_relations{};
};

int annot_import_command(CommandRecord* record);
