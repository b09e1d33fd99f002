// The symbol swatch of a set on a panel control: the set's mark, or the
// swatch background while the set is not marked; a click edits the mark
// and redraws the experiment's windows.
#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "experiment/match_set.h"
#include "panels/panel_base.h"
#include "window/graphics/cvgc.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"

namespace {

// The symbol query opens to the right of the swatch, tops aligned.
constexpr uint32_t kSwatchQueryAlignment = 0x4421;

int swatchDraw(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !entry->owner) return HANDLER_GO_ON;
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return HANDLER_GO_ON;
  auto* set = static_cast<AnalysisSet*>(entry->owner);
  if (set->m_display) {
    set->m_symbolFormat.mDrawSample(event->gc);
  } else if (event->gc) {
    CVgc v(event->gc);
    v.mClear(GSP_COLOR_SWATCH_BG);
  }
  return HANDLER_GO_ON;
}

int swatchEvent(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !entry->owner) return HANDLER_GO_ON;
  if (event->type != PE_BUTTON_RELEASE) return HANDLER_GO_ON;
  auto* set = static_cast<AnalysisSet*>(entry->owner);
  PlacementDesc placement{};
  placement.mClear();
  if (event->window) place_align_to(&placement, event->window, kSwatchQueryAlignment);
  set->mQuerySymbolFormat(placement);
  if (event->window) skel_expose_all(event->window);
  MatchSet* mset = set->mGetMatchSet();
  if (Gvrwin* display = mset ? mset->m_displayWindow : nullptr) {
    skel_expose_all(display);
    for (int i = 0; i < display->mGroupCount(); ++i)
      if (Gvrwin* member = display->mGroupMember(i)) skel_expose_all(member);
  }
  return HANDLER_GO_ON;
}

}  // namespace

void AnalysisSet::mAttachSymbolSwatch(CPanel* panel, int32_t control) {
  if (!panel) return;
  panel->mSetControlDrawCallback(control, &swatchDraw, this, 0);
  panel->mSetControlEventCallback(control, &swatchEvent, this, 0);
}
