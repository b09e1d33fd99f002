// The program's client of the laboratory database server ("Corvistan").
// Every exchange is one XML request document with a "command" element (the
// command's name and the login values) answered by one XML reply with a
// "result" element whose value is "SUCCESS"; over HTTP (posted to the
// request path, document bodies as base64 "data" elements) or a plain
// framed socket (bodies as framed messages of their own). The server is
// taken from the preferences db_server_host, db_server_port,
// db_server_use_HTTP and db_server_req_URI.
//
// An adapter is made for one use and deleted afterwards; the login values
// and the command tally are the process's and outlive it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml_server_adapter.h"
#include "workset/services/database_adapter.h"
#include "workset/services/database_records.h"

struct PlacementDesc;
class Wsitem;
class WsFileItem;
class XMLDocNode;
class XMLDocument;

// The command codes: the name of code n is row n of db_command_name.
enum : int32_t {
  DB_CMD_UNKNOWN = 0,
  DB_CMD_ADD_DOCUMENT = 1,
  DB_CMD_UPDATE_DOCUMENT = 2,
  DB_CMD_REMOVE_DOCUMENT = 3,
  DB_CMD_GET_DOCUMENT_INFO = 4,
  DB_CMD_GET_DOCUMENT = 5,
  DB_CMD_CANCEL_CHECKOUT = 6,
  DB_CMD_REMOVE_FOLDER = 7,
  DB_CMD_SETUP_EXPERIMENT = 8,
  DB_CMD_GET_EXPERIMENT_INFO = 9,
  DB_CMD_UPDATE_EXPERIMENT = 10,
  DB_CMD_LOCK_EXPERIMENT = 11,
  DB_CMD_UNLOCK_EXPERIMENT = 12,
  DB_CMD_LIST_PROJECTS = 13,
  DB_CMD_LIST_EXPERIMENTS = 14,
  DB_CMD_LIST_SAMPLES = 15,
  DB_CMD_LIST_PLATES = 16,
  DB_CMD_LIST_GELS = 17,
  DB_CMD_LIST_DOCUMENTS = 18,
  DB_CMD_LIST_SPOT_SETS = 19,
  DB_CMD_LIST_ATTRIBUTE_VALUES = 20,
  DB_CMD_CREATE_PLATE = 21,
  DB_CMD_GET_PLATE_INFO = 22,
  DB_CMD_GET_PLATE_MS_RUNS = 23,
  DB_CMD_ADD_GEL_IMAGE = 24,
  DB_CMD_REMOVE_GEL_IMAGE = 25,
  DB_CMD_GET_IMAGE_INFO = 26,
  DB_CMD_CREATE_SPOT_LIST = 27,
  DB_CMD_CREATE_SPOT_SET = 28,
  DB_CMD_REMOVE_SPOT_SET = 29,
  DB_CMD_CREATE_EXCISION = 30,
  DB_CMD_MASS_SPEC = 31,
  DB_CMD_GET_IDENTIFICATIONS = 32,
  DB_CMD_GET_PLATE_IDENTIFICATIONS = 33,
  DB_CMD_CHROMATOGRAM = 34,
  DB_CMD_GENE_ARRAY = 35,
  DB_CMD_GET_STATUS = 36,
  DB_CMD_TEST_LOGON = 37,
  DB_CMD_COUNT = 38,
};
// Row 0, "Unknown command", for a code outside the table.
const char* db_command_name(int32_t code);

// The five error texts of the server's replies that the client knows.
extern const char* const kDbServerErrors[5];

// What lives from program start to program end, shared by every adapter:
// the login values (the password only in memory, never written), the
// logged-in flag, the timing tally of each command, and whether a dump
// that could not be written was noted yet.
struct DbClientState {
  // Empty until the first login sets them.
  std::string user, password, database, workstation;
  bool loggedIn = false;
  struct Tally {
    int64_t totalMs = 0;
    int64_t count = 0;
  };
  std::array<Tally, DB_CMD_COUNT> tally{};
  bool dumpFailureNoted = false;
  void mReset() { *this = DbClientState(); }
};
DbClientState& db_client_state();

// The name of the tally file in the user's log folder.
constexpr const char* kDbTallyFileName = "DBAdapterCommandTally.xls";

class DatabaseAdapter : public XMLServerAdapter, public virtual DatabaseAdapterTypes, public WsServerAdapter {
 public:
  DatabaseAdapter();
  ~DatabaseAdapter() override;
  // A new adapter, connected to the server of the preferences when asked.
  static std::unique_ptr<DatabaseAdapter> sCreate(bool connect);

  // ---- connection and the request cycle ----
  // Refuses a missing host ("Server host not specified in preferences."),
  // a missing port ("Server port not specified in preferences.") and one
  // outside 1 to 65535, before connecting.
  void mConnect();
  using XMLServerAdapter::mConnect;
  XMLDocNode* mNewRequest(XMLDocument* request, int32_t code);
  virtual void mSendRequest(const XMLDocument& request);
  virtual void mReceiveReply(XMLDocNode* reply, bool close);
  // The reply's "result" element when its value is "SUCCESS" (any case);
  // else throws "Unable to '<command>'. ' : <value>: <error text>".
  XMLDocNode* mCheckResult(XMLDocNode& reply);
  // False for success, true for "DOCUMENT NOT FOUND"; else throws as
  // mCheckResult does.
  bool mIsNotFoundReply(XMLDocNode& reply);
  void mStopTiming();
  // Dumps with "data" texts given as their length; a dump that cannot be
  // written is noted once in the debug log and the exchange goes on.
  void mDumpDocument(const XMLDocNode& document) override;
  const std::string& mCommandName() const { return m_commandName; }

  // ---- process-wide ----
  static std::string sGetServerName();
  static std::string sGetDatabaseName();
  static std::string sGetUserName();
  static std::string sGetWorkstation();
  // The values a login sets (the workstation is the computer's name when
  // empty); the tally is not touched.
  static void sSetLogin(const std::string& user, const std::string& password, const std::string& database,
                        const std::string& workstation);
  static void sResetCommandTally();
  // Asks for the login in the login panel until the server accepts one
  // ("Test Logon") or the user cancels; each refusal is the alert "Login
  // failed." with its reason at the placement (null: the default). The
  // logged-in flag tells which.
  virtual void mLogin(const PlacementDesc* placement);
  // Appends one row of mean times to the tally file (its header first when
  // the file is new).
  static void sWriteCommandTally();
  // Leaves server mode without a word to the server: when logged in, the
  // tally gains its row and the flag goes; the password goes in any case.
  // The argument is not used (callers pass 0).
  virtual void mLeaveServerMode(int unused);
  // The same from anywhere (logout, Exit, shutdown): no failure reaches the
  // caller and the flag is clear afterwards.
  static void sLeaveServerMode();
  // Whether the server answers "Get Status"; an alert when not.
  static bool sCheckServerRunning(const PlacementDesc* placement);
  // Connects to the server given and shows its status; false with an
  // alert when it cannot.
  static bool sTestServer(const std::string& host, uint16_t port, bool useHTTP, const std::string& requestPath);
  // The status text of "Get Status".
  virtual std::string mGetStatus();
  // The status of the server of the preferences in the alert "Server
  // State"; false with the reason in an alert when it cannot be had.
  static bool sShowServerState();

  // ---- choosers ----
  // The server's projects, or the project's experiments, sorted by name, in
  // a chooser at the placement; CTLCanceledException when closed without a
  // choice (after an alert when there is nothing to choose from).
  virtual DBNamePk mSelectProject(const PlacementDesc* placement);
  virtual DBNamePk mSelectExperiment(const std::string& project, const PlacementDesc* placement);

  // ---- projects, experiments, samples, gels and documents ----
  virtual std::string mSetupExperiment(const std::string& project, const DBExperiment& experiment);
  virtual DBDocument mGetDocumentInfo(const std::string& document);
  virtual void mGetDocumentInfo2(DBDocument* record, const std::string& document);
  bool mFindDocument(DBDocument* record, const std::string& experiment, const std::string& name) override;
  virtual void mListExperimentDocuments(std::vector<DBDocument>* documents, const std::string& experiment);
  void mGetExperimentInfo(DBExperiment* record, const std::string& experiment, bool details) override;
  virtual DBNamePk mGetFirstExperiment(const std::string& project);
  virtual std::string mGetDocumentGelKey(const std::string& document);
  virtual std::string mGetDocumentImageKey(const std::string& document);
  virtual std::string mGetDocumentSampleKey(const std::string& document);
  void mListProjects(std::vector<DBNamePk>* projects) override;
  virtual void mListExperimentRecords(std::vector<DBExperiment>* experiments, const std::string& project);
  void mListExperiments(std::vector<DBNamePk>* experiments, const std::string& project) override;
  virtual void mListSampleRecords(std::vector<DBSample>* samples, const std::string& experiment);
  virtual void mListSamples(std::vector<DBNamePk>* samples, const std::string& experiment);
  virtual void mListDocuments(std::vector<DBDocument>* documents, const std::string& experiment);
  virtual void mListGelDocuments(std::vector<DBDocument>* documents, const std::string& sample,
                                 const std::string& gel);
  virtual void mListGelRecords(std::vector<DBGel>* gels, const std::string& experiment);
  virtual void mListGels(std::vector<DBNamePk>* gels, const std::string& experiment);
  virtual void mListSpotSets(std::vector<DBNamePk>* sets, const std::string& experiment);
  virtual bool mProjectExists(const DBNamePk& project);
  virtual bool mExperimentExists(const std::string& project, const DBNamePk& experiment);
  virtual bool mSampleExists(const std::string& experiment, const DBNamePk& sample);
  virtual bool mGelExists(const std::string& experiment, const DBNamePk& gel);
  // Writes nothing for a null element or an empty list.
  static void mAddAttributes(XMLDocNode* element, const std::vector<DBAttribute>& attributes);

  // ---- plates, excisions, spot lists, spot sets and identifications ----
  // The key of the new excision or plate, "" when the reply names none.
  virtual std::string mCreateExcision(const std::string& experiment, const DBExcision& excision);
  // One request for the list, a "well" per distinct plate, row and column
  // (in the order of their first excision) holding its spots in list
  // order; nothing is sent for an empty list.
  virtual void mCreateExcisions(const std::string& experiment, const std::vector<DBExcision>& excisions);
  virtual std::string mCreatePlate(const std::string& experiment, const DBPlate& plate);
  // Nothing is sent for a list without its gel or image key; the text is
  // not sent (nor by mCreateSpotLists).
  virtual void mCreateSpotList(const std::string& unused, const DBSpotList& list);
  // Appends the plate's wells with their identification hits (none when
  // the reply has no wells); the MS run is sent only when given.
  virtual void mGetIdentifications(std::vector<DBWell>* wells, const std::string& experiment,
                                   const std::string& plate, const std::string& msRun);
  // Reads the server's full description of the plate into the record.
  virtual void mGetPlateInfo(DBPlate* record, const std::string& plate);
  // The key of the first plate of exactly this name, "" for none.
  virtual std::string mFindPlate(const std::string& experiment, const std::string& name);
  virtual void mGetPlateMSRuns(std::vector<DBMSRun>* runs, const std::string& experiment, const std::string& plate);
  // With details, each plate is asked for once more and appended as its
  // full description alone (keeping the listed key).
  virtual void mListPlates(std::vector<DBPlate>* plates, const std::string& experiment, bool details);
  // One request for all the sets, also for none.
  virtual void mCreateSpotSet(const std::string& experiment, const std::vector<DBSpotSet>& sets);
  // One request for all the lists, also for none.
  virtual void mCreateSpotLists(const std::string& unused, const std::vector<DBSpotList>& lists);
  virtual void mRemoveSpotSet(const std::string& set);

  // ---- check-outs, locks and removals ----
  void mCancelCheckout(const std::string& document) override;
  virtual void mCancelCheckoutItem(WsFileItem* item);
  virtual void mCancelCheckoutList(const std::vector<DBNamePk>& documents);
  void mCancelCheckoutItems(const std::vector<WsFileItem*>& items) override;
  virtual void mLockItem(WsFileItem* item);
  void mLockExperiment(const std::string& experiment) override;
  virtual void mRemoveDocument(const std::string& document);
  void mRemoveGelImage(const std::string& gel, const std::string& document) override;
  virtual void mUnlockItem(WsFileItem* item);
  void mUnlockExperiment(const std::string& experiment) override;

  // ---- document transfer ----
  void mGetDocument(const std::string& folder, const DBDocument& document, bool checkOut) override;
  // The opened item, or null for a document of no known kind.
  virtual Wsitem* mCheckOutDocument(const std::string& folder, const std::string& experiment,
                                    const DBDocument& document, bool checkOut);
  virtual Wsitem* mCheckOutItem(const std::string& experiment, const DBDocument& document, bool checkOut);
  virtual std::string mSaveDataFile(const std::string& experiment, const std::string& path, bool checkIn);
  void mSaveItem(WsFileItem* item, WsFileItem* related) override;
  void mUploadDocument(WsFileItem* item, WsFileItem* related, bool checkIn);
  void mCheckInDocument(WsFileItem* item, bool checkIn);
  std::string mAddDataFile(const std::string& path, const std::string& experiment, bool checkIn);
  void mCheckInDocument2(const std::string& experiment, const std::string& document, const std::string& path,
                         bool checkIn);
  std::string mLocalFolder(const std::string& experiment) override { return sLocalFolder(experiment); }
  // "image/<extension>" for the picture and foreign image kinds,
  // "gelvara/<extension>" for the others.
  static std::string sServerPathOf(const Wsitem* item);
  // "<database>_<user>_<experiment>"; a key, user or database with a folder
  // separator or a colon is refused.
  static std::string sLocalFolderName(const std::string& experiment);
  // The folder in the user's temporary folder, made when missing.
  static std::string sLocalFolder(const std::string& experiment);
  static void sTagPictureSources(const DBExperiment& experiment);
  static void sTransferProgress(void* item, int64_t done, int64_t total);

 protected:
  void mAfterConnect() override {}
  void mConnectFailed() override {}

 private:
  // Sends the request, reads the reply closing the connection, checks it.
  XMLDocNode* mExchange(const XMLDocument& request, XMLDocument* reply);
  void mExperimentCommand(int32_t code, const std::string& experiment);
  // A request of one "root" element with one attribute, exchanged and checked.
  XMLDocNode* mRootRequest(int32_t code, const char* attribute, const std::string& value, XMLDocument* reply);
  // Sends a request that carries the file's body, over either transport,
  // and gives the checked result of the last reply; the item, when given,
  // shows the upload's progress.
  XMLDocNode* mSendWithBody(XMLDocument& request, const std::string& path, WsFileItem* progress, XMLDocument* reply);
  void mReadList(XMLDocNode& result, const char* tag, std::vector<DBNamePk>* out);
  // A fetched body from an HTTP reply's "data" child, or a framed body on
  // the connection, written beside the path and moved into place once
  // whole.
  // "Get Document" into the path, unless the copy there is one the user
  // holds checked out.
  void mFetchDocument(const std::string& path, const DBDocument& document, bool checkOut, WsFileItem* progress);
  void mReceiveBody(XMLDocNode& result, const std::string& path, const DBDocument& document, WsFileItem* progress);

  std::string m_commandName;
  int32_t m_currentCommand = DB_CMD_UNKNOWN;
  long m_startSeconds = 0, m_startMilliseconds = 0;
  bool m_replyPending = false;
};
