// Giving up the laboratory server's check-outs of a subtree.
#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/services/database_adapter.h"
#include "workset/services/database_services.h"

void Wsitem::mCancelServerCheckouts() {
  std::vector<WsFileItem*> held;
  // The items are gathered before the server is asked, so the adapter gets a finished list and is
  // not called in the middle of a walk.
  ws_walk(this, true, [&](Wsitem* i) {
    if (i->mGetFlagWord() & WS_CHECKED_OUT)
      if (auto* file = dynamic_cast<WsFileItem*>(i)) held.push_back(file);
    return WsWalk::Continue;
  });
  // Returning before an adapter is made means a missing database client raises no exception when
  // nothing is checked out.
  if (held.empty()) return;
  std::unique_ptr<WsServerAdapter> adapter = ws_database_services().mCreateAdapter(true);
  if (!adapter) throw CTLException("No laboratory database client is installed.");
  adapter->mCancelCheckoutItems(held);
}
