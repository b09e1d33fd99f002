// What the window layer asks of the workset: the kinds of the items its
// windows show, their titles and watches on them. The workset registers its
// implementation at start-up; until then items have no kind and no watch is
// kept.
#pragma once
#include <string>

class Wsitem;

// Notice 1: the item is being destroyed.
using ws_watch_callback = void (*)(int notice, Wsitem* item, void* user);

class WorksetServices {
 public:
  virtual ~WorksetServices() = default;
  virtual int mItemType(const Wsitem* /*item*/) { return 0; }
  virtual int mItemSubtype(const Wsitem* /*item*/) { return 0; }
  virtual std::string mItemTitle(const Wsitem* /*item*/) { return {}; }
  virtual void mWatch(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*user*/) {}
  virtual void mUnwatch(Wsitem* /*item*/, ws_watch_callback /*cb*/, void* /*user*/) {}
};

WorksetServices& workset_services();
void workset_set_services(WorksetServices* services);
// Back to the defaults.
void workset_services_reset();

// Item types the window layer tests.
enum : int { WS_ITEM_EXPERIMENT = 2 };
