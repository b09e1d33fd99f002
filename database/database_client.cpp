/*
 * Talks to the laboratory server one exchange at a time. An operation builds its request with
 * mNewRequest, which writes in the command name and the process-wide login, hands it to
 * mSendRequest, reads the answer with mReceiveReply and, where the answer matters, lets
 * mCheckResult turn a refusal into an exception. A connection carries a single exchange:
 * m_replyPending, set as a reply is read, makes the next send reconnect first. A client has to be
 * connected through mConnectToServer before its first request. Lists are appended to the caller's
 * vector, and document bodies end as local files.
 */
#include "database/database_client.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "foundation/tcp_socket.h"
#include "foundation/xml_document.h"
#include "shell/install_paths.h"
#include "window/services/shell_services.h"

namespace {

// The row number is the command code, so the order is part of the protocol: row 11 is "Lock
// Experiment" and has to match DB_CMD_LOCK_EXPERIMENT. A name added in the middle shifts the codes
// behind it, and too few names would leave null pointers in the last rows.
const char* const kDbCommandNames[DB_CMD_COUNT] = {
    "Unknown command",   "Add Document",        "Update Document",    "Remove Document",
    "Get Document Info", "Get Document",        "Cancel Checkout",    "Remove Folder",
    "Setup Experiment",  "Get Experiment Info", "Update Experiment",  "Lock Experiment",
    "Unlock Experiment", "List Projects",       "List Experiments",   "List Samples",
    "List Plates",       "List Gels",           "List Documents",     "List Spot Sets",
    "List Attribute Values", "Create Plate",    "Get Plate Info",     "Get Plate MS Runs",
    "Add Gel Image",     "Remove Gel Image",    "Get Image Info",     "Create Spot List",
    "Create Spot Set",   "Remove Spot Set",     "Create Excision",    "Mass Spec",
    "Get Identifications", "Get Plate Identifications", "Chromatogram", "Gene Array",
    "Get Status",        "Test Logon",
};

constexpr const char* kDbSuccess = "SUCCESS";
constexpr const char* kDbNotFound = "DOCUMENT NOT FOUND";
// The length of kDbNotFound without its terminator (8 + 1 + 3 + 1 + 5); the two have to change
// together.
constexpr std::size_t kDbNotFoundChars = 18;
constexpr const char* kDbDumpName = "XMLDoc";
// The text of an internal failure.
constexpr const char* kDbInternal = "HA";
constexpr const char* kDbTmpFolder = "tmp";

// A refusal without an ERROR element reads as "Unknown", so callers always have a text to show or
// compare.
std::string db_result_error(const XMLDocNode& result) {
  const XMLDocNode* error = result.mFindDescendant("ERROR", false);
  return error ? error->mGetText() : std::string("Unknown");
}

XMLDocNode* db_find_result(XMLDocNode& reply) { return reply.mFindDescendant("result", true); }

// The decimal of a port text: leading blanks and a sign allowed, reading
// stops at the first other character; its low 16 bits.
uint16_t db_port_of(const std::string& text) { return uint16_t(std::atol(text.c_str()) & 0xFFFF); }

// Empty text, "0" and "no" in either case are off; other text, such as "1" or "yes", is on.
bool db_flag_of(const std::string& text) { return !text.empty() && text != "0" && strcasecmp(text.c_str(), "no") != 0; }

// Runs its body once for the process, so values set in the login later survive the creation of
// further clients. After DbLogin::mReset the filled mark is down again and the next call fills
// anew.
void db_fill_login() {
  DbLogin& login = db_login();
  if (login.filled) return;
  login.user = install_paths().user_name;
  try {
    login.workstation = local_host_name();
  } catch (const CTLException&) {
    // A host name that cannot be had is no reason to refuse the client; it works on with an empty
    // workstation.
    login.workstation.clear();
  }
  login.filled = true;
}

// The reply's "root" and its direct children of the tag, as name-key pairs.
void db_read_list(XMLDocNode& result, const char* tag, std::vector<DBNamePk>* out) {
  XMLDocNode* root = result.mFindDescendant("root", true);
  // A reply without "root" is malformed and throws, while a "root" without matching children is a
  // valid empty list that leaves the vector as it was.
  if (!root) throw CTLException(kDbInternal);
  std::vector<XMLDocNode*> children;
  root->mFindChildren(tag, &children);
  for (const XMLDocNode* c : children) out->emplace_back(c->mGetAttribute("name"), c->mGetAttribute("pk"));
}

}  // namespace

// Code 0, negative codes and codes from DB_CMD_COUNT up all land on row 0, so the table is not
// read outside its bounds.
const char* db_command_name(int32_t code) { return kDbCommandNames[code > 0 && code < DB_CMD_COUNT ? code : 0]; }

DbLogin& db_login() {
  // Built at the first call, so it is ready however early another part of the program asks for it.
  static DbLogin login;
  return login;
}

DatabaseClientAdapter::DatabaseClientAdapter() {
  db_fill_login();
  // Every document exchanged is kept in the user's log folder, the
  // password masked.
  mSetDump("", kDbDumpName, true);
}

DatabaseClientAdapter::~DatabaseClientAdapter() = default;

std::unique_ptr<DatabaseClientAdapter> DatabaseClientAdapter::sCreate(bool connect) {
  auto adapter = std::make_unique<DatabaseClientAdapter>();
  // When connecting throws, the unique_ptr destroys the half-ready client and the caller sees only
  // the exception.
  if (connect) adapter->mConnectToServer();
  return adapter;
}

void DatabaseClientAdapter::mConnectToServer() {
  ShellServices& shell = app_shell();
  const std::string host = shell.mConfigString("db_server_host");
  // A host of nothing but blanks and tabs counts as missing too.
  if (host.find_first_not_of(" \t") == std::string::npos) throw CTLException("Server host not specified in preferences.");
  const uint16_t port = db_port_of(shell.mConfigString("db_server_port"));
  // Text that does not start with a number reads as 0, so "abc" is reported just like an empty
  // preference.
  if (port == 0) throw CTLException("Server port not specified in preferences.");
  const bool http = db_flag_of(shell.mConfigString("db_server_use_HTTP"));
  XMLServerAdapter::mConnect(host, port, http, shell.mConfigString("db_server_req_URI"));
  // The connection is new and has carried nothing, so the first request may use it without
  // reconnecting.
  m_replyPending = false;
}

XMLDocNode* DatabaseClientAdapter::mNewRequest(XMLDocument* request, int32_t code) {
  // A request document used a second time drops its former command first and so holds a single
  // one. The returned element is part of the request; callers hang their own elements below it
  // before sending.
  if (XMLDocNode* old = request->mFindChild("command")) request->mRemoveChild(old);
  XMLDocNode* command = request->mAddElement("command");
  const DbLogin& login = db_login();
  // The server is told the name and not the number, so an unlisted code goes out as "Unknown
  // command".
  command->mSetAttribute("name", db_command_name(code));
  command->mSetAttribute("database", login.database);
  command->mSetAttribute("username", login.user);
  command->mSetAttribute("password", login.password);
  command->mSetAttribute("workstation", login.workstation);
  // Kept for the message of mCheckResult, which runs when the request itself may be out of reach.
  m_commandName = db_command_name(code);
  m_currentCommand = code > 0 && code < DB_CMD_COUNT ? code : DB_CMD_UNKNOWN;
  return command;
}

void DatabaseClientAdapter::mSendRequest(const XMLDocument& request) {
  // A reply was read on this connection: the next request has one of its own.
  if (m_replyPending) {
    mReconnect();
    m_replyPending = false;
  }
  mSendDocument(request);
}

void DatabaseClientAdapter::mReceiveReply(XMLDocNode* reply, bool close) {
  // Whether the reply comes whole or not, this connection has carried its
  // exchange: the next request opens a new one (a reply broken off leaves
  // nothing usable behind it).
  m_replyPending = true;
  // The mark above is set before this call because reading can throw; set afterwards, a broken
  // reply would leave the next request on the spent connection.
  mReceiveDocument(reply);
  if (close) mDisconnect();
}

XMLDocNode* DatabaseClientAdapter::mCheckResult(XMLDocNode& reply) {
  // The command is over whichever way the check ends, so the code is reset before anything can
  // throw; m_commandName stays for the message below.
  m_currentCommand = DB_CMD_UNKNOWN;
  XMLDocNode* result = db_find_result(reply);
  if (!result) throw CTLException("Response document missing RESULT element.");
  const std::string value = result->mGetAttribute("value");
  if (strcasecmp(value.c_str(), kDbSuccess) == 0) return result;
  throw CTLException("Unable to '" + m_commandName + "'. ' : " + value + ": " + db_result_error(*result));
}

// Sorts a reply into three outcomes, so that a missing document can be an ordinary answer while
// other refusals remain exceptions.
bool DatabaseClientAdapter::mIsNotFoundReply(XMLDocNode& reply) {
  XMLDocNode* result = db_find_result(reply);
  if (!result) throw CTLException(kDbInternal);
  if (strcasecmp(result->mGetAttribute("value").c_str(), kDbSuccess) == 0) return false;
  // Only the first 18 characters count, in exact case: "DOCUMENT NOT FOUND: 12" matches, "Document
  // not found" does not.
  if (db_result_error(*result).compare(0, kDbNotFoundChars, kDbNotFound) == 0) return true;
  // The value is known not to be success here, so this call throws with the full message; the
  // return after it only satisfies the compiler.
  mCheckResult(reply);
  return false;
}

// Refuses before any request is built, so the connection and the pending mark stay as they were.
void DatabaseClientAdapter::mStoreItem(WsFileItem*, WsFileItem*) {
  throw CTLException("Storing documents on the laboratory server is not available from this client.");
}

// Looks a document up by its name within one experiment. False means the server said it has none;
// any other refusal throws, so a caller cannot mistake a failure for absence.
bool DatabaseClientAdapter::mFindDocument(const std::string& name, const std::string& experiment) {
  XMLDocument request;
  XMLDocNode* document = mNewRequest(&request, DB_CMD_GET_DOCUMENT_INFO)->mAddElement("document");
  document->mSetAttribute("name", name);
  document->mSetAttribute("experiment_pk", experiment);
  mSendRequest(request);
  XMLDocument reply;
  mReceiveReply(&reply, true);
  if (mIsNotFoundReply(reply)) return false;
  mCheckResult(reply);
  return true;
}

void DatabaseClientAdapter::mRemoveGelImage(const std::string&) {
  throw CTLException("Removing gel images from the laboratory server is not available from this client.");
}

void DatabaseClientAdapter::mGetExperimentInfo(DBExperiment* record, const std::string& experiment, bool details) {
  XMLDocument request;
  XMLDocNode* e = mNewRequest(&request, DB_CMD_GET_EXPERIMENT_INFO)->mAddElement("experiment");
  e->mSetAttribute("pk", experiment);
  e->mSetAttribute("show_details", details ? "yes" : "no");
  mSendRequest(request);
  XMLDocument reply;
  mReceiveReply(&reply, true);
  XMLDocNode* result = mCheckResult(reply);
  const XMLDocNode* found = result->mFindDescendant("experiment", true);
  if (!found) throw CTLException(kDbInternal);
  // The record is touched only after the reply has passed every check; a refused or malformed
  // reply leaves the caller's values alone.
  record->mRead(*found);
}

// Lock and unlock differ only in the code. Success carries no data, so returning without an
// exception is the whole answer.
void DatabaseClientAdapter::mExperimentCommand(int32_t code, const std::string& experiment) {
  XMLDocument request;
  mNewRequest(&request, code)->mAddElement("experiment")->mSetAttribute("pk", experiment);
  mSendRequest(request);
  XMLDocument reply;
  mReceiveReply(&reply, true);
  mCheckResult(reply);
}

void DatabaseClientAdapter::mLockExperiment(const std::string& experiment) {
  mExperimentCommand(DB_CMD_LOCK_EXPERIMENT, experiment);
}

void DatabaseClientAdapter::mUnlockExperiment(const std::string& experiment) {
  mExperimentCommand(DB_CMD_UNLOCK_EXPERIMENT, experiment);
}

void DatabaseClientAdapter::mGetDocument(const std::string& folder, const DBDocument& document, bool checkOut) {
  // The name becomes the last part of a local path, so it is tested before any path is built or
  // request sent.
  if (!db_plain_file_name(document.name))
    throw CTLException("The server document's name is no plain file name: " + document.name);
  const std::string path = path_join(folder, document.name);
  // The user's own checked-out copy is kept as it is: it may hold changes.
  if (document.mIsCheckedOutTo(mUserName(), mWorkstation())) {
    // This return comes before any exchange, whatever checkOut asks for.
    if (file_exists(path)) return;
    // The check-out is the user's own but its file is gone, so it is given up before the document
    // is fetched again. This is an exchange of its own, after which mSendRequest below reconnects.
    mCancelCheckout(document.pk);
  }
  XMLDocument request;
  XMLDocNode* d = mNewRequest(&request, DB_CMD_GET_DOCUMENT)->mAddElement("document");
  d->mSetAttribute("pk", document.pk);
  d->mSetAttribute("checkOut", checkOut ? "yes" : "no");
  mSendRequest(request);
  XMLDocument reply;
  // Over HTTP the body is inside the reply as base64 text, so one receive brings everything and
  // the connection can be closed at once.
  if (useHTTP) {
    mReceiveReply(&reply, true);
    XMLDocNode* result = mCheckResult(reply);
    if (const XMLDocNode* data = result->mFindChild("data")) file_write_base64(data->mGetText(), path);
    return;
  }
  // The body follows the reply on the same connection.
  mReceiveReply(&reply, false);
  // Checked before the file is opened: a refusal has no body to read and must not disturb the
  // local copy.
  mCheckResult(reply);
  // Written beside the file and moved into place once whole: a broken
  // transfer leaves the old copy, or none.
  file_replace_state state;
  std::FILE* f = file_replace_open(&state, path.c_str());
  if (!f) throw CTLException("Unable to write file: " + path);
  try {
    // The connection is left open afterwards, but m_replyPending is already set, so the next
    // request replaces it.
    mConnected().mReceiveToStream(f, nullptr, nullptr, nullptr, nullptr);
  } catch (...) {
    file_replace_abort(&state);
    throw;
  }
  // The new content takes the place of the old only here, so a failed commit is reported as a
  // failed write.
  if (file_replace_commit(&state) != 0) throw CTLException("Unable to write file: " + path);
}

void DatabaseClientAdapter::mCancelCheckout(const std::string& document) {
  // An empty key names no document and is refused before anything is sent.
  if (document.empty()) throw CTLException(kDbInternal);
  XMLDocument request;
  XMLDocNode* documents = mNewRequest(&request, DB_CMD_CANCEL_CHECKOUT)->mAddElement("documents");
  documents->mSetAttribute("all", "no");
  documents->mAddElement("document")->mSetAttribute("pk", document);
  mSendRequest(request);
  // The server's answer is not checked: a check-out that is gone already
  // is no failure.
  XMLDocument reply;
  mReceiveReply(&reply, true);
}

void DatabaseClientAdapter::mListProjects(std::vector<DBNamePk>* projects) {
  XMLDocument request;
  mNewRequest(&request, DB_CMD_LIST_PROJECTS);
  mSendRequest(request);
  XMLDocument reply;
  mReceiveReply(&reply, true);
  db_read_list(*mCheckResult(reply), "project", projects);
}

void DatabaseClientAdapter::mListExperiments(std::vector<DBNamePk>* experiments, const std::string& project) {
  XMLDocument request;
  mNewRequest(&request, DB_CMD_LIST_EXPERIMENTS)->mAddElement("root")->mSetAttribute("project_pk", project);
  mSendRequest(request);
  XMLDocument reply;
  mReceiveReply(&reply, true);
  db_read_list(*mCheckResult(reply), "experiment", experiments);
}

// Builds the name from login and key; with an empty database, user "lab" and key "42" it gives
// "_lab_42". The user is part of the name, so two accounts sharing a base folder get separate
// folders.
std::string DatabaseClientAdapter::sLocalFolderName(const std::string& experiment) {
  if (experiment.empty() || experiment.find_first_of("/\\:") != std::string::npos || experiment == "." ||
      experiment == "..")
    throw CTLException("The server experiment key is no plain folder name: " + experiment);
  // A static call may come before any client exists, and the login would then still be empty.
  db_fill_login();
  const DbLogin& login = db_login();
  return login.database + "_" + login.user + "_" + experiment;
}

std::string DatabaseClientAdapter::mLocalFolder(const std::string& experiment) {
  std::string base = app_shell().mConfigString("tmp path");
  // The "tmp path" preference wins; without it the base is "tmp" in the user's own folder.
  if (base.empty()) base = path_join(install_paths().user_folder, std::string(kDbTmpFolder));
  const std::string folder = path_join(base, sLocalFolderName(experiment));
  // A failed creation is forgiven when the folder is there after all, for instance because
  // something else made it meanwhile.
  if (dir_create_path(folder.c_str(), false) != 0 && !file_is_directory(folder.c_str()))
    throw CTLException("Unable to create folder: " + folder);
  return folder;
}

std::string DatabaseClientAdapter::mUserName() const { return db_login().user; }
std::string DatabaseClientAdapter::mWorkstation() const { return db_login().workstation; }
