/*
 * Connects the laboratory server client to the program. One static object answers the workset's
 * questions: settings come from the preferences, login values and adapters from DatabaseAdapter.
 * database_install_services registers it, the open command and the server mode.
 */
#include "database/database_install.h"

#include <memory>
#include <string>

#include "database/adapter_options.h"
#include "database/database_adapter.h"
#include "database/open_experiment.h"
#include "database/rename_panel.h"
#include "database/server_mode.h"
#include "window/services/app_services.h"
#include "window/services/shell_services.h"
#include "workset/items/file_item.h"
#include "workset/services/database_services.h"

namespace {

// A missing preference reads as empty and is off, like "0"; any other text is on.
bool db_preference_on(const char* key) {
  const std::string v = app_shell().mConfigString(key);
  return !v.empty() && v != "0";
}

class DatabaseClientServices : public WsDatabaseServices {
 public:
  bool mServerEnabled() override { return db_preference_on("enableDBServer_GVR"); }
  std::unique_ptr<WsServerAdapter> mCreateAdapter(bool connect) override { return DatabaseAdapter::sCreate(connect); }
  std::string mServerName() override { return DatabaseAdapter::sGetServerName(); }
  std::string mUserName() override { return DatabaseAdapter::sGetUserName(); }
  std::string mWorkstation() override { return DatabaseAdapter::sGetWorkstation(); }
  std::string mDatabaseName() override { return DatabaseAdapter::sGetDatabaseName(); }
  bool mLoggedIn() override { return db_client_state().loggedIn; }
  DBImageOptions mAdapterOptions() override {
    DBAdapterOptions options;
    return options.mValues().image;
  }
  bool mRunRenamePanel(DBRenameChoices& choices, Gvrwin* /*placement*/) override {
    return DBAdapterRenamePanel::sRun(choices, nullptr);
  }
  void mUnlockItem(WsFileItem* item) override {
    // Items without an experiment key have no server lock to release, so no connection is made for
    // them.
    if (!item || item->mGetServerExperimentKey().empty()) return;
    // The adapter lives for this one statement and is destroyed after the unlock.
    DatabaseAdapter::sCreate(true)->mUnlockExperiment(item->mGetServerExperimentKey());
  }
};

}  // namespace

void database_install_services() {
  // Static because the workset is given its address, which has to stay valid after this function
  // returns.
  static DatabaseClientServices services;
  ws_set_database_services(&services);
  skel_add_command_handler({DB_CMD_OPEN_EXPERIMENT, &db_open_experiment_command, 0});
  db_install_server_mode();
}
