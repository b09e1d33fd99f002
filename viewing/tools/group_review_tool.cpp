/*
 * Lets the user page through spots matched across groups of gels, and edit, add or match them from
 * one panel. The selection dialog turns the chosen gels, groups or classes into member lists,
 * creates the tool, has it build a consensus per list, and then deletes itself. The tool keeps an
 * active cell and an index in it; the gel windows, the quantity graph and the buttons take what
 * they show from these. Edits change the gels' spots and match lists, while the table's counts
 * wait for a refresh, which matches again and finds the active set through one of its spots. A
 * static record holds the open dialog and the open tool, so the commands raise an existing window
 * instead of making another.
 */
#include "viewing/tools/group_review_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "detection/spot_edit_commands.h"
#include "experiment/experiment_services.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "experiment/model/member_selection.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/group_consensus.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/panel_table.h"
#include "panels/progress_panel.h"
#include "platform/message_queue.h"
#include "shell/config_files.h"
#include "security/audit_details.h"
#include "shell/context_check.h"
#include "shell/help_engine.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "viewing/tools/review_windows.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "window/windows/window_list.h"
#include "workset/items/wsitem.h"

namespace {

// 6041 needs an experiment with a master; 6042 an open experiment.
constexpr uint32_t kGrtContext = CTX_MSET_LOADED | CTX_MASTER_SET;
constexpr uint32_t kGrtPickContext = CTX_MSET_LOADED;
// While the tool is open: the commands whose flags share a bit with the
// mask, and the spot edits, matching and spot information.
constexpr uint32_t kGrtAllowedMask = 0x13;
constexpr int32_t kGrtAllowedCodes[] = {6041, 6042, 3019, 3020, 4641, 4640, 4650, 4652, 3025,
                                        3561, 4503, 4504, 4540, 4541, 4630, 4631, 4520, 4522};
constexpr const char* kGrtUnknownCommand = "Unknown command";
constexpr const char* kGrtSelectionTitle = "Select Group/Classes";
constexpr const char* kGrtUserDefined = "User defined";
constexpr const char* kGrtUnableToStart = "Unable to start Group Consensus Tool.";
constexpr const char* kGrtHigherLevel = "Group Consensus is not valid\nin higher level Experiments.";
constexpr const char* kGrtNoSpot = "No valid spot found close to the location.";
constexpr const char* kGrtClickCloser = "Please click closer to a spot.";
constexpr const char* kGrtNotInGroup = "This gel is not part of the current group.";
constexpr const char* kGrtOtherGel = "Please select a spot from another gel.";
constexpr const char* kGrtNoCluster = "Unable to find cluster for selected spot";
constexpr const char* kGrtNotAvailable = "N/A";
constexpr const char* kGrtAmbiguous = "Ambiguous";
constexpr const char* kGrtUpdateAudit = "Update consensus summary";
constexpr const char* kGrtCancel = "Cancel";
// The tooltips of the update and of the automatic edits.
constexpr const char* kGrtUpdateTip = "Refresh matching spot count in above table to reflect spot edits";
constexpr const char* kGrtAddTip = "Add this missing spot to the expected spot group position in all gels";
constexpr const char* kGrtRemoveTip = "Remove the spots of this spot group in all gels";
constexpr const char* kGrtCancelTip = "Cancel the spots of this spot group in all gels";
constexpr const char* kGrtAddAllTip =
    "Add all missing spots in the selected cell to the expected spot group position in all gels";
constexpr const char* kGrtCancelAllTip = "Cancel the spots in the selected cell in all gels";
constexpr const char* kGrtRemoveAllTip = "Remove the spots in the selected cell in all gels";
// The least gels a selected group or class needs.
constexpr int kGrtFewestGels = 2;
// The centring scale before a member window was drawn.
constexpr float kGrtInitialScale = 0.375f;
// The table: at most this many rows shown; its column widths.
constexpr int kGrtVisibleRows = 6;
constexpr int kGrtRowHeaderChars = 22;
constexpr int kGrtColumnChars = 11;
constexpr int kGrtAmbiguousChars = 13;
// Colour tags: cells, the active cell, and the graph.
constexpr int kGrtCellColour = 202;
constexpr int kGrtActiveColour = 211;
constexpr int kGrtGraphGround = 234;
constexpr int kGrtGraphFace = 202;
constexpr int kGrtGraphFrame = 207;
constexpr int kGrtBarColour = 201;
constexpr int kGrtSaturatedColour = 205;
constexpr int kGrtSeparatorColour = 223;
constexpr int kGrtHatchPattern = 1;
// The graph's geometry in its area's units.
constexpr int kGraphFaceX0 = 2, kGraphFaceY0 = 10, kGraphFaceX1 = 77, kGraphFaceY1 = 85;
// The span serves both directions. A full bar runs from 11 to 11 + 73 = 84, just inside the face's
// edge at 85, and the bars' left ends reach at most 3 + 73 = 76, inside the edge at 77.
constexpr int kGraphSpan = 73;
constexpr int kGraphLeft = 3;
constexpr int kGraphMissingY0 = 5, kGraphMissingY1 = 9;
constexpr int kGraphBarY0 = 11, kGraphSaturatedY1 = 84;
constexpr int kGraphSeparatorY1 = 13;
constexpr int kGraphBarWidth = 2;
constexpr int kGraphNarrowStep = 3;
// Key codes of the arrows.
constexpr uint32_t kGrtKeyLeft = 65361, kGrtKeyRight = 65363;
// Spot edits and matching tools the buttons give to the first mouse button.
constexpr int32_t kGrtCmdRemoveSpot = 3018, kGrtCmdAddSpot = 3019, kGrtCmdAddSpotQuiet = 3020;
constexpr int32_t kGrtCmdQuantifyEdited = 3025, kGrtCmdCrosshairs = 3502, kGrtCmdShowSymbols = 4662;
constexpr int32_t kGrtCmdRestore = 4641, kGrtCmdCancel = 4640, kGrtCmdCombine = 4650, kGrtCmdUncombine = 4652;
constexpr int32_t kGrtCmdLandmark = 4541, kGrtCmdUnlandmark = 4631, kGrtCmdManual = 4540, kGrtCmdUnmatch = 4630;
constexpr int32_t kGrtCmdAddToMaster = 4503, kGrtCmdRemoveAdded = 4504;
// Audit entry kinds.
constexpr int kGrtAuditCommand = 401;
constexpr int kGrtAuditText = 402;
// Set-word bits the edits touch.
constexpr uint32_t kGrtValid = 0x400, kGrtCancelled = 0x800, kGrtCancelClears = 0x3e0;
// A free spot is taken within this distance of the expected position.
constexpr float kGrtFreeSpotReach = 3;
// The cancel and remove loops show their progress every so many groups.
constexpr int kGrtProgressEvery = 20;
// The claim of the arranged sub-windows.
constexpr int kGrtArrangeClaim = 1;
constexpr int32_t kGrtLabelGroup = 1, kGrtButtonGroup = 2, kGrtIconGroup = 3;
constexpr int kGrtButtonMargin = 4;
constexpr int kGrtFieldChars = 12;
// Icons of the program's icon set.
constexpr int kIconFirst = 459, kIconPrevious = 466, kIconNext = 462, kIconLast = 461;
constexpr int kIconSelect = 279, kIconHint = 215, kIconAdd = 400, kIconRemove = 391, kIconRestore = 440;
constexpr int kIconCancel = 362, kIconCombine = 364, kIconUncombine = 452;
constexpr int kIconLandmark = 398, kIconUnlandmark = 453, kIconManual = 401, kIconUnmatch = 454;
constexpr int kIconToMaster = 350, kIconFromMaster = 439, kIconSymbols = 417, kIconClose = 478, kIconHelp = 317;

enum { kGlobalAdd = 0, kGlobalCancel = 1, kGlobalRemove = 2 };

// The one tool and the one selection dialog.
struct GrtState {
  GroupReviewTool* tool = nullptr;
  GroupReviewSelection* dialog = nullptr;
};
// Created on first use. The constructors enter their object here and the destructors take it out
// again, but only if the record still names that object.
GrtState& grt_state() {
  static GrtState state;
  return state;
}

// A null gel counts as having no valid spot.
bool grt_valid(const GelSpots* gs, int spot) { return gs && gs->mTestSpotFlags(spot, kGrtValid); }

// An icon button: the icon alone, its text the help the panel shows for
// it (labelled, the rows of them made the panel wider than the screen).
void grt_icon_button(PanelBuilder& b, int32_t ident, int row_mode, const char* help, int icon) {
  b.mAddIconButton(ident, row_mode, "", icon, kGrtIconGroup)->mSetMessage(help);
}

// Returns 1 for the two arrows it handles and 0 for anything else. The controls are updated here
// because mPrevious and mNext move the active index without touching the field or the buttons.
int grt_key_filter(pnl*, PanelEvent* e, void* argument) {
  auto* tool = static_cast<GroupReviewTool*>(argument);
  if (!tool || !e || e->type != PE_KEY_PRESS) return 0;
  if (e->keysym == kGrtKeyLeft) tool->mPrevious();
  else if (e->keysym == kGrtKeyRight) tool->mNext();
  else return 0;
  tool->mUpdateControls();
  return 1;
}

// A button's tooltip is its element's message.
void grt_tooltip(pel* button, const char* text) {
  if (button) button->mSetMessage(text);
}

// A command without a menu text, null or empty, gets the fallback label, so callers can use the
// result as a title directly.
std::string grt_menu_label(int32_t code) {
  const char* text = fun_menu_text(code);
  return text && *text ? text : kGrtUnknownCommand;
}

void grt_help(int topic) {
  if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(topic);
}

// The placement centred on the experiment's window (the screen without one).
PlacementDesc grt_centred(MatchSet* experiment) {
  PlacementDesc p{};
  if (Gvrwin* w = experiment ? experiment->mGetDisplayWindow(false) : nullptr) p.mCentreOn(w);
  else p.mCentreOnScreen();
  return p;
}

// A progress panel with a Cancel button, closed on every road out.
class GrtProgress {
 public:
  GrtProgress(const char* title, const PlacementDesc* placement) : m_panel(true) {
    m_panel.mSetText(title);
    m_panel.mAddButton(kGrtCancel);
    m_panel.mOpen(placement, false);
    m_panel.mSetTitle(title);
  }
  ~GrtProgress() { m_panel.mClose(); }
  GrtProgress(const GrtProgress&) = delete;
  GrtProgress& operator=(const GrtProgress&) = delete;
  // A true result makes the loop in mGlobalAction stop before it edits the set of that step.
  bool mAt(int done, int total) { return m_panel.mSetCount(done, total); }

 private:
  CProgressIndicator m_panel;
};

}  // namespace

// ===========================================================================
// The quantity graph

std::vector<ReviewGraphMark> group_review_graph_marks(const std::vector<ReviewGraphValue>& slots, bool ambiguous) {
  std::vector<ReviewGraphMark> marks;
  const int count = int(slots.size());
  // Besides having nothing to draw, an empty list would make the step below divide by zero.
  if (count == 0) return marks;
  // The largest quantity with a value; a saturated spot counts as 1.
  float most = 0;
  for (const ReviewGraphValue& v : slots) {
    if (v.kind == ReviewGraphSlot::Saturated) most = std::max(most, 1.0f);
    if (v.kind == ReviewGraphSlot::Quantity && v.quantity > 0) most = std::max(most, v.quantity);
  }
  // An ambiguous list ends in a separator that is not drawn, so its last slot may lie at the far
  // edge and the span is divided by the count. Otherwise one extra step leaves room for the last
  // bar: 5 gels give 73 / 6 = 12, with bars at 15, 27, 39, 51 and 63.
  const int step = ambiguous ? kGraphSpan / count : kGraphSpan / (count + 1);
  // Ambiguous lists can be long, so their bars get thinner when slots crowd. Up to 24 slots the
  // step is 3 or more and the bars are 2 wide; 25 to 36 slots give step 2 and width 1; from 37 on
  // the width is 0 and no marks are returned.
  const int width = !ambiguous ? kGraphBarWidth : step < kGraphNarrowStep ? step / 2 : kGraphBarWidth;
  if (width < 1) return marks;
  for (int k = 0; k < count; ++k) {
    const ReviewGraphValue& v = slots[std::size_t(k)];
    const int x = kGraphLeft + (k + 1) * step;
    switch (v.kind) {
      case ReviewGraphSlot::Separator:
        // The last gel's separator takes its slot but is not drawn.
        if (k + 1 < count) marks.push_back({x, kGraphMissingY0, x + width, kGraphSeparatorY1, kGrtSeparatorColour, false});
        break;
      case ReviewGraphSlot::Saturated:
        // Drawn at full height whatever the other quantities are, and hatched, since a saturated
        // spot has no height to compare.
        marks.push_back({x, kGraphBarY0, x + width, kGraphSaturatedY1, kGrtSaturatedColour, true});
        break;
      case ReviewGraphSlot::Quantity:
        // A negative quantity has no bar and falls through to the missing mark. So does a zero
        // when no slot holds anything above zero, because there is then no largest value to divide
        // by.
        if (v.quantity >= 0 && most > 0) {
          // Heights are relative to the largest value: 50 beside a largest of 200 gives floor(0.25
          // * 73) = 18, so the bar runs from 11 to 29.
          const int top = kGraphBarY0 + int(std::floor(double(v.quantity) / most * kGraphSpan));
          marks.push_back({x, kGraphBarY0, x + width, top, kGrtBarColour, false});
          break;
        }
        [[fallthrough]];
      case ReviewGraphSlot::Missing:
        // Both ends have the same x. mDrawQuantityGraph takes this as the sign to draw a line,
        // below the face, instead of a filled bar.
        marks.push_back({x, kGraphMissingY0, x, kGraphMissingY1, kGrtBarColour, false});
        break;
    }
  }
  return marks;
}

// ===========================================================================
// The selection dialog

GroupReviewSelection::GroupReviewSelection(MatchSet* experiment) : m_experiment(experiment) {
  if (!experiment) throw CTLException(dbg_default_tag);
  if (experiment->m_item) mAttachItem(experiment->m_item);
  m_selection = std::make_unique<MatchSetMemberSelection>(this, GRS_SELECTION_FIRST, experiment, MSEL_TYPE_GROUPS);
  // Entered last: if an earlier line throws, the destructor does not run, and the record would
  // keep pointing at a dialog that was never finished.
  grt_state().dialog = this;
}

// The member selection was built on this panel, so it is released first, while the panel is still
// whole.
GroupReviewSelection::~GroupReviewSelection() {
  m_selection.reset();
  mDetachItem();
  if (grt_state().dialog == this) grt_state().dialog = nullptr;
}

GroupReviewSelection* GroupReviewSelection::mOpenDialog() { return grt_state().dialog; }

void GroupReviewSelection::mBuildControls() {
  mSetTitle(kGrtSelectionTitle);
  PanelBuilder b(this);
  PanelBuilder members = b.mAddFrame(GRS_MEMBERS_FRAME, ROW_NEW);
  m_selection->mBuildControls(members, ROW_NEW);
  PanelBuilder buttons = b.mAddFrame(GRS_BUTTONS_FRAME, ROW_NEW);
  buttons.mAddDoneButton(GRS_DONE, ROW_NEW, kGrtButtonGroup, kGrtButtonMargin);
  buttons.mAddCancelButton(GRS_CANCEL, ROW_SAME, kGrtButtonGroup, kGrtButtonMargin);
  buttons.mAddHelpButton(GRS_HELP, ROW_SAME, kGrtButtonGroup, kGrtButtonMargin);
  mSetDefaultControl(GRS_DONE);
}

// Cancel and a completed Done delete the dialog from inside its own event handler. Both return
// PANEL_STOP at once, and no member may be used after the delete.
int GroupReviewSelection::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  // A late event on a closing panel is ignored, so it cannot start a second tool or delete the
  // dialog twice.
  if (mGetRecord() && (mGetRecord()->state & PNL_CLOSING)) return PANEL_GO_ON;
  switch (event.ident) {
    case GRS_CANCEL: delete this; return PANEL_STOP;
    case GRS_HELP: grt_help(kGroupSelectionHelpTopic); return PANEL_GO_ON;
    case GRS_DONE:
      // A selection that does not pass, with at least two gels asked for, leaves the dialog open
      // for another try.
      if (!m_selection->mValidate(kGrtFewestGels, &placement)) return PANEL_GO_ON;
      // Hidden rather than deleted at this point, because mCreateTool still reads the selection
      // and the experiment from this object while the consensus is built.
      mShowWindow(false);
      mCreateTool();
      delete this;
      return PANEL_STOP;
    default: return PANEL_GO_ON;
  }
}

// Returns the open tool, or null if it could not be built. A cancel by the user ends quietly, a
// CTLException is shown in an alert, and other exceptions are dropped. The dialog closes in each
// case.
GroupReviewTool* GroupReviewSelection::mCreateTool() {
  GroupReviewTool* tool = nullptr;
  const PlacementDesc placement = grt_centred(m_experiment);
  try {
    tool = new GroupReviewTool(m_experiment, kGroupConsensusCmd);
    const int members = m_experiment->mUsedMemberCount();
    switch (m_selection->mGetSelectionType()) {
      case MSEL_TYPE_GELS: {
        std::vector<int> picked;
        for (int16_t m : m_selection->mSelectedMembers()) picked.push_back(m);
        // Gels picked one by one form a single group, so the table gets one row.
        tool->mAddGroup(picked, kGrtUserDefined);
        break;
      }
      case MSEL_TYPE_GROUPS:
        for (int16_t g : m_selection->mSelectedGroups()) {
          std::vector<int> picked;
          // Starts at 1 because member 0 is the experiment's master, not one of its gels.
          for (int m = 1; m <= members; ++m)
            if (m_experiment->mIsMemberInGroup(m, g)) picked.push_back(m);
          tool->mAddGroup(picked, m_experiment->mGetGroupName(g));
        }
        break;
      case MSEL_TYPE_CLASSES:
        // Each selected class becomes a group of its own, made of the gels whose item carries a
        // class of the same name.
        for (const ExperimentSampleClass* c : m_selection->mSelectedClasses()) {
          std::vector<int> picked;
          // Without a sample database the loop body does not run; the empty list then goes to
          // mAddGroup, which drops it.
          for (int m = 1; m <= members && m_experiment->mHasSampleDatabase(); ++m) {
            const Wsitem* item = m_experiment->mGetMemberGspItem(m);
            // The member's primary item stands in when it has no gel spot item, so its classes can
            // still be looked up.
            if (!item) item = m_experiment->mGetMemberPrimaryItem(m);
            for (const ExperimentSampleClass& k : m_experiment->m_sampleDatabase->mGetClassesOfItem(item))
              if (k.name == c->name) {
                picked.push_back(m);
                // One matching class is enough. Going on could enter the gel a second time and
                // raise the group's gel count.
                break;
              }
          }
          tool->mAddGroup(picked, c->name);
        }
        break;
      default: break;
    }
    // Has to come before the panel is shown: the table takes its size from the groups and columns
    // found here, and opening the panel reads the rows and the active cell.
    tool->mBuildConsensus();
    tool->mShowDefault();
    return tool;
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    alert_show(kGrtUnableToStart, e.text(), &placement);
  } catch (...) {
  }
  // Reached only after an exception. If the constructor itself threw, the pointer is still null
  // and the delete does nothing.
  delete tool;
  return nullptr;
}

// ===========================================================================
// The tool

GroupReviewTool::GroupReviewTool(MatchSet* experiment, int32_t code) : m_experiment(experiment), m_code(code) {
  if (!experiment) throw CTLException(dbg_default_tag);
  m_item = experiment->m_item;
  // Used for centring until a gel window has been redrawn and mDrawHandler has stored its real
  // pixel size.
  m_centreScale = {kGrtInitialScale, kGrtInitialScale};
  if (m_item) {
    // Stays unset without an item or a display window, and mAfterOpen then leaves the window
    // placement alone.
    m_window = experiment->mGetDisplayWindow(false);
    mAttachItem(m_item);
  }
  // A working copy of the preference. The check box changes only this copy; the destructor writes
  // it back if it differs.
  m_jumpNext = user_preferences().gel.gc_jump_next_spot;
  grt_state().tool = this;
  mRestrict();
}

// Sets the whole restriction from the constants. It is called by the constructor and again each
// time GrtOwnCommand goes out of scope, so it must not depend on an earlier state.
void GroupReviewTool::mRestrict() {
  const std::string name = grt_menu_label(m_code);
  mRestrictCommands(kGrtAllowedMask, kGrtAllowedCodes, int(std::size(kGrtAllowedCodes)), name.c_str());
}

namespace {

// The restriction lifted while the tool runs a command of its own, and put
// back on every road out.
class GrtOwnCommand {
 public:
  // Not meant to be nested: the destructor puts the restriction back without asking whether it was
  // on, so an inner object would restore it while the outer command is still running.
  explicit GrtOwnCommand(GroupReviewTool* tool) : m_tool(tool) { m_tool->mClearCommandRestriction(); }
  ~GrtOwnCommand() { m_tool->mRestrict(); }
  GrtOwnCommand(const GrtOwnCommand&) = delete;
  GrtOwnCommand& operator=(const GrtOwnCommand&) = delete;

 private:
  GroupReviewTool* m_tool;
};

}  // namespace

int GroupReviewTool::mRunOwnCommand(int32_t code, Gvrwin* window, const Imgloc* at) {
  // The restriction keeps the user to the tool's commands; it does not
  // refuse those the tool runs itself (Show Crosshairs over the group's
  // gels, the spot edits of the automatic actions).
  GrtOwnCommand own(this);
  return fun_exec_cmd(code, window, at, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}

// The draw handlers go first. They carry this object as their owner, and the window changes
// further down could otherwise cause a redraw that calls into a tool already being taken apart.
GroupReviewTool::~GroupReviewTool() {
  mRemoveDrawHandlers();
  if (m_graphWindow) m_graphWindow->mRemoveDrawHandler(&GroupReviewTool::mGraphHandler, this);
  // The edit buttons leave a command on the first mouse button. It is cleared here, whichever
  // command it is, so that clicks do not go on editing gels after the tool has closed.
  if (mouse_get_button_command(0) != 0) mouse_set_button_command(0, 0, nullptr, 0, nullptr);
  // The configuration files are written only when the check box ended up different from the stored
  // preference.
  if (m_jumpNext != user_preferences().gel.gc_jump_next_spot) {
    user_preferences().gel.gc_jump_next_spot = m_jumpNext;
    prefs_write_config_files(user_preferences(), true);
  }
  mClearCommandRestriction();
  // The experiment's window as it was, unless the experiment has gone.
  if (m_experiment && !mItemClosed()) {
    // The rectangle holds a real position only if mPlaceWindows succeeded in moving the windows.
    if (m_moved)
      if (Gvrwin* w = m_experiment->mGetDisplayWindow(false)) w->mSetScreenRect(m_savedRect);
    if (m_layoutSaved) m_experiment->mRestoreSubwinConfig(m_experiment->mGetDisplayWindow(false));
  }
  for (auto& c : m_consensus)
    if (c) c->mClear();
  m_consensus.clear();
  m_table.reset();
  mDetachItem();
  if (grt_state().tool == this) grt_state().tool = nullptr;
}

GroupReviewTool* GroupReviewTool::mOpenTool() { return grt_state().tool; }

// Members, names and consensus are parallel lists that share the group's index, so they must grow
// together. A group of fewer than two gels is left out silently. The consensus slot stays null
// until mBuildConsensus fills it. The column count is that of the largest group plus one for the
// ambiguous sets.
void GroupReviewTool::mAddGroup(const std::vector<int>& members, const std::string& name) {
  if (int(members.size()) < kGrtFewestGels) return;
  m_members.push_back(members);
  m_names.push_back(name);
  m_consensus.push_back(nullptr);
  m_columns = std::max(m_columns, int(members.size()) + 1);
}

// Null for an index outside the groups, and also for a group whose consensus has not been built
// yet, so callers test the result instead of the index.
GroupConsensus* GroupReviewTool::mConsensus(int group) const {
  return group >= 0 && group < mGroupCount() ? m_consensus[std::size_t(group)].get() : nullptr;
}

// Sets up one consensus per group, runs the matching, and then lays out the rows from the gel
// counts the consensus objects report.
void GroupReviewTool::mBuildConsensus() {
  for (int g = 0; g < mGroupCount(); ++g) {
    auto c = std::make_unique<GroupConsensus>();
    c->mSetup(m_experiment, m_members[std::size_t(g)], m_names[std::size_t(g)]);
    c->m_showLabels = m_displaySsps;
    m_consensus[std::size_t(g)] = std::move(c);
  }
  // This first run may be cancelled. The exception passes through here to mCreateTool, which
  // deletes the tool; the rows below are then not built.
  mUpdateConsensus(true);
  m_rows.clear();
  m_columns = 1;
  for (const auto& c : m_consensus) {
    ReviewGroupRow row;
    row.gels = c->mGelCount();
    // One cell for each number of gels, then one for the ambiguous sets. A group of 3 gels gets 4
    // cells: indexes 0 to 2 stand for sets found in 1 to 3 gels, and index 3 for the conflicts.
    for (int k = 1; k <= row.gels + 1; ++k) row.cells.push_back({k, 0, false});
    m_rows.push_back(row);
    m_columns = std::max(m_columns, row.gels + 1);
  }
}

// ---- the active cell ----

GroupConsensus* GroupReviewTool::mActiveConsensus() const { return mConsensus(m_activeRow); }

// The active column is an index into the row's cells, not a table column. In a row of 3 gels it is
// 3 for the ambiguous cell, wherever the table shows that cell.
bool GroupReviewTool::mInAmbiguousColumn() const {
  return m_activeRow >= 0 && m_activeRow < int(m_rows.size()) && m_activeColumn == m_rows[std::size_t(m_activeRow)].gels;
}

// Null in the ambiguous cell, where mActiveConflict answers instead. At most one of the two
// returns a set, which is why callers try them one after the other.
ConsensusSpot* GroupReviewTool::mActiveSpot() const {
  GroupConsensus* c = mActiveConsensus();
  return c && !mInAmbiguousColumn() ? c->mGetConsensusSpotByCount(m_activeIndex, m_activeColumn) : nullptr;
}

ConsensusConflict* GroupReviewTool::mActiveConflict() const {
  GroupConsensus* c = mActiveConsensus();
  return c && mInAmbiguousColumn() ? c->mGetConflict(m_activeIndex) : nullptr;
}

// Also asked for the ambiguous cell, whose index equals the gel count; mGlobalAction then uses the
// result as the number of conflicts. Zero without a consensus.
int GroupReviewTool::mActiveCellCount() const {
  GroupConsensus* c = mActiveConsensus();
  return c ? c->mCountWithPresence(m_activeColumn) : 0;
}

// Keeps the paging position in the cell itself, so that mSelectCell can return to the same set
// when the user comes back to that cell.
void GroupReviewTool::mRemember() {
  if (m_activeRow < 0 || m_activeRow >= int(m_rows.size())) return;
  ReviewGroupRow& row = m_rows[std::size_t(m_activeRow)];
  if (m_activeColumn >= 0 && m_activeColumn < int(row.cells.size())) row.cells[std::size_t(m_activeColumn)].index = m_activeIndex;
}

// ---- the table ----

std::string GroupReviewTool::mColumnHeader(int column) const {
  // Takes a table column. The last one belongs to the ambiguous sets in every row, however few
  // gels the row has.
  if (column == m_columns - 1) return kGrtAmbiguous;
  char text[32];
  std::snprintf(text, sizeof text, "%d Gel%s", column + 1, column == 0 ? "" : "s");
  return text;
}

// Turns a row's cell index into a table column. With a largest group of 5 gels the table has 6
// columns; in a row of 3 gels, cells 0 to 2 keep their place and cell 3, the ambiguous one, moves
// to column 5.
int GroupReviewTool::mTableColumnOf(int row, int column) const {
  const int gels = m_rows[std::size_t(row)].gels;
  return column >= gels ? m_columns - 1 : column;
}

std::string GroupReviewTool::mCellText(int row, int column) const {
  if (m_table) return m_table->mGetCellText(row, column) ? m_table->mGetCellText(row, column) : "";
  return {};
}

void GroupReviewTool::mBuildTable() {
  m_table.reset();
  // At least one row is asked for, so a table can be built even when no group was accepted.
  m_table = std::make_unique<CPanelTable>(this, GRT_TABLE_FIRST, std::max(1, mGroupCount()), m_columns,
                                          kGrtVisibleRows, nullptr);
  m_table->mSetColumnWidth(TABLE_ROW_HEADERS, kGrtRowHeaderChars);
  m_table->mSetCellText(TABLE_HEADER_ROW, TABLE_ROW_HEADERS, "Spots matched across");
  for (int c = 0; c < m_columns; ++c) {
    // A count is clicked to page through its spot groups, never typed.
    m_table->mSetColumnKind(c, TABLE_CELL_TOGGLE);
    m_table->mSetColumnWidth(c, c == m_columns - 1 ? kGrtAmbiguousChars : kGrtColumnChars);
    m_table->mSetCellText(TABLE_HEADER_ROW, c, mColumnHeader(c).c_str());
  }
  for (int r = 0; r < mGroupCount(); ++r) m_table->mSetCellText(r, TABLE_ROW_HEADERS, m_names[std::size_t(r)].c_str());
  mFillTableCounts();
}

// Writes the counts into an existing table and does nothing before there is one. In a row of 3
// gels in a table of 6 columns, columns 0 to 2 get counts, columns 3 and 4 read N/A and column 5
// gets the number of conflicts.
void GroupReviewTool::mFillTableCounts() {
  if (!m_table) return;
  for (int r = 0; r < mGroupCount() && r < int(m_rows.size()); ++r) {
    GroupConsensus* c = mConsensus(r);
    const int gels = m_rows[std::size_t(r)].gels;
    for (int col = 0; col < m_columns; ++col) {
      if (col < gels) m_table->mFormatCell(r, col, "%d", c ? c->mCountWithPresence(col) : 0);
      else if (col == m_columns - 1) m_table->mFormatCell(r, col, "%d", c ? c->mGetConflictCount() : 0);
      else m_table->mSetCellText(r, col, kGrtNotAvailable);
    }
  }
}

// The empty flags are set in any case, the table only once its controls exist. Cells without sets
// are disabled so they cannot be chosen. The active cell loses its colour here as well and needs
// mHighlightActiveCell to get it back.
void GroupReviewTool::mMarkEmptyCells() {
  for (int r = 0; r < int(m_rows.size()); ++r) {
    GroupConsensus* c = mConsensus(r);
    ReviewGroupRow& row = m_rows[std::size_t(r)];
    for (int k = 0; k < int(row.cells.size()); ++k) {
      const bool empty = !c || c->mCountWithPresence(k) == 0;
      row.cells[std::size_t(k)].empty = empty;
      if (m_table && m_table->mIsBuilt()) {
        const int col = mTableColumnOf(r, k);
        m_table->mSetCellBackground(r, col, kGrtCellColour, false);
        m_table->mEnableCell(r, col, !empty);
      }
    }
    // The columns of larger groups stay greyed in a smaller group's row.
    if (m_table && m_table->mIsBuilt())
      for (int col = row.gels; col < m_columns - 1; ++col) m_table->mEnableCell(r, col, false);
  }
}

// Paints whatever cell is active at the moment. Code that moves the active cell must therefore
// switch the highlight off before the change and on after it.
void GroupReviewTool::mHighlightActiveCell(bool on) {
  if (!m_table || !m_table->mIsBuilt() || m_activeRow < 0 || m_activeRow >= int(m_rows.size())) return;
  m_table->mSetCellBackground(m_activeRow, mTableColumnOf(m_activeRow, m_activeColumn),
                              on ? kGrtActiveColour : kGrtCellColour, true);
}

// Takes a table column and turns it into the row's cell index, the reverse of mTableColumnOf. The
// header row and the columns a smaller group does not use give no cell, and the selection then
// stays as it was.
void GroupReviewTool::mSelectCell(int row, int column) {
  if (row < 0 || row >= int(m_rows.size())) return;
  ReviewGroupRow& r = m_rows[std::size_t(row)];
  int cell = -1;
  if (column == m_columns - 1) cell = r.gels;
  else if (column >= 0 && column < r.gels) cell = column;
  if (cell < 0) return;
  // Done while the active row and column still name the old cell.
  mHighlightActiveCell(false);
  const bool rowChanged = row != m_activeRow;
  m_activeRow = row;
  m_activeColumn = cell;
  // Goes back to the set last looked at in this cell, as stored by mRemember.
  m_activeIndex = r.cells[std::size_t(cell)].index;
  r.selectedColumn = cell;
  mHighlightActiveCell(true);
  // The windows depend on the group alone. Another column of the same row shows the same gels, so
  // they need no new arrangement.
  if (rowChanged) mShowGroupWindows();
  mCentreOnActive();
}

// ---- paging ----

void GroupReviewTool::mAfterSpotChange() {
  // The position is stored first, then the gel windows and the graph follow the new set. The field
  // and the buttons are left to mUpdateControls.
  mRemember();
  mCentreOnActive();
  mRedrawGraph();
}

// Stops at the last set instead of going round. In an empty cell the index is set to 0 and nothing
// is centred or redrawn.
void GroupReviewTool::mNext() {
  const int count = mActiveCellCount();
  if (count <= 0) {
    m_activeIndex = 0;
    return;
  }
  m_activeIndex = std::min(m_activeIndex + 1, count - 1);
  mAfterSpotChange();
}

void GroupReviewTool::mPrevious() {
  if (mActiveCellCount() <= 0) {
    m_activeIndex = 0;
    return;
  }
  m_activeIndex = std::max(m_activeIndex - 1, 0);
  mAfterSpotChange();
}

void GroupReviewTool::mFirst() {
  m_activeIndex = 0;
  mAfterSpotChange();
}

void GroupReviewTool::mLast() {
  // The lower limit keeps the index at 0 in an empty cell, where the count less one would be -1.
  m_activeIndex = std::max(mActiveCellCount() - 1, 0);
  mAfterSpotChange();
}

// Looks forward from the set after the active one and stops at the first without a master spot.
// From index 4 of 10 it tries 5 to 9; if all of them have a master spot it ends on 9, the last
// set. There is nothing to look for among the ambiguous sets.
void GroupReviewTool::mNextMissingMaster() {
  GroupConsensus* c = mActiveConsensus();
  if (!c || mInAmbiguousColumn()) return;
  const int count = mActiveCellCount();
  while (m_activeIndex < count - 1) {
    ++m_activeIndex;
    ConsensusSpot* s = c->mGetConsensusSpotByCount(m_activeIndex, m_activeColumn);
    if (s && s->mFindMasterSpot(nullptr) == -1) break;
  }
  mAfterSpotChange();
}

// ---- the panel ----

void GroupReviewTool::mBuildControls() {
  mSetTitle(grt_menu_label(kGroupConsensusCmd).c_str());
  PanelBuilder b(this);
  PanelBuilder summary = b.mAddTitledFrame(GRT_SUMMARY_FRAME, ROW_NEW, "Consensus Summary:", TITLED_FRAME_ETCHED);
  PanelBuilder tableFrame = summary.mAddFrame(GRT_TABLE_FRAME, ROW_NEW);
  // Needs the group names, the column count and the consensus counts, so mBuildConsensus must have
  // run by now.
  if (!m_table) mBuildTable();
  m_table->mBuildControls(tableFrame, ROW_NEW);
  grt_tooltip(summary.mAddLabelButton(GRT_UPDATE, ROW_NEW, "Update Consensus", kGrtButtonGroup, kGrtButtonMargin, 0),
              kGrtUpdateTip);
  PanelBuilder review = b.mAddTitledFrame(GRT_REVIEW_FRAME, ROW_NEW, "Review Individual Spots", TITLED_FRAME_ETCHED);
  review.mAddLabel(GRT_ACTIVE_LABEL, ROW_NEW, "Active spot group");
  // The field shows m_activeText; mUpdateControls rewrites that text and then refreshes the field.
  review.mAddTextField(GRT_ACTIVE_FIELD, ROW_SAME, m_activeText, int(sizeof m_activeText), kGrtFieldChars, true, false, false);
  grt_icon_button(review, GRT_FIRST, ROW_SAME, "First", kIconFirst);
  grt_icon_button(review, GRT_PREVIOUS, ROW_SAME, "Previous", kIconPrevious);
  grt_icon_button(review, GRT_NEXT, ROW_SAME, "Next", kIconNext);
  grt_icon_button(review, GRT_LAST, ROW_SAME, "Last", kIconLast);
  review.mAddLabelButton(GRT_SELECT_SPOT, ROW_NEW, "Select Spot in Gel", kGrtButtonGroup, 0, kIconSelect);
  review.mAddLabelButton(GRT_MISSING_MASTER, ROW_SAME, "Missing Master Spot", kGrtButtonGroup, 0, kIconNext);
  review.mAddLabel(GRT_HINT_ICON, ROW_NEW, "", kIconHint);
  review.mAddLabel(GRT_HINT, ROW_SAME, "The left and right arrow keys may be used to\nchange the active spot group.");
  PanelBuilder edits = b.mAddTitledFrame(GRT_EDIT_FRAME, ROW_NEW, "Spot Editing Tools", TITLED_FRAME_ETCHED);
  PanelBuilder graph = edits.mAddTitledFrame(GRT_GRAPH_FRAME, ROW_NEW, "Quantity Graph", TITLED_FRAME_ETCHED);
  graph.mAddDrawingArea(GRT_GRAPH, ROW_NEW, kGroupGraphWidth, kGroupGraphHeight);
  PanelBuilder manual = edits.mAddTitledFrame(GRT_MANUAL_FRAME, ROW_SAME, "Manual", TITLED_FRAME_ETCHED);
  grt_icon_button(manual, GRT_ADD_SPOT, ROW_NEW, "Add Spot", kIconAdd);
  grt_icon_button(manual, GRT_REMOVE_SPOT, ROW_SAME, "Remove Spot", kIconRemove);
  grt_icon_button(manual, GRT_RESTORE_SPOT, ROW_NEW, "Restore Spot", kIconRestore);
  grt_icon_button(manual, GRT_CANCEL_SPOT, ROW_SAME, "Cancel Spot", kIconCancel);
  grt_icon_button(manual, GRT_COMBINE_SPOT, ROW_NEW, "Combine Spot", kIconCombine);
  grt_icon_button(manual, GRT_UNCOMBINE_SPOT, ROW_SAME, "Uncombine Spot", kIconUncombine);
  PanelBuilder automatic = edits.mAddTitledFrame(GRT_AUTO_FRAME, ROW_SAME, "Automatic", TITLED_FRAME_ETCHED);
  grt_tooltip(automatic.mAddLabelButton(GRT_AUTO_ADD, ROW_NEW, "Auto Add", kGrtLabelGroup, 0, kIconAdd), kGrtAddTip);
  grt_tooltip(automatic.mAddLabelButton(GRT_AUTO_REMOVE, ROW_NEW, "Auto Remove", kGrtLabelGroup, 0, kIconRemove),
              kGrtRemoveTip);
  grt_tooltip(automatic.mAddLabelButton(GRT_AUTO_CANCEL, ROW_NEW, "Auto Cancel", kGrtLabelGroup, 0, kIconCancel),
              kGrtCancelTip);
  PanelBuilder global = edits.mAddTitledFrame(GRT_GLOBAL_FRAME, ROW_SAME, "Global Actions", TITLED_FRAME_ETCHED);
  grt_tooltip(global.mAddLabelButton(GRT_AUTO_ADD_ALL, ROW_NEW, "Auto Add All", kGrtLabelGroup, 0, kIconAdd),
              kGrtAddAllTip);
  grt_tooltip(global.mAddLabelButton(GRT_AUTO_CANCEL_ALL, ROW_NEW, "Auto Cancel All", kGrtLabelGroup, 0, kIconCancel),
              kGrtCancelAllTip);
  grt_tooltip(global.mAddLabelButton(GRT_AUTO_REMOVE_ALL, ROW_NEW, "Auto Remove All", kGrtLabelGroup, 0, kIconRemove),
              kGrtRemoveAllTip);
  // The starting value does not matter: this box and the SSP box are set from the tool's members
  // in mUpdateControls.
  edits.mAddCheckBox(GRT_JUMP_NEXT, ROW_NEW, "Jump to next spot after auto edit", 0);
  PanelBuilder matching = b.mAddTitledFrame(GRT_MATCH_FRAME, ROW_NEW, "Matching Tools", TITLED_FRAME_ETCHED);
  grt_icon_button(matching, GRT_ADD_LANDMARK, ROW_NEW, "Add landmark", kIconLandmark);
  grt_icon_button(matching, GRT_REMOVE_LANDMARK, ROW_SAME, "Remove landmark", kIconUnlandmark);
  grt_icon_button(matching, GRT_ADD_MANUAL, ROW_SAME, "Add manual match", kIconManual);
  grt_icon_button(matching, GRT_REMOVE_MANUAL, ROW_SAME, "Remove manual match", kIconUnmatch);
  grt_icon_button(matching, GRT_ADD_TO_MASTER, ROW_SAME, "Add spot to master", kIconToMaster);
  grt_icon_button(matching, GRT_REMOVE_FROM_MASTER, ROW_SAME, "Remove added spot from master", kIconFromMaster);
  grt_icon_button(matching, GRT_SHOW_SYMBOLS, ROW_SAME, "Show match symbols", kIconSymbols);
  matching.mAddCheckBox(GRT_DISPLAY_SSPS, ROW_NEW, "Display SSPs", 0);
  b.mAddLabelButton(GRT_CLOSE, ROW_NEW, "Close", kGrtButtonGroup, kGrtButtonMargin, kIconClose);
  b.mAddLabelButton(GRT_HELP, ROW_SAME, "Help", kGrtButtonGroup, kGrtButtonMargin, kIconHelp);
  // The tool passes itself as the argument that grt_key_filter casts back, so the two must agree
  // on the type.
  mSetKeyFilter(&grt_key_filter, this);
}

void GroupReviewTool::mAfterOpen() {
  // The drawing area has a window only once the panel is open. The handler is added after a check,
  // so opening again does not draw the graph twice.
  m_graphWindow = mGetControlWindow(GRT_GRAPH);
  if (m_graphWindow && !m_graphWindow->mFindDrawHandler(&GroupReviewTool::mGraphHandler, this))
    m_graphWindow->mAddDrawHandler(&GroupReviewTool::mGraphHandler, this, 0);
  mMarkEmptyCells();
  if (m_window) mPlaceWindows();
  mShowGroupWindows();
  mCentreOnActive();
  mRedrawGraph();
  // Set once cells, windows and graph are in place. Until then mOnItemChanged ignores changes to
  // the experiment.
  m_ready = true;
  mUpdateControls();
}

// Brings the panel in line with the active cell: the position text, the buttons that make sense
// for it, the highlight, the check boxes and the graph. Does nothing while the panel has no
// record.
void GroupReviewTool::mUpdateControls() {
  if (!mGetRecord()) return;
  static constexpr int32_t kPaging[] = {GRT_NEXT, GRT_PREVIOUS, GRT_FIRST, GRT_LAST, GRT_MISSING_MASTER,
                                        GRT_AUTO_ADD, GRT_AUTO_REMOVE, GRT_AUTO_CANCEL, GRT_AUTO_ADD_ALL,
                                        GRT_AUTO_CANCEL_ALL, GRT_AUTO_REMOVE_ALL};
  const int count = mActiveCellCount();
  if (count <= 0) {
    std::snprintf(m_activeText, sizeof m_activeText, "%s", kGrtNotAvailable);
    for (int32_t id : kPaging) mEnableControl(id, false);
  } else {
    // Counts beyond the field's width are cut, not overrun.
    char text[32];
    // The index counts from 0 and the text from 1: index 0 in a cell of 12 sets reads "1 of 12",
    // with the first number padded to three places.
    std::snprintf(text, sizeof text, "%3d of %d", m_activeIndex + 1, count);
    std::snprintf(m_activeText, sizeof m_activeText, "%.*s", int(sizeof m_activeText) - 1, text);
    const bool notFirst = m_activeIndex > 0;
    // At index 0 these stay enabled even if the cell holds a single set; mNext and mLast limit the
    // index, so pressing them then stays on that set.
    const bool notLast = m_activeIndex < count - 1 || m_activeIndex == 0;
    mEnableControl(GRT_FIRST, notFirst);
    mEnableControl(GRT_PREVIOUS, notFirst);
    mEnableControl(GRT_NEXT, notLast);
    mEnableControl(GRT_LAST, notLast);
    mEnableControl(GRT_MISSING_MASTER, notLast);
    const bool ambiguous = mInAmbiguousColumn();
    // An ambiguous set has several candidates in a gel and no expected position to add at, so the
    // add buttons are off; mGlobalAction refuses the case too.
    mEnableControl(GRT_AUTO_ADD, !ambiguous);
    mEnableControl(GRT_AUTO_ADD_ALL, !ambiguous);
    ConsensusSpot* s = mActiveSpot();
    ConsensusConflict* k = mActiveConflict();
    // Removing and cancelling need a valid spot to work on. If no set is found at the index, the
    // buttons are left enabled.
    const bool any = (!s && !k) || (s && s->mHasValidSpot()) || (k && k->mHasValidSpot());
    mEnableControl(GRT_AUTO_REMOVE, any);
    mEnableControl(GRT_AUTO_CANCEL, any);
    mEnableControl(GRT_AUTO_CANCEL_ALL, true);
    mEnableControl(GRT_AUTO_REMOVE_ALL, true);
  }
  mRefreshControl(GRT_ACTIVE_FIELD, false);
  if (m_table && m_table->mIsBuilt()) {
    // The cells are toggles, so a click leaves one checked. Clearing them leaves the background
    // colour as the single sign of the active cell.
    for (int r = 0; r < int(m_rows.size()); ++r)
      for (int col = 0; col < m_columns; ++col) m_table->mSetCellChecked(r, col, false);
    mHighlightActiveCell(true);
    m_table->mRedraw();
  }
  mSetChecked(GRT_DISPLAY_SSPS, m_displaySsps);
  mSetChecked(GRT_JUMP_NEXT, m_jumpNext);
  // The gel windows are redrawn only if the set reports that it took over something new from the
  // master.
  if (ConsensusSpot* s = mActiveSpot(); s && s->mRefreshFromMaster()) mRedrawMemberWindows();
  mRedrawGraph();
}

// Table clicks are sorted out first by their number range; the rest are single controls. The graph
// is exposed after nearly every control, since most can change the active set or its spots.
// Closing deletes the tool and returns at once.
int GroupReviewTool::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t id = event.ident;
  if (m_table && id >= GRT_TABLE_FIRST && m_table->mWasCellClicked()) {
    mSelectCell(m_table->mGetClickedRow(), m_table->mGetClickedColumn());
    return PANEL_GO_ON;
  }
  // The manual tools edit nothing here. They give their command to the first mouse button, and the
  // edit happens when the user clicks in a gel.
  auto assign = [](int32_t code) { mouse_set_button_command(0, code, nullptr, 0, nullptr); };
  switch (id) {
    case GRT_UPDATE: mRefreshConsensus(&placement); break;
    case GRT_FIRST: mFirst(); break;
    case GRT_PREVIOUS: mPrevious(); break;
    case GRT_NEXT: mNext(); break;
    case GRT_LAST: mLast(); break;
    case GRT_MISSING_MASTER: mNextMissingMaster(); break;
    case GRT_SELECT_SPOT: assign(kGroupSelectSpotCmd); break;
    case GRT_ADD_SPOT: assign(kGrtCmdAddSpot); break;
    case GRT_REMOVE_SPOT: assign(kGrtCmdRemoveSpot); break;
    case GRT_RESTORE_SPOT: assign(kGrtCmdRestore); break;
    case GRT_CANCEL_SPOT: assign(kGrtCmdCancel); break;
    case GRT_COMBINE_SPOT: assign(kGrtCmdCombine); break;
    case GRT_UNCOMBINE_SPOT: assign(kGrtCmdUncombine); break;
    case GRT_ADD_LANDMARK: assign(kGrtCmdLandmark); break;
    case GRT_REMOVE_LANDMARK: assign(kGrtCmdUnlandmark); break;
    case GRT_ADD_MANUAL: assign(kGrtCmdManual); break;
    case GRT_REMOVE_MANUAL: assign(kGrtCmdUnmatch); break;
    case GRT_ADD_TO_MASTER: assign(kGrtCmdAddToMaster); break;
    case GRT_REMOVE_FROM_MASTER: assign(kGrtCmdRemoveAdded); break;
    case GRT_SHOW_SYMBOLS:
      // Runs on the master's window and is skipped when the master has none.
      if (Gvrwin* w = m_experiment->mGetMemberSubwindow(0)) fun_exec_at_centre(kGrtCmdShowSymbols, -1, w);
      break;
    case GRT_DISPLAY_SSPS:
      m_displaySsps = mIsChecked(GRT_DISPLAY_SSPS);
      // Each consensus keeps its own flag, so all groups are set, not just the active one;
      // otherwise the labels would change when another row is chosen.
      for (auto& c : m_consensus)
        if (c) c->m_showLabels = m_displaySsps;
      mRedrawMemberWindows();
      break;
    case GRT_JUMP_NEXT: m_jumpNext = mIsChecked(GRT_JUMP_NEXT); break;
    case GRT_AUTO_ADD:
      // Stepping on recentres the windows on the next set. Without the jump the same set stays
      // active and is redrawn to show the added spots.
      if (ConsensusSpot* s = mActiveSpot()) {
        mAutoAdd(s, false);
        if (m_jumpNext) mNext();
        else mRedrawMemberWindows();
      }
      break;
    case GRT_AUTO_REMOVE:
    case GRT_AUTO_CANCEL: {
      const bool remove = id == GRT_AUTO_REMOVE;
      // The active cell yields either a consensus set or a conflict, and the button picks the
      // matching edit for it.
      if (ConsensusSpot* s = mActiveSpot()) remove ? mAutoRemove(s, false) : mAutoCancel(s, false);
      else if (ConsensusConflict* k = mActiveConflict())
        remove ? mAutoRemoveAmbiguous(k, false) : mAutoCancelAmbiguous(k, false);
      if (m_jumpNext) mNext();
      mRedrawMemberWindows();
      break;
    }
    case GRT_AUTO_ADD_ALL: mAutoAddAll(&placement); break;
    case GRT_AUTO_CANCEL_ALL: mAutoCancelAll(&placement); break;
    case GRT_AUTO_REMOVE_ALL: mAutoRemoveAll(&placement); break;
    case GRT_HELP: grt_help(kGroupReviewHelpTopic); break;
    case GRT_CLOSE:
      // An update can let events through while its progress panel is up. Deleting the tool then
      // would take the consensus away from the loop that is working on it.
      if (m_busy) break;
      delete this;
      return PANEL_STOP;
    default: break;
  }
  mRedrawGraph();
  return PANEL_GO_ON;
}

int GroupReviewTool::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  // The same guard as for the Close button, for a close that comes from the window itself.
  if (m_busy) return PANEL_GO_ON;
  return CPanel::mOnCloseRequest(event, placement);
}

void GroupReviewTool::mOnItemChanged(Wsitem*) {
  // Off during an update and after the experiment has closed, when the sets are half built or
  // already cleared.
  if (!m_ready) return;
  if (ConsensusSpot* s = mActiveSpot(); s && s->mRefreshFromMaster()) mRedrawMemberWindows();
  mRedrawGraph();
}

void GroupReviewTool::mOnItemNotify(int notice, Wsitem*) {
  // The consensus points into the experiment's gel spots: it goes before
  // they do, and the windows are the experiment's to close.
  if (notice != PANEL_ITEM_DESTROYED && notice != PANEL_ITEM_CLOSED) return;
  mRemoveDrawHandlers();
  for (auto& c : m_consensus)
    if (c) c->mClear();
  // Keeps a later change notice from reading the consensus just cleared.
  m_ready = false;
}

// ---- windows ----

void GroupReviewTool::mPlaceWindows() {
  Imgbox saved{};
  // Without a successful placement nothing is recorded, so the destructor has no window position
  // to put back.
  if (!review_place_windows(m_experiment, this, &saved)) return;
  m_savedRect = saved;
  m_moved = true;
  // Saved once for the tool's lifetime. mShowGroupWindows makes the same test, because a second
  // save would record the tool's own arrangement in place of the user's.
  if (!m_layoutSaved) {
    m_experiment->mSaveSubwinConfig();
    m_layoutSaved = true;
  }
}

void GroupReviewTool::mShowGroupWindows() {
  GroupConsensus* c = mActiveConsensus();
  Gvrwin* display = m_experiment->mGetDisplayWindow(false);
  WindowGroup* group = display ? display->mGetGroup() : nullptr;
  if (!c || !group) return;
  if (!m_layoutSaved) {
    m_experiment->mSaveSubwinConfig();
    m_layoutSaved = true;
  }
  // The master comes first, then the group's gels in the order of the consensus, so the windows
  // line up with the graph's bars.
  std::vector<Wsitem*> items{m_experiment->mGetMemberGspItem(0)};
  for (int i = 0; i < c->mGelCount(); ++i) {
    const int m = c->mMember(i);
    // The member's display item is preferred; its gel spot item is the fallback when there is
    // none.
    Wsitem* shown = mset_member_display_item(m_experiment, m);
    items.push_back(shown ? shown : m_experiment->mGetMemberGspItem(m));
  }
  int rows = 1, columns = 1;
  gfx_grid_shape(int(items.size()), &rows, &columns);
  m_experiment->mArrangeSubwindows(group, rows, columns, items, kGrtArrangeClaim);
  if (Gvrwin* master = m_experiment->mGetMemberSubwindow(0))
    mRunOwnCommand(kGrtCmdCrosshairs, master, nullptr);
  // Follows the arranging because that may have brought in windows that do not have the handler
  // yet.
  mAttachDrawHandlers();
}

void GroupReviewTool::mAttachDrawHandlers() {
  Gvrwin* display = m_experiment ? m_experiment->mGetDisplayWindow(false) : nullptr;
  WindowGroup* group = display ? display->mGetGroup() : nullptr;
  for (int i = 0; group && i < group->mCount(); ++i) {
    Gvrwin* w = group->mMember(i);
    // Only windows that show gel spots take the handler, and the check below keeps a set from
    // being drawn twice in the same window.
    if (!w || !gsp_of_window(w)) continue;
    if (!w->mFindDrawHandler(&GroupReviewTool::mDrawHandler, this)) w->mAddDrawHandler(&GroupReviewTool::mDrawHandler, this, 0);
  }
}

void GroupReviewTool::mRemoveDrawHandlers() {
  // Every window is asked: one that left the group meanwhile keeps none.
  WindowListPtr windows = gvrwin_list_all();
  if (!windows) return;
  // The inner loop repeats until the window has no handler of this tool left, so nothing can call
  // back into it afterwards.
  for (Gvrwin* w : *windows)
    while (w->mRemoveDrawHandler(&GroupReviewTool::mDrawHandler, this)) {
    }
}

// The handlers are attached before centring so that a window redrawn by it also shows the marks of
// the active set.
void GroupReviewTool::mCentreOnActive() {
  mAttachDrawHandlers();
  if (ConsensusSpot* s = mActiveSpot()) s->mCentreOn(m_centreScale);
  else if (ConsensusConflict* k = mActiveConflict()) k->mCentreOn(m_centreScale);
}

void GroupReviewTool::mRedrawMemberWindows() {
  // Once the item has closed, the experiment's windows must not be asked for any more.
  if (m_experiment && !mItemClosed()) m_experiment->mRedrawMemberSubwindows();
}

// Runs for each gel window with the tool as the entry's owner, and draws the active set over the
// gel. It returns HANDLER_GO_ON in each case, so it does not hold up other handlers.
int GroupReviewTool::mDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = entry ? static_cast<GroupReviewTool*>(entry->owner) : nullptr;
  if (!event || !tool || !event->gc || (event->type != PE_REDRAW && event->type != PE_EXPOSE)) return HANDLER_GO_ON;
  if (ConsensusSpot* s = tool->mActiveSpot()) s->mDraw(event->gc, event->window);
  else if (ConsensusConflict* k = tool->mActiveConflict()) k->mDraw(event->gc, event->window);
  // Remembers the pixel size of the window redrawn last, so that centring keeps the user's zoom. A
  // size of zero is not taken, as nothing could be centred with it.
  if (event->type == PE_REDRAW) {
    const Crdscale size = view_pixel_size(event->gc);
    if (size.x > 0 && size.y > 0) tool->m_centreScale = size;
  }
  return HANDLER_GO_ON;
}

// ---- spot picking ----

void GroupReviewTool::mSelectSpotAt(GelSpots* gel, const CRealPoint& point, int32_t code) {
  if (code != kGroupSelectSpotCmd || !gel) return;
  const int spot = gel->mFindSpotNear(point, kGrtValid);
  PlacementDesc at{};
  // The alert appears at the clicked point if the gel has a window, otherwise with the default
  // placement.
  if (Gvrwin* w = mSubwindowOf(gel)) at.mAtImagePoint(w, Crdloc{point.m_x, point.m_y});
  if (spot < 0 || !grt_valid(gel, spot)) {
    alert_show(kGrtNoSpot, kGrtClickCloser, &at);
    return;
  }
  mSelectSpot(gel, spot);
}

// Makes the set containing the given spot active, within the active row. Both a click in a gel and
// the refresh after an update come through here. The windows are redrawn but not centred; the
// refresh does that itself.
void GroupReviewTool::mSelectSpot(GelSpots* gel, int spot) {
  GroupConsensus* c = mActiveConsensus();
  if (!c || !gel) return;
  const PlacementDesc placement = grt_centred(m_experiment);
  // The master is accepted although it is not one of the group's gels, since its spots can belong
  // to a set too.
  if (gel != c->mMasterSpots() && c->mMemberIndexOf(gel) < 0) {
    alert_show(kGrtNotInGroup, kGrtOtherGel, &placement);
    return;
  }
  ConsensusSpot* s = nullptr;
  ConsensusConflict* k = nullptr;
  if (!c->mFindBySpot(gel, spot, &s, &k) || (!s && !k)) {
    alert_show(kGrtNoCluster, nullptr, &placement);
    return;
  }
  mHighlightActiveCell(false);
  ReviewGroupRow& row = m_rows[std::size_t(m_activeRow)];
  // A conflict takes precedence: if the search returns both, the ambiguous cell is chosen.
  if (k) {
    m_activeColumn = row.gels;
    m_activeIndex = std::max(c->mIndexOfConflict(k), 0);
  } else {
    // A set found in 3 gels belongs to column 2. The limits keep the column among the counting
    // cells if the presence is 0 or above the group's gel count.
    m_activeColumn = std::clamp(s->mGetPresence(false) - 1, 0, row.gels - 1);
    m_activeIndex = std::max(c->mIndexOfConsensusSpot(s), 0);
  }
  row.selectedColumn = m_activeColumn;
  // Stores the index in the cell just chosen, so it must come after both the column and the index
  // are set.
  mRemember();
  mHighlightActiveCell(true);
  mRedrawMemberWindows();
  mUpdateControls();
}

// ---- the graph ----

std::vector<ReviewGraphMark> GroupReviewTool::mGraphMarks() const {
  // A consensus set gives one slot per gel. A conflict gives one slot per candidate spot and a
  // separator after each gel: gels with 2, 0 and 1 candidates make 3 spots and 3 separators, 6
  // slots in all, with a step of 73 / 6 = 12.
  std::vector<ReviewGraphValue> slots;
  if (ConsensusSpot* s = mActiveSpot()) {
    for (int i = 0; i < int(s->mMemberCount()); ++i) {
      if (!s->mIsMemberSpotValid(i)) slots.push_back({ReviewGraphSlot::Missing, -1});
      else if (s->mIsMemberSpotSaturated(i)) slots.push_back({ReviewGraphSlot::Saturated, 1});
      else slots.push_back({ReviewGraphSlot::Quantity, s->mGetMemberQuantity(i)});
    }
    return group_review_graph_marks(slots, false);
  }
  ConsensusConflict* k = mActiveConflict();
  GroupConsensus* c = mActiveConsensus();
  if (!k || !c) return {};
  for (int i = 0; i < int(k->mMemberCount()); ++i) {
    GelSpots* gel = c->mGel(i);
    for (int spot : k->mSpotsAt(i)) {
      // The candidates were collected earlier, and an edit may have made one invalid since, so
      // each is checked again when the graph is drawn.
      if (!grt_valid(gel, spot)) slots.push_back({ReviewGraphSlot::Missing, -1});
      else if (gel->mIsSpotSaturated(spot)) slots.push_back({ReviewGraphSlot::Saturated, 1});
      else slots.push_back({ReviewGraphSlot::Quantity, m_experiment->mGetSpotQuantity(c->mMember(i), spot, false)});
    }
    slots.push_back({ReviewGraphSlot::Separator, 0});
  }
  return group_review_graph_marks(slots, true);
}

void GroupReviewTool::mDrawQuantityGraph(vgc* g) {
  if (!g) return;
  const vgc_color before = vgi_set_color(g, kGrtGraphGround);
  vgi_fill_rect(g, 0, 0, kGroupGraphWidth, kGroupGraphHeight);
  vgi_set_color(g, kGrtGraphFace);
  vgi_fill_rect(g, kGraphFaceX0, kGraphFaceY0, kGraphFaceX1, kGraphFaceY1);
  vgi_set_color(g, kGrtGraphFrame);
  vgi_rect(g, kGraphFaceX0, kGraphFaceY0, kGraphFaceX1, kGraphFaceY1);
  for (const ReviewGraphMark& m : mGraphMarks()) {
    vgi_set_color(g, m.colour);
    // A missing mark has no width, so a filled rectangle would show nothing.
    if (m.x0 == m.x1) {
      vgi_line(g, m.x0, m.y0, m.x1, m.y1);
      continue;
    }
    // The pattern is switched on for this bar only and reset below, or the bars after it would be
    // hatched too.
    if (m.hatched) vgi_fill_pattern(g, kGrtHatchPattern);
    vgi_fill_rect(g, m.x0, m.y0, m.x1, m.y1);
    if (m.hatched) vgi_fill_pattern(g, 0);
  }
  vgi_restore_color(g, before);
}

// Nothing is drawn here. The expose brings the area back to mGraphHandler, which works out the
// marks from the set active at that time.
void GroupReviewTool::mRedrawGraph() {
  if (m_graphWindow) skel_expose_all(m_graphWindow);
}

int GroupReviewTool::mGraphHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = entry ? static_cast<GroupReviewTool*>(entry->owner) : nullptr;
  if (tool && event && event->gc && (event->type == PE_REDRAW || event->type == PE_EXPOSE))
    tool->mDrawQuantityGraph(event->gc);
  return HANDLER_GO_ON;
}

// ===========================================================================
// Updates and automatic edits

void GroupReviewTool::mUpdateConsensus(bool cancellable) {
  // File commands stay blocked while the consensus is rebuilt, because it works directly on the
  // experiment's gel spots.
  mBlockFileCommands();
  m_busy = true;
  const PlacementDesc placement = grt_centred(m_experiment);
  // Changes reported during the matching would otherwise make mOnItemChanged read sets that are
  // being rebuilt.
  m_ready = false;
  std::string message;
  try {
    for (auto& c : m_consensus) {
      if (!c) continue;
      c->mMatchGroup(&placement, cancellable);
      c->mPrepareMappers();
      c->mUpdate(&placement);
      // Repeated until a pass merges nothing, since two sets joined in one pass may make another
      // merge possible in the next.
      while (c->mMergePass() > 0) {
      }
      const int added = c->mMatchToMaster();
      if (added > 0)
        message += (message.empty() ? "" : "\n") + std::string("Added ") + std::to_string(added) +
                   " matches based on consensus in group '" + c->mName() + "'.";
      // A cell's index refers to this order, so indexes from before an update no longer name the
      // same sets.
      c->mSortConsensusSpots(kConsensusLargestFirst);
      // The sets have been merged and matched since the mappers were first prepared.
      c->mPrepareMappers();
      c->mBuildHistogram();
    }
  } catch (const CTLCanceledException&) {
    // A cancel lifts both blocks and is passed on. m_ready stays off; the cancellable run is the
    // one from mBuildConsensus, whose caller then deletes the tool.
    mUnblockFileCommands();
    m_busy = false;
    throw;
  }
  if (!message.empty()) alert_info(message.c_str(), nullptr, &placement);
  m_ready = true;
  mUnblockFileCommands();
  m_busy = false;
}

void GroupReviewTool::mRefreshConsensus(const PlacementDesc* placement) {
  (void)placement;
  // The handlers draw from the sets that are about to be rebuilt, so they are taken off now and
  // attached again at the end.
  mRemoveDrawHandlers();
  // One valid spot of the active group, to find it again afterwards.
  GelSpots* gel = nullptr;
  int spot = -1;
  // The first valid spot in gel order stands for the active set. A spot of a gel still means
  // something after the update, while the set's index does not.
  if (GroupConsensus* c = mActiveConsensus()) {
    if (ConsensusSpot* s = mActiveSpot()) {
      for (int i = 0; i < c->mGelCount() && spot < 0; ++i)
        if (s->mIsMemberSpotValid(i)) gel = c->mGel(i), spot = s->mGetSpot(i);
    } else if (ConsensusConflict* k = mActiveConflict()) {
      for (int i = 0; i < c->mGelCount() && spot < 0; ++i)
        for (int x : k->mSpotsAt(i))
          if (grt_valid(c->mGel(i), x)) {
            gel = c->mGel(i), spot = x;
            break;
          }
    }
  }
  // Not cancellable, so the tool is not left with some groups updated and others not.
  mUpdateConsensus(false);
  // The stored positions belong to the old order and could lie past the end of cells that have
  // become shorter.
  for (ReviewGroupRow& row : m_rows)
    for (ReviewCell& cell : row.cells) cell.index = 0;
  m_activeIndex = 0;
  // The set may turn up in another column: one that covered 2 gels and gained a spot in a third
  // now counts under 3 gels. Without a spot to look for, the active cell stays and shows its first
  // set.
  if (spot >= 0) mSelectSpot(gel, spot);
  mAttachDrawHandlers();
  mCentreOnActive();
  // New counts first, then the empty cells, then a single redraw for both.
  mFillTableCounts();
  mMarkEmptyCells();
  if (m_table && m_table->mIsBuilt()) m_table->mRedraw();
  if (m_item) m_item->mAuditEntry(kGrtUpdateAudit, kGrtAuditText, {});
}

// True for the master itself and for the gel its spots were derived from. An edit on either means
// that the master has to be brought up to date after a global action.
bool GroupReviewTool::mIsMasterSource(const GelSpots* gel) const {
  GelSpots* master = m_experiment->mGetGelSpots(0);
  return gel && master && (gel == master || master->mIsDerivedFrom(*gel));
}

// A window without a drawing context counts as none, because callers go straight to its view to
// turn gel positions into pixels.
Gvrwin* GroupReviewTool::mSubwindowOf(const GelSpots* gel) const {
  const int member = m_experiment->mFindMemberBySpots(gel);
  Gvrwin* w = member >= 0 ? m_experiment->mGetMemberSubwindow(member) : nullptr;
  return w && w->gc ? w : nullptr;
}

// Finds a valid spot that already lies at the expected position and is not matched to another gel
// of the group, so that mAddSpotAt can use it instead of adding a second one. Returns -1 if there
// is none.
int GroupReviewTool::mFindFreeSpotNear(GelSpots* gel, float x, float y) {
  GroupConsensus* c = mActiveConsensus();
  const int i = c ? c->mMemberIndexOf(gel) : -1;
  if (i < 0) return -1;
  const int s = gel->mFindSpotNear(CRealPoint(x, y), kGrtValid);
  // An offset of 2 and 2 is 2.83 away and accepted; 3 and 1 is 3.16 away and too far.
  if (s < 0 || std::hypot(gel->xcrd[s] - x, gel->ycrd[s] - y) > kGrtFreeSpotReach) return -1;
  for (int j = 0; j < c->mGelCount(); ++j) {
    if (j == i) continue;
    GelSpots* other = c->mGel(j);
    // The gel that comes first in the group is the first side of the list. For a gel at index 2
    // and another at index 0 the list starts from the other one, so the reverse match is read. A
    // pair without a list has no matches.
    SpotMatchList* list = i < j ? m_experiment->mGetMatchList(gel, other) : m_experiment->mGetMatchList(other, gel);
    if (!list) continue;
    if ((i < j ? list->mGetMatch(s) : list->mGetReverseMatch(s)) != -1) return -1;
  }
  return s;
}

// Returns the index of the spot to use, whether found or newly added, or -1. The master and gels
// outside the experiment are refused, and adding needs a window because the command works from a
// pixel position.
int GroupReviewTool::mAddSpotAt(GelSpots* gel, float x, float y, bool global) {
  if (m_experiment->mFindMemberBySpots(gel) < 1) return -1;
  Gvrwin* w = mSubwindowOf(gel);
  if (!w) return -1;
  if (const int free = mFindFreeSpotNear(gel, x, y); free >= 0) return free;
  const Imgloc at = crd_real_to_pixel(Crdloc{x, y}, w->gc->view.window);
  const int before = gel->totspots;
  mRunOwnCommand(global ? kGrtCmdAddSpotQuiet : kGrtCmdAddSpot, w, &at);
  // Success is judged by the gel's spot count, not by the command's result. The new spot is taken
  // to be the last one, so its index is the old count: a gel with 250 spots gets number 250.
  if (gel->totspots != before + 1) return -1;
  if (mIsMasterSource(gel)) m_masterChanged = true;
  return before;
}

// Fills each gel of the set that has no spot at the estimated position, then records the new
// spot's matches to the master and to the other gels of the set.
void GroupReviewTool::mAutoAdd(ConsensusSpot* spot, bool global) {
  GroupConsensus* c = mActiveConsensus();
  if (!c || !spot) return;
  const int master = spot->mFindMasterSpot(nullptr);
  const int n = int(spot->mMemberCount());
  for (int i = 0; i < n; ++i) {
    if (spot->mGetSpot(i) != -1) continue;
    const ConsensusPosition p = spot->mEstimatePosition(i);
    // A gel for which no position can be estimated is passed over and stays without a spot.
    if (!p.mIsSet()) continue;
    GelSpots* gel = c->mGel(i);
    const int k = mAddSpotAt(gel, p.x, p.y, global);
    if (k < 0) continue;
    // Entered before the matching below, so that gels filled later are matched to this one too. If
    // only gel 0 has a spot, gel 1 is matched to gel 0, and gel 2 then to both.
    spot->mSetSpot(i, k, false);
    if (master != -1)
      if (SpotMatchList* list = m_experiment->mGetOrCreateMasterMatchList(gel, SPOT_MATCH_LIST_CREATE))
        list->mSetMatch(master, k, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    for (int j = 0; j < n; ++j) {
      const int e = spot->mGetSpot(j);
      if (j == i || e == -1) continue;
      GelSpots* other = c->mGel(j);
      SpotMatchList* list = i < j ? m_experiment->mGetMatchListEx(gel, other, SPOT_MATCH_LIST_CREATE)
                                  : m_experiment->mGetMatchListEx(other, gel, SPOT_MATCH_LIST_CREATE);
      if (!list) continue;
      // The argument order follows the list, whose first side is the gel with the lower index in
      // the group.
      if (i < j) list->mSetMatch(k, e, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
      else list->mSetMatch(e, k, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    }
  }
  spot->m_edited = true;
  m_experiment->mSetChanged(true, false);
}

// Returns 0 if the spot was cancelled and -1 if it was left alone, so that callers audit only real
// changes. The spot stays in the gel under its index; its matches go and its flags change.
int GroupReviewTool::mCancelSpot(GelSpots* gel, int spot, bool global) {
  const int member = m_experiment->mFindMemberBySpots(gel);
  if (member < 0 || !mSubwindowOf(gel) || !grt_valid(gel, spot)) return -1;
  if (member == 0) m_experiment->mUnmatchMasterSpot(spot, true);
  else m_experiment->mUnmatchMemberSpot(member, spot, true);
  // Drops the valid bit and the bits in kGrtCancelClears, sets the cancelled bit and keeps the
  // rest: 0x423 becomes 0x003, then 0x803.
  gel->set[spot] = (gel->set[spot] & ~(kGrtValid | kGrtCancelClears)) | kGrtCancelled;
  gel->mSetChanged(true, global ? kGspNoRedraw : kGspRedraw);
  return 0;
}

void GroupReviewTool::mRemoveSpot(GelSpots* gel, int spot, bool global) {
  if (!gel || spot < 0 || spot >= gel->totspots) return;
  // A global run removes the spot directly and does not redraw, as mGlobalAction draws each gel
  // once at the end. A single edit runs the same command a click would, at the spot's pixel
  // position, and so needs a window.
  if (global) {
    mBeginWait();
    gsp_remove_spot_with_lasso(gsp_gel_image_item_of(gel->item), gel, spot);
    gel->mSetChanged(true, kGspNoRedraw);
    mEndWait();
    if (mIsMasterSource(gel)) m_masterChanged = true;
    return;
  }
  Gvrwin* w = mSubwindowOf(gel);
  if (!w) return;
  const Imgloc at = crd_real_to_pixel(Crdloc{gel->xcrd[spot], gel->ycrd[spot]}, w->gc->view.window);
  mRunOwnCommand(kGrtCmdRemoveSpot, w, &at);
}

namespace {

// The audit of a spot edit on the gel's item: its centre, no second corner.
void grt_audit_spot(GelSpots* gel, int spot, int32_t code) {
  if (!gel || !gel->item) return;
  gel->item->mAuditCommand(code, kGrtAuditCommand,
                           {audit_position_text(gel->xcrd[spot], gel->ycrd[spot], kAuditNoCoordinate, kAuditNoCoordinate)});
}

}  // namespace

void GroupReviewTool::mAutoCancel(ConsensusSpot* spot, bool global) {
  GroupConsensus* c = mActiveConsensus();
  if (!c || !spot) return;
  for (int i = 0; i < int(spot->mMemberCount()); ++i) {
    const int s = spot->mGetSpot(i);
    if (s == -1) continue;
    // The audit follows the edit here, since a cancelled spot keeps its index and position. Global
    // runs write one entry for the whole action instead.
    if (mCancelSpot(c->mGel(i), s, global) == 0 && !global) grt_audit_spot(c->mGel(i), s, kGrtCmdCancel);
  }
  spot->m_edited = true;
}

void GroupReviewTool::mAutoRemove(ConsensusSpot* spot, bool global) {
  GroupConsensus* c = mActiveConsensus();
  if (!c || !spot) return;
  for (int i = 0; i < int(spot->mMemberCount()); ++i) {
    const int s = spot->mGetSpot(i);
    if (s == -1) continue;
    // Audited before the removal, because the position is read from the gel under this index.
    if (!global) grt_audit_spot(c->mGel(i), s, kGrtCmdRemoveSpot);
    mRemoveSpot(c->mGel(i), s, global);
  }
  spot->m_edited = true;
}

void GroupReviewTool::mAutoCancelAmbiguous(ConsensusConflict* conflict, bool global) {
  mEditConflict(conflict, global, false);
}

void GroupReviewTool::mAutoRemoveAmbiguous(ConsensusConflict* conflict, bool global) {
  mEditConflict(conflict, global, true);
}

// Works through all candidates of an ambiguous set, cancelling or removing them, and takes each
// out of the conflict as it goes.
void GroupReviewTool::mEditConflict(ConsensusConflict* conflict, bool global, bool remove) {
  GroupConsensus* c = mActiveConsensus();
  if (!c || !conflict) return;
  for (int i = 0; i < int(conflict->mMemberCount()); ++i) {
    // A copy, because mRemoveSpot on the conflict changes the list that is being walked.
    const std::vector<int> spots = conflict->mSpotsAt(i);
    for (int s : spots) {
      if (s == -1) continue;
      if (remove) {
        if (!global) grt_audit_spot(c->mGel(i), s, kGrtCmdRemoveSpot);
        mRemoveSpot(c->mGel(i), s, global);
      } else if (mCancelSpot(c->mGel(i), s, global) == 0 && !global) {
        grt_audit_spot(c->mGel(i), s, kGrtCmdCancel);
      }
      conflict->mRemoveSpot(i, s);
    }
  }
  conflict->m_edited = true;
}

// Returns true if the gel has been told to redraw after its edited spots were measured, and false
// if there was nothing to measure; mGlobalAction then redraws the gel itself.
bool GroupReviewTool::mRequantify(GelSpots* gel) {
  if (!gel || !gel->item || gel->mCountValidSpots() == 0) return false;
  // Without the gel image there is nothing to fit the edited spots on.
  if (!gsp_gel_image_item_of(gel->item)) return false;
  if (Gvrwin* w = mSubwindowOf(gel)) mRunOwnCommand(kGrtCmdQuantifyEdited, w, nullptr);
  gel->mSetChanged(true, kGspRedraw);
  return true;
}

// The shared path of the three buttons for a whole cell: ask, edit each set without redrawing,
// measure and draw each gel once, bring the master up to date, rebuild the consensus and write one
// audit entry.
void GroupReviewTool::mGlobalAction(int kind, const PlacementDesc* given) {
  GroupConsensus* c = mActiveConsensus();
  if (!c) return;
  const bool ambiguous = mInAmbiguousColumn();
  if (kind == kGlobalAdd && ambiguous) return;
  static constexpr const char* kQuestions[] = {"Auto add all spots in the selected cell?",
                                               "Auto cancel all spots in the selected cell?",
                                               "Auto remove all spots in the selected cell?"};
  static constexpr const char* kTitles[] = {"Auto add all", "Auto cancel all", "Auto Remove all"};
  static constexpr const char* kAudits[] = {"Auto add all spots", "Auto cancel all spots", "Auto remove all spots"};
  const PlacementDesc placement = grt_centred(m_experiment);
  (void)given;
  if (alert_yes_no(kQuestions[kind], nullptr, 0, &placement) != 0) return;
  // What the audit names, before the refresh moves the active cell.
  const std::string groupName = c->mName();
  const std::string header = mColumnHeader(mTableColumnOf(m_activeRow, m_activeColumn));
  // mAddSpotAt and mRemoveSpot raise this flag while the sets are edited. Cancelling does not use
  // it.
  if (kind != kGlobalCancel) m_masterChanged = false;
  if (kind == kGlobalAdd) mBeginWait();
  m_progressShown.clear();
  // The spots added one after another on a gel fit on its image as
  // measured once.
  const GspFitRun fits;
  {
    // The cell's sets, taken before the edits change them.
    std::vector<ConsensusSpot*> spots;
    std::vector<ConsensusConflict*> conflicts;
    const int count = mActiveCellCount();
    for (int k = 0; k < count; ++k) {
      if (ambiguous) conflicts.push_back(c->mGetConflict(k));
      else spots.push_back(c->mGetConsensusSpotByCount(k, m_activeColumn));
    }
    GrtProgress progress(kTitles[kind], &placement);
    // Adding and editing conflicts report at every set. Plain cancels and removals report at every
    // twentieth: with 50 sets at 0, 20 and 40.
    const bool everyStep = kind == kGlobalAdd || ambiguous;
    for (int k = 0; k < count; ++k) {
      if (everyStep || k % kGrtProgressEvery == 0) {
        m_progressShown.push_back(k);
        // A cancel is noticed only at a reported step. It ends the loop, but edits already made
        // remain, and the steps below still run for them.
        if (progress.mAt(k, count)) break;
      }
      if (ambiguous) {
        if (kind == kGlobalCancel) mAutoCancelAmbiguous(conflicts[std::size_t(k)], true);
        else mAutoRemoveAmbiguous(conflicts[std::size_t(k)], true);
      } else if (kind == kGlobalAdd) {
        mAutoAdd(spots[std::size_t(k)], true);
      } else if (kind == kGlobalCancel) {
        mAutoCancel(spots[std::size_t(k)], true);
      } else {
        mAutoRemove(spots[std::size_t(k)], true);
      }
    }
  }
  if (kind == kGlobalAdd) mEndWait();
  // The edits drew nothing: each gel is drawn once now, by its
  // requantification where it has one.
  for (int i = 0; i < c->mGelCount(); ++i) {
    GelSpots* gel = c->mGel(i);
    // Cancelling leaves the quantities of the other spots alone, so those gels are just redrawn.
    if (gel && (kind == kGlobalCancel || !mRequantify(gel))) gel->mRedrawWindows(kGspRedraw);
  }
  if (kind != kGlobalCancel) {
    // Comes before the refresh, which matches the groups to the master and would otherwise use its
    // old spots.
    if (m_masterChanged) {
      const int source = m_experiment->mFindMasterSourceMember();
      if (GelSpots* gel = source > 0 ? m_experiment->mGetGelSpots(source) : nullptr) {
        GrtProgress progress("Update master spots", &placement);
        m_experiment->mUpdateMasterFromSpots(gel);
      }
      m_masterChanged = false;
    }
  }
  mRefreshConsensus(&placement);
  if (m_item)
    m_item->mAuditCommand(kGroupConsensusCmd, kGrtAuditCommand,
                          {kAudits[kind], "Replicate group: " + groupName, "Spot matched across: " + header});
  // The refresh may have moved the active cell, so the text, the buttons and the highlight are set
  // anew.
  mUpdateControls();
}

void GroupReviewTool::mAutoAddAll(const PlacementDesc* placement) { mGlobalAction(kGlobalAdd, placement); }
void GroupReviewTool::mAutoCancelAll(const PlacementDesc* placement) { mGlobalAction(kGlobalCancel, placement); }
void GroupReviewTool::mAutoRemoveAll(const PlacementDesc* placement) { mGlobalAction(kGlobalRemove, placement); }

// ===========================================================================
// The commands

int cmd_group_consensus(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kGrtContext);
  if (!c || !c->mset) return -1;
  MatchSet* experiment = c->mset;
  // The tool compares gels directly, so experiments from this tree level up are turned away with a
  // message.
  if (experiment->m_treelevel >= CTX_HIGHER_TREE_LEVEL) {
    alert_show(kGrtHigherLevel, nullptr, c->placement);
    return -1;
  }
  // The tool is looked for before the dialog, as the dialog is gone once it has made the tool.
  // Raising an open window counts as success.
  if (GroupReviewTool* tool = GroupReviewTool::mOpenTool()) {
    tool->mRaiseWindow();
    return 0;
  }
  if (GroupReviewSelection* dialog = GroupReviewSelection::mOpenDialog()) {
    dialog->mRaiseWindow();
    return 0;
  }
  try {
    // The dialog belongs to itself from here on and is deleted by its own Done or Cancel.
    auto* dialog = new GroupReviewSelection(experiment);
    dialog->mShowDefault();
  } catch (const CTLException& e) {
    alert_show(kGrtUnableToStart, e.text(), c->placement);
    return -1;
  }
  return 0;
}

// Runs when the user clicks in a gel after Select Spot in Gel has put this command on the mouse
// button. Without an open tool there is nothing to select in and it returns -1.
int cmd_group_select_spot(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kGrtPickContext);
  if (!c) return -1;
  GroupReviewTool* tool = GroupReviewTool::mOpenTool();
  if (!tool) return -1;
  tool->mRaiseWindow();
  // A window that shows no gel gives null, which mSelectSpotAt ignores.
  GelSpots* gel = record && record->window ? gsp_of_window(record->window) : nullptr;
  tool->mSelectSpotAt(gel, CRealPoint(record->real.x, record->real.y), record->code);
  return 0;
}

// The two command codes reach their functions only after this has run.
void group_review_install() {
  skel_add_command_handler({kGroupConsensusCmd, &cmd_group_consensus, 0});
  skel_add_command_handler({kGroupSelectSpotCmd, &cmd_group_select_spot, 0});
}
