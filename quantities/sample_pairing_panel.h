// The sample pairing panel: the samples of one class (operand A) beside
// their partners in another (operand B), with Pair and Unpair. The pairs live
// in the sample database; the panel edits them, and on Done after a change
// writes them into the experiment's audit trail.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "panels/panel_base.h"

class CMultiSelectList;
class ReportTable;
class SampleDatabase;
class Wsitem;
struct CommandRecord;

enum : int32_t {
  SPAIR_A_FRAME = 101,
  SPAIR_A_LABEL = 102,
  SPAIR_A_NAME = 103,
  SPAIR_A_LIST_FRAME = 104,
  SPAIR_B_FRAME = 105,
  SPAIR_B_LABEL = 106,
  SPAIR_B_NAME = 107,
  SPAIR_B_LIST_FRAME = 108,
  SPAIR_BUTTON_FRAME = 109,
  SPAIR_PAIR = 110,
  SPAIR_UNPAIR = 111,
  SPAIR_BOTTOM_FRAME = 112,
  SPAIR_DONE = 113,
  // The import of pairs from a text file: not offered.
  SPAIR_IMPORT = 114,
  SPAIR_HELP = 115,
  // The pairs of the whole database as a table report.
  SPAIR_REPORT = 116,
  SPAIR_LIST_A_FIRST = 1000,
  SPAIR_LIST_B_FIRST = 2000,
};

// The class names' buffers hold 40 characters; the lists are 40 wide and
// show the samples and 10 rows more, at most 25.
constexpr int kSpairNameChars = 40;
constexpr int kSpairListWidth = 40;
constexpr int kSpairSpareRows = 10;
constexpr int kSpairMaxRows = 25;
// The candidates' list: 6 rows of 40 characters.
constexpr int kSpairChoiceRows = 6;
constexpr int kSpairChoiceWidth = 40;
// The audit entry of changed pairs, and the help topic.
constexpr int kSpairAuditCode = 403;
constexpr int kSpairHelpTopic = 64402;
// Opened modally with the plain open flag.
constexpr uint32_t kSpairOpenFlags = 0x8;
// "Pair Samples..." in the Analyze menu: the two classes are chosen first.
constexpr int32_t SPAIR_CMD = 6108;

inline constexpr const char* kSpairTitle = "Pair Samples";
inline constexpr const char* kSpairAllPaired = "All samples paired";
inline constexpr const char* kSpairSelectText = "Select Sample to Pair";
inline constexpr const char* kSpairAuditAction = "Pair Samples";
inline constexpr const char* kSpairNoPairs = "No sample pairs defined";
inline constexpr const char* kSpairReportTitle = "Sample Pairs Report - ";
inline constexpr const char* kSpairNoPairsReport = "No pairs defined";
inline constexpr const char* kSpairReportButton = "Pairs Report";

// The pairs of the whole database, one a row: each pair once, led by the
// partner that comes first in the database. A sample whose partner does not
// point back still makes its row (with the name the database gives the
// partner), so the rows are counted as they are listed.
std::vector<std::pair<std::string, std::string>> sample_pairs(const SampleDatabase& database);
// The same as a two-column table titled after the experiment item.
ReportTable sample_pairs_table(const SampleDatabase& database, const std::string& item_name);
// The audit details of the pairs: "'a' <-> 'b'" a pair, or the one line
// "No sample pairs defined".
std::vector<std::string> sample_pairs_audit_lines(const SampleDatabase& database);

class SamplePairingPanel : public CPanel {
 public:
  SamplePairingPanel(SampleDatabase* database, Wsitem* experimentItem, uint64_t classA, uint64_t classB);
  ~SamplePairingPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Pair and Unpair as the buttons do them.
  void mPair(PlacementDesc* placement);
  void mUnpair();
  // The pairs table as a report, or "No pairs defined"; false when no
  // report opened.
  bool mShowPairsReport(PlacementDesc* placement);

  CMultiSelectList* mListA() const { return m_listA.get(); }
  CMultiSelectList* mListB() const { return m_listB.get(); }
  int mCurrentRow() const { return m_currentRow; }
  bool mChanged() const { return m_changed; }
  int mVisibleRows() const { return m_visibleRows; }
  const char* mClassNameA() const { return m_nameA; }
  const char* mClassNameB() const { return m_nameB; }

 private:
  void mBuildListA();
  void mBuildListB();
  void mSelectRow(int row);
  void mFinish();

  SampleDatabase* m_database;
  Wsitem* m_item;
  uint64_t m_classA, m_classB;
  std::unique_ptr<CMultiSelectList> m_listA, m_listB;
  int m_visibleRows = 0;
  int m_currentRow = -1;
  bool m_changed = false;
  char m_nameA[kSpairNameChars + 1] = {};
  char m_nameB[kSpairNameChars + 1] = {};
};

// "Pair Samples...": classes A and B of the experiment in front, then the
// panel, run modally.
int cmd_pair_samples(CommandRecord* record);
void sample_pairing_install();
