// The program's client of the laboratory database server ("Corvistan"):
// every exchange is one XML request document with a "command" element
// (the command's name and the login values) answered by one XML reply
// with a "result" element whose value is "SUCCESS"; over HTTP (posted to
// the request path, document bodies as base64 "data" elements) or a plain
// framed socket (bodies as separate framed messages). The server is taken
// from the preferences db_server_host, db_server_port, db_server_use_HTTP
// and db_server_req_URI.
//
// This client answers what opening an experiment from the server needs:
// the project and experiment lists, the experiment record, locking and
// unlocking, document download with check-out, cancelling a check-out and
// the document lookup. Storing documents and removing gel images on the
// server are not part of it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml_server_adapter.h"
#include "workset/services/database_adapter.h"

class XMLDocNode;
class XMLDocument;

// The command codes of the server protocol (the name of code n is row n of
// db_command_name).
enum : int32_t {
  DB_CMD_UNKNOWN = 0,
  DB_CMD_GET_DOCUMENT_INFO = 4,
  DB_CMD_GET_DOCUMENT = 5,
  DB_CMD_CANCEL_CHECKOUT = 6,
  DB_CMD_GET_EXPERIMENT_INFO = 9,
  DB_CMD_LOCK_EXPERIMENT = 11,
  DB_CMD_UNLOCK_EXPERIMENT = 12,
  DB_CMD_LIST_PROJECTS = 13,
  DB_CMD_LIST_EXPERIMENTS = 14,
  DB_CMD_COUNT = 38,
};
// "Unknown command" for a code outside the table.
const char* db_command_name(int32_t code);

// The server product's display name.
constexpr const char* kDbServerName = "Corvistan";

// The login values every request carries, shared by every client of the
// process. This client has no login of its own: the user is the account,
// the workstation the host name, database and password empty.
struct DbLogin {
  std::string user, password, database, workstation;
  bool filled = false;
  void mReset() { *this = DbLogin(); }
};
DbLogin& db_login();

class DatabaseClientAdapter : public DatabaseAdapter, public XMLServerAdapter {
 public:
  DatabaseClientAdapter();
  ~DatabaseClientAdapter() override;
  // A new client, connected to the server of the preferences when asked.
  static std::unique_ptr<DatabaseClientAdapter> sCreate(bool connect);
  static std::string sGetServerName() { return kDbServerName; }

  // Refuses missing preferences ("Server host not specified in
  // preferences.", "Server port not specified in preferences.").
  void mConnectToServer();

  // ---- the request cycle ----
  XMLDocNode* mNewRequest(XMLDocument* request, int32_t code);
  void mSendRequest(const XMLDocument& request);
  void mReceiveReply(XMLDocNode* reply, bool close);
  // The reply's "result" element when its value is "SUCCESS"; else throws
  // "Unable to '<command>'. ' : <value>: <error text>".
  XMLDocNode* mCheckResult(XMLDocNode& reply);
  // False for success, true for "DOCUMENT NOT FOUND"; else throws.
  bool mIsNotFoundReply(XMLDocNode& reply);

  // ---- DatabaseAdapter ----
  void mStoreItem(WsFileItem* item, WsFileItem* related) override;
  bool mFindDocument(const std::string& name, const std::string& experiment) override;
  void mRemoveGelImage(const std::string& image) override;
  void mGetExperimentInfo(DBExperiment* record, const std::string& experiment, bool details) override;
  void mLockExperiment(const std::string& experiment) override;
  void mUnlockExperiment(const std::string& experiment) override;
  void mGetDocument(const std::string& folder, const DBDocument& document, bool checkOut) override;
  void mCancelCheckout(const std::string& document) override;
  void mListProjects(std::vector<DBNamePk>* projects) override;
  void mListExperiments(std::vector<DBNamePk>* experiments, const std::string& project) override;
  std::string mLocalFolder(const std::string& experiment) override;
  std::string mUserName() const override;
  std::string mWorkstation() const override;

  // "<database>_<user>_<experiment>"; an experiment key with a folder
  // separator or a colon is refused.
  static std::string sLocalFolderName(const std::string& experiment);

 protected:
  void mAfterConnect() override {}
  void mConnectFailed() override {}

 private:
  // One request of an experiment key: the command, an "experiment" element
  // with "pk", the reply checked.
  void mExperimentCommand(int32_t code, const std::string& experiment);
  std::string m_commandName;
  int32_t m_currentCommand = DB_CMD_UNKNOWN;
  bool m_replyPending = false;
};
