#include "overlays/overlay_data_item.h"

#include <exception>

#include "foundation/exceptions.h"
#include "overlays/volumes/volume_report_manager.h"
#include "window/graphics/cursors.h"
#include "window/services/command_services.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"

namespace {

constexpr const char* kOverlayItemTag = "HA";
constexpr const char* kFindRootError = "Error in COverlayFindRoot.";
// Items made below their host, and copies.
constexpr uint32_t kOverlayCreateSubfile = WS_CREATE_SUBFILE;
constexpr uint32_t kOverlayCreateCopy = 3;
// Clone modes: a copy with an empty tree.
constexpr int kOverlayCloneEmpty = 1;

std::unique_ptr<CRootOverlay> empty_root(OverlayContainer* container) {
  return std::make_unique<CRootOverlay>(container);
}

// Copies of the root's overlays under another root, in the same order.
void copy_tree(const CRootOverlay& from, CRootOverlay* to) {
  for (int i = from.mDirectChildCount(); i-- > 0;)
    if (const COverlay* child = from.mChildAt(i)) child->mClone(to);
}

// The vgc of the window that shows the item the overlay belongs to.
vgc* overlay_shown_vgc(const COverlay* overlay) {
  Wsitem* item = COverlayFindItem(overlay);
  Gvrwin* window = item ? ws_item_window(item) : nullptr;
  return window ? window->gc : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// OverlayContainer

OverlayContainer::OverlayContainer(WsOverlayDataItem* owner, Wsitem* host)
    : m_owner(owner), m_host(host), m_root(empty_root(this)) {}

OverlayContainer::~OverlayContainer() {
  // The volumes leave a manager that is going too.
  if (m_manager) m_manager->mSetBeingDestroyed();
  m_root.reset();
}

CVolumeReportManager* OverlayContainer::mGetManager() {
  if (m_manager) return m_manager.get();
  Wsitem* host = m_host ? m_host : m_owner ? m_owner->mGetParent() : nullptr;
  if (!host) return nullptr;
  try {
    m_manager = std::make_unique<CVolumeReportManager>(host);
  } catch (const CTLException&) {
    // No pixels to measure yet.
  }
  return m_manager.get();
}

void OverlayContainer::mSetRoot(std::unique_ptr<CRootOverlay> root) {
  m_root = std::move(root);
  if (m_root) m_root->mSetContainer(this);
}

void OverlayContainer::mClear() {
  // A new manager for the new tree; the old one's lists are left alone as
  // its volumes go.
  if (m_manager) m_manager->mSetBeingDestroyed();
  m_root.reset();
  m_manager.reset();
  m_root = empty_root(this);
  m_modified = true;
}

void OverlayContainer::mNotifyChanged() {
  if (m_loading || !m_owner) return;
  const uint32_t flags = m_owner->mGetFlagWord();
  m_owner->mSetFlagWord(flags | WS_NO_UPD_DSP);
  // The mark passes to the claims, which may throw; the flag goes either way.
  struct Restore {
    WsOverlayDataItem* item;
    ~Restore() { item->mSetFlagWord(item->mGetFlagWord() & ~WS_NO_UPD_DSP); }
  } restore{m_owner};
  m_owner->mMarkChanged(true);
}

// ---------------------------------------------------------------------------
// WsOverlayDataItem

WsOverlayDataItem::WsOverlayDataItem(Wsitem* host)
    : WsDataItem(WS_KIND_OVERLAY, 0, host, kOverlayCreateSubfile),
      m_container(std::make_unique<OverlayContainer>(this, host)) {
  if (host) mAppendTo(host);
}

WsOverlayDataItem::WsOverlayDataItem(const WsOverlayDataItem* other, int version)
    : WsDataItem(other, version, kOverlayCreateCopy) {}

WsOverlayDataItem::~WsOverlayDataItem() {
  mBeginDestruction();
  m_container.reset();
}

void WsOverlayDataItem::mSetContainer(std::unique_ptr<OverlayContainer> container) {
  m_container = std::move(container);
  if (m_container) m_container->mSetOwner(this);
}

void WsOverlayDataItem::mDropContainer() { m_container.reset(); }

COverlay* WsOverlayDataItem::mGetOverlays() const { return m_container ? m_container->mGetRoot() : nullptr; }

void WsOverlayDataItem::mSetOverlays(COverlay* overlays) {
  auto* root = dynamic_cast<CRootOverlay*>(overlays);
  if (overlays && !root) throw CTLException(kOverlayItemTag);
  if (root && m_container && root == m_container->mGetRoot()) return;
  if (!m_container) m_container = std::make_unique<OverlayContainer>(this, mGetParent());
  m_container->mSetRoot(std::unique_ptr<CRootOverlay>(root));
}

void WsOverlayDataItem::mResetStatistics() {
  if (m_container) m_container->mClear();
}

// The volumes' statistics go out of date with the pixels; the shapes keep
// nothing of them.
void WsOverlayDataItem::mImageChanged() {}

void WsOverlayDataItem::mClearData() {
  if (m_container) m_container->mClear();
}

Wsitem* WsOverlayDataItem::mClone(int mode, int version) {
  std::unique_ptr<WsOverlayDataItem> clone(new WsOverlayDataItem(this, version));
  clone->m_container = std::make_unique<OverlayContainer>(clone.get(), nullptr);
  if (mode != kOverlayCloneEmpty && m_container && m_container->mGetRoot())
    copy_tree(*m_container->mGetRoot(), clone->m_container->mGetRoot());
  return clone.release();
}

bool WsOverlayDataItem::mHasChanges(uint32_t mask) const {
  if (mIsHiddenImage()) return false;
  const CRootOverlay* root = m_container ? m_container->mGetRoot() : nullptr;
  if ((m_container && m_container->mIsModified()) || (root && root->mIsModified())) {
    // The marks are the tree's; the item's bits follow them here.
    const_cast<WsOverlayDataItem*>(this)->m_flags |= WS_MOD_DATA | WS_SUB_MOD;
  }
  return Wsitem::mHasChanges(mask);
}

void WsOverlayDataItem::mMarkChanged(bool pass_up) {
  if (m_container) m_container->mSetModified(true);
  m_flags |= WS_MOD_HDR;
  Wsitem::mMarkChanged(pass_up);
}

void WsOverlayDataItem::mWriteData(SFB_Handle*, int32_t, int32_t) { throw CTLException(kOverlayItemTag); }

void WsOverlayDataItem::mReadData(SFB_Handle*, int32_t, int32_t) { throw CTLException(kOverlayItemTag); }

// ---------------------------------------------------------------------------
// Finding trees

CRootOverlay* COverlayFindRoot(Wsitem* item) {
  try {
    if (!dynamic_cast<WsFileItem*>(item)) return nullptr;
    Wsitem* found = item->mFindDescendant(WS_KIND_OVERLAY, 0);
    WsOverlayDataItem* data = dynamic_cast<WsOverlayDataItem*>(found);
    // An overlay item this subsystem did not make holds no tree of ours.
    if (found && !data) return nullptr;
    if (!data) data = new WsOverlayDataItem(item);
    OverlayContainer* container = data->mGetContainer();
    if (!container) {
      data->mSetContainer(std::make_unique<OverlayContainer>(data, item));
      container = data->mGetContainer();
    }
    if (!container->mGetRoot()) container->mSetRoot(empty_root(container));
    return container->mGetRoot();
  } catch (const CTLException&) {
  } catch (const std::exception&) {
  }
  app_commands().mAlert(ALERT_ERROR, kFindRootError, nullptr, nullptr);
  return nullptr;
}

CRootOverlay* overlay_window_root(Gvrwin* window) {
  SlotRecord* slot = window ? window->mGetSlot(SLOT_CURRENT) : nullptr;
  return slot && slot->item ? COverlayFindRoot(slot->item) : nullptr;
}

CRootOverlay* COverlayGetRoot(const COverlay* overlay) {
  if (!overlay) return nullptr;
  const COverlay* top = overlay;
  while (top->mGetParent()) top = top->mGetParent();
  return dynamic_cast<CRootOverlay*>(const_cast<COverlay*>(top));
}

Wsitem* COverlayFindItem(const COverlay* overlay) {
  const CRootOverlay* root = COverlayGetRoot(overlay);
  const OverlayContainer* container = root ? root->mGetContainer() : nullptr;
  const WsOverlayDataItem* data = container ? container->mGetOwner() : nullptr;
  return data ? data->mGetParent() : nullptr;
}

COverlay* COverlayFindMatrix(const COverlay* overlay) {
  for (const COverlay* o = overlay; o; o = o->mGetParent())
    if (o->mKind() == OverlayKind::Matrix) return const_cast<COverlay*>(o);
  return nullptr;
}

COverlay* overlay_hover_at(Gvrwin* window, vgc* g, CCompositeOverlay* root, const CWindowPoint& point) {
  COverlay* previous = overlay_hovered();
  COverlay* hit = root ? root->mHitTest(g, point) : nullptr;
  if (hit && hit->mGetSelectionProxy()) hit = hit->mGetSelectionProxy();
  // The overlay hovering ends at: the end of the hit's proxy chain.
  COverlay* target = hit;
  for (int depth = 0; target && target->mGetSelectionProxy() && depth < kOverlayProxyChainLimit; ++depth)
    target = target->mGetSelectionProxy();
  if (hit) hit->mHoverOn(window, g, point);
  else if (window && window->win) gfx_set_window_cursor(window->win, SK_NormCursor);
  if (previous && previous != target) {
    // The previous one may belong to another image's window.
    previous->mHoverOff(COverlayGetRoot(previous) == root ? g : overlay_shown_vgc(previous));
  }
  return overlay_hovered();
}
