/*
 * Runs a point matcher step by step on two sets of gel spots and draws its intermediate results
 * over the two gel windows. Typed tolerances stay in the panel until a first matching copies them
 * into the process-wide tuning, loads both point sets and runs the engine; extension passes then
 * add pairs to that result. Each button changes the panel's indices and counts, refreshes the
 * texts, and ends in a redraw that reads the engine again. Point ids are spot indices, so engine
 * answers index the spot arrays directly, after a range check. The shared tuning is saved on
 * construction and put back on destruction.
 */
#include "matching/tools/vessa_test_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_formats.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "matching/engine/engine_tuning.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/spot_match_list.h"
#include "matching/tools/vessa_match_panel.h"
#include "matching/tools/vessa_match_settings.h"
#include "matching/tools/vessa_spot_points.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"

namespace {

// An experiment with a master, loaded (CTX_MASTER_SET | CTX_MSET_LOADED).
constexpr uint32_t kVtpContext = CTX_MASTER_SET | CTX_MSET_LOADED;  // 257
static_assert(kVtpContext == 257);

// A newline in a message breaks it over two lines of the alert.
constexpr const char* kVtpTitle = "Vessa Test Tool";
constexpr const char* kVtpHigherLevel = "Vessa Test Tool is not valid\nin higher level Experiments.";
constexpr const char* kVtpInvalid = "Invalid input";
constexpr const char* kVtpLengthRange = "Valid range: 1.1 ... 1.4";
constexpr const char* kVtpSlopeRange = "Valid range: 0.1 ... 0.3";
constexpr const char* kVtpCandidatesRange = "Valid range: 10 ... 35";
constexpr const char* kVtpNoMemory = "Not enough memory.";

// One row of two sub-windows: the master's gel spots, the member's image.
constexpr int kVtpWindowRows = 1;
constexpr int kVtpWindowColumns = 2;
constexpr int kVtpClaimMode = 0;
// The mouse-button row whose command the tool clears, so that a click in
// the master's window selects a spot rather than running a command.
constexpr int kVtpMouseRow = 0;
// Assigned to the mouse row when the panel has opened, in place of the command that was there.
constexpr int32_t kVtpNoCommand = 0;
// Extension needs this many pairs.
constexpr int kVtpMinExtendPairs = 2;

// Sizes of the labels, inputs and buttons.
constexpr int32_t kVtpLabelGroup = 1;
constexpr int32_t kVtpButtonGroup = 2;
constexpr int32_t kVtpValueGroup = 3;
constexpr int32_t kVtpStepGroup = 4;
constexpr int kVtpVisibleName = 24;

// Drawing: palette colours, and the size of the predicted position's cross.
constexpr int kVtpPrimaryColour = 222;
// Pairs added by the latest extension pass get this colour; all earlier ones get the primary
// colour.
constexpr int kVtpExtensionColour = 226;
constexpr int kVtpTriangleColour = 224;
constexpr int kVtpCrossColour = 206;
// Pattern and local map share one colour, so a cell pattern on the master and its counterpart on
// the member can be recognised as belonging together.
constexpr int kVtpPatternColour = 223;
constexpr int kVtpLocalMapColour = 223;
constexpr int kVtpCandidateColour = 225;
constexpr int kVtpLabelColour = 220;
constexpr int kVtpSimilarityColour = 224;
// Half the width of the cross, in the gel's coordinates and not in screen pixels: the arms reach 5
// units to each side of the centre.
constexpr double kVtpCrossSize = 5;
constexpr const char* kVtpSimilarityFormat = "%.3f\n%.3f";

// Writes text at spot i in the given colour. An index outside the spots is skipped silently, so a
// stale or missing index costs a label and not an invalid array access.
void vtp_text(vgc* g, const GelSpots* gs, int i, int colour, const char* text) {
  if (!gs || i < 0 || i >= gs->totspots) return;
  CGspTextFormat format;
  format.m_textColor = colour;
  gsp_draw_text_box(g, gs, i, format, text);
}

// Guards each use of an index that comes from the engine, a match list or a click. It also rejects
// negative values, which stand for "no spot" here, and a null spot set.
bool vtp_has_spot(const GelSpots* gs, int i) { return gs && i >= 0 && i < gs->totspots; }

// A number typed into an input: the whole text must be one.
bool vtp_parse_double(const char* text, double* value) {
  // Null and empty text are refused before strtod sees them.
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtod skips leading blanks by itself and leaves end at the first character it could not use;
  // trailing blanks are skipped by the loop below.
  const double v = std::strtod(text, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // Anything left over makes the text invalid: "1.25 " gives 1.25, while "1.25x" is refused.
  // strtod also accepts "inf" and "nan", which the finite test turns away, so the range checks of
  // the callers never meet a NaN.
  if (!end || *end || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace

// The engine starts without points; they are loaded by the first matching or by a change of
// member.
VessaTestPanel::VessaTestPanel(MatchSet* experiment, int member) : GelToolPanel(experiment, member) {
  // The tracing form turns the engine's debug level up, and the typed
  // tolerances go into the settings, of every engine of the process; the
  // tool gives them back when it goes.
  m_savedTuning = vessa_tuning();
  // The copy of the tuning has to be taken before this line, because creating the engine in its
  // tracing form already changes the shared debug level.
  m_engine = std::make_unique<VessaMatcher>(VessaInspection{});
}

// The order matters: the windows go back first, which takes away the handlers that draw from the
// engine, and only then is the engine deleted. The shared settings are restored last.
VessaTestPanel::~VessaTestPanel() {
  m_windows.mRestore();
  mDetachItem();
  m_engine.reset();
  // The engine's random source runs on: only the settings go back.
  m_savedTuning.random_state = vessa_tuning().random_state;
  // The whole structure is written back, so a change made to any other setting while the tool was
  // open is lost, with the random state as the one exception.
  vessa_tuning() = m_savedTuning;
}

// The controls are given the panel's own character buffers, which therefore have to live as long
// as the panel. ROW_NEW starts a row and ROW_SAME continues it, so the order of the calls is the
// layout.
void VessaTestPanel::mBuildControls() {
  PanelBuilder b(this);
  mAddMemberRows(b, kVtpTitle, kVtpLabelGroup, kVtpValueGroup, kVtpVisibleName);
  b.mAddRuledLabel(VTP_SETTINGS_GROUP, ROW_NEW, "Match Settings");
  b.mAddValueLabel(VTP_SETTINGS_LABEL, ROW_NEW, "Settings:", kVtpLabelGroup);
  b.mAddComboField(VTP_SETTINGS_NAME, VTP_SETTINGS_PICK, ROW_SAME, m_settingsText, int(sizeof m_settingsText),
                   kVtpVisibleName);
  b.mAddValueLabel(VTP_LENGTH_LABEL, ROW_NEW, "Length Tolerance:", kVtpLabelGroup);
  b.mAddTextInput(VTP_LENGTH_INPUT, ROW_SAME, m_lengthText, int(sizeof m_lengthText), kVtpToleranceChars);
  b.mAddValueLabel(VTP_SLOPE_LABEL, ROW_NEW, "Slope Tolerance:", kVtpLabelGroup);
  b.mAddTextInput(VTP_SLOPE_INPUT, ROW_SAME, m_slopeText, int(sizeof m_slopeText), kVtpToleranceChars);
  b.mAddValueLabel(VTP_CANDIDATES_LABEL, ROW_NEW, "Candidate Similarity:", kVtpLabelGroup);
  b.mAddTextInput(VTP_CANDIDATES_INPUT, ROW_SAME, m_candidatesText, int(sizeof m_candidatesText),
                  kVtpToleranceChars);
  b.mAddRuledLabel(VTP_MATCHING_GROUP, ROW_NEW, "Matching");
  b.mAddButton(VTP_FIRST_MATCHING, ROW_NEW, "First Matching", kVtpButtonGroup);
  b.mAddValueLabel(VTP_MATCH_COUNT_LABEL, ROW_SAME, "Match count:", kVtpLabelGroup);
  b.mAddValueLabel(VTP_MATCH_COUNT, ROW_SAME, m_matchText, kVtpValueGroup);
  b.mAddValueLabel(VTP_GRID_LABEL, ROW_NEW, "Grid size:", kVtpLabelGroup);
  b.mAddValueLabel(VTP_GRID_SIZE, ROW_SAME, m_gridText, kVtpValueGroup);
  b.mAddButton(VTP_EXTEND_MATCHING, ROW_NEW, "Extend Matching", kVtpButtonGroup);
  b.mAddValueLabel(VTP_EXTEND_COUNT_LABEL, ROW_SAME, "Extend count:", kVtpLabelGroup);
  b.mAddValueLabel(VTP_EXTEND_COUNT, ROW_SAME, m_extendText, kVtpValueGroup);
  b.mAddRuledLabel(VTP_DISPLAY_GROUP, ROW_NEW, "Display");
  b.mAddValueLabel(VTP_PATTERN_LABEL, ROW_NEW, "Pattern:", kVtpLabelGroup);
  b.mAddValueLabel(VTP_PATTERN_INDEX, ROW_SAME, m_patternText, kVtpValueGroup);
  b.mAddButton(VTP_PATTERN_PREVIOUS, ROW_SAME, "<", kVtpStepGroup);
  b.mAddButton(VTP_PATTERN_NEXT, ROW_SAME, ">", kVtpStepGroup);
  b.mAddValueLabel(VTP_LOCAL_MAP_LABEL, ROW_NEW, "Local Map:", kVtpLabelGroup);
  b.mAddValueLabel(VTP_LOCAL_MAP_INDEX, ROW_SAME, m_localMapText, kVtpValueGroup);
  b.mAddButton(VTP_LOCAL_MAP_PREVIOUS, ROW_SAME, "<", kVtpStepGroup);
  b.mAddButton(VTP_LOCAL_MAP_NEXT, ROW_SAME, ">", kVtpStepGroup);
  // Both boxes start unchecked, matching the initial values of the two flags; mUpdateControls
  // later sets them from the flags.
  b.mAddCheckBox(VTP_SHOW_INTENSITY, ROW_NEW, "Display discrete intensity", 0);
  b.mAddCheckBox(VTP_SHOW_NUMBERS, ROW_NEW, "Display vessa spot numbers", 0);
  b.mAddButton(VTP_CLOSE, ROW_NEW, "Close", kVtpButtonGroup);
  b.mAddButton(VTP_UPDATE_DISPLAY, ROW_SAME, "Update Display", kVtpButtonGroup);
  mSetCancelControl(VTP_CLOSE);
}

// Work that needs the open panel: the windows are arranged, the mouse row is freed for picking
// spots, and the settings are taken before the texts are refreshed so that the fields show the
// loaded values.
void VessaTestPanel::mAfterOpen() {
  mArrangeWindows();
  // A click in the master's window picks a spot for the tool.
  app_commands().mAssignMouseRow(kVtpMouseRow, kVtpNoCommand);
  mTakeListSettings();
  mUpdateControls();
}

// Takes the starting settings from the match list of the pair. Overlap and preciseness go straight
// to the engine, while the three tolerances are copied into the panel, where the user can edit
// them before a run.
void VessaTestPanel::mTakeListSettings() {
  GelSpots* member = m_experiment ? m_experiment->mGetMemberGelSpots(m_member) : nullptr;
  // Making the list here matters later: mFirstMatching only looks the list up and does nothing
  // when there is none.
  SpotMatchList* list = m_experiment && member ? m_experiment->mGetOrCreateMasterMatchList(member, SPOT_MATCH_LIST_CREATE)
                                               : nullptr;
  VessaMatchSettings settings;
  // Without a list, or with a list that names no settings, the name is empty and the default
  // settings are used.
  const char* named = list ? list->mGetMatchSettingsName() : "";
  const std::string name = *named ? named : vessa_default_settings_name();
  // A set that is gone gives the defaults under its name.
  if (!settings.mLoadByName(name)) settings.m_name = name;
  m_settingsName = settings.m_name;
  m_engine->mSetMatchOverlap(settings.m_overlap);
  m_engine->mSetPreciseness(settings.m_preciseness);
  // The tolerances are read from the process-wide tuning and not from the settings object, so this
  // has to come after the load above.
  const VessaTuning& t = vessa_tuning();
  m_lengthTolerance = t.vessa_length_tolerance;
  m_slopeTolerance = t.vessa_slope_tolerance;
  m_candidates = t.vessa_similarity_stiffness;
}

// Puts the master in the first window and the member in the second. The member's display item is
// preferred; if it has none, its gel spots are shown.
void VessaTestPanel::mArrangeWindows() {
  if (!m_experiment) return;
  Wsitem* image = mset_member_display_item(m_experiment, m_member);
  std::vector<Wsitem*> items{m_experiment->mGetMemberGspItem(0),
                             image ? image : m_experiment->mGetMemberGspItem(m_member)};
  m_windows.mArrange(m_experiment, kVtpWindowRows, kVtpWindowColumns, items, kVtpClaimMode);
}

// Brings the text buffers up to date with the panel's state, then the controls. Call it after
// every change of a count, index or tolerance, because the enabling of the buttons is worked out
// here too.
void VessaTestPanel::mUpdateControls() {
  std::string master = m_experiment ? m_experiment->mGetMemberName(0) : "";
  // A master without a name of its own is known by its gel spots.
  if (master.empty() && m_experiment && m_experiment->mGetMemberGspItem(0))
    master = m_experiment->mGetMemberGspItem(0)->mName();
  gel_tool_copy(m_masterText, sizeof m_masterText, master);
  gel_tool_copy(m_memberText, sizeof m_memberText, m_experiment ? m_experiment->mGetMemberName(m_member) : "");
  gel_tool_copy(m_settingsText, sizeof m_settingsText, m_settingsName);
  // snprintf cuts a number that is too long for its field instead of writing past the buffer.
  std::snprintf(m_gridText, sizeof m_gridText, "%d", m_gridSize);
  std::snprintf(m_matchText, sizeof m_matchText, "%d", m_matchCount);
  std::snprintf(m_extendText, sizeof m_extendText, "%d", m_extendCount);
  std::snprintf(m_lengthText, sizeof m_lengthText, "%.2f", m_lengthTolerance);
  std::snprintf(m_slopeText, sizeof m_slopeText, "%.2f", m_slopeTolerance);
  std::snprintf(m_candidatesText, sizeof m_candidatesText, "%d", m_candidates);
  std::snprintf(m_patternText, sizeof m_patternText, "%d", m_pattern);
  std::snprintf(m_localMapText, sizeof m_localMapText, "%d", m_localMap);
  pnl* record = mGetRecord();
  // Without an open panel there are no controls to touch. The buffers are already filled by then,
  // so the methods behind the buttons can also be called with no panel on screen.
  if (!record || !panel_is_open(record)) return;
  const struct {
    int32_t ident;
    const char* text;
  } texts[] = {{VTP_MASTER_NAME, m_masterText},       {VTP_MEMBER_NAME, m_memberText},
               {VTP_SETTINGS_NAME, m_settingsText},   {VTP_GRID_SIZE, m_gridText},
               {VTP_MATCH_COUNT, m_matchText},        {VTP_EXTEND_COUNT, m_extendText},
               {VTP_LENGTH_INPUT, m_lengthText},      {VTP_SLOPE_INPUT, m_slopeText},
               {VTP_CANDIDATES_INPUT, m_candidatesText}, {VTP_PATTERN_INDEX, m_patternText},
               {VTP_LOCAL_MAP_INDEX, m_localMapText}};
  for (const auto& t : texts) mShowText(t.ident, t.text);
  // The step buttons follow the engine's current counts. With 9 patterns and index 8, "<" is
  // enabled and ">" is not, since 8 < 8 fails; with index -1 both are disabled.
  const int patterns = m_engine->mGetCellPatternCount();
  const int maps = m_engine->mGetCellMatchingCount(m_pattern);
  mEnableControl(VTP_EXTEND_MATCHING, m_matchCount > 0);
  mEnableControl(VTP_PATTERN_PREVIOUS, m_pattern >= 1);
  mEnableControl(VTP_PATTERN_NEXT, m_pattern >= 0 && m_pattern < patterns - 1);
  mEnableControl(VTP_LOCAL_MAP_PREVIOUS, m_localMap >= 1);
  mEnableControl(VTP_LOCAL_MAP_NEXT, m_localMap >= 0 && m_localMap < maps - 1);
  mSetChecked(VTP_SHOW_INTENSITY, m_showIntensity);
  mSetChecked(VTP_SHOW_NUMBERS, m_showNumbers);
}

// Hands the valid spots of both gels to the engine. The experiment is not checked here, so callers
// must have one.
void VessaTestPanel::mLoadPoints() {
  GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  GelSpots* member = m_experiment->mGetMemberGelSpots(m_member);
  m_engine->mSetMasterSpots(vessa_valid_spot_points(master));
  m_engine->mSetMemberSpots(vessa_valid_spot_points(member));
}

// Runs one step and turns running out of memory or an engine exception into an alert. Callers
// should update their counts only when this returns true.
bool VessaTestPanel::mRunEngine(const std::function<void()>& step) {
  const char* failure = nullptr;
  // Declared outside the try block because failure may point into it: the exception object is gone
  // when its handler ends, but the alert still needs the message.
  std::string text;
  mBeginWait();
  try {
    step();
  } catch (const std::bad_alloc&) {
    failure = kVtpNoMemory;
  } catch (const CTLException& e) {
    text = e.text();
    failure = text.c_str();
  }
  // The wait state ends before the alert is shown, so the user does not answer it under a wait
  // cursor.
  mEndWait();
  if (!failure) return true;
  const PlacementDesc at = gel_tool_placement(this);
  alert_show(failure, nullptr, &at);
  return false;
}

// Runs the primary matching from scratch and resets what depends on it: the pattern and local map
// indices, the grid size and both counts. It does nothing when a gel, the pair's match list or all
// valid spots of either gel are missing.
void VessaTestPanel::mFirstMatching() {
  GelSpots* master = m_experiment ? m_experiment->mGetMemberGelSpots(0) : nullptr;
  GelSpots* member = m_experiment ? m_experiment->mGetMemberGelSpots(m_member) : nullptr;
  const SpotMatchList* list = m_experiment && member ? m_experiment->mGetMasterMatchList(m_member) : nullptr;
  if (!master || !member || !list || master->mCountValidSpots() == 0 || member->mCountValidSpots() == 0) return;
  const bool ran = mRunEngine([&] {
    // Loading happens inside the guarded step, so running out of memory while the points are built
    // is reported as well.
    mLoadPoints();
    // The landmarks of the match list become fixed pairs for the engine. A landmark whose match is
    // not a spot of the member is left out.
    for (int i = 0; i < master->totspots; ++i)
      if (list->mIsLandmark(i) && vtp_has_spot(member, list->mGetMatch(i))) m_engine->mAddFixedPair(i, list->mGetMatch(i));
    VessaTuning& t = vessa_tuning();
    // The typed tolerances reach the engine only here, through the shared tuning. A value edited
    // after this run has no effect until the next first matching.
    t.vessa_length_tolerance = m_lengthTolerance;
    t.vessa_slope_tolerance = m_slopeTolerance;
    t.vessa_similarity_stiffness = m_candidates;
    VessaMatcher::sSetRestrictedExtension(false);
    m_engine->mRunPrimaryLogged();
  });
  if (!ran) return;
  const int cells = m_engine->mGetCellPatternCount();
  if (cells > 0) {
    // The chosen pattern is kept over a new run while it still exists, so the effect of a changed
    // tolerance can be followed on one cell; otherwise the first one is shown.
    if (m_pattern < 0 || m_pattern >= cells) m_pattern = 0;
    // A pattern without any local map gets -1, which draws nothing and disables both step buttons.
    m_localMap = m_engine->mGetCellMatchingCount(m_pattern) > 0 ? 0 : -1;
  } else {
    m_pattern = m_localMap = -1;
  }
  // The grid is taken to be square, so its side is the root of the number of cells: 16 patterns
  // show as 4.
  m_gridSize = int(std::sqrt(double(cells)));
  m_matchCount = m_engine->mGetMatchCount();
  // -1 stands for "no extension yet". It must differ from 0, because 0 would make the next
  // extension switch to the other similarity at once.
  m_extendCount = -1;
  // Each new matching starts again with the normal similarity for its extensions.
  vessa_tuning().vessa_alt_similarity = false;
  mUpdateControls();
}

// Runs one more extension pass on the engine's present pairs. Pairs found so far are first counted
// as matched: if the first matching gave 40 and a pass adds 15, the fields show 40 and 15; a next
// pass that adds nothing shows 55 and 0, and the pass after that uses the other similarity.
void VessaTestPanel::mExtendMatching() {
  if (m_matchCount <= 0) return;
  m_matchCount = m_engine->mGetMatchCount();
  VessaTuning& t = vessa_tuning();
  // A pass that added nothing is followed by one with the other similarity.
  if (m_extendCount == 0 && !t.vessa_alt_similarity) t.vessa_alt_similarity = true;
  // With a single pair the engine is not run, yet the code below still records an extension of 0.
  // A failed run returns before the extension count is touched.
  if (m_matchCount >= kVtpMinExtendPairs && !mRunEngine([&] { m_engine->mRunExtensionLogged(); })) return;
  m_extendCount = m_engine->mGetMatchCount() - m_matchCount;
  mUpdateControls();
}

// Moves the master's window so that the middle of the cell's box is in its centre. A box from 100
// to 300 in x centres on 200. Without a valid box or a window the view stays as it is.
void VessaTestPanel::mCentreOnPattern() {
  if (!m_experiment || m_pattern < 0) return;
  const FrameBox box = m_engine->mGetCellBox(m_pattern);
  if (!box.valid) return;
  if (Gvrwin* w = m_experiment->mGetMemberSubwindow(0))
    w->mCenterViewOn(Crdloc{float((box.xmin + box.xmax) / 2), float((box.ymin + box.ymax) / 2)});
}

// A step past either end is ignored, so the index does not wrap around. Local maps belong to a
// pattern, and so their index starts again with the new one.
void VessaTestPanel::mStepPattern(int step) {
  const int patterns = m_engine->mGetCellPatternCount();
  const int next = m_pattern + step;
  if (next < 0 || next >= patterns) return;
  m_pattern = next;
  m_localMap = m_engine->mGetCellMatchingCount(m_pattern) > 0 ? 0 : -1;
  mCentreOnPattern();
  mUpdateControls();
}

// Stays within the local maps of the current pattern. The redraw is left to mOnControlEvent, which
// does it after handling the button.
void VessaTestPanel::mStepLocalMap(int step) {
  const int next = m_localMap + step;
  if (next < 0 || next >= m_engine->mGetCellMatchingCount(m_pattern)) return;
  m_localMap = next;
  mUpdateControls();
}

// Everything that described the old pair is dropped before the new member's points are loaded.
// With the match count at 0, extending stays disabled until a first matching has run on the new
// pair.
void VessaTestPanel::mChooseMember() {
  if (!mPickMember()) return;
  m_matchCount = 0;
  m_pattern = m_localMap = -1;
  m_selectedSpot = -1;
  // The new pair's list, made when missing; the engine's patterns were of
  // the other member.
  if (GelSpots* spots = m_experiment->mGetMemberGelSpots(m_member))
    m_experiment->mGetOrCreateMasterMatchList(spots, SPOT_MATCH_LIST_CREATE);
  mLoadPoints();
  mArrangeWindows();
  mUpdateControls();
}

// Loads the settings the user picked. Unlike mTakeListSettings, a failed load changes nothing
// here: the name, the engine and the fields keep their values.
void VessaTestPanel::mChooseSettings() {
  std::string name;
  if (!mPickSettings(VTP_SETTINGS_NAME, &name)) return;
  VessaMatchSettings settings;
  if (!settings.mLoadByName(name)) return;
  m_settingsName = name;
  m_engine->mSetMatchOverlap(settings.m_overlap);
  m_engine->mSetPreciseness(settings.m_preciseness);
  const VessaTuning& t = vessa_tuning();
  m_lengthTolerance = t.vessa_length_tolerance;
  m_slopeTolerance = t.vessa_slope_tolerance;
  m_candidates = t.vessa_similarity_stiffness;
  mUpdateControls();
}

// Shows the alert with the valid range, then rewrites the fields from the stored values, which
// replaces the refused text by the last accepted one.
void VessaTestPanel::mRefuse(const char* range) {
  const PlacementDesc at = gel_tool_placement(this);
  alert_show(kVtpInvalid, range, &at);
  mUpdateControls();
}

// Both bounds are included. The target is written only on success, so a refusal leaves the
// previous tolerance in force.
bool VessaTestPanel::mTakeInRange(const char* text, double low, double high, bool whole, const char* range,
                                  double* value) {
  double v = 0;
  // A whole number is recognised by its value and not by its spelling: "23.0" is taken as 23,
  // while "23.5" is refused.
  if (!vtp_parse_double(text, &v) || v < low || v > high || (whole && v != std::floor(v))) {
    mRefuse(range);
    return false;
  }
  *value = v;
  return true;
}

bool VessaTestPanel::mTakeLengthTolerance(const char* text) {
  return mTakeInRange(text, kVtpLengthMin, kVtpLengthMax, false, kVtpLengthRange, &m_lengthTolerance);
}

bool VessaTestPanel::mTakeSlopeTolerance(const char* text) {
  return mTakeInRange(text, kVtpSlopeMin, kVtpSlopeMax, false, kVtpSlopeRange, &m_slopeTolerance);
}

bool VessaTestPanel::mTakeCandidates(const char* text) {
  // The number goes through a local first because the member is an integer; after the check it is
  // whole and between 10 and 35, so the conversion loses nothing.
  double v = 0;
  if (!mTakeInRange(text, kVtpCandidatesMin, kVtpCandidatesMax, true, kVtpCandidatesRange, &v)) return false;
  m_candidates = int32_t(v);
  return true;
}

// Judges a typed tolerance once it is committed.
int VessaTestPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  // A value is judged once the user leaves the input (or presses Return),
  // not at each character typed on the way to it.
  if (event.kind != CE_TEXT_COMMIT && event.kind != CE_TEXT_RETURN) return PANEL_GO_ON;
  pnl* record = mGetRecord();
  // The text is read from the panel's element, and an element without text counts as empty, which
  // is refused like any other invalid number.
  const pel* e = record ? record->mFindPel(event.ident) : nullptr;
  const char* text = e && e->text ? e->text : "";
  // The results are not needed here, since a refusal has already shown its alert and restored the
  // field.
  switch (event.ident) {
    case VTP_LENGTH_INPUT: mTakeLengthTolerance(text); break;
    case VTP_SLOPE_INPUT: mTakeSlopeTolerance(text); break;
    case VTP_CANDIDATES_INPUT: mTakeCandidates(text); break;
    default: return PANEL_GO_ON;
  }
  mRedrawMembers();
  return PANEL_GO_ON;
}

// Sends each button to its method. Handled controls fall through to one redraw at the end, so the
// methods themselves need not redraw; unknown controls leave without one.
int VessaTestPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case VTP_MEMBER_PICK: mChooseMember(); break;
    case VTP_SETTINGS_PICK: mChooseSettings(); break;
    case VTP_FIRST_MATCHING: mFirstMatching(); break;
    case VTP_EXTEND_MATCHING: mExtendMatching(); break;
    case VTP_PATTERN_PREVIOUS: mStepPattern(-1); break;
    case VTP_PATTERN_NEXT: mStepPattern(1); break;
    case VTP_LOCAL_MAP_PREVIOUS: mStepLocalMap(-1); break;
    case VTP_LOCAL_MAP_NEXT: mStepLocalMap(1); break;
    case VTP_SHOW_INTENSITY: m_showIntensity = mIsChecked(event.ident); break;
    case VTP_SHOW_NUMBERS: m_showNumbers = mIsChecked(event.ident); break;
    // Installs the handlers again and then redraws with the rest.
    case VTP_UPDATE_DISPLAY: mInstallHandlers(); break;
    // Returns the result of closing directly, without the redraw below.
    case VTP_CLOSE: return mClose();
    default: return PANEL_GO_ON;
  }
  mRedrawMembers();
  return PANEL_GO_ON;
}

// Selects the valid spot near the point. A click that finds none clears the selection, and with it
// the triangle, the cross and the candidate labels on the next drawing.
void VessaTestPanel::mClickAt(const CRealPoint& point) {
  GelSpots* master = m_experiment ? m_experiment->mGetMemberGelSpots(0) : nullptr;
  m_selectedSpot = master ? master->mFindSpotNear(point, GSP_VALID) : -1;
  // Any negative answer is stored as -1, so that value alone means "nothing selected".
  if (m_selectedSpot < 0) m_selectedSpot = -1;
}

void VessaTestPanel::mOnClick(Gvrwin* window, const CRealPoint& at) {
  // Spots are picked on the master's window only.
  if (!m_experiment || m_experiment->mFindMemberByItem(gvrwin_slot_item(window)) != 0) return;
  mClickAt(at);
  mRedrawMembers();
}

// Chooses the drawing by the item the window shows. A window whose item belongs to neither the
// master nor the tested pair gets nothing.
void VessaTestPanel::mDrawOn(Gvrwin* window, vgc* g) {
  if (!m_experiment || !window) return;
  const Wsitem* shown = gvrwin_slot_item(window);
  const int member = shown ? m_experiment->mFindMemberByItem(shown) : -1;
  // The tests are in order of priority: when the master's source member is also the member under
  // test, its window gets the member's drawing.
  if (member == 0) mDrawMaster(g, m_experiment->mGetMemberGelSpots(0));
  // The master's spots are its source member's: their window shows the
  // master's drawing over that member's spots.
  else if (member == m_sourceMember && member != m_member) mDrawMaster(g, m_experiment->mGetMemberGelSpots(member));
  else if (member == m_member) mDrawMember(g, m_experiment->mGetMemberGelSpots(member));
}

// Labels the engine's points on one side with their discrete level, their number, or both. The
// loop runs over the engine's ranking, so i is a place in it and not a spot index.
void VessaTestPanel::mDrawLabels(vgc* g, const GelSpots* spots, bool masterSide, Drawn& drawn) {
  if (!m_showIntensity && !m_showNumbers) return;
  const int n = masterSide ? m_engine->mGetMasterPointCount() : m_engine->mGetMemberPointCount();
  char text[32];
  for (int i = 0; i < n; ++i) {
    const auto ranked = masterSide ? m_engine->mGetMasterRanked(i) : m_engine->mGetMemberRanked(i);
    const auto level = masterSide ? m_engine->mGetMasterRankedLevel(i) : m_engine->mGetMemberRankedLevel(i);
    // The second part of the pair is the spot's index, used to place the label; the first is the
    // number printed.
    const int spot = ranked.second;
    if (!vtp_has_spot(spots, spot)) continue;
    // With both boxes checked the level stands on the first line and the number on the second.
    if (m_showIntensity && m_showNumbers) std::snprintf(text, sizeof text, "%d\n%d", level.second, ranked.first);
    else std::snprintf(text, sizeof text, "%d", m_showIntensity ? level.second : ranked.first);
    vtp_text(g, spots, spot, kVtpLabelColour, text);
    ++drawn.labels;
  }
}

// Draws the master's side in layers, with the pattern first and the selected spot's cross last, so
// later symbols lie over earlier ones. The tally is built locally and stored at the end; without
// spots the previous tally stays.
void VessaTestPanel::mDrawMaster(vgc* g, const GelSpots* spots) {
  Drawn drawn;
  if (!spots) return;
  for (int id : m_engine->mGetCellPatternMasterIds(m_pattern))
    if (vtp_has_spot(spots, id)) {
      gel_tool_symbol(g, spots, id, GSP_SYMBOL_SQUARE, kVtpPatternColour);
      ++drawn.patternSpots;
    }
  if (m_pattern >= 0) {
    const FrameBox box = m_engine->mGetCellBox(m_pattern);
    if (box.valid) {
      vgi_set_color(g, kVtpPatternColour);
      vgi_world_rect(g, box.xmin, box.ymin, box.xmax, box.ymax);
      drawn.cellBox = true;
    }
  }
  const int pairs = m_engine->mGetMatchCount();
  for (int i = 0; i < pairs; ++i) {
    const int id = m_engine->mGetMatchMasterId(i);
    if (!vtp_has_spot(spots, id)) continue;
    // Pairs are told apart by position: with a match count of 40 and 55 pairs, 0 to 39 are drawn
    // as primary and 40 to 54 as extension. This relies on the engine adding new pairs after the
    // old ones.
    const bool primary = i < m_matchCount;
    gel_tool_symbol(g, spots, id, GSP_SYMBOL_ELLIPSE, primary ? kVtpPrimaryColour : kVtpExtensionColour);
    ++(primary ? drawn.primaryPairs : drawn.extensionPairs);
  }
  mDrawLabels(g, spots, true, drawn);
  for (int row = 0; row < m_engine->mGetSkeletonCount(); ++row) {
    const int id = m_engine->mGetSkeletonMasterId(row);
    if (!vtp_has_spot(spots, id)) continue;
    gel_tool_symbol(g, spots, id, GSP_SYMBOL_PLUS, kVtpCandidateColour);
    ++drawn.candidates;
  }
  int triangle[3];
  // The triangle is filled in only when the engine has one for this spot, so it must not be read
  // unless the call succeeds.
  if (vtp_has_spot(spots, m_selectedSpot) && m_engine->mGetSkeletonMasterTriangle(m_selectedSpot, triangle)) {
    vgi_set_color(g, kVtpTriangleColour);
    for (int k = 0; k < 3; ++k) {
      const int a = triangle[k];
      if (!vtp_has_spot(spots, a)) continue;
      // On the master the lines run from the selected spot to each corner; on the member the sides
      // of the triangle are drawn instead.
      vgi_world_line(g, spots->xcrd[m_selectedSpot], spots->ycrd[m_selectedSpot], spots->xcrd[a], spots->ycrd[a]);
      ++drawn.triangleLines;
    }
  }
  if (vtp_has_spot(spots, m_selectedSpot)) gel_tool_symbol(g, spots, m_selectedSpot, GSP_SYMBOL_CROSS, kVtpCrossColour);
  m_drawnMaster = drawn;
}

// The member's counterpart of mDrawMaster: the local map, the pairs, the labels, and then where
// the engine expects the selected master spot and which candidates it weighs.
void VessaTestPanel::mDrawMember(vgc* g, const GelSpots* spots) {
  Drawn drawn;
  if (!spots) return;
  for (int id : m_engine->mGetCellMatchingMemberIds(m_pattern, m_localMap))
    if (vtp_has_spot(spots, id)) {
      gel_tool_symbol(g, spots, id, GSP_SYMBOL_SQUARE, kVtpLocalMapColour);
      ++drawn.localMapSpots;
    }
  const int pairs = m_engine->mGetMatchCount();
  for (int i = 0; i < pairs; ++i) {
    const int id = m_engine->mGetMatchMemberId(i);
    if (!vtp_has_spot(spots, id)) continue;
    const bool primary = i < m_matchCount;
    gel_tool_symbol(g, spots, id, GSP_SYMBOL_ELLIPSE, primary ? kVtpPrimaryColour : kVtpExtensionColour);
    ++(primary ? drawn.primaryPairs : drawn.extensionPairs);
  }
  mDrawLabels(g, spots, false, drawn);
  int triangle[3];
  GM_Point_2 predicted;
  // The selected index belongs to the master's spots, so it is tested only for being set and not
  // against the member's spots, which may be fewer.
  if (m_selectedSpot >= 0 && m_engine->mGetSkeletonMemberTriangle(m_selectedSpot, triangle, &predicted)) {
    vgi_set_color(g, kVtpTriangleColour);
    for (int k = 0; k < 3; ++k) {
      // The modulo closes the triangle: the sides are 0-1, 1-2 and 2-0. A side is skipped when
      // either end is not a spot.
      const int a = triangle[k], b = triangle[(k + 1) % 3];
      if (!vtp_has_spot(spots, a) || !vtp_has_spot(spots, b)) continue;
      vgi_world_line(g, spots->xcrd[a], spots->ycrd[a], spots->xcrd[b], spots->ycrd[b]);
      ++drawn.triangleLines;
    }
    vgi_set_color(g, kVtpCrossColour);
    // Two diagonals make the cross. For a predicted position of (100, 200) they run from (95, 195)
    // to (105, 205) and from (95, 205) to (105, 195).
    vgi_world_line(g, predicted.x - kVtpCrossSize, predicted.y - kVtpCrossSize, predicted.x + kVtpCrossSize,
                   predicted.y + kVtpCrossSize);
    vgi_world_line(g, predicted.x - kVtpCrossSize, predicted.y + kVtpCrossSize, predicted.x + kVtpCrossSize,
                   predicted.y - kVtpCrossSize);
    ++drawn.crosses;
  }
  // The selected spot's candidates with their similarity and support,
  // where the candidates are.
  std::vector<int32_t> ids;
  std::vector<double> scores, supports;
  if (m_selectedSpot >= 0 && m_engine->mGetCandidates(m_selectedSpot, ids, scores, supports)) {
    char text[64];
    // Scores and supports are read with the same index as the ids, so the three lists have to be
    // of equal length.
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (!vtp_has_spot(spots, ids[k])) continue;
      std::snprintf(text, sizeof text, kVtpSimilarityFormat, scores[k], supports[k]);
      vtp_text(g, spots, ids[k], kVtpSimilarityColour, text);
      ++drawn.similarityLabels;
    }
  }
  m_drawnMember = drawn;
}

// Opens the tool on the member the context's gel spots belong to. Returns 0 once the panel is
// shown and -1 when there is nothing to test or the experiment is refused.
int cmd_vessa_test(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kVtpContext);
  if (!c || !c->mset || !c->gel_spots) return -1;
  MatchSet* experiment = c->mset;
  if (gel_tool_refuse_higher_level(experiment, kVtpHigherLevel)) return -1;
  // Index 0 is the master and a negative value means the spots were not found; both fall back to
  // member 1 if the experiment has one.
  const int member = experiment->mFindMemberBySpots(c->gel_spots);
  // The master's own window names no member to test: the first.
  const int tested = member >= 1 ? member : (experiment->mUsedMemberCount() >= 1 ? 1 : -1);
  if (tested < 1) return -1;
  // The pointer is not kept after a successful start: the panel outlives this call and is deleted
  // here only when showing it fails.
  auto* panel = new VessaTestPanel(experiment, tested);
  try {
    panel->mShowDefault();
  } catch (...) {
    // The layout goes back with the panel.
    delete panel;
    // The exception goes on to the caller once the panel is gone, so the command does not report
    // success.
    throw;
  }
  return 0;
}

void vessa_test_install_commands() { skel_add_command_handler({kCmdVessaTest, &cmd_vessa_test, 0}); }
