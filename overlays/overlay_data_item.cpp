/*
 * Ties an image's overlay tree to the workset: it creates, loads, saves and clones the tree and
 * finds it from an item or an overlay. WsOverlayDataItem sits below the image's item and owns an
 * OverlayContainer, which owns the root and a report manager made on demand for the volumes.
 * Loading rebuilds the tree from records and then clears the change marks; saving writes records
 * made from the tree. When a load could not reproduce the file fully, the item keeps the raw
 * blocks and writes those back until something changes. Wherever a tree is torn down with its
 * manager, the manager is told first and destroyed last.
 */
#include "overlays/overlay_data_item.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "numerics/standard_curve.h"
#include "overlays/overlay_file.h"
#include "overlays/overlay_visitors.h"
#include "overlays/overlay_window_handlers.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report_manager.h"
#include "window/graphics/cursors.h"
#include "window/services/command_services.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_item.h"

namespace {

constexpr const char* kOverlayItemTag = "HA";
constexpr const char* kFindRootError = "Error in COverlayFindRoot.";
// Items made below their host, and copies.
constexpr uint32_t kOverlayCreateSubfile = WS_CREATE_SUBFILE;
constexpr uint32_t kOverlayCreateCopy = 3;
// Clone modes: a copy with an empty tree.
constexpr int kOverlayCloneEmpty = 1;
// Workset codes of failed loads and copies.
constexpr int kOverlayLoadFailed = 0;
constexpr int kOverlayOldFormat = 16;
constexpr int kOverlayCopyFailed = 64;
constexpr const char* kOverlayLoadPrefix = "Unable to load ";
constexpr const char* kOverlayOldFormatLine = "Old format file no longer supported.\n";
constexpr const char* kOverlayNoSaveArrayLine = "Read save array failed.\n";
constexpr const char* kOverlayCopyFailedText = "Unable to copy overlays";

std::unique_ptr<CRootOverlay> empty_root(OverlayContainer* container) {
  return std::make_unique<CRootOverlay>(container);
}

// The visit reaches children before their group. That order matters because a group's mark clears
// only once no child is still modified.
void reset_dirty(CRootOverlay* root) {
  if (!root) return;
  CResetDirty reset;
  root->mForEachModify(reset);
}

// The bytes of one block of the file; false when it cannot be read.
bool read_whole_block(SFB_Handle* file, int32_t kind, std::vector<uint8_t>* bytes) {
  const int index = file->mFindBlock(kind, 0);
  if (index < 0) return false;
  // The buffer is sized from the file's block table before the read, so after a failure it holds
  // bytes that mean nothing; use it only when the answer is true.
  bytes->assign(file->m_table[std::size_t(index)].length, 0);
  try {
    file->mReadRawBlock(kind, 0, bytes->data(), bytes->size());
  } catch (const CTLException&) {
    return false;
  }
  return true;
}

// The vgc of the window that shows the item the overlay belongs to.
vgc* overlay_shown_vgc(const COverlay* overlay) {
  // Null when the overlay is in no item's tree or the item has no window.
  Wsitem* item = COverlayFindItem(overlay);
  Gvrwin* window = item ? ws_item_window(item) : nullptr;
  return window ? window->gc : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// OverlayContainer

OverlayContainer::OverlayContainer(WsOverlayDataItem* owner, Wsitem* host)
    : m_owner(owner), m_host(host), m_root(empty_root(this)), m_regressionType(CStandard::eLinear) {}

OverlayContainer::~OverlayContainer() {
  // The volumes leave a manager that is going too.
  if (m_manager) m_manager->mSetBeingDestroyed();
  // The tree goes here explicitly, while the manager still exists for the volumes that refer to
  // it.
  m_root.reset();
}

CVolumeReportManager* OverlayContainer::mGetManager() {
  if (m_manager) return m_manager.get();
  // The host given at construction comes first, then the owner's parent. A fresh clone has
  // neither, so it gets no manager until it is attached and this is asked again.
  Wsitem* host = m_host ? m_host : m_owner ? m_owner->mGetParent() : nullptr;
  if (!host) return nullptr;
  try {
    m_manager = std::make_unique<CVolumeReportManager>(host);
  } catch (const CTLException&) {
    // No pixels to measure yet.
    return nullptr;
  }
  // The container holds the regression type until a manager exists, for instance the one read from
  // a file, and hands it over here.
  m_manager->mSetRegressionType(m_regressionType, false);
  // Volumes already in the tree were built without a manager and join it now.
  volume_attach_tree(m_root.get(), m_manager.get());
  return m_manager.get();
}

uint32_t OverlayContainer::mRegressionType() const {
  // Once there is a manager its type is the current one; the container's own field may be older.
  return uint32_t(m_manager ? m_manager->mRegressionType() : m_regressionType);
}

void OverlayContainer::mSetRoot(std::unique_ptr<CRootOverlay> root) {
  // The assignment destroys the previous tree. The new root then needs its pointer back to this
  // container, which COverlayFindItem follows to reach the image.
  m_root = std::move(root);
  if (m_root) m_root->mSetContainer(this);
}

void OverlayContainer::mClear() {
  // A new manager for the new tree; the old one's lists are left alone as
  // its volumes go.
  if (m_manager) m_manager->mSetBeingDestroyed();
  // The root must go before the manager, since its volumes may still refer to it.
  m_root.reset();
  m_manager.reset();
  m_regressionType = CStandard::eLinear;
  m_root = empty_root(this);
  // Emptying the tree counts as a change, which mHasChanges later turns into the item's flags.
  m_modified = true;
}

bool OverlayContainer::mLoad(const OverlayRecordStore& records) {
  // Clears the loading flag on every way out, exceptions included. While it is set, mNotifyChanged
  // does nothing, so rebuilding the tree does not mark the image as changed.
  struct Loading {
    OverlayContainer* container;
    ~Loading() { container->m_loading = false; }
  } loading{this};
  m_loading = true;
  // A new manager for the new tree, which the volumes read join.
  if (m_manager) m_manager->mSetBeingDestroyed();
  m_root.reset();
  m_manager.reset();
  // Must be set before mGetManager below, which passes this type to the manager it makes. Records
  // without a header count as linear.
  m_regressionType = records.header ? int32_t(records.header->regressionType) : int32_t(CStandard::eLinear);
  m_root = empty_root(this);
  // May be null, when there is no host or no pixels to measure; the tree is rebuilt all the same.
  CVolumeReportManager* manager = mGetManager();
  if (manager) manager->mSetBatch(true);
  const bool as_written = overlay_rebuild_tree(m_root.get(), records);
  if (manager) {
    manager->mEndBatch();
    reset_dirty(m_root.get());
    manager->mUpdateLabelTexts(m_root.get());
  }
  // Covers a load without a manager, and any marks left by the label update above.
  reset_dirty(m_root.get());
  m_modified = false;
  if (m_owner) m_owner->mSetFlagWord(m_owner->mGetFlagWord() & ~WS_MODIFICATION_BITS);
  // False tells mReadData that the tree is plainer than the file, so the file's blocks have to be
  // kept.
  return as_written;
}

void OverlayContainer::mNotifyChanged() {
  if (m_loading || !m_owner) return;
  const uint32_t flags = m_owner->mGetFlagWord();
  m_owner->mSetFlagWord(flags | WS_NO_UPD_DSP);
  // The mark passes to the claims, which may throw; the flag goes either way.
  struct Restore {
    WsOverlayDataItem* item;
    // Clears the one bit in the word as it now stands. Writing the earlier flags back would lose
    // the bits mMarkChanged has just set.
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

// Leaves the container null; mClone gives the copy its own.
WsOverlayDataItem::WsOverlayDataItem(const WsOverlayDataItem* other, int version)
    : WsDataItem(other, version, kOverlayCreateCopy) {}

WsOverlayDataItem::~WsOverlayDataItem() {
  mBeginDestruction();
  // Dropped in the body, while the item's other members still exist for anything that reaches back
  // through the container's owner pointer.
  m_container.reset();
}

void WsOverlayDataItem::mSetContainer(std::unique_ptr<OverlayContainer> container) {
  m_container = std::move(container);
  if (m_container) m_container->mSetOwner(this);
}

void WsOverlayDataItem::mDropContainer() { m_container.reset(); }

COverlay* WsOverlayDataItem::mGetOverlays() const { return m_container ? m_container->mGetRoot() : nullptr; }

// Takes ownership of the root. Any other kind of overlay throws before ownership passes, so it
// stays with the caller. Null leaves the container without a root, and COverlayFindRoot makes an
// empty one when next asked.
void WsOverlayDataItem::mSetOverlays(COverlay* overlays) {
  auto* root = dynamic_cast<CRootOverlay*>(overlays);
  if (overlays && !root) throw CTLException(kOverlayItemTag);
  // Handing in the root already held must stop here: resetting the owning pointer to the same
  // object would delete the tree and keep a dangling pointer.
  if (root && m_container && root == m_container->mGetRoot()) return;
  if (!m_container) m_container = std::make_unique<OverlayContainer>(this, mGetParent());
  m_container->mSetRoot(std::unique_ptr<CRootOverlay>(root));
}

// Reaches further than statistics: the whole tree and the kept file blocks go, as in mClearData.
void WsOverlayDataItem::mResetStatistics() {
  m_stored = StoredBlocks{};
  if (m_container) m_container->mClear();
}

// The volumes' statistics go out of date with the pixels; the shapes keep
// nothing of them.
void WsOverlayDataItem::mInstallContextMenus(Gvrwin* window) { COverlayWindowOpened(window); }

void WsOverlayDataItem::mImageChanged() {
  if (CVolumeReportManager* manager = m_container ? m_container->mFindManager() : nullptr) manager->mInvalidate(true);
}

void WsOverlayDataItem::mClearData() {
  m_stored = StoredBlocks{};
  if (m_container) m_container->mClear();
}

// A copy's tree is its own from the start, rebuilt from the records of this
// one's (nothing in the workset asks a copy to take its own later). The
// copy has no host yet: its volumes join the manager made once it has.
Wsitem* WsOverlayDataItem::mClone(int mode, int version) {
  std::unique_ptr<WsOverlayDataItem> clone(new WsOverlayDataItem(this, version));
  // Names the clone as owner but gives no host, so the load below runs without a report manager.
  clone->m_container = std::make_unique<OverlayContainer>(clone.get(), nullptr);
  // An empty-mode copy, or one of an item without a tree, ends here with an empty root.
  if (mode == kOverlayCloneEmpty || !m_container || !m_container->mGetRoot()) return clone.release();
  try {
    // The tree is copied by way of the save records in memory, so a clone gets what a save and a
    // reload would give.
    auto records = overlay_records_of(*m_container->mGetRoot(), m_container->mRegressionType());
    clone->m_container->mLoad(*records);
  } catch (const std::exception&) {
    // Whatever failed, the caller sees one workset error with code 64. The unfinished clone is
    // deleted by its unique_ptr.
    throw CTLWorksetException(kOverlayCopyFailedText, kOverlayCopyFailed);
  } catch (const CTLException&) {
    throw CTLWorksetException(kOverlayCopyFailedText, kOverlayCopyFailed);
  }
  // The kept blocks go along, so an unchanged copy also saves what its tree could not represent.
  clone->m_stored = m_stored;
  return clone.release();
}

bool WsOverlayDataItem::mHasChanges(uint32_t mask) const {
  if (mIsHiddenImage()) return false;
  const CRootOverlay* root = m_container ? m_container->mGetRoot() : nullptr;
  // Overlays and the container carry marks of their own that may not have reached the item's
  // flags. They are merged here, before the base class tests the flags against the mask.
  if ((m_container && m_container->mIsModified()) || (root && root->mIsModified())) {
    // The marks are the tree's; the item's bits follow them here.
    const_cast<WsOverlayDataItem*>(this)->m_flags |= WS_MOD_DATA | WS_SUB_MOD;
  }
  return Wsitem::mHasChanges(mask);
}

void WsOverlayDataItem::mMarkChanged(bool pass_up) {
  // An overlay changed: the tree is what the file gets from now on.
  m_stored = StoredBlocks{};
  if (m_container) m_container->mSetModified(true);
  m_flags |= WS_MOD_HDR;
  // Runs last because passing the mark up may throw; by then the item's own marks are set and the
  // outdated blocks are gone.
  Wsitem::mMarkChanged(pass_up);
}

void WsOverlayDataItem::mWriteData(SFB_Handle* file, int32_t record_a, int32_t record_b) {
  if (!file || !m_container || !m_container->mGetRoot() || (m_flags & WS_DATA_FMT)) throw CTLException(kOverlayItemTag);
  // Held blocks are written byte for byte, so overlay kinds that were rebuilt in a plainer form
  // are not lost by saving an unchanged image.
  if (m_stored.held) {
    file->mWriteRawBlock(record_a, 0, m_stored.dictionary.data(), uint32_t(m_stored.dictionary.size()), SFB_RESERVE_DISCARD);
    file->mWriteRawBlock(record_b, 0, m_stored.records.data(), uint32_t(m_stored.records.size()), SFB_RESERVE_DISCARD);
    return;
  }
  auto records = overlay_records_of(*m_container->mGetRoot(), m_container->mRegressionType());
  overlay_write_records(file, record_a, record_b, *records->header);
}

void WsOverlayDataItem::mReadData(SFB_Handle* file, int32_t record_a, int32_t record_b) {
  Wsitem* host = mGetParent();
  if (!file || !dynamic_cast<WsFileItem*>(host)) throw CTLException(kOverlayItemTag);
  // The old tree goes before anything is read, so a failed read leaves the item with no container
  // at all. overlay_load_item puts an empty one in its place.
  m_container.reset();
  m_stored = StoredBlocks{};
  std::string message = std::string(kOverlayLoadPrefix) + host->mDisplayName() + "\n";
  if (!(host->mGetFlagWord() & WS_USES_SFB))
    throw CTLWorksetException((message + kOverlayOldFormatLine).c_str(), kOverlayOldFormat);
  try {
    auto records = overlay_read_records(file, record_a, record_b);
    if (!records) throw CTLWorksetException((message + kOverlayNoSaveArrayLine).c_str(), kOverlayLoadFailed);
    // Loaded into a local container, which becomes the item's only when the whole load has
    // succeeded.
    auto container = std::make_unique<OverlayContainer>(this, host);
    // Kinds that come back plainer than they were written keep the file's
    // blocks until an overlay changes.
    const bool as_written = container->mLoad(*records);
    m_container = std::move(container);
    if (!as_written) mKeepStoredBlocks(file, record_a, record_b);
  } catch (const CTLWorksetException&) {
    // These errors already carry the "Unable to load" text and their code, so they pass on
    // unchanged; the handlers below add both to other failures.
    m_container.reset();
    throw;
  } catch (const CTLException& e) {
    m_container.reset();
    throw CTLWorksetException((message + e.text() + "\n").c_str(), kOverlayLoadFailed);
  } catch (const std::bad_alloc&) {
    m_container.reset();
    throw CTLWorksetException((message + "Insufficient memory.\n").c_str(), kOverlayLoadFailed);
  }
  m_flags &= ~WS_MODIFICATION_BITS;
}

void WsOverlayDataItem::mAfterHostSaved() {
  if (m_container) {
    // The marks in the tree and the container must be cleared along with the flags, or the next
    // mHasChanges would set the flags again. Kept blocks stay, since the unchanged tree still
    // needs them for another save.
    reset_dirty(m_container->mGetRoot());
    m_container->mSetModified(false);
  }
  m_flags &= ~WS_SAVE_CLEARS;
}

void WsOverlayDataItem::mKeepStoredBlocks(SFB_Handle* file, int32_t record_a, int32_t record_b) {
  m_stored = StoredBlocks{};
  if (!file) return;
  // Both blocks are gathered in a local first. If either cannot be read, nothing is held and a
  // later save writes the tree instead.
  StoredBlocks kept;
  if (!read_whole_block(file, record_a, &kept.dictionary) || !read_whole_block(file, record_b, &kept.records)) return;
  kept.held = true;
  m_stored = std::move(kept);
}

// ---------------------------------------------------------------------------
// The host kinds' entries

void overlay_create_item(WsFileItem* host, int16_t) {
  if (host) new WsOverlayDataItem(host);
}

void overlay_load_item(WsFileItem* host, int16_t, SFB_Handle* file, int32_t record_a, int32_t record_b) {
  if (!host) return;
  // The constructor appends the item to the host, which mReadData relies on when it asks for its
  // parent.
  auto* item = new WsOverlayDataItem(host);
  try {
    item->mReadData(file, record_a, record_b);
    return;
  } catch (const CTLException& e) {
    // The image opens all the same, with an empty tree; the file's blocks
    // stay as they are until the user changes an overlay.
    const std::string alert = std::string(e.text()) + "File: " + host->mGetFullPath();
    app_commands().mAlert(ALERT_ERROR, alert.c_str(), nullptr, nullptr);
  }
  item->mSetContainer(std::make_unique<OverlayContainer>(item, host));
  // Saving without touching an overlay then writes the unreadable file's blocks back as they were,
  // not the empty tree put in above.
  item->mKeepStoredBlocks(file, record_a, record_b);
  item->mSetFlagWord(item->mGetFlagWord() & ~WS_MODIFICATION_BITS);
}

void overlay_register_data_items() {
  // Mind the order of the two handlers: the scan registration takes load before create, the other
  // two take create before load.
  scn_register_subdocument(WS_KIND_OVERLAY, 0, OVERLAY_BLOCKS_SCAN_DICTIONARY, OVERLAY_BLOCKS_SCAN_RECORDS, true,
                           &overlay_load_item, &overlay_create_item);
  gim_register_subdocument(WS_KIND_OVERLAY, 0, OVERLAY_BLOCKS_FILTERED_DICTIONARY, OVERLAY_BLOCKS_FILTERED_RECORDS,
                           true, &overlay_create_item, &overlay_load_item);
  gsp_register_subdocument(WS_KIND_OVERLAY, 0, OVERLAY_BLOCKS_GAUSSIAN_DICTIONARY, OVERLAY_BLOCKS_GAUSSIAN_RECORDS,
                           true, &overlay_create_item, &overlay_load_item);
}

// ---------------------------------------------------------------------------
// Finding trees

CRootOverlay* COverlayFindRoot(Wsitem* item) {
  // Finding also creates: a file item without an overlay item, container or root gets the missing
  // ones here. Null comes back silently for items that are not files or whose overlay item is of a
  // foreign class; exceptions end in the alert below.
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

// Null when the topmost group is not a root, as for clipboard copies, which hang under no tree.
CRootOverlay* COverlayGetRoot(const COverlay* overlay) {
  if (!overlay) return nullptr;
  const COverlay* top = overlay;
  while (top->mGetParent()) top = top->mGetParent();
  return dynamic_cast<CRootOverlay*>(const_cast<COverlay*>(top));
}

// Climbs from the overlay to its root, container and data item, and answers that item's parent,
// which is the image and not the overlay item. Any missing link gives null.
Wsitem* COverlayFindItem(const COverlay* overlay) {
  const CRootOverlay* root = COverlayGetRoot(overlay);
  const OverlayContainer* container = root ? root->mGetContainer() : nullptr;
  const WsOverlayDataItem* data = container ? container->mGetOwner() : nullptr;
  return data ? data->mGetParent() : nullptr;
}

COverlay* COverlayFindMatrix(const COverlay* overlay) {
  // The search starts at the overlay itself, so a matrix answers itself, and nested matrices give
  // the innermost.
  for (const COverlay* o = overlay; o; o = o->mGetParent())
    if (o->mKind() == OverlayKind::Matrix) return const_cast<COverlay*>(o);
  return nullptr;
}

COverlay* overlay_hover_at(Gvrwin* window, vgc* g, CCompositeOverlay* root, const CWindowPoint& point) {
  // Read before mHoverOn runs, because that may replace the hovered overlay.
  COverlay* previous = overlay_hovered();
  COverlay* hit = root ? root->mHitTest(g, point) : nullptr;
  if (hit && hit->mGetSelectionProxy()) hit = hit->mGetSelectionProxy();
  // The overlay hovering ends at: the end of the hit's proxy chain.
  COverlay* target = hit;
  // With a hit whose proxy is B, and B's proxy C, hit becomes B and target C. Comparing the
  // previous overlay with C keeps it hovered while the pointer stays over the same shape. The
  // limit of 16 steps ends a chain that loops.
  for (int depth = 0; target && target->mGetSelectionProxy() && depth < kOverlayProxyChainLimit; ++depth)
    target = target->mGetSelectionProxy();
  if (hit) hit->mHoverOn(window, g, point);
  else if (window && window->win) gfx_set_window_cursor(window->win, SK_NormCursor);
  // With nothing hit the target is null, so whatever was hovered before is left.
  if (previous && previous != target) {
    // The previous one may belong to another image's window.
    previous->mHoverOff(COverlayGetRoot(previous) == root ? g : overlay_shown_vgc(previous));
  }
  return overlay_hovered();
}
