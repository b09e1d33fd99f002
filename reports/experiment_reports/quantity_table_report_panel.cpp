// The options panel of the quantity table report.
#include <cstdio>
#include <string>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "quantities/spot_quantity_source.h"
#include "reports/experiment_reports/experiment_report_data.h"
#include "reports/experiment_reports/quantity_table_report.h"
#include "shell/text_inputs.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

// Radio groups of the panel.
enum : int32_t {
  // Radios are tied together by these numbers, not by frames: the six sort radios lie in two inner
  // frames and in the sort frame itself, yet share QTR_RADIO_SORT.
  QTR_RADIO_SPOTS = 6,
  QTR_RADIO_CONFIG = 8,
  QTR_RADIO_SORT = 10,
  QTR_RADIO_MISSING = 14,
  QTR_RADIO_SATURATED = 15,
};
constexpr int32_t kNoSizeGroup = 0;
constexpr int kNameChars = 32;
// One less than kQtrRuleTextSize, which leaves room for the terminating zero.
constexpr int kRuleChars = 7;
constexpr uint32_t kMrPiStandardBits = GSP_MR_MARKER | GSP_PI_MARKER;

// The radio of each sort key, in key order.
constexpr int32_t kSortRadios[] = {QTR_ID_SORT_SSP, QTR_ID_SORT_DSN,   QTR_ID_SORT_MR,
                                   QTR_ID_SORT_PI,  QTR_ID_SORT_RATIO, QTR_ID_SORT_TREND};
// The radios of the configurations.
struct ConfigRadio {
  int32_t ident;
  int32_t configuration;
};
// The configuration values 1, 3 and 7 have gaps, so radios and configurations are paired by this
// table and not by arithmetic on the idents.
constexpr ConfigRadio kConfigRadios[] = {
    {QTR_ID_GELS, QTR_CONFIG_GELS}, {QTR_ID_GROUPS, QTR_CONFIG_GROUPS}, {QTR_ID_CLASSES, QTR_CONFIG_CLASSES}};

// Cuts the text to size - 1 characters and always terminates it. With a size of 8, "-12345.678"
// becomes "-12345.".
void copy_text(char* buffer, int size, const std::string& text) {
  std::snprintf(buffer, std::size_t(size), "%s", text.c_str());
}

}  // namespace

// The experiment is dereferenced in the initialiser list, so it must not be null. The master is
// gel 0 of the experiment; its DSN and Mr/pI state is read once here and not refreshed later.
QuantityTableReportPanel::QuantityTableReportPanel(MatchSet* experiment)
    : ExperimentReportPanel(experiment, kQuantityTableReportHelpTopic),
      m_options(quantity_table_initial_options(*experiment)),
      m_master(experiment->mGetGelSpots(0)) {
  if (!m_master) throw CTLException();
  m_hasDsn = m_master->mCountDsnSpots() > 0;
  m_hasMrPi = m_master->mHasMrPiStandard(kMrPiStandardBits);
  // The base receives the addresses of fields inside m_options, so the record may be assigned to
  // as a whole but must stay this member. Ratio, rounding and increasing are not registered: they
  // need more than a plain bool copy and are handled in mOnControlEvent.
  QuantityTableReportOptions& o = m_options;
  mAddSwitch(QTR_ID_NORMALIZE, &o.normalize);
  mAddSwitch(QTR_ID_DSN, &o.dsnColumn);
  mAddSwitch(QTR_ID_MR_PI, &o.mrPiColumns);
  mAddSwitch(QTR_ID_GROUP_COUNT, &o.groupCount);
  mAddSwitch(QTR_ID_GROUP_CV, &o.groupCv);
  mAddSwitch(QTR_ID_TREND, &o.trendColumn);
  mAddSwitch(QTR_ID_ANNOTATION, &o.annotationColumn);
  mAddSwitch(QTR_ID_GRIDLINES, &o.gridlines);
  mAddSwitch(QTR_ID_COLOURED, &o.colouredColumns);
}

// The options hold operands only as ids, so the two names shown must be looked up again whenever a
// record is loaded. Both ids are read as operands of the record's configuration.
void QuantityTableReportPanel::mShowOperandNames(const QuantityTableReportOptions& options) {
  m_options = options;
  // Cleared first, so that a name from the previous record does not stay beside an id of 0, which
  // means no operand.
  m_ratioName[0] = m_sortName[0] = '\0';
  if (m_options.ratioOperand == 0 && m_options.sortOperand == 0) return;
  // A short-lived source used only to turn ids into names; the early return above avoids making it
  // when neither id is set.
  SpotQuanSource names(mExperiment());
  if (m_options.ratioOperand != 0)
    copy_text(m_ratioName, kQtrNameSize, names.mMakeOperand(m_options.configuration, m_options.ratioOperand).mGetName());
  if (m_options.sortOperand != 0)
    copy_text(m_sortName, kQtrNameSize, names.mMakeOperand(m_options.configuration, m_options.sortOperand).mGetName());
}

// Only lays the controls out; their checks, enabling and texts come from mUpdateControls. ROW_NEW
// starts a row and ROW_SAME continues it, so the order of the calls is the layout. The fields are
// given the panel's own char buffers, which are the ones mShowText and the choosers write to.
void QuantityTableReportPanel::mBuildControls() {
  PanelBuilder root(this);
  mBuildHeaderControls(root);

  PanelBuilder spots = root.mAddTitledFrame(QTR_ID_SPOTS_FRAME, ROW_NEW, "Which spots", TITLED_FRAME_ETCHED);
  spots.mAddRadioButton(QTR_ID_ALL_MATCHED, ROW_NEW, "All matched spots", QTR_RADIO_SPOTS, kNoSizeGroup);
  spots.mAddRadioButton(QTR_ID_IN_SET, ROW_NEW, "Analysis set", QTR_RADIO_SPOTS, kNoSizeGroup);
  spots.mAddComboField(QTR_ID_SET_NAME, QTR_ID_SET_PICK, ROW_SAME, m_setName, kQtrNameSize, kNameChars);
  PanelBuilder config = root.mAddTitledFrame(QTR_ID_CONFIG_FRAME, ROW_SAME, "Configuration", TITLED_FRAME_ETCHED);
  config.mAddRadioButton(QTR_ID_GELS, ROW_NEW, "Individual gels", QTR_RADIO_CONFIG, kNoSizeGroup);
  config.mAddRadioButton(QTR_ID_GROUPS, ROW_NEW, "Replicate groups", QTR_RADIO_CONFIG, kNoSizeGroup);
  config.mAddRadioButton(QTR_ID_CLASSES, ROW_NEW, "Classes", QTR_RADIO_CONFIG, kNoSizeGroup);

  PanelBuilder left = root.mAddFrame(QTR_ID_LEFT_FRAME, ROW_NEW);
  PanelBuilder columns = left.mAddTitledFrame(QTR_ID_COLUMNS_FRAME, ROW_NEW, "Optional columns", TITLED_FRAME_ETCHED);
  PanelBuilder numbers = columns.mAddFrame(QTR_ID_NUMBERS_FRAME, ROW_NEW);
  numbers.mAddCheckBox(QTR_ID_DSN, ROW_NEW, "DSN", kNoSizeGroup);
  numbers.mAddCheckBox(QTR_ID_MR_PI, ROW_NEW, "Mr, pI", kNoSizeGroup);
  PanelBuilder group = columns.mAddFrame(QTR_ID_GROUP_FRAME, ROW_SAME);
  group.mAddCheckBox(QTR_ID_GROUP_COUNT, ROW_NEW, "Group count", kNoSizeGroup);
  group.mAddCheckBox(QTR_ID_GROUP_CV, ROW_NEW, "Group CV", kNoSizeGroup);
  columns.mAddCheckBox(QTR_ID_TREND, ROW_NEW, "Trend", kNoSizeGroup);
  columns.mAddCheckBox(QTR_ID_RATIO, ROW_NEW, "Ratio to", kNoSizeGroup);
  columns.mAddComboField(QTR_ID_RATIO_NAME, QTR_ID_RATIO_PICK, ROW_SAME, m_ratioName, kQtrNameSize, kNameChars);
  columns.mAddCheckBox(QTR_ID_ANNOTATION, ROW_NEW, "Annotation", kNoSizeGroup);
  columns.mAddComboField(QTR_ID_CATEGORY_NAME, QTR_ID_CATEGORY_PICK, ROW_SAME, m_categoryName, kQtrNameSize,
                         kNameChars);
  PanelBuilder sort = left.mAddTitledFrame(QTR_ID_SORT_FRAME, ROW_NEW, "Sort by", TITLED_FRAME_ETCHED);
  PanelBuilder sortNumbers = sort.mAddFrame(QTR_ID_SORT_NUMBERS, ROW_NEW);
  sortNumbers.mAddRadioButton(QTR_ID_SORT_SSP, ROW_NEW, "SSP", QTR_RADIO_SORT, kNoSizeGroup);
  sortNumbers.mAddRadioButton(QTR_ID_SORT_DSN, ROW_NEW, "DSN", QTR_RADIO_SORT, kNoSizeGroup);
  PanelBuilder sortMrPi = sort.mAddFrame(QTR_ID_SORT_MR_PI, ROW_SAME);
  sortMrPi.mAddRadioButton(QTR_ID_SORT_MR, ROW_NEW, "Mr", QTR_RADIO_SORT, kNoSizeGroup);
  sortMrPi.mAddRadioButton(QTR_ID_SORT_PI, ROW_NEW, "pI", QTR_RADIO_SORT, kNoSizeGroup);
  sort.mAddCheckBox(QTR_ID_INCREASING, ROW_SAME, "Increasing", kNoSizeGroup);
  sort.mAddRadioButton(QTR_ID_SORT_TREND, ROW_NEW, "Trend", QTR_RADIO_SORT, kNoSizeGroup);
  sort.mAddRadioButton(QTR_ID_SORT_RATIO, ROW_NEW, "Ratio", QTR_RADIO_SORT, kNoSizeGroup);
  sort.mAddComboField(QTR_ID_SORT_OPERAND_NAME, QTR_ID_SORT_OPERAND_PICK, ROW_SAME, m_sortName, kQtrNameSize,
                      kNameChars);

  PanelBuilder right = root.mAddFrame(QTR_ID_RIGHT_FRAME, ROW_SAME);
  PanelBuilder data = right.mAddTitledFrame(QTR_ID_DATA_FRAME, ROW_NEW, "Data", TITLED_FRAME_ETCHED);
  data.mAddCheckBox(QTR_ID_NORMALIZE, ROW_NEW, "Normalize", kNoSizeGroup);
  data.mAddCheckBox(QTR_ID_ROUND, ROW_NEW, "Round to integer", kNoSizeGroup);
  PanelBuilder missing = right.mAddTitledFrame(QTR_ID_MISSING_FRAME, ROW_NEW, "Missing spots", TITLED_FRAME_ETCHED);
  missing.mAddRadioButton(QTR_ID_MISSING_ESTIMATE, ROW_NEW, "Estimate", QTR_RADIO_MISSING, kNoSizeGroup);
  missing.mAddRadioButton(QTR_ID_MISSING_EXCLUDE, ROW_NEW, "Exclude", QTR_RADIO_MISSING, kNoSizeGroup);
  missing.mAddRadioButton(QTR_ID_MISSING_SPECIFY, ROW_NEW, "Specify", QTR_RADIO_MISSING, kNoSizeGroup);
  missing.mAddTextInput(QTR_ID_MISSING_TEXT, ROW_SAME, m_missingText, kQtrRuleTextSize, kRuleChars);
  PanelBuilder saturated =
      right.mAddTitledFrame(QTR_ID_SATURATED_FRAME, ROW_NEW, "Saturated spots", TITLED_FRAME_ETCHED);
  saturated.mAddRadioButton(QTR_ID_SATURATED_ESTIMATE, ROW_NEW, "Estimate", QTR_RADIO_SATURATED, kNoSizeGroup);
  saturated.mAddRadioButton(QTR_ID_SATURATED_EXCLUDE, ROW_NEW, "Exclude", QTR_RADIO_SATURATED, kNoSizeGroup);
  saturated.mAddRadioButton(QTR_ID_SATURATED_SPECIFY, ROW_NEW, "Specify", QTR_RADIO_SATURATED, kNoSizeGroup);
  saturated.mAddTextInput(QTR_ID_SATURATED_TEXT, ROW_SAME, m_saturatedText, kQtrRuleTextSize, kRuleChars);

  root.mAddCheckBox(QTR_ID_GRIDLINES, ROW_NEW, "Show gridlines", kNoSizeGroup);
  root.mAddCheckBox(QTR_ID_COLOURED, ROW_SAME, "Colored columns", kNoSizeGroup);
  mBuildButtons(root, QTR_ID_DONE, QTR_ID_CANCEL, QTR_ID_HELP);
}

// The buffer must be filled before shell_input_show, which is handed the buffer and not the
// string. A text too long for it is cut in the buffer while the option keeps its full length.
void QuantityTableReportPanel::mShowText(int32_t ident, char* buffer, int size, const std::string& text) {
  copy_text(buffer, size, text);
  shell_input_show(this, ident, buffer);
  mRefreshControl(ident, true);
}

void QuantityTableReportPanel::mUpdateSpotControls() {
  QuantityTableReportOptions& o = m_options;
  const bool sets = aset_has_sets(mExperiment(), nullptr);
  // This changes the option and not just the display: an experiment without analysis sets falls
  // back to the matched spots, so a stored choice of a set cannot remain behind a disabled radio.
  if (!sets) o.spotChoice = QTR_SPOTS_MATCHED;
  mSetChecked(QTR_ID_ALL_MATCHED, o.spotChoice == QTR_SPOTS_MATCHED);
  mSetChecked(QTR_ID_IN_SET, o.spotChoice == QTR_SPOTS_IN_SET);
  mShowText(QTR_ID_SET_NAME, m_setName, kQtrNameSize, o.analysisSetName);
  mEnableControl(QTR_ID_IN_SET, sets);
  mEnableControl(QTR_ID_SET_NAME, sets && o.spotChoice == QTR_SPOTS_IN_SET);
  // The pick button needs only that sets exist, not that the set radio is on, because picking a
  // set turns that choice on itself.
  mEnableControl(QTR_ID_SET_PICK, sets);
}

void QuantityTableReportPanel::mUpdateDataControls() {
  QuantityTableReportOptions& o = m_options;
  const bool normalised = mExperiment()->m_norm_method != MSET_NORM_NONE;
  // Without a normalisation method in the experiment the option is cleared too, so that a stored
  // true does not survive behind the disabled box.
  if (!normalised) o.normalize = false;
  mEnableControl(QTR_ID_NORMALIZE, normalised);
  mSetChecked(QTR_ID_NORMALIZE, o.normalize);
  mSetChecked(QTR_ID_ROUND, o.roundToInteger == 1);
  // Both rule groups go through one loop. The rule is copied, while value refers to the string in
  // m_options, so the table must not outlive this call.
  const struct {
    int32_t first;
    int32_t rule;
    int32_t text;
    char* buffer;
    const std::string& value;
  } rules[] = {{QTR_ID_SATURATED_ESTIMATE, o.saturatedRule, QTR_ID_SATURATED_TEXT, m_saturatedText, o.saturatedText},
               {QTR_ID_MISSING_ESTIMATE, o.missingRule, QTR_ID_MISSING_TEXT, m_missingText, o.missingText}};
  for (const auto& r : rules) {
    // Relies on the three radios of a group having consecutive idents in the order of the rule
    // values. For the missing rule, 132 + 1 = 133 is the Exclude radio, checked when the rule is
    // 1.
    for (int32_t k = QTR_RULE_ESTIMATE; k <= QTR_RULE_SPECIFY; ++k) mSetChecked(r.first + k, r.rule == k);
    mShowText(r.text, r.buffer, kQtrRuleTextSize, r.value);
    mEnableControl(r.text, r.rule == QTR_RULE_SPECIFY);
  }
  // The ratio name is only redrawn, not copied from the options, because they hold just the
  // operand's id; the name lives in m_ratioName.
  mRefreshControl(QTR_ID_RATIO_NAME, true);
  mEnableControl(QTR_ID_RATIO_NAME, o.ratioColumn);
}

void QuantityTableReportPanel::mUpdateColumnControls() {
  QuantityTableReportOptions& o = m_options;
  mSetChecked(QTR_ID_DSN, o.dsnColumn);
  mSetChecked(QTR_ID_MR_PI, o.mrPiColumns);
  mSetChecked(QTR_ID_TREND, o.trendColumn);
  const bool gels = o.configuration == QTR_CONFIG_GELS;
  // Count and CV describe several gels taken together, so for individual gels both are cleared
  // before their boxes are shown, and the frame around them is disabled.
  if (gels) o.groupCount = o.groupCv = false;
  mEnableControl(QTR_ID_GROUP_FRAME, !gels);
  mSetChecked(QTR_ID_GROUP_COUNT, o.groupCount);
  mSetChecked(QTR_ID_GROUP_CV, o.groupCv);
  mSetChecked(QTR_ID_RATIO, o.ratioColumn);
  if (mExperiment()->mHasAnnotations(true)) {
    mEnableControl(QTR_ID_ANNOTATION, true);
    mSetChecked(QTR_ID_ANNOTATION, o.annotationColumn);
    mShowText(QTR_ID_CATEGORY_NAME, m_categoryName, kQtrNameSize, o.categoryName);
    mEnableControl(QTR_ID_CATEGORY_NAME, o.annotationColumn);
    mEnableControl(QTR_ID_CATEGORY_PICK, true);
  } else {
    for (int32_t ident : {QTR_ID_ANNOTATION, QTR_ID_CATEGORY_NAME, QTR_ID_CATEGORY_PICK}) mEnableControl(ident, false);
  }
}

void QuantityTableReportPanel::mUpdateSortControls() {
  const QuantityTableReportOptions& o = m_options;
  mEnableControl(QTR_ID_SORT_DSN, m_hasDsn);
  mEnableControl(QTR_ID_SORT_MR, m_hasMrPi);
  mEnableControl(QTR_ID_SORT_PI, m_hasMrPi);
  // The ratio can be a sort key only while the ratio column is on; mOnControlEvent moves the key
  // away when the column is switched off.
  mEnableControl(QTR_ID_SORT_RATIO, o.ratioColumn);
  // kSortRadios is indexed by the key itself, so its order must follow the QTR_SORT values: key 4
  // gives QTR_ID_SORT_RATIO.
  for (int32_t key = QTR_SORT_SSP; key <= QTR_SORT_TREND; ++key) mSetChecked(kSortRadios[key], o.sortKey == key);
  // The box says Increasing but the option stores descending, so the value is inverted here and
  // again when the box is clicked.
  mSetChecked(QTR_ID_INCREASING, o.descending == 0);
  mRefreshControl(QTR_ID_SORT_OPERAND_NAME, true);
  mEnableControl(QTR_ID_SORT_OPERAND_NAME, o.sortKey == QTR_SORT_RATIO);
}

// Brings options and controls into agreement, correcting options the experiment cannot support.
// The order matters: typed texts are saved first, then the configuration is settled, and only then
// are the column controls updated, since they depend on it.
void QuantityTableReportPanel::mUpdateControls() {
  QuantityTableReportOptions& o = m_options;
  // Texts typed and not yet entered are kept before the fields are shown
  // again from the options.
  const struct {
    int32_t ident;
    char* buffer;
    int size;
    std::string* value;
  } fields[] = {{QTR_ID_SET_NAME, m_setName, kQtrNameSize, &o.analysisSetName},
                {QTR_ID_CATEGORY_NAME, m_categoryName, kQtrNameSize, &o.categoryName},
                {QTR_ID_SATURATED_TEXT, m_saturatedText, kQtrRuleTextSize, &o.saturatedText},
                {QTR_ID_MISSING_TEXT, m_missingText, kQtrRuleTextSize, &o.missingText}};
  // The option's current value is passed along with the buffer, and the option is overwritten only
  // when mTakeTypedText returns true; otherwise it stands and is shown again below.
  for (const auto& f : fields)
    if (mTakeTypedText(f.ident, f.buffer, f.size, *f.value)) *f.value = f.buffer;
  mUpdateHeaderControls();
  mUpdateSpotControls();
  MatchSet& e = *mExperiment();
  if (!e.mHasGroups(false)) {
    mEnableControl(QTR_ID_GROUPS, false);
    // Must come before mUpdateColumnControls. A stored configuration of 3 without groups becomes 1
    // here, and the column update then clears the group count and CV.
    if (o.configuration == QTR_CONFIG_GROUPS) o.configuration = QTR_CONFIG_GELS;
  } else {
    mEnableControl(QTR_ID_GROUPS, true);
  }
  // Classes are offered only when this experiment's item has at least one. The database pointer
  // may be null and is tested first for that reason.
  const bool classes = e.m_sampleDatabase && !e.m_sampleDatabase->mGetClassesOfItem(e.m_item).empty();
  mEnableControl(QTR_ID_CLASSES, classes);
  if (!classes && o.configuration == QTR_CONFIG_CLASSES) o.configuration = QTR_CONFIG_GELS;
  for (const ConfigRadio& r : kConfigRadios) mSetChecked(r.ident, o.configuration == r.configuration);
  mUpdateDataControls();
  mUpdateColumnControls();
  mUpdateSortControls();
  mSetChecked(QTR_ID_GRIDLINES, o.gridlines);
  mSetChecked(QTR_ID_COLOURED, o.colouredColumns);
}

// Operand ids are only meaningful within one configuration, so a change of configuration must drop
// them; an old group id would otherwise be looked up as a gel or a class. The name buffers are
// emptied as well because the options do not hold the names.
void QuantityTableReportPanel::mResetRatioOptions() {
  QuantityTableReportOptions& o = m_options;
  o.ratioColumn = false;
  o.ratioOperand = 0;
  m_ratioName[0] = '\0';
  o.sortKey = QTR_SORT_SSP;
  o.sortOperand = 0;
  m_sortName[0] = '\0';
}

void QuantityTableReportPanel::mChooseAnalysisSet() {
  AnalysisSet* set = aset_choose_set(mExperiment(), this, QTR_ID_SET_NAME);
  // No set chosen leaves the earlier name and spot choice untouched.
  if (!set) return;
  m_pickedSet = set;
  m_options.analysisSetName = set->mGetName();
  m_options.spotChoice = QTR_SPOTS_IN_SET;
}

// Writes id and name only on success, so the callers can pass the live option and buffer and keep
// the former choice when this returns false.
bool QuantityTableReportPanel::mChooseOperand(int32_t control, int64_t* id, char* name) {
  SpotQuanSource choices(mExperiment());
  SpotQuanOperand chosen;
  // The source reports a cancelled choice by an exception, which is turned into false here. Other
  // exceptions pass through to the caller.
  try {
    chosen = choices.mChooseOperand(m_options.configuration, this, control);
  } catch (const CTLCanceledException&) {
    return false;
  }
  if (chosen.m_id == 0) return false;
  *id = chosen.m_id;
  copy_text(name, kQtrNameSize, chosen.mGetName());
  return true;
}

// Choosing a denominator also switches the ratio column on, so the user need not tick the box; a
// cancelled choice leaves the column as it was.
void QuantityTableReportPanel::mChooseRatioOperand() {
  if (mChooseOperand(QTR_ID_RATIO_NAME, &m_options.ratioOperand, m_ratioName)) m_options.ratioColumn = true;
}

// The result is ignored because choosing an operand does not change the sort key; only the ratio
// radio makes it the key.
void QuantityTableReportPanel::mChooseSortOperand() {
  mChooseOperand(QTR_ID_SORT_OPERAND_NAME, &m_options.sortOperand, m_sortName);
}

void QuantityTableReportPanel::mChooseCategory() {
  const std::vector<std::string> names = experiment_report_category_names(*mExperiment());
  if (names.empty()) return;
  CComboBoxChooser chooser(names, this, QTR_ID_CATEGORY_NAME);
  const int row = chooser.mRunModal(0);
  // The row indexes names, so a negative or too large result counts as no choice and changes
  // nothing.
  if (row < 0 || row >= int(names.size())) return;
  m_pickedCategory = experiment_report_find_category(*mExperiment(), names[std::size_t(row)]);
  // The options keep the category by name, and choosing one turns the annotation column on.
  m_options.categoryName = names[std::size_t(row)];
  m_options.annotationColumn = true;
}

// Stops at the first gap, so the user sees one alert at a time, in the order spots, ratio,
// annotation, sort. A choice is demanded only if the option that uses it is on: an empty set name
// is accepted while all matched spots are reported.
bool QuantityTableReportPanel::mCheckOptions() {
  const QuantityTableReportOptions& o = m_options;
  const char* missing = nullptr;
  if (o.spotChoice == QTR_SPOTS_IN_SET && o.analysisSetName.empty()) missing = kSpecifyAnalysisSet;
  else if (o.ratioColumn && o.ratioOperand == 0) missing = kSpecifyRatioDenominator;
  else if (o.annotationColumn && o.categoryName.empty()) missing = kSpecifyAnnotationCategory;
  else if (o.sortKey == QTR_SORT_RATIO && o.sortOperand == 0) missing = kSpecifySortDenominator;
  if (!missing) return true;
  pnl* record = mGetRecord();
  // The alert is given the panel's window, or null when the panel has no record.
  app_commands().mAlert(ALERT_ALERT, missing, nullptr, record ? record->window : nullptr);
  return false;
}

// Set and category names may have been typed without Return, and mOnTextEvent stores only the rule
// texts itself, so both fields are read here before the check. They stay in the options even when
// the check fails.
bool QuantityTableReportPanel::mAcceptDone(PlacementDesc& /*placement*/) {
  shell_input_take(this, QTR_ID_SET_NAME, m_setName, kQtrNameSize);
  shell_input_take(this, QTR_ID_CATEGORY_NAME, m_categoryName, kQtrNameSize);
  m_options.analysisSetName = m_setName;
  m_options.categoryName = m_categoryName;
  return mCheckOptions();
}

// The two rule texts are stored as typed, without being parsed as numbers. The event goes on to
// the base in every case, including after a text was stored here.
int QuantityTableReportPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  if (event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT) {
    if (event.ident == QTR_ID_SATURATED_TEXT) {
      shell_input_take(this, event.ident, m_saturatedText, kQtrRuleTextSize);
      m_options.saturatedText = m_saturatedText;
    } else if (event.ident == QTR_ID_MISSING_TEXT) {
      shell_input_take(this, event.ident, m_missingText, kQtrRuleTextSize);
      m_options.missingText = m_missingText;
    }
  }
  return ExperimentReportPanel::mOnTextEvent(event, placement);
}

// Radios are matched by table or ident range first, then single controls by the switch; what is
// left, such as the boxes registered with mAddSwitch, goes to the base. Most cases only change
// options, and the controls follow in mUpdateControls.
int QuantityTableReportPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  QuantityTableReportOptions& o = m_options;
  const int32_t ident = event.ident;
  for (const ConfigRadio& r : kConfigRadios)
    if (r.ident == ident) {
      o.configuration = r.configuration;
      // There is no test for an actual change, so an event from the radio of the current
      // configuration also clears the ratio and sort choices.
      mResetRatioOptions();
      return PANEL_GO_ON;
    }
  for (int32_t key = QTR_SORT_SSP; key <= QTR_SORT_TREND; ++key)
    if (kSortRadios[key] == ident) {
      o.sortKey = key;
      return PANEL_GO_ON;
    }
  if (ident >= QTR_ID_SATURATED_ESTIMATE && ident <= QTR_ID_SATURATED_SPECIFY) {
    // The rule is the radio's offset from the first of its group: 128 - 127 = 1, which is
    // QTR_RULE_EXCLUDE.
    o.saturatedRule = ident - QTR_ID_SATURATED_ESTIMATE;
    return PANEL_GO_ON;
  }
  if (ident >= QTR_ID_MISSING_ESTIMATE && ident <= QTR_ID_MISSING_SPECIFY) {
    o.missingRule = ident - QTR_ID_MISSING_ESTIMATE;
    return PANEL_GO_ON;
  }
  switch (ident) {
    case QTR_ID_ALL_MATCHED: o.spotChoice = QTR_SPOTS_MATCHED; return PANEL_GO_ON;
    case QTR_ID_IN_SET: o.spotChoice = QTR_SPOTS_IN_SET; return PANEL_GO_ON;
    case QTR_ID_SET_PICK: mChooseAnalysisSet(); return PANEL_GO_ON;
    case QTR_ID_ROUND: o.roundToInteger = mIsChecked(ident) ? 1 : 0; return PANEL_GO_ON;
    case QTR_ID_RATIO:
      o.ratioColumn = mIsChecked(ident);
      // Sorting by ratio needs the ratio column, so switching it off returns the key to SSP and
      // checks that radio at once. The denominator's id is kept and is used again if the column is
      // switched back on.
      if (!o.ratioColumn && o.sortKey == QTR_SORT_RATIO) {
        o.sortKey = QTR_SORT_SSP;
        mSetChecked(QTR_ID_SORT_SSP, true);
      }
      return PANEL_GO_ON;
    case QTR_ID_RATIO_PICK: mChooseRatioOperand(); return PANEL_GO_ON;
    case QTR_ID_CATEGORY_PICK: mChooseCategory(); return PANEL_GO_ON;
    case QTR_ID_SORT_OPERAND_PICK: mChooseSortOperand(); return PANEL_GO_ON;
    case QTR_ID_INCREASING: o.descending = mIsChecked(ident) ? 0 : 1; return PANEL_GO_ON;
    default: return ExperimentReportPanel::mOnControlEvent(event, placement);
  }
}
