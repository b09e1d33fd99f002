// Item lists over stand-in items: the list's claims, what it does when an
// item is destroyed, its copies and its two sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/item_list.h"

namespace {

// The callback and the owner together identify a claim, so two lists using the same callback on
// one item hold two separate claims.
struct Claim {
  ws_watch_callback cb;
  void* owner;
};

// A stand-in for a workset item: a name, a key, an image size and claims.
struct FakeItem {
  std::string name;
  std::string key;
  uint16_t width = 0, height = 0;
  std::vector<Claim> claims;
  // Makes mWatch fail for this item, as if it could not be claimed.
  bool refuse = false;
  // Counts the calls of mImageSize, which the test of the size sort checks.
  int size_asks = 0;
  int redraws = 0;

  // The list handles items as opaque pointers, so a FakeItem can pass for one as long as nobody
  // reads through the Wsitem pointer; of() turns it back.
  Wsitem* as_item() { return reinterpret_cast<Wsitem*>(this); }
  static FakeItem* of(Wsitem* item) { return reinterpret_cast<FakeItem*>(item); }

  // What an item does when it goes: every claimant is told, then forgotten.
  void destroy() {
    // The callbacks may give up claims on this item through mUnwatch, which would change the
    // vector during the loop. Walking a copy avoids that, and clearing first means a claimant
    // finds its claim already gone.
    std::vector<Claim> told = claims;
    claims.clear();
    for (const Claim& c : told) c.cb(WS_EVENT_DESTROYED, as_item(), c.owner);
  }
};

// Stands in for the workset: it records claims in the items themselves and counts the requests, so
// that the tests can read both afterwards.
struct FakeServices : ItemListServices {
  std::function<void(FakeItem*)> on_redraw;
  bool mWatch(Wsitem* item, ws_watch_callback cb, void* owner) override {
    FakeItem* f = FakeItem::of(item);
    if (f->refuse) return false;
    // A claim that already exists is confirmed and not stored twice, so the claim count alone does
    // not show whether a list asked twice.
    for (const Claim& c : f->claims)
      if (c.cb == cb && c.owner == owner) return true;
    f->claims.push_back({cb, owner});
    return true;
  }
  void mUnwatch(Wsitem* item, ws_watch_callback cb, void* owner) override {
    auto& v = FakeItem::of(item)->claims;
    std::erase_if(v, [&](const Claim& c) { return c.cb == cb && c.owner == owner; });
  }
  std::string mDisplayName(Wsitem* item) override { return FakeItem::of(item)->name; }
  bool mWorksetOrderLess(Wsitem* a, Wsitem* b) override {
    return FakeItem::of(a)->key < FakeItem::of(b)->key;
  }
  void mRedraw(Wsitem* item) override {
    // Counted before the hook runs, so the count stands even if the hook destroys items.
    ++FakeItem::of(item)->redraws;
    if (on_redraw) on_redraw(FakeItem::of(item));
  }
  void mImageSize(Wsitem* item, uint16_t* w, uint16_t* h) override {
    FakeItem* f = FakeItem::of(item);
    ++f->size_asks;
    *w = f->width;
    *h = f->height;
  }
};

// The services are a global setting. Lists declared in a test body are destroyed before TearDown,
// so they can still give up their claims through the services.
class ItemLists : public ::testing::Test {
 protected:
  void SetUp() override { item_list_set_services(&services); }
  void TearDown() override { item_list_set_services(nullptr); }

  FakeItem* item(const std::string& name, const std::string& key = "", uint16_t w = 0,
                 uint16_t h = 0) {
    // Each item is allocated by itself, so its address stays valid when the vector grows; the
    // lists and claims hold raw pointers to it. Items live until the fixture goes, even after
    // destroy() was called on them.
    items.push_back(std::make_unique<FakeItem>());
    FakeItem* f = items.back().get();
    f->name = name;
    f->key = key;
    f->width = w;
    f->height = h;
    return f;
  }
  // Shows a hole as "(null)", so that the tests can compare entries and holes in one go.
  static std::vector<std::string> names(const WsItemList& list) {
    std::vector<std::string> out;
    for (Wsitem* i : list.mItems()) out.push_back(i ? FakeItem::of(i)->name : "(null)");
    return out;
  }

  FakeServices services;
  std::vector<std::unique_ptr<FakeItem>> items;
};

using Names = std::vector<std::string>;

TEST_F(ItemLists, AnItemAddedTwiceStandsOnceWithOneClaim) {
  FakeItem* a = item("a");
  WsItemList list;
  list.mAdd(a->as_item());
  list.mAdd(a->as_item());
  // A null pointer is ignored and leaves no hole, so the size stays 1.
  list.mAdd(nullptr);
  EXPECT_EQ(list.mSize(), 1);
  EXPECT_EQ(a->claims.size(), 1u);
  EXPECT_EQ(a->claims[0].owner, &list);
}

TEST_F(ItemLists, AnItemThatRefusesTheWatchIsNotListed) {
  FakeItem* a = item("a");
  a->refuse = true;
  WsItemList list;
  list.mAdd(a->as_item());
  EXPECT_TRUE(list.mEmpty());
}

TEST_F(ItemLists, WithoutTheWorksetNothingCanBeListed) {
  item_list_set_services(nullptr);
  FakeItem* a = item("a");
  WsItemList list;
  list.mAdd(a->as_item());
  EXPECT_TRUE(list.mEmpty());
}

TEST_F(ItemLists, ADestroyedItemLeavesAHoleOrItsEntryGoes) {
  struct Case {
    bool holes;
    Names after;
  } cases[] = {{true, {"a", "(null)", "c"}}, {false, {"a", "c"}}};
  for (const Case& c : cases) {
    FakeItem* a = item("a");
    FakeItem* b = item("b");
    FakeItem* d = item("c");
    WsItemList list(c.holes);
    for (FakeItem* f : {a, b, d}) list.mAdd(f->as_item());
    b->destroy();
    EXPECT_EQ(names(list), c.after) << c.holes;
    EXPECT_EQ(list.mCountItems(), 2) << c.holes;
    EXPECT_EQ(list.mAt(0), a->as_item());
    // An index beyond the end gives a null pointer, just as a hole does.
    EXPECT_EQ(list.mAt(9), nullptr);
  }
}

TEST_F(ItemLists, ACopyDropsTheHolesAndClaimsOnItsOwn) {
  FakeItem* a = item("a");
  FakeItem* b = item("b");
  FakeItem* c = item("c");
  WsItemList list(true);
  for (FakeItem* f : {a, b, c}) list.mAdd(f->as_item());
  b->destroy();
  WsItemList copy(list);
  EXPECT_TRUE(copy.mHoles());
  EXPECT_EQ(names(copy), (Names{"a", "c"}));
  // One claim belongs to the list and one to its copy.
  EXPECT_EQ(a->claims.size(), 2u);
  // Both copies are told when an item goes.
  a->destroy();
  EXPECT_EQ(names(list), (Names{"(null)", "(null)", "c"}));
  EXPECT_EQ(names(copy), (Names{"(null)", "c"}));

  // This list starts with an item that the assignment has to let go. The hole in `copy` is dropped
  // on the way, so just "c" arrives, and c then has three claims: from list, copy and assigned.
  WsItemList assigned(false);
  assigned.mAdd(a->as_item());
  assigned = copy;
  EXPECT_FALSE(assigned.mContains(a->as_item()));
  EXPECT_EQ(names(assigned), (Names{"c"}));
  EXPECT_EQ(c->claims.size(), 3u);
}

TEST_F(ItemLists, DestroyingTheListReleasesItsClaimsOnly) {
  FakeItem* a = item("a");
  FakeItem* b = item("b");
  {
    WsItemList list;
    list.mAdd(a->as_item());
    list.mAdd(b->as_item());
    // Destroyed before `list`, in reverse order of declaration, so it must leave the claim of
    // `list` on a in place for that list to give up itself.
    WsItemList other;
    other.mAdd(a->as_item());
  }
  EXPECT_TRUE(a->claims.empty());
  EXPECT_TRUE(b->claims.empty());
}

TEST_F(ItemLists, TakingItemsOutGivesUpTheirClaims) {
  FakeItem* a = item("a");
  FakeItem* b = item("b");
  WsItemList list(true);
  list.mAdd(a->as_item());
  list.mAdd(b->as_item());
  a->destroy();
  // The hole left by a stands first and is passed over, so the first real item comes out; with
  // nothing left, the next call returns null.
  EXPECT_EQ(list.mTakeFirst(), b->as_item());
  EXPECT_TRUE(b->claims.empty());
  EXPECT_EQ(list.mTakeFirst(), nullptr);
  list.mAdd(b->as_item());
  list.mRemove(b->as_item());
  EXPECT_TRUE(b->claims.empty());
  list.mAdd(b->as_item());
  list.mClear();
  EXPECT_TRUE(list.mEmpty());
  EXPECT_TRUE(b->claims.empty());
}

TEST_F(ItemLists, NamesAndRedrawsFollowTheListOrder) {
  FakeItem* a = item("first");
  FakeItem* b = item("second");
  FakeItem* c = item("third");
  WsItemList list;
  for (FakeItem* f : {a, b, c}) list.mAdd(f->as_item());
  // The existing entry shows that the names are appended and the vector is not cleared.
  std::vector<std::string> out{"before"};
  list.mNamesTo(out);
  EXPECT_EQ(out, (Names{"before", "first", "second", "third"}));
  // A redraw that closes a later document: the walk does not reach it.
  services.on_redraw = [&](FakeItem* f) {
    // The list shrinks from three to two entries while mRedrawAll is still at the first, so the
    // walk must not rely on the size it began with.
    if (f == a) c->destroy();
  };
  list.mRedrawAll();
  EXPECT_EQ(a->redraws, 1);
  EXPECT_EQ(b->redraws, 1);
  EXPECT_EQ(c->redraws, 0);
  EXPECT_EQ(list.mSize(), 2);
}

TEST_F(ItemLists, WorksetOrderPutsHolesLast) {
  WsItemList list(true);
  // By its key "0" this item would come first; as a hole it has to go last, since a destroyed item
  // may no longer be asked for its key.
  FakeItem* gone = item("gone", "0");
  for (auto [name, key] : {std::pair{"c", "3"}, {"a", "1"}, {"b", "2"}}) list.mAdd(item(name, key)->as_item());
  list.mAdd(gone->as_item());
  gone->destroy();
  list.mSortWorksetOrder();
  EXPECT_EQ(names(list), (Names{"a", "b", "c", "(null)"}));
}

TEST_F(ItemLists, SortBySizeAsksEachItemOnceAndComparesUnsigned) {
  WsItemList list;
  // 40000 would be negative as a signed 16-bit width.
  struct Row {
    const char* name;
    uint16_t w, h;
  } rows[] = {{"small", 100, 100}, {"huge", 40000, 10}, {"tall", 30000, 900},
              {"wide", 30000, 800}, {"tiny", 1, 1}, {"mid", 2000, 2000}};
  for (const Row& r : rows) list.mAdd(item(r.name, "", r.w, r.h)->as_item());
  list.mSortBySize();
  EXPECT_EQ(names(list), (Names{"huge", "tall", "wide", "mid", "small", "tiny"}));
  // A sort that asked during each comparison would ask some items several times, so the sizes have
  // to be fetched once beforehand.
  for (const auto& f : items) EXPECT_EQ(f->size_asks, 1) << f->name;
}

}  // namespace
