#include "security/audit_highlight.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "security/audit_trail.h"
#include "window/graphics/cvgc.h"
#include "window/images/image_view.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "workset/items/item_flags.h"
#include "workset/items/file_item.h"
#include "workset/items/wsitem.h"

namespace {

// A component of an area that was not given.
constexpr float kNotGiven = -1.0f;
// The view's aspect when it is fitted to a rectangle.
constexpr double kHighlightAspect = 1.0;
// The transform flag of a view set here (no history entry of its own).
constexpr int kHighlightViewFlag = 0;
// The group follows the window's new view.
constexpr int kHighlightSyncCode = VIEW_CENTRE;

// One mark. The entry is kept for identity only: the mark holds its own
// copy of the area, so an entry that goes first leaves nothing dangling.
struct HighlightMark {
  const AuditTrailEntry* entry;
  const Wsitem* document;
  Gvrwin* window;
  float x1, y1, x2, y2;
};

struct HighlightState {
  std::vector<HighlightMark*> marks;
};

HighlightState& highlight_state() {
  static HighlightState s;
  return s;
}

bool has_point(const AuditTrailEntry& e) { return e.m_detailX1 != kNotGiven && e.m_detailY1 != kNotGiven; }
bool has_rect(const AuditTrailEntry& e) {
  return has_point(e) && e.m_detailX2 != kNotGiven && e.m_detailY2 != kNotGiven;
}

WsFileItem* owner_of(const AuditTrailEntry* entry) {
  return entry && entry->trail ? entry->trail->owner : nullptr;
}

// The experiment or version group that holds the item, else the item.
const Wsitem* document_of(const Wsitem* item) {
  for (const Wsitem* i = item; i; i = i->mGetParent())
    if (i->mType() == WS_KIND_EXPERIMENT || i->mType() == WS_KIND_VERSION) return i;
  return item;
}

CRealRect ordered_rect(float x1, float y1, float x2, float y2) {
  CRealRect r;
  r.m_left = std::min(x1, x2);
  r.m_right = std::max(x1, x2);
  r.m_bottom = std::min(y1, y2);
  r.m_top = std::max(y1, y2);
  return r;
}

int highlight_draw(PanelEvent* event, HandlerEntry* handler) {
  auto* mark = handler ? static_cast<HighlightMark*>(handler->owner) : nullptr;
  if (!event || !mark) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    auto& marks = highlight_state().marks;
    marks.erase(std::remove(marks.begin(), marks.end(), mark), marks.end());
    delete mark;
    handler->owner = nullptr;
    return HANDLER_GO_ON;
  }
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return HANDLER_GO_ON;
  vgc* g = event->gc ? event->gc : event->window ? event->window->gc : nullptr;
  if (!g) return HANDLER_GO_ON;
  CVgc v(g);
  v.mSetColor(kHighlightColour);
  if (mark->x2 != kNotGiven && mark->y2 != kNotGiven) {
    v.mWorldRect(ordered_rect(mark->x1, mark->y1, mark->x2, mark->y2), kHighlightStyle);
  } else if (mark->x1 != kNotGiven && mark->y1 != kNotGiven) {
    // The radius is in screen pixels: the world's size of a pixel scales it.
    const Crdscale pixel = view_pixel_size(g);
    v.mWorldCircle(CRealPoint(mark->x1, mark->y1), kHighlightPointRadius * pixel.x, kHighlightStyle);
  }
  return HANDLER_GO_ON;
}

Gvrwin* window_showing(const WsFileItem* owner) { return owner ? owner->mFindWindow(true) : nullptr; }

}  // namespace

void audit_install_highlight(const AuditTrailEntry* entry, Gvrwin* window) {
  if (!entry || !window) return;
  for (const HighlightMark* m : highlight_state().marks)
    if (m->entry == entry && m->window == window) return;
  auto* mark = new HighlightMark{entry, document_of(owner_of(entry)), window, entry->m_detailX1,
                                 entry->m_detailY1, entry->m_detailX2, entry->m_detailY2};
  highlight_state().marks.push_back(mark);
  window->mAddDrawHandler(&highlight_draw, mark, 0);
  skel_expose_all(window);
}

void audit_clear_highlights(const AuditTrailEntry* entry) {
  const Wsitem* document = document_of(owner_of(entry));
  auto& marks = highlight_state().marks;
  std::vector<HighlightMark*> all = marks;
  for (HighlightMark* m : all) {
    if (m->document != document) continue;
    Gvrwin* w = m->window;
    // Taking a handler off sends it no notice: the mark goes here. (A
    // window that closes does send one, and the handler deletes it then.)
    w->mRemoveDrawHandler(&highlight_draw, m);
    marks.erase(std::remove(marks.begin(), marks.end(), m), marks.end());
    delete m;
    skel_expose_all(w);
  }
}

void audit_highlight_entry(const AuditTrailEntry* entry, bool zoom) {
  if (!entry || !entry->trail) return;
  if (entry->mDetailCount() == 0 || !has_point(*entry)) {
    audit_clear_highlights(entry);
    return;
  }
  WsFileItem* owner = owner_of(entry);
  Gvrwin* window = window_showing(owner);
  if (!window || !window->gc) {
    const std::string detail = "'" + (owner ? owner->mName() : std::string()) + "' is not displayed.";
    app_commands().mAlert(ALERT_ALERT, kHighlightUnable, detail.c_str(), nullptr);
    return;
  }
  vgc* g = window->gc;
  if (has_rect(*entry)) {
    const CRealRect r = ordered_rect(entry->m_detailX1, entry->m_detailY1, entry->m_detailX2, entry->m_detailY2);
    if (zoom) {
      const float dx = (r.m_right - r.m_left) * kHighlightZoomMargin;
      const float dy = (r.m_top - r.m_bottom) * kHighlightZoomMargin;
      const Crdbox box{{r.m_left - dx, r.m_bottom - dy}, {r.m_right + dx, r.m_top + dy}};
      vgi_fit_rect(g, box, kHighlightViewFlag, kHighlightAspect);
      skel_redraw_all(window);
    } else {
      vgi_set_scale_center(g, view_pixel_size(g), {(r.m_left + r.m_right) / 2, (r.m_bottom + r.m_top) / 2},
                           kHighlightViewFlag);
      skel_redraw_all(window);
    }
  } else {
    const Crdloc at{entry->m_detailX1, entry->m_detailY1};
    const Crdscale size =
        zoom ? Crdscale{kHighlightPointScale, kHighlightPointScale} : view_pixel_size(g);
    vgi_set_scale_center(g, size, at, kHighlightViewFlag);
    skel_redraw_all(window);
  }
  panel_sync_group_view(window, kHighlightSyncCode, 0, 0);
  audit_clear_highlights(entry);
  audit_install_highlight(entry, window);
}

int audit_highlight_count() { return int(highlight_state().marks.size()); }

void AuditTrailEntry::mHighlight(bool zoom) const { audit_highlight_entry(this, zoom); }

void AuditTrailEntry::mInstallHighlight() const { audit_install_highlight(this, window_showing(owner_of(this))); }

void AuditTrailEntry::mClearHighlights() const { audit_clear_highlights(this); }
