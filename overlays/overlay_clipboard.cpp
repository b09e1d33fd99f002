/*
 * Keeps one program-wide clipboard of overlay copies and adds clones of them, or of selected
 * overlays in place, to a group. Copying clones the selected direct children under no group, so
 * the clipboard owns them. Pasting clones or rescales those copies again, which leaves the
 * clipboard intact for the next paste. Selection moves to the new overlays, and copies, pastes and
 * duplicates are recorded on an item when one is found.
 */
#include "overlays/overlay_clipboard.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/text_overlay.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kRoundRefused = "Not possible to copy";
constexpr const char* kRoundRefusedDetail =
    "The pixel dimensions in the destination image are different in x and y \n"
    "and there are round overlays in the clipboard.";
constexpr const char* kSizeWarning = "Cannot guarantee perfect copy.";
constexpr const char* kSizeWarningDetail =
    "The pixel size in the source image is different than the pixel size in the destination image.\n"
    "You should review the position of the copied object(s) for accuracy.";

// The copies in the order they are pasted: the back of the source first,
// so that each pasted one, going to the front, ends where it was.
struct ClipboardState {
  std::vector<std::unique_ptr<COverlay>> copies;
  crd_system source;
};
ClipboardState g_clipboard;

bool is_group(const COverlay* overlay) { return dynamic_cast<const CCompositeOverlay*>(overlay) != nullptr; }

// Sizes are compared as rounded hundredths: 10.404 and 10.396 both become 1040 and count as
// square, while 10.404 and 10.406 become 1040 and 1041 and do not.
bool square_pixels(const crd_system& s) {
  return std::rint(double(s.size_x) * kSquarePixelPrecision) == std::rint(double(s.size_y) * kSquarePixelPrecision);
}

// The group's selected direct children, front first.
std::vector<COverlay*> selected_children(const CCompositeOverlay* group) {
  // The result is a snapshot, so duplicateSelectedOverlays can add clones to the same group while
  // walking it without shifting positions under the loop.
  std::vector<COverlay*> out;
  for (int i = 0; i < group->mDirectChildCount(); ++i)
    if (COverlay* child = group->mChildAt(i); child && child->mIsSelected()) out.push_back(child);
  return out;
}

// Writes nothing when the group belongs to no item's tree. A count of 3 with the copy detail reads
// "3 Overlays Copied".
void audit_count(const CCompositeOverlay* group, const char* entry, const char* detail, int count) {
  if (Wsitem* item = COverlayFindItem(group))
    item->mAuditEntry(entry, OVERLAY_AUDIT_CATEGORY, {std::to_string(count) + detail});
}

}  // namespace

void copySelectedOverlays(CCompositeOverlay* group, vgc* g) {
  // This test comes before the clear, so copying with nothing selected leaves the earlier copies
  // ready to paste.
  if (!group || COverlayCountSelected(group) == 0) return;
  g_clipboard.copies.clear();
  const std::vector<COverlay*> chosen = selected_children(group);
  // Walks backwards so that pasting restores the order: front-first A, B, C is stored as C, B, A,
  // and adding each at the front gives A, B, C again.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
    if (COverlay* copy = (*it)->mClone(nullptr)) g_clipboard.copies.emplace_back(copy);
  audit_count(group, kOverlaysCopiedEntry, kOverlaysCopiedDetail, overlay_clipboard_count());
  g_clipboard.source = g ? g->view.image : crd_system{};
}

int pasteOverlays(CCompositeOverlay* group, vgc* g) {
  if (!group || !g || g_clipboard.copies.empty()) return 0;
  const crd_system& target = g->view.image;
  // Refusal is settled before the selection or the group is touched. One round overlay is enough
  // to decide, since the target's pixels are the same for them all.
  for (auto it = g_clipboard.copies.rbegin(); it != g_clipboard.copies.rend(); ++it) {
    if (!COverlayHasRoundOverlay(it->get())) continue;
    if (!square_pixels(target)) {
      app_commands().mAlert(ALERT_ALERT, kRoundRefused, kRoundRefusedDetail, nullptr);
      return 0;
    }
    break;
  }
  COverlayDeselectAll(group, g, false);
  const crd_system& source = g_clipboard.source;
  // This comparison is exact, unlike square_pixels, so even a difference too small to survive
  // rounding rescales the copies and shows the warning.
  const bool rescale = source.size_x != target.size_x || source.size_y != target.size_y;
  if (rescale) app_commands().mAlert(ALERT_ALERT, kSizeWarning, kSizeWarningDetail, nullptr);
  for (const auto& copy : g_clipboard.copies) {
    COverlay* pasted = rescale ? copy->mCopyToImage(group, source, target) : copy->mClone(group);
    if (!pasted) continue;
    // A group does not hold a selection itself, so its members are selected instead.
    if (is_group(pasted))
      COverlaySelectAll(pasted, g);
    else
      pasted->mSelect(nullptr);
  }
  audit_count(group, kOverlaysPastedEntry, kOverlaysPastedDetail, overlay_clipboard_count());
  return overlay_clipboard_count();
}

void duplicateSelectedOverlays(CCompositeOverlay* group, Gvrwin* window) {
  if (!group || group->mDirectChildCount() == 0) return;
  vgc* g = window ? window->gc : nullptr;
  const SlotRecord* slot = window ? window->mGetSlot(SLOT_CURRENT) : nullptr;
  Wsitem* item = slot ? slot->item : nullptr;
  for (COverlay* original : selected_children(group)) {
    COverlay* copy = original->mClone(group);
    if (!copy) continue;
    // Without a current item the overlays are still duplicated, just not recorded. A volume's
    // record also names the label it was cloned from.
    if (item) {
      if (original->mKind() == OverlayKind::Volume)
        overlay_audit_services().mAuditOverlayLine(item, kOverlayDuplicatedEntry, OVERLAY_AUDIT_CATEGORY, copy,
                                                   kClonedFromPrefix + original->mGetLabel());
      else
        overlay_audit_services().mAuditOverlay(item, kOverlayDuplicatedEntry, OVERLAY_AUDIT_CATEGORY, copy);
    }
    if (is_group(original)) {
      COverlayDeselectAll(original, g, false);
      COverlaySelectAll(copy, g);
    } else {
      original->mDeselect();
      copy->mSelect(nullptr);
    }
  }
}

int overlay_clipboard_count() { return int(g_clipboard.copies.size()); }

void overlay_clipboard_reset() { g_clipboard = ClipboardState{}; }

CAutoRenameTemplatePC* CCompositeOverlay::mGetLabelTemplate() {
  // The first template among the direct children wins. A new one is constructed under this group,
  // so the group holds it and the next call finds it.
  for (int i = 0; i < mDirectChildCount(); ++i)
    if (auto* found = dynamic_cast<CAutoRenameTemplatePC*>(mChildAt(i))) return found;
  auto* made = new CAutoRenameTemplatePC(this, CImageRect());
  made->mSetPlainText(kLabelTemplateText, 0);
  return made;
}
