// What the window layer asks of the workset: the kinds of the items its
// windows show, their titles and watches on them. The workset registers its
// implementation at start-up; until then items have no kind and no watch is
// kept.
#pragma once
#include <cstdint>
#include <string>

class GelSpots;
class Gvrwin;
class ImageAccess;
class Wsitem;
struct ImgState;

// Notice 1: the item is being destroyed.
using ws_watch_callback = void (*)(int notice, Wsitem* item, void* user);

class WorksetServices {
 public:
  virtual ~WorksetServices() = default;
  virtual int mItemType(const Wsitem* /*item*/) { return 0; }
  virtual int mItemSubtype(const Wsitem* /*item*/) { return 0; }
  virtual std::string mItemTitle(const Wsitem* /*item*/) { return {}; }
  // The item's own name, without the qualifiers and states of its title.
  virtual std::string mItemName(const Wsitem* /*item*/) { return {}; }
  virtual void mWatch(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*user*/) {}
  virtual void mUnwatch(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*user*/) {}

  // What the item slots of windows ask. Without a workset no claim is
  // placed, no item is an image and no access object is made.
  // A claim of a kind (1 watch, 2 hold) under a name; 0 when none was
  // placed.
  virtual int mClaim(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*owner*/, int /*kind*/,
                     const char* /*name*/) {
    return 0;
  }
  virtual void mRelease(Wsitem* item, ws_watch_callback cb, void* owner) { mUnwatch(item, cb, owner); }
  // The views of windows that hold the item.
  virtual int mAddView(Wsitem* /*item*/) { return 0; }
  virtual void mDropView(Wsitem* /*item*/, int /*number*/) {}
  virtual int mSharedViewNumber(const Wsitem* /*item*/, int /*number*/) { return 0; }
  // The kind shows pixels (kind flag 0x4).
  virtual bool mIsImageKind(const Wsitem* /*item*/) { return false; }
  // A new access object over the item's pixels (null: none), and its end.
  virtual ImageAccess* mNewAccess(Wsitem* /*item*/) { return nullptr; }
  virtual void mDeleteAccess(ImageAccess* /*access*/) {}
  // The display state kept with the item or an access object; false when
  // it keeps none.
  virtual bool mItemDisplayState(Wsitem* /*item*/, ImgState* /*out*/) { return false; }
  virtual bool mAccessDisplayState(ImageAccess* /*access*/, ImgState* /*out*/) { return false; }
  // The item takes the window's slot state; mark: a part after the boxes
  // changed.
  virtual void mTakeDisplayState(Wsitem* /*item*/, const ImgState& /*state*/, Gvrwin* /*window*/,
                                 bool /*mark*/) {}
  // The gel spots an item carries (null: none).
  virtual GelSpots* mGelSpots(Wsitem* /*item*/) { return nullptr; }
  virtual bool mItemHasFlags(const Wsitem* /*item*/, uint32_t /*mask*/) { return false; }
  virtual Wsitem* mParent(const Wsitem* /*item*/) { return nullptr; }
  // The item of a kind related to the item (same parent, name and numbers),
  // skipping items with the flags.
  virtual Wsitem* mFindRelated(const Wsitem* /*item*/, int /*type*/, int /*subtype*/,
                               uint32_t /*skip_flags*/) {
    return nullptr;
  }
};

WorksetServices& workset_services();
void workset_set_services(WorksetServices* services);
// Back to the defaults.
void workset_services_reset();

// Item types the window layer tests.
enum : int { WS_ITEM_EXPERIMENT = 2 };
