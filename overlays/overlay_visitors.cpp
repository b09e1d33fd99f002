#include "overlays/overlay_visitors.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kAuditMoved = "Overlay Moved";
constexpr const char* kAuditDeleted = "Overlay Deleted";

struct OverlayAuditState {
  OverlayAuditServices defaults;
  OverlayAuditServices* current = nullptr;
};
OverlayAuditState g_overlay_audit;

bool is_group(const COverlay* overlay) { return dynamic_cast<const CCompositeOverlay*>(overlay) != nullptr; }

CImageRect unite(const CImageRect& a, const CImageRect& b) {
  return CImageRect(std::max(a.m_top, b.m_top), std::min(a.m_left, b.m_left), std::max(a.m_right, b.m_right),
                    std::min(a.m_bottom, b.m_bottom));
}

// A modifying traversal from the start overlay; whether the start, a group,
// deleted itself.
bool run_modify(COverlay* start, CForEachOverlay& visitor) {
  if (!start) return false;
  // Asked first: a group that deleted itself cannot be asked afterwards.
  const bool group = is_group(start);
  start->mForEachModify(visitor);
  return group && visitor.m_groupDeleted;
}

}  // namespace

void OverlayAuditServices::mAuditOverlay(Wsitem* item, const char* description, int category, const COverlay*) {
  if (item) item->mAuditEntry(description, category, {});
}

void OverlayAuditServices::mAuditOverlayLine(Wsitem* item, const char* description, int category, const COverlay*,
                                             const std::string& line) {
  if (item) item->mAuditEntry(description, category, {line});
}

void OverlayAuditServices::mAuditCommandText(Wsitem* item, int32_t code, int category, const CRealRect&,
                                             const std::string&) {
  if (item) item->mAuditCommand(code, category, {});
}

void OverlayAuditServices::mAuditCommandVolume(Wsitem* item, int32_t code, int category, const CRealRect&,
                                               const COverlay*, bool) {
  if (item) item->mAuditCommand(code, category, {});
}

void OverlayAuditServices::mAuditVolumeRelabel(Wsitem* item, const COverlay*, const std::string& old_label,
                                               const std::string& new_label) {
  if (item)
    item->mAuditEntry(kOverlayAuditVolumeProperty, OVERLAY_AUDIT_CATEGORY,
                      {overlay_audit_change_line(kOverlayAuditLabelField, old_label, new_label)});
}

void OverlayAuditServices::mAuditVolumeProperties(Wsitem* item, const COverlay* volume,
                                                  const std::vector<std::string>& lines) {
  if (!item) return;
  std::vector<std::string> details = lines;
  details.push_back(kOverlayAuditVolumeLabel + (volume ? volume->mGetLabel() : std::string()));
  item->mAuditEntry(kOverlayAuditVolumeProperty, OVERLAY_AUDIT_CATEGORY, details);
}

std::string overlay_audit_change_line(const std::string& field, const std::string& old_value,
                                      const std::string& new_value) {
  return field + " changed from '" + old_value + "' to '" + new_value + "'";
}

OverlayAuditServices& overlay_audit_services() {
  return g_overlay_audit.current ? *g_overlay_audit.current : g_overlay_audit.defaults;
}

void overlay_set_audit_services(OverlayAuditServices* services) { g_overlay_audit.current = services; }

// ---------------------------------------------------------------------------
// The visitors

void CCountSelected::mVisit(COverlay* overlay) {
  if (overlay->mIsSelected()) ++m_count;
}

void CCountSelectedVolumes::mVisit(COverlay* overlay) {
  if (overlay->mKind() == OverlayKind::Volume && overlay->mIsSelected()) ++m_count;
}

void CCountSelectedMatrix::mVisit(COverlay* overlay) {
  if (overlay->mKind() == OverlayKind::Matrix && overlay->mIsSelected()) ++m_count;
}

void CFindSelected::mVisitModify(COverlay* overlay) {
  if (!overlay->mIsSelected()) return;
  m_found = overlay;
  m_stop = true;
}

void CFindRoundOverlay::mVisitModify(COverlay* overlay) {
  if (overlay->mKind() != OverlayKind::Round) return;
  m_found = true;
  m_stop = true;
}

void CBoundingBox::mVisitModify(COverlay* overlay) {
  if (!overlay->mIsSelected()) return;
  const CImageRect& box = overlay->mGetBounds();
  m_box = m_first ? box : unite(m_box, box);
  m_first = false;
}

CSelectOverlays::CSelectOverlays(vgc* g, const CWindowRect* rect)
    : m_vgc(g), m_rect(rect ? *rect : CWindowRect()), m_useRect(rect != nullptr) {}

void CSelectOverlays::mVisitModify(COverlay* overlay) {
  if (m_useRect && !overlay->mInsideWindowRect(m_vgc, m_rect)) return;
  overlay->mSelect(m_vgc);
}

void CDeselect::mVisitModify(COverlay* overlay) { overlay->mDeselect(); }

void CResetDirty::mVisitModify(COverlay* overlay) { overlay->mSetModified(false); }

void CTranslateSelected::mVisitModify(COverlay* overlay) {
  // A selected group (a matrix) follows its selected members.
  if (!overlay->mIsSelected() || is_group(overlay)) return;
  overlay->mTranslate(m_offset.m_x, m_offset.m_y);
  // Moves inside a matrix are recorded once for the whole matrix.
  Wsitem* item = COverlayFindItem(overlay);
  if (item && !COverlayFindMatrix(overlay))
    overlay_audit_services().mAuditOverlay(item, kAuditMoved, OVERLAY_AUDIT_CATEGORY, overlay);
}

void CAlignSelected::mVisitModify(COverlay* overlay) {
  if (!m_vgc || !overlay->mIsSelected() || is_group(overlay) || COverlayFindMatrix(overlay)) return;
  const CWindowRect box = CWindowRect(overlay->mGetBounds(), m_vgc->view).mNormalized();
  const int32_t cx = box.m_left + (box.m_right - box.m_left) / 2, cy = box.m_bottom + (box.m_top - box.m_bottom) / 2;
  if (m_first) {
    m_first = false;
    m_reference = box;
    m_centerX = cx;
    m_centerY = cy;
    return;
  }
  CWindowDistance d;
  switch (m_kind) {
    case OVERLAY_ALIGN_LEFT: d.m_x = m_reference.m_left - box.m_left; break;
    case OVERLAY_ALIGN_TOP: d.m_y = m_reference.m_top - box.m_top; break;
    case OVERLAY_ALIGN_RIGHT: d.m_x = m_reference.m_right - box.m_right; break;
    case OVERLAY_ALIGN_BOTTOM: d.m_y = m_reference.m_bottom - box.m_bottom; break;
    case OVERLAY_ALIGN_HORIZONTAL_CENTER: d.m_x = m_centerX - cx; break;
    case OVERLAY_ALIGN_VERTICAL_CENTER: d.m_y = m_centerY - cy; break;
    default: dbg_printf_logging("Unexpected case in switch: CAlignSelected::operator()\n"); return;
  }
  overlay->mTranslatePixels(m_vgc, d);
}

bool CDeleteSelected::mTakes(const COverlay* overlay) const { return overlay->mIsSelected(); }

bool CDeleteCancelled::mTakes(const COverlay* overlay) const { return overlay->mIsCancelled(); }

void CDeleteSelected::mVisitModify(COverlay* overlay) {
  if (!mTakes(overlay)) return;
  Wsitem* item = COverlayFindItem(overlay);
  if (auto* group = dynamic_cast<CCompositeOverlay*>(overlay)) {
    group->mDeleteOrMark();
    return;
  }
  if (item) overlay_audit_services().mAuditOverlay(item, kAuditDeleted, OVERLAY_AUDIT_CATEGORY, overlay);
  delete overlay;
}

void CShowVolumeLabels::mVisitModify(COverlay* overlay) {
  if (overlay->mKind() != OverlayKind::Volume) return;
  if (auto* volume = dynamic_cast<CCompositeOverlay*>(overlay)) volume->mShowLabel(m_show, m_vgc);
}

void CShowVolumeMasks::mVisitModify(COverlay*) {}

void CResizeAllWells::mVisitModify(COverlay* overlay) {
  if (m_reference && overlay != m_reference) overlay->mMatchShape(*m_reference);
}

void CUngroupAllSelectedMatrix::mVisitModify(COverlay* overlay) {
  if (overlay->mKind() != OverlayKind::Matrix || !overlay->mIsSelected()) return;
  if (auto* matrix = dynamic_cast<CCompositeOverlay*>(overlay)) matrix->mUngroup();
}

// ---------------------------------------------------------------------------
// The entry functions

int COverlayCountSelected(COverlay* overlay) {
  CCountSelected v;
  if (overlay) overlay->mForEach(v);
  return v.m_count;
}

int COverlayCountSelectedVolumes(COverlay* overlay) {
  CCountSelectedVolumes v;
  if (overlay) overlay->mForEach(v);
  return v.m_count;
}

int COverlayCountSelectedMatrices(COverlay* overlay) {
  CCountSelectedMatrix v;
  if (overlay) overlay->mForEach(v);
  return v.m_count;
}

COverlay* COverlayFindSelected(COverlay* overlay) {
  CFindSelected v;
  run_modify(overlay, v);
  return v.m_found;
}

bool COverlayHasRoundOverlay(COverlay* overlay) {
  CFindRoundOverlay v;
  run_modify(overlay, v);
  return v.m_found;
}

OverlaySelectedBounds COverlaySelectedBounds(COverlay* group) {
  CBoundingBox v;
  run_modify(group, v);
  OverlaySelectedBounds out;
  if (v.m_first) return out;
  out.valid = true;
  out.box = v.m_box;
  return out;
}

bool COverlaySelectAll(COverlay* overlay, vgc* g) {
  CSelectOverlays v(g, nullptr);
  return run_modify(overlay, v);
}

void COverlaySelectInRect(COverlay* group, vgc* g, const CWindowRect& rect) {
  if (!g) return;
  CSelectOverlays v(g, &rect);
  run_modify(group, v);
}

void COverlayDeselectAll(COverlay* group, vgc* g, bool redraw) {
  if (!g || !group) return;
  CWindowRect area;
  if (redraw) {
    const OverlaySelectedBounds selected = COverlaySelectedBounds(group);
    if (!selected.valid) return;
    area = CWindowRect(selected.box, g->view).mNormalized();
    area.mExpandToPixelEdges(g->view);
    area = area.mNormalized();
    // The handles reach as far as a selected overlay's window rectangle.
    area.m_left -= kOverlaySelectedMargin;
    area.m_bottom -= kOverlaySelectedMargin;
    area.m_right += kOverlaySelectedMargin;
    area.m_top += kOverlaySelectedMargin;
  }
  CDeselect v(g);
  if (run_modify(group, v)) return;
  if (redraw) vgi_invalidate_rect_no_erase(g, area);
}

bool COverlayResetModified(COverlay* group) {
  CResetDirty v;
  return run_modify(group, v);
}

void COverlayTranslateSelected(COverlay* group, const CImageDistance& offset) {
  if (offset.m_x == 0 && offset.m_y == 0) return;
  CTranslateSelected v(offset);
  run_modify(group, v);
}

bool COverlayAlignSelected(COverlay* group, vgc* g, int32_t kind) {
  CAlignSelected v(g, kind);
  return run_modify(group, v);
}

bool COverlayDeleteSelected(COverlay* overlay) {
  CDeleteSelected v;
  return run_modify(overlay, v);
}

bool COverlayDeleteCancelled(COverlay* overlay) {
  CDeleteCancelled v;
  return run_modify(overlay, v);
}

bool COverlayShowVolumeLabels(COverlay* overlay, vgc* g) {
  CShowVolumeLabels v(true, g);
  return run_modify(overlay, v);
}

bool COverlayHideVolumeMasks(COverlay* overlay, vgc* g) {
  CShowVolumeMasks v(false, g);
  return run_modify(overlay, v);
}

bool COverlayShowVolumeMasks(COverlay* overlay, vgc* g) {
  CShowVolumeMasks v(true, g);
  return run_modify(overlay, v);
}

COverlay* COverlayHitTest(COverlay* group, vgc* g, const CWindowPoint& point) {
  return group ? group->mHitTest(g, point) : nullptr;
}
