// What the workset asks of the laboratory database client: whether the user
// is logged in to the server, and what becomes of the server copies of
// items. The client registers its implementation at start-up; until then
// nobody is logged in and every document is stored in a file.
#pragma once
#include <memory>
#include <string>

#include "workset/services/database_adapter.h"

class WsFileItem;
class Gvrwin;

class WsDatabaseServices {
 public:
  virtual ~WsDatabaseServices() = default;
  // The user preference that enables the database server.
  virtual bool mServerEnabled() { return false; }
  // Set by a successful login, cleared when the program leaves server mode.
  virtual bool mLoggedIn() { return false; }
  // A mirror item goes away: give its check-out back (throw on failure).
  virtual void mCheckIn(WsFileItem* /*item*/) {}
  // A downloaded experiment's item goes away: give its lock on the server
  // back (throw on failure).
  virtual void mUnlockItem(WsFileItem* /*item*/) {}
  // Whether the server accepts the item's name; false with a message shown.
  virtual bool mCheckName(WsFileItem* /*item*/) { return true; }
  // Stores the item on the server (a new document or a check-in).
  virtual void mStoreItem(WsFileItem* /*item*/, WsFileItem* /*related*/) {}
  // The client's adapter, connected when asked; null while no client is
  // installed (saving to the server then reports a server error).
  virtual std::unique_ptr<WsServerAdapter> mCreateAdapter(bool /*connect*/) { return nullptr; }
  virtual std::string mServerName() { return "Laboratory database"; }
  // The user and the workstation of the current server login.
  virtual std::string mUserName() { return ""; }
  virtual std::string mWorkstation() { return ""; }
  // The database of the current login.
  virtual std::string mDatabaseName() { return ""; }
  virtual DBImageOptions mAdapterOptions() { return {}; }
  // The folder below which the mirror copies live (empty: the folder
  // "mirror" in the user's application data).
  virtual std::string mMirrorDirectory() { return ""; }
  // Runs the naming panel modally over the choices; false when it was
  // closed without Save.
  virtual bool mRunRenamePanel(DBRenameChoices& /*choices*/, Gvrwin* /*placement*/) {
    return false;
  }
};

WsDatabaseServices& ws_database_services();
// Null returns to the defaults; the caller keeps ownership.
void ws_set_database_services(WsDatabaseServices* services);
