/*
 * Moves the program into and out of a login on the server and registers the commands for it. The
 * shared state from db_client_state ties the parts together: the login loop sets it, the commands
 * test it, and the login panel's destructor reads it to decide what to remember. Logging in
 * repeats the panel until a test request succeeds or the user gives up. Logging out first closes
 * the open server documents and stays logged in if one remains. Both commands refuse to start
 * while documents have unsaved changes.
 */
#include "database/server_mode.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "foundation/exceptions.h"
#include "foundation/xml_document.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "shell/main_header.h"
#include "shell/text_inputs.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"
#include "window/windows/placement.h"
#include "workset/items/item_flags.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/saving/save_commands.h"
#include "workset/services/database_services.h"

namespace {

// How the login panel runs modally.
constexpr uint32_t kLoginOpenFlags = 8;
constexpr int32_t kButtonWidths = 1;
constexpr int kShownChars = 24;
constexpr const char* kLoginFailed = "Login failed.";
constexpr const char* kModifiedOpen = "There are modified documents open.";
// Any of these open keeps the user from logging in or out: what the server
// mode would take away unsaved.
constexpr uint32_t kUnsavedChanges = WS_SAVE_CLEARS;
// The server documents are closed without saving: none has changes.
constexpr int kCloseUnsaved = WS_CLOSE_SAVE_NONE;

// The text is cut to leave room for the final null: a field of 16 takes at most 15 characters. The
// size must be at least 1, since size - 1 would wrap around at 0.
void put_field(char* field, std::size_t size, const std::string& text) {
  std::snprintf(field, size, "%s", text.substr(0, size - 1).c_str());
}

bool modified_documents_open() {
  Wsitem* root = ws_root_item();
  return root && root->mHasChanges(kUnsavedChanges);
}

// The windows show the login in their items' states, the main window in
// its title.
void show_login_state() {
  // The callback returns Continue for each item, so the walk is not cut short.
  ws_walk(ws_root_item(), false, [](Wsitem* item) {
    item->mRedraw();
    return WsWalk::Continue;
  });
  header_update_title();
}

// The first open document that came from the server or is stored there.
Wsitem* first_server_document() {
  // Temporary items are passed over, so they neither bring up the logout question nor get closed
  // by it.
  return ws_find(ws_root_item(), false, [](const Wsitem* i) {
    return i->mHasTypeFlag(TF_FILE) && !(i->mGetFlagWord() & WS_TEMPORARY) && i->mIsDatabaseItem();
  });
}

// Only addresses are compared and the pointer is never followed, so this can be asked about an
// item that has already been deleted.
bool item_alive(const Wsitem* item) {
  return ws_find(ws_root_item(), false, [item](const Wsitem* i) { return i == item; }) != nullptr;
}

// Closes the server's documents one by one, each through the window that
// shows it when there is one; false when one could not be closed.
bool close_server_documents() {
  // The search starts again from the root after each close, so no position in the tree has to
  // survive a deletion.
  while (Wsitem* item = first_server_document()) {
    try {
      if (Gvrwin* window = ws_item_window(item)) gvrwin_close_document(window, kCloseUnsaved, true);
      else ws_delete_item(item);
    } catch (const CTLException&) {
      return false;
    }
    // A window that kept its document (the user held on to it) stops the
    // logout, as a failure would.
    if (item_alive(item)) return false;
  }
  return true;
}

bool preference_on(const char* key) {
  const std::string v = app_shell().mConfigString(key);
  // An unset key, "0" and "no" in any case mean off. Everything else is on, so "yes", "1" and even
  // "false" count as on.
  return !v.empty() && v != "0" && strcasecmp(v.c_str(), "no") != 0;
}

// The program's side of server mode.
class ServerModeServices : public DatabaseServices {
 public:
  // This follows the configuration alone, so it can be true while nobody is logged in.
  bool mServerInUse() override { return preference_on("enableDBServer_GVR"); }
  void mLeaveServerMode() override { DatabaseAdapter::sLeaveServerMode(); }
  std::string mLoginName() override {
    const DbClientState& login = db_client_state();
    // User "lab" on database "gels" gives "lab@gels"; an empty string stands for not logged in.
    return login.loggedIn ? login.user + "@" + login.database : std::string();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The login panel

DBAdapterLoginPanel::DBAdapterLoginPanel() {
  // Host and port come from the program's configuration, user and database from the adapter
  // options. The password is not filled in from anywhere.
  ShellServices& shell = app_shell();
  put_field(m_server, sizeof m_server, shell.mConfigString("db_server_host"));
  put_field(m_port, sizeof m_port, shell.mConfigString("db_server_port"));
  put_field(m_user, sizeof m_user, m_options.mValues().user_name);
  put_field(m_database, sizeof m_database, m_options.mValues().database);
}

DBAdapterLoginPanel::~DBAdapterLoginPanel() {
  ::explicit_bzero(m_password, sizeof m_password);
  const DbClientState& login = db_client_state();
  // Only a login that succeeded is remembered. mLogin sets loggedIn before its panel is destroyed,
  // so the accepted names arrive here, while those of a refused try are not stored.
  if (login.loggedIn) {
    m_options.mSetUserName(login.user);
    m_options.mSetDatabase(login.database);
    // Written now, before the handle goes: a first login on this computer
    // may change nothing in memory yet leave no file.
    m_options.mWrite();
  }
  mReleaseResources();
}

void DBAdapterLoginPanel::mTakeRefused(const DBAdapterLoginPanel& refused) {
  // The password is left out and has to be typed again. Host and port need no copying, since Done
  // stores them under the keys the constructor reads.
  put_field(m_user, sizeof m_user, refused.m_user);
  put_field(m_database, sizeof m_database, refused.m_database);
}

void DBAdapterLoginPanel::mBuildControls() {
  mSetTitle(("Login to " + DatabaseAdapter::sGetServerName()).c_str());
  PanelBuilder root(this);
  PanelBuilder login = root.mAddTitledFrame(kLoginFrame, ROW_NEW, "Login", 0);
  login.mAddLabel(kUserLabel, ROW_NEW, "Username");
  login.mAddTextInput(kUser, ROW_SAME, m_user, int(sizeof m_user), kShownChars);
  login.mAddLabel(kPasswordLabel, ROW_NEW, "Password");
  login.mAddTextInput(kPassword, ROW_SAME, m_password, int(sizeof m_password), kShownChars)->state |= PEL_SECRET;
  login.mAddLabel(kDatabaseLabel, ROW_NEW, "Database");
  login.mAddTextInput(kDatabase, ROW_SAME, m_database, int(sizeof m_database), kShownChars);
  login.mAddButton(kPickDatabase, ROW_SAME, "...", 0);
  PanelBuilder server = root.mAddTitledFrame(kServerFrame, ROW_NEW, "Server", 0);
  server.mAddLabel(kServerNameLabel, ROW_NEW, "Name");
  server.mAddTextInput(kServerName, ROW_SAME, m_server, int(sizeof m_server), kShownChars);
  server.mAddLabel(kPortLabel, ROW_NEW, "Port");
  server.mAddTextInput(kPort, ROW_SAME, m_port, int(sizeof m_port), kPortChars);
  server.mAddButton(kTest, ROW_SAME, "Test...", 0);
  root.mAddDoneButton(kDone, ROW_NEW, kButtonWidths, 0);
  root.mAddCancelButton(kCancel, ROW_SAME, kButtonWidths, 0);
  mSetDefaultControl(kDone);
  mSetCancelControl(kCancel);
}

// User and database may already be filled in from the last login, so typing starts at the
// password.
void DBAdapterLoginPanel::mAfterOpen() { mSetFocus(kPassword, 0); }

void DBAdapterLoginPanel::mUpdateControls() {
  for (int32_t field : {kServerName, kPort, kUser, kPassword, kDatabase}) mRefreshControl(field, false);
}

// Copies what is typed in the controls into the panel's buffers. Test, the database chooser and
// Done call it first, as they work from the buffers.
void DBAdapterLoginPanel::mTakeFields() {
  shell_input_take(this, kServerName, m_server, int(sizeof m_server));
  shell_input_take(this, kPort, m_port, int(sizeof m_port));
  shell_input_take(this, kUser, m_user, int(sizeof m_user));
  shell_input_take(this, kPassword, m_password, int(sizeof m_password));
  shell_input_take(this, kDatabase, m_database, int(sizeof m_database));
}

int DBAdapterLoginPanel::mEnd(int result) {
  mSetModalResult(result);
  return PANEL_END_MODAL;
}

int DBAdapterLoginPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case kTest: {
      mTakeFields();
      ShellServices& shell = app_shell();
      const bool http = preference_on("db_server_use_HTTP");
      // The test uses the host and port as typed, before they are stored as preferences. Text that
      // does not begin with a number gives port 0.
      DatabaseAdapter::sTestServer(m_server, uint16_t(std::atoi(m_port)), http,
                                   shell.mConfigString("db_server_req_URI"));
      return PANEL_GO_ON;
    }
    case kPickDatabase: {
      mTakeFields();
      ChooserAnchor anchor{};
      PlacementDesc beside{};
      anchor.mBeside(mGetRecord(), kDatabase, &beside);
      try {
        put_field(m_database, sizeof m_database, DBAdapterOptions::sChooseDatabase(beside));
        // The pick has to reach the control as well as the buffer: the next mTakeFields copies the
        // control's text back and would otherwise undo it.
        if (pel* field = pnl_find(mGetRecord(), kDatabase)) field->mSetText(m_database);
        mRefreshControl(kDatabase, false);
      } catch (...) {
        // No pick, or a chooser that failed: the field stays as typed.
      }
      return PANEL_GO_ON;
    }
    case kDone: {
      mTakeFields();
      StartupServices& preferences = app_startup();
      // Host and port are stored before any connection is tried, so they are kept even when the
      // login is then refused.
      preferences.mSetPreference("db_server_host", m_server);
      preferences.mSetPreference("db_server_port", m_port);
      return mEnd(kResultDone);
    }
    case kCancel: return mEnd(kResultCancelled);
    default: return PANEL_GO_ON;
  }
}

// ---------------------------------------------------------------------------
// Logging in

void DatabaseAdapter::mLogin(const PlacementDesc* placement) {
  // The loop has two ways out: the panel ends with something other than Done, or the server
  // accepts the login. Each round uses a fresh panel.
  DbClientState& state = db_client_state();
  std::unique_ptr<DBAdapterLoginPanel> refused;
  for (;;) {
    auto panel = std::make_unique<DBAdapterLoginPanel>();
    // The earlier panel lives just long enough to pass on its user and database, and is gone
    // before the new one opens.
    if (refused) panel->mTakeRefused(*refused);
    refused.reset();
    if (placement) panel->mSetPlacement(placement);
    if (panel->mRunModal(kLoginOpenFlags) != DBAdapterLoginPanel::kResultDone) return;
    // The workstation is this computer.
    sSetLogin(panel->mUserName(), panel->mPassword(), panel->mDatabase(), "");
    try {
      // Connecting alone does not count as a login. Only when the test request has been exchanged
      // without an exception is loggedIn set.
      mConnect();
      sResetCommandTally();
      XMLDocument request, reply;
      mNewRequest(&request, DB_CMD_TEST_LOGON);
      mExchange(request, &reply);
      state.loggedIn = true;
    } catch (const CTLException& e) {
      state.loggedIn = false;
      alert_show(kLoginFailed, e.text(), placement);
    } catch (...) {
      state.loggedIn = false;
      alert_show(kLoginFailed, nullptr, placement);
    }
    // A refused password is no login's: nothing sends it again.
    if (state.loggedIn) return;
    state.password.clear();
    // The refused panel is kept for the next round, where the user finds the same user and
    // database again.
    refused = std::move(panel);
  }
}

// ---------------------------------------------------------------------------
// The commands

int db_login_command(CommandRecord*) {
  if (db_client_state().loggedIn) {
    alert_info("Already logged in.", nullptr, nullptr);
    return 0;
  }
  if (modified_documents_open()) {
    alert_show("Unable to login.", kModifiedOpen, nullptr);
    return 0;
  }
  try {
    // mLogin reports refused logins itself and asks again; the handlers here catch what is thrown
    // outside that, such as by sCreate.
    DatabaseAdapter::sCreate(false)->mLogin(nullptr);
  } catch (const CTLException& e) {
    alert_show(kLoginFailed, e.text(), nullptr);
  } catch (...) {
    alert_show(kLoginFailed, nullptr, nullptr);
  }
  // The display is refreshed after a cancelled or failed login too.
  show_login_state();
  return 0;
}

int db_logout_command(CommandRecord*) {
  if (!db_client_state().loggedIn) {
    alert_info("Not logged in.", nullptr, nullptr);
    return 0;
  }
  if (modified_documents_open()) {
    alert_show("Unable to logout.", kModifiedOpen, nullptr);
    return 0;
  }
  constexpr int kYes = 0, kNo = 1;
  bool leave = true;
  // Without open server documents the logout goes ahead unasked. Otherwise closing starts only
  // after a yes. If one document cannot be closed, the user stays logged in, but those closed
  // before it stay closed.
  if (first_server_document())
    leave = alert_query_yes_no("Are you sure you want to logout?", "All documents from the DB Server will be closed.",
                               kNo, nullptr) == kYes &&
            close_server_documents();
  if (leave) DatabaseAdapter::sLeaveServerMode();
  show_login_state();
  return 0;
}

int db_server_state_command(CommandRecord*) {
  DatabaseAdapter::sShowServerState();
  return 0;
}

int disabled_test_command(CommandRecord*) {
  // Unlike the other commands here, which return 0 even when they refuse, this one returns -1.
  alert_show("This test is disabled.", nullptr, nullptr);
  return -1;
}

void db_install_server_mode() {
  // The service object is static because its address is handed over and must stay valid after this
  // function returns.
  static ServerModeServices services;
  app_set_database(&services);
  constexpr uint32_t kServerCommandFlags = uint32_t(CFR_TECH_OK) | uint32_t(FUN_ANY_WINDOW_KEY);
  skel_add_command_handler({DB_CMD_LOGIN, &db_login_command, kServerCommandFlags});
  skel_add_command_handler({DB_CMD_LOGOUT, &db_logout_command, kServerCommandFlags});
  skel_add_command_handler({DB_CMD_SERVER_STATE, &db_server_state_command, kServerCommandFlags});
  skel_add_command_handler({DB_CMD_DISABLED_TEST, &disabled_test_command, CFR_GUEST_OK});
}
