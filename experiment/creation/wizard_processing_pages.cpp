// The processing pages of the experiment wizards.
#include "experiment/creation/wizard_processing_pages.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "detection/detect_wizard.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_template_file.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "platform/debug_output.h"
#include "reports/table_reports.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "shell/text_inputs.h"
#include "window/dialogs/file_dialogs.h"
#include "window/panels/panel_elements.h"
#include "workset/items/item_types.h"
#include "workset/saving/save_commands.h"

namespace {

// Texts of the template page.
constexpr const char* kLoadIntro =
    "The Template includes all the parameters for spot detection, gel warping, Master gel, normalization\n"
    "and Analysis Sets.";
constexpr const char* kLoadDialogTitle = "Select Experiment Template File";
constexpr const char* kAllFilesFilter = "All files (*.*)";
constexpr const char* kAllFilesPattern = "*.*";
// Used when the template page is to skip the review while detection is still needed and no
// parameter set has a name; going to the next page opens the detection page, where one can be
// given.
constexpr const char* kNoDetectionParameters = "No spot detection parameters defined.";
constexpr const char* kNoDetectionParametersDetail = "Please go to next page to define parameters.";

// Texts of the detection page.
constexpr const char* kSpecifyParameters = "Please specify spot detection parameters";

// Texts of the master page.
constexpr const char* kMasterIntro =
    "The Master gel contains the spot data from all the gel images in the Experiment and is used for\n"
    "all spot analysis.";
// Shared by two pages: the master page shows it when adding by group is chosen without groups, the
// analysis page when there is no group to pick as control.
constexpr const char* kNoGroupsDefined = "No groups defined.";
constexpr const char* kRequiresGroups = "This option requires groups";
constexpr const char* kInvalidInput = "Invalid input";
// Ends in a space because mCommitMissingCount appends the highest number allowed, one less than
// the smallest group size: with a smallest group of 4 the text ends in "0 and 3".
constexpr const char* kMissingRange = "Please select a number between 0 and ";
constexpr const char* kLargeGroup = "Large Group Size.";

// Texts of the normalisation page.
constexpr const char* kNormIntro =
    "Use normalization to accurately compare spot quantities. Normalization compensates for gel to gel variation\n"
    "in spots that are not related to variation in protein expression. These variations can be caused by\n"
    "a number of factors, including differences in sample density, pipetting differences, and inconsitencies\n"
    "in staining.";
// The methods in the order the choice list shows them, with the frame
// describing each.
const struct {
  // The code is what the configuration stores in normalization_method. The pick list is built from
  // this table and its row is used as an index back into it, so names and codes cannot get out of
  // step when entries are moved.
  int32_t code;
  // An offset from the page's first ident. The description label takes the offset right after it,
  // so the ident following each frame must stay free.
  int32_t frame;
  const char* description;
} kNormMethods[] = {
    {EXP_NORM_TOTAL_VALID, XNORM_VALID_FRAME,
     "The total quantity in valid spots uses the raw quantity of each spot in a member gel,\n"
     "divided by the total quantity of the valid spots in the gel."},
    {EXP_NORM_TOTAL_DENSITY, XNORM_DENSITY_FRAME,
     "The total density in gel image uses the raw quantity of each spot in a member gel,\n"
     "divided by the total intensity value of all the pixels in the image."},
    {EXP_NORM_MEAN_LOG_RATIO, XNORM_LOG_RATIO_FRAME,
     "The Mean of log ratios uses the raw quantity of each spot in a member gel,\n"
     "multiplied by the mean of the ratios of the matched spots."},
    {EXP_NORM_LOCAL_REGRESSION, XNORM_REGRESSION_FRAME,
     "The Local regression model uses the raw quantity of each spot in a member gel,\n"
     "multiplied by a factor based on the local regression method (LOESS) of the\n"
     "matched spots."},
};

// Texts of the analysis page.
constexpr const char* kInvalidFoldChange = "Invalid input.";
// The levels of the significance choice list, by their codes.
constexpr int32_t kSignificanceCodes[] = {EXP_SIGNIFICANCE_90, EXP_SIGNIFICANCE_95, EXP_SIGNIFICANCE_98,
                                          EXP_SIGNIFICANCE_99};

// Texts of the summary page.
constexpr const char* kSummaryReportTitle = "Summary - ";
constexpr const char* kSaveDialogTitle = "Save Experiment Template File";

// Characters shown of the pages' fields.
constexpr int kNameFieldChars = 30;
// The fields' widths in characters, which are separate from the sizes of the buffers behind them;
// those are passed with sizeof when the controls are made.
constexpr int kMissingFieldChars = 3;
constexpr int kFoldFieldChars = 5;
constexpr int kSignificanceFieldChars = 5;

// Cuts a text that is too long and still terminates it, so a long name shows shortened in its
// field instead of running over the buffer. The size must be that of the whole array, terminator
// included.
void copy_text(char* to, std::size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// A row of the choice list beside the control; -1 when closed without one.
int choose(const std::vector<std::string>& rows, CPanel* panel, int32_t ident) {
  // Without rows there is nothing to choose, so no list is opened and the caller sees the same
  // answer as for a list closed without a choice.
  if (rows.empty()) return -1;
  CComboBoxChooser chooser(rows, panel, ident);
  const int row = chooser.mRunModal(0);
  // The callers use the row directly as an index into their own tables, so a row outside the list
  // is turned into -1 here and they need to test only for a row of at least 0.
  return row >= 0 && row < int(rows.size()) ? row : -1;
}

// A typed decimal number; false for text that is not one.
bool parse_number(const char* text, float* value) {
  // strtof skips leading blanks and stops at the first character that does not belong to the
  // number; where it stopped decides below whether the whole text was one. The result is written
  // only on success, so a refused text leaves the caller's value as it was.
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  // Nothing was converted, as with an empty text or "abc".
  if (end == text) return false;
  while (*end == ' ') ++end;
  // Only blanks may follow the number: "1.5  " is taken, "1.5x" is not. The finite test is needed
  // because strtof also accepts "inf" and "nan" and answers infinity for a number too large for a
  // float.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The text handlers take a value over only on these two kinds of event, so a half-typed number is
// not checked and does not raise an alert.
bool is_text_commit(const ControlEvent& event) {
  return event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT;
}

// The folder of the last template file, or "".
std::string template_folder_preference() {
  // The preference is a plain C string that can be null, and a std::string must not be built from
  // a null pointer.
  const char* path = user_preferences().paths.wizard_templage_path;
  return path ? path : "";
}

// Remembers the folder of a template file and writes the preference files
// (once the user's folder is known; before that there is no file to write).
void remember_template_folder(const std::string& path) {
  // Accepts both kinds of separator and keeps what stands before the last one: "/data/sets/a.tpl"
  // gives "/data/sets". A bare file name gives an empty folder, after which template_start_folder
  // falls back to the documents folder.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  UserPreferences& prefs = user_preferences();
  prefs_set_string(&prefs.paths.wizard_templage_path, folder.c_str());
  if (!install_paths().user_folder.empty()) prefs_write_config_files(prefs, true);
}

// Where a template dialog starts: the remembered folder, else the user's
// documents, else (when asked) the user folder of the preference files.
std::string template_start_folder(bool preferenceFolderToo) {
  // The first folder that is not empty wins. The answer can still be empty when none of them is
  // known, so callers must not count on a real folder.
  std::string folder = template_folder_preference();
  if (!folder.empty()) return folder;
  folder = prefs_system_folders().documents;
  if (folder.empty() && preferenceFolderToo) folder = install_paths().user_folder;
  return folder;
}

// The wizard stays on the page when the page answers its own index.
int stay(int current) { return current; }
// Relies on the pages being numbered in the order the wizard shows them.
int move_on(int current) { return current + 1; }

}  // namespace

// ---------------------------------------------------------------------------
// Template page

ExperimentCompLoad::ExperimentCompLoad(CPanel* panel, int32_t firstIdent) : ExperimentComp(panel, firstIdent) {
  // The base is given just the first ident; each page sets the upper end of its ident range
  // itself, from its own last offset. A control added beyond that offset needs the constant raised
  // too.
  m_lastIdent = firstIdent + XLOAD_LAST;
}

void ExperimentCompLoad::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  (void)row_mode;  // the page frame holds the page alone: every control starts its own row or joins one
  PanelBuilder page(builder);
  page.mAddLabel(f + XLOAD_INTRO, ROW_NEW, kLoadIntro);
  page.mAddLabel(f + XLOAD_FILE_LABEL, ROW_NEW, "Template file:");
  // The field works on the member buffer, not on the configuration's string. mUpdate copies the
  // current name into the buffer and then refreshes the control.
  page.mAddTextField(f + XLOAD_NAME, ROW_SAME, m_templateName, int(sizeof m_templateName), kNameFieldChars, true,
                     false, false);
  page.mAddButton(f + XLOAD_LOAD, ROW_SAME, "Load...", mGetButtonSizeGroup());
  page.mAddCheckBox(f + XLOAD_SKIP_REVIEW, ROW_NEW, "Skip reviewing the processing parameters in the Template.", 0);
}

// The page keeps its own copy of the skip choice while it is open: it is read here, switched by
// the check box and written back in mOnLeave. The template name, in contrast, is read from the
// configuration at each update.
void ExperimentCompLoad::mOnEnter() {
  if (ExperimentConfiguration* c = mGetConfiguration()) m_skipReview = c->skip_template_review;
}

void ExperimentCompLoad::mOnLeave() {
  if (ExperimentConfiguration* c = mGetConfiguration()) c->skip_template_review = m_skipReview;
}

// Brings the controls in line with the page's state and the configuration. It changes neither of
// them, so it can run any number of times.
int ExperimentCompLoad::mUpdate() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c || !m_panel) return 0;
  const int32_t f = m_firstIdent;
  copy_text(m_templateName, sizeof m_templateName, c->template_name);
  m_panel->mRefreshControl(f + XLOAD_NAME, false);
  m_panel->mSetChecked(f + XLOAD_SKIP_REVIEW, m_skipReview);
  // Skipping the review makes sense only for parameters that came from a template, so the box
  // stays disabled until one has a name.
  m_panel->mEnableControl(f + XLOAD_SKIP_REVIEW, !c->template_name.empty());
  return 0;
}

// The handler changes state and leaves the drawing alone; mUpdate sets the controls from that
// state afterwards.
int ExperimentCompLoad::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident - m_firstIdent) {
    // The flag is switched instead of being read from the control, because mUpdate sets the
    // control's check mark from the flag.
    case XLOAD_SKIP_REVIEW: m_skipReview = !m_skipReview; break;
    case XLOAD_LOAD: mLoadTemplate(placement); break;
    default: return PANEL_GO_ON;
  }
  return PANEL_GO_ON;
}

// Asks for a template file, loads it into the configuration and remembers its folder. The folder
// is remembered only after a successful load, so a file that could not be read does not change
// where the next dialog starts.
void ExperimentCompLoad::mLoadTemplate(const PlacementDesc& placement) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  FileFilterList filters;
  // The item type may have no registered extension; the constant then completes the pattern, which
  // is an asterisk followed by the extension.
  const char* extension = ws_type_extension(kTemplateItemKind, kTemplateItemSubkind);
  filters.filters.push_back({"Experiment Template File", std::string("*") + (extension ? extension : kTemplateExtension)});
  filters.filters.push_back({kAllFilesFilter, kAllFilesPattern});
  // The dialog opens in the default directory, which is the start folder
  // only while it runs.
  const std::string before = skel_default_directory();
  // The user folder is allowed as a last resort here, while the save dialog of the summary page
  // does without it.
  skel_set_default_directory(template_start_folder(true));
  // The unique_ptr takes over the list the dialog returns, so it is freed on each way out of the
  // method, the cancelled one included.
  std::unique_ptr<OpenRequestList> chosen(skel_open_file_dialog(kLoadDialogTitle, &filters, OFD_MUST_EXIST));
  // Runs before the test for a cancelled dialog, so the directory is put back whether or not a
  // file was chosen.
  if (skel_default_directory() != before) {
    skel_set_default_directory(before);
    // Setting the default directory back is followed by a change of the process's working
    // directory, so that both agree again. An empty earlier directory names no place to go to, and
    // a failed change is only reported as debug output.
    if (!before.empty() && chdir(before.c_str()) != 0)
      plat::debugOutput(("ExperimentCompLoad: cannot change back to " + before + "\n").c_str());
  }
  // No list and an empty list both mean that nothing was chosen, and the configuration stays as it
  // is.
  if (!chosen || chosen->requests.empty()) return;
  // One template is loaded at a time: further files in the list are ignored. A request without a
  // directory of its own lies in the directory given for the whole list.
  const OpenRequest& r = chosen->requests.front();
  const std::string path = path_join(r.directory.empty() ? chosen->directory : r.directory, r.file_name);
  if (c->mLoadTemplate(path, &placement)) {
    remember_template_folder(path);
  } else {
    alert_show(kTemplateLoadFailed, path.c_str(), &placement);
  }
}

// Normally goes to the following page. With the review skipped it jumps to the summary, provided
// that detection either is not needed or has a named parameter set. It reads the page's own copy
// of the choice, so it does not depend on mOnLeave having run before.
int ExperimentCompLoad::mNextPage(int current, void*) {
  if (!m_skipReview) return move_on(current);
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return move_on(current);
  const PlacementDesc placement = m_panel->mPlacementOverPanel();
  if (!c->mNoDetectionNeeded() && c->detection_parameter_name.empty()) {
    alert_show(kNoDetectionParameters, kNoDetectionParametersDetail, &placement);
    return stay(current);
  }
  // The jump passes over the Next checks of the pages in between, so the configuration applies its
  // own checks first. Their outcome is not asked for here: the page changes in either case.
  c->mApplyChecks(&placement);
  const int summary = mGetSummaryPage();
  // A negative index means that there is no summary page to jump to, and the wizard then goes on
  // in the usual order.
  return summary >= 0 ? summary : move_on(current);
}

// ---------------------------------------------------------------------------
// Detection page

ExperimentCompParameter::ExperimentCompParameter(CPanel* panel, int32_t firstIdent)
    : ExperimentComp(panel, firstIdent) {
  m_lastIdent = firstIdent + XPARAM_LAST;
}

void ExperimentCompParameter::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  // Both radio buttons name their group by the ident of the first one, which is what ties them
  // together.
  const int32_t radios = f + XPARAM_WIZARD;
  (void)row_mode;  // the page frame holds the page alone: every control starts its own row or joins one
  PanelBuilder page(builder);
  PanelBuilder detection = page.mAddFrame(f + XPARAM_DETECTION_FRAME, ROW_NEW);
  detection.mAddLabel(f + XPARAM_DETECTION_LABEL, ROW_NEW, "Spot Detection Parameters:");
  detection.mAddRadioButton(f + XPARAM_WIZARD, ROW_NEW, "Use 'Spot Detection Wizard'.", radios, 0);
  detection.mAddRadioButton(f + XPARAM_PREVIOUS, ROW_NEW, "Choose previous spot detection parameters.", radios, 0);
  detection.mAddLabel(f + XPARAM_NAME_LABEL, ROW_NEW, "File name:");
  detection.mAddTextField(f + XPARAM_NAME, ROW_SAME, m_parameterName, int(sizeof m_parameterName), kNameFieldChars,
                          true, false, false);
  detection.mAddButton(f + XPARAM_LOAD, ROW_SAME, "Load...", mGetButtonSizeGroup());
  PanelBuilder matching = page.mAddFrame(f + XPARAM_MATCHING_FRAME, ROW_NEW);
  matching.mAddLabel(f + XPARAM_MATCHING_LABEL, ROW_NEW, "Matching Option:");
  matching.mAddCheckBox(f + XPARAM_WARP, ROW_NEW, "Warp gel images before matching spots.", 0);
  matching.mAddLabel(f + XPARAM_WARP_NOTE, ROW_NEW, "Note: Warping will increase processsing time.");
}

// The radio choice is worked out afresh on each entry: with a named parameter set the page starts
// on the previous parameters, without one on the detection wizard.
void ExperimentCompParameter::mOnEnter() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  // Cleared on entry, so that Next asks for the detection wizard or a named set unless the flag is
  // set again while the page is open.
  c->automatic_detection = false;
  m_useDetectionWizard = c->detection_parameter_name.empty();
}

int ExperimentCompParameter::mUpdate() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c || !m_panel) return 0;
  const int32_t f = m_firstIdent;
  m_panel->mSetChecked(f + XPARAM_WIZARD, m_useDetectionWizard);
  m_panel->mSetChecked(f + XPARAM_PREVIOUS, !m_useDetectionWizard);
  copy_text(m_parameterName, sizeof m_parameterName, c->detection_parameter_name);
  m_panel->mRefreshControl(f + XPARAM_NAME, false);
  // When no gel needs detection the whole frame is disabled and the controls inside are not
  // touched one by one. Otherwise the file name and its button follow the radio choice, since they
  // matter only for previous parameters.
  const bool detect = !c->mNoDetectionNeeded();
  m_panel->mEnableControl(f + XPARAM_DETECTION_FRAME, detect);
  if (detect)
    for (int32_t offset : {XPARAM_NAME_LABEL, XPARAM_NAME, XPARAM_LOAD})
      m_panel->mEnableControl(f + offset, !m_useDetectionWizard);
  m_panel->mSetChecked(f + XPARAM_WARP, c->warp_members);
  return 0;
}

int ExperimentCompParameter::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return PANEL_GO_ON;
  switch (event.ident - m_firstIdent) {
    case XPARAM_WIZARD: m_useDetectionWizard = true; break;
    case XPARAM_PREVIOUS:
      m_useDetectionWizard = false;
      c->automatic_detection = false;
      break;
    case XPARAM_LOAD: {
      // The choice is made on a copy. An empty name means that nothing was taken, and the
      // configuration then still holds its old set unchanged. A named set replaces it and moves
      // the radio choice to the previous parameters.
      DetectionParameters set = c->spot_detection_parameters;
      const std::string name = set.mTakeFromExperiment(&placement);
      if (!name.empty()) {
        c->mSetDetectionParameters(set, name);
        m_useDetectionWizard = false;
      }
      break;
    }
    // Switched directly in the configuration, unlike the radio choice, which lives in the page;
    // that is why this page needs no mOnLeave.
    case XPARAM_WARP: c->warp_members = !c->warp_members; break;
    default: return PANEL_GO_ON;
  }
  return PANEL_GO_ON;
}

// There are three ways on: no detection needed goes straight to the next page; the detection
// wizard is started and this page stays until it hands back; previous parameters go on only if a
// set is named or detection is automatic.
int ExperimentCompParameter::mNextPage(int current, void*) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c || c->mNoDetectionNeeded()) return move_on(current);
  if (m_useDetectionWizard) {
    MatchSet* experiment = c->mGetExperiment();
    std::vector<int> members;
    // Only the members selected as undetected go to the detection wizard. The loop widens their
    // 16-bit numbers to the int list that it takes.
    for (int16_t n : ExperimentProcessor::selectMembers(*experiment, EXP_SELECT_UNDETECTED)) members.push_back(n);
    // The configuration's parameters count as a starting point only when they have a name. Without
    // one the detection wizard gets a null pointer and an empty name instead of unnamed values.
    const bool named = !c->detection_parameter_name.empty();
    // The wizard's hand-back gives the input back and moves on.
    m_panel->mDisableInput();
    if (!start_detect_wizard(experiment, members, kExpDetectionFunctionCode,
                             named ? &c->spot_detection_parameters : nullptr,
                             named ? c->detection_parameter_name : std::string()))
      // No wizard came up, so nothing would hand the input back.
      m_panel->mEnableInput();
    return stay(current);
  }
  // Reached only with the previous parameters chosen and detection needed.
  if (c->automatic_detection || !c->detection_parameter_name.empty()) return move_on(current);
  const PlacementDesc placement = m_panel->mPlacementOverPanel();
  alert_show(kSpecifyParameters, nullptr, &placement);
  return stay(current);
}

// ---------------------------------------------------------------------------
// Master page

ExperimentCompMaster::ExperimentCompMaster(CPanel* panel, int32_t firstIdent, bool higherLevel)
    : ExperimentComp(panel, firstIdent), m_higherLevel(higherLevel) {
  m_lastIdent = firstIdent + XMASTER_LAST;
}

// Builds two forms of the page. An ordinary experiment gets the automatic choice and the options
// for adding spots; a higher-level one gets just the master's name and the button to pick it.
// mUpdate and mOnControlEvent have to keep to the same split.
void ExperimentCompMaster::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int32_t masterRadios = f + XMASTER_AUTOMATIC;
  const int32_t addRadios = f + XMASTER_ADD_NONE;
  (void)row_mode;  // the page frame holds the page alone: every control starts its own row or joins one
  PanelBuilder page(builder);
  page.mAddLabel(f + XMASTER_INTRO, ROW_NEW, kMasterIntro);
  if (!m_higherLevel) {
    page.mAddRadioButton(f + XMASTER_AUTOMATIC, ROW_NEW, "Automatically select Master gel", masterRadios, 0);
    page.mAddRadioButton(f + XMASTER_CHOSEN, ROW_NEW, "Select Master gel ", masterRadios, 0);
  } else {
    // Uses the ident that is a radio button in the other form. A click on it must therefore not
    // change the automatic flag here, which mOnControlEvent checks.
    page.mAddLabel(f + XMASTER_CHOSEN, ROW_NEW, "Select Master gel:");
  }
  page.mAddTextField(f + XMASTER_NAME, ROW_SAME, m_masterName, int(sizeof m_masterName), kNameFieldChars, true, false,
                     false);
  page.mAddButton(f + XMASTER_PICK, ROW_SAME, "...", mGetButtonSizeGroup());
  // The idents of the controls below do not exist on a higher-level page, so code that addresses
  // them has to test m_higherLevel first.
  if (m_higherLevel) return;
  page.mAddLabel(f + XMASTER_ADD_LABEL, ROW_NEW, "Add spots from the gel images of the Experiment to the Master gel.");
  page.mAddRadioButton(f + XMASTER_ADD_NONE, ROW_NEW, "Don't add spots to Master gel.", addRadios, 0);
  page.mAddRadioButton(f + XMASTER_ADD_BY_MEMBER, ROW_NEW, "Add unmatched spots from all gel images to the Master gel.",
                       addRadios, 0);
  page.mAddRadioButton(f + XMASTER_ADD_BY_GROUP, ROW_NEW,
                       "Add spots from Replicate groups to the Master gel based on consensus within the group:",
                       addRadios, 0);
  page.mAddLabel(f + XMASTER_MISSING_BEFORE, ROW_NEW, "     Add spots present in all but ");
  page.mAddTextInput(f + XMASTER_MISSING, ROW_SAME, m_missingText, int(sizeof m_missingText), kMissingFieldChars);
  page.mAddLabel(f + XMASTER_MISSING_AFTER, ROW_SAME, "of the group members.");
}

// Copies the master choice and the options for adding spots from the configuration into the page
// and corrects what no longer fits the gels and groups, which may have changed since the last
// visit. The controls work on these copies until mOnLeave writes them back.
void ExperimentCompMaster::mOnEnter() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  // Kept as a member because the pick list shows the candidates in this order and its row is used
  // as an index into them.
  m_candidates = c->mMasterCandidates();
  if (m_candidates.empty()) return;
  // Starts with the first candidate, and the configured master replaces it only if it is still
  // among them. A gel that is no longer a candidate, or the -1 stored for automatic selection,
  // thus ends up as the first candidate.
  m_chosenMaster = m_candidates.front();
  for (int16_t n : m_candidates)
    if (n == c->master_index) m_chosenMaster = n;
  m_automaticMaster = c->auto_select_master;
  m_addMode = c->auto_add_spots;
  // Adding by group cannot work without groups, so the mode falls back to adding none.
  // mOnControlEvent keeps the same rule when the mode is clicked.
  if (m_addMode == EXP_ADD_SPOTS_BY_GROUP && c->mGetExperiment()->mCountUsedGroups(false) == 0)
    m_addMode = EXP_ADD_SPOTS_NONE;
  m_missingCount = c->missing_in_x_gels;
  // Unsigned, so that a negative count from a template is lowered as well.
  const int smallest = c->mSmallestGroupSize();
  // The count must stay below the size of the smallest group, or a spot could be missing from all
  // its members. With a smallest group of 4, a count of 5 becomes 3; so does -1, which as an
  // unsigned number is 4294967295. A size of 0 sets no limit.
  if (smallest != 0 && uint32_t(m_missingCount) >= uint32_t(smallest)) m_missingCount = smallest - 1;
}

// The one place where the page's choices reach the configuration; until then it holds the values
// from before the visit, the missing count included.
void ExperimentCompMaster::mOnLeave() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  c->auto_select_master = m_automaticMaster;
  // With automatic selection no gel is named, and -1 stands for that. The gel picked by hand is
  // then not kept in the configuration.
  c->master_index = m_automaticMaster ? int16_t(-1) : m_chosenMaster;
  c->auto_add_spots = m_addMode;
  c->missing_in_x_gels = m_missingCount;
}

int ExperimentCompMaster::mUpdate() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c || !m_panel) return 0;
  const int32_t f = m_firstIdent;
  if (!m_higherLevel) {
    m_panel->mSetChecked(f + XMASTER_AUTOMATIC, m_automaticMaster);
    m_panel->mSetChecked(f + XMASTER_CHOSEN, !m_automaticMaster);
    m_panel->mEnableControl(f + XMASTER_NAME, !m_automaticMaster);
    m_panel->mSetChecked(f + XMASTER_ADD_NONE, m_addMode == EXP_ADD_SPOTS_NONE);
    m_panel->mSetChecked(f + XMASTER_ADD_BY_MEMBER, m_addMode == EXP_ADD_SPOTS_BY_MEMBER);
    m_panel->mSetChecked(f + XMASTER_ADD_BY_GROUP, m_addMode == EXP_ADD_SPOTS_BY_GROUP);
    // The text is written anew from the accepted count at each update, so an input that was
    // refused is replaced by the last valid number.
    std::snprintf(m_missingText, sizeof m_missingText, "%d", m_missingCount);
    shell_input_show(m_panel, f + XMASTER_MISSING, m_missingText);
    for (int32_t offset : {XMASTER_MISSING_BEFORE, XMASTER_MISSING, XMASTER_MISSING_AFTER})
      m_panel->mEnableControl(f + offset, m_addMode == EXP_ADD_SPOTS_BY_GROUP);
  }
  // Member numbers up to 0 stand for no master and leave the field empty, without asking the
  // configuration for a name.
  copy_text(m_masterName, sizeof m_masterName, m_chosenMaster > 0 ? c->mGetMemberName(m_chosenMaster) : std::string());
  m_panel->mRefreshControl(f + XMASTER_NAME, false);
  return 0;
}

int ExperimentCompMaster::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return PANEL_GO_ON;
  switch (event.ident - m_firstIdent) {
    case XMASTER_AUTOMATIC: m_automaticMaster = true; break;
    case XMASTER_CHOSEN:
      // On a higher-level page this ident belongs to a label, and there is no automatic choice to
      // switch off.
      if (!m_higherLevel) m_automaticMaster = false;
      break;
    case XMASTER_PICK: {
      std::vector<std::string> names;
      // The names are listed in the order of m_candidates, one for each, so that the chosen row
      // finds its gel below.
      for (int16_t n : m_candidates) names.push_back(c->mGetMemberName(n));
      const int row = choose(names, m_panel, event.ident);
      if (row >= 0) {
        m_chosenMaster = m_candidates[std::size_t(row)];
        // Picking a gel also ends the automatic choice; otherwise mOnLeave would drop the pick and
        // store -1.
        m_automaticMaster = false;
      }
      break;
    }
    case XMASTER_ADD_NONE: m_addMode = EXP_ADD_SPOTS_NONE; break;
    case XMASTER_ADD_BY_MEMBER: m_addMode = EXP_ADD_SPOTS_BY_MEMBER; break;
    case XMASTER_ADD_BY_GROUP:
      // Without groups the click is refused with an alert and m_addMode keeps its value, so the
      // next update marks the former radio button again.
      if (c->mGetExperiment()->mCountUsedGroups(false) > 0)
        m_addMode = EXP_ADD_SPOTS_BY_GROUP;
      else
        alert_show(kNoGroupsDefined, kRequiresGroups, &placement);
      break;
    default: return PANEL_GO_ON;
  }
  return PANEL_GO_ON;
}

int ExperimentCompMaster::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  // The missing count is the page's one text input; other text events pass through untouched.
  if (!is_text_commit(event) || event.ident != m_firstIdent + XMASTER_MISSING) return PANEL_GO_ON;
  mCommitMissingCount(placement);
  return PANEL_GO_ON;
}

// Takes the typed count into the page if it lies within the smallest group and answers whether it
// did. A refused count raises an alert and leaves m_missingCount alone. Nothing goes to the
// configuration yet; mOnLeave does that.
bool ExperimentCompMaster::mCommitMissingCount(const PlacementDesc& placement) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return false;
  shell_input_take(m_panel, m_firstIdent + XMASTER_MISSING, m_missingText, int(sizeof m_missingText));
  // atoi answers 0 for an empty text or one that does not start with a number, so such an input is
  // treated as a typed 0.
  const int value = std::atoi(m_missingText);
  const int smallest = c->mSmallestGroupSize();
  // Unsigned: a negative count is refused with the ones that are too large.
  if (uint32_t(value) < uint32_t(smallest)) {
    // With a smallest group of 4 the counts 0 to 3 get here; 4 and -1 are refused.
    m_missingCount = value;
    return true;
  }
  const std::string detail = kMissingRange + std::to_string(smallest - 1);
  alert_show(kInvalidInput, detail.c_str(), &placement);
  return false;
}

// Does not hold the wizard back: it offers to switch off adding by group when a group is larger
// than the limit, and moves on after either answer.
int ExperimentCompMaster::mNextPage(int current, void*) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (c && m_addMode == EXP_ADD_SPOTS_BY_GROUP && c->mLargestGroupSize() > kExpLargeGroupMembers) {
    const std::string detail = "One of the defined groups has more than " + std::to_string(kExpLargeGroupMembers) +
                               " members.\n"
                               "Automatically adding spots from this group is not recommended, since it\n"
                               "will greatly increase processing time.  You should add missing spots\n"
                               "manually once the Experiment is created.\n"
                               "\n"
                               "Do you want to disable auto add spots to the master?";
    const PlacementDesc placement = m_panel->mPlacementOverPanel();
    constexpr int kYes = 0;
    // The mode is changed in the page's copy, which mOnLeave writes to the configuration. Any
    // answer but yes keeps adding by group.
    if (alert_yes_no(kLargeGroup, detail.c_str(), kYes, &placement) == kYes) m_addMode = EXP_ADD_SPOTS_NONE;
  }
  return move_on(current);
}

// ---------------------------------------------------------------------------
// Normalisation page

ExperimentCompNorm::ExperimentCompNorm(CPanel* panel, int32_t firstIdent) : ExperimentComp(panel, firstIdent) {
  m_lastIdent = firstIdent + XNORM_LAST;
}

void ExperimentCompNorm::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int32_t radios = f + XNORM_DISABLE;
  (void)row_mode;  // the page frame holds the page alone: every control starts its own row or joins one
  PanelBuilder page(builder);
  page.mAddLabel(f + XNORM_INTRO, ROW_NEW, kNormIntro);
  page.mAddRadioButton(f + XNORM_DISABLE, ROW_NEW, "Disable Normalization", radios, 0);
  page.mAddRadioButton(f + XNORM_ENABLE, ROW_NEW, "Normalize spots using ", radios, 0);
  page.mAddTextField(f + XNORM_METHOD, ROW_SAME, m_methodName, int(sizeof m_methodName), kExpMethodTextSize - 1, true,
                     false, false);
  page.mAddButton(f + XNORM_PICK, ROW_SAME, "...", mGetButtonSizeGroup());
  PanelBuilder descriptions = page.mAddFrame(f + XNORM_DESCRIPTIONS, ROW_NEW);
  // Each method takes two idents, its frame and the label right after it. mUpdate runs through the
  // same table to show one frame and hide the others.
  for (const auto& m : kNormMethods) {
    // The frames lie over one another, sharing one place and one size; only
    // the current method's shows.
    PanelBuilder frame = descriptions.mAddFrame(f + m.frame, ROW_SAME);
    // Giving each frame the same slot group and size group is what lays them over one another, so
    // the page does not change its layout when another method is picked.
    frame.mElement()->slot_group = frame.mElement()->size_group = f + XNORM_DESCRIPTIONS;
    frame.mAddLabel(f + m.frame + 1, ROW_NEW, m.description);
  }
}

// Shows the configuration directly, as this page keeps no choices of its own; the name buffer only
// feeds the text field.
int ExperimentCompNorm::mUpdate() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c || !m_panel) return 0;
  const int32_t f = m_firstIdent;
  const bool on = c->enable_normalization;
  m_panel->mSetChecked(f + XNORM_ENABLE, on);
  m_panel->mSetChecked(f + XNORM_DISABLE, !on);
  for (int32_t offset : {XNORM_METHOD, XNORM_PICK, XNORM_DESCRIPTIONS}) m_panel->mEnableControl(f + offset, on);
  copy_text(m_methodName, sizeof m_methodName, ExperimentTemplate::mNormalizationMethodName(c->normalization_method));
  m_panel->mRefreshControl(f + XNORM_METHOD, false);
  // Compares by code, so exactly the frame of the configured method is shown. A code that is not
  // in the table leaves all of them hidden.
  for (const auto& m : kNormMethods) m_panel->mHideControl(f + m.frame, m.code != c->normalization_method);
  return 0;
}

// Changes go straight into the configuration, so there is nothing to load on entry or to write
// back on leaving.
int ExperimentCompNorm::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return PANEL_GO_ON;
  switch (event.ident - m_firstIdent) {
    case XNORM_DISABLE: c->enable_normalization = false; break;
    case XNORM_ENABLE: c->enable_normalization = true; break;
    case XNORM_PICK: {
      std::vector<std::string> names;
      for (const auto& m : kNormMethods) names.push_back(ExperimentTemplate::mNormalizationMethodName(m.code));
      const int row = choose(names, m_panel, event.ident);
      // The list was built from the same table in the same order, so the row is the method's
      // index. A list closed without a choice keeps the current method.
      if (row >= 0) c->normalization_method = kNormMethods[row].code;
      break;
    }
    default: return PANEL_GO_ON;
  }
  return PANEL_GO_ON;
}

// ---------------------------------------------------------------------------
// Analysis page

ExperimentCompAnalysis::ExperimentCompAnalysis(CPanel* panel, int32_t firstIdent)
    : ExperimentComp(panel, firstIdent) {
  m_lastIdent = firstIdent + XANAL_LAST;
}

// The controls for the sets lie in one titled frame, which mUpdate enables or disables as a whole
// depending on whether a control group is set.
void ExperimentCompAnalysis::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int32_t buttons = mGetButtonSizeGroup();
  (void)row_mode;  // the page frame holds the page alone: every control starts its own row or joins one
  PanelBuilder page(builder);
  page.mAddLabel(f + XANAL_INTRO, ROW_NEW,
                 "Create Analysis Sets to find the proteins that have changed expression levels in your Experiment.");
  page.mAddLabel(f + XANAL_CONTROL_LABEL, ROW_NEW, "Specify the control group in the Experiment: ");
  page.mAddTextField(f + XANAL_CONTROL, ROW_SAME, m_controlGroupName, int(sizeof m_controlGroupName), kNameFieldChars,
                     true, false, false);
  page.mAddButton(f + XANAL_CONTROL_PICK, ROW_SAME, "...", buttons);
  PanelBuilder sets =
      page.mAddTitledFrame(f + XANAL_SETS_FRAME, ROW_NEW, "Create Analysis Sets that contain:", TITLED_FRAME_ETCHED);
  sets.mAddCheckBox(f + XANAL_QUANTITATIVE, ROW_NEW, "All spots with the following fold change", 0);
  sets.mAddTextInput(f + XANAL_FOLD_CHANGE, ROW_SAME, m_foldChangeText, int(sizeof m_foldChangeText), kFoldFieldChars);
  sets.mAddLabel(f + XANAL_FOLD_LABEL, ROW_SAME, "per group.");
  sets.mAddCheckBox(f + XANAL_STUDENTS, ROW_NEW, "All spots that are statistically significant to a level of", 0);
  sets.mAddTextField(f + XANAL_SIGNIFICANCE, ROW_SAME, m_significanceText, int(sizeof m_significanceText),
                     kSignificanceFieldChars, true, false, false);
  sets.mAddButton(f + XANAL_SIGNIFICANCE_PICK, ROW_SAME, "...", buttons);
  sets.mAddLabel(f + XANAL_STUDENTS_LABEL, ROW_SAME, "per group (Student's t-Test).");
  sets.mAddCheckBox(f + XANAL_UNION, ROW_NEW, "Create union", 0);
  sets.mAddLabel(f + XANAL_UNION_PICTURE, ROW_SAME, "", kExpUnionPicture);
  sets.mAddLabel(f + XANAL_UNION_LABEL, ROW_SAME, "of all of the above Analysis Sets.");
  sets.mAddCheckBox(f + XANAL_INTERSECT, ROW_NEW, "Create intersection", 0);
  sets.mAddLabel(f + XANAL_INTERSECT_PICTURE, ROW_SAME, "", kExpIntersectPicture);
  sets.mAddLabel(f + XANAL_INTERSECT_LABEL, ROW_SAME, "of all of the above Analysis Sets.");
  // The spot review tool is not part of the program yet; the choice is
  // kept in the configuration for when it is.
  if (!mIsBatch())
    page.mAddCheckBox(f + XANAL_SPOT_REVIEW, ROW_NEW, "Launch Spot Review tool when Analysis is completed", 0);
}

// An analysis compares groups, so with one group or none the four kinds of sets are switched off.
// With a template they stay as the template has them, even if the groups are not there yet.
void ExperimentCompAnalysis::mOnEnter() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  if (c->template_name.empty() && c->mGetExperiment()->mCountUsedGroups(false) <= 1) {
    c->quantitative = false;
    c->students_test = false;
    c->intersect_analysis = false;
    c->union_analysis = false;
  }
}

// Enables the controls in steps: the frame needs a valid control group, the inputs need their own
// check box, and union and intersection need both kinds of sets.
int ExperimentCompAnalysis::mUpdate() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c || !m_panel) return 0;
  const int32_t f = m_firstIdent;
  m_panel->mSetChecked(f + XANAL_QUANTITATIVE, c->quantitative);
  m_panel->mSetChecked(f + XANAL_STUDENTS, c->students_test);
  m_panel->mSetChecked(f + XANAL_INTERSECT, c->intersect_analysis);
  m_panel->mSetChecked(f + XANAL_UNION, c->union_analysis);
  const bool batch = mIsBatch();
  if (!batch) m_panel->mSetChecked(f + XANAL_SPOT_REVIEW, c->start_spot_review_tool);
  const std::vector<int16_t> ids = c->mGetGroupIds();
  // control_group is a position in the list of group ids, not an id. It can be negative or point
  // past the end after groups were removed: with two groups, 0 and 1 are valid and 2 is not. The
  // name then stays empty and the frame is disabled.
  const bool valid = c->control_group >= 0 && std::size_t(c->control_group) < ids.size();
  copy_text(m_controlGroupName, sizeof m_controlGroupName,
            valid ? c->mGetGroupName(ids[std::size_t(c->control_group)]) : std::string());
  m_panel->mRefreshControl(f + XANAL_CONTROL, false);
  // One decimal is shown while the configuration keeps the value as typed: 1.26 appears as 1.3.
  // Since the text comes from the configuration, a refused input disappears at the next update.
  std::snprintf(m_foldChangeText, sizeof m_foldChangeText, "%.1f", double(c->fold_change));
  shell_input_show(m_panel, f + XANAL_FOLD_CHANGE, m_foldChangeText);
  std::snprintf(m_significanceText, sizeof m_significanceText, "%d%%",
                ExperimentTemplate::mSignificancePercent(c->significance));
  m_panel->mRefreshControl(f + XANAL_SIGNIFICANCE, false);
  m_panel->mEnableControl(f + XANAL_SETS_FRAME, valid);
  // The single controls are set after the frame and only while it is enabled, so none of them is
  // switched on inside a disabled frame.
  if (valid) {
    m_panel->mEnableControl(f + XANAL_FOLD_CHANGE, c->quantitative);
    m_panel->mEnableControl(f + XANAL_SIGNIFICANCE, c->students_test);
    m_panel->mEnableControl(f + XANAL_SIGNIFICANCE_PICK, c->students_test);
    // Covers both check boxes with their pictures and labels by running over the offsets, so these
    // must stay consecutive, from the intersection's check box to the union's label. Combining
    // sets takes both kinds, hence the condition on both.
    for (int32_t offset = XANAL_INTERSECT; offset <= XANAL_UNION_LABEL; ++offset)
      m_panel->mEnableControl(f + offset, c->quantitative && c->students_test);
  }
  // The check box is not built in batch mode, so its ident must not be addressed then. Otherwise
  // it needs a control group and at least one kind of set.
  if (!batch) m_panel->mEnableControl(f + XANAL_SPOT_REVIEW, valid && (c->quantitative || c->students_test));
  return 0;
}

// Each choice is stored in the configuration at once; the fold change is the exception and comes
// through mOnTextEvent.
int ExperimentCompAnalysis::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return PANEL_GO_ON;
  switch (event.ident - m_firstIdent) {
    case XANAL_QUANTITATIVE: c->quantitative = !c->quantitative; break;
    case XANAL_STUDENTS: c->students_test = !c->students_test; break;
    case XANAL_INTERSECT: c->intersect_analysis = !c->intersect_analysis; break;
    case XANAL_UNION: c->union_analysis = !c->union_analysis; break;
    case XANAL_SPOT_REVIEW: c->start_spot_review_tool = !c->start_spot_review_tool; break;
    case XANAL_CONTROL_PICK: {
      const std::vector<int16_t> ids = c->mGetGroupIds();
      // Tells the user why no list opens; choose alone would just return without a choice.
      if (ids.empty()) {
        alert_show(kNoGroupsDefined, nullptr, &placement);
        break;
      }
      std::vector<std::string> names;
      for (int16_t id : ids) names.push_back(c->mGetGroupName(id));
      const int row = choose(names, m_panel, event.ident);
      // Stores the row, not the id. This matches mUpdate, which looks the name up by position in
      // the same list of ids.
      if (row >= 0) c->control_group = int16_t(row);
      break;
    }
    case XANAL_SIGNIFICANCE_PICK: {
      std::vector<std::string> levels;
      for (int32_t code : kSignificanceCodes)
        levels.push_back(std::to_string(ExperimentTemplate::mSignificancePercent(code)) + "%");
      const int row = choose(levels, m_panel, event.ident);
      // The levels were listed in the order of kSignificanceCodes, so the row leads back to the
      // code. What is stored is the code; the percentage is only for show.
      if (row >= 0) c->significance = kSignificanceCodes[row];
      break;
    }
    default: return PANEL_GO_ON;
  }
  return PANEL_GO_ON;
}

int ExperimentCompAnalysis::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  if (!is_text_commit(event) || event.ident != m_firstIdent + XANAL_FOLD_CHANGE) return PANEL_GO_ON;
  mCommitFoldChange(placement);
  return PANEL_GO_ON;
}

// Takes the typed fold change into the configuration if it is a number above 0 and answers whether
// it did. Any other text raises an alert and leaves the former value in force.
bool ExperimentCompAnalysis::mCommitFoldChange(const PlacementDesc& placement) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return false;
  shell_input_take(m_panel, m_firstIdent + XANAL_FOLD_CHANGE, m_foldChangeText, int(sizeof m_foldChangeText));
  float value = 0;
  // The number test comes first, since the value is set only when the text could be read. "2" and
  // "1.5 " are taken; "0", "-2" and "2x" are refused.
  if (parse_number(m_foldChangeText, &value) && value > 0) {
    c->fold_change = value;
    return true;
  }
  alert_show(kInvalidFoldChange, nullptr, &placement);
  return false;
}

// The configuration decides whether the analysis settings are complete enough to go on; a refusal
// keeps the wizard on this page.
int ExperimentCompAnalysis::mNextPage(int current, void*) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return move_on(current);
  const PlacementDesc placement = m_panel->mPlacementOverPanel();
  return c->mCheckAnalysis(&placement) ? move_on(current) : stay(current);
}

// ---------------------------------------------------------------------------
// Summary page

ExperimentCompSummary::ExperimentCompSummary(CPanel* panel, int32_t firstIdent, bool higherLevel)
    : ExperimentComp(panel, firstIdent), m_higherLevel(higherLevel) {
  m_lastIdent = firstIdent + XSUM_LAST;
}

void ExperimentCompSummary::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int32_t buttons = mGetButtonSizeGroup();
  (void)row_mode;  // the page frame holds the page alone: every control starts its own row or joins one
  PanelBuilder page(builder);
  // The list is given the address of m_summary, so a new text needs no call to hand it over, just
  // the refresh in mUpdate. The string has to live as long as the control.
  page.mAddTextList(f + XSUM_TEXT, ROW_NEW, &m_summary, kExpSummaryRows, kExpSummaryColumns);
  if (!m_higherLevel) {
    page.mAddLabel(f + XSUM_SAVE_LABEL, ROW_NEW, "Save Processing Template: ");
    page.mAddButton(f + XSUM_SAVE_AS, ROW_SAME, "Save As...", buttons);
    page.mAddButton(f + XSUM_PRINT, ROW_SAME, "Print", buttons);
  } else {
    page.mAddButton(f + XSUM_PRINT, ROW_NEW, "Print", buttons);
  }
}

// The text is composed anew at each entry, so it shows what the earlier pages have left in the
// configuration by then.
void ExperimentCompSummary::mOnEnter() {
  if (ExperimentConfiguration* c = mGetConfiguration()) m_summary = c->mSummaryText();
}

int ExperimentCompSummary::mUpdate() {
  // A full refresh would open the wizard's page again (and enter it anew);
  // the list only needs its new text laid out.
  if (m_panel) m_panel->mRefreshControl(m_firstIdent + XSUM_TEXT, false);
  return 0;
}

int ExperimentCompSummary::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident - m_firstIdent) {
    case XSUM_SAVE_AS:
      // A higher-level page has no such button; the test keeps the event without effect there.
      if (!m_higherLevel) mSaveTemplate(placement);
      break;
    case XSUM_PRINT: mPrint(); break;
    default: return PANEL_GO_ON;
  }
  return PANEL_GO_ON;
}

// Writes the configuration as a template file under a name the user chooses, and remembers the
// folder only if the save succeeded.
void ExperimentCompSummary::mSaveTemplate(const PlacementDesc& placement) {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  // Proposes the standard file name in the remembered folder or the documents folder. The user
  // folder of the preference files is left out as a place to save to.
  const std::string proposed = path_join(template_start_folder(false), kExpTemplateFileName);
  const std::string path =
      ws_save_as_dialog(proposed, kSaveDialogTitle, 0, kTemplateItemKind, kTemplateItemSubkind);
  // An empty path means that the dialog ended without a name, and nothing is written.
  if (path.empty()) return;
  // A failed save is alerted by the save itself and leaves the old file.
  if (saveTemplate(*c, path, &placement)) remember_template_folder(path);
}

// Prints the text composed on entry, so the report agrees with what the page shows.
void ExperimentCompSummary::mPrint() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  auto report = std::make_unique<CTextReport>(kSummaryReportTitle + c->mGetName(), nullptr);
  report->mAddText(m_summary);
  // Ownership passes to the opened report here: after release the unique_ptr no longer frees it.
  CReport::mOpen(report.release());
}

// ---------------------------------------------------------------------------
// Makers

std::unique_ptr<ExperimentComp> make_experiment_load_page(CPanel* panel, int32_t firstIdent, bool) {
  return std::make_unique<ExperimentCompLoad>(panel, firstIdent);
}
// The makers share one signature so that the registry can hold them alike. Pages that are the same
// for both kinds of experiment leave the flag unnamed and unused.
std::unique_ptr<ExperimentComp> make_experiment_parameter_page(CPanel* panel, int32_t firstIdent, bool) {
  return std::make_unique<ExperimentCompParameter>(panel, firstIdent);
}
// Passes the flag on, because the master page leaves out controls for a higher-level experiment;
// the summary page's maker does the same.
std::unique_ptr<ExperimentComp> make_experiment_master_page(CPanel* panel, int32_t firstIdent, bool higherLevel) {
  return std::make_unique<ExperimentCompMaster>(panel, firstIdent, higherLevel);
}
std::unique_ptr<ExperimentComp> make_experiment_norm_page(CPanel* panel, int32_t firstIdent, bool) {
  return std::make_unique<ExperimentCompNorm>(panel, firstIdent);
}
std::unique_ptr<ExperimentComp> make_experiment_analysis_page(CPanel* panel, int32_t firstIdent, bool) {
  return std::make_unique<ExperimentCompAnalysis>(panel, firstIdent);
}
std::unique_ptr<ExperimentComp> make_experiment_summary_page(CPanel* panel, int32_t firstIdent, bool higherLevel) {
  return std::make_unique<ExperimentCompSummary>(panel, firstIdent, higherLevel);
}

// Enters the six makers in the shared registry, from which the pages are made, so it has to run
// before a wizard asks for one of them. It sets only these six entries, and running it again just
// stores the same pointers.
void experiment_processing_pages_install() {
  ExperimentPageMakers& makers = experiment_page_makers();
  makers.load = &make_experiment_load_page;
  makers.parameter = &make_experiment_parameter_page;
  makers.master = &make_experiment_master_page;
  makers.norm = &make_experiment_norm_page;
  makers.analysis = &make_experiment_analysis_page;
  makers.summary = &make_experiment_summary_page;
}
