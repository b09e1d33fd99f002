/*
 * Runs the panel through which a user works on a two-dye gel experiment, from the command that
 * opens it to the button that deletes it. The command looks for the experiment in a list of open
 * panels and raises the panel found there, or makes a new one, whose constructor checks the gel
 * setup and sorts the members into the two dye lists by name. Clicks arrive in mOnControlEvent,
 * which passes them to the multiplex manager or to the panel's own tools and then calls
 * mUpdateControls. That call works out the texts again from the panel's state and the experiment,
 * so the tools need not touch the fields themselves. The radius is typed rather than picked and
 * comes in through mOnTextEvent.
 */
#include "quantities/tools/pixel_normalization_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/experiment_sets.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "quantities/multiplex_gel_tools.h"
#include "quantities/multiplex_gels.h"
#include "quantities/ratio_histogram.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

// Requirement of the command: an experiment with its data.
constexpr uint32_t kPbnContext = CTX_MSET_LOADED;
// Size groups of the buttons and labels.
constexpr int32_t kToolButtons = 1;
constexpr int32_t kLabelGroup = 2;
constexpr int32_t kCvLabels = 3;

// The open panels, one an experiment.
struct PbnState {
  // The pointers are not owned: the constructor adds a panel as its last step and the destructor
  // takes it out.
  std::vector<DIGETestPanel*> open;
};
PbnState& pbn_state() {
  static PbnState s;
  return s;
}

// Copies what fits and ends the text with a zero byte, so a buffer of 7 bytes takes 6 characters.
// The size must be at least 1, as size - 1 would wrap round for 0.
void copy_cut(char* target, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// The match is on any part of the name and is case-sensitive, so a spelling such as "cY3" must be
// listed to be found.
bool contains_any(const std::string& name, std::initializer_list<const char*> spellings) {
  for (const char* s : spellings)
    if (name.find(s) != std::string::npos) return true;
  return false;
}

// The CV fields hold 20 characters: "123.45 (12345 spots)" just fits, and with one digit more
// copy_cut drops the closing bracket.
std::string cv_text(const PbnMeanCv& cv) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%d spots)", cv.cv, cv.spots);
  return text;
}

// A choice of names in an alert; the row chosen, -1 when cancelled.
int choose_row(const char* title, const char* const* names, int count, const PlacementDesc* placement) {
  CAlertPanel alert(title, ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(std::vector<std::string>(names, names + count), kPbnChooserRows, kPbnChooserWidth);
  const int chosen = alert.mRun();
  // A result outside the rows becomes -1, which the setters ignore, so a cancelled choice leaves
  // the old value.
  return chosen >= 0 && chosen < count ? chosen : -1;
}

}  // namespace

bool pbn_name_is_cy3(const std::string& name) { return contains_any(name, {"cy3", "Cy3", "CY3"}); }
bool pbn_name_is_cy5(const std::string& name) { return contains_any(name, {"cy5", "Cy5", "CY5"}); }

DIGETestPanel* DIGETestPanel::mOpenPanelOf(const MatchSet* experiment) {
  for (DIGETestPanel* p : pbn_state().open)
    if (p->m_experiment == experiment) return p;
  return nullptr;
}

DIGETestPanel::DIGETestPanel(MatchSet* experiment) : m_experiment(experiment) {
  if (!experiment || !experiment->m_item) throw CTLException("HA");
  m_manager = multiplex_manager_of(experiment);
  if (!m_manager) {
    app_commands().mAlert(ALERT_ALERT, kPbnNoSetup, nullptr, nullptr);
    throw CTLException(kPbnNoSetup);
  }
  std::string message;
  if (!m_manager->mValidate(true, message)) {
    app_commands().mAlert(ALERT_ALERT, kPbnNoSetup, message.c_str(), nullptr);
    throw CTLException(kPbnNoSetup);
  }
  // Attached only after the checks above: when the constructor throws, this class's destructor
  // does not run and could not detach the item.
  mAttachItem(experiment->m_item);
  // Members count from 1 because member 0 is the master gel. The names are read as they stand on
  // opening; mUpdateControls does not sort the members again.
  for (int m = 1; m <= experiment->m_memberCount; ++m) {
    const std::string name = experiment->mGetMemberName(m);
    if (pbn_name_is_cy3(name)) m_cy3.push_back(m);
    if (pbn_name_is_cy5(name)) m_cy5.push_back(m);
  }
  // Registered last, since a constructor that throws after this would leave a dangling pointer in
  // the list.
  pbn_state().open.push_back(this);
}

DIGETestPanel::~DIGETestPanel() {
  std::erase(pbn_state().open, this);
  mDetachItem();
}

// The fields are built on the panel's own character buffers, which mUpdateControls fills before it
// refreshes the controls by ident. A new text field needs a buffer, a case in mFieldText and a
// place in that refresh.
void DIGETestPanel::mBuildControls() {
  mSetTitle(kPbnTitle);
  PanelBuilder b(this);
  PanelBuilder tools = b.mAddTitledFrame(PBN_TOOLS_FRAME, ROW_NEW, "Tools", TITLED_FRAME_ETCHED);
  tools.mAddButton(PBN_COPY_SPOTS, ROW_NEW, "Copy spots to Cy3 and Cy5", kToolButtons);
  tools.mAddButton(PBN_ADJUST_Y, ROW_NEW, "Adjust Y in Cy3 and Cy5", kToolButtons);
  tools.mAddButton(PBN_FIT, ROW_NEW, "Fit Cy3 and Cy5", kToolButtons);
  tools.mAddButton(PBN_ADD_MISSING, ROW_NEW, "Add missing spots", kToolButtons);
  tools.mAddButton(PBN_CALCULATE_RATIOS, ROW_NEW, "Calculate Ratios", kToolButtons);
  tools.mAddCheckBox(PBN_USE_PIXEL_NORMALIZATION, ROW_NEW, "Use pixel based normalization", 0);

  PanelBuilder images = b.mAddTitledFrame(PBN_IMAGES_FRAME, ROW_NEW, "Filtered Images", TITLED_FRAME_ETCHED);
  images.mAddLabel(PBN_SMOOTHING_LABEL, ROW_NEW, "Image Smoothing:")->width_group = kLabelGroup;
  // A combo field has two idents, one for its text and one for its pick button; mOnControlEvent
  // acts on the pick ident.
  images.mAddComboField(PBN_FILTER, PBN_FILTER_PICK, ROW_SAME, m_filterText, int(sizeof m_filterText),
                        kPbnFilterChars);
  images.mAddComboField(PBN_KERNEL, PBN_KERNEL_PICK, ROW_SAME, m_kernelText, int(sizeof m_kernelText),
                        kPbnKernelChars);
  images.mAddLabel(PBN_RADIUS_LABEL, ROW_NEW, "Background Radius (0 disabled):")->width_group = kLabelGroup;
  images.mAddTextInput(PBN_RADIUS, ROW_SAME, m_radiusText, int(sizeof m_radiusText), kPbnRadiusChars);
  images.mAddButton(PBN_GENERATE, ROW_NEW, "Generate Filtered Images", kToolButtons);

  PanelBuilder cv = b.mAddTitledFrame(PBN_CV_FRAME, ROW_NEW, "Mean CV", TITLED_FRAME_ETCHED);
  const struct {
    int32_t label, field;
    const char* text;
    char* buffer;
  } rows[] = {{PBN_CY3_LABEL, PBN_CY3_CV, "Cy 3", m_cy3Text},
              {PBN_CY5_LABEL, PBN_CY5_CV, "Cy 5", m_cy5Text},
              {PBN_BOTH_LABEL, PBN_BOTH_CV, "Both", m_bothText}};
  for (const auto& r : rows) {
    cv.mAddLabel(r.label, ROW_NEW, r.text)->width_group = kCvLabels;
    // The size is spelled out because r.buffer is a pointer, whose sizeof would not be that of the
    // array.
    cv.mAddTextField(r.field, ROW_SAME, r.buffer, kPbnCvChars + 1, kPbnCvChars, false, false, false);
  }

  PanelBuilder out = b.mAddTitledFrame(PBN_EXPORT_FRAME, ROW_NEW, "Export", TITLED_FRAME_ETCHED);
  out.mAddLabel(PBN_SET_LABEL, ROW_NEW, "Analysis Set to export:");
  out.mAddComboField(PBN_SET, PBN_SET_PICK, ROW_NEW, m_setText, int(sizeof m_setText), kPbnSetChars);
  out.mAddComboField(PBN_METHOD, PBN_METHOD_PICK, ROW_NEW, m_methodText, int(sizeof m_methodText), kPbnMethodChars);
  out.mAddButton(PBN_EXPORT, ROW_NEW, "Export", kToolButtons);

  b.mAddDoneButton(PBN_DONE, ROW_NEW, kToolButtons, 0);
  b.mAddButton(PBN_AVERAGE_RATIOS, ROW_SAME, "Average Ratios", kToolButtons);
}

const char* DIGETestPanel::mFieldText(int32_t ident) const {
  switch (ident) {
    case PBN_FILTER: return m_filterText;
    case PBN_KERNEL: return m_kernelText;
    case PBN_RADIUS: return m_radiusText;
    case PBN_CY3_CV: return m_cy3Text;
    case PBN_CY5_CV: return m_cy5Text;
    case PBN_BOTH_CV: return m_bothText;
    case PBN_SET: return m_setText;
    case PBN_METHOD: return m_methodText;
    default: return "";
  }
}

void DIGETestPanel::mUpdateControls() {
  if (m_experiment->m_norm_method != 0) m_manager->mBuildMemberIndex(false);
  std::snprintf(m_radiusText, sizeof m_radiusText, "%d", m_radius);
  // The name tables are indexed without a check: the defaults and the setters keep filter, kernel
  // and export method within them.
  copy_cut(m_filterText, sizeof m_filterText, kPbnFilterNames[m_filter]);
  copy_cut(m_kernelText, sizeof m_kernelText, kPbnKernelNames[m_kernel]);
  // The joint figure is not the average of the two above it. A spot must have a quantity in every
  // member of both lists, and its spread is taken across the dyes.
  std::vector<int> both = m_cy3;
  both.insert(both.end(), m_cy5.begin(), m_cy5.end());
  copy_cut(m_cy3Text, sizeof m_cy3Text, cv_text(mMeanCv(m_cy3)));
  copy_cut(m_cy5Text, sizeof m_cy5Text, cv_text(mMeanCv(m_cy5)));
  copy_cut(m_bothText, sizeof m_bothText, cv_text(mMeanCv(both)));
  std::string setName;
  // The set is looked up by its id each time, so one that can no longer be found shows as a blank
  // field, while m_setId stays as it was.
  if (AnalysisSetManager* sets = m_setId ? aset_manager_of(m_experiment) : nullptr)
    if (AnalysisSet* set = sets->mFindSetById(m_setId, false)) setName = set->mGetName();
  copy_cut(m_setText, sizeof m_setText, setName.substr(0, kPbnSetNameShown));
  copy_cut(m_methodText, sizeof m_methodText, kPbnExportNames[m_exportMethod]);
  // The buffers are filled even without a panel record, so mFieldText gives current texts; the
  // control calls below are left out then.
  if (!mGetRecord()) return;
  mSetChecked(PBN_USE_PIXEL_NORMALIZATION, m_manager->m_enablePixelNormalization);
  shell_input_show(this, PBN_RADIUS, m_radiusText);
  for (int32_t ident : {PBN_FILTER, PBN_KERNEL, PBN_CY3_CV, PBN_CY5_CV, PBN_BOTH_CV, PBN_SET, PBN_METHOD})
    mRefreshControl(ident, false);
}

// This setter and the two after it ignore a value out of range, including the -1 of a cancelled
// chooser.
void DIGETestPanel::mSetFilter(int filter) {
  if (filter >= 0 && filter < kPbnFilterCount) m_filter = filter;
}
void DIGETestPanel::mSetKernel(int kernel) {
  if (kernel >= 0 && kernel < kPbnKernelCount) m_kernel = kernel;
}
void DIGETestPanel::mSetExportMethod(int method) {
  if (method >= 0 && method < kPbnExportCount) m_exportMethod = method;
}

void DIGETestPanel::mSelectSmoothFilter() {
  const PlacementDesc placement = mPlacementOverPanel();
  // The row is the filter value itself, so the names must stay in the order of the enum: row 1,
  // "Median", is PBN_FILTER_MEDIAN.
  mSetFilter(choose_row(kPbnSelectFilter, kPbnFilterNames, kPbnFilterCount, &placement));
}
void DIGETestPanel::mSelectSmoothKernel() {
  const PlacementDesc placement = mPlacementOverPanel();
  // The row is stored as it is and mSmoothCommand adds 1: "5x5" is row 1 and goes to the filter
  // lookup as kernel size 2.
  mSetKernel(choose_row(kPbnSelectKernel, kPbnKernelNames, kPbnKernelCount, &placement));
}
void DIGETestPanel::mSelectExportMethod() {
  const PlacementDesc placement = mPlacementOverPanel();
  mSetExportMethod(choose_row(kPbnSelectMethod, kPbnExportNames, kPbnExportCount, &placement));
}

void DIGETestPanel::mChooseSet() {
  // The id is kept rather than the pointer, so nothing here dangles if the set is deleted later.
  // Without a set returned the earlier choice stays.
  if (AnalysisSet* set = aset_choose_set(m_experiment, this, PBN_SET)) m_setId = set->m_setId;
}

void DIGETestPanel::mAverageRatios() {
  ratio_norm_panel_run(m_experiment);
}

int DIGETestPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case PBN_COPY_SPOTS: m_manager->mCopyStandardSpots(&placement); break;
    case PBN_ADJUST_Y: mAdjustY(&placement); break;
    case PBN_FIT: m_manager->mRefitLowerArea(&placement); break;
    case PBN_ADD_MISSING:
      m_manager->mAddMissingSpots();
      m_experiment->mRedrawMemberSubwindows();
      break;
    case PBN_CALCULATE_RATIOS: m_manager->mCalculatePixelRatios(&placement); break;
    case PBN_USE_PIXEL_NORMALIZATION:
      // The manager holds the setting. The update after the switch sets the box from the manager's
      // value, so the two agree whatever it made of the request.
      m_manager->mSetPixelNormalizationEnabled(mIsChecked(PBN_USE_PIXEL_NORMALIZATION));
      break;
    case PBN_FILTER_PICK: mSelectSmoothFilter(); break;
    case PBN_KERNEL_PICK: mSelectSmoothKernel(); break;
    case PBN_GENERATE: mGenerateFilteredImages(&placement); break;
    case PBN_SET_PICK: mChooseSet(); break;
    case PBN_METHOD_PICK: mSelectExportMethod(); break;
    case PBN_EXPORT: mExportPixelRatios(&placement); break;
    case PBN_AVERAGE_RATIOS: mAverageRatios(); break;
    // The panel is gone after the delete, so this case returns at once and must not reach
    // mUpdateControls below.
    case PBN_DONE: delete this; return PANEL_STOP;
    default: return PANEL_GO_ON;
  }
  // The tools can change spots and quantities, so the mean CVs are worked out again after every
  // handled control.
  mUpdateControls();
  return PANEL_GO_ON;
}

int DIGETestPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  // Other text events pass by, so a half-typed number is not judged.
  if (event.ident != PBN_RADIUS || (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT))
    return PANEL_GO_ON;
  char text[kPbnRadiusChars + 1] = "";
  shell_input_take(this, PBN_RADIUS, text, int(sizeof text));
  int radius = 0;
  // Only a whole number counts: a typing slip keeps the radius it had.
  if (multiplex_parse_int(text, kPbnRadiusMin, kPbnRadiusMax, &radius)) {
    m_radius = radius;
  } else {
    app_commands().mAlert(ALERT_ALERT, kPbnInvalidRadius, kPbnRadiusRange, placement.window);
  }
  // The field is written back in both cases: with a radius of 100, an entry of "1200" brings the
  // alert and then shows 100 again. No full update is needed, as the mean CVs do not depend on the
  // radius.
  std::snprintf(m_radiusText, sizeof m_radiusText, "%d", m_radius);
  shell_input_show(this, PBN_RADIUS, m_radiusText);
  return PANEL_GO_ON;
}

int cmd_pixel_based_normalization(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kPbnContext);
  if (!c || !c->mset) return -1;
  if (c->mset->m_treelevel > kMsetGelTreeLevel) {
    app_commands().mAlert(ALERT_ALERT, kPbnHigherLevel, nullptr, c->win);
    return -1;
  }
  if (DIGETestPanel* open = DIGETestPanel::mOpenPanelOf(c->mset)) {
    open->mRaiseWindow();
    return 0;
  }
  DIGETestPanel* panel = nullptr;
  try {
    panel = new DIGETestPanel(c->mset);
  } catch (const CTLException&) {
    // No alert here: the constructor has already shown its own for a missing or invalid setup.
    return -1;
  }
  panel->mShowDefault();
  // A panel without a record after showing is deleted here, which also takes it off the open list;
  // otherwise the next command would find it and try to raise it.
  if (!panel->mGetRecord()) {
    delete panel;
    return -1;
  }
  // From here on no caller holds the panel; it lives until its Done button deletes it.
  return 0;
}
