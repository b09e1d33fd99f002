// A scan item in the windows: its slot and post-draw handler, the display
// state that follows the window showing it, and the automatic display range
// of a new scan.
#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {
constexpr const char* kScnWindowTag = "HA";
}  // namespace

void WsScnFileItem::mAssignToWindow(Gvrwin* window, int claim_kind) {
  if (!window || !m_scan) throw CTLException(kScnWindowTag);
  window->mAssignItem(this, claim_kind, SLOT_CURRENT);
  if (!window->mFindPostDrawHandler(&scn_window_post_draw, nullptr))
    window->mAddPostDrawHandler(&scn_window_post_draw, nullptr, 0);
}

bool WsScnFileItem::mTakeDisplayState(const ImgState*, Gvrwin* window, bool mark) {
  if (!m_scan) throw CTLException(kScnWindowTag);
  const bool changed = mTakeWindowState(&m_scan->h.imgstate, window);
  if (changed && mark) m_scan->mMarkHeaderChanged();
  return changed;
}

int scn_window_post_draw(PanelEvent* e, HandlerEntry*) {
  if (!e || e->type != PE_REMOVED || !e->window) return 0;
  Wsitem* item = e->window->mGetSlot(SLOT_CURRENT)->item;
  if (ScanImage* scan = item ? item->mGetScanImage() : nullptr) scn_unmap_if_unclaimed(scan);
  return 0;
}

bool scn_auto_display_range(ImageAccess& access, ImgState* state) {
  state->mReset();
  try {
    ImageHistogram histogram(&access);
    histogram.mComputeAll();
    return access.mAutoRange(state, histogram) == 0;
  } catch (const CTLException&) {
    // An image that cannot be counted keeps the plain state.
    state->mReset();
    return false;
  }
}
