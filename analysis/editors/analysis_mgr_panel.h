// The "Analysis Set Manager" window of one experiment: the table of its
// analysis sets (mark, symbol, name, kind, spot count, edit button and,
// with the laboratory database server, the "DB" switch), the options of
// evaluation and of the marks on the gel images, and the buttons that
// create, evaluate, graph and report the sets. At most one such window is
// open per experiment family (a top-level experiment and those below it).
// The window owns the set dialog it opens.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/editors/analysis_template_panel.h"
#include "panels/panel_base.h"

class AnalysisSet;
class AnalysisSetManager;
class CPanelTable;
class GelSpots;
class MatchSet;
class Wsitem;
struct CommandRecord;

// The commands that open the window: "Analysis Set Manager..." (guide text
// "Create analysis spot set.") and "Analysis Sets Properties".
constexpr int32_t kAmpCmdManager = 1581;
constexpr int32_t kAmpCmdProperties = 1585;
// "Analysis Set Report..." queued by the Report button.
constexpr int32_t kAmpCmdReport = 6104;
constexpr int kAmpHelpTopic = 64030;
// Audit entries: the function code and the action code.
constexpr int32_t kAmpAuditCode = 1581;
constexpr int kAmpAuditAction = 403;
// The window opens aligned to the experiment's window; the symbol query
// opens beside its cell.
constexpr uint32_t kAmpWindowAlignment = 4625;
constexpr uint32_t kAmpSwatchAlignment = 17441;
// The colour tag of a transferred set's name.
constexpr int kAmpTransferredColour = 224;

// Controls.
enum : int32_t {
  AMP_MAIN = 101,
  AMP_TABLE_FRAME = 102,
  AMP_CREATE = 104,
  AMP_OPTIONS = 107,
  AMP_AUTO_EVALUATE = 108,
  AMP_EVALUATE_ON_OPEN = 110,
  AMP_EVALUATE_AFTER_EDIT = 111,
  AMP_MARK_ON = 112,
  AMP_MARK_MASTER = 115,
  AMP_MARK_OPERANDS = 116,
  AMP_MARK_ALL = 117,
  AMP_SHOW = 118,
  AMP_SHOW_SSPS = 119,
  AMP_SHOW_LABELS = 120,
  AMP_FORMAT = 121,
  AMP_GRAPH = 122,
  AMP_DONE = 123,
  AMP_EVALUATE_NOW = 124,
  AMP_REPORT = 125,
  AMP_HELP = 126,
  AMP_TABLE = 1000,
};
// The table's columns.
enum : int {
  AMP_COL_MARK = 0,
  AMP_COL_SYMBOL = 1,
  AMP_COL_NAME = 2,
  AMP_COL_TYPE = 3,
  AMP_COL_COUNT = 4,
  AMP_COL_EDIT = 5,
  AMP_COL_DB = 6,
};
constexpr int kAmpColumns = 6;
constexpr int kAmpColumnsWithDb = 7;
constexpr int kAmpNameChars = 36;
constexpr int kAmpTypeChars = 5;
constexpr int kAmpCountChars = 5;
constexpr int kAmpSwatchSize = 16;
constexpr int kAmpRowsShown = 8;

inline constexpr const char* kAmpLaunchFailed = "Unable to launch analysis set tool.";
inline constexpr const char* kAmpNotAllMatched = "Not all members are matched.";
inline constexpr const char* kAmpInvalidSuffix = " (invalid)";
inline constexpr const char* kAmpEditExcised = "Edit is not allowed because this set has excised spots.";
inline constexpr const char* kAmpDeleteExcised = "Delete is not allowed because this set has excised spots.";
inline constexpr const char* kAmpEditTransferred = "Edit is not allowed because this set is transferred.";
inline constexpr const char* kAmpDeleteRefused = "Unable to delete Analysis Set";
inline constexpr const char* kAmpAuditEvaluateAll = "Evaluate all sets.";
inline constexpr const char* kAmpAuditOnOpening = "Auto-Evaluate: On opening Experiment";
inline constexpr const char* kAmpAuditAfterEdit = "Auto-Evaluate: after any edit";
inline constexpr const char* kAmpAuditDelete = "Delete analysis set";

class AnalysisMgrPanel : public CPanel, public AnalysisTemplateOwner {
 public:
  // Throws CTLException when the experiment has no item, no master with
  // spots and an item, or no manager.
  AnalysisMgrPanel(MatchSet* experiment, bool showDb);
  ~AnalysisMgrPanel() override;

  // The open window of the experiment's family, or null.
  static AnalysisMgrPanel* mFindForExperiment(MatchSet* experiment);

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnRightButton(ControlEvent& event, PlacementDesc& placement) override;
  void mOnItemNotify(int notice, Wsitem* item) override;
  void mTemplatePanelClosed() override;

  // Rebuilds the table from the manager's sets.
  void mFillSetTable();
  // The Edit/Delete choice of a row; the chooser's answer comes from
  // mChooseAction, which tests replace.
  void mEditOrDelete(int row, const PlacementDesc& placement);
  // Deletes the set after the checks; true when it went.
  bool mDeleteSet(AnalysisSet* set);
  // The text of the refusal to delete a set the named sets use.
  static std::string mOperandRefusalText(const std::vector<std::string>& users);
  void mOpenEditor(AnalysisSet* set);
  void mRedrawMarks();

  MatchSet* mGetMatchSet() const { return m_experiment; }
  AnalysisSetManager* mGetManager() const;
  CPanelTable* mGetTable() const { return m_table.get(); }
  AnalysisTemplatePanel* mGetEditor() const { return m_editor; }
  bool mShowsDb() const { return m_showDb; }
  // The set of a row, found by its id (null for a row past the sets or a
  // set that went).
  AnalysisSet* mSetOfRow(int row) const;

  // The Edit/Delete chooser: "Edit", "Delete" or "" when dismissed.
  std::string (*mChooseAction)(AnalysisMgrPanel* panel, const PlacementDesc& placement) = nullptr;

 private:
  struct SwatchRow {
    AnalysisMgrPanel* panel;
    int64_t setId;
  };
  static int mSwatchDraw(PanelEvent* event, HandlerEntry* entry);
  static int mSwatchEvent(PanelEvent* event, HandlerEntry* entry);
  void mRefreshCells();
  void mSetEvaluateAfterEdit(bool on);
  void mAudit(const std::vector<std::string>& lines);
  void mAlert(const char* message, const char* detail);
  PlacementDesc mPlacementOnExperiment() const;

  MatchSet* m_experiment;
  Wsitem* m_experimentItem = nullptr;
  GelSpots* m_masterSpots = nullptr;
  Wsitem* m_masterSpotsItem = nullptr;
  bool m_showDb;
  int m_columns;
  std::unique_ptr<CPanelTable> m_table;
  std::vector<int64_t> m_rowIds;
  std::vector<std::unique_ptr<SwatchRow>> m_swatchRows;
  AnalysisTemplatePanel* m_editor = nullptr;
  bool m_destroying = false;
};

// "Analysis Set Manager..." and "Analysis Sets Properties": opens the
// window of the command's experiment or raises the open one.
int analysis_set_manager_launch(CommandRecord* record);
// Forgets the open windows (tests).
void amp_reset_windows();
