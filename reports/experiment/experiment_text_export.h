// The experiment's spot data as delimited text: "Basic Export Experiment..."
// (6021) writes one kind of spot value as a matrix of master spots by member
// gels; "Export (Text) Experiment..." (6022) opens the export panel, which
// writes one line per master spot and member gel or replicate group.
//
// The writers below work on an experiment and a destination alone, so that
// the commands, the panel and the tests share them. Text cells are quoted;
// a double quote inside is doubled and a line break becomes a blank, so
// that any name reads back as one field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "reports/print_request.h"

class CDestination;
class GelSpots;
class MatchSet;
struct CommandRecord;
struct MatchSetSpotList;
struct OutputStream;

// Function codes of the two commands.
constexpr int kCmdBasicExport = 6021;
constexpr int kCmdExportText = 6022;
// The output format both exports ask for: a spreadsheet (5).
constexpr int kExportSpreadsheetFormat = 5;
// Help topics of the dialog and of the panel.
constexpr int kBasicExportHelpTopic = 64019;
constexpr int kExportMsetHelpTopic = 64002;
// Master spots the user chose an analysis set for carry this mark.
constexpr uint32_t kExportScratchMark = 0x100000;

// ---- which master spots ----
enum : int {
  EXPORT_SPOTS_ALL = 0,      // the valid master spots
  EXPORT_SPOTS_MATCHED = 1,  // matched to a valid spot in every member
  EXPORT_SPOTS_IN_SET = 2,   // carrying the scratch mark of the chosen set
};
// The master spots of the choice, or null when no list can be made (no
// master spots, or a member without gel spots or master match list).
std::unique_ptr<MatchSetSpotList> export_list_spots(MatchSet& experiment, int choice);
// Clears the scratch mark on every master spot and sets it on those of
// analysis set `set` (an index of the experiment's sets); false when there
// is no such set.
bool export_flag_analysis_set(MatchSet& experiment, int set);
// Sorts by ascending SSP or DSN number.
void export_sort_by_ssp(MatchSetSpotList& list);
void export_sort_by_dsn(MatchSetSpotList& list);

// ---- the basic export ----
enum : int {
  BASIC_DATA_X_COORD = 0,
  BASIC_DATA_Y_COORD = 1,
  BASIC_DATA_X_SIGMA = 2,
  BASIC_DATA_Y_SIGMA = 3,
  BASIC_DATA_PEAK = 4,
  BASIC_DATA_QUANTITY = 5,
  BASIC_DATA_QUALITY = 6,
};
// Saturated and unmatched rules; unset acts as the fixed text.
enum : int {
  BASIC_RULE_UNSET = -1,
  BASIC_RULE_ESTIMATE = 0,  // saturated: the computed quantity; unmatched: the minimum spot
  BASIC_RULE_FIXED = 1,     // "-3.0" or "-1.0"
  BASIC_RULE_SPECIFIED = 2, // the text as typed
};
constexpr const char* kBasicSaturatedText = "-3.0";
constexpr const char* kBasicUnmatchedText = "-1.0";
// The rule texts hold this many characters at most.
constexpr std::size_t kBasicRuleTextChars = 7;

struct BasicExportOptions {
  MatchSet* experiment = nullptr;
  int data = BASIC_DATA_QUANTITY;
  int spots = EXPORT_SPOTS_ALL;
  std::unique_ptr<MatchSetSpotList> list;
  int saturatedRule = BASIC_RULE_UNSET;
  std::string saturatedText = kBasicSaturatedText;
  int unmatchedRule = BASIC_RULE_UNSET;
  std::string unmatchedText = kBasicUnmatchedText;
  int analysisSet = -1;
  std::string setName;
  std::string separator = "\t";
  std::string lineEnd = "\r\n";
};

// The two header lines and one row per listed spot (sorted by SSP first);
// false when a write failed.
bool basic_export_write(BasicExportOptions& options, CDestination& out);

// ---- the export panel's writing ----
enum : int { EXPORT_BY_GEL = 0, EXPORT_BY_GROUP = 1 };
enum : int { EXPORT_SORT_SSP = 0, EXPORT_SORT_DSN = 1, EXPORT_SORT_GEL_OR_GROUP = 2 };
enum : int { EXPORT_RULE_ESTIMATE = 0, EXPORT_RULE_FIXED = 1, EXPORT_RULE_OTHER = 2 };
enum : int { EXPORT_COLUMNS_NONE = 0, EXPORT_COLUMNS_ALL = 1, EXPORT_COLUMNS_SPECIFIED = 2 };
constexpr float kExportSaturatedValue = -3.0f;
constexpr float kExportUnmatchedValue = -1.0f;

// The choices of the export panel, as it starts.
struct ExportMsetChoices {
  int data = EXPORT_BY_GEL;
  // By gel.
  bool centre = true, size = true, peak = true, quantity = true, normQuantity = true, quality = true;
  int saturatedRule = EXPORT_RULE_ESTIMATE;
  float saturatedValue = kExportSaturatedValue;
  int unmatchedRule = EXPORT_RULE_ESTIMATE;
  float unmatchedValue = kExportUnmatchedValue;
  // By group.
  bool masterPosition = true, masterSize = true, avgQuantity = true, avgNormQuantity = true, cv = true,
       normCv = true, memberCount = true, ssp = true;
  // Key columns.
  bool dsn = false, groupId = false, mrPi = true;
  int annotations = EXPORT_COLUMNS_NONE;
  int setColumns = EXPORT_COLUMNS_NONE;
  int spots = EXPORT_SPOTS_ALL;
  int spotSet = -1;    // the set chosen for the spot list
  int columnSet = -1;  // the set chosen for the set column
  bool headers = true;
  int sort = EXPORT_SORT_SSP;
  bool commas = false;
  bool clipboard = false;
};

// Whether any master spot has an Mr or pI value.
bool export_has_mr_pi(const MatchSet& experiment);
// Switches off what the experiment cannot give: normalised quantities,
// groups, Mr and pI, DSN numbers.
void export_fit_choices(MatchSet& experiment, ExportMsetChoices& choices);

// Writes the header line (when chosen) and the lines of every listed spot
// in the chosen order. Throws CTLException ("Level-1 only") for the gel or
// group sort of a higher-level experiment; false when a write failed.
bool export_mset_write(MatchSet& experiment, const ExportMsetChoices& choices, MatchSetSpotList& list,
                       CDestination& out, const std::string& separator, const std::string& lineEnd);

// Writes "%.4f" of the value into out (room for 48 characters) without the
// terminator; the count written.
std::size_t export_format_real(char* out, float value);

// 100 x standard deviation / mean of the values (0 when the mean is not
// above 0 or there are too few values): the deviations are taken from the
// mean in a second pass, so close large values keep their spread. With
// unbiased the divisor is n - 1, else n.
double coeff_of_variation(const double* values, std::size_t count, bool unbiased);

// Runs one export of the panel's choices into the stream (which it frees):
// the text is written, the stream finished, and only then is the export
// recorded and "Export completed." shown. A failure leaves the old file,
// names it in an alert and records nothing. True when it completed.
// Without a list, the list of the choices' spots is made.
bool export_mset_to_stream(MatchSet& experiment, const ExportMsetChoices& choices, OutputStream* stream,
                           MatchSetSpotList* list = nullptr);

// The basic export's own controls in the output dialog.
enum : int32_t {
  BASIC_ID_DATA_FRAME = 300,
  BASIC_ID_DATA_FIRST = 301,  // "x coord" .. "spot quality": 301 .. 307
  BASIC_ID_SPOTS_FRAME = 310,
  BASIC_ID_SPOTS_ALL = 311,
  BASIC_ID_SPOTS_MATCHED = 312,
  BASIC_ID_SPOTS_IN_SET = 313,
  BASIC_ID_SET_NAME = 314,
  BASIC_ID_COUNT_FRAME = 320,
  BASIC_ID_COUNT = 321,
  BASIC_ID_SATURATED_FRAME = 330,
  BASIC_ID_SATURATED_ESTIMATE = 331,
  BASIC_ID_SATURATED_FIXED = 332,
  BASIC_ID_SATURATED_SPECIFY = 333,
  BASIC_ID_SATURATED_TEXT = 334,
  BASIC_ID_UNMATCHED_FRAME = 340,
  BASIC_ID_UNMATCHED_MINIMUM = 341,
  BASIC_ID_UNMATCHED_FIXED = 342,
  BASIC_ID_UNMATCHED_SPECIFY = 343,
  BASIC_ID_UNMATCHED_TEXT = 344,
};
enum : int32_t { BASIC_RADIO_DATA = 31, BASIC_RADIO_SPOTS = 32, BASIC_RADIO_SATURATED = 33, BASIC_RADIO_UNMATCHED = 34 };
constexpr int kBasicNameSize = 25;

// What those controls show and edit: the option record and the texts of
// the rule fields, the set name and the spot count. The extra builds the
// controls into the dialog; the callback answers its stages.
struct BasicExportDialog {
  explicit BasicExportDialog(BasicExportOptions& options);
  BasicExportDialog(const BasicExportDialog&) = delete;
  BasicExportDialog& operator=(const BasicExportDialog&) = delete;
  static void mCallback(int stage, CPanel* dialog, const ControlEvent* event, void* data);
  void mBuild(PanelBuilder& root);

  BasicExportOptions* options;
  PrintRequestExtra extra;
  char count[8] = {};
  char saturated[kBasicRuleTextChars + 1] = {};
  char unmatched[kBasicRuleTextChars + 1] = {};
  char setName[kBasicNameSize] = {};
};

// Writes the basic export into the stream (which it frees): a file or
// clipboard stream only. As export_mset_to_stream, the export is recorded
// and "Export completed." shown only once the text reached its place.
bool basic_export_to_stream(BasicExportOptions& options, OutputStream* stream);

// The controls of the export panel.
enum : int32_t {
  EXPM_ID_DATA_FRAME = 100,
  EXPM_ID_BY_GEL = 101,
  EXPM_ID_BY_GROUP = 102,
  EXPM_ID_CENTRE = 110,
  EXPM_ID_QUANTITY = 111,
  EXPM_ID_QUALITY = 112,
  EXPM_ID_SIZE = 113,
  EXPM_ID_NORM_QUANTITY = 114,
  EXPM_ID_PEAK = 115,
  EXPM_ID_SATURATED_LABEL = 120,
  EXPM_ID_SATURATED_ESTIMATE = 121,
  EXPM_ID_SATURATED_FIXED = 122,
  EXPM_ID_SATURATED_OTHER = 123,
  EXPM_ID_SATURATED_VALUE = 124,
  EXPM_ID_UNMATCHED_LABEL = 125,
  EXPM_ID_UNMATCHED_ESTIMATE = 126,
  EXPM_ID_UNMATCHED_FIXED = 127,
  EXPM_ID_UNMATCHED_OTHER = 128,
  EXPM_ID_UNMATCHED_VALUE = 129,
  EXPM_ID_MASTER_POSITION = 130,
  EXPM_ID_AVG_QUANTITY = 131,
  EXPM_ID_CV = 132,
  EXPM_ID_MASTER_SIZE = 133,
  EXPM_ID_AVG_NORM_QUANTITY = 134,
  EXPM_ID_NORM_CV = 135,
  EXPM_ID_MEMBER_COUNT = 136,
  EXPM_ID_SSP = 140,
  EXPM_ID_DSN = 141,
  EXPM_ID_GROUP_ID = 142,
  EXPM_ID_MR_PI = 143,
  EXPM_ID_ANNOT_LABEL = 150,
  EXPM_ID_ANNOT_NONE = 151,
  EXPM_ID_ANNOT_ALL = 152,
  EXPM_ID_ANNOT_SPECIFIED = 153,
  EXPM_ID_ANNOT_NAME = 154,
  EXPM_ID_ANNOT_CHOOSE = 155,
  EXPM_ID_SETS_LABEL = 160,
  EXPM_ID_SETS_NONE = 161,
  EXPM_ID_SETS_ALL = 162,
  EXPM_ID_SETS_SPECIFIED = 163,
  EXPM_ID_SETS_NAME = 164,
  EXPM_ID_SETS_CHOOSE = 165,
  EXPM_ID_SPOTS_FRAME = 170,
  EXPM_ID_SPOTS_ALL = 171,
  EXPM_ID_SPOTS_MATCHED = 172,
  EXPM_ID_SPOTS_IN_SET = 173,
  EXPM_ID_SPOTS_SET_NAME = 174,
  EXPM_ID_SPOTS_CHOOSE = 175,
  EXPM_ID_SPOT_COUNT_LABEL = 176,
  EXPM_ID_SPOT_COUNT = 177,
  EXPM_ID_OUTPUT_FRAME = 180,
  EXPM_ID_HEADERS = 181,
  EXPM_ID_SORT_LABEL = 182,
  EXPM_ID_SORT_SSP = 183,
  EXPM_ID_SORT_DSN = 184,
  EXPM_ID_SORT_GEL = 185,
  EXPM_ID_SEPARATOR_LABEL = 186,
  EXPM_ID_TABS = 187,
  EXPM_ID_COMMAS = 188,
  EXPM_ID_TARGET_LABEL = 189,
  EXPM_ID_FILE = 190,
  EXPM_ID_CLIPBOARD = 191,
  EXPM_ID_DONE = 200,
  EXPM_ID_CANCEL = 201,
  EXPM_ID_HELP = 202,
};
// Text sizes of the panel, the terminator included.
constexpr int kExpmValueSize = 8;
constexpr int kExpmNameSize = 25;

// "Export Experiment - <name>": the modeless export panel on one
// experiment. Done runs the export and closes the panel unless the export
// did not start (no spot list, Save As cancelled).
class CExportMset : public CPanel {
 public:
  // Throws CTLException without experiment, item or master gel spots.
  explicit CExportMset(MatchSet* experiment);
  ~CExportMset() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The export (Done): false when it did not start or was cancelled.
  bool mExport();
  ExportMsetChoices& mChoices() { return m_choices; }
  int mSpotCount() const;

 private:
  void mRemakeList();
  // The analysis set picked beside the control: its index, -1 when none.
  int mChooseSet(int32_t ident, char* name);

  MatchSet* m_experiment;
  Wsitem* m_item;
  GelSpots* m_master;
  std::unique_ptr<MatchSetSpotList> m_list;
  ExportMsetChoices m_choices;
  bool m_hasNorm = false, m_hasGroups = false, m_hasMrPi = false, m_hasDsn = false, m_hasAnnotations = false,
       m_hasSets = false;
  char m_countText[kExpmValueSize] = {};
  char m_saturatedText[kExpmValueSize] = {};
  char m_unmatchedText[kExpmValueSize] = {};
  char m_spotSetName[kExpmNameSize] = {};
  char m_categoryName[kExpmNameSize] = {};
  char m_columnSetName[kExpmNameSize] = {};
};

int cmd_basic_export(CommandRecord* record);
int cmd_export_text(CommandRecord* record);

// Registers both command handlers.
void experiment_text_export_install_commands();
