// The experiment reports of the Report menu share one pattern: a command
// that builds the report from the experiment in front and hands it to
// CReport::mOpen; an options panel, run modally before the window opens and
// again on "Reformat Report", whose header texts (title, researcher,
// institution) are remembered in the experiment and in the user's
// preferences; header rows with the title line, the researcher line and the
// report's heading, shown on paper and in the export but not on the screen;
// and a footer row with the date, the experiment's name and the page.
//
// ExperimentReport and ExperimentReportPanel hold that pattern; each report
// derives from both and adds its own options, data, rows and cells.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "reports/report.h"
#include "window/graphics/fonts.h"

class MatchSet;
class PanelBuilder;
class Wsitem;
struct CommandContext;
struct CommandRecord;

// Function codes of the experiment's report menu.
enum : int32_t {
  kCmdQuantityTableReport = 6100,
  kCmdQuantityGraphReport = 6101,
  kCmdMemberReport = 6102,
  kCmdScatterPlotReport = 6103,
  kCmdAnalysisSetReport = 6104,
  kCmdSampleReport = 6105,
  kCmdClassReport = 6106,
};

inline constexpr const char* kUnableToPrintReport = "Unable to print report";
inline constexpr const char* kNotAllMembersMatched = "Not all members are matched.";

// Idents of the header controls every options panel starts with.
enum : int32_t {
  EXPREP_ID_EXPERIMENT_LABEL = 101,
  EXPREP_ID_EXPERIMENT = 102,
  EXPREP_ID_TITLE_LABEL = 103,
  EXPREP_ID_TITLE = 104,
  EXPREP_ID_RESEARCHER_LABEL = 105,
  EXPREP_ID_RESEARCHER = 106,
  EXPREP_ID_INSTITUTION_LABEL = 107,
  EXPREP_ID_INSTITUTION = 108,
};

// The buffers of the header fields (with their terminator): the experiment's
// name shows 39 characters, a header text holds 59.
constexpr int kExpRepNameSize = 40;
constexpr int kExpRepTextSize = 60;
// The options panels' modal results: Done, Cancel (the window closed gives
// PANEL_RESULT_CLOSED).
enum : int { EXPREP_RESULT_DONE = 0, EXPREP_RESULT_CANCEL = -1 };
// The open flags of the options panels' modal run.
constexpr uint32_t kExpRepPanelOpenFlags = 8;

// Left-aligned text; the report cells name only the other alignments.
constexpr uint32_t kExpRepCellLeft = 1;
// Every header and footer row is this many line heights of the heading font.
constexpr double kExpRepHeaderRowFactor = 1.2;

// The report's fonts and colours: fixed numbers, which no panel changes.
struct ExperimentReportStyle {
  int32_t titleFont = SMALL_SANS_BOLD_FONT;    // 5: title, researcher and heading lines
  int32_t headingFont = TINY_SANS_BOLD_FONT;   // 4: row heights, column headings, footer
  int32_t bodyFont = TINY_SANS_FONT;           // 0: table bodies
  uint32_t headingTextColour = 201;            // fixed_black
  uint32_t headingFill = 216;                  // medium_bg, carried but not drawn
  uint32_t bodyTextColour = 201;               // fixed_black
  uint32_t bodyFill = 202;                     // fixed_white, carried but not drawn
};

// The first members of every report's options record.
struct ExperimentReportTexts {
  std::string title;
  std::string researcher;
  std::string institution;
};

// A new options record's texts: the experiment's, the researcher and the
// institution falling back to the preferences "researcher name" and
// "inst name" when the experiment has none.
ExperimentReportTexts experiment_report_initial_texts(const MatchSet& experiment);
// The researcher line: the researcher, then "; " and the institution when
// both are given; either alone as it stands.
std::string experiment_report_researcher_line(const ExperimentReportTexts& texts);
// Whether the experiment's item may take the texts of "Done": a signed or
// read-only experiment is not modified by printing a report.
bool experiment_report_may_store_texts(const MatchSet& experiment);

// The options panel base: the experiment and its item (attached), the
// header controls 101 to 108, the Done, Cancel and Help buttons, the check
// boxes of plain switches, and the preference writes of the header fields.
class ExperimentReportPanel : public CPanel {
 public:
  // Throws CTLException without an experiment.
  ExperimentReportPanel(MatchSet* experiment, int32_t helpTopic);
  ~ExperimentReportPanel() override;

  // The header texts of the panel's own options record.
  virtual ExperimentReportTexts& mTexts() = 0;
  // Done's checks after the texts were stored; false keeps the panel open
  // (the report's own alert shown).
  virtual bool mAcceptDone(PlacementDesc& /*placement*/) { return true; }

  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // ---- what the reports' panels build with ----
  // The header rows, each starting a new row of the panel.
  void mBuildHeaderControls(PanelBuilder& root);
  // "Done", "Cancel" and "Help" in a new row; Done is the default control.
  void mBuildButtons(PanelBuilder& root, int32_t done, int32_t cancel, int32_t help);
  // The header texts into their fields, each cut to 59 characters. A text
  // typed and not yet entered is taken first, as its text event would: a
  // click elsewhere in the panel does not lose it.
  void mUpdateHeaderControls();
  // A check box that sets a plain switch of the options record; its box is
  // set from the switch by mUpdateSwitchControls.
  void mAddSwitch(int32_t ident, bool* flag);
  void mUpdateSwitchControls();
  // The typed text of a header field, taken as its text event does: true
  // when the ident is a header input.
  bool mTakeHeaderText(int32_t ident);
  // The field's text into its buffer (a plain input keeps its own; the
  // toolkit's field edits the buffer): true when it is no longer the value
  // last shown there, that is a text typed and not entered. False before
  // the fields were first shown.
  bool mTakeTypedText(int32_t ident, char* buffer, int size, const std::string& shown);
  // Done's first step: the three texts into the experiment (each marks it
  // changed only when it differs), unless the experiment may not take them.
  void mStoreTexts();
  // The preference files, written once when a header field changed them.
  void mWritePreferences();

  MatchSet* mExperiment() const { return m_experiment; }
  Wsitem* mExperimentItem() const { return m_item; }
  bool mPreferencesChanged() const { return m_preferencesChanged; }

  char m_nameText[kExpRepNameSize] = {};
  char m_titleText[kExpRepTextSize] = {};
  char m_researcherText[kExpRepTextSize] = {};
  char m_institutionText[kExpRepTextSize] = {};

 private:
  struct Switch {
    int32_t ident;
    bool* flag;
  };
  char* mBufferOf(int32_t ident);
  const std::string& mShownText(int32_t ident);
  void mTakeTypedHeaderTexts();

  MatchSet* m_experiment;
  Wsitem* m_item;
  int32_t m_helpTopic;
  int32_t m_doneId = 0, m_cancelId = 0, m_helpId = 0;
  std::vector<Switch> m_switches;
  bool m_preferencesChanged = false;
  bool m_fieldsShown = false;
};

// The report base: construction from the experiment, the options dialog,
// the common part of the apply step, and the header and footer rows and
// cells.
class ExperimentReport : public CReport {
 public:
  // The common construction steps: the experiment and its item (watched),
  // the function code, the title (prefix and the item's name) and the
  // report flags (the help bit kept). Throws CTLException without an
  // experiment or an experiment item.
  ExperimentReport(MatchSet* experiment, int32_t functionCode, const std::string& titlePrefix, uint32_t flags);

  // Runs the report's panel modally, centred on the experiment's window and
  // titled from the command; "Done" applies its options. The panel's result:
  // 0 goes on, -1 (Cancel) or -2 (closed) stops. On "Reformat Report" an
  // apply that fails is shown and leaves the report as it was.
  int mRunOptionsDialog() override;

  MatchSet* mExperiment() const { return m_experiment; }
  Wsitem* mExperimentItem() const { return m_experimentItem; }
  int32_t mFunctionCode() const { return m_functionCode; }
  const std::string& mTitleLine() const { return m_titleLine; }
  const std::string& mResearcherLine() const { return m_researcherLine; }
  const std::string& mFooterName() const { return m_footerName; }
  const ExperimentReportStyle& mStyle() const { return m_style; }

 protected:
  // A new panel of the report holding a copy of the report's options.
  virtual std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() = 0;
  // Takes the panel's options and rebuilds the report's data; throws
  // CTLException when the report cannot be made from them.
  virtual void mApplyOptions(ExperimentReportPanel& panel) = 0;

  // The common part of the apply step: the style, the title line, the
  // researcher line and the footer's experiment name.
  void mApplyTexts(const ExperimentReportTexts& texts, const ExperimentReportStyle& style);

  // ---- rows ----
  // Selects the heading font: the height of every header and footer row,
  // round(1.2 x its line height); the line height itself when asked.
  int32_t mHeaderRowHeight(vgc* g, int32_t* lineHeight = nullptr) const;
  // The title row and the researcher row (each when its line is not empty),
  // then the heading row and an empty row.
  void mAddTitleRows(int32_t height);
  void mAddFooterRow(int32_t height);
  // Title and researcher rows present: the heading's row; the report's own
  // header rows start two rows further.
  int32_t mHeadingRow() const;
  int32_t mOwnHeaderRow() const { return mHeadingRow() + 2; }

  // ---- cells ----
  // Colour 201 and line width 1.
  void mBeginCells(vgc* g) const;
  // The title and researcher cells in their rows.
  void mAddTitleCells(vgc* g, ReportCellIndex index);
  // A text in the heading row: title font, heading colour and fill, not
  // selectable, off the screen, aligned by the flag.
  void mAddHeadingCell(vgc* g, const std::string& text, uint32_t alignment, ReportCellIndex index);
  // The date, the experiment's name and the page text in the footer row.
  void mAddFooterCells(vgc* g);

 private:
  MatchSet* m_experiment;
  Wsitem* m_experimentItem = nullptr;
  int32_t m_functionCode;
  std::string m_titleLine;
  std::string m_researcherLine;
  std::string m_footerName;
  ExperimentReportStyle m_style;
};

// Builds a report from the context; throws CTLException when it cannot.
using ExperimentReportMaker = std::unique_ptr<CReport> (*)(CommandContext& context);

// The handler steps every report command shares: the context check (an
// experiment loaded), with needsAllMatched the refusal of an experiment whose
// members are not all matched, then the report opened. A report that cannot
// be made shows "Unable to print report" with the reason. -1 when refused,
// else 0.
int experiment_report_command(CommandRecord* record, bool needsAllMatched, ExperimentReportMaker make);
