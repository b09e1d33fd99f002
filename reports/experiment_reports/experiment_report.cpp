/*
 * Carries an experiment report from its menu command through the options panel to the common
 * header and footer cells. The command builds the report and hands it over to be opened; the
 * options dialog runs a panel modally and, on Done, passes it to the derived report's apply step.
 * Header texts travel from the edit buffers into the panel's options record, and from there to the
 * experiment and the user's preferences. The fields must have been shown once before typed text is
 * compared with the record, and the apply step must have set the title and researcher lines before
 * rows or cells are laid out, because row positions depend on which lines are empty.
 */
#include "reports/experiment_reports/experiment_report.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "panels/panel_builder.h"
#include "shell/config_files.h"
#include "shell/context_check.h"
#include "shell/help_engine.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "shell/text_inputs.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kExpRepTextChars = 40;
constexpr int kExpRepNameChars = 39;
constexpr uint32_t kTitleFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_NOT_SELECTABLE;
constexpr uint32_t kFooterFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_NOT_SELECTABLE;
constexpr const char* kPreferenceTag = "experiment report";

// The text cut into a buffer of size bytes.
void copy_text(char* buffer, int size, const std::string& text) {
  // The copy is always terminated: a buffer of 60 keeps at most 59 characters.
  std::snprintf(buffer, std::size_t(size), "%s", text.c_str());
}

// A preference may be a null pointer, from which a std::string must not be built.
std::string preference_text(const char* text) { return text ? text : ""; }

}  // namespace

// ---- texts ----

ExperimentReportTexts experiment_report_initial_texts(const MatchSet& experiment) {
  const ApplicationPrefs& prefs = user_preferences().app;
  ExperimentReportTexts t;
  t.title = experiment.m_report_title;
  // Only an empty text falls back to the preference; the title has no fallback.
  t.researcher = experiment.m_researcher.empty() ? preference_text(prefs.researcher_name) : experiment.m_researcher;
  t.institution = experiment.m_institution.empty() ? preference_text(prefs.inst_name) : experiment.m_institution;
  return t;
}

std::string experiment_report_researcher_line(const ExperimentReportTexts& texts) {
  std::string line = texts.researcher;
  // "A" and "B" give "A; B"; an institution alone gives "B" with no separator in front.
  if (!texts.institution.empty()) {
    if (!line.empty()) line += "; ";
    line += texts.institution;
  }
  return line;
}

bool experiment_report_may_store_texts(const MatchSet& experiment) {
  const Wsitem* item = experiment.m_item;
  // Without an item there is nothing signed or read-only to protect, so storing is allowed.
  return !item || (!item->mIsSigned(false) && !item->mIsReadOnly(true));
}

// ---- the panel ----

ExperimentReportPanel::ExperimentReportPanel(MatchSet* experiment, int32_t helpTopic)
    : m_experiment(experiment), m_item(experiment ? experiment->m_item : nullptr), m_helpTopic(helpTopic) {
  // The initializers run before this check, which is why m_item tests the pointer for itself.
  if (!m_experiment) throw CTLException();
  // A run that ends without Done or Cancel (its window closed, a failure)
  // is no Done.
  mSetModalResult(PANEL_RESULT_CLOSED);
  if (m_item) {
    mAttachItem(m_item);
    copy_text(m_nameText, kExpRepNameSize, m_item->mName());
  }
}

ExperimentReportPanel::~ExperimentReportPanel() {
  // No exception may leave a destructor. When the dialog has already written the preferences, the
  // changed flag is clear and this call does nothing.
  try {
    mWritePreferences();
  } catch (...) {
    // The preferences stay as they were on disk; nothing else is lost.
  }
}

void ExperimentReportPanel::mBuildHeaderControls(PanelBuilder& root) {
  root.mAddLabel(EXPREP_ID_EXPERIMENT_LABEL, ROW_NEW, "Experiment");
  // The fields are given the panel's own member buffers, the same ones mUpdateHeaderControls fills
  // and mTakeHeaderText reads.
  root.mAddTextField(EXPREP_ID_EXPERIMENT, ROW_SAME, m_nameText, kExpRepNameSize, kExpRepNameChars, false, false,
                     false);
  root.mAddLabel(EXPREP_ID_TITLE_LABEL, ROW_NEW, "Title");
  root.mAddTextInput(EXPREP_ID_TITLE, ROW_SAME, m_titleText, kExpRepTextSize, kExpRepTextChars);
  root.mAddLabel(EXPREP_ID_RESEARCHER_LABEL, ROW_NEW, "Researcher");
  root.mAddTextInput(EXPREP_ID_RESEARCHER, ROW_SAME, m_researcherText, kExpRepTextSize, kExpRepTextChars);
  root.mAddLabel(EXPREP_ID_INSTITUTION_LABEL, ROW_NEW, "Institution");
  root.mAddTextInput(EXPREP_ID_INSTITUTION, ROW_SAME, m_institutionText, kExpRepTextSize, kExpRepTextChars);
}

void ExperimentReportPanel::mBuildButtons(PanelBuilder& root, int32_t done, int32_t cancel, int32_t help) {
  constexpr int32_t kButtonGroup = 1;
  // mOnControlEvent recognises the buttons by these idents. They stay 0 until this runs, and 0 is
  // never matched there.
  m_doneId = done, m_cancelId = cancel, m_helpId = help;
  root.mAddDoneButton(done, ROW_NEW, kButtonGroup, 0);
  root.mAddCancelButton(cancel, ROW_SAME, kButtonGroup, 0);
  root.mAddHelpButton(help, ROW_SAME, kButtonGroup, 0);
  mSetDefaultControl(done);
  mSetCancelControl(cancel);
}

char* ExperimentReportPanel::mBufferOf(int32_t ident) {
  switch (ident) {
    case EXPREP_ID_TITLE: return m_titleText;
    case EXPREP_ID_RESEARCHER: return m_researcherText;
    case EXPREP_ID_INSTITUTION: return m_institutionText;
    // Null tells mTakeHeaderText that the ident is not a header input.
    default: return nullptr;
  }
}

bool ExperimentReportPanel::mTakeTypedText(int32_t ident, char* buffer, int size, const std::string& shown) {
  // Before the first showing the buffers are still empty, and comparing them would make every
  // non-empty text look as if the user had erased it.
  if (!m_fieldsShown) return false;
  shell_input_take(this, ident, buffer, size);
  // The record's text is cut as it was for display before comparing. A 70-character title shows as
  // 59 in a buffer of 60; without the cut, the untouched field would count as edited and the title
  // would be shortened.
  return shown.substr(0, std::size_t(size) - 1) != buffer;
}

const std::string& ExperimentReportPanel::mShownText(int32_t ident) {
  ExperimentReportTexts& t = mTexts();
  // Any ident other than title and researcher yields the institution, so callers must pass one of
  // the three header inputs.
  return ident == EXPREP_ID_TITLE ? t.title : ident == EXPREP_ID_RESEARCHER ? t.researcher : t.institution;
}

// Fields that still show the record's value are skipped. This keeps long texts whole, and keeps a
// researcher that came from the experiment from replacing the user's preference unless it was
// typed.
void ExperimentReportPanel::mTakeTypedHeaderTexts() {
  for (int32_t ident : {EXPREP_ID_TITLE, EXPREP_ID_RESEARCHER, EXPREP_ID_INSTITUTION})
    if (mTakeTypedText(ident, mBufferOf(ident), kExpRepTextSize, mShownText(ident))) mTakeHeaderText(ident);
}

void ExperimentReportPanel::mUpdateHeaderControls() {
  // Must come before the copies below, which overwrite the buffers and would lose text not yet
  // entered.
  mTakeTypedHeaderTexts();
  const ExperimentReportTexts& t = mTexts();
  copy_text(m_titleText, kExpRepTextSize, t.title);
  copy_text(m_researcherText, kExpRepTextSize, t.researcher);
  copy_text(m_institutionText, kExpRepTextSize, t.institution);
  for (int32_t ident : {EXPREP_ID_TITLE, EXPREP_ID_RESEARCHER, EXPREP_ID_INSTITUTION}) {
    shell_input_show(this, ident, mBufferOf(ident));
    mRefreshControl(ident, true);
  }
  // Set last, so that the first call takes nothing and later calls do.
  m_fieldsShown = true;
}

// Only the pointer is kept, so the flag has to live as long as the panel uses it.
void ExperimentReportPanel::mAddSwitch(int32_t ident, bool* flag) { m_switches.push_back({ident, flag}); }

void ExperimentReportPanel::mUpdateSwitchControls() {
  for (const Switch& s : m_switches) mSetChecked(s.ident, *s.flag);
}

void ExperimentReportPanel::mUpdateControls() {
  mUpdateHeaderControls();
  mUpdateSwitchControls();
}

// Moves one field's text into the options record, and for the researcher and institution into the
// preferences in memory as well. The files are written later by mWritePreferences.
bool ExperimentReportPanel::mTakeHeaderText(int32_t ident) {
  char* buffer = mBufferOf(ident);
  if (!buffer) return false;
  shell_input_take(this, ident, buffer, kExpRepTextSize);
  ExperimentReportTexts& t = mTexts();
  if (ident == EXPREP_ID_TITLE) {
    t.title = buffer;
    return true;
  }
  // The researcher and the institution are the user's too: the preference
  // follows what was typed.
  ApplicationPrefs& prefs = user_preferences().app;
  const bool researcher = ident == EXPREP_ID_RESEARCHER;
  std::string& text = researcher ? t.researcher : t.institution;
  // A reference to the pointer, so that the replacement below changes the preference itself and
  // not a local copy.
  char*& preference = researcher ? prefs.researcher_name : prefs.inst_name;
  text = buffer;
  // A null preference equals an empty text here, so leaving a field empty does not cause a write.
  if (preference_text(preference) != text) {
    str_dup_replace(&preference, text, kPreferenceTag);
    m_preferencesChanged = true;
  }
  return true;
}

void ExperimentReportPanel::mStoreTexts() {
  // What was typed and not yet entered counts as entered.
  mTakeTypedHeaderTexts();
  // The panel's record already holds the typed texts, so a signed or read-only experiment can
  // still be printed with them while staying unmodified itself.
  if (!experiment_report_may_store_texts(*m_experiment)) return;
  const ExperimentReportTexts& t = mTexts();
  m_experiment->mSetReportTitle(t.title);
  m_experiment->mSetResearcher(t.researcher);
  m_experiment->mSetInstitution(t.institution);
}

void ExperimentReportPanel::mWritePreferences() {
  if (!m_preferencesChanged) return;
  // Cleared before writing, so a write that throws is not tried again by the destructor.
  m_preferencesChanged = false;
  // A run without the user's folder (a test's) has no files to write.
  if (!install_paths().user_folder.empty()) prefs_write_config_files(user_preferences(), true);
}

int ExperimentReportPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // Other text events, such as single keystrokes, are passed over; text still pending is collected
  // by mUpdateHeaderControls or mStoreTexts.
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  mTakeHeaderText(event.ident);
  return PANEL_GO_ON;
}

int ExperimentReportPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t ident = event.ident;
  if (ident == m_doneId && ident != 0) {
    // The texts are stored before the report's own checks, so they remain in the experiment even
    // when mAcceptDone refuses and the panel stays open.
    mStoreTexts();
    if (!mAcceptDone(placement)) return PANEL_GO_ON;
    mSetModalResult(EXPREP_RESULT_DONE);
    return PANEL_END_MODAL;
  }
  // Cancel skips mStoreTexts, but a researcher or institution already entered has changed the
  // preferences, and the dialog writes those whatever the result.
  if (ident == m_cancelId && ident != 0) {
    mSetModalResult(EXPREP_RESULT_CANCEL);
    return PANEL_END_MODAL;
  }
  if (ident == m_helpId && ident != 0) {
    if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(m_helpTopic);
    return PANEL_GO_ON;
  }
  // A check box writes straight into the panel's options record, so nothing is left to collect on
  // Done.
  for (const Switch& s : m_switches)
    if (s.ident == ident) *s.flag = mIsChecked(ident);
  return PANEL_GO_ON;
}

// ---- the report ----

ExperimentReport::ExperimentReport(MatchSet* experiment, int32_t functionCode, const std::string& titlePrefix,
                                   uint32_t flags)
    : m_experiment(experiment), m_functionCode(functionCode) {
  if (!m_experiment) throw CTLException();
  m_experimentItem = m_experiment->m_item;
  if (!m_experimentItem) throw CTLException();
  mSetItem(m_experimentItem, REPORT_CLAIM_WATCH);
  // The title takes the item's name, so the missing-item check has to come first.
  mSetTitle(titlePrefix + m_experimentItem->mName());
  // Of the flags set by the base only the help bit survives; the rest come from the derived
  // report.
  m_flags = (m_flags & REPORT_HAS_HELP) | flags;
}

int ExperimentReport::mRunOptionsDialog() {
  std::unique_ptr<ExperimentReportPanel> panel = mMakeOptionsPanel();
  PlacementDesc placement{};
  placement.mClear();
  placement.mCentreOn(m_experiment->mGetDisplayWindow(false));
  panel->mSetPlacement(&placement);
  panel->mSetTitleFromCommand(m_functionCode);
  // The modal run can destroy this report. The local copy of the shared pointer stays readable
  // then, whereas m_alive would be gone with the object.
  const std::shared_ptr<bool> alive = m_alive;
  const int result = panel->mRunModal(kExpRepPanelOpenFlags);
  // Uses only the local panel, so it may run before the check that the report still exists.
  panel->mWritePreferences();
  // The experiment's item may have gone, and the report with its window.
  if (!*alive) return PANEL_RESULT_CLOSED;
  if (result != EXPREP_RESULT_DONE) return result;
  if (!m_window) {
    // At open the command shows why the report cannot be made.
    mApplyOptions(*panel);
    return result;
  }
  // With a window already open the failure is handled here and returned as Cancel. A cancelled
  // operation is caught first and stays silent; other errors show their text.
  try {
    mApplyOptions(*panel);
  } catch (const CTLCanceledException&) {
    return EXPREP_RESULT_CANCEL;
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kUnableToPrintReport, e.text(), m_experiment->mGetDisplayWindow(false));
    return EXPREP_RESULT_CANCEL;
  }
  return result;
}

void ExperimentReport::mApplyTexts(const ExperimentReportTexts& texts, const ExperimentReportStyle& style) {
  m_style = style;
  m_titleLine = texts.title;
  m_researcherLine = experiment_report_researcher_line(texts);
  // The name is copied, so a later renaming reaches the footer only with the next apply.
  m_footerName = m_experimentItem ? m_experimentItem->mName() : std::string();
}

int32_t ExperimentReport::mHeaderRowHeight(vgc* g, int32_t* lineHeight) const {
  // Leaves the heading font selected in g. A line height of 11 gives 13.2, so rows of 13; a height
  // of 13 gives 15.6, so rows of 16.
  vgi_set_font(g, m_style.headingFont, 0, 0.0f);
  const int32_t h = g->font.height;
  if (lineHeight) *lineHeight = h;
  return int32_t(std::lround(kExpRepHeaderRowFactor * h));
}

void ExperimentReport::mAddTitleRows(int32_t height) {
  if (!m_titleLine.empty()) mAddHeaderRows(height, 1, REPORT_SHOWN_OFF_SCREEN);
  if (!m_researcherLine.empty()) mAddHeaderRows(height, 1, REPORT_SHOWN_OFF_SCREEN);
  // The heading row and the empty row are always added: four header rows with both lines present,
  // two with neither.
  mAddHeaderRows(height, 2, REPORT_SHOWN_OFF_SCREEN);
}

void ExperimentReport::mAddFooterRow(int32_t height) { mAddFooterRows(height, 1, REPORT_SHOWN_OFF_SCREEN); }

int32_t ExperimentReport::mHeadingRow() const {
  // Must agree with mAddTitleRows. With both lines the title is row 0, the researcher row 1 and
  // the heading row 2; with one line the heading is row 1, with none row 0.
  return (m_titleLine.empty() ? 0 : 1) + (m_researcherLine.empty() ? 0 : 1);
}

void ExperimentReport::mBeginCells(vgc* g) const {
  vgi_set_color(g, REPORT_TAG_TEXT);
  vgi_set_line_width(g, 1);
}

void ExperimentReport::mAddTitleCells(vgc* g, ReportCellIndex index) {
  int32_t row = 0;
  for (const std::string* line : {&m_titleLine, &m_researcherLine}) {
    // An empty line does not advance the row, so a researcher line without a title lands in row 0,
    // where mAddTitleRows placed its row.
    if (line->empty()) continue;
    mAddTextCell(g,
                 report_cell_desc(mRowExtent(REPORT_HEADER_ROWS, row++), *line, m_style.titleFont, m_style.headingTextColour,
                           m_style.headingFill, kTitleFlags | REPORT_CELL_CENTRED),
                 index);
  }
}

void ExperimentReport::mAddHeadingCell(vgc* g, const std::string& text, uint32_t alignment, ReportCellIndex index) {
  mAddTextCell(g,
               report_cell_desc(mRowExtent(REPORT_HEADER_ROWS, mHeadingRow()), text, m_style.titleFont,
                         m_style.headingTextColour, m_style.headingFill, kTitleFlags | alignment),
               index);
}

void ExperimentReport::mAddFooterCells(vgc* g) {
  std::string date, page;
  mGetDateText(&date);
  mGetPageText(&page);
  // All three cells cover the same full footer row; only their alignment keeps date, name and page
  // apart.
  const CWindowRect footer = mRowExtent(REPORT_FOOTER_ROWS, 0);
  const struct {
    const std::string* text;
    uint32_t alignment;
  } cells[] = {{&date, kExpRepCellLeft}, {&m_footerName, REPORT_CELL_CENTRED}, {&page, REPORT_CELL_RIGHT}};
  for (const auto& c : cells)
    mAddTextCell(g,
                 report_cell_desc(footer, *c.text, m_style.headingFont, m_style.headingTextColour, 0,
                           kFooterFlags | c.alignment),
                 REPORT_NO_INDEX);
}

// ---- the command ----

int experiment_report_command(CommandRecord* record, bool needsAllMatched, ExperimentReportMaker make) {
  CommandContext* c = fun_check_context(record, CTX_MSET_LOADED);
  if (!c || !c->mset) return -1;
  // The context record is the one every check rewrites, and the options
  // panel lets other commands run: the window is kept now.
  Gvrwin* window = c->win;
  // Checked before the report is built, so a refused experiment never gets as far as the options
  // panel.
  if (needsAllMatched && !c->mset->mAllMembersMatched()) {
    app_commands().mAlert(ALERT_ALERT, kUnableToPrintReport, kNotAllMembersMatched, window);
    return -1;
  }
  try {
    std::unique_ptr<CReport> report = make(*c);
    // Ownership passes to mOpen; the unique_ptr guards the report only until this point.
    CReport::mOpen(report.release());
  } catch (const CTLCanceledException&) {
    // The user stopped a choice on the way: nothing to say.
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kUnableToPrintReport, e.text(), window);
  } catch (...) {
    // An exception of another type carries no text to show, so the alert appears without a reason.
    app_commands().mAlert(ALERT_ALERT, kUnableToPrintReport, nullptr, window);
  }
  // Cancelled and failed reports also return 0: the command was handled, and -1 is kept for a
  // refusal before building.
  return 0;
}

