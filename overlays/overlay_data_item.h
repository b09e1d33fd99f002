// The overlays of an image: a workset data item of item type 26 below the
// scan, filtered or Gaussian image item, holding the overlay container with
// the image's tree. The functions at the end find the tree of an item, of a
// window and of an overlay, and the item an overlay belongs to.
#pragma once
#include <cstdint>
#include <memory>

#include "overlays/overlay.h"
#include "workset/items/data_item.h"

class CVolumeReportManager;
class Gvrwin;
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
  // owner's parent when none was given); null while the item's pixels
  // cannot be read.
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

 private:
  WsOverlayDataItem* m_owner;
  Wsitem* m_host;
  // Before the tree, which leaves it as it goes.
  std::unique_ptr<CVolumeReportManager> m_manager;
  std::unique_ptr<CRootOverlay> m_root;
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
  void mClearData() override;
  // Mode 1 with an empty tree, the others with a copy of this one's.
  Wsitem* mClone(int mode, int version) override;
  bool mHasChanges(uint32_t mask) const override;
  void mMarkChanged(bool pass_up) override;
  // The overlays are not written into or read from image files yet: both
  // fail, so that nothing reports a save that did not happen.
  void mWriteData(SFB_Handle* file, int32_t record_a, int32_t record_b) override;
  void mReadData(SFB_Handle* file, int32_t record_a, int32_t record_b) override;

 private:
  WsOverlayDataItem(const WsOverlayDataItem* other, int version);
  std::unique_ptr<OverlayContainer> m_container;
};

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
