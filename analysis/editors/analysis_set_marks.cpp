// The analysis set marks on the gel images and the dialog that names a set
// made from flagged spots.
#include "analysis/editors/analysis_set_marks.h"

#include <cstdio>
#include <memory>
#include <string>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/editors/analysis_mgr_panel.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_display_tools.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/image_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"

namespace {

// The master is gel 0 of its experiment.
constexpr int kAsetMasterMember = 0;
// The item type of gel spots, and the window's current slot.
constexpr int kAsetSpotsItemType = 8;
constexpr int kAsetCurrentSlot = 11;

// Throws CTLException for a null item or one without an experiment. The handler's constructor
// calls this in its initialiser list, so no handler exists with a null experiment.
MatchSet* marks_item_experiment(Wsitem* item) {
  MatchSet* experiment = item ? item->mGetExperimentMatchSet(false) : nullptr;
  if (!experiment) throw CTLException();
  return experiment;
}

// Takes the master's text for the spot and cuts it to kAsetMarkSspChars characters; shorter text
// passes unchanged. Callers pass the master's spot number even when the text is drawn on another
// gel.
std::string marks_ssp_text(const GelSpots* master, int spot) {
  std::string text = master->mGetSspText(spot);
  if (text.size() > kAsetMarkSspChars) text.resize(kAsetMarkSspChars);
  return text;
}

// Puts the tool on the window when its current item has gel spots of an
// experiment; a window with the tool of that identifier keeps its own.
bool marks_install_on(Gvrwin* window, int ident) {
  Wsitem* item = window ? window->mGetSlotItem(kAsetSpotsItemType, 0, kAsetCurrentSlot) : nullptr;
  // Tests the same condition the handler's constructor throws on, so a window showing something
  // else is passed over with false instead of an exception.
  if (!item || !item->mGetExperimentMatchSet(false)) return false;
  auto handler = std::make_unique<CAnalysisSetsEventHandler>(ident, item);
  // The window receives the raw pointer here, so the unique_ptr must let go of it. The result is
  // true for each window that qualifies, whatever the call did with the handler.
  window->mInstallEventHandler(handler.release(), true, nullptr, nullptr);
  return true;
}

}  // namespace

CAnalysisSetsEventHandler::CAnalysisSetsEventHandler(int ident, Wsitem* gelSpotsItem)
    : CSkelEventHandler(nullptr, ident, kAsetMarksHandlerName), m_experiment(marks_item_experiment(gelSpotsItem)) {}

CAnalysisSetsEventHandler::~CAnalysisSetsEventHandler() = default;

// Looks the manager up on each draw instead of keeping a pointer to it; an experiment without a
// manager simply gets no marks.
int CAnalysisSetsEventHandler::draw(Gvrwin* window, vgc* g, const Imgbox& rect, int) {
  if (AnalysisSetManager* manager = aset_get_manager(m_experiment)) aset_draw_manager_marks(*manager, window, g, rect);
  return 0;
}

// The display switch and the edited set are tested first, so they win over the only-set mode. With
// that mode on and set B as m_onlySet, a displayed set A is hidden, and B itself is hidden while
// it is being edited.
bool aset_set_is_drawn(const AnalysisSetManager& manager, const AnalysisSet& set) {
  if (!set.m_display || &set == manager.m_editedSet) return false;
  return !manager.m_setOnlyMode || &set == manager.m_onlySet;
}

void aset_draw_manager_marks(AnalysisSetManager& manager, Gvrwin* window, vgc* g, const Imgbox&) {
  MatchSet* experiment = manager.mGetMatchSet();
  Wsitem* current = window ? gvrwin_slot_item(window) : nullptr;
  if (!experiment || !current) return;
  aset_draw_manager_member_marks(manager, experiment->mFindMemberByItem(current), window, g);
}

// Returns how many sets drew on this gel, which can include sets none of whose spots got a symbol;
// see aset_draw_member_marks.
int aset_draw_manager_member_marks(AnalysisSetManager& manager, int member, Gvrwin* window, vgc* g) {
  // The list is read afresh on each pass: a set deleted meanwhile is simply
  // not there.
  int drawn = 0;
  for (int i = 0; i < manager.mGetSetCount(); ++i)
    if (AnalysisSet* set = manager.mGetSet(i); set && aset_set_is_drawn(manager, *set))
      if (aset_draw_member_marks(*set, member, window, g)) ++drawn;
  return drawn;
}

// Draws one set on the window's current gel without asking aset_set_is_drawn, so a hidden set or
// the one being edited can be drawn this way.
bool aset_draw_set_marks(AnalysisSet& set, Gvrwin* window, vgc* g) {
  MatchSet* experiment = set.mGetMatchSet();
  Wsitem* current = window ? gvrwin_slot_item(window) : nullptr;
  if (!experiment || !current) return false;
  return aset_draw_member_marks(set, experiment->mFindMemberByItem(current), window, g);
}

// The set's list holds spot numbers of the master, so the master is needed whichever gel is drawn.
// True means that this gel takes the set's marks, not that a symbol was drawn: spots that are out
// of range, invalid or unmatched are skipped singly. A negative member, as for an item that is no
// gel of the experiment, gives false.
bool aset_draw_member_marks(AnalysisSet& set, int member, Gvrwin* window, vgc* g) {
  MatchSet* experiment = set.mGetMatchSet();
  AnalysisSetManager* manager = set.mGetManager();
  if (!g || !experiment || !manager || !set.mHasSpotList() || member < 0) return false;
  GelSpots* master = experiment->mGetGelSpots(kAsetMasterMember);
  if (!master) return false;
  const bool ssps = manager->m_showSSPs != 0;
  const int32_t* begin = set.mGetSpotListBegin();
  const int32_t* end = set.mGetSpotListEnd();
  bool drew = false;
  if (member == kAsetMasterMember) {
    drew = true;
    for (const int32_t* p = begin; p != end; ++p) {
      const int spot = *p;
      if (spot < 0 || !master->mIsValidSpot(spot)) continue;
      gsp_draw_spot_symbol(g, master, spot, set.m_symbolFormat);
      if (ssps)
        gsp_draw_spot_text(g, master, spot, set.m_symbolFormat, manager->m_textFormat,
                           marks_ssp_text(master, spot).c_str());
    }
  } else {
    GelSpots* gel = experiment->mGetMemberGelSpots(member);
    if (!gel) return false;
    // The mark mode matters only for gels other than the master, which is marked in every mode. In
    // the operand mode a gel is marked only if this set depends on it.
    const bool marked = manager->m_markMode == ASET_MARK_ALL_GELS ||
                        (manager->m_markMode == ASET_MARK_OPERAND_GELS && set.mDependsOnGel(gel));
    if (!marked) return false;
    drew = true;
    for (const int32_t* p = begin; p != end; ++p) {
      const int spot = *p;
      // The range is checked against the master before the number is used to look up the match.
      if (spot < 0 || spot >= master->totspots) continue;
      // From here two numberings are in play. If master spot 12 is matched to spot 40 of this gel,
      // the symbol and text go at spot 40, but the text is that of master spot 12.
      const int memberSpot = experiment->mMemberSpotOfMasterSpot(member, spot);
      if (memberSpot < 0 || memberSpot >= gel->totspots) continue;
      gsp_draw_spot_symbol(g, gel, memberSpot, set.m_symbolFormat);
      if (ssps)
        gsp_draw_spot_text(g, gel, memberSpot, set.m_symbolFormat, manager->m_textFormat,
                           marks_ssp_text(master, spot).c_str());
    }
  }
  // The set's name is drawn in the colour of its symbol, even when every spot was skipped. It
  // needs a window, whereas the symbols need only the graphics context.
  if (drew && manager->m_showLabels && window)
    gsp_draw_window_text_line(window, g, set.m_symbolFormat.m_color, set.mGetName().c_str());
  return drew;
}

// Makes sure the windows of the experiment's display carry the marks tool, then redraws. Returns
// the number of windows that qualified, not of tools newly added.
int aset_redraw_marks(MatchSet* experiment) {
  Gvrwin* display = experiment ? experiment->m_displayWindow : nullptr;
  if (!display) return 0;
  int count = 0;
  // A window without a group is handled by itself; otherwise the loop below visits the group's
  // members.
  if (display->mGroupCount() == 0 && marks_install_on(display, kAsetCmdDrawMarks)) ++count;
  for (int i = 0; i < display->mGroupCount(); ++i)
    if (marks_install_on(display->mGroupMember(i), kAsetCmdDrawMarks)) ++count;
  // Redraws even when the count is 0.
  experiment->mRedrawMemberSubwindows();
  return count;
}

// Returns -1 for a null record or a failed context check, otherwise 0, even if no window took the
// tool. The record's group takes precedence over its window, and the command's own code becomes
// the tool's identifier.
int analysis_set_marks_install(CommandRecord* record) {
  if (!record || !fun_check_context(record, CTX_MASTER_SET)) return -1;
  const int ident = record->code;
  if (record->group) {
    for (int i = 0; i < record->group->mCount(); ++i) marks_install_on(record->group->mMember(i), ident);
  } else if (record->window) {
    if (record->window->mGroupCount() == 0) marks_install_on(record->window, ident);
    for (int i = 0; i < record->window->mGroupCount(); ++i) marks_install_on(record->window->mGroupMember(i), ident);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The dialog.

void CreateAnalysisSetDialog::mBuildControls() {
  PanelBuilder root(this);
  root.mAddLabel(CASD_NAME_LABEL, ROW_NEW, "Name");
  // The input is given the dialog's own buffer and its size, and aset_save_flagged_spots reads
  // that buffer after the dialog ends. The sizeof is right only while m_name is an array, not a
  // pointer; the same holds for m_description.
  root.mAddTextInput(CASD_NAME, ROW_SAME, m_name, int(sizeof m_name), kCasdNameChars);
  root.mAddLabel(CASD_DESCRIPTION_LABEL, ROW_NEW, "Description");
  root.mAddTextInput(CASD_DESCRIPTION, ROW_SAME, m_description, int(sizeof m_description), kCasdDescriptionShown);
  root.mAddButton(CASD_DONE, ROW_NEW, "Done", 0);
  root.mAddButton(CASD_CANCEL, ROW_SAME, "Cancel", 0);
  mSetDefaultControl(CASD_DONE);
  mSetCancelControl(CASD_CANCEL);
}

int CreateAnalysisSetDialog::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == CASD_DONE) {
    mSetModalResult(kCasdDone);
    return PANEL_END_MODAL;
  }
  if (event.ident == CASD_CANCEL) {
    mSetModalResult(kCasdCancelled);
    return PANEL_END_MODAL;
  }
  return PANEL_GO_ON;
}

// Closing the window counts as Cancel, so the caller saves nothing.
int CreateAnalysisSetDialog::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  mSetModalResult(kCasdCancelled);
  return PANEL_END_MODAL;
}

// ---------------------------------------------------------------------------
// Flagged spots kept as a set.

AnalysisSet* aset_save_flagged_spots(MatchSet* experiment, uint32_t mask, const PlacementDesc* placement,
                                     const std::string& name, const std::string& description) {
  // Checked before the dialog opens, so the user is not asked to name a set that could not be
  // made.
  if (!aset_get_manager(experiment) || !experiment->mGetGelSpots(kAsetMasterMember)) return nullptr;
  CreateAnalysisSetDialog dialog;
  // Prefills the fields. Text too long for a buffer is cut to its size less one, and always ends
  // in a null character.
  std::snprintf(dialog.m_name, sizeof dialog.m_name, "%s", name.c_str());
  std::snprintf(dialog.m_description, sizeof dialog.m_description, "%s", description.c_str());
  if (placement) dialog.mSetPlacement(placement);
  if (dialog.mRunModal(kCasdOpenFlags) != kCasdDone) return nullptr;
  // The callback looks for the manager window when it runs, so it does nothing if none is open
  // then. It captures the bare experiment pointer, which must still be valid at that time.
  return aset_save_spots_as_set(experiment, mask, placement, dialog.m_name, dialog.m_description, [experiment] {
    if (AnalysisMgrPanel* window = AnalysisMgrPanel::mFindForExperiment(experiment)) window->mFillSetTable();
  });
}
