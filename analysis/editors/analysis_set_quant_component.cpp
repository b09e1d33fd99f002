/*
 * Edits the working quantitative analysis set through two limit sliders and a group of radio
 * buttons, and draws the limits as a bar diagram or as lines on a scatter plot. Each slider keeps
 * only a position from 0 to 1 and derives its value from its range and scale. User changes to
 * limits, operands or method end in mRecompute, which puts the limits in order, writes them into
 * the set, evaluates it and then updates the panel and, on request, the host. Drawing comes in
 * separately through a callback that mOnOpened installs and the destructor removes, and it reads
 * the limits from the set, not from the sliders.
 */
#include "analysis/editors/analysis_set_quant_component.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "platform/window.h"
#include "quantities/spot_quantity_source.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/startup/startup.h"
#include "window/windows/panel_event.h"

namespace {

constexpr int32_t kQuantCompareRadioGroup = 21;
constexpr int32_t kQuantMethodRadioGroup = 22;
constexpr int32_t kQuantDisplayRadioGroup = 23;
constexpr int kQuantLabelWidth = 80;
// The square's side: (screen height + 199) x 50 / 200.
constexpr int kQuantSideRounding = 199;
constexpr int kQuantSideNumerator = 50;
constexpr int kQuantSideDenominator = 200;
// The diagram's colour tags, font and measures.
constexpr int kTagClear = 234;
constexpr int kTagBoxFill = 202;
constexpr int kTagBoxLine = 201;
constexpr int kTagUpperLine = 205;
constexpr int kTagSelected = 206;
constexpr int kTagLowerLine = 207;
constexpr int kTagUnselected = 245;
constexpr int kHeaderFont = 3;
constexpr int kLabelGap = 4;
constexpr int kBarWidth = 4;
// The highest level shown takes nine tenths of the box, which leaves a strip above it for the open
// range over the upper limit.
constexpr double kLevelRoom = 0.9;
inline constexpr const char* kNoScatterPlot = "Unable to build scatterplot";
inline constexpr const char* kLevelOneText = "1.0";

const char* const kUpperLabel = "Upper limit";
const char* const kLowerLabel = "Lower limit";

int diagram_text_width(vgc* g, const std::string& text) { return vgi_text_width(g, text.c_str()); }

// A factor of 0.5 gives " 0.50 (-2.0 fold)": the number is padded to five characters, and the fold
// text follows in brackets.
std::string limit_label(double factor) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f (%s)", factor, aset_fold_text(factor).c_str());
  return text;
}

// The entry's owner is the component that mOnOpened registered, so the cast must name that same
// type. Events without a graphics context are dropped.
int draw_handler(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  auto* editor = static_cast<AnalysisSetABQuantComponent*>(entry->owner);
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      if (editor) editor->mDraw(event->gc);
      break;
    default: break;
  }
  return 0;
}

}  // namespace

// Factors below 1 are shown as the inverse with a minus sign, so 0.25 reads "-4.0 fold". Zero,
// negative values and NaN match none of the three tests and end as "out of range". One decimal is
// kept, so 1.04 reads "+1.0 fold" and only exactly 1 reads "unchanged".
std::string aset_fold_text(double factor) {
  char text[64];
  if (factor > 1.0)
    std::snprintf(text, sizeof text, "+%.1f fold", factor);
  else if (factor > 0.0 && factor < 1.0)
    std::snprintf(text, sizeof text, "-%.1f fold", 1.0 / factor);
  else if (factor == 1.0)
    return "unchanged";
  else
    return "out of range";
  return text;
}

// ---------------------------------------------------------------------------
// The slider.

AnalysisSetSliderComponent::AnalysisSetSliderComponent(CPanel* panel, int32_t firstIdent, const std::string& label,
                                                       int labelWidth)
    : CPanelComponent(panel, firstIdent), m_label(label), m_labelWidth(labelWidth) {
  // The last ident is inclusive: a slider starting at 11 holds 11 to 16.
  m_lastIdent = firstIdent + SLIDER_IDENTS - 1;
}

// Turns the position into a value. On the logarithmic scale equal distances are equal ratios: from
// 0.1 to 10, position 0.5 gives 1.0 and position 0.65 about 2.0. The table scale reads the index
// instead of the position, and an index outside the table gives 0.
double AnalysisSetSliderComponent::mGetValue() const {
  switch (m_scaleMode) {
    case SLIDER_LINEAR: return m_minimum + (m_maximum - m_minimum) * m_position;
    case SLIDER_LOGARITHMIC:
      // Both ends of the range must be above 0 here, or the logarithms are not finite.
      return std::exp(std::log(m_minimum) + m_position * (std::log(m_maximum) - std::log(m_minimum)));
    case SLIDER_TABLE:
      return m_tableIndex >= 0 && m_tableIndex < int(m_table.size()) ? m_table[std::size_t(m_tableIndex)] : 0.0;
    default: return 0.0;
  }
}

void AnalysisSetSliderComponent::mSetValue(double x) {
  switch (m_scaleMode) {
    case SLIDER_LINEAR:
      // A range of no length would divide by zero, so the slider keeps its old position.
      if (m_maximum == m_minimum) return;
      m_position = float((x - m_minimum) / (m_maximum - m_minimum));
      break;
    case SLIDER_LOGARITHMIC:
      // A value of 0 or below has no logarithm: it stands at the minimum.
      if (!(x > 0.0)) {
        m_position = 0.0f;
        break;
      }
      // The inverse of mGetValue: for 2.0 between 0.1 and 10 this is (0.693 + 2.303) / 4.605,
      // about 0.65.
      m_position = float((std::log(x) - std::log(m_minimum)) / (std::log(m_maximum) - std::log(m_minimum)));
      break;
    case SLIDER_TABLE: {
      const int n = int(m_table.size());
      // The match is exact, so x must be one of the table's own floats. With duplicates the last
      // one wins, and a value that is not in the table leaves the index as it was.
      for (int i = 0; i < n; ++i)
        if (double(m_table[std::size_t(i)]) == x) m_tableIndex = i;
      // The slider event reads the index back as round(pos x (n - 1)).
      m_position = n > 1 ? float(m_tableIndex) / float(n - 1) : 0.0f;
      break;
    }
    default: break;
  }
  // This has to come before the clamp, because NaN compares false with both bounds and would pass
  // through it unchanged.
  if (!std::isfinite(m_position)) m_position = 0.0f;
  m_position = std::clamp(m_position, 0.0f, 1.0f);
  mShowPosition();
}

void AnalysisSetSliderComponent::mSetScaleMode(int mode) {
  if (m_scaleMode == SLIDER_TABLE || mode == SLIDER_TABLE) {
    m_scaleMode = mode;
  } else {
    const double value = mGetValue();
    m_scaleMode = mode;
    mSetValue(value);
  }
  // With a table one step moves one entry: five values give 0.25. Below three entries the default
  // step stays.
  m_step = m_scaleMode == SLIDER_TABLE && m_table.size() >= 3 ? 1.0f / float(m_table.size() - 1) : kDefaultStep;
  if (m_panel && m_panel->mGetRecord()) panel_set_slider_step(m_panel->mGetRecord(), m_firstIdent + SLIDER_CONTROL, m_step);
}

void AnalysisSetSliderComponent::mSetTable(const std::vector<float>& values) {
  m_table = values;
  m_tableIndex = 0;
  // Setting the same mode again only works out the step for the new number of entries.
  if (m_scaleMode == SLIDER_TABLE) mSetScaleMode(SLIDER_TABLE);
}

void AnalysisSetSliderComponent::mShowPosition() {
  // Without a panel record there is no control to move; m_position still holds the place, and
  // mBuildControls passes it to the new slider.
  if (!m_panel || !m_panel->mGetRecord()) return;
  panel_set_slider_value(m_panel->mGetRecord(), m_firstIdent + SLIDER_CONTROL, m_position);
}

void AnalysisSetSliderComponent::mEnable(bool on) {
  if (!m_panel || !m_panel->mGetRecord()) return;
  for (int32_t offset : {SLIDER_LABEL, SLIDER_CONTROL, SLIDER_NUMBER}) m_panel->mEnableControl(m_firstIdent + offset, on);
}

void AnalysisSetSliderComponent::mBuildControls(PanelBuilder& builder, int rowMode) {
  PanelBuilder frame = builder.mAddFrame(m_firstIdent + SLIDER_FRAME, rowMode);
  if (pel* label = frame.mAddLabel(m_firstIdent + SLIDER_LABEL, ROW_NEW, m_label.c_str()))
    label->fixed_width = int16_t(m_labelWidth);
  panel_add_slider(frame, m_firstIdent + SLIDER_CONTROL, ROW_SAME, kTrackLength, m_position, false);
  frame.mAddTextInput(m_firstIdent + SLIDER_NUMBER, ROW_SAME, m_numberText, int(sizeof m_numberText), kNumberChars);
  // Applies a step that was chosen while the control did not exist yet.
  if (m_panel && m_panel->mGetRecord()) panel_set_slider_step(m_panel->mGetRecord(), m_firstIdent + SLIDER_CONTROL, m_step);
}

// Reacts only to this slider's own ident, since the panel holds more than one. The new value
// reaches the owner through m_onChange; the number field is not rewritten here but by a later
// mUpdate.
int AnalysisSetSliderComponent::mOnSliderEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + SLIDER_CONTROL || !m_panel || !m_panel->mGetRecord()) return PANEL_GO_ON;
  m_position = std::clamp(panel_get_slider_value(m_panel->mGetRecord(), event.ident), 0.0f, 1.0f);
  // The nearest entry is taken: with five values, position 0.6 gives 2.4 and so index 2.
  if (m_scaleMode == SLIDER_TABLE && !m_table.empty())
    m_tableIndex = int(std::lround(double(m_position) * double(m_table.size() - 1)));
  if (m_onChange) m_onChange(*this);
  return PANEL_GO_ON;
}

int AnalysisSetSliderComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != m_firstIdent + SLIDER_NUMBER) return PANEL_GO_ON;
  // Text that does not start with a number reads as 0, which the logarithmic scale places at the
  // minimum.
  const double typed = std::strtod(m_numberText, nullptr);
  // "inf" or "nan" would leave the slider nowhere: the value is refused.
  if (!std::isfinite(typed)) {
    PlacementDesc placement = m_panel ? m_panel->mPlacementOverPanel() : PlacementDesc{};
    // The alert shows the refused text, so it must come before mUpdate, which overwrites the same
    // buffer with the value still in force.
    alert_kind(ALERT_KIND_ALERT, m_label.c_str(), m_numberText, m_panel ? &placement : nullptr);
    mUpdate();
    return PANEL_GO_ON;
  }
  // A number outside the range is clamped: 50 on a scale up to 10 sets the slider to 10.
  mSetValue(typed);
  if (m_onChange) m_onChange(*this);
  return PANEL_GO_ON;
}

int AnalysisSetSliderComponent::mUpdate() {
  std::snprintf(m_numberText, sizeof m_numberText, "%.2f", mGetValue());
  if (m_panel && m_panel->mGetRecord()) {
    mShowPosition();
    m_panel->mRefreshControl(m_firstIdent + SLIDER_NUMBER, false);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The editor.

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_quant_editor(AnalysisSetEditorHost& host,
                                                                     int32_t firstIdent) {
  return std::make_unique<AnalysisSetABQuantComponent>(host, firstIdent);
}

AnalysisSetABQuantComponent::AnalysisSetABQuantComponent(AnalysisSetEditorHost& host, int32_t firstIdent)
    : AnalysisSetABComponent(host, firstIdent, QUANT_COMPARE) {
  // One block of idents covers the editor's own controls and both sliders, whose idents begin at
  // offsets 1 and 11 within it.
  m_lastIdent = firstIdent + kIdentCount - 1;
  QuantitativeAnalysisSet* set = m_manager->mCreateQuantitativeSet();
  mAdoptWorkingSet(set);
  set->m_method = QuantitativeAnalysisSet::QUANT_OUTSIDE;
  set->m_upperFactor = kDefaultUpper;
  set->m_lowerFactor = kDefaultLower;
  set->m_inclQualit = 0;
  set->m_qualitFactor = kDefaultQualitFactor;
  m_upper = std::make_unique<AnalysisSetSliderComponent>(m_panel, mIdent(QUANT_UPPER_SLIDER), kUpperLabel,
                                                         kQuantLabelWidth);
  m_lower = std::make_unique<AnalysisSetSliderComponent>(m_panel, mIdent(QUANT_LOWER_SLIDER), kLowerLabel,
                                                         kQuantLabelWidth);
  for (AnalysisSetSliderComponent* s : {m_upper.get(), m_lower.get()}) {
    // The mode is set while the range is still 0 to 1 and the value 0, which simply lands at the
    // minimum. The setters of the range do not move the slider, so the limits are placed only
    // after both bounds are known.
    s->mSetScaleMode(AnalysisSetSliderComponent::SLIDER_LOGARITHMIC);
    s->mSetMaximum(kSliderMaximum);
    s->mSetMinimum(kSliderMinimum);
    // Only user events call m_onChange; mSetValue does not. That lets mApplyLink and mRecompute
    // move the sliders without starting another recompute.
    s->m_onChange = [this](AnalysisSetSliderComponent& moved) { mSliderMoved(moved); };
  }
  m_upper->mSetValue(set->m_upperFactor);
  m_lower->mSetValue(set->m_lowerFactor);
}

// The drawing area holds a bare pointer to this component, so the callback is taken off before the
// component goes.
AnalysisSetABQuantComponent::~AnalysisSetABQuantComponent() {
  m_closing = true;
  if (m_panel && m_panel->mGetRecord()) m_panel->mSetControlDrawCallback(mIdent(QUANT_DRAWING), nullptr, nullptr, 0);
}

// The cast is unchecked: the working set must be quantitative or null, and null stays null for the
// callers to test.
QuantitativeAnalysisSet* AnalysisSetABQuantComponent::mGetQuantSet() const {
  return static_cast<QuantitativeAnalysisSet*>(m_workingSet);
}

// Both sets must be quantitative. The casts pick the derived assignment, which copies the limits
// and the method too and not just the base part.
void AnalysisSetABQuantComponent::mAssignKindData(AnalysisSet& target, const AnalysisSet& source) {
  static_cast<QuantitativeAnalysisSet&>(target) = static_cast<const QuantitativeAnalysisSet&>(source);
}

// The base class goes first, so that the limits are read from the working set it leaves. A limit
// beyond the sliders' range is clamped on the slider only: 20 stands at 10, and the next
// mRecompute writes 10 into the set.
void AnalysisSetABQuantComponent::mBeginEdit(AnalysisSet* set) {
  AnalysisSetTemplateComponent::mBeginEdit(set);
  if (QuantitativeAnalysisSet* q = mGetQuantSet()) {
    m_upper->mSetValue(q->m_upperFactor);
    m_lower->mSetValue(q->m_lowerFactor);
  }
}

// Integer arithmetic with the multiplication first: a height of 1080 gives 1279 x 50 / 200 = 319.
// Dividing 50 by 200 first would give 0.
int AnalysisSetABQuantComponent::mDrawingSide(int screenHeight) {
  return (screenHeight + kQuantSideRounding) * kQuantSideNumerator / kQuantSideDenominator;
}

void AnalysisSetABQuantComponent::mBuildControls(PanelBuilder& builder, int rowMode) {
  mBuildCompareFrame(builder, rowMode, kQuantCompareRadioGroup, true);

  PanelBuilder row = builder.mAddFrame(mIdent(QUANT_ROW), ROW_NEW);
  PanelBuilder left = row.mAddFrame(mIdent(QUANT_LEFT), ROW_NEW);
  // Before the window layer has measured the screen (a panel shown without
  // the program's start-up), the platform's screen serves.
  int screenHeight = gfx_screen_height();
  if (screenHeight <= 0) screenHeight = plat::screenSize().height;
  const int side = mDrawingSide(screenHeight);
  row.mAddDrawingArea(mIdent(QUANT_DRAWING), ROW_SAME, side, side);
  PanelBuilder method = left.mAddTitledFrame(mIdent(QUANT_METHOD), ROW_NEW, "Method", TITLED_FRAME_ETCHED);
  method.mAddRadioButton(mIdent(QUANT_ABOVE), ROW_NEW, "Above upper limit", kQuantMethodRadioGroup, 0);
  method.mAddRadioButton(mIdent(QUANT_BELOW), ROW_NEW, "Below lower limit", kQuantMethodRadioGroup, 0);
  method.mAddRadioButton(mIdent(QUANT_BETWEEN), ROW_NEW, "Between limits", kQuantMethodRadioGroup, 0);
  method.mAddRadioButton(mIdent(QUANT_OUTSIDE), ROW_NEW, "Outside limits", kQuantMethodRadioGroup, 0);
  PanelBuilder display = left.mAddFrame(mIdent(QUANT_DISPLAY), ROW_NEW);
  display.mAddRadioButton(mIdent(QUANT_HISTOGRAM), ROW_NEW, "Histogram", kQuantDisplayRadioGroup, 0);
  display.mAddRadioButton(mIdent(QUANT_SCATTER), ROW_NEW, "Scatterplot", kQuantDisplayRadioGroup, 0);
  display.mAddCheckBox(mIdent(QUANT_LOG_SCALE), ROW_NEW, "Log scale", 0);

  m_upper->mBuildControls(builder, ROW_NEW);
  m_lower->mBuildControls(builder, ROW_NEW);
  // Stands on the row of the lower slider, the one that the link drives.
  builder.mAddCheckBox(mIdent(QUANT_LINK), ROW_SAME, "= 1/upper", 0);
  builder.mAddHelpButton(mIdent(QUANT_HELP), ROW_SAME, 0, 0);
}

// Registers this component as the owner that draw_handler casts back, then brings the controls to
// the state of the set.
int AnalysisSetABQuantComponent::mOnOpened() {
  if (m_panel) m_panel->mSetControlDrawCallback(mIdent(QUANT_DRAWING), &draw_handler, this, 0);
  mUpdate();
  return 0;
}

// The link is applied first, so that the recompute already sees the matching lower limit. m_moved
// is set only during the call; recomputes started by other controls must not find an old slider in
// it.
void AnalysisSetABQuantComponent::mSliderMoved(AnalysisSetSliderComponent& slider) {
  if (&slider == m_upper.get() && m_link) mApplyLink();
  m_moved = &slider;
  mRecompute(true);
  m_moved = nullptr;
}

// An upper limit of 4 sets the lower to 0.25. An upper limit of 0.8 would ask for 1.25, above
// itself, so the lower slider stays where it is.
void AnalysisSetABQuantComponent::mApplyLink() {
  const double u = m_upper->mGetValue();
  if (u > 0.0 && u >= 1.0 / u) m_lower->mSetValue(1.0 / u);
}

// Keeps the rule that the lower limit does not exceed the upper. With limits 2.0 and 0.5, dragging
// the upper to 0.3 brings both to 0.3, and dragging the lower to 4 brings both to 4. Without a
// working set nothing happens.
void AnalysisSetABQuantComponent::mRecompute(bool refresh) {
  QuantitativeAnalysisSet* set = mGetQuantSet();
  if (!set) return;
  float u = float(m_upper->mGetValue());
  float l = float(m_lower->mGetValue());
  if (l > u) {
    // The slider the user moved takes the other along; without one, the
    // upper limit moved when it is no longer the stored one.
    const bool upperMoved = m_moved ? m_moved == m_upper.get() : u != set->m_upperFactor;
    if (upperMoved) {
      // The upper slider went below the lower one: it takes the lower along.
      m_lower->mSetValue(u);
      m_upper->mSetValue(u);
      l = u;
    } else {
      m_upper->mSetValue(l);
      m_lower->mSetValue(l);
      u = l;
    }
  }
  // The evaluation works on the set, so the limits are stored before it, and the panel is updated
  // after it. With refresh false the host's views and controls are left alone.
  set->m_upperFactor = u;
  set->m_lowerFactor = l;
  set->mEvaluate();
  mUpdate();
  if (refresh) {
    m_host.mRefreshViews();
    m_host.mUpdateHostControls();
  }
}

bool AnalysisSetABQuantComponent::mGetIncludeQualitative() const { return m_workingSet && m_workingSet->m_inclQualit; }
// This setter and the two below store their field before the recompute, so that the evaluation
// sees it. Without a working set mRecompute returns at once.
void AnalysisSetABQuantComponent::mSetIncludeQualitative(bool on) {
  if (m_workingSet) m_workingSet->m_inclQualit = on;
  mRecompute(true);
}
void AnalysisSetABQuantComponent::mSetFilterEnabled(bool on) {
  if (m_workingSet) m_workingSet->m_filterEnabled = on;
  mRecompute(true);
}
bool AnalysisSetABQuantComponent::mGetFilterEnabled() const { return m_workingSet && m_workingSet->m_filterEnabled; }
void AnalysisSetABQuantComponent::mSetQualitativeFactor(double factor) {
  if (m_workingSet) m_workingSet->m_qualitFactor = float(factor);
  mRecompute(true);
}
double AnalysisSetABQuantComponent::mGetQualitativeFactor() const {
  return m_workingSet ? double(m_workingSet->m_qualitFactor) : kAsetNoQualitativeFactor;
}

// The plot holds a bare pointer to the working set, given by mDrawScatterPlot, so it goes before
// the base class discards the set. m_closing comes first and stops mDraw from using either.
void AnalysisSetABQuantComponent::mDiscardWorkingSet() {
  m_closing = true;
  m_plot.reset();
  AnalysisSetTemplateComponent::mDiscardWorkingSet();
}

// Handled controls leave the switch with break and reach the mUpdate at the end, which also shows
// what changed after a recompute, such as the display mode. Idents of other controls return early
// without a redraw.
int AnalysisSetABQuantComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  QuantitativeAnalysisSet* set = mGetQuantSet();
  if (!set) return PANEL_GO_ON;
  const int32_t offset = event.ident - m_firstIdent;
  switch (offset) {
    case QUANT_GELS:
    case QUANT_GROUPS:
    case QUANT_CLASSES:
      mSetCompareType(*set, offset == QUANT_GELS     ? SQ_OPERAND_GELS
                            : offset == QUANT_GROUPS ? SQ_OPERAND_REPLICATES
                                                     : SQ_OPERAND_CLASSES);
      // The plot belongs to the former kind of operands, so it is dropped and the diagram shown
      // until the user asks for a new plot.
      m_displayMode = QUANT_SHOW_DIAGRAM;
      m_plot.reset();
      mRecompute(true);
      break;
    case QUANT_A_PICK:
    case QUANT_B_PICK: {
      const bool a = offset == QUANT_A_PICK;
      if (mPickOperand(a ? set->m_operandA : set->m_operandB, mIdent(a ? QUANT_A_FIELD : QUANT_B_FIELD))) {
        mRecompute(true);
        // A plot on display must be rebuilt for the new operand. When the operands do not resolve,
        // the mUpdate inside mRecompute has already gone back to the diagram, so no build is
        // tried.
        if (m_displayMode == QUANT_SHOW_SCATTER && !mBuildScatterPlot()) m_displayMode = QUANT_SHOW_DIAGRAM;
      }
      break;
    }
    case QUANT_ABOVE:
    case QUANT_BELOW:
    case QUANT_BETWEEN:
    case QUANT_OUTSIDE:
      // Maps button to method by distance, so the buttons' idents must keep the order of the set's
      // method values: offset 44 gives the first method plus 2. mUpdate maps back in the same way.
      set->m_method = QuantitativeAnalysisSet::QUANT_ABOVE + (offset - QUANT_ABOVE);
      mRecompute(true);
      break;
    case QUANT_HISTOGRAM: m_displayMode = QUANT_SHOW_DIAGRAM; break;
    case QUANT_SCATTER:
      // The mode changes only once a plot exists; after a failure mUpdate sets the radio button
      // back to the mode in force.
      if (mBuildScatterPlot()) m_displayMode = QUANT_SHOW_SCATTER;
      break;
    case QUANT_LOG_SCALE: {
      m_logScale = m_panel && m_panel->mIsChecked(event.ident);
      const int mode = m_logScale ? AnalysisSetSliderComponent::SLIDER_LOGARITHMIC : AnalysisSetSliderComponent::SLIDER_LINEAR;
      // Changing the scale moves the sliders but keeps their values, so the set needs no new
      // evaluation.
      m_upper->mSetScaleMode(mode);
      m_lower->mSetScaleMode(mode);
      break;
    }
    case QUANT_LINK:
      m_link = m_panel && m_panel->mIsChecked(event.ident);
      // Switching the link off changes no limit; mUpdate then only has to make the lower slider
      // available again.
      if (m_link) {
        mApplyLink();
        mRecompute(true);
      }
      break;
    case QUANT_HELP: mShowHelp(); break;
    default: return PANEL_GO_ON;
  }
  mUpdate();
  return PANEL_GO_ON;
}

int AnalysisSetABQuantComponent::mUpdate() {
  QuantitativeAnalysisSet* set = mGetQuantSet();
  m_upper->mUpdate();
  m_lower->mUpdate();
  // The sliders have refreshed their number texts by now, which works without a panel; all that
  // follows needs its controls.
  if (!set || !m_panel || !m_panel->mGetRecord()) return 0;
  mShowOperands(*set);
  mCheckCompareKind(set->m_oprndType);
  const int method = set->m_method;
  if (method >= QuantitativeAnalysisSet::QUANT_ABOVE && method <= QuantitativeAnalysisSet::QUANT_OUTSIDE)
    m_panel->mSetChecked(mIdent(QUANT_ABOVE + method - QuantitativeAnalysisSet::QUANT_ABOVE), true);
  using Q = QuantitativeAnalysisSet;
  // A slider is enabled only when the method uses its limit. The link locks the lower slider for
  // the two methods that use both limits, but not for "Below lower limit", where the upper slider
  // is disabled and could not drive it.
  m_upper->mEnable(method == Q::QUANT_ABOVE || method == Q::QUANT_BETWEEN || method == Q::QUANT_OUTSIDE);
  m_lower->mEnable(method == Q::QUANT_BELOW || (!m_link && (method == Q::QUANT_BETWEEN || method == Q::QUANT_OUTSIDE)));
  const bool resolves = set->mResolveOperands(false);
  m_panel->mEnableControl(mIdent(QUANT_SCATTER), resolves);
  // This falls back before the radio buttons are set, so that they show the mode really in use.
  if (!resolves) m_displayMode = QUANT_SHOW_DIAGRAM;
  m_panel->mSetChecked(mIdent(m_displayMode == QUANT_SHOW_SCATTER ? QUANT_SCATTER : QUANT_HISTOGRAM), true);
  m_panel->mSetChecked(mIdent(QUANT_LOG_SCALE), m_logScale);
  m_panel->mSetChecked(mIdent(QUANT_LINK), m_link);
  m_panel->mRedrawControlWindow(mIdent(QUANT_DRAWING));
  return 0;
}

bool AnalysisSetABQuantComponent::mBuildScatterPlot() {
  // The old plot goes first, so a failed build cannot leave one made from earlier operands.
  m_plot.reset();
  QuantitativeAnalysisSet* set = mGetQuantSet();
  if (!set) return false;
  try {
    std::unique_ptr<SpotQuanSource> source = set->mMakeQuantitySource();
    m_plot = ScatterPlotModel::mLoad(*source, false);
    return true;
  } catch (const CTLException& e) {
    PlacementDesc placement = m_panel ? m_panel->mPlacementOverPanel() : PlacementDesc{};
    alert_kind(ALERT_KIND_ALERT, kNoScatterPlot, e.text(), m_panel ? &placement : nullptr);
    m_plot.reset();
    return false;
  }
}

// Scatter mode without a plot falls back to the diagram.
void AnalysisSetABQuantComponent::mDraw(vgc* g) {
  if (m_closing || !g) return;
  if (m_displayMode == QUANT_SHOW_SCATTER && m_plot)
    mDrawScatterPlot(g);
  else
    mDrawDiagram(g);
}

void AnalysisSetABQuantComponent::mDrawScatterPlot(vgc* g) {
  QuantitativeAnalysisSet* set = mGetQuantSet();
  if (!m_plot || !set) return;
  // The model draws a fold line of factor f at B = A / f: the limits' lines
  // are B = upper x A (in the upper limit's colour) and B = lower x A.
  m_plot->m_showFoldDown = set->m_upperFactor > 0;
  // An upper limit of 2 gives the factor 0.5, and B = A / 0.5 is the line B = 2A. A limit of 0
  // hides its line and avoids the division. The lines are set at every draw, so moved limits show
  // without a new plot.
  m_plot->m_foldDownFactor = set->m_upperFactor > 0 ? 1.0f / set->m_upperFactor : 1.0f;
  m_plot->m_foldDownColor = kTagUpperLine;
  m_plot->m_showFoldUp = set->m_lowerFactor > 0;
  m_plot->m_foldUpFactor = set->m_lowerFactor > 0 ? 1.0f / set->m_lowerFactor : 1.0f;
  m_plot->m_foldUpColor = kTagLowerLine;
  m_plot->m_showRegression = false;
  m_plot->m_showReport = false;
  m_plot->m_showLegend = false;
  m_plot->m_show45Line = true;
  m_plot->m_showAxes = true;
  m_plot->m_analysisSet = set;
  m_plot->mDraw(g, g->world_box);
}

// Draws A as a bar of height 1.0 and B as a bar split at the limits, with heights relative to A.
// The y axis grows upward, so box.first.y is the bottom edge.
void AnalysisSetABQuantComponent::mDrawDiagram(vgc* g) {
  QuantitativeAnalysisSet* set = mGetQuantSet();
  if (!set) return;
  const Imgbox area = g->drawable_box;
  vgi_clear(g, kTagClear);
  vgi_set_font(g, kHeaderFont, 0, 0);
  const double u = set->m_upperFactor, l = set->m_lowerFactor;
  const int method = set->m_method;
  const std::string upperText = limit_label(u), lowerText = limit_label(l);
  const int levelWidth = diagram_text_width(g, kLevelOneText);
  const int limitWidth = std::max(diagram_text_width(g, upperText), diagram_text_width(g, lowerText));
  const int lineHeight = vgi_text_height(g, "A");

  // The margins come from the measured texts: "1.0" on the left, the wider limit label on the
  // right and the letters A and B on top. If no room is left for the box, the area stays cleared.
  Imgbox box = area;
  box.first.x += levelWidth + kLabelGap;
  box.last.x -= limitWidth + kLabelGap;
  box.last.y -= lineHeight;
  if (box.last.x <= box.first.x || box.last.y <= box.first.y) return;
  vgi_set_color(g, kTagBoxFill);
  vgi_fill_rect_r(g, box);
  vgi_set_color(g, kTagBoxLine);
  vgi_rect_r(g, box);

  const int width = box.last.x - box.first.x;
  const int xa = box.first.x + width / 4, xb = box.first.x + width * 3 / 4;
  vgi_text_centered(g, xa, box.last.y + 1, "A");
  vgi_text_centered(g, xb, box.last.y + 1, "B");

  // The scale covers A's bar and the limits the method uses, so s is at least 1 and the division
  // below is sound. Limits 2.0 and 0.5 in a box 202 high give s = 2 and a unit of 180 / 2 = 90:
  // 1.0 lies at 90, the limits at 180 and 45.
  double s = 1.0;
  if (method != QuantitativeAnalysisSet::QUANT_BELOW && u >= 1.0) s = u;
  if (method != QuantitativeAnalysisSet::QUANT_ABOVE && l >= s) s = l;
  const double unit = int((box.last.y - box.first.y - 2) * kLevelRoom) / s;
  auto level = [&](double v) { return box.first.y + int(std::lround(v * unit)); };

  vgi_set_color(g, kTagSelected);
  vgi_fill_rect(g, xa - kBarWidth / 2, box.first.y, xa + kBarWidth / 2, level(1.0));
  vgi_set_color(g, kTagBoxLine);
  vgi_text(g, area.first.x, level(1.0), kLevelOneText);

  if (method != QuantitativeAnalysisSet::QUANT_BELOW) {
    vgi_set_color(g, kTagBoxLine);
    vgi_text(g, box.last.x + kLabelGap, level(u), upperText.c_str());
    vgi_set_color(g, kTagUpperLine);
    vgi_line(g, xb, level(u), box.last.x, level(u));
  }
  if (method != QuantitativeAnalysisSet::QUANT_ABOVE) {
    vgi_set_color(g, kTagBoxLine);
    vgi_text(g, box.last.x + kLabelGap, level(l), lowerText.c_str());
    vgi_set_color(g, kTagLowerLine);
    vgi_line(g, xb, level(l), box.last.x, level(l));
  }

  // B's bar: the selected ranges filled, the others outlined.
  const int top = box.last.y - 1, bottom = box.first.y;
  auto filled = [&](int y0, int y1) {
    // Equal limits leave a range of no height, which is skipped.
    if (y1 <= y0) return;
    vgi_set_color(g, kTagSelected);
    vgi_fill_rect(g, xb - kBarWidth / 2, y0, xb + kBarWidth / 2, y1);
  };
  auto outlined = [&](int y0, int y1) {
    if (y1 <= y0) return;
    vgi_set_color(g, kTagUnselected);
    vgi_rect(g, xb - kBarWidth / 2, y0, xb + kBarWidth / 2, y1);
  };
  // A limit left out of the scale can lie above the box, so both levels are capped at the top.
  const int yu = std::min(level(u), top), yl = std::min(level(l), top);
  // With levels 45 and 180 in a box 202 high, "Outside limits" fills 0 to 45 and 180 to 201 and
  // outlines the part between. The fill up to the top edge stands for a range without an upper
  // end.
  switch (method) {
    case QuantitativeAnalysisSet::QUANT_ABOVE:
      filled(yu, top);
      outlined(bottom, yu);
      break;
    case QuantitativeAnalysisSet::QUANT_BELOW: filled(bottom, yl); break;
    case QuantitativeAnalysisSet::QUANT_BETWEEN:
      filled(yl, yu);
      outlined(bottom, yl);
      break;
    case QuantitativeAnalysisSet::QUANT_OUTSIDE:
      filled(bottom, yl);
      filled(yu, top);
      outlined(yl, yu);
      break;
    default: break;
  }
}
