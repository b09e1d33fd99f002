#include "shell/item_list.h"

#include <algorithm>

#include "window/services/service_slot.h"

namespace {

ServiceSlot<ItemListServices> g_services;

// Moves the null entries to the end and returns where they start.
std::vector<Wsitem*>::iterator nulls_last(std::vector<Wsitem*>& items) {
  return std::stable_partition(items.begin(), items.end(), [](Wsitem* i) { return i != nullptr; });
}

}  // namespace

ItemListServices& item_list_services() { return g_services.get(); }
void item_list_set_services(ItemListServices* services) { g_services.set(services); }

WsItemList::WsItemList(bool holes) : holes_(holes) {}

WsItemList::WsItemList(const WsItemList& other) : holes_(other.holes_) { mCopyFrom(other); }

WsItemList& WsItemList::operator=(const WsItemList& other) {
  if (this == &other) return *this;
  mClear();
  holes_ = other.holes_;
  mCopyFrom(other);
  return *this;
}

WsItemList::~WsItemList() { mReleaseAll(); }

void WsItemList::mCopyFrom(const WsItemList& other) {
  items_.reserve(other.items_.size());
  for (Wsitem* item : other.items_)
    if (item) mAdd(item);
}

void WsItemList::mAdd(Wsitem* item) {
  if (!item || mContains(item)) return;
  if (!item_list_services().mWatch(item, &WsItemList::mOnClaimEvent, this)) return;
  items_.push_back(item);
  members_.insert(item);
}

void WsItemList::mReleaseAll() {
  // A claim given up here never calls back into the list, but the loop
  // re-reads the bounds all the same.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (Wsitem* item = items_[i]) item_list_services().mUnwatch(item, &WsItemList::mOnClaimEvent, this);
}

void WsItemList::mClear() {
  mReleaseAll();
  items_.clear();
  members_.clear();
}

void WsItemList::mRemove(Wsitem* item) {
  if (!item) return;
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  mForget(item);
  item_list_services().mUnwatch(item, &WsItemList::mOnClaimEvent, this);
}

Wsitem* WsItemList::mTakeFirst() {
  auto it = std::find_if(items_.begin(), items_.end(), [](Wsitem* i) { return i != nullptr; });
  if (it == items_.end()) return nullptr;
  Wsitem* item = *it;
  items_.erase(it);
  mForget(item);
  item_list_services().mUnwatch(item, &WsItemList::mOnClaimEvent, this);
  return item;
}

int WsItemList::mCountItems() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](Wsitem* i) { return i; }));
}

Wsitem* WsItemList::mAt(int index) const {
  if (index < 0 || index >= mSize()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

bool WsItemList::mContains(const Wsitem* item) const {
  return item && members_.count(item) != 0;
}

void WsItemList::mRedrawAll() {
  // A redraw may destroy or add items (the list hears of it), so the bounds
  // are read again on every step.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (Wsitem* item = items_[i]) item_list_services().mRedraw(item);
}

void WsItemList::mNamesTo(std::vector<std::string>& names) const {
  for (Wsitem* item : items_)
    if (item) names.push_back(item_list_services().mDisplayName(item));
}

void WsItemList::mSortWorksetOrder() {
  auto end = nulls_last(items_);
  ItemListServices& s = item_list_services();
  std::sort(items_.begin(), end, [&s](Wsitem* a, Wsitem* b) { return s.mWorksetOrderLess(a, b); });
}

void WsItemList::mSortBySize() {
  auto end = nulls_last(items_);
  // An item's size may be costly to learn (its image is looked at), so it
  // is asked once for each item, not once for each comparison.
  struct Sized {
    uint16_t width, height;
    Wsitem* item;
  };
  std::vector<Sized> sized;
  sized.reserve(static_cast<std::size_t>(end - items_.begin()));
  for (auto it = items_.begin(); it != end; ++it) {
    Sized s{0, 0, *it};
    item_list_services().mImageSize(*it, &s.width, &s.height);
    sized.push_back(s);
  }
  std::sort(sized.begin(), sized.end(), [](const Sized& a, const Sized& b) {
    if (a.width != b.width) return a.width > b.width;
    return a.height > b.height;
  });
  for (std::size_t i = 0; i < sized.size(); ++i) items_[i] = sized[i].item;
}

void WsItemList::mOnClaimEvent(int event, Wsitem* item, void* owner) {
  auto* list = static_cast<WsItemList*>(owner);
  if (event != WS_EVENT_DESTROYED || !item || !list) return;
  auto it = std::find(list->items_.begin(), list->items_.end(), item);
  if (it == list->items_.end()) return;
  list->mForget(item);
  // The destroyed item drops the claim itself.
  if (list->holes_)
    *it = nullptr;
  else
    list->items_.erase(it);
}
