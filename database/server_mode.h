// Server mode: the login panel, and the menu's commands that log in to the
// laboratory server, log out of it and show its state.
#pragma once
#include <cstdint>

#include "database/adapter_options.h"
#include "panels/panel_base.h"

struct CommandRecord;

enum : int32_t {
  DB_CMD_LOGIN = 7660,
  DB_CMD_LOGOUT = 7661,
  DB_CMD_SERVER_STATE = 7662,
  DB_CMD_DISABLED_TEST = 7592,
};

// The login panel: the user name, password and database of the login, and
// the server's host and port (the preferences db_server_host and
// db_server_port, which Done sets in memory). The user name and database
// start as the last login left them in the adapter options; the password
// field starts empty and lives only as long as the panel. When the panel
// goes while logged in, the options remember the login's user and database
// (never its password).
class DBAdapterLoginPanel : public CPanel {
 public:
  enum : int32_t {
    kServerFrame = 101,
    kServerNameLabel = 102,
    kServerName = 103,
    kPortLabel = 104,
    kPort = 105,
    kTest = 106,
    kLoginFrame = 107,
    kUserLabel = 108,
    kUser = 109,
    kPasswordLabel = 110,
    kPassword = 111,
    kDatabaseLabel = 112,
    kDatabase = 113,
    kPickDatabase = 114,
    kDone = 115,
    kCancel = 116,
  };
  static constexpr int kResultDone = 0;
  static constexpr int kResultCancelled = -2;
  static constexpr int kFieldChars = 32;
  static constexpr int kPortChars = 8;

  DBAdapterLoginPanel();
  ~DBAdapterLoginPanel() override;

  // A login the server refused comes back with its user name and
  // database (not its password).
  void mTakeRefused(const DBAdapterLoginPanel& refused);

  const char* mUserName() const { return m_user; }
  const char* mPassword() const { return m_password; }
  const char* mDatabase() const { return m_database; }
  const char* mServerName() const { return m_server; }
  const char* mPort() const { return m_port; }

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

 private:
  // The fields' texts as the user sees them, whether or not he left them.
  void mTakeFields();
  int mEnd(int result);

  char m_server[kFieldChars + 1] = {};
  char m_port[kPortChars + 1] = {};
  char m_user[kFieldChars + 1] = {};
  char m_password[kFieldChars + 1] = {};
  char m_database[kFieldChars + 1] = {};
  DBAdapterOptions m_options;
};

int db_login_command(CommandRecord* record);
int db_logout_command(CommandRecord* record);
int db_server_state_command(CommandRecord* record);
int disabled_test_command(CommandRecord* record);

// Registers the commands, and the program's side of server mode (whether a
// server is in use, leaving server mode at shutdown).
void db_install_server_mode();
