// "Experiment Summary..." (5100): the modeless window of an experiment's
// figures. Per member gel: spots and matched spots, the two match rates,
// the correlation of its log quantities with a reference member, and the
// detection and matching parameter sets it was made with; per replicate
// group and sample class, and for the whole experiment, how many master
// spots every member holds and their mean coefficient of variation. A
// recomputation after rematching or normalising shows each figure's change
// against the last computation of the panel.
//
// ExperimentSummaryModel does the arithmetic and keeps the figures, so
// that the figures can be worked out without a window; the panel shows
// them in two tables.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class CPanelTable;
class MatchSet;
class ReportTable;
struct CommandRecord;

// The mark of a figure without value, and how it prints.
constexpr int kSummaryNoValue = -99999;
constexpr double kSummaryNoReal = -99999.0;
inline constexpr const char* kSummaryNoValueText = "N/A";

// Control idents.
enum : int32_t {
  SUMMARY_MEMBER_FRAME = 101,
  SUMMARY_MASTER_NOTE = 102,
  SUMMARY_REFERENCE_LABEL = 103,
  SUMMARY_REFERENCE_NAME = 104,
  SUMMARY_TOTALS_FRAME = 106,
  SUMMARY_MATCHED_LABEL = 107,
  SUMMARY_MATCHED_VALUE = 108,
  SUMMARY_CV_LABEL = 109,
  SUMMARY_CV_VALUE = 110,
  SUMMARY_GROUP_FRAME = 111,
  SUMMARY_CLOSE = 113,
  SUMMARY_REMATCH = 115,
  SUMMARY_NORMALIZE = 116,
  SUMMARY_SCATTER = 117,
  SUMMARY_REPORT = 118,
  SUMMARY_HELP = 119,
  SUMMARY_MEMBER_TABLE = 1000,
  SUMMARY_GROUP_TABLE = 4000,
};
constexpr int kSummaryMemberRowsShown = 15;
constexpr int kSummaryGroupRowsShown = 5;
constexpr int kSummaryHelpTopic = 64023;
// The commands the buttons queue in the experiment's window.
constexpr int32_t kSummaryCmdRematch = 4530;
constexpr int32_t kSummaryCmdNormalize = 6001;
constexpr int32_t kSummaryCmdScatter = 6036;

// Sizes of the texts (with their terminator).
constexpr int kSummaryMemberNameSize = 35;
constexpr int kSummaryReferenceNameSize = 18;
constexpr int kSummaryGroupNameSize = 18;
constexpr int kSummaryDetectionNameSize = 24;
constexpr int kSummaryMatchSettingsSize = 30;
constexpr int kSummaryGroupRowNameSize = 26;
constexpr int kSummaryTotalsSize = 14;

// Cell texts. A figure is a blank and its value ("N/A" without one); a
// difference with a value follows as a blank and the signed difference.
std::string formatCountCell(int value, int difference, int width, bool percent);
std::string formatRealCell(double value, double difference, int precision, bool percent);
// The text as an n-byte buffer keeps it: at most n - 1 characters. With the
// ellipsis a text too long keeps its first n - 4 characters, less trailing
// blanks (one character at least), and ends in "...".
std::string summary_cut_text(const std::string& text, int size, bool ellipsis);

struct SummaryMemberFigures {
  int spots = kSummaryNoValue, matched = kSummaryNoValue, rate1 = kSummaryNoValue, rate2 = kSummaryNoValue;
  double correlation = kSummaryNoReal;
  int spotsDiff = kSummaryNoValue, matchedDiff = kSummaryNoValue, rate1Diff = kSummaryNoValue,
      rate2Diff = kSummaryNoValue;
  double correlationDiff = kSummaryNoReal;
  std::string name, groupName, detectionName, matchSettingsName;
  bool isMasterSource = false;
};

struct SummaryGroupFigures {
  std::string name;
  std::vector<int> members;
  int matchedToAll = kSummaryNoValue, matchedToAllDiff = kSummaryNoValue;
  double meanCV = kSummaryNoReal, meanCVDiff = kSummaryNoReal;
};

struct SummaryConsensus {
  int count = 0;
  double meanCV = kSummaryNoReal;
};

class ExperimentSummaryModel {
 public:
  explicit ExperimentSummaryModel(MatchSet* experiment);

  // The master (0) when it has gel spots of an id and the experiment is
  // one of gels, else member 1 under the name "N/A".
  void mSetDefaultReference();
  void mSetReference(int member);
  int mReference() const { return m_reference; }
  const std::string& mReferenceName() const { return m_referenceName; }

  // Members, groups and totals in this order; differences against the
  // previous figures when asked and there are any.
  void mCompute(bool differences);
  void mComputeMembers(bool differences);
  void mComputeGroups(bool differences);
  void mComputeTotals(bool differences);
  // The correlation coefficient of the log10 quantities of the master
  // spots matched in both members; -1 with fewer than two pairs,
  // kSummaryNoReal without the lists.
  double mCorrelation(int a, int b);
  // Over the members (numbers 1..n): the master spots present in all of
  // them and, in an experiment of gels, their mean coefficient of variation.
  SummaryConsensus mConsensusStatistics(const std::vector<int>& members);

  const std::vector<SummaryMemberFigures>& mMembers() const { return m_members; }
  const std::vector<SummaryGroupFigures>& mGroups() const { return m_groups; }
  int mMatchedToAll() const { return m_matchedToAll; }
  int mMatchedToAllDiff() const { return m_matchedToAllDiff; }
  double mMeanCV() const { return m_meanCV; }
  double mMeanCVDiff() const { return m_meanCVDiff; }
  MatchSet* mExperiment() const { return m_experiment; }

 private:
  // Each member's partner quantity of every master spot, read once per
  // computation: NaN where the member has no valid partner.
  void mCollect();
  const std::vector<float>* mPartners(int member) const;

  MatchSet* m_experiment;
  int m_reference = 1;
  std::string m_referenceName = kSummaryNoValueText;
  std::vector<SummaryMemberFigures> m_members;
  std::vector<SummaryGroupFigures> m_groups;
  int m_matchedToAll = kSummaryNoValue, m_matchedToAllDiff = kSummaryNoValue;
  double m_meanCV = kSummaryNoReal, m_meanCVDiff = kSummaryNoReal;
  bool m_computed = false;
  // Index 0 the master's own spots, m the member m; an empty entry for a
  // gel without gel spots or without its match list.
  std::vector<std::vector<float>> m_partners;
  std::vector<bool> m_hasList;
  bool m_collected = false;
};

class ExperimentSummaryPanel : public CPanel {
 public:
  explicit ExperimentSummaryPanel(MatchSet* experiment);
  ~ExperimentSummaryPanel() override;

  // The panel that is open, or null.
  static ExperimentSummaryPanel* mOpenPanel();

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  void mOnItemChanged(Wsitem* item) override;

  void mCompute(bool differences);
  // Computes and refills both tables and the totals.
  void mRecompute(bool keepDifferences);
  void mPrintReport();
  // The report's table as it is printed.
  std::unique_ptr<ReportTable> mMakeReportTable() const;

  ExperimentSummaryModel& mModel() { return m_model; }
  CPanelTable* mMemberTable() const { return m_memberTable.get(); }
  CPanelTable* mGroupTable() const { return m_groupTable.get(); }
  const std::string& mMatchedText() const { return m_matchedText; }
  const std::string& mCVText() const { return m_cvText; }
  MatchSet* mExperiment() const { return m_experiment; }

 private:
  void mFillTables();
  void mFillMemberTable();
  void mFillGroupTable();
  void mQueueInExperimentWindow(int32_t code);

  MatchSet* m_experiment;
  Wsitem* m_item;
  ExperimentSummaryModel m_model;
  std::unique_ptr<CPanelTable> m_memberTable;
  std::unique_ptr<CPanelTable> m_groupTable;
  std::string m_matchedText, m_cvText;
  // The buffers the labels show.
  char m_referenceBuffer[kSummaryReferenceNameSize] = {};
  char m_matchedBuffer[kSummaryTotalsSize] = {};
  char m_cvBuffer[kSummaryTotalsSize] = {};
};

// The handler of 5100, and its opening for code that holds an experiment:
// raises the open summary, or opens one on the experiment (an experiment
// without members is refused with an alert). 0, or -1 when none opened.
int cmd_experiment_summary(CommandRecord* record);
int experiment_summary_open(MatchSet* experiment);
// The open summary computes again and shows the changes (after matching or
// normalising); nothing without an open summary.
void experiment_summary_refresh();
void experiment_summary_install_commands();
