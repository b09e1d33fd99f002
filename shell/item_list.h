// Item lists: ordered lists of workset items that keep a watch claim on every
// item they list, so that an item destroyed while listed never leaves a
// dangling pointer behind. Its entry then becomes a null hole (the indexes of
// the others stay valid) or is erased (the list stays dense), as chosen when
// the list is made.
//
// The shell sits below the workset, so the list reaches its items through
// ItemListServices, which the workset registers before it makes its first
// item. The defaults refuse every watch: without them no list can hold an
// item it would not hear about.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "window/services/workset_services.h"

// The vocabulary of item claims, shared by the workset's items and their
// claimants. A watch hears about an item; a hold also keeps it alive.
enum : int { WS_CLAIM_WATCH = 1, WS_CLAIM_HOLD = 2 };
// Events passed to claim callbacks (redraw is sent by windows only).
enum : int {
  WS_EVENT_DESTROYED = 1,
  WS_EVENT_CHANGED = 2,
  WS_EVENT_WRITTEN = 3,
  WS_EVENT_REDRAW = 5,
};

class ItemListServices {
 public:
  virtual ~ItemListServices() = default;
  // Places a watch claim (callback, owner); false when the item refuses it.
  virtual bool mWatch(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*owner*/) { return false; }
  virtual void mUnwatch(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*owner*/) {}
  virtual std::string mDisplayName(Wsitem* /*item*/) { return {}; }
  // Workset order: by item key, else by name.
  virtual bool mWorksetOrderLess(Wsitem* /*a*/, Wsitem* /*b*/) { return false; }
  // Redraws the windows that show the item.
  virtual void mRedraw(Wsitem* /*item*/) {}
  // The pixel size of the item's image; 0 by 0 for an item without one.
  virtual void mImageSize(Wsitem* /*item*/, uint16_t* width, uint16_t* height) {
    *width = *height = 0;
  }
};

ItemListServices& item_list_services();
// Null returns to the defaults; the caller keeps ownership.
void item_list_set_services(ItemListServices* services);

class WsItemList {
 public:
  // holes: a destroyed item leaves a null entry; otherwise its entry goes.
  explicit WsItemList(bool holes = false);
  // Lists the non-null entries of other, each with a claim of its own.
  WsItemList(const WsItemList& other);
  WsItemList& operator=(const WsItemList& other);
  // Releases the claims; never deletes an item.
  ~WsItemList();

  // Appends an item not yet listed, with a watch claim; a null item, or one
  // that refuses the claim, is not listed.
  void mAdd(Wsitem* item);
  // Gives up every claim; the entries stay.
  void mReleaseAll();
  // Gives up every claim and empties the list for reuse.
  void mClear();
  // Takes an item out of the list with its claim (its first entry).
  void mRemove(Wsitem* item);
  // Takes the first non-null entry out with its claim; null when none.
  Wsitem* mTakeFirst();

  int mCountItems() const;
  int mSize() const { return static_cast<int>(items_.size()); }
  bool mEmpty() const { return items_.empty(); }
  Wsitem* mAt(int index) const;
  Wsitem* operator[](int index) const { return mAt(index); }
  bool mContains(const Wsitem* item) const;
  const std::vector<Wsitem*>& mItems() const { return items_; }
  bool mHoles() const { return holes_; }

  void mRedrawAll();
  void mNamesTo(std::vector<std::string>& names) const;
  // Both sorts leave the null entries at the end.
  void mSortWorksetOrder();
  // Largest first: the wider image, of equal widths the taller one.
  void mSortBySize();

  static void mOnClaimEvent(int event, Wsitem* item, void* list);

 private:
  void mCopyFrom(const WsItemList& other);
  void mForget(Wsitem* item) { members_.erase(item); }
  std::vector<Wsitem*> items_;
  // The listed items once more, so that asking whether an item is listed
  // does not grow with the list (lists of every group of a workset are long).
  std::unordered_set<const Wsitem*> members_;
  bool holes_;
};
