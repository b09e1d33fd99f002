// The requests of the laboratory server's tree of projects, experiments,
// samples, gels and documents, the setup of a new experiment, and the
// check-outs, locks and removals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"

namespace {

constexpr const char* kDbInternal = "HA";
// Where the last "Get Experiment Info" reply is kept, in the log folder,
// for the user's eyes only.
constexpr const char* kDbExperimentInfoFile = "exptInfo.txt";
// Octal: reading and writing for the owner, nothing for group or others.
constexpr mode_t kDbPrivateFile = 0600;

const char* yes_no(bool flag) { return flag ? "yes" : "no"; }

// The first element of the tag among the result and its descendants.
XMLDocNode* first_of(XMLDocNode& result, const char* tag) { return result.mFindDescendant(tag, true); }

// Gives the list replies their common holder. A reply without one is malformed and throws, which
// lets callers use the pointer without a test.
XMLDocNode* list_root(XMLDocNode& result) {
  XMLDocNode* root = first_of(result, "root");
  if (!root) throw CTLException(kDbInternal);
  return root;
}

// The counterpart of mReadList for callers that need whole records: each element is read by the
// record's own mRead. Records are appended, so what the vector held before stays in front.
template <class Record>
void read_list(XMLDocNode& result, const char* tag, std::vector<Record>* out) {
  std::vector<XMLDocNode*> children;
  list_root(result)->mFindChildren(tag, &children);
  for (const XMLDocNode* c : children) {
    Record r;
    r.mRead(*c);
    out->push_back(std::move(r));
  }
}

// Name and key both have to agree. With {"Liver", "7"} in the list, {"Liver", "8"} and {"Kidney",
// "7"} are not found, so an entry renamed on the server no longer counts as the same one.
bool listed(const std::vector<DBNamePk>& list, const DBNamePk& entry) {
  for (const DBNamePk& e : list)
    if (e.name == entry.name && e.pk == entry.pk) return true;
  return false;
}

// The reply as it came, into a file of the log folder only the user reads;
// nothing is reported when it cannot be written.
void keep_experiment_info(const XMLDocument& reply) {
  const std::string folder = log_location("");
  // The outcome is not looked at: if the folder is still missing, the open below fails and the
  // function returns.
  dir_create_path(folder.c_str(), true);
  const std::string path = path_join(folder, kDbExperimentInfoFile);
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and O_TRUNC
  // drops the former reply. The mode given here counts only when the file is created, so fchmod
  // follows to narrow a file that already existed with wider rights.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kDbPrivateFile);
  if (fd < 0) return;
  ::fchmod(fd, kDbPrivateFile);
  const std::string text = reply.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than offered, hence the loop: of 10000 bytes with 4096 taken, the
    // next round offers the remaining 5904 starting at 4096.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An error ends the copy and leaves a shortened file; the experiment request itself goes on.
    if (n <= 0) break;
    done += std::size_t(n);
  }
  ::close(fd);
}

}  // namespace

// Serves the requests that differ only in one attribute of their "root" element. The request is
// local and gone on return, while the reply belongs to the caller, who keeps it alive while
// reading the returned element.
XMLDocNode* DatabaseAdapter::mRootRequest(int32_t code, const char* attribute, const std::string& value,
                                          XMLDocument* reply) {
  XMLDocument request;
  mNewRequest(&request, code)->mAddElement("root")->mSetAttribute(attribute, value);
  return mExchange(request, reply);
}

// Takes just name and key from each element, enough for choosing from a list. An empty list adds
// nothing and is no error.
void DatabaseAdapter::mReadList(XMLDocNode& result, const char* tag, std::vector<DBNamePk>* out) {
  std::vector<XMLDocNode*> children;
  list_root(result)->mFindChildren(tag, &children);
  for (const XMLDocNode* c : children) out->emplace_back(c->mGetAttribute("name"), c->mGetAttribute("pk"));
}

void DatabaseAdapter::mAddAttributes(XMLDocNode* element, const std::vector<DBAttribute>& attributes) {
  // Without attributes not even the empty "attributes" holder is written, so callers need not test
  // the list themselves.
  if (!element || attributes.empty()) return;
  XMLDocNode* holder = element->mAddElement("attributes");
  for (const DBAttribute& a : attributes) {
    XMLDocNode* e = holder->mAddElement("attribute");
    e->mSetAttribute("name", a.name);
    e->mSetAttribute("value", a.value);
  }
}

// ---------------------------------------------------------------------------
// Lists

void DatabaseAdapter::mListProjects(std::vector<DBNamePk>* projects) {
  XMLDocument request, reply;
  mNewRequest(&request, DB_CMD_LIST_PROJECTS);
  mReadList(*mExchange(request, &reply), "project", projects);
}

void DatabaseAdapter::mListExperiments(std::vector<DBNamePk>* experiments, const std::string& project) {
  XMLDocument reply;
  // The reply is a variable of its own because the elements are still read after mRootRequest has
  // returned.
  mReadList(*mRootRequest(DB_CMD_LIST_EXPERIMENTS, "project_pk", project, &reply), "experiment", experiments);
}

// Sends the same request as mListExperiments; only the reading differs, keeping all that
// DBExperiment::mRead takes from each element.
void DatabaseAdapter::mListExperimentRecords(std::vector<DBExperiment>* experiments, const std::string& project) {
  XMLDocument reply;
  read_list(*mRootRequest(DB_CMD_LIST_EXPERIMENTS, "project_pk", project, &reply), "experiment", experiments);
}

void DatabaseAdapter::mListSamples(std::vector<DBNamePk>* samples, const std::string& experiment) {
  XMLDocument reply;
  mReadList(*mRootRequest(DB_CMD_LIST_SAMPLES, "experiment_pk", experiment, &reply), "sample", samples);
}

// The same exchange as mListSamples, read into full sample records.
void DatabaseAdapter::mListSampleRecords(std::vector<DBSample>* samples, const std::string& experiment) {
  XMLDocument reply;
  read_list(*mRootRequest(DB_CMD_LIST_SAMPLES, "experiment_pk", experiment, &reply), "sample", samples);
}

void DatabaseAdapter::mListGels(std::vector<DBNamePk>* gels, const std::string& experiment) {
  XMLDocument reply;
  mReadList(*mRootRequest(DB_CMD_LIST_GELS, "experiment_pK", experiment, &reply), "gel", gels);
}

void DatabaseAdapter::mListGelRecords(std::vector<DBGel>* gels, const std::string& experiment) {
  XMLDocument reply;
  read_list(*mRootRequest(DB_CMD_LIST_GELS, "experiment_pK", experiment, &reply), "gel", gels);
}

void DatabaseAdapter::mListSpotSets(std::vector<DBNamePk>* sets, const std::string& experiment) {
  XMLDocument reply;
  mReadList(*mRootRequest(DB_CMD_LIST_SPOT_SETS, "experiment_pK", experiment, &reply), "spot_set", sets);
}

void DatabaseAdapter::mListDocuments(std::vector<DBDocument>* documents, const std::string& experiment) {
  XMLDocument reply;
  read_list(*mRootRequest(DB_CMD_LIST_DOCUMENTS, "experiment_pk", experiment, &reply), "document", documents);
}

// Asks for the documents of one sample and gel. Two keys have to go into the "root" element, and
// mRootRequest sets only one, so the request is built here.
void DatabaseAdapter::mListGelDocuments(std::vector<DBDocument>* documents, const std::string& sample,
                                        const std::string& gel) {
  XMLDocument request, reply;
  XMLDocNode* root = mNewRequest(&request, DB_CMD_LIST_DOCUMENTS)->mAddElement("root");
  root->mSetAttribute("sample_pk", sample);
  root->mSetAttribute("gel_pk", gel);
  read_list(*mExchange(request, &reply), "document", documents);
}

void DatabaseAdapter::mListExperimentDocuments(std::vector<DBDocument>* documents, const std::string& experiment) {
  mListDocuments(documents, experiment);
}

// First means first in the order of the reply; nothing is sorted here.
DBNamePk DatabaseAdapter::mGetFirstExperiment(const std::string& project) {
  XMLDocument reply;
  const XMLDocNode* first = list_root(*mRootRequest(DB_CMD_LIST_EXPERIMENTS, "project_pk", project, &reply))
                                ->mFindChild("experiment");
  // A project without experiments ends the caller's work quietly.
  if (!first) throw CTLCanceledException();
  // Both values go into the returned pair before the reply they are read from is destroyed.
  return {first->mGetAttribute("name"), first->mGetAttribute("pk")};
}

// The server is asked for the whole list and the comparison is made here, so each call costs a
// full list exchange. False means the entry is not in the list; a failed exchange throws instead.
// The three methods that follow work alike.
bool DatabaseAdapter::mProjectExists(const DBNamePk& project) {
  std::vector<DBNamePk> list;
  mListProjects(&list);
  return listed(list, project);
}

// The project is given by its key alone, while the experiment is compared by name and key.
bool DatabaseAdapter::mExperimentExists(const std::string& project, const DBNamePk& experiment) {
  std::vector<DBNamePk> list;
  mListExperiments(&list, project);
  return listed(list, experiment);
}

bool DatabaseAdapter::mSampleExists(const std::string& experiment, const DBNamePk& sample) {
  std::vector<DBNamePk> list;
  mListSamples(&list, experiment);
  return listed(list, sample);
}

bool DatabaseAdapter::mGelExists(const std::string& experiment, const DBNamePk& gel) {
  std::vector<DBNamePk> list;
  mListGels(&list, experiment);
  return listed(list, gel);
}

// ---------------------------------------------------------------------------
// Documents and experiments

DBDocument DatabaseAdapter::mGetDocumentInfo(const std::string& document) {
  XMLDocument request, reply;
  mNewRequest(&request, DB_CMD_GET_DOCUMENT_INFO)->mAddElement("document")->mSetAttribute("pk", document);
  DBDocument record;
  // A reply without a "document" element gives back a record as newly built, with no exception;
  // callers that depend on the document have to look at its key.
  if (const XMLDocNode* d = first_of(*mExchange(request, &reply), "document")) record.mRead(*d);
  return record;
}

void DatabaseAdapter::mGetDocumentInfo2(DBDocument* record, const std::string& document) {
  // With nowhere to put the answer, no request is sent.
  if (!record) return;
  XMLDocument request, reply;
  mNewRequest(&request, DB_CMD_GET_DOCUMENT_INFO)->mAddElement("document")->mSetAttribute("pk", document);
  // Without a "document" element the caller's record keeps what it held, unlike mGetDocumentInfo,
  // which starts from a fresh one.
  if (const XMLDocNode* d = first_of(*mExchange(request, &reply), "document")) record->mRead(*d);
}

// Finds a document by name within an experiment, for callers that do not have its key yet. Sending
// and receiving are separate steps here so that mIsNotFoundReply sees the reply before
// mCheckResult does; a missing document is then an answer of false and not an exception.
bool DatabaseAdapter::mFindDocument(DBDocument* record, const std::string& experiment, const std::string& name) {
  XMLDocument request, reply;
  XMLDocNode* document = mNewRequest(&request, DB_CMD_GET_DOCUMENT_INFO)->mAddElement("document");
  document->mSetAttribute("name", name);
  document->mSetAttribute("experiment_pk", experiment);
  mSendRequest(request);
  mReceiveReply(&reply, true);
  if (mIsNotFoundReply(reply)) return false;
  XMLDocNode* result = mCheckResult(reply);
  // A document found is one the server names: without its key the caller
  // would take the document for a new one of no key.
  const XMLDocNode* found = first_of(*result, "document");
  if (!found || found->mGetAttribute("pk").empty())
    throw CTLException("The reply to '" + mCommandName() + "' for " + name + " names no document.");
  // The record may be null when the caller only asks whether the document exists.
  if (record) record->mRead(*found);
  return true;
}

// An empty result has two causes: no document key was given, in which case nothing is sent, or the
// record holds no gel key. This method and the two after it each make their own exchange, so a
// caller needing several of these keys is better served by one mGetDocumentInfo.
std::string DatabaseAdapter::mGetDocumentGelKey(const std::string& document) {
  if (document.empty()) return {};
  DBDocument record;
  mGetDocumentInfo2(&record, document);
  return record.gel_pk;
}

std::string DatabaseAdapter::mGetDocumentImageKey(const std::string& document) {
  if (document.empty()) return {};
  DBDocument record;
  mGetDocumentInfo2(&record, document);
  return record.image_pk;
}

std::string DatabaseAdapter::mGetDocumentSampleKey(const std::string& document) {
  if (document.empty()) return {};
  DBDocument record;
  mGetDocumentInfo2(&record, document);
  return record.sample_pk;
}

// Fetches one experiment record. The stopwatch covers the whole exchange and the reading, and its
// line is logged only when all of it succeeds.
void DatabaseAdapter::mGetExperimentInfo(DBExperiment* record, const std::string& experiment, bool details) {
  long seconds = 0, milliseconds = 0;
  tm_stopwatch_start(&seconds, &milliseconds);
  XMLDocument request, reply;
  XMLDocNode* e = mNewRequest(&request, DB_CMD_GET_EXPERIMENT_INFO)->mAddElement("experiment");
  e->mSetAttribute("pk", experiment);
  e->mSetAttribute("show_details", yes_no(details));
  mSendRequest(request);
  mReceiveReply(&reply, true);
  // Kept before the check, so a reply that is then refused can still be read in the log folder.
  keep_experiment_info(reply);
  XMLDocNode* result = mCheckResult(reply);
  const XMLDocNode* found = first_of(*result, "experiment");
  // A successful reply that names no experiment is malformed; throwing here leaves the caller's
  // record untouched.
  if (!found) throw CTLException(kDbInternal);
  record->mRead(*found);
  dbg_printf("mGetExperimentInfo took %ld ms\n", tm_stopwatch_ms(&seconds, &milliseconds));
}

// Creates an experiment in one exchange: the request nests the experiment in its project, with its
// samples, gels and the pairs joining them. Nothing has a server key yet, so samples and gels are
// known by their numbers within this document.
std::string DatabaseAdapter::mSetupExperiment(const std::string& project, const DBExperiment& experiment) {
  XMLDocument request, reply;
  XMLDocNode* p = mNewRequest(&request, DB_CMD_SETUP_EXPERIMENT)->mAddElement("project");
  p->mSetAttribute("pK", project);
  XMLDocNode* e = p->mAddElement("experiment");
  e->mSetAttribute("name", experiment.name);
  e->mSetAttribute("status", experiment.status);
  // The three holders are added ahead of the loops, so they are present in this order even when
  // the experiment has no samples or gels.
  XMLDocNode* samples = e->mAddElement("samples");
  XMLDocNode* gels = e->mAddElement("gels");
  XMLDocNode* pairs = e->mAddElement("sample_gels");
  for (const DBSample& s : experiment.samples) {
    XMLDocNode* c = samples->mAddElement("sample");
    const int64_t number = db_decimal(s.number);
    if (number == 0) continue;
    c->mSetAttribute("number", std::to_string(number));
    c->mSetAttribute("name", s.name);
    mAddAttributes(c, s.attributes);
  }
  for (const DBGel& g : experiment.gels) {
    XMLDocNode* c = gels->mAddElement("gel");
    if (db_decimal(g.number) == 0) continue;
    c->mSetAttribute("number", g.number);
    c->mSetAttribute("name", g.name);
    c->mSetAttribute("type", g.mGetTypeText());
    mAddAttributes(c, g.attributes);
  }
  // For a new experiment the pair's sample_pk and gel_pk have to hold numbers, since they are sent
  // as such: "1" and "3" join the sample numbered 1 to the gel numbered 3.
  for (const DBGelSample& pair : experiment.gel_samples) {
    XMLDocNode* c = pairs->mAddElement("sample_gel");
    c->mSetAttribute("sample_number", pair.sample_pk);
    c->mSetAttribute("gel_number", pair.gel_pk);
  }
  const XMLDocNode* created = first_of(*mExchange(request, &reply), "experiment");
  // The key the server gave the new experiment, or empty text when the reply names none; callers
  // have to test it before using it in further requests.
  return created ? created->mGetAttribute("pk") : std::string();
}

// ---------------------------------------------------------------------------
// Check-outs, locks and removals

void DatabaseAdapter::mCancelCheckout(const std::string& document) {
  // mCancelCheckoutList passes over empty keys, so without this test an empty one would send a
  // request naming no document and look like success.
  if (document.empty()) throw CTLException(kDbInternal);
  mCancelCheckoutList({DBNamePk("", document)});
}

void DatabaseAdapter::mCancelCheckoutItem(WsFileItem* item) {
  if (!item) throw CTLException(kDbInternal);
  // Throws when the item has no document key or the exchange breaks, and the flags below then stay
  // as they are.
  mCancelCheckout(item->mGetServerDocumentKey());
  item->mClearFlags(WS_CHECKED_OUT | WS_CHK_IN_REQ, false);
}

// Names any number of documents in a single request. Entries with an empty key are left out.
void DatabaseAdapter::mCancelCheckoutList(const std::vector<DBNamePk>& documents) {
  XMLDocument request, reply;
  XMLDocNode* holder = mNewRequest(&request, DB_CMD_CANCEL_CHECKOUT)->mAddElement("documents");
  holder->mSetAttribute("all", "no");
  for (const DBNamePk& d : documents)
    if (!d.pk.empty()) holder->mAddElement("document")->mSetAttribute("pk", d.pk);
  mSendRequest(request);
  // The server's answer is not checked: a check-out that is gone already
  // is no failure.
  mReceiveReply(&reply, true);
}

// Does for items what mCancelCheckoutList does for keys. Null items and items without a document
// key are left out of the request.
void DatabaseAdapter::mCancelCheckoutItems(const std::vector<WsFileItem*>& items) {
  XMLDocument request, reply;
  XMLDocNode* holder = mNewRequest(&request, DB_CMD_CANCEL_CHECKOUT)->mAddElement("documents");
  holder->mSetAttribute("all", "no");
  for (const WsFileItem* item : items)
    if (item && !item->mGetServerDocumentKey().empty())
      holder->mAddElement("document")->mSetAttribute("pk", item->mGetServerDocumentKey());
  mSendRequest(request);
  mReceiveReply(&reply, true);
  // The flags go down only after the exchange, so a connection that fails leaves every item marked
  // as before. Items that had no key to send are cleared here as well.
  for (WsFileItem* item : items)
    if (item) item->mClearFlags(WS_CHECKED_OUT | WS_CHK_IN_REQ, false);
}

// The result element is dropped because success has nothing more to say.
void DatabaseAdapter::mExperimentCommand(int32_t code, const std::string& experiment) {
  XMLDocument request, reply;
  mNewRequest(&request, code)->mAddElement("experiment")->mSetAttribute("pk", experiment);
  mExchange(request, &reply);
}

void DatabaseAdapter::mLockExperiment(const std::string& experiment) {
  mExperimentCommand(DB_CMD_LOCK_EXPERIMENT, experiment);
}

void DatabaseAdapter::mUnlockExperiment(const std::string& experiment) {
  mExperimentCommand(DB_CMD_UNLOCK_EXPERIMENT, experiment);
}

void DatabaseAdapter::mLockItem(WsFileItem* item) {
  if (!item) throw CTLException(kDbInternal);
  const std::string key = item->mGetServerExperimentKey();
  // An item without an experiment key does not come from the server, so there is nothing to lock
  // and it stays unmarked; only a null item is an error.
  if (key.empty()) return;
  mLockExperiment(key);
  // Set after the lock has gone through: if the request throws, the item does not claim a lock it
  // failed to get.
  item->mSetFlags(WS_CHECKED_OUT);
}

void DatabaseAdapter::mUnlockItem(WsFileItem* item) {
  if (!item) throw CTLException(kDbInternal);
  const std::string key = item->mGetServerExperimentKey();
  if (key.empty()) return;
  mUnlockExperiment(key);
  // The mark goes once the unlock has passed. Only WS_CHECKED_OUT is cleared; WS_CHK_IN_REQ stays,
  // unlike after a cancelled check-out.
  item->mClearFlags(WS_CHECKED_OUT, false);
}

// The document's record is fetched first, because a check-out held by this user is given up before
// the removal is asked for. A check-out of somebody else is left alone, and the removal request is
// sent all the same. The removal therefore takes two exchanges, or three with a check-out to
// cancel.
void DatabaseAdapter::mRemoveDocument(const std::string& document) {
  if (mGetDocumentInfo(document).mIsCheckedOutToMe()) mCancelCheckout(document);
  XMLDocument request, reply;
  mNewRequest(&request, DB_CMD_REMOVE_DOCUMENT)->mAddElement("document")->mSetAttribute("pk", document);
  mExchange(request, &reply);
}

void DatabaseAdapter::mRemoveGelImage(const std::string& gel, const std::string& document) {
  XMLDocument request, reply;
  XMLDocNode* image = mNewRequest(&request, DB_CMD_REMOVE_GEL_IMAGE)->mAddElement("image");
  image->mSetAttribute("gel_pk", gel);
  // The document key is optional: when empty, the attribute is left out altogether and the request
  // names the gel alone.
  if (!document.empty()) image->mSetAttribute("document_pk", document);
  mExchange(request, &reply);
}
