/*
 * Runs a modal dialog that edits copies of two display preferences. The constructor takes the
 * current values, the check boxes change only the copies, and Apply stores them and runs the
 * show-symbols command on the window of gel 0. Once the dialog has ended with Apply, the command
 * function redraws the windows concerned; Cancel leaves the preferences as they were.
 */
#include "matching/match_symbols_panel.h"

#include "matching/match_display_experiment.h"
#include "matching/match_display_tools.h"
#include "panels/panel_builder.h"
#include "shell/config_files.h"
#include "shell/context_check.h"
#include "shell/preferences.h"
#include "window/commands/command_table.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

constexpr uint32_t kMspContext = CTX_MSET_LOADED | CTX_MASTER_SET;
constexpr int32_t kMspButtonGroup = 1;
constexpr int kMspButtonMargin = 6;
// The modal result of Apply.
constexpr int kMspApplied = 0;

}  // namespace

CMatchSymbolsPropertiesPanel::CMatchSymbolsPropertiesPanel(MatchSet* experiment, const PlacementDesc& placement)
    : m_highlight(user_preferences().gel.highlight_matches),
      m_symbols(user_preferences().gel.show_landmark_symbol),
      m_experiment(experiment),
      m_placement(placement) {}

void CMatchSymbolsPropertiesPanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddCheckBox(kHighlight, ROW_NEW, "Highlight matched spots", 0);
  b.mAddCheckBox(kSymbols, ROW_NEW, "Symbols for landmarks/manual matches", 0);
  b.mAddButton(kApply, ROW_NEW, "Apply", kMspButtonGroup, kMspButtonMargin);
  b.mAddCancelButton(kCancel, ROW_SAME, kMspButtonGroup, kMspButtonMargin);
  mSetDefaultControl(kApply);
  mSetCancelControl(kCancel);
}

void CMatchSymbolsPropertiesPanel::mAfterBuild() {
  // The panel passes its own copy, so the pointer stays valid as long as the panel does.
  mSetPlacement(&m_placement);
  mSetTitle("Match Symbols Properties");
  mUpdateControls();
}

void CMatchSymbolsPropertiesPanel::mUpdateControls() {
  mSetChecked(kHighlight, m_highlight);
  mSetChecked(kSymbols, m_symbols);
}

int CMatchSymbolsPropertiesPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case kHighlight: m_highlight = mIsChecked(kHighlight); return PANEL_GO_ON;
    case kSymbols: m_symbols = mIsChecked(kSymbols); return PANEL_GO_ON;
    case kApply: {
      GelDisplayPrefs& gel = user_preferences().gel;
      // Equal values skip the configuration write, but the command below still runs and the dialog
      // still ends as applied.
      if (gel.highlight_matches != m_highlight || gel.show_landmark_symbol != m_symbols) {
        gel.highlight_matches = m_highlight;
        gel.show_landmark_symbol = m_symbols;
        prefs_write_config_files(user_preferences(), false);
      }
      if (Gvrwin* w = mset_gel_window(m_experiment, 0))
        fun_exec_cmd(CMD_SHOW_SYMBOLS, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
      mSetModalResult(kMspApplied);
      return PANEL_END_MODAL;
    }
    case kCancel: mSetModalResult(PANEL_RESULT_CLOSED); return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

int cmd_match_symbols_properties(CommandRecord* request) {
  CommandContext* c = fun_check_context(request, kMspContext);
  if (!c) return -1;
  if (!c->mset) return -1;
  PlacementDesc placement = c->placement ? *c->placement : PlacementDesc{};
  CMatchSymbolsPropertiesPanel panel(c->mset, placement);
  // Only Apply leads to a redraw; the command returns 0 either way.
  if (panel.mRunModal(0) == kMspApplied) {
    std::vector<Gvrwin*> windows;
    // A group takes precedence: with three members, all three are candidates, and the context's
    // single window counts only when there is no group.
    if (c->group)
      for (int i = 0; i < c->group->mCount(); ++i) windows.push_back(c->group->mMember(i));
    else if (c->win)
      windows.push_back(c->win);
    // Null windows, windows without a graphics context and those with no handler found for
    // CMD_SHOW_SYMBOLS are passed over.
    for (Gvrwin* w : windows)
      if (w && w->gc && w->mFindEventHandlerObject(nullptr, CMD_SHOW_SYMBOLS)) skel_expose(w, w->gc, nullptr);
  }
  return 0;
}
