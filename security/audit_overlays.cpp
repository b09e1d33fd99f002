#include "security/audit_overlays.h"

#include <cstdint>
#include <string>
#include <vector>

#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/text_overlay.h"
#include "security/audit_details.h"
#include "security/audit_services_impl.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kAuditTextPrefix = "Text: ";
constexpr const char* kUnknownCommand = "Unknown command";

const CCompositeOverlay* as_group(const COverlay* overlay) { return dynamic_cast<const CCompositeOverlay*>(overlay); }

// The rows and columns of matrices are that kind's own and come with it.
class TreeAuditOverlays : public AuditOverlayServices {
 public:
  bool mShownArea(const COverlay* overlay, CRealRect* area) override {
    Wsitem* item = COverlayFindItem(overlay);
    Gvrwin* window = item ? ws_item_window(item) : nullptr;
    if (!window || !window->gc || !area) return false;
    *area = CRealRect(overlay->mGetBounds(), window->gc->view.image);
    return true;
  }
  AuditOverlayKind mKind(const COverlay* overlay) override {
    if (!overlay) return AuditOverlayKind::Other;
    const OverlayKind kind = overlay->mKind();
    if (overlay_kind_is_text(kind)) return AuditOverlayKind::Text;
    if (overlay_kind_is_line(kind)) return AuditOverlayKind::Line;
    if (overlay_kind_is_free_hand(kind)) return AuditOverlayKind::FreeHand;
    if (kind == OverlayKind::Matrix) return AuditOverlayKind::Matrix;
    if (kind == OverlayKind::Volume) return AuditOverlayKind::Volume;
    return AuditOverlayKind::Other;
  }
  std::string mText(const COverlay* overlay) override {
    const auto* text = dynamic_cast<const CTextOverlay*>(overlay);
    return text ? text->mGetText() : std::string();
  }
  std::string mLabel(const COverlay* overlay) override { return overlay ? overlay->mGetLabel() : std::string(); }
  int mChildCount(const COverlay* group) override {
    const CCompositeOverlay* g = as_group(group);
    return g ? g->mDirectChildCount() : 0;
  }
  const COverlay* mChildAt(const COverlay* group, int index) override {
    const CCompositeOverlay* g = as_group(group);
    return g ? g->mChildAt(index) : nullptr;
  }
};

// As the item's own entries: the trail the file has joins first.
void add_to_item(Wsitem* item, const char* description, int category, const AuditEntryDetails& details) {
  if (!item->mGetAuditTrail()) item->mLoadAuditTrail();
  WsAuditServicesImpl::mAddDetailedEntry(item->mGetAuditTrail(), description, category, details);
}

class TrailOverlayEntries : public OverlayAuditServices {
 public:
  void mAuditOverlay(Wsitem* item, const char* description, int category, const COverlay* overlay) override {
    if (!item) return;
    AuditEntryDetails details;
    details.mAddOverlay(overlay, true);
    add_to_item(item, description, category, details);
  }
  void mAuditOverlayLine(Wsitem* item, const char* description, int category, const COverlay* overlay,
                         const std::string& line) override {
    if (!item) return;
    AuditEntryDetails details;
    details.mAddOverlay(overlay, true);
    details.mAddLine(line);
    add_to_item(item, description, category, details);
  }
  void mAuditCommandText(Wsitem* item, int32_t code, int category, const CRealRect& area,
                         const std::string& text) override {
    if (!item) return;
    AuditEntryDetails details(area);
    if (!text.empty()) details.mAddText(kAuditTextPrefix + text);
    const char* menu = fun_menu_text(code);
    add_to_item(item, menu ? menu : kUnknownCommand, category, details);
  }
  void mAuditCommandVolume(Wsitem* item, int32_t code, int category, const CRealRect& area, const COverlay* volume,
                           bool label_line) override {
    if (!item) return;
    AuditEntryDetails details(area);
    if (label_line) details.mAddLine(volume ? volume->mGetLabel() : std::string());
    else details.mAddVolume(volume);
    const char* menu = fun_menu_text(code);
    add_to_item(item, menu ? menu : kUnknownCommand, category, details);
  }
  void mAuditVolumeRelabel(Wsitem* item, const COverlay* volume, const std::string& old_label,
                           const std::string& new_label) override {
    if (!item) return;
    AuditEntryDetails details;
    details.mSetArea(volume);
    details.mAddChange(kOverlayAuditLabelField, old_label, new_label);
    add_to_item(item, kOverlayAuditVolumeProperty, OVERLAY_AUDIT_CATEGORY, details);
  }
  void mAuditVolumeProperties(Wsitem* item, const COverlay* volume, const std::vector<std::string>& lines) override {
    if (!item) return;
    AuditEntryDetails details;
    details.mSetArea(volume);
    for (const std::string& line : lines) details.mAddLine(line);
    details.mAddVolume(volume);
    add_to_item(item, kOverlayAuditVolumeProperty, OVERLAY_AUDIT_CATEGORY, details);
  }
};

struct AuditOverlaysState {
  TreeAuditOverlays details;
  TrailOverlayEntries entries;
};
AuditOverlaysState g_audit_overlays;

}  // namespace

AuditOverlayServices& audit_tree_overlay_services() { return g_audit_overlays.details; }

OverlayAuditServices& audit_overlay_entries() { return g_audit_overlays.entries; }

void audit_install_overlay_services() {
  audit_set_overlay_services(&g_audit_overlays.details);
  overlay_set_audit_services(&g_audit_overlays.entries);
}
