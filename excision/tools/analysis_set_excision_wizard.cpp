/*
 * Guides the user page by page from an analysis set to a planned excision run, and answers the
 * commands that start the planning or set a cut box. The wizard object is also the planning
 * utility, so its pages share one chosen set, cut table and options through it and keep little
 * beyond their controls. Control runs from the set page, by way of the finished or unfinished cuts
 * page when the table holds such cuts, to the gel method, the manual or automatic gel page, and
 * the cut options, whose finish saves the options and begins a new run. A page names its successor
 * by key, and whatever changes the table has to refresh the wizard's buttons, since the pages
 * judge from it whether the user may go on. The start command checks the experiment first and
 * raises a tool or wizard already open instead of making a second one.
 */
#include "excision/tools/analysis_set_excision_wizard.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "cutters/spot_cutter_base.h"
#include "detection/gel_spots.h"
#include "excision/excision_option_components.h"
#include "excision/excision_tool_options.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cutter.h"
#include "excision/tools/analysis_set_excision_tool.h"
#include "excision/tools/excision_run_info_component.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "window/graphics/text.h"
#include "window/images/interactive_drawing.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

// The pointer is not owned. It is set as the last step of mInitWizard and cleared by the wizard's
// destructor, so it is null whenever no finished wizard exists.
struct WizardState {
  AnalysisSetExcisionWizard* open = nullptr;
};
WizardState g_wizard;

// Field widths, in characters.
constexpr int kGelNameChars = 40;
constexpr int kGelCountChars = 5;
constexpr int kGelListRows = 8;
constexpr int kToleranceChars = 4;
// The size of the input's buffer, terminator included; kToleranceChars is the width of the field
// on the page.
constexpr int kToleranceBytes = 16;
// The chosen set's texts on the first page; the list of sets opens at the
// name and is as wide as it.
constexpr int kSetNameChars = 32;
constexpr int kSetDescriptionChars = 32;
constexpr int kSetCountChars = 6;
constexpr int kNoSizeGroup = 0;
constexpr int kTitledFrameKind = 0;
constexpr int kSliderTrack = 0;
// The slider's value v and the selection ratio R: R = 4v + 1.
constexpr float kRatioPerSlider = 4.0f;
// Each page's controls take this many idents past its first.
constexpr int32_t kPageIdents = 20;
// The options page hosts the run information component, whose idents start at ASET_WIZ_RUN_INFO,
// so its range has to reach the last of those instead of stopping after kPageIdents.
constexpr int32_t kOptionsPageIdents = int32_t(ASET_WIZ_RUN_INFO) + int32_t(RUN_INFO_IDENTS);
// A page's "next page" that keeps the current page.
constexpr int32_t kStayOnPage = -1;
// The analysis set tool, which the user is sent to without a set.
constexpr int32_t kAsetSetToolCommand = 1581;
constexpr const char* kAsetSetToolDefaultName = "Analysis Set Tool";
constexpr const char* kAsetSignedText = "Experiment is signed or locked.";
constexpr const char* kAsetSignedDetail =
    "Can not perform spot excisions on the Experiment.\nSave as a new Experiment and perform excisions on the new "
    "Experiment.";
constexpr const char* kAsetNotMatchedText = "Not all gels are matched.";
constexpr const char* kAsetProceedDetail = "Do you want to proceed anyway?";
constexpr const char* kAsetSaveText = "Experiment needs to be saved.";
constexpr const char* kAsetSaveDetail = "OK to save and proceed?";
constexpr const char* kAsetToolStartFailedText = "Unable to start Analysis Set Excision Tool.";
constexpr const char* kAsetWizardStartFailedText = "Unable to start Analysis Set Excision Wizard.";
// The spot nearest the box's centre is a valid one (the bit of GSP_VALID).
constexpr int kValidSpotBitNumber = 10;

// Turns a page key into the index the wizard wants. A key that no page answers to keeps the
// current page, so the result can be returned from mNextPage without a check.
int page_index(AnalysisSetExcisionWizard& wizard, int current, int32_t key) {
  if (key == kStayOnPage) return current;
  const int index = wizard.mFindPage(key);
  return index < 0 ? current : index;
}

// The singular is used for exactly 1; zero takes the plural, as in "There are 0 finished cuts."
std::string cuts_text(int n, const char* what) {
  char text[64];
  if (n == 1)
    std::snprintf(text, sizeof text, "There is 1 %s cut.", what);
  else
    std::snprintf(text, sizeof text, "There are %d %s cuts.", n, what);
  return text;
}

// ---- page 1000 ----
class AnalysisSetExcisionSelectSetComponent : public AnalysisSetExcisionWizardComponent {
 public:
  AnalysisSetExcisionSelectSetComponent(AnalysisSetExcisionWizard* w, int32_t first)
      : AnalysisSetExcisionWizardComponent(w, first, kPageIdents) {}
  // The value labels start empty and are filled by mUpdate, so each gets a minimum width here;
  // otherwise the layout would leave no room for the texts that come later.
  void mBuildControls(PanelBuilder& b, int) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f, ROW_NEW, "This Wizard will guide you through setting up an excision run.");
    b.mAddLabel(f + 1, ROW_NEW, "Select the analysis set that contains the spots you want to excise.");
    b.mAddLabel(f + 10, ROW_NEW, "Name");
    chars_wide(b.mAddValueLabel(f + ASET_WIZ_SET_NAME, ROW_SAME, "", kNoSizeGroup), kSetNameChars);
    b.mAddButton(f + ASET_WIZ_PICK_SET, ROW_SAME, "...", kNoSizeGroup);
    b.mAddLabel(f + 11, ROW_NEW, "Description");
    chars_wide(b.mAddValueLabel(f + ASET_WIZ_SET_DESCRIPTION, ROW_SAME, "", kNoSizeGroup), kSetDescriptionChars);
    b.mAddLabel(f + 12, ROW_NEW, "Spot count");
    chars_wide(b.mAddValueLabel(f + ASET_WIZ_SET_COUNT, ROW_SAME, "", kNoSizeGroup), kSetCountChars);
  }
  // An empty text has no width of its own: it keeps room for its text.
  static void chars_wide(pel* e, int chars) {
    int w = 0, h = 0;
    vgi_digit_size(&w, &h, pel::mGetFont(e));
    // Measured in digits of the element's own font: with digits 8 units wide, 32 characters
    // reserve 256 units. Wider letters can still need more than this.
    e->min_width = chars * w;
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident != m_firstIdent + ASET_WIZ_PICK_SET) return 0;
    // The list of sets opens at the name field.
    mWizard().mChooseSet(mGetPanel(), m_firstIdent + ASET_WIZ_SET_NAME);
    mUpdate();
    // Comes after the choice, because mCanGoOn looks at the set and table that the choice has just
    // replaced.
    mWizard().mUpdateButtons();
    return 1;
  }
  int mUpdate() override {
    AnalysisSetExcisionWizard& w = mWizard();
    mSetText(ASET_WIZ_SET_NAME, w.m_setName);
    mSetText(ASET_WIZ_SET_DESCRIPTION, w.m_setDescription);
    mSetText(ASET_WIZ_SET_COUNT, w.m_setCount);
    return 0;
  }
  // A set alone is not enough: an empty set, or one whose table could not be built, is still shown
  // by name but has no table for the later pages to work on.
  bool mCanGoOn() override { return mWizard().mGetSet() && mWizard().mGetTable(); }
  int mNextPage(int current, void*) override {
    AnalysisSetExcisionWizard& w = mWizard();
    // Unfinished cuts come before finished ones: a table with 3 unfinished and 5 finished cuts
    // leads to the unfinished page. The gel method page follows directly only when both counts are
    // zero.
    const int32_t key = w.m_unfinished > 0 ? ASET_WIZ_UNFINISHED
                        : w.m_finished > 0 ? ASET_WIZ_FINISHED
                                           : ASET_WIZ_GEL_METHOD;
    return page_index(w, current, key);
  }
};

// ---- pages 1100 and 1200 ----
class AnalysisSetExcisionCutsComponent : public AnalysisSetExcisionWizardComponent {
 public:
  AnalysisSetExcisionCutsComponent(AnalysisSetExcisionWizard* w, int32_t first, const char* first_choice,
                                   const char* second_choice)
      : AnalysisSetExcisionWizardComponent(w, first, kPageIdents), m_first(first_choice), m_second(second_choice) {}
  // Both radio buttons name the first choice's ident as their group, which makes them alternatives
  // to each other.
  void mBuildControls(PanelBuilder& b, int) override {
    const int32_t f = m_firstIdent;
    b.mAddValueLabel(f + ASET_WIZ_CUTS_TEXT, ROW_NEW, "", kNoSizeGroup);
    b.mAddLabel(f + 3, ROW_NEW, "You may:");
    b.mAddRadioButton(f + ASET_WIZ_CHOICE_A, ROW_NEW, m_first, f + ASET_WIZ_CHOICE_A, kNoSizeGroup);
    b.mAddRadioButton(f + ASET_WIZ_CHOICE_B, ROW_NEW, m_second, f + ASET_WIZ_CHOICE_A, kNoSizeGroup);
  }
  // mUpdate has to run first, since a derived page may enable or disable the first choice there.
  // The first choice is then preset if it is enabled, otherwise the second. This happens on each
  // entry, so an earlier choice on the page is not kept.
  void mOnEnter() override {
    mUpdate();
    mCheck(ASET_WIZ_CHOICE_A, mGetPanel()->mIsEnabled(m_firstIdent + ASET_WIZ_CHOICE_A));
    mCheck(ASET_WIZ_CHOICE_B, !mChecked(ASET_WIZ_CHOICE_A));
  }

 private:
  // Kept as bare pointers, not copies: the texts must outlive the page, as the string literals
  // passed by the derived pages do.
  const char* m_first;
  const char* m_second;
};

class AnalysisSetExcisionFinishedSetComponent : public AnalysisSetExcisionCutsComponent {
 public:
  AnalysisSetExcisionFinishedSetComponent(AnalysisSetExcisionWizard* w, int32_t first)
      : AnalysisSetExcisionCutsComponent(w, first, "Create a new cut run of the same spots on different gels",
                                         "Re-cut existing finished cuts") {}
  int mUpdate() override {
    AnalysisSetExcisionWizard& w = mWizard();
    mSetText(ASET_WIZ_CUTS_TEXT, cuts_text(w.m_finished, "finished"));
    // A new run on other gels is offered only while some gel still has spots to give; mOnEnter
    // reads this state to pick the preset choice.
    mGetPanel()->mEnableControl(m_firstIdent + ASET_WIZ_CHOICE_A, mSomeGelLeft());
    return 0;
  }
  int mNextPage(int current, void*) override {
    AnalysisSetExcisionWizard& w = mWizard();
    // Passing false goes on with the table as it stands, without planning a new run. The wizard
    // stays on this page whether or not the run goes on.
    if (mChecked(ASET_WIZ_CHOICE_B)) {
      w.mProceed(false);
      return current;
    }
    return page_index(w, current, ASET_WIZ_GEL_METHOD);
  }

 private:
  // Some member gel has more valid spots than cuts made.
  bool mSomeGelLeft() const {
    AnalysisSetExcisionWizard& w = mWizard();
    const CSpotCutTable* table = w.mGetTable();
    if (!table) return false;
    // Members and columns are counted separately, so the smaller number bounds the loop and keeps
    // both lookups in range.
    const int members = std::min(int(w.mGetExperiment()->m_memberCount), int(table->mColumnCount()));
    // Members count from 1 and columns from 0, hence the m - 1. With 40 valid spots and 39 cuts
    // made the gel still counts as left; with 40 cuts made it does not.
    for (int m = 1; m <= members; ++m)
      if (w.mCountValidSpots(m) > table->mCountPerformedCutsInGel(uint32_t(m - 1))) return true;
    return false;
  }
};

class AnalysisSetExcisionUnfinishedSetComponent : public AnalysisSetExcisionCutsComponent {
 public:
  AnalysisSetExcisionUnfinishedSetComponent(AnalysisSetExcisionWizard* w, int32_t first)
      : AnalysisSetExcisionCutsComponent(w, first, "Resume cut run and finish these cuts",
                                         "Change gel assignments and begin new cut run") {}
  int mUpdate() override {
    mSetText(ASET_WIZ_CUTS_TEXT, cuts_text(mWizard().m_unfinished, "unfinished"));
    return 0;
  }
  int mNextPage(int current, void*) override {
    AnalysisSetExcisionWizard& w = mWizard();
    // Resuming keeps the plan of the earlier run and leaves the wizard on this page; only the
    // other choice leads on to the gel pages.
    if (mChecked(ASET_WIZ_CHOICE_A)) {
      w.mProceed(false);
      return current;
    }
    // A table with manual changes skips the choice of method and opens the manual page, which
    // starts from the gels active in the table. The automatic page would reselect the gels as soon
    // as it was entered.
    return page_index(w, current, w.m_edited ? ASET_WIZ_MANUAL_GELS : ASET_WIZ_GEL_METHOD);
  }
};

// ---- page 2000 ----
class AnalysisSetExcisionGelMethodComponent : public AnalysisSetExcisionWizardComponent {
 public:
  AnalysisSetExcisionGelMethodComponent(AnalysisSetExcisionWizard* w, int32_t first)
      : AnalysisSetExcisionWizardComponent(w, first, kPageIdents) {}
  void mBuildControls(PanelBuilder& b, int) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f, ROW_NEW, "You may select gels to cut either manually or automatically.");
    b.mAddRadioButton(f + ASET_WIZ_MANUAL, ROW_NEW, "Manual gel selection", f + ASET_WIZ_MANUAL, kNoSizeGroup);
    b.mAddRadioButton(f + ASET_WIZ_AUTOMATIC, ROW_NEW, "Automatic gel selection", f + ASET_WIZ_MANUAL,
                      kNoSizeGroup);
  }
  // Gives the group a defined choice before the page is first used.
  int mOnOpened() override {
    mCheck(ASET_WIZ_MANUAL, true);
    return 0;
  }
  int mNextPage(int current, void*) override {
    AnalysisSetExcisionWizard& w = mWizard();
    // Anything but a checked automatic button counts as manual, so the mode is defined even if
    // neither button is checked.
    const bool manual = !mChecked(ASET_WIZ_AUTOMATIC);
    // The mode goes into the shared options here, and the page chosen sets it again when left; the
    // unfinished page can reach the manual page without passing this one.
    w.mOptions().mSetGelMode(manual ? CExcisionToolOptions::kGelModeManual : CExcisionToolOptions::kGelModeAuto);
    return page_index(w, current, manual ? ASET_WIZ_MANUAL_GELS : ASET_WIZ_AUTO_GELS);
  }
};

// ---- page 3000 ----
class AnalysisSetExcisionManualGelComponent : public AnalysisSetExcisionWizardComponent {
 public:
  AnalysisSetExcisionManualGelComponent(AnalysisSetExcisionWizard* w, int32_t first)
      : AnalysisSetExcisionWizardComponent(w, first, kPageIdents) {}
  void mBuildControls(PanelBuilder& b, int) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f, ROW_NEW, "You may select one or more gels from which to cut spots.");
    b.mAddLabel(f + 1, ROW_NEW,
                "If you select more than one gel then cuts taken from matched\nspots will be placed into the same "
                "well to obtain more of the protein.");
    // The list's width is the sum of its three columns: 40 characters for the name and 5 each for
    // the two counts, 50 in all.
    m_list = std::make_unique<CMultiSelectList>(mGetPanel(), f + ASET_WIZ_GEL_LIST, kGelListRows,
                                                kGelNameChars + 2 * kGelCountChars, true, 0);
    m_list->mAddColumn(kGelNameChars, "");
    m_list->mAddColumn(kGelCountChars, "Spots");
    m_list->mAddColumn(kGelCountChars, "Cuts");
    m_list->mSetLastOwnIdent(m_lastIdent);
    m_list->mBuildControls(b, ROW_NEW);
    // The wizard receives a pointer it does not own; the page keeps the list and takes the pointer
    // back in its destructor.
    mWizard().mSetGelList(m_list.get());
  }
  // Runs before m_list is freed, so the wizard is never left with a dead list. It calls into the
  // wizard, which therefore has to outlive its pages.
  ~AnalysisSetExcisionManualGelComponent() override { mWizard().mSetGelList(nullptr); }
  // Reacts only to events this page's component has claimed. The first mApply carries the user's
  // selection into the table, so that mFillRows, which rebuilds the rows from the table, shows the
  // new choice and its cut counts instead of undoing it.
  int mOnControlEvent(ControlEvent&, PlacementDesc&) override {
    if (mGetPanel()->mClaimingComponent() != this) return 0;
    mApply();
    mFillRows();
    // A gel too large for the cutter stays out of the run.
    mApply();
    mWizard().mUpdateButtons();
    return 0;
  }
  // The gels active in the table on arrival become the starting selection. Applying the rows at
  // once also takes out of the table a gel that mFillRows left unselected for its size.
  void mOnEnter() override {
    mFillRows();
    mApply();
  }
  bool mCanGoOn() override {
    if (!m_list) return false;
    // One selected row is enough; an empty list, as when there is no table, keeps the user on the
    // page.
    for (int r = 0; r < m_list->mRowCount(); ++r)
      if (m_list->mIsSelected(r)) return true;
    return false;
  }
  int mNextPage(int current, void*) override {
    mWizard().mOptions().mSetGelMode(CExcisionToolOptions::kGelModeManual);
    return page_index(mWizard(), current, ASET_WIZ_OPTIONS);
  }
  CMultiSelectList* mList() const { return m_list.get(); }

 private:
  // A column without gel spots has no image size to judge and counts as fitting.
  static bool mTooLarge(const CSpotCutGelColumn& column, const std::string& name) {
    const GelSpots* gel = column.m_gelSpots;
    if (!gel) return false;
    return CSpotCutter::sExceedsCuttingArea(CRealSize(gel->img_size_x, gel->img_size_y), name, nullptr);
  }
  // Rebuilds the list from the table with one row per column in column order. mApply relies on
  // this, as it takes row r for column r.
  void mFillRows() {
    AnalysisSetExcisionWizard& w = mWizard();
    const CSpotCutTable* table = w.mGetTable();
    m_list->mClearRows();
    if (table)
      for (uint32_t c = 0; c < table->mColumnCount(); ++c) {
        const int member = int(c) + 1;
        const std::string name = table->mGetColumnName(c);
        const bool tooLarge = mTooLarge(table->m_cols[c], name);
        const int valid = w.mCountValidSpots(member);
        // The table's active flag is overruled for a gel that is too large, but the table itself
        // changes only at the next mApply.
        const bool selected = table->m_cols[c].m_active && !tooLarge;
        // Tabs part the text into the list's three columns: a selected gel with 40 valid spots and
        // 12 selected cuts ends in "40", then "12". An unselected gel shows 0 cuts.
        const std::string text = name + (tooLarge ? kAsetTooLargeText : "") + "\t" + std::to_string(valid) + "\t" +
                                 std::to_string(selected ? w.mCountSelected(member) : 0);
        const int row = m_list->mAddRow(text.c_str(), 0);
        m_list->mSetSelected(row, selected);
        // A gel can be changed only while it has valid spots left to cut: 39 cuts made of 40 leave
        // the row enabled, 40 of 40 disable it, and so does a gel with no valid spots.
        m_list->mSetRowEnabled(row, table->mCountPerformedCutsInGel(c) < valid);
      }
    // Before the controls exist, filling the rows is enough; once they are built they have to be
    // made anew to show the new rows.
    if (m_list->mIsBuilt()) m_list->mRebuildRows();
  }
  // Hands over one flag per row. The rows must come from the current table, or the flags would
  // land on the wrong columns.
  void mApply() {
    std::vector<bool> chosen;
    for (int r = 0; r < m_list->mRowCount(); ++r) chosen.push_back(m_list->mIsSelected(r));
    if (mWizard().mGetTable()) mWizard().mApplyGelList(chosen);
  }

  std::unique_ptr<CMultiSelectList> m_list;
};

// ---- page 4000 ----
class AnalysisSetExcisionAutoGelComponent : public AnalysisSetExcisionWizardComponent {
 public:
  AnalysisSetExcisionAutoGelComponent(AnalysisSetExcisionWizard* w, int32_t first)
      : AnalysisSetExcisionWizardComponent(w, first, kPageIdents) {}
  void mBuildControls(PanelBuilder& b, int) override {
    const int32_t f = m_firstIdent;
    b.mAddLabel(f, ROW_NEW,
                "This wizard will help you determine the fewest number of gels\nrequired to obtain an adequate "
                "amount of protein in each spot.");
    b.mAddLabel(f + 1, ROW_NEW,
                "The tolerance specifies the range of quantities that are considered\nequivalent.  Any gel "
                "containing a spot within the range may be used.\nGels with spots above the range are preferred; "
                "gels with spots below\nthe range are rejected.");
    b.mAddLabel(f + 6, ROW_NEW, "Tolerance");
    // The slider and the text field show the same ratio. Either one changes the options, and
    // mUpdate then sets both from there, so they cannot drift apart.
    panel_add_slider(b, f + ASET_WIZ_TOLERANCE_SLIDER, ROW_SAME, kSliderTrack, 0, false);
    b.mAddTextInput(f + ASET_WIZ_TOLERANCE_TEXT, ROW_SAME, m_tolerance.data(), int(m_tolerance.size()),
                    kToleranceChars);
    b.mAddLabel(f + 9, ROW_SAME, "fold above/below average");
    b.mAddLabel(f + 11, ROW_NEW, "Include quality to help avoid spots that are highly overlapped.");
    b.mAddCheckBox(f + ASET_WIZ_INCLUDE_QUALITY, ROW_NEW, "Include quality in spot comparison", kNoSizeGroup);
    b.mAddLabel(f + 13, ROW_NEW, "The number of gels selected by the above criteria:");
    b.mAddValueLabel(f + ASET_WIZ_GEL_COUNT, ROW_SAME, "", kNoSizeGroup);
  }
  int mOnSliderEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident != m_firstIdent + ASET_WIZ_TOLERANCE_SLIDER) return 0;
    const float v = std::clamp(panel_get_slider_value(mGetPanel()->mGetRecord(), event.ident), 0.0f, 1.0f);
    // Maps the slider's 0 to 1 onto a ratio of 1 to 5: a quarter of the way gives 4 * 0.25 + 1 =
    // 2.
    mWizard().mOptions().mSetSelectionRatio(kRatioPerSlider * v + 1);
    mReselect();
    return 0;
  }
  int mOnTextEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident != m_firstIdent + ASET_WIZ_TOLERANCE_TEXT) return 0;
    const std::string typed = mText(ASET_WIZ_TOLERANCE_TEXT);
    char* end = nullptr;
    const double value = std::strtod(typed.c_str(), &end);
    // An unmoved end pointer means that no number was read, as with an empty field. Such input and
    // values outside the limits leave the options untouched, and mUpdate puts the ratio in force
    // back into the field.
    if (end == typed.c_str() || value < kAsetToleranceMin || value > kAsetToleranceMax) {
      alert_show(kAsetToleranceRangeText, nullptr, nullptr);
      mUpdate();
      return 0;
    }
    mWizard().mOptions().mSetSelectionRatio(float(value));
    mReselect();
    return 0;
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident != m_firstIdent + ASET_WIZ_INCLUDE_QUALITY) return 0;
    mWizard().mOptions().mSetIncludeQuality(mChecked(ASET_WIZ_INCLUDE_QUALITY));
    mReselect();
    return 0;
  }
  // The gels are selected afresh on each entry, replacing the choice in the table, so the count
  // shown belongs to the current tolerance and quality setting.
  void mOnEnter() override {
    if (mWizard().mGetTable()) mWizard().mAutoSelectGels();
    mUpdate();
  }
  // Sets the controls from the options, so it also serves to undo refused input. Without a panel
  // record there are no controls to set and nothing happens.
  int mUpdate() override {
    AnalysisSetExcisionWizard& w = mWizard();
    pnl* record = mGetPanel()->mGetRecord();
    if (!record) return 0;
    const float ratio = w.mOptions().mGetSelectionRatio();
    // The inverse of the slider event's mapping: a ratio of 3 gives (3 - 1) / 4 = 0.5. A ratio
    // above 5 leaves the slider at its end, while the text still shows the ratio itself.
    panel_set_slider_value(record, m_firstIdent + ASET_WIZ_TOLERANCE_SLIDER,
                           std::clamp((ratio - 1) / kRatioPerSlider, 0.0f, 1.0f));
    std::snprintf(m_tolerance.data(), m_tolerance.size(), "%.1f", double(ratio));
    mSetText(ASET_WIZ_TOLERANCE_TEXT, m_tolerance.data());
    mCheck(ASET_WIZ_INCLUDE_QUALITY, w.mOptions().mGetIncludeQuality());
    mSetText(ASET_WIZ_GEL_COUNT, std::to_string(w.mGetTable() ? w.mCountActiveColumns() : 0));
    return 0;
  }
  // A tolerance that leaves no gel selected keeps the user here, since a run needs at least one
  // active column.
  bool mCanGoOn() override { return mWizard().mGetTable() && mWizard().mCountActiveColumns() > 0; }
  int mNextPage(int current, void*) override {
    mWizard().mOptions().mSetGelMode(CExcisionToolOptions::kGelModeAuto);
    return page_index(mWizard(), current, ASET_WIZ_OPTIONS);
  }

 private:
  // Common end of the three input events, called once the options hold the new value. The
  // selection has to precede mUpdate, which shows the number of gels, and the button update, which
  // depends on that same number.
  void mReselect() {
    if (mWizard().mGetTable()) mWizard().mAutoSelectGels();
    mUpdate();
    mWizard().mUpdateButtons();
  }
  // The text input is built on this buffer, so it lives in the page and not in mBuildControls.
  std::array<char, kToleranceBytes> m_tolerance{};
};

// ---- page 5000 ----
class AnalysisSetExcisionCutOptionsComponent : public AnalysisSetExcisionWizardComponent {
 public:
  AnalysisSetExcisionCutOptionsComponent(AnalysisSetExcisionWizard* w, int32_t first)
      : AnalysisSetExcisionWizardComponent(w, first, kOptionsPageIdents) {}
  // Each framed part is a component with its own idents inside the page's range. The parts are
  // made here, so the handlers below test their pointers, as they may be called before the
  // controls are built.
  void mBuildControls(PanelBuilder& b, int) override {
    const int32_t f = m_firstIdent;
    AnalysisSetExcisionWizard& w = mWizard();
    PanelBuilder cut = b.mAddTitledFrame(f + 1, ROW_NEW, "Cut options", kTitledFrameKind);
    m_cutOptions = w.mOptions().mNewCutOptionsComponent(mGetPanel(), f + ASET_WIZ_CUT_OPTIONS);
    m_cutOptions->mBuildControls(cut, ROW_NEW);
    PanelBuilder plates = b.mAddTitledFrame(f + 2, ROW_SAME, "Plate options", kTitledFrameKind);
    // Whether the cutter supports tubes is passed on, so the plate choice depends on the cutter in
    // use.
    m_plateType =
        w.mOptions().mNewPlateTypeComponent(mGetPanel(), f + ASET_WIZ_PLATE_TYPE, w.mGetCutter()->mSupportsTubes(), false);
    m_plateType->mBuildControls(plates, ROW_NEW);
    PanelBuilder info = b.mAddTitledFrame(f + 3, ROW_NEW, "Run information", kTitledFrameKind);
    m_runInfo = std::make_unique<AnalysisSetExcisionRunInfoPanelComponent>(mGetPanel(), f + ASET_WIZ_RUN_INFO, &w,
                                                                           RUN_INFO_WIZARD_LAYOUT);
    m_runInfo->mBuildControls(info, ROW_NEW);
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override { return mOnOptionsEvent(event); }
  int mOnTextEvent(ControlEvent& event, PlacementDesc&) override { return mOnOptionsEvent(event); }
  void mOnEnter() override { mRecount(); }
  // A run that overflows, as the run information reports it, cannot be finished; the user has to
  // change the options or the gels first.
  bool mCanGoOn() override { return !m_runInfo || !m_runInfo->mIsOverflowing(); }
  // The options are saved before the run is planned, and a failure there ends the finish with no
  // run begun. Otherwise the result of mProceed decides whether the finish succeeds.
  bool mOnFinish(void*) override {
    AnalysisSetExcisionWizard& w = mWizard();
    if (!w.mSaveOptions()) return false;
    return w.mProceed(true);
  }
  AnalysisSetExcisionRunInfoPanelComponent* mRunInfo() const { return m_runInfo.get(); }

 private:
  // A change to the cut options alters the table's requests, so it is applied before the recount,
  // which would otherwise show the old plan. A change of plate type needs only the recount. Other
  // events pass through, and 0 is returned in each case.
  int mOnOptionsEvent(ControlEvent& event) {
    if (m_cutOptions && m_cutOptions->mOwnsEvent(event) && mWizard().mGetTable()) mWizard().mApplyCutOptions();
    if ((m_cutOptions && m_cutOptions->mOwnsEvent(event)) || (m_plateType && m_plateType->mOwnsEvent(event))) mRecount();
    return 0;
  }
  // The order matters: the figures are counted, then shown, and the buttons come last because
  // mCanGoOn asks the run information whether it overflows.
  void mRecount() {
    if (!m_runInfo) return;
    m_runInfo->mRecount();
    m_runInfo->mUpdate();
    mWizard().mUpdateButtons();
  }

  std::unique_ptr<CExcisionToolOptionsCutOptionsPanelComponent> m_cutOptions;
  std::unique_ptr<CExcisionToolOptionsPlateTypePanelComponent> m_plateType;
  std::unique_ptr<AnalysisSetExcisionRunInfoPanelComponent> m_runInfo;
};

}  // namespace

// ---------------------------------------------------------------------------
// The pages' base

AnalysisSetExcisionWizardComponent::AnalysisSetExcisionWizardComponent(AnalysisSetExcisionWizard* wizard,
                                                                       int32_t first_ident, int32_t idents)
    : CWizardComponent(wizard, first_ident), m_wizard(wizard) {
  // The range includes both ends: a page that starts at 3000 with 20 idents ends at 3019.
  m_lastIdent = first_ident + idents - 1;
}

// The offset counts from the page's first ident. Without a panel, its record or the control the
// call does nothing, so pages may update themselves before they are shown.
void AnalysisSetExcisionWizardComponent::mSetText(int32_t offset, const std::string& text) {
  if (!m_panel || !m_panel->mGetRecord()) return;
  if (pel* e = panel_find_pel(m_panel->mGetRecord(), m_firstIdent + offset)) {
    e->mSetText(text.c_str());
    // Changing the element's text does not by itself redraw it, so the control is refreshed as
    // well.
    m_panel->mRefreshControl(m_firstIdent + offset, false);
  }
}

// A missing panel, control or text reads as an empty string, which callers cannot tell from an
// empty field.
std::string AnalysisSetExcisionWizardComponent::mText(int32_t offset) const {
  const pel* e = m_panel && m_panel->mGetRecord() ? panel_find_pel(m_panel->mGetRecord(), m_firstIdent + offset) : nullptr;
  return e && e->text ? e->text : "";
}

// False also when there is no panel, so a caller has to choose a test whose negative answer is a
// good default.
bool AnalysisSetExcisionWizardComponent::mChecked(int32_t offset) const {
  return m_panel && m_panel->mIsChecked(m_firstIdent + offset);
}

void AnalysisSetExcisionWizardComponent::mCheck(int32_t offset, bool on) {
  if (m_panel) m_panel->mSetChecked(m_firstIdent + offset, on);
}

// ---------------------------------------------------------------------------
// The wizard

AnalysisSetExcisionWizard::AnalysisSetExcisionWizard(MatchSet* experiment)
    : CWizardPanel(ASET_WIZ_FIRST), AnalysisSetExcisionUtils(experiment) {
  mInitWizard();
}

AnalysisSetExcisionWizard::AnalysisSetExcisionWizard(MatchSet* experiment, std::unique_ptr<CSpotCutter> cutter)
    : CWizardPanel(ASET_WIZ_FIRST), AnalysisSetExcisionUtils(experiment, std::move(cutter)) {
  mInitWizard();
}

// Shared by both constructors, and run once the utilities are complete, since it uses their item
// and cutter. Each page is created with the same constant the other pages give to page_index, so a
// new page needs its own constant here and a page that leads to it.
void AnalysisSetExcisionWizard::mInitWizard() {
  mAttachItem(mGetItem());
  mAddPage("Analysis Set Excision Wizard", std::make_unique<AnalysisSetExcisionSelectSetComponent>(this, ASET_WIZ_SELECT_SET));
  mAddPage("Analysis Set with Finished Cuts",
           std::make_unique<AnalysisSetExcisionFinishedSetComponent>(this, ASET_WIZ_FINISHED));
  mAddPage("Analysis Set with Unfinished Cuts",
           std::make_unique<AnalysisSetExcisionUnfinishedSetComponent>(this, ASET_WIZ_UNFINISHED));
  mAddPage("Gel Selection Method", std::make_unique<AnalysisSetExcisionGelMethodComponent>(this, ASET_WIZ_GEL_METHOD));
  mAddPage("Select Gels to Cut", std::make_unique<AnalysisSetExcisionManualGelComponent>(this, ASET_WIZ_MANUAL_GELS));
  mAddPage("Automatically Select Gels to Cut",
           std::make_unique<AnalysisSetExcisionAutoGelComponent>(this, ASET_WIZ_AUTO_GELS));
  mAddPage("Specify Excision Options", std::make_unique<AnalysisSetExcisionCutOptionsComponent>(this, ASET_WIZ_OPTIONS));
  mSetPictureName(kAsetWizardPicture);
  std::string title = kAsetWizardTitle;
  // Only a cutter derived from CSpotCutterBase can tell its connection; with another kind the
  // title stays plain.
  if (const auto* base = dynamic_cast<const CSpotCutterBase*>(mGetCutter())) title += base->mGetConnectionText();
  mSetWizardTitle(title.c_str());
  // Registered last: if a step above throws, the destructor does not run, and an earlier
  // registration would leave a pointer to a wizard that no longer exists.
  g_wizard.open = this;
}

AnalysisSetExcisionWizard::~AnalysisSetExcisionWizard() {
  // The pages go before the utilities they ask.
  m_pages.clear();
  // The manual gel page calls back into the wizard as it is destroyed, which is why the pages were
  // cleared while the whole object still stood.
  mDetachItem();
  if (g_wizard.open == this) g_wizard.open = nullptr;
}

AnalysisSetExcisionWizard* AnalysisSetExcisionWizard::sOpenWizard() { return g_wizard.open; }

// The table is dropped before the list opens, whatever is picked, because the utilities drop it
// only for a different set. Picking the same set again thus builds its table anew.
void AnalysisSetExcisionWizard::mChooseSet(CPanel* panel, int32_t control) {
  mDropTable();
  mTakeSet(aset_choose_set(mGetExperiment(), panel, control));
}

// Everything kept about the former set is reset first, so a null set leaves the wizard without
// texts, counts or table, and the first page does not let the user on.
void AnalysisSetExcisionWizard::mTakeSet(AnalysisSet* set) {
  m_edited = false;
  m_finished = m_unfinished = 0;
  m_setName.clear();
  m_setDescription.clear();
  m_setCount.clear();
  // The qualified name is needed: the wizard's own mChooseSet, with other parameters, hides the
  // one of the utilities.
  AnalysisSetExcisionUtils::mChooseSet(set);
  if (!set) return;
  // An empty set is not given to mBuildTable; its name and a count of 0 are still shown, while the
  // lack of a table blocks the way on.
  if (set->mGetSpotCount() > 0 && mBuildTable(set->mGetName()))
    if (const CSpotCutTable* table = mGetTable()) {
      m_edited = table->mCountManualChanges() > 0;
      // A spot a run left In progress (the program ended between its
      // cuts) is unfinished: resuming the run cuts it again into its well.
      int in_progress = 0;
      for (const CSpotCutSpotRow& row : table->m_rows)
        in_progress += int(std::count_if(row.m_cells.begin(), row.m_cells.end(),
                                         [](const CSpotCutCell& c) { return (c.m_status & SCT_IN_PROGRESS) != 0; }));
      // The performed count takes in the cuts in progress, so they move from one figure to the
      // other: 4 pending cuts with wells, 10 performed and 1 of those in progress make 5
      // unfinished and 9 finished.
      m_unfinished = table->mCountPendingWithWell() + in_progress;
      m_finished = table->mCountPerformedCuts() - in_progress;
    }
  // Set whether or not a table was built, so the page names the chosen set even when it cannot be
  // used.
  m_setName = set->mGetName();
  m_setDescription = set->mGetDescription();
  m_setCount = std::to_string(set->mGetSpotCount());
}

// ---------------------------------------------------------------------------
// The commands

namespace {

// The master's own spots are excluded even when the context supplies them as the gel's, and
// members count from 1, so 0 stands for no member.
bool aset_is_member_gel(const CommandContext& context) {
  return context.gel_spots && context.gel_spots != context.master_spots && context.member > 0;
}

}  // namespace

// Gives the drawn box to the valid spot nearest its centre and returns true only if the open tool
// accepts it. A cancelled drag or a missing tool ends silently, whereas a plain click, which has
// no extent, is answered with a hint to draw a box.
bool aset_set_excision_bounds(const CommandContext& context, int drag, const Crdbox& box) {
  if (!aset_is_member_gel(context)) {
    alert_show(kAsetNotMemberGelText, nullptr, nullptr);
    return false;
  }
  AnalysisSetExcisionTool* tool = AnalysisSetExcisionTool::sOpenTool();
  if (!tool || drag == kAsetDragCancelled) return false;
  if (drag == kAsetDragClick) {
    alert_show(kAsetDrawBoxText, nullptr, nullptr);
    return false;
  }
  const CRealRect rect(box, true);
  // The middle of the box decides which spot is meant: edges at 10 and 20 search from 15. The box
  // need not be centred on the spot, and it is passed on as drawn.
  const CRealPoint centre((rect.m_left + rect.m_right) / 2, (rect.m_top + rect.m_bottom) / 2);
  const int spot = gsp_find_spot_near_bit(context.gel_spots, centre, kValidSpotBitNumber);
  if (spot < 0) {
    alert_show(kAsetTooFarText, nullptr, nullptr);
    return false;
  }
  return tool->mSetCutBox(context.gel_spots, spot, rect);
}

// Serves two commands: setting a cut box for the open tool, and, for a null record or another
// code, starting the planning. It returns 0 when the request was carried out and -1 when it was
// refused or failed.
int analysis_set_excision_command(CommandRecord* record) {
  if (record && record->code == kAsetSetBoundsCommand) {
    AnalysisSetExcisionTool* tool = AnalysisSetExcisionTool::sOpenTool();
    // The box belongs to a table of the open tool, so without a tool there is nothing to set, and
    // not even the mouse button is assigned.
    if (!tool) return -1;
    // From the tool's button: the left mouse button draws the box.
    if (!record->window) {
      // This call only binds the command to the button. The drag itself arrives as a later call
      // with the same code and a window.
      mouse_assign_command(mouse_row_of_button(kAsetLeftMouseButton), kAsetSetBoundsCommand);
      return 0;
    }
    CommandContext* context = fun_check_context(record, CTX_MSET_LOADED | CTX_IMAGE_VIEW);
    if (!context) return -1;
    // Tested before the rubber band starts, so the user does not draw a box that would be refused;
    // aset_set_excision_bounds repeats the test for its other callers.
    if (!aset_is_member_gel(*context)) {
      alert_show(kAsetNotMemberGelText, nullptr, nullptr);
      return -1;
    }
    Crdbox box{};
    const int drag = vgi_rubber_band_world(record->window, record->gc, &box, record->real, 0);
    return aset_set_excision_bounds(*context, drag, box) ? 0 : -1;
  }
  // A tool or wizard already open is raised.
  if (AnalysisSetExcisionTool* open = AnalysisSetExcisionTool::sOpenTool()) {
    open->mRaiseWindow();
    return 0;
  }
  if (AnalysisSetExcisionWizard* open = AnalysisSetExcisionWizard::sOpenWizard()) {
    open->mRaiseWindow();
    return 0;
  }
  CommandContext* context = fun_check_context(record, CTX_MSET_LOADED);
  if (!context || !context->mset) return -1;
  MatchSet* experiment = context->mset;
  Wsitem* item = experiment->m_item;
  // Comes before the questions and the save below: a locked experiment could not take the changes,
  // so the user is not asked anything in vain.
  if (excision_experiment_locked(*experiment)) {
    alert_show(kAsetSignedText, kAsetSignedDetail, nullptr);
    return -1;
  }
  // The answer 0 means yes. The question is put only when some gel is unmatched, and any other
  // answer ends the command.
  if (!experiment->mAllMembersMatched() && alert_query_yes_no(kAsetNotMatchedText, kAsetProceedDetail, 0, nullptr) != 0)
    return -1;
  if (aset_count_sets(experiment) == 0) {
    const char* tool = fun_menu_text(kAsetSetToolCommand);
    const std::string detail = std::string("Use the '") + (tool ? tool : kAsetSetToolDefaultName) +
                               "' to select\na set of spots to be cut.";
    alert_show(kAsetNoSetsText, detail.c_str(), nullptr);
    // The user is taken to the tool that makes sets if the experiment's item has a window to open
    // it from. The command still returns -1, as no planning has begun, and has to be given again
    // once a set exists.
    if (Gvrwin* window = item ? ws_item_window(item) : nullptr)
      fun_cmd_fill(kAsetSetToolCommand, window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr, nullptr, 0);
    return -1;
  }
  if (item && item->mIsModified()) {
    // Changes have to be saved before planning starts; declining gives up the start and leaves the
    // experiment as it was.
    if (alert_query_yes_no(kAsetSaveText, kAsetSaveDetail, 0, nullptr) != 0) return -1;
    item->mSave();
  }
  // One setting chooses between the tool and the wizard, and the failure text is picked along with
  // it so that it names the right one.
  const bool classic = spot_cutter_classic_ui();
  const char* failed = classic ? kAsetToolStartFailedText : kAsetWizardStartFailedText;
  try {
    if (classic)
      (new AnalysisSetExcisionTool(experiment))->mShowDefault();
    else
      (new AnalysisSetExcisionWizard(experiment))->mShowDefault();
  } catch (const CTLException& e) {
    // The constructors throw this, for example, when the experiment lacks its master's gel spots,
    // and its text tells the user the reason. Other exceptions are reported with the general text
    // alone.
    alert_error(failed, e.text(), nullptr);
    return -1;
  } catch (const std::exception&) {
    alert_error(failed, nullptr, nullptr);
    return -1;
  }
  return 0;
}
