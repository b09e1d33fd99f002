/*
 * Hooks a tool into the windows of an experiment's display group and holds the common parts of the
 * tool panels. mArrange lays the group out and mInstall hangs a draw and a click handler on its
 * gel windows; the static handlers find the tool through the entry's owner and pass redraws and
 * clicks to m_draw and m_click. The list m_windows records where handlers hang: mInstall fills it,
 * mRemove empties it, and the draw handler strikes out a window that goes away. mRestore undoes
 * both handlers and layout.
 */
#include "matching/tools/gel_tool_windows.h"

#include <algorithm>
#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_formats.h"
#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "matching/tools/vessa_match_panel.h"
#include "shell/context_check.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"

void GelToolWindows::mArrange(MatchSet* experiment, int rows, int columns, const std::vector<Wsitem*>& items,
                              int claimMode) {
  Gvrwin* window = experiment ? experiment->mGetDisplayWindow(false) : nullptr;
  WindowGroup* group = window ? window->mGetGroup() : nullptr;
  if (group) {
    if (!m_experiment) {
      // Saved only while no layout is held: on a second arrangement the current layout is already
      // the tool's own, not the one to come back to.
      experiment->mSaveSubwinConfig();
      m_experiment = experiment;
    }
    experiment->mArrangeSubwindows(group, rows, columns, items, claimMode);
  }
  // Comes after the arrangement because mInstall chooses windows by the items their slots hold.
  mInstall(experiment);
}

void GelToolWindows::mInstall(MatchSet* experiment) {
  Gvrwin* window = experiment ? experiment->mGetDisplayWindow(false) : nullptr;
  WindowGroup* group = window ? window->mGetGroup() : nullptr;
  for (int i = 0; group && i < group->mCount(); ++i) {
    Gvrwin* w = group->mMember(i);
    if (!w || !gvrwin_slot_item(w) || !gvrwin_slot_item(w)->mGetGelSpots()) continue;
    // Removing first keeps one handler per window when mInstall runs again; otherwise a single
    // redraw would call m_draw twice.
    gvrwin_remove_draw_handler(w, &GelToolWindows::sDrawHandler, this);
    gvrwin_add_draw_handler(w, &GelToolWindows::sDrawHandler, this, 0);
    gvrwin_remove_event_handler(w, &GelToolWindows::sClickHandler, this);
    gvrwin_push_event_handler(w, &GelToolWindows::sClickHandler, this, 0);
    if (std::find(m_windows.begin(), m_windows.end(), w) == m_windows.end()) m_windows.push_back(w);
  }
}

// Goes by the recorded windows, not the present group, so a window that has since left the group
// is released too.
void GelToolWindows::mRemove() {
  for (Gvrwin* w : m_windows) {
    gvrwin_remove_draw_handler(w, &GelToolWindows::sDrawHandler, this);
    gvrwin_remove_event_handler(w, &GelToolWindows::sClickHandler, this);
  }
  m_windows.clear();
}

void GelToolWindows::mRestore() {
  mRemove();
  MatchSet* experiment = m_experiment;
  // Cleared so that the next mArrange saves afresh and a repeated mRestore leaves the layout
  // alone.
  m_experiment = nullptr;
  if (experiment) experiment->mRestoreSubwinConfig(experiment->mGetDisplayWindow(false));
}

int GelToolWindows::sDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = entry ? static_cast<GelToolWindows*>(entry->owner) : nullptr;
  if (!event || !tool) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    // The window drops its handlers: it is forgotten.
    auto& w = tool->m_windows;
    // Without this, mRemove would later reach for a window that is gone.
    w.erase(std::remove(w.begin(), w.end(), event->window), w.end());
    entry->owner = nullptr;
    return HANDLER_GO_ON;
  }
  if ((event->type == PE_REDRAW || event->type == PE_EXPOSE) && event->gc && tool->m_draw)
    tool->m_draw(event->window, event->gc);
  return HANDLER_GO_ON;
}

int GelToolWindows::sClickHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = entry ? static_cast<GelToolWindows*>(entry->owner) : nullptr;
  if (!event || !tool) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    // Only the owner is cleared here; sDrawHandler takes the window off the list.
    entry->owner = nullptr;
    return HANDLER_GO_ON;
  }
  if (event->type != PE_BUTTON_PRESS || !tool->m_click) return HANDLER_GO_ON;
  tool->m_click(event->window, CRealPoint(float(event->real.x), float(event->real.y)));
  // The window's other handlers hear the click too.
  return HANDLER_GO_ON;
}

GelToolPanel::GelToolPanel(MatchSet* experiment, int member) : m_experiment(experiment), m_member(member) {
  if (m_experiment && m_experiment->m_item) mAttachItem(m_experiment->m_item);
  m_sourceMember = gel_tool_source_member(m_experiment);
}

void GelToolPanel::mRedrawMembers() {
  if (m_experiment) m_experiment->mRedrawMemberSubwindows();
}

void GelToolPanel::mAddMemberRows(PanelBuilder& b, const char* title, int32_t labelGroup, int32_t valueGroup,
                                  int visibleName) {
  mSetTitle(title);
  b.mAddRuledLabel(GTP_MEMBERS_GROUP, ROW_NEW, "Members");
  b.mAddValueLabel(GTP_MASTER_LABEL, ROW_NEW, "Master", labelGroup);
  b.mAddValueLabel(GTP_MASTER_NAME, ROW_SAME, m_masterText, valueGroup);
  b.mAddValueLabel(GTP_MEMBER_LABEL, ROW_NEW, "Member", labelGroup);
  b.mAddComboField(GTP_MEMBER_NAME, GTP_MEMBER_PICK, ROW_SAME, m_memberText, int(sizeof m_memberText), visibleName);
}

bool GelToolPanel::mPickMember() {
  const int chosen = vessa_match_panel_dialogs().mChooseMember(m_experiment, this, GTP_MEMBER_NAME);
  // Member 0 is the master, so 0 is refused like the -1 of no choice; with 5 used members, 1 to 5
  // pass. On refusal m_member keeps its value.
  if (chosen < 1 || !m_experiment || chosen > m_experiment->mUsedMemberCount()) return false;
  m_member = chosen;
  return true;
}

bool GelToolPanel::mPickSettings(int32_t field, std::string* name) {
  return vessa_match_panel_dialogs().mChooseSettings(name, this, field) == VESSA_CHOSEN;
}

// The panel must be on the heap, and callers may not touch it after this returns.
int GelToolPanel::mClose() {
  mSetModalResult(PANEL_RESULT_CLOSED);
  delete this;
  return PANEL_STOP;
}

void GelToolPanel::mShowText(int32_t ident, const char* text) {
  pnl* record = mGetRecord();
  pel* e = record ? record->mFindPel(ident) : nullptr;
  if (!e) return;
  e->mSetText(text);
  // The element keeps the new text even while the panel is closed; only an open one needs
  // redrawing.
  if (panel_is_open(record)) mRefreshControl(ident, false);
}

// Cuts what doesn't fit and still terminates: with size 8, "abcdefghij" becomes "abcdefg".
void gel_tool_copy(char* to, std::size_t size, const std::string& from) {
  std::snprintf(to, size, "%s", from.c_str());
}

PlacementDesc gel_tool_placement(CPanel* panel) {
  PlacementDesc placement{};
  pnl* record = panel ? panel->mGetRecord() : nullptr;
  placement.mCentreOn(record ? record->window : nullptr);
  return placement;
}

void gel_tool_symbol(vgc* g, const GelSpots* gs, int i, int kind, int colour) {
  if (!gs || i < 0 || i >= gs->totspots) return;
  CGspSymbolFormat format;
  format.m_symbol = kind;
  format.m_color = colour;
  gsp_draw_spot_symbol(g, gs, i, format);
}

// Finds the member whose spots the master was made from, by id: if the master's from_gsp_id is 7
// and members 1 to 3 have ids 3, 7 and 9, the result is 2. Members without spots are passed over,
// and -1 means no match or no master.
int gel_tool_source_member(const MatchSet* experiment) {
  const GelSpots* master = experiment ? experiment->mGetMemberGelSpots(0) : nullptr;
  for (int m = 1; master && m <= experiment->mUsedMemberCount(); ++m)
    if (const GelSpots* gs = experiment->mGetMemberGelSpots(m); gs && gs->m_gspId == master->from_gsp_id) return m;
  return -1;
}

// True means refused, with the alert already shown. A null experiment gives false, so callers
// check for that themselves.
bool gel_tool_refuse_higher_level(MatchSet* experiment, const char* alert) {
  if (!experiment || experiment->m_treelevel < CTX_HIGHER_TREE_LEVEL) return false;
  PlacementDesc at{};
  at.mCentreOn(experiment->mGetDisplayWindow(false));
  alert_show(alert, nullptr, &at);
  return true;
}
