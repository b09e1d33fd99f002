// The overlays of an image: a workset data item of item type 26 below the
// scan, filtered or Gaussian image item, holding the overlay container with
// the image's tree. The functions at the end find the tree of an item, of a
// window and of an overlay, and the item an overlay belongs to.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "overlays/overlay.h"
#include "workset/items/data_item.h"

class CVolumeReportManager;
class Gvrwin;
class OverlayRecordStore;
class WsFileItem;
class WsOverlayDataItem;

class OverlayContainer {
 public:
  // An empty tree for the owner's host.
  OverlayContainer(WsOverlayDataItem* owner, Wsitem* host);
  ~OverlayContainer();
  OverlayContainer(const OverlayContainer&) = delete;
  OverlayContainer& operator=(const OverlayContainer&) = delete;

  WsOverlayDataItem* mGetOwner() const { return m_owner; }
  void mSetOwner(WsOverlayDataItem* owner) { m_owner = owner; }
  // Null once the tree was taken away.
  CRootOverlay* mGetRoot() const { return m_root.get(); }
  // The volumes of the image: made on first use for the host item (the
  // owner's parent when none was given), with the tree's volumes and the
  // regression type last read; null while the item's pixels cannot be read.
  CVolumeReportManager* mGetManager();
  // The manager when one was made, else null.
  CVolumeReportManager* mFindManager() const { return m_manager.get(); }
  // The container takes the tree (null drops the one it holds).
  void mSetRoot(std::unique_ptr<CRootOverlay> root);
  // The whole tree goes; an empty one starts, marked modified.
  void mClear();
  // After every change a user makes: marks the owner changed (without a
  // redraw of its windows), unless a tree is being rebuilt.
  void mNotifyChanged();
  bool mIsModified() const { return m_modified; }
  void mSetModified(bool modified) { m_modified = modified; }
  bool mIsLoading() const { return m_loading; }
  void mSetLoading(bool loading) { m_loading = loading; }
  // A new tree rebuilt from records, its volumes registered with the
  // manager (when there can be one yet) and the manager's regression type
  // the records', nothing in it marked modified, and the owner's
  // modification flags cleared. False as overlay_rebuild_tree says.
  bool mLoad(const OverlayRecordStore& records);
  // The regression type a save writes: the manager's, else the one read.
  uint32_t mRegressionType() const;

 private:
  WsOverlayDataItem* m_owner;
  Wsitem* m_host;
  // Before the tree, which leaves it as it goes.
  std::unique_ptr<CVolumeReportManager> m_manager;
  std::unique_ptr<CRootOverlay> m_root;
  // The regression type of the records read, for a manager made later.
  int32_t m_regressionType;
  bool m_modified = false;
  bool m_loading = false;
};

class WsOverlayDataItem : public WsDataItem {
 public:
  // Below the host, with an empty tree.
  explicit WsOverlayDataItem(Wsitem* host);
  ~WsOverlayDataItem() override;

  OverlayContainer* mGetContainer() const { return m_container.get(); }
  // Takes ownership.
  void mSetContainer(std::unique_ptr<OverlayContainer> container);
  void mDropContainer();

  // The root of the tree, or null.
  COverlay* mGetOverlays() const override;
  // Takes a root (the container's tree is replaced); null drops the tree.
  void mSetOverlays(COverlay* overlays) override;
  void mResetStatistics() override;
  void mImageChanged() override;
  // A tile opened on the host gets the overlay handlers, without a redraw.
  void mInstallContextMenus(Gvrwin* window) override;
  void mClearData() override;
  // Mode 1 with an empty tree, the others with a copy of this one's.
  Wsitem* mClone(int mode, int version) override;
  bool mHasChanges(uint32_t mask) const override;
  void mMarkChanged(bool pass_up) override;
  // The tree's records into the two blocks (the dictionary block and the
  // records block), or the blocks kept from the file byte for byte. Marks
  // stay until the host's file is committed (mAfterHostSaved). Without a
  // tree, or with DATA_FMT, it fails and writes nothing.
  void mWriteData(SFB_Handle* file, int32_t record_a, int32_t record_b) override;
  // A new tree from the two blocks. Failures throw CTLWorksetException
  // whose text starts "Unable to load " and the host's name; the item then
  // holds no tree.
  void mReadData(SFB_Handle* file, int32_t record_a, int32_t record_b) override;
  void mAfterHostSaved() override;

  // Keeps the two blocks as they are in the file: until an overlay changes
  // (or the tree is cleared) they are what a save writes. Nothing is kept
  // when they cannot be read.
  void mKeepStoredBlocks(SFB_Handle* file, int32_t record_a, int32_t record_b);
  bool mHasStoredBlocks() const { return m_stored.held; }

 private:
  WsOverlayDataItem(const WsOverlayDataItem* other, int version);
  struct StoredBlocks {
    bool held = false;
    std::vector<uint8_t> dictionary;
    std::vector<uint8_t> records;
  };
  std::unique_ptr<OverlayContainer> m_container;
  StoredBlocks m_stored;
};

// The factories of the host kinds' tables: an item with an empty tree, and
// one loaded from the blocks. A load that fails alerts with the file and
// the reason and leaves an item with an empty tree that keeps the blocks.
void overlay_create_item(WsFileItem* host, int16_t subtype);
void overlay_load_item(WsFileItem* host, int16_t subtype, SFB_Handle* file, int32_t record_a, int32_t record_b);
// Registers the overlay data items with scans, filtered and Gaussian images.
void overlay_register_data_items();

// The root of an image item's tree; the item's overlay data item and its
// tree are made when missing. Null for an item that is no file item, and
// after an error (which is shown).
CRootOverlay* COverlayFindRoot(Wsitem* item);
// The tree of the item a window shows in its current slot, or null.
CRootOverlay* overlay_window_root(Gvrwin* window);
// The root at the top of the overlay's groups, or null.
CRootOverlay* COverlayGetRoot(const COverlay* overlay);
// The image item whose tree holds the overlay, or null.
Wsitem* COverlayFindItem(const COverlay* overlay);
// The first matrix from the overlay itself up through its groups, or null.
COverlay* COverlayFindMatrix(const COverlay* overlay);
