/*
 * Builds a command document for the laboratory server, sends it, reads the reply and turns its
 * result element into a pointer or an exception. A request starts in mNewRequest, which fills in
 * the login values and starts the stopwatch; mExchange then sends it, receives the reply and
 * checks it, and the check adds the elapsed time to the tally. Login values, logged-in flag and
 * tally sit in one process-wide record, so they outlast the adapters. Leaving server mode clears
 * the password and appends the mean times to a file. The status checks and choosers build on this
 * cycle and report through alerts.
 */
#include "database/database_adapter.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "database/select_key_pair_panel.h"
#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/file_strings.h"
#include "foundation/tcp_socket.h"
#include "foundation/xml_document.h"
#include "panels/alert_panel.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/windows/placement.h"

namespace {

// Indexed by command code, so the rows must keep the order of the DB_CMD_ values. The tally file
// takes its column heads from here too, and writes them only into a new file: a changed order
// would put later rows under the wrong heads of an existing one.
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

constexpr const char* kDbServerName = "Corvistan";
constexpr const char* kDbSuccess = "SUCCESS";
constexpr const char* kDbNotFound = "DOCUMENT NOT FOUND";
// The length of kDbNotFound; the two must change together, since mIsNotFoundReply compares just
// this many characters.
constexpr std::size_t kDbNotFoundChars = 18;
constexpr const char* kDbDumpName = "XMLDoc";
constexpr const char* kDbDataTag = "data";
constexpr const char* kDbUnknownError = "Unknown";
// The text of an internal failure: the program's default allocation tag.
constexpr const char* kDbInternal = "HA";
constexpr uint16_t kDbLowestPort = 1;
constexpr uint16_t kDbHighestPort = 65535;
// The choosers: rows shown, width in characters, and how they open.
constexpr int kDbChooserRows = 10;
constexpr int kDbKeyChooserChars = 40;
constexpr uint32_t kDbChooserOpenFlags = 64;
constexpr const char* kDbNoProjects = "The laboratory server lists no projects.";
constexpr const char* kDbNoExperiments = "The project holds no experiments.";

// Gives "Unknown" when the result has no ERROR element, so that a refusal still has a complete
// message.
std::string db_result_error(const XMLDocNode& result) {
  const XMLDocNode* error = result.mFindDescendant("ERROR", false);
  return error ? error->mGetText() : std::string(kDbUnknownError);
}

XMLDocNode* db_find_result(XMLDocNode& reply) { return reply.mFindDescendant("result", true); }

// Empty text, "0" and "no" in any case mean off; other text, such as "1" or "yes", means on.
bool db_flag_of(const std::string& text) { return !text.empty() && text != "0" && strcasecmp(text.c_str(), "no") != 0; }

// The copy a dump shows: every "data" text given as its length (a document
// body would otherwise stay copied in the log folder), passwords masked.
// Walked without recursion, as the tree's own copy is.
void db_dump_copy(const XMLDocNode& from, XMLDocNode* to) {
  // Pairs of a source node and its copy whose children are still to be copied. The last pair is
  // taken first, yet siblings keep their order, because all children of a node are added in one
  // pass before any of them is visited. The top node's own attributes are not copied here;
  // mDumpDocument does that.
  std::vector<std::pair<const XMLDocNode*, XMLDocNode*>> pending{{&from, to}};
  while (!pending.empty()) {
    // The pair is taken by value, so it stays valid after pop_back removes the entry.
    auto [source, target] = pending.back();
    pending.pop_back();
    for (std::size_t i = 0; i < source->mChildCount(); ++i) {
      const XMLDocNode* c = source->mChild(i);
      XMLDocNode* copy = target->mAddElement(c->tag);
      for (std::size_t a = 0; a < c->mAttributeCount(); ++a)
        copy->mSetAttribute(c->mAttribute(a).name, c->mAttribute(a).value);
      // A body of 1200 characters is shown as "[1200 base64 characters]"; an empty data element
      // takes the other branch and stays empty.
      if (strcasecmp(c->tag.c_str(), kDbDataTag) == 0 && !c->text.empty()) {
        copy->text = "[" + std::to_string(c->text.size()) + " base64 characters]";
      } else {
        copy->text = c->text;
        copy->escapeText = c->escapeText;
      }
      pending.emplace_back(c, copy);
    }
  }
}

// Halves to even, as the tally has it.
int64_t db_mean_ms(const DbClientState::Tally& t) {
  // A command that was not timed gives 0 instead of a division by zero. Otherwise, in the default
  // rounding mode, 5 ms over 2 calls is 2.5 and gives 2, while 7 ms over 2 calls is 3.5 and gives
  // 4.
  if (t.count <= 0) return 0;
  return int64_t(std::nearbyint(double(t.totalMs) / double(t.count)));
}

}  // namespace

const char* const kDbServerErrors[5] = {"DOCUMENT ALREADY EXISTS", "DOCUMENT IS CHECKED OUT", "DOCUMENT NOT FOUND",
                                        "EXPERIMENT IS LOCKED", "SERVER IS PAUSED"};

const char* db_command_name(int32_t code) { return kDbCommandNames[code > 0 && code < DB_CMD_COUNT ? code : 0]; }

DbClientState& db_client_state() {
  static DbClientState state;
  return state;
}

DatabaseAdapter::DatabaseAdapter() {
  // Every document exchanged is kept in the user's log folder, the
  // password masked.
  mSetDump("", kDbDumpName, true);
}

DatabaseAdapter::~DatabaseAdapter() = default;

std::unique_ptr<DatabaseAdapter> DatabaseAdapter::sCreate(bool connect) {
  auto adapter = std::make_unique<DatabaseAdapter>();
  // If connecting throws, the unique_ptr deletes the adapter and the caller sees only the
  // exception.
  if (connect) adapter->mConnect();
  return adapter;
}

void DatabaseAdapter::mConnect() {
  ShellServices& shell = app_shell();
  const std::string host = shell.mConfigString("db_server_host");
  // A host of nothing but spaces and tabs counts as missing.
  if (host.find_first_not_of(" \t") == std::string::npos) throw CTLException("Server host not specified in preferences.");
  const std::string portText = shell.mConfigString("db_server_port");
  // Held in 64 bits so that the range test sees the whole number: 65616 cut to 16 bits would pass
  // as port 80. A value of 0 is reported as a missing port, before the range is looked at.
  const int64_t port = db_decimal(portText);
  if (port == 0) throw CTLException("Server port not specified in preferences.");
  // Only the port named: its low 16 bits would be another server's.
  if (port < kDbLowestPort || port > kDbHighestPort)
    throw CTLException("The server port \"" + portText + "\" of the preferences is outside " +
                       std::to_string(kDbLowestPort) + " to " + std::to_string(kDbHighestPort) + ".");
  const bool http = db_flag_of(shell.mConfigString("db_server_use_HTTP"));
  XMLServerAdapter::mConnect(host, uint16_t(port), http, shell.mConfigString("db_server_req_URI"));
  // The new connection has carried no reply yet, so the first mSendRequest uses it as it is.
  m_replyPending = false;
}

XMLDocNode* DatabaseAdapter::mNewRequest(XMLDocument* request, int32_t code) {
  // A request document can be used again: the old command element goes first, so there is one
  // command with the current name and login.
  if (XMLDocNode* old = request->mFindChild("command")) request->mRemoveChild(old);
  XMLDocNode* command = request->mAddElement("command");
  const DbClientState& login = db_client_state();
  command->mSetAttribute("name", db_command_name(code));
  command->mSetAttribute("database", login.database);
  command->mSetAttribute("username", login.user);
  command->mSetAttribute("password", login.password);
  command->mSetAttribute("workstation", login.workstation);
  m_commandName = db_command_name(code);
  // The time runs from here to mStopTiming, so it includes filling in the rest of the request as
  // well as the exchange itself.
  tm_stopwatch_start(&m_startSeconds, &m_startMilliseconds);
  // A code outside the table becomes DB_CMD_UNKNOWN, which mStopTiming takes as nothing to time;
  // it also keeps the tally index in range.
  m_currentCommand = code > 0 && code < DB_CMD_COUNT ? code : DB_CMD_UNKNOWN;
  return command;
}

void DatabaseAdapter::mSendRequest(const XMLDocument& request) {
  // A reply was read on this connection: the next request has one of its own.
  if (m_replyPending) {
    // The flag is cleared only after the reconnect succeeded; if it throws, the next request tries
    // again.
    mReconnect();
    m_replyPending = false;
  }
  mSendDocument(request);
}

void DatabaseAdapter::mReceiveReply(XMLDocNode* reply, bool close) {
  // Whether the reply comes whole or not, this connection has carried its
  // exchange: the next request opens a new one (a reply broken off leaves
  // nothing usable behind it).
  m_replyPending = true;
  // When this throws, mDisconnect is skipped; the flag set above makes the next mSendRequest
  // reconnect.
  mReceiveDocument(reply);
  if (close) mDisconnect();
}

void DatabaseAdapter::mStopTiming() {
  // The code is set back to unknown at the end, so a second call for the same request adds
  // nothing. An exchange that fails before its check is not tallied, and the next mNewRequest
  // restarts the stopwatch.
  if (m_currentCommand == DB_CMD_UNKNOWN) return;
  DbClientState::Tally& t = db_client_state().tally[std::size_t(m_currentCommand)];
  t.totalMs += tm_stopwatch_ms(&m_startSeconds, &m_startMilliseconds);
  ++t.count;
  m_currentCommand = DB_CMD_UNKNOWN;
}

XMLDocNode* DatabaseAdapter::mCheckResult(XMLDocNode& reply) {
  // Stopped before the reply is judged, so refused commands count in the mean times too.
  mStopTiming();
  XMLDocNode* result = db_find_result(reply);
  if (!result) throw CTLException("Response document missing RESULT element.");
  const std::string value = result->mGetAttribute("value");
  // The returned element belongs to the reply's tree, so the caller must keep the reply for as
  // long as it uses the result.
  if (strcasecmp(value.c_str(), kDbSuccess) == 0) return result;
  throw CTLException("Unable to '" + m_commandName + "'. ' : " + value + ": " + db_result_error(*result));
}

// Lets a caller treat a missing document as an answer instead of an error. Unlike mCheckResult it
// does not stop the timing.
bool DatabaseAdapter::mIsNotFoundReply(XMLDocNode& reply) {
  XMLDocNode* result = db_find_result(reply);
  if (!result) throw CTLException(kDbInternal);
  const std::string value = result->mGetAttribute("value");
  if (strcasecmp(value.c_str(), kDbSuccess) == 0) return false;
  const std::string error = db_result_error(*result);
  // Only the start of the text is compared, with case, so "DOCUMENT NOT FOUND: 17" matches too. A
  // shorter text simply differs.
  if (error.compare(0, kDbNotFoundChars, kDbNotFound) == 0) return true;
  throw CTLException("Unable to '" + m_commandName + "'. ' : " + value + ": " + error);
}

void DatabaseAdapter::mDumpDocument(const XMLDocNode& document) {
  // Shortening and masking are done on a copy, because the document passed in must keep its real
  // bodies and password.
  XMLDocument copy;
  // A whole document has its children copied straight into the new document; a single element
  // first needs an element of its own tag there to hold them.
  db_dump_copy(document, dynamic_cast<const XMLDocument*>(&document) ? static_cast<XMLDocNode*>(&copy)
                                                                     : copy.mAddElement(document.tag));
  if (!dynamic_cast<const XMLDocument*>(&document)) {
    XMLDocNode* top = copy.mFirstChild();
    for (std::size_t a = 0; a < document.mAttributeCount(); ++a)
      top->mSetAttribute(document.mAttribute(a).name, document.mAttribute(a).value);
  }
  // Must come after all attributes are copied and before the text is written, or a password would
  // reach the log folder.
  mask_password_attributes(&copy);
  try {
    mWriteDumpText(copy.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true));
  } catch (const CTLException& e) {
    // A full or locked log folder must not stop the work with the server.
    DbClientState& s = db_client_state();
    // The flag is process-wide, so a failure is noted once and not again for each new adapter.
    if (!s.dumpFailureNoted) dbg_printf("Server documents are not dumped: %s", e.text());
    s.dumpFailureNoted = true;
  }
}

XMLDocNode* DatabaseAdapter::mExchange(const XMLDocument& request, XMLDocument* reply) {
  mSendRequest(request);
  // The connection is closed after this one reply; a further request on the same adapter
  // reconnects in mSendRequest.
  mReceiveReply(reply, true);
  return mCheckResult(*reply);
}

// ---------------------------------------------------------------------------
// Process-wide

std::string DatabaseAdapter::sGetServerName() { return kDbServerName; }

std::string DatabaseAdapter::sGetDatabaseName() {
  return db_client_state().database;
}

std::string DatabaseAdapter::sGetUserName() {
  return db_client_state().user;
}

std::string DatabaseAdapter::sGetWorkstation() {
  return db_client_state().workstation;
}

void DatabaseAdapter::sSetLogin(const std::string& user, const std::string& password, const std::string& database,
                                const std::string& workstation) {
  // Sets the values only; the logged-in flag is left as it was.
  DbClientState& s = db_client_state();
  s.user = user;
  s.password = password;
  s.database = database;
  s.workstation = workstation;
  if (s.workstation.empty()) {
    // A computer name that cannot be found leaves the workstation empty and does not stop the
    // login.
    try {
      s.workstation = local_host_name();
    } catch (const CTLException&) {
    }
  }
}

// Sets the sums and counts of all commands back to zero. Leaving server mode does not do this, so
// a later login in the same process goes on adding to the same tally.
void DatabaseAdapter::sResetCommandTally() { db_client_state().tally = {}; }

void DatabaseAdapter::mLeaveServerMode(int /*unused*/) {
  DbClientState& s = db_client_state();
  // A later "Server State" carries whatever login is current: not the
  // password of a login that ended.
  s.password.clear();
  if (!s.loggedIn) return;
  // Cleared before the file is written, so a failure there cannot lead to a second row at the next
  // call.
  s.loggedIn = false;
  sWriteCommandTally();
}

void DatabaseAdapter::sLeaveServerMode() {
  DbClientState& s = db_client_state();
  if (s.loggedIn) {
    // Nothing is sent: no connection, so a stopped server costs no wait.
    try {
      DatabaseAdapter adapter;
      adapter.mLeaveServerMode(0);
    } catch (...) {
    }
  }
  // Repeated here because the adapter's constructor may throw before mLeaveServerMode has run.
  s.loggedIn = false;
  s.password.clear();
}

void DatabaseAdapter::sWriteCommandTally() {
  const std::string path = path_join(log_location(""), kDbTallyFileName);
  dir_create_path(log_location("").c_str(), true);
  // Has to be asked before fopen, which creates the file; only a new file gets the header row.
  const bool fresh = !file_exists(path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), fresh ? "w" : "a+"), &std::fclose);
  if (!f) {
    app_commands().mAlert(ALERT_ALERT, "Unable to create/open DBAdapterCommandTally file", nullptr, nullptr);
    return;
  }
  // In the loops below the write stands left of "&& ok", so it is still made after an earlier one
  // failed and the row keeps its columns. Cells are quoted and parted by tabs; the last code, 37,
  // ends the line.
  bool ok = true;
  if (fresh)
    for (int32_t code = 0; code < DB_CMD_COUNT; ++code)
      ok = std::fprintf(f.get(), code + 1 < DB_CMD_COUNT ? "\"%s\"\t" : "\"%s\"\n", db_command_name(code)) > 0 && ok;
  const auto& tally = db_client_state().tally;
  for (int32_t code = 0; code < DB_CMD_COUNT; ++code)
    ok = std::fprintf(f.get(), code + 1 < DB_CMD_COUNT ? "\"%lld\"\t" : "\"%lld\"\n",
                      static_cast<long long>(db_mean_ms(tally[std::size_t(code)]))) > 0 &&
         ok;
  // The release keeps the unique_ptr from closing the file a second time. The result of fclose
  // counts because buffered text may reach the disk only then.
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok) app_commands().mAlert(ALERT_ALERT, "Unable to create/open DBAdapterCommandTally file", path.c_str(), nullptr);
}

std::string DatabaseAdapter::mGetStatus() {
  XMLDocument request, reply;
  mNewRequest(&request, DB_CMD_GET_STATUS);
  XMLDocNode* result = mExchange(request, &reply);
  // An element missing from the reply gives an empty string, so its line appears without a value.
  auto text = [&](const char* tag) {
    const XMLDocNode* e = result->mFindDescendant(tag, true);
    return e ? e->mGetText() : std::string();
  };
  auto attribute = [&](const char* tag, const char* name) {
    const XMLDocNode* e = result->mFindDescendant(tag, true);
    return e ? e->mGetAttribute(name) : std::string();
  };
  return "Server version: " + text("version") + "\n\n" + "Server host: " + attribute("database", "server") + "\n" +
         "Server port: " + attribute("database", "port") + "\n" + "This host  : " + attribute("this", "server") +
         "\n" + "This port  : " + attribute("this", "port") + "\n\n" + "Server is  : " + text("state") + "\n" +
         "Log level  : " + text("log_level") + "\n";
}

bool DatabaseAdapter::sCheckServerRunning(const PlacementDesc* placement) {
  try {
    // Missing preferences, a failed connection and a refused status request all throw inside this
    // block, so each ends in the same alert, with its own reason.
    std::unique_ptr<DatabaseAdapter> adapter = sCreate(true);
    XMLDocument request, reply;
    adapter->mNewRequest(&request, DB_CMD_GET_STATUS);
    adapter->mExchange(request, &reply);
    return true;
  } catch (const CTLException& e) {
    alert_show("Corvistan is not running.", e.text(), placement);
  } catch (...) {
    alert_show("Corvistan is not running.", nullptr, placement);
  }
  return false;
}

namespace {

constexpr const char* kDbStateTitle = "Server State";
constexpr const char* kDbNoConnection = "Unable to connect to specified server.";

// Connects the adapter as told, and shows the server's status.
template <class Connect>
bool db_show_state(Connect&& connect) {
  try {
    // The connecting is passed in as a callable so that it runs inside the try: a failure there is
    // shown in an alert like a failed status request.
    std::unique_ptr<DatabaseAdapter> adapter = connect();
    const std::string status = adapter->mGetStatus();
    app_commands().mAlert(ALERT_INFO, kDbStateTitle, status.c_str(), nullptr);
    return true;
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kDbNoConnection, e.text(), nullptr);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kDbNoConnection, nullptr, nullptr);
  }
  return false;
}

}  // namespace

bool DatabaseAdapter::sTestServer(const std::string& host, uint16_t port, bool useHTTP, const std::string& requestPath) {
  return db_show_state([&] {
    auto adapter = std::make_unique<DatabaseAdapter>();
    // Calls the base class directly to use the values given instead of the preferences. The status
    // request still carries the current login values.
    adapter->XMLServerAdapter::mConnect(host, port, useHTTP, requestPath);
    return adapter;
  });
}

bool DatabaseAdapter::sShowServerState() {
  return db_show_state([] { return sCreate(true); });
}

// ---------------------------------------------------------------------------
// Choosers

namespace {

DBNamePk db_choose(std::vector<DBNamePk> entries, const char* empty, const PlacementDesc* placement) {
  PlacementDesc at{};
  if (placement) at = *placement;
  else at.mCentreOnScreen();
  if (entries.empty()) {
    // Nothing to choose ends in the same exception as a closed chooser, so callers have one case
    // to handle.
    alert_show(empty, nullptr, &at);
    throw CTLCanceledException();
  }
  // Sorted before the chooser is built, because the row it returns is used as an index into this
  // order. Entries of equal name keep the order in which they were listed.
  std::stable_sort(entries.begin(), entries.end(), &DBNamePk::mLessByName);
  CSelectStringKeyPairPanel chooser(entries, kDbChooserRows, kDbKeyChooserChars);
  const int row = chooser.mRunAt(at, kDbChooserOpenFlags);
  // With three entries only rows 0 to 2 are a choice; -1 or 3 counts as cancelled.
  if (row < 0 || row >= int(entries.size())) throw CTLCanceledException();
  return entries[std::size_t(row)];
}

}  // namespace

DBNamePk DatabaseAdapter::mSelectProject(const PlacementDesc* placement) {
  std::vector<DBNamePk> projects;
  // Listed before any panel opens, so an exception here reaches the caller without a chooser
  // having been shown.
  mListProjects(&projects);
  return db_choose(std::move(projects), kDbNoProjects, placement);
}

DBNamePk DatabaseAdapter::mSelectExperiment(const std::string& project, const PlacementDesc* placement) {
  std::vector<DBNamePk> experiments;
  mListExperiments(&experiments, project);
  return db_choose(std::move(experiments), kDbNoExperiments, placement);
}
